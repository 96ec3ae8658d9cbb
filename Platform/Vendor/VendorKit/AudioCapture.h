#pragma once
// The microphone of the network-library stand-ins: raw 16-bit PCM read from a configured file
// while it lasts, then silence, handed out in chunks at the pace of 8000 samples a second.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zvkit {

class AudioCapture {
public:
    using Sink = std::function<void(const char* data, int length)>;
    static constexpr int kChunkBytes = 320;  // 20 ms of 8 kHz 16-bit mono
    static constexpr int kChunkMs = 20;

    AudioCapture() = default;
    ~AudioCapture() { Stop(); }
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // file empty: silence. False when already running or no thread.
    bool Start(const std::string& file, Sink sink);
    // Joins the capture thread (not to be called from the sink).
    void Stop();
    bool Running() const;

private:
    void Run(std::string file);

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool running_ = false;
    Sink sink_;
    std::thread thread_;
};

}  // namespace zvkit
