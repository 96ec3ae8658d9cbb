#pragma once
// CLocalPlayerToolBar: the semi-transparent black bar along the bottom of a pane that plays a
// local recording file: a progress slider, the current and end times, play / pause, stop, slower,
// faster, one frame forward and back, capture and save. It holds no player: every button posts a
// player command to its owner (the pane), which answers with notifications. Layered, alpha 200.
// GUI thread only.
#include <cstdint>
#include <string>

#include "ZVRecordMoudle/LocalBarParts.h"
#include "ZVRecordMoudle/RecordPlaySubDlg.h"

namespace ZV_Record_Moudle {

constexpr UINT IDD_LOCAL_PLAYER_TOOLBAR = 1135;
constexpr BYTE kLocalToolBarAlpha = 200;
constexpr UINT_PTR kLocalProgressTimer = 100;  // 1000 ms
constexpr UINT_PTR kCaptureNoteTimer = 101;    // 2000 ms, clears "抓图成功！"

enum LocalToolBarControl : UINT {
    IDC_LTB_PLAY = 1039,
    IDC_LTB_STOP = 1037,
    IDC_LTB_SLOW = 1267,
    IDC_LTB_FAST = 1038,
    IDC_LTB_STEP_BACK = 1268,
    IDC_LTB_STEP = 1036,
    IDC_LTB_CAPTURE = 1040,
    IDC_LTB_SAVE = 1043,
    IDC_LTB_SLIDER = 1042,
    IDC_LTB_CUR_TIME = 1051,
    IDC_LTB_END_TIME = 1052,
    IDC_LTB_SPEED = 1041,
    IDC_LTB_NOTE = 1059,
};

// Last actions of the bar.
enum LocalLastAction {
    LOCAL_STOPPED = 0,
    LOCAL_PAUSED = 3,
    LOCAL_PLAYING = 5,
    LOCAL_SPEED_UP = 6,
    LOCAL_SPEED_DOWN = 7,
    LOCAL_STEP = 8,
    LOCAL_STEP_BACK = 9,
};

// "× n" at or above normal speed (16), "× 1/n" below it.
std::wstring LocalSpeedText(int speed);
// (current - start) * 100 / (end - start); negative for a current second before the start.
int32_t LocalProgressPercent(uint32_t start, uint32_t end, uint32_t current);
// "%02d:%02d:%02d": a duration (hours, minutes within the hour, seconds), or with timeOfDay the
// local time of day of the seconds since the epoch (each field -1 when it cannot be converted).
std::wstring LocalTimeText(uint32_t seconds, bool timeOfDay);
// End seconds from 1 to this are durations; 0 and later ones are times of day.
constexpr uint32_t kLastDurationSecond = 31535999;

class CLocalPlayerToolBar : public CPlayerButtonBar, public IReplayToolBar {
public:
    explicit CLocalPlayerToolBar(CWnd* owner);
    ~CLocalPlayerToolBar() override;

    // Creates the bar from template 1135 as a child of its owner.
    BOOL CreateBar();
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // ---- IReplayToolBar ----
    int Kind() const override { return 2; }
    void Post(UINT message) override;
    void SetTimeRange(int startSeconds, int endSeconds) override {
        m_nStart = static_cast<uint32_t>(startSeconds);
        m_nEnd = static_cast<uint32_t>(endSeconds);
    }
    void SetCurrentSeconds(int seconds) override { m_nCurrent = static_cast<uint32_t>(seconds); }

    void OnButton(UINT id) override;
    void Layout() override;
    // The progress timer's tick.
    void OnProgressTimer();

    CWnd* m_pOwner;
    int m_nSpeed = 16;
    int m_nLastAction = LOCAL_STOPPED;
    uint32_t m_nCurrent = 0;
    bool m_bTracking = false;

private:
    void PostOwner(UINT message, WPARAM wParam = 0);
    // The seek to the owner, sent: its answer is the player's.
    int SendOwnerSeek(int position);
    void SendOwner(UINT message);
    void UpdatePlayButton() override;
    void OnSliderMoved(bool released) override;
    void ShowSpeed();
    void Faster();
    void Slower();
    void PlayPause();
    void Capture();
    void OnLeave();

    CPngButton m_stop, m_slow, m_fast;
    HFONT m_hFont = nullptr;
    bool m_bBrushLent = false;
};

}  // namespace ZV_Record_Moudle
