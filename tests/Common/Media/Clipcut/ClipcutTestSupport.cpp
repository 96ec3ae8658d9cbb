/*
 * Makes the input data for the clip tests: AVI files and H.264 access units from the avitest
 * helpers, and QRF files as byte strings built in memory. Clip and H264Units keep their results in
 * static maps guarded by one mutex. They return references into those maps, which stay valid
 * because no entry is erased and std::map does not move its nodes. QrfPictures turns access units
 * into frames that QrfFile then joins with stream descriptors and, if asked, an index.
 */
#include "ClipcutTestSupport.h"

#include "AviTestMedia.h"
#include "QrfFormat.h"
#include "zv_test_support.h"

#include <map>
#include <mutex>

namespace cctest {
namespace {

zvtest::TempDir& MediaDir() {
    static zvtest::TempDir dir;
    return dir;
}

std::mutex mediaLock;

}  // namespace

// The name is both cache key and file name, so each setting that changes the ffmpeg arguments must
// be part of it; the defaults give "160x120-25-25-h264.avi". The lock is held while the clip is
// made, so threads asking for the same clip wait for one run.
const std::string& Clip(const ClipSpec& spec) {
    static std::map<std::string, std::string> made;
    const std::string name = spec.size + "-" + std::to_string(spec.frames) + "-" + std::to_string(spec.rate) +
                             (spec.xvid ? "-xvid" : "-h264") + (spec.audio ? "-" + spec.audioCodec : "") +
                             ".avi";
    std::lock_guard<std::mutex> g(mediaLock);
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    const std::string path = MediaDir().File(name);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc=size=" + spec.size + ":rate=" + std::to_string(spec.rate)};
    if (spec.audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000"});
    // ffmpeg applies options to the next file named, so these output options must follow every
    // input. The test sources have no end of their own: the frame count stops the picture and
    // -shortest stops the sound with it.
    args.insert(args.end(), {"-frames:v", std::to_string(spec.frames)});
    if (spec.xvid) {
        args.insert(args.end(), {"-c:v", "mpeg4", "-vtag", "XVID", "-g", "25"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0"});
    }
    if (spec.audio) args.insert(args.end(), {"-c:a", spec.audioCodec, "-shortest"});
    args.push_back(path);
    avitest::MakeMedia(args);
    return made.emplace(name, path).first->second;
}

const std::vector<std::string>& H264Units(const std::string& size, int frames) {
    static std::map<std::string, std::vector<std::string>> made;
    const std::string name = size + "-" + std::to_string(frames);
    {
        std::lock_guard<std::mutex> g(mediaLock);
        auto it = made.find(name);
        if (it != made.end()) return it->second;
    }
    const std::string clip = avitest::MakeH264Clip(MediaDir().path(), "units-" + name, size, frames);
    std::vector<std::string> units = avitest::AccessUnits(clip);
    // The lock was released while the units were made. If another thread has stored the same name
    // by now, emplace keeps that entry and returns it.
    std::lock_guard<std::mutex> g(mediaLock);
    return made.emplace(name, std::move(units)).first->second;
}

std::string QrfFile(const std::vector<QrfStream>& streams, const std::vector<QrfPiece>& frames,
                    bool withIndex, uint8_t version) {
    using namespace qrf;
    // The second field counts 24 bytes plus 16 for each descriptor: 40 for one stream, 56 for two.
    const QrfFileHeader fh{
        kFileMagic, uint16_t(24 + 16 * streams.size()), version, uint8_t(streams.size()), {}};
    std::string out(reinterpret_cast<const char*>(&fh), sizeof fh);
    for (const QrfStream& s : streams) {
        const QrfStreamDesc d{s.kind, s.codec, s.width, s.height, s.rate, s.fraction, 0};
        out.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
    std::string index;
    for (const QrfPiece& f : frames) {
        if (f.type == kFrameVideo && f.key) {
            // Taken before the frame is appended, so out.size() is the offset of this frame's
            // header from the start of the file.
            const QrfIndexEntry e{f.time, uint32_t(out.size())};
            index.append(reinterpret_cast<const char*>(&e), sizeof e);
        }
        const QrfFrameHeader h{kFrameMarker, FrameWord(f.type, f.key, uint32_t(f.payload.size())), f.time};
        out.append(reinterpret_cast<const char*>(&h), sizeof h);
        out += f.payload;
    }
    if (withIndex && !index.empty()) {
        // The 12 extra bytes are the four letters before the entries and the trailer after them.
        // Without a key picture there is no index frame, even when one was asked for.
        const QrfFrameHeader h{kFrameMarker, FrameWord(kFrameIndex, false, uint32_t(index.size() + 12)), 0};
        out.append(reinterpret_cast<const char*>(&h), sizeof h);
        // Built after the header is appended and before the letters, so it holds the offset at
        // which the index payload begins.
        const QrfIndexTrailer tail{uint32_t(out.size()), kIndexEnd};
        out += "qibg" + index;
        out.append(reinterpret_cast<const char*>(&tail), sizeof tail);
    }
    return out;
}

// Integer division gives all pictures of one second the same stamp: at rate 25 from 1000, pictures
// 0 to 24 get 1000 and picture 25 gets 1001. The rate must not be 0.
std::vector<QrfPiece> QrfPictures(const std::vector<std::string>& units, int rate, uint32_t firstTime) {
    std::vector<QrfPiece> pieces;
    for (size_t i = 0; i < units.size(); ++i) {
        // An IDR slice (NAL type 5) after the start code and any parameter sets marks a key picture.
        const bool key = units[i].find(std::string("\0\0\1\x65", 4)) != std::string::npos;
        pieces.push_back({qrf::kFrameVideo, key, firstTime + uint32_t(i) / uint32_t(rate), units[i]});
    }
    return pieces;
}

}  // namespace cctest
