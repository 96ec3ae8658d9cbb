#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "Common/Foundation/ZVLeftThreads.h"
#include "GuiThreadQueue.h"
#include "Joylink/ZVKB_SDK.h"
#include "MonideskError.h"
#include "PlatformAsk.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVAfxGdi.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVJson.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "ZVMatrixMoudle/MartixKeyBoard/KeyBoard.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixCtrlRightDlg.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainLive.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"
#include "common_ui/ShareFunc.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/WndMessages.h"

namespace ZV_Matrix_Moudle {

namespace {

constexpr UINT_PTR kRepaintTimer = 1199;
constexpr UINT kRepaintMs = 100;
constexpr COLORREF kMainFill = RGB(10, 10, 10);

// A closed wall's last splice and unlock still out, by wall. Kept for good (a worker may still end
// it at exit).
struct SPendingUnlocks {
    std::mutex lock;
    std::condition_variable ended;
    std::map<int, int> out;  // wall -> closes still asking
};

SPendingUnlocks& PendingUnlocks() {
    static auto* pending = new SPendingUnlocks;
    return *pending;
}

void EndPendingUnlock(int vmsId) {
    SPendingUnlocks& p = PendingUnlocks();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        auto it = p.out.find(vmsId);
        if (it != p.out.end() && --it->second <= 0) p.out.erase(it);
    }
    p.ended.notify_all();
}

}  // namespace

struct SOwnCtrlAsk {
    std::mutex lock;
    int vmsId = 0;
    void* dialog = nullptr;  // for the reply's look-up of live dialogs only
    bool asking = false;     // the request went to the platform
    bool answered = false;   // its answer came, or it failed without one
    bool ended = false;      // released or closed since
    bool waited = false;     // a take of the wall waits for the answer (a pending unlock)
};

namespace {

// The dialog's own requests whose answer may still come, by the address the client SDK hands back:
// the answer finds its request here, also once the dialog went.
struct SOwnAsks {
    std::mutex lock;
    std::map<const void*, std::shared_ptr<SOwnCtrlAsk>> out;
};

SOwnAsks& OwnAsks() {
    static auto* asks = new SOwnAsks;
    return *asks;
}

void OwnAsksOut(const std::shared_ptr<SOwnCtrlAsk>& own) {
    SOwnAsks& a = OwnAsks();
    std::lock_guard<std::mutex> guard(a.lock);
    a.out[own.get()] = own;
}

std::shared_ptr<SOwnCtrlAsk> TakeOwnAsk(const void* user) {
    SOwnAsks& a = OwnAsks();
    std::lock_guard<std::mutex> guard(a.lock);
    auto it = a.out.find(user);
    if (it == a.out.end()) return nullptr;
    std::shared_ptr<SOwnCtrlAsk> own = std::move(it->second);
    a.out.erase(it);
    return own;
}

// The request is answered (or failed): a take of the wall that waited for it goes on.
void EndOwnAnswer(SOwnCtrlAsk& own) {
    bool waited;
    {
        std::lock_guard<std::mutex> guard(own.lock);
        own.answered = true;
        waited = own.waited;
    }
    if (waited) EndPendingUnlock(own.vmsId);
}

// The answer of the dialog's own request, on the client SDK's thread. Before a release or the
// close it goes to the dialog as any control reply does; after one, a grant is given back.
void OwnCtrlReply(int result, const char* holderUser, int holderLevel, const char* holderIp,
                  unsigned short holderPort, int matrixId, void* user) {
    std::shared_ptr<SOwnCtrlAsk> own = TakeOwnAsk(user);
    if (!own) return;
    FinishCtrlAsk(*own, result == VMS_OK, [&] {
        ::OperMatrixCallBack(result, holderUser, holderLevel, holderIp, holderPort, matrixId, own->dialog);
    });
}

}  // namespace

bool BeginCtrlAsk(SOwnCtrlAsk& own) {
    std::lock_guard<std::mutex> guard(own.lock);
    if (own.ended) return false;
    own.asking = true;
    return true;
}

bool FinishCtrlAsk(SOwnCtrlAsk& own, bool granted, const std::function<void()>& apply) {
    bool applied = false;
    {
        // Under the request's lock: a release or close either came before (and sent no unlock)
        // or comes after the grant cleared the dialog's mark of a moved lock (and sends it).
        std::lock_guard<std::mutex> guard(own.lock);
        if (!own.ended) {
            apply();
            applied = true;
        }
    }
    const bool giveBack = !applied && granted;
    if (giveBack) {
        // Released or closed while the request was out: nobody uses this grant.
        CLIENT_TRACE(1, ZV_A("电视墙控制权已释放,归还迟到的控制权,电视墙ID[%d]"), own.vmsId);
        const int r = CVideoSDKMgt::GetInstance()->SDK_LockDevice("", kLockKindWall, 1, "", own.vmsId);
        if (r != VMS_OK)
            CLIENT_TRACE(1, ZV_A("释放电视墙控制权限失败，电视墙ID[%d],错误码[%d]"), own.vmsId, r);
    }
    EndOwnAnswer(own);
    return applied;
}

bool FinishPanelTake(SOwnCtrlAsk& own, int r) {
    return FinishCtrlAsk(own, r == VMS_OK, [&] {
        if (r == VMS_OK) MatrixLiveSet::With(own.dialog, [](CMatrixMainDlg* dlg) { dlg->NoteGrant(); });
    });
}

void WaitWallUnlocked(int vmsId) {
    SPendingUnlocks& p = PendingUnlocks();
    std::unique_lock<std::mutex> guard(p.lock);
    if (!p.ended.wait_for(guard, std::chrono::milliseconds(kWallUnlockWaitMs),
                          [&] { return p.out.find(vmsId) == p.out.end(); }))
        CLIENT_TRACE(1, ZV_A("等待电视墙释放超时,电视墙ID[%d]"), vmsId);
}

