#pragma once
// CRealPlayDlg: the live-video container the host creates with ZV_Live_InitMonitorWnd. It decides
// which pane a video goes to, starts the platform stream through the SDK wrapper, wires the
// pane's first-frame and AR callbacks, tells the host what happened, switches all panes between
// main and sub stream by machine load when the user is idle, and owns the polling worker.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "MonideskError.h"
#include "PlatformAsk.h"
#include "PlatformAsker.h"
#include "VideoSDKMgt/PaneOpening.h"
#include "ZVLiveMoudle/LiveMonitor/LivePollingMgt.h"
#include "MonideskBase/CZVThread.h"
#include "MonideskBase/LockObject.h"
#include "common_ui/VideoPlayBaseDlg.h"
#include "common_ui/VideoPlaySubBaseDlg.h"

struct DeviceLockStatus;

namespace ZV_Live_Moudle {

class CRealPlaySubDlg;

constexpr UINT IDD_REALPLAY = 131;

// Container messages.
constexpr UINT WM_ZV_PUSH_TO_WALL = WM_USER + 197;
constexpr UINT WM_ZV_AUTO_SWITCH = WM_USER + 211;
constexpr UINT WM_ZV_POLLING_CMD = WM_USER + 212;  // the polling worker queued commands

// One request for a pane: the host's full form and the polling worker's short form.
struct SLiveVideoReq {
    int reqType = ZV_Common_Ui::VIDEO_REQ_HOST;  // ZV_Common_Ui::VideoReqType
    int index = 0;    // pane asked for; outside 1..maximum: a free pane
    std::string nodeId;
    int streamType = 1;                // 1 main, 2 sub
    const char* chnAbility = nullptr;  // JSON or null
    const char* arAbility = nullptr;   // JSON or null
    int nodeAttr = 1;
    bool bySS = false;  // through a stream-server login
    int ssHandle = -1;
    int deviceType = 0;  // bySS: stored on success
    // Handed over from a host thread: the platform is not asked on the GUI thread. A request that
    // needs its answer comes back with MD_ASKS_PLATFORM before it changes anything; the host
    // thread fetches the answer (fetched) and hands the request over again.
    bool fetchElsewhere = false;
    bool fetched = false;
    int fetchRc = 0;           // the URL request's result
    std::string url;           // on success
    int fetchedDeviceType = 0;  // not bySS: the node's device type
    // What the first step looked at: the window (its serial, as a new window may get the same id),
    // the pane and the pane's counts of started and closed videos. The second step gives way when
    // any of them changed meanwhile, since the GUI thread's later change stands.
    unsigned windowSerial = 0;
    int pane = 0;
    unsigned paneVideos = 0;
    unsigned paneCloses = 0;
    unsigned pollingRun = 0;  // a tour's request: the run of the tour that asked
    // Held from the first step to the next: the pane's mark that a request waits for the platform.
    std::shared_ptr<const unsigned> waiting;
    // A fetched request's stream is opened off the GUI thread too: the window's step answers
    // MD_OPENS_ELSEWHERE with these, the opener fills openRc and sets opened, and the window's last
    // step takes the stream while the pane still wants that ticket.
    std::shared_ptr<SPaneOpening> opening;
    unsigned openTicket = 0;
    HWND openWindow = nullptr;
    void* openSurface = nullptr;
    bool opened = false;
    int openRc = 0;
};
// Off the GUI thread: opens the stream of a request answered MD_OPENS_ELSEWHERE.
void OpenLiveStream(SLiveVideoReq& req);
// On a host thread: the platform's answers that a request's StartPane needs (see above).
void FetchLiveStream(SLiveVideoReq& req);

// What the auto-switch thread reads of the machine; tests replace it.
struct SLoadSample {
    int cpuPercent = 0;     // busy share over the sample
    int memoryPercent = 0;  // memory load
};
typedef std::function<int()> CpuSampler;     // blocks for the sample's length
typedef std::function<int()> MemorySampler;  // memory load in percent
// The verdict of the auto-switch: true -> main stream.
bool AutoSwitchVerdict(int compute, int cpuAverage, int cpuLimit, int memoryLoad, int memoryLimit);
// Memory load in percent from a /proc/meminfo text ((total - available) / total); -1 unreadable.
int MemoryLoadPercent(const char* meminfoPath);

class CRealPlayDlg : public ZV_Common_Ui::CVideoPlayBaseDlg, public ILivePollingTarget {
public:
    CRealPlayDlg();
    ~CRealPlayDlg() override;

    void CreateSubDlg(int count) override;
    bool IsSubDlgReady(int count) override;
    void SetFocusIndex(int index, int notify) override;
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // 0; 20006 when split exceeds maxPanes; 20002 when the window cannot be made.
    virtual int InitMonitorWnd(HWND parent, int windowId, int split, int maxPanes);
    // Stops the auto-switch thread, closes every pane, stops the polling and destroys the window.
    virtual void DestoryMonitorWnd();
    // What a release does at once, also while its delete waits for a dispatch to unwind: no pane
    // takes a video, every pane closes, the workers stop, and the window is hidden, takes no input
    // and tells the host nothing more. DestroyWindow and the delete follow.
    void ReleaseNow();
    // Stops and joins the polling worker and the auto-switch thread, which call into this object:
    // the owner calls it before deleting a window that was never shown, before any destructor runs.
    void StopWorkers();
    // A stream broke: the pane reconnects unless a tour holds it.
    virtual void DealStreamException(HWND playHandle);
    virtual int SetOcxParam(const char* json);
    virtual int CaptureAll();
    // 20006 outside 1..maximum, else the pane's close result.
    virtual int CloseVideo(int index);
    virtual int EnableVideoDecode(int enable);
    virtual int RefreshWnd();
    virtual int HideARWnd();
    virtual void ShowPopupWnd();
    virtual void SetStaticHideFlag();
    virtual int PollingOperateDynamic(const char* json);

