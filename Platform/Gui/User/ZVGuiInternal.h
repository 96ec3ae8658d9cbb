#pragma once
// The window system's state, shared by its source files (hidden visibility). One lock guards all
// of it; window procedures, hooks and scripts are always called with the lock released.
#include "ZVGuiDialog.h"
#include "ZVGuiDriver.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvgui {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct WndClass {
    std::wstring name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE module = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    ATOM atom = 0;
};

struct ThreadQueue;

struct DialogData {
    int defId = 0;
    HWND savedFocus = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    int templateId = 0;
};

struct Wnd {
    HWND hwnd = nullptr;
    std::shared_ptr<WndClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // the desktop for top-level windows
    HWND owner = nullptr;
    std::vector<HWND> children;  // z-order, [0] on top
    RECT rect{};                 // window rectangle in the parent's client coordinates
    std::wstring text;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE module = nullptr;
    std::vector<LONG_PTR> extra;
    std::map<std::wstring, HANDLE> props;
    std::shared_ptr<ThreadQueue> queue;
    DWORD threadId = 0;
    // Update region, kept as its bounding rectangle in client coordinates.
    bool invalid = false;
    bool erase = false;
    RECT invalidRect{};
    // Life: closing once DestroyWindow began (posts refused), dead once the handle is freed.
    bool closing = false;
    bool created = false;
    // Layered attributes.
    BYTE alpha = 255;
    COLORREF colorKey = 0;
    DWORD layeredFlags = 0;
    std::unique_ptr<DialogData> dialog;
    // What the drawing layer attaches (the window's bitmap); outlives the window while held, and
    // is released without the lock when the window goes.
    std::shared_ptr<void> attachment;
    std::shared_ptr<void> region;
    bool messageOnly = false;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    ULONGLONG due = 0;
    TIMERPROC proc = nullptr;
};

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool waited = false;  // a sender waits for the result; else a notification
    bool done = false;
    LRESULT result = 0;
    std::shared_ptr<ThreadQueue> sender;
    // Payloads of notifications, owned here (WM_WINDOWPOSCHANGED, WM_SETTEXT).
    WINDOWPOS pos{};
    std::wstring text;
};

struct RawInput {
    enum Kind { kMove, kButton, kWheel, kKey, kChar } kind = kMove;
    POINT pt{};
    UINT button = 0;  // VK_LBUTTON.. or the virtual key
    bool down = false;
    int wheel = 0;
    DWORD ch = 0;
    ULONGLONG time = 0;
};

struct ThreadQueue {
    DWORD threadId = 0;
    bool alive = true;
    std::condition_variable wake;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::deque<RawInput> raw;  // handed over by another thread for resolution here
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    MSG last{};
    int sendDepth = 0;  // > 0 while serving a send from another thread
    // The sends from other threads being served here, innermost last (their senders wait for them).
    std::vector<std::shared_ptr<SentMessage>> serving;
};

struct Desktop {
    int cx = 1920;
    int cy = 1080;
    bool workAreaSet = false;
    RECT workArea{};
};

struct InputState {
    POINT cursor{};
    bool clipped = false;
    RECT clip{};
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    HCURSOR cursorHandle = nullptr;
    int cursorShow = 0;
    BYTE keys[256] = {};  // 0x80 down, 0x01 toggled
    // Last press, for double clicks.
    HWND lastDownHwnd = nullptr;
    UINT lastDownButton = 0;
    DWORD lastDownTime = 0;
    POINT lastDownPt{};
    bool lastWasDouble = false;
    // TrackMouseEvent.
    HWND trackHwnd = nullptr;
    DWORD trackFlags = 0;
    DWORD hoverTime = 400;
    ULONGLONG hoverStart = 0;
    POINT hoverPt{};
    bool hoverArmed = false;
    // HTCAPTION drag.
    HWND dragHwnd = nullptr;
    POINT dragGrab{};
    RECT dragStart{};
};

struct ModalEntry {
    ZVGuiModalRecord record{};
};

struct State {
    std::mutex lock;
    // Handle table: 16-bit slot, 15-bit generation.
    std::vector<Wnd*> slots;
    std::vector<uint16_t> generations;
    std::deque<uint16_t> freeSlots;
    HWND desktop = nullptr;
    std::map<std::wstring, std::shared_ptr<WndClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::deque<RawInput> raw;
    InputState input;
    Desktop screen;
    ZVGuiCounters counters{};
    ULONGLONG changes = 0;
    std::deque<ZVGuiPaintRecord> paintLog;
    std::map<std::wstring, UINT> registeredMessages;
    // Responder.
    ZVGuiModalScript script = nullptr;
    void* scriptUser = nullptr;
    ZVGuiModalScript interactive = nullptr;
    void* interactiveUser = nullptr;
    std::vector<ZVGuiModalRecord> modalLog;
    int modalDepth = 0;
};

State& S();

