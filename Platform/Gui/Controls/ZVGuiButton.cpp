// Push buttons, check boxes and radio buttons: state, notifications and painting. Extra bytes:
// [0] check state and the pushed and focus flags, [1] the image, [2] the font.
#include "ZVGuiControlsInternal.h"
#include "ZVGuiControlsPaint.h"

namespace zvgui {

namespace {

// Keeps each button's state in the window itself, so ButtonProc needs no object per control. Mouse
// and key messages set and clear the pushed flag through SetButtonState, which asks for a repaint
// when something changed. A completed press ends in Click, the one place that sends BN_CLICKED,
// and BM_CLICK goes there directly. Programs read and write the same state with the BM_* messages,
// and WM_PAINT leads to Paint.
LONG_PTR ButtonState(HWND h) {
    return GetWindowLongPtrW(h, 0);
}

// SetWindowLongPtrW returns the previous value, so one call stores the state and tells whether it
// changed. Setting the same state again, as key repeat does while Space is held, causes no
// repaint.
void SetButtonState(HWND h, LONG_PTR s) {
    if (SetWindowLongPtrW(h, 0, s) != s) InvalidateRect(h, nullptr, TRUE);
}

DWORD Type(HWND h) {
    return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK;
}

// A click: automatic check boxes and radio buttons change state, then the parent hears of it.
void Click(HWND h) {
    const DWORD type = Type(h);
    // The low two bits hold the check: 0 unchecked, 1 checked, 2 indeterminate. Masking with ~3
    // below keeps the pushed and focus flags.
    const LONG_PTR s = ButtonState(h);
    const LONG_PTR check = s & 3;
    if (type == BS_AUTOCHECKBOX) {
        SetButtonState(h, (s & ~3) | (check ? BST_UNCHECKED : BST_CHECKED));
    } else if (type == BS_AUTO3STATE) {
        // Cycles through 0, 1 and 2: from 2, (2 + 1) % 3 is 0 again.
        SetButtonState(h, (s & ~3) | ((check + 1) % 3));
    } else if (type == BS_AUTORADIOBUTTON) {
        SetButtonState(h, (s & ~3) | BST_CHECKED);
    }
    // Sent after the state is stored, so a parent that asks with BM_GETCHECK in its handler reads
    // the new value.
    NotifyParent(h, BN_CLICKED);
}

// An owner-drawn button asks its parent to draw it; the others are drawn here.
void Paint(HWND h) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (Type(h) == BS_OWNERDRAW) {
        const LONG_PTR s = ButtonState(h);
        UINT state = 0;
        if (s & BST_PUSHED) state |= ODS_SELECTED;
        if (s & BST_FOCUS) state |= ODS_FOCUS;
        if (!IsWindowEnabled(h)) state |= ODS_DISABLED;
        SendDrawItem(h, dc, ODT_BUTTON, state);
    } else {
        DrawClassicButton(h, dc);
    }
    EndPaint(h, &ps);
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_GETDLGCODE:
            switch (Type(h)) {
                case BS_DEFPUSHBUTTON:
                    return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                case BS_PUSHBUTTON:
                case BS_OWNERDRAW:
                    return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON:
                    return DLGC_BUTTON | DLGC_RADIOBUTTON;
                case BS_GROUPBOX:
                    return DLGC_STATIC;
                default:
                    return DLGC_BUTTON;
            }
        case WM_NCHITTEST:
            // A group box frames other controls: the mouse goes through it to what lies below.
            if (Type(h) == BS_GROUPBOX) return HTTRANSPARENT;
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_LBUTTONDOWN:
        // A double click also goes through the press below, so the second of two quick clicks
        // counts as a click too.
        case WM_LBUTTONDBLCLK:
            if (Type(h) == BS_GROUPBOX) return 0;
            if ((Type(h) == BS_OWNERDRAW || (GetWindowLongW(h, GWL_STYLE) & BS_NOTIFY)) &&
                msg == WM_LBUTTONDBLCLK)
                NotifyParent(h, BN_DOUBLECLICKED);
            SetFocus(h);
            SetCapture(h);
            SetButtonState(h, ButtonState(h) | BST_PUSHED);
            return 0;
        case WM_LBUTTONUP: {
            if (GetCapture() != h) return 0;
            // Read before the flag is cleared, here and again by the WM_CAPTURECHANGED that
            // ReleaseCapture sends. Click comes last, with press and capture over, as the parent
            // may open a dialog or destroy the button in its handler.
            const bool pushed = (ButtonState(h) & BST_PUSHED) != 0;
            SetButtonState(h, ButtonState(h) & ~static_cast<LONG_PTR>(BST_PUSHED));
            ReleaseCapture();
            RECT rc;
            GetClientRect(h, &rc);
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (pushed && PtInRect(&rc, pt)) Click(h);
            return 0;
        }
        case WM_CAPTURECHANGED:
            SetButtonState(h, ButtonState(h) & ~static_cast<LONG_PTR>(BST_PUSHED));
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) SetButtonState(h, ButtonState(h) | BST_PUSHED);
            return 0;
        case WM_KEYUP:
            // The flag is tested so that a Space pressed in another control, with the focus moved
            // here before its release, does not click.
            if (wParam == VK_SPACE && (ButtonState(h) & BST_PUSHED)) {
                SetButtonState(h, ButtonState(h) & ~static_cast<LONG_PTR>(BST_PUSHED));
                Click(h);
            }
            return 0;
        case WM_SETFOCUS:
            SetButtonState(h, ButtonState(h) | BST_FOCUS);
            if (GetWindowLongW(h, GWL_STYLE) & BS_NOTIFY) NotifyParent(h, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // Losing the focus drops a pending press, so a later key up does not click.
            SetButtonState(h, ButtonState(h) & ~static_cast<LONG_PTR>(BST_FOCUS | BST_PUSHED));
            if (GetWindowLongW(h, GWL_STYLE) & BS_NOTIFY) NotifyParent(h, BN_KILLFOCUS);
            return 0;
        case BM_CLICK:
            Click(h);
            return 0;
        case BM_GETCHECK:
            return ButtonState(h) & 3;
        case BM_SETCHECK:
            SetButtonState(h, (ButtonState(h) & ~3) | static_cast<LONG_PTR>(wParam & 3));
            return 0;
        case BM_GETSTATE:
            // The whole word is returned: a checked button (1) with the focus (8) gives 9.
            return ButtonState(h);
        case BM_SETSTATE:
            SetButtonState(h, wParam ? (ButtonState(h) | BST_PUSHED) : (ButtonState(h) & ~static_cast<LONG_PTR>(BST_PUSHED)));
            return 0;
        case BM_SETSTYLE: {
            const LONG style = GetWindowLongW(h, GWL_STYLE);
            SetWindowLongW(h, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case BM_SETIMAGE: {
            const LONG_PTR old = GetWindowLongPtrW(h, sizeof(LONG_PTR));
            SetWindowLongPtrW(h, sizeof(LONG_PTR), lParam);
            InvalidateRect(h, nullptr, TRUE);
            return old;
        }
        case BM_GETIMAGE:
            return GetWindowLongPtrW(h, sizeof(LONG_PTR));
        case WM_SETFONT:
            SetWindowLongPtrW(h, 2 * sizeof(LONG_PTR), static_cast<LONG_PTR>(wParam));
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtrW(h, 2 * sizeof(LONG_PTR));
        case WM_PAINT:
            Paint(h);
            return 0;
        case WM_SETTEXT:
        case WM_ENABLE:
            // InvalidateRect only marks the window, so the later WM_PAINT finds the text that
            // DefWindowProcW has stored by then.
            InvalidateRect(h, nullptr, TRUE);
            return DefWindowProcW(h, msg, wParam, lParam);
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace zvgui
