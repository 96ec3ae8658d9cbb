// The longer-running services of a live pane: the reconnect worker, the instant replay, the AR
// overlay with its label callbacks, and the picture-in-picture.
#include <cstring>

#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVLiveMoudle/ARLabel/QueryARLabelDlg.h"
#include "ZVLiveMoudle/ARLabel/RealPlayARViewDlg.h"
#include "ZVLiveMoudle/LiveMonitor/LivePaneAttachments.h"
#include "ZVLiveMoudle/LiveMonitor/LiveVideoToolBar.h"
#include "ZVLiveMoudle/LiveMonitor/PictInPictWnd.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

using ZV_Common_Ui::SURFACE_CLOSING;
using ZV_Common_Ui::SURFACE_CONNECTING;
using ZV_Common_Ui::SURFACE_IDLE;

namespace {

// Keeps a live pane's side jobs running while the pane itself can be closed or switched to another
// video at any moment. For a broken stream, a worker thread paces the attempts and decides when to
// give up; each attempt is posted to the window, and its result comes back through an event. A run
// number, raised by every stop, makes late answers harmless to a newer run. Replay and AR objects
// come from replaceable factories and are created on first use, then kept. Locks guard the fields
// that SDK callbacks or other threads also touch.
constexpr int kReconnectAttempts = 30;
// The wait follows each failed attempt except the last: 30 attempts have 29 waits, so giving up
// takes at least 290 seconds plus the time of the attempts.
constexpr DWORD kReconnectWaitMs = 10000;

// The default has no replay factory, so InitReplay returns 1 until one is set; the AR overlay has
// a maker from the start.
struct Factories {
    std::mutex lock;
    LiveAttachmentFactories factories{nullptr, MakeRealPlayAROverlay};
};

// Allocated once and never deleted, so the mutex and factories stay usable while other statics are
// destroyed at exit.
Factories& TheFactories() {
    static auto* f = new Factories;
    return *f;
}

}  // namespace

void SetLiveAttachmentFactories(LiveAttachmentFactories factories) {
    Factories& f = TheFactories();
    std::lock_guard<std::mutex> guard(f.lock);
    f.factories = std::move(factories);
}

// Returns a copy, so callers run a factory without holding the lock.
LiveAttachmentFactories GetLiveAttachmentFactories() {
    Factories& f = TheFactories();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.factories;
}

// ---- reconnect ----

void CRealPlaySubDlg::RequestReconnect() {
    // Tagged with the stream that failed: one the pane closed since (its next video) is not reconnected.
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_START_RECONNECT, m_nStreamsClosed.load(), 0);
}

// Resets the shown state even when the replay was never initialised; the rest runs only after a
// successful InitReplay. The replay object is kept for the next InitReplay.
void CRealPlaySubDlg::ClearReplayState() {
    m_bReplayOn = false;
    m_strReplayNode.clear();
    if (!m_bReplayReady) return;
    if (m_pReplay) {
        m_pReplay->Show(false);
        m_pReplay->UnInitReplay();
    }
    {
        CAutoMutex guard(&m_info.m_lock);
        m_info.nReplayFlag = 0;
    }
    m_bReplayReady = false;
    if (CLiveVideoToolBar* bar = ToolBar()) bar->m_bReplayOn = false;
}

void CRealPlaySubDlg::StartReconnect() {
    // The surface's state wins when there is a surface; the pane info is the fallback.
    const int status = m_pSurface ? m_pSurface->GetState() : m_info.GetPlayState();
    if (status == SURFACE_IDLE || status == SURFACE_CLOSING || m_info.GetNodeID().empty()) return;
    ClearReplayState();
    // A worker that has ended by itself is still joinable, and assigning a new std::thread over it
    // would terminate the process, so the old one is joined first.
    StopReconnect();
    if (!m_hReconnectStop) m_hReconnectStop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (!m_hReconnectDone) m_hReconnectDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // StopReconnect signals both events, but a worker consumes at most one. A leftover signal
    // would end the new worker's first wait at once.
    ResetEvent(m_hReconnectStop);
    ResetEvent(m_hReconnectDone);
    m_bReconnectStop = false;
    ReconnectRoad road;
    road.bySS = m_bOpenedBySS;
    road.ssHandle = m_nSSLoginHandle;
    {
        CAutoMutex guard(&m_info.m_lock);
        // Only type 2 is kept; other values, such as 0 or 3, reconnect as type 1.
        road.streamType = m_info.nStreamType == 2 ? 2 : 1;
    }
    road.deviceType = m_pSurface ? m_pSurface->m_nDeviceType : 0;
    // Written while no worker runs, since the old one is joined and the new one not yet started.
    // That is why the worker reads it without a lock.
    m_road = road;
    m_reconnect = std::thread(&CRealPlaySubDlg::VideoReconnectProc, this);
}

