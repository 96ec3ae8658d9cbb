#pragma once
// What the driver doubles share: access-unit framing of an Annex B stream, a libavcodec H.264
// decoder, and a small SPS reader for the picture geometry.
#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace hwmock {

// Length of the first complete access unit at the start of the data: it ends where the next one
// begins (a first slice, SPS, PPS, SEI or delimiter after a slice) or after an end-of-sequence or
// end-of-stream NAL. 0 while the data holds no complete access unit.
size_t CompleteAccessUnit(const uint8_t* data, size_t size);

// Offset of the first start code followed by a NAL of `type`, or `size` when there is none.
size_t FindNal(const uint8_t* data, size_t size, int type);

struct SpsGeometry {
    int codedWidth = 0;   // macroblocks * 16
    int codedHeight = 0;  // map units * 16, doubled for field coding
    int cropLeft = 0;
    int cropRight = 0;
    int cropTop = 0;
    int cropBottom = 0;
    bool frameMbsOnly = true;
    int numRefFrames = 0;
    uint32_t numUnitsInTick = 0;
    uint32_t timeScale = 0;
};

// Reads the geometry from an SPS NAL (starting at its NAL header byte).
bool ReadSpsGeometry(const uint8_t* nal, size_t size, SpsGeometry* geometry);

// Pictures out of libavcodec, one access unit at a time, single-threaded.
class AvcDecoder {
public:
    AvcDecoder() = default;
    ~AvcDecoder();
    AvcDecoder(const AvcDecoder&) = delete;
    AvcDecoder& operator=(const AvcDecoder&) = delete;

    // `uncropped`: pictures keep the coded size (as a hardware surface does).
    bool Open(bool uncropped);
    void Close();
    // Appends the pictures the access unit completes; the caller frees them with av_frame_free.
    bool Decode(const uint8_t* data, size_t size, std::vector<AVFrame*>* pictures);
    // Appends the pictures held back for reordering; the decoder then takes a new stream.
    bool Drain(std::vector<AVFrame*>* pictures);

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
};

// Writes a yuv420p picture as NV12 rows of `pitch` bytes: at most `rows` luma rows at `luma` and
// half as many interleaved chroma rows at `chroma`. Rows and columns beyond the picture stay as
// they were.
void WriteNv12(const AVFrame* picture, uint8_t* luma, uint8_t* chroma, int pitch, int rows);

}  // namespace hwmock
