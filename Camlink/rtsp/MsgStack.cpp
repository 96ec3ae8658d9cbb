/*
 * Parses and builds RTSP and HTTP messages in records drawn from shared unit pools. sys_buf_init
 * has to run first, since the pool pointers are null until then. A received head is cut up in the
 * caller's buffer: SplitLine ends lines with NULs, NextWord takes the names, and header units
 * point at their values there, so the buffer must outlive the use of the message. An RTSP message
 * being built formats into its own text buffer instead, through FormatIntoText. The free functions
 * give header units, text and record back.
 */
#include "MsgStack.h"

#include <strings.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct MethodEntry {
    int32_t code;
    char name[32];
    // Must equal the length of name: the two IsMessageStart functions compare just this many
    // characters.
    int32_t length;
};

const MethodEntry kRtspMethods[] = {
    {RTSP_DESCRIBE, "DESCRIBE", 8},
    {RTSP_ANNOUNCE, "ANNOUNCE", 8},
    {RTSP_OPTIONS, "OPTIONS", 7},
    {RTSP_PAUSE, "PAUSE", 5},
    {RTSP_PLAY, "PLAY", 4},
    {RTSP_RECORD, "RECORD", 6},
    {RTSP_REDIRECT, "REDIRECT", 8},
    {RTSP_SETUP, "SETUP", 5},
    {RTSP_SET_PARAMETER, "SET_PARAMETER", 13},
    {RTSP_GET_PARAMETER, "GET_PARAMETER", 13},
    {RTSP_TEARDOWN, "TEARDOWN", 8},
};

const MethodEntry kHttpMethods[] = {
    {HTTP_GET, "GET", 3},
    {HTTP_HEAD, "HEAD", 4},
    {HTTP_M_POST, "M-POST", 6},
    {HTTP_M_SEARCH, "M-SEARCH", 8},
    {HTTP_NOTIFY, "NOTIFY", 6},
    {HTTP_POST, "POST", 4},
    {HTTP_SUBSCRIBE, "SUBSCRIBE", 9},
    {HTTP_UNSUBSCRIBE, "UNSUBSCRIBE", 11},
};

struct Pools {
    UnitPool* text = nullptr;
    UnitPool* hdrv = nullptr;
    UnitPool* rtsp = nullptr;
    UnitPool* http = nullptr;
};
Pools g_pools;
std::once_flag g_poolsOnce;

// Decides where NextWord ends a word. '/', '-', '.' and '+' are not listed, so HTTP/1.1, M-SEARCH
// and application/soap+xml each stay one word. '\0' is listed, which stops a word at the end of a
// split line.
bool IsSeparator(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ',':
        case ':':
        case '{':
        case '}':
        case '(':
        case ')':
        case '\0':
        case '\'':
        case '"':
        case '?':
        case '<':
        case '>':
        case '=':
        case ';':
            return true;
        default:
            return false;
    }
}

// The first 31 characters of a name.
void CopyName(char (&to)[MSG_NAME_SIZE], const char* from) {
    const size_t length = strnlen(from, MSG_NAME_SIZE - 1);
    memcpy(to, from, length);
    to[length] = '\0';
}

// Digits of a Content-Length: leading blanks skipped, saturating; anything else counts as 0.
int32_t ParseLength(const char* value) {
    while (*value == ' ' || *value == '\t') ++value;
    long long n = 0;
    for (; *value >= '0' && *value <= '9'; ++value) {
        n = n * 10 + (*value - '0');
        // Checked after each digit, so n cannot outgrow 64 bits; 4294967296 comes out as
        // INT32_MAX. Reading ends at the first other character: "12x" gives 12 and "-5" gives 0.
        if (n > INT32_MAX) return INT32_MAX;
    }
    return int32_t(n);
}