void WaitWallUnlocks(int boundMs) {
    SPendingUnlocks& p = PendingUnlocks();
    std::unique_lock<std::mutex> guard(p.lock);
    p.ended.wait_for(guard, std::chrono::milliseconds(boundMs), [&] { return p.out.empty(); });
}

IMPLEMENT_DYNAMIC(CMatrixMainDlg, CMatrixMainBaseDlg)

BEGIN_MESSAGE_MAP(CMatrixMainDlg, CMatrixMainBaseDlg)
ON_COMMAND(IDOK, &CMatrixMainDlg::OnNothing)
ON_COMMAND(IDCANCEL, &CMatrixMainDlg::OnNothing)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_TIMER()
END_MESSAGE_MAP()

namespace {
unsigned NextWallSerial() {
    static std::atomic<unsigned> last{0};
    return ++last;
}
}  // namespace

CMatrixMainDlg::CMatrixMainDlg() : m_nWallSerial(NextWallSerial()) {
    m_videoLink->owner = this;
    m_kbQueryLink->owner = this;
    MatrixLiveSet::Add(this);
}

CMatrixMainDlg::~CMatrixMainDlg() {
    // No reply or first frame reaches the dialog from here on.
    MatrixLiveSet::Remove(this);
    if (m_pKeyBoardMgt) {
        delete m_pKeyBoardMgt;
        m_pKeyBoardMgt = nullptr;
    }
    StopClientVideoWorker(true);
    m_ThreadPool.UnInit();
    StopSyncWorkers(true);
    DismissCtrlRightDlg();
}

void FreeMatrixStateRecord(UINT message, WPARAM record) {
    void* p = reinterpret_cast<void*>(record);
    if (message == WM_ZV_MATRIX_SVR_STATE)
        delete static_cast<SMatrixSvrState*>(p);
    else if (message == WM_ZV_MATRIX_SLAVE_STATE)
        delete static_cast<SMatrixSlaveSvrInfo*>(p);
    else if (message == WM_ZV_MATRIX_DECODER_STATE)
        delete static_cast<SMatrixDecoderInfo*>(p);
}

// ---- life cycle ----

bool CMatrixMainDlg::PostToSelf(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hwnd = m_hPostWnd.load();
    return hwnd && ::PostMessageW(hwnd, message, wParam, lParam);
}

BOOL CMatrixMainDlg::OnInitDialog() {
    CMatrixMainBaseDlg::OnInitDialog();
    m_hPostWnd.store(m_hWnd);
    m_dwGuiThread.store(GetCurrentThreadId());
    if (m_ThreadPool.GetThreadCount() > 0) {
        CLIENT_TRACE(1, ZV_A("初始化视频数据同步线程池失败,错误码[%d]"), ZV_POOL_ALREADY_STARTED);
    } else {
        m_ThreadPool.SetMaxThreadCount(kMatrixSyncWorkers);
        if (m_ThreadPool.AddThreads(kMatrixSyncWorkers) != 0)
            CLIENT_TRACE(1, ZV_A("初始化视频数据同步线程池失败,错误码[%d]"), ZV_POOL_NOTHING_TO_DO);
    }
    return TRUE;
}

void CMatrixMainDlg::StopClientVideoWorker(bool detach) {
    {
        // A step of the worker in the dialog is let finish; later ones find another run.
        std::lock_guard<std::mutex> guard(m_videoLink->lock);
        ++m_videoLink->run;
        if (detach) m_videoLink->owner = nullptr;
    }
    if (!m_videoThread.joinable()) return;
    ZVLeaveThread(std::move(m_videoThread), [done = m_videoDone] { return done->load(); });
}

void CMatrixMainDlg::EmptyLayout() {
    CAutoRWMutex guard(&m_layoutLock, 1);
    m_layout.clear();
}

void CMatrixMainDlg::ResetSplicing() {
    // Saves the last splice on the platform and releases the splicer: it blocks, on the GUI thread.
    m_splicerCtrl.UnInitSplicerCtrl();
}

void CMatrixMainDlg::ReleaseWallLater() {
    // The splicer is released here; the platform hears of the last splice and the unlock on a
    // worker, in that order, and a take of the same wall waits for them.
    std::optional<std::string> splice;
    m_splicerCtrl.UnInitSplicerCtrl(&splice);
    const int vmsId = m_nVmsId;
    // A lock that moved to another user is not this client's to give back.
    const bool unlock = EndOwnCtrlAsk();
    {
        SPendingUnlocks& p = PendingUnlocks();
        std::lock_guard<std::mutex> guard(p.lock);
        ++p.out[vmsId];
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread worker([vmsId, unlock, splice = std::move(splice), done] {
            if (splice) {
                const int r = CSplicerCtrl::SendLastSplite(*splice);
                if (r != 0) CLIENT_TRACE(1, ZV_A("保存最后的拼接结果失败,错误码[%d]"), r);
            }
            const int r = unlock ? CVideoSDKMgt::GetInstance()->SDK_LockDevice("", kLockKindWall, 1, "", vmsId)
                                 : VMS_OK;
            if (r != VMS_OK) CLIENT_TRACE(1, ZV_A("释放电视墙控制权限失败，电视墙ID[%d],错误码[%d]"), vmsId, r);
            EndPendingUnlock(vmsId);
            done->store(true);
        });
        ZVLeaveThread(std::move(worker), [done] { return done->load(); });
    } catch (const std::system_error&) {
        CLIENT_TRACE(1, ZV_A("释放电视墙控制权限线程无法启动,电视墙ID[%d]"), vmsId);
        EndPendingUnlock(vmsId);
    }
}

