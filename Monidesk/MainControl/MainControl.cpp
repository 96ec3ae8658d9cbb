#include "MainControl/MainControl.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <json/json.h>
#include "Common/Foundation/ZVLeftThreads.h"
#include "Common/Foundation/ZVWipe.h"
#include "HostNotify.h"
#include "MonideskError.h"
#include "MonideskUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VideoWndMgt.h"
#include "common_ui/LibraryModal.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVJson.h"
#include "ZVCaptureAudio/QCaptureAudioMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVMatrixMoudle/MatrixScenario/MatrixScenarioMgt.h"
#include "ZVMoudleMgt/ZVMoudleMgt.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"

std::atomic<int> g_nConnectState{4};

namespace {

// The library's state: down (no singleton), starting, up, or ending (a shutdown or clean-up runs).
enum class ELibState { kDown, kStarting, kUp, kEnding };

std::mutex g_stateLock;
std::condition_variable g_stateChanged;
ELibState g_state = ELibState::kDown;
std::atomic<CMainControl*> g_pMainControl{nullptr};
// Open export gates on threads other than the GUI thread: the singleton outlives them.
int g_nForeignGates = 0;

// How long a shutdown waits for exports that run on other threads to return; the client SDK's
// end has ended their waits by then.
constexpr int kForeignExportWaitMs = 10000;

// The process-wide objects exist before the first export runs, made in this order and destroyed
// in the reverse order at unload.
struct ProcessObjects {
    ProcessObjects() {
        CVideoSDKMgt::GetInstance();
        CTreeDataMgt::GetInstance();
        CMatrixScenarioMgt::GetInstance();
        CMatrixServiceMange::GetInstance();
        GetLogLevelIni();
        CRecordDownloadMgt::GetInstance();
        SClientIniConfig::GetInstance();
        CMatrixInfoMgt::GetInstance();
        CZVConfigFile::GetInstance();
        CZVMoudleMgt::GetInstance();
    }
} g_processObjects;

CMainControl* Control(void* user) {
    return static_cast<CMainControl*>(user);
}

// Takes the library from up to ending on its GUI thread: its control object, or null with *answer
// the shutdown's answer (20000 when it is down or starting, 0 while another shutdown or clean-up
// does the work). Up and asked on another thread: null with *gui the GUI thread's queue, which the
// ending is handed to (a caller that found the library not up may find it up a moment later; its
// windows can only be destroyed on their own thread).
CMainControl* BeginEnding(int* answer, std::shared_ptr<CGuiThreadQueue>* gui) {
    std::lock_guard<std::mutex> guard(g_stateLock);
    if (g_state != ELibState::kUp) {
        // Starting: nothing is ended, and the library is up once the start-up returns.
        *answer = g_state == ELibState::kEnding ? int(MD_OK) : int(MD_NOT_INITIALISED);
        return nullptr;
    }
    CMainControl* control = g_pMainControl.load();
    CVideoWndMgt* registry = control ? control->GetVideoWndMgt() : nullptr;
    if (registry && !registry->GuiQueue()->OnGuiThread()) {
        *gui = registry->GuiQueue();
        return nullptr;
    }
    g_state = ELibState::kEnding;
    return control;
}

}  // namespace

// ---- export gates ----

CExportGate::CExportGate() {
    std::lock_guard<std::mutex> guard(g_stateLock);
    if (g_state != ELibState::kUp) return;
    CMainControl* control = g_pMainControl.load();
    CVideoWndMgt* registry = control ? control->GetVideoWndMgt() : nullptr;
    if (!registry) return;
    m_pGui = registry->GuiQueue();
    m_bOpen = true;
    if (!m_pGui->OnGuiThread()) {
        m_bCounted = true;
        ++g_nForeignGates;
    }
}

CExportGate::~CExportGate() {
    Release();
}

void CExportGate::Release() {
    if (!m_bCounted) return;
    m_bCounted = false;
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        --g_nForeignGates;
    }
    g_stateChanged.notify_all();
}

int CExportGate::OnGui(const std::function<int()>& fn) {
    if (!m_bOpen) return MD_NOT_INITIALISED;
    if (m_pGui->OnGuiThread()) return fn();
    // The wait holds nothing of the library: a shutdown on the GUI thread need not wait for it.
    Release();
    return m_pGui->Call(
        [&fn] {
            // Taken later than asked: the library may have ended meanwhile.
            if (!CMainControl::IsUp()) return int(MD_NOT_INITIALISED);
            return fn();
        },
        MD_GUI_THREAD_BUSY);
}