// The parts of HttpMsg and RtspMsg that the parsers fill, whichever the record.
template <class Msg>
struct ParseTraits;
template <>
struct ParseTraits<HttpMsg> {
    static constexpr const MethodEntry* methods = kHttpMethods;
    static constexpr int methodCount = int(sizeof kHttpMethods / sizeof kHttpMethods[0]);
    static bool IsVersion(const char* word) {
        return strcasecmp(word, "HTTP/1.1") == 0 || strcasecmp(word, "HTTP/1.0") == 0;
    }
    static int ContentType(const char* word) {
        if (strcasecmp(word, "application/sdp") == 0) return HTTP_CTYPE_SDP;
        if (strcasecmp(word, "text/plain") == 0) return HTTP_CTYPE_TEXT;
        if (strcasecmp(word, "text/html") == 0) return HTTP_CTYPE_HTML;
        if (strcasecmp(word, "application/soap+xml") == 0) return HTTP_CTYPE_SOAP;
        return HTTP_CTYPE_NONE;
    }
    static constexpr bool verbose = true;
};
template <>
struct ParseTraits<RtspMsg> {
    static constexpr const MethodEntry* methods = kRtspMethods;
    static constexpr int methodCount = int(sizeof kRtspMethods / sizeof kRtspMethods[0]);
    static bool IsVersion(const char* word) { return strcasecmp(word, "RTSP/1.0") == 0; }
    static int ContentType(const char* word) {
        return strcasecmp(word, "application/sdp") == 0 ? RTSP_CTYPE_SDP : RTSP_CTYPE_NONE;
    }
    static constexpr bool verbose = false;
};

// Header (or body) lines into `list`: bytes consumed, or -1. The HTTP parser says why it failed.
template <class Msg>
int ParseLines(char* text, int length, UnitList* list, char separator) {
    const bool verbose = ParseTraits<Msg>::verbose;
    int consumed = 0;
    for (;;) {
        char* line = text + consumed;
        int lineLength = 0;
        int more = 0;
        if (!SplitLine(line, length - consumed, &lineLength, &more)) {
            if (verbose) MsgStackPrint("http_line_parse::get sip line error!!!\r\n");
            return -1;
        }
        // Only the two terminators: this is the blank line behind the headers. It counts as
        // consumed but makes no unit.
        if (lineLength == 2) return consumed + 2;
        char name[128];
        const char* next = line;
        NextWord(line, line, lineLength, name, sizeof name, &next, WORD_OR_SEPARATOR);
        // NextWord must have stopped right on the separator. "Name: x" passes, "Name : x" fails
        // because the blank comes first, and a name of 128 or more characters comes back empty and
        // fails too.
        if (name[0] == '\0' || next >= line + lineLength || *next != separator) {
            if (verbose) MsgStackPrint("http_line_parse::format error!!!\r\n");
            return -1;
        }
        ++next;
        while (*next == ' ' || *next == '\t') ++next;
        HdrvUnit* unit = static_cast<HdrvUnit*>(PoolTake(MsgHdrvPool()));
        if (unit == nullptr) {
            if (verbose) MsgStackPrint("http_line_parse::get_hdrv_buf return NULL!!!\r\n");
            return -1;
        }
        CopyName(unit->name, name);
        unit->value = const_cast<char*>(next);
        // Units appended before a later line fails stay in the list and return to the pool when
        // the list is freed.
        UnitListAppend(unit, list);
        consumed += lineLength;
        if (!more) return consumed;
    }
}