void CMatrixMainDlg::DismissCtrlRightDlg() {
    CMatrixCtrlRightDlg* dlg = m_pCtrlRightDlg;
    m_pCtrlRightDlg = nullptr;
    if (!dlg) return;
    if (dlg->m_hWnd) {
        dlg->KillTimer(kCountdownTimer);
        dlg->DestroyWindow();
    }
    delete dlg;
}

void CMatrixMainDlg::ReleaseNow() {
    if (m_bReleased) return;
    StopWallWork();
    if (m_pKeyBoardMgt) m_pKeyBoardMgt->StopWorkThreads();
    if (m_hWnd) KillTimer(kRepaintTimer);
    if (m_pCtrlRightDlg && m_pCtrlRightDlg->m_hWnd) {
        m_pCtrlRightDlg->KillTimer(kCountdownTimer);
        m_pCtrlRightDlg->StopAsking();
        m_pCtrlRightDlg->ShowWindow(SW_HIDE);
        m_pCtrlRightDlg->EnableWindow(FALSE);
    }
    CMatrixMainBaseDlg::ReleaseNow();
}

void CMatrixMainDlg::StopWallWork() {
    // Under the set's lock: a reply or first frame running now posts before this, none after.
    MatrixLiveSet::With(this, [](CMatrixMainDlg* self) { self->m_hPostWnd.store(nullptr); });
    CloseAllWndVideo(1);
    // None of the workers waits on the GUI thread; one opening a window's stream (a followed notice)
    // has its open cut, so that the join does not wait for the network.
    m_ThreadPool.UnInit([this] { CutWndOpens(); });
    StopSyncWorkers();
    StopClientVideoWorker();
}

void CMatrixMainDlg::CutWndOpens() {
    std::vector<std::pair<void*, bool>> opens;
    {
        CAutoRWMutex guard(&m_screensLock, 0);
        for (size_t i = 0; i < m_screens.size(); ++i)
            for (int j = 1; j <= m_screens[i]->GetCreatedCount(); ++j) {
                CMatrixVidoWnd* w = WndAt(static_cast<int>(i) + 1, j);
                void* window = nullptr;
                bool record = false;
                if (w && w->Opening() && w->Opening()->InFlight(window, record)) opens.emplace_back(window, record);
            }
    }
    // The stream's close, of its own kind in its own window, cuts an open of the window under way (a
    // worker's or a host thread's); the opener, withdrawn, keeps nothing.
    for (const auto& [window, record] : opens)
        ClosePaneStream(static_cast<VmsWindowHandle>(window), record ? EPaneStream::Record : EPaneStream::Live);
    // Meanwhile what other threads send to the GUI thread is served.
    if (OnGuiThread()) ServeSends();
}

void CMatrixMainDlg::DestoryWnd() {
    CLIENT_TRACE(1, "DestoryWnd1");
    // A release did this at once already.
    if (!m_bReleased) StopWallWork();
    CLIENT_TRACE(1, "DestoryWnd3");
    ReleaseWallLater();
    ZV_Live_Moudle::g_nMatrixCtrlID = 0;
    CLIENT_TRACE(1, "DestoryWnd5");
    DismissCtrlRightDlg();
    CLIENT_TRACE(1, "DestoryWnd6");
    if (m_hWnd)
        SendMessage(WM_ZV_MATRIX_DESTROY_SCREENS, 0, 0);
    else
        DestroyScreens();
    CLIENT_TRACE(1, "DestoryWnd7");
    ReleaseKeyBoards();
    CLIENT_TRACE(1, "DestoryWnd8");
    if (m_hWnd) {
        // Records still queued for the window are freed with it.
        MSG msg;
        while (PeekMessage(&msg, m_hWnd, WM_ZV_MATRIX_SVR_STATE, WM_ZV_MATRIX_DECODER_STATE, PM_REMOVE))
            FreeMatrixStateRecord(msg.message, msg.wParam);
        for (UINT m : {WM_ZV_MATRIX_REQ_STREAM_RESULT, WM_ZV_MATRIX_STOP_STREAM_RESULT, WM_ZV_MATRIX_WND_INFO})
            while (PeekMessage(&msg, m_hWnd, m, m, PM_REMOVE)) delete reinterpret_cast<MatrixWndInfo*>(msg.wParam);
        while (PeekMessage(&msg, m_hWnd, WM_ZV_MATRIX_PREEMPT_OFFER, WM_ZV_MATRIX_PREEMPT_OFFER, PM_REMOVE))
            delete reinterpret_cast<MatrixCtrlRightInfo*>(msg.wParam);
        FreeSyncMessages();
        DestroyWindow();
    }
    CLIENT_TRACE(1, "DestoryWnd9");
}

// ---- control right ----

int CMatrixMainDlg::GetMatrixCtrlRight(int vmsId, int autoRequest) {
    InitMatrixWnd(vmsId);
    m_bAutoRequest = autoRequest ? 1 : 0;
    WaitWallUnlocked(vmsId);
    return FinishCtrlRequest(vmsId, CVideoSDKMgt::GetInstance()->SDK_OperMatrix(vmsId, this));
}

namespace {
// The control request's reply, kept for the GUI thread's step (it comes on the asking thread).
void KeepCtrlReply(int result, const char* holderUser, int /*holderLevel*/, const char* holderIp,
                   unsigned short /*holderPort*/, int /*matrixId*/, void* user) {
    auto* ask = static_cast<SPlatformAsk*>(user);
    ask->replied = true;
    ask->reply = result;
    ask->holder = holderUser ? holderUser : "";
    ask->holderIp = holderIp ? holderIp : "";
}
}  // namespace

