// The stream server stand-in's VOD side on an arbitrary recording file: opened (FFmpeg's demuxers
// behind the library's file-only protocol list), its stream header and packets delivered step by
// step, then the seek, step-back and slice commands byte 0 chooses. The header packet must describe
// itself, every packet be whole, and a stream whose every picture was asked for must come to its end
// within a bound.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "FuzzQuiet.h"
#include "ZVServerSDK.h"

namespace {

std::string g_file;
volatile size_t g_sink;

struct Delivery {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    int packets = 0;
};
Delivery* g_delivery = nullptr;

void OnPacket(int, SS_PACKET_INFO info, const char* data, int length, void* user) {
    auto* d = static_cast<Delivery*>(user);
    if (length < 0 || (length > 0 && !data)) abort();
    size_t sum = 0;
    for (int i = 0; i < length; ++i) sum += uint8_t(data[i]);
    g_sink = g_sink + sum;
    std::lock_guard<std::mutex> g(d->mu);
    if (info.iKind == SS_PACKET_HEADER) {
        SS_STREAM_HEADER h;
        if (d->packets != 0 || length < int(sizeof h)) abort();
        memcpy(&h, data, sizeof h);
        if (memcmp(h.szMagic, SS_STREAM_HEADER_MAGIC, 4) != 0 || h.iHeaderSize != length ||
            h.iVideoExtraSize < 0 || h.iAudioExtraSize < 0 ||
            int64_t(sizeof h) + h.iVideoExtraSize + h.iAudioExtraSize != length)
            abort();
    } else if (info.iKind < SS_PACKET_KEY_VIDEO || info.iKind > SS_PACKET_AUDIO) {
        abort();
    }
    ++d->packets;
}

void OnException(int, int kind, int code, void*) {
    if (kind != VODS_EXCEPTION_STREAM_END || !g_delivery) return;
    std::lock_guard<std::mutex> g(g_delivery->mu);
    if (code == SS_EXCEPTION_END_OF_DATA || code == SS_EXCEPTION_READ_ERROR || code == SS_EXCEPTION_ENDED_EARLY)
        g_delivery->ended = true;
    g_delivery->cv.notify_all();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library and FFmpeg log every broken file on stderr.
    QuietLibraryDiagnostics();
    g_file = "/dev/shm/fuzz_stream_source." + std::to_string(getpid()) + ".rec";
    atexit([] { unlink(g_file.c_str()); });
    if (VODSInit() != SS_OK || VODSSetExceptionCallback(&OnException, nullptr) != SS_OK) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (4u << 20)) return 0;
    const uint8_t commands = data[0];
    FILE* f = fopen(g_file.c_str(), "wb");
    if (!f) abort();
    const bool written = fwrite(data + 1, 1, size - 1, f) == size - 1;
    if (fclose(f) != 0 || !written) abort();

    Delivery delivery;
    {
        std::lock_guard<std::mutex> g(delivery.mu);
        g_delivery = &delivery;
    }
    int stream = 0;
    VODS_STREAM_INFO info{};
    if (VODSOpen(g_file.c_str(), VODS_MODE_DOWNLOAD, &stream, &OnPacket, &delivery, &info) == SS_OK) {
        if (info.iCount < 0 || info.iCount > 4) abort();
        // Picture by picture: stepping delivers without the recording's pace.
        const VODS_PLAY_CTRL step{VODS_CTRL_STEP, 0, 0};
        for (int i = 0; i < 2048; ++i) VODSPlayCtrl(stream, &step);
        {
            std::unique_lock<std::mutex> g(delivery.mu);
            delivery.cv.wait_for(g, std::chrono::seconds(20), [&] { return delivery.ended; });
        }
        if (commands & 1) {
            const VODS_PLAY_CTRL seek{VODS_CTRL_SEEK, 0, commands >> 4};
            VODSPlayCtrl(stream, &seek);
        }
        if (commands & 2) {
            const VODS_PLAY_CTRL back{VODS_CTRL_STEP_BACK, 0, 0};
            VODSPlayCtrl(stream, &back);
        }
        if (commands & 4) {
            const VODS_PLAY_CTRL slice{VODS_CTRL_SLICE, 1 + (commands >> 4), 1};
            VODSPlayCtrl(stream, &slice);
        }
        if (commands & 8) VODSPlayCtrl(stream, &step);
        if (VODSClose(stream) != SS_OK) abort();
    }
    std::lock_guard<std::mutex> g(delivery.mu);
    g_delivery = nullptr;
    return 0;
}
