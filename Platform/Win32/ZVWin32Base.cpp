#include "ZVWin32Base.h"

#include "ZVWin32Internal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <time.h>
#include <unistd.h>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;
std::atomic<ULONGLONG> g_tickOffset{0};

std::recursive_mutex& SinkMutex() {
    static std::recursive_mutex m;
    return m;
}
ZVWin32DebugSink g_sink = nullptr;
void* g_sinkUser = nullptr;

}  // namespace

namespace zvwin32 {

void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    fprintf(stderr, "ZVWin32: %s\n", line);
}

}  // namespace zvwin32

extern "C" {

ULONGLONG GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const ULONGLONG ms =
        static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
    return ms + g_tickOffset.load(std::memory_order_relaxed);
}

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

void ZVWin32_SetTickOffset(ULONGLONG offsetMs) {
    g_tickOffset.store(offsetMs, std::memory_order_relaxed);
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        for (;;) pause();
    }
    timespec req{static_cast<time_t>(dwMilliseconds / 1000),
                 static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
}

void OutputDebugStringA(LPCSTR lpOutputString) {
    if (!lpOutputString) return;
    fputs(lpOutputString, stderr);
    std::lock_guard<std::recursive_mutex> lock(SinkMutex());
    if (g_sink) g_sink(lpOutputString, g_sinkUser);
}

void ZVWin32_SetDebugSink(ZVWin32DebugSink sink, void* user) {
    std::lock_guard<std::recursive_mutex> lock(SinkMutex());
    g_sink = sink;
    g_sinkUser = user;
}

}  // extern "C"
