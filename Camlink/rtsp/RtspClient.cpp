#include "RtspClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include "Base64.h"
#include "CamlinkLog.h"
#include "CamlinkThread.h"
#include "CamlinkText.h"
#include "MsgStack.h"
#include "ZVMD5.h"
#include "ZVWin32Base.h"

namespace {

const char kUserAgent[] = "Velmora rtsp client";
constexpr int kConnectTimeoutMs = 5000;
constexpr int kConnectSliceMs = 100;

std::atomic<int> g_receiveWaitMs{RTSP_RECEIVE_WAIT_MS};
std::atomic<int> g_keepAliveMs{RTSP_KEEPALIVE_MS};

uint16_t ReadU16(const unsigned char* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t ReadU32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void Status(RtspClient* c, int code) {
    // A thread NET_Cleanup had to leave in a callback tells no one anything more.
    if (c->statusCallback && !CamlinkRunEnded()) c->statusCallback(code, c->user);
}

void Deliver(RtspClient* c, const unsigned char* data, int length, uint32_t timeStamp, uint16_t sequence) {
    if (c->dataCallback) c->dataCallback(data, length, timeStamp, sequence, c->user);
}

void CloseRtspSocket(RtspClient* c) {
    std::lock_guard<std::mutex> guard(c->lock);
    if (c->sock >= 0) close(c->sock);
    c->sock = -1;
}

void Md5Hex(const char* text, char out[33]) {
    unsigned char digest[16];
    ZVMD5Sum(reinterpret_cast<const unsigned char*>(text), unsigned(strlen(text)), digest);
    for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

// The Authorization value for the method, when the server asked for one. Called under the lock.
bool AddAuthorization(RtspClient* c, RtspMsg* msg, const char* method) {
    if (!(c->flags & RTSP_FLAG_AUTH)) return true;
    if (((c->flags >> RTSP_AUTH_SCHEME_SHIFT) & 3) == RTSP_SCHEME_DIGEST) {
        RtspDigestResponse(c, method);
        return MsgAddHeader(msg, "Authorization",
                            "Digest username=\"%s\",realm=\"%s\",nonce=\"%s\",uri=\"%s\",response=\"%s\"",
                            c->authUser, c->authRealm, c->authNonce, c->authUri, c->authResponse);
    }
    char plain[128];
    snprintf(plain, sizeof plain, "%s:%s", c->authUser, c->authPassword);
    char encoded[512];
    if (Base64Encode(reinterpret_cast<const unsigned char*>(plain), int(strlen(plain)), encoded,
                     sizeof encoded) < 0)
        encoded[0] = '\0';
    return MsgAddHeader(msg, "Authorization", "Basic %s", encoded);
}

// Writes the request out in one send. Called under the lock.
bool SendMsg(RtspClient* c, RtspMsg* msg) {
    if (c->sock < 0) return false;
    static thread_local char text[RTSP_SEND_MAX];
    int used = snprintf(text, sizeof text, "%s %s\r\n", msg->firstWord, msg->rest ? msg->rest : "");
    for (void* at = pps_lookup_next(nullptr, &msg->headers); at && used < int(sizeof text);
         at = pps_lookup_next(at, &msg->headers)) {
        const HdrvUnit* h = static_cast<const HdrvUnit*>(at);
        used += snprintf(text + used, sizeof text - size_t(used), "%s: %s\r\n", h->name, h->value);
    }
    if (used < int(sizeof text)) used += snprintf(text + used, sizeof text - size_t(used), "\r\n");
    used = std::min(used, int(sizeof text) - 1);
    return send(c->sock, text, size_t(used), MSG_NOSIGNAL) == used;
}

enum class Request { Describe, SetupVideo, SetupAudio, Play, GetParameter };

// Builds and sends one request (called under the lock); false when nothing went out.
bool SendRequest(RtspClient* c, Request request) {
    if (c->sock < 0) return false;
    RtspMsg* msg = RtspNewMsg();
    if (msg == nullptr) return false;
    bool ok = true;
    switch (request) {
        case Request::Describe:
            ok = MsgSetFirstLine(msg, "DESCRIBE", "%s RTSP/1.0", c->baseUrl) &&
                 MsgAddHeader(msg, "CSeq", "%u", c->cseq) && AddAuthorization(c, msg, "DESCRIBE") &&
                 MsgAddHeader(msg, "Accept", "%s", "application/sdp") &&
                 MsgAddHeader(msg, "User-Agent", "%s", kUserAgent);
            break;
        case Request::SetupVideo:
        case Request::SetupAudio: {
            const bool audio = request == Request::SetupAudio;
            const char* control = audio ? c->audioControl : c->videoControl;
            const unsigned channel = audio ? c->audioChannel : c->videoChannel;
            const size_t baseLength = strlen(c->baseUrl);
            if (strncmp(control, "rtsp://", 7) == 0)
                ok = MsgSetFirstLine(msg, "SETUP", "%s RTSP/1.0", control);
            else if (baseLength > 0 && c->baseUrl[baseLength - 1] == '/')
                ok = MsgSetFirstLine(msg, "SETUP", "%s%s RTSP/1.0", c->baseUrl, control);
            else
                ok = MsgSetFirstLine(msg, "SETUP", "%s/%s RTSP/1.0", c->baseUrl, control);
            ok = ok && MsgAddHeader(msg, "CSeq", "%u", c->cseq) &&
                 (c->sessionId[0] == '\0' || MsgAddHeader(msg, "Session", "%s", c->sessionId)) &&
                 AddAuthorization(c, msg, "SETUP") &&
                 MsgAddHeader(msg, "Transport", "RTP/AVP/TCP;unicast;interleaved=%u-%u", channel,
                              channel + 1) &&
                 MsgAddHeader(msg, "User-Agent", "%s", kUserAgent);
            break;
        }
        case Request::Play:
            ok = MsgSetFirstLine(msg, "PLAY", "%s RTSP/1.0", c->baseUrl) &&
                 MsgAddHeader(msg, "CSeq", "%u", c->cseq) && AddAuthorization(c, msg, "PLAY") &&
                 MsgAddHeader(msg, "Session", "%s", c->sessionId) &&
                 MsgAddHeader(msg, "Range", "%s", "npt=0.0-") &&
                 MsgAddHeader(msg, "User-Agent", "%s", kUserAgent);
            break;
        case Request::GetParameter:
            ok = MsgSetFirstLine(msg, "GET_PARAMETER", "%s RTSP/1.0", c->baseUrl) &&
                 MsgAddHeader(msg, "CSeq", "%u", c->cseq) && AddAuthorization(c, msg, "GET_PARAMETER") &&
                 MsgAddHeader(msg, "Session", "%s", c->sessionId) &&
                 MsgAddHeader(msg, "User-Agent", "%s", kUserAgent);
            break;
    }
    ok = ok && SendMsg(c, msg);
    RtspFreeMsg(msg);
    return ok;
}

// The session id of a Session header: up to its first ';'.
void TakeSession(RtspClient* c, const char* value) {
    size_t length = std::min(strcspn(value, ";"), sizeof c->sessionId - 1);
    while (length > 0 && value[length - 1] == ' ') --length;
    memcpy(c->sessionId, value, length);
    c->sessionId[length] = '\0';
}

void MakeUpSession(RtspClient* c) {
    std::random_device random;
    snprintf(c->sessionId, sizeof c->sessionId, "%x%x", unsigned(random()), unsigned(random()));
}

// A Digest challenge with realm and nonce in one WWW-Authenticate value, which may offer several
// challenges ("Basic realm=..., Digest realm=..., nonce=...").
bool ParseDigestChallenge(RtspClient* c, const char* value) {
    if (value == nullptr) return false;
    for (const char* at = value; *at != '\0'; ++at) {
        // A scheme begins the value or follows a comma.
        const bool starts = at == value || at[-1] == ',' || at[-1] == ' ' || at[-1] == '\t';
        if (!starts || strncasecmp(at, "digest", 6) != 0 || (at[6] != ' ' && at[6] != '\t')) continue;
        char realm[128];
        char nonce[128];
        if (!FindParam("realm", 5, at + 6, realm) || !FindParam("nonce", 5, at + 6, nonce)) continue;
        CopyTextField(c->authRealm, sizeof c->authRealm, realm);
        CopyTextField(c->authNonce, sizeof c->authNonce, nonce);
        return true;
    }
    return false;
}

// Digest is chosen when any challenge of any WWW-Authenticate header offers it.
bool FindDigestChallenge(RtspClient* c, RtspMsg* msg) {
    for (void* at = pps_lookup_next(nullptr, &msg->headers); at != nullptr; at = pps_lookup_next(at, &msg->headers)) {
        const HdrvUnit* unit = static_cast<const HdrvUnit*>(at);
        if (strcasecmp(unit->name, "WWW-Authenticate") == 0 && ParseDigestChallenge(c, unit->value)) return true;
    }
    return false;
}

// Controls and attribute lines of one media kind from the SDP lines of the body.
void ParseMedia(RtspMsg* msg, const char* kind, char* control, size_t controlSize,
                char (*attrs)[RTSP_SDP_LINE_SIZE], int* attrCount) {
    *attrCount = 0;
    control[0] = '\0';
    void* at = pps_lookup_next(nullptr, &msg->bodies);
    for (; at != nullptr; at = pps_lookup_next(at, &msg->bodies)) {
        const HdrvUnit* line = static_cast<const HdrvUnit*>(at);
        if (strcmp(line->name, "m") != 0) continue;
        const size_t word = strcspn(line->value, " \t");
        if (word == strlen(kind) && strncasecmp(line->value, kind, word) == 0) break;
    }
    if (at == nullptr) return;
    for (at = pps_lookup_next(at, &msg->bodies); at != nullptr; at = pps_lookup_next(at, &msg->bodies)) {
        const HdrvUnit* line = static_cast<const HdrvUnit*>(at);
        if (strcmp(line->name, "m") == 0) break;
        if (control[0] == '\0' && strcmp(line->name, "a") == 0 && strncmp(line->value, "control:", 8) == 0) {
            const char* value = line->value + 8;
            while (*value == ' ' || *value == '\t') ++value;
            CopyTextField(control, controlSize, value);
        }
        if (*attrCount < RTSP_SDP_LINES && strncmp(line->value, "control:trackID", 15) != 0) {
            char* stored = attrs[(*attrCount)++];
            snprintf(stored, RTSP_SDP_LINE_SIZE, "%s=%s", line->name, line->value);
            if (char* old = strstr(stored, "H263-2000")) memcpy(old, "H263-1998", 9);
        }
    }
}

// The H.264 parameter sets of the SDP's fmtp line, each behind a start code, time stamp 0.
void DeliverParameterSets(RtspClient* c) {
    unsigned payloadType = 0;
    for (int i = 0; i < c->videoAttrCount && payloadType == 0; ++i) {
        const char* line = c->videoAttrs[i];
        if (strncmp(line, "a=rtpmap:", 9) != 0) continue;
        unsigned type = 0;
        char format[64] = {};
        if (sscanf(line + 9, "%u %63s", &type, format) == 2 && strcasecmp(format, "H264/90000") == 0) {
            if (type < 1) return;
            payloadType = type;
        }
    }
    if (payloadType == 0) return;
    char prefix[32];
    snprintf(prefix, sizeof prefix, "a=fmtp:%u", payloadType);
    const char* sets = nullptr;
    for (int i = 0; i < c->videoAttrCount && sets == nullptr; ++i) {
        const char* line = c->videoAttrs[i];
        if (strncmp(line, prefix, strlen(prefix)) == 0) {
            if (const char* at = strstr(line, "sprop-parameter-sets=")) sets = at + 21;
        }
    }
    if (sets == nullptr) return;
    char value[1000];
    const size_t length = std::min(strcspn(sets, " ;"), sizeof value - 1);
    memcpy(value, sets, length);
    value[length] = '\0';
    char* second = strchr(value, ',');
    if (second) *second++ = '\0';
    for (const char* part : {static_cast<const char*>(value), static_cast<const char*>(second)}) {
        if (part == nullptr) continue;
        unsigned char unit[4 + 996] = {0, 0, 0, 1};
        const int bytes = Base64Decode(part, int(strlen(part)), unit + 4, 996);
        if (bytes > 0) Deliver(c, unit, bytes + 4, 0, 0);
    }
}

void CompactBuffer(RtspClient* c, int from) {
    if (from <= 0) return;
    from = std::min(from, c->recvFill);
    memmove(c->recvBuf, c->recvBuf + from, size_t(c->recvFill - from));
    c->recvFill -= from;
    c->recvBuf[c->recvFill] = '\0';
}

// A reply at the buffer start. 1 when handled (the buffer moved on), 0 when it has not fully
// arrived, -1 when it was dropped with everything buffered.
int HandleMessage(RtspClient* c) {
    char* buf = c->recvBuf;
    const char* end = static_cast<const char*>(memmem(buf, size_t(c->recvFill), "\r\n\r\n", 4));
    if (end == nullptr) return 0;
    const int headerLength = int(end - buf) + 4;
    // Room for everything buffered: the body, when it has arrived, is behind the header.
    RtspMsg* msg = c->recvFill + 1 <= MSG_TEXT_SIZE ? RtspNewMsg() : RtspNewLargeMsg(c->recvFill + 1);
    bool parsed = false;
    if (msg != nullptr) {
        memcpy(msg->text, buf, size_t(headerLength));
        msg->text[headerLength] = '\0';
        parsed = RtspParseHead(msg->text, headerLength, msg) == headerLength;
    }
    if (!parsed) {
        if (msg == nullptr)
            CAMLINK_LOG(" (%s %d) rtsp reply dropped: no message record free", __FUNCTION__, __LINE__);
        else
            CAMLINK_LOG(" (%s %d) rtsp reply dropped: its head does not parse", __FUNCTION__, __LINE__);
        RtspFreeMsg(msg);
        c->recvFill = 0;
        c->recvBuf[0] = '\0';
        return -1;
    }
    const int content = std::max(msg->contentLength, 0);
    if (content > c->recvFill - headerLength) {
        RtspFreeMsg(msg);
        return 0;
    }
    if (content > 0) {
        char* body = msg->text + headerLength;
        memcpy(body, buf + headerLength, size_t(content));
        body[content] = '\0';
        RtspParseLines(body, content, msg, &msg->bodies, '=');
    }
    int next = headerLength + content;
    while (next < c->recvFill && (buf[next] == ' ' || buf[next] == '\r' || buf[next] == '\n')) ++next;
    CompactBuffer(c, next);
    RtspOnResponse(c, msg);
    RtspFreeMsg(msg);
    return 1;
}

// Step 4: replies and interleaved frames from the buffer start.
int ProcessBuffer(RtspClient* c) {
    int pos = 0;
    if (c->skipBytes > 0) {
        pos = std::min(c->skipBytes, c->recvFill);
        c->skipBytes -= pos;
    }
    while (c->recvFill - pos > 16) {
        unsigned char* at = reinterpret_cast<unsigned char*>(c->recvBuf + pos);
        if (RtspIsMessageStart(c->recvBuf + pos)) {
            CompactBuffer(c, pos);
            pos = 0;
            if (HandleMessage(c) <= 0) return 1;
            continue;
        }
        if (at[0] != '$') {
            // Unrecognised bytes: start again at the next frame or reply at a buffer start.
            c->recvFill = 0;
            c->recvBuf[0] = '\0';
            return 1;
        }
        const uint8_t channel = at[1];
        const int length = ReadU16(at + 2);
        if (pos + 4 + length > c->recvFill) {
            const int have = c->recvFill - pos;
            if (channel == c->videoChannel || channel == c->audioChannel) {
                c->largeBuf = static_cast<char*>(malloc(size_t(length) + 4));
                if (c->largeBuf == nullptr) {
                    CAMLINK_LOG(" (%s %d) rtsp frame of %d bytes: no memory", __FUNCTION__, __LINE__, length);
                    return -1;
                }
                memcpy(c->largeBuf, at, size_t(have));
                c->largeTotal = length + 4;
                c->largeGot = have;
            } else {
                c->skipBytes = length + 4 - have;
            }
            c->recvFill = 0;
            c->recvBuf[0] = '\0';
            return 1;
        }
        if (channel == c->videoChannel) RtspDepacketize(c, at + 4, length);
        pos += 4 + length;
    }
    CompactBuffer(c, pos);
    return 1;
}

constexpr int kNothingYet = -2;  // a read that would block

typedef int (*ReadFn)(RtspClient* c, void* source, char* into, int size);

int ReadSocket(RtspClient* c, void*, char* into, int size) {
    for (;;) {
        const ssize_t got = recv(c->sock, into, size_t(size), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
        return int(got);
    }
}

struct MemorySource {
    const char* data;
    int left;
};

int ReadMemory(RtspClient*, void* source, char* into, int size) {
    MemorySource* m = static_cast<MemorySource*>(source);
    const int n = std::min(size, m->left);
    memcpy(into, m->data, size_t(n));
    m->data += n;
    m->left -= n;
    return n;
}

// Steps 2 to 4 of a receive step.
int ReceiveFrom(RtspClient* c, ReadFn read, void* source) {
    if (c->largeBuf != nullptr) {
        const int got = read(c, source, c->largeBuf + c->largeGot, c->largeTotal - c->largeGot);
        if (got == kNothingYet) return 0;
        if (got <= 0) {
            CloseRtspSocket(c);
            return -1;
        }
        c->largeGot += got;
        if (c->largeGot == c->largeTotal) {
            if (uint8_t(c->largeBuf[1]) == c->videoChannel)
                RtspDepacketize(c, reinterpret_cast<unsigned char*>(c->largeBuf) + 4, c->largeTotal - 4);
            free(c->largeBuf);
            c->largeBuf = nullptr;
            c->largeTotal = c->largeGot = 0;
        }
        return 1;
    }
    if (c->recvFill >= c->recvSize) {
        // A reply longer than the buffer: grow it, up to the limit; past it the reply can never
        // complete and the connection is given up.
        if (c->recvSize >= RTSP_RECV_MAX) {
            CAMLINK_LOG(" (%s %d) rtsp reply longer than %d bytes: connection given up", __FUNCTION__,
                        __LINE__, int(RTSP_RECV_MAX));
            CloseRtspSocket(c);
            return -1;
        }
        const int size = std::min(c->recvSize * 2, int(RTSP_RECV_MAX));
        char* grown = static_cast<char*>(malloc(size_t(size) + 1));
        if (grown == nullptr) {
            CloseRtspSocket(c);
            return -1;
        }
        memcpy(grown, c->recvBuf, size_t(c->recvFill));
        if (c->recvBuf != c->recvInline) free(c->recvBuf);
        c->recvBuf = grown;
        c->recvSize = size;
    }
    const int got = read(c, source, c->recvBuf + c->recvFill, c->recvSize - c->recvFill);
    if (got == kNothingYet) return 0;
    if (got <= 0) {
        CloseRtspSocket(c);
        return -1;
    }
    c->recvFill += got;
    c->recvBuf[c->recvFill] = '\0';
    return ProcessBuffer(c);
}

// Everything before the inputs back to a fresh start (callbacks and user stay). Under the lock.
void ResetSession(RtspClient* c) {
    c->flags = 0;
    c->state = RTSP_STATE_IDLE;
    c->sock = -1;
    c->keepAliveTime = 0;
    c->serverHost[0] = '\0';
    c->serverPort = 0;
    c->cseq = 0;
    c->sessionId[0] = c->baseUrl[0] = c->videoControl[0] = c->audioControl[0] = '\0';
    c->videoChannel = c->audioChannel = 0;
    if (c->recvBuf != c->recvInline) free(c->recvBuf);
    c->recvBuf = c->recvInline;
    c->recvSize = RTSP_RECV_SIZE;
    c->recvFill = 0;
    c->skipBytes = 0;
    free(c->largeBuf);
    c->largeBuf = nullptr;
    c->largeTotal = c->largeGot = 0;
    c->audioAttrCount = c->videoAttrCount = 0;
    memset(c->authUser, 0, sizeof c->authUser);
    explicit_bzero(c->authPassword, sizeof c->authPassword);
    c->authUri[0] = c->authNonce[0] = c->authRealm[0] = c->authResponse[0] = '\0';
    c->fuInProgress = 0;
    c->fuGathered = 0;
    c->stopRequested = false;
}

// Opens the connection within the bound, giving up early when the owner closes the client.
int Connect(RtspClient* c, const char* host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    char service[8];
    snprintf(service, sizeof service, "%u", unsigned(port));
    if (getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        freeaddrinfo(found);
        return -1;
    }
    const timeval sendTimeout{5, 0};
    const int receiveBuffer = 1048576;
    bool ok = setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) == 0 &&
              setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) == 0;
    int result = ok ? connect(fd, found->ai_addr, found->ai_addrlen) : -1;
    freeaddrinfo(found);
    if (result != 0 && ok && errno == EINPROGRESS) {
        for (int waited = 0; waited < kConnectTimeoutMs; waited += kConnectSliceMs) {
            {
                std::lock_guard<std::mutex> guard(c->lock);
                if (c->stopRequested) break;
            }
            pollfd p{fd, POLLOUT, 0};
            const int ready = poll(&p, 1, kConnectSliceMs);
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0) {
                int error = 0;
                socklen_t size = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                result = error == 0 ? 0 : -1;
                break;
            }
        }
    }
    if (result != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects and sends DESCRIBE: state 1. False on any failure.
bool ConnectDescribe(RtspClient* c) {
    char host[sizeof c->host];
    uint16_t port = 0;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        CopyTextField(c->serverHost, sizeof c->serverHost, c->host);
        c->serverPort = c->port;
        CopyTextField(c->baseUrl, sizeof c->baseUrl, c->url);
        CopyTextField(host, sizeof host, c->host);
        port = c->port;
    }
    const int fd = Connect(c, host, port);
    if (fd < 0) return false;
    std::lock_guard<std::mutex> guard(c->lock);
    if (c->stopRequested) {
        close(fd);
        return false;
    }
    c->sock = fd;
    c->lastProgress = GetTickCount64();
    c->cseq = 1;
    if (!SendRequest(c, Request::Describe)) {
        close(c->sock);
        c->sock = -1;
        return false;
    }
    c->state = RTSP_STATE_DESCRIBE;
    return true;
}

void KeepAlive(RtspClient* c) {
    std::lock_guard<std::mutex> guard(c->lock);
    if (c->state != RTSP_STATE_PLAYING) return;
    const uint64_t now = GetTickCount64();
    if (now - c->keepAliveTime < uint64_t(g_keepAliveMs.load())) return;
    c->keepAliveTime = now;
    ++c->cseq;
    SendRequest(c, Request::GetParameter);
}

// Whether the server has said or sent nothing that moves the stream on for the owner's time-out.
bool Stalled(RtspClient* c) {
    return c->receiveTimeoutMs > 0 && GetTickCount64() - c->lastProgress >= uint64_t(c->receiveTimeoutMs);
}

void RtspClientThread(RtspClient* c, uint32_t run) {
    CamlinkMarkOwnThread(run);
    c->running = long(syscall(SYS_gettid));
    Status(c, RTSP_STATUS_STARTED);
    if (!ConnectDescribe(c)) {
        CAMLINK_LOG(" (%s %d) rtsp connect or DESCRIBE to %s:%u failed", __FUNCTION__, __LINE__, c->host,
                    unsigned(c->port));
        Status(c, RTSP_STATUS_CONNECT_FAILED);
        c->running = 0;
        return;
    }
    Status(c, RTSP_STATUS_CONNECTED);
    int idleWaits = 0;
    bool reported = false;
    for (;;) {
        const int step = RtspReceiveStep(c);
        if (step < 0) break;
        if (Stalled(c)) {
            CAMLINK_LOG(" (%s %d) rtsp server %s:%u silent for %d ms: connection ended", __FUNCTION__, __LINE__,
                        c->host, unsigned(c->port), c->receiveTimeoutMs);
            CloseRtspSocket(c);
            break;
        }
        if (step == 0) {
            if (++idleWaits == RTSP_IDLE_WAITS && !reported) {
                reported = true;
                Status(c, RTSP_STATUS_NO_DATA);
            }
        } else {
            if (reported) Status(c, RTSP_STATUS_DATA_AGAIN);
            reported = false;
            idleWaits = 0;
        }
        KeepAlive(c);
    }
    CAMLINK_LOG(" (%s %d) rtsp connection to %s:%u ended", __FUNCTION__, __LINE__, c->host,
                unsigned(c->port));
    Status(c, RTSP_STATUS_CLOSED);
    c->running = 0;
}

}  // namespace

RtspClient::~RtspClient() {
    if (thread.joinable()) {
        RtspClose(this);
        thread.join();
    }
    explicit_bzero(authPassword, sizeof authPassword);
    if (sock >= 0) close(sock);
    if (recvBuf != recvInline) free(recvBuf);
    free(largeBuf);
    free(nalOut);
}

bool RtspStart(RtspClient* client, const char* url, const char* host, int port, const char* user,
               const char* password) {
    if (client == nullptr) return false;
    bool busy = false;
    {
        std::lock_guard<std::mutex> guard(client->lock);
        busy = client->state != RTSP_STATE_IDLE || client->running != 0;
    }
    if (busy) return RtspPlay(client);
    if (url == nullptr || host == nullptr || strlen(url) > 255 || strlen(host) > 31 || port <= 0 ||
        port > 65535 || (user && strlen(user) > 63) || (password && strlen(password) > 31))
        return false;
    if (client->thread.joinable()) client->thread.join();  // an earlier thread that has ended
    {
        std::lock_guard<std::mutex> guard(client->lock);
        ResetSession(client);
        CopyTextField(client->authUser, sizeof client->authUser, user);
        CopyTextField(client->authPassword, sizeof client->authPassword, password);
        CopyTextField(client->url, sizeof client->url, url);
        CopyTextField(client->host, sizeof client->host, host);
        client->port = uint16_t(port);
    }
    client->running = -1;  // until the thread stores its id
    try {
        client->thread = std::thread(RtspClientThread, client, CamlinkRun());
    } catch (const std::system_error&) {
        client->running = 0;
        return false;
    }
    return true;
}

bool RtspPlay(RtspClient* client) {
    if (client == nullptr) return false;
    std::lock_guard<std::mutex> guard(client->lock);
    ++client->cseq;
    // Not before the stream is set up: the thread plays it then. A PLAY racing the DESCRIBE would
    // have its answer taken for the DESCRIBE's.
    if (client->sock >= 0 && client->state >= RTSP_STATE_PLAY) SendRequest(client, Request::Play);
    return true;
}

void RtspClose(RtspClient* client) {
    if (client == nullptr) return;
    std::lock_guard<std::mutex> guard(client->lock);
    client->stopRequested = true;
    if (client->sock >= 0) shutdown(client->sock, SHUT_RDWR);
}

namespace {

// Clients stopped from their own threads, waiting for those threads to end.
std::mutex g_endingLock;
std::vector<RtspClient*> g_ending;

// True on the client's own thread. Read from the id the thread stores before its first callback,
// not from the thread object, which the starting thread may still be assigning then.
bool OnClientThread(const RtspClient* client) {
    return client->running.load() == long(syscall(SYS_gettid));
}

}  // namespace

void RtspStopAndFree(RtspClient* client) {
    if (client == nullptr) return;
    RtspClose(client);
    if (OnClientThread(client)) {
        // No thread joins itself: this one ends when the callback returns.
        std::lock_guard<std::mutex> guard(g_endingLock);
        g_ending.push_back(client);
        return;
    }
    if (client->thread.joinable()) client->thread.join();
    delete client;
}

void RtspAbandon(RtspClient* client) {
    if (client == nullptr) return;
    RtspClose(client);
    std::lock_guard<std::mutex> guard(g_endingLock);
    g_ending.push_back(client);
}

bool RtspReapUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = [] {
        std::lock_guard<std::mutex> guard(g_endingLock);
        for (RtspClient* client : g_ending)
            if (client->running != 0 && !OnClientThread(client)) return true;
        return false;
    };
    while (left() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RtspReapEnded(false);
    return !left();
}

void RtspReapEnded(bool wait) {
    std::vector<RtspClient*> ended;
    {
        std::lock_guard<std::mutex> guard(g_endingLock);
        for (auto it = g_ending.begin(); it != g_ending.end();) {
            // Not a thread's own client: it may still be inside the callback that stopped it.
            if ((wait || (*it)->running == 0) && !OnClientThread(*it)) {
                ended.push_back(*it);
                it = g_ending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (RtspClient* client : ended) {
        if (client->thread.joinable()) client->thread.join();
        delete client;
    }
}

int RtspReceiveStep(RtspClient* client) {
    if (client->sock < 0) return -1;
    pollfd p{client->sock, POLLIN, 0};
    const int ready = poll(&p, 1, g_receiveWaitMs.load());
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
    if (ready < 0) {
        CloseRtspSocket(client);
        return -1;
    }
    return ReceiveFrom(client, ReadSocket, nullptr);
}

int RtspFeed(RtspClient* client, const char* data, int length) {
    MemorySource source{data, length};
    while (source.left > 0)
        if (ReceiveFrom(client, ReadMemory, &source) < 0) return -1;
    return 1;
}

void RtspOnResponse(RtspClient* c, RtspMsg* msg) {
    if (msg == nullptr || msg->kind != MSG_KIND_RESPONSE) return;
    bool playing = false;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        const bool ok = msg->code == 200;
        // Until it plays, each answer moves the stream on; then only video does.
        if (c->state != RTSP_STATE_PLAYING) c->lastProgress = GetTickCount64();
        switch (c->state) {
            case RTSP_STATE_DESCRIBE:
                if (ok) {
                    if (const char* session = HeaderValue(msg, "Session")) TakeSession(c, session);
                    if (const char* base = HeaderValue(msg, "Content-Base"))
                        CopyTextField(c->baseUrl, sizeof c->baseUrl, base);
                    ParseMedia(msg, "video", c->videoControl, sizeof c->videoControl, c->videoAttrs,
                               &c->videoAttrCount);
                    ParseMedia(msg, "audio", c->audioControl, sizeof c->audioControl, c->audioAttrs,
                               &c->audioAttrCount);
                    if (c->videoControl[0] != '\0') {
                        ++c->cseq;
                        c->videoChannel = 0;
                        SendRequest(c, Request::SetupVideo);
                    }
                    c->state = RTSP_STATE_SETUP_VIDEO;
                } else if (msg->code == 401) {
                    if (c->flags & RTSP_FLAG_AUTH) {
                        // The credentials were refused: asking again would be refused for ever.
                        CAMLINK_LOG(" (%s %d) rtsp server %s:%u refused the credentials: connection ended",
                                    __FUNCTION__, __LINE__, c->host, unsigned(c->port));
                        if (c->sock >= 0) shutdown(c->sock, SHUT_RDWR);
                        break;
                    }
                    c->flags |= RTSP_FLAG_AUTH;
                    c->flags &= ~(3u << RTSP_AUTH_SCHEME_SHIFT);
                    if (FindDigestChallenge(c, msg)) {
                        c->flags |= RTSP_SCHEME_DIGEST << RTSP_AUTH_SCHEME_SHIFT;
                        CopyTextField(c->authUri, sizeof c->authUri, c->baseUrl);
                    } else if (!c->basicAllowed) {
                        // Basic would send the password in clear: the connection ends instead.
                        CAMLINK_LOG(" (%s %d) rtsp server %s:%u asks for Basic credentials: not sent",
                                    __FUNCTION__, __LINE__, c->host, unsigned(c->port));
                        if (c->sock >= 0) shutdown(c->sock, SHUT_RDWR);
                        break;
                    }
                    SendRequest(c, Request::Describe);
                }
                break;
            case RTSP_STATE_SETUP_VIDEO:
                if (!ok) break;
                if (const char* base = HeaderValue(msg, "Content-Base")) {
                    CopyTextField(c->baseUrl, sizeof c->baseUrl, base);
                    CopyTextField(c->authUri, sizeof c->authUri, base);
                }
                if (c->sessionId[0] == '\0') {
                    if (const char* session = HeaderValue(msg, "Session"))
                        TakeSession(c, session);
                    else
                        MakeUpSession(c);
                }
                ++c->cseq;
                if (c->audioControl[0] != '\0') {
                    c->audioChannel = 2;
                    SendRequest(c, Request::SetupAudio);
                    c->state = RTSP_STATE_SETUP_AUDIO;
                } else {
                    SendRequest(c, Request::Play);
                    c->state = RTSP_STATE_PLAY;
                }
                break;
            case RTSP_STATE_SETUP_AUDIO:
                if (!ok) break;
                if (c->sessionId[0] == '\0')
                    if (const char* session = HeaderValue(msg, "Session")) TakeSession(c, session);
                ++c->cseq;
                SendRequest(c, Request::Play);
                c->state = RTSP_STATE_PLAY;
                break;
            case RTSP_STATE_PLAY:
                if (!ok) break;
                c->state = RTSP_STATE_PLAYING;
                c->keepAliveTime = GetTickCount64();
                playing = true;
                break;
            default:
                break;
        }
    }
    if (playing) {
        Status(c, RTSP_STATUS_CONNECTED);
        DeliverParameterSets(c);
    }
}

void RtspDepacketize(RtspClient* c, unsigned char* packet, int length) {
    // RTP header: 12 bytes, the CSRC list, an extension; padding at the end.
    if (length < 12) return;
    int header = 12 + 4 * (packet[0] & 0x0F);
    if (length < header) return;
    if (packet[0] & 0x10) {
        if (length < header + 4) return;
        header += 4 + 4 * ReadU16(packet + header + 2);
        if (length < header) return;
    }
    int end = length;
    if (packet[0] & 0x20) {
        const int padding = packet[length - 1];
        if (padding == 0 || padding > length - header) return;
        end -= padding;
    }
    if (end - header < 1) return;
    const uint16_t sequence = ReadU16(packet + 2);
    const uint32_t timeStamp = ReadU32(packet + 4);
    c->lastProgress = GetTickCount64();
    unsigned char* nal = packet + header;
    const int size = end - header;
    if ((nal[0] & 0x1F) != 28) {
        memcpy(nal - 4, "\0\0\0\1", 4);
        Deliver(c, nal - 4, size + 4, timeStamp, sequence);
        return;
    }
    // FU-A.
    if (size < 2) return;
    const uint8_t indicator = nal[0];
    const uint8_t fuHeader = nal[1];
    const unsigned char* payload = nal + 2;
    const int payloadSize = size - 2;
    if (fuHeader & 0x80) {
        c->fuInProgress = 1;
        c->fuIndicator = indicator;
        c->fuHeader = fuHeader;
        c->fuGathered = 0;
        c->fuLastSequence = sequence;
    } else {
        if (!c->fuInProgress) return;
        // A lost or reordered fragment would corrupt the unit: drop it whole.
        if (sequence != uint16_t(c->fuLastSequence + 1)) {
            c->fuInProgress = 0;
            return;
        }
        c->fuLastSequence = sequence;
    }
    if (payloadSize > RTSP_NAL_MAX - c->fuGathered) {
        c->fuInProgress = 0;
        return;
    }
    const int needed = 5 + c->fuGathered + payloadSize;
    if (needed > c->nalOutSize) {
        const int size2 =
            std::min(std::max(needed, std::max(c->nalOutSize * 2, 65536)), 5 + int(RTSP_NAL_MAX));
        unsigned char* grown = static_cast<unsigned char*>(realloc(c->nalOut, size_t(size2)));
        if (grown == nullptr) {
            c->fuInProgress = 0;
            return;
        }
        c->nalOut = grown;
        c->nalOutSize = size2;
    }
    memcpy(c->nalOut + 5 + c->fuGathered, payload, size_t(payloadSize));
    c->fuGathered += payloadSize;
    if ((fuHeader & 0x80) || !(fuHeader & 0x40)) return;
    memcpy(c->nalOut, "\0\0\0\1", 4);
    c->nalOut[4] = uint8_t((c->fuIndicator & 0x60) | (c->fuHeader & 0x1F));
    c->fuInProgress = 0;
    if (c->fuGathered >= 1) Deliver(c, c->nalOut, 5 + c->fuGathered, timeStamp, sequence);
}

void RtspDigestResponse(RtspClient* c, const char* method) {
    char text[512];
    char ha1[33];
    char ha2[33];
    snprintf(text, sizeof text, "%s:%s:%s", c->authUser, c->authRealm, c->authPassword);
    Md5Hex(text, ha1);
    snprintf(text, sizeof text, "%s:%s", method, c->authUri);
    Md5Hex(text, ha2);
    snprintf(text, sizeof text, "%s:%s:%s", ha1, c->authNonce, ha2);
    Md5Hex(text, c->authResponse);
}

void RtspSetTimingForTest(int receiveWaitMs, int keepAliveMs) {
    g_receiveWaitMs = receiveWaitMs > 0 ? receiveWaitMs : int(RTSP_RECEIVE_WAIT_MS);
    g_keepAliveMs = keepAliveMs > 0 ? keepAliveMs : int(RTSP_KEEPALIVE_MS);
}
