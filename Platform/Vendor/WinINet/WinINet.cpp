// HTTP GET over libcurl's multi interface, driven by the caller's reads: the body is pulled from the
// socket only while the caller waits for it, so a large download never piles up in memory.
#include "WinINet.h"

#include "ZVWin32Base.h"

#include <curl/curl.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

constexpr DWORD kDefaultTimeoutMs = 60000;

enum class Kind { Session, Request };

struct Handle {
    explicit Handle(Kind k) : kind(k) {}
    virtual ~Handle() = default;
    Kind kind;
};

struct Session : Handle {
    Session() : Handle(Kind::Session) {}
    std::string agent;
    DWORD connectMs = kDefaultTimeoutMs;
    DWORD receiveMs = kDefaultTimeoutMs;
};

struct Request : Handle {
    Request() : Handle(Kind::Request) {}
    ~Request() override {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;  // received and not yet read, from `readPos`
    size_t readPos = 0;
    bool done = false;
    bool compressed = false;  // the server applied a transfer coding that would inflate
    bool badLength = false;   // a Content-Length that is no number that fits
    bool outOfMemory = false;
    CURLcode result = CURLE_OK;
    DWORD receiveMs = kDefaultTimeoutMs;
};

std::mutex g_lock;
std::set<Handle*>& Live() {
    static auto* live = new std::set<Handle*>;
    return *live;
}

void Register(Handle* h) {
    std::lock_guard<std::mutex> guard(g_lock);
    Live().insert(h);
}

template <typename T>
T* Find(HINTERNET h, Kind kind) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Live().find(static_cast<Handle*>(h));
    if (it == Live().end() || (*it)->kind != kind) return nullptr;
    return static_cast<T*>(*it);
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Runs inside libcurl's C frames: nothing may be thrown through them, so a failed allocation ends
// the transfer instead.
size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* r = static_cast<Request*>(user);
    try {
        if (r->readPos > 0 && r->readPos >= r->body.size() / 2) {
            r->body.erase(0, r->readPos);
            r->readPos = 0;
        }
        r->body.append(data, size * count);
    } catch (const std::bad_alloc&) {
        r->outOfMemory = true;
        return 0;
    }
    return size * count;
}

// libcurl inflates a gzip or deflate transfer coding even unasked, and hands all of it to OnBody
// inside one perform: a few bytes on the wire become gigabytes before any reader or deadline can
// count them. None is asked for, so a response with one is refused before its body is read. Only
// chunked (and identity) pass.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto* r = static_cast<Request*>(user);
    const size_t n = size * count;
    constexpr std::string_view kName = "transfer-encoding:";
    const std::string_view line(data, n);
    // libcurl takes a length too large for it as no length at all and reads to the end: the body's
    // announced size would be lost. Such a response is refused.
    constexpr std::string_view kLength = "content-length:";
    if (line.size() >= kLength.size() && strncasecmp(line.data(), kLength.data(), kLength.size()) == 0) {
        std::string_view value = line.substr(kLength.size());
        while (!value.empty() && strchr(" \t\r\n", value.front())) value.remove_prefix(1);
        while (!value.empty() && strchr(" \t\r\n", value.back())) value.remove_suffix(1);
        curl_off_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (value.empty() || value.front() == '-' || error != std::errc() || end != value.data() + value.size()) {
            r->badLength = true;
            return 0;  // ends the transfer
        }
        return n;
    }
    if (line.size() < kName.size() || strncasecmp(line.data(), kName.data(), kName.size()) != 0) return n;
    std::string_view codings = line.substr(kName.size());
    while (!codings.empty()) {
        const size_t comma = std::min(codings.find(','), codings.size());
        std::string_view coding = codings.substr(0, comma);
        codings.remove_prefix(std::min(comma + 1, codings.size()));
        while (!coding.empty() && strchr(" \t\r\n", coding.front())) coding.remove_prefix(1);
        while (!coding.empty() && strchr(" \t\r\n", coding.back())) coding.remove_suffix(1);
        const auto is = [&coding](std::string_view name) {
            return coding.size() == name.size() && strncasecmp(coding.data(), name.data(), name.size()) == 0;
        };
        if (!coding.empty() && !is("chunked") && !is("identity")) {
            r->compressed = true;
            return 0;  // ends the transfer
        }
    }
    return n;
}

