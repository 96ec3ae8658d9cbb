#include "ReadThread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>

#include "../../Foundation/ZVLeftThreads.h"

namespace media {
namespace {

// Read threads let go by their own callback, counted until their loop and action are done.
struct ReleasedThreads {
    std::mutex lock;
    std::condition_variable done;
    int running = 0;
};
ReleasedThreads& TheReleasedThreads() {
    static ReleasedThreads* released = new ReleasedThreads;  // a late thread still finds it at exit
    return *released;
}

}  // namespace

ReadThread::~ReadThread() {
    Stop();
}

bool ReadThread::Start(std::function<void()> loop) {
    std::lock_guard<std::mutex> g(lock_);
    if (thread_.joinable()) return false;
    running_ = true;
    ended_ = false;
    try {
        thread_ = std::thread(&ReadThread::Main, this, std::move(loop));
    } catch (...) {
        running_ = false;
        return false;
    }
    return true;
}

void ReadThread::Main(std::function<void()> loop) {
    loop();
    std::function<void()> then;
    {
        std::lock_guard<std::mutex> g(lock_);
        then = std::move(afterLoop_);
        ended_ = true;
    }
    if (!then) return;
    then();  // the owner may be gone from here on
    ReleasedThreads& r = TheReleasedThreads();
    std::lock_guard<std::mutex> g(r.lock);
    --r.running;
    r.done.notify_all();
}

void ReadThread::Stop() {
    running_ = false;
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
        thread = std::move(thread_);
    }
    thread.join();
}

bool ReadThread::OnThread() const {
    std::lock_guard<std::mutex> g(lock_);
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void ReadThread::Release(std::function<void()> then) {
    running_ = false;
    std::lock_guard<std::mutex> g(lock_);
    ReleasedThreads& r = TheReleasedThreads();
    {
        std::lock_guard<std::mutex> rg(r.lock);
        ++r.running;
    }
    afterLoop_ = std::move(then);
    // Kept, not let go: joined once it has left (WaitReleased, the next thread kept, or at exit).
    ZVLeaveOwnThread(std::move(thread_));
}

bool ReadThread::WaitReleased(int timeoutMs) {
    ReleasedThreads& r = TheReleasedThreads();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::unique_lock<std::mutex> g(r.lock);
        if (!r.done.wait_until(g, deadline, [&] { return r.running == 0; })) return false;
    }
    // Their actions are done; what is left of them is their return.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ZVJoinLeftThreads(int(std::max<int64_t>(left.count(), 0)));
    return true;
}

}  // namespace media
