// The modal responder: message boxes, modal dialogs, menus and common dialogs never block. Each
// is logged and answered by the test's script (or, with the presenter, by a person).
#include "ZVGuiInternal.h"

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstring>

namespace zvgui {
namespace {

// Dialogs now inside ZVGui_RunModalDialog on this thread, innermost last. Being per thread, it
// needs no lock.
thread_local std::vector<HWND> t_modal;

// The message boxes open on this thread, outermost first.
struct OpenBox {
    // In the order of Buttons(), whose first entry is the fallback answer.
    std::vector<int> buttons;
    bool ended = false;
    // Stays null unless the handler reports a window, so a scripted box can be ended without one.
    HWND window = nullptr;
};
// The pointers refer to locals of MessageBoxW, which takes its own entry out before it returns.
thread_local std::vector<OpenBox*> t_boxes;

// Copies UTF-8 text, cut at a character boundary.
void CopyUtf8(char* out, size_t size, const std::string& text) {
    // size must be at least 1. text[n] is the first byte dropped; while it is a continuation byte
    // the cut moves back. "é" is C3 A9: with size 2, n starts at 1, text[1] is A9, so n becomes 0
    // and no half character is left.
    size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    memcpy(out, text.data(), n);
    out[n] = 0;
}

// The record goes in before the answer is known, so an outer interaction precedes those opened
// from inside it. The returned index is used to fill in the result later.
int AppendRecord(const ZVGuiModalInfo& info) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.lock);
    ZVGuiModalRecord r{};
    r.kind = info.kind;
    CopyUtf8(r.caption, sizeof(r.caption), info.caption ? info.caption : "");
    CopyUtf8(r.text, sizeof(r.text), info.text ? info.text : "");
    r.flags = info.flags;
    r.id = info.id;
    r.depth = info.depth;
    s.modalLog.push_back(r);
    return static_cast<int>(s.modalLog.size()) - 1;
}

// The index is checked again because the log may have been cleared while the interaction was open.
void FinishRecord(int index, int result, bool forced) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.lock);
    if (index < 0 || index >= static_cast<int>(s.modalLog.size())) return;
    s.modalLog[static_cast<size_t>(index)].result = result;
    s.modalLog[static_cast<size_t>(index)].forced = forced ? TRUE : FALSE;
}

// Returns the depth before the change: the outermost interaction gets 0, one opened from its
// script gets 1. Each +1 needs a matching -1.
int Depth(int delta) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.lock);
    const int before = s.modalDepth;
    s.modalDepth += delta;
    return before;
}

// The script (or interactive handler) to ask, taken under the lock, called without it.
ZVGuiModalScript Answerer(void** user, bool* interactive) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.lock);
    *interactive = s.interactive != nullptr;
    // An interactive handler takes precedence over a script.
    if (s.interactive) {
        *user = s.interactiveUser;
        return s.interactive;
    }
    *user = s.scriptUser;
    return s.script;
}

// Only the low four bits count: 0x31 masks to 1 and gives OK and Cancel. Unknown types get OK
// alone, so the list is not empty and front() is valid.
std::vector<int> Buttons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};
    }
}

// What a box ended by its owner answers.
int DismissAnswer(const std::vector<int>& buttons) {
    // Cancel is preferred to No; a box with neither, such as Abort/Retry/Ignore, answers its first
    // button.
    for (int id : {IDCANCEL, IDNO})
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) return id;
    return buttons.front();
}

// A window that no longer exists counts as ended, but *result is then left alone, so the caller
// must set it beforehand.
bool DialogEnded(HWND hDlg, INT_PTR* result) {
    std::lock_guard<std::mutex> lock(S().lock);
    Wnd* w = Get(hDlg);
    if (!w) return true;
    if (w->dialog && w->dialog->ended) {
        if (result) *result = w->dialog->result;
        return true;
    }
    return false;
}

