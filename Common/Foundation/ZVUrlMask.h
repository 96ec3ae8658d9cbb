#pragma once
// Addresses for log lines, with their user information ("user:password@") masked. A password may
// hold '/', '?', '#' or '@' unencoded, so the user information runs to the last '@' of the address,
// not to the end of its first segment: an '@' of a path or query counts too (the line then shows
// less of the address, never a password). When no host follows that '@', the whole authority is
// masked. Header only.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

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

}  // namespace zvurlmask

// One address: "rtsp://admin:pw@10.0.0.1/live" as "rtsp://******@10.0.0.1/live". Without a
// "scheme://" the whole text is taken for what follows it.
inline std::string ZVUrlForLog(std::string_view url) {
    std::string text(url);
    const size_t scheme = text.find("://");
    zvurlmask::MaskAt(text, scheme == std::string::npos ? 0 : scheme + 3, text.size());
    return text;
}

// Every address ("scheme://...") in a text, each ending at a quote, a backslash or white space.
inline std::string ZVMaskUrlsInText(std::string text) {
    size_t at = 0;
    while ((at = text.find("://", at)) != std::string::npos) {
        const size_t start = at + 3;
        const size_t end = std::min(text.find_first_of("\"\\ \t\r\n", start), text.size());
        zvurlmask::MaskAt(text, start, end);
        at = start;
    }
    return text;
}
