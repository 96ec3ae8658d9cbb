#pragma once
// The sample desktop: a frame with a 3 x 3 pane grid (one pane animated by a worker thread through
// GetDC), an edit, a combo, a report list with a context menu, a floating tool bar of icon buttons
// with tips, and a per-pixel overlay. Each thing a person does is reported as one line of text
// ("click 1001", "text abc", "menu 32775", "scroll 3", "toolbar 900 880", ...).
#include "ZVGuiSampleLayout.h"

#include "ZVGuiUser.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zvsample {

typedef void (*EventSink)(const char* line, void* user);

class Desktop {
public:
    // quitOnClose: the frame's end posts WM_QUIT (a program's main window).
    Desktop(EventSink sink, void* user, bool quitOnClose);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Makes the windows on the calling thread, which must pump them; false when one is missing.
    bool Create();
    // Destroys the windows (on the creating thread) and stops the worker.
    void Destroy();

    // Runs when the frame is asked to close, before anything goes (the program writes its PNG).
    void SetCloseHandler(void (*handler)(void*), void* user) {
        closeHandler_ = handler;
        closeUser_ = user;
    }

    HWND frame() const { return frame_; }
    HWND toolBar() const { return toolBar_; }
    HWND overlay() const { return overlay_; }
    HWND pane(int i) const { return panes_[i]; }
    HWND list() const { return list_; }
    HWND edit() const { return edit_; }
    // Frames the animated pane has drawn.
    unsigned long long animationFrames() const { return frames_; }

    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    static LRESULT CALLBACK FrameProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK PaneProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK ToolBarProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK ListProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT OnFrame(HWND, UINT, WPARAM, LPARAM);
    void OnCommand(int id, int code, HWND from);
    void OnNotify(const NMHDR* hdr);
    void ShowContextMenu(int x, int y);
    bool MakeControls();
    bool MakeToolBar();
    bool MakeOverlay();
    void Animate();

    EventSink sink_;
    void* user_;
    bool quitOnClose_;
    void (*closeHandler_)(void*) = nullptr;
    void* closeUser_ = nullptr;
    HWND frame_ = nullptr;
    HWND panes_[kPanes] = {};
    HWND edit_ = nullptr;
    HWND combo_ = nullptr;
    HWND apply_ = nullptr;
    HWND list_ = nullptr;
    HWND status_ = nullptr;
    HWND toolBar_ = nullptr;
    HWND tips_ = nullptr;
    HWND overlay_ = nullptr;
    HICON icons_[kToolButtons] = {};
    WNDPROC listProc_ = nullptr;
    std::thread worker_;
    std::mutex workerLock_;
    std::condition_variable workerWake_;
    bool workerStop_ = false;
    std::atomic<unsigned long long> frames_{0};
};

}  // namespace zvsample
