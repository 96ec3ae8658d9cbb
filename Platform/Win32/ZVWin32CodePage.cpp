/*
 * Converts text between GBK, UTF-8 and wide characters through iconv, refusing bad input instead
 * of replacing characters. Each conversion ends in Iconv, which checks UTF-8 and wide input
 * itself, takes a descriptor from the calling thread's cache and grows the output until all of it
 * fits. ToWide and FromWide add the code page lookup on top; the Win32-style functions add
 * argument checks and buffer sizes, and the ZV functions return strings with an optional success
 * flag. Results leave through Fail, FailText or Succeed, which set the thread's last error. CP_ACP
 * stands for the page GetACP picks once per process.
 */
#include "ZVWin32CodePage.h"

#include "ZVWin32Base.h"
#include "ZVWin32Internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace {

// Iconv recognises wide input by this pointer's address, so callers pass this constant and not
// another string of the same text.
constexpr const char* kWideCharset = "WCHAR_T";

// iconv names; CP936 maps 0x80 to the euro sign as the Windows code page does.
const char* CharsetOf(UINT codePage) {
    // CP_ACP is replaced before the switch, which knows only real pages. Any other page gives
    // null, which callers report as ERROR_INVALID_PARAMETER.
    if (codePage == CP_ACP) codePage = GetACP();
    switch (codePage) {
        case CP_GBK:
            return "CP936";
        case CP_UTF8:
            return "UTF-8";
        default:
            return nullptr;
    }
}

// Lets two page numbers be compared: CP_ACP and the page it stands for come out equal.
UINT Resolve(UINT codePage) {
    return codePage == CP_ACP ? GetACP() : codePage;
}

// glibc's UTF-8 decoder takes 5- and 6-byte forms and values above U+10FFFF, so UTF-8 is
// checked here first (RFC 3629: no overlongs, no surrogates, at most U+10FFFF).
bool IsValidUtf8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // The lead byte gives the length and the top bits. 0xC0 and 0xC1 could only start overlong
        // forms, and bytes from 0xF5 up would exceed U+10FFFF, so both fall through to the
        // rejection, as does a stray continuation byte.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Compares with the bytes left, so a sequence cut off at the end is refused before the
        // loop reads past the input.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC runs 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 80 decodes to 0 and is overlong, ED A0 80
        // is the surrogate 0xD800, and F4 90 80 80 is 0x110000.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

