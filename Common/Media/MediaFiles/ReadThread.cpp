#include "ReadThread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>

#include "../../Foundation/ZVLeftThreads.h"
#include "ZVWin32Base.h"

namespace media {
namespace {

// Read threads let go by their own callback, counted until their loop and action are done.
struct ReleasedThreads {
    std::mutex lock;
    std::condition_variable done;
    int running = 0;
};
// The wait for them runs on the system's tick clock: when that clock is moved by hand, a move
// wakes the wait to look at the time again.
void ClockMoved(void* user) {
    auto* released = static_cast<ReleasedThreads*>(user);
    std::lock_guard<std::mutex> g(released->lock);
    released->done.notify_all();
}
ReleasedThreads& TheReleasedThreads() {
    static ReleasedThreads* released = [] {
        auto* r = new ReleasedThreads;  // a late thread still finds it at exit
        ZVWin32_AddClockListener(&ClockMoved, r);
        return r;
    }();
    return *released;
}

// The read thread the calling thread is, if any: a stop asked from inside any reader's callback
// must not join another reader's thread, which may be in its own callback stopping this one.
thread_local ReadThread* tCurrent = nullptr;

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
    tCurrent = this;
    loop();
    std::function<void()> then;
    std::thread self;
    {
        std::lock_guard<std::mutex> g(lock_);
        then = std::move(afterLoop_);
        // Released: the thread object goes with the thread, its owner is deleted by `then`.
        if (then) self = std::move(thread_);
        ended_ = true;
    }
    tCurrent = nullptr;
    if (!then) return;
    then();  // the owner may be gone from here on
    // Kept, not let go: joined once it has left (WaitReleased, the next thread kept, or at exit).
    ZVLeaveOwnThread(std::move(self));
    ReleasedThreads& r = TheReleasedThreads();
    std::lock_guard<std::mutex> g(r.lock);
    --r.running;
    r.done.notify_all();
}

void ReadThread::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(lock_);
        running_ = false;
        if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
        thread = std::move(thread_);
    }
    thread.join();
}

bool ReadThread::OnThread() const {
    std::lock_guard<std::mutex> g(lock_);
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void ReadThread::ClearRunning() {
    std::lock_guard<std::mutex> g(lock_);
    running_ = false;
}

bool ReadThread::Enter() const {
    std::lock_guard<std::mutex> g(lock_);
    return running_.load();
}

bool ReadThread::OnAnyReadThread() {
    return tCurrent != nullptr;
}

void ReadThread::Release(std::function<void()> then) {
    std::unique_lock<std::mutex> g(lock_);
    running_ = false;
    if (!thread_.joinable() || ended_) {
        // No loop left to hand it to (none ran, or it has returned): its thread is at its end.
        std::thread thread = std::move(thread_);
        g.unlock();
        if (thread.joinable()) thread.join();
        then();
        return;
    }
    ReleasedThreads& r = TheReleasedThreads();
    {
        std::lock_guard<std::mutex> rg(r.lock);
        ++r.running;
    }
    afterLoop_ = std::move(then);
    released_ = true;
}

bool ReadThread::WaitReleased(int timeoutMs, const ReadThread* alsoCaller) {
    // A released thread waiting here (a callback that stopped its own reader) ends only once its
    // callback has returned: the others are waited for, not it, nor one that waits for it.
    int self = 0;
    const ReadThread* const own[] = {tCurrent, alsoCaller != tCurrent ? alsoCaller : nullptr};
    for (const ReadThread* thread : own) {
        if (!thread) continue;
        std::lock_guard<std::mutex> g(thread->lock_);
        self += thread->released_ ? 1 : 0;
    }
    ReleasedThreads& r = TheReleasedThreads();
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(std::max(timeoutMs, 0));
    {
        std::unique_lock<std::mutex> g(r.lock);
        while (r.running > self) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            r.done.wait_for(g, std::chrono::milliseconds(deadline - now));
        }
    }
    // Their actions are done; what is left of them is their return.
    const ULONGLONG now = GetTickCount64();
    ZVJoinLeftThreads(now < deadline ? int(deadline - now) : 0);
    return true;
}

}  // namespace media
