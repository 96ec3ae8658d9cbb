#pragma once
// Shared by the merge library's tests: clips made by ffmpeg once per process, QRF files built
// from their pictures with any stream descriptors, and the calls a reader made.
#include "Recaster/Recaster.h"  // ZVFV_FRAME_INFO

#include <cstdint>
#include <string>
#include <vector>

namespace cctest {

// An AVI file made by ffmpeg from a test pattern: H.264 (libx264, a key frame every 25 pictures)
// or MPEG-4 tagged "XVID", with audio of the codec when asked (ffmpeg stores AAC raw, with its
// configuration in the stream format). Made once per process for its arguments.
struct ClipSpec {
    std::string size = "160x120";
    int frames = 25;
    int rate = 25;
    bool xvid = false;
    bool audio = false;
    std::string audioCodec = "pcm_s16le";
};
const std::string& Clip(const ClipSpec& spec);
// The access units of an H.264 clip of the size and picture count (libx264, as above).
const std::vector<std::string>& H264Units(const std::string& size, int frames);

// One stream descriptor of a QRF file.
struct QrfStream {
    uint32_t kind = 1;  // 1 video, 2 audio
    uint32_t codec = 17;
    uint16_t width = 160;
    uint16_t height = 120;
    uint8_t rate = 25;
    uint8_t fraction = 0;  // the decimal digits after the rate's point
};
struct QrfPiece {
    uint32_t type;
    bool key;
    uint32_t time;
    std::string payload;
};
// Header (of the given version) with the descriptors, the frames, and an index of the key
// pictures when withIndex.
std::string QrfFile(const std::vector<QrfStream>& streams, const std::vector<QrfPiece>& frames,
                    bool withIndex, uint8_t version = 1);
// The pictures of an H.264 clip as QRF frames at one time stamp a second from `firstTime`.
std::vector<QrfPiece> QrfPictures(const std::vector<std::string>& units, int rate = 25,
                                  uint32_t firstTime = 1000);

// One call of a reader's callback.
struct Call {
    bool frame = false;
    std::string data;
    ZVFV_FRAME_INFO info{};
    int percent = 0;
    int error = 0;
};

}  // namespace cctest
