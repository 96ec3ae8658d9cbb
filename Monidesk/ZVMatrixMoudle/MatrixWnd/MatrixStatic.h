#pragma once
// CMatrixStatic: the wall pane, the surface of one wall video window. The local copy of the wall
// video is played into it (its handle is the play handle), and it turns the user's clicks and the
// commands of its context menu into messages posted to its wall video window. It decides nothing
// beyond which menu items are enabled.
#include "common_ui/VideoPlayStatic.h"

class CMatrixVidoWnd;

namespace ZV_Matrix_Moudle {
class CMatrixMainBaseDlg;
}

class CMatrixStatic : public ZV_Common_Ui::CVideoPlayStatic {
public:
    CMatrixStatic();
    ~CMatrixStatic() override;

    void DrawOverlay(HDC) override {}
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The enable state of every item of the popup for the pane as it is now (MF_ENABLED or
    // MF_GRAYED by command id); what the menu shows.
    void UpdateMenuItems(CMenu* popup);

    CMenu* m_pMenu = nullptr;  // loaded on the first right click
    int m_nLock = 0;           // 1 while the system is locked: no clicks, no menu
    bool m_bSpliced = false;   // the pane's screen is part of a splice

protected:
    CMatrixVidoWnd* OwnerWnd();
    ZV_Matrix_Moudle::CMatrixMainBaseDlg* WallDlg();
    // Posts to the wall video window.
    void PostUp(UINT message, WPARAM wParam, LPARAM lParam);
    void ShowMenu();

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnCloseVideo();
    afx_msg void OnCloseAll();
    afx_msg void OnCapture();
    afx_msg void OnSplit1();
    afx_msg void OnSplit4();
    afx_msg void OnSpliceStop();
    afx_msg void OnPowerOn();
    afx_msg void OnPowerOff();
    afx_msg void OnSpliceFull();

    DECLARE_MESSAGE_MAP()
};