int CMatrixMainDlg::GetMatrixCtrlRightStep(int vmsId, SPlatformAsk& ask) {
    if (!ask.fetched) {
        ask.windowSerial = m_nWallSerial;
        ask.paneStops = m_nReleases;
        ask.paneStarts = m_nMovesUnheld;
        ask.stage = 0;
        ask.fetch = [vmsId, &ask] {
            WaitWallUnlocked(vmsId);
            return CVideoSDKMgt::GetInstance()->SDK_OperMatrix(vmsId, KeepCtrlReply, &ask);
        };
        // The dialog that asked gone by the answer: a grant is given back, on the asking thread.
        ask.undo = [vmsId, &ask] {
            if (ask.rc != VMS_OK || (ask.replied && ask.reply != VMS_OK)) return;
            CLIENT_TRACE(1, ZV_A("电视墙窗口已关闭,归还迟到的控制权,VMS的ID[%d]"), vmsId);
            CVideoSDKMgt::GetInstance()->SDK_LockDevice("", kLockKindWall, 1, "", vmsId);
        };
        return MD_ASKS_PLATFORM;
    }
    if (ask.windowSerial != m_nWallSerial) return MD_WND_NOT_FOUND;
    // The release of the grant that came after a release had answered.
    if (ask.stage == kCtrlStageUndoGrant) return MD_WND_NOT_FOUND;
    ask.undo = nullptr;
    if (ask.paneStops != m_nReleases) {
        // A release answered while the request was out: it stands. A grant the platform gave
        // meanwhile is given back, on the asking thread, and nothing is built.
        ask.gaveWay = true;
        if (ask.rc != VMS_OK || (ask.replied && ask.reply != VMS_OK)) return MD_WND_NOT_FOUND;
        // The lock moved to another user since: the platform took the grant back itself.
        if (m_nLockMovedAt > ask.paneStops) return MD_WND_NOT_FOUND;
        CLIENT_TRACE(1, ZV_A("电视墙控制权已释放,归还迟到的控制权,VMS的ID[%d]"), vmsId);
        ask.stage = kCtrlStageUndoGrant;
        ask.fetch = [vmsId] {
            return CVideoSDKMgt::GetInstance()->SDK_LockDevice("", kLockKindWall, 1, "", vmsId);
        };
        return MD_ASKS_PLATFORM;
    }
    if (ask.paneStarts != m_nMovesUnheld && ask.rc == VMS_OK && ask.replied && ask.reply == VMS_OK) {
        // The lock moved to another user right behind this grant, and its notice came first: the
        // platform took the grant back. Nothing is built and nothing given back.
        CLIENT_TRACE(1, ZV_A("电视墙控制权批准后锁定已被其他用户取得,电视墙ID[%d]"), vmsId);
        ask.gaveWay = true;
        m_nVmsId = vmsId;
        EndControlByLockMove();
        return MD_WND_NOT_FOUND;
    }
    InitMatrixWnd(vmsId);
    m_bAutoRequest = 0;
    if (ask.replied) OnCtrlMatrixRight(vmsId, ask.reply, ask.holder.c_str(), ask.holderIp.c_str());
    return FinishCtrlRequest(vmsId, ask.rc);
}

int CMatrixMainDlg::FinishCtrlRequest(int vmsId, int r) {
    if (r != VMS_OK) {
        CLIENT_TRACE(1, ZV_A("申请电视墙控制权失败,VMS的ID[%d],错误码[%d]"), vmsId, r);
        return r;
    }
    // The splicer record of this request is fetched whatever becomes of the keyboards.
    m_splicerCtrl.StartGetSplicerInfo();
    m_bKeyBoardEnable = CZVConfigFile::GetInstance()->m_bAccessKeyboard.load() ? 1 : 0;
    if (m_bKeyBoardEnable) {
        // The keyboards of an earlier request (one that met an offer) go first: the keyboard SDK
        // starts only once.
        ReleaseKeyBoards();
        const int kb = ZVKB_SDK_Init(&CMatrixMainDlg::KeyBoardEventCallBack, this);
        if (kb != 0) {
            CLIENT_TRACE(1, ZV_A("初始化键盘模块失败!,错误码[%d]"), kb);
            return kb;
        }
        CLIENT_TRACE(1, "%s", ZV_A("初始化键盘模块成功!"));
        m_pKeyBoardMgt = new CKeyBoardMgt;
        m_pKeyBoardMgt->SetOcxID(m_strOcxId);
        m_pKeyBoardMgt->StopWorkThreads();
        m_pKeyBoardMgt->SetVMSID(vmsId);
        m_pKeyBoardMgt->StartKBWorker();
    }
    return VMS_OK;
}

void CMatrixMainDlg::ReleaseKeyBoards() {
    if (!m_pKeyBoardMgt) return;
    m_pKeyBoardMgt->ReleaseKBObj();
    delete m_pKeyBoardMgt;
    m_pKeyBoardMgt = nullptr;
}

