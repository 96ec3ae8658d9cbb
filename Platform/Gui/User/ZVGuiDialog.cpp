// Dialogs: templates declared in code under (module, id), creation of a dialog and its controls,
// the default dialog procedure, the dialog keys and the dialog-item helpers.
#include "ZVGuiInternal.h"

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace zvgui {

namespace {

// An owning copy of one registered template. The pointers inside tmpl refer to this object's own
// items and strings, so a copied StoredTemplate would still point into the original; it is shared
// through shared_ptr instead.
struct StoredTemplate {
    ZVDLGTEMPLATE tmpl{};
    std::vector<ZVDLGITEM> items;
    std::deque<std::wstring> strings;  // stable addresses for the texts

    // Null stays null, and an integer id packed into the pointer is passed through because it is
    // no address to read from. Other texts are copied, and the returned pointer lives as long as
    // this object.
    LPCWSTR Keep(LPCWSTR s) {
        if (!s) return nullptr;
        if (IS_INTRESOURCE(s)) return s;
        strings.emplace_back(s);
        return strings.back().c_str();
    }
};

// byId holds the current template for each key, while all holds a reference to every one ever
// registered. The lock guards both.
struct TemplateStore {
    std::mutex lock;
    std::map<std::pair<HINSTANCE, UINT>, std::shared_ptr<StoredTemplate>> byId;
    std::vector<std::shared_ptr<StoredTemplate>> all;  // replaced ones stay valid
};

// The store is allocated once and never deleted, so no destructor runs at process exit and
// template pointers already handed out stay usable until the end.
TemplateStore& Templates() {
    static auto* store = new TemplateStore;
    return *store;
}

// MulDiv rounds to the nearest integer instead of truncating: 7 units give 42 / 4 = 10.5, which
// becomes 11.
int DluX(int v) {
    return MulDiv(v, 6, 4);
}
// 14 units give 182 / 8 = 22.75, which becomes 23.
int DluY(int v) {
    return MulDiv(v, 13, 8);
}

bool IsButtonClass(HWND h) {
    wchar_t name[32];
    return GetClassNameW(h, name, 32) && wcscasecmp(name, L"BUTTON") == 0;
}

// Tab-stop candidates of a dialog, in z-order (the template order).
std::vector<HWND> TabStops(HWND hDlg) {
    // The result is a snapshot taken under the lock, so callers can send messages to the controls
    // without holding it. Only direct children are considered.
    std::vector<HWND> out;
    std::lock_guard<std::mutex> lock(S().lock);
    Wnd* d = Get(hDlg);
    if (!d) return out;
    for (HWND c : d->children) {
        Wnd* w = Get(c);
        // These are the control's own style bits. The test therefore works while the dialog itself
        // is still hidden, as it is when creation looks for the first control.
        if (w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED))
            out.push_back(c);
    }
    return out;
}

// Accepts null so that it can wrap Get() directly. The returned pointer belongs to the window, so
// hold S().lock for as long as it is used.
DialogData* DataOf(Wnd* w) {
    return w ? w->dialog.get() : nullptr;
}

HWND FirstTabStop(HWND hDlg) {
    const auto stops = TabStops(hDlg);
    return stops.empty() ? nullptr : stops.front();
}

// Controls that report DLGC_HASSETSEL get their whole text selected (0 to -1), so typing after a
// Tab replaces the old content.
void FocusControl(HWND hDlg, HWND ctl) {
    if (!ctl) return;
    SetFocus(ctl);
    if (SendMessageW(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
}

// A window counts as its own descendant. The walk ends at the first window without WS_CHILD,
// because the parent of such a window is an owner and not a container.
bool IsDescendant(HWND ancestor, HWND h) {
    std::lock_guard<std::mutex> lock(S().lock);
    for (Wnd* w = Get(h); w; w = Get(w->parent)) {
        if (w->hwnd == ancestor) return true;
        if (!(w->style & WS_CHILD)) break;
    }
    return false;
}

// A modal dialog: the owner is disabled while the responder runs it, then it is destroyed.
INT_PTR RunDialogBox(HINSTANCE instance, const ZVDLGTEMPLATE* tmpl, UINT id, HWND parent, DLGPROC proc,
                     LPARAM init) {
    // The root window is used, so passing a control or a child page as parent still disables the
    // whole top-level window.
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    HWND hDlg = CreateDialogIndirectParamW(instance, tmpl, owner, proc, init);
    if (!hDlg) return -1;
    // The dialog procedure may already have called EndDialog during WM_INITDIALOG. The flag is
    // read here so that such a dialog is not shown again.
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        if (DialogData* d = DataOf(Get(hDlg))) {
            d->templateId = static_cast<int>(id);
            ended = d->ended;
        }
    }
    // Only an owner that was enabled is disabled and later enabled again. With nested dialogs on
    // the same owner, the inner one finds it disabled and leaves it so for the outer one.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) EnableWindow(owner, FALSE);
    if (!ended) ShowWindow(hDlg, SW_SHOWNORMAL);
    const INT_PTR result = ZVGui_RunModalDialog(hDlg, static_cast<int>(id));
    // The owner is enabled before the dialog is destroyed, so it can already take activation when
    // the dialog goes away. It may itself have been destroyed during the run, hence the check.
    if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(hDlg)) DestroyWindow(hDlg);
    return result;
}

}  // namespace

