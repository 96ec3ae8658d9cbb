#pragma once
// Shared by the control tests: a parent window that records what its controls tell it (and may
// answer), helpers that compare the record with the orders of ZVGuiNotifyOrder.h, and input
// helpers in client coordinates.
#include "GuiTestSupport.h"
#include "ZVGuiCommCtrl.h"
#include "ZVGuiNotifyOrder.h"

#include <functional>
#include <string>
#include <vector>

namespace ctltest {

struct Note {
    HWND to = nullptr;  // the window that received it
    UINT message = 0;
    UINT code = 0;    // notification / scroll code
    UINT_PTR id = 0;  // the control's id
    HWND from = nullptr;
    int item = -1;  // list item, or the scroll position of WM_HSCROLL / WM_VSCROLL
    int sub = -1;
    UINT oldState = 0;
    UINT newState = 0;
    UINT changed = 0;
    HTREEITEM treeOld = nullptr;
    HTREEITEM treeNew = nullptr;
    UINT action = 0;
    WORD key = 0;
    LPARAM lParam = 0;
    POINT pt{};
};

// A top-level window that keeps every WM_COMMAND, WM_NOTIFY (custom draw aside), scroll, menu and
// context-menu message it gets; handler may answer one (set *handled).
class NoteParent {
public:
    NoteParent(int x, int y, int cx, int cy, DWORD style = WS_POPUP | WS_VISIBLE);
    ~NoteParent();
    NoteParent(const NoteParent&) = delete;
    NoteParent& operator=(const NoteParent&) = delete;

    HWND hwnd = nullptr;
    std::vector<Note> notes;
    std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled)> handler;

    // The (message, code) pairs received, optionally only from one control.
    std::vector<ZVGuiNote> Sequence(HWND from = nullptr) const;
    std::vector<Note> Only(UINT message, UINT code) const;
    void Clear() { notes.clear(); }
};

template <size_t N>
std::vector<ZVGuiNote> Order(const ZVGuiNote (&list)[N]) {
    return std::vector<ZVGuiNote>(list, list + N);
}
std::string Describe(const std::vector<ZVGuiNote>& notes);
::testing::AssertionResult SameOrder(const std::vector<ZVGuiNote>& expected,
                                     const std::vector<ZVGuiNote>& actual);

// Input at a point of a window's client area (screen coordinates are worked out here).
POINT ScreenOf(HWND hwnd, int x, int y);
void ClickAt(HWND hwnd, int x, int y);
void PressAt(HWND hwnd, int x, int y, UINT button = VK_LBUTTON);
void MoveTo(HWND hwnd, int x, int y);
void ReleaseAt(HWND hwnd, int x, int y, UINT button = VK_LBUTTON);
void Key(UINT vk);  // press and release
void Hold(UINT vk, bool down);
void Pump();

// A window's text (up to 255 characters).
std::wstring TextOf(HWND h);

}  // namespace ctltest
