/*
 * Shows a modal box that draws its own title, text and ground through the shared painted-dialog
 * functions. OnInitDialog computes the layout once from the client size, and OnPaint draws from
 * that same stored layout, so text and buttons agree.
 */
#include "common_ui/CommonAskDlg.h"

#include <utility>

#include "common_ui/UiResource.h"

IMPLEMENT_DYNAMIC(CCommonAskDlg, CDialog)

BEGIN_MESSAGE_MAP(CCommonAskDlg, CDialog)
ON_WM_NCHITTEST()
ON_WM_PAINT()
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
    // Any nonzero m_nTwoButtons asks for the second button. The layout must exist before the
    // buttons are placed from it.
    m_layout = ZV_Common_Ui::LayoutPaintedDialog(rc, m_nTwoButtons != 0);
    ZV_Common_Ui::PlacePaintedDialogButtons(this, m_layout, m_btnOK, m_btnCancel);
    return TRUE;
}

BOOL CCommonAskDlg::PreTranslateMessage(MSG* pMsg) {
    // The shared keys come first; only those it does not take reach the dialog's own handling.
    if (ZV_Common_Ui::PaintedDialogKeys(this, pMsg)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CCommonAskDlg::OnNcHitTest(CPoint point) {
    return ZV_Common_Ui::PaintedDialogHitTest(CDialog::OnNcHitTest(point));
}

void CCommonAskDlg::OnPaint() {
    ZV_Common_Ui::PaintPaintedDialog(this, m_layout, m_strTitle, &m_strText);
}
