// Feeds arbitrary bytes to a Fluxscan analyzer in blocks whose size comes from the input, drains
// its frames after every block and at the end of the stream, and checks every frame: a known
// kind, readable data, and for the second maker's streams (no framing, no headers) frames that
// together are exactly the bytes fed.
// Input: byte 0 chooses the stream family (bit 0) and the block size (bytes 0 and 1); the rest
// is the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzQuiet.h"
#include "Fluxscan.h"

namespace {

volatile uint8_t g_sink;

void Touch(const char* data, int length) {
    if (length < 0 || (length > 0 && !data)) abort();
    uint8_t x = 0;
    for (int i = 0; i < length; ++i) x ^= static_cast<uint8_t>(data[i]);
    g_sink = x;
}

void DrainInto(CIStreamAnalyzer* a, std::string& out) {
    for (int guard = 0; guard < 100000; ++guard) {
        ZVANA_FRAME_INFO f{};
        const int r = ZVANA_GetOneFrame(a, &f);
        if (r == 0) return;
        if (r != 1 || f.kind < ZVANA_KIND_HEADER || f.kind > ZVANA_KIND_AUDIO) abort();
        Touch(f.data, f.length);
        Touch(f.data2, f.length2);
        if (f.kind != ZVANA_KIND_HEADER) out.append(f.data, static_cast<size_t>(f.length));
    }
    abort();  // a drain that never ends
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The analyzer reports every odd stream on stderr.
    QuietLibraryDiagnostics();
    return ZVANA_Init() == 1 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool firstMaker = data[0] & 1;
    const size_t block = 1 + (((data[0] >> 1) | (data[1] << 7)) % 4096);
    const char* stream = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;

    CIStreamAnalyzer* a = nullptr;
    if (ZVANA_CreateStream(firstMaker ? 4864 : 5120, &a, 786432) != 1 || !a) abort();
    std::string frames;
    size_t fed = 0;
    for (size_t at = 0; at < length; at += block) {
        const size_t n = std::min(block, length - at);
        if (ZVANA_InputData(a, stream + at, static_cast<int>(n)) == 1) fed += n;
        DrainInto(a, frames);
    }
    ZVANA_InputData(a, stream, 0);  // the end of the stream
    DrainInto(a, frames);
    if (!firstMaker && (fed != length || frames != std::string(stream, length))) abort();
    if (frames.size() > length) abort();
    if (ZVANA_Destory(a) != 1) abort();
    return 0;
}
