#include "MockH264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>

namespace hwmock {

namespace {

bool StartsAccessUnit(int type) {
    return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
}

// Next 00 00 01 at or after `from`; `size` when there is none.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return size;
}

class Bits {
public:
    Bits(const uint8_t* data, size_t size) {
        // Drop the emulation-prevention bytes first.
        int zeros = 0;
        for (size_t i = 0; i < size; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes_.push_back(data[i]);
        }
    }
    uint32_t U(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= bytes_.size() * 8) {
                bad_ = true;
                return v;
            }
            v = (v << 1) | ((bytes_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
            ++pos_;
        }
        return v;
    }
    uint32_t Ue() {
        int zeros = 0;
        while (U(1) == 0) {
            if (bad_ || ++zeros > 31) {
                bad_ = true;
                return 0;
            }
        }
        return ((1u << zeros) - 1) + U(zeros);
    }
    int32_t Se() {
        const uint32_t k = Ue();
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    bool bad() const { return bad_; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
    bool bad_ = false;
};

}  // namespace

size_t CompleteAccessUnit(const uint8_t* data, size_t size) {
    bool sliceSeen = false;
    for (size_t code = NextStartCode(data, size, 0); code < size;
         code = NextStartCode(data, size, code + 3)) {
        const size_t header = code + 3;
        if (header >= size) return 0;
        const size_t codeStart = (code > 0 && data[code - 1] == 0) ? code - 1 : code;
        const int type = data[header] & 0x1f;
        if (type == 1 || type == 5) {
            if (header + 1 >= size) return 0;
            const bool firstSlice = (data[header + 1] & 0x80) != 0;  // first_mb_in_slice == 0
            if (firstSlice && sliceSeen) return codeStart;
            sliceSeen = true;
        } else if (StartsAccessUnit(type)) {
            if (sliceSeen) return codeStart;
        } else if ((type == 10 || type == 11) && sliceSeen) {
            return header + 1;
        }
    }
    return 0;
}

size_t FindNal(const uint8_t* data, size_t size, int type) {
    for (size_t code = NextStartCode(data, size, 0); code < size;
         code = NextStartCode(data, size, code + 3)) {
        if (code + 3 < size && (data[code + 3] & 0x1f) == type)
            return (code > 0 && data[code - 1] == 0) ? code - 1 : code;
    }
    return size;
}

bool ReadSpsGeometry(const uint8_t* nal, size_t size, SpsGeometry* g) {
    if (size < 4) return false;
    Bits b(nal + 1, size - 1);
    const uint32_t profile = b.U(8);
    b.U(16);
    b.Ue();
    uint32_t chromaFormat = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
        profile == 83 || profile == 86 || profile == 118 || profile == 128) {
        chromaFormat = b.Ue();
        if (chromaFormat == 3) b.U(1);
        b.Ue();
        b.Ue();
        b.U(1);
        if (b.U(1)) {
            for (int i = 0; i < (chromaFormat == 3 ? 12 : 8); ++i) {
                if (!b.U(1)) continue;
                int last = 8;
                int next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && next != 0; ++j) {
                    next = (last + b.Se() + 256) % 256;
                    if (next != 0) last = next;
                }
            }
        }
    }
    b.Ue();
    const uint32_t pocType = b.Ue();
    if (pocType == 0) {
        b.Ue();
    } else if (pocType == 1) {
        b.U(1);
        b.Se();
        b.Se();
        const uint32_t cycle = b.Ue();
        for (uint32_t i = 0; i < cycle && !b.bad(); ++i) b.Se();
    }
    g->numRefFrames = static_cast<int>(b.Ue());
    b.U(1);
    const uint32_t widthMbs = b.Ue() + 1;
    const uint32_t heightUnits = b.Ue() + 1;
    g->frameMbsOnly = b.U(1) != 0;
    if (!g->frameMbsOnly) b.U(1);
    b.U(1);
    const int cropUnitX = chromaFormat == 0 ? 1 : 2;
    const int cropUnitY = (chromaFormat == 1 ? 2 : 1) * (g->frameMbsOnly ? 1 : 2);
    uint32_t crop[4] = {};  // left, right, top, bottom in crop units
    if (b.U(1)) {
        for (uint32_t& c : crop) c = b.Ue();
    }
    if (b.U(1)) {  // VUI: only the timing is wanted
        if (b.U(1) && b.U(8) == 255) b.U(32);
        if (b.U(1)) b.U(1);
        if (b.U(1)) {
            b.U(4);
            if (b.U(1)) b.U(24);
        }
        if (b.U(1)) {
            b.Ue();
            b.Ue();
        }
        if (b.U(1)) {
            g->numUnitsInTick = b.U(32);
            g->timeScale = b.U(32);
        }
    }
    if (b.bad() || widthMbs > 512 || heightUnits > 512) return false;
    g->codedWidth = static_cast<int>(widthMbs) * 16;
    g->codedHeight = static_cast<int>(heightUnits) * 16 * (g->frameMbsOnly ? 1 : 2);
    // A crop that leaves no picture is a broken header, refused as the SDK refuses it.
    if ((uint64_t(crop[0]) + crop[1]) * cropUnitX >= uint64_t(g->codedWidth) ||
        (uint64_t(crop[2]) + crop[3]) * cropUnitY >= uint64_t(g->codedHeight)) {
        return false;
    }
    g->cropLeft = static_cast<int>(crop[0]) * cropUnitX;
    g->cropRight = static_cast<int>(crop[1]) * cropUnitX;
    g->cropTop = static_cast<int>(crop[2]) * cropUnitY;
    g->cropBottom = static_cast<int>(crop[3]) * cropUnitY;
    return true;
}

