// Arbitrary bytes as the first picture given to Recaster's AVI writer: the scan for an SPS in its
// first 1024 bytes that sizes the file, the scan for a coded picture that the makers' writers
// count, and the same bytes as an audio frame whose header gives the file's audio format. The file
// written must carry the size the scan found (or the writer's fallback) and read back with the
// picture whole.
#include "AviInput.h"
#include "CAVIReader.h"
#include "FuzzQuiet.h"
#include "FuzzTempFile.h"
#include "VplugInterface.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const mediafuzz::TempFile output("fuzz_media_sps_scan.avi");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<unsigned char> frame(data, data + size);  // the writer takes a mutable buffer
    int width = 0, height = 0;
    const bool found = ReadFrameSps(frame.data(), int(frame.size()), &width, &height);
    if (found && (width < 16 || width % 16 || height < 16 || (height % 16 && height != 1080))) abort();
    // The scan for a coded picture finds one only behind a start code.
    if (HoldsCodedPicture(frame.data(), int(frame.size())) &&
        std::string(frame.begin(), frame.end()).find(std::string("\0\0\1", 3)) == std::string::npos)
        abort();
    const media::AviAudioFormat audio = AudioFormatOf(STREAM_AAC, frame.data(), int(frame.size()));
    if (audio.channels < 1 || audio.channels > 7 || audio.rate < 7350 || audio.rate > 96000) abort();
    if (frame.empty()) return 0;

    CAVIReader writer;
    if (writer.CreateTargetFile(output.c_str()) != ZVFV_OK) return 0;
    const ZVFV_FRAME_INFO picture{ZVFV_FRAME_VIDEO, STREAM_H264, 320, 240, 25, 1, 0};
    const ZVFV_FRAME_INFO sound{ZVFV_FRAME_AUDIO, STREAM_AAC, 0, 0, 0, 0, 0};
    // The AVI muxer refuses H.264 without a start code: such a file is not checked. A file that
    // could not be finished is not left.
    std::remove(output.c_str());
    const bool written = writer.WriteFrame(frame.data(), int(frame.size()), &picture) == ZVFV_OK &&
                         writer.WriteFrame(frame.data(), int(frame.size()), &sound) == ZVFV_OK;
    const bool closed = writer.CloseTarget() == ZVFV_OK;
    if (!closed && access(output.c_str(), F_OK) == 0) abort();
    if (!written || !closed) return 0;

    media::AviInput input;
    if (!input.Open(output.c_str())) abort();
    int expectedWidth = found ? width : 320, expectedHeight = found ? height : 240;
    if (expectedWidth < 176 || expectedWidth > 4000 || expectedHeight < 144 || expectedHeight > 4000) {
        expectedWidth = 704;
        expectedHeight = 576;
    }
    if (input.Width() != expectedWidth || input.Height() != expectedHeight || input.Frames() != 1) abort();
    media::AviAudioFormat stored;
    if (!input.Audio(&stored) || stored.channels != audio.channels || stored.rate != audio.rate) abort();
    std::vector<uint8_t> buffer;
    if (!input.PrepareBuffer(buffer)) abort();
    int key = 0;
    const long length = input.ReadFrame(0, buffer, &key);
    if (length != long(frame.size()) || memcmp(buffer.data(), frame.data(), frame.size()) != 0) abort();
    return 0;
}
