/*
 * Builds short test clips with ffmpeg, lists their packets with ffprobe and records what the
 * stream library delivers, so that tests can hold one against the other. The static callbacks find
 * their Recorder through the user pointer, append under its mutex and then wake WaitFor; the
 * readers return copies or counts taken under the same mutex. A Recorder must therefore outlive
 * the streams and callback registrations that hold its address. A failed tool run marks the test
 * failed, but the helper still returns.
 */
#include "MediaFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace sstest {

std::string MakeClip(const zvtest::TempDir& dir, const std::string& name, int seconds,
                     const std::vector<std::string>& codecOptions) {
    const std::string path = dir.File(name);
    const std::string d = std::to_string(seconds);
    std::vector<std::string> argv = {
        "ffmpeg", "-v",    "error", "-y",
        "-f",     "lavfi", "-i",    "testsrc=duration=" + d + ":size=320x240:rate=25",
        "-f",     "lavfi", "-i",    "sine=frequency=440:duration=" + d};
    // ffmpeg applies options to the next file named, so the codec options must stand after both
    // inputs and before the output path.
    argv.insert(argv.end(), codecOptions.begin(), codecOptions.end());
    argv.push_back("-shortest");
    argv.push_back(path);
    auto r = zvtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
}

std::string MakeH264Clip(const zvtest::TempDir& dir, int seconds) {
    return MakeClip(dir, "clip.mp4", seconds,
                    {"-c:v", "libx264", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

std::vector<ProbePacket> ProbePackets(const std::string& path) {
    auto r = zvtest::RunProcess({"ffprobe", "-v", "error", "-show_entries",
                                 "packet=codec_type,pts_time,flags", "-of", "compact=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<ProbePacket> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        ProbePacket p;
        std::string type, flags;
        std::istringstream fields(line);
        // A line such as "codec_type=video|pts_time=0.480000|flags=K__" is split at the bars, then
        // at the first equals sign of each piece.
        for (std::string kv; std::getline(fields, kv, '|');) {
            const auto eq = kv.find('=');
            if (eq == std::string::npos) continue;
            const std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
            if (k == "codec_type") type = v;
            if (k == "flags") flags = v;
            // A time of "N/A" leaves pts at 0; std::stod would throw on it.
            if (k == "pts_time" && v != "N/A") p.pts = std::stod(v);
        }
        if (type == "video")
            p.kind = !flags.empty() && flags[0] == 'K' ? SS_PACKET_KEY_VIDEO : SS_PACKET_VIDEO;
        else if (type == "audio")
            p.kind = SS_PACKET_AUDIO;
        else
            continue;
        out.push_back(p);
    }
    return out;
}


void Recorder::OnPacket(int stream, SS_PACKET_INFO info, const char* data, int length, void* user) {
    auto* self = static_cast<Recorder*>(user);
    // The bytes are copied and the arrival time is taken before the lock, so waiting for the mutex
    // does not shift the time.
    Delivered d{stream, info, std::string(data, length), std::chrono::steady_clock::now()};
    {
        std::lock_guard<std::mutex> lock(self->mu_);
        self->packets_.push_back(d);
    }
    self->cv_.notify_all();
    // The hook runs with the mutex released, so it may call the readers, which lock it themselves.
    if (self->onPacket) self->onPacket(d);
}

void Recorder::OnException(int stream, int kind, int code, void* user) {
    auto* self = static_cast<Recorder*>(user);
    {
        std::lock_guard<std::mutex> lock(self->mu_);
        self->exceptions_.emplace_back(kind, code);
        self->exceptionStreams_.push_back(stream);
    }
    self->cv_.notify_all();
}

bool Recorder::WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // The predicate runs without the mutex because the readers it calls lock it, and
        // std::mutex is not recursive.
        if (pred()) return true;
        std::unique_lock<std::mutex> lock(mu_);
        // A notification that comes between the check and this wait is missed; the 20 ms limit
        // bounds the delay that causes.
        cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return pred();
}

std::vector<Delivered> Recorder::Packets() {
    std::lock_guard<std::mutex> lock(mu_);
    return packets_;
}

size_t Recorder::PacketCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return packets_.size();
}

size_t Recorder::VideoCount() {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (auto& p : packets_) n += p.info.iKind == SS_PACKET_KEY_VIDEO || p.info.iKind == SS_PACKET_VIDEO;
    return n;
}

std::vector<std::pair<int, int>> Recorder::Exceptions() {
    std::lock_guard<std::mutex> lock(mu_);
    return exceptions_;
}

std::vector<int> Recorder::ExceptionStreams() {
    std::lock_guard<std::mutex> lock(mu_);
    return exceptionStreams_;
}

std::vector<Delivered> Media(const std::vector<Delivered>& all) {
    std::vector<Delivered> out;
    for (auto& d : all)
        if (d.info.iKind != SS_PACKET_HEADER) out.push_back(d);
    return out;
}

}  // namespace sstest
