// Static controls: a text holder that lets the mouse through unless it has SS_NOTIFY.
#include "ZVGuiControlsInternal.h"

namespace zvgui {

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCHITTEST:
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
            InvalidateRect(h, nullptr, TRUE);
            return DefWindowProcW(h, msg, wParam, lParam);
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace zvgui
