// The AVI kit's reader on arbitrary bytes, read as the recording libraries read it: every picture
// and the sound of each, piece by piece, with pictures read between the pieces or not.
//
// The first byte chooses how: bit 0 reads each frame's picture between its audio pieces (else
// before them), bit 1 asks each piece's size first, bit 2 builds the AVI with the kit's writer from
// the rest (else the rest is the file), bits 4-7 the audio buffer size. A built AVI (MPEG-4 pictures,
// which the muxer takes as they are) has long sound, chunks repeated past the reader's piece size,
// so that the cut of pieces on ADTS frames and PCM blocks runs on these bytes; its sound must read
// back whole and in order.
#include "FuzzQuiet.h"
#include "FuzzTempFile.h"
#include "avilib.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const mediafuzz::TempFile input("fuzz_avikit_read.avi");

constexpr long kFrameCap = 1 << 20;
constexpr int kFramesRead = 4096;
constexpr size_t kMaxChunk = 3u << 19;  // a built audio chunk grows to at most 1.5 MiB
constexpr size_t kMinPiece = 1u << 19;  // "about a MiB": a piece cut short by a unit's end still holds this

// Builds an AVI from: a format byte (bits 0-1: 0 PCM, 1 AAC, 2 MP3; for PCM bit 2 two channels,
// bit 4 16 bits, bit 5 eight channels of 32 bits at 96 kHz, sound fast enough that a MiB before the
// first picture is still read in file order),
// then records of a kind byte (bit 0: audio; video with bit 1 for a key frame), a 16-bit length,
// the bytes and, for audio, a repeat byte: the bytes repeated to 8 KiB times it.
// Returns the sound written, in order.
bool Build(const uint8_t* data, size_t size, std::string* sound, int* blockAlign) {
    if (size < 1) return false;
    avi_t* avi = AVI_open_output_file(input.c_str());
    if (!avi) return false;
    const int format = data[0] & 3;
    const bool fast = format == 0 && (data[0] & 0x20);
    const int channels = fast ? 8 : 1 + ((data[0] >> 2) & 1);
    const int bits = fast ? 32 : (data[0] & 0x10) ? 16 : 8;
    *blockAlign = format == 0 ? channels * bits / 8 : 0;
    bool ok = AVI_set_video(avi, 32, 32, 10, "XVID") == 0;
    if (format == 0) ok = ok && AVI_set_audio(avi, channels, fast ? 96000 : 8000, bits, 1, 0) == 0;
    if (format == 1) ok = ok && AVI_set_audio(avi, channels, 8000, 16, 0xFF, 32) == 0;
    if (format >= 2) ok = ok && AVI_set_audio(avi, channels, 8000, 0, 0x55, 32) == 0;
    size_t at = 1;
    size_t total = 0;
    while (ok && at + 3 <= size && total < (6u << 20)) {
        const uint8_t kind = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        length = std::min(length, size - at);
        std::string bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        if (kind & 1) {
            const size_t target = at < size ? std::min(size_t(data[at++]) * 8192, kMaxChunk) : 0;
            if (bytes.empty()) continue;
            std::string chunk = bytes;
            while (chunk.size() + bytes.size() <= target) chunk += bytes;
            ok = AVI_write_audio(avi, chunk.data(), static_cast<long>(chunk.size())) == 0;
            *sound += chunk;
            total += chunk.size();
        } else {
            ok = AVI_write_frame(avi, bytes.data(), static_cast<long>(bytes.size()), (kind & 2) != 0) == 0;
            total += bytes.size();
        }
    }
    return AVI_close(avi) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (2u << 20)) return 0;
    const uint8_t selector = data[0];
    const bool built = (selector & 4) != 0;
    std::string written;
    int blockAlign = 0;
    if (built) {
        if (!Build(data + 1, size - 1, &written, &blockAlign)) return 0;
    } else if (!input.Hold(data + 1, size - 1)) {
        return 0;
    }

    // Raw AAC read as ADTS grows by a header a packet.
    const size_t fileBytes = (built ? written.size() + size : size) * 2;
    avi_t* avi = AVI_open_input_file(input.c_str(), 1);
    if (!avi) {
        if (built) abort();  // the kit's own file must open
        return 0;
    }
    const long frames = AVI_video_frames(avi);
    if (frames < 0 || frames > kFrameCap) abort();
    std::vector<char> picture(64 << 10);
    // A small buffer makes long sound fail to read (and leave its position); a large one reads it.
    std::vector<char> audio((selector >> 4) == 0 ? size_t(4) << 20 : size_t(selector >> 4) << 12);
    std::string sound;
    bool audioFailed = false;
    const auto readPicture = [&] {
        int key = 0;
        const long got = AVI_read_frame(avi, picture.data(), static_cast<long>(picture.size()), &key);
        if (got > static_cast<long>(picture.size())) abort();
    };
    for (long frame = 0; frame < frames && frame < kFramesRead; ++frame) {
        if (!(selector & 1)) readPicture();
        // Each piece is a call, and each but a frame's last holds about a MiB: the pieces of a
        // frame are bounded by the file's size.
        for (size_t piece = 0;; ++piece) {
            if (piece > fileBytes / kMinPiece + 2) abort();
            long asked = -2;
            if (selector & 2) asked = AVI_read_audio(avi, nullptr, 0);
            const long got = AVI_read_audio(avi, audio.data(), static_cast<long>(audio.size()));
            if (got < 0) {
                if (AVI_errno != AVI_ERR_BUFFER && AVI_errno != AVI_ERR_READ && AVI_errno != AVI_ERR_NO_MEM) abort();
                audioFailed = true;
                // The position stays: the rest of this frame's sound is not read.
                AVI_set_video_position(avi, frame + 1 < frames ? frame + 1 : frame);
                break;
            }
            if (got > static_cast<long>(audio.size()) || (asked != -2 && asked != got)) abort();
            const bool more = AVI_audio_pending(avi) != 0;
            // A piece that is not the frame's last ends on a whole PCM block, and is not small.
            if (more && blockAlign > 1 && got % blockAlign != 0) abort();
            if (more && got < static_cast<long>(kMinPiece)) abort();
            sound.append(audio.data(), static_cast<size_t>(got));
            if (!more) break;
            if (selector & 1) readPicture();
        }
        if (selector & 1 && !AVI_audio_pending(avi)) readPicture();
    }
    // What the kit wrote reads back whole and in order, when every frame was read (sound goes with
    // pictures: a file without one has none to read).
    if (built && frames > 0 && !audioFailed && frames <= kFramesRead && sound != written) abort();
    AVI_close(avi);
    return 0;
}
