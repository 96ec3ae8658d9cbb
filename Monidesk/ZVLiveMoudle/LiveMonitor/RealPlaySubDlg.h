#pragma once
// CRealPlaySubDlg: one pane of the live container. It owns the video surface into which the
// player draws and carries out what the container asks of one video: stream switches, close,
// the first decoded frame, captures, local recording, colour, PTZ, picture ratio, pushing to the
// wall, and the host notifications that go with each. GUI thread, except FirstImageFrame.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>
#include "common_ui/VideoPlaySubBaseDlg.h"

struct ARLabelItem;

struct SPaneOpening;

namespace ZV_Live_Moudle {

class CRealPlayDlg;
class CRealPlayStatic;
class CLiveVideoToolBar;
class CPictInPictWnd;
class IInstantReplay;
class ILiveAROverlay;
struct SLiveVideoReq;

constexpr UINT IDD_REALPLAY_SUB = 132;

// The VMS id of the wall whose control this client holds; 0 when none.
extern std::atomic<int> g_nMatrixCtrlID;

// Pane messages.
constexpr UINT WM_ZV_LIVE_RECORD_START = WM_USER + 62;
constexpr UINT WM_ZV_TOGGLE_ZOOM = WM_USER + 109;
constexpr UINT WM_ZV_FIRST_FRAME = WM_USER + 144;
constexpr UINT WM_ZV_CAPTURE_REQ = WM_USER + 155;
constexpr UINT WM_ZV_LIVE_RECORD_STOP = WM_USER + 158;
constexpr UINT WM_ZV_VIDEO_RATIO = WM_USER + 163;
constexpr UINT WM_ZV_CREATE_LIVE_TOOLBAR = WM_USER + 169;

class CRealPlaySubDlg : public ZV_Common_Ui::CVideoPlaySubBaseDlg {
public:
    explicit CRealPlaySubDlg(int index);
    ~CRealPlaySubDlg() override;

    void OnPaneHook() override {}
    void CreateVideoStatic() override;
    int IsReplaySubDlg() override { return 0; }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // The pane's replay window: shown again while it still replays; hidden when it exists.
    void ShowInstantReplayWnd() override;
    void HideInstantReplay() override;

    // The stream switches: the pane closes its video and plays the node again in the other stream
    // type, on its road (the stream-server login it was opened through, else the platform). The
    // address is asked on the container's platform asker; a failed answer or open leaves the pane
    // empty. 0 once asked (or nothing to switch), 20028 when the host refilled or closed the pane
    // from inside the close's notices, 20001 while the container goes.
    int StartMainStream();
    int StartSubStream();
    // Stops the recording and closes the stream, then sends "StopVideo" (and "StopLocalRecord"), so
    // that a host filling the pane again from inside them keeps that video; a failed close keeps
    // the pane (unless it failed in a tour). The SDK's close result.
    int CloseVideo();
    // Decoder thread: the first picture was drawn.
    void FirstImageFrame();
    // path null or empty: the default name. The SDK's result.
    int CapturePicture(const char* path);
    int StartLocalRecord();
    int StopLocalRecord();
    int SetRecordMark(int on, int mark);
    int GetColor(const std::string& nodeId, int region, int mode);
    int SetColor(const std::string& nodeId, int region, int brightness, int contrast, int saturation, int hue,
                 int store);
    int SetVideoRatio(int keep);
    int PTZControl(int command, int parameter);
    void PushToWall();

    // GUI thread: a first picture posted when the pane had closed that many streams (m_nStreamsClosed).
    void NotifyFirstFrame(unsigned stream);
    void NotifySelDisp();
    void NotifyCapture(int result, const std::string& path);
    void NotifyLocalRecord(const char* action, int result, const std::string& path, const std::string& node);
    void NotifyColor(const char* action, int result, const std::string& colour);
    void NotifyCasesMessage();
    void NotifyRealTimeVideo();
    void NotifyReplayVideo();
    void NotifyOcxMessage(int code, const std::string& description);

    CRealPlayStatic* Surface() const;
    CRealPlayDlg* Container() const;
    HWND PlayHandle() const;
    // Writes the display status on the surface and in the record.
    void SetDispStatus(int status);
    // Clears the display record and the surface's status.
    void ClearRecord();

    std::string DefaultCapturePath();
    std::string BurstCapturePath();
    std::string LocalRecordPath();

    // ---- reconnect, instant replay, AR and picture-in-picture ----
    // A stream exception on the SDK's thread: posts the start of the reconnect to the GUI thread, which
    // makes it only while the failed stream is still the pane's.
    void RequestReconnect();
    // GUI thread: hides the instant replay and starts the reconnect worker (a running one is
    // stopped first). Nothing when the pane shows no video.
    void StartReconnect();
    // Ends the worker (a wait ends at once, an attempt whose address is still asked is left to the
    // container's platform asker, whose late answer is dropped) and joins it. 0.
    int StopReconnect();
    bool IsReconnecting() const { return m_reconnect.joinable(); }
    // The event the reconnect worker waits on between its attempts.
    HANDLE ReconnectWaitEvent() const { return m_hReconnectStop; }
    // One attempt, from the worker: the address is asked on the container's platform asker and the
    // stream opened on the GUI thread. 0 reconnected, 1 failed (try again), -1 no longer wanted.
    int ReconnectVideo(const std::string& nodeId);
    int InitReplay();
    int ShowReplay();
    int CloseReplay();
    void EnableAR();
    void DisableAR();
    // Decoder threads.
    void OnARLabels(const void* labels, int count);
    void OnARParam(const char* param);
    void DeleteARLabel(int labelId);
    void QueryLabel();
    void CreatePipWnd();
    // 0, 10012 or the SDK's result.
    int OpenPip(int value, const std::string& nodeId);
    // The SDK's close result; 0 when no picture-in-picture is open.
    int ClosePip();
    // Creates the tool bar once (WM_ZV_CREATE_LIVE_TOOLBAR).
    void CreateToolBar();
    CLiveVideoToolBar* ToolBar() const;
    bool IsLocalRecording();
    bool IsReplayFlagSet();
    // A replay was shown and its window still replays (one closed by its own window is not).
    bool ReplayShown();
    IInstantReplay* Replay() const { return m_pReplay.get(); }
    ILiveAROverlay* AROverlay() const { return m_pAR.get(); }
    CPictInPictWnd* PipWnd() const { return m_pPip; }

