#pragma once
// Shared pieces of the stream-library tests: clips made by ffmpeg, ffprobe's packet list, a free
// port, and a recorder of what the library's callbacks delivered.
#include "ZVServerSDK.h"
#include "zv_test_support.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sstest {

// Makes a clip of `seconds` of test picture (320x240, 25 fps) with a tone; extra ffmpeg output
// options choose the codecs. Fails the test when ffmpeg does not produce it.
std::string MakeClip(const zvtest::TempDir& dir, const std::string& name, int seconds,
                     const std::vector<std::string>& codecOptions);
// The usual clip: H.264 (key frame every 12 pictures) and AAC in MP4.
std::string MakeH264Clip(const zvtest::TempDir& dir, int seconds);

struct ProbePacket {
    int kind = 0;  // SS_PACKET_KEY_VIDEO, SS_PACKET_VIDEO or SS_PACKET_AUDIO
    double pts = 0;
};
// ffprobe -show_packets of the file, in demuxing order.
std::vector<ProbePacket> ProbePackets(const std::string& path);


struct Delivered {
    int stream = 0;
    SS_PACKET_INFO info{};
    std::string data;
    std::chrono::steady_clock::time_point at;
};

// Records packets and exceptions; the callbacks go through the static trampolines with `this`.
class Recorder {
public:
    static void OnPacket(int stream, SS_PACKET_INFO info, const char* data, int length, void* user);
    static void OnException(int stream, int kind, int code, void* user);

    // Waits until pred() holds or the time-out passes; pred may call the readers below.
    bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000);
    std::vector<Delivered> Packets();
    size_t PacketCount();
    size_t VideoCount();
    std::vector<std::pair<int, int>> Exceptions();  // (kind, code)
    std::vector<int> ExceptionStreams();

    // Called inside the packet callback, on the library's thread, after the packet is recorded.
    std::function<void(const Delivered&)> onPacket;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Delivered> packets_;
    std::vector<std::pair<int, int>> exceptions_;
    std::vector<int> exceptionStreams_;
};

// Packets of the given kinds, header excluded.
std::vector<Delivered> Media(const std::vector<Delivered>& all);

}  // namespace sstest
