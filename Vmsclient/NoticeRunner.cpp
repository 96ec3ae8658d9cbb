#include "NoticeRunner.h"

#include "ZVLeftThreads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <signal.h>
#include <thread>
#include <vector>

namespace {

// One runner's own state: a runner left to end alone keeps it until it leaves.
struct Queued {
    std::function<void()> notice;
    size_t bytes;
    const void* owner;
};

struct Runner {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    // A lost link is told before the pushes queued ahead of it: a slow host would otherwise hear
    // of it only after its whole backlog.
    std::deque<Queued> links;
    std::deque<Queued> queue;
    size_t queuedBytes = 0;
    bool stop = false;
    bool busy = false;
    bool ended = false;  // RunnerMain has left: a join returns at once
    std::thread thread;
};

std::mutex g_lock;
std::shared_ptr<Runner> g_runner;
thread_local Runner* t_runner = nullptr;

// A runner a Stop left ending alone (from inside its own notice, or held up in one) keeps its
// state until it leaves; it is joined by the next Start or Stop from another thread, or at exit,
// so none outlives the host's main.
void Leave(std::shared_ptr<Runner> r) {
    std::thread thread = std::move(r->thread);
    ZVLeaveThread(std::move(thread), [r] {
        std::lock_guard<std::mutex> g(r->lock);
        return r->ended;
    });
}

void RunnerMain(std::shared_ptr<Runner> r) {
    t_runner = r.get();
    std::unique_lock<std::mutex> lk(r->lock);
    for (;;) {
        r->wake.wait(lk, [&] { return r->stop || !r->links.empty() || !r->queue.empty(); });
        if (r->stop) break;
        std::deque<Queued>& from = r->links.empty() ? r->queue : r->links;
        std::function<void()> notice = std::move(from.front().notice);
        r->queuedBytes -= from.front().bytes;
        from.pop_front();
        r->busy = true;
        lk.unlock();
        notice();
        notice = nullptr;  // what the notice held goes before the runner counts as idle
        lk.lock();
        r->busy = false;
        r->idle.notify_all();
    }
    r->busy = false;
    r->ended = true;
    r->idle.notify_all();
}

}  // namespace

namespace NoticeRunner {

void Start() {
    // A runner left by an earlier end has usually left its notice by now.
    ZVJoinLeftThreads(0);
    std::lock_guard<std::mutex> g(g_lock);
    if (g_runner) return;
    auto r = std::make_shared<Runner>();
    // The host's own signal handling is not the runner's: the library's threads never take
    // SIGPIPE (the host would die of a peer's close).
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    r->thread = std::thread(RunnerMain, r);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    g_runner = std::move(r);
}

bool Post(std::function<void()> notice, size_t bytes, const void* owner) {
    std::shared_ptr<Runner> r;
    {
        std::lock_guard<std::mutex> g(g_lock);
        r = g_runner;
    }
    if (!r) return false;
    {
        std::lock_guard<std::mutex> g(r->lock);
        if (r->stop) return false;
        if (bytes > 0 && (r->queuedBytes + bytes > kMaxQueuedBytes || r->queue.size() >= kMaxQueued)) return false;
        (bytes > 0 ? r->queue : r->links).push_back(Queued{std::move(notice), bytes, owner});
        r->queuedBytes += bytes;
    }
    r->wake.notify_one();
    return true;
}

void Stop(int boundMs) {
    std::shared_ptr<Runner> r;
    {
        std::lock_guard<std::mutex> g(g_lock);
        r = std::move(g_runner);
    }
    if (!r) return;
    std::deque<Queued> dropped, droppedLinks;
    bool ended;
    {
        std::unique_lock<std::mutex> lk(r->lock);
        r->stop = true;
        dropped.swap(r->queue);
        droppedLinks.swap(r->links);
        r->queuedBytes = 0;
        r->wake.notify_all();
        ended = t_runner != r.get() &&
                r->idle.wait_for(lk, std::chrono::milliseconds(boundMs), [&] { return !r->busy; });
    }
    // Dropped notices let go of what they hold (their logins) here, with no lock held.
    dropped.clear();
    droppedLinks.clear();
    if (ended)
        r->thread.join();
    else
        Leave(std::move(r));  // it ends when its notice returns: joined later
    ZVJoinLeftThreads(0);
}

void DropPushes(const void* owner) {
    std::shared_ptr<Runner> r;
    {
        std::lock_guard<std::mutex> g(g_lock);
        r = g_runner;
    }
    if (!r || !owner) return;
    std::deque<Queued> dropped;
    {
        std::lock_guard<std::mutex> g(r->lock);
        std::deque<Queued> kept;
        for (Queued& q : r->queue) {
            if (q.owner == owner) {
                r->queuedBytes -= q.bytes;
                dropped.push_back(std::move(q));
            } else {
                kept.push_back(std::move(q));
            }
        }
        r->queue.swap(kept);
    }
    // What they hold (their login) goes with no lock held.
}

bool OnRunnerThread() {
    return t_runner != nullptr;
}

}  // namespace NoticeRunner
