/*
 * Keeps a logger's settings under m_lock and leaves the sink alone until a line is written. The
 * first WriteLog registers the sink under the module name and passes it the thresholds and size
 * limit; m_opened then lets later writes skip that step. SetLogPath and SetLevel clear the flag,
 * so the next write configures the sink again. The formatting calls and Check all end in WriteLog.
 */
#include "CLogLibraryEx.h"

#include "ModuleLogSink.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder of the loaded log library, else of the executable, with "log" below it.
std::string DefaultLogPath() {
    std::string folder;
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so asking never
    // loads it. The handle still counts as a reference, which dlclose gives back.
    if (void* zvlog = dlopen("libZVLog.so", RTLD_NOW | RTLD_NOLOAD)) {
        struct link_map* map = nullptr;
        if (dlinfo(zvlog, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) folder = FolderOf(map->l_name);
        dlclose(zvlog);
    }
    if (folder.empty()) {
        char exe[PATH_MAX];
        // readlink adds no terminating zero, so the string is built from the returned length.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) folder = FolderOf(std::string(exe, size_t(n)));
    }
    // An executable /opt/app/bin/tool gives /opt/app/bin/log.
    return folder.empty() ? "./" : folder + "log";
}

}  // namespace

CLogLibraryEx::CLogLibraryEx(const char* moduleName) : m_logPath(DefaultLogPath()) {
    if (moduleName) m_moduleName = moduleName;
}

// The flag is copied out in its own scope because Close takes the same non-recursive mutex and
// would deadlock if it were still held here.
CLogLibraryEx::~CLogLibraryEx() {
    bool opened;
    {
        std::lock_guard<std::mutex> g(m_lock);
        opened = m_opened;
    }
    if (opened) Close();
}

int CLogLibraryEx::SetLogPath(const char* path) {
    if (!path) return LOG_E_NULL_PATH;
    if (strlen(path) > size_t(LOG_MAX_PATH)) return LOG_E_LONG_PATH;
    std::lock_guard<std::mutex> g(m_lock);
    m_logPath = path;
    m_opened = false;
    return LOG_OK;
}

int CLogLibraryEx::SetRollMode(int mode, unsigned megabytes) {
    if (mode != LOG_ROLL_TRUNCATE && mode != LOG_ROLL_NEW_FILE) return LOG_E_ROLL_MODE;
    if (megabytes < 1 || megabytes > 1000) return LOG_E_ROLL_SIZE;
    std::lock_guard<std::mutex> g(m_lock);
    m_fileSize = megabytes;
    m_newFileOnLimit = mode == LOG_ROLL_NEW_FILE;
    return LOG_OK;
}

// Levels count from 1 and severities from 0: LOG_LEVEL_WARNING (3) is stored as 2, which lets
// severities 2 to 4 through.
int CLogLibraryEx::SetLevel(int target, unsigned level) {
    if (target != LOG_TARGET_CONSOLE && target != LOG_TARGET_FILE) return LOG_E_TARGET;
    if (level < LOG_LEVEL_DEBUG || level > LOG_LEVEL_FATAL) return LOG_E_LEVEL;
    std::lock_guard<std::mutex> g(m_lock);
    (target == LOG_TARGET_FILE ? m_fileLevel : m_consoleLevel) = int(level) - 1;
    m_opened = false;
    return LOG_OK;
}

std::string CLogLibraryEx::LogPath() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_logPath;
}

int CLogLibraryEx::WriteLog(int level, const char* text, const char* file, int line) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_opened) {
            if (m_logPath.empty()) return LOG_E_NO_PATH;
            // A sink that is already registered keeps its folder; a changed path is used once
            // Close has removed that sink.
            if (!namedlog::SinkRegistered(m_moduleName)) namedlog::RegisterSink(m_moduleName, m_logPath);
            namedlog::SinkSettings s;
            s.newFileOnLimit = m_newFileOnLimit;
            s.megabytes = m_fileSize;
            s.fileThreshold = m_fileLevel;
            s.consoleThreshold = m_consoleLevel;
            namedlog::ConfigureSink(m_moduleName, s);
            m_opened = true;
        }
    }
    if (level < LOG_LEVEL_DEBUG || level > LOG_LEVEL_FATAL) return LOG_E_LEVEL;
    namedlog::SendToSink(m_moduleName, level - 1, file, line, text);
    // Ends the process even if SendToSink found no sink, as when another thread called Close after
    // the lock was released.
    if (level == LOG_LEVEL_FATAL) abort();
    return LOG_OK;
}

// Shared by both variadic calls, since their arguments can only be passed on as a va_list. Text
// beyond 4095 characters is cut; the file prefix is added afterwards and does not count towards
// that limit.
int CLogLibraryEx::FormatLogV(int level, const char* file, const char* format, va_list args) {
    if (level < LOG_LEVEL_DEBUG || level > LOG_LEVEL_FATAL) return LOG_E_LEVEL;
    char message[LOG_FORMAT_BUFFER];
    message[0] = '\0';
    if (format) vsnprintf(message, sizeof message, format, args);
    // The explicit "" and 0 keep WriteLog's default arguments from naming this source file as the
    // origin.
    if (!file || !*file) return WriteLog(level, message, "", 0);
    return WriteLog(level, (std::string(file) + "  " + message).c_str(), file, 0);
}

int CLogLibraryEx::FormatLog(int level, const char* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int ret = FormatLogV(level, file, format, args);
    va_end(args);
    return ret;
}

int CLogLibraryEx::FormatLogEx(int level, bool condition, const char* file, const char* format, ...) {
    if (!condition) return LOG_SKIPPED;
    va_list args;
    va_start(args, format);
    const int ret = FormatLogV(level, file, format, args);
    va_end(args);
    return ret;
}

void CLogLibraryEx::Check(bool condition) {
    if (condition) return;
    WriteLog(LOG_LEVEL_FATAL, "Check Fail!", "", 0);
    abort();  // also when the line could not be written
}

// The settings stay, so a later WriteLog registers the sink again with the current path.
void CLogLibraryEx::Close() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_moduleName.empty()) return;
    namedlog::RemoveSink(m_moduleName);
    m_opened = false;
}
