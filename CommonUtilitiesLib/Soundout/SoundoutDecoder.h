#pragma once
// One port's decoding: AAC blocks decoded by libavcodec and converted by libswresample into
// 16-bit stereo samples at the output rate, in a buffer of the port's own. Used by the port's
// play thread only (and by the fuzz target).
#include <cstdint>
#include <functional>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace soundout {

class SoundoutDecoder {
public:
    static constexpr int kPcmBytes = 384000;
    static constexpr int kBytesPerSample = 4;  // 16-bit stereo

    SoundoutDecoder() = default;
    ~SoundoutDecoder();
    SoundoutDecoder(const SoundoutDecoder&) = delete;
    SoundoutDecoder& operator=(const SoundoutDecoder&) = delete;

    // The packet, frame and sample buffer; false when FFmpeg cannot allocate one of them.
    bool Allocate();
    // SOUNDOUT_OK, or SOUNDOUT_ERR_DECODER for a codec other than AAC or a decoder that does not
    // open.
    int Open(int codec, int sampleRate, int channels);
    void Close();
    int OutputRate() const { return m_outputRate; }
    const uint8_t* Pcm() const { return m_pcm; }

    // Decodes one block. For every frame that converts to samples, the samples are put at the
    // start of Pcm() and onSamples(bytes) is called; it returns false to stop. Errors drop the
    // block. Returns false when onSamples asked to stop.
    bool Decode(const char* data, int length, const std::function<bool(int bytes)>& onSamples);

private:
    struct Resampler;
    bool Convert(const std::function<bool(int bytes)>& onSamples);

    AVCodecContext* m_decoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    uint8_t* m_pcm = nullptr;
    Resampler* m_resampler = nullptr;
    int m_outputRate = 0;
};

// Traces on standard output while tracing is on (Soundout_EnableLog).
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace soundout
