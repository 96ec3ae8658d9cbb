/*
 * Cuts a byte stream into H.264 frames with libavcodec's parser. Input appends bytes to a buffer
 * and Next feeds them to the parser until a frame comes out, so callers repeat Next until it
 * returns NEED_DATA. An empty Input sets a flag that makes Next flush the parser once the buffer
 * is used up.
 */
#include "FrameSplitter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>

namespace zvkit {

FrameSplitter::FrameSplitter(size_t capacity) : capacity_(capacity) {
    context_ = avcodec_alloc_context3(nullptr);
    ResetParser();
}

FrameSplitter::~FrameSplitter() {
    av_parser_close(parser_);
    avcodec_free_context(&context_);
}

// The frame index is kept; only the parser's state and the byte count start anew.
bool FrameSplitter::ResetParser() {
    av_parser_close(parser_);
    parser_ = av_parser_init(AV_CODEC_ID_H264);
    sinceFrame_ = 0;
    return parser_ != nullptr;
}

bool FrameSplitter::Input(const uint8_t* data, int length) {
    if (length < 0 || (!data && length > 0)) return false;
    if (length == 0) {
        endOfStream_ = true;
        return true;
    }
    const size_t n = static_cast<size_t>(length);
    // The capacity applies only while unparsed bytes wait; an empty buffer takes a block of any
    // size.
    if (end_ > begin_ && end_ - begin_ + n > capacity_) return false;
    if (begin_ > 0) {  // keep only the unparsed part
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    buffer_.resize(end_ + n + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(buffer_.data() + end_, data, n);
    end_ += n;
    // libavcodec may read beyond the end of its input, so zeroed padding must follow the data.
    std::memset(buffer_.data() + end_, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return true;
}

FrameSplitter::Result FrameSplitter::Take(const uint8_t* data, int size, Frame& out) {
    // Copied because the parser's output may lie in memory that the next parse or Input changes.
    frame_.assign(data, data + size);
    // The key flag as libavformat sets it for a parsed packet.
    const bool key =
        parser_->key_frame == 1 || (parser_->key_frame == -1 && parser_->pict_type == AV_PICTURE_TYPE_I);
    // The parser gives the stream's time scale over its tick: two ticks make a frame in H.264.
    const int64_t num = context_->framerate.num, den = context_->framerate.den;
    // Halves the rate and rounds to nearest: 50/1 gives 51/2 = 25, and 60000/1001 gives 61001/2002
    // = 30.
    const int frameRate =
        num > 0 && den > 0 ? static_cast<int>(std::min<int64_t>((num + den) / (2 * den), INT32_MAX)) : 0;
    out = {frame_.data(), size, key, frames_++, frameRate};
    sinceFrame_ = 0;
    return FRAME;
}

FrameSplitter::Result FrameSplitter::Next(Frame& out) {
    if (!Ready()) return NEED_DATA;
    while (begin_ < end_) {
        uint8_t* data = nullptr;
        int size = 0;
        const int left = static_cast<int>(end_ - begin_);
        const int used = av_parser_parse2(parser_, context_, &data, &size, buffer_.data() + begin_, left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) {
            Clear();
            return OVERFLOW;
        }
        begin_ += static_cast<size_t>(used);
        sinceFrame_ += static_cast<size_t>(used);
        if (size > 0) return Take(data, size, out);
        // Bounds what the parser gathers when no frame is completed.
        if (sinceFrame_ > kFrameLimit) {
            Clear();
            return OVERFLOW;
        }
        // Without progress or a frame the loop would not end; the remaining bytes are dropped.
        if (used == 0) break;
    }
    begin_ = end_ = 0;
    if (endOfStream_) {
        endOfStream_ = false;
        uint8_t* data = nullptr;
        int size = 0;
        // Null input makes the parser release the frame it still holds.
        av_parser_parse2(parser_, context_, &data, &size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (size > 0) {
            Result r = Take(data, size, out);
            ResetParser();  // the parser is spent after its flush
            return r;
        }
        ResetParser();
    }
    return NEED_DATA;
}

void FrameSplitter::Clear() {
    begin_ = end_ = 0;
    endOfStream_ = false;
    ResetParser();
}

}  // namespace zvkit
