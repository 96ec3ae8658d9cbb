#pragma once
// The thread of a file reader: it runs the reader's loop once, while a flag says it is meant to
// run. Stop clears the flag and joins; from the thread itself (a callback that ends its own
// reader) the thread is let go instead, and an action runs on it once the loop has returned.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace media {

class ReadThread {
public:
    ReadThread() = default;
    ~ReadThread();  // Stop
    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    // Sets the flag and runs the loop on a new thread; false when one runs already or none could
    // be started.
    bool Start(std::function<void()> loop);
    // Clears the flag and waits for the thread, unless called on it or after Release.
    void Stop();
    bool Running() const { return running_.load(); }
    void ClearRunning() { running_ = false; }
    bool OnThread() const;
    // True once the loop has returned.
    bool Ended() const { return ended_.load(); }
    // From the thread itself: it is let go, and `then` runs on it after the loop (it may delete
    // the reader). WaitReleased waits for such threads.
    void Release(std::function<void()> then);
    // Waits (at most the time) until no released thread runs; false on time-out.
    static bool WaitReleased(int timeoutMs);

private:
    void Main(std::function<void()> loop);

    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
    mutable std::mutex lock_;  // the thread object and the action after a release
    std::function<void()> afterLoop_;
};

}  // namespace media