template <class Msg>
int ParseHead(char* text, int length, Msg* msg) {
    using Traits = ParseTraits<Msg>;
    // Also serves as the mark for "no method matched" below. A bad header line returns -1 with
    // kind already set, so only the return value tells success.
    msg->kind = MSG_KIND_NONE;
    int lineLength = 0;
    int more = 0;
    if (text == nullptr || length <= 0 || !SplitLine(text, length, &lineLength, &more)) return -1;
    const char* next = text;
    NextWord(text, text, lineLength, msg->firstWord, 31, &next, WORD_OR_SEPARATOR);
    while (next < text + lineLength && *next == ' ') ++next;
    msg->rest = const_cast<char*>(next);
    if (msg->firstWord[0] == '\0') return -1;
    // For "RTSP/1.0 200 OK", firstWord is "RTSP/1.0", rest points at "200 OK" and code becomes
    // 200. For a request, firstWord is the method and rest keeps the remainder of the line unread.
    if (Traits::IsVersion(msg->firstWord) && *next != '\0') {
        char digits[16];
        NextWord(next, text, lineLength, digits, sizeof digits, &next, WORD_DIGITS);
        if (digits[0] == '\0') return -1;
        msg->kind = MSG_KIND_RESPONSE;
        msg->code = atoi(digits);
    } else {
        for (int i = 0; i < Traits::methodCount; ++i) {
            if (strcasecmp(msg->firstWord, Traits::methods[i].name) == 0) {
                msg->kind = MSG_KIND_REQUEST;
                msg->code = Traits::methods[i].code;
                break;
            }
        }
        if (msg->kind == MSG_KIND_NONE) return -1;
    }
    int consumed = lineLength;
    if (more) {
        const int lines = ParseLines<Msg>(text + lineLength, length - lineLength, &msg->headers, ':');
        if (lines < 0) return -1;
        consumed += lines;
    }
    // Runs after the lines are in the list. When one of these fields occurs twice, the last one
    // counts, whereas FindIn returns the first.
    for (void* at = pps_lookup_next(nullptr, &msg->headers); at != nullptr;
         at = pps_lookup_next(at, &msg->headers)) {
        const HdrvUnit* unit = static_cast<const HdrvUnit*>(at);
        if (strcasecmp(unit->name, "Content-Length") == 0) {
            msg->contentLength = ParseLength(unit->value);
        } else if (strcasecmp(unit->name, "Content-Type") == 0) {
            char word[64];
            const char* ignored = nullptr;
            // The word ends at ';', so "application/sdp; charset=utf-8" is recognized without its
            // parameter.
            NextWord(unit->value, unit->value, int(strlen(unit->value)), word, sizeof word, &ignored,
                     WORD_ANY);
            msg->contentType = Traits::ContentType(word);
        }
    }
    msg->headerBytes = consumed;
    return consumed;
}

template <class Msg>
HdrvUnit* FindIn(Msg* msg, const char* name) {
    if (msg == nullptr || name == nullptr) return nullptr;
    for (void* at = pps_lookup_next(nullptr, &msg->headers); at != nullptr;
         at = pps_lookup_next(at, &msg->headers)) {
        HdrvUnit* unit = static_cast<HdrvUnit*>(at);
        if (strcasecmp(unit->name, name) == 0) return unit;
    }
    return nullptr;
}

// Formats into the message's text at its used offset; the text pointer, or null when it does not fit.
char* FormatIntoText(RtspMsg* msg, const char* format, va_list args) {
    const int room = msg->textSize - msg->textUsed;
    if (room <= 0) return nullptr;
    char* at = msg->text + msg->textUsed;
    const int written = vsnprintf(at, size_t(room), format, args);
    // vsnprintf returns the length the full text would have, so a result equal to room already
    // lacks space for the NUL. The partial text is wiped and textUsed stays put, so a shorter
    // piece can still fit later.
    if (written < 0 || written >= room) {
        *at = '\0';
        return nullptr;
    }
    // The NUL is counted too: five characters move the offset by 6, and the next string starts
    // behind this one instead of overwriting its end.
    msg->textUsed += written + 1;
    return at;
}

bool IsTextUnit(const void* text) {
    return text != nullptr && pps_safe_node(MsgTextPool(), text);
}

// Pairs a pool record with a text buffer, from malloc when largeSize is above 0 and from the text
// pool otherwise. If the buffer cannot be had, the record goes back and the result is null. A null
// emptyMessage makes an empty pool silent.
template <class Msg>
Msg* NewMsg(UnitPool* pool, int largeSize, const char* emptyMessage) {
    Msg* msg = static_cast<Msg*>(PoolTake(pool));
    if (msg == nullptr) {
        if (emptyMessage) MsgStackPrint("%s", emptyMessage);
        return nullptr;
    }
    memset(msg, 0, sizeof *msg);
    if (largeSize > 0) {
        msg->text = static_cast<char*>(malloc(size_t(largeSize)));
        msg->textSize = largeSize;
    } else {
        msg->text = static_cast<char*>(PoolTake(MsgTextPool()));
        msg->textSize = MSG_TEXT_SIZE;
    }
    if (msg->text == nullptr) {
        ppstack_push(msg, pool);
        return nullptr;
    }
    msg->text[0] = '\0';
    msg->kind = MSG_KIND_NONE;
    UnitListInit(&msg->headers, MsgHdrvPool());
    UnitListInit(&msg->bodies, MsgHdrvPool());
    return msg;
}

