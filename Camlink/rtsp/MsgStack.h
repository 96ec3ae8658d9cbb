#pragma once
// The text-message stack shared by the ONVIF SOAP client and the RTSP client: pools created once
// (sys_buf_init), message records drawn from them, a line splitter and a word tokenizer, parsers
// of HTTP/1.x and RTSP/1.0 start lines, header lines and bodies, and the RTSP request builder.
// Parsing is in place: values point into the message's own text, whose CR LF pairs become NULs.
// Diagnostics go to standard output.
#include <cstdint>

#include "UnitPool.h"

enum {
    MSG_TEXT_SIZE = 20480,  // a text-pool buffer
    MSG_TEXT_COUNT = 128,
    MSG_HDRV_COUNT = 1024,
    MSG_RTSP_COUNT = 16,
    MSG_HTTP_COUNT = 100,
    MSG_NAME_SIZE = 32,
};

enum MsgKind { MSG_KIND_NONE = -1, MSG_KIND_REQUEST = 0, MSG_KIND_RESPONSE = 1 };

enum HttpContentType {
    HTTP_CTYPE_NONE = 0,
    HTTP_CTYPE_SDP = 1,
    HTTP_CTYPE_TEXT = 2,
    HTTP_CTYPE_HTML = 3,
    HTTP_CTYPE_SOAP = 4,
};
enum { RTSP_CTYPE_NONE = 0, RTSP_CTYPE_SDP = 2 };

enum RtspMethod {
    RTSP_DESCRIBE = 1,
    RTSP_ANNOUNCE,
    RTSP_OPTIONS,
    RTSP_PAUSE,
    RTSP_PLAY,
    RTSP_RECORD,
    RTSP_REDIRECT,
    RTSP_SETUP,
    RTSP_SET_PARAMETER,
    RTSP_GET_PARAMETER,
    RTSP_TEARDOWN,
};

enum HttpMethod {
    HTTP_GET = 1,
    HTTP_HEAD,
    HTTP_M_POST,
    HTTP_M_SEARCH,
    HTTP_NOTIFY,
    HTTP_POST,
    HTTP_SUBSCRIBE,
    HTTP_UNSUBSCRIBE,
};

// One header or body line: the unit of the hdrv pool.
struct HdrvUnit {
    char name[MSG_NAME_SIZE];
    char* value;  // into the message's text, NUL-terminated
};

struct HttpMsg {
    int32_t kind;  // MsgKind
    int32_t code;  // method or status
    char firstWord[MSG_NAME_SIZE];
    char* rest;  // the start line after its first word
    UnitList headers;
    UnitList bodies;
    int32_t headerBytes;  // start line, header lines and the empty line
    int32_t contentLength;
    int32_t contentType;  // HttpContentType
    char* text;           // a text-pool unit, or a heap block of a large message
    int32_t textSize;
};

struct RtspMsg {
    int32_t kind;
    int32_t code;
    char firstWord[MSG_NAME_SIZE];
    char* rest;
    UnitList headers;
    UnitList bodies;
    int32_t headerBytes;
    int32_t contentType;  // RTSP_CTYPE_*
    int32_t contentLength;
    char* text;
    int32_t textUsed;  // by the builder
    int32_t textSize;
};

// Creates the pools once (later calls do nothing). A pool that cannot be made stays absent and
// every take from it fails.
void sys_buf_init();
UnitPool* MsgTextPool();
UnitPool* MsgHdrvPool();
UnitPool* MsgRtspPool();
UnitPool* MsgHttpPool();

// A text buffer back to the end of the text pool's free list: 1/0.
int ppstack_fl_push_tail(void* unit);
// Returns every unit of the list to the hdrv pool, cleared.
void UnitListFree(UnitList* list);

HttpMsg* get_msg_buf();
HttpMsg* get_msg_large_buf(int size);
void HttpFreeMsg(HttpMsg* msg);
RtspMsg* RtspNewMsg();
// A record whose text is a heap block of `size` bytes, for a reply larger than a pool buffer.
RtspMsg* RtspNewLargeMsg(int size);
void RtspFreeMsg(RtspMsg* msg);

int HttpIsMessageStart(const char* text);
int RtspIsMessageStart(const char* text);

// Start line and header lines: bytes consumed (through the empty line), or -1.
int HttpParseHead(char* text, int length, HttpMsg* msg);
int RtspParseHead(char* text, int length, RtspMsg* msg);
// Lines "name<separator>value" into a list of the message (SDP bodies: '='): bytes consumed or -1.
int RtspParseLines(char* text, int length, RtspMsg* msg, UnitList* list, char separator);
// The whole body as one unit of the body list; returns the body's text length.
int http_msg_parse_part2(char* body, HttpMsg* msg);
const char* HttpBodyText(HttpMsg* msg);

// The first header of that name (without regard to case), or null.
HdrvUnit* FindHeader(HttpMsg* msg, const char* name);
HdrvUnit* FindHeader(RtspMsg* msg, const char* name);
// The value of that header, or null.
const char* HeaderValue(RtspMsg* msg, const char* name);

// Builder: the start line's method and the rest formatted into the text; a header whose value is
// formatted into the text. 1, or 0 when the text or the hdrv pool is exhausted.
int MsgSetFirstLine(RtspMsg* msg, const char* method, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int MsgAddHeader(RtspMsg* msg, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The line at `text` within `length`: 1 with its length (through CR LF, which become NULs) and
// whether text follows; 0 without a CR LF. Lines ending in ',' continue on the next line.
int SplitLine(char* text, int length, int* lineLength, int* more);
enum { WORD_ANY = 0, WORD_OR_SEPARATOR = 1, WORD_DIGITS = 2, WORD_SEPARATOR = 3 };
// The next word from `start` (blanks and tabs skipped) up to a separator, within
// [text, text + length). Returns 1 when text follows it.
int NextWord(const char* start, const char* text, int length, char* out, int capacity, const char** next,
             int mode);
// Looks `name` (`length` characters) up in a parameter list ("a=1, b=\"x\"; c"); 1 when found,
// with its value (at most 127 characters) in out[128].
int FindParam(const char* name, int length, const char* text, char* out);
