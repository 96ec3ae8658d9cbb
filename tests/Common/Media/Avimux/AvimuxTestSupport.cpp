/*
 * Builds H.264 and container bytes by hand and records what the library reports, so that tests can
 * control each field of their input. Parameter sets are assembled bit by bit and escaped, slices
 * are filler behind a real NAL header, and either can be wrapped as a JYRH frame or a program
 * stream pack before a handle feeds it in. The handle wrapper ties Create and Release to scope.
 * The two logs receive callbacks through a user value that carries the log's address, so a log
 * must outlive the callbacks that use it.
 */
#include "AvimuxTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace muxtest {
namespace {

class BitWriter {
public:
    void U(int n, uint64_t value) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((value >> i) & 1));
    }
    // Writes an unsigned Exp-Golomb code: n zeros, then value + 1 in n + 1 bits. For 119, value +
    // 1 is 120, which takes 7 bits, so 6 zeros come first and the code is 13 bits long. The 64-bit
    // sum keeps the largest 32-bit value from wrapping to 0.
    void Ue(uint32_t value) {
        const uint64_t v = static_cast<uint64_t>(value) + 1;
        int n = 0;
        while ((v >> n) > 1) ++n;
        U(n, 0);
        U(n + 1, v);
    }
    // The RBSP with its stop bit, emulation prevention applied.
    std::string Escaped() {
        std::vector<uint8_t> bits = bits_;
        bits.push_back(1);
        while (bits.size() % 8) bits.push_back(0);
        std::string out;
        int zeros = 0;
        for (size_t i = 0; i < bits.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t j = 0; j < 8; ++j) byte = static_cast<uint8_t>(byte << 1 | bits[i + j]);
            // After two zero bytes, a byte of 0 to 3 would look like a start code or an escape, so
            // a 3 goes in first: 00 00 01 becomes 00 00 03 01. A 32-bit tick of 1 can produce such
            // a run.
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(static_cast<char>(byte));
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<uint8_t> bits_;
};

const std::string kStartCode("\0\0\0\1", 4);

}  // namespace

