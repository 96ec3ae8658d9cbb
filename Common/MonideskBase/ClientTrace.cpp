#include "ClientTrace.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "ZVWin32Path.h"

std::atomic<ILogLibrary*> g_pLogLibrary{nullptr};

namespace {

// Held shared by a trace while it uses the log object, exclusively by the log's end: a trace that
// races the end either finishes first or finds no log.
std::shared_mutex g_logUse;
// A trace made from inside the log object (its callback) already holds the lock.
thread_local bool t_inLog = false;

// "/src/Monidesk/ZVDataMgt/TreeDataMgt.cpp" -> "./ZVDataMgt/TreeDataMgt.cpp": the path inside
// the library's source tree.
std::string SourcePath(const char* file) {
    const std::string_view path(file ? file : "");
    const std::string_view marker = "/Monidesk/";
    const size_t at = path.rfind(marker);
    if (at == std::string_view::npos) return std::string(path);
    return "./" + std::string(path.substr(at + marker.size()));
}

// "void ZV::CTreeDataMgt::InitTreeData(int)" -> "ZV::CTreeDataMgt::InitTreeData".
std::string FunctionName(const char* function) {
    std::string_view text(function ? function : "");
    const size_t open = text.find('(');
    if (open == std::string_view::npos) return std::string(text);
    std::string_view head = text.substr(0, open);
    const size_t space = head.rfind(' ');
    if (space != std::string_view::npos) head = head.substr(space + 1);
    while (!head.empty() && (head.front() == '*' || head.front() == '&')) head.remove_prefix(1);
    return std::string(head);
}

}  // namespace

std::string ClientTraceFallbackPath() {
    return ZVMapWindowsPath("C:\\CLIENT_LOG_TRACE.txt");
}

namespace {

void TraceV(bool useLog, int level, const char* file, const char* function, int line, const char* format,
            va_list args) {
    const std::string source = SourcePath(file);
    std::shared_lock<std::shared_mutex> use(g_logUse, std::defer_lock);
    if (useLog && !t_inLog) use.lock();
    ILogLibrary* log = useLog ? g_pLogLibrary.load() : nullptr;
    if (log) {
        char text[2048];
        const int length = vsnprintf(text, sizeof text, format, args);
        // The log object refuses a message of more than 2047 characters by its own rule.
        if (length < 0 || static_cast<size_t>(length) >= sizeof text) return;
        const bool outer = !t_inLog;
        t_inLog = true;
        log->Log(level, "Client", "[%s] [%s] [%d]\n%s", source.c_str(), FunctionName(function).c_str(), line,
                 text);
        if (outer) t_inLog = false;
        return;
    }
    if (use.owns_lock()) use.unlock();
    // The fallback keeps 511 bytes of the text.
    char text[512];
    vsnprintf(text, sizeof text, format, args);

    const time_t now = time(nullptr);
    tm t;
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
    if (localtime_r(&now, &t)) {
        year = t.tm_year + 1900;
        month = t.tm_mon + 1;
        day = t.tm_mday;
        hour = t.tm_hour;
        minute = t.tm_min;
        second = t.tm_sec;
    }
    FILE* out = fopen(ClientTraceFallbackPath().c_str(), "ab");
    if (!out) return;
    fprintf(out, "%d.%d.%d %d:%d:%d  %s [%d] \n    %s\n\n", year, month, day, hour, minute, second,
            source.c_str(), line, text);
    fclose(out);
}

}  // namespace

void ClientTrace(int level, const char* file, const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceV(true, level, file, function, line, format, args);
    va_end(args);
}

void ClientTraceFallback(int level, const char* file, const char* function, int line, const char* format,
                         ...) {
    va_list args;
    va_start(args, format);
    TraceV(false, level, file, function, line, format, args);
    va_end(args);
}

ILogLibrary* ClientTraceTakeLog() {
    std::unique_lock<std::shared_mutex> ending(g_logUse);
    return g_pLogLibrary.exchange(nullptr);
}
