#include "CamlinkLog.h"

#include <cstdarg>
#include <mutex>
#include <shared_mutex>

#include "ZVWin32.h"
#include "MonideskBase/LogLibrary.h"

namespace {

// Writers share the lock; creating and deleting the object take it alone, so a line being
// written on a network thread never meets a deleted object.
std::shared_mutex g_logLock;
CLogLibrary* g_pLog = nullptr;
std::string g_folder;

constexpr size_t kMessageMax = 2047;

}  // namespace

std::string GetModulePath() {
    const std::string folder = ZVGetModuleFolder(reinterpret_cast<const void*>(&GetModulePath));
    return folder.empty() ? std::string("./") : folder + "/";
}

int CamlinkLogOpen(const char* folder) {
    std::unique_lock<std::shared_mutex> guard(g_logLock);
    if (g_pLog) return 0;
    g_pLog = CreateLogLibrary(kCamlinkLogDefaults);
    if (!g_pLog) return 0;
    // A folder its user cannot write (a system install) moves the log to the user's data folder;
    // "" when none can be written: no file log.
    const std::string path = folder ? std::string(folder) : ZVLogFolder(GetModulePath(), "CamlinkLOG");
    g_folder = path;
    g_pLog->Open(path.c_str(), nullptr);
    g_pLog->SetLevel(ILogLibrary::SINK_FILE, ILogLibrary::LINFO);
    g_pLog->SetRollMode(1, 100);
    return 1;
}

void CamlinkLogClose() {
    std::unique_lock<std::shared_mutex> guard(g_logLock);
    delete g_pLog;
    g_pLog = nullptr;
}

std::string CamlinkLogFile() {
    std::shared_lock<std::shared_mutex> guard(g_logLock);
    return g_pLog ? g_pLog->GetFilePath() : std::string();
}

std::string CamlinkLogFolder() {
    std::shared_lock<std::shared_mutex> guard(g_logLock);
    return g_pLog ? g_folder : ZVLogFolder(GetModulePath(), "CamlinkLOG");
}

namespace {

void WriteLine(const char* module, const char* utf8Format, va_list args) {
    std::shared_lock<std::shared_mutex> guard(g_logLock);
    if (!g_pLog) return;
    char message[kMessageMax + 1];
    const int length = vsnprintf(message, sizeof message, ZV_A(utf8Format), args);
    // A message that does not fit is refused, as the log object itself does.
    if (length < 0 || static_cast<size_t>(length) > kMessageMax) return;
    g_pLog->Log(ILogLibrary::LINFO, module, "%s", message);
}

}  // namespace

void CamlinkLogWrite(const char* utf8Format, ...) {
    va_list args;
    va_start(args, utf8Format);
    WriteLine(nullptr, utf8Format, args);
    va_end(args);
}

void CamlinkLogWriteV(const char* utf8Format, va_list args) {
    WriteLine(nullptr, utf8Format, args);
}

void CamlinkLogWriteModule(const char* module, const char* utf8Format, ...) {
    va_list args;
    va_start(args, utf8Format);
    WriteLine(module, utf8Format, args);
    va_end(args);
}