// The message does not record where its text came from, so IsTextUnit decides between the pool and
// free(). The record goes back last, because the lists and the text pointer are read from it until
// then.
template <class Msg>
void FreeMsg(Msg* msg, UnitPool* pool) {
    if (msg == nullptr) return;
    UnitListFree(&msg->headers);
    UnitListFree(&msg->bodies);
    if (IsTextUnit(msg->text))
        ppstack_fl_push_tail(msg->text);
    else
        free(msg->text);
    msg->text = nullptr;
    ppstack_push(msg, pool);
}

}  // namespace

// Later calls do nothing, even if a pool could not be made the first time. The header pool is
// tried only when the text pool exists; the two record pools are set up either way. The pool
// getters read g_pools without a lock, so this call belongs before any use from other threads.
void sys_buf_init() {
    std::call_once(g_poolsOnce, [] {
        g_pools.text = pps_ctx_fl_init(MSG_TEXT_SIZE, MSG_TEXT_COUNT);
        if (g_pools.text != nullptr) {
            g_pools.hdrv = pps_ctx_fl_init(int(sizeof(HdrvUnit)), MSG_HDRV_COUNT);
            if (g_pools.hdrv == nullptr) MsgStackPrint("sys_buf_init::hdrv_buf_fl_init failed!!!\r\n");
        }
        g_pools.rtsp = pps_ctx_fl_init(int(sizeof(RtspMsg)), MSG_RTSP_COUNT);
        g_pools.http = pps_ctx_fl_init(int(sizeof(HttpMsg)), MSG_HTTP_COUNT);
    });
}

UnitPool* MsgTextPool() {
    return g_pools.text;
}
UnitPool* MsgHdrvPool() {
    return g_pools.hdrv;
}
UnitPool* MsgRtspPool() {
    return g_pools.rtsp;
}
UnitPool* MsgHttpPool() {
    return g_pools.http;
}

int ppstack_fl_push_tail(void* unit) {
    return ppstack_push_tail(unit, g_pools.text, "ppstack_fl_push_tail");
}

void UnitListFree(UnitList* list) {
    if (list == nullptr) return;
    // Asks for the first unit again each round, so the loop relies on pps_used_node taking the
    // unit out of the list. Units go to the header pool whatever list held them, so the list may
    // contain nothing but HdrvUnit records from that pool.
    while (void* unit = pps_lookup_next(nullptr, list)) {
        pps_used_node(unit, list);
        HdrvUnit* hdrv = static_cast<HdrvUnit*>(unit);
        hdrv->name[0] = '\0';
        hdrv->value = nullptr;
        ppstack_push(unit, g_pools.hdrv);
    }
}

HttpMsg* get_msg_buf() {
    return NewMsg<HttpMsg>(g_pools.http, 0, "get_msg_buf pop null!!!\r\n");
}

HttpMsg* get_msg_large_buf(int size) {
    // NewMsg reads a size of 0 or less as a request for pool text, so such sizes are turned away
    // here.
    if (size <= 0) return nullptr;
    return NewMsg<HttpMsg>(g_pools.http, size, "get_msg_large_buf pop null!!!\r\n");
}

void HttpFreeMsg(HttpMsg* msg) {
    FreeMsg(msg, g_pools.http);
}

RtspMsg* RtspNewMsg() {
    return NewMsg<RtspMsg>(g_pools.rtsp, 0, nullptr);
}

RtspMsg* RtspNewLargeMsg(int size) {
    if (size <= 0) return nullptr;
    return NewMsg<RtspMsg>(g_pools.rtsp, size, nullptr);
}

void RtspFreeMsg(RtspMsg* msg) {
    FreeMsg(msg, g_pools.rtsp);
}

