/*
 * Keeps one logged-in TCP connection to a device. Login connects, starts a reader thread and sends
 * the first request; that thread is the sole receiver, handing audio to a callback and putting
 * every other line in reply_, where the waiting Request picks it up. Requests go one at a time,
 * while audio may be sent from another thread between them. ended_ and loggingOut_, guarded by
 * replyMu_, decide whether a request can still be answered and whether the end of the connection
 * is reported.
 */
#include "DeviceLink.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zvkit {

namespace {

constexpr size_t kMaxLine = 512;

// The attribute makes the compiler check the arguments against the format; longer text is cut to
// 511 characters.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[device link] %s\n", line);
}

// Tries each resolved address in turn until one connects. The timeout applies to each attempt, so
// a name with several addresses can take a multiple of it.
int ConnectWithTimeout(const char* address, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address, service.c_str(), &hints, &found) != 0 || !found) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            // The socket also becomes writable when the connection attempt fails, so SO_ERROR has
            // to confirm success.
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            r = poll(&p, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
                        err == 0
                    ? 0
                    : -1;
        }
        if (r != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    // Back to blocking mode, because ReadLoop takes a failed recv other than EINTR as the end of
    // the connection.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // 1500 ms becomes 1 s and 500000 us. Only sending is limited; the reader may wait for data
    // indefinitely.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

// "ERR 7" gives 7; a reply without a positive code, such as "ERR 0", counts as a protocol error.
int ErrorOf(const std::string& reply) {
    int code = 0;
    if (std::sscanf(reply.c_str(), "ERR %d", &code) == 1 && code > 0) return code;
    return LINK_ERR_PROTOCOL;
}

}  // namespace

// Escapes spaces, newlines and the percent sign itself, so that a word cannot split the request
// line: "a b" becomes "a%20b".
std::string PercentEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '~' || c == '-') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

DeviceLink::DeviceLink(int fd, AudioSink audio, ClosedSink closed)
    : fd_(fd), audio_(std::move(audio)), closed_(std::move(closed)) {}

std::unique_ptr<DeviceLink> DeviceLink::Login(const char* address, int port, const char* user,
                                              const char* password, AudioSink audio, ClosedSink closed,
                                              int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    if (!address || !*address || !user || !password || port <= 0 || port > 65535) {
        *error = LINK_ERR_ARGUMENT;
        return nullptr;
    }
    const int fd = ConnectWithTimeout(address, port, kConnectTimeoutMs);
    if (fd < 0) {
        Log("no connection to %s:%d", address, port);
        *error = LINK_ERR_CONNECT;
        return nullptr;
    }
    std::unique_ptr<DeviceLink> link(new DeviceLink(fd, std::move(audio), std::move(closed)));
    try {
        // The reader has to run before the first request, since it delivers the reply. The raw
        // pointer holds because the destructor joins the thread.
        link->reader_ = std::thread([l = link.get()] { l->ReadLoop(); });
    } catch (const std::exception&) {
        *error = LINK_ERR_CONNECT;
        return nullptr;
    }
    std::string reply;
    if (!link->Request("LOGIN " + PercentEncode(user) + " " + PercentEncode(password), &reply, error)) {
        // Returning destroys the link; the flag keeps its destructor from sending LOGOUT and the
        // reader from reporting a closed connection.
        link->NoLogout();
        return nullptr;
    }
    char serial[64] = "";
    int id = 0;
    // The serial is optional: "OK 12" passes and leaves it empty. The width 63 leaves room for the
    // terminator.
    if (std::sscanf(reply.c_str(), "OK %d %63s", &id, serial) < 1) {
        *error = LINK_ERR_PROTOCOL;
        link->NoLogout();
        return nullptr;
    }
    link->serial_ = serial;
    *error = LINK_OK;
    return link;
}

// Logout comes first because its reply needs both the socket and the reader. The link must not be
// destroyed from its own callbacks: they run on the reader thread, which cannot join itself.
DeviceLink::~DeviceLink() {
    Logout();
    Close();
}

void DeviceLink::NoLogout() {
    std::lock_guard<std::mutex> lock(replyMu_);
    loggingOut_ = true;
}

void DeviceLink::Close() {
    // Shutdown wakes the reader from a blocking recv. The descriptor is closed only after the
    // join, so its number cannot be reused while the reader still has it.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int DeviceLink::StartTalk(int channel, int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    std::string reply;
    if (!Request("TALK " + std::to_string(channel), &reply, error)) return -1;
    int id = -1;
    if (std::sscanf(reply.c_str(), "OK %d", &id) != 1 || id < 0) {
        *error = LINK_ERR_PROTOCOL;
        return -1;
    }
    return id;
}

