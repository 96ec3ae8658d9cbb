/*
 * Shows a translucent, single-coloured window and remembers the last rectangle passed to Create or
 * MoveWindow. The stored rectangle is the caller's request and is not read back from the window.
 */
#include "common_ui/RectWnd.h"

#include "ZVAfxGdi.h"

namespace ZV_Common_Ui {

IMPLEMENT_DYNAMIC(CRectWnd, CWnd)

BEGIN_MESSAGE_MAP(CRectWnd, CWnd)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CRectWnd::Create(const RECT& rect, CWnd* parent) {
    // Registered once for each object; if registration fails the name stays empty and the next
    // Create tries again.
    if (m_strClassName.empty()) {
        LPCWSTR name =
            AfxRegisterWndClassW(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                 reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1)),
                                 ::LoadIconW(nullptr, IDI_APPLICATION));
        if (name) m_strClassName = name;
    }
    const BOOL created =
        CreateEx(WS_EX_TOPMOST, m_strClassName.c_str(), L"", WS_POPUP | WS_VISIBLE, rect, parent, 0);
    if (created) {
        // The layered style must be on before the alpha value can be set.
        ModifyStyleEx(0, WS_EX_LAYERED);
        ::SetLayeredWindowAttributes(m_hWnd, 0, 140, LWA_ALPHA);
        ModifyStyle(WS_POPUP, WS_CHILD);
        m_rect = rect;
    }
    return created;
}

void CRectWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    // Both overloads end here, so m_rect follows each move made through this class.
    m_rect = CRect(x, y, x + nWidth, y + nHeight);
    CWnd::MoveWindow(x, y, nWidth, nHeight, bRepaint);
}

void CRectWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    if (!lpRect) return;
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
               bRepaint);
}

BOOL CRectWnd::OnEraseBkgnd(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(43, 181, 255));
    return TRUE;
}

}  // namespace ZV_Common_Ui
