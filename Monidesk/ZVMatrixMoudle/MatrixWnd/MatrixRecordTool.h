#pragma once
// CMatrixRecordTool: the record bar of one wall window. It plays a platform recording locally in
// the window's video surface (which gives the play URL and the progress), asks the platform to show
// the same URL on the wall window, follows the progress every 100 ms on its track bar, seeks where
// the user drops the thumb, carries out the play controls and keeps the play state and speed that
// the wall reports. It tells its wall window about starts (WM_ZV_MATRIX_WND_CLICK, then
// WM_ZV_MATRIX_RECORD_RESULT with the result) and stops (WM_ZV_MATRIX_RECORD_STOPPED, sent).
// GUI thread only.
#include <functional>
#include <memory>
#include <string>

#include "ZVAfx.h"
#include "common_ui/SliderCtrlExt.h"

class CMatrixVidoWnd;
struct SPaneOpening;
struct SPlatformAsk;

constexpr UINT IDD_MATRIX_RECORD_TOOL = 1016;  // the bar's template, 272 x 24 dialog units
constexpr UINT IDC_MATRIX_RECORD_SLIDER = 1016;
constexpr UINT_PTR kMatrixRecordTimer = 1153;  // 100 ms progress
constexpr DWORD kMatrixRecordTimerMs = 100;
// How long a wall command of a window waits for that window's record stop still going out.
constexpr int kRecordStopWaitMs = 10000;

// Any thread but the GUI thread's own pump: waits, up to kRecordStopWaitMs, until no record bar's stop
// of that wall window is still on its way to the platform, so that a later command for the window
// reaches the wall after it and the stop does not end what the command puts there.
void WaitRecordStopsSent(int screen, int wnd);

class CMatrixRecordTool : public CDialog {
    DECLARE_DYNAMIC(CMatrixRecordTool)
public:
    CMatrixRecordTool();
    // Stops a recording that still plays, also on the wall.
    ~CMatrixRecordTool() override;

    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Plays the recording locally, then on the wall window: 0 started, 1 failed (the owner hears
    // the error in WM_ZV_MATRIX_RECORD_RESULT).
    int OnPlayRecordToMatrix(int vmsId, int recordMode, int screen, int wnd, const char* recordFileId,
                             const char* nodeId, const char* beginTime, const char* endTime, int recordValue);
    // The steps of OnPlayRecordToMatrix, for a request that asks the platform elsewhere: plays
    // locally (the stream that answer's thread opened at the address it got, or asking and opening
    // here when null): 0, or 1 after telling the owner; then the wall command (copies, for any
    // thread); then its answer f taken.
    int StartLocal(int vmsId, int recordMode, int screen, int wnd, const char* recordFileId,
                   const char* nodeId, const char* beginTime, const char* endTime, int recordValue,
                   const SPlatformAsk* answer);
    std::function<int()> OpenOnWall() const;
    int FinishOpen(int f, int recordMode, const char* beginTime, const char* endTime);
    // A start whose window went to another video before the wall answered: its local play ends.
    void DropStart();
    // The wall command that ends the recording there (copies, for any thread).
    std::function<int()> StopOnWall() const;
    // The opening state of the window the bar plays in, which an open elsewhere takes a ticket of
    // (null without a window).
    std::shared_ptr<SPaneOpening> Opening() const;
    // Stops locally and, unless localOnly, on the wall; always 0.
    int OnStopRecordToMatrix(bool localOnly);
    // The wall's play controls 0..10: 1 while nothing plays, the SDK's error, or 0.
    int OnRecordPlayCtrl(int control);

    int GetPlayState() const { return m_nPlayState; }
    int GetPlaySpeed() const { return m_nPlaySpeed; }
    bool IsPlaying() const { return m_bPlaying; }
    const char* GetPlayUrl() const { return m_szPlayUrl; }
    ZV_Common_Ui::CSliderCtrlExt& Slider() { return m_slider; }

    // Set by the wall window when it creates the bar.
    HWND m_hPlayWnd = nullptr;
    CMatrixVidoWnd* m_pOwner = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnProgressTimer();
    void OnReleasedSlider();
    void PostOwner(UINT message, LPARAM lParam);
    void SetSliderPos(int position);
    // Sends StopOnWall's command from a thread of its own, without waiting for its answer.
    void SendStopOnWall();
    // Ends the local play: 0 or the SDK's error. An open of the window under way elsewhere is not
    // waited for; its thread closes what it opens.
    int StopLocal();

private:
    ZV_Common_Ui::CSliderCtrlExt m_slider;
    int m_nRecordMode = 0;
    int m_nBeginTime = 0;
    int m_nEndTime = 0;
    bool m_bDragged = false;
    bool m_bPlaying = false;
    int m_nPlaySpeed = 0;
    int m_nPlayState = 0;
    char m_szPlayUrl[512] = {};
    std::string m_strNodeId;
    int m_nVmsId = -1;
    int m_nScreen = -1;
    int m_nWnd = -1;
};
