#pragma once
// Driving the headless window system: input injection, pumping, the modal responder, desktop
// settings and counters. Tests call these; the presenter feeds real input through the same calls.
#include "ZVGuiUser.h"

extern "C" {

// Input at screen points. Events queue up and are resolved when a thread pumps: to the capture
// window, else by a hit test that skips hidden and disabled windows, HTTRANSPARENT answers and
// fully transparent pixels of layered windows. Times are the clock's at injection.
// button: VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
ZV_GUI_API void ZVGui_InjectMouseMove(int x, int y);
ZV_GUI_API void ZVGui_InjectMouseButton(UINT button, BOOL down, int x, int y);
ZV_GUI_API void ZVGui_InjectWheel(int x, int y, int delta);
// Press and release at one point.
ZV_GUI_API void ZVGui_InjectClick(int x, int y);
// A key to the focus window (else the active window); TranslateMessage makes its WM_CHAR.
ZV_GUI_API void ZVGui_InjectKey(UINT vk, BOOL down);
// Text arrives as WM_CHAR (one code point each) at the focus window, with no key messages.
ZV_GUI_API void ZVGui_InjectText(const char* utf8);

// A thread's hook that runs before TranslateMessage/DispatchMessage in ZVGui_PumpMessages and in
// modal loops (the MFC layer installs its PreTranslateMessage walk); TRUE consumes the message.
typedef BOOL (*ZVGuiPreTranslateHook)(MSG* msg);
ZV_GUI_API void ZVGui_SetPreTranslateHook(ZVGuiPreTranslateHook hook);
// Serves the calling thread's queue until it is empty: posts, input, paint and due timers.
// While a modal dialog runs, its dialog keys apply (after the hook). A WM_QUIT found is left in
// the queue and ends the pump. Returns the messages dispatched.
ZV_GUI_API int ZVGui_PumpMessages();

// Called (on the creating thread) once a window handle exists and before WM_NCCREATE; the MFC
// layer attaches its objects here. One per thread.
typedef void (*ZVGuiCreateHook)(HWND hwnd, const CREATESTRUCTW* cs);
ZV_GUI_API void ZVGui_SetCreateHook(ZVGuiCreateHook hook);

// Desktop settings.
ZV_GUI_API void ZVGui_SetScreenSize(int cx, int cy);
// NULL restores the whole screen.
ZV_GUI_API void ZVGui_SetWorkArea(const RECT* rect);
// Moves whenever anything visible may have changed (windows shown, moved, invalidated, painted).
ZV_GUI_API ULONGLONG ZVGui_GetChangeCounter();

// The presenter (libZVGuiPresenter.so beside this library, over SDL2) shows the desktop in a real
// window and feeds the mouse and keys of a person into the injection. It starts by itself at the
// first top-level window when the environment has ZV_GUI_PRESENTER=1. Start answers FALSE when the
// library is missing or finds no display (logged); a running presenter is left as it is.
ZV_GUI_API BOOL ZVGui_StartPresenter();
// Stops it and joins its thread; nothing when it does not run. Any thread may start and stop it.
ZV_GUI_API void ZVGui_StopPresenter();

struct ZVGuiCounters {
    ULONGLONG droppedPosts;      // posted messages discarded because their window died
    ULONGLONG crossThreadSends;  // SendMessage calls that waited for another thread
    ULONGLONG windowsCreated;
    int liveWindows;  // not counting the desktop
};
ZV_GUI_API void ZVGui_GetCounters(ZVGuiCounters* counters);
// Destroys the calling thread's windows (top-level first); returns how many were live.
ZV_GUI_API int ZVGui_DestroyThreadWindows();

// Paint log: every BeginPaint, in order (the last 4096 are kept).
struct ZVGuiPaintRecord {
    HWND hwnd;
    RECT rcPaint;
    BOOL erase;
};
ZV_GUI_API int ZVGui_GetPaintLog(ZVGuiPaintRecord* records, int maxRecords);
ZV_GUI_API void ZVGui_ClearPaintLog();

// The modal responder. MessageBox, modal dialogs, popup menus and the common dialogs never block:
// each is logged and handed to the script, run on the showing thread while a dialog is live.
enum ZVGuiModalKind {
    ZVGUI_MODAL_MESSAGEBOX = 1,
    ZVGUI_MODAL_DIALOG = 2,
    ZVGUI_MODAL_MENU = 3,
    ZVGUI_MODAL_COLOR = 4,
    ZVGUI_MODAL_FONT = 5,
    ZVGUI_MODAL_FOLDER = 6,
    ZVGUI_MODAL_FILE = 7,
};

struct ZVGuiMenuItem {
    UINT id;           // 0 for a separator
    const char* text;  // UTF-8
    UINT flags;        // the menu's MF_GRAYED / MF_DISABLED / MF_CHECKED bits
};

struct ZVGuiModalInfo {
    int kind;   // ZVGuiModalKind
    HWND hwnd;  // the live dialog (ZVGUI_MODAL_DIALOG), else NULL
    HWND owner;
    const char* caption;  // UTF-8
    const char* text;     // UTF-8
    UINT flags;           // MB_* for a message box
    int id;               // dialog template id, menu id
    int defaultResult;    // what an unscripted answer gives
    const ZVGuiMenuItem* items;
    int itemCount;
    int depth;  // 0 outermost; a box shown from a dialog's script has depth 1
};

// The answer: a message box's button id (0 or a button it lacks: its first button); for a
// dialog an id sent to it as WM_COMMAND (BN_CLICKED), so that OnOK validates (0: none, as when
// the script drove the dialog with input and ZVGui_PumpMessages); for a menu or a common dialog
// its result (0: the caller's default). Without a script a dialog gets IDOK. A dialog still open
// after its script ends with IDCANCEL and is marked forced.
typedef int (*ZVGuiModalScript)(const ZVGuiModalInfo* info, void* user);
ZV_GUI_API void ZVGui_SetModalScript(ZVGuiModalScript script, void* user);
// With an interactive handler (the presenter's) dialogs run real nested message loops and the
// other kinds are handed to it; it may block while a person answers.
ZV_GUI_API void ZVGui_SetInteractiveHandler(ZVGuiModalScript handler, void* user);

struct ZVGuiModalRecord {
    int kind;
    char caption[256];  // UTF-8, cut at a character boundary if longer
    char text[1024];
    UINT flags;
    int id;
    int result;
    BOOL forced;
    int depth;
};
ZV_GUI_API int ZVGui_GetModalLogCount();
ZV_GUI_API BOOL ZVGui_GetModalLogEntry(int index, ZVGuiModalRecord* record);
ZV_GUI_API void ZVGui_ClearModalLog();

// Shows a modal interaction to the responder (for menus and common dialogs of the controls):
// logs it, asks the script (or the interactive handler) and logs the result.
ZV_GUI_API int ZVGui_RespondModal(const ZVGuiModalInfo* info);
// Runs a live dialog modally until EndDialog: scripted, or a nested loop when interactive.
ZV_GUI_API INT_PTR ZVGui_RunModalDialog(HWND hDlg, int templateId);
// Message boxes open on the calling thread: their count, and the end of one (by the count there
// was when it was shown) as dismissed, as EndDialog ends a box on Windows: it answers IDCANCEL (a
// box without "Cancel" answers "No", or its only button) whatever its script or a person answers
// afterwards, and the presenter's box goes at once. The presenter names its box's window.
ZV_GUI_API int ZVGui_OpenMessageBoxes();
ZV_GUI_API void ZVGui_EndMessageBox(int index);
ZV_GUI_API void ZVGui_SetMessageBoxWindow(HWND window);

// A tracking loop (popup menus, rectangle trackers, drags): serves the calling thread's queue and
// hands each mouse and key message to the callback instead of dispatching it; the callback answers
// FALSE to end the loop. Other messages are dispatched. Scripted, the loop ends when the queued
// input runs out; with an interactive handler it waits for more, as the loops of Windows do.
// TRUE when the callback ended it.
typedef BOOL (*ZVGuiTrackCallback)(const MSG* msg, void* user);
ZV_GUI_API BOOL ZVGui_TrackInput(ZVGuiTrackCallback callback, void* user);

}  // extern "C"
