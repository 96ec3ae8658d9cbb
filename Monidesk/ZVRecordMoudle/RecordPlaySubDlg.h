#pragma once
// CRecordPlaySubDlg: one pane of the playback window. It starts a platform recording (by file or by
// time), a local recording file or a VOD-server file in its video surface, carries out the player
// commands through the client SDK, follows the play position with its timers and the local
// player's progress, moves its progress slider, notices the end of a recording, captures pictures
// and keeps the picture's ratio. GUI thread, except the first-frame callback and the display state
// it writes.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>
#include "ZVAfxCmn.h"
#include "MonideskBase/LockObject.h"
#include "PlatformAsk.h"
#include "VideoSDKMgt/PaneOpening.h"
#include "common_ui/VideoPlayStatic.h"
#include "common_ui/VideoPlaySubBaseDlg.h"
#include "ZVRecordMoudle/RecordStaticExt.h"
#include "common_ui/SliderCtrlExt.h"

class CRecordPlaybackDlg;

namespace ZV_Record_Moudle {

constexpr UINT IDD_RECORDPLAY_SUB = 184;
constexpr UINT IDC_SLIDER_PROGRESS = 1106;
constexpr UINT IDC_STATIC_VIDEO = 1107;

// Pane timers.
constexpr UINT_PTR kProgressTimer = 1153;      // 100 ms, platform and VOD progress
constexpr UINT_PTR kFinishNoticeTimer = 1134;  // one shot after a local file reached 100
constexpr UINT_PTR kLocalTimeTimer = 1209;     // 1000 ms, local play time for the local tool bar

// Replay states of a pane, reported as "dispStatus".
enum ReplayState {
    REPLAY_IDLE = 0,
    REPLAY_STARTING = 2,
    REPLAY_PAUSED = 3,
    REPLAY_PLAYING = 5,
    REPLAY_FAST = 6,
    REPLAY_SLOW = 7,
    REPLAY_STEP = 8,
    REPLAY_STEP_BACK = 9,
    REPLAY_ENDED = 11,
};

// Control codes of the client SDK's record players.
enum ReplayCtrlCode {
    CTRL_PLAY = 1,
    CTRL_STOP = 2,
    CTRL_PAUSE = 4,
    CTRL_FAST = 8,
    CTRL_STEP = 32,
    CTRL_STEP_BACK = 64,
    CTRL_SLOW = 128,
    CTRL_SEEK = 512,
};

constexpr int kLocalRecordType = 1000;  // record type of a local player pane
constexpr int kVodRecordType = -1;      // record type of a VOD-server playback

// The pane's tool bar as the pane sees it: the platform tool bar (kind 1, CRecordToolBar) or the
// local player tool bar (kind 2, CLocalPlayerToolBar).
class IReplayToolBar {
public:
    virtual ~IReplayToolBar() = default;
    virtual int Kind() const = 0;
    // A message the pane posts to the bar (no payload).
    virtual void Post(UINT message) = 0;
    // What a bar without the control keeps: no burst capture, no time range, no zoom or AR.
    virtual bool BurstCaptureRunning() const { return false; }
    virtual void SetTimeRange(int, int) {}
    virtual void SetCurrentSeconds(int) {}
    virtual void ClearZoomAndAR() {}
    // The AR button's state back to off.
    virtual void ClearAR() {}
};

class CRecordPlaySubDlg : public ZV_Common_Ui::CVideoPlaySubBaseDlg {
public:
    explicit CRecordPlaySubDlg(int index);
    ~CRecordPlaySubDlg() override;

    void OnPaneHook() override {}
    void CreateVideoStatic() override;
    int IsReplaySubDlg() override { return 1; }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual void ResetPlayInfo();
    virtual void EnableProgressSlider(int enable);

    // ---- starts (the window set has set the state to 2); 0 or the SDK's result ----
    // The platform's answer is asked here, and the stream opened here after any open of the pane
    // under way on another thread.
    int PlayByFile(const std::string& fileId, const std::string& nodeId, int storageType,
                   const std::string& startTime, const std::string& endTime, int recordType, int platId);
    int PlayByTime(const std::string& nodeId, const std::string& startTime, const std::string& endTime,
                   const std::string& playTime, int storageType, int recordType, int platId);
    int PlayLocalFile(const std::string& path);
    int PlayVideoByUrl(const std::string& fileName, const std::string& startTime, const std::string& endTime);

