#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>

#include <json/json.h>
#include "HostNotify.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVJson.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "ZVLiveMoudle/RealPlayDlg.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "MonideskBase/CpuUsage.h"
#include "common_ui/VideoPlayStatic.h"
#include "common_ui/WndMessages.h"

namespace ZV_Live_Moudle {

using ZV_Common_Ui::SURFACE_CONNECTING;
using ZV_Common_Ui::SURFACE_FAILED;
using ZV_Common_Ui::SURFACE_IDLE;
using ZV_Common_Ui::SURFACE_PLAYING;
using ZV_Common_Ui::VIDEO_REQ_HOST;
using ZV_Common_Ui::VIDEO_REQ_KEPT;
using ZV_Common_Ui::VIDEO_REQ_NONE;
using ZV_Common_Ui::VIDEO_REQ_POLLING;

bool AutoSwitchVerdict(int compute, int cpuAverage, int cpuLimit, int memoryLoad, int memoryLimit) {
    switch (compute) {
        case 1:
            return cpuAverage < cpuLimit;
        case 2:
            return memoryLoad < memoryLimit;
        case 3:
            return cpuAverage < cpuLimit || memoryLoad < memoryLimit;
        case 4:
            return cpuAverage < cpuLimit && memoryLoad < memoryLimit;
        default:
            return true;
    }
}

int MemoryLoadPercent(const char* meminfoPath) {
    FILE* f = std::fopen(meminfoPath, "r");
    if (!f) return -1;
    long long total = -1, available = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long long v = 0;
        if (std::sscanf(line, "MemTotal: %lld", &v) == 1) total = v;
        if (std::sscanf(line, "MemAvailable: %lld", &v) == 1) available = v;
    }
    std::fclose(f);
    if (total <= 0 || available < 0 || available > total) return -1;
    return static_cast<int>((total - available) * 100 / total);
}

unsigned CRealPlayDlg::NewWindowSerial() {
    static std::atomic<unsigned> last{0};
    return ++last;
}