// ---- the singleton ----

CMainControl* CMainControl::GetInstance() {
    return g_pMainControl.load();
}

bool CMainControl::IsUp() {
    std::lock_guard<std::mutex> guard(g_stateLock);
    return g_state == ELibState::kUp;
}

std::shared_ptr<CGuiThreadQueue> CMainControl::GuiQueue() {
    std::lock_guard<std::mutex> guard(g_stateLock);
    CMainControl* control = g_pMainControl.load();
    if (g_state != ELibState::kUp || !control || !control->m_pVideoWndMgt) return nullptr;
    return control->m_pVideoWndMgt->GuiQueue();
}

int CMainControl::StartUp(int mode) {
    CMainControl* control = nullptr;
    std::shared_ptr<CGuiThreadQueue> gui;
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        if (g_state == ELibState::kStarting || g_state == ELibState::kEnding) return MD_NOT_INITIALISED;
        if (g_state == ELibState::kUp) {
            control = g_pMainControl.load();
            gui = control->m_pVideoWndMgt->GuiQueue();
        } else {
            g_state = ELibState::kStarting;
        }
    }
    if (control) {
        CLibraryFrame frame;
        return gui->Call(
            [mode] {
                CMainControl* c = GetInstance();
                return c && IsUp() ? c->Init(mode) : int(MD_NOT_INITIALISED);
            },
            MD_GUI_THREAD_BUSY);
    }
    // The first start-up: the calling thread becomes the GUI thread (the registry's).
    control = new (std::nothrow) CMainControl;
    int result = MD_NOT_INITIALISED;
    if (control) result = control->Init(mode);
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        g_pMainControl = control;
        g_state = control ? ELibState::kUp : ELibState::kDown;
    }
    g_stateChanged.notify_all();
    SetHostNotifyEnabled(true);
    return result;
}

int CMainControl::ShutDown() {
    int answer = MD_OK;
    std::shared_ptr<CGuiThreadQueue> gui;
    CMainControl* control = BeginEnding(&answer, &gui);
    // One that a shutdown overtakes has what it asked for: 0.
    if (gui) return gui->Call([] { return ShutDown(); }, MD_GUI_THREAD_BUSY, kGuiCallBoundMs, true, MD_OK);
    if (!control) return answer;
    if (CGuiThreadQueue::InBorrowedCall()) {
        // Asked from inside a call of another thread, which may be a callback of the client SDK:
        // the SDK's end would wait for that callback, which waits for this call. The library is
        // ending from now on: its windows go now (their panes' "StopVideo" are the last notices)
        // and the host is told nothing more; the rest of the end (the client SDK's, the library's
        // threads) runs once the call has let its caller go.
        control->EndWindows();
        SetHostNotifyEnabled(false);
        RunWhenUnwound([control] { control->EndShutDown(); });
        return MD_OK;
    }
    return control->EndShutDown();
}

void CMainControl::EndWindows() {
    if (m_pVideoWndMgt) m_pVideoWndMgt->GuiQueue()->AnswerWaitingCalls(MD_NOT_INITIALISED);
    ZV_Common_Ui::EndLibraryModals();
    if (m_pVideoWndMgt) m_pVideoWndMgt->DestroyAllWindows();
}

int CMainControl::EndShutDown() {
    // Calls of other threads still waiting for the GUI thread find the library ending.
    if (m_pVideoWndMgt) m_pVideoWndMgt->GuiQueue()->AnswerWaitingCalls(MD_NOT_INITIALISED);
    UnInit();
    // Exports still running on other threads use the objects; the client SDK's end has ended
    // their waits, so they come back soon. One may be inside a host callback that sends to this
    // thread: what is sent is served meanwhile.
    const bool foreignLeft = !WaitServingSends(
        [] {
            std::lock_guard<std::mutex> guard(g_stateLock);
            return g_nForeignGates == 0;
        },
        kForeignExportWaitMs);
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        g_pMainControl = nullptr;
        g_state = ELibState::kDown;
    }
    g_stateChanged.notify_all();
    // Windows still being torn down after their dispatch has unwound tell the host nothing more.
    SetHostNotifyEnabled(false);
    if (foreignLeft) {
        // Freed under a running export it would be used after its end: kept instead.
        CLIENT_TRACE(1, ZV_A("关闭时其他线程的接口调用未返回,控制对象不释放"));
        return MD_OK;
    }
    // Not while one of its methods (or a window's) is on this thread's stack.
    RunWhenUnwound([this] { delete this; });
    return MD_OK;
}

