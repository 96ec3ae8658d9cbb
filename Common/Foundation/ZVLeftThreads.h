#pragma once
// Threads an end could not join: the ending call runs on the thread itself (a stop from its own
// callback), or on a thread it waits for, or the thread is held up in a host's callback. Instead
// of being detached they are kept here and joined once they have left their routine: by the
// owner's next end (ZVJoinLeftThreads) or, at the latest, by an exit handler, so that none still
// runs when the host's main is over. Each library that includes this keeps its own list.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace zv_left_threads {

// How long the end at exit waits for a thread still in its routine.
constexpr int kEndAtExitMs = 5000;

struct Left {
    std::thread thread;
    std::function<bool()> ended;  // true once the routine has returned (read under its own lock)
};

struct Registry {
    std::mutex lock;
    std::vector<Left> left;
    // Under lock: joins under way, each holding threads taken off left, and a wake for their end.
    // A join that finds others under way waits for them within its own bound, so that a thread
    // one of them held for the moment is not missed.
    int joining = 0;
    std::condition_variable joined;
    ~Registry();
};

// Joins t if it is gone by the deadline; false while it still runs (its last thread-local objects
// may still be going after its routine was marked as ended).
inline bool JoinBy(std::thread& t, std::chrono::steady_clock::time_point deadline) {
    // The timed join takes the wall clock (it is the one the sanitizers know of).
    const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    const auto until = (std::chrono::system_clock::now() + left).time_since_epoch();
    timespec at{};
    at.tv_sec = time_t(std::chrono::duration_cast<std::chrono::seconds>(until).count());
    at.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(until).count() % 1000000000);
    if (pthread_timedjoin_np(t.native_handle(), nullptr, &at) != 0) return false;
    // Joined: the object is made empty in place, without the join or detach its end would ask for.
    new (&t) std::thread();
    return true;
}

// Joins the threads whose routine has ended within boundMs (not the calling thread); at exit, one
// still running after the bound is let go. Threads left, or held by another join, while this one
// runs are joined too, within the same bound.
inline void JoinLeft(Registry& r, int boundMs, bool atExit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        std::vector<Left> taken;
        {
            std::lock_guard<std::mutex> g(r.lock);
            taken.swap(r.left);
            ++r.joining;
        }
        std::vector<Left> kept;
        for (Left& l : taken) {
            bool ended = false;
            if (l.thread.get_id() != std::this_thread::get_id()) {
                // The routines mark their end under their own locks; no condition is shared here.
                while (!(ended = l.ended()) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (ended && JoinBy(l.thread, deadline))
                continue;
            if (atExit)
                l.thread.detach();
            else
                kept.push_back(std::move(l));
        }
        std::unique_lock<std::mutex> g(r.lock);
        for (Left& l : kept) r.left.push_back(std::move(l));
        --r.joining;
        r.joined.notify_all();
        // Another join's threads come back to the list as it ends; one left meanwhile is there now.
        r.joined.wait_until(g, deadline, [&] { return r.joining == 0; });
        if (std::chrono::steady_clock::now() >= deadline) return;
        // Every thread still listed was tried within this bound: none left behind.
        if (r.left.size() == kept.size()) return;
    }
}

inline Registry::~Registry() { JoinLeft(*this, kEndAtExitMs, true); }

// Made on the first thread left, so its end runs before the exit handlers registered until then.
inline Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace zv_left_threads

// Joins the kept threads that have ended, waiting up to boundMs for those still running.
inline void ZVJoinLeftThreads(int boundMs) {
    zv_left_threads::JoinLeft(zv_left_threads::TheRegistry(), boundMs, false);
}

// Keeps t (taken out of its owner) to be joined once ended() is true; one that has ended already
// is joined at once. Those left earlier that have ended are joined first, so the list does not
// grow with each end.
inline void ZVLeaveThread(std::thread t, std::function<bool()> ended) {
    if (!t.joinable()) return;
    if (t.get_id() != std::this_thread::get_id() && ended()) {
        t.join();
        return;
    }
    ZVJoinLeftThreads(0);
    zv_left_threads::Registry& r = zv_left_threads::TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.left.push_back({std::move(t), std::move(ended)});
}

// Keeps t, the calling thread's own (its owner ends from inside it), to be joined once the
// thread is leaving: marked as the thread's own thread-local objects go.
inline void ZVLeaveOwnThread(std::thread t) {
    if (!t.joinable()) return;
    struct Marks {
        std::vector<std::shared_ptr<std::atomic<bool>>> ended;
        ~Marks() {
            for (auto& e : ended) e->store(true);
        }
    };
    thread_local Marks marks;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    marks.ended.push_back(ended);
    ZVLeaveThread(std::move(t), [ended] { return ended->load(); });
}