CRealPlayDlg::CRealPlayDlg() : m_hAutoSwitchStop(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {
    m_pPolling = new CLivePollingMgt(this);
    m_cpuSampler = [this] {
        SCpuTimes before{}, after{};
        if (!ReadCpuTimes("/proc/stat", &before)) return 0;
        WaitForSingleObject(m_hAutoSwitchStop, 1000);
        if (!ReadCpuTimes("/proc/stat", &after)) return 0;
        return CpuLoadPercent(before, after);
    };
    m_memorySampler = [] { return MemoryLoadPercent("/proc/meminfo"); };
}

CRealPlayDlg::~CRealPlayDlg() {
    m_pPolling->StopPolling();
    StopAutoSwitch();
    StopPlatformAsker();
    delete m_pPolling;
    m_pPolling = nullptr;
    CloseHandle(m_hAutoSwitchStop);
}

void CRealPlayDlg::SetLoadSamplers(CpuSampler cpu, MemorySampler memory) {
    m_cpuSampler = std::move(cpu);
    m_memorySampler = std::move(memory);
}

void CRealPlayDlg::StopAutoSwitch() {
    m_autoSwitch.Stop();
    SetEvent(m_hAutoSwitchStop);
    m_autoSwitch.Join();
}

// ---- creation ----

void CRealPlayDlg::CreateSubDlg(int count) {
    std::vector<ZV_Common_Ui::CVideoPlaySubBaseDlg*> panes(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 1; i <= count; ++i) {
        auto* pane = new CRealPlaySubDlg(i);
        pane->m_pContainer = this;
        pane->Create(IDD_REALPLAY_SUB, this);
        pane->SetDlgCtrlID(i * 4 + 82000);
        pane->MoveWindow(5, 5, 10, 10);
        panes[static_cast<size_t>(i)] = pane;
    }
    std::vector<ZV_Common_Ui::CVideoPlaySubBaseDlg*> old;
    {
        CAutoRWMutex guard(&m_paneLock, 1);
        old.swap(m_vecPanes);
        m_vecPanes.swap(panes);
    }
    for (auto* pane : old) delete pane;
}

bool CRealPlayDlg::IsSubDlgReady(int count) {
    if (count > m_nMaxPanes) return false;
    CAutoRWMutex guard(&m_paneLock, 0);
    for (int i = 1; i <= count; ++i) {
        const size_t at = static_cast<size_t>(i);
        if (at >= m_vecPanes.size() || !m_vecPanes[at] || !m_vecPanes[at]->m_bCreated) return false;
    }
    return true;
}

BOOL CRealPlayDlg::OnInitDialog() {
    CVideoPlayBaseDlg::OnInitDialog();
    CreateSubDlg(m_nMaxPanes);
    {
        CAutoMutex guard(&m_activeLock);
        m_dwLastActive = GetTickCount();
    }
    ResetEvent(m_hAutoSwitchStop);
    m_autoSwitch.Start(&CRealPlayDlg::AutoSwitchStreamProc, this);
    return TRUE;
}

int CRealPlayDlg::InitMonitorWnd(HWND parent, int windowId, int split, int maxPanes) {
    if (split > maxPanes) return MD_BAD_SPLIT;
    RegisterVideoWndTemplates();
    m_nMaxPanes = maxPanes;
    m_nSplitCount = split;
    CWnd* host = CWnd::FromHandle(parent);
    if (!host || !Create(IDD_REALPLAY, host)) return MD_WND_CREATE_FAILED;
    m_pHostWnd = host;
    m_nWindowId = windowId;
    host->GetClientRect(&m_rcRestore);
    MoveWindow(&m_rcRestore);
    ShowWindow(SW_SHOW);
    // Without a loaded settings file the idle time keeps its default.
    const int idle = SClientIniConfig::GetInstance().nSwitchLimitTime.load();
    if (idle > 0) m_nIdleSeconds = idle;
    return 0;
}

void CRealPlayDlg::StopWorkers() {
    StopAutoSwitch();
    m_pPolling->StopPolling();
    StopPlatformAsker();
    std::lock_guard<std::mutex> guard(m_pollingLock);
    m_pollingCmds.clear();
}

void CRealPlayDlg::ReleaseNow() {
    if (m_bReleased) return;
    // From here on no pane takes a video: a host that asks for one from inside a pane's
    // "StopVideo" would leave it open on a window that goes.
    m_bDestroying = true;
    StopAutoSwitch();
    for (int i = 1; i <= m_nMaxPanes; ++i) CloseVideo(i);
    StopWorkers();
    m_bReleased = true;
    if (m_hWnd) {
        ShowWindow(SW_HIDE);
        EnableWindow(FALSE);
    }
}

void CRealPlayDlg::DestoryMonitorWnd() {
    // A window released earlier has closed its panes then: they are not closed twice.
    ReleaseNow();
    if (m_hWnd) DestroyWindow();
}

int CRealPlayDlg::SetOcxParam(const char* json) {
    Json::Value value;
    std::string ocxId;
    if (ReadJsonText(json, value) && JsonMemberString(value, "ocxID", ocxId)) {
        m_strOcxId = ocxId;
        std::lock_guard<std::mutex> guard(m_pollingLock);
        m_strPollingOcxId = ocxId;
    }
    return 0;
}

// ---- pane accessors ----

CRealPlaySubDlg* CRealPlayDlg::LivePane(int index) {
    return static_cast<CRealPlaySubDlg*>(PaneAt(index));
}

int CRealPlayDlg::GetPaneDispStatus(int index) {
    CRealPlaySubDlg* pane = LivePane(index);
    return pane && pane->m_pSurface ? pane->m_pSurface->GetState() : SURFACE_IDLE;
}

void CRealPlayDlg::PollingPlayingPanes(std::set<int>& out) {
    std::set<int> visible;
    GetPlayingPanes(visible);
    for (int index : visible) {
        const int state = GetPaneDispStatus(index);
        // A pane the tour being replaced still holds stays the tour's, also while its camera fails.
        if (state == SURFACE_CONNECTING || state == SURFACE_PLAYING || GetPaneReqType(index) == VIDEO_REQ_POLLING) out.insert(index);
    }
}

void CRealPlayDlg::SetPaneDispStatus(int index, int status) {
    if (CRealPlaySubDlg* pane = LivePane(index)) pane->SetDispStatus(status);
}

int CRealPlayDlg::GetPaneReqType(int index) {
    CRealPlaySubDlg* pane = LivePane(index);
    return pane ? pane->m_info.GetVideoReqType() : VIDEO_REQ_NONE;
}

void CRealPlayDlg::ResetPane(int index) {
    if (CRealPlaySubDlg* pane = LivePane(index)) pane->ClearRecord();
}

// ---- focus and notifications ----

void CRealPlayDlg::SetFocusIndex(int index, int notify) {
    (void)notify;
    CVideoPlayBaseDlg::SetFocusIndex(index, 1);
    if (index < 1 || index > m_nMaxPanes) return;
    if (CRealPlaySubDlg* pane = LivePane(index)) pane->NotifySelDisp();
}

void CRealPlayDlg::NotifyPaneResult(int code, const char* action, int index, const std::string& nodeId) {
    if (m_bReleased || index < 1 || index > m_nMaxPanes) return;
    Json::Value data(Json::objectValue);
    data["nIndex"] = index;
    data["szNodeID"] = nodeId;
    SendHostMessage(code, m_strOcxId.c_str(), action, data);
}

void CRealPlayDlg::NotifyPaneEvent(const char* action, int index) {
    if (index < 1 || index > m_nMaxPanes) return;
    std::string node;
    NotifyPaneResult(0, action, index, GetNodeIDByIndex(static_cast<unsigned>(index), node));
}

void CRealPlayDlg::NotifyOcxMessage(int code, const std::string& description) {
    if (m_bReleased) return;
    Json::Value data(Json::objectValue);
    data["description"] = ZV_A(description.c_str());
    SendHostMessage(code, m_strOcxId.c_str(), "OcxMessage", data);
}

// ---- requests ----

int CRealPlayDlg::FindFreePane(int focus) {
    if (focus < 1 || focus > m_nMaxPanes) return -1;
    auto isFree = [this](int i) { return GetPaneDispStatus(i) == SURFACE_IDLE && GetPaneReqType(i) != VIDEO_REQ_POLLING; };
    if (isFree(focus)) return focus;
    int n = m_nSplitCount == ZV_Common_Ui::kCustomSplit ? m_nCustomRows * m_nCustomCols : m_nSplitCount;
    if (n > m_nMaxPanes) n = m_nMaxPanes;
    for (int i = 1; i <= n; ++i)
        if (isFree(i)) return i;
    return -1;
}

int CRealPlayDlg::ReqVideo(SLiveVideoReq& req, const std::function<bool()>& stillWanted) {
    const std::string& n = req.nodeId;
    if (n.empty()) return 0;
    // The platform has answered: a close of the pane from now on no longer cancels a wait.
    if (req.fetched) req.waiting.reset();
    if (m_bDestroying) return MD_WND_NOT_FOUND;
    // The window the first step looked at was destroyed, and a new one took its id.
    if (req.fetched && req.windowSerial != m_nWindowSerial) return MD_WND_NOT_FOUND;
    if (req.opened) return TakeOpenedStream(req);
    const int r = req.reqType;
    if (r != VIDEO_REQ_POLLING) {
        for (int i = 1; i <= m_nMaxPanes; ++i) {
            const int type = GetPaneReqType(i);
            // A tour holds the pane asked for: it keeps it, and the host is told that it is taken.
            if (r == VIDEO_REQ_HOST && i == req.index && type == VIDEO_REQ_POLLING) return MD_PANE_TAKEN;
            std::string shown;
            if (type != VIDEO_REQ_POLLING && GetNodeIDByIndex(static_cast<unsigned>(i), shown) == n) {
                if (r != VIDEO_REQ_HOST) return 0;
                CRealPlaySubDlg* pane = LivePane(i);
                const unsigned videos = pane ? pane->m_nVideoSerial : 0, closes = pane ? pane->m_nCloseSerial : 0;
                SetFocusIndex(i, 1);
                // What the host did from inside the "SelDisp" stands: a released window, or a pane
                // closed or given another video, is not the camera shown any more.
                if (m_bDestroying) return MD_WND_NOT_FOUND;
                if (pane && (pane->m_nVideoSerial != videos || pane->m_nCloseSerial != closes)) return MD_PANE_TAKEN;
                return 0;
            }
        }
    }
    int f;
    bool freePane = false;  // a request for any pane found a free one
    if (m_nDispMode == ZV_Common_Ui::DISP_ENLARGED)
        f = m_nFocusIndex;
    else if (req.index >= 1 && req.index <= m_nMaxPanes)
        f = req.index;
    else {
        f = FindFreePane(m_nFocusIndex);
        freePane = f >= 1;
        if (f < 0) f = m_nFocusIndex;
    }
    if (f < 1 || f > m_nMaxPanes || !LivePane(f)) return 0;
    // Nothing has changed yet: the platform is asked off the GUI thread, and the request comes
    // back. A pane that already shows the node, or that the request may not take, needs no answer.
    if (req.fetchElsewhere && !req.fetched) {
        if (GetPaneDispStatus(f) != SURFACE_IDLE) {
            std::string shown;
            GetNodeIDByIndex(static_cast<unsigned>(f), shown);
            if (shown == n || (GetPaneReqType(f) == VIDEO_REQ_KEPT && r != VIDEO_REQ_KEPT)) return 0;
        }
        req.windowSerial = m_nWindowSerial;
        req.pane = f;
        req.paneVideos = LivePane(f)->m_nVideoSerial;
        req.paneCloses = LivePane(f)->m_nCloseSerial;
        req.opening = LivePane(f)->Opening();  // the pane itself, wherever it is moved
        req.waiting = LivePane(f)->MarkAskWaiting();
        return MD_ASKS_PLATFORM;
    }
    // The GUI thread changed the pane, the user moved another pane there, or the request now falls
    // on another one, while the platform was asked: the later change stands and this request gives
    // way without a notice. A request for any pane simply takes the one free now.
    if (req.fetched && !freePane &&
        (f != req.pane || LivePane(f)->Opening() != req.opening || LivePane(f)->m_nVideoSerial != req.paneVideos ||
         LivePane(f)->m_nCloseSerial != req.paneCloses))
        return MD_PANE_TAKEN;
    if (GetPaneDispStatus(f) != SURFACE_IDLE) {
        std::string shown;
        GetNodeIDByIndex(static_cast<unsigned>(f), shown);
        if (shown == n) return 0;
        if (GetPaneReqType(f) == VIDEO_REQ_KEPT && r != VIDEO_REQ_KEPT) return 0;
        CRealPlaySubDlg* closed = LivePane(f);
        const unsigned serial = closed->m_nVideoSerial;
        CloseVideo(f);
        // The host released the window (closed it, or ended the library) from inside the close's
        // "StopVideo": it takes no video and tells nothing more.
        if (m_bDestroying) return MD_WND_NOT_FOUND;
        NotifyPaneResult(0, "StopVideobyMenu", f, shown);
        if (m_bDestroying) return MD_WND_NOT_FOUND;
        // The window's own request went stale inside those notices (its tour stopped or started
        // again, a later request of the pane): it opens nothing. The pane stays closed.
        if (stillWanted && !stillWanted()) return MD_PANE_TAKEN;
        // The host filled the pane again from inside those notices and was answered for it, or the
        // user moved another pane there (a drag): that video stays, and this request gives way.
        if (LivePane(f) != closed || closed->m_nVideoSerial != serial) {
            if (r != VIDEO_REQ_POLLING) NotifyPaneResult(MD_PANE_TAKEN, "ReqVideo", f, n);
            return MD_PANE_TAKEN;
        }
    }
    return StartPane(f, req);
}

void CRealPlayDlg::ReqVideoOffGui(const std::shared_ptr<SLiveVideoReq>& req, std::function<bool()> wanted) {
    req->fetchElsewhere = true;
    if (ReqVideo(*req) != MD_ASKS_PLATFORM) return;
    // The window's own later request for the same pane (the tour's next step, another drop)
    // supersedes one still out: that one's answer opens nothing, else it would take the pane and
    // make the later one give way. The same request again (a tour step faster than the platform)
    // leaves the one out to finish.
    auto& last = m_paneOwnAsks[req->pane];
    if (last && !last->done.load() && !last->superseded.load() && last->req->nodeId == req->nodeId &&
        last->req->streamType == req->streamType && last->req->reqType == req->reqType &&
        last->req->pollingRun == req->pollingRun)
        return;
    if (last) last->superseded.store(true);
    auto own = std::make_shared<SOwnAsk>();
    own->req = req;
    last = own;
    // Asked again on the worker: steps of a stopped tour, or superseded ones, queued behind a slow
    // platform are dropped without asking it, so a later request does not wait behind them.
    auto stillWanted = [own, wanted = std::move(wanted)] {
        return !own->superseded.load() && (!wanted || wanted());
    };
    AskPlatformThenApply(
        [req, stillWanted] {
            if (stillWanted()) FetchLiveStream(*req);
        },
        [this, req, own, stillWanted] {
            own->done.store(true);
            if (!stillWanted() || ReqVideo(*req, stillWanted) != MD_OPENS_ELSEWHERE) return;
            // The pane waits for the stream; the worker opens it and the pane takes it here after.
            AskPlatformThenApply([req] { OpenLiveStream(*req); }, [this, req] { ReqVideo(*req); });
        });
}

void OpenLiveStream(SLiveVideoReq& req) {
    req.openRc = req.fetchRc != 0 ? req.fetchRc
                                  : OpenForPane(req.opening, req.openTicket, req.openWindow, req.url,
                                                PlayDrawCallBack, req.openSurface);
    req.opened = true;
}

void FetchLiveStream(SLiveVideoReq& req) {
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    req.fetched = true;
    if (!req.bySS && !sdk->IsLogin()) {
        req.fetchRc = VMS_LOGIN_NOT_FOUND;
        return;
    }
    req.fetchRc =
        sdk->SDK_GetRealVideoURL(req.nodeId.c_str(), req.streamType, req.bySS, req.ssHandle, req.deviceType, req.url);
    if (req.fetchRc == 0 && !req.bySS) req.fetchedDeviceType = sdk->SDK_GetDeviceType(req.nodeId.c_str());
}

int CRealPlayDlg::StartPane(int f, SLiveVideoReq& req) {
    CRealPlaySubDlg* pane = LivePane(f);
    CRealPlayStatic* surface = pane->Surface();
    const int r = req.reqType;
    ++pane->m_nVideoSerial;
    pane->SetDispStatus(SURFACE_CONNECTING);
    {
        CAutoMutex guard(&pane->m_info.m_lock);
        pane->m_info.nodeId = req.nodeId;
        pane->m_info.videoReqType = r;
        pane->m_info.nStreamType = req.streamType;
    }
    SetPaneChannelAbility(req.chnAbility, f);
    if (req.arAbility) SetPaneARAbility(req.arAbility, f);
    if (surface) {
        surface->m_strNodeId = req.nodeId;
        surface->m_nNodeAttr = req.nodeAttr;
    }
    PostMessage(WM_ZV_PANE_REFRESH, f, 0);
    if (r != VIDEO_REQ_POLLING) {
        const unsigned videos = pane->m_nVideoSerial;
        const unsigned closes = pane->m_nCloseSerial;
        SetFocusIndex(f, 1);
        // The host released the window (closed it, or ended the library) from inside the "SelDisp":
        // nothing is opened into it, and nothing more is told.
        if (m_bDestroying) return MD_WND_NOT_FOUND;
        // The host closed the pane or filled it again from inside the "SelDisp": that stands, and this
        // request gives way without opening a stream.
        if (pane->m_nVideoSerial != videos || pane->m_nCloseSerial != closes) {
            NotifyPaneResult(MD_PANE_TAKEN, "ReqVideo", f, req.nodeId);
            return MD_PANE_TAKEN;
        }
        // The user moved the pane (a drag) from inside the "SelDisp": the video goes with it.
        f = pane->m_nPaneIndex;
    }

    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    const HWND handle = pane->PlayHandle();
    int rc;
    // Each video brings its road; a reconnect and a stream switch take it again.
    pane->m_bOpenedBySS = req.bySS;
    pane->m_nSSLoginHandle = req.bySS && req.ssHandle >= 0 ? req.ssHandle : 0;
    if (req.fetched) {
        if (req.fetchRc != 0) return FinishPane(f, req, req.fetchRc);
        // A relay may be slow to answer: the thread that fetched the address (or the worker) opens
        // the stream, and the pane takes it in TakeOpenedStream.
        req.pane = f;
        req.opening = pane->Opening();
        req.openTicket = pane->IssueOpenTicket();
        req.openWindow = handle;
        req.openSurface = surface;
        return MD_OPENS_ELSEWHERE;
    }
    {
        // An open of this pane still under way elsewhere gives way and closes its stream first: the
        // SDK tells the two apart by the window handle only.
        const std::shared_ptr<SPaneOpening>& opening = pane->Opening();
        opening->Withdraw();
        std::lock_guard<std::mutex> order(opening->order);
        if (req.bySS) {
            rc = sdk->SDK_PlayRealVideoBySS(handle, PlayDrawCallBack, req.ssHandle, req.nodeId.c_str(),
                                            req.streamType, req.deviceType, surface);
        } else if (!sdk->IsLogin()) {
            rc = VMS_LOGIN_NOT_FOUND;
        } else {
            rc = sdk->SDK_PlayRealVideo(PlayDrawCallBack, surface, handle, req.nodeId.c_str(), req.streamType);
        }
    }
    return FinishPane(f, req, rc);
}

int CRealPlayDlg::TakeOpenedStream(const SLiveVideoReq& req) {
    // The pane that waits for the stream, wherever the user moved it (a drag) meanwhile.
    int f = 0;
    for (int i = 1; i <= m_nMaxPanes && !f; ++i)
        if (LivePane(i) && LivePane(i)->Opening() == req.opening) f = i;
    CRealPlaySubDlg* pane = f ? LivePane(f) : nullptr;
    // The pane was closed or given another video while the stream opened: that later change stands
    // (and the opener closed what it opened).
    if (!pane || !pane->OpenTicketWanted(req.openTicket)) return MD_PANE_TAKEN;
    return FinishPane(f, req, req.openRc);
}

int CRealPlayDlg::FinishPane(int f, const SLiveVideoReq& req, int rc) {
    CRealPlaySubDlg* pane = LivePane(f);
    CRealPlayStatic* surface = pane->Surface();
    const HWND handle = pane->PlayHandle();
    const int r = req.reqType;
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    if (rc == 0) {
        ROZediv_SDK_SetImageFrameNotify(handle, RealPlayImageFrameNotify, pane);
        ROZediv_SDK_SetARLableCallBack(handle, RealPlayARLabelCallBack, pane);
        ROZediv_SDK_SetARParamCallBack(handle, RealPlayARParamCallBack, pane);
        if (r != VIDEO_REQ_POLLING) pane->PostMessage(WM_ZV_CREATE_LIVE_TOOLBAR, 0, 0);
        const int deviceType = req.bySS    ? req.deviceType
                               : req.fetched ? req.fetchedDeviceType
                                             : sdk->SDK_GetDeviceType(req.nodeId.c_str());
        if (surface) surface->m_nDeviceType = deviceType;
    } else if (r == VIDEO_REQ_POLLING) {
        pane->SetDispStatus(SURFACE_FAILED);
        if (surface) surface->m_nErrorCode = rc;
    } else {
        ResetPane(f);
    }
    PostMessage(WM_ZV_PANE_REFRESH, f, 0);
    if (r != VIDEO_REQ_POLLING) NotifyPaneResult(rc, "ReqVideo", f, req.nodeId);
    return rc;
}

int CRealPlayDlg::CloseVideo(int index) {
    if (index < 1 || index > m_nMaxPanes) return MD_BAD_SPLIT;
    CRealPlaySubDlg* pane = LivePane(index);
    if (!pane) return MD_BAD_SPLIT;
    // The pane tells the host of its close itself.
    return pane->CloseVideo();
}

int CRealPlayDlg::SetDragInfo(const char* nodeId, int dragFlag, int streamType, int x, int y) {
    m_strDragNodeId = nodeId ? nodeId : "";
    m_bDragPending = dragFlag != 0;
    m_nDragParam = streamType;
    const int count =
        m_nSplitCount == ZV_Common_Ui::kCustomSplit ? m_nCustomRows * m_nCustomCols : m_nSplitCount;
    for (int i = 1; i <= count && i <= m_nMaxPanes; ++i) {
        if (!PaneVisible(i) || !PaneRectInContainer(i).PtInRect(CPoint(x, y))) continue;
        DropOnPane(i);
        break;
    }
    return 0;
}

void CRealPlayDlg::DropOnPane(int index) {
    if (!m_bDragPending) return;
    m_bDragPending = false;
    if (index < 1 || index > m_nMaxPanes) return;
    auto req = std::make_shared<SLiveVideoReq>();
    req->reqType = VIDEO_REQ_HOST;
    req->index = index;
    req->nodeId = m_strDragNodeId;
    req->streamType = m_nDragParam;
    req->nodeAttr = 1;
    ReqVideoOffGui(req, nullptr);
}

void CRealPlayDlg::DealStreamException(HWND playHandle) {
    const int index = FindPaneByPlayHandle(playHandle);
    if (index < 1 || index > m_nMaxPanes || GetPaneReqType(index) == VIDEO_REQ_POLLING) return;
    // Reconnection belongs to the pane; tour panes are left to the polling worker.
    CLIENT_TRACE(1, ZV_A("窗口%d码流异常"), index);
    if (CRealPlaySubDlg* pane = LivePane(index)) pane->RequestReconnect();
}

// ---- pane operations by index ----

int CRealPlayDlg::RecordPlayPaint(int index, int on, int mark) {
    if (index < 1 || index > m_nMaxPanes) return MD_BAD_SPLIT;
    CRealPlaySubDlg* pane = LivePane(index);
    return pane ? pane->SetRecordMark(on, mark) : 0;
}

int CRealPlayDlg::CapturePicture(int index, const char* path) {
    if (index < 1 || index > m_nMaxPanes) return MD_BAD_SPLIT;
    CRealPlaySubDlg* pane = LivePane(index);
    return pane ? pane->CapturePicture(path) : 0;
}

int CRealPlayDlg::CaptureAll() {
    if (m_nSplitCount == ZV_Common_Ui::kCustomSplit || m_nSplitCount == -1) return 0;
    int rc = 0;
    for (int i = 1; i <= m_nSplitCount && i <= m_nMaxPanes; ++i) {
        if (GetPaneDispStatus(i) != SURFACE_PLAYING) continue;
        if (CRealPlaySubDlg* pane = LivePane(i)) rc = pane->CapturePicture(nullptr);
    }
    return rc;
}

int CRealPlayDlg::GetColor(int index, const char* nodeId, int region, int mode) {
    if (index < 1 || index > m_nMaxPanes) return MD_BAD_SPLIT;
    CRealPlaySubDlg* pane = LivePane(index);
    return pane ? pane->GetColor(nodeId ? nodeId : "", region, mode) : 0;
}

int CRealPlayDlg::SetColor(int index, const char* nodeId, int region, int brightness, int contrast,
                           int saturation, int hue, int store) {
    if (index < 1 || index > m_nMaxPanes) return MD_BAD_SPLIT;
    CRealPlaySubDlg* pane = LivePane(index);
    return pane ? pane->SetColor(nodeId ? nodeId : "", region, brightness, contrast, saturation, hue, store)
                : 0;
}

int CRealPlayDlg::EnableVideoDecode(int enable) {
    for (int i = 1; i <= m_nMaxPanes; ++i)
        if (GetPaneDispStatus(i) != SURFACE_IDLE) ROZediv_SDK_EnableVideoDecode(GetDispHwnd(i), enable);
    return 0;
}

int CRealPlayDlg::RefreshWnd() {
    for (int i = 1; i <= m_nMaxPanes; ++i)
        if (GetPaneDispStatus(i) != SURFACE_IDLE) ROZediv_SDK_Refresh(GetDispHwnd(i));
    return 0;
}

void CRealPlayDlg::SetStaticHideFlag() {
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        CRealPlaySubDlg* pane = LivePane(i);
        if (pane && pane->m_pSurface && GetPaneDispStatus(i) != SURFACE_IDLE)
            pane->m_pSurface->m_bRepaintOnce = true;
    }
}