// Registers the dialog class and then the control classes. This has to happen before the first
// dialog is created, since CreateDialogIndirectParamW creates its window by the class name given
// here.
void EnsureBuiltInClasses() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DefDlgProcW;
    // Reserves the per-window slots that DWLP_MSGRESULT and DWLP_DLGPROC address; DefDlgProcW
    // depends on both.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background may be a system colour index plus one; the offset keeps index 0 distinct
    // from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = L"#32770";
    RegisterClassExW(&wc);
    RegisterControlClasses();
}

}  // namespace zvgui

using namespace zvgui;

extern "C" {

// Builds the complete copy before taking the store's lock, so other threads never find a
// half-filled template. A negative count, or a positive count without an item array, is refused.
BOOL ZVGui_RegisterDialogTemplate(HINSTANCE module, UINT id, const ZVDLGTEMPLATE* tmpl) {
    if (!tmpl || tmpl->itemCount < 0 || (tmpl->itemCount > 0 && !tmpl->items)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto stored = std::make_shared<StoredTemplate>();
    // This copies the caller's pointers too; the lines below replace each of them with one into
    // the stored copy.
    stored->tmpl = *tmpl;
    stored->tmpl.caption = stored->Keep(tmpl->caption);
    stored->tmpl.fontFace = stored->Keep(tmpl->fontFace);
    for (int i = 0; i < tmpl->itemCount; ++i) {
        ZVDLGITEM item = tmpl->items[i];
        item.className = stored->Keep(item.className);
        item.text = stored->Keep(item.text);
        stored->items.push_back(item);
    }
    // Taken only after the last push_back, because a growing vector moves its elements and would
    // leave this pointer dangling.
    stored->tmpl.items = stored->items.data();
    stored->tmpl.itemCount = static_cast<int>(stored->items.size());
    TemplateStore& t = Templates();
    std::lock_guard<std::mutex> lock(t.lock);
    t.byId[{module, id}] = stored;
    t.all.push_back(stored);
    return TRUE;
}

// The pointer may be used after the lock is released and even after the id is registered again,
// because the store keeps replaced templates alive.
const ZVDLGTEMPLATE* ZVGui_FindDialogTemplate(HINSTANCE module, UINT id) {
    TemplateStore& t = Templates();
    std::lock_guard<std::mutex> lock(t.lock);
    auto it = t.byId.find({module, id});
    return it == t.byId.end() ? nullptr : &it->second->tmpl;
}

// The width is in the low word and the height in the high word: 13 * 65536 + 6 = 851974.
LONG GetDialogBaseUnits() {
    return MAKELONG(6, 13);
}

// Converts in place; hDlg is only checked for being a window. For example (4, 8, 40, 16) as left,
// top, right, bottom becomes (6, 13, 60, 26).
BOOL MapDialogRect(HWND hDlg, LPRECT rc) {
    if (!IsWindow(hDlg) || !rc) return FALSE;
    rc->left = DluX(rc->left);
    rc->right = DluX(rc->right);
    rc->top = DluY(rc->top);
    rc->bottom = DluY(rc->bottom);
    return TRUE;
}

// Works in a fixed order: hidden window, dialog data and procedure, controls, WM_INITDIALOG,
// focus, and only then showing. Message handlers run along the way and may destroy the dialog, in
// which case null is returned.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const ZVDLGTEMPLATE* tmpl, HWND parent, DLGPROC proc,
                                LPARAM init) {
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const DWORD style = tmpl->style;
    const bool child = (style & WS_CHILD) != 0;
    DWORD exStyle = tmpl->exStyle;
    if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    if (style & DS_CONTROL) exStyle |= WS_EX_CONTROLPARENT;
    // The template gives the client size, so the frame and caption are added here to get the outer
    // size that CreateWindowExW expects.
    RECT r{0, 0, DluX(tmpl->cx), DluY(tmpl->cy)};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    const int width = r.right - r.left, height = r.bottom - r.top;
    int x = DluX(tmpl->x), y = DluY(tmpl->y);
    // A top-level dialog is placed relative to its parent's client area, so the offset is
    // converted to screen coordinates. Child positions are already relative to the parent, and
    // DS_ABSALIGN means screen coordinates.
    if (!child && parent && !(style & DS_ABSALIGN)) {
        POINT o{0, 0};
        ClientToScreen(parent, &o);
        x += o.x;
        y += o.y;
    }
    // Centring overrides the template position. A child is centred in its parent's client area, an
    // owned dialog over the parent's root window, others in the work area. An area from 100 to 900
    // and a width of 300 give x = 100 + (800 - 300) / 2 = 350.
    if (style & DS_CENTER) {
        RECT area{};
        if (child && parent) {
            GetClientRect(parent, &area);
        } else if (parent) {
            GetWindowRect(GetAncestor(parent, GA_ROOT), &area);
        } else {
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        }
        x = area.left + ((area.right - area.left) - width) / 2;
        y = area.top + ((area.bottom - area.top) - height) / 2;
    }
    HWND hDlg = CreateWindowExW(exStyle, L"#32770", tmpl->caption, style & ~WS_VISIBLE, x, y, width, height,
                                parent, nullptr, instance, nullptr);
    if (!hDlg) return nullptr;
    {
        // The procedure is stored only after CreateWindowExW has returned, so it is not called for
        // messages sent during that call. Slot 1 is the one DefDlgProcW reads through
        // DWLP_DLGPROC.
        std::lock_guard<std::mutex> lock(S().lock);
        if (Wnd* w = Get(hDlg)) {
            w->dialog = std::make_unique<DialogData>();
            if (w->extra.size() > 1) w->extra[1] = reinterpret_cast<LONG_PTR>(proc);
        }
    }
    // Creation follows the template order, which is also the Tab order. A control that fails is
    // logged and skipped, and the dialog is still built from the rest.
    for (int i = 0; i < tmpl->itemCount; ++i) {
        const ZVDLGITEM& item = tmpl->items[i];
        HWND ctl =
            CreateWindowExW(item.exStyle, item.className, item.text, item.style | WS_CHILD, DluX(item.x),
                            DluY(item.y), DluX(item.cx), DluY(item.cy), hDlg,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
        if (!ctl) {
            const std::string cls = item.className && !IS_INTRESOURCE(item.className)
                                        ? ZVWideToUtf8(item.className)
                                        : std::string("?");
            Log("dialog control %d of class %s was not created (error %u)", item.id, cls.c_str(),
                GetLastError());
        }
        if (!IsWindow(hDlg)) return nullptr;
    }
    const HWND first = FirstTabStop(hDlg);
    if (SendMessageW(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init) && IsWindow(hDlg)) {
        // Looked up again because the WM_INITDIALOG handler may have disabled, hidden or destroyed
        // the control found before it ran.
        const HWND target = FirstTabStop(hDlg);
        if (target) FocusControl(hDlg, target);
    }
    if (!IsWindow(hDlg)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(hDlg, SW_SHOWNORMAL);
    return hDlg;
}

// Only integer ids are accepted; a string name fails like a missing resource.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM init) {
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    const ZVDLGTEMPLATE* tmpl = ZVGui_FindDialogTemplate(instance, id);
    if (!tmpl) {
        Log("dialog template %u is not registered for module %p", id, static_cast<void*>(instance));
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HWND h = CreateDialogIndirectParamW(instance, tmpl, parent, proc, init);
    if (h) {
        std::lock_guard<std::mutex> lock(S().lock);
        // Recorded after creation, so templateId is not yet set while WM_INITDIALOG runs.
        if (DialogData* d = DataOf(Get(h))) d->templateId = static_cast<int>(id);
    }
    return h;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const ZVDLGTEMPLATE* tmpl, HWND parent, DLGPROC proc,
                                LPARAM init) {
    return RunDialogBox(instance, tmpl, 0, parent, proc, init);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM init) {
    if (!IS_INTRESOURCE(name)) return -1;
    const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    const ZVDLGTEMPLATE* tmpl = ZVGui_FindDialogTemplate(instance, id);
    if (!tmpl) {
        Log("dialog template %u is not registered for module %p", id, static_cast<void*>(instance));
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return RunDialogBox(instance, tmpl, id, parent, proc, init);
}

// Does not destroy the window: it stores the result, wakes the waiters and hides the dialog. For a
// modal dialog, RunDialogBox does the destroying afterwards.
BOOL EndDialog(HWND hDlg, INT_PTR result) {
    {
        std::lock_guard<std::mutex> lock(S().lock);
        Wnd* w = Get(hDlg);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!w->dialog) w->dialog = std::make_unique<DialogData>();
        w->dialog->ended = true;
        w->dialog->result = result;
        WakeAll();
    }
    // Called outside the lock, because showing or hiding can run window procedures that take the
    // same non-recursive mutex.
    ShowWindow(hDlg, SW_HIDE);
    return TRUE;
}

// The dialog procedure sees each message first; the default handling below runs only if there is
// no procedure or it returned 0.
LRESULT DefDlgProcW(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC));
    if (proc) {
        const INT_PTR r = proc(hDlg, msg, wParam, lParam);
        if (r) {
            // For these messages the procedure's return value is itself the result, such as a
            // brush for the colour messages. For others it only means "handled", and the result is
            // what the procedure stored in DWLP_MSGRESULT.
            if (msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)) return r;
            return GetWindowLongPtrW(hDlg, DWLP_MSGRESULT);
        }
    }
    switch (msg) {
        case WM_INITDIALOG:
            return TRUE;
        // Closing is turned into a posted Cancel command, and the dialog's own handler decides
        // what happens. A disabled Cancel button blocks it; a dialog without that button still
        // gets the command, with a null handle.
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(hDlg, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        // An id set through DM_SETDEFID wins; otherwise the first child button with the default
        // style is used. The child list is copied under the lock because the calls in the loop are
        // made without it.
        case DM_GETDEFID: {
            int id = 0;
            std::vector<HWND> children;
            {
                std::lock_guard<std::mutex> lock(S().lock);
                Wnd* w = Get(hDlg);
                if (DialogData* d = DataOf(w)) id = d->defId;
                if (w) children = w->children;
            }
            if (!id) {
                for (HWND c : children) {
                    if (IsButtonClass(c) &&
                        (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                        id = GetDlgCtrlID(c);
                        break;
                    }
                }
            }
            return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
        }
        case DM_SETDEFID: {
            std::lock_guard<std::mutex> lock(S().lock);
            if (DialogData* d = DataOf(Get(hDlg))) d->defId = static_cast<int>(wParam);
            return TRUE;
        }
        // A nonzero low word of lParam means wParam is the control to focus. Otherwise wParam is a
        // direction: nonzero goes to the previous tab stop, zero to the next.
        case WM_NEXTDLGCTL: {
            HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                         : GetNextDlgTabItem(hDlg, GetFocus(), wParam ? TRUE : FALSE);
            FocusControl(hDlg, target);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_ACTIVATE: {
            // On deactivation the focused control is remembered, so the next activation can return
            // to it.
            if (msg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) {
                const HWND f = GetFocus();
                if (f && IsDescendant(hDlg, f)) {
                    std::lock_guard<std::mutex> lock(S().lock);
                    if (DialogData* d = DataOf(Get(hDlg))) d->savedFocus = f;
                }
                return 0;
            }
            HWND saved = nullptr;
            {
                std::lock_guard<std::mutex> lock(S().lock);
                if (DialogData* d = DataOf(Get(hDlg))) saved = d->savedFocus;
            }
            const HWND f = GetFocus();
            // A control of this dialog that already has the focus keeps it. Focus on the dialog
            // window itself does not count and is passed on to a control.
            if (f && f != hDlg && IsDescendant(hDlg, f)) return 0;
            // The remembered control may have been destroyed or moved elsewhere since, so it is
            // checked before use, with the first tab stop as the fallback.
            if (!saved || !IsWindow(saved) || !IsDescendant(hDlg, saved)) saved = FirstTabStop(hDlg);
            if (saved) SetFocus(saved);
            return 0;
        }
        case WM_GETDLGCODE:
            return 0;
        default:
            return DefWindowProcW(hDlg, msg, wParam, lParam);
    }
}

HWND GetNextDlgTabItem(HWND hDlg, HWND ctl, BOOL previous) {
    const auto stops = TabStops(hDlg);
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), ctl);
    if (it == stops.end()) {
        // A focused child of a control (an edit inside a combo) counts as the control.
        for (auto s = stops.begin(); s != stops.end(); ++s) {
            if (IsDescendant(*s, ctl)) {
                it = s;
                break;
            }
        }
    }
    // With no known starting point, such as a null or disabled control, forward begins at the
    // first stop and backward at the last.
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    const size_t i = static_cast<size_t>(it - stops.begin());
    const size_t n = stops.size();
    // Wraps at both ends. Adding n first keeps the unsigned index from going below zero: with 4
    // stops, previous from 0 is (0 + 4 - 1) % 4 = 3, and next from 3 is 0.
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

// TRUE means the message has been dealt with, including ordinary messages, which are dispatched
// here. The calling loop must dispatch a message itself only when this returns FALSE.
BOOL IsDialogMessageW(HWND hDlg, LPMSG msg) {
    if (!msg || !IsWindow(hDlg)) return FALSE;
    if (msg->hwnd != hDlg && !IsDescendant(hDlg, msg->hwnd)) return FALSE;
    const bool key = msg->message == WM_KEYDOWN || msg->message == WM_CHAR;
    if (key) {
        // The control is asked for each key and given the message, so its answer can depend on
        // which key it is.
        const LRESULT code =
            SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        // For WM_CHAR this is a character code and not a virtual key, which is why the check
        // further down compares with '\t', '\r' and 0x1B.
        const UINT vk = static_cast<UINT>(msg->wParam);
        if (msg->message == WM_KEYDOWN && !(code & DLGC_WANTALLKEYS)) {
            switch (vk) {
                case VK_TAB:
                    // Leaves only the switch, so the Tab is translated and dispatched to the
                    // control as ordinary input.
                    if (code & DLGC_WANTTAB) break;
                    FocusControl(hDlg,
                                 GetNextDlgTabItem(hDlg, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) != 0));
                    return TRUE;
                // On a push button, Enter presses that button. Elsewhere it presses the dialog's
                // default button, or sends IDOK if there is none. If the chosen button is
                // disabled, the key is swallowed without a command.
                case VK_RETURN: {
                    int id = IDOK;
                    HWND ctl = nullptr;
                    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                        ctl = msg->hwnd;
                        id = GetDlgCtrlID(ctl);
                    } else {
                        const LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
                        if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
                        ctl = GetDlgItem(hDlg, id);
                    }
                    if (!ctl || IsWindowEnabled(ctl))
                        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(ctl));
                    return TRUE;
                }
                // Follows the same rule as WM_CLOSE, but the command is sent, so the handler has
                // finished before this returns.
                case VK_ESCAPE: {
                    HWND cancel = GetDlgItem(hDlg, IDCANCEL);
                    if (!cancel || IsWindowEnabled(cancel))
                        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(cancel));
                    return TRUE;
                }
                default:
                    break;
            }
        }
        // The characters of the dialog keys never reach a control that does not ask for them.
        if (msg->message == WM_CHAR && !(code & DLGC_WANTALLKEYS)) {
            if ((vk == '\t' && !(code & DLGC_WANTTAB)) || vk == '\r' || vk == 0x1B) return TRUE;
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Searches direct children only and returns the first match, so with duplicate ids the later
// controls cannot be reached this way.
HWND GetDlgItem(HWND hDlg, int id) {
    std::lock_guard<std::mutex> lock(S().lock);
    Wnd* d = GetAny(hDlg);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND c : d->children) {
        Wnd* w = Get(c);
        if (w && w->id == id) return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND h) {
    return static_cast<int>(GetWindowLongPtrW(h, GWLP_ID));
}

// A result of 0 can come from the control or mean that no control has this id.
LRESULT SendDlgItemMessageW(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND ctl = GetDlgItem(hDlg, id);
    return ctl ? SendMessageW(ctl, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND hDlg, int id, LPCWSTR text) {
    HWND ctl = GetDlgItem(hDlg, id);
    return ctl ? SetWindowTextW(ctl, text) : FALSE;
}

BOOL SetDlgItemTextA(HWND hDlg, int id, LPCSTR text) {
    HWND ctl = GetDlgItem(hDlg, id);
    return ctl ? SetWindowTextA(ctl, text) : FALSE;
}

UINT GetDlgItemTextW(HWND hDlg, int id, LPWSTR out, int max) {
    HWND ctl = GetDlgItem(hDlg, id);
    if (!ctl) {
        // The buffer is emptied when the control is missing, so the caller can read it without
        // checking the result.
        if (out && max > 0) out[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(ctl, out, max));
}

UINT GetDlgItemTextA(HWND hDlg, int id, LPSTR out, int max) {
    HWND ctl = GetDlgItem(hDlg, id);
    if (!ctl) {
        if (out && max > 0) out[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(ctl, out, max));
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
    // The same bits give different texts: 0xFFFFFFFF is written as "-1" when signed and as
    // "4294967295" when unsigned.
    const std::wstring text = isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
    return SetDlgItemTextW(hDlg, id, text.c_str());
}

// Returns 0 on failure as well as for a real zero; only translated tells them apart. Spaces around
// the number are allowed, so " 42 " gives 42.
UINT GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL isSigned) {
    wchar_t buf[64];
    if (translated) *translated = FALSE;
    // An empty text alone does not end the call here: an existing but empty control goes on and
    // fails below, where no digits are found.
    if (!GetDlgItemTextW(hDlg, id, buf, 64) && !IsWindow(GetDlgItem(hDlg, id))) return 0;
    const wchar_t* p = buf;
    while (*p == L' ') ++p;
    wchar_t* end = nullptr;
    errno = 0;
    const long long v = wcstoll(p, &end, 10);
    while (end && *end == L' ') ++end;
    // Rejects text without a number, trailing characters as in "12a", and values too large for
    // long long.
    if (end == p || (end && *end) || errno == ERANGE) return 0;
    // The wider type makes the 32-bit range check possible. "4294967295" passes only as unsigned
    // and "-1" only as signed, where it is returned as 0xFFFFFFFF.
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX)) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
    HWND ctl = GetDlgItem(hDlg, id);
    if (!ctl) return FALSE;
    SendMessageW(ctl, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
    HWND ctl = GetDlgItem(hDlg, id);
    return ctl ? static_cast<UINT>(SendMessageW(ctl, BM_GETCHECK, 0, 0)) : 0;
}

// Ids in the range that have no control are passed over. If check lies outside the range, every
// button in it is cleared.
BOOL CheckRadioButton(HWND hDlg, int first, int last, int check) {
    for (int id = first; id <= last; ++id)
        CheckDlgButton(hDlg, id, id == check ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

}  // extern "C"