int CMainControl::CleanUpInstance() {
    int answer = MD_OK;
    std::shared_ptr<CGuiThreadQueue> gui;
    CMainControl* control = BeginEnding(&answer, &gui);
    if (gui)
        return gui->Call([] { return CleanUpInstance(); }, MD_GUI_THREAD_BUSY, kGuiCallBoundMs, true, MD_OK);
    if (!control) return answer;
    if (CGuiThreadQueue::InBorrowedCall()) {
        // As a shutdown: the windows go now, the rest once the call of another thread has let its
        // caller go.
        control->EndWindows();
        RunWhenUnwound([control] { control->EndCleanUp(); });
        return MD_OK;
    }
    return control->EndCleanUp();
}

int CMainControl::EndCleanUp() {
    if (m_pVideoWndMgt) m_pVideoWndMgt->GuiQueue()->AnswerWaitingCalls(MD_NOT_INITIALISED);
    CleanUp();
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        g_state = ELibState::kUp;
    }
    g_stateChanged.notify_all();
    return MD_OK;
}

namespace {
// The scenario manager's view of the library: the main control's process-wide state.
class CMainControlScenarioLibrary final : public IScenarioLibrary {
public:
    bool Exists() override { return CMainControl::GetInstance() != nullptr; }
    std::shared_ptr<CGuiThreadQueue> GuiQueue() override { return CMainControl::GuiQueue(); }
    bool IsUp() override { return CMainControl::IsUp(); }
};
}  // namespace

CMainControl::CMainControl() : m_pCaptureAudioMgt(new (std::nothrow) CQCaptureAudioMgt) {
    // Before the singleton is published: until then the manager tells the host directly, as it
    // does while no main control exists.
    static CMainControlScenarioLibrary library;
    CMatrixScenarioMgt::SetLibrary(&library);
}

CMainControl::~CMainControl() {
    EndRetryThread();
    delete m_pMoudleMgt;
    delete m_pVideoWndMgt;
    delete m_pCaptureAudioMgt;
}

// ---- start-up and shutdown ----

int CMainControl::Init(int mode) {
    if (!m_bInit) {
        m_pVideoWndMgt = new CVideoWndMgt;
        m_pMoudleMgt = new CZVMoudleMgt;
        m_bInit = true;
        m_strIniPath = WideToAnsi(GetModuleDir()) + "ZVClient.ini";
        CZVConfigFile::GetInstance()->LoadIni(m_strIniPath.c_str(), SClientIniConfig::GetInstance());
    }
    if (m_pMoudleMgt) {
        m_pMoudleMgt->Init(mode);
        InitExceptionalEvent();
        // One registration for every playback window: the registry finds the window of each call.
        const int rc = ROZediv_SDK_SetPlayLoacalProgress(gLocalPlayProgress, this);
        if (rc != 0) CLIENT_TRACE(2, ZV_A("注册回调进度时间失败，错误码:[%d]"), rc);
    }
    return m_pCaptureAudioMgt ? m_pCaptureAudioMgt->InitQaptureAudio() : 0;
}

void CMainControl::CleanUp() {
    StopLoginAgain();
    {
        // No retry after shutdown: the password kept for it goes.
        std::lock_guard<std::mutex> guard(m_credLock);
        ZVWipeText(m_strPassword);
    }
    // A modal dialog of the library open below this call (its loop served the request) ends too.
    ZV_Common_Ui::EndLibraryModals();
    if (m_pVideoWndMgt) m_pVideoWndMgt->DestroyAllWindows();
    // Asked from a callback on another thread: the client SDK's end below may wait for that very
    // callback to return, so its caller goes now; the rest ends once it has returned.
    CGuiThreadQueue::ReleaseCaller(MD_OK);
    // A closed wall's unlock goes out before the client SDK's end cuts it.
    ZV_Matrix_Moudle::WaitWallUnlocks(ZV_Matrix_Moudle::kWallUnlockSendMs);
    // After the client SDK's end, which ends the requests the load threads may wait on.
    if (m_pMoudleMgt) m_pMoudleMgt->UnInit();
    EndRetryThread();
    CTreeDataMgt::GetInstance()->WaitInitThread();
    CMatrixInfoMgt::GetInstance()->StopGetMatrixInfo();
    CMatrixScenarioMgt::GetInstance()->CleanUp();
    CRecordDownloadMgt::GetInstance()->CleanUp();
    // Last: the threads ended above trace until they end.
    if (m_pMoudleMgt) m_pMoudleMgt->CloseLog();
}

