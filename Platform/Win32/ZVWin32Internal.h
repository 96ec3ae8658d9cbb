#pragma once
// Helpers private to ZVWin32 (hidden visibility).
#include <cstdarg>
#include <cstdint>

namespace zvwin32 {

// One diagnostic line on stderr, prefixed "ZVWin32: ".
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The manual clock: true and its milliseconds while it is on.
bool ManualNow(uint64_t* nowMs);
// Wakes every timed event wait so that it looks at the clock again (ZVWin32Sync.cpp).
void WakeTimedWaits();

}  // namespace zvwin32
