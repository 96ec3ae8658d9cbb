#pragma once
// The AVI writer under both kit shapes: libavformat's AVI muxer, fed chunk by chunk in the order
// the caller writes them. The streams are fixed when the first chunk is written (or at close), as
// the muxer writes the stream headers first; the index and the counts are written at close.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVPacket;

namespace avikit {

// Result of the writer's and reader's calls; the shapes map them onto their own codes.
enum class Status {
    kOk = 0,
    kOpen,      // the file could not be opened or created
    kRead,      // reading the file failed
    kWrite,     // writing failed
    kMemory,    // out of memory
    kNotAvi,    // not an AVI file
    kNoVideo,   // no video stream
    kBadArg,    // bad argument
    kBuffer,    // the caller's buffer is too small for the chunk
    kNoAudio,   // no audio stream
    kStarted,   // a format change after the first chunk was written
    kNoFormat,  // a stream without the format the call needs
};

struct VideoFormat {
    int width = 0;
    int height = 0;
    uint32_t fourcc = 0;  // biCompression, kept as given
    int bitCount = 0;     // 0: by the fourcc
    // Frame duration as scale / rate seconds.
    uint32_t rate = 25;
    uint32_t scale = 1;
    std::string name;  // stream name (strn), may be empty
    // Stream header fields that libavformat fills itself (the handler with the fourcc, the buffer
    // size with the largest chunk); written over them at close when not 0.
    uint32_t handler = 0;
    uint32_t suggestedBufferSize = 0;
};

struct AudioFormat {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    int formatTag = 0;   // WAVE format tag: 1 PCM, 0x55 MP3, ...
    int bitRate = 0;     // bits per second; 0 for PCM (computed)
    int blockAlign = 0;  // 0 for PCM (computed)
};

class AviWriter {
public:
    // Creates (truncates) the file at once, so that an unwritable path fails here.
    static std::unique_ptr<AviWriter> Create(const char* path, Status* status);
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    Status SetVideo(const VideoFormat& format);
    // The video rate as rate / scale frames a second, also once chunks were written: the frames keep
    // their places and their duration changes, written into the headers at close.
    Status SetVideoRate(uint32_t rate, uint32_t scale);
    Status SetAudio(const AudioFormat& format);
    bool HasVideo() const { return hasVideo_; }
    bool HasAudio() const { return hasAudio_; }
    bool Started() const { return started_; }

    // One video chunk at `position` (frames from the start; -1 = the next one). A position past
    // the next one leaves empty chunks in between; an earlier one is refused.
    Status WriteVideo(const void* data, size_t size, bool key, int64_t position = -1);
    Status WriteAudio(const void* data, size_t size);
    int64_t VideoFrames() const { return videoFrames_; }
    int64_t AudioBytes() const { return audioBytes_; }

    // Writes what is missing (headers, index) and closes the file. Without any stream nothing can
    // be described, and the file stays empty.
    Status Close();

private:
    AviWriter() = default;
    Status Start();
    // Writes the video stream header's handler and buffer size as given, and a rate set after the
    // headers were written (the main header's microseconds a frame, the stream's scale and rate).
    bool PatchVideoHeader() const;
    Status Write(int stream, const void* data, size_t size, bool key, int64_t pts);

    std::string path_;
    AVFormatContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    VideoFormat video_;
    // A rate set after the headers were written (video_ keeps the one the chunks are timed in).
    uint32_t laterRate_ = 0, laterScale_ = 0;
    AudioFormat audio_;
    bool hasVideo_ = false;
    bool hasAudio_ = false;
    bool started_ = false;
    bool failed_ = false;  // the header could not be written: nothing more is
    bool closed_ = false;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    int64_t videoFrames_ = 0;
    int64_t audioBytes_ = 0;
    int64_t audioChunks_ = 0;
};

// "H264" as the 32-bit little-endian code of a RIFF file.
constexpr uint32_t FourCC(const char text[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

}  // namespace avikit
