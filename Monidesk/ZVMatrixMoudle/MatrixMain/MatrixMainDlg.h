#pragma once
// CMatrixMainDlg: the TV-wall main dialog. Around the wall view of its base it holds the control
// right over one wall (request, preemption offer, release, reset after a lock notice), puts live
// streams and recordings on the wall's windows, mirrors each wall window as a client video, and
// serves the host's per-window exports.
//
// Threads: the GUI thread runs the exports and every message. The client SDK's threads deliver
// the control reply, the first-frame notice and stream failures; they change window data under
// the screens lock and post, never wait on the GUI thread. The client-video worker opens the
// windows' client videos one by one outside the screens lock. The data-sync pool's workers run
// the local stream requests.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostNotify.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "ZVAfx.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainSync.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixMainBaseDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSlaveDlg.h"
#include "MonideskBase/CZVThread.h"
#include "MonideskBase/ThreadPoolModule.h"
#include "common_ui/WndEvent.h"

class CKeyBoardMgt;
class CMatrixRecordTool;
struct SPlatformAsk;
namespace Json {
class Value;
}

// The wall stream request and the wall's screen-control push, as the client SDK takes it.
typedef MatrixStreamCtrlInfo MatrixScreenCtrlInfo;
static_assert(sizeof(MatrixScreenCtrlInfo) == 572);

// The preemption dialog's report to the main dialog: stage 0 preemption started, 1 succeeded,
// 2 failed.
typedef void (*MatrixCtrlRightCallBack)(int stage, int vmsId, void* user);

// The preemption offer: made on the control reply's thread, posted to the main dialog and handed
// to the preemption dialog, which frees it.
struct MatrixCtrlRightInfo {
    int nVmsId = 0;
    std::wstring strUserName;  // the operator holding the wall
    std::wstring strUserIp;
    MatrixCtrlRightCallBack pCallBack = nullptr;
    void* pUser = nullptr;
    unsigned char byAutoRequest = 0;
};

// The first frame of a wall window's client video: (0, user token of the window).
void MatrixImageFrameNotify(int zero, void* user);

namespace ZV_Matrix_Moudle {

// The lock kind of a TV wall (SDK_LockDevice).
constexpr int kLockKindWall = 3;
// How long a take waits for a closed wall's unlock still out: the client SDK's request time-out.
constexpr int kWallUnlockWaitMs = 10000;
// Waits, up to kWallUnlockWaitMs, until no closed wall dialog still asks the platform to unlock
// wall vmsId, so that a late unlock never undoes a take asked after the close.
void WaitWallUnlocked(int vmsId);
// How long the library's end lets the closed walls' unlocks go out before the client SDK ends,
// which would cut one not sent yet; their answers are not waited for.
constexpr int kWallUnlockSendMs = 300;
// Waits up to boundMs until no closed wall dialog still asks the platform to unlock a wall.
void WaitWallUnlocks(int boundMs);

// A wall notice's video put on a window: the window's count of this client's commands when the notice
// came, and the window's starts once the video was put there.
struct SFollowedNotice {
    unsigned sent = 0;
    unsigned starts = 0;
};

class CMatrixCtrlRightDlg;
// A request for a wall's control that the dialog sends by itself after a move of the lock, or that
// its preemption panel sends (the take), shared with its answer, which may come after the dialog
// went: a release or the close marks it ended, and its answer, if a grant, is then given back
// instead of applied.
struct SOwnCtrlAsk;

// On the asking worker, just before the request goes out: false when a release or the close ended
// it already, and nothing is to be asked.
bool BeginCtrlAsk(SOwnCtrlAsk& own);
// The answer of the request, on the thread that has it. Before a release or the close, apply runs
// under the request's lock (a grant reaches the dialog there, so that a release after it gives the
// wall back) and the result is true; after one, a grant is given back and the result is false. A
// take of the wall that waited for the answer goes on.
bool FinishCtrlAsk(SOwnCtrlAsk& own, bool granted, const std::function<void()>& apply);
// The answer r of the panel's take (FinishCtrlAsk): a grant tells the dialog, if it is still there,
// that the wall is this client's again.
bool FinishPanelTake(SOwnCtrlAsk& own, int r);

class CMatrixMainDlg : public CMatrixMainBaseDlg {
    DECLARE_DYNAMIC(CMatrixMainDlg)
public:
    CMatrixMainDlg();
    ~CMatrixMainDlg() override;

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    // Closes every window's video, stops the workers, releases the wall (the platform is told on a
    // worker) and destroys the window.
    void DestoryWnd() override;
    // Besides the base's: the wall windows' videos close, no reply, first frame or keyboard event
    // reaches the window any more, the workers, the keyboards' workers and the repaint stop, and an
    // open offer of the control right goes out of sight with its countdown.
    void ReleaseNow() override;
    void CloseAllWndVideo(int all) override;
    void DealSwitchScreenReq(int screen, int wndCount, int local) override;