int CMainControl::UnInit() {
    if (m_bInit) {
        CZVConfigFile::GetInstance()->SaveIni(SClientIniConfig::GetInstance(), m_strIniPath.c_str());
        CleanUp();
        m_bInit = false;
    }
    if (m_pCaptureAudioMgt) m_pCaptureAudioMgt->UnInit();
    return 0;
}

// The texts are literals, logged in the ANSI code page as every trace is.
#define REGISTER_NOTIFY(call, okText, failText)                \
    do {                                                       \
        const int r = (call);                                  \
        if (r == 0)                                            \
            CLIENT_TRACE(1, "%s", ZV_A(okText));               \
        else                                                   \
            CLIENT_TRACE(1, ZV_A(failText ",错误码:[%d]"), r); \
    } while (0)

int CMainControl::InitExceptionalEvent() {
    REGISTER_NOTIFY(ROZediv_SDK_SetNetEventNotify(gNetEventNotify, this), "注册网络时间回调成功",
                    "注册网络时间回调失败");
    REGISTER_NOTIFY(ROZediv_SDK_SetExceptionEventNotify(gExceptionEventNotify, this), "注册异常处理消息成功",
                    "注册异常处理消息失败");
    REGISTER_NOTIFY(ROZediv_SDK_SetSrvEventNotify(gSrvEventNotify, this), "注册系统事件成功",
                    "注册系统事件失败");
    REGISTER_NOTIFY(ROZediv_SDK_SetDeviceLockStatusNotify(gDeviceLockStatusNotify, this),
                    "注册设备抢占消息成功", "注册设备抢占消息失败");
    REGISTER_NOTIFY(ROZediv_SDK_SetMatrixDataSynNotify(gMatrixDataSynNotify, this),
                    "注册电视墙数据同步处理消息成功", "注册电视墙数据同步处理消息失败");
    REGISTER_NOTIFY(ROZediv_SDK_SetMatrixStatusSynNotify(gMatrixStatusSynNotify, this),
                    "注册电视墙服务状态同步处理消息成功", "注册电视墙服务状态同步处理消息失败");
    REGISTER_NOTIFY(ROZediv_SDK_SetPTZCtrlNotify(gPTZCtrlNotifyCallbackFunction, this),
                    "注册云台控制消息成功", "注册云台控制消息失败");
    return 0;
}

// ---- login ----

int CMainControl::Login(const char* server, int port, const char* user, const char* password, int loginType) {
    {
        std::lock_guard<std::mutex> guard(m_loginLock);
        if (m_bLoginBusy) {
            CLIENT_TRACE(1, ZV_A("已有登录正在进行"));
            return MD_LOGIN_IN_PROGRESS;
        }
        m_bLoginBusy = true;
    }
    struct SDone {
        CMainControl* self;
        ~SDone() {
            std::lock_guard<std::mutex> guard(self->m_loginLock);
            self->m_bLoginBusy = false;
        }
    } done{this};
    // A retry for earlier credentials ends before this login starts; one with a login under way
    // loses to this one.
    StopLoginAgain();
    {
        std::lock_guard<std::mutex> guard(m_credLock);
        m_strServer = server ? server : "";
        m_strUser = user ? user : "";
        ZVWipeText(m_strPassword);
        m_strPassword = password ? password : "";
        m_nPort = port;
    }
    const int result =
        m_pMoudleMgt ? m_pMoudleMgt->Login(server, port, user, password, loginType) : VMS_NOT_INITIALISED;
    if (result == 0) {
        // A relogin of the session this login replaced ends; it is not waited for.
        if (m_pMoudleMgt) m_pMoudleMgt->StopRelogin();
        CLIENT_TRACE(1, ZV_A("登录成功!"));
        OnLoginSuccess();
        return 0;
    }
    CLIENT_TRACE(1, ZV_A("登录失败，错误码:[%d]"), result);
    StartLoginAgain();
    return VMS_CONNECT_FAILED;
}

