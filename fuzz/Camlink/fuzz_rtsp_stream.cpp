// Feeds arbitrary bytes to a playing RTSP client's receive side, in pieces whose sizes come from
// the input's first bytes: interleaved frames of the video, audio and other channels, RTP
// depacketising and FU-A reassembly, and replies among the frames. Every unit delivered must carry
// its start code.
#include <cstdint>
#include <cstring>

#include "RtspFuzz.h"
#include "rtsp/MsgStack.h"
#include "rtsp/RtspClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (sys_buf_init(), true);
    (void)ready;
    if (size < 2) return 0;
    // Piece sizes: 1 to 4096 bytes, or all at once.
    const int piece = ((data[0] << 8) | data[1]) % 4097;
    data += 2;
    size -= 2;
    RtspClient client;
    client.dataCallback = CheckedUnit;
    client.state = RTSP_STATE_PLAYING;
    client.audioChannel = 2;
    size_t at = 0;
    while (at < size) {
        const size_t n = piece == 0 ? size - at : (size - at < size_t(piece) ? size - at : size_t(piece));
        if (RtspFeed(&client, reinterpret_cast<const char*>(data) + at, int(n)) < 0) break;
        at += n;
    }
    return 0;
}