// Must not be called from the worker itself, because it joins that thread. Without a worker it
// still raises the run number.
int CRealPlaySubDlg::StopReconnect() {
    // A late answer to an attempt of this run opens nothing.
    ++m_nReconnectRun;
    if (!m_reconnect.joinable()) return 0;
    // Set before the events, so that a worker woken by either one finds the flag and leaves.
    m_bReconnectStop = true;
    if (m_hReconnectStop) SetEvent(m_hReconnectStop);
    if (m_hReconnectDone) SetEvent(m_hReconnectDone);
    m_reconnect.join();
    return 0;
}

// Body of the worker. It closes the broken stream, marks the pane as connecting and repeats
// ReconnectVideo: 1 means try again, 0 connected, -1 no longer wanted.
void CRealPlaySubDlg::VideoReconnectProc() {
    // Remembered once for the whole run, so a later change of the pane's video can be noticed.
    const std::string node = m_info.GetNodeID();
    const HWND hwnd = PlayHandle();
    const int closed = ROZediv_SDK_CloseRealVideo(hwnd);
    ++m_nStreamsClosed;
    if (closed != 0)
        CLIENT_TRACE(1, ZV_A("视频重连,窗口号:%d,关闭上一次连接失败,错误码[%d]"), m_nPaneIndex, closed);
    // A pane closed between the exception and this thread stays closed.
    const int status = m_pSurface ? m_pSurface->GetState() : m_info.GetPlayState();
    if (status == SURFACE_IDLE || status == SURFACE_CLOSING) return;
    SetDispStatus(SURFACE_CONNECTING);
    ::PostMessageW(m_hWnd, WM_ZV_PANE_REFRESH, static_cast<WPARAM>(m_nPaneIndex), 0);
    for (int attempt = 1;; ++attempt) {
        if (m_bReconnectStop) return;
        const int r = ReconnectVideo(node);
        ::PostMessageW(m_hWnd, WM_ZV_PANE_REFRESH, static_cast<WPARAM>(m_nPaneIndex), 0);
        if (r == 1) {
            CLIENT_TRACE(1, ZV_A("第%d次重连失败,开始Sleep"), attempt);
            // Checked before the wait, so the last failure posts the close of the pane without
            // another ten seconds of delay.
            if (attempt >= kReconnectAttempts) {
                CLIENT_TRACE(1, ZV_A("视频重连失败.窗口号:%d"), m_nPaneIndex);
                ::PostMessageW(m_hWnd, WM_ZV_CLOSE_PANE_VIDEO, 0, 1);
                return;
            }
            // The pause between attempts is a wait on the stop event, so StopReconnect cuts it
            // short.
            if (WaitForSingleObject(m_hReconnectStop, kReconnectWaitMs) == WAIT_OBJECT_0) return;
            continue;
        }
        if (r == -1)
            CLIENT_TRACE(1, ZV_A("视频已经不需要重连.窗口号:%d"), m_nPaneIndex);
        else
            CLIENT_TRACE(1, ZV_A("视频重连成功.窗口号:%d"), m_nPaneIndex);
        return;
    }
}

