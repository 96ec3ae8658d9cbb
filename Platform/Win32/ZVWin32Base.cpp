/*
 * Answers time queries and sleeps from one of two sources: the kernel's clocks, or a manual clock
 * that stands still until it is advanced. The manual clock is one shared object behind one mutex,
 * and while its flag is off callers fall through to the kernel's clocks. Switching or advancing it
 * keeps a fixed order: change the state under the lock, release the lock, wake sleepers and timed
 * waits, then call the listeners. Beside the clocks stand a last error kept per thread and a debug
 * text channel whose sink has a recursive lock of its own.
 */
#include "ZVWin32Base.h"

#include "ZVWin32Internal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;
// Relaxed access is enough for this lone number, since no other data is published through it.
std::atomic<ULONGLONG> g_tickOffset{0};

// The manual clock. Its lock also guards the listeners and is the one Sleep waits under.
struct ManualClock {
    std::mutex mutex;
    std::condition_variable advanced;
    // Written only under mutex, yet atomic, so that ManualNow and Sleep can skip the lock while
    // the manual clock is off.
    std::atomic<bool> on{false};
    ULONGLONG nowMs = 0;
    // nowMs - startMs is the time advanced since switching on; GetLocalTime adds that difference
    // to the local start time.
    ULONGLONG startMs = 0;
    time_t startLocalSeconds = 0;  // local wall time at startMs, as a broken-down time's mktime
    unsigned startLocalMs = 0;
    std::vector<std::pair<ZVWin32ClockListener, void*>> listeners;
};

ManualClock& Manual() {
    static ManualClock* clock = new ManualClock;  // outlives static destructors of other libraries
    return *clock;
}

// Whole seconds and nanoseconds are scaled apart: 5 s and 250000000 ns give 5000 + 250 = 5250.
ULONGLONG MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

// Copies the list under the lock and calls from the copy. The mutex is not recursive, so a
// listener that reads the clock or adds or removes a listener would deadlock if it were called
// with the lock held.
void NotifyListeners() {
    ManualClock& c = Manual();
    std::vector<std::pair<ZVWin32ClockListener, void*>> listeners;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        listeners = c.listeners;
    }
    for (auto& [listener, user] : listeners) listener(user);
}

// tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 become 2024 and 1.
// Weekdays need no shift: both sides count Sunday as 0.
void FillSystemTime(const tm& t, unsigned ms, SYSTEMTIME* out) {
    out->wYear = static_cast<WORD>(t.tm_year + 1900);
    out->wMonth = static_cast<WORD>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out->wDay = static_cast<WORD>(t.tm_mday);
    out->wHour = static_cast<WORD>(t.tm_hour);
    out->wMinute = static_cast<WORD>(t.tm_min);
    out->wSecond = static_cast<WORD>(t.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ms);
}

// Recursive because OutputDebugStringA holds it while the sink runs, and the sink may print in
// turn on the same thread.
std::recursive_mutex& SinkMutex() {
    static std::recursive_mutex m;
    return m;
}
ZVWin32DebugSink g_sink = nullptr;
void* g_sinkUser = nullptr;

}  // namespace

namespace zvwin32 {

// Text longer than 1023 characters is cut; vsnprintf still terminates the line.
void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    fprintf(stderr, "ZVWin32: %s\n", line);
}

// Returns false and leaves *nowMs untouched while the manual clock is off. The flag is read again
// under the lock because the clock may be switched off between the first check and the locking.
bool ManualNow(uint64_t* nowMs) {
    ManualClock& c = Manual();
    if (!c.on.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.on.load(std::memory_order_relaxed)) return false;
    *nowMs = c.nowMs;
    return true;
}

}  // namespace zvwin32

extern "C" {

ULONGLONG GetTickCount64() {
    ULONGLONG manual = 0;
    if (zvwin32::ManualNow(&manual)) return manual;
    return MonotonicMs() + g_tickOffset.load(std::memory_order_relaxed);
}

// Keeps the low 32 bits: 4294967300 ms reads as 4.
DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

void ZVWin32_SetTickOffset(ULONGLONG offsetMs) {
    g_tickOffset.store(offsetMs, std::memory_order_relaxed);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (!lpSystemTime) return;
    ManualClock& c = Manual();
    time_t seconds = 0;
    unsigned ms = 0;
    bool manual = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.on.load(std::memory_order_relaxed)) {
            manual = true;
            // The milliseconds of the start carry into the seconds: a start at .900 advanced by
            // 250 ms totals 1150, which is one second more and 150 ms.
            const ULONGLONG total = c.startLocalMs + (c.nowMs - c.startMs);
            seconds = c.startLocalSeconds + static_cast<time_t>(total / 1000u);
            ms = static_cast<unsigned>(total % 1000u);
        }
    }
    tm t{};
    if (manual) {
        // The start was stored as mktime of a local broken-down time: localtime_r gives it back.
        localtime_r(&seconds, &t);
    } else {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        seconds = tv.tv_sec;
        ms = static_cast<unsigned>(tv.tv_usec / 1000);
        localtime_r(&seconds, &t);
    }
    FillSystemTime(t, ms, lpSystemTime);
}

