#pragma once
// Addresses for log lines, with their user information ("user:password@") masked. A password may
// hold '/', '?', '#' or '@' unencoded, so the user information runs to the last '@' of the address,
// not to the end of its first segment: an '@' of a path or query counts too (the line then shows
// less of the address, never a password). When no host follows that '@', the whole authority is
// masked. Addresses inside JSON strings are read through their escapes. Header only.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace zvurlmask {

// Whether `host` is a host with an optional port: "[v6]" or a registered name or IPv4 address.
inline bool IsHostAndPort(std::string_view host) {
    size_t end = 0;
    if (!host.empty() && host[0] == '[') {
        end = host.find(']');
        if (end == std::string_view::npos || end == 1) return false;
        ++end;
    } else {
        constexpr std::string_view kOther = "-._~%!$&'()*+,;=";
        while (end < host.size() && host[end] != ':') {
            const char c = host[end];
            if (!isalnum(static_cast<unsigned char>(c)) && kOther.find(c) == std::string_view::npos) return false;
            ++end;
        }
        if (end == 0) return false;
    }
    if (end == host.size()) return true;
    if (host[end] != ':') return false;
    for (size_t i = end + 1; i < host.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(host[i]))) return false;
    return true;
}

// `rest` is an address after its "scheme://", to its end. How many of its first characters to
// mask: up to (not with) its last '@', or its whole authority when no host follows that '@';
// 0 when it has no user information.
inline size_t MaskedLength(std::string_view rest) {
    const size_t at = rest.rfind('@');
    if (at == std::string_view::npos) return 0;
    size_t hostEnd = rest.find_first_of("/?#", at + 1);
    if (hostEnd == std::string_view::npos) hostEnd = rest.size();
    return IsHostAndPort(rest.substr(at + 1, hostEnd - at - 1)) ? at : hostEnd;
}

inline void MaskAt(std::string& text, size_t start, size_t end) {
    const size_t n = MaskedLength(std::string_view(text).substr(start, end - start));
    if (n) text.replace(start, n, "******");
}

// Where the JSON string whose opening quote is at `open` ends: its closing quote, else the text's end.
inline size_t StringEnd(const std::string& text, size_t open) {
    size_t i = open + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    return std::min(i, text.size());
}

// The same for an address written inside a JSON string, from `start` to the string's end: its
// escapes are read as what they stand for ("\/" a '/', "\"" a quote), so the user information is
// found as in plain text, and masked as it is written.
inline void MaskEscapedAt(std::string& text, size_t start, size_t end) {
    std::string plain;
    std::vector<size_t> from;  // where each character of `plain` starts in `text`
    for (size_t i = start; i < end;) {
        from.push_back(i);
        if (text[i] != '\\' || i + 1 >= end) {
            plain += text[i++];
            continue;
        }
        const char c = text[i + 1];
        size_t length = 2;
        char meant = c;
        if (c == 'n' || c == 'r' || c == 't' || c == 'b' || c == 'f') {
            meant = ' ';
        } else if (c == 'u' && end - i >= 6) {
            length = 6;
            unsigned value = 0;
            for (size_t k = i + 2; k < i + 6; ++k) {
                const char h = text[k];
                value = value * 16 + (isdigit(static_cast<unsigned char>(h)) ? h - '0' : (tolower(h) - 'a' + 10) & 0xF);
            }
            meant = value < 0x80 ? static_cast<char>(value) : 'x';
        }
        plain += meant;
        i += length;
    }
    const size_t n = MaskedLength(plain);
    if (n) text.replace(start, (n < from.size() ? from[n] : end) - start, "******");
}

}  // namespace zvurlmask

// One address: "rtsp://admin:pw@10.0.0.1/live" as "rtsp://******@10.0.0.1/live". Without a
// "scheme://" the whole text is taken for what follows it.
inline std::string ZVUrlForLog(std::string_view url) {
    std::string text(url);
    const size_t scheme = text.find("://");
    zvurlmask::MaskAt(text, scheme == std::string::npos ? 0 : scheme + 3, text.size());
    return text;
}

// Every address ("scheme://...") in a text. Outside quotes an address ends at a quote, a backslash
// or white space. Inside a JSON string it may be written the JSON way ("rtsp:\/\/...") and its
// password may hold escaped quotes, backslashes and spaces: it runs to the string's closing quote
// (a second address in the same string then hides more of the first, never a password).
inline std::string ZVMaskUrlsInText(std::string text) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            size_t at = i + 1;
            for (;;) {
                const size_t end = zvurlmask::StringEnd(text, i);
                const size_t plain = text.find("://", at);
                const size_t escaped = text.find(":\\/\\/", at);
                const size_t scheme = std::min(plain, escaped);
                if (scheme >= end) break;
                const size_t start = scheme + (scheme == plain ? 3 : 5);
                zvurlmask::MaskEscapedAt(text, start, end);
                at = start;
            }
            i = zvurlmask::StringEnd(text, i) + 1;
            continue;
        }
        if (text.compare(i, 3, "://") == 0) {
            const size_t start = i + 3;
            const size_t end = std::min(text.find_first_of("\"\\ \t\r\n", start), text.size());
            zvurlmask::MaskAt(text, start, end);
            i = start;
            continue;
        }
        ++i;
    }
    return text;
}
