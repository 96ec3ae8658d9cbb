/*
 * Hands a sink fixed-size chunks from its own thread, read from a file and then zero-filled. Start
 * stores the sink and launches Run, which reads, delivers and sleeps until the next deadline. Stop
 * sets stop_ under mu_, wakes that sleep and joins.
 */
#include "AudioCapture.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace zvkit {

bool AudioCapture::Start(const std::string& file, Sink sink) {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_ || thread_.joinable()) return false;
    stop_ = false;
    sink_ = std::move(sink);
    try {
        thread_ = std::thread([this, file] { Run(file); });
    } catch (const std::exception&) {
        return false;
    }
    running_ = true;
    return true;
}

void AudioCapture::Stop() {
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        running_ = false;
        // Taken out under the lock but joined without it: Run needs mu_ to see stop_, so joining
        // while holding it would deadlock.
        t = std::move(thread_);
    }
    cv_.notify_all();
    if (t.joinable()) t.join();
}

bool AudioCapture::Running() const {
    std::lock_guard<std::mutex> lock(mu_);
    return running_;
}

void AudioCapture::Run(std::string file) {
    FILE* in = file.empty() ? nullptr : std::fopen(file.c_str(), "rb");
    if (!file.empty() && !in)
        std::fprintf(stderr, "[audio capture] cannot read '%s'; silence\n", file.c_str());
    std::vector<char> chunk(kChunkBytes);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
        lock.unlock();
        size_t got = in ? std::fread(chunk.data(), 1, chunk.size(), in) : 0;
        // With 100 bytes left in the file, the other 220 become zeros; after the end, the whole
        // chunk does.
        if (got < chunk.size()) std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(got), chunk.end(), 0);
        if (sink_) sink_(chunk.data(), static_cast<int>(chunk.size()));
        // Deadlines advance from the previous deadline, not from now, so time spent reading or in
        // the sink does not add up to drift.
        next += std::chrono::milliseconds(kChunkMs);
        lock.lock();
        cv_.wait_until(lock, next, [&] { return stop_; });
    }
    lock.unlock();
    if (in) std::fclose(in);
}

}  // namespace zvkit
