#include "ZVMoudleMgt/ZVMoudleMgt.h"

#include <chrono>

#include "Common/Foundation/ZVLeftThreads.h"
#include "Common/Foundation/ZVWipe.h"
#include "Vmsclient/VmsclientError.h"
#include "GuiThreadQueue.h"
#include "HostNotify.h"
#include "MonideskUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVGdiPlus.h"
#include "ZVRecordMoudle/InstantReplayDlg.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Path.h"
#include "MonideskBase/IniFile.h"

namespace {

std::atomic<int> g_loginRetryMs{5000};
std::atomic<int> g_reloginMs{30000};
std::mutex g_logFolderLock;
std::string g_logFolder;  // empty: beside the library

std::string LogFolder() {
    std::lock_guard<std::mutex> guard(g_logFolderLock);
    // A folder its user cannot write (a system install) moves the log to the user's data folder.
    return g_logFolder.empty() ? ZVLogFolder(WideToAnsi(GetModuleDir()), "Log/ClientLog") : g_logFolder;
}

// The skin kit is outside this system: its start and stop are kept as the places where it runs.
void SkinStart(const std::string& skinFile) {
    (void)skinFile;
}
void SkinStop() {}

std::string Str(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

CIniFile& GetLogLevelIni() {
    static CIniFile document;
    return document;
}

int LogLevelMask(const std::string& value) {
    if (value.empty()) return 7;
    switch (atoi(value.c_str())) {
        case 1:
            return 1;
        case 2:
            return 3;
        case 3:
            return 7;
        default:
            return 15;
    }
}

CZVMoudleMgt* CZVMoudleMgt::GetInstance() {
    static CZVMoudleMgt manager;
    return &manager;
}

CZVMoudleMgt::~CZVMoudleMgt() {
    StopRelogin();
    EndReloginThread();
}

void CZVMoudleMgt::SetRetryIntervalsForTest(int loginRetryMs, int reloginMs) {
    g_loginRetryMs = loginRetryMs;
    g_reloginMs = reloginMs;
}

void CZVMoudleMgt::SetLogFolderForTest(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_logFolderLock);
    g_logFolder = folder;
}

int CZVMoudleMgt::LoginRetryIntervalMs() {
    return g_loginRetryMs.load();
}

int CZVMoudleMgt::ReloginIntervalMs() {
    return g_reloginMs.load();
}

// ---- start-up and shutdown ----

int CZVMoudleMgt::Init(int mode) {
    {
        std::lock_guard<std::mutex> guard(m_pRelogin->lock);
        m_pRelogin->quit = false;
    }
    InitLog();
    int result = 0;
    if (mode == 0 && !m_bSdkInit) {
        m_bSdkInit = true;
        result = ROZediv_SDK_Init();
        if (result != 0) {
            ClientTraceFallback(1, __FILE__, __PRETTY_FUNCTION__, __LINE__, ZV_A("SDK初始化失败！"));
        }
    } else if (mode == 1 && !m_bAttachChecked) {
        m_bAttachChecked = true;
        if (!CVideoSDKMgt::GetInstance()->IsLogin()) {
            result = VMS_LOGIN_NOT_FOUND;
            ClientTraceFallback(1, __FILE__, __PRETTY_FUNCTION__, __LINE__, ZV_A("SDK初始化失败！"));
        }
    }
    StartUi();
    return result;
}

void CZVMoudleMgt::InitLog() {
    if (m_bLogInit) return;
    CLogLibrary* log = CreateLogLibrary();
    if (!log) return;  // the next Init tries again
    const int mask = LogLevelMask(GetLogLevelIni().GetString("Log", "LogLevel", ""));
    log->SetLevel(ILogLibrary::SINK_FILE, mask);
    log->Open(LogFolder().c_str(), "Log");
    log->SetRollMode(2, 10);
    g_pLogLibrary = log;
    m_bLogInit = true;
}

void CZVMoudleMgt::StartUi() {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    m_gdiToken = token;
    SkinStart(WideToAnsi(GetModuleDir()) + "Skin/Skin_20110916/20110916.urf");
    ZV_Record_Moudle::RegisterInstantReplayFactory();
}

int CZVMoudleMgt::UnInit() {
    SkinStop();
    // The relogin ends: its wait at once, a relogin request under way with the SDK below. The
    // quit flag stays set until the next Init, so a net event during shutdown starts nothing.
    {
        std::lock_guard<std::mutex> guard(m_pRelogin->lock);
        m_pRelogin->quit = true;
        ++m_pRelogin->generation;
        m_pRelogin->pending = false;
    }
    m_pRelogin->wake.notify_all();
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    {
        std::lock_guard<std::mutex> guard(m_loginLock);
        ++m_nLoginEpoch;
        if (void* handle = sdk->GetLoginHandle()) ROZediv_SDK_Logout(handle);
        sdk->SetLoginHandle(nullptr);
        m_heldServer.clear();
        m_heldUser.clear();
        ZVWipeText(m_heldPassword);
        m_nHeldPort = 0;
    }
    {
        // Nothing is relogged in after shutdown: the password kept for it goes.
        std::lock_guard<std::mutex> creds(m_credLock);
        ZVWipeText(m_strPassword);
    }
    if (sdk->GetVODSvrHandle() != 0) sdk->SDK_LogoutVODSvr();
    // The callbacks trace until the SDK is down; the log object goes after it. The SDK's end
    // also ends the requests that Monidesk's threads wait on, so the joins below are short.
    ROZediv_SDK_UnInit();
    EndReloginThread();
    m_bSdkInit = false;
    m_bAttachChecked = false;
    if (m_gdiToken) {
        Gdiplus::GdiplusShutdown(m_gdiToken);
        m_gdiToken = 0;
    }
    return 0;
}

void CZVMoudleMgt::CloseLog() {
    delete ClientTraceTakeLog();
    m_bLogInit = false;
}

// ---- login ----

std::string CZVMoudleMgt::GetUserName() {
    std::lock_guard<std::mutex> guard(m_credLock);
    return m_strUser;
}

int CZVMoudleMgt::Login(const char* server, int port, const char* user, const char* password, int loginType) {
    const std::string s = Str(server), u = Str(user), p = Str(password);
    {
        std::lock_guard<std::mutex> creds(m_credLock);
        m_strServer = s;
        m_strUser = u;
        ZVWipeText(m_strPassword);
        m_strPassword = p;
        m_nPort = port;
    }
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    uint64_t attempt;
    {
        std::lock_guard<std::mutex> guard(m_loginLock);
        if (sdk->IsLogin() && s == m_heldServer && port == m_nHeldPort && u == m_heldUser &&
            p == m_heldPassword)
            return 0;
        attempt = ++m_nLoginAttempt;
    }
    // Another account, or a session a relogin left without a current handle. The held session
    // goes only once the new login has succeeded: a wrong password must not cost the working one.
    void* handle = nullptr;
    int result = ROZediv_SDK_Login(&handle, server, port, user, password, loginType);
    if (result != 0) return result;
    void* logout = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_loginLock);
        void* held = sdk->GetLoginHandle();
        if (!held) held = sdk->GetLoginHandleCopy();
        if (attempt != m_nLoginAttempt) {
            // A later attempt began meanwhile and decides: this session goes, unless it is the one
            // held (an equal login shares its session).
            if (handle != held) {
                logout = handle;
                result = VMS_CONNECT_FAILED;
            }
        } else {
            // An equal login hands back the session it already has.
            if (held && held != handle) logout = held;
            ++m_nLoginEpoch;
            sdk->SetLoginHandleCopy(handle);
            sdk->SetLoginHandle(handle);
            if (user) sdk->SetUserName(user);
            m_heldServer = s;
            m_heldUser = u;
            ZVWipeText(m_heldPassword);
            m_heldPassword = p;
            m_nHeldPort = port;
        }
    }
    if (logout) {
        // Inside a call handed over from a callback of the client SDK, the session's end would wait
        // for that callback: it ends once the call has let its caller go.
        if (CGuiThreadQueue::InBorrowedCall())
            RunWhenUnwound([logout] { ROZediv_SDK_Logout(logout); });
        else
            ROZediv_SDK_Logout(logout);
    }
    return result;
}