// Runs on the worker. It returns -1 when the pane is idle, closing or showing another node, when
// the SS handle is negative, or when the run is stopped; otherwise the result set by
// EndReconnectAttempt.
int CRealPlaySubDlg::ReconnectVideo(const std::string& nodeId) {
    CLIENT_TRACE(1, ZV_A("视频发生重连!窗口号：%d"), m_nPaneIndex);
    const int status = m_pSurface ? m_pSurface->GetState() : m_info.GetPlayState();
    if (status == SURFACE_IDLE) {
        CLIENT_TRACE(1, ZV_A("视频已经被关闭,不再重连! 窗口号:%d"), m_nPaneIndex);
        return -1;
    }
    if (status == SURFACE_CLOSING) {
        CLIENT_TRACE(1, ZV_A("该窗口视频正在关闭中,不再重连.窗口号:%d"), m_nPaneIndex);
        return -1;
    }
    const std::string now = m_info.GetNodeID();
    if (now != nodeId) {
        CLIENT_TRACE(1,
                     ZV_A("该窗口的视频已经被关闭，并打开了另一路新的视频,不再重连旧的视频."
                          "窗口号:%d，旧的视频UUID为:%s, 新的视频UUID为:%s"),
                     m_nPaneIndex, nodeId.c_str(), now.c_str());
        return -1;
    }
    const ReconnectRoad road = m_road;
    if (road.bySS && road.ssHandle < 0) {
        CLIENT_TRACE(1, ZV_A("该窗口的SS服务句柄无效,不再重连视频.窗口号:%d,视频UUID为:%s"), m_nPaneIndex,
                     nodeId.c_str());
        return -1;
    }
    // The platform is asked and the stream opened on the container's asker, the stream taken on the GUI
    // thread, so that a close of the pane never waits for a silent platform or relay; the worker waits
    // for the GUI thread's word or its stop.
    m_nReconnectResult = 1;
    if (!m_hWnd || !::PostMessageW(m_hWnd, WM_ZV_RECONNECT_ATTEMPT, m_nReconnectRun.load(), 0)) return -1;
    // No timeout: either EndReconnectAttempt or StopReconnect sets this event. The stop flag
    // checked next tells the two apart.
    WaitForSingleObject(m_hReconnectDone, INFINITE);
    if (m_bReconnectStop) return -1;
    return m_nReconnectResult.load();
}

// The result is stored before the event is set, as the worker reads it as soon as it wakes.
void CRealPlaySubDlg::EndReconnectAttempt(int result) {
    m_nReconnectResult = result;
    if (m_hReconnectDone) SetEvent(m_hReconnectDone);
}

void CRealPlaySubDlg::RunReconnectAttempt(unsigned run) {
    // A message posted by a stopped run may still be in the queue; it must not open a stream for
    // the current one.
    if (run != m_nReconnectRun.load()) return;
    const ReconnectRoad road = m_road;
    auto ask = std::make_shared<SLiveVideoReq>();
    ask->nodeId = m_info.GetNodeID();
    ask->streamType = road.streamType;
    ask->bySS = road.bySS;
    ask->ssHandle = road.ssHandle;
    ask->deviceType = road.deviceType;
    // The request is shared with the callback, which reads openRc from it after this method has
    // returned.
    const bool asked = AskStreamThenOpen(ask, [ask, road, run](CRealPlaySubDlg& pane) {
        // Checked again because the run may have been stopped while the request was under way.
        // Nothing is signalled then: StopReconnect has already released that worker.
        if (run != pane.m_nReconnectRun.load()) return;
        const int rc = ask->openRc;
        if (rc != 0) {
            CLIENT_TRACE(1, ZV_A("重连失败,窗口号:%d,设备类型:%d"), pane.m_nPaneIndex, road.deviceType);
            pane.EndReconnectAttempt(1);
            return;
        }
        CLIENT_TRACE(1, ZV_A("重连成功,窗口号:%d,设备类型:%d"), pane.m_nPaneIndex, road.deviceType);
        // The frame callback and stream type are set before the worker is told of success.
        ROZediv_SDK_SetImageFrameNotify(pane.PlayHandle(), RealPlayImageFrameNotify, &pane);
        {
            CAutoMutex guard(&pane.m_info.m_lock);
            pane.m_info.nStreamType = road.streamType;
        }
        pane.EndReconnectAttempt(0);
    });
    // Releases the worker with -1, which ends the run instead of starting another attempt.
    if (!asked) EndReconnectAttempt(-1);
}

// ---- instant replay ----

int CRealPlaySubDlg::InitReplay() {
    // Returns 1 when the replay is already running or no factory supplies one, 0 when it was
    // started now, or the replay's own error code.
    if (m_bReplayReady) return 1;
    if (!m_pReplay) {
        const LiveAttachmentFactories f = GetLiveAttachmentFactories();
        if (f.makeReplay) m_pReplay.reset(f.makeReplay(this));
    }
    if (!m_pReplay) return 1;
    CRealPlayDlg* c = Container();
    const int rc = m_pReplay->InitReplay(CZVConfigFile::GetInstance()->m_nImmediateBackSeconds.load(),
                                         m_info.GetNodeID(), c ? c->m_strOcxId : std::string(), PlayHandle());
    if (rc != 0) {
        CLIENT_TRACE(1, ZV_A("[%d]实时窗口初始化即时回放失败,错误码[%d]"), m_nPaneIndex, rc);
        return rc;
    }
    // Set only after success, since ClearReplayState uses it to decide whether there is anything
    // to uninitialise.
    m_bReplayReady = true;
    {
        CAutoMutex guard(&m_info.m_lock);
        m_info.nReplayFlag = 1;
    }
    if (CLiveVideoToolBar* bar = ToolBar()) bar->m_bReplayOn = true;
    CLIENT_TRACE(1, ZV_A("%d实时窗口初始化即时回放成功"), m_nPaneIndex);
    return 0;
}