// A prefix test that needs no complete line. "GET /" matches, but so does "GETX"; the whole word
// is compared only in ParseHead.
int HttpIsMessageStart(const char* text) {
    if (text == nullptr) return 0;
    for (const MethodEntry& m : kHttpMethods)
        if (strncasecmp(text, m.name, size_t(m.length)) == 0) return 1;
    return strncasecmp(text, "HTTP/1.1", 8) == 0 || strncasecmp(text, "HTTP/1.0", 8) == 0;
}

int RtspIsMessageStart(const char* text) {
    if (text == nullptr) return 0;
    for (const MethodEntry& m : kRtspMethods)
        if (strncasecmp(text, m.name, size_t(m.length)) == 0) return 1;
    return strncasecmp(text, "RTSP/1.0", 8) == 0;
}

int HttpParseHead(char* text, int length, HttpMsg* msg) {
    return msg ? ParseHead(text, length, msg) : -1;
}

int RtspParseHead(char* text, int length, RtspMsg* msg) {
    return msg ? ParseHead(text, length, msg) : -1;
}

// The units go into the given list; msg is only tested for null. The separator has to be one that
// IsSeparator knows, such as ':' or '=', because NextWord ends a name nowhere else.
int RtspParseLines(char* text, int length, RtspMsg* msg, UnitList* list, char separator) {
    if (msg == nullptr || list == nullptr || text == nullptr || length <= 0) return -1;
    return ParseLines<RtspMsg>(text, length, list, separator);
}

// Stores the body pointer in a nameless unit without copying, so the body must be NUL-terminated
// and stay valid while the message is used. A length that differs from Content-Length is logged
// but accepted, and the strlen is returned.
int http_msg_parse_part2(char* body, HttpMsg* msg) {
    if (msg == nullptr || body == nullptr) return -1;
    HdrvUnit* unit = static_cast<HdrvUnit*>(PoolTake(g_pools.hdrv));
    if (unit == nullptr) {
        MsgStackPrint("sip_msg_parse::get_hdrv_buf return NULL!!!\r\n");
        return -1;
    }
    unit->name[0] = '\0';
    unit->value = body;
    UnitListAppend(unit, &msg->bodies);
    const int length = int(strlen(body));
    if (length != msg->contentLength)
        MsgStackPrint("http_msg_parse_part2::text xml strlen[%d] != ctx len[%d]!!!\r\n", length,
                      msg->contentLength);
    return length;
}

const char* HttpBodyText(HttpMsg* msg) {
    if (msg == nullptr) return nullptr;
    const HdrvUnit* unit = static_cast<const HdrvUnit*>(pps_lookup_next(nullptr, &msg->bodies));
    return unit ? unit->value : nullptr;
}

HdrvUnit* FindHeader(HttpMsg* msg, const char* name) {
    return FindIn(msg, name);
}
HdrvUnit* FindHeader(RtspMsg* msg, const char* name) {
    return FindIn(msg, name);
}

const char* HeaderValue(RtspMsg* msg, const char* name) {
    const HdrvUnit* unit = FindIn(msg, name);
    return unit ? unit->value : nullptr;
}

int MsgSetFirstLine(RtspMsg* msg, const char* method, const char* format, ...) {
    if (msg == nullptr || method == nullptr) return 0;
    // Stored before the rest is formatted: when 0 is returned for lack of room, firstWord is
    // already new while rest is unchanged.
    CopyName(msg->firstWord, method);
    va_list args;
    va_start(args, format);
    char* rest = FormatIntoText(msg, format, args);
    va_end(args);
    if (rest == nullptr) return 0;
    msg->rest = rest;
    return 1;
}

int MsgAddHeader(RtspMsg* msg, const char* name, const char* format, ...) {
    if (msg == nullptr || name == nullptr) return 0;
    HdrvUnit* unit = static_cast<HdrvUnit*>(PoolTake(g_pools.hdrv));
    if (unit == nullptr) return 0;
    CopyName(unit->name, name);
    va_list args;
    va_start(args, format);
    unit->value = FormatIntoText(msg, format, args);
    va_end(args);
    // The unit joins the list only once its value is in place. When the text is full it returns to
    // the pool, and the header list stays as it was.
    if (unit->value == nullptr) {
        unit->name[0] = '\0';
        ppstack_push(unit, g_pools.hdrv);
        return 0;
    }
    UnitListAppend(unit, &msg->headers);
    return 1;
}