    // ---- control right ----
    // 0 (the grant comes with the reply), the request's error, or the keyboard SDK's.
    virtual int GetMatrixCtrlRight(int vmsId, int autoRequest);
    // The control request and the release asked from a host thread (ask.elsewhere): the platform
    // is asked on that thread between steps here, as in OperVideoReq; a wall dialog closed or made
    // anew meanwhile answers MD_WND_NOT_FOUND.
    int GetMatrixCtrlRightStep(int vmsId, SPlatformAsk& ask);
    int ReleaseMartixCtrlStep(SPlatformAsk& ask);
    // The reply of the control request, on the client SDK's thread: it only posts.
    void OnCtrlMatrixRight(int vmsId, int result, const char* holderUser, const char* holderIp);
    static void MatrixCtrlRightCallBack(int stage, int vmsId, void* user);
    // GUI thread: the preemption panel's take of wall vmsId is about to go out; a release or the
    // close ends it as it ends the dialog's own request.
    std::shared_ptr<SOwnCtrlAsk> StartPanelTake(int vmsId);
    // Any thread: a grant of the wall came (the lock is this client's again to give back).
    void NoteGrant() { m_bLockMoved = false; }
    void CleanUpByGetRightFail();
    // The release request's result; the host hears "ReleaseMatrixCtrl" 20025 in every case.
    virtual int ReleaseMartixCtrl();
    // The platform moved wall vmsId's lock to another user: any thread; the reset runs on the GUI
    // thread. It ends the control as a release does ("ReleaseMatrixCtrl" 20025) without an
    // unlock, then asks for the same wall again by itself. A move of another wall's lock changes
    // nothing; vmsId 0 (the platform named no wall) counts as this dialog's wall.
    virtual void ResetByLockNotify(int vmsId = 0);
    // 0, or 1 for a text that is not JSON.
    virtual int SetMatrixParam(const char* json);
    virtual int SetOcxParam(const char* json);

