// A popup menu on the screen: its window (class "#32768"), its layout, and the round trip through
// the modal responder.
#include "ZVGuiControlsPaint.h"
#include "ZVGuiMenuInternal.h"

#include "ZVGuiDriver.h"
#include "ZVGuiInternal.h"
#include "ZVWin32CodePage.h"

#include <algorithm>

namespace zvgui {

namespace {

// What the popup window shows, behind its first extra slot while it exists.
struct PopupView {
    // Sub-menu items sit in this same flat list, so measuring, painting and the check of the pick
    // each need only one loop.
    std::vector<FlatItem> items;
    // Taken from the owner; deleting the view does not delete the font.
    HFONT font = nullptr;
};

// PopupSize and PaintPopup both take row heights from here, so the measured window and the painted
// rows stay in step.
int ItemHeight(HFONT font) {
    return FontHeight(font) + 6;
}

constexpr int kSeparatorHeight = 9;
constexpr int kGutter = 18;  // room for a check mark
constexpr int kIndent = 12;  // per sub-menu level

// Must mirror PaintPopup's layout. Height starts at 4 for the 2 pixels above and below the rows.
// With a label 50 wide and an accelerator 30 wide at depth 1, a row needs 18 + 12 + 50 + 16 + 30 +
// 18 = 144, giving a window 148 wide.
SIZE PopupSize(const PopupView& v) {
    int width = 60, height = 4;
    for (const FlatItem& it : v.items) {
        if (it.flags & MF_SEPARATOR) {
            height += kSeparatorHeight;
            continue;
        }
        std::wstring label = it.text, accel;
        // Only the first tab splits: "Copy\tCtrl+C" gives the label "Copy" and the accelerator
        // "Ctrl+C".
        const size_t tab = label.find(L'\t');
        if (tab != std::wstring::npos) {
            accel = label.substr(tab + 1);
            label.resize(tab);
        }
        const int w = kGutter + it.depth * kIndent + TextWidth(v.font, label) +
                      (accel.empty() ? 0 : 16 + TextWidth(v.font, accel)) + kGutter;
        width = std::max(width, w);
        height += ItemHeight(v.font);
    }
    return SIZE{width + 4, height};
}

// Goes depth first, each menu before its sub-menus. The whole tree is announced up front because
// sub-menus are shown inline and never open later.
void InitPopups(HWND owner, HMENU menu, int position, int depth) {
    // The depth limit ends the recursion if a menu contains itself. The owner is tested on each
    // call because a handler of an earlier message may have destroyed it.
    if (depth > 16 || !IsWindow(owner)) return;
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, FALSE));
    // Counted after the message, so items the owner adds to this menu while handling it are
    // visited too.
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) InitPopups(owner, sub, i, depth + 1);
    }
}

// The classic popup: a raised frame, items in the menu colours, greyed ones embossed, check marks
// in the gutter, accelerators at the right and an arrow at sub-menu entries.
void PaintPopup(HWND h, const PopupView& v) {
    PaintScope paint(h);
    HDC dc = paint.dc();
    RECT rc{};
    GetClientRect(h, &rc);
    Fill(dc, rc, GetSysColor(COLOR_MENU));
    RECT edge = rc;
    DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    FontScope font(dc, v.font);
    int y = 2;
    for (const FlatItem& it : v.items) {
        if (it.flags & MF_SEPARATOR) {
            // The line sits in the middle of the 9-pixel row, from y + 3 to y + 5.
            RECT line{rc.left + 3, y + kSeparatorHeight / 2 - 1, rc.right - 3, y + kSeparatorHeight / 2 + 1};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            y += kSeparatorHeight;
            continue;
        }
        // Hides the window handle h for the rest of the loop body.
        const int h = ItemHeight(v.font);
        const bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        std::wstring label = it.text, accel;
        const size_t tab = label.find(L'\t');
        if (tab != std::wstring::npos) {
            accel = label.substr(tab + 1);
            label.resize(tab);
        }
        const int left = 2 + it.depth * kIndent;
        if (it.flags & MF_CHECKED) {
            RECT mark{left, y, left + kGutter, y + h};
            DrawFrameControl(dc, &mark, DFC_MENU, DFCS_MENUCHECK | (grey ? DFCS_INACTIVE : 0));
        }
        RECT text{left + kGutter, y, rc.right - kGutter, y + h};
        const UINT format = DT_SINGLELINE | DT_VCENTER;
        if (grey) {
            PaintEtchedText(dc, label, text, DT_LEFT | format);
            PaintEtchedText(dc, accel, text, DT_RIGHT | format);
        } else {
            PaintText(dc, label, text, DT_LEFT | format, GetSysColor(COLOR_MENUTEXT));
            PaintText(dc, accel, text, DT_RIGHT | format, GetSysColor(COLOR_MENUTEXT));
        }
        if (it.flags & MF_POPUP) {
            // A small arrow pointing right.
            const COLORREF ink = GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
            // Centres the arrow in the right gutter; its four columns are 7, 5, 3 and 1 pixels
            // high.
            const int ax = rc.right - 2 - kGutter / 2 - 2, ay = y + h / 2;
            for (int k = 0; k < 4; ++k) Fill(dc, RECT{ax + k, ay - 3 + k, ax + k + 1, ay + 4 - k}, ink);
        }
        y += h;
    }
}

}  // namespace