    std::string m_strReplayNode;       // the node of the shown replay, for capture names
    std::string m_strLocalRecordPath;  // the running local recording, empty otherwise
    unsigned m_nVideoSerial = 0;       // counts the videos started in the pane (not their reconnects)
    unsigned m_nCloseSerial = 0;       // counts the closes of the pane's video
    // Counts the closes of the pane's streams (a reconnect's too): a first picture posted before
    // one is an earlier stream's.
    std::atomic<unsigned> m_nStreamsClosed{0};
    // GUI thread: a ticket for an open off the GUI thread, wanted until the pane's next close.
    unsigned IssueOpenTicket();
    bool OpenTicketWanted(unsigned ticket);
    const std::shared_ptr<SPaneOpening>& Opening() const { return m_opening; }
    // GUI thread: a request for the pane asks the platform before it changes the pane. It waits
    // while the mark this gives lives (the request drops it at its next step, or with itself).
    std::shared_ptr<const unsigned> MarkAskWaiting();
    // GUI thread: a request asked since the pane's last close still waits, so a close cancels it.
    bool AskWaitsSinceClose();
    bool m_bLabelDlgOpen = false;      // a label editor runs for this pane
    bool m_bOpenedBySS = false;        // the stream came through a stream-server login (m_nSSLoginHandle)
    CLockObject m_arLock;              // the AR overlay against the decoder's AR callbacks
    CLockObject m_labelQueryLock;      // held while a label-query result is shown

private:
    void SendPaneMessage(int code, const char* action, Json::Value data);
    void SendPaneMessage(int code, const char* action, Json::Value data, const std::string& node);
    // Stops the recording without telling the host; the SDK's result.
    int EndLocalRecord();
    // CloseVideo without its notices.
    int CloseStream();
    int SwitchStream(int streamType);
    // The pane's record of a video about to open (connecting); the stream follows.
    void BeginVideo(int streamType, const std::string& nodeId, int reqType, int optionFlag);
    // A switch's answer on the GUI thread: takes the opened stream (rc 0) or leaves the pane empty.
    void FinishSwitch(int rc, bool replay);
    // Asks the address on the container's platform asker and opens the stream there (ask->openRc);
    // open runs on the GUI thread unless the pane was closed or given another video meanwhile (that
    // later change stands, and the worker closed what it opened). False when the container is gone.
    bool AskStreamThenOpen(const std::shared_ptr<SLiveVideoReq>& ask,
                           std::function<void(CRealPlaySubDlg&)> open);
    // GUI thread: the worker's attempt of that run (a stopped run's is ignored).
    void RunReconnectAttempt(unsigned run);
    // GUI thread: the attempt's result for the worker.
    void EndReconnectAttempt(int result);
    std::string NameNode();
    // The reconnect worker; the road and stream type are those the stream was opened with.
    struct ReconnectRoad {
        bool bySS = false;
        int ssHandle = 0;
        int streamType = 1;
        int deviceType = 0;
    };
    void VideoReconnectProc();
    static void QueryARLabelCallBack(int count, const ARLabelItem* labels, void* user);
    void ClearReplayState();

    std::thread m_reconnect;
    HANDLE m_hReconnectStop = nullptr;  // auto-reset: wakes the worker's waits
    std::atomic<bool> m_bReconnectStop{false};
    HANDLE m_hReconnectDone = nullptr;  // auto-reset: the GUI thread ended the worker's attempt
    std::atomic<int> m_nReconnectResult{1};
    std::atomic<unsigned> m_nReconnectRun{0};  // moved by every start and stop of the worker
    ReconnectRoad m_road;  // the worker's road, written before it starts
    std::unique_ptr<IInstantReplay> m_pReplay;
    std::unique_ptr<ILiveAROverlay> m_pAR;
    CPictInPictWnd* m_pPip = nullptr;  // owned
    std::shared_ptr<SPaneOpening> m_opening;
    // The close counts at which requests still waiting for the platform asked (GUI thread).
    std::vector<std::weak_ptr<const unsigned>> m_asksWaiting;
};

}  // namespace ZV_Live_Moudle

// Decoder callbacks that the container registers with the pane as user value.
void RealPlayImageFrameNotify(int zero, void* user);
void RealPlayARLabelCallBack(intptr_t source, intptr_t value1, intptr_t value2, const void* labels,
                             void* user);
void RealPlayARParamCallBack(intptr_t source, const char* param, void* user);