int CRealPlaySubDlg::ShowReplay() {
    if (!m_bReplayReady) {
        NotifyOcxMessage(0, "未启动即时回放");
        return 1;
    }
    if (!m_pReplay) return 1;
    if (m_pReplay->IsReplaying()) {
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"正在及时回放,请先关闭当前窗口", L"提示",
                                        MB_OK | MB_ICONINFORMATION);
        return 1;
    }
    const int rc = m_pReplay->PlayReplay();
    if (rc != 0) {
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"录像未缓冲完成,请稍后再试", L"提示",
                                        MB_OK | MB_ICONINFORMATION);
        return rc;
    }
    m_bReplayOn = true;
    // Records which node the replay belongs to; ClearReplayState and ReplayShown empty it again.
    m_strReplayNode = m_info.GetNodeID();
    HideToolBarIfOutside(0);
    m_pReplay->Show(true);
    return 0;
}

// Corrects the flag as it reads it: a replay that ended by itself is noticed here and its node
// forgotten.
bool CRealPlaySubDlg::ReplayShown() {
    if (m_bReplayOn && !(m_pReplay && m_pReplay->IsReplaying())) {
        m_bReplayOn = false;
        m_strReplayNode.clear();
    }
    return m_bReplayOn;
}

void CRealPlaySubDlg::ShowInstantReplayWnd() {
    // A true answer implies that m_pReplay is set, so no null check is needed.
    if (ReplayShown()) m_pReplay->Show(true);
}

void CRealPlaySubDlg::HideInstantReplay() {
    if (m_pReplay) m_pReplay->Show(false);
}

int CRealPlaySubDlg::CloseReplay() {
    ClearReplayState();
    return 0;
}

bool CRealPlaySubDlg::IsReplayFlagSet() {
    CAutoMutex guard(&m_info.m_lock);
    return m_info.nReplayFlag != 0;
}

// ---- AR ----

void CRealPlaySubDlg::EnableAR() {
    CRealPlayDlg* c = Container();
    // A container with this flag set gets no AR at all.
    if (c && c->m_nElcMapFlag != 0) return;
    if (!m_pAR) {
        const LiveAttachmentFactories f = GetLiveAttachmentFactories();
        if (f.makeAROverlay) {
            ILiveAROverlay* made = f.makeAROverlay(this);
            // The overlay is built before the lock is taken; only the pointer is stored under it,
            // because the label callbacks read that pointer.
            CAutoMutex guard(&m_arLock);
            m_pAR.reset(made);
        }
    }
    ROZediv_SDK_AREnabel(PlayHandle(), 1);
    m_bAROn = true;
    if (m_pSurface) m_pSurface->m_bModeFlag = true;
    if (m_pAR) m_pAR->Place();
}

void CRealPlaySubDlg::DisableAR() {
    {
        CAutoMutex guard(&m_arLock);
        if (!m_pAR || !m_pToolBar) return;
    }
    // Outside the AR lock: a player may hold its own lock while it calls the AR callbacks, which
    // take the AR lock.
    ROZediv_SDK_AREnabel(PlayHandle(), 0);
    // Taken after the player call, so labels delivered in between are dropped by the reset below.
    CAutoMutex guard(&m_arLock);
    m_bAROn = false;
    if (m_pSurface) m_pSurface->m_bModeFlag = false;
    if (CLiveVideoToolBar* bar = ToolBar()) bar->m_bAROn = false;
    m_pAR->ResetLabelItems();
    m_pAR->Hide();
}

void CRealPlaySubDlg::OnARLabels(const void* labels, int count) {
    CAutoMutex guard(&m_arLock);
    if (m_pAR) m_pAR->SetARLabel(labels, count);
}

void CRealPlaySubDlg::OnARParam(const char* param) {
    CAutoMutex guard(&m_arLock);
    if (m_pAR) m_pAR->SetARParam(param);
}