void CMainControl::StartLoginAgain() {
    SRetryControl& ctl = *m_pRetry;
    {
        std::lock_guard<std::mutex> guard(ctl.lock);
        ++ctl.generation;
        ctl.pending = true;
        if (!m_retryThread.joinable() && !ctl.quit) {
            ctl.ended = false;
            m_retryDone = std::make_shared<std::atomic<bool>>(false);
            m_retryThread = std::thread([this, shared = m_pRetry, done = m_retryDone] {
                RetryController(shared);
                done->store(true);
            });
        }
    }
    ctl.wake.notify_all();
}

void CMainControl::RetryController(std::shared_ptr<SRetryControl> ctl) {
    std::unique_lock<std::mutex> lock(ctl->lock);
    for (;;) {
        ctl->wake.wait(lock, [&] { return ctl->quit || ctl->pending; });
        if (ctl->quit) break;
        ctl->pending = false;
        const uint64_t generation = ctl->generation;
        lock.unlock();
        RetryLogins(generation);
        lock.lock();
    }
    ctl->ended = true;
}

bool CMainControl::RetryCancelled(uint64_t generation) {
    std::lock_guard<std::mutex> guard(m_pRetry->lock);
    return m_pRetry->quit || generation != m_pRetry->generation;
}

void CMainControl::RetryLogins(uint64_t generation) {
    for (;;) {
        std::string server, user, password;
        int port;
        {
            std::lock_guard<std::mutex> guard(m_credLock);
            server = m_strServer;
            user = m_strUser;
            password = m_strPassword;
            port = m_nPort;
        }
        if (RetryCancelled(generation)) return;
        const int result = m_pMoudleMgt->Login(server.c_str(), port, user.c_str(), password.c_str(), 0);
        ZVWipeText(password);
        if (RetryCancelled(generation)) return;
        if (result == 0) {
            CLIENT_TRACE(1, ZV_A("客户端登录成功"));
            OnLoginSuccess();
            return;
        }
        CLIENT_TRACE(1, ZV_A("客户端登录失败,错误码:[%d]"), result);
        SRetryControl& ctl = *m_pRetry;
        std::unique_lock<std::mutex> lock(ctl.lock);
        if (ctl.wake.wait_for(lock, std::chrono::milliseconds(CZVMoudleMgt::LoginRetryIntervalMs()),
                              [&] { return ctl.quit || generation != ctl.generation; }))
            return;
    }
}

int CMainControl::StopLoginAgain() {
    SRetryControl& ctl = *m_pRetry;
    {
        std::lock_guard<std::mutex> guard(ctl.lock);
        ++ctl.generation;
        ctl.pending = false;
    }
    ctl.wake.notify_all();
    return 0;
}

void CMainControl::EndRetryThread() {
    std::shared_ptr<SRetryControl> ctl = m_pRetry;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    {
        std::lock_guard<std::mutex> guard(ctl->lock);
        ctl->quit = true;
        ++ctl->generation;
        thread.swap(m_retryThread);
        done = std::move(m_retryDone);
    }
    ctl->wake.notify_all();
    ZVJoinLeftThreads(0);
    // Its own flag: a later login starts another controller on the same control.
    auto ended = [done] { return done && done->load(); };
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id() ||
            thread.get_id() == CGuiThreadQueue::CallerThread()) {
            // It ends by itself, touching only the shared control, and is joined later.
            ZVLeaveThread(std::move(thread), ended);
        } else if (WaitServingSends(
                       [&] {
                           std::lock_guard<std::mutex> guard(ctl->lock);
                           return ctl->ended;
                       },
                       kThreadEndBoundMs)) {
            thread.join();
        } else {
            CLIENT_TRACE(1, ZV_A("登录重试线程[%d]毫秒内未结束,不再等待"), kThreadEndBoundMs);
            ZVLeaveThread(std::move(thread), ended);
        }
    }
    // A login after a clean-up may retry again.
    std::lock_guard<std::mutex> guard(ctl->lock);
    ctl->quit = false;
}

void CMainControl::OnLoginSuccess() {
    g_nConnectState = 3;
    if (CTreeDataHolder* holder = CTreeDataMgt::GetInstance()) holder->InitTreeData();
}

void CMainControl::StartRelogin() {
    if (m_pMoudleMgt) m_pMoudleMgt->StartRelogin(g_nConnectState.load());
}