    // ---- streams and records ----
    // With ask from a host thread (ask->elsewhere), each platform command is asked on that thread
    // between steps here: a step answers MD_ASKS_PLATFORM with the command in ask->fetch, and the
    // next one applies its answer unless the wall or its window changed meanwhile.
    int OperVideoReq(int operation, const std::string& nodeId, int screen, int wnd, SPlatformAsk* ask = nullptr);
    // The step after the wall answered ask's command was not taken in time (its caller answered
    // 20015): the command ends with the wall's answer, and a window nothing changed since takes what
    // the wall did to it without the platform (a stop empties it; an open stops waiting for its
    // answer and opens its client video, or is cleared when refused). An open whose client video's
    // step was not taken opens that video again (its stream was given back).
    void SettleUntakenCommand(SPlatformAsk& ask);
    int ReqStreamToWnd(int screen, int wnd, const std::string& nodeId);
    bool SeekFreeWnd(int& screen, int& wnd);
    int OnReqStreamToMatrix(int wnd, int screen, const std::string& nodeId, int streamKind, bool local);
    // command: the number BeginWndCommand gave the command, when the caller numbered it before it
    // changed the window; 0 numbers it here.
    int OnOperStreamToMatrix(int wnd, int operation, int screen, const std::string& nodeId, unsigned command = 0);
    // taken: set when another video took the window while the wall answered the stop (it stays).
    int OnStopStreamToMatrix(int wnd, int screen, bool local, bool* taken = nullptr);
    int CloseAllStreamToMatrix(SPlatformAsk* ask = nullptr);
    // url: the address the platform already gave, or null to ask it here. followed: a wall notice put
    // the video on the window (FollowWallOpen), which stands only while the window still shows it.
    int OnReqClientVideo(int wnd, int screen, const std::string& nodeId, int streamKind,
                         const SPlatformAsk* url = nullptr, const SFollowedNotice* followed = nullptr);
    // A worker's ask of the live address of nodeId, made on a thread of its own: the wall's release
    // meanwhile ends the wait (MD_PANE_TAKEN) and leaves that thread to end alone within the request's
    // own bound, so that the release does not wait for the platform.
    int AskLiveAddressUnlessReleased(const std::string& nodeId, std::string& address);
    int CloseClientVideo(int wnd, int screen);
    void CloseAllClientVideo();
    // With ask from a host thread, as OperVideoReq.
    int OperRecordReq(int recordMode, int screen, int wnd, const std::string& fileId,
                      const std::string& nodeId, const std::string& begin, const std::string& end,
                      int recordValue, SPlatformAsk* ask = nullptr);
    int RecordPlayCtrl(int code, int screen, int wnd, SPlatformAsk* ask = nullptr);
    // 0 when a wall window held the handle (its reconnect started); 1 otherwise.
    virtual int DealStreamException(HWND playHandle);
    int GetMatrixWndInfoByIndex(int screen, int wnd, char** out);
    int GetMatrixSpliteNum(char** out);
    int GetColor(const char* nodeId, int region, int fromStore, int screen, int wnd);
    int SetColor(const char* nodeId, int region, int brightness, int contrast, int saturation, int hue, int store,
                 int screen, int wnd);
    virtual int EnableVideoDecode(int enable);
    virtual int SetSysLock(int lock);
    int CountOpenWnds() { return CountActiveWnds(); }
    // What the client-video worker reaches the dialog through: each stop moves run on and the
    // dialog's end clears owner, under lock, so that a play answering late touches nothing of it.
    struct SVideoLink {
        std::mutex lock;
        CMatrixMainDlg* owner = nullptr;
        unsigned run = 0;
        // Held by a worker from its last look at run through its open and, stopped meanwhile, the
        // close of what it opened (before lock): a later run opens a window only after that close.
        std::mutex opening;
    };
    struct SClientOpen {
        int screen, wnd;
        std::string nodeId;
        HWND surface;
        // The window's own opening: an open of it elsewhere ends before the worker plays it.
        std::shared_ptr<SPaneOpening> opening;
        // The window's count of videos when the client videos were shown: a later one is the
        // host's, which the worker leaves alone.
        unsigned starts = 0;
    };
    // The client-video worker's body: plays opens while run is the link's; an address that comes
    // after that opens nothing, and a stream that opened after that it closes again.
    static void SetClientShowVideo(const std::shared_ptr<SVideoLink>& link, unsigned run,
                                   const std::vector<SClientOpen>& opens);
    // Whether the window still shows the video it showed at that count of videos (no stop, no
    // other video since): the worker plays only such a window.
    bool WndWantsClientOpen(int screen, int wnd, unsigned starts);
    // A first frame of the client video playing in that surface (client SDK thread), credited
    // once per registration of the notice.
    void OnImageFrame(HWND surface);

    // ---- data sync, keyboards and slave walls ----
    // A screen-control push of the platform, on the client SDK's push thread: stream pushes queue
    // on the worker of their screen, the others go to the GUI thread.
    virtual void MatrixDataSynNotify(const MatrixSynInfo* info, int kind, int vmsId, int screenId);
    // A queued stream push, on its screen's worker; frees the task.
    void DealMatrixDataSyn(MatrixDataSynTask* task);
    // Any thread: the host hears 20024 and the slave walls close (event 8), on the GUI thread.
    virtual void OnSplitSceneChanged();
    // The keyboard SDK's event callback (a serial reader thread); the command is posted.
    static void KeyBoardEventCallBack(int keyboardId, int reserved, int command, int param1, int param2,
                                      void* user);
    // GUI thread, as the rest of the keyboard path: the camera is nodeId when not empty.
    void DealKeyBoardEvent(int command, int param1, int param2, const std::string& nodeId);
    int KeyBoardPTZCtrl(const std::string& nodeId, int wnd, int speed, int screen, int command);
    int KeyBoardRecordCtrl(int wnd, int command, int screen, const std::string& nodeId);
    void StartKeyBoardRecordQuery(const std::string& nodeId);
    // The recordings of the last query, first one played.
    const std::vector<KeyBoardRecordInfo>& GetKBQueryResult() const { return m_vecKBQueryResult; }
    // Events 9 to 13 of a slave wall, on the GUI thread.
    virtual void DealSlaveEvent(const MatrixWndEventData* data, int event);
    // Replays the wall's splits and open windows to the slave walls, then event 5.
    void SyncSlaveWnds();
    // A splice pushed by the platform (another client spliced screens), on the GUI thread; the
    // splicing view applies it to the wall view.
    virtual void OnPushedSplice(const SpliteScreenParam& param) { ApplySpliteRecord(param, true); }
    // Records of the state messages it received (the wall's display reads them).
    virtual void OnMatrixState(UINT message, const void* record) { (void)message, (void)record; }