// Replaces the CRLF that ends the line with two NULs and counts both in lineLength: "PLAY x" gives
// 8. If no such CRLF is found it returns 0 and sets neither lineLength nor more.
int SplitLine(char* text, int length, int* lineLength, int* more) {
    if (text == nullptr || length < 2) return 0;
    int from = 0;
    for (;;) {
        const void* found = nullptr;
        for (int i = from; i + 1 < length; ++i) {
            if (text[i] == '\r' && text[i + 1] == '\n') {
                found = text + i;
                break;
            }
        }
        if (found == nullptr) return 0;
        const int at = int(static_cast<const char*>(found) - text);
        // A line that ends in a comma continues on the next one. Its CRLF becomes two blanks and
        // the search resumes behind them, so a wrapped list reads as one value.
        if (at > 0 && text[at - 1] == ',') {
            text[at] = ' ';
            text[at + 1] = ' ';
            from = at + 2;
            continue;
        }
        text[at] = '\0';
        text[at + 1] = '\0';
        *lineLength = at + 2;
        *more = at + 2 < length ? 1 : 0;
        return 1;
    }
}

// Skips blanks, copies the word up to the next separator into out and points next at that
// separator. length counts from text, not from start, so a caller can resume in the middle of a
// line. A word that does not fit leaves out empty instead of being cut.
int NextWord(const char* start, const char* text, int length, char* out, int capacity, const char** next,
             int mode) {
    const char* end = text + length;
    const char* p = start;
    out[0] = '\0';
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char* q = p;
    while (q < end && !IsSeparator(*q)) ++q;
    const int wordLength = int(q - p);
    *next = q;
    if (wordLength >= capacity) return 1;
    // Standing on a separator, the caller gets it as a one-character word, and next moves past it
    // so that the scan advances.
    if ((mode == WORD_OR_SEPARATOR && wordLength == 0) || mode == WORD_SEPARATOR) {
        if (p < end && IsSeparator(*p)) {
            out[0] = *p;
            out[1] = '\0';
            *next = p + 1;
            return p + 1 < end ? 1 : 0;
        }
    }
    if (mode == WORD_DIGITS) {
        // A single non-digit rejects the word: "20x" leaves out empty, which ParseHead takes as a
        // malformed status line.
        for (const char* d = p; d < q; ++d)
            if (*d < '0' || *d > '9') return q < end ? 1 : 0;
    }
    memcpy(out, p, size_t(wordLength));
    out[wordLength] = '\0';
    return q < end ? 1 : 0;
}

// Searches items parted by commas or semicolons for a name of exactly this length and case. out
// needs 128 bytes, as values are cut to 127 characters plus the NUL. Looking for b in a=1; b="2,3"
// passes over a, then yields 2,3 without the quotes, whose comma does not split the item. A name
// without '=' is found with an empty value.
int FindParam(const char* name, int length, const char* text, char* out) {
    if (name == nullptr || text == nullptr || out == nullptr) return 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (*p == '\0') return 0;
        const char* item = p;
        while (*p && *p != '=' && *p != ',' && *p != ';' && *p != ' ' && *p != '\t') ++p;
        const int itemLength = int(p - item);
        while (*p == ' ' || *p == '\t') ++p;
        const char* value = p;
        int valueLength = 0;
        if (*p == '=') {
            ++p;
            while (*p == ' ' || *p == '\t') ++p;
            if (*p == '"') {
                value = ++p;
                while (*p && *p != '"') ++p;
                valueLength = int(p - value);
                if (*p == '"') ++p;
            } else {
                value = p;
                while (*p && *p != ',' && *p != ';' && *p != ' ' && *p != '\t') ++p;
                valueLength = int(p - value);
            }
        }
        // Only the first word of an item can match: in "x y=1" the y is skipped along with x.
        if (itemLength == length && strncmp(item, name, size_t(length)) == 0) {
            if (valueLength > 127) valueLength = 127;
            memcpy(out, value, size_t(valueLength));
            out[valueLength] = '\0';
            return 1;
        }
        // Whatever else the item holds, up to the next separator.
        while (*p && *p != ',' && *p != ';') ++p;
    }
}
