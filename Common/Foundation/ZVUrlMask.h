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

// A JSON string's text from `start` to `end` read through its escapes ("\/" a '/', "\"" a quote,
// "\u002f" a '/'), and again while escapes remain: JSON inside a JSON string doubles them at each
// depth. `from[k]` is where the k-th read character starts in `text`. False when the reading does
// not settle (an escape spelled anew at every depth); the caller then hides the whole string.
inline bool ReadThroughEscapes(const std::string& text, size_t start, size_t end, std::string& plain,
                               std::vector<size_t>& from) {
    plain = text.substr(start, end - start);
    from.resize(plain.size());
    for (size_t k = 0; k < from.size(); ++k) from[k] = start + k;
    for (int depth = 0; plain.find('\\') != std::string::npos; ++depth) {
        if (depth == 64) return false;
        std::string next;
        std::vector<size_t> nextFrom;
        for (size_t i = 0; i < plain.size();) {
            nextFrom.push_back(from[i]);
            if (plain[i] != '\\' || i + 1 >= plain.size()) {
                next += plain[i++];
                continue;
            }
            const char c = plain[i + 1];
            const bool hex = c == 'u' && plain.size() - i >= 6 &&
                             std::all_of(plain.begin() + i + 2, plain.begin() + i + 6,
                                         [](char h) { return isxdigit(static_cast<unsigned char>(h)) != 0; });
            if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos && !hex) {
                next += plain[i++];  // no escape: "\@" stays as written, its '@' where it stands
                continue;
            }
            size_t length = 2;
            char meant = c;
            if (c == 'n' || c == 'r' || c == 't' || c == 'b' || c == 'f') {
                meant = ' ';
            } else if (hex) {
                length = 6;
                const unsigned value = std::stoul(plain.substr(i + 2, 4), nullptr, 16);
                meant = value < 0x80 ? static_cast<char>(value) : 'x';
            }
            next += meant;
            i += length;
        }
        if (next.size() == plain.size()) break;  // only backslashes that escape nothing are left
        plain = std::move(next);
        from = std::move(nextFrom);
    }
    return true;
}

// The addresses of the JSON string from `start` to its closing quote at `end`, read through its
// escapes: all from the first "scheme://" up to the string's last '@' is masked as it is written,
// so a second address in the string hides more of the first, never less.
inline void MaskInString(std::string& text, size_t start, size_t end) {
    std::string plain;
    std::vector<size_t> from;
    if (!ReadThroughEscapes(text, start, end, plain, from)) {
        if (end > start) text.replace(start, end - start, "******");
        return;
    }
    const size_t scheme = plain.find("://");
    if (scheme == std::string::npos) return;
    const size_t first = scheme + 3;
    const size_t n = MaskedLength(std::string_view(plain).substr(first));
    if (!n) return;
    const size_t from0 = first < from.size() ? from[first] : end;
    const size_t to = first + n < from.size() ? from[first + n] : end;
    text.replace(from0, to - from0, "******");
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
// or white space; an escaped quote there opens no string. Inside a JSON string it may be written
// the JSON way ("rtsp:\/\/...", "\u002f", doubled escapes of JSON inside JSON) and its password may
// hold escaped quotes, backslashes and spaces: it runs to the string's closing quote (a second
// address in the same string then hides more of the first, never a password).
inline std::string ZVMaskUrlsInText(std::string text) {
    size_t i = 0;
    while (i < text.size()) {
        // An escaped quote outside a string opens none.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            i += 2;
            continue;
        }
        if (text[i] == '"') {
            const size_t end = zvurlmask::StringEnd(text, i);
            zvurlmask::MaskInString(text, i + 1, end);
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
