#pragma once
// Helpers private to ZVWin32 (hidden visibility).
#include <cstdarg>

namespace zvwin32 {

// One diagnostic line on stderr, prefixed "ZVWin32: ".
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zvwin32