void CMatrixMainDlg::OnCtrlMatrixRight(int vmsId, int result, const char* holderUser, const char* holderIp) {
    if (result == VMS_OK) {
        m_bLockMoved = false;
        m_bCtrlHeld = true;
        if (!PostToSelf(WM_ZV_MATRIX_RELAYOUT, 0, 0))
            CLIENT_TRACE(1, "%s", ZV_A("电视墙控制权回复无法送达"));
        return;
    }
    if (result == VMS_HELD_BY_OTHER) {
        auto* info = new MatrixCtrlRightInfo;
        info->nVmsId = vmsId;
        info->strUserName = ZVAnsiToWide(holderUser ? holderUser : "");
        info->strUserIp = ZVAnsiToWide(holderIp ? holderIp : "");
        info->pCallBack = &CMatrixMainDlg::MatrixCtrlRightCallBack;
        info->pUser = this;
        info->byAutoRequest = m_bAutoRequest;
        if (!PostToSelf(WM_ZV_MATRIX_PREEMPT_OFFER, reinterpret_cast<WPARAM>(info), 0)) delete info;
        return;
    }
    CLIENT_TRACE(1, ZV_A("申请电视墙控制权失败,VMS的ID[%d],错误码[%d]"), vmsId, result);
    // The clean-up sends to the window and saves the splice: the GUI thread does it.
    if (!PostToSelf(WM_ZV_MATRIX_CTRL_REFUSED, 0, 0)) CLIENT_TRACE(1, "%s", ZV_A("电视墙控制权回复无法送达"));
}

void CMatrixMainDlg::ShowPreemptOffer(MatrixCtrlRightInfo* info) {
    SendWndEvent(6, 0, 0, std::string());
    DismissCtrlRightDlg();
    auto* dlg = new CMatrixCtrlRightDlg;
    dlg->SetCtrlRightInfo(info);
    dlg->SetTakeOwner(this);
    m_pCtrlRightDlg = dlg;
    if (dlg->Create(IDD_MATRIX_CTRL_RIGHT, this)) dlg->ShowWindow(SW_SHOWNORMAL);
    m_bPreemptPending = true;
    SendHostJson("MatrixByPreemption", 0, Json::Value());
}

void CMatrixMainDlg::MatrixCtrlRightCallBack(int stage, int vmsId, void* user) {
    if (!user) return;
    auto* self = static_cast<CMatrixMainDlg*>(user);
    switch (stage) {
        case 0:
            self->InitMatrixWnd(vmsId);
            break;
        case 1: {
            // The lock moved to another user right behind this grant and its notice came first: the
            // platform took the grant back. The control given here ends as a held one ends on a move,
            // once the panel's answer (which runs this) is over, since that end closes the panel.
            const bool moved = self->m_nMovesUnheld != self->m_nPanelTakeMoves;
            self->m_bLockMoved = false;
            self->m_bCtrlHeld = true;
            self->m_bPreemptPending = false;
            if (self->m_hWnd) ::PostMessageW(self->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
            self->SendHostJson("MatrixPreemption", 0, Json::Value());
            if (moved) {
                CLIENT_TRACE(1, ZV_A("抢占批准后锁定已被其他用户取得,电视墙ID[%d]"), vmsId);
                self->ResetByLockNotify(vmsId);
            }
            break;
        }
        case 2:
            self->CleanUpByGetRightFail();
            self->SendHostJson("MatrixPreemption", -1, Json::Value());
            break;
        default:
            break;
    }
}

void CMatrixMainDlg::CleanUpByGetRightFail() {
    if (m_hWnd)
        SendMessage(WM_ZV_MATRIX_DESTROY_SCREENS, 0, 0);
    else
        DestroyScreens();
    m_nSelScreen = 1;
    m_nSelWnd = 1;
    m_nVmsId = 0;
    m_nScreenCount = 0;
    EmptyLayout();
    if (m_hWnd) Invalidate();
    ResetSplicing();
    // A wall refused listens to no keyboard; the next request starts them afresh.
    ReleaseKeyBoards();
    ZV_Live_Moudle::g_nMatrixCtrlID = 0;
    CLIENT_TRACE(1, "%s", ZV_A("申请电视墙控制权失败,释放资源"));
}

int CMatrixMainDlg::ReleaseMartixCtrl() {
    StopClientVideoWorker();
    CloseAllWndVideo(1);
    ResetSplicing();
    // A lock that moved to another user is not this client's to give back.
    return FinishRelease(EndOwnCtrlAsk() ? CVideoSDKMgt::GetInstance()->SDK_LockDevice("", kLockKindWall, 1, "", m_nVmsId)
                                         : VMS_OK);
}

int CMatrixMainDlg::ReleaseMartixCtrlStep(SPlatformAsk& ask) {
    if (!ask.fetched) {
        ask.windowSerial = m_nWallSerial;
        // A lock that moved to another user is not this client's to give back: nothing is asked.
        if (EndOwnCtrlAsk())
            ask.fetch = [vmsId = m_nVmsId] {
                return CVideoSDKMgt::GetInstance()->SDK_LockDevice("", kLockKindWall, 1, "", vmsId);
            };
        return MD_ASKS_PLATFORM;
    }
    if (ask.windowSerial != m_nWallSerial) return MD_WND_NOT_FOUND;
    StopClientVideoWorker();
    CloseAllWndVideo(1);
    ResetSplicing();
    return FinishRelease(ask.rc);
}

int CMatrixMainDlg::FinishRelease(int r) {
    ++m_nReleases;
    m_bCtrlHeld = false;
    if (r != VMS_OK) CLIENT_TRACE(1, ZV_A("释放电视墙控制权限失败，电视墙ID[%d],错误码[%d]"), m_nVmsId, r);
    DismissCtrlRightDlg();
    if (m_hWnd)
        SendMessage(WM_ZV_MATRIX_DESTROY_SCREENS, 0, 0);
    else
        DestroyScreens();
    EmptyLayout();
    m_nScreenCount = 0;
    m_nSelScreen = 1;
    m_nSelWnd = 1;
    m_bPreemptPending = false;
    ZV_Live_Moudle::g_nMatrixCtrlID = 0;
    ReleaseKeyBoards();
    SendHostJson("ReleaseMatrixCtrl", MD_MATRIX_RELEASED, Json::Value());
    return r;
}

namespace {
// Marks the request ended (its lock held by the caller).
void EndCtrlAskLocked(SOwnCtrlAsk& own) {
    if (own.ended) return;
    own.ended = true;
    // A request still out may yet be granted and given back: a take of the wall waits for it, so
    // that its unlock never undoes that take.
    if (own.asking && !own.answered) {
        own.waited = true;
        SPendingUnlocks& p = PendingUnlocks();
        std::lock_guard<std::mutex> pending(p.lock);
        ++p.out[own.vmsId];
    }
}
}  // namespace

bool CMatrixMainDlg::EndOwnCtrlAsk() {
    // Both requests' locks are held together: a grant of either cleared the mark of a moved lock
    // before this (and the caller gives the wall back), or it sees its end and gives the grant back
    // itself.
    SOwnCtrlAsk noOwn, noTake;
    SOwnCtrlAsk& own = m_ownAsk ? *m_ownAsk : noOwn;
    SOwnCtrlAsk& take = m_takeAsk ? *m_takeAsk : noTake;
    std::scoped_lock guard(own.lock, take.lock);
    EndCtrlAskLocked(own);
    EndCtrlAskLocked(take);
    // The release is decided: a move of the lock told while it is out at the platform has no
    // control to end (and must not ask for the wall again).
    m_bCtrlHeld = false;
    return !m_bLockMoved;
}

std::shared_ptr<SOwnCtrlAsk> CMatrixMainDlg::StartPanelTake(int vmsId) {
    auto take = std::make_shared<SOwnCtrlAsk>();
    take->vmsId = vmsId;
    take->dialog = this;
    m_takeAsk = take;
    // A move of the lock told before the grant comes ends what the grant gives, as for the host's take.
    m_nPanelTakeMoves = m_nMovesUnheld;
    return take;
}

void CMatrixMainDlg::ResetByLockNotify(int vmsId) {
    // The notice comes on the client SDK's thread; stopping the workers and sending to the window
    // are the GUI thread's, and so is the wall the dialog works.
    if (!PostToSelf(WM_ZV_MATRIX_LOCK_RESET, static_cast<WPARAM>(vmsId), 0))
        CLIENT_TRACE(1, "%s", ZV_A("电视墙锁定通知无法送达"));
}

void CMatrixMainDlg::DoResetByLockNotify(int vmsId) {
    // Every client hears of every wall's lock: the move of another wall's lock is not this one's.
    if (vmsId > 0 && vmsId != m_nVmsId) {
        CLIENT_TRACE(1, ZV_A("其他电视墙的锁定通知,忽略,通知的电视墙ID[%d],本电视墙ID[%d]"), vmsId, m_nVmsId);
        return;
    }
    // A notice while no control is held (the same move told twice, or one after a release) has
    // nothing to end; a take still out then hears of it with its grant.
    if (!m_bCtrlHeld) {
        ++m_nMovesUnheld;
        CLIENT_TRACE(1, ZV_A("电视墙控制权未持有,忽略锁定通知,电视墙ID[%d]"), m_nVmsId);
        return;
    }
    CLIENT_TRACE(1, ZV_A("电视墙锁定已被其他用户取得,释放控制权,电视墙ID[%d]"), m_nVmsId);
    EndControlByLockMove();
}

void CMatrixMainDlg::EndControlByLockMove() {
    // The control is gone as after a release, and the host hears it the same way; the platform
    // took the grant back itself, so nothing sends the unlock for it.
    StopClientVideoWorker();
    CloseAllWndVideo(1);
    ResetSplicing();
    FinishRelease(VMS_OK);
    m_nLockMovedAt = m_nReleases;
    m_bLockMoved = true;
    if (m_hWnd) Invalidate();
    // The same wall is asked for again: held by the other user, its offer counts down first. That
    // request starts the keyboards again.
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_MATRIX_REQ_CTRL, 0, 0);
}