void CRealPlayDlg::ShowPopupWnd() {
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        CRealPlaySubDlg* pane = LivePane(i);
        // Only over its own pane: a pane that the layout leaves out keeps its replay hidden.
        if (pane && PaneVisible(i) && GetPaneDispStatus(i) != SURFACE_IDLE) pane->ShowInstantReplayWnd();
    }
}

int CRealPlayDlg::HideARWnd() {
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        CRealPlaySubDlg* pane = LivePane(i);
        if (!pane || GetPaneDispStatus(i) == SURFACE_IDLE) continue;
        if (pane->m_bAROn && pane->m_pAROverlay && pane->m_pAROverlay->m_hWnd)
            pane->m_pAROverlay->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, 1947);
        pane->HideInstantReplay();
    }
    return 0;
}

int CRealPlayDlg::SetWndAttribute(const char* json) {
    Json::Value root;
    int index = 0;
    if (!ReadJsonText(json, root) || !JsonMemberInt(root, "nIndex", index) || index < 1 ||
        index > m_nMaxPanes)
        return -1;
    CRealPlaySubDlg* pane = LivePane(index);
    if (!pane) return -1;
    pane->m_strWndAttribute = json;
    return 0;
}

int CRealPlayDlg::LockDevice(const char* nodeId, int lockValue, int operation, const char* text,
                             SPlatformAsk* ask) {
    const std::string n = nodeId ? nodeId : "";
    if (ask && ask->fetched && ask->windowSerial != m_nWindowSerial) return ask->rc;
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        std::string shown;
        if (GetPaneDispStatus(i) == SURFACE_IDLE || GetNodeIDByIndex(static_cast<unsigned>(i), shown) != n)
            continue;
        CRealPlaySubDlg* pane = LivePane(i);
        if (ask && ask->FirstStep()) {
            ask->windowSerial = m_nWindowSerial;
            ask->pane = i;
            ask->paneStarts = pane->m_nVideoSerial;
            ask->paneStops = pane->m_nCloseSerial;
            ask->fetch = [n, lockValue, operation, reason = std::string(text ? text : "")] {
                return CVideoSDKMgt::GetInstance()->SDK_LockDevice(n.c_str(), lockValue, operation,
                                                                   reason.c_str(), 0);
            };
            return MD_ASKS_PLATFORM;
        }
        int rc;
        if (ask && ask->fetched) {
            rc = ask->rc;
            // The pane shows another video since the platform was asked: its lock state is not this one.
            if (i != ask->pane || pane->m_nVideoSerial != ask->paneStarts ||
                pane->m_nCloseSerial != ask->paneStops)
                return rc;
        } else {
            rc = CVideoSDKMgt::GetInstance()->SDK_LockDevice(n.c_str(), lockValue, operation, text, 0);
        }
        if (rc == 0 && (operation == 0 || operation == 1)) {
            CAutoMutex guard(&pane->m_info.m_lock);
            pane->m_info.lockStatus = operation == 0 ? 1 : 0;
        }
        CLIENT_TRACE(1, ZV_A("锁定操作结果:%d"), rc);
        return rc;
    }
    return ask && ask->fetched ? ask->rc : 0;
}