    // A start whose URL a host thread fetched (ask) and whose stream that thread opens: the pane is
    // made ready (connecting, the URL kept) and ask's open filled for a new ticket of the pane, with
    // the surface's draw callback for a platform recording. The start counts once it is finished.
    void OpenElsewhere(bool platform, SPlatformAsk& ask);
    // The stream of that ticket opened: false when the pane no longer waits for it (a stop or another
    // start came meanwhile); else the pane takes it, the start counts, and a Finish*Start follows.
    bool TakeOpened(unsigned ticket);
    // The ends of the starts above with the open's result: the pane plays, or is left idle.
    int FinishFileStart(int rc, const std::string& fileId, const std::string& nodeId, int storageType,
                        const std::string& startTime, const std::string& endTime, int recordType, int platId);
    int FinishTimeStart(int rc, const std::string& nodeId, const std::string& startTime, const std::string& endTime,
                        const std::string& playTime, int storageType, int recordType, int platId);
    int FinishVodStart(int rc, const std::string& fileName, const std::string& startTime, const std::string& endTime);

    // ---- player commands: 0 or the SDK's result ----
    int RecordPlay();
    int RecordPause();
    int RecordStep();
    int RecordStepBackWard();
    int RecordFast();
    int RecordSlow();
    // The local bar's seek: the player's answer, and the pane plays on from a seek taken.
    int LocalBarSeek(int position);
    int RecordStop();
    // AR from the tool bar's button: on makes the overlay the first time, has the player draw AR
    // and lays the overlay over the video; off (with an overlay and a tool bar) stops the
    // player's AR, clears the flags and hides the overlay without its labels.
    void EnableAR();
    void DisableAR();
    // A seek of ZV_Record_ReplayCtrl: position 0..100 of the recording.
    int RecordSeek(int position);

    int CapturePicture(const char* path);
    // Where the burst-capture timer writes its next picture: the pane's burst folder.
    std::string BurstCapturePath();
    int SetReplayVideoSize(int mode);
    void SetCompactStyle(bool compact);
    // Sends "OcxMessage" with the description.
    void NotifyOcxMessage(const std::string& description, const char* action, int code);
    // The slider was released after a move (the slider's NM_RELEASEDCAPTURE).
    void OnNMReleasedcaptureSliderProgress();
    // Player thread: the first picture was decoded. The pane tells the host on its GUI thread, and
    // only for the video it came in (see OnFirstPicture).
    void FirstImageFrame();
    // The client SDK's first-picture notice for pane (its user value), if the pane is still alive.
    static void FirstImageFrameOf(void* pane);

    // The pane's description, as "SelRecordDisp" and "GetReplayWndInfoByIndex" carry it.
    Json::Value Describe();
    // The slider's position as the progress timer computes it from a stamp.
    int ProgressOf(int stamp) const;
    HWND PlayHandle() const { return m_pSurface ? m_pSurface->m_hWnd : nullptr; }
    CRecordStaticExt* Surface() const { return static_cast<CRecordStaticExt*>(m_pSurface); }
    ZV_Common_Ui::CSliderCtrlExt* Slider() { return &m_slider; }
    // The bar of the pane's first start (owned as m_pToolBar), null before.
    IReplayToolBar* ToolBar() const { return m_pReplayBar; }
    // "szNodeID" and "nIndex" of the pane to the host under the action, code 0.
    void NotifyPaneAction(const char* action);
    void SetDispStatus(int status);
    int DispStatus() const;
    // Lays the surface and the slider out in the client area.
    void Layout();

