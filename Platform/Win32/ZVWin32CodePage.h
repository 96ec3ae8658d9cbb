#pragma once
// Code pages: the process's ANSI code page (GBK, 936, unless ZV_ACP=65001), UTF-8 and wide text
// (wchar_t is UTF-32 here). Invalid or unmappable text always fails with
// ERROR_NO_UNICODE_TRANSLATION; nothing is replaced or cut short.
#include "ZVWin32Types.h"

#include <string>
#include <string_view>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_GBK = 936;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

extern "C" {

// 936, or 65001 when the environment has ZV_ACP=65001 (read once per process).
ZV_WIN32_API UINT GetACP();

// Win32 conventions: a length of -1 means zero-terminated and counts the terminator; an output
// size of 0 returns the size needed; on failure 0 and GetLastError() is
// ERROR_INSUFFICIENT_BUFFER, ERROR_NO_UNICODE_TRANSLATION, ERROR_INVALID_PARAMETER or
// ERROR_INVALID_FLAGS. Code pages: CP_ACP, CP_UTF8, 936.
ZV_WIN32_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                     LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar / lpUsedDefaultChar must be NULL for CP_UTF8, as on Windows; an unmappable
// character fails instead of being replaced by the default character.
ZV_WIN32_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                     LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                     LPBOOL lpUsedDefaultChar);

}  // extern "C"

// C++ helpers: on failure they return an empty text, set *ok to false (when given), set the
// last error and log. CP_ACP is the process's ANSI code page.
ZV_WIN32_API std::string ZVConvertCodePage(std::string_view text, UINT fromCodePage, UINT toCodePage,
                                           bool* ok = nullptr);
ZV_WIN32_API std::string ZVUtf8ToAnsi(std::string_view utf8, bool* ok = nullptr);
ZV_WIN32_API std::string ZVAnsiToUtf8(std::string_view ansi, bool* ok = nullptr);
ZV_WIN32_API std::wstring ZVAnsiToWide(std::string_view ansi, bool* ok = nullptr);
ZV_WIN32_API std::string ZVWideToAnsi(std::wstring_view wide, bool* ok = nullptr);
ZV_WIN32_API std::wstring ZVUtf8ToWide(std::string_view utf8, bool* ok = nullptr);
ZV_WIN32_API std::string ZVWideToUtf8(std::wstring_view wide, bool* ok = nullptr);

// A UTF-8 text of the code (a literal) in the ANSI code page, converted once and kept for the
// life of the process: the pointer stays valid. Thread-safe. For literals and other fixed texts
// only, since every distinct text stays cached. Invalid UTF-8 gives "" and a log line.
ZV_WIN32_API const char* ZV_A(const char* utf8);
