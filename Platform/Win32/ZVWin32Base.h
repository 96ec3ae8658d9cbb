#pragma once
// Ticks, Sleep, the thread's last error and the debugger text channel.
#include "ZVWin32Types.h"

extern "C" {

// Milliseconds of CLOCK_MONOTONIC; the 32-bit value wraps after 49.7 days as on Windows, so
// intervals are measured as DWORD differences (now - then).
ZV_WIN32_API DWORD GetTickCount();
ZV_WIN32_API ULONGLONG GetTickCount64();
// Test hook: added to the monotonic milliseconds, e.g. to place the 32-bit tick just before its
// wrap. 0 restores the plain clock.
ZV_WIN32_API void ZVWin32_SetTickOffset(ULONGLONG offsetMs);

// Sleep(INFINITE) never returns, as on Windows.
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
