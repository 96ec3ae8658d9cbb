// The player and stream-transform stand-ins on arbitrary stream blocks: what the players cut and
// decode (the two makers' players after their stream header, the camera player's prefixed frames,
// the stream server's header and plain elementary streams) and what the transform writes into an
// AVI file. Every block goes in as a host feeds it; the players must come to rest (decode what
// they hold) within a bound, and what the transform wrote, when its stop reported no failure, must
// read back as an AVI file with no more frames than blocks it took.
//
// Input: byte 0 picks the library (0 PlayCtrl, 1 dhplay, 2 Lumaplay, 3 SystemTransform), then
// blocks separated by "\x1e\x1e"; the first is the stream header where the library takes one.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "Lumaplay.h"
#include "PlayCtrl.h"
#include "SystemTransform.h"
#include "avilib.h"
#include "dhplay.h"

namespace {

std::string g_avi;

// The decoding thread of a port must have taken and decoded everything within this time.
constexpr int kDrainMs = 20000;

void PlayCtrl(const std::vector<std::string>& blocks) {
    int port = -1;
    if (!PlayM4_GetPort(&port)) abort();
    const std::string& header = blocks[0];
    if (PlayM4_OpenStream(port, header.data(), int(header.size()), 4 << 20)) {
        if (!PlayM4_Play(port, nullptr)) abort();
        for (size_t i = 1; i < blocks.size(); ++i)
            PlayM4_InputData(port, blocks[i].data(), int(blocks[i].size()));
        if (!PlayCtrlTest_Drain(kDrainMs)) abort();
        PlayM4_Stop(port);
        PlayM4_CloseStream(port);
    }
    if (!PlayM4_FreePort(port)) abort();
    PlayCtrlTest_Reset();
}

void Dhplay(const std::vector<std::string>& blocks) {
    int port = -1;
    if (!DHP_GetFreePort(&port)) abort();
    const std::string& header = blocks[0];
    if (DHP_OpenStream(port, header.data(), int(header.size()), 4 << 20)) {
        if (!DHP_Play(port, nullptr)) abort();
        // The header goes in as the first block too, as the hosts of this player feed it.
        for (const std::string& b : blocks) DHP_InputData(port, b.data(), int(b.size()));
        if (!DhplayTest_Drain(kDrainMs)) abort();
        DHP_Stop(port);
        DHP_CloseStream(port);
    }
    if (!DHP_ReleasePort(port)) abort();
    DhplayTest_Reset();
}

void Lumaplay(const std::vector<std::string>& blocks) {
    const int id = X_VideoOpen(X_CODEC_H264, nullptr, 0);
    if (id < 0) abort();
    for (const std::string& b : blocks) X_VideoInputData(id, b.data(), int(b.size()));
    if (!LumaplayTest_Drain(id, kDrainMs)) abort();
    if (X_VideoClose(id) != 0) abort();
    LumaplayTest_Reset();
}

void Transform(const std::vector<std::string>& blocks) {
    const std::string& header = blocks[0];
    SYSTRANS_PARAM param{reinterpret_cast<const unsigned char*>(header.data()), uint32_t(header.size()),
                         SYSTRANS_TARGET_AVI, 0};
    SYSTRANS_HANDLE handle = nullptr;
    if (SYSTRANS_Create(&handle, &param) != SYSTRANS_OK) return;
    unlink(g_avi.c_str());
    long taken = 0;
    uint32_t stopped = SYSTRANS_E_ORDER;
    if (SYSTRANS_Start(handle, nullptr, g_avi.c_str()) == SYSTRANS_OK) {
        for (size_t i = 1; i < blocks.size(); ++i)
            if (SYSTRANS_InputData(handle, SYSTRANS_DATA_STREAM,
                                   reinterpret_cast<const unsigned char*>(blocks[i].data()),
                                   uint32_t(blocks[i].size())) == SYSTRANS_OK)
                ++taken;
        stopped = SYSTRANS_Stop(handle);
    }
    if (SYSTRANS_Release(handle) != SYSTRANS_OK) abort();
    // A file the transform could not complete is reported by its stop.
    if (taken == 0 || stopped != SYSTRANS_OK) return;
    avi_t* avi = AVI_open_input_file(g_avi.c_str(), 1);
    if (!avi) abort();
    if (AVI_video_frames(avi) > taken) abort();
    AVI_close(avi);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    g_avi = "/dev/shm/fuzz_player_input." + std::to_string(getpid()) + ".avi";
    atexit([] { unlink(g_avi.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (4u << 20)) return 0;
    const std::vector<std::string> blocks = SplitInput(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            PlayCtrl(blocks);
            break;
        case 1:
            Dhplay(blocks);
            break;
        case 2:
            Lumaplay(blocks);
            break;
        default:
            Transform(blocks);
            break;
    }
    return 0;
}