AvcDecoder::~AvcDecoder() {
    Close();
}

bool AvcDecoder::Open(bool uncropped) {
    Close();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return false;
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!context_ || !packet_) {
        Close();
        return false;
    }
    context_->thread_count = 1;
    context_->apply_cropping = uncropped ? 0 : 1;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        Close();
        return false;
    }
    return true;
}

void AvcDecoder::Close() {
    if (context_) avcodec_free_context(&context_);
    if (packet_) av_packet_free(&packet_);
}

bool AvcDecoder::Decode(const uint8_t* data, size_t size, std::vector<AVFrame*>* pictures) {
    if (!context_) return false;
    if (av_new_packet(packet_, static_cast<int>(size)) < 0) return false;
    std::memcpy(packet_->data, data, size);
    const int sent = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (sent < 0) return false;
    for (;;) {
        AVFrame* frame = av_frame_alloc();
        if (!frame) return false;
        if (avcodec_receive_frame(context_, frame) < 0) {
            av_frame_free(&frame);
            return true;
        }
        pictures->push_back(frame);
    }
}

bool AvcDecoder::Drain(std::vector<AVFrame*>* pictures) {
    if (!context_) return false;
    if (avcodec_send_packet(context_, nullptr) < 0) return false;
    for (;;) {
        AVFrame* frame = av_frame_alloc();
        if (!frame) return false;
        if (avcodec_receive_frame(context_, frame) < 0) {
            av_frame_free(&frame);
            break;
        }
        pictures->push_back(frame);
    }
    avcodec_flush_buffers(context_);
    return true;
}

void WriteNv12(const AVFrame* picture, uint8_t* luma, uint8_t* chroma, int pitch, int rows) {
    const int width = std::min(picture->width, pitch);
    const int height = std::min(picture->height, rows);
    for (int y = 0; y < height; ++y) {
        std::memcpy(luma + static_cast<size_t>(y) * pitch,
                    picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0],
                    static_cast<size_t>(width));
    }
    for (int y = 0; y < height / 2; ++y) {
        const uint8_t* u = picture->data[1] + static_cast<ptrdiff_t>(y) * picture->linesize[1];
        const uint8_t* v = picture->data[2] + static_cast<ptrdiff_t>(y) * picture->linesize[2];
        uint8_t* row = chroma + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width / 2; ++x) {
            row[2 * x] = u[x];
            row[2 * x + 1] = v[x];
        }
    }
}

}  // namespace hwmock
