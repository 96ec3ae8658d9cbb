#include "JoylinkCommon.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"
#include "MonideskBase/LogLibrary.h"

namespace {

// Joylink rolls its file in place (mode 1) at 100 MB.
constexpr SLogDefaults kJoylinkLogDefaults{104857600, 1, true};
constexpr int kLevelMask = 434;

// Written only while no keyboard exists (Init, UnInit); read on the keyboards' threads.
std::atomic<CLogLibrary*> g_pLog{nullptr};
std::atomic<ZVKB_EventCallback> g_callback{nullptr};
std::atomic<void*> g_pCallbackUser{nullptr};

}  // namespace

std::string GetModulePath() {
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        const std::string folder = ZVGetModuleFolder(reinterpret_cast<const void*>(&GetModulePath));
        path = folder.empty() ? "./" : folder + "/";
    });
    return path;
}

bool InitSDKLog(const std::string& folder) {
    if (g_pLog.load()) return false;
    CLogLibrary* log = CreateLogLibrary(kJoylinkLogDefaults);
    if (!log) return false;
    g_pLog = log;
    // Without a folder it can write, the library runs without a file log rather than not at all.
    if (!folder.empty()) log->Open(folder.c_str(), "SDK");
    log->SetLevel(ILogLibrary::SINK_CONSOLE, kLevelMask);
    log->SetLevel(ILogLibrary::SINK_FILE, kLevelMask);
    log->SetRollMode(1, 100);
    return true;
}

void UnInitSDKLog() {
    delete g_pLog.exchange(nullptr);
}

bool HaveSDKLog() {
    return g_pLog.load() != nullptr;
}

void KBLog(const char* utf8Format, ...) {
    CLogLibrary* log = g_pLog.load();
    if (!log) return;
    char message[2048];
    va_list args;
    va_start(args, utf8Format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(message, sizeof message, ZV_A(utf8Format), args);
#pragma GCC diagnostic pop
    va_end(args);
    log->Log(ILogLibrary::LFATAL, "", "%s", message);
}

void KBTrace(const char* utf8Text, const char* operation, int line) {
    KBDebug(utf8Text);
    KBLog("%s (%s %d) ", ZV_A(utf8Text), operation, line);
}

void KBDebug(const char* utf8Text) {
    OutputDebugStringA(ZV_A(utf8Text));
}

void SetEventCallback(ZVKB_EventCallback callback, void* user) {
    g_pCallbackUser = user;
    g_callback = callback;
}

void ReportKBEvent(int keyboardId, int command, int param1, int param2) {
    const ZVKB_EventCallback callback = g_callback.load();
    if (callback) callback(keyboardId, 0, command, param1, param2, g_pCallbackUser.load());
}
