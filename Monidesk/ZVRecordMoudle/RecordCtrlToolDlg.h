#pragma once
// CRecordCtrlToolDlg: the tool bar of the instant replay window: play / pause, one frame forward
// and back, a progress slider, picture capture and saving the buffer as a clip. It posts its
// commands to its parent window and follows the replay's progress. Layered, alpha 200. GUI thread.
#include <cstdint>
#include <string>

#include "ZVRecordMoudle/LocalBarParts.h"

namespace ZV_Record_Moudle {

constexpr UINT IDD_RECORD_CTRL_TOOL = 1173;
constexpr BYTE kReplayToolBarAlpha = 200;

enum ReplayToolControl : UINT {
    IDC_RCT_SLIDER = 1055,
    IDC_RCT_START = 1053,
    IDC_RCT_END = 1054,
    IDC_RCT_STEP_BACK = 1267,
    IDC_RCT_PLAY = 1268,
    IDC_RCT_STEP = 1269,
    IDC_RCT_CAPTURE = 1270,
    IDC_RCT_SAVE = 1271,
};

// "%02d:%02d" (minutes within the hour, seconds) below 31536000, else the local time of day
// "%02d:%02d:%02d".
std::wstring ReplaySecondText(uint32_t seconds);

class CRecordCtrlToolDlg : public CPlayerButtonBar {
public:
    CRecordCtrlToolDlg();
    ~CRecordCtrlToolDlg() override;

    BOOL CreateBar(CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // The range 0..length: "START" 00:00, "END" the length.
    void SetRange(uint32_t start, uint32_t end);
    // The replay's current second: the "START" text and the slider.
    void ShowProgress(uint32_t second);
    void OnButton(UINT id) override;
    void Layout() override;

    bool m_bDragging = false;
    bool m_bSeekPending = false;
    int m_nSeekTarget = 0;
    int64_t m_nLastShown = -1;

private:
    void PostParent(UINT message, WPARAM wParam = 0);
    void OnSliderMoved(bool released) override;
};

}  // namespace ZV_Record_Moudle
