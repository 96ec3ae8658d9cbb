#pragma once
// CMapVideoDlg: the top-level window in which the user picks the TV-wall window to push a live
// video to. It hosts a slave wall dialog (not owned) that the window registry creates once and
// reuses; the user double-clicks a wall window there and the slave reports it to the registry.
#include <string>

#include "ZVAfx.h"

namespace ZV_Matrix_Moudle {
class CMatrixMainBaseDlg;
}

// What the push dialog asks of the TV wall, defined by the wall's code; until that is linked in,
// the dialog shows no wall.
// Creates the wall dialog as a child of parent and keeps the matrix id in it: 0, else -1.
int InitMainWnd(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, HWND parent, int matrixId);
// Builds the wall's screens and windows for that matrix.
void InitMatrixWnd(int matrixId, ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall);
// The show-client-video flag of every window of every screen.
void SetWndShowVideo(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, int flag);
// The node the slave marks for the push.
void SetPushNodeID(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, const char* nodeId);
// The matrix id of the TV wall laid out most recently (kept by the wall for the process).
int GetLastLayoutMatrixId();

class CMapVideoDlg : public CDialog {
    DECLARE_DYNAMIC(CMapVideoDlg)
public:
    explicit CMapVideoDlg(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    // Keeps the node to push and hands it to the slave.
    void SetPushInfo(const std::string& nodeId);

    ZV_Matrix_Moudle::CMatrixMainBaseDlg* m_pSlave = nullptr;  // the hosted CMatrixSlaveDlg
    int m_nMatrixId = 0;                                       // the slave's matrix id
    std::string m_strPushText;                                 // the node id to push
};