    CRecordPlaybackDlg* m_pWindowSet = nullptr;
    std::atomic<HWND> m_hWindowSetForThreads{nullptr};  // where the player threads post
    int m_nReplayState = REPLAY_IDLE;
    std::string m_strFileId;
    std::string m_strStartTime;
    std::string m_strEndTime;
    std::string m_strCurrentTime;
    int m_nStartSeconds = 0;
    int m_nEndSeconds = 0;
    int m_nStorageType = 0;
    int m_nPlatId = 0;
    int m_nRecordType = 0;
    int m_nReplayType = 0;
    int m_nPlaySpeed = 1;
    bool m_bRatioReported = false;  // "isRationPlay"
    bool m_bCompact = false;
    bool m_bSliderMoved = false;
    bool m_bSliderDragging = false;  // the user holds the slider's thumb
    // A seek's position, shown until pictures from there are reported or the hold runs out.
    int m_nSeekTarget = -1;
    ULONGLONG m_nSeekAt = 0;
    bool m_bMuteResumeNote = false;
    bool m_bEndReported = false;  // the local player reported this playback's end (100)
    bool m_bSoughtToEnd = false;  // sought to 100 % while playing: the player ends the file
    // The local file has ended (or is sure to, its report still on the way).
    bool LocalEnded() const { return m_bEndReported || m_bSoughtToEnd; }
    // A host thread is opening the pane's stream: until the pane takes it there is nothing to
    // control, and the open sets the stream's speed and play state afresh.
    bool OpensElsewhere() const { return m_nOpenTicket != 0; }
    unsigned m_nStartSerial = 0;  // counts the starts in the pane
    unsigned m_nStopSerial = 0;   // counts the stops
    char m_szUrl[512] = {};
    CLockObject m_arLock;  // the AR overlay pointer against the AR callbacks

private:
    void ShowProgress(int position);
    // GUI thread: a first picture of the pane's video `video`. The client SDK keeps the pane's
    // notice for the window's next streams, and a stream opened elsewhere may give its picture
    // after the pane was stopped or given another start: that picture is not the pane's now.
    void OnFirstPicture(unsigned video);
    // A start elsewhere was taken: its first picture, if it came while the stream opened, is told.
    void TellEarlyPicture();

    // What a platform start stores once the SDK accepted it.
    struct SPlatformStart {
        std::string fileId, nodeId;
        int replayType, storageType;
        std::string startTime, endTime;
        int platId, recordType;
        std::string currentTime;
    };
    // Speed 1, URL buffer zeroed, connecting; a platform start repaints. counted: the start is
    // counted now (else when it is finished).
    void BeginStart(bool platform, bool counted = true);
    int FinishPlatformStart(int rc, const SPlatformStart& s);
    int SendCtrl(int code, int value1, int value2);
    void LogCtrlFailure(int code, int rc);
    int ApplySpeed(int code, int speed);
    void AfterStart();
    void CreateToolBar(int kind);
    void PostToToolBar(UINT message);
    void OnProgressTimer();
    void OnLocalProgress(int position);
    void SendPaneJson(int code, const char* action, Json::Value data);
    std::string OcxId() const;
    // The window set was released: the pane tells the host nothing more.
    bool Quiet() const;
    std::string LocalCapturePath();
    // The local file's name for captures: between the last separator and the last dot.
    std::string LocalFileName();
    int CaptureTo(const std::string& path);
    // "录像播放完成" 2 s (4 s above double speed) after a local file's end; an end that comes
    // again meanwhile starts the wait again. A stop does not cancel it; a new start does.
    void ArmEndNotice();

    ZV_Common_Ui::CSliderCtrlExt m_slider;
    IReplayToolBar* m_pReplayBar = nullptr;  // the same object as m_pToolBar
    // Shared with the host threads that open the pane's recordings.
    const std::shared_ptr<SPaneOpening> m_opening = std::make_shared<SPaneOpening>();
    unsigned m_nOpenTicket = 0;  // a start whose stream opens elsewhere, until it is finished or stopped
    // Counts the pane's videos (a start, a stop): the player threads tag the first picture with it.
    std::atomic<unsigned> m_nVideoSerial{0};
    // The video whose first picture came while its stream still opened elsewhere: told once taken.
    unsigned m_nEarlyPicture = 0;
    std::atomic<HWND> m_hPaneForThreads{nullptr};  // where the player threads post
};

}  // namespace ZV_Record_Moudle

// Client SDK callbacks registered with the pane as user value.
void RecordImageFrameNotify(int zero, void* user);
void RecordARLabelCallBack(intptr_t source, intptr_t value1, intptr_t value2, const void* labels, void* user);
void RecordARParamCallBack(intptr_t source, const char* param, void* user);
