// Feeds arbitrary bytes as the SDP of a DESCRIBE reply to a client that sent DESCRIBE, after a 401
// whose challenge is the input's first line; then answers SETUP and PLAY, so that the controls,
// attribute lines and parameter sets of the SDP are all read. The client has no connection:
// requests are built and not sent.
#include <cstdint>
#include <cstring>
#include <string>

#include "RtspFuzz.h"
#include "rtsp/MsgStack.h"
#include "rtsp/RtspClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (sys_buf_init(), true);
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string challenge = newline == std::string::npos ? "" : input.substr(0, newline);
    const std::string sdp = newline == std::string::npos ? input : input.substr(newline + 1);

    RtspClient client;
    client.dataCallback = CheckedUnit;
    client.state = RTSP_STATE_DESCRIBE;
    strcpy(client.baseUrl, "rtsp://127.0.0.1:554/live");
    strcpy(client.authUser, "admin");
    const std::string replies =
        "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: " + challenge +
        "\r\n\r\nRTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Base: rtsp://127.0.0.1:554/live/\r\n"
        "Content-Type: application/sdp\r\nContent-Length: " +
        std::to_string(sdp.size()) + "\r\n\r\n" + sdp +
        "RTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: 1\r\n\r\n"
        "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n"
        "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n";
    RtspFeed(&client, replies.data(), int(replies.size()));
    return 0;
}
