// Feeds arbitrary bytes as a camera's reply to an ONVIF request: the HTTP receive side (in pieces
// over a socket pair, so the buffer grows as it does on the network), then the SOAP parsing into
// an OnvifDevice for the request type the first byte names (ONVIF_GET_*; other values pick one of
// the types with a reader of their own). The second byte sets the piece size.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "onvif/OnvifSoap.h"
#include "rtsp/MsgStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    sys_buf_init();
    if (size < 2) return 0;
    static const int types[] = {1, 2, 3, 4, 14, 15, 13, 19};
    const int type = data[0] >= 1 && data[0] <= ONVIF_TYPE_COUNT ? data[0] : types[data[0] % 8];
    const size_t piece = data[1] ? data[1] * 16u : 4096u;
    data += 2;
    size -= 2;

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    static OnvifDevice device;
    OnvifDeviceInit(&device, "admin", "qorvt");
    // A current profile for the stream URI, kept from the profiles of the reply.
    static OnvifRequest request;
    OnvifRequestInit(&request, &device, device.device);
    request.sock = fds[0];
    size_t sent = 0;
    bool open = true;
    while (open && !request.reply) {
        if (sent < size) {
            const size_t n = size - sent < piece ? size - sent : piece;
            if (write(fds[1], data + sent, n) != ssize_t(n)) break;
            sent += n;
        } else if (fds[1] >= 0) {
            close(fds[1]);
            fds[1] = -1;
        }
        open = OnvifHttpReceive(&request) == 1;
    }
    if (request.reply) {
        if (type == ONVIF_GET_STREAM_URI) {
            static OnvifProfile profile;
            memset(&profile, 0, sizeof(profile));
            device.current = &profile;
        }
        OnvifReplyResult(&request, type);
        device.current = nullptr;
    }
    OnvifRequestRelease(&request);
    if (fds[1] >= 0) close(fds[1]);
    OnvifFreeProfiles(&device);
    return 0;
}
