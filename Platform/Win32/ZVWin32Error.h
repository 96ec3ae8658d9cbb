#pragma once
// The system's message texts for Win32 error codes.
#include "ZVWin32Types.h"

#include <cstdarg>

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD LANG_NEUTRAL = 0x00;
constexpr DWORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) {
    return (sub << 10) | primary;
}

extern "C" {

// FORMAT_MESSAGE_FROM_SYSTEM only (with or without FORMAT_MESSAGE_IGNORE_INSERTS), English texts
// ending in "\r\n" as the system writes them, for the error codes this layer sets. Returns the
// characters stored without the terminator; 0 with ERROR_MR_MID_NOT_FOUND for a code without a
// text, ERROR_INSUFFICIENT_BUFFER when it does not fit, ERROR_INVALID_PARAMETER for other flags.
ZV_WIN32_API DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                  LPSTR lpBuffer, DWORD nSize, va_list* Arguments);

}  // extern "C"

inline DWORD FormatMessage(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                           LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
    return FormatMessageA(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}