int CRealPlayDlg::GetDeviceLockStatus(const char* nodeId, int operationType, DeviceLockStatus** out,
                                      SPlatformAsk* ask) {
    const std::string n = nodeId ? nodeId : "";
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        std::string shown;
        if (GetPaneDispStatus(i) == SURFACE_IDLE || GetNodeIDByIndex(static_cast<unsigned>(i), shown) != n)
            continue;
        if (ask && ask->FirstStep()) {
            // The caller's record is filled on the caller's thread.
            ask->fetch = [n, operationType, out] {
                const int rc =
                    CVideoSDKMgt::GetInstance()->SDK_GetDeviceLockStatus(n.c_str(), operationType, out);
                CLIENT_TRACE(1, ZV_A("查询锁定状态的操作结果:%d"), rc);
                return rc;
            };
            return MD_ASKS_PLATFORM;
        }
        const int rc = CVideoSDKMgt::GetInstance()->SDK_GetDeviceLockStatus(n.c_str(), operationType, out);
        CLIENT_TRACE(1, ZV_A("查询锁定状态的操作结果:%d"), rc);
        return rc;
    }
    return 0;
}

int CRealPlayDlg::PTZKeepWatch(int index, int request) {
    std::string node;
    GetNodeIDByIndex(static_cast<unsigned>(index), node);
    int status = 0;
    return CVideoSDKMgt::GetInstance()->SDK_PTZKeepWatch(node.c_str(), request == 2 ? 1 : 2, &status);
}

