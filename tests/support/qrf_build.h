#pragma once
// QRF recordings made for tests: a one-stream file from frames (with or without its key-frame index
// frame), and the frames of a raw MPEG-4 video stream as ffmpeg writes it (-f m4v). Needs the
// client's QRF records (include root Vmsclient/).
#include <cstdint>
#include <string>
#include <vector>

#include "QrfFormat.h"

namespace qrfbuild {

struct Frame {
    uint32_t type;  // qrf::kFrame*
    bool key;
    uint32_t time;  // seconds
    std::string payload;
};

// The one video stream of a file.
struct Stream {
    uint32_t codec = 16;  // StreamTypeCode: MPEG-4
    uint16_t width = 160;
    uint16_t height = 120;
    uint8_t frameRate = 25;
    uint8_t fraction = 0;  // the decimal digits after the frame rate's point
};

template <typename T>
void Append(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The "ZVSH" stream header record that the MPEG-4 decoders take first.
inline std::string StreamHeader(int width, int height, int codec = 16) {
    const int32_t h[11] = {0, 44, codec, width, height, 25, -1, 0, 0, 0, 0};
    std::string s(reinterpret_cast<const char*>(h), sizeof h);
    s.replace(0, 4, "ZVSH");
    return s;
}

inline std::string BuildQrf(const std::vector<Frame>& frames, bool indexed, const Stream& stream = {}) {
    std::string out;
    qrf::QrfFileHeader h{};
    h.magic = qrf::kFileMagic;
    h.headerLength = 40;
    h.version = qrf::kVersion;
    h.streamCount = 1;
    Append(out, h);
    Append(out, qrf::QrfStreamDesc{qrf::kStreamVideo, stream.codec, stream.width, stream.height,
                                   stream.frameRate, stream.fraction, 0});
    std::vector<qrf::QrfIndexEntry> index;
    for (const Frame& f : frames) {
        if (f.type == qrf::kFrameVideo && f.key) index.push_back({f.time, uint32_t(out.size())});
        Append(out, qrf::QrfFrameHeader{qrf::kFrameMarker,
                                        qrf::FrameWord(f.type, f.key, uint32_t(f.payload.size())), f.time});
        out += f.payload;
    }
    if (indexed && !index.empty()) {
        Append(out, qrf::QrfFrameHeader{
                        qrf::kFrameMarker,
                        qrf::FrameWord(qrf::kFrameIndex, false, uint32_t(8 * index.size() + 12)), 0});
        const uint32_t begin = uint32_t(out.size());
        Append(out, qrf::kIndexBegin);
        for (const auto& e : index) Append(out, e);
        Append(out, qrf::QrfIndexTrailer{begin, qrf::kIndexEnd});
    }
    return out;
}

// Splits a raw MPEG-4 video stream into frames: a frame ends where a new header or VOP starts after
// its own VOP, and the VOP type after the start code says whether it is an I-VOP. Frame i is
// stamped 1000 + i / fps seconds.
inline std::vector<Frame> SplitM4v(const std::string& s, double fps = 25) {
    std::vector<Frame> frames;
    size_t start = 0;
    bool haveVop = false;
    bool key = false;
    auto flush = [&](size_t end) {
        frames.push_back({qrf::kFrameVideo, key, uint32_t(1000 + double(frames.size()) / fps),
                          s.substr(start, end - start)});
        start = end;
        haveVop = false;
    };
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        const uint8_t code = uint8_t(s[i + 3]);
        if (haveVop && (code == 0xB6 || code == 0xB0 || code == 0xB3 || code <= 0x2F || code == 0xB5))
            flush(i);
        if (code == 0xB6) {
            haveVop = true;
            key = (uint8_t(s[i + 4]) >> 6) == 0;
        }
    }
    if (haveVop) flush(s.size());
    return frames;
}

}  // namespace qrfbuild
