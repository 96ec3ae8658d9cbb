// What a person answers while the presenter runs: message boxes as a small stand-in dialog in a
// nested loop, popup menus by a click on an item; the common dialogs keep their defaults.
#include "ZVGuiPresenter.h"
#include "ZVGuiPresenterModal.h"

#include "ZVGdi.h"
#include "ZVGuiCommCtrl.h"
#include "ZVGuiDialog.h"
#include "ZVGuiMenu.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace zvpresenter {

namespace {

// Sent to an open stand-in box to end it with its first button.
constexpr UINT kEndWithDefault = WM_APP + 0x3A0;

constexpr int kButtonCx = 50, kButtonCy = 14, kGap = 6, kMargin = 7;  // dialog units
constexpr int kMenuFrame = 2;      // a popup menu's frame above its first item
constexpr int kMenuSeparator = 9;  // a separator line's height

struct Button {
    int id;
    const wchar_t* text;
};

// The order matters beyond the layout: the first entry becomes the default button, and it is also
// the answer when the box is ended from outside or cannot be created. The list is therefore never
// empty, and a type not named here gets a lone OK.
std::vector<Button> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, L"Abort"}, {IDRETRY, L"Retry"}, {IDIGNORE, L"Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, L"Yes"}, {IDNO, L"No"}, {IDCANCEL, L"Cancel"}};
        case MB_YESNO:
            return {{IDYES, L"Yes"}, {IDNO, L"No"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, L"Retry"}, {IDCANCEL, L"Cancel"}};
        default:
            return {{IDOK, L"OK"}};
    }
}

// Lives on the stack of ShowMessageBox and is reached from BoxProc through the dialog's DWLP_USER
// slot. `result` means something only once `done` is set.
struct BoxState {
    std::vector<Button> buttons;
    bool done = false;
    int result = 0;
};

// The windows that wait for a person, and how many times the waits were ended (an interaction
// that begins while they are ended sees the count move and ends at once).
std::mutex g_openLock;
// Both lists and the count are guarded by g_openLock. A handle stays in its list only while the
// loop that waits on it runs.
std::vector<HWND> g_openBoxes;
std::vector<HWND> g_openMenus;
unsigned g_endings = 0;

// To be read before the window is shown to anyone, and handed to Register later, so that an ending
// in between is noticed.
unsigned Endings() {
    std::lock_guard<std::mutex> lock(g_openLock);
    return g_endings;
}

// Registers a waiting window; false when the waits were ended since `endings` was read.
bool Register(std::vector<HWND>& list, HWND h, unsigned endings) {
    // The push and the comparison share one lock with EndOpenInteractions: an ending either finds
    // the handle in the list and posts to it, or has already moved the count and makes this return
    // false. The handle is added in both cases, so the caller has to call Unregister either way.
    std::lock_guard<std::mutex> lock(g_openLock);
    list.push_back(h);
    return g_endings == endings;
}

void Unregister(std::vector<HWND>& list, HWND h) {
    std::lock_guard<std::mutex> lock(g_openLock);
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
}

bool HasButton(const BoxState& s, int id) {
    return std::any_of(s.buttons.begin(), s.buttons.end(), [id](const Button& b) { return b.id == id; });
}

// Only records the answer. The loop in ShowMessageBox sees `done` and destroys the dialog itself,
// so the state outlives every use of it here.
INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<BoxState*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            return TRUE;
        case WM_COMMAND: {
            // The first answer wins; a second click that was already queued changes nothing. The
            // state pointer is null for messages that come before WM_INITDIALOG has stored it.
            if (!s || s->done) return TRUE;
            int id = LOWORD(wParam);
            // Esc and the close box cancel; a box with a lone OK takes them as OK, as on Windows.
            if (id == IDCANCEL && !HasButton(*s, IDCANCEL) && s->buttons.size() == 1) id = IDOK;
            // An id without a button leaves the box open. With MB_YESNO, for example, Esc arrives
            // as IDCANCEL, two buttons rule out the mapping to OK, and the person still has to
            // choose Yes or No.
            if (!HasButton(*s, id)) return TRUE;
            s->done = true;
            s->result = id;
            return TRUE;
        }
        default:
            if (msg == kEndWithDefault && s && !s->done) {
                s->done = true;
                s->result = s->buttons.front().id;
                return TRUE;
            }
            return FALSE;
    }
}

