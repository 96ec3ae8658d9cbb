/*
 * Shows a small red-framed window whose inner child serves as the surface for a video. Creating
 * the window creates the child, each resize fits the child inside the frame, and each paint fills
 * the frame and then draws a black waiting picture with text on the child.
 */
#include "ZVLiveMoudle/LiveMonitor/PictInPictWnd.h"

#include <algorithm>

#include "ZVAfxGdi.h"

namespace ZV_Live_Moudle {

CPictInPictWnd::~CPictInPictWnd() {
    if (m_inner.GetSafeHwnd()) m_inner.DestroyWindow();
    if (m_hWnd) DestroyWindow();
}

void CPictInPictWnd::PaintInner() {
    HWND inner = m_inner.GetSafeHwnd();
    if (!inner) return;
    HDC dc = ::GetDC(inner);
    if (!dc) return;
    RECT rc;
    ::GetClientRect(inner, &rc);
    ::FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, L"实时视频连接中.....", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The old font goes back first, because GDI must not delete an object still selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(font);
    ::ReleaseDC(inner, dc);
}

BOOL CPictInPictWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_CREATE:
            m_inner.Create(L"STATIC", L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 120, 90), this, IDC_PIP_VIDEO);
            break;
        case WM_SIZE:
            // A size message can come before the child exists. A client area of 322 x 242 gives a
            // child of 320 x 240 at (1, 1), leaving one pixel of red on each side; the max keeps a
            // tiny window from giving a negative size.
            if (m_inner.GetSafeHwnd())
                m_inner.MoveWindow(1, 1, std::max(0, LOWORD(lParam) - 2), std::max(0, HIWORD(lParam) - 2), TRUE);
            break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            RECT rc;
            ::GetClientRect(m_hWnd, &rc);
            HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
            ::FillRect(dc, &rc, red);
            DeleteObject(red);
            ::EndPaint(m_hWnd, &ps);
            PaintInner();
            if (pResult) *pResult = 0;
            return TRUE;
        }
        case WM_LBUTTONDOWN:
            SendMessage(WM_SYSCOMMAND, 0xF012, 0);
            if (pResult) *pResult = 0;
            return TRUE;
        default:
            break;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Live_Moudle