// ---- relogin ----

void CZVMoudleMgt::StartRelogin(int state) {
    m_nReloginState = state;
    SReloginControl& ctl = *m_pRelogin;
    {
        std::lock_guard<std::mutex> guard(ctl.lock);
        ++ctl.generation;
        ctl.pending = true;
        ctl.pendingState = state;
        if (!m_reloginThread.joinable() && !ctl.quit) {
            ctl.ended = false;
            m_reloginDone = std::make_shared<std::atomic<bool>>(false);
            m_reloginThread = std::thread([this, shared = m_pRelogin, done = m_reloginDone] {
                ReloginController(shared);
                done->store(true);
            });
            ctl.threadId = m_reloginThread.get_id();
        }
    }
    ctl.wake.notify_all();
}

int CZVMoudleMgt::StopRelogin() {
    SReloginControl& ctl = *m_pRelogin;
    {
        std::lock_guard<std::mutex> guard(ctl.lock);
        ++ctl.generation;
        ctl.pending = false;
    }
    ctl.wake.notify_all();
    return 0;
}

void CZVMoudleMgt::EndReloginThread() {
    std::shared_ptr<SReloginControl> ctl = m_pRelogin;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    {
        std::lock_guard<std::mutex> guard(ctl->lock);
        ctl->quit = true;
        thread.swap(m_reloginThread);
        done = std::move(m_reloginDone);
    }
    ctl->wake.notify_all();
    ZVJoinLeftThreads(0);
    if (!thread.joinable()) return;
    // Its own flag: a later login starts another controller on the same control.
    auto doneFlag = [done] { return done && done->load(); };
    // The controller inside a host callback that shuts the module down, directly or through the
    // GUI thread: it ends by itself when the callback returns, touching only the shared control,
    // and is joined later.
    if (thread.get_id() == std::this_thread::get_id() || thread.get_id() == CGuiThreadQueue::CallerThread()) {
        ZVLeaveThread(std::move(thread), doneFlag);
        return;
    }
    const bool ended = WaitServingSends(
        [&] {
            std::lock_guard<std::mutex> guard(ctl->lock);
            return ctl->ended;
        },
        kThreadEndBoundMs);
    if (ended) {
        thread.join();
    } else {
        CLIENT_TRACE(1, ZV_A("重登录线程[%d]毫秒内未结束(主机回调未返回),不再等待"), kThreadEndBoundMs);
        ZVLeaveThread(std::move(thread), doneFlag);
    }
}