void CMatrixMainDlg::AskCtrlAgain() {
    const int vmsId = m_nVmsId;
    InitMatrixWnd(vmsId);
    m_bAutoRequest = 1;
    m_nAutoAskAt = m_nReleases;
    // The wait for a closed wall's unlock and the request itself go to the platform from the
    // dialog's worker; the reply reaches the dialog as any control reply does (it posts). The rest
    // of the request is applied here only while no release came since.
    auto rc = std::make_shared<int>(VMS_OK);
    const unsigned releases = m_nReleases;
    auto own = std::make_shared<SOwnCtrlAsk>();
    own->vmsId = vmsId;
    own->dialog = this;
    m_ownAsk = own;
    const bool asked = AskPlatformThenApply(
        [vmsId, rc, own] {
            WaitWallUnlocked(vmsId);
            if (!BeginCtrlAsk(*own)) {
                *rc = MD_WND_NOT_FOUND;
                return;
            }
            OwnAsksOut(own);
            *rc = CVideoSDKMgt::GetInstance()->SDK_OperMatrix(vmsId, OwnCtrlReply, own.get());
            // A failed request that was not answered never will be.
            if (*rc != VMS_OK)
                if (std::shared_ptr<SOwnCtrlAsk> left = TakeOwnAsk(own.get())) EndOwnAnswer(*left);
        },
        [this, vmsId, rc, releases] {
            if (releases != m_nReleases || vmsId != m_nVmsId) {
                CLIENT_TRACE(1, ZV_A("电视墙控制权已释放,忽略自动申请的结果,电视墙ID[%d]"), vmsId);
                return;
            }
            FinishCtrlRequest(vmsId, *rc);
        });
    if (!asked) CLIENT_TRACE(1, ZV_A("电视墙控制权自动申请无法发出,电视墙ID[%d]"), vmsId);
}

