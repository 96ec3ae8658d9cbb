#include "SplicerLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <new>

#include "ZVWin32CodePage.h"

namespace {

// Mosaicer starts a new file (mode 2) every 100 MB.
constexpr SLogDefaults kMosaicerLogDefaults{104857600, 2, true};

std::atomic<CSplicerLog*> g_pSplicerLog{nullptr};

bool Written(int level) {
    switch (level) {
        case ILogLibrary::LFATAL:
        case ILogLibrary::LERROR:
        case ILogLibrary::LWARN:
        case ILogLibrary::LINFO:
        case ILogLibrary::LDEBUG:
            return true;
        default:
            return false;
    }
}

}  // namespace

CSplicerLog::~CSplicerLog() {
    Close();
}

int CSplicerLog::Open(const char* folder, const char* name, int levelMask, bool consoleEcho) {
    CAutoMutex lock(&m_lock);
    if (m_pLog) return m_nOpenResult;
    m_pLog = CreateLogLibrary(kMosaicerLogDefaults);
    if (!m_pLog) {
        Echo(ZV_A("拼接库创建日志类实例失败!"));
        return 36;
    }
    const char* failed = nullptr;
    if (m_pLog->SetRollMode(2, 100) != ZV_LOG_OK) {
        failed = "拼接库设置日志大小及是否回卷失败!";
    } else {
        // Without a folder it can write (none given, or one that does not open) the library runs on
        // without a file log: the splicers do not depend on it.
        if (folder && *folder && m_pLog->Open(folder, name) != ZV_LOG_OK)
            Echo(ZV_A("拼接库设置日志路径失败!"));
        if (m_pLog->SetLevel(ILogLibrary::SINK_FILE, levelMask) != ZV_LOG_OK)
            failed = "拼接库设置日志等级失败!";
    }
    if (failed) {
        // The object stays; asking again must not report a log that is not there as set up.
        Echo(ZV_A(failed));
        m_nOpenResult = 34;
        return m_nOpenResult;
    }
    m_bEcho = consoleEcho;
    m_bOpen = true;
    return 0;
}

void CSplicerLog::Write(const char* text, int level, bool echo) {
    CAutoMutex lock(&m_lock);
    if (!m_bOpen) {
        Echo(ZV_A("拼接库日志类未初始化!"));
        Echo(text);
        return;
    }
    if (!Written(level)) return;
    if (echo) Echo(text);
    m_pLog->Log(level, " ", "%s", text);
}

void CSplicerLog::Echo(const char* text) {
    CAutoMutex lock(&m_lock);
    if (!m_bEcho) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char line[1024];
    snprintf(line, sizeof line, "%d-%d-%d %d:%d:%d.%d: %s \n", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(now.tv_nsec / 1000000), text);
    fputs(line, stdout);
    fflush(stdout);
}

void CSplicerLog::Close() {
    CAutoMutex lock(&m_lock);
    delete m_pLog;
    m_pLog = nullptr;
    m_bOpen = false;
}

CSplicerLog* CurrentSplicerLog() {
    return g_pSplicerLog.load();
}

void SetCurrentSplicerLog(CSplicerLog* log) {
    g_pSplicerLog = log;
}

void SplicerLog(int level, const char* utf8Format, ...) {
    CSplicerLog* log = g_pSplicerLog.load();
    if (!log) return;
    char text[1024];
    va_list args;
    va_start(args, utf8Format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(text, sizeof text, ZV_A(utf8Format), args);
#pragma GCC diagnostic pop
    va_end(args);
    log->Write(text, level, true);
}