int CRealPlayDlg::GetPaneDeviceType(int index) {
    if (index < 1 || index > m_nMaxPanes) index = m_nFocusIndex;
    CRealPlaySubDlg* pane = LivePane(index);
    return pane && pane->m_pSurface ? pane->m_pSurface->m_nDeviceType : 0;
}

HWND CRealPlayDlg::GetDispHwnd(int index) {
    if (index < 1 || index > m_nMaxPanes) return nullptr;
    CRealPlaySubDlg* pane = LivePane(index);
    return pane ? pane->PlayHandle() : nullptr;
}

void CRealPlayDlg::SetSoundState(int index, int on) {
    CRealPlaySubDlg* pane = LivePane(index);
    if (!pane) return;
    CAutoMutex guard(&pane->m_info.m_lock);
    pane->m_info.soundOn = on ? 1 : 0;
}

// ---- polling ----

int CRealPlayDlg::PollingOperateDynamic(const char* json) {
    return m_pPolling->SetPollingInfo(json);
}

int CRealPlayDlg::NoticePollingUpdated(const char* text) {
    (void)text;
    m_pPolling->StartPolling(m_pPolling->GetTourId());
    return 0;
}

std::string CRealPlayDlg::PollingOcxId() {
    std::lock_guard<std::mutex> guard(m_pollingLock);
    return m_strPollingOcxId;
}