    // The preemption dialog while it exists.
    CMatrixCtrlRightDlg* GetCtrlRightDlg() const { return m_pCtrlRightDlg; }
    bool IsClientVideoRunning() { return m_videoDone && !m_videoDone->load(); }

    // Members, in the order of the wall's design.
    std::string m_strKBQueryNodeID;
    char m_szKBQueryBegin[128] = {};
    char m_szKBQueryEnd[128] = {};
    int m_nKBScreen = 0;
    CMatrixCtrlRightDlg* m_pCtrlRightDlg = nullptr;
    CKeyBoardMgt* m_pKeyBoardMgt = nullptr;
    int m_bKeyBoardEnable = 0;
    int m_nLastPTZCmd = 0;
    CThreadPoolModule m_ThreadPool;
    std::atomic<unsigned char> m_bAutoRequest{0};
    std::shared_ptr<SVideoLink> m_videoLink = std::make_shared<SVideoLink>();
    std::thread m_videoThread;
    std::shared_ptr<std::atomic<bool>> m_videoDone;  // set by the worker as it returns
    std::vector<KeyBoardRecordInfo> m_vecKBQueryResult;
    // What the keyboard's recording query reaches the dialog through: each query and each stop
    // moves run on and the dialog's end clears owner, under lock, so that a late result is dropped.
    struct SKBQueryLink {
        std::mutex lock;
        CMatrixMainDlg* owner = nullptr;
        unsigned run = 0;
    };
    std::shared_ptr<SKBQueryLink> m_kbQueryLink = std::make_shared<SKBQueryLink>();
    std::thread m_KBQueryThread;  // the last query, left to end (never joined on the GUI thread)
    std::shared_ptr<std::atomic<bool>> m_kbQueryDone;  // set by the query's thread as it returns
    const unsigned m_nWallSerial;  // this dialog among all made (a new one may take the old one's memory)

protected:
    void OnWndInfo(const MatrixWndInfo& info) override;
    void OnWndEvent(UINT message, const MatrixWndEvent& event) override;

    afx_msg void OnPaint();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnNothing() {}
    DECLARE_MESSAGE_MAP()

private:
    // The data sync's and keyboard's messages; false for the others.
    bool OnSyncMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Drops the keyboard query's result (with detach the dialog is going), leaves its thread to end
    // and frees the stream pushes the pool dropped.
    void StopSyncWorkers(bool detach = false);
    // The query thread is joined when it has ended, else left to end.
    void LeaveKBQueryThread();
    // Whether run is the keyboard query that counts (GUI thread).
    bool IsKBQueryRun(unsigned run);
    // Frees the heap records of the sync messages still queued for the window.
    void FreeSyncMessages();
    // Selects the window on the GUI thread: at once there, posted from the workers.
    void SelectWnd(int screen, int wnd);
    // Whether the caller runs on the thread of the dialog's window (true before it exists).
    bool OnGuiThread() const;
    // GUI thread: the record bar of the window stops its recording, when it still plays one.
    void StopWndRecordOnGui(int screen, int wnd, bool local);
    // Keyboard screen for a screen of 0 (keyboards that name no screen).
    int KBScreen(int screen) const { return screen == 0 ? m_nKBScreen : screen; }