DWORD ErrorFor(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_COULDNT_RESOLVE_HOST:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_WEIRD_SERVER_REPLY:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        default:
            return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

DWORD ErrorOf(const Request* r) {
    if (r->compressed || r->badLength) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (r->outOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
    return ErrorFor(r->result);
}

using Clock = std::chrono::steady_clock;

// Moves the transfer on until unread body bytes are there or it ended. FALSE when nothing came
// for `waitMs`.
bool Pump(Request* r, DWORD waitMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (!r->done && r->readPos >= r->body.size()) {
        const size_t before = r->body.size();
        int running = 0;
        curl_multi_perform(r->multi, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(r->multi, &left)) {
            if (m->msg == CURLMSG_DONE) {
                r->done = true;
                r->result = m->data.result;
            }
        }
        if (r->done || r->readPos < r->body.size()) break;
        if (r->body.size() != before) deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        curl_multi_poll(r->multi, nullptr, 0, static_cast<int>(std::min<long long>(left_ms, 100) + 1),
                        nullptr);
    }
    return true;
}

void AddHeaderLines(Request* r, LPCSTR headers, DWORD length) {
    if (!headers) return;
    const std::string all =
        length == static_cast<DWORD>(-1) ? std::string(headers) : std::string(headers, length);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        if (!line.empty()) r->headers = curl_slist_append(r->headers, line.c_str());
        start = end + 2;
    }
}

constexpr int kMaxRedirects = 10;

bool IsHttps(const std::string& url) {
    return strncasecmp(url.c_str(), "https://", 8) == 0;
}

// Sends one GET and waits, at most `waitMs` in all, for the response's first body bytes or its end;
// null with the error.
Request* StartRequest(const Session& s, const std::string& url, LPCSTR headers, DWORD headersLength, DWORD flags,
                      DWORD waitMs, DWORD* error) {
    auto* r = new Request;
    r->receiveMs = s.receiveMs;
    r->multi = curl_multi_init();
    r->easy = curl_easy_init();
    if (!r->multi || !r->easy) {
        delete r;
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    CURL* e = r->easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, s.agent.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A lookup the name server never answers would otherwise be waited for when the handle goes,
    // past every time-out: it is left to end on its own.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(s.connectMs, waitMs)));
    // OpenSSL's own programs take a trust store named this way; libcurl would not look.
    if (const char* ca = getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(e, CURLOPT_CAINFO, ca);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);
    // A compressed content is handed on as it came: its bytes are what the caller counts.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    if (flags & (INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE)) {
        r->headers = curl_slist_append(r->headers, "Cache-Control: no-cache");
        r->headers = curl_slist_append(r->headers, "Pragma: no-cache");
    }
    AddHeaderLines(r, headers, headersLength);
    if (r->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headers);
    curl_multi_add_handle(r->multi, e);
    if (!Pump(r, waitMs)) {
        delete r;
        *error = ERROR_INTERNET_TIMEOUT;
        return nullptr;
    }
    if (r->done && r->result != CURLE_OK) {
        *error = ErrorOf(r);
        delete r;
        return nullptr;
    }
    return r;
}

}  // namespace