void CRealPlayDlg::PostPollingCmd(SLivePollingCmd cmd) {
    bool first;
    {
        std::lock_guard<std::mutex> guard(m_pollingLock);
        first = m_pollingCmds.empty();
        m_pollingCmds.push_back(std::move(cmd));
    }
    if (first && m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_POLLING_CMD, 0, 0);
}

void CRealPlayDlg::RunPollingCmds() {
    for (;;) {
        SLivePollingCmd cmd;
        {
            std::lock_guard<std::mutex> guard(m_pollingLock);
            if (m_pollingCmds.empty()) return;
            cmd = std::move(m_pollingCmds.front());
            m_pollingCmds.pop_front();
        }
        ApplyPollingCmd(cmd);
    }
}

void CRealPlayDlg::ApplyPollingCmd(const SLivePollingCmd& cmd) {
    // A tour stopped or started again while its steps waited here neither changes the window nor tells
    // the host of its groups; its closes of the panes it took still run.
    const bool stale = cmd.run != m_pPolling->SharedRunSerial()->load();
    switch (cmd.kind) {
        case SLivePollingCmd::SPLIT:
            if (!stale) ChangeDispSplit(cmd.value);
            break;
        case SLivePollingCmd::REQUEST: {
            // A pane the container does not have would send the tour to a free pane it never closes.
            if (stale || cmd.value < 1 || cmd.value > m_nMaxPanes) break;
            auto req = std::make_shared<SLiveVideoReq>();
            req->reqType = VIDEO_REQ_POLLING;
            req->index = cmd.value;
            req->nodeId = cmd.nodeId;
            req->streamType = 1;
            req->nodeAttr = 1;
            req->pollingRun = cmd.run;
            // The answer of a tour that has stopped or started again opens nothing. The check runs on
            // the platform worker, which may outlive this window: it reads the tour's shared serial.
            ReqVideoOffGui(req, [serial = m_pPolling->SharedRunSerial(), req] {
                return req->pollingRun == serial->load();
            });
            break;
        }
        case SLivePollingCmd::CLOSE_IF_POLLING:
            if (cmd.value >= 1 && cmd.value <= m_nMaxPanes && GetPaneReqType(cmd.value) == VIDEO_REQ_POLLING)
                CloseVideo(cmd.value);
            break;
        case SLivePollingCmd::NOTICE:
            if (!stale) CLivePollingMgt::SendNotice(PollingOcxId(), cmd.value, cmd.count);
            break;
    }
}

