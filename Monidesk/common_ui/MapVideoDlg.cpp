#include "common_ui/MapVideoDlg.h"

#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"

// Weak: the TV wall links after the framework, and a build without it shows an empty chooser.
extern int InitMainWnd(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, HWND parent, int matrixId)
    __attribute__((weak));
extern void InitMatrixWnd(int matrixId, ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall) __attribute__((weak));
extern void SetWndShowVideo(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, int flag) __attribute__((weak));
extern void SetPushNodeID(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, const char* nodeId)
    __attribute__((weak));
extern int GetLastLayoutMatrixId() __attribute__((weak));

IMPLEMENT_DYNAMIC(CMapVideoDlg, CDialog)

CMapVideoDlg::CMapVideoDlg(CWnd* pParent) : CDialog(ZV_Common_Ui::IDD_MAP_VIDEO, pParent) {
    ZV_Common_Ui::RegisterUiTemplates();
}

BOOL CMapVideoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindow();
    if (!m_pSlave || !InitMainWnd) return TRUE;
    InitMainWnd(m_pSlave, m_hWnd, m_nMatrixId);
    // The slave is this window's only child.
    const HWND slave = ::GetWindow(m_hWnd, GW_CHILD);
    if (slave) {
        CRect rc;
        GetClientRect(&rc);
        ::MoveWindow(slave, rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
        ::ShowWindow(slave, SW_SHOW);
    }
    if (InitMatrixWnd) InitMatrixWnd(GetLastLayoutMatrixId ? GetLastLayoutMatrixId() : m_nMatrixId, m_pSlave);
    if (slave) ::PostMessageW(slave, WM_ZV_MATRIX_RELAYOUT, 0, 0);
    if (SetWndShowVideo) SetWndShowVideo(m_pSlave, 0);
    if (slave) ::PostMessageW(slave, WM_ZV_MATRIX_REFRESH, 0, 0);
    return TRUE;
}

void CMapVideoDlg::SetPushInfo(const std::string& nodeId) {
    m_strPushText = nodeId;
    if (m_pSlave && SetPushNodeID) SetPushNodeID(m_pSlave, nodeId.c_str());
}
