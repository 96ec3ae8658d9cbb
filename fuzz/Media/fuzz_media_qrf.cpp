// Arbitrary bytes as a QRF file to the recording-file core's reader: the header with either
// descriptor choice, the search for the first frame, every frame read whole (so that the
// sanitizers see a bad length) and written again by the core's writer. The written file must read
// back: the same frames in the same order, and its index.
#include "FuzzQuiet.h"
#include "FuzzTempFile.h"
#include "QrfInput.h"
#include "QrfOutput.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const mediafuzz::TempFile input("fuzz_media_qrf.qrf");
const mediafuzz::TempFile output("fuzz_media_qrf.out.qrf");

struct Frame {
    uint32_t type;
    bool key;
    uint32_t time;
    std::vector<uint8_t> payload;
};

// Every frame from the first one the search finds (or from where the input stands), read as far
// as the file lets.
std::vector<Frame> ReadAll(media::QrfInput& input, bool search) {
    std::vector<Frame> frames;
    if (search && !input.SeekFirstFrame([] { return true; })) return frames;
    // One buffer for every run: a fresh one costs more than the read.
    static std::vector<uint8_t> buffer;
    if (buffer.empty() && !media::QrfInput::PrepareBuffer(buffer)) abort();
    for (;;) {
        qrf::QrfFrameHeader h;
        if (input.ReadFrameHeader(&h) != media::QrfRead::kOk) break;
        const uint32_t length = qrf::FrameLength(h.word);
        if (input.ReadPayload(length, buffer) != media::QrfRead::kOk) break;
        if (buffer.size() < length) abort();
        frames.push_back(Frame{qrf::FrameType(h.word), qrf::FrameIsKey(h.word), h.time,
                               std::vector<uint8_t>(buffer.begin(), buffer.begin() + length)});
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (8u << 20) || !input.Hold(data, size)) return 0;

    media::QrfInput file;
    if (!file.Open(input.c_str())) return 0;
    if (file.Size() != size) abort();
    qrf::QrfStreamDesc second{}, video{};
    uint64_t consumed = 0;
    const bool legal = file.ReadHeader(media::QrfDescriptorChoice::kSecond, &second, &consumed);
    if (legal && (consumed < media::QrfInput::kHeaderSize || consumed > size)) abort();
    // Every descriptor is read for the last video one: it needs at least the bytes of the second.
    if (file.ReadHeader(media::QrfDescriptorChoice::kLastVideo, &video, &consumed) && !legal) abort();
    const std::vector<Frame> frames = ReadAll(file, true);

    // Pictures, audio and stream headers written again; the input's own index is the writer's to make.
    media::QrfOutput writer;
    if (!writer.Create(output.c_str(), true)) return 0;
    std::vector<const Frame*> kept;
    for (const Frame& frame : frames) {
        if (frame.type == qrf::kFrameIndex) continue;
        if (frame.type == qrf::kFrameVideo && !writer.HeaderWritten()) {
            if (!writer.WriteHeader({video.codec, video.width, video.height, video.frameRate})) abort();
        }
        if (writer.WriteFrame(frame.type, frame.key, frame.payload.data(), uint32_t(frame.payload.size()),
                              frame.time) != media::QrfWrite::kOk)
            abort();
        kept.push_back(&frame);
    }
    const bool header = writer.HeaderWritten();
    if (!writer.Close(true)) abort();
    if (!header) return 0;  // without a picture the header stays blank

    media::QrfInput again;
    if (!again.Open(output.c_str())) abort();
    qrf::QrfStreamDesc desc{};
    if (!again.ReadHeader(media::QrfDescriptorChoice::kSecond, &desc, &consumed) || desc.codec != video.codec)
        abort();
    // The writer's frames follow its header (the search could be fooled by a descriptor that
    // reads like a frame header).
    if (consumed != media::QrfInput::kHeaderSize) abort();
    const std::vector<Frame> back = ReadAll(again, false);
    if (back.size() < kept.size()) abort();
    bool anyKey = false;
    for (size_t i = 0; i < kept.size(); ++i) {
        const Frame& a = *kept[i];
        const Frame& b = back[i];
        const bool key = a.key && a.type == qrf::kFrameVideo;  // only pictures are key frames
        anyKey |= key;
        if (a.type != b.type || key != b.key || a.time != b.time || a.payload != b.payload) abort();
    }
    // The index follows when there was a key picture, and nothing else.
    if (back.size() != kept.size() + (anyKey ? 1 : 0)) abort();
    if (anyKey && back.back().type != qrf::kFrameIndex) abort();
    return 0;
}
