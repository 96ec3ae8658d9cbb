// Feeds arbitrary bytes to the message stack as an HTTP message (head, then the body as the SOAP
// client reads it) and as an RTSP message (head, then SDP lines), and looks up the parameters a
// client reads from header values.
#include <cstdint>
#include <cstring>
#include <string>

#include "rtsp/MsgStack.h"

namespace {

// Every message record given back: the pools must be whole again after each input.
void CheckPools() {
    if (MsgHdrvPool()->count != MSG_HDRV_COUNT || MsgTextPool()->count != MSG_TEXT_COUNT ||
        MsgHttpPool()->count != MSG_HTTP_COUNT || MsgRtspPool()->count != MSG_RTSP_COUNT)
        __builtin_trap();
}

void LookUpParameters(const char* value) {
    char out[128];
    for (const char* name : {"realm", "nonce", "timeout", "url"})
        FindParam(name, int(strlen(name)), value, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (sys_buf_init(), freopen("/dev/null", "w", stdout) != nullptr);
    (void)quiet;
    const int length = int(size);

    HttpMsg* http = size + 1 <= MSG_TEXT_SIZE ? get_msg_buf() : get_msg_large_buf(length + 1);
    if (http) {
        memcpy(http->text, data, size);
        http->text[size] = '\0';
        const int header = HttpParseHead(http->text, length, http);
        if (header > 0) {
            for (const char* name : {"WWW-Authenticate", "Content-Type", "Session"})
                if (HdrvUnit* unit = FindHeader(http, name)) LookUpParameters(unit->value);
            http_msg_parse_part2(http->text + header, http);
            HttpBodyText(http);
        }
        HttpFreeMsg(http);
    }

    RtspMsg* rtsp = size + 1 <= MSG_TEXT_SIZE ? RtspNewMsg() : RtspNewLargeMsg(length + 1);
    if (rtsp) {
        memcpy(rtsp->text, data, size);
        rtsp->text[size] = '\0';
        const int header = RtspParseHead(rtsp->text, length, rtsp);
        if (header > 0) {
            if (const char* value = HeaderValue(rtsp, "WWW-Authenticate")) LookUpParameters(value);
            if (header < length)
                RtspParseLines(rtsp->text + header, length - header, rtsp, &rtsp->bodies, '=');
        }
        RtspFreeMsg(rtsp);
    }
    CheckPools();
    return 0;
}