// ---- the platform asker ----

void CRealPlayDlg::AskPlatformThenApply(std::function<void()> ask, std::function<void()> apply) {
    if (m_bReleased || !m_hWnd) return;
    m_asker.Ask(m_hWnd, std::move(ask), std::move(apply));
}

void CRealPlayDlg::RunPlatformAnswers() {
    m_asker.RunAnswers([this] { return m_bReleased || m_bDestroying; });
}

void CRealPlayDlg::StopPlatformAsker() {
    // Not joined: a question out ends within the SDK's request time-out, which the GUI thread must
    // not wait for. The worker's questions hold nothing of this window (the tour's serial is
    // shared), and a stopped asker applies and posts nothing.
    m_asker.Stop(false);
}

// ---- automatic stream switch ----

void CRealPlayDlg::AutoSwitchStreamProc(CZVThread* thread, void* user) {
    auto* self = static_cast<CRealPlayDlg*>(user);
    int sum = 0, count = 0;
    while (!thread->TestStop()) {
        DWORD last;
        {
            CAutoMutex guard(&self->m_activeLock);
            last = self->m_dwLastActive;
        }
        if (GetTickCount() - last >= static_cast<DWORD>(self->m_nIdleSeconds.load()) * 1000u) {
            const int cpu = self->m_cpuSampler();
            if (thread->TestStop()) break;
            if (count < 10) {
                sum += cpu;
                ++count;
                continue;
            }
            SClientIniConfig& ini = SClientIniConfig::GetInstance();
            const int memory = self->m_memorySampler();
            const int average = sum / 10;
            sum = 0;
            count = 0;
            const bool verdict = AutoSwitchVerdict(ini.nCompute, average, ini.nCpu, memory, ini.nMemory);
            ::PostMessageW(self->m_hWnd, WM_ZV_AUTO_SWITCH, 0, verdict ? 1 : 0);
        }
        // One second in slices of 100 ms, the stop tested before each.
        const ULONGLONG until = GetTickCount64() + 1000;
        for (ULONGLONG now = GetTickCount64(); now < until && !thread->TestStop(); now = GetTickCount64())
            WaitForSingleObject(self->m_hAutoSwitchStop,
                                static_cast<DWORD>(std::min<ULONGLONG>(until - now, 100)));
    }
}