// ---- host parameters ----

int CMatrixMainDlg::SetMatrixParam(const char* json) {
    Json::Value root;
    if (!json || !ReadJsonText(json, root) || !root.isObject()) return 1;
    int hasVideo = 0;
    if (!JsonMemberInt(root, "HasVideo", hasVideo)) hasVideo = 0;
    if (hasVideo > 0) {
        m_bShowClientVideo = true;
        SetWndShowVideo(1);
        StopClientVideoWorker();
        // A snapshot of the windows to play; each play can take seconds and runs on the worker.
        std::vector<SClientOpen> opens;
        {
            CAutoRWMutex guard(&m_screensLock, 0);
            for (size_t i = 0; i < m_screens.size(); ++i)
                for (int j = 1; j <= m_screens[i]->GetCreatedCount(); ++j) {
                    const int state = m_screens[i]->GetWndState(j);
                    if (state != MATRIX_WND_NONE && m_screens[i]->GetWndKind(j) != kMatrixKindRecord) {
                        CMatrixVidoWnd* w = m_screens[i]->Wnd(j);
                        opens.push_back({static_cast<int>(i) + 1, j, m_screens[i]->GetWndNodeId(j),
                                         m_screens[i]->GetWndPlayHwnd(j), w ? w->Opening() : nullptr,
                                         w ? w->GetStarts() : 0});
                    }
                }
        }
        unsigned run;
        {
            std::lock_guard<std::mutex> guard(m_videoLink->lock);
            run = m_videoLink->run;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            m_videoThread = std::thread([link = m_videoLink, run, opens = std::move(opens), done] {
                SetClientShowVideo(link, run, opens);
                done->store(true);
            });
            m_videoDone = std::move(done);
        } catch (const std::system_error&) {
            CLIENT_TRACE(1, "%s", ZV_A("客户端视频线程无法启动"));
        }
    } else {
        m_bShowClientVideo = false;
        // A play of the worker answering later closes its stream itself.
        StopClientVideoWorker();
        SetWndShowVideo(0);
        CloseAllClientVideo();
        if (m_hWnd) {
            KillTimer(kRepaintTimer);
            SetTimer(kRepaintTimer, kRepaintMs);
        }
    }
    return 0;
}

int CMatrixMainDlg::SetOcxParam(const char* json) {
    Json::Value root;
    std::string ocxId;
    if (json && ReadJsonText(json, root) && root.isObject() && JsonMemberString(root, "ocxID", ocxId))
        m_strOcxId = ocxId;
    return 0;
}

// ---- painting and timers ----

void CMatrixMainDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, kMainFill);
    if (!m_bPreemptPending) FillScreenBackground(&dc);
    DrawFocusFrame(&dc);
}

void CMatrixMainDlg::OnSize(UINT nType, int cx, int cy) {
    CMatrixMainBaseDlg::OnSize(nType, cx, cy);
    bool hasLayout;
    {
        CAutoRWMutex guard(&m_layoutLock, 0);
        hasLayout = !m_layout.empty();
    }
    if (hasLayout) ShowScreens(false);
    if (m_pCtrlRightDlg && m_pCtrlRightDlg->m_hWnd) m_pCtrlRightDlg->CenterWindow();
}

void CMatrixMainDlg::OnTimer(UINT_PTR id) {
    if (id == kRepaintTimer) {
        KillTimer(kRepaintTimer);
        CAutoRWMutex guard(&m_screensLock, 0);
        for (size_t i = 0; i < m_screens.size(); ++i)
            for (int j = 1; j <= m_screens[i]->GetCreatedCount(); ++j)
                if (m_screens[i]->IsWndVisible(j) && m_screens[i]->GetWndState(j) != MATRIX_WND_NONE)
                    m_screens[i]->InvalidateWnd(j);
    }
    CMatrixMainBaseDlg::OnTimer(id);
}

// ---- host notifications ----

void CMatrixMainDlg::SendHostJson(const char* action, int code, const Json::Value& data) {
    if (!m_pHostCallBack) return;
    TellHost(WriteJsonText(MakeHostMessage(code, m_strOcxId.c_str(), action, data)));
}

// ---- messages ----