Handle::Handle() {
    EXPECT_EQ(JyrTrans_Create(&handle_, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
}

Handle::~Handle() {
    // A failed Create is reported by the constructor but cannot stop it, so a negative handle is
    // skipped here.
    if (handle_ >= 0) {
        EXPECT_EQ(JyrTrans_Release(handle_), JYR_TRANS_OK);
    }
}

long Handle::Input(const std::string& bytes) {
    return JyrTrans_InputData(handle_, JYR_DATA_TYPE_STREAM,
                              reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                              static_cast<unsigned long>(bytes.size()));
}

// Sizes are in units of 16 pixels and must be at least 1, since they are stored minus one: 1920 is
// 120, stored as 119. Cropping stays off, so the coded size is a multiple of 16.
std::string Sps(int widthMbs, int heightMapUnits, bool timing, uint32_t unitsInTick, uint32_t timeScale) {
    BitWriter w;
    w.U(8, 66);  // baseline
    w.U(8, 0xC0);
    w.U(8, 40);
    w.Ue(0);  // seq_parameter_set_id
    w.Ue(0);  // log2_max_frame_num_minus4
    w.Ue(2);  // pic_order_cnt_type
    w.Ue(1);  // num_ref_frames
    w.U(1, 0);
    w.Ue(static_cast<uint32_t>(widthMbs - 1));
    w.Ue(static_cast<uint32_t>(heightMapUnits - 1));
    w.U(1, 1);  // frame_mbs_only_flag
    w.U(1, 1);  // direct_8x8_inference_flag
    w.U(1, 0);  // frame_cropping_flag
    w.U(1, timing ? 1 : 0);
    if (timing) {
        w.U(4, 0);  // aspect ratio, overscan, video signal, chroma location
        w.U(1, 1);
        w.U(32, unitsInTick);
        w.U(32, timeScale);
        w.U(1, 1);  // fixed_frame_rate_flag
        w.U(5, 0);  // no HRD, no pic_struct, no restrictions
    }
    return kStartCode + "\x67" + w.Escaped();
}

// Gives size bytes after the NAL header, for a size of at least 1. The filler stays within 0x40 to
// 0x7C, so it can never imitate a start code and needs no escaping.
std::string Slice(int nalType, size_t size) {
    std::string nal = kStartCode;
    nal.push_back(static_cast<char>(0x60 | nalType));
    nal.push_back(static_cast<char>(0x88));
    for (size_t i = 1; i < size; ++i) nal.push_back(static_cast<char>(0x40 + i % 61));
    return nal;
}

std::string JyrhFrame(const std::string& frame, uint32_t stamp1, uint32_t stamp2) {
    std::string out = "JYRH";
    // Both stamps are little-endian, making a 12-byte header with the tag: 40 is stored as 28 00
    // 00 00.
    for (uint32_t v : {stamp1, stamp2})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out + frame;
}

std::string PsPack(uint64_t scr, bool systemHeader, const std::string& video, const std::string& audio,
                   uint8_t videoId) {
    std::string out("\0\0\1\xBA", 4);
    // The clock value is spread over five bytes with marker bits between its parts: 3600 becomes
    // 44 00 04 70 84.
    const uint8_t header[10] = {
        static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)),
        static_cast<uint8_t>((scr >> 20) & 0xFF),
        static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)),
        static_cast<uint8_t>((scr >> 5) & 0xFF),
        static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04),
        0x01,
        0x01,
        0x89,
        0xC3,
        0xF8,
    };
    out.append(reinterpret_cast<const char*>(header), sizeof header);
    if (systemHeader)
        out += std::string("\0\0\1\xBB\0\x0C\x80\x01\x01\x04\xE1\xFF\xE0\xE0\xE8\xC0\xC0\x20", 18);
    const auto pes = [&out](uint8_t id, const std::string& payload, bool pts) {
        // The length field counts what follows it: 3 header bytes, 5 for a time stamp and the
        // payload, so 320 bytes of audio give 328.
        const size_t length = 3 + (pts ? 5 : 0) + payload.size();
        out += std::string("\0\0\1", 3);
        out.push_back(static_cast<char>(id));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(length & 0xFF));
        out += pts ? std::string("\x80\x80\x05\x21\x00\x01\x00\x01", 8) : std::string("\x80\x00\x00", 3);
        out += payload;
    };
    // The length field has 16 bits, so long video is split: 150000 bytes become 65000, 65000 and
    // 20000. Just the first piece has a time stamp.
    for (size_t at = 0; at < video.size(); at += 65000) pes(videoId, video.substr(at, 65000), at == 0);
    if (!audio.empty()) pes(0xC0, audio, true);
    return out;
}

void ProgressLog::Callback(int /*handle*/, unsigned int* percent, long user) {
    auto* log = reinterpret_cast<ProgressLog*>(user);
    {
        std::lock_guard<std::mutex> lock(log->mu_);
        log->reports_.push_back(*percent);
    }
    log->cv_.notify_all();
    // The delay runs after the lock is released, so waiting tests can read the reports while the
    // callback is held up.
    if (log->delay.count()) std::this_thread::sleep_for(log->delay);
}

bool ProgressLog::WaitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    // Returns false on timeout; 100 has to be the latest report, not merely one of them.
    return cv_.wait_for(lock, limit, [this] { return !reports_.empty() && reports_.back() == 100; });
}

bool ProgressLog::WaitForFirst(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return !reports_.empty(); });
}

std::vector<unsigned> ProgressLog::Reports() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
}

void FrameLog::Callback(int handle, JYR_FRM_INFO* info, long user) {
    Frame frame;
    frame.handle = handle;
    frame.info = *info;
    frame.data.assign(reinterpret_cast<const char*>(info->data), info->length);
    // The bytes were copied above, so the pointer is cleared to keep tests from using the
    // library's buffer after the callback.
    frame.info.data = nullptr;
    reinterpret_cast<FrameLog*>(user)->frames.push_back(std::move(frame));
}

}  // namespace muxtest
