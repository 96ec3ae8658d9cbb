/*
 * Runs one video pane of the live container, turning window messages and direct calls into SDK
 * calls and JSON notices to the host. A stream switch closes the running video, marks the pane as
 * connecting, and hands a shared request to the container, whose worker fetches the address and
 * opens the stream before the result returns to the pane. Such answers arrive late, so
 * m_nVideoSerial, m_nCloseSerial, m_nStreamsClosed and the open ticket decide whether they still
 * belong to the pane. The display record m_info is shared with the decoder thread and is guarded
 * by its own m_lock. Closing has two layers: CloseVideo deals with replay, reconnect, recording
 * and notices, while CloseStream deals with the SDK stream and the pane's state.
 */
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"

#include <cstring>
#include <memory>

#include "HostNotify.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVJson.h"
#include "ZVLiveMoudle/LiveMonitor/LivePaneAttachments.h"
#include "ZVLiveMoudle/LiveMonitor/LiveVideoToolBar.h"
#include "ZVLiveMoudle/LiveMonitor/PictInPictWnd.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/ShareFunc.h"
#include "common_ui/WndMessages.h"

namespace ZV_Live_Moudle {

using ZV_Common_Ui::SURFACE_FAILED;
using ZV_Common_Ui::SURFACE_IDLE;
using ZV_Common_Ui::SURFACE_PLAYING;

std::atomic<int> g_nMatrixCtrlID{0};

CRealPlaySubDlg::CRealPlaySubDlg(int index) : CVideoPlaySubBaseDlg(IDD_REALPLAY_SUB) {
    m_nPaneIndex = index;
    // Both events are auto-reset and start unsignalled, so one signal releases one wait and a wait
    // begun before any signal blocks.
    m_hReconnectStop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hReconnectDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Shared, not owned outright: each request keeps its own reference, so a worker can still
    // check its ticket after the pane is destroyed.
    m_opening = std::make_shared<SPaneOpening>();
}

unsigned CRealPlaySubDlg::IssueOpenTicket() {
    return m_opening->NewTicket();
}

bool CRealPlaySubDlg::OpenTicketWanted(unsigned ticket) {
    return m_opening->Wants(ticket);
}

CRealPlaySubDlg::~CRealPlaySubDlg() {
    // The worker touches the pane: it ends before anything goes.
    StopReconnect();
    if (m_hReconnectStop) CloseHandle(m_hReconnectStop);
    if (m_hReconnectDone) CloseHandle(m_hReconnectDone);
    {
        // The lock keeps the overlay from being freed while a decoder's AR callback that holds the
        // lock is using it.
        CAutoMutex guard(&m_arLock);
        m_pAR.reset();
    }
    m_pReplay.reset();
    // m_pPipWnd may be a second pointer to the same window; it is cleared first so that it does
    // not outlive the object deleted below.
    if (m_pPipWnd == m_pPip) m_pPipWnd = nullptr;
    delete m_pPip;
    m_pPip = nullptr;
}

CLiveVideoToolBar* CRealPlaySubDlg::ToolBar() const {
    // Null both when there is no bar and when the bar is of another type, so callers test the
    // result before use.
    return dynamic_cast<CLiveVideoToolBar*>(m_pToolBar);
}

void CRealPlaySubDlg::CreateToolBar() {
    // A repeated create message must not replace the bar that exists.
    if (m_pToolBar) return;
    auto* bar = new CLiveVideoToolBar(this);
    m_pToolBar = bar;
    if (!bar->CreateBar()) return;
    // Over the video: siblings made later lie below the surface.
    bar->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool CRealPlaySubDlg::IsLocalRecording() {
    CAutoMutex guard(&m_info.m_lock);
    return m_info.nLocalRecord != 0;
}

void CRealPlaySubDlg::CreateVideoStatic() {
    auto* surface = new CRealPlayStatic;
    surface->m_pPaneDlg = this;
    // The control id steps by four per pane, which keeps the ids of different panes apart: index 0
    // gives 80000, index 3 gives 80012.
    surface->Create(L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_NOTIFY, CRect(5, 5, 15, 15),
                    this, static_cast<UINT>(m_nPaneIndex * 4 + 80000));
    surface->ShowWindow(SW_SHOW);
    m_pSurface = surface;
}

CRealPlayStatic* CRealPlaySubDlg::Surface() const {
    // The unchecked cast relies on CreateVideoStatic storing a CRealPlayStatic in m_pSurface; a
    // null pointer stays null.
    return static_cast<CRealPlayStatic*>(m_pSurface);
}

CRealPlayDlg* CRealPlaySubDlg::Container() const {
    return dynamic_cast<CRealPlayDlg*>(m_pContainer);
}

HWND CRealPlaySubDlg::PlayHandle() const {
    return m_pSurface ? m_pSurface->m_hWnd : nullptr;
}

void CRealPlaySubDlg::SetDispStatus(int status) {
    // The status is kept twice, on the surface and in the record. FirstImageFrame comes here on
    // the decoder thread, hence the lock around the record.
    if (m_pSurface) m_pSurface->SetState(status);
    CAutoMutex guard(&m_info.m_lock);
    m_info.playState = status;
}

void CRealPlaySubDlg::ClearRecord() {
    m_info.Reset();
    if (m_pSurface) m_pSurface->SetState(SURFACE_IDLE);
    // The road goes with the video: the pane's next video brings its own.
    m_bOpenedBySS = false;
    m_nSSLoginHandle = 0;
}

// ---- stream switches ----

void CRealPlaySubDlg::BeginVideo(int streamType, const std::string& nodeId, int reqType, int optionFlag) {
    // Moving the serial makes the answer to any earlier request for this pane stale:
    // AskStreamThenOpen compares it before it applies a result.
    ++m_nVideoSerial;
    {
        CAutoMutex guard(&m_info.m_lock);
        m_info.channelAbility = optionFlag ? 1 : 0;
        m_info.playState = ZV_Common_Ui::SURFACE_CONNECTING;
        m_info.nodeId = nodeId;
        m_info.videoReqType = reqType;
        m_info.nStreamType = streamType;
    }
    // The surface is updated after the record's lock is released; a missing tree leaves the node
    // attribute at 0.
    if (m_pSurface) {
        m_pSurface->SetState(ZV_Common_Ui::SURFACE_CONNECTING);
        CTreeDataHolder* tree = CTreeDataMgt::GetInstance();
        m_pSurface->m_nNodeAttr = tree ? tree->GetNodeIntAttr(nodeId) : 0;
    }
}

void CRealPlaySubDlg::FinishSwitch(int rc, bool replay) {
    CLIENT_TRACE(1, ZV_A("%d 播放实时流"), m_nPaneIndex);
    // The first-frame callback is registered only for a stream that opened. The pane goes along as
    // the user value, which is how RealPlayImageFrameNotify finds it again.
    if (rc == 0) {
        CLIENT_TRACE(1, ZV_A("%d 设置第一帧回调函数"), m_nPaneIndex);
        ROZediv_SDK_SetImageFrameNotify(PlayHandle(), RealPlayImageFrameNotify, this);
    }
    // A failed open takes the pane from connecting back to idle. The repaint is posted in either
    // case.
    if (rc != 0)
        ClearRecord();
    else if (replay)
        InitReplay();
    PostMessage(WM_ZV_PANE_REFRESH, 0, 0);
}

int CRealPlaySubDlg::SwitchStream(int streamType) {
    int current;
    std::string node;
    {
        // Both fields are copied under one lock so that they belong to the same video. The lock is
        // released before CloseVideo, which runs host notices and takes it again.
        CAutoMutex guard(&m_info.m_lock);
        current = m_info.nStreamType;
        node = m_info.nodeId;
    }
    // An empty pane, or one already playing the wanted type, counts as done: asking for 1 while 1
    // plays returns 0 without closing anything.
    if (node.empty() || current == streamType) return 0;
    CRealPlayDlg* c = Container();
    if (!c || c->m_bDestroying) return MD_WND_NOT_FOUND;
    CLIENT_TRACE(1, streamType == 1 ? ZV_A("窗口%d当前码流切换为主码流") : ZV_A("窗口%d当前码流切换为子码流"),
                 m_nPaneIndex);
    // The close ends the replay and forgets the road; the reopened stream keeps both.
    const bool replay = m_bReplayReady;
    const bool bySS = m_bOpenedBySS;
    const int ssHandle = m_nSSLoginHandle;
    const int deviceType = m_pSurface ? m_pSurface->m_nDeviceType : 0;
    const unsigned serial = m_nVideoSerial;
    // This switch's own close raises the count by exactly one. If it was 4, then 5 is expected
    // afterwards, and 6 means the host closed the pane once more from inside the notices.
    const unsigned closes = m_nCloseSerial;
    CloseVideo();
    // The host filled the pane again, or closed it, from inside the close's notices: that stays.
    if (m_nVideoSerial != serial || m_nCloseSerial != closes + 1) return MD_PANE_TAKEN;
    m_bOpenedBySS = bySS;
    m_nSSLoginHandle = ssHandle;
    int option = 0;
    // Only stream type 1 looks up the option, at chnAbility[0].optList[0].optAbility in the node's
    // attributes. Each level is checked for its type first, so a missing or differently shaped one
    // leaves the option at 0. The text "1" gives 1, while "0" or text that is not a number gives
    // 0.
    if (streamType == 1) {
        CTreeDataHolder* tree = CTreeDataMgt::GetInstance();
        Json::Value ability;
        if (tree && ReadJsonText(tree->GetNodeAttr(node).c_str(), ability) && ability.isObject()) {
            const Json::Value& chn = ability["chnAbility"];
            if (chn.isArray() && !chn.empty() && chn[0].isObject()) {
                const Json::Value& opts = chn[0]["optList"];
                if (opts.isArray() && !opts.empty() && opts[0].isObject() && opts[0]["optAbility"].isString())
                    option = atoi(opts[0]["optAbility"].asCString()) != 0 ? 1 : 0;
            }
        }
    }
    BeginVideo(streamType, node, ZV_Common_Ui::VIDEO_REQ_HOST, option);
    // Held by both the worker step and the GUI step, so the openRc written by the first is still
    // there for the second.
    auto ask = std::make_shared<SLiveVideoReq>();
    ask->nodeId = node;
    ask->streamType = streamType;
    ask->bySS = bySS;
    ask->ssHandle = ssHandle;
    ask->deviceType = deviceType;
    // The callback captures the request and the replay flag but not this pane; the pane is passed
    // in once it has been found again and checked.
    AskStreamThenOpen(ask, [ask, replay](CRealPlaySubDlg& pane) {
        pane.FinishSwitch(ask->openRc, replay);
    });
    return 0;
}

bool CRealPlaySubDlg::AskStreamThenOpen(const std::shared_ptr<SLiveVideoReq>& ask,
                                        std::function<void(CRealPlaySubDlg&)> open) {
    CRealPlayDlg* c = Container();
    if (!c || c->m_bDestroying || c->m_bReleased) return false;
    // Copied now, at the time of asking, so that the answer can be compared with the pane's state
    // when it arrives.
    const int index = m_nPaneIndex;
    const unsigned started = m_nVideoSerial;
    const unsigned closed = m_nCloseSerial;
    // The open follows the address on the worker; only the pane's taking of the stream comes back.
    ask->opening = m_opening;
    ask->openTicket = IssueOpenTicket();
    // The window and surface are read here, on the GUI thread, so the worker works from the
    // request and need not reach into the pane.
    ask->openWindow = PlayHandle();
    ask->openSurface = m_pSurface;
    c->AskPlatformThenApply(
        [ask] {
            FetchLiveStream(*ask);
            OpenLiveStream(*ask);
        },
        [c, index, started, closed, ask, open = std::move(open)] {
            // The pane is looked up by index instead of being captured, and a null result drops
            // the answer.
            CRealPlaySubDlg* pane = c->LivePane(index);
            // A moved video serial means another video was started, and a moved close serial means
            // the pane was closed. The ticket also catches a stream withdrawn by CloseStream
            // alone, which does not touch m_nCloseSerial.
            if (!pane || pane->m_nVideoSerial != started || pane->m_nCloseSerial != closed ||
                !pane->OpenTicketWanted(ask->openTicket))
                return;
            open(*pane);
        });
    return true;
}

int CRealPlaySubDlg::StartMainStream() {
    return SwitchStream(1);
}
int CRealPlaySubDlg::StartSubStream() {
    return SwitchStream(2);
}

// ---- close ----

std::shared_ptr<const unsigned> CRealPlaySubDlg::MarkAskWaiting() {
    // Marks whose requests have finished are removed at each new ask, which keeps the list from
    // growing.
    std::erase_if(m_asksWaiting, [](const std::weak_ptr<const unsigned>& w) { return w.expired(); });
    // The mark's value is the close count at the time of asking, and its lifetime is the waiting
    // itself. The pane keeps only a weak reference, so the request alone decides when the wait
    // ends.
    auto mark = std::make_shared<const unsigned>(m_nCloseSerial);
    m_asksWaiting.push_back(mark);
    return mark;
}

bool CRealPlaySubDlg::AskWaitsSinceClose() {
    // A mark of 3 matches while the count is 3. After a close makes it 4, that request no longer
    // counts as waiting, even if its mark is still alive.
    for (const std::weak_ptr<const unsigned>& w : m_asksWaiting)
        if (const std::shared_ptr<const unsigned> at = w.lock(); at && *at == m_nCloseSerial) return true;
    return false;
}

int CRealPlaySubDlg::CloseVideo() {
    // A request still waiting for the platform gives way to the close when it comes back: the close
    // cancelled it, though nothing is in the pane yet.
    const bool cancels = AskWaitsSinceClose();
    // The host hears of the close once it is over: a video it starts in the pane from inside the
    // notices is not closed with the old one.
    ++m_nCloseSerial;
    // Taken before CloseStream clears the record, since the notices below must name the node that
    // was closed.
    const std::string node = m_info.GetNodeID();
    ClearReplayState();
    // The worker ends before the stream is closed, or it could try to bring back the very video
    // being closed.
    StopReconnect();
    // EndLocalRecord clears the member, so the path is copied for the notice. The recording is
    // stopped while its stream is still open.
    const std::string recordPath = m_strLocalRecordPath;
    const int recordRc = recordPath.empty() ? 0 : EndLocalRecord();
    const int rc = CloseStream();
    // A pane with no stream to close is not told as a failed stop. One that showed a node (its open
    // still asked for, or failed) was cleared by the close, which the host is answered as well.
    const int told = rc == VMS_NO_CHANNEL ? 0 : rc;
    if (CRealPlayDlg* c = Container()) c->NotifyPaneResult(told, "StopVideo", m_nPaneIndex, node);
    if (!recordPath.empty()) NotifyLocalRecord("StopLocalRecord", recordRc, recordPath, node);
    // With no node and no waiting request the caller gets the raw result, so closing an empty pane
    // can return VMS_NO_CHANNEL. If a node was shown or a request was cancelled, that code becomes
    // 0.
    return node.empty() && !cancels ? rc : told;
}

int CRealPlaySubDlg::CloseStream() {
    CLiveVideoToolBar* bar = ToolBar();
    // Marks and zoom are reset before the SDK is called, so they are gone even when the close
    // fails and the pane is kept.
    if (CRealPlayStatic* s = Surface()) {
        s->m_bLocalRecordMark = false;
        s->m_bServerRecordMark = false;
        if (bar) bar->m_bZoomOn = false;
        s->EndZoom();
    }
    // An open under way off the GUI thread is not waited for: its thread sees the ticket gone and
    // closes what it opened.
    const int rc = m_opening->Withdraw() ? ROZediv_SDK_CloseRealVideo(PlayHandle()) : 0;
    // Separates first pictures of the old stream from those of the next. One posted at count 2 is
    // dropped by NotifyFirstFrame once this has made the count 3.
    ++m_nStreamsClosed;
    if (bar) {
        bar->m_bRecording = false;
        bar->m_bReplayOn = false;
        bar->m_bZoomOn = false;
    }
    // A pane with no stream (its open withdrawn before it began, or failed) is cleared as well: it
    // must not stay "connecting" with nothing behind it.
    if (rc != 0 && rc != VMS_NO_CHANNEL &&
        (m_pSurface ? m_pSurface->GetState() : m_info.GetPlayState()) != SURFACE_FAILED)
        return rc;
    // Reached on success, on VMS_NO_CHANNEL, and on any other error if the pane already shows as
    // failed. Any other failed close has returned above with the record intact.
    ClearRecord();
    if (m_pToolBar) HideToolBarIfOutside(1);
    DisableAR();
    // The pane may have no window at this point, so posting and resizing are both guarded.
    if (m_hWnd) PostMessage(WM_ZV_PANE_REFRESH, 0, 0);
    // A kept ratio belongs to the closed picture. The size goes back to 1 by 1, the same values
    // SetVideoRatio(0) sets, so the next video starts without it.
    if (m_bKeepRatio) {
        if (bar) {
            bar->SetRatioTip(L"原始比例");
            bar->m_bNativeRatio = false;
        }
        m_bKeepRatio = false;
        m_nPicWidth = 1;
        m_nPicHeight = 1;
        if (m_hWnd) {
            CRect rc2;
            GetClientRect(&rc2);
            ResizeVideo(rc2.Width(), rc2.Height());
        }
    }
    if (m_bPipOn) ClosePip();
    return rc;
}

void CRealPlaySubDlg::FirstImageFrame() {
    // Runs on the decoder thread, so the host notice is left to the GUI thread through a posted
    // message. The message carries the current count of closed streams, by which NotifyFirstFrame
    // can tell whether the picture is out of date.
    SetDispStatus(SURFACE_PLAYING);
    ::PostMessageW(m_hWnd, WM_ZV_FIRST_FRAME, m_nStreamsClosed.load(), 0);
    CLIENT_TRACE(1, ZV_A("%d收到第一帧回调"), m_nPaneIndex);
}

// ---- file names ----

std::string CRealPlaySubDlg::NameNode() {
    // While a replay is shown, captures are named after the replayed node; without one, or if its
    // node is unknown, after the live node.
    return ReplayShown() && !m_strReplayNode.empty() ? m_strReplayNode : m_info.GetNodeID();
}

std::string CRealPlaySubDlg::DefaultCapturePath() {
    return MakeMediaPath(CZVConfigFile::GetInstance()->GetCaptureSavePath(), NameNode(), LocalStamp(false),
                         ".jpg");
}

std::string CRealPlaySubDlg::BurstCapturePath() {
    // The burst's name becomes a folder below the capture path, which is why it goes through
    // CleanFileNamePart first.
    return MakeMediaPath(
        CZVConfigFile::GetInstance()->GetCaptureSavePath() + "/" + CleanFileNamePart(m_strBurstName),
        NameNode(), LocalStamp(true), ".jpg");
}

std::string CRealPlaySubDlg::LocalRecordPath() {
    // Uses the live node even while a replay is shown, because StartLocalRecord records the live
    // window.
    return MakeMediaPath(CZVConfigFile::GetInstance()->GetSavePath(), m_info.GetNodeID(), LocalStamp(false),
                         ".qrf");
}

// ---- captures, recording, colour ----

int CRealPlaySubDlg::CapturePicture(const char* path) {
    const std::string target = path && *path ? std::string(path) : DefaultCapturePath();
    const int rc = ROZediv_SDK_StreamCapture(PlayHandle(), target.c_str());
    CRealPlayDlg* c = Container();
    bool send;
    // In full screen the container's m_nPscpFlag decides whether the host is told. Otherwise each
    // capture is told, except while the tool bar's burst mode is on.
    if (c && c->IsFullScreen())
        send = c->m_nPscpFlag != 0;
    else
        send = !(ToolBar() && ToolBar()->m_bBurstOn);
    if (send) NotifyCapture(rc, target);
    return rc;
}

int CRealPlaySubDlg::StartLocalRecord() {
    // A non-empty path is the sign of a running recording. A second start returns 0 and sends no
    // notice.
    if (!m_strLocalRecordPath.empty()) return 0;
    m_strLocalRecordPath = LocalRecordPath();
    const int rc = CVideoSDKMgt::GetInstance()->SDK_StartLocalRecord(
        PlayHandle(), m_strLocalRecordPath.c_str(), m_info.GetNodeID().c_str());
    if (rc == 0) {
        CAutoMutex guard(&m_info.m_lock);
        m_info.nLocalRecord = 1;
    }
    if (rc == 0 && Surface()) Surface()->m_bLocalRecordMark = true;
    if (rc == 0)
        if (CLiveVideoToolBar* bar = ToolBar()) {
            bar->SetRecordTip(L"停止本地录像");
            bar->m_bRecording = true;
        }
    // Sent before the path is cleared, so that a failed start still reports the file it tried to
    // write.
    NotifyLocalRecord("StartLocalRecord", rc, m_strLocalRecordPath, m_info.GetNodeID());
    // Without this, the next start would take the failed one for a running recording and do
    // nothing.
    if (rc != 0) m_strLocalRecordPath.clear();
    return rc;
}

int CRealPlaySubDlg::StopLocalRecord() {
    // EndLocalRecord empties the member, so the notice needs this copy.
    const std::string path = m_strLocalRecordPath;
    const int rc = EndLocalRecord();
    NotifyLocalRecord("StopLocalRecord", rc, path, m_info.GetNodeID());
    return rc;
}

int CRealPlaySubDlg::EndLocalRecord() {
    const int rc = ROZediv_SDK_StopLocalRecord(PlayHandle());
    // The record, the surface mark and the tool bar change together, and only when the SDK reports
    // that the recording stopped.
    if (rc == 0) {
        {
            CAutoMutex guard(&m_info.m_lock);
            m_info.nLocalRecord = 0;
        }
        if (Surface()) Surface()->m_bLocalRecordMark = false;
        if (CLiveVideoToolBar* bar = ToolBar()) {
            bar->SetRecordTip(L"开始本地录像");
            bar->m_bRecording = false;
        }
    }
    m_strLocalRecordPath.clear();
    return rc;
}

int CRealPlaySubDlg::SetRecordMark(int on, int mark) {
    CRealPlayStatic* s = Surface();
    if (!s) return 0;
    // Mark 0 selects the local flag and 1 the server flag. Any other mark writes nothing and only
    // repaints. Only on == 1 sets the flag; every other value clears it.
    std::atomic<bool>& flag = mark == 0 ? s->m_bLocalRecordMark : s->m_bServerRecordMark;
    if (mark == 0 || mark == 1) flag = on == 1;
    s->Invalidate();
    return 0;
}

int CRealPlaySubDlg::GetColor(const std::string& nodeId, int region, int mode) {
    // An unknown mode is refused before the SDK is called, and the host gets no notice of it.
    if (mode != 0 && mode != 1) return VMS_BAD_ARGUMENT;
    char text[256];
    memset(text, 0, sizeof text);
    const int rc =
        CVideoSDKMgt::GetInstance()->SDK_GetLocalDevColor(nodeId.c_str(), PlayHandle(), region, text, mode);
    // Ends the text within the buffer even if the SDK filled all 256 bytes.
    text[sizeof text - 1] = '\0';
    NotifyColor("GetColor", rc, text);
    return rc;
}

int CRealPlaySubDlg::SetColor(const std::string& nodeId, int region, int brightness, int contrast,
                              int saturation, int hue, int store) {
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    int rc = sdk->SDK_SetLocalDevColor(nodeId.c_str(), PlayHandle(), region, brightness, contrast, saturation,
                                       hue, store);
    // A shown replay has its own window, so the same values are applied there too and the two
    // pictures match.
    if (ReplayShown())
        if (const HWND replay = m_pReplay->Window())
            rc = sdk->SDK_SetLocalDevColor(nodeId.c_str(), replay, region, brightness, contrast, saturation, hue,
                                           store);
    NotifyColor("SetColor", rc, "");
    return rc;
}

int CRealPlaySubDlg::SetVideoRatio(int keep) {
    if (keep == 0) {
        m_nPicWidth = 1;
        m_nPicHeight = 1;
        m_bKeepRatio = false;
    } else if (keep == 1) {
        int w = 0, h = 0;
        // Here a nonzero result together with two positive sizes is taken as a valid picture size.
        // A 1920 by 1080 picture is stored as such; anything else falls back to 1 by 1.
        if (ROZediv_SDK_GetPictureResolution(PlayHandle(), &w, &h) != 0 && w > 0 && h > 0) {
            m_nPicWidth = w;
            m_nPicHeight = h;
        } else {
            m_nPicWidth = 1;
            m_nPicHeight = 1;
        }
        m_bKeepRatio = true;
    }
    // The layout is redone for every value, so a keep other than 0 or 1 changes no setting but
    // still resizes the video.
    CRect rc;
    GetClientRect(&rc);
    ResizeVideo(rc.Width(), rc.Height());
    return 0;
}

int CRealPlaySubDlg::PTZControl(int command, int parameter) {
    // An idle pane has no camera to steer and answers 0 without an SDK call. The surface's state
    // is preferred, and the record's is used when there is no surface.
    if ((m_pSurface ? m_pSurface->GetState() : m_info.GetPlayState()) == SURFACE_IDLE) return 0;
    return CVideoSDKMgt::GetInstance()->SDK_PTZControl(m_info.GetNodeID().c_str(), command, parameter,
                                                       ZV_Common_Ui::kPtzSpeed, nullptr);
}

void CRealPlaySubDlg::PushToWall() {
    if (g_nMatrixCtrlID.load() > 0) {
        // Posted, so the parent handles the push after this call has returned.
        if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageW(parent, WM_ZV_PUSH_TO_WALL, m_nPaneIndex, 0);
        return;
    }
    NotifyOcxMessage(0, "电视墙尚未登录,是否切换到电视墙进行登录?");
}

// ---- host notifications ----

void CRealPlaySubDlg::SendPaneMessage(int code, const char* action, Json::Value data) {
    // Names the node now in the record. CloseVideo's recording notice uses the other overload,
    // because by then the record has been cleared.
    SendPaneMessage(code, action, std::move(data), m_info.GetNodeID());
}

void CRealPlaySubDlg::SendPaneMessage(int code, const char* action, Json::Value data,
                                      const std::string& node) {
    CRealPlayDlg* c = Container();
    // Once the container is released the host is no longer called. Without a container the message
    // still goes out, with an empty control id.
    if (c && c->m_bReleased) return;
    data["nIndex"] = m_nPaneIndex;
    data["szNodeID"] = node;
    SendHostMessage(code, c ? c->m_strOcxId.c_str() : "", action, data);
}

void CRealPlaySubDlg::NotifyFirstFrame(unsigned stream) {
    // Drawn by a stream the pane closed since: the picture of the one it plays now is told on its own.
    if (stream != m_nStreamsClosed.load()) return;
    Json::Value data(Json::objectValue);
    {
        // State, node and copied fields are read under one lock so that they describe the same
        // video. The message is sent after the lock is released.
        CAutoMutex guard(&m_info.m_lock);
        const int status = m_pSurface ? m_pSurface->GetState() : m_info.playState;
        // Posted by a video that was closed (or replaced) before it was handled: not this pane's now.
        if (status != ZV_Common_Ui::SURFACE_PLAYING || m_info.nodeId.empty()) return;
        data["dispStatus"] = status;
        data["localRecord"] = m_info.nLocalRecord;
        data["videoReqType"] = m_info.videoReqType;
    }
    SendPaneMessage(0, "FirstImageFrame", data);
}

void CRealPlaySubDlg::NotifySelDisp() {
    Json::Value data(Json::objectValue);
    {
        // The lock covers only the copying; the window attribute and the send come after it.
        CAutoMutex guard(&m_info.m_lock);
        data["dispStatus"] = m_pSurface ? m_pSurface->GetState() : m_info.playState;
        data["localRecord"] = m_info.nLocalRecord;
        data["videoReqType"] = m_info.videoReqType;
        data["nLockStatus"] = m_info.lockStatus;
    }
    data["szWndAttribute"] = GetWndAttribute();
    SendPaneMessage(0, "SelDisp", data);
}

void CRealPlaySubDlg::NotifyCapture(int result, const std::string& path) {
    Json::Value data(Json::objectValue);
    data["picPath"] = path;
    SendPaneMessage(result, "CapturePicture", data);
}

void CRealPlaySubDlg::NotifyLocalRecord(const char* action, int result, const std::string& path,
                                        const std::string& node) {
    Json::Value data(Json::objectValue);
    data["szLocalRecordPath"] = path;
    SendPaneMessage(result, action, data, node);
}

void CRealPlaySubDlg::NotifyColor(const char* action, int result, const std::string& colour) {
    Json::Value data(Json::objectValue);
    data["colorParam"] = colour;
    SendPaneMessage(result, action, data);
}

void CRealPlaySubDlg::NotifyCasesMessage() {
    SendPaneMessage(0, "CasesMessageSend", Json::Value(Json::objectValue));
}
void CRealPlaySubDlg::NotifyRealTimeVideo() {
    SendPaneMessage(0, "realTimeVideo", Json::Value(Json::objectValue));
}
void CRealPlaySubDlg::NotifyReplayVideo() {
    SendPaneMessage(0, "replayVideo", Json::Value(Json::objectValue));
}

void CRealPlaySubDlg::NotifyOcxMessage(int code, const std::string& description) {
    // Sends directly because this message carries no pane index or node, which SendPaneMessage
    // would add.
    CRealPlayDlg* c = Container();
    if (c && c->m_bReleased) return;
    Json::Value data(Json::objectValue);
    data["description"] = ZV_A(description.c_str());
    SendHostMessage(code, c ? c->m_strOcxId.c_str() : "", "OcxMessage", data);
}

// ---- messages ----

BOOL CRealPlaySubDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Every case ends in break, so the base class also receives each message handled here.
    switch (message) {
        case WM_ZV_PANE_REFRESH:
            if (m_pSurface && m_pSurface->m_hWnd) m_pSurface->Invalidate(TRUE);
            break;
        case WM_ZV_LIVE_RECORD_START:
            StartLocalRecord();
            break;
        case WM_ZV_FIRST_FRAME:
            NotifyFirstFrame(static_cast<unsigned>(wParam));
            break;
        case WM_ZV_CAPTURE_REQ:
            CapturePicture(nullptr);
            break;
        case WM_ZV_LIVE_RECORD_STOP:
            StopLocalRecord();
            break;
        case WM_ZV_VIDEO_RATIO:
            SetVideoRatio(static_cast<int>(lParam));
            break;
        case WM_ZV_CLOSE_PANE_VIDEO:
            // Closes only when lParam is nonzero; with 0 the pane is left as it is.
            if (lParam != 0) CloseVideo();
            break;
        case WM_ZV_TOGGLE_ZOOM:
            if (CRealPlayStatic* s = Surface()) s->ToggleZoom();
            break;
        case WM_ZV_CREATE_LIVE_TOOLBAR:
            CreateToolBar();
            break;
        case WM_ZV_START_RECONNECT:
            // wParam holds the closed-stream count of the stream that failed. If a stream has been
            // closed since, the counts differ and the reconnect is dropped, so a newer video is
            // not disturbed.
            if (static_cast<unsigned>(wParam) == m_nStreamsClosed.load())
                StartReconnect();
            else
                CLIENT_TRACE(1, ZV_A("视频重连,窗口号:%d,异常的码流已关闭,不再重连"), m_nPaneIndex);
            break;
        case WM_ZV_RECONNECT_ATTEMPT:
            RunReconnectAttempt(static_cast<unsigned>(wParam));
            break;
        case WM_ZV_LIVE_REPLAY_SHOW:
            ShowReplay();
            break;
        case WM_ZV_LIVE_REPLAY_INIT:
            InitReplay();
            HideToolBar();
            SetToolBarRegion(2);
            break;
        case WM_ZV_LIVE_REPLAY_CLOSE:
            // A close may arrive when there is no replay; the tool bar is still hidden and its
            // region set again.
            if (m_pReplay) CloseReplay();
            HideToolBar();
            SetToolBarRegion(2);
            break;
        case WM_ZV_AR_DELETE_LABEL:
            DeleteARLabel(static_cast<int>(wParam));
            break;
        case WM_ZV_AR_ON:
            EnableAR();
            break;
        case WM_ZV_AR_OFF:
            DisableAR();
            break;
        case WM_ZV_CLOSE_VIDEO:
            // Despite its name, this message closes only the picture-in-picture; the pane's own
            // video is closed by WM_ZV_CLOSE_PANE_VIDEO.
            ClosePip();
            break;
        case WM_TIMER:
            // Other timer ids are left to the base class. Each tick builds a new path, so the file
            // name carries the time of that capture.
            if (wParam == ZV_Common_Ui::kBurstCaptureTimer) CapturePicture(BurstCapturePath().c_str());
            break;
        default:
            break;
    }
    return CVideoPlaySubBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Live_Moudle

// ---- decoder callbacks (the pane is the user value) ----

void RealPlayImageFrameNotify(int, void* user) {
    // The user value must be a CRealPlaySubDlg pointer, as FinishSwitch passes it: a cast back
    // from void* is valid only to the type that went in.
    if (user) static_cast<ZV_Live_Moudle::CRealPlaySubDlg*>(user)->FirstImageFrame();
}

void RealPlayARLabelCallBack(intptr_t, intptr_t count, intptr_t, const void* labels, void* user) {
    // A callback without a pane or without label data is dropped here, so OnARLabels can rely on a
    // non-null pointer.
    if (user && labels)
        static_cast<ZV_Live_Moudle::CRealPlaySubDlg*>(user)->OnARLabels(labels, static_cast<int>(count));
}

void RealPlayARParamCallBack(intptr_t, const char* param, void* user) {
    // A null text is dropped here for the same reason.
    if (user && param) static_cast<ZV_Live_Moudle::CRealPlaySubDlg*>(user)->OnARParam(param);
}
