#pragma once
// Reading an AVI file through the AVI kit: the video's facts, and frame by frame the picture and
// the audio stored with it, into buffers that grow for a large chunk.
#include "avilib.h"

#include <cstdint>
#include <vector>

namespace media {

// The audio format of an AVI file, as the AVI kit reads and writes it.
struct AviAudioFormat {
    int channels = 0;
    long rate = 0;
    int bits = 0;
    int format = 0;
    long mp3rate = 0;
    bool operator==(const AviAudioFormat&) const = default;
};

class AviInput {
public:
    static constexpr long kFrameBuffer = 5242880;

    AviInput() = default;
    ~AviInput() { Close(); }
    AviInput(const AviInput&) = delete;
    AviInput& operator=(const AviInput&) = delete;

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return avi_ != nullptr; }

    // Whole frames per second: 0 for a file of fewer than one a second (its exact rate tells it),
    // 25 for a rate that is not usable.
    int FrameRate() const;
    // The rate as the header has it (30000/1001 as 29.97..., 1/2 as 0.5); 0 when it is not usable.
    double ExactFrameRate() const;
    int Width() const { return AVI_video_width(avi_); }
    int Height() const { return AVI_video_height(avi_); }
    const char* Compressor() const { return AVI_video_compressor(avi_); }
    long Frames() const { return AVI_video_frames(avi_); }
    // False without audio.
    bool Audio(AviAudioFormat* format) const;

    // Picture i into the buffer: its length (0 for a dropped frame, -1 when it cannot be read)
    // and key flag. A chunk larger than the buffer gets a buffer of its size, unless it claims
    // more than the whole file holds.
    long ReadFrame(long i, std::vector<uint8_t>& buffer, int* key);
    // The audio stored with the picture just read: its length, 0 for none, -1 when it cannot be
    // read. Long audio comes in pieces: while AudioPending, the next call reads the next piece of
    // the same picture's.
    long ReadAudio(std::vector<uint8_t>& buffer);
    // After a read answered -1: whether the file itself failed (a read error, or memory for a
    // chunk), so that nothing after it can be trusted, rather than one picture being unusable.
    static bool ReadBroke();
    bool AudioPending() const { return AVI_audio_pending(avi_) != 0; }

    // The reader's buffer: the usual frame buffer, or the open file's size when that is less (no
    // chunk is larger than the file, and a small file's read needs no large buffer cleared);
    // false without memory.
    bool PrepareBuffer(std::vector<uint8_t>& buffer) const;

private:
    void Fit(std::vector<uint8_t>& buffer, long size) const;

    avi_t* avi_ = nullptr;
    int64_t fileSize_ = 0;
};

}  // namespace media
