#pragma once
// The frame cutter of the stream-parser stand-ins: H.264 elementary-stream bytes in, whole frames
// out, cut by libavcodec's parser. An empty input marks the end of the stream, so that the last
// frame, which the parser holds until the next one starts, comes out too.
#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecParserContext;
struct AVCodecContext;

namespace zvkit {

class FrameSplitter {
public:
    // capacity: bytes that may wait unparsed (a block is always taken into an empty buffer).
    explicit FrameSplitter(size_t capacity);
    ~FrameSplitter();
    FrameSplitter(const FrameSplitter&) = delete;
    FrameSplitter& operator=(const FrameSplitter&) = delete;

    bool Ready() const { return parser_ && context_; }
    // False for a negative length, null data with a length, or a buffer over its capacity.
    bool Input(const uint8_t* data, int length);

    struct Frame {
        const uint8_t* data;  // valid until the next call
        int length;
        bool key;
        int64_t index;  // frames cut before this one
        int frameRate;  // from the stream's parameter sets; 0 while unknown
    };
    enum Result { FRAME, NEED_DATA, OVERFLOW };
    // OVERFLOW: no frame start within the frame limit; what was held is dropped.
    Result Next(Frame& out);
    // Drops held bytes and the partial frame.
    void Clear();

    static constexpr size_t kFrameLimit = 16u << 20;

private:
    bool ResetParser();
    Result Take(const uint8_t* data, int size, Frame& out);

    size_t capacity_;
    AVCodecParserContext* parser_ = nullptr;
    AVCodecContext* context_ = nullptr;
    std::vector<uint8_t> buffer_;  // unparsed bytes from begin_ to end_, zero padding after
    size_t begin_ = 0;
    size_t end_ = 0;
    bool endOfStream_ = false;
    size_t sinceFrame_ = 0;  // bytes parsed since the last frame came out
    std::vector<uint8_t> frame_;
    int64_t frames_ = 0;
};

}  // namespace zvkit
