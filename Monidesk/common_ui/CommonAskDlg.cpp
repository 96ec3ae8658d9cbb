#include "common_ui/CommonAskDlg.h"

#include <utility>

#include "common_ui/UiResource.h"

IMPLEMENT_DYNAMIC(CCommonAskDlg, CDialog)

BEGIN_MESSAGE_MAP(CCommonAskDlg, CDialog)
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CCommonAskDlg::CCommonAskDlg(std::wstring title, std::wstring text, int twoButtons, CWnd* pParent)
    : CDialog(ZV_Common_Ui::IDD_COMMON_ASK, pParent),
      m_nTwoButtons(twoButtons),
      m_strTitle(std::move(title)),
      m_strText(std::move(text)) {
    ZV_Common_Ui::RegisterUiTemplates();
}

BOOL CCommonAskDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The title is painted; as the window's text it also names the box to the modal responder.
    SetWindowText(m_strTitle.c_str());
    CRect rc;
    GetClientRect(&rc);
    m_layout = ZV_Common_Ui::LayoutPaintedDialog(rc, m_nTwoButtons != 0);
    ZV_Common_Ui::PlacePaintedDialogButtons(this, m_layout);
    return TRUE;
}

BOOL CCommonAskDlg::PreTranslateMessage(MSG* pMsg) {
    if (ZV_Common_Ui::PaintedDialogKeys(this, pMsg)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CCommonAskDlg::OnNcHitTest(CPoint point) {
    const LRESULT hit = CDialog::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}
