#include "ClientSDK.h"

#include "BMSSessionStackList.h"
#include "ModuleSteps.h"
#include "NoticeRunner.h"
#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "modules/DeviceSDK.h"

#include "ZVIni.h"
#ifdef VMS_HAVE_ZVWIN32
#include "ZVWin32Path.h"
#endif

#include <chrono>
#include <thread>

namespace {
// How long the end waits for the calls running on other threads and for a notice under way.
constexpr int kEndWaitMs = 5000;
}  // namespace

CClientSDK* GetClientSDK() {
    static CClientSDK* sdk = new CClientSDK;
    return sdk;
}

int CClientSDK::LoadConfig(const std::string& moduleFolder) {
    ZVIni ini((moduleFolder + "Vmsclient.ini").c_str());
    // Other parse errors still leave what was read: the levels come from whatever parsed.
    if (ini.Parse() == ZVIni::E_FILE) return VMS_CONFIG_MISSING;
    m_consoleLevel = ini.GetInt("LOGLEVEL", "CONSOLE_LEVEL", 1);
    m_fileLevel = ini.GetInt("LOGLEVEL", "LOGFILE_LEVEL", 1);
    return 0;
}

int CClientSDK::Init() {
    // Not from inside the end (one of its callbacks): another thread waits for the end instead.
    if (EndsOnThisThread()) return VMS_NOT_INITIALISED;
    std::unique_lock<std::mutex> g(m_coreLock, std::defer_lock);
    if (!VMSCLIENT::InSdkCallbackOrItsSend()) {
        g.lock();
    } else {
        // From inside a stream's or player's callback (or the host's window procedure serving what
        // one sent): the end under way on another thread may be waiting for this callback, so the
        // start fails instead of waiting for the end.
        while (!g.try_lock()) {
            if (m_ending.load()) return VMS_NOT_INITIALISED;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (m_initialised) return 0;
    const std::string folder = GetModulePath();
    const int config = LoadConfig(folder);
#ifdef VMS_HAVE_ZVWIN32
    // A folder its user cannot write (a system install) moves the log to the user's data folder.
    OpenSdkLog(ZVLogFolder(folder, "Log/VMSCLIENT").c_str(), m_consoleLevel, m_fileLevel);
#else
    OpenSdkLog((folder + "Log/VMSCLIENT").c_str(), m_consoleLevel, m_fileLevel);
#endif
    // Noted once the log is there: a library never writes to its host's standard output.
    if (config == VMS_CONFIG_MISSING) WriteSdkLog(4, "can no find config file");
    WriteSdkLog(2, AcpText("----------------开始初始化VMSCLIENT---------------"));
    // Side libraries are opened by absolute path from the module folder; the host's working
    // directory is left alone.
    if (GetSessionStackList()->InitNetwork() != 0) WriteSdkLog(4, AcpText("未加载初始化网络协议栈"));
    NoticeRunner::Start();
    if (ModuleSteps::LoadServerLibrary() != 0) WriteSdkLog(4, AcpText("初始化流媒体失败"));
    // Each loader logs its own failures.
    ModuleSteps::LoadConverterLibrary(m_convertTasks);
    ModuleSteps::LoadEnhancerLibrary();
    ModuleSteps::LoadDevicePlugins();
    ModuleSteps::LoadAudioPlugins();
    if (ModuleSteps::OpenDatabase() != 0) WriteSdkLog(4, AcpText("本地数据库失败"));
    ModuleSteps::RegisterServerCallbacks(m_channelManager);
    ModuleSteps::OpenChannels(m_channelManager);
    m_initialised = true;
    WriteSdkLog(2, AcpText("----------初始化VMSCLIENT完成,版本") + kVmsclientVersion + "---------------");
    return 0;
}

int CClientSDK::UnInit() {
    // The end is a state: an UnInit nested in it (from a callback) or beside it returns at once.
    if (m_ending.exchange(true)) return 0;
    m_endingThread = std::this_thread::get_id();
    struct Ended {
        CClientSDK* sdk;
        ~Ended() {
            sdk->m_endingThread = std::thread::id();
            sdk->m_ending = false;
        }
    } ended{this};
    std::lock_guard<std::mutex> g(m_coreLock);
    if (!m_initialised) return 0;
    CBMSSessionStackList* list = GetSessionStackList();
    // From here on logins, relogins and requests fail at once, and logins being made end now.
    list->BeginEnd();
    // Calls stuck in a plug-in hold the closes below up once, not once per window.
    VMSCLIENT::BeginPlayerCallDeadline(kEndWaitMs);
    ModuleSteps::CloseAllLive(m_channelManager);
    ModuleSteps::CloseAllRecord(m_channelManager);
    ModuleSteps::CloseAllLocal(m_channelManager);
    VMSCLIENT::EndPlayerCallDeadline();
    ModuleSteps::UnInitServerLibrary();
    list->StopKeepAlive();
    list->ReleaseAll();
    // A notice under way is waited for within the same bound; from inside one, not at all.
    NoticeRunner::Stop(kEndWaitMs);
    // The calls still running let go of their logins (their requests have ended) before the
    // network stack their clients use goes. One held up in a host's callback does not hold the
    // end: the last to leave releases the stack.
    if (!list->WaitUsersGone(kEndWaitMs)) WriteSdkLog(4, "uninit: calls still running, network released after them");
    list->UninitNetwork();
    ModuleSteps::CloseDatabase();
    ModuleSteps::CleanUpEnhancer();
    m_convertTasks.ClearAll();
    ModuleSteps::UnloadDevicePlugins();
    CloseSdkLog();
    m_initialised = false;
    return 0;
}
