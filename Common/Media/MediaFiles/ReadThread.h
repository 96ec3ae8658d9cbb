#pragma once
// The thread of a file reader, or of a merge that drives readers: it runs the loop once, while a
// flag says it is meant to run. Stop clears the flag and joins; from a callback (of this reader or
// of another) the thread is let go instead, and an action runs on it once the loop has returned.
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
    void ClearRunning();
    // Whether a callback may be entered: false once stopped or released, so that none is entered
    // after a stop or release has returned (one already inside may still run on).
    bool Enter() const;
    bool OnThread() const;
    // Whether the calling thread is the thread of any reader.
    static bool OnAnyReadThread();
    // True once the loop has returned.
    bool Ended() const { return ended_.load(); }
    // The thread is let go, and `then` runs on it after the loop (it may delete the reader); asked
    // from another thread, that thread does not wait for it. When the loop has already returned,
    // `then` runs at once on the calling thread. WaitReleased waits for such threads.
    void Release(std::function<void()> then);
    // Waits (at most the time, on the system's tick clock) until no released thread runs, the
    // calling one aside; false on time-out. `alsoCaller`, when given, is a thread that waits for the calling one (the thread of
    // the work whose callback the calling thread runs): it is not waited for either.
    static bool WaitReleased(int timeoutMs, const ReadThread* alsoCaller = nullptr);

private:
    void Main(std::function<void()> loop);

    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
    mutable std::mutex lock_;  // the thread object and the action after a release
    std::function<void()> afterLoop_;
    bool released_ = false;
};

}  // namespace media
