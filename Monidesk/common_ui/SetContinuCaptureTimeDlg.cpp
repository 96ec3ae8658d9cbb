/*
 * Asks for a number in a self-painted dialog and closes with IDOK only when it lies in the
 * accepted range. OnInitDialog computes m_layout once, and the button placement and OnPaint both
 * use it. The edit box is read only in OnOK.
 */
#include "common_ui/SetContinuCaptureTimeDlg.h"

#include <cstdlib>

#include "ZVAfxGdi.h"
#include "ZVWin32CodePage.h"
#include "common_ui/UiResource.h"
#include "common_ui/LibraryModal.h"

using ZV_Common_Ui::IDC_INTERVAL_EDIT;

IMPLEMENT_DYNAMIC(CSetContinuCaptureTimeDlg, CDialog)

BEGIN_MESSAGE_MAP(CSetContinuCaptureTimeDlg, CDialog)
ON_WM_NCHITTEST()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CSetContinuCaptureTimeDlg::CSetContinuCaptureTimeDlg(CWnd* pParent)
    : CDialog(ZV_Common_Ui::IDD_CAPTURE_INTERVAL, pParent) {
    // Done in the constructor, so the template is registered before DoModal looks for it.
    ZV_Common_Ui::RegisterUiTemplates();
}

BOOL CSetContinuCaptureTimeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(L"设置连拍时间间隔");
    CRect rc;
    GetClientRect(&rc);
    m_layout = ZV_Common_Ui::LayoutPaintedDialog(rc, true);
    // Needs the layout from the line above.
    ZV_Common_Ui::PlacePaintedDialogButtons(this, m_layout, m_btnOK, m_btnCancel);
    SetDlgItemText(IDC_INTERVAL_EDIT, m_strInitialText.GetString());
    return TRUE;
}

void CSetContinuCaptureTimeDlg::OnOK() {
    CStringW text;
    GetDlgItemText(IDC_INTERVAL_EDIT, text);
    // atof gives 0 for text that is no number, which the lower limit then refuses. m_fValue is
    // overwritten even by a refused entry, so it counts only after IDOK.
    m_fValue = static_cast<float>(atof(ZVWideToAnsi(text.GetString()).c_str()));
    // Written so that a text that reads as NaN is refused too.
    if (!(m_fValue >= 0.2 && m_fValue <= 3)) {
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"请输入 0.2 ~ 3 的数", L"提醒", MB_OK);
        return;
    }
    EndDialog(IDOK);
}

BOOL CSetContinuCaptureTimeDlg::PreTranslateMessage(MSG* pMsg) {
    if (ZV_Common_Ui::PaintedDialogKeys(this, pMsg)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CSetContinuCaptureTimeDlg::OnNcHitTest(CPoint point) {
    return ZV_Common_Ui::PaintedDialogHitTest(CDialog::OnNcHitTest(point));
}

void CSetContinuCaptureTimeDlg::OnPaint() {
    ZV_Common_Ui::PaintPaintedDialog(this, m_layout, L"设置连拍时间间隔", nullptr);
}

HBRUSH CSetContinuCaptureTimeDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // The static texts: black on the painted body.
    if (nCtlColor != CTLCOLOR_STATIC) return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkMode(TRANSPARENT);
    // The hollow brush leaves the painted body visible behind the text.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}
