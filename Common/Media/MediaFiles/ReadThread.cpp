#include "ReadThread.h"

#include <chrono>
#include <condition_variable>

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
    thread_.detach();
}

bool ReadThread::WaitReleased(int timeoutMs) {
    ReleasedThreads& r = TheReleasedThreads();
    std::unique_lock<std::mutex> g(r.lock);
    return r.done.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return r.running == 0; });
}

}  // namespace media
