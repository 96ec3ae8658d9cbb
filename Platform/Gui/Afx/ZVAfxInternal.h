#pragma once
// Helpers shared by the class library's own sources.
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include <string>

namespace zvafx {

// An ANSI text as wide characters; NULL gives an empty text.
inline std::wstring Wide(LPCSTR s) {
    return s ? ZVAnsiToWide(s) : std::wstring();
}

// A window's handle; NULL for no window (callers pass NULL for the desktop or no parent).
template <class Window>
inline HWND HwndOf(const Window* w) {
    return w ? w->GetSafeHwnd() : nullptr;
}

}  // namespace zvafx
