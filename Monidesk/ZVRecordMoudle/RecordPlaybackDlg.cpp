#include "ZVRecordMoudle/RecordPlaybackDlg.h"

BOOL CRecordPlaybackDlg::OnInitDialog() {
    CVideoPlayBaseDlg::OnInitDialog();
    CreateSubDlg(m_nMaxPanes);
    return TRUE;
}

int CRecordPlaybackDlg::InitReplayWnd(HWND parent, int split, int maxPanes) {
    if (maxPanes > 16 || split > maxPanes) return MD_BAD_REPLAY_INDEX;
    ZV_Live_Moudle::RegisterVideoWndTemplates();
    m_nMaxPanes = maxPanes;
    m_nSplitCount = split;
    CWnd* host = CWnd::FromHandle(parent);
    if (!host || !Create(ZV_Live_Moudle::IDD_RECORDPLAY, host)) return -1;
    m_pHostWnd = host;
    host->GetClientRect(&m_rcRestore);
    MoveWindow(&m_rcRestore);
    ShowWindow(SW_SHOW);
    return 0;
}

CRecordDownloadMgt* CRecordDownloadMgt::GetInstance() {
    static CRecordDownloadMgt manager;
    return &manager;
}