// ---- messages ----

BOOL CRealPlayDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_ZV_CLOSE_PANE_VIDEO:
            CloseVideo(static_cast<int>(lParam));
            break;
        case WM_ZV_CUSTOM_SPLIT_PROMPT:
            NotifyOcxMessage(0, "请用鼠标框选分屏，框选后分屏将会合并，完成后右键选择完成自定义分屏");
            break;
        case WM_ZV_PUSH_TO_WALL:
            if (m_pWndEventCallBack) {
                MatrixWndEventData data;
                data.nScreen = static_cast<int>(wParam);
                data.nWnd = 1;
                GetNodeIDByIndex(static_cast<unsigned>(wParam), data.text);
                m_pWndEventCallBack(1, &data, m_strOcxId, m_nWindowId, m_pWndEventUser);
            }
            break;
        case WM_ZV_AUTO_SWITCH:
            for (int i = 1; i <= m_nMaxPanes; ++i) {
                CRealPlaySubDlg* pane = LivePane(i);
                if (!pane) continue;
                if (lParam)
                    pane->StartMainStream();
                else
                    pane->StartSubStream();
            }
            break;
        case WM_ZV_POLLING_CMD:
            RunPollingCmds();
            break;
        case WM_ZV_PLATFORM_ANSWER:
            RunPlatformAnswers();
            break;
        default:
            break;
    }
    return CVideoPlayBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Live_Moudle
