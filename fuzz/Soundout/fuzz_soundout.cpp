// Soundout's decoding of a port: an announced format (first byte) and AAC blocks, each behind a
// 16-bit little-endian length, decoded and converted as the play thread does.
#include "FuzzQuiet.h"
#include "Soundout.h"
#include "SoundoutDecoder.h"

#include <cstddef>
#include <cstdint>

void soundout::Trace(const char*, ...) {}

namespace {
constexpr int kRates[8] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
constexpr int kMaxBlocks = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (QuietLibraryDiagnostics(), true);
    (void)quiet;
    if (size < 1) return 0;
    soundout::SoundoutDecoder decoder;
    if (!decoder.Allocate()) return 0;
    const int rate = kRates[data[0] & 7];
    const int channels = (data[0] >> 3) & 7;
    if (decoder.Open(SOUNDOUT_CODEC_AAC, rate, channels) != SOUNDOUT_OK) return 0;
    size_t at = 1;
    for (int n = 0; n < kMaxBlocks && at + 2 <= size; ++n) {
        const size_t length = data[at] | (size_t(data[at + 1]) << 8);
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        decoder.Decode(reinterpret_cast<const char*>(data + at), int(take), [](int bytes) {
            return bytes > 0 && bytes <= soundout::SoundoutDecoder::kPcmBytes;
        });
        at += take;
    }
    return 0;
}
