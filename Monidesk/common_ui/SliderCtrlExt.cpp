/*
 * Turns a left press or release on a trackbar into a thumb position taken straight from the mouse
 * x. OnWndMsg catches both messages before the message map, and JumpTo asks the control for its
 * channel and range.
 */
#include "common_ui/SliderCtrlExt.h"

namespace ZV_Common_Ui {

int SliderPositionAt(int x, int channelLeft, int channelRight, int minimum, int maximum) {
    const int span = channelRight - channelLeft;
    // A channel without width would divide by zero below.
    if (span <= 0) return minimum;
    // x 60 in a channel from 10 to 110 with range 0 to 200 gives 50 * 200 / 100 = 100.
    return static_cast<int>(static_cast<long long>(x - channelLeft) * (maximum - minimum) / span);
}

void CSliderCtrlExt::JumpTo(int x) {
    RECT channel{};
    ::SendMessageW(m_hWnd, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    int minimum = 0, maximum = 0;
    GetRange(minimum, maximum);
    // The control clamps a position outside its range.
    ::SendMessageW(m_hWnd, TBM_SETPOS, TRUE, SliderPositionAt(x, channel.left, channel.right, minimum, maximum));
}

BOOL CSliderCtrlExt::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            // The control's own handling runs first, so the jump has the last word on the
            // position.
            const LRESULT r = DefWindowProc(message, wParam, lParam);
            dragging = 1;
            JumpTo(GET_X_LPARAM(lParam));
            if (pResult) *pResult = r;
            return TRUE;
        }
        case WM_LBUTTONUP: {
            // Set before the control's own release, so the owner's NM_RELEASEDCAPTURE finds the
            // thumb at the release point.
            JumpTo(GET_X_LPARAM(lParam));
            // Cleared before the control handles the release, so an owner notified from there
            // already reads 0.
            dragging = 0;
            const LRESULT r = DefWindowProc(message, wParam, lParam);
            if (pResult) *pResult = r;
            return TRUE;
        }
        default:
            return CSliderCtrl::OnWndMsg(message, wParam, lParam, pResult);
    }
}

}  // namespace ZV_Common_Ui
