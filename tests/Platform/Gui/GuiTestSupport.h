#pragma once
// Shared by the window-system tests: a fixture that runs each test on the manual clock and leaves
// no window, script or clock behind, and a window class that records what it receives.
#include "ZVGuiDialog.h"
#include "ZVGuiDriver.h"
#include "ZVWin32Base.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace guitest {

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Every message a Recorder window receives, in order (on any thread).
class Journal {
public:
    void Add(const Received& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(r);
    }
    std::vector<Received> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Received> out;
        out.swap(items_);
        return out;
    }
    // Only the messages of the given numbers, in order.
    std::vector<Received> Only(std::initializer_list<UINT> messages) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Received> out;
        for (const Received& r : items_) {
            for (UINT m : messages) {
                if (r.message == m) out.push_back(r);
            }
        }
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Received> items_;
};

Journal& TheJournal();

// Class "GuiTestRecorder" (double clicks on) and "GuiTestPlain" (no double clicks): record every
// message, then answer as DefWindowProc does. A window's WM_NCHITTEST answer can be overridden.
HWND MakeWindow(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, int id = 0,
                bool dblclks = true, DWORD exStyle = 0);
void SetHitTestAnswer(HWND hwnd, int answer);  // 0: the default

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Screen point at the centre of a window.
    static POINT Centre(HWND hwnd);
};

}  // namespace guitest
