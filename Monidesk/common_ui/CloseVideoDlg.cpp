#include "common_ui/CloseVideoDlg.h"

#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"

namespace ZV_Common_Ui {

IMPLEMENT_DYNAMIC(CCloseVideoDlg, CDialog)

BEGIN_MESSAGE_MAP(CCloseVideoDlg, CDialog)
ON_BN_CLICKED(IDC_CLOSE_VIDEO_BTN, &CCloseVideoDlg::OnClickClose)
ON_WM_SIZE()
END_MESSAGE_MAP()

CCloseVideoDlg::CCloseVideoDlg(CWnd* pOwner, UINT nMessageId)
    : CDialog(IDD_CLOSE_VIDEO, pOwner), m_pOwnerPane(pOwner), m_nMessageId(nMessageId) {
    RegisterUiTemplates();
}

BOOL CCloseVideoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ModifyStyle(WS_POPUP, WS_CHILD);
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, 0, 140, LWA_ALPHA);
    m_bInitialised = true;
    return TRUE;
}

void CCloseVideoDlg::OnClickClose() {
    if (m_pOwnerPane && m_pOwnerPane->GetSafeHwnd()) m_pOwnerPane->PostMessage(m_nMessageId, 0, 1);
}

void CCloseVideoDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    if (!m_bInitialised) return;
    if (CWnd* button = GetDlgItem(IDC_CLOSE_VIDEO_BTN)) button->MoveWindow(0, 0, cx, cy, TRUE);
}

}  // namespace ZV_Common_Ui
