#pragma once
// Shared by the stream-transform tests: a handle that is released at the end, hand-built H.264
// sets and program-stream packs, and recorders of the progress and frame callbacks.
#include "Avimux.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace muxtest {

// A taken handle, released by the destructor.
class Handle {
public:
    Handle();
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int get() const { return handle_; }
    // Feeds one buffer through JyrTrans_InputData.
    long Input(const std::string& bytes);

private:
    int handle_ = -1;
};

// An SPS NAL unit with its 4-byte start code (baseline profile, frame pictures). Timing is
// written when `unitsInTick` or `timeScale` is not 0.
std::string Sps(int widthMbs, int heightMapUnits, bool timing, uint32_t unitsInTick = 0,
                uint32_t timeScale = 0);
// A slice NAL unit of the type with its 4-byte start code and `size` filler bytes; the first
// payload byte says first_mb_in_slice 0.
std::string Slice(int nalType, size_t size);

// The 12-byte JYRH prefix and the frame.
std::string JyrhFrame(const std::string& frame, uint32_t stamp1 = 0, uint32_t stamp2 = 0);

// An MPEG-2 program-stream pack: pack header with the clock reference base, an optional system
// header, the video as PES packets of stream `videoId` (split at 65000 bytes) and an optional
// audio PES packet.
std::string PsPack(uint64_t scrBase, bool systemHeader, const std::string& video,
                   const std::string& audio = {}, uint8_t videoId = 0xE0);

// What the progress callback reported, in order.
class ProgressLog {
public:
    static void Callback(int handle, unsigned int* percent, long user);
    // Waits (bounded) until 100 was reported; false on time-out.
    bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits (bounded) for the first report.
    bool WaitForFirst(std::chrono::milliseconds limit = std::chrono::seconds(60));
    std::vector<unsigned> Reports();
    long user() { return reinterpret_cast<long>(this); }

    // Sleep in the callback, to make a conversion last.
    std::chrono::milliseconds delay{0};

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<unsigned> reports_;
};

struct Frame {
    int handle = -1;
    JYR_FRM_INFO info{};
    std::string data;
};

// What the frame callback delivered.
class FrameLog {
public:
    static void Callback(int handle, JYR_FRM_INFO* info, long user);
    long user() { return reinterpret_cast<long>(this); }
    std::vector<Frame> frames;
};

}  // namespace muxtest
