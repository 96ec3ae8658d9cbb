#pragma once
// What the controls share: their window procedures and registration, the model object behind a
// control window, notifications to the parent, drag detection and the font metrics of the layout.
#include "ZVGuiCommCtrl.h"
#include "ZVGuiDialog.h"
#include "ZVGuiMenu.h"

#include <string>

namespace zvgui {

// Keys typed within this time of each other make one search text (lists, trees, combo boxes).
constexpr DWORD kTypeAheadMs = 1000;

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ComboListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK HeaderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DateTimeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ToolTipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DragImageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK FolderDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

void RegisterControlClasses();
// The controls' part of the window system's hooks (scroll bars of windows, clean-up).
void InstallScrollBarHooks();
void ForgetWindowScrollBars(HWND hwnd);

// Sends WM_COMMAND (id, code) from the control to its parent.
void NotifyParent(HWND hwnd, UINT code);
// Sends WM_NOTIFY from the control to its parent, with hwndFrom, idFrom and code filled in.
LRESULT SendNotify(HWND hwnd, UINT code, NMHDR* hdr);
LRESULT SendBareNotify(HWND hwnd, UINT code);

// A control's state: an object behind the window's first extra slot, made at WM_NCCREATE and
// freed when the window is gone. A parent may destroy the control from a notification handler;
// the object then stays until the control's own call returns, and Dead() tells the code after a
// notification to stop.
class ControlModel {
public:
    explicit ControlModel(HWND h) : hwnd(h) {}
    virtual ~ControlModel() = default;
    ControlModel(const ControlModel&) = delete;
    ControlModel& operator=(const ControlModel&) = delete;
    virtual LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    bool Dead() const { return dead_; }
    const HWND hwnd;

    int depth_ = 0;
    bool dead_ = false;
};

LRESULT RunModel(ControlModel* model, UINT msg, WPARAM wParam, LPARAM lParam);
ControlModel* ModelOf(HWND hwnd);
void AttachModel(HWND hwnd, ControlModel* model);

// The window procedure of a control whose model is T (constructed from the window handle and its
// CREATESTRUCTW).
template <class T>
LRESULT CALLBACK ModelProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ControlModel* m = ModelOf(h);
    if (!m) {
        if (msg != WM_NCCREATE) return DefWindowProcW(h, msg, wParam, lParam);
        m = new T(h, reinterpret_cast<const CREATESTRUCTW*>(lParam));
        AttachModel(h, m);
    }
    return RunModel(m, msg, wParam, lParam);
}

// After a press at pt (client coordinates of h), follows the queued input: the release gives
// kClick, a move beyond the drag distance kDrag (*at: where), input that runs out kPending (the
// control then finishes the gesture on the messages that come later).
enum class Gesture { kClick, kDrag, kPending };
Gesture DetectDrag(HWND h, POINT pt, UINT releaseMessage, POINT* at);
// Whether pt lies farther than the drag distance from the press at start.
bool BeyondDragDistance(POINT start, POINT pt);

// Layout metrics of the control font (NULL: the default GUI font).
int FontHeight(HFONT font);
int TextWidth(HFONT font, const std::wstring& text);
// The control's font (its WM_GETFONT answer, else the default GUI font).
HFONT ControlFont(HWND hwnd);

// Wide text of a message argument: the W messages pass wide text, the A messages ANSI text.
std::wstring ArgText(const void* text, bool ansi);
// Copies text into a caller's buffer of max characters (wide or ANSI); returns the characters
// copied without the terminator.
int CopyOut(const std::wstring& text, void* out, int max, bool ansi);
// Case-insensitive prefix and equality tests of list texts.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
// <0, 0, >0 as a sorts before, with or after b, without regard to case.
int CompareNoCase(const std::wstring& a, const std::wstring& b);

bool KeyDown(int vk);

// The position a WM_HSCROLL / WM_VSCROLL code asks for, from the current position, a line, a page
// and the thumb's position (SB_BOTTOM: a very large one, for the caller to clamp); false for codes
// that do not move (SB_ENDSCROLL).
bool ScrollTarget(UINT code, int current, int line, int page, int thumb, int* target);

}  // namespace zvgui