std::string CMainControl::GetUserName() {
    return m_pMoudleMgt ? m_pMoudleMgt->GetUserName() : std::string();
}

// ---- control operations ----

int CMainControl::GetTreeNodeInfo(TreeNodeInfoCallBack callback, void* user) {
    CTreeDataHolder* holder = CTreeDataMgt::GetInstance();
    if (!holder || !callback) return 2;
    std::string json;
    holder->GetNodeJson(json);
    callback(json.c_str(), static_cast<int>(json.size()) + 1, user);
    return 0;
}

int CMainControl::Live_PollingOperateDynamic(int windowId, const char* json) {
    CLIENT_TRACE(1, "%s", json ? json : "");
    if (!m_pVideoWndMgt) return MD_WND_NOT_FOUND;
    return m_pVideoWndMgt->Live_PollingOperateDynamic(windowId, json);
}

int CMainControl::PTZControl(const char* nodeId, int action, int command, int speed, const char* name) {
    return CVideoSDKMgt::GetInstance()->SDK_PTZControl(nodeId, action, command, speed, name);
}

int CMainControl::GetSliceImgByPage(int first, int pageSize, int third, char** out) {
    // No host shows more pictures on a page; a larger page gets no records (the SDK refuses it)
    // rather than gigabytes zeroed on the GUI thread.
    constexpr int kMaxPageSize = 10000;
    std::unique_ptr<SSliceImgRecord[]> records;
    if (pageSize > 0 && pageSize <= kMaxPageSize)
        records.reset(new (std::nothrow) SSliceImgRecord[pageSize]());
    else if (pageSize > kMaxPageSize)
        CLIENT_TRACE(1, ZV_A("切片分页过大[%d],最多[%d]"), pageSize, kMaxPageSize);
    int count = 0;
    const int result = ROZediv_SDK_GetSliceImgByPage(first, pageSize, third, records.get(), &count);
    Json::Value root(Json::objectValue);
    root["action"] = "GetSliceImgByPage";
    root["data"]["zvpClose"] = 0;
    const bool finished = result == VMS_SLICE_FINISHED;
    if (finished && count <= 0) {
        root["code"] = -1;
        root["errorCode"] = result;
        root["data"]["zvpClose"] = 1;
    } else if (result != 0 && !finished) {
        root["code"] = -1;
        root["errorCode"] = result;
    } else {
        root["code"] = 0;
        root["data"]["recordNum"] = count;
        if (finished) root["data"]["zvpClose"] = 1;
        for (int i = 0; records && i < pageSize && i < count; ++i) {
            const SSliceImgRecord& r = records[i];
            Json::Value file(Json::objectValue);
            file["imageFilePath"] = std::string(r.path, strnlen(r.path, sizeof r.path));
            file["timeStamp"] = r.timeStamp;
            file["index"] = r.index;
            root["data"]["fileList"].append(file);
        }
    }
    const std::string text = WriteJsonText(root);
    if (out) {
        *out = static_cast<char*>(malloc(text.size() + 1));
        if (*out) memcpy(*out, text.c_str(), text.size() + 1);
    }
    return result;
}

int CMainControl::ClarifixEx(const char* inputPath, const char* outputPath, int x, int y, int height,
                             int width, const JYR_IET_PARAM& param) {
    return CVideoSDKMgt::GetInstance()->SDK_ClarifixEx(inputPath, outputPath, x, y, height, width, param);
}

void CMainControl::SetPTZCtrlNotify(HostPTZCallBack callback, void* user) {
    std::lock_guard<std::mutex> guard(m_ptzLock);
    m_pPTZCallBack = callback;
    m_pPTZUser = user;
}

void CMainControl::GetPTZCtrlNotify(HostPTZCallBack* callback, void** user) {
    std::lock_guard<std::mutex> guard(m_ptzLock);
    *callback = m_pPTZCallBack;
    *user = m_pPTZUser;
}

// ---- the client SDK's callbacks ----

void gNetEventNotify(void* loginHandle, int event, void* user) {
    (void)loginHandle;
    if (!user) return;
    if (event == 1) {
        int state = g_nConnectState.load();
        // A repeated loss is traced once.
        while (state != 0) {
            if (g_nConnectState.compare_exchange_weak(state, 0)) {
                CLIENT_TRACE(1, ZV_A("客户端收到网络层断线通知"));
                break;
            }
        }
    } else if (event == 0) {
        g_nConnectState = 1;
        CLIENT_TRACE(1, ZV_A("客户端收到重连成功的通知"));
        Control(user)->StartRelogin();
    }
}