    // stillWanted: a request of the window's own (a tour's step, a drop), asked again after the notices
    // of the pane's old video, which may have stopped its tour or superseded it; null: always wanted.
    int ReqVideo(SLiveVideoReq& req, const std::function<bool()>& stillWanted = nullptr);
    int StartCircleProc(int tourId) { return m_pPolling->StartPolling(tourId); }
    int NoticePollingUpdated(const char* text);
    int FindFreePane(int focus);
    int SetDragInfo(const char* nodeId, int dragFlag, int streamType, int x, int y);
    void DropOnPane(int index);
    int RecordPlayPaint(int index, int on, int mark);
    int CapturePicture(int index, const char* path);
    int GetColor(int index, const char* nodeId, int region, int mode);
    int SetColor(int index, const char* nodeId, int region, int brightness, int contrast, int saturation,
                 int hue, int store);
    int SetWndAttribute(const char* json);
    // ask: handed over from a host thread, in two steps (PlatformAsk.h). The first answers
    // MD_ASKS_PLATFORM for a node a pane shows; the platform's answer is the result.
    int LockDevice(const char* nodeId, int lockValue, int operation, const char* text,
                   SPlatformAsk* ask = nullptr);
    int GetDeviceLockStatus(const char* nodeId, int operationType, DeviceLockStatus** out,
                            SPlatformAsk* ask = nullptr);
    int PTZKeepWatch(int index, int request);
    int GetPaneDeviceType(int index);
    HWND GetDispHwnd(int index);
    void SetSoundState(int index, int on);

    void NotifyPaneResult(int code, const char* action, int index, const std::string& nodeId);
    void NotifyPaneEvent(const char* action, int index);
    void NotifyOcxMessage(int code, const std::string& description);

    // ---- pane accessors (pane vector read lock, record lock) ----
    CRealPlaySubDlg* LivePane(int index);
    int GetPaneDispStatus(int index);
    void SetPaneDispStatus(int index, int status);
    int GetPaneReqType(int index);
    void ResetPane(int index);

    // ---- ILivePollingTarget ----
    void PostPollingCmd(SLivePollingCmd cmd) override;
    std::string PollingOcxId() override;
    // The visible panes that show or open a video.
    void PollingPlayingPanes(std::set<int>& out) override;

    // The auto-switch thread's sources: the defaults read /proc.
    void SetLoadSamplers(CpuSampler cpu, MemorySampler memory);

    // GUI thread: ask runs on the window's platform asker (a worker, so that a silent platform never
    // stalls the GUI thread), then apply on the GUI thread, in the order asked. ask holds copies
    // only; apply finds the window still up (not released) and checks what changed meanwhile.
    void AskPlatformThenApply(std::function<void()> ask, std::function<void()> apply);

    int m_nWindowId = 0;
    std::string m_strOcxId;
    int m_nElcMapFlag = 0;
    int m_bSplitFlag = 0;      // reset before a custom split
    DWORD m_dwLastActive = 0;  // tick of the host's last mouse input, under m_activeLock
    CLockObject m_activeLock;
    std::atomic<int> m_nIdleSeconds{120};
    CLivePollingMgt* m_pPolling = nullptr;
    bool m_bDestroying = false;  // DestoryMonitorWnd has begun: no pane takes a video
    static unsigned NewWindowSerial();
    const unsigned m_nWindowSerial = NewWindowSerial();  // unique in the process; ids are reused
    bool m_bReleased = false;    // ReleaseNow has run: the host hears nothing more of it

protected:
    static void AutoSwitchStreamProc(CZVThread* thread, void* user);
    void RunPollingCmds();
    void ApplyPollingCmd(const SLivePollingCmd& cmd);
    // A request the window makes itself (a tour's step, a drop): its first step here, the platform
    // asked on the asker, its second step with the answer while wanted (null: always).
    void ReqVideoOffGui(const std::shared_ptr<SLiveVideoReq>& req, std::function<bool()> wanted);
    // Steps 5..9 of a request in pane f. A fetched request's open is left to another thread
    // (MD_OPENS_ELSEWHERE); FinishPane takes its result.
    int StartPane(int f, SLiveVideoReq& req);
    int FinishPane(int f, const SLiveVideoReq& req, int rc);
    // The last step of a request whose stream opened off the GUI thread.
    int TakeOpenedStream(const SLiveVideoReq& req);

    void StopAutoSwitch();
    void RunPlatformAnswers();
    // Stops the asker without waiting: a question under way ends by itself within the client SDK's
    // time-out, and its worker is joined later.
    void StopPlatformAsker();
    CPlatformAsker m_asker;
    // The window's own request that went to the platform worker; per pane, the last one (GUI thread
    // only). The worker reads the flags.
    struct SOwnAsk {
        std::shared_ptr<SLiveVideoReq> req;
        std::atomic<bool> superseded{false};
        std::atomic<bool> done{false};
    };
    std::map<int, std::shared_ptr<SOwnAsk>> m_paneOwnAsks;

    CZVThread m_autoSwitch;
    HANDLE m_hAutoSwitchStop;  // manual-reset: wakes the auto-switch thread's waits
    CpuSampler m_cpuSampler;
    MemorySampler m_memorySampler;
    std::mutex m_pollingLock;  // the queue of worker commands
    std::deque<SLivePollingCmd> m_pollingCmds;
    std::string m_strPollingOcxId;  // the ocx id as the worker reads it, under m_pollingLock
};

}  // namespace ZV_Live_Moudle