void CZVMoudleMgt::ReloginController(std::shared_ptr<SReloginControl> ctl) {
    std::unique_lock<std::mutex> lock(ctl->lock);
    for (;;) {
        ctl->wake.wait(lock, [&] { return ctl->quit || ctl->pending; });
        if (ctl->quit) break;
        ctl->pending = false;
        const int state = ctl->pendingState;
        const uint64_t generation = ctl->generation;
        lock.unlock();
        // May end with this object gone (see EndReloginThread): only ctl is used after it.
        Relogin(state, generation);
        lock.lock();
    }
    ctl->ended = true;
}

bool CZVMoudleMgt::ReloginCancelled(uint64_t generation) {
    std::lock_guard<std::mutex> guard(m_pRelogin->lock);
    return m_pRelogin->quit || generation != m_pRelogin->generation;
}

void CZVMoudleMgt::Relogin(int state, uint64_t generation) {
    if (state == 3) {
        CLIENT_TRACE(1, ZV_A("已经成功登录,直接返回"));
        return;
    }
    if (state == 0) {
        CLIENT_TRACE(1, ZV_A("再次收到网络层断开通知,不重登录"));
        return;
    }
    if (state != 1) {
        CLIENT_TRACE(1, ZV_A("连接异常 连接状态:[%d]"), state);
        return;
    }
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    uint64_t epoch;
    {
        std::lock_guard<std::mutex> guard(m_loginLock);
        epoch = m_nLoginEpoch;
    }
    for (;;) {
        if (ReloginCancelled(generation)) {
            CLIENT_TRACE(1, ZV_A("超过重登录次数,登录失败"));
            return;
        }
        void* copy;
        {
            std::lock_guard<std::mutex> guard(m_loginLock);
            if (epoch != m_nLoginEpoch) return;  // a newer login owns the handle
            copy = sdk->GetLoginHandleCopy();
            if (!copy) {
                CLIENT_TRACE(1, ZV_A("没有可恢复的登录,不重登录"));
                return;
            }
            // SDK calls made meanwhile find no handle.
            sdk->SetLoginHandle(nullptr);
        }
        const int result = ROZediv_SDK_Relogin(copy);
        if (result == 0) {
            bool restored = false;
            {
                std::lock_guard<std::mutex> guard(m_loginLock);
                if (epoch == m_nLoginEpoch && !ReloginCancelled(generation)) {
                    sdk->SetLoginHandle(copy);
                    restored = true;
                }
            }
            if (!restored) return;
            CLIENT_TRACE(1, ZV_A("客户端重登录成功"));
            // Last: the host may shut the module down from its callback.
            SendHostText(MakeReloginText());
            return;
        }
        CLIENT_TRACE(1, ZV_A("客户端重登录失败,错误码:[%d]"), result);
        SReloginControl& ctl = *m_pRelogin;
        std::unique_lock<std::mutex> lock(ctl.lock);
        const bool stopped = ctl.wake.wait_for(lock, std::chrono::milliseconds(ReloginIntervalMs()),
                                               [&] { return ctl.quit || generation != ctl.generation; });
        if (stopped) return;
    }
}
