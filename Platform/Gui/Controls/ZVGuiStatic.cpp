// Static controls: a text, icon or picture holder that lets the mouse through unless it has
// SS_NOTIFY. Extra bytes: [0] the icon or picture, [1] its kind (IMAGE_*), [2] the font.
#include "ZVGuiControlsInternal.h"
#include "ZVGuiControlsPaint.h"

namespace zvgui {

// Keeps all state in the window's extra bytes, so the window class must reserve three LONG_PTR
// slots. SS_NOTIFY is read from the style at each message, so changing it takes effect at once.
LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCHITTEST:
            // HTTRANSPARENT passes the mouse on to the window beneath, so a label does not block
            // clicks meant for its parent.
            return (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_LBUTTONDOWN:
            if (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) NotifyParent(h, STN_DBLCLK);
            return 0;
        case WM_ENABLE:
            if (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY) NotifyParent(h, wParam ? STN_ENABLE : STN_DISABLE);
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_SETTEXT:
            // This only marks the window; the painting comes later, when DefWindowProcW has stored
            // the new text.
            InvalidateRect(h, nullptr, TRUE);
            return DefWindowProcW(h, msg, wParam, lParam);
        // The two messages carry their handle differently: STM_SETICON in wParam with a fixed kind
        // of 1 (IMAGE_ICON), STM_SETIMAGE in lParam with the kind in wParam. The previous handle
        // is returned and not freed here.
        case STM_SETICON:
        case STM_SETIMAGE: {
            const LONG_PTR old = GetWindowLongPtrW(h, 0);
            SetWindowLongPtrW(h, 0, msg == STM_SETICON ? static_cast<LONG_PTR>(wParam) : lParam);
            SetWindowLongPtrW(h, sizeof(LONG_PTR), msg == STM_SETICON ? 1 : static_cast<LONG_PTR>(wParam));
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case STM_GETICON:
        case STM_GETIMAGE:
            return GetWindowLongPtrW(h, 0);
        case WM_SETFONT:
            SetWindowLongPtrW(h, 2 * sizeof(LONG_PTR), static_cast<LONG_PTR>(wParam));
            // The sender decides in lParam whether the new font shows at once or at the next
            // repaint.
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtrW(h, 2 * sizeof(LONG_PTR));
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            // Owner-drawn statics leave the whole picture to the parent, which is told only
            // whether the control is disabled.
            if ((GetWindowLongW(h, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW) {
                SendDrawItem(h, dc, ODT_STATIC, IsWindowEnabled(h) ? 0 : ODS_DISABLED);
            } else {
                DrawClassicStatic(h, dc);
            }
            EndPaint(h, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace zvgui
