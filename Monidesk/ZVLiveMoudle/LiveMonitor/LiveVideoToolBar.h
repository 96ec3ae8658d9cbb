#pragma once
// CLiveVideoToolBar: the translucent strip of image buttons shown over a live pane's video while
// the cursor is on it. The buttons post to their pane (capture, local recording, picture ratio,
// digital zoom) and switch the pane's sound through the client SDK. Layered, constant alpha 140.
#include "common_ui/ButtonStripBar.h"

namespace ZV_Live_Moudle {

class CRealPlaySubDlg;

constexpr UINT IDD_LIVE_TOOLBAR = 1010;
constexpr BYTE kToolBarAlpha = 140;

enum LiveToolBarButton : UINT {
    IDC_TB_CAPTURE = 1000,
    IDC_TB_RECORD = 1001,
    IDC_TB_RECORD_STOP = 1002,
    IDC_TB_RATIO = 1268,
    IDC_TB_ZOOM = 1003,
    IDC_TB_ALARM_PUSH = 1100,
    IDC_TB_REPLAY = 1267,
    IDC_TB_MAIN_STREAM = 1098,
    IDC_TB_SUB_STREAM = 1099,
    IDC_TB_AR = 1035,
    IDC_TB_TO_LIVE = 1026,
    IDC_TB_TO_RECORD = 1027,
    IDC_TB_TO_WALL = 1036,
    IDC_TB_BURST = 1056,
    IDC_TB_SOUND = 1057,
};

using ZV_Common_Ui::LayoutToolBar;
using ZV_Common_Ui::ToolBarPlacement;

class CLiveVideoToolBar : public ZV_Common_Ui::CButtonStripBar {
public:
    explicit CLiveVideoToolBar(CRealPlaySubDlg* pane);
    ~CLiveVideoToolBar() override;

    // CreateBar makes the bar from template 1010 as a child of its pane.
    BOOL OnInitDialog() override;

    void Layout() override;
    void OnButton(UINT id) override;
    // The record button's tooltip, set by the pane's recording.
    void SetRecordTip(const wchar_t* tip);
    // The ratio button's tooltip after a close reset it.
    void SetRatioTip(const wchar_t* tip);

    CRealPlaySubDlg* m_pPane;
    bool m_bRecording = false;
    bool m_bNativeRatio = false;
    bool m_bZoomOn = false;
    bool m_bAROn = false;
    bool m_bReplayOn = false;
    bool m_bBurstOn = false;
    bool m_bSoundOn = false;

private:
    void ToggleSound();
    void PostToPane(UINT message, LPARAM lParam);
};

}  // namespace ZV_Live_Moudle