// The text's size in pixels in the dialog font.
SIZE TextSize(const std::wstring& text) {
    // Splits at line feeds, takes the widest line as the width and adds up the heights. Each line
    // counts for at least 15 pixels, so "A", an empty line and "B" give a height of 45 or more.
    SIZE total{0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    ZVSetFaceName(&lf, L"MS Shell Dlg");
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(L'\n', start);
        const std::wstring line =
            text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        SIZE s{0, 0};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &s);
        total.cx = std::max(total.cx, s.cx);
        total.cy += std::max<LONG>(s.cy, 15);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    // The font has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return total;
}

int ShowMessageBox(const ZVGuiModalInfo& info) {
    // Taken before the dialog exists, so that an ending during the set-up below is caught by
    // Register.
    const unsigned endings = Endings();
    BoxState state;
    state.buttons = ButtonsOf(info.flags);
    const std::wstring text = ZVUtf8ToWide(info.text ? info.text : "");
    const std::wstring caption = ZVUtf8ToWide(info.caption ? info.caption : "");
    // Pixels to dialog units (6 x 13 base: 4 units a character across, 8 down).
    const SIZE px = TextSize(text);
    const int n = static_cast<int>(state.buttons.size());
    const short textCx = static_cast<short>(std::min<LONG>(400, (px.cx * 4 + 5) / 6 + 2));
    const short textCy = static_cast<short>(std::min<LONG>(300, (px.cy * 8 + 12) / 13 + 2));
    // Three buttons take 3 * 50 + 2 * 6 = 162 units; the box is as wide as the wider of the text
    // and this row, plus both margins.
    const short buttonsCx = static_cast<short>(n * kButtonCx + (n - 1) * kGap);
    const short cx = static_cast<short>(std::max(textCx, buttonsCx) + 2 * kMargin);
    const short cy = static_cast<short>(kMargin + textCy + kMargin + kButtonCy + kMargin);
    // The items and the template only point into `text`, `caption` and `state.buttons`, so these
    // must stay unchanged until the dialog is created. The template takes items.data() after the
    // last push, when the vector no longer moves.
    std::vector<ZVDLGITEM> items;
    items.push_back(ZVDLGITEM{L"STATIC", text.c_str(), -1, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, kMargin,
                              kMargin, textCx, textCy});
    // The row is aligned to the right: its last button ends at the right margin.
    short x = static_cast<short>(cx - kMargin - buttonsCx);
    for (int i = 0; i < n; ++i) {
        const DWORD style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        items.push_back(ZVDLGITEM{L"BUTTON", state.buttons[static_cast<size_t>(i)].text,
                                  state.buttons[static_cast<size_t>(i)].id, style, 0, x,
                                  static_cast<short>(cy - kMargin - kButtonCy), kButtonCx, kButtonCy});
        x = static_cast<short>(x + kButtonCx + kGap);
    }
    const ZVDLGTEMPLATE tmpl{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                             WS_EX_TOPMOST,
                             0,
                             0,
                             cx,
                             cy,
                             caption.c_str(),
                             L"MS Shell Dlg",
                             9,
                             items.data(),
                             static_cast<int>(items.size())};
    // The owner is replaced by its top-level window, since that is the one to disable. An owner
    // that no longer exists is dropped.
    HWND owner = info.owner && IsWindow(info.owner) ? GetAncestor(info.owner, GA_ROOT) : nullptr;
    HWND dlg = CreateDialogIndirectParamW(nullptr, &tmpl, owner, &BoxProc, reinterpret_cast<LPARAM>(&state));
    if (!dlg) return state.buttons.front().id;
    // The waits were ended during the set-up: the box gets the same message as the others, and the
    // loop below ends by its usual path.
    if (!Register(g_openBoxes, dlg, endings)) PostMessageW(dlg, kEndWithDefault, 0, 0);
    ZVGui_SetMessageBoxWindow(dlg);  // so that its owner can end it
    // Only an enabled owner is disabled and enabled again later. If another modal window had
    // already disabled it, it stays disabled after this box.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) EnableWindow(owner, FALSE);
    ShowWindow(dlg, SW_SHOWNORMAL);
    SetForegroundWindow(dlg);
    MSG msg;
    // The IsWindow test ends the wait when somebody else destroys the dialog without an answer.
    while (!state.done && IsWindow(dlg)) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
            break;
        }
        if (IsDialogMessageW(dlg, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The handle leaves the list before the window goes, so no ending is posted to a dead handle.
    // The owner is enabled before the dialog is destroyed, because activation cannot pass to a
    // disabled window.
    Unregister(g_openBoxes, dlg);
    if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    return state.done ? state.result : state.buttons.front().id;
}

struct MenuTrack {
    HWND popup;
    const ZVGuiMenuItem* items;
    int count;
    UINT pick = 0;
};

// TRUE keeps the menu open and FALSE ends the tracking. `pick` stays 0 unless a button is released
// over an item that can be chosen.
BOOL TrackMenu(const MSG* msg, void* user) {
    auto* t = static_cast<MenuTrack*>(user);
    if (!IsWindow(t->popup)) return FALSE;
    switch (msg->message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            return msg->wParam == VK_ESCAPE || msg->wParam == VK_MENU ? FALSE : TRUE;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
            return msg->hwnd == t->popup ? TRUE : FALSE;  // a press elsewhere cancels
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            if (msg->hwnd != t->popup) return TRUE;  // the release of the press that opened it
            t->pick = MenuPickAt(t->popup, t->items, t->count,
                                 POINT{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)});
            // A release over a separator, a greyed item or a sub-menu entry picks nothing, and the
            // menu stays open.
            return t->pick == 0 ? TRUE : FALSE;
        default:
            return TRUE;
    }
}