    // The steps of OperVideoReq asked from a host thread.
    int OperVideoStep(int operation, const std::string& nodeId, int screen, int wnd, SPlatformAsk& ask);
    // A step after the host thread sent the wall stream command the first step numbered: ends it with
    // the wall's answer.
    void EndAskedCommand(SPlatformAsk& ask);
    // Leaves the wall command in ask->fetch (operation as OnOperStreamToMatrix): MD_ASKS_PLATFORM.
    // command: as OnOperStreamToMatrix.
    int AskStreamCommand(SPlatformAsk& ask, int stage, int wnd, int operation, int screen, const std::string& nodeId,
                         unsigned command = 0);
    // The window part of a stop whose wall command answered r.
    int FinishStopStream(int wnd, int screen, const std::string& nodeId, int r);
    // The window part of a stop whose wall command, sent while the window showed the video that
    // started as starts, answered r. Another video put on the window meanwhile (another client's, told
    // by the wall: following it told the host of this stop) stays with its stream; a window emptied
    // meanwhile (the wall's own notice of the stop) was told there. *taken: the former.
    int FinishStopSince(int wnd, int screen, const std::string& nodeId, unsigned starts, int r, bool* taken);
    // The window part of a stop ask sent the wall, on a window still showing what was stopped: a
    // recording's local play stops (the wall has ended it), another video ends as FinishStopStream
    // with the wall's answer.
    int FinishAskedStop(const SPlatformAsk& ask);
    // Closes the client video the window showed as nodeId; with onlyAt, only while the window's starts
    // are still that (another video put there since replaced that stream itself).
    void CloseWndClientVideo(int screen, int wnd, const std::string& nodeId, std::optional<unsigned> onlyAt);
    // Tells the host the window's video nodeId stopped (r: the wall's answer).
    void TellWndStopped(int screen, int wnd, const std::string& nodeId, int r);
    // A wall notice's stop or open of the window, followed only while the window shows what the notice
    // handler looked at (starts) and no command of this client sent after the notice came (sent) stands.
    void FollowWallStop(int screen, int wnd, unsigned sent, unsigned starts);
    // Reconnects the window's stream (it failed before the window took it).
    void StartWndReconnect(int screen, int wnd);
    // The client video of a window whose request step was not taken, opened off the GUI thread.
    void OpenUntakenClientVideo(const SPlatformAsk& ask);
    // The last step of a recording's start on the window: its bar plays once the wall took it.
    int FinishRecordOpen(SPlatformAsk& ask);
    // Puts the notice's video on the window (a recording there is stopped first, on the GUI thread):
    // the window's starts then, for the client video's open, or nothing when the window is not followed.
    std::optional<unsigned> FollowWallOpen(int screen, int wnd, unsigned sent, unsigned starts,
                                           const std::string& nodeId, int streamKind);
    // Whether the window still shows a notice's video: nothing of this client's since.
    bool WndStillFollows(int screen, int wnd, const SFollowedNotice& followed);
    // Queues a stream push on its screen's worker; false (the push freed) when the pool has stopped.
    bool QueueSynTask(std::unique_ptr<MatrixDataSynTask> task);
    // The window part of an open whose wall command answered r; 0 when the client video is next.
    int FinishOpenStream(int wnd, int screen, const std::string& nodeId, int r);
    // The parts of the control request and of the release after the platform answered r.
    int FinishCtrlRequest(int vmsId, int r);
    int FinishRelease(int r);
    // Selects the window that already shows the recording: whether one did.
    bool SelectShownRecord(const std::string& nodeId, const std::string& fileId);
    // The steps of OperRecordReq and of a record stop asked from a host thread.
    int OperRecordStep(int recordMode, int screen, int wnd, const std::string& fileId,
                       const std::string& nodeId, const std::string& begin, const std::string& end,
                       int recordValue, SPlatformAsk& ask);
    int RecordStopStep(int screen, int wnd, SPlatformAsk& ask);
    // The count of videos put on the wall window (CMatrixVidoWnd::GetStarts), 0 without one.
    unsigned WndStarts(int screen, int wnd);
    // Whether the wall window ask looked at shows another video (or none) since.
    bool WndChangedSince(const SPlatformAsk& ask);
    // Whether it shows another video since; one emptied meanwhile does not count.
    bool WndTakenSince(const SPlatformAsk& ask);
    bool WndTakenSince(int screen, int wnd, unsigned starts);
    // The record bar of a window (under m_screensLock), or null.
    CMatrixRecordTool* RecordToolAt(int screen, int wnd);
    // Posts to the dialog's window from any thread; false when there is none (any more).
    bool PostToSelf(UINT message, WPARAM wParam, LPARAM lParam);
    void ShowPreemptOffer(MatrixCtrlRightInfo* info);
    void DismissCtrlRightDlg();
    void DoResetByLockNotify(int vmsId);
    // The control ends as the move of the wall's lock to another user ends it (GUI thread): the
    // host hears the release, no unlock is sent, and the wall is asked for again.
    void EndControlByLockMove();
    // GUI thread: the dialog's own request for the same wall again after the lock moved. The
    // platform is asked on the dialog's worker; the answer is applied while no release came since.
    void AskCtrlAgain();
    void ResetSplicing();
    // The close's release of the wall: the splicer at once, the platform's part on a worker.
    void ReleaseWallLater();
    // Releases the keyboards and the keyboard SDK, when a request started them.
    void ReleaseKeyBoards();
    // Stops the client-video worker without waiting for it (it may be in a play that waits for the
    // platform): joined when it has ended, else left to end. With detach the dialog is going.
    void StopClientVideoWorker(bool detach = false);
    // The first steps of the teardown: the wall windows' videos close and the workers stop.
    void StopWallWork();
    // Closes the client stream of each window whose open is under way off the GUI thread, which
    // cuts that open.
    void CutWndOpens();
    void EmptyLayout();
    // Sends a result record's notification (when the host callback and user are set) and logs it.
    void SendWndResult(const char* action, const char* logText, int code, int screen, int wnd,
                       const std::string& nodeId);
    void SendHostJson(const char* action, int code, const Json::Value& data);
    void SendServiceMessage(int code);
    // The window's wall service, decoder or screen refuses a stream (its code, 0: none); an offline
    // service is told to the host.
    int WndServiceRefuses(int screen, int wnd);
    // Registers the first-frame notice of the surface; the token is the dialog's until it goes.
    void RegisterFrameNotify(HWND surface);
    // Negative indexes: the selected window when it is free, else the first free one, else the
    // selected one after all.
    void PickWnd(int& screen, int& wnd);
    // Selected screen and window for arguments of 0 or less.
    void DefaultIndexes(int& screen, int& wnd);

