/*
 * Gives button-style tool bars their shared message handling, plus helpers for black painting and
 * cursor tests. CButtonBar::OnWndMsg asks the derived bar, through IsBarButton and ReadyForLayout,
 * whether a click or size concerns it before calling OnButton or Layout. Clicks it accepts and
 * painting end there, while sizes and other messages go on to the dialog.
 */
#include "common_ui/VideoToolBar.h"

#include "ZVAfxGdi.h"
#include "common_ui/UiResource.h"

namespace ZV_Common_Ui {

IMPLEMENT_DYNAMIC(CVideoToolBar, CDialog)

CVideoToolBar::CVideoToolBar(UINT nIDTemplate, CWnd* pParent)
    : CDialog(nIDTemplate ? nIDTemplate : static_cast<UINT>(IDD_VIDEO_TOOLBAR), pParent) {
    RegisterUiTemplates();
}

BOOL CButtonBar::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && IsBarButton(LOWORD(wParam))) {
                OnButton(LOWORD(wParam));
                if (pResult) *pResult = 0;
                return TRUE;
            }
            break;
        case WM_SIZE:
            if (ReadyForLayout()) Layout();
            break;
        case WM_ERASEBKGND:
        case WM_PAINT:
            return PaintBlackBackground(this, message, wParam, pResult) ? TRUE : FALSE;
        default:
            break;
    }
    return CVideoToolBar::OnWndMsg(message, wParam, lParam, pResult);
}

bool PaintBlackBackground(CWnd* wnd, UINT message, WPARAM wParam, LRESULT* pResult) {
    if (message != WM_ERASEBKGND && message != WM_PAINT) return false;
    PAINTSTRUCT ps{};
    // WM_ERASEBKGND brings its own device context in wParam; WM_PAINT needs BeginPaint, which also
    // validates the area and must be paired with EndPaint.
    HDC dc = message == WM_PAINT ? ::BeginPaint(wnd->m_hWnd, &ps) : reinterpret_cast<HDC>(wParam);
    CRect rc;
    wnd->GetClientRect(&rc);
    ::FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (message == WM_PAINT) ::EndPaint(wnd->m_hWnd, &ps);
    // TRUE tells Windows that the background is already erased.
    if (pResult) *pResult = message == WM_ERASEBKGND ? TRUE : 0;
    return true;
}

bool CursorOutside(CWnd* wnd) {
    POINT pt{};
    ::GetCursorPos(&pt);
    CRect rc;
    wnd->GetWindowRect(&rc);
    // PtInRect excludes the right and bottom edges, so a cursor exactly on them counts as outside.
    return !rc.PtInRect(pt);
}

}  // namespace ZV_Common_Ui