void CRealPlaySubDlg::DeleteARLabel(int labelId) {
    ARLabelInfo label;
    // Only the id is filled in; the other fields go out as zero.
    std::memset(&label, 0, sizeof label);
    label.iLableID = labelId;
    const std::string node = m_info.GetNodeID();
    const int rc = CVideoSDKMgt::GetInstance()->SDK_OperARLabel(node.c_str(), 1, label);
    CLIENT_TRACE(1, ZV_A("删除标签ID:%d  结果:%d  节点ID:%s"), labelId, rc, node.c_str());
}

// Receives the pane that QueryLabel passed as user. An empty answer gives a message, anything else
// a modal dialog.
void CRealPlaySubDlg::QueryARLabelCallBack(int count, const ARLabelItem* labels, void* user) {
    auto* pane = static_cast<CRealPlaySubDlg*>(user);
    if (!pane) return;
    if (!labels || count < 1) {
        ZV_Common_Ui::LibraryMessageBox(pane->GetSafeHwnd(), L"标签查询为空！\t", L"标签查询", MB_OK);
        return;
    }
    CAutoMutex guard(&pane->m_labelQueryLock);
    CQueryARLabelDlg dialog(pane);
    {
        CAutoMutex held(&dialog.m_labelLock);
        // Copies the labels, so the open dialog does not depend on the caller's array.
        dialog.m_labels.assign(labels, labels + count);
    }
    dialog.m_strNodeId = pane->m_info.GetNodeID();
    const INT_PTR result = ZV_Common_Ui::RunLibraryModal(dialog);
    if (result == IDOK || result == IDCANCEL) {
        {
            CAutoMutex held(&dialog.m_labelLock);
            dialog.m_labels.clear();
        }
        pane->ShowToolBar();
        pane->PlaceAROverlay();
    }
}

void CRealPlaySubDlg::QueryLabel() {
    const std::string node = m_info.GetNodeID();
    const int rc = CVideoSDKMgt::GetInstance()->SDK_QueryARLabelInfo(node.c_str(), QueryARLabelCallBack, this);
    // No items gets its own message; other failures share one that asks the user to try later.
    if (rc == VMS_NO_ITEMS)
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"查询结果为空,请先添加标签", L"标签查询", MB_OK);
    else if (rc != 0)
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"设备延时应答,请稍后再试！\t", L"标签查询", MB_OK);
    CLIENT_TRACE(1, ZV_A("查询标签结果:%d,节点ID:%s"), rc, node.c_str());
}

// ---- picture-in-picture ----

void CRealPlaySubDlg::CreatePipWnd() {
    // The window is made once and reused; ClosePip only hides it.
    if (m_pPip) return;
    m_pPip = new CPictInPictWnd;
    m_pPip->CreateEx(0, L"Static", L"", WS_POPUP, CRect(0, 0, 100, 50), nullptr, 0);
    if (m_pPip->GetSafeHwnd()) m_pPip->SetParent(this);
    m_pPipWnd = m_pPip;
}

int CRealPlaySubDlg::OpenPip(int value, const std::string& nodeId) {
    CreatePipWnd();
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    if (!sdk->IsLogin()) return VMS_LOGIN_NOT_FOUND;
    const int rc = sdk->SDK_PlayRealVideo(PlayDrawCallBack, m_pSurface, m_pPip->VideoWindow(), nodeId.c_str(), 1);
    if (rc != 0) return rc;
    // State changes only after the stream has opened, so a failed call leaves the flag and value
    // as they were.
    m_bPipOn = true;
    m_nPipValue = value;
    CRect rc2;
    GetClientRect(&rc2);
    // Top left quarter of the pane: a client area of 800 by 600 gives a window of 400 by 300.
    m_pPip->SetWindowPos(nullptr, rc2.left, rc2.top, rc2.Width() / 2, rc2.Height() / 2,
                         SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    ShowCloseButton();
    return 0;
}

// Does nothing and returns 0 when no picture is open. Otherwise the window is hidden and the state
// cleared even if the SDK close fails, and that code is returned.
int CRealPlaySubDlg::ClosePip() {
    if (!m_pPip || !m_pPip->GetSafeHwnd() || !m_bPipOn) return 0;
    const int rc = ROZediv_SDK_CloseRealVideo(m_pPip->VideoWindow());
    RepositionCloseButton();
    m_pPip->ShowWindow(SW_HIDE);
    m_bPipOn = false;
    m_nPipValue = 0;
    if (m_pAR) m_pAR->Redraw();
    return rc;
}

}  // namespace ZV_Live_Moudle