bool IsValidWide(const wchar_t* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The unsigned cast turns a negative wchar_t into a huge value, which the upper bound then
        // rejects.
        const auto cp = static_cast<uint32_t>(s[i]);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

// iconv descriptors are not thread-safe; each thread keeps its own, opened on first use.
class IconvCache {
public:
    // Runs when the owning thread ends, since the cache is a thread_local in Iconv.
    ~IconvCache() {
        for (auto& e : entries_) iconv_close(e.cd);
    }
    iconv_t Get(const char* to, const char* from) {
        for (auto& e : entries_) {
            // Compares addresses, not text. This works because the names are string constants that
            // live as long as the program; a name in a temporary buffer must not be passed in.
            if (e.to == to && e.from == from) return e.cd;
        }
        iconv_t cd = iconv_open(to, from);
        // A failed open is not stored, so the next call tries again.
        if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
        entries_.push_back({to, from, cd});
        return cd;
    }

private:
    struct Entry {
        const char* to;
        const char* from;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

// Converts the whole input or fails; error gets the Win32 code.
bool Iconv(const char* to, const char* from, const void* input, size_t inBytes, std::string& out,
           DWORD& error) {
    thread_local IconvCache cache;
    out.clear();
    if (std::strcmp(from, "UTF-8") == 0 && !IsValidUtf8(static_cast<const unsigned char*>(input), inBytes)) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return false;
    }
    if (from == kWideCharset && !IsValidWide(static_cast<const wchar_t*>(input), inBytes / sizeof(wchar_t))) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        return false;
    }
    // Empty input succeeds with empty output and needs no descriptor.
    if (inBytes == 0) return true;
    iconv_t cd = cache.Get(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // Puts the cached descriptor back into its initial state, because an earlier conversion that
    // failed may have left it in the middle of something.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Only a first guess. 100 ASCII bytes turned into 4-byte wide characters need 400 bytes but
    // get 216; the E2BIG branch doubles that to 432, and the rest fits.
    out.resize(inBytes * 2 + 16);
    char* in = const_cast<char*>(static_cast<const char*>(input));
    size_t inLeft = inBytes;
    size_t used = 0;
    for (;;) {
        // Taken afresh in each round because resize may move the buffer. iconv has already
        // advanced in and inLeft past what it converted, so the next round goes on from there,
        // writing at used.
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            // Flush any shift state.
            if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
                error = ERROR_NO_UNICODE_TRANSLATION;
                return false;
            }
            used = out.size() - outLeft;
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        error = ERROR_NO_UNICODE_TRANSLATION;  // EILSEQ: invalid or unmappable; EINVAL: cut short
        return false;
    }
    // Cuts off the unused part of the guess, so that size() is the exact length of the result.
    out.resize(used);
    return true;
}

bool ToWide(UINT codePage, const char* input, size_t bytes, std::wstring& out, DWORD& error) {
    const char* from = CharsetOf(codePage);
    if (!from) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    std::string raw;
    if (!Iconv(kWideCharset, from, input, bytes, raw, error)) return false;
    // raw holds the bytes of wchar_t values, so its size is divided to give a count of characters.
    out.assign(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
    return true;
}

bool FromWide(UINT codePage, const wchar_t* input, size_t count, std::string& out, DWORD& error) {
    const char* to = CharsetOf(codePage);
    if (!to) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    return Iconv(to, kWideCharset, input, count * sizeof(wchar_t), out, error);
}

// Returns 0 so that callers can report and return in one statement. A buffer that is too small
// sets the last error but is not logged, as the caller can ask for the size and try again.
int Fail(const char* caller, UINT codePage, DWORD error) {
    if (error != ERROR_INSUFFICIENT_BUFFER) {
        const char* why = error == ERROR_NO_UNICODE_TRANSLATION ? "invalid or unmappable text"
                          : error == ERROR_INVALID_FLAGS        ? "unknown flags"
                                                                : "bad argument or code page";
        zvwin32::Log("%s: code page %u: %s (error %u)", caller, codePage, why, error);
    }
    SetLastError(error);
    return 0;
}

// The empty result alone does not show a failure, since empty input converts to empty text too; ok
// or the last error tells them apart.
template <typename T>
T FailText(const char* caller, UINT codePage, DWORD error, bool* ok) {
    Fail(caller, codePage, error);
    if (ok) *ok = false;
    return T();
}

// Clears the last error, so after a conversion GetLastError speaks of that conversion and not of
// an older failure.
template <typename T>
T Succeed(T value, bool* ok) {
    if (ok) *ok = true;
    SetLastError(ERROR_SUCCESS);
    return value;
}

}  // namespace

extern "C" {

UINT GetACP() {
    // Evaluated on the first call and then fixed: later changes to ZV_ACP have no effect, and the
    // warning below appears at most once. The texts cached by ZV_A depend on the page staying the
    // same.
    static const UINT acp = [] {
        const char* value = getenv("ZV_ACP");
        if (!value || !*value || std::strcmp(value, "936") == 0) return CP_GBK;
        if (std::strcmp(value, "65001") == 0) return CP_UTF8;
        zvwin32::Log("ZV_ACP=%s is not 936 or 65001; using 936", value);
        return CP_GBK;
    }();
    return acp;
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    // A length of 0 is an error and not an empty conversion; -1 is the only negative length
    // allowed. A null output is accepted only together with size 0.
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        return Fail("MultiByteToWideChar", CodePage, ERROR_INVALID_PARAMETER);
    }
    // The accepted flags change nothing further down: invalid text fails with or without
    // MB_ERR_INVALID_CHARS.
    if (dwFlags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
        return Fail("MultiByteToWideChar", CodePage, ERROR_INVALID_FLAGS);
    }
    // With -1 the terminating null is converted and counted as well, so "abc" gives 4. With an
    // explicit length no terminator is added.
    const size_t bytes =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    std::wstring wide;
    DWORD error = ERROR_SUCCESS;
    if (!ToWide(CodePage, lpMultiByteStr, bytes, wide, error))
        return Fail("MultiByteToWideChar", CodePage, error);
    if (wide.size() > INT_MAX) return Fail("MultiByteToWideChar", CodePage, ERROR_INVALID_PARAMETER);
    const int needed = static_cast<int>(wide.size());
    // Size 0 asks for the length needed, in wide characters. The conversion has run in full by
    // now, so invalid text fails this query too.
    if (cchWideChar == 0) return Succeed(needed, nullptr);
    // Nothing is written when the result does not fit; the output buffer keeps its old content.
    if (needed > cchWideChar) return Fail("MultiByteToWideChar", CodePage, ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(wchar_t));
    return Succeed(needed, nullptr);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    // Resolve makes the UTF-8 rule hold for CP_ACP as well when the process runs with page 65001.
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr) ||
        (Resolve(CodePage) == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
        return Fail("WideCharToMultiByte", CodePage, ERROR_INVALID_PARAMETER);
    }
    if (dwFlags & ~(WC_ERR_INVALID_CHARS | WC_NO_BEST_FIT_CHARS)) {
        return Fail("WideCharToMultiByte", CodePage, ERROR_INVALID_FLAGS);
    }
    const size_t count =
        cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    std::string text;
    DWORD error = ERROR_SUCCESS;
    if (!FromWide(CodePage, lpWideCharStr, count, text, error))
        return Fail("WideCharToMultiByte", CodePage, error);
    if (text.size() > INT_MAX) return Fail("WideCharToMultiByte", CodePage, ERROR_INVALID_PARAMETER);
    // A character the page cannot express makes the conversion fail instead of being replaced by
    // lpDefaultChar, so the answer here is FALSE. It is also written for a size query and when the
    // buffer turns out too small.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
    const int needed = static_cast<int>(text.size());
    if (cbMultiByte == 0) return Succeed(needed, nullptr);
    if (needed > cbMultiByte) return Fail("WideCharToMultiByte", CodePage, ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpMultiByteStr, text.data(), text.size());
    return Succeed(needed, nullptr);
}

}  // extern "C"

