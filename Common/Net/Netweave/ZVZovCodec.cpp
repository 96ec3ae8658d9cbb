#include "ZVZovCodec.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kMaxHeaderLength = ZVZOV_HEADER_TEXT_SIZE;
constexpr int kMaxLineLength = 127;
constexpr int kBodySpare = 32;

bool IsBlank(char c) {
    return c == '\t' || c == ' ' || c == '\r' || c == '\n';
}
bool EndsToken(char c) {
    return c == '\t' || c == ':' || c == ' ' || c == '\r' || c == '\n';
}

struct Token {
    const char* p;
    size_t n;
};

// Reads the next token of [pos, end); the terminator is consumed.
Token NextToken(const char*& pos, const char* end) {
    while (pos < end && IsBlank(*pos)) ++pos;
    const char* start = pos;
    while (pos < end && !EndsToken(*pos)) ++pos;
    Token t{start, static_cast<size_t>(pos - start)};
    if (pos < end) ++pos;
    return t;
}

bool StartsWithNoCase(Token t, const char* word) {
    size_t n = strlen(word);
    return t.n >= n && strncasecmp(t.p, word, n) == 0;
}

bool Contains(Token t, const char* needle) {
    return memmem(t.p, t.n, needle, strlen(needle)) != nullptr;
}

