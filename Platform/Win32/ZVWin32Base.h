#pragma once
// Ticks, local time, Sleep, the thread's last error and the debugger text channel.
#include "ZVWin32Types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is eight WORDs");

extern "C" {

// Milliseconds of CLOCK_MONOTONIC; the 32-bit value wraps after 49.7 days as on Windows, so
// intervals are measured as DWORD differences (now - then). Under the manual clock, its value.
ZV_WIN32_API DWORD GetTickCount();
ZV_WIN32_API ULONGLONG GetTickCount64();
// Test hook: added to the monotonic milliseconds, e.g. to place the 32-bit tick just before its
// wrap. 0 restores the plain clock.
ZV_WIN32_API void ZVWin32_SetTickOffset(ULONGLONG offsetMs);

// The wall clock in local time; under the manual clock, the start time given plus the time
// advanced since.
ZV_WIN32_API void GetLocalTime(LPSYSTEMTIME lpSystemTime);

// The kernel's id of the calling thread (never 0).
ZV_WIN32_API DWORD GetCurrentThreadId();

// number * numerator / denominator through 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit 32 bits.
ZV_WIN32_API int MulDiv(int nNumber, int nNumerator, int nDenominator);

// The manual clock: while it is on, time moves only by ZVWin32_AdvanceClock, so tests run timed
// behaviour without sleeping. GetTickCount64 starts at startTickMs (the 32-bit tick still wraps),
// GetLocalTime at *localTime (NULL: 2020-01-01 00:00:00.000). Timed waits of events and Sleep
// end by the manual clock. Turning it off wakes every timed wait, which then runs on the
// monotonic clock again.
ZV_WIN32_API void ZVWin32_SetManualClock(BOOL enable, ULONGLONG startTickMs, const SYSTEMTIME* localTime);
ZV_WIN32_API BOOL ZVWin32_IsManualClock();
// Moves the manual clock forward and wakes every timed wait and every clock listener. Ignored
// while the clock is not manual.
ZV_WIN32_API void ZVWin32_AdvanceClock(DWORD milliseconds);

// Called (with no lock of ZVWin32 held) after each advance of the manual clock and when it is
// switched; the window system wakes its queues through it.
typedef void (*ZVWin32ClockListener)(void* user);
ZV_WIN32_API void ZVWin32_AddClockListener(ZVWin32ClockListener listener, void* user);
ZV_WIN32_API void ZVWin32_RemoveClockListener(ZVWin32ClockListener listener, void* user);

// Sleep(INFINITE) never returns, as on Windows. Under the manual clock it returns once the clock
// has been advanced by the time asked.
ZV_WIN32_API void Sleep(DWORD dwMilliseconds);

// Per thread.
ZV_WIN32_API DWORD GetLastError();
ZV_WIN32_API void SetLastError(DWORD dwErrCode);

// Writes the text to stderr and hands it to the debug sink, if one is set.
ZV_WIN32_API void OutputDebugStringA(LPCSTR lpOutputString);

// The sink is called under a lock (recursive: it may call OutputDebugStringA itself); once
// ZVWin32_SetDebugSink(nullptr, nullptr) returns, the previous sink is no longer called.
typedef void (*ZVWin32DebugSink)(const char* text, void* user);
ZV_WIN32_API void ZVWin32_SetDebugSink(ZVWin32DebugSink sink, void* user);

}  // extern "C"
