#include "ZVZovCodec.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

constexpr int kMaxHeaderLength = ZVZOV_HEADER_TEXT_SIZE;
constexpr int kMaxLineLength = 127;
constexpr int kBodySpare = 32;

// Byte classes of the header grammar, looked up once per byte.
enum : uint8_t { kBlank = 1, kTokenEnd = 2, kLineEnd = 4 };
constexpr struct ByteClasses {
    uint8_t c[256] = {};
    constexpr ByteClasses() {
        for (unsigned char b : {'\t', ' ', '\r', '\n'}) c[b] |= kBlank | kTokenEnd;
        c[static_cast<unsigned char>(':')] |= kTokenEnd;
        for (unsigned char b : {'\r', '\n', '\0'}) c[b] |= kLineEnd;
    }
    uint8_t operator[](char b) const { return c[static_cast<unsigned char>(b)]; }
} kClass;

struct Token {
    const char* p;
    size_t n;
};

// Reads the next token of [pos, end); the terminator is consumed.
inline Token NextToken(const char*& pos, const char* end) {
    while (pos < end && (kClass[*pos] & kBlank)) ++pos;
    const char* start = pos;
    while (pos < end && !(kClass[*pos] & kTokenEnd)) ++pos;
    Token t{start, static_cast<size_t>(pos - start)};
    if (pos < end) ++pos;
    return t;
}

// `word` is lower case; only letters compare without regard to case.
template <size_t N>
bool StartsWithNoCase(Token t, const char (&word)[N]) {
    constexpr size_t n = N - 1;
    if (t.n < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = t.p[i];
        if (word[i] >= 'a' && word[i] <= 'z') c = static_cast<char>(c | 0x20);
        if (c != word[i]) return false;
    }
    return true;
}

template <size_t N>
bool Contains(Token t, const char (&needle)[N]) {
    constexpr size_t n = N - 1;
    for (size_t i = 0; i + n <= t.n; ++i)
        if (t.p[i] == needle[0] && memcmp(t.p + i, needle, n) == 0) return true;
    return false;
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
    const char* end = p + (available < kMaxHeaderLength ? available : kMaxHeaderLength);
    for (const char* s = p + 5; end - s >= 4;) {
        const char* cr = static_cast<const char*>(memchr(s, '\r', static_cast<size_t>(end - s - 3)));
        if (!cr) return -1;
        if (cr[1] == '\n' && cr[2] == '\r' && cr[3] == '\n') return static_cast<int>(cr - p);
        s = cr + 1;
    }
    return -1;
}

// The form that this system's writer produces (and nearly every frame has), recognised with a
// few comparisons; false sends the header through the general parser, which gives the same
// values for this form.
bool ParseWrittenForm(const char* h, int available, ZVZovHeader* out, int* headerLength) {
    const char* p = h;
    const char* end = h + available;
    auto take = [&p, end](const char* word, size_t n) {
        if (static_cast<size_t>(end - p) < n || memcmp(p, word, n) != 0) return false;
        p += n;
        return true;
    };
    uint32_t kind;
    if (take("ZVZov: REQUEST\r\n", 16))
        kind = 0;
    else if (take("ZVZov: RESPONSE\r\n", 17))
        kind = 1;
    else
        return false;
    if (!take("Content-Type: application/", 26)) return false;
    uint32_t contentType;
    if (take("json\r\n", 6))
        contentType = 3;
    else if (take("text\r\n", 6))
        contentType = 1;
    else if (take("xml\r\n", 5))
        contentType = 2;
    else if (take("binary\r\n", 8))
        contentType = 0;
    else
        return false;
    if (!take("Content-Length: ", 16)) return false;
    long long length = 0;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 10) length = length * 10 + (*p++ - '0');
    if (p == digits || !take("\r\n\r\n", 4)) return false;
    out->kind = kind;
    out->contentType = contentType;
    out->length = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    *headerLength = static_cast<int>(p - h);
    return true;
}