// Leading decimal number; none is 0, negatives are 0 and anything past int32 saturates so a
// huge length can never wrap into a small one.
int32_t LeadingLength(Token t) {
    size_t i = 0;
    bool negative = false;
    if (i < t.n && (t.p[i] == '-' || t.p[i] == '+')) negative = t.p[i++] == '-';
    long long value = 0;
    for (; i < t.n && t.p[i] >= '0' && t.p[i] <= '9'; ++i) {
        value = value * 10 + (t.p[i] - '0');
        if (value > INT32_MAX) value = static_cast<long long>(INT32_MAX) + 1;
    }
    if (negative) return 0;
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Offset of the CR LF CR LF that ends the header, or -1 when none lies within the limit.
int FindTerminator(const char* p, int available) {
    int limit = available < kMaxHeaderLength ? available : kMaxHeaderLength;
    for (int i = 5; i + 4 <= limit; ++i) {
        if (p[i] == '\r' && p[i + 1] == '\n' && p[i + 2] == '\r' && p[i + 3] == '\n') return i;
    }
    return -1;
}

// ---- decoder ----

struct DecodedMessage {
    CommonStackMessage msg;  // first, so a CommonStackMessage* is the record
    DecodedMessage* next;
    int32_t capacity;  // body bytes the record has room for (the spare bytes not counted)
    char headerText[ZVZOV_HEADER_TEXT_SIZE];
    char* Body() { return reinterpret_cast<char*>(this + 1); }
};

// A peer's Content-Length is only a claim: the body area starts at most this large and grows
// as the bytes arrive.
constexpr int32_t kInitialBody = 64 * 1024;

struct ZVZovDecoder {
    CommonStackDecoder ops;
    char headerBuffer[ZVZOV_HEADER_BUFFER_SIZE];
    int headerCount;
    int headerLength;  // 0 while no header is parsed
    ZVZovHeader header;
    bool failed;
    int maxMessageLength;
    DecodedMessage* assembling;
    DecodedMessage* first;
    DecodedMessage* last;
};

int Fail(ZVZovDecoder* d, int code) {
    d->failed = true;
    return code;
}

// Room for `need` body bytes in the message being assembled: the area doubles, up to the
// frame's Content-Length. False when memory runs out.
bool Reserve(ZVZovDecoder* d, int32_t need) {
    DecodedMessage* m = d->assembling;
    if (need <= m->capacity) return true;
    int64_t grown = int64_t(m->capacity) * 2;
    if (grown < need) grown = need;
    if (grown > d->header.length) grown = d->header.length;
    void* bigger = realloc(m, sizeof(DecodedMessage) + static_cast<size_t>(grown) + kBodySpare);
    if (!bigger) return false;
    m = static_cast<DecodedMessage*>(bigger);
    m->capacity = static_cast<int32_t>(grown);
    m->msg.data = m->Body();
    d->assembling = m;
    return true;
}

// Completes the message once its body is whole; returns false while bytes are still missing.
bool FinishIfComplete(ZVZovDecoder* d) {
    DecodedMessage* m = d->assembling;
    if (m->msg.length < d->header.length) return false;
    memset(m->Body() + m->msg.length, 0, kBodySpare);
    memcpy(m->headerText, d->header.headerText, sizeof(m->headerText));
    m->next = nullptr;
    if (d->last)
        d->last->next = m;
    else
        d->first = m;
    d->last = m;
    d->assembling = nullptr;
    return true;
}

int DecoderFeed(CommonStackDecoder* self, const CommonStackMessage* chunk) {
    auto* d = reinterpret_cast<ZVZovDecoder*>(self);
    if (d->failed) return -1;
    if (!chunk || chunk->length <= 0) return 0;
    if (!chunk->data) return Fail(d, -1);
    const char* p = chunk->data;
    int n = chunk->length;

    for (;;) {
        if (d->headerLength == 0) {
            if (d->headerCount == 0) {
                if (n == 0) return 0;
                const char* cursor = p;
                int r = ZVZovHeaderParse(n, &d->header, &cursor);
                if (r == 1) {
                    // fewer than 256 bytes, so they fit
                    memcpy(d->headerBuffer, p, n);
                    d->headerCount = n;
                    return 0;
                }
                if (r < 0) return Fail(d, -1);
                int h = static_cast<int>(cursor - p);
                memcpy(d->headerBuffer, p, h);
                d->headerCount = d->headerLength = h;
                p += h;
                n -= h;
            } else {
                int take = ZVZOV_HEADER_BUFFER_SIZE - d->headerCount;
                if (take > n) take = n;
                memcpy(d->headerBuffer + d->headerCount, p, take);
                d->headerCount += take;
                p += take;
                n -= take;
                const char* cursor = d->headerBuffer;
                int r = ZVZovHeaderParse(d->headerCount, &d->header, &cursor);
                if (r == 1) return 0;
                if (r < 0) return Fail(d, -1);
                d->headerLength = static_cast<int>(cursor - d->headerBuffer);
            }
        }

        if (d->header.length > d->maxMessageLength) return Fail(d, -2);
        if (!d->assembling) {
            const int32_t first = d->header.length < kInitialBody ? d->header.length : kInitialBody;
            size_t size = sizeof(DecodedMessage) + static_cast<size_t>(first) + kBodySpare;
            auto* m = static_cast<DecodedMessage*>(malloc(size));
            if (!m) {
                d->headerCount = d->headerLength = 0;
                return Fail(d, -1);
            }
            m->msg.kind = d->header.kind;
            m->msg.contentType = d->header.contentType;
            m->msg.data = m->Body();
            m->msg.length = 0;
            m->next = nullptr;
            m->capacity = first;
            d->assembling = m;
        }

        // Body bytes that arrived together with the header come first.
        int buffered = d->headerCount - d->headerLength;
        if (buffered > 0) {
            int take = d->header.length - d->assembling->msg.length;
            if (take > buffered) take = buffered;
            if (!Reserve(d, d->assembling->msg.length + take)) {
                d->headerCount = d->headerLength = 0;
                return Fail(d, -1);
            }
            DecodedMessage* m = d->assembling;
            memcpy(m->Body() + m->msg.length, d->headerBuffer + d->headerLength, take);
            m->msg.length += take;
            int used = d->headerLength + take;
            if (FinishIfComplete(d)) {
                // What is left already belongs to the next frame.
                memmove(d->headerBuffer, d->headerBuffer + used, d->headerCount - used);
                d->headerCount -= used;
                d->headerLength = 0;
                continue;
            }
            d->headerCount = d->headerLength;
        }
        int take = d->header.length - d->assembling->msg.length;
        if (take > n) take = n;
        if (!Reserve(d, d->assembling->msg.length + take)) {
            d->headerCount = d->headerLength = 0;
            return Fail(d, -1);
        }
        DecodedMessage* m = d->assembling;
        memcpy(m->Body() + m->msg.length, p, take);
        m->msg.length += take;
        p += take;
        n -= take;
        if (!FinishIfComplete(d)) return 0;  // the chunk is used up; the next Feed continues the body
        d->headerCount = d->headerLength = 0;
    }
}

CommonStackMessage* DecoderNext(CommonStackDecoder* self, CommonStackMsgInfo* info) {
    auto* d = reinterpret_cast<ZVZovDecoder*>(self);
    DecodedMessage* m = d->first;
    if (!m) return nullptr;
    d->first = m->next;
    if (!d->first) d->last = nullptr;
    m->next = nullptr;
    if (info) {
        info->kind = m->msg.kind;
        info->reserved = 1;
        info->headerText = m->headerText;
        info->headerLength = static_cast<int32_t>(strlen(m->headerText)) + 1;
    }
    return &m->msg;
}

void DecoderFreeMessage(CommonStackDecoder*, CommonStackMessage* message) {
    free(message);
}

void DecoderDestroy(CommonStackDecoder* self) {
    auto* d = reinterpret_cast<ZVZovDecoder*>(self);
    if (!d) return;
    free(d->assembling);
    for (DecodedMessage* m = d->first; m;) {
        DecodedMessage* next = m->next;
        free(m);
        m = next;
    }
    free(d);
}

// ---- encoder ----

struct EncodedOutput {
    CommonStackMessage msg;  // first, so a CommonStackMessage* is the record
    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct ZVZovEncoder {
    CommonStackEncoder ops;
    int maxMessageLength;
    EncodedOutput* pending;
};

int EncoderEncode(CommonStackEncoder* self, const CommonStackMessage* message, int) {
    auto* e = reinterpret_cast<ZVZovEncoder*>(self);
    if (!message) return -3;
    if (message->length > e->maxMessageLength) return -2;
    if (e->pending) return -3;
    // A negative length or a missing body would make the copy below read wild memory.
    if (message->length < 0 || (message->length > 0 && !message->data)) return -3;
    ZVZovHeader header;
    header.kind = message->kind;
    header.contentType = message->contentType;
    header.length = message->length;
    int h = ZVZovHeaderWrite(&header);
    if (h < 0) return -3;
    auto* out = static_cast<EncodedOutput*>(malloc(sizeof(EncodedOutput) + h + message->length));
    if (!out) return -3;
    memcpy(out->Bytes(), header.headerText, h);
    if (message->length > 0) memcpy(out->Bytes() + h, message->data, message->length);
    out->msg.kind = message->kind;
    out->msg.contentType = message->contentType;
    out->msg.data = out->Bytes();
    out->msg.length = h + message->length;
    e->pending = out;
    return 0;
}

CommonStackMessage* EncoderTake(CommonStackEncoder* self) {
    auto* e = reinterpret_cast<ZVZovEncoder*>(self);
    EncodedOutput* out = e->pending;
    e->pending = nullptr;
    return out ? &out->msg : nullptr;
}

void EncoderFreeOutput(CommonStackEncoder*, CommonStackMessage* output) {
    free(output);
}

void EncoderDestroy(CommonStackEncoder* self) {
    auto* e = reinterpret_cast<ZVZovEncoder*>(self);
    if (!e) return;
    free(e->pending);
    free(e);
}

const char* ContentTypeText(uint32_t contentType) {
    switch (contentType) {
        case 1:
            return "application/text";
        case 2:
            return "application/xml";
        case 3:
            return "application/json";
        default:
            return "application/binary";
    }
}

}  // namespace

extern "C" {

int ZVZovHeaderWrite(ZVZovHeader* header) {
    if (!header) return -1;
    int n = snprintf(header->headerText, sizeof(header->headerText),
                     "ZVZov: %s\r\nContent-Type: %s\r\nContent-Length: %ld\r\n\r\n",
                     header->kind == 1 ? "RESPONSE" : "REQUEST", ContentTypeText(header->contentType),
                     static_cast<long>(header->length));
    if (n < 1 || n > 254) return -1;
    return n;
}

int ZVZovHeaderParse(int available, ZVZovHeader* out, const char** cursor) {
    if (!out || !cursor || !*cursor) return -1;
    out->headerText[0] = '\0';
    // Every header stands alone: a missing line means its default, never the previous frame's.
    out->kind = 0;
    out->contentType = 0;
    out->length = 0;
    if (available < 5) return 1;
    const char* h = *cursor;
    if (strncasecmp(h, "ZVZov", 5) != 0) return -1;
    int term = FindTerminator(h, available);
    if (term < 0) return available < kMaxHeaderLength ? 1 : -1;
    const int headerLength = term + 4;
    const char* end = h + headerLength;

    uint32_t kind = 0, contentType = 0;
    int32_t length = 0;
    bool firstLine = true;
    const char* pos = h;
    for (;;) {
        while (pos < end && IsBlank(*pos)) ++pos;
        if (pos >= end) break;
        const char* lineStart = pos;
        while (pos < end && *pos != '\r' && *pos != '\n' && *pos != '\0') ++pos;
        const char* lineEnd = pos;
        if (lineEnd - lineStart > kMaxLineLength) return -1;
        if (pos < end) ++pos;  // also steps over a NUL, which is not a blank
        const char* tp = lineStart;
        if (firstLine) {
            firstLine = false;
            Token prefix = NextToken(tp, lineEnd);
            if (prefix.n == 0) return -1;
            Token word = NextToken(tp, lineEnd);
            if (word.n == 0) return -1;
            kind = StartsWithNoCase(word, "RESPONSE") ? 1 : 0;
            continue;
        }
        Token name = NextToken(tp, lineEnd);
        if (StartsWithNoCase(name, "Content-Type")) {
            Token value = NextToken(tp, lineEnd);
            if (value.n == 0) return -1;
            if (Contains(value, "xml"))
                contentType = 2;
            else if (Contains(value, "text"))
                contentType = 1;
            else if (Contains(value, "json"))
                contentType = 3;
            else
                contentType = 0;
        } else if (StartsWithNoCase(name, "Content-Length")) {
            Token value = NextToken(tp, lineEnd);
            if (value.n == 0) return -1;
            length = LeadingLength(value);
        } else {
            fprintf(stderr, "unknown ZVZovHeader %.*s\n", static_cast<int>(name.n), name.p);
        }
    }

    out->kind = kind;
    out->contentType = contentType;
    out->length = length;
    memcpy(out->headerText, h, headerLength - 1);
    out->headerText[headerLength - 1] = '\0';
    *cursor = end;
    return 0;
}

CommonStackDecoder* ZVZovDecoderCreate(int maxMessageLength, void*) {
    auto* d = static_cast<ZVZovDecoder*>(calloc(1, sizeof(ZVZovDecoder)));
    if (!d) return nullptr;
    d->ops.Feed = DecoderFeed;
    d->ops.Next = DecoderNext;
    d->ops.FreeMessage = DecoderFreeMessage;
    d->ops.Destroy = DecoderDestroy;
    d->maxMessageLength = maxMessageLength;
    return &d->ops;
}

CommonStackEncoder* ZVZovEncoderCreate(int maxMessageLength, void*) {
    auto* e = static_cast<ZVZovEncoder*>(calloc(1, sizeof(ZVZovEncoder)));
    if (!e) return nullptr;
    e->ops.Encode = EncoderEncode;
    e->ops.Take = EncoderTake;
    e->ops.FreeOutput = EncoderFreeOutput;
    e->ops.Destroy = EncoderDestroy;
    e->maxMessageLength = maxMessageLength;
    return &e->ops;
}

int CommonStackGetParserCallback(const char* name, CommonStackParserCallback* out) {
    if (!name || !out) return -8;
    if (strcasecmp(name, "zvsmp") == 0) {
        out->createDecoder = ZVZovDecoderCreate;
        out->createEncoder = ZVZovEncoderCreate;
        out->user = nullptr;
        return 0;
    }
    if (strcasecmp(name, "sip") == 0) {
        // No SIP codec exists; the empty triple makes no client or server.
        out->createDecoder = nullptr;
        out->createEncoder = nullptr;
        out->user = nullptr;
        return 0;
    }
    return -8;
}

}  // extern "C"
