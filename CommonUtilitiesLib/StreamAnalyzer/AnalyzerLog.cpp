/*
 * Appends each message, behind a time stamp, to a log file whose path is worked out once and then
 * kept. The caller supplies the line end, since none is added here.
 */
#include "AnalyzerLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace {

// Asks the loader which module holds WriteAnalyzerLog and keeps that path up to its last slash.
// The working directory stands in when the lookup fails or the path has no slash.
std::string LogPath() {
    Dl_info info{};
    std::string folder = ".";
    if (dladdr(reinterpret_cast<void*>(&WriteAnalyzerLog), &info) && info.dli_fname) {
        folder = info.dli_fname;
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    }
    return folder + "/StreamAnalyzer.log";
}

}  // namespace

void WriteAnalyzerLog(const char* format, ...) {
    static std::mutex mu;  // made on first use
    static const std::string path = LogPath();
    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char stamp[32] = "";
    const time_t now = std::time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S  ", &local);
    std::lock_guard<std::mutex> lock(mu);
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file) return;
    std::fprintf(file, "%s%s", stamp, message);
    std::fclose(file);
}
