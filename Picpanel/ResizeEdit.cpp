// The text box: its tracker on the viewer, its transparent look and the keys it keeps.
#include "ResizeEdit.h"

BEGIN_MESSAGE_MAP(CResizeEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
ON_WM_CHAR()
END_MESSAGE_MAP()

void CResizeEdit::FitToTracker() {
    // The edit sits inside the handles, so that presses on them reach the viewer.
    CRect r = m_tracker.m_rect;
    r.NormalizeRect();
    r.DeflateRect(m_tracker.m_nHandleSize, m_tracker.m_nHandleSize);
    MoveWindow(&r);
}

void CResizeEdit::InvalidateOnParent() {
    CWnd* parent = GetParent();
    if (!parent) return;
    CRect r;
    m_tracker.GetTrueRect(&r);
    parent->InvalidateRect(&r, FALSE);
}

BOOL CResizeEdit::TrackBox(CWnd* pParent, int x, int y) {
    InvalidateOnParent();
    if (!m_tracker.Track(pParent, CPoint(x, y), FALSE)) return FALSE;
    FitToTracker();
    InvalidateOnParent();
    SetFocus();
    return TRUE;
}

BOOL CResizeEdit::HitTest(int x, int y) {
    return m_tracker.HitTest(CPoint(x, y)) != CRectTracker::hitNothing;
}

BOOL CResizeEdit::SetTrackerCursor(CWnd* pParent, UINT nHitTest) {
    return m_tracker.SetCursor(pParent, nHitTest);
}

void CResizeEdit::GetBoxText(CString& text, CPoint& point) {
    GetWindowText(text);
    point = m_tracker.m_rect.TopLeft();
}

void CResizeEdit::SetBoxText(LPCSTR text) {
    SetWindowText(text);
}

void CResizeEdit::SetBoxRect(const CRect& rect, UINT trackerStyle) {
    m_tracker.m_rect = rect;
    m_tracker.m_nStyle = static_cast<int>(trackerStyle);
    FitToTracker();
}

void CResizeEdit::ShowBox(int nCmdShow, const CRect* rect) {
    InvalidateOnParent();
    if (rect) {
        m_tracker.m_rect = *rect;
        FitToTracker();
    }
    ShowWindow(nCmdShow);
    if (nCmdShow != SW_HIDE) SetFocus();
    InvalidateOnParent();
}

void CResizeEdit::DrawTracker(CDC* pDC) const {
    m_tracker.Draw(pDC);
}

void CResizeEdit::DeleteBack() {
    int start = 0, end = 0;
    GetSel(start, end);
    if (start == end) {
        if (start == 0) return;
        SetSel(start - 1, start);
    }
    ReplaceSel("");
    InvalidateOnParent();
}

HBRUSH CResizeEdit::CtlColor(CDC* pDC, UINT) {
    // No background of its own: the picture under the box shows through.
    if (m_paintUnder) {
        CRect r;
        GetWindowRect(&r);
        if (CWnd* parent = GetParent()) parent->ScreenToClient(&r);
        m_paintUnder(pDC, r.TopLeft());
    }
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(m_color);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void CResizeEdit::OnChar(UINT, UINT, UINT) {
    Default();
    // The box has no background: what lies under it is painted again around the new text.
    InvalidateOnParent();
    Invalidate();
    SetFocus();
}

BOOL CResizeEdit::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        const UINT key = static_cast<UINT>(pMsg->wParam);
        if (key == VK_BACK) {
            DeleteBack();
            return TRUE;
        }
        const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
        if (ctrl || key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE || key == VK_UP || key == VK_DOWN ||
            key == VK_DELETE) {
            ::TranslateMessage(pMsg);
            ::DispatchMessageW(pMsg);
            return TRUE;
        }
    }
    if (pMsg->message == WM_MOUSEWHEEL) return TRUE;
    return CEdit::PreTranslateMessage(pMsg);
}
