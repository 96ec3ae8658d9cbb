#include "NoticeRunner.h"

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

// How long the end at exit waits for a notice under way on a runner left ending alone.
constexpr int kEndAtExitMs = 5000;

std::mutex g_lock;
std::shared_ptr<Runner> g_runner;
// Runners a Stop left ending alone (from inside their own notice, or held up in one): joined by
// the next Start or Stop from another thread, or at exit, so none outlives the host's main.
std::vector<std::shared_ptr<Runner>> g_left;
thread_local Runner* t_runner = nullptr;

// Joins the left runners that have ended within boundMs (not the calling thread's own); one still
// in its notice stays left (detached only at exit).
void JoinLeft(int boundMs, bool atExit) {
    std::vector<std::shared_ptr<Runner>> left;
    {
        std::lock_guard<std::mutex> g(g_lock);
        left.swap(g_left);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::vector<std::shared_ptr<Runner>> kept;
    for (std::shared_ptr<Runner>& r : left) {
        bool ended = false;
        if (t_runner != r.get()) {
            std::unique_lock<std::mutex> lk(r->lock);
            ended = r->idle.wait_until(lk, deadline, [&] { return r->ended; });
        }
        if (ended)
            r->thread.join();
        else if (atExit)
            r->thread.detach();
        else
            kept.push_back(std::move(r));
    }
    if (kept.empty()) return;
    std::lock_guard<std::mutex> g(g_lock);
    for (std::shared_ptr<Runner>& r : kept) g_left.push_back(std::move(r));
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
    JoinLeft(0, false);
    // Registered on the first start, so it runs before the exit handlers the host registered
    // before that: a runner left ending alone is joined before the host's main is over.
    static struct EndAtExit {
        ~EndAtExit() { JoinLeft(kEndAtExitMs, true); }
    } endAtExit;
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
    if (ended) {
        r->thread.join();
    } else {
        // It holds its state and ends when its notice returns: joined later.
        std::lock_guard<std::mutex> g(g_lock);
        g_left.push_back(std::move(r));
    }
    JoinLeft(0, false);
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