// One pass over the header at h: 0 parsed (*headerLength set), 1 more bytes needed, -1 format
// error. `out`'s text is not touched.
int ParseHeader(const char* h, int available, ZVZovHeader* out, int* headerLength) {
    if (ParseWrittenForm(h, available, out, headerLength)) return 0;
    out->kind = 0;
    out->contentType = 0;
    out->length = 0;
    if (available < 5) return 1;
    static constexpr char kPrefix[] = "zvzov";
    for (int i = 0; i < 5; ++i)
        if ((h[i] | 0x20) != kPrefix[i]) return -1;
    int term = FindTerminator(h, available);
    if (term < 0) return available < kMaxHeaderLength ? 1 : -1;
    const char* end = h + term + 4;

    uint32_t kind = 0, contentType = 0;
    int32_t length = 0;
    bool firstLine = true;
    const char* pos = h;
    for (;;) {
        while (pos < end && (kClass[*pos] & kBlank)) ++pos;
        if (pos >= end) break;
        const char* lineStart = pos;
        while (pos < end && !(kClass[*pos] & kLineEnd)) ++pos;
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
            kind = StartsWithNoCase(word, "response") ? 1 : 0;
            continue;
        }
        Token name = NextToken(tp, lineEnd);
        if (StartsWithNoCase(name, "content-type")) {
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
        } else if (StartsWithNoCase(name, "content-length")) {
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
    *headerLength = term + 4;
    return 0;
}

// The header text of a message: the header through the CR before its final LF.
void CopyHeaderText(char* to, const char* header, int headerLength) {
    memcpy(to, header, static_cast<size_t>(headerLength - 1));
    to[headerLength - 1] = '\0';
}

struct ContentTypeWord {
    const char* text;
    size_t length;
};

ContentTypeWord ContentTypeText(uint32_t contentType) {
    switch (contentType) {
        case 1:
            return {"application/text", 16};
        case 2:
            return {"application/xml", 15};
        case 3:
            return {"application/json", 16};
        default:
            return {"application/binary", 18};
    }
}

// The header of a frame, written by pieces; at most kMaxWrittenHeader bytes.
constexpr size_t kMaxWrittenHeader = 96;
size_t WriteHeader(char* to, uint32_t kind, uint32_t contentType, int32_t length) {
    char* p = to;
    auto put = [&p](const char* s, size_t n) {
        memcpy(p, s, n);
        p += n;
    };
    static constexpr char kResponse[] = "ZVZov: RESPONSE\r\nContent-Type: ";
    static constexpr char kRequest[] = "ZVZov: REQUEST\r\nContent-Type: ";
    static constexpr char kLength[] = "\r\nContent-Length: ";
    if (kind == 1)
        put(kResponse, sizeof kResponse - 1);
    else
        put(kRequest, sizeof kRequest - 1);
    ContentTypeWord type = ContentTypeText(contentType);
    put(type.text, type.length);
    put(kLength, sizeof kLength - 1);
    p = std::to_chars(p, p + 16, static_cast<long>(length)).ptr;
    put("\r\n\r\n", 4);
    return static_cast<size_t>(p - to);
}

// ---- decoder ----

struct DecodedMessage {
    CommonStackMessage msg;  // first, so a CommonStackMessage* is the record
    DecodedMessage* next;
    int32_t capacity;      // body bytes the record has room for (the spare bytes not counted)
    int32_t headerLength;  // strlen(headerText) + 1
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

// Starts the message of the header just parsed from `header` (headerLength bytes).
bool StartMessage(ZVZovDecoder* d, const char* header, int headerLength) {
    const int32_t first = d->header.length < kInitialBody ? d->header.length : kInitialBody;
    auto* m = static_cast<DecodedMessage*>(
        malloc(sizeof(DecodedMessage) + static_cast<size_t>(first) + kBodySpare));
    if (!m) return false;
    m->msg.kind = d->header.kind;
    m->msg.contentType = d->header.contentType;
    m->msg.data = m->Body();
    m->msg.length = 0;
    m->next = nullptr;
    m->capacity = first;
    CopyHeaderText(m->headerText, header, headerLength);
    // The header text as a C string: a NUL inside the header ends it there.
    m->headerLength = static_cast<int32_t>(strnlen(m->headerText, static_cast<size_t>(headerLength))) + 1;
    d->assembling = m;
    return true;
}

// Completes the message once its body is whole; returns false while bytes are still missing.
bool FinishIfComplete(ZVZovDecoder* d) {
    DecodedMessage* m = d->assembling;
    if (m->msg.length < d->header.length) return false;
    memset(m->Body() + m->msg.length, 0, kBodySpare);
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
            const char* header;
            int h = 0;
            if (d->headerCount == 0) {
                if (n == 0) return 0;
                int r = ParseHeader(p, n, &d->header, &h);
                if (r == 1) {
                    // fewer than 256 bytes, so they fit
                    memcpy(d->headerBuffer, p, n);
                    d->headerCount = n;
                    return 0;
                }
                if (r < 0) return Fail(d, -1);
                // Parsed in place: nothing of this frame stays in the header buffer.
                header = p;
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
                int r = ParseHeader(d->headerBuffer, d->headerCount, &d->header, &h);
                if (r == 1) return 0;
                if (r < 0) return Fail(d, -1);
                header = d->headerBuffer;
                d->headerLength = h;
            }
            if (d->header.length > d->maxMessageLength) return Fail(d, -2);
            if (!StartMessage(d, header, h)) {
                d->headerCount = d->headerLength = 0;
                return Fail(d, -1);
            }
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
        info->headerLength = m->headerLength;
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
    // Header and body go into the one buffer that is written to the socket.
    char header[kMaxWrittenHeader];
    size_t h = WriteHeader(header, message->kind, message->contentType, message->length);
    auto* out = static_cast<EncodedOutput*>(malloc(sizeof(EncodedOutput) + h + message->length));
    if (!out) return -3;
    memcpy(out->Bytes(), header, h);
    if (message->length > 0) memcpy(out->Bytes() + h, message->data, message->length);
    out->msg.kind = message->kind;
    out->msg.contentType = message->contentType;
    out->msg.data = out->Bytes();
    out->msg.length = static_cast<int32_t>(h) + message->length;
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
    ZVZovFreeOutputBlock(output);
}

void EncoderDestroy(CommonStackEncoder* self) {
    auto* e = reinterpret_cast<ZVZovEncoder*>(self);
    if (!e) return;
    ZVZovFreeOutputBlock(e->pending);
    free(e);
}

}  // namespace

extern "C" {

int ZVZovHeaderWrite(ZVZovHeader* header) {
    if (!header) return -1;
    // With the longest words and any int32 length the header stays far below the area.
    static_assert(kMaxWrittenHeader < ZVZOV_HEADER_TEXT_SIZE - 1);
    size_t n = WriteHeader(header->headerText, header->kind, header->contentType, header->length);
    header->headerText[n] = '\0';
    return static_cast<int>(n);
}

int ZVZovHeaderParse(int available, ZVZovHeader* out, const char** cursor) {
    if (!out || !cursor || !*cursor) return -1;
    out->headerText[0] = '\0';
    // Every header stands alone: a missing line means its default, never the previous frame's.
    int headerLength = 0;
    int r = ParseHeader(*cursor, available, out, &headerLength);
    if (r != 0) return r;
    CopyHeaderText(out->headerText, *cursor, headerLength);
    *cursor += headerLength;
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

}  // extern "C"

bool ZVZovOutputsAreHeapBlocks(const CommonStackEncoder* encoder) {
    return encoder && encoder->FreeOutput == EncoderFreeOutput;
}

void ZVZovFreeOutputBlock(void* block) {
    auto* out = static_cast<EncodedOutput*>(block);
    if (!out) return;
    if (out->msg.length > 0) explicit_bzero(out->Bytes(), static_cast<size_t>(out->msg.length));
    free(out);
}

extern "C" {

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
