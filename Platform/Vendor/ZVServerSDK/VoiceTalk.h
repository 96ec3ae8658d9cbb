#pragma once
// A voice talk whose peer echoes every block it receives: the blocks come back, in order, through
// the talk callback on the talk's own thread.
#include "ZVServerSDK.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zvss {

class CVoiceTalk : public std::enable_shared_from_this<CVoiceTalk> {
public:
    CVoiceTalk(int handle, TalkAudioCallback callback, void* user)
        : handle_(handle), callback_(callback), user_(user) {}
    ~CVoiceTalk();
    CVoiceTalk(const CVoiceTalk&) = delete;
    CVoiceTalk& operator=(const CVoiceTalk&) = delete;

    int Start();
    int Send(const char* data, int length);
    // No callback starts after it. Returns after the last callback has returned, also where
    // another stop of the talk is under way; at once on the talk's own thread, or where the talk's
    // thread waits in turn for the caller's.
    void Stop();
    // Stopped, and no callback of it runs or is to come.
    bool Quiet();

private:
    void Run();

    // The echo never holds more than this; a sender that outruns it is told so.
    static constexpr size_t kMaxQueuedBytes = 1 << 20;

    const int handle_;
    const TalkAudioCallback callback_;
    void* const user_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    bool stop_ = false;
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> threadEnded_;  // set under mu_ with thread_
    std::thread::id delivery_;                        // thread_'s, kept once a stop took it
};

}  // namespace zvss