// Lock held for all of these.
Wnd* Get(HWND hwnd);     // NULL for stale handles and for the desktop unless asked
Wnd* GetAny(HWND hwnd);  // the desktop too
Wnd* Desk();
std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId, bool create);
std::shared_ptr<ThreadQueue> CurrentQueue();  // creates the calling thread's queue
RECT NcInsets(DWORD style, DWORD exStyle);
POINT ClientOrigin(Wnd* w);  // screen coordinates of the client area's top-left
RECT ScreenRect(Wnd* w);     // window rectangle in screen coordinates
RECT ClientRectOf(Wnd* w);   // client rectangle in client coordinates
bool VisibleChain(Wnd* w);
bool IsTopLevel(Wnd* w);
void Touch();        // something visible changed
void MarkChanged();  // Touch, taking the lock (the drawing layer after drawing into a window)
void WakeAll();
void Wake(const std::shared_ptr<ThreadQueue>& q);
void InvalidateLocked(Wnd* w, const RECT* rc, bool erase);
// Candidates under a screen point, front to back: the deepest child first, then its parents,
// then the windows below. Hidden windows are skipped with their children; a disabled child is
// skipped with its children; a disabled top-level window swallows the point (stops the list).
std::vector<HWND> CandidatesAt(POINT pt);
int DefaultHitTest(Wnd* w, POINT screenPt);
void RemoveWindowTimers(const std::shared_ptr<ThreadQueue>& q, HWND hwnd);

// Unlocked helpers.
LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Applies a change made on another thread and tells the owner without waiting.
void NotifyOwner(Wnd* w, std::shared_ptr<SentMessage> note);  // lock held
void ResolveRawInput(std::unique_lock<std::mutex>& lk, const std::shared_ptr<ThreadQueue>& q);
bool ServeSent(std::unique_lock<std::mutex>& lk, const std::shared_ptr<ThreadQueue>& q);
void ClockAdvanced(void*);
int ButtonsKeyState();  // MK_* flags from the key state (lock held)
ZVGuiPreTranslateHook CurrentPreTranslateHook();
// The innermost modal dialog that the calling thread runs, or NULL: pumping applies its dialog
// keys, as the modal loop of Windows does.
HWND CurrentModalDialog();
void EnsureBuiltInClasses();
// Starts the presenter when the environment asks for it (ZV_GUI_PRESENTER=1).
void StartPresenterIfAsked();
void RegisterControlClasses();  // the basic controls

// Hooks of the drawing layer (set once at start-up by it; all optional).
struct DrawHooks {
    HDC (*beginPaint)(HWND hwnd, PAINTSTRUCT* ps) = nullptr;
    void (*endPaint)(HWND hwnd, const PAINTSTRUCT* ps) = nullptr;
    BOOL (*eraseBackground)(HWND hwnd, HDC hdc, HBRUSH brush) = nullptr;
    void (*windowResized)(HWND hwnd, int cx, int cy) = nullptr;
    void (*windowDestroyed)(HWND hwnd) = nullptr;
    // Alpha (0..255) of a layered window's picture at a screen point; -1 when unknown.
    int (*alphaAt)(HWND hwnd, POINT screenPt) = nullptr;
    // Whether a window region (SetWindowRgn) holds the point; NULL region: always.
    bool (*regionContains)(HWND hwnd, POINT screenPt) = nullptr;
    // Called once at the first top-level window (the presenter's start).
    void (*firstTopLevel)() = nullptr;
    // An icon of a module's resources (NULL when it has none).
    HICON (*loadIcon)(HINSTANCE module, LPCWSTR name) = nullptr;
    // A window scroll bar's range, page and position (SB_HORZ / SB_VERT), for its painting.
    bool (*scrollInfo)(HWND hwnd, int bar, int* min, int* max, int* page, int* pos) = nullptr;
};
DrawHooks& Hooks();

// Hooks of the controls (set when their classes are registered; all optional).
struct ControlHooks {
    // A press on a window's own scroll bar (hit HTHSCROLL or HTVSCROLL), from DefWindowProc.
    void (*scrollBarPress)(HWND hwnd, int hit, POINT screenPt) = nullptr;
    // After a window and its children are gone.
    void (*windowDestroyed)(HWND hwnd) = nullptr;
};
ControlHooks& CtlHooks();

// The compositor's view of the desktop: every window in painting order (bottom first), with
// its screen rectangles. Taken under the lock; the attachment keeps each bitmap alive.
struct WindowView {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    int depth = 0;
    RECT window{};
    RECT client{};
    RECT clipScreen{};  // what of the window its ancestors leave visible
    DWORD style = 0;
    DWORD exStyle = 0;
    BYTE alpha = 255;
    DWORD layeredFlags = 0;
    COLORREF colorKey = 0;
    std::shared_ptr<void> attachment;
    std::shared_ptr<void> region;  // the drawing layer's window region (window coordinates)
};
std::vector<WindowView> DesktopViews(HWND root = nullptr);
std::shared_ptr<void> GetAttachment(HWND hwnd);
bool SetAttachment(HWND hwnd, std::shared_ptr<void> attachment);
// The window region (SetWindowRgn), kept for the drawing layer and the hit test.
std::shared_ptr<void> GetRegion(HWND hwnd);
bool SetRegion(HWND hwnd, std::shared_ptr<void> region);

}  // namespace zvgui