void gExceptionEventNotify(int stream, int source, int code, VmsWindowHandle window, void* user) {
    (void)stream, (void)code;
    if (source == 3) {
        // No channel owns a VOD-server failure: the login is gone whoever registered.
        CVideoSDKMgt::GetInstance()->ForgetVODSvrLogin();
        return;
    }
    if (!user || source != 0) return;
    if (CVideoWndMgt* registry = Control(user)->GetVideoWndMgt())
        registry->OnStreamException(reinterpret_cast<HWND>(window));
}

void gLocalPlayProgress(VmsWindowHandle window, int progress, void* user) {
    if (!user) return;
    if (CVideoWndMgt* registry = Control(user)->GetVideoWndMgt())
        registry->OnLocalPlayProgress(reinterpret_cast<HWND>(window), progress);
}

void gSrvEventNotify(void* loginHandle, int event, const char* param, void* user) {
    (void)loginHandle;
    if (!user || event != 11 || !param) return;
    SendHostText(param);
}

void gDeviceLockStatusNotify(void* loginHandle, const NodeRecord* node, const struct DeviceLockInfo* info,
                             void* user) {
    (void)loginHandle;
    if (!user || !info) return;
    const int32_t lockType = reinterpret_cast<const int32_t*>(info)[1];
    if (lockType != 3) return;
    // The wall whose lock moved, when the platform named it (0: not named).
    const int wallId = node ? node->iDeviceID : 0;
    if (CVideoWndMgt* registry = Control(user)->GetVideoWndMgt()) registry->OnDeviceLockStatus(wallId);
}

void gMatrixDataSynNotify(void* loginHandle, const MatrixSynInfo* info, int operType, int sysId, int screenId,
                          void* user) {
    (void)loginHandle;
    if (!user) return;
    if (CVideoWndMgt* registry = Control(user)->GetVideoWndMgt())
        registry->OnMatrixDataSyn(info, operType, sysId, screenId);
}

void gMatrixStatusSynNotify(void* loginHandle, const MatrixSynInfo* info, int sysId, void* user) {
    (void)loginHandle, (void)sysId;
    if (!user) return;
    if (CVideoWndMgt* registry = Control(user)->GetVideoWndMgt()) registry->OnMatrixStatusSyn(info);
}

void gPTZCtrlNotifyCallbackFunction(void* loginHandle, int result, NodeRecord node, void* user) {
    if (!user) return;
    if (result == 42)
        CLIENT_TRACE(1, ZV_A("操作被独占控制锁定"));
    else if (result == 26)
        CLIENT_TRACE(1, ZV_A("用户无操作权限"));
    else if (result == 1)
        CLIENT_TRACE(1, ZV_A("操作失败"));
    HostPTZCallBack callback;
    void* hostUser;
    Control(user)->GetPTZCtrlNotify(&callback, &hostUser);
    if (!callback) return;
    // The domain slot carries the operation type here; the node id marks the domain with "#".
    char nodeId[128] = {};
    snprintf(nodeId, sizeof nodeId, "%d_#_%d_%d_%d", node.iPlatformID, node.iDeviceID, node.iChannelID,
             node.iNodeType);
    callback(loginHandle, result, nodeId, hostUser);
}

// ---- the application object ----

bool IsBroadcastInput(const MSG& msg) {
    const WPARAM key = msg.wParam;
    const bool plusMinus = key == VK_ADD || key == VK_SUBTRACT || key == VK_OEM_PLUS || key == VK_OEM_MINUS;
    if (msg.message == WM_KEYDOWN) return key == VK_SHIFT || key == VK_ESCAPE || plusMinus;
    if (msg.message == WM_KEYUP) return key == VK_SHIFT || plusMinus;
    return msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP;
}

BOOL CMonideskApp::PreTranslateMessage(MSG* pMsg) {
    CMainControl* control = CMainControl::GetInstance();
    CVideoWndMgt* registry = control ? control->GetVideoWndMgt() : nullptr;
    if (registry && pMsg && IsBroadcastInput(*pMsg))
        registry->BroadcastInputMessage(pMsg->message, pMsg->wParam);
    return CWinApp::PreTranslateMessage(pMsg);
}

CMonideskApp& MonideskApp() {
    static CMonideskApp app;
    return app;
}