// Header and payload go out in one SendAll, so no other message can land between them. No reply is
// awaited.
bool DeviceLink::SendAudio(int deviceTalk, const char* data, int length) {
    if (!data || length <= 0 || length > kMaxAudio) return false;
    std::string frame = "AUDIO " + std::to_string(deviceTalk) + " " + std::to_string(length) + "\n";
    frame.append(data, static_cast<size_t>(length));
    return SendAll(frame);
}

bool DeviceLink::StopTalk(int deviceTalk) {
    std::string reply;
    int error = 0;
    return Request("STOPTALK " + std::to_string(deviceTalk), &reply, &error);
}

void DeviceLink::Logout() {
    {
        // The lock ends with this block because Request takes replyMu_ itself. A second logout, or
        // one after the connection ended, returns here.
        std::lock_guard<std::mutex> lock(replyMu_);
        if (loggingOut_ || ended_) return;
        loggingOut_ = true;  // the device closes after its reply: no closed report for that
    }
    std::string reply;
    int error = 0;
    Request("LOGOUT", &reply, &error);
}

// Holds the lock until the whole message is out, as send may take only part of it. MSG_NOSIGNAL
// turns a write to a closed connection into an error instead of SIGPIPE.
bool DeviceLink::SendAll(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(sendMu_);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Replies carry no request id, so requestMu_ is held from sending until the wait is over. Calling
// this from the audio callback would block the reader that has to deliver the reply, until the
// timeout.
bool DeviceLink::Request(const std::string& line, std::string* reply, int* error) {
    std::lock_guard<std::mutex> request(requestMu_);
    {
        std::lock_guard<std::mutex> lock(replyMu_);
        if (ended_) {
            *error = LINK_ERR_PROTOCOL;
            return false;
        }
        // Cleared before sending, since the reply may arrive before the wait below begins.
        replyReady_ = false;
    }
    if (!SendAll(line + "\n")) {
        *error = LINK_ERR_PROTOCOL;
        return false;
    }
    std::unique_lock<std::mutex> lock(replyMu_);
    if (!replyCv_.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs),
                           [&] { return replyReady_ || ended_; })) {
        *error = LINK_ERR_TIMEOUT;
        return false;
    }
    // The wait ended because the connection did. A reply that came just before the end is still
    // used.
    if (!replyReady_) {
        *error = LINK_ERR_PROTOCOL;
        return false;
    }
    *reply = reply_;
    if (reply_.rfind("OK", 0) != 0) {
        *error = ErrorOf(reply_);
        return false;
    }
    *error = LINK_OK;
    return true;
}

// Collects received bytes and takes complete messages off the front, however recv happened to
// split them.
void DeviceLink::ReadLoop() {
    std::string in;
    char chunk[4096];
    bool broken = false;
    for (;;) {
        // Whole lines (and whole audio payloads) first.
        for (;;) {
            const size_t eol = in.find('\n');
            if (eol == std::string::npos) {
                // More than kMaxLine bytes without a newline cannot be a valid line; this also
                // bounds the buffer.
                broken = in.size() > kMaxLine;
                break;
            }
            const std::string line = in.substr(0, eol);
            int talk = 0, length = 0;
            if (std::sscanf(line.c_str(), "AUDIO %d %d", &talk, &length) == 2) {
                // With an unusable length the start of the next line cannot be found, so the
                // connection is given up.
                if (length <= 0 || length > kMaxAudio) {
                    broken = true;
                    break;
                }
                // The header stays in the buffer and is parsed again after the next recv. "AUDIO 3
                // 4" has its newline at index 9, so 14 bytes must be present.
                if (in.size() < eol + 1 + static_cast<size_t>(length)) break;  // wait for the payload
                // The data points into the receive buffer and is gone once the callback returns.
                if (audio_) audio_(talk, in.data() + eol + 1, length);
                in.erase(0, eol + 1 + static_cast<size_t>(length));
                continue;
            }
            in.erase(0, eol + 1);
            std::lock_guard<std::mutex> lock(replyMu_);
            reply_ = line;
            replyReady_ = true;
            replyCv_.notify_all();
        }
        if (broken) {
            Log("the device broke the protocol; connection closed");
            break;
        }
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        in.append(chunk, static_cast<size_t>(n));
    }
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(replyMu_);
        // Wakes a waiting Request at once instead of leaving it to its timeout.
        ended_ = true;
        report = !loggingOut_;
        replyCv_.notify_all();
    }
    // Called without replyMu_, so the callback may make requests; they fail immediately because
    // ended_ is set.
    if (report && closed_) closed_();
}

}  // namespace zvkit
