#pragma once
// A test clip for the media benchmarks, made once per run by ffmpeg in a folder of its own and
// removed at exit, and the ceiling those benchmarks are measured against: an in-process
// libavformat loop that opens the same file and reads every packet with av_read_frame.
extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace benchclip {

// MPEG-TS, so that the H.264 packets are start-code streams as read and no filter stands
// between the file and either reader.
class Clip {
public:
    // seconds of 320x240 H.264 at 25 fps with AAC sound: many packets per open.
    explicit Clip(int seconds) {
        char folder[] = "/tmp/zv-bench-clip.XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        const std::string path = folder_ + "/clip.ts";
        const std::string cmd =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=" + std::to_string(seconds) +
            ":size=320x240:rate=25 -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
            " -c:v libx264 -preset ultrafast -g 25 -c:a aac -shortest " + path;
        if (std::system(cmd.c_str()) == 0) path_ = path;
    }
    ~Clip() {
        if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
    }
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
    // Empty when ffmpeg could not make it.
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// Opens the file as a reader does (open and stream probe) and hands every packet to
// onPacket(data, size, stream index, key); the packet count, or -1 when it does not open.
template <typename OnPacket>
long ReadEveryPacket(const std::string& path, OnPacket onPacket) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return -1;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return -1;
    }
    AVPacket* p = av_packet_alloc();
    long packets = 0;
    while (p && av_read_frame(fmt, p) >= 0) {
        onPacket(reinterpret_cast<const char*>(p->data), p->size, p->stream_index,
                 (p->flags & AV_PKT_FLAG_KEY) != 0);
        ++packets;
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&fmt);
    return packets;
}

}  // namespace benchclip