int AnswerMenu(const ZVGuiModalInfo& info) {
    if (!info.hwnd || !IsWindow(info.hwnd) || info.itemCount <= 0) return 0;
    const unsigned endings = Endings();
    MenuTrack track{info.hwnd, info.items, info.itemCount};
    // If the waits were ended meanwhile, tracking does not start and the answer is 0, no pick.
    if (Register(g_openMenus, info.hwnd, endings)) ZVGui_TrackInput(&TrackMenu, &track);
    Unregister(g_openMenus, info.hwnd);
    return static_cast<int>(track.pick);
}

}  // namespace

UINT MenuPickAt(HWND popup, const ZVGuiMenuItem* items, int count, POINT client) {
    RECT rc{};
    if (!items || count <= 0 || !GetClientRect(popup, &rc)) return 0;
    // The popup's rows: equal lines for items, thin ones for separators, inside a frame.
    int separators = 0;
    for (int i = 0; i < count; ++i) separators += (items[i].flags & MF_SEPARATOR) ? 1 : 0;
    const int lines = count - separators;
    if (lines <= 0) return 0;
    // The line height is derived from the window's own height. With three items, one separator and
    // a client height of 73, it is (73 - 4 - 9) / 3 = 20; if the separator comes third, the rows
    // start at 2, 22, 42 and 51.
    const int lineHeight = (rc.bottom - 2 * kMenuFrame - separators * kMenuSeparator) / lines;
    if (lineHeight <= 0 || client.x < kMenuFrame || client.x >= rc.right - kMenuFrame) return 0;
    int y = kMenuFrame;
    for (int i = 0; i < count; ++i) {
        const bool separator = (items[i].flags & MF_SEPARATOR) != 0;
        const int h = separator ? kMenuSeparator : lineHeight;
        if (client.y >= y && client.y < y + h) {
            if (separator || (items[i].flags & (MF_GRAYED | MF_DISABLED | MF_POPUP))) return 0;
            return items[i].id;
        }
        y += h;
    }
    // The point lies in the frame or in pixels left over by the division.
    return 0;
}

void EndOpenInteractions() {
    // The count moves and the messages go out under one lock, which Register relies on. They are
    // posted, not sent, so this thread does not wait for a window's thread while it holds the
    // lock.
    std::lock_guard<std::mutex> lock(g_openLock);
    ++g_endings;
    for (HWND h : g_openBoxes) PostMessageW(h, kEndWithDefault, 0, 0);
    // The menu's tracking loop takes a posted Esc as the person's.
    for (HWND h : g_openMenus) PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
}

}  // namespace zvpresenter

using namespace zvpresenter;

extern "C" {

// Message boxes and menus block the calling thread until they are answered or ended. A result of 0
// means no pick for a menu.
int ZVGuiPresenter_AnswerModal(const ZVGuiModalInfo* info, void* /*user*/) {
    if (!info) return 0;
    switch (info->kind) {
        case ZVGUI_MODAL_MESSAGEBOX:
            return ShowMessageBox(*info);
        case ZVGUI_MODAL_MENU:
            return AnswerMenu(*info);
        case ZVGUI_MODAL_COLOR:
        case ZVGUI_MODAL_FONT:
        case ZVGUI_MODAL_FOLDER:
        case ZVGUI_MODAL_FILE:
            fprintf(stderr, "ZVGuiPresenter: the %s dialog \"%s\" keeps its default answer\n",
                    info->kind == ZVGUI_MODAL_COLOR    ? "colour"
                    : info->kind == ZVGUI_MODAL_FONT   ? "font"
                    : info->kind == ZVGUI_MODAL_FOLDER ? "folder"
                                                       : "file",
                    info->caption ? info->caption : "");
            return 0;
        default:
            return 0;
    }
}

}  // extern "C"