extern "C" {

HINTERNET InternetOpenA(LPCSTR agent, DWORD, LPCSTR, LPCSTR, DWORD) try {
    InitCurlOnce();
    auto* s = new Session;
    s->agent = agent ? agent : "";
    Register(s);
    return s;
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

BOOL InternetSetOptionA(HINTERNET h, DWORD option, LPVOID buffer, DWORD length) {
    Session* s = Find<Session>(h, Kind::Session);
    Request* r = s ? nullptr : Find<Request>(h, Kind::Request);
    if (!s && !r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool known = option == INTERNET_OPTION_RECEIVE_TIMEOUT || (s && option == INTERNET_OPTION_CONNECT_TIMEOUT);
    if (!known || !buffer || length < sizeof(DWORD)) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    DWORD ms = 0;
    memcpy(&ms, buffer, sizeof(ms));
    if (r)
        r->receiveMs = ms;
    else
        (option == INTERNET_OPTION_CONNECT_TIMEOUT ? s->connectMs : s->receiveMs) = ms;
    return TRUE;
}

HINTERNET InternetOpenUrlA(HINTERNET h, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR) try {
    Session* s = Find<Session>(h, Kind::Session);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!url || !*url) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    // Redirects are followed here, one hop at a time, so that each new address can be checked. The
    // connect and the wait for the response share one time-out for all hops together: a server
    // that redirects slowly, hop after hop, cannot hold the caller for every hop's own.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<uint64_t>(s->connectMs) + s->receiveMs);
    std::string current = url;
    bool secure = IsHttps(current);
    for (int hop = 0;; ++hop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            SetLastError(ERROR_INTERNET_TIMEOUT);
            return nullptr;
        }
        DWORD error = 0;
        Request* r = StartRequest(*s, current, headers, headersLength, flags,
                                  static_cast<DWORD>(std::min<long long>(left, 0xFFFFFFFFll)), &error);
        if (!r) {
            SetLastError(error);
            return nullptr;
        }
        long status = 0;
        const char* location = nullptr;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(r->easy, CURLINFO_REDIRECT_URL, &location);
        if (status < 300 || status > 399 || !location) {
            Register(r);
            return r;
        }
        const std::string next = location;
        delete r;
        if (hop == kMaxRedirects) {
            SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
            return nullptr;
        }
        if (secure && !IsHttps(next)) {
            SetLastError(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
            return nullptr;
        }
        secure = secure || IsHttps(next);
        current = next;
    }
} catch (const std::bad_alloc&) {
    // No exception crosses the export.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

BOOL InternetReadFile(HINTERNET h, LPVOID buffer, DWORD toRead, LPDWORD read) {
    Request* r = Find<Request>(h, Kind::Request);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!read || (!buffer && toRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *read = 0;
    if (toRead == 0) return TRUE;
    if (!Pump(r, r->receiveMs)) {
        SetLastError(ERROR_INTERNET_TIMEOUT);
        return FALSE;
    }
    const size_t avail = r->body.size() - r->readPos;
    if (avail == 0) {
        if (r->result == CURLE_OK) return TRUE;
        SetLastError(ErrorOf(r));
        return FALSE;
    }
    const size_t n = std::min<size_t>(avail, toRead);
    memcpy(buffer, r->body.data() + r->readPos, n);
    r->readPos += n;
    *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET h, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD) {
    Request* r = Find<Request>(h, Kind::Request);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    long long value = -1;
    const DWORD what = level & ~HTTP_QUERY_FLAG_NUMBER;
    if (what == HTTP_QUERY_STATUS_CODE) {
        long status = 0;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 0) value = status;
    } else if (what == HTTP_QUERY_CONTENT_LENGTH) {
        curl_off_t announced = -1;
        curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        value = announced;
    }
    if (value < 0) {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    if (level & HTTP_QUERY_FLAG_NUMBER) {
        if (value > 0xFFFFFFFFll) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        if (!buffer || *length < sizeof(DWORD)) {
            *length = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        const DWORD number = static_cast<DWORD>(value);
        memcpy(buffer, &number, sizeof(number));
        *length = sizeof(DWORD);
        return TRUE;
    }
    char text[24];
    const int n = snprintf(text, sizeof(text), "%lld", value);
    if (!buffer || *length < static_cast<DWORD>(n + 1)) {
        *length = static_cast<DWORD>(n + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, text, static_cast<size_t>(n) + 1);
    *length = static_cast<DWORD>(n);
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET h) {
    Handle* found = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Live().find(static_cast<Handle*>(h));
        if (it != Live().end()) {
            found = *it;
            Live().erase(it);
        }
    }
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete found;
    return TRUE;
}

}  // extern "C"