DWORD GetCurrentThreadId() {
    // The system call runs once per thread; later calls read the stored id.
    thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) return -1;
    // Two 32-bit factors cannot overflow 64 bits, so only the final quotient needs a range check.
    const long long product = static_cast<long long>(nNumber) * nNumerator;
    long long quotient = product / nDenominator;
    const long long remainder = product % nDenominator;
    // Half away from zero: compare twice the remainder with the divisor, both as magnitudes.
    const long long twiceRem = remainder < 0 ? -2 * remainder : 2 * remainder;
    const long long absDen = nDenominator < 0 ? -static_cast<long long>(nDenominator) : nDenominator;
    // Division cuts toward zero, so rounding moves one step away from it, by the sign of the true
    // result. 7 * 1 / 2 gives 3 remainder 1, and 2 >= 2 makes it 4; -7 * 1 / 2 gives -3 and
    // becomes -4.
    if (twiceRem >= absDen) quotient += ((product < 0) != (nDenominator < 0)) ? -1 : 1;
    if (quotient > INT_MAX || quotient < INT_MIN) return -1;
    return static_cast<int>(quotient);
}

void ZVWin32_SetManualClock(BOOL enable, ULONGLONG startTickMs, const SYSTEMTIME* localTime) {
    ManualClock& c = Manual();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (enable) {
            tm t{};
            t.tm_year = (localTime ? localTime->wYear : 2020) - 1900;
            t.tm_mon = (localTime ? localTime->wMonth : 1) - 1;
            t.tm_mday = localTime ? localTime->wDay : 1;
            t.tm_hour = localTime ? localTime->wHour : 0;
            t.tm_min = localTime ? localTime->wMinute : 0;
            t.tm_sec = localTime ? localTime->wSecond : 0;
            // A negative value lets mktime work out whether daylight saving time applies on that
            // date.
            t.tm_isdst = -1;
            c.startLocalSeconds = mktime(&t);
            c.startLocalMs = localTime ? localTime->wMilliseconds % 1000u : 0;
            c.nowMs = c.startMs = startTickMs;
        }
        // Stored under the lock so that a sleeper cannot miss the change between testing its
        // condition and starting to wait. Switching off leaves nowMs as it is, and Sleep needs it
        // to work out the time still to run.
        c.on.store(enable != FALSE, std::memory_order_release);
    }
    c.advanced.notify_all();
    zvwin32::WakeTimedWaits();
    NotifyListeners();
}

BOOL ZVWin32_IsManualClock() {
    return Manual().on.load(std::memory_order_acquire) ? TRUE : FALSE;
}

void ZVWin32_AdvanceClock(DWORD milliseconds) {
    ManualClock& c = Manual();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!c.on.load(std::memory_order_relaxed)) return;
        c.nowMs += milliseconds;
    }
    c.advanced.notify_all();
    zvwin32::WakeTimedWaits();
    NotifyListeners();
}

// A pair added twice is called twice, and each removal takes out one entry.
void ZVWin32_AddClockListener(ZVWin32ClockListener listener, void* user) {
    if (!listener) return;
    ManualClock& c = Manual();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.listeners.emplace_back(listener, user);
}

void ZVWin32_RemoveClockListener(ZVWin32ClockListener listener, void* user) {
    ManualClock& c = Manual();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto it = c.listeners.begin(); it != c.listeners.end(); ++it) {
        if (it->first == listener && it->second == user) {
            c.listeners.erase(it);
            return;
        }
    }
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        // pause returns after a signal handler has run, hence the loop.
        for (;;) pause();
    }
    ManualClock& c = Manual();
    // Sleep(0) does not wait for an advance, even under the manual clock.
    if (dwMilliseconds > 0 && c.on.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(c.mutex);
        // Sleep(500) at 1000 waits for 1500. If the clock is advanced by 200 and then switched
        // off, the remaining 300 ms are slept below.
        const ULONGLONG deadline = c.nowMs + dwMilliseconds;
        c.advanced.wait(lock, [&] { return !c.on.load(std::memory_order_relaxed) || c.nowMs >= deadline; });
        if (c.on.load(std::memory_order_relaxed)) return;
        // Switched off mid-sleep: the rest runs on the monotonic clock.
        dwMilliseconds = static_cast<DWORD>(deadline > c.nowMs ? deadline - c.nowMs : 0);
    }
    timespec req{static_cast<time_t>(dwMilliseconds / 1000),
                 static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left into req, so the retry sleeps only the
    // remainder.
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
    // Held during the call, so ZVWin32_SetDebugSink on another thread waits until a running sink
    // has returned.
    std::lock_guard<std::recursive_mutex> lock(SinkMutex());
    if (g_sink) g_sink(lpOutputString, g_sinkUser);
}

void ZVWin32_SetDebugSink(ZVWin32DebugSink sink, void* user) {
    std::lock_guard<std::recursive_mutex> lock(SinkMutex());
    g_sink = sink;
    g_sinkUser = user;
}

}  // extern "C"
