#include "ClientSDK.h"

#include "BMSSessionStackList.h"
#include "ModuleSteps.h"
#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>


CClientSDK* GetClientSDK() {
    static CClientSDK* sdk = new CClientSDK;
    return sdk;
}

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b])) ++b;
    while (e > b && isspace((unsigned char)s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool SameText(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

// A level from the file: a decimal number within int; anything else keeps the default.
int ParseLevel(const std::string& text, int fallback) {
    if (text.empty()) return fallback;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX || end == text.c_str()) return fallback;
    return int(v);
}

}  // namespace

int CClientSDK::LoadConfig(const std::string& moduleFolder) {
    std::ifstream in(moduleFolder + "Vmsclient.ini");
    if (!in) {
        printf("can no find config file\n");
        fflush(stdout);
        return VMS_CONFIG_MISSING;
    }
    std::string console, file, section, line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || !SameText(section, "LOGLEVEL")) continue;
        std::string key = Trim(line.substr(0, eq));
        if (SameText(key, "CONSOLE_LEVEL")) console = Trim(line.substr(eq + 1));
        else if (SameText(key, "LOGFILE_LEVEL")) file = Trim(line.substr(eq + 1));
    }
    m_consoleLevel = ParseLevel(console, 1);
    m_fileLevel = ParseLevel(file, 1);
    return 0;
}

int CClientSDK::Init() {
    std::lock_guard<std::mutex> g(m_coreLock);
    if (m_initialised) return 0;
    const std::string folder = GetModulePath();
    LoadConfig(folder);
    OpenSdkLog((folder + "Log/VMSCLIENT").c_str(), m_consoleLevel, m_fileLevel);
    WriteSdkLog(2, AcpText("----------------开始初始化VMSCLIENT---------------"));
    // Side libraries are opened by absolute path from the module folder; the host's working
    // directory is left alone.
    if (GetSessionStackList()->InitNetwork() != 0) WriteSdkLog(4, AcpText("未加载初始化网络协议栈"));
    if (ModuleSteps::LoadServerLibrary() != 0) WriteSdkLog(4, AcpText("初始化流媒体失败"));
    // Each loader logs its own failures.
    ModuleSteps::LoadConverterLibrary(m_convertTasks);
    ModuleSteps::LoadEnhancerLibrary();
    ModuleSteps::LoadDevicePlugins();
    ModuleSteps::LoadAudioPlugins();
    if (ModuleSteps::OpenDatabase() != 0) WriteSdkLog(4, AcpText("本地数据库失败"));
    ModuleSteps::RegisterServerCallbacks(m_channelManager);
    m_initialised = true;
    WriteSdkLog(2, AcpText("----------初始化VMSCLIENT完成,版本") + kVmsclientVersion + "---------------");
    return 0;
}

int CClientSDK::UnInit() {
    std::lock_guard<std::mutex> g(m_coreLock);
    if (!m_initialised) return 0;
    ModuleSteps::CloseAllLive(m_channelManager);
    ModuleSteps::CloseAllRecord(m_channelManager);
    ModuleSteps::CloseAllLocal(m_channelManager);
    ModuleSteps::UnInitServerLibrary();
    CBMSSessionStackList* list = GetSessionStackList();
    list->StopKeepAlive();
    list->ReleaseAll();
    list->UninitNetwork();
    ModuleSteps::CloseDatabase();
    ModuleSteps::CleanUpEnhancer();
    m_convertTasks.ClearAll();
    ModuleSteps::UnloadDevicePlugins();
    CloseSdkLog();
    m_initialised = false;
    return 0;
}