std::string ZVConvertCodePage(std::string_view text, UINT fromCodePage, UINT toCodePage, bool* ok) {
    const char* from = CharsetOf(fromCodePage);
    const char* to = CharsetOf(toCodePage);
    // The error names the page that is not supported: the source if it has no charset, otherwise
    // the target.
    if (!from || !to)
        return FailText<std::string>("ZVConvertCodePage", from ? toCodePage : fromCodePage,
                                     ERROR_INVALID_PARAMETER, ok);
    std::string out;
    DWORD error = ERROR_SUCCESS;
    // Compared after resolving, so CP_ACP against 936 takes this branch when 936 is the process
    // page. The wide text serves only as the check; the input is returned byte for byte.
    if (Resolve(fromCodePage) == Resolve(toCodePage)) {
        // Same code page: still refuse what is not valid text in it.
        std::wstring wide;
        if (!ToWide(fromCodePage, text.data(), text.size(), wide, error)) {
            return FailText<std::string>("ZVConvertCodePage", fromCodePage, error, ok);
        }
        return Succeed(std::string(text), ok);
    }
    if (!Iconv(to, from, text.data(), text.size(), out, error)) {
        return FailText<std::string>("ZVConvertCodePage", fromCodePage, error, ok);
    }
    return Succeed(std::move(out), ok);
}

// One character without a code in the process page fails the whole text: the result is empty and
// ok is false.
std::string ZVUtf8ToAnsi(std::string_view utf8, bool* ok) {
    return ZVConvertCodePage(utf8, CP_UTF8, CP_ACP, ok);
}

std::string ZVAnsiToUtf8(std::string_view ansi, bool* ok) {
    return ZVConvertCodePage(ansi, CP_ACP, CP_UTF8, ok);
}

std::wstring ZVAnsiToWide(std::string_view ansi, bool* ok) {
    std::wstring out;
    DWORD error = ERROR_SUCCESS;
    // The length comes from the view, so embedded nulls are converted like other characters.
    // GetACP() in the failure makes the log show the real page number.
    if (!ToWide(CP_ACP, ansi.data(), ansi.size(), out, error))
        return FailText<std::wstring>("ZVAnsiToWide", GetACP(), error, ok);
    return Succeed(std::move(out), ok);
}

std::string ZVWideToAnsi(std::wstring_view wide, bool* ok) {
    std::string out;
    DWORD error = ERROR_SUCCESS;
    if (!FromWide(CP_ACP, wide.data(), wide.size(), out, error))
        return FailText<std::string>("ZVWideToAnsi", GetACP(), error, ok);
    return Succeed(std::move(out), ok);
}

std::wstring ZVUtf8ToWide(std::string_view utf8, bool* ok) {
    std::wstring out;
    DWORD error = ERROR_SUCCESS;
    if (!ToWide(CP_UTF8, utf8.data(), utf8.size(), out, error))
        return FailText<std::wstring>("ZVUtf8ToWide", CP_UTF8, error, ok);
    return Succeed(std::move(out), ok);
}

std::string ZVWideToUtf8(std::wstring_view wide, bool* ok) {
    std::string out;
    DWORD error = ERROR_SUCCESS;
    if (!FromWide(CP_UTF8, wide.data(), wide.size(), out, error))
        return FailText<std::string>("ZVWideToUtf8", CP_UTF8, error, ok);
    return Succeed(std::move(out), ok);
}

// Returns a pointer the caller must not free, valid for the rest of the process because entries
// are neither erased nor changed. Each distinct text stays in memory for good, so this suits a
// limited set of fixed texts. Null and text that cannot be converted give "". A cache hit leaves
// the last error alone; a miss sets it.
const char* ZV_A(const char* utf8) {
    if (!utf8) return "";
    // Nodes of an unordered_map never move, so the cached texts' pointers stay valid.
    static std::shared_mutex mutex;
    // Allocated and never deleted, so pointers handed out stay usable while static objects are
    // destroyed at exit.
    static auto* cache = new std::unordered_map<std::string, std::string>;
    {
        std::shared_lock<std::shared_mutex> lock(mutex);
        auto it = cache->find(utf8);
        if (it != cache->end()) return it->second.c_str();
    }
    bool ok = false;
    // Converted with no lock held, so slow work does not block readers. A failure is not cached:
    // the same text is tried and logged again on the next call.
    std::string ansi = ZVUtf8ToAnsi(utf8, &ok);
    if (!ok) return "";
    std::unique_lock<std::shared_mutex> lock(mutex);
    // Two threads may convert the same text at once. try_emplace keeps the entry that came first,
    // so both return the same pointer and the second conversion is dropped.
    return cache->try_emplace(utf8, std::move(ansi)).first->second.c_str();
}
