/*
 * Gives derived dialogs fixed pixel layout, background painting and tooltip relaying, and gives
 * list editors helpers that treat a row's item data as its identity. A derived class sets its
 * places in its constructor and calls SizeAndCentre from OnInitDialog, when the controls exist;
 * the position change that follows runs OnWindowPosChanged, which moves them. m_bToolTip has to be
 * set before the window is created, because OnCreate reads it once.
 */
#include "ZVLiveMoudle/CircleGroup/BaseDlg.h"

#include "ZVAfxGdi.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"
#include "ZVWin32CodePage.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

BEGIN_MESSAGE_MAP(CBaseDlg, CDialog)
ON_WM_CREATE()
ON_WM_WINDOWPOSCHANGED()
ON_WM_ERASEBKGND()
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CBaseDlg::OnNeedText)
END_MESSAGE_MAP()

CBaseDlg::CBaseDlg(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent) {
    RegisterCircleTemplates();
}

CBaseDlg::~CBaseDlg() {
    delete m_pToolTip;
}

int CBaseDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
    if (m_bToolTip) {
        EnableToolTips(TRUE);
        m_pToolTip = new CToolTipCtrl;
        if (m_pToolTip->Create(this)) m_pToolTip->Activate(TRUE);
    }
    return 0;
}

BOOL CBaseDlg::PreTranslateMessage(MSG* pMsg) {
    // Returning TRUE ends the handling here: the key is neither relayed to the tooltip nor
    // dispatched, so a focused button or list gets no key-down for these three keys.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    if (m_pToolTip && m_pToolTip->GetSafeHwnd()) m_pToolTip->RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CBaseDlg::OnNeedText(UINT, NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    return TRUE;
}

void CBaseDlg::SizeAndCentre(int clientCx, int clientCy) {
    const int cx = clientCx + 2 * GetSystemMetrics(SM_CYBORDER);
    const int cy = clientCy + GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CYCAPTION);
    SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER);
    CenterWindow();
}

void CBaseDlg::OnWindowPosChanged(WINDOWPOS* lpwndpos) {
    CDialog::OnWindowPosChanged(lpwndpos);
    for (const SCirclePlace& p : m_places) {
        // An id without a control gives null and is passed over, which also covers position
        // changes that arrive before the controls exist.
        if (CWnd* item = GetDlgItem(p.id)) item->MoveWindow(p.x, p.y, p.cx, p.cy, TRUE);
    }
}

BOOL CBaseDlg::OnEraseBkgnd(CDC* pDC) {
    if (!pDC) return CDialog::OnEraseBkgnd(pDC);
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(232, 236, 242));
    return TRUE;
}

int FindRowByData(const CListCtrl& list, DWORD_PTR data) {
    for (int i = 0; i < list.GetItemCount(); ++i) {
        if (list.GetItemData(i) == data) return i;
    }
    return -1;
}

int FirstSelectedRow(const CListCtrl& list) {
    POSITION pos = list.GetFirstSelectedItemPosition();
    return pos ? list.GetNextSelectedItem(pos) : -1;
}

bool MoveRows(const CListCtrl& list, bool up, int* from, int* to) {
    const int s = FirstSelectedRow(list);
    *from = s;
    *to = up ? s - 1 : s + 1;
    return up ? s > 0 : s < list.GetItemCount() - 1;
}

void SwapListRows(CListCtrl& list, int a, int b, int columns) {
    for (int col = 0; col < columns; ++col) {
        // Both texts are read before either is written, or the second write would copy a row onto
        // itself. Moving row 3 up gives a = 3 and b = 2; row 2 ends up selected, so the next press
        // carries the same entry on to row 1.
        const CStringW ta = list.GetItemText(a, col), tb = list.GetItemText(b, col);
        list.SetItemText(a, col, tb.GetString());
        list.SetItemText(b, col, ta.GetString());
    }
    const DWORD_PTR da = list.GetItemData(a), db = list.GetItemData(b);
    list.SetItemData(a, db);
    list.SetItemData(b, da);
    list.SetItemState(a, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list.SetItemState(b, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void PostClick(CWnd& wnd, CPoint point) {
    const LPARAM at = MAKELPARAM(point.x, point.y);
    // Posted, not sent: the click is handled after the caller has returned to the message loop,
    // and several clicks keep their order.
    wnd.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    wnd.PostMessage(WM_LBUTTONUP, 0, at);
}

CStringW Wide(const std::string& ansi) {
    return CStringW(ZVAnsiToWide(ansi).c_str());
}

std::string Ansi(const CStringW& wide) {
    return WStringToString(std::wstring(wide.GetString()));
}

int CircleMessage(CWnd* owner, const wchar_t* text, UINT type, const wchar_t* caption) {
    return ZV_Common_Ui::LibraryMessageBox(owner->GetSafeHwnd(), text, caption, type);
}

}  // namespace ZV_Live_Moudle