// Logs the interaction, asks the script (or the interactive handler), and hands back the
// record's index for the result.
int Ask(ZVGuiModalInfo& info, int* index) {
    info.depth = Depth(+1);
    *index = AppendRecord(info);
    void* user = nullptr;
    bool interactive = false;
    ZVGuiModalScript answer = Answerer(&user, &interactive);
    // Runs without the state lock, so the answerer may itself open boxes or dialogs. Zero stands
    // for no answer.
    const int result = answer ? answer(&info, user) : 0;
    Depth(-1);
    return result;
}

}  // namespace

HWND CurrentModalDialog() {
    return t_modal.empty() ? nullptr : t_modal.back();
}

}  // namespace zvgui

using namespace zvgui;

extern "C" {

void ZVGui_SetModalScript(ZVGuiModalScript script, void* user) {
    std::lock_guard<std::mutex> lock(S().lock);
    S().script = script;
    S().scriptUser = user;
}

void ZVGui_SetInteractiveHandler(ZVGuiModalScript handler, void* user) {
    std::lock_guard<std::mutex> lock(S().lock);
    S().interactive = handler;
    S().interactiveUser = user;
}

int ZVGui_GetModalLogCount() {
    std::lock_guard<std::mutex> lock(S().lock);
    return static_cast<int>(S().modalLog.size());
}

BOOL ZVGui_GetModalLogEntry(int index, ZVGuiModalRecord* record) {
    std::lock_guard<std::mutex> lock(S().lock);
    if (index < 0 || index >= static_cast<int>(S().modalLog.size()) || !record) return FALSE;
    *record = S().modalLog[static_cast<size_t>(index)];
    return TRUE;
}

void ZVGui_ClearModalLog() {
    std::lock_guard<std::mutex> lock(S().lock);
    S().modalLog.clear();
}

int ZVGui_RespondModal(const ZVGuiModalInfo* in) {
    if (!in) return 0;
    // Works on a copy, because Ask writes the depth into it.
    ZVGuiModalInfo info = *in;
    int index = -1;
    int result = Ask(info, &index);
    if (result == 0) result = info.defaultResult;
    FinishRecord(index, result, false);
    return result;
}

int MessageBoxW(HWND hWnd, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Both strings must outlive Ask, since info keeps pointers into them.
    const std::string t = text ? ZVWideToUtf8(text) : std::string();
    const std::string c = caption ? ZVWideToUtf8(caption) : std::string("Error");
    const std::vector<int> buttons = Buttons(type);
    ZVGuiModalInfo info{};
    info.kind = ZVGUI_MODAL_MESSAGEBOX;
    info.owner = hWnd;
    info.caption = c.c_str();
    info.text = t.c_str();
    info.flags = type;
    info.defaultResult = buttons.front();
    int index = -1;
    OpenBox box;
    box.buttons = buttons;
    // Registered before asking, so the answerer can find and end this box while it is open.
    t_boxes.push_back(&box);
    int result = Ask(info, &index);
    // Found by address, so the right entry goes whatever its position.
    t_boxes.erase(std::find(t_boxes.begin(), t_boxes.end(), &box));
    // Ending from outside overrides whatever the answerer returned.
    if (box.ended) {
        result = DismissAnswer(buttons);
    } else if (std::find(buttons.begin(), buttons.end(), result) == buttons.end()) {
        if (result != 0)
            Log("message box \"%s\": answer %d is not one of its buttons; the first is taken", c.c_str(),
                result);
        result = buttons.front();
    }
    FinishRecord(index, result, false);
    return result;
}

int ZVGui_OpenMessageBoxes() {
    return static_cast<int>(t_boxes.size());
}

// Index 0 is the outermost box. The flag settles the result; the posted button command only serves
// to wake a box that has a window. A second call does nothing.
void ZVGui_EndMessageBox(int index) {
    if (index < 0 || index >= static_cast<int>(t_boxes.size())) return;
    OpenBox* box = t_boxes[static_cast<size_t>(index)];
    if (box->ended) return;
    box->ended = true;
    if (box->window && IsWindow(box->window)) {
        const int id = DismissAnswer(box->buttons);
        PostMessageW(box->window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
}

// Applies to the innermost box, so a handler must call it before another box opens.
void ZVGui_SetMessageBoxWindow(HWND window) {
    if (!t_boxes.empty()) t_boxes.back()->window = window;
}

// Null pointers are passed on as null, so that the default caption of MessageBoxW still applies.
int MessageBoxA(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type) {
    const std::wstring t = text ? ZVAnsiToWide(text) : std::wstring();
    const std::wstring c = caption ? ZVAnsiToWide(caption) : std::wstring();
    return MessageBoxW(hWnd, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, type);
}

BOOL MessageBeep(UINT) {
    return TRUE;
}

INT_PTR ZVGui_RunModalDialog(HWND hDlg, int templateId) {
    if (!IsWindow(hDlg)) return -1;
    std::string caption;
    {
        const int len = GetWindowTextLengthW(hDlg);
        std::wstring wide(static_cast<size_t>(len) + 1, L'\0');
        // Shrinks the buffer to the characters really copied, dropping the terminator.
        wide.resize(static_cast<size_t>(std::max(0, GetWindowTextW(hDlg, wide.data(), len + 1))));
        caption = ZVWideToUtf8(wide);
    }
    ZVGuiModalInfo info{};
    info.kind = ZVGUI_MODAL_DIALOG;
    info.hwnd = hDlg;
    info.owner = GetWindow(hDlg, GW_OWNER);
    info.caption = caption.c_str();
    info.text = "";
    info.id = templateId;
    info.defaultResult = IDOK;
    // The steps of Ask are spelled out here because the dialog must stay on t_modal, and may still
    // need pumping or ending, before the depth goes back down.
    info.depth = Depth(+1);
    const int index = AppendRecord(info);
    void* user = nullptr;
    bool interactive = false;
    ZVGuiModalScript answer = Answerer(&user, &interactive);
    // Remains the answer if the window is destroyed without a recorded result.
    INT_PTR result = IDCANCEL;
    t_modal.push_back(hDlg);
    if (interactive) {
        // A person answers: a real nested loop until the dialog ends.
        const ZVGuiPreTranslateHook hook = CurrentPreTranslateHook();
        MSG msg;
        while (!DialogEnded(hDlg, nullptr)) {
            if (!GetMessageW(&msg, nullptr, 0, 0)) {
                // Posted again so the enclosing message loop sees the quit too; the dialog, if
                // still open, is ended below.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (hook && hook(&msg)) continue;
            if (IsDialogMessageW(hDlg, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } else {
        // Unscripted dialogs are answered with OK, as a click on it would.
        const int command = answer ? answer(&info, user) : IDOK;
        // A command of 0 sends nothing, for scripts that operate the dialog themselves. The script
        // may also have ended it already, hence the check.
        if (command != 0 && !DialogEnded(hDlg, nullptr)) {
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDlg, command)));
        }
        // Lets messages already posted finish the dialog before it is judged still open.
        if (!DialogEnded(hDlg, nullptr)) ZVGui_PumpMessages();
    }
    t_modal.pop_back();
    bool forced = false;
    if (!DialogEnded(hDlg, &result)) {
        forced = true;
        Log("modal dialog \"%s\" was still open after its script: ended with IDCANCEL", caption.c_str());
        EndDialog(hDlg, IDCANCEL);
        result = IDCANCEL;
    }
    Depth(-1);
    FinishRecord(index, static_cast<int>(result), forced);
    return result;
}

// Returns TRUE only when the callback ends the tracking by returning false. A null callback, a
// quit message, or an empty queue without an interactive handler gives FALSE.
BOOL ZVGui_TrackInput(ZVGuiTrackCallback callback, void* user) {
    if (!callback) return FALSE;
    bool interactive = false;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        interactive = S().interactive != nullptr;
    }
    MSG msg;
    for (;;) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // With nobody at the keyboard, waiting on an empty queue could block forever.
            if (!interactive) return FALSE;
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return FALSE;
        }
        // Input in these three ranges goes to the callback alone and is not dispatched; the rest,
        // such as WM_TIMER at 0x0113 or WM_PAINT, is, so windows keep working during tracking.
        const bool input = (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                           (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                           (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCRBUTTONDBLCLK);
        if (input) {
            if (!callback(&msg, user)) return TRUE;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // extern "C"