BOOL RunPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    // Must come before FlattenMenu, which then picks up the texts and states the owner's handlers
    // have set.
    InitPopups(owner, menu, 0, 0);
    // Owned by this function; the window only borrows the pointer, so the view must outlive the
    // window.
    auto* view = new PopupView;
    view->font = ControlFont(owner);
    FlattenMenu(menu, &view->items, 0, false);
    const SIZE size = PopupSize(*view);
    if (flags & TPM_RIGHTALIGN) {
        x -= size.cx;
    } else if (flags & TPM_CENTERALIGN) {
        x -= size.cx / 2;
    }
    if (flags & TPM_BOTTOMALIGN) {
        y -= size.cy;
    } else if (flags & TPM_VCENTERALIGN) {
        y -= size.cy / 2;
    }
    // Inside the screen: a popup that would leave it opens the other way.
    const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    // On a screen 1024 wide, a popup 148 wide at x = 1000 moves to 852.
    if (x + size.cx > sx) x = std::max(0, static_cast<int>(x - size.cx));
    if (y + size.cy > sy) y = std::max(0, static_cast<int>(y - size.cy));
    x = std::max(0, x);
    y = std::max(0, y);
    HWND popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"#32768", nullptr,
                                 WS_POPUP, x, y, size.cx, size.cy, owner, nullptr, nullptr, nullptr);
    // If the window cannot be created, the responder is still asked, with a null hwnd.
    if (popup) {
        // Set before the window is shown, so that its first paint finds the view.
        SetWindowLongPtrW(popup, 0, reinterpret_cast<LONG_PTR>(view));
        SetWindowPos(popup, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }

    // The responder sees the items with their states.
    std::vector<std::string> texts;
    std::vector<ZVGuiMenuItem> items;
    texts.reserve(view->items.size());
    // All texts are stored before any c_str() is taken below; growing the vector afterwards could
    // leave those pointers dangling. Both vectors must live until the responder returns.
    for (const FlatItem& it : view->items) texts.push_back(ZVWideToUtf8(it.text));
    for (size_t i = 0; i < view->items.size(); ++i)
        items.push_back(ZVGuiMenuItem{view->items[i].id, texts[i].c_str(), view->items[i].flags});
    ZVGuiModalInfo info{};
    if (auto data = FindMenu(menu)) info.id = static_cast<int>(data->resourceId);
    info.kind = ZVGUI_MODAL_MENU;
    info.hwnd = popup;
    info.owner = owner;
    info.caption = "";
    info.text = "";
    info.items = items.data();
    info.itemCount = static_cast<int>(items.size());
    info.defaultResult = 0;
    int pick = ZVGui_RespondModal(&info);

    // A pick must name an enabled command of the menu.
    bool valid = false;
    // The search runs on past a greyed entry, so an enabled one with the same id further down
    // still makes the pick valid.
    for (const FlatItem& it : view->items) {
        if (pick != 0 && it.id == static_cast<UINT>(pick) && !(it.flags & (MF_SEPARATOR | MF_POPUP)) &&
            !(it.flags & (MF_GRAYED | MF_DISABLED))) {
            valid = true;
            break;
        }
    }
    if (pick != 0 && !valid) {
        Log("popup menu: the pick %d is not an enabled command of the menu; nothing is chosen", pick);
        pick = 0;
    }
    // The window may already be gone, for example destroyed along with its owner. It has to go
    // before the view it paints from.
    if (popup && IsWindow(popup)) DestroyWindow(popup);
    delete view;
    if (IsWindow(owner)) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    // Here 0 means nothing was chosen; without TPM_RETURNCMD the result is TRUE even after a
    // cancel.
    if (flags & TPM_RETURNCMD) return pick;
    // Posted, not sent, so the owner handles the command after WM_EXITMENULOOP.
    if (pick != 0 && !(flags & TPM_NONOTIFY) && IsWindow(owner))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(pick), 0), 0);
    return TRUE;
}

LRESULT CALLBACK MenuWindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            // A click on the popup leaves the active window as it is.
            return MA_NOACTIVATE;
        case WM_NCDESTROY:
            // Drops the borrowed pointer, so a late message cannot reach a deleted view.
            SetWindowLongPtrW(h, 0, 0);
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_PAINT:
            // The slot is null until RunPopupMenu fills it; a paint before that gets the default
            // handling.
            if (const auto* v = reinterpret_cast<const PopupView*>(GetWindowLongPtrW(h, 0))) {
                PaintPopup(h, *v);
                return 0;
            }
            return DefWindowProcW(h, msg, wParam, lParam);
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace zvgui