BOOL CMatrixMainDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const int first = static_cast<int>(wParam);
    const int second = static_cast<int>(lParam);
    switch (message) {
        case WM_ZV_MATRIX_SVR_STATE:
        case WM_ZV_MATRIX_SLAVE_STATE:
        case WM_ZV_MATRIX_DECODER_STATE:
            if (wParam) OnMatrixState(message, reinterpret_cast<const void*>(wParam));
            // The base reports the state to the host and frees the record.
            break;
        case WM_ZV_MATRIX_CLIENT_OPEN_FAILED: {
            const int screen = LOWORD(wParam), wnd = HIWORD(wParam);
            const unsigned starts = static_cast<unsigned>(static_cast<uint64_t>(lParam) >> 32);
            const int r = static_cast<int>(static_cast<uint32_t>(lParam));
            // The host stopped the window or put another video there since: that change stands.
            if (!WndWantsClientOpen(screen, wnd, starts)) break;
            PostWndInfo(screen, wnd, WM_ZV_MATRIX_REQ_STREAM_RESULT, r);
            ClearWnd(screen, wnd);
            break;
        }
        case WM_ZV_MATRIX_FIRST_FRAME: {
            Json::Value data(Json::objectValue);
            data["nIndex"] = first;
            data["nWndID"] = second;
            data["szNodeID"] = GetWndUUID(first, second);
            data["dispStatus"] = GetWndOpenState(first, second);
            data["videoReqType"] = GetWndStreamKind(first, second);
            SendHostJson("FirstImageFrame", 0, data);
            break;
        }
        case WM_ZV_MATRIX_REQ_STREAM_RESULT:
        case WM_ZV_MATRIX_STOP_STREAM_RESULT:
            if (auto* info = reinterpret_cast<MatrixWndInfo*>(wParam)) {
                const bool start = message == WM_ZV_MATRIX_REQ_STREAM_RESULT;
                SendWndResult(start ? "ReqStreamToMatrix" : "StopStreamToMatrix",
                              start ? "实时流上墙操作结果,回调通知操作者,返回值[%d]"
                                    : "实时流下墙操作结果,回调通知操作者,返回值[%d]",
                              info->nValue, info->nScreen, info->nWnd, info->strNodeId);
                delete info;
            }
            break;
        case WM_ZV_MATRIX_PREEMPT_OFFER:
            if (auto* info = reinterpret_cast<MatrixCtrlRightInfo*>(wParam)) {
                // The offer of the dialog's own request made before a release since is stale.
                if (info->byAutoRequest && m_nAutoAskAt != m_nReleases) {
                    CLIENT_TRACE(1, ZV_A("电视墙控制权已释放,忽略过期的抢占提示,电视墙ID[%d]"), info->nVmsId);
                    delete info;
                } else {
                    ShowPreemptOffer(info);
                }
            }
            break;
        case WM_ZV_MATRIX_REQ_CTRL:
            AskCtrlAgain();
            break;
        case WM_ZV_MATRIX_CTRL_REFUSED:
            CleanUpByGetRightFail();
            break;
        case WM_ZV_MATRIX_LOCK_RESET:
            DoResetByLockNotify(static_cast<int>(wParam));
            break;
        case WM_ZV_MATRIX_CAPTURE: {
            const std::string nodeId = GetWndUUID(first, second);
            const std::string path = MakeCapturePath(nodeId);
            const int r = ROZediv_SDK_StreamCapture(reinterpret_cast<VmsWindowHandle>(GetWndVideoHwnd(first, second)),
                                                    path.c_str());
            Json::Value data(Json::objectValue);
            data["nIndex"] = first;
            data["nWndID"] = second;
            data["szNodeID"] = nodeId;
            data["picPath"] = path;
            SendHostJson("CapturePicture", r, data);
            break;
        }
        case WM_ZV_MATRIX_CLOSE_WND: {
            int screen = first, wnd = second;
            if (screen <= -1) screen = m_nSelScreen;
            if (wnd <= -1) wnd = m_nSelWnd;
            OnStopStreamToMatrix(wnd, screen, false);
            break;
        }
        case WM_ZV_MATRIX_SWITCH_SCREEN:
            // The request itself takes the locks it needs; holding the screens lock across the
            // platform call would block the workers' look-ups for its whole length.
            DealSwitchScreenReq(first, second, 0);
            break;
        case WM_ZV_MATRIX_CLOSE_ALL:
            CloseAllStreamToMatrix();
            break;
        default:
            OnSyncMessage(message, wParam, lParam);
            break;
    }
    return CMatrixMainBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

void CMatrixMainDlg::OnWndInfo(const MatrixWndInfo& info) {
    Json::Value data(Json::objectValue);
    data["nWndIndex"] = info.nScreen;
    data["nWndID"] = info.nWnd;
    data["nVideoType"] = info.nStreamKind == kMatrixKindRecord ? 2 : info.nStreamKind == kMatrixKindNone ? 0 : 1;
    data["szNodeID"] = info.strNodeId;
    data["dispStatus"] = info.nOpenState;
    SendHostJson("MatrixSelectWndInfo", 0, data);
}

void CMatrixMainDlg::OnWndEvent(UINT message, const MatrixWndEvent& event) {
    const bool start = message == WM_ZV_MATRIX_REQ_RECORD_RESULT;
    SendWndResult(start ? "ReqRecordToMatrix" : "StopRecordToMatrix",
                  start ? "录像上墙操作结果,回调通知操作者,返回值[%d]" : "录像下墙操作结果,回调通知操作者,返回值[%d]",
                  event.nResult, event.nScreenId, event.nWndIndex, event.strNodeId);
}

void CMatrixMainDlg::SendWndResult(const char* action, const char* logText, int code, int screen, int wnd,
                                   const std::string& nodeId) {
    CLIENT_TRACE(2, ZV_A(logText), code);
    if (!m_pHostCallBack || !m_pHostUser) return;
    Json::Value data(Json::objectValue);
    data["nWndIndex"] = screen;
    data["nWndID"] = wnd;
    data["szNodeID"] = nodeId;
    SendHostJson(action, code, data);
}

void CMatrixMainDlg::SendServiceMessage(int code) {
    const char* text = code == MD_MATRIX_MASTER_OFFLINE  ? "电视墙主服务不在线"
                       : code == MD_MATRIX_SLAVE_OFFLINE ? "电视墙从服务不在线"
                                                         : "解码器不在线";
    SendOcxJson("OcxMessage", ZV_A(text), code);
}

}  // namespace ZV_Matrix_Moudle

// The client SDK's reply to the control request. The dialog may be gone by then: only a live one
// is reached, under the set's lock, and it only posts.
void OperMatrixCallBack(int result, const char* holderUserName, int holderUserLevel, const char* holderIP,
                        unsigned short holderPort, int matrixId, void* user) {
    (void)holderUserLevel, (void)holderPort;
    if (!user) return;
    ZV_Matrix_Moudle::MatrixLiveSet::With(user, [&](ZV_Matrix_Moudle::CMatrixMainDlg* dlg) {
        dlg->OnCtrlMatrixRight(matrixId, result, holderUserName, holderIP);
    });
}
