#pragma once
// CMatrixSlaveDlg: a passive mirror of the TV wall inside the push chooser, on which the user puts
// the push node onto a wall window. It asks nothing of the platform: every action becomes a
// window-registry event to the main wall, and the main wall's events are mirrored here.
#include <string>

#include "ZVMatrixMoudle/MatrixWnd/MatrixMainBaseDlg.h"

namespace ZV_Matrix_Moudle {

class CMatrixSlaveDlg : public CMatrixMainBaseDlg {
    DECLARE_DYNAMIC(CMatrixSlaveDlg)
public:
    CMatrixSlaveDlg();
    ~CMatrixSlaveDlg() override;

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    // Tears the screens down and destroys the window.
    void DestoryWnd() override;
    // The mirror has no videos of its own.
    void CloseAllWndVideo(int flag) override { (void)flag; }
    void DealSwitchScreenReq(int screen, int wndCount, int flag) override;

    // Keeps the push node; unless skipSearch, selects the window showing it, else window 1 of
    // screen 1.
    void SetPushNodeID(const std::string& nodeId, bool skipSearch);
    // Mirrors the main wall: events 2, 3, 4, 5 and 7.
    virtual void DealMainEvent(const MatrixWndEventData* data, int event);

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

}  // namespace ZV_Matrix_Moudle