    // Releases answered (GUI thread): a control request out across one gives way to it. A move of
    // the wall's lock to another user counts as one.
    unsigned m_nReleases = 0;
    // m_nReleases as the last move of the lock left it: a request out across that move gives way
    // without giving back a grant, which the platform took back itself.
    unsigned m_nLockMovedAt = 0;
    // Moves of the wall's lock told while no control was held (GUI thread). A take out across one
    // was granted before the move (the notice comes behind the grant): the platform took that grant
    // back, so the take ends as the move ends a held control.
    unsigned m_nMovesUnheld = 0;
    unsigned m_nPanelTakeMoves = 0;  // m_nMovesUnheld when the preemption panel's take went out
    // m_nReleases when the dialog last asked for the wall by itself: an offer of that request that
    // comes after a later release is dropped.
    unsigned m_nAutoAskAt = 0;
    // The lock went to another user and no grant came since: neither a release nor the close
    // gives the wall back to the platform again.
    std::atomic<bool> m_bLockMoved{false};
    // A grant came and no release or move of the lock since: only then does a move of the lock end
    // the control.
    std::atomic<bool> m_bCtrlHeld{false};
    // The dialog's own request for the wall again (the newest), shared with its answer, which may
    // come after the dialog went.
    std::shared_ptr<SOwnCtrlAsk> m_ownAsk;
    // The preemption panel's take (the newest), shared with its answer in the same way.
    std::shared_ptr<SOwnCtrlAsk> m_takeAsk;
    // GUI thread, where a release or the close decides about the unlock: marks the dialog's own
    // request and the panel's take as outlived and answers whether the wall's lock is this
    // client's to give back.
    bool EndOwnCtrlAsk();
    // The control request's round that gives back a grant that came after a release.
    static constexpr int kCtrlStageUndoGrant = 1;
    std::atomic<HWND> m_hPostWnd{nullptr};  // the window while it exists, for other threads
    std::atomic<DWORD> m_dwGuiThread{0};    // the thread that made the window
    std::mutex m_synTaskLock;
    std::set<MatrixDataSynTask*> m_synTasks;  // queued stream pushes not yet run
    std::mutex m_frameLock;
    std::set<HWND> m_framesCredited;  // surfaces whose first frame was told since their notice was set
};

// Frees the heap record of a TV-wall state message (WM_ZV_MATRIX_SVR_STATE, _SLAVE_STATE,
// _DECODER_STATE); other messages are left alone. The sender calls it when its post fails.
void FreeMatrixStateRecord(UINT message, WPARAM record);

}  // namespace ZV_Matrix_Moudle
