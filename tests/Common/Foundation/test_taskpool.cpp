// ZVTaskPool: per-pool order over shared workers, result codes, pause and stop rules, lifetime of
// the core when a runner outlives its task pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ZVRefThreadPool.h"
#include "ZVTaskPool.h"
#include "ZVThread.h"

#include "pool_test_util.h"

namespace {

// Owns a pool reference for one test.
struct Pool {
    ZVRefThreadPool* p;
    explicit Pool(int n) : p(ZVRefThreadPool::Create(n, 0)) {}
    ~Pool() { p->Unref(); }
};

// A task-pool user: records what ran and what was freed, and lets a task block on a gate.
// Tasks are small ints cast to pointers; a task equal to kBlock waits for the gate.
struct Probe {
    static constexpr intptr_t kBlock = 1000;
    std::mutex m;
    std::vector<intptr_t> ran;
    std::vector<intptr_t> freed;
    Gate gate;
    std::atomic<int> blocked{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};

    static void OnTask(void* task, void* user) {
        auto* p = static_cast<Probe*>(user);
        int now = ++p->inFlight;
        int seen = p->maxInFlight;
        while (now > seen && !p->maxInFlight.compare_exchange_weak(seen, now)) {
        }
        intptr_t v = reinterpret_cast<intptr_t>(task);
        if (v == kBlock) {
            p->blocked++;
            p->gate.Wait();
        }
        {
            std::lock_guard<std::mutex> lock(p->m);
            p->ran.push_back(v);
        }
        --p->inFlight;
    }
    static void OnFree(void* task, void* user) {
        auto* p = static_cast<Probe*>(user);
        std::lock_guard<std::mutex> lock(p->m);
        p->freed.push_back(reinterpret_cast<intptr_t>(task));
    }
    size_t Ran() {
        std::lock_guard<std::mutex> lock(m);
        return ran.size();
    }
};

void* T(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

}  // namespace

// Netweave's road: many channels, one runner each, sharing one pool; every channel's messages
// arrive in order and one at a time (the plain counter would race under TSan otherwise).
TEST(ZVTaskPool, OrderPerTaskPoolWithThousandTaskPoolsOnOnePool) {
    constexpr int kPools = 1000;
    constexpr int kTasks = 40;
    constexpr int kProducers = 4;
    Pool pool(8);
    struct Channel {
        ZVTaskPool queue{0, 1};
        int next = 0;  // touched only by the callback
        std::atomic<int> errors{0};
        std::atomic<int> done{0};
    };
    std::vector<std::unique_ptr<Channel>> channels;
    auto onTask = [](void* task, void* user) {
        auto* c = static_cast<Channel*>(user);
        if (reinterpret_cast<intptr_t>(task) != c->next) c->errors++;
        c->next++;
        c->done++;
    };
    for (int i = 0; i < kPools; ++i) {
        channels.push_back(std::make_unique<Channel>());
        ASSERT_EQ(channels.back()->queue.Init(pool.p, onTask, nullptr, channels.back().get()), 0);
    }
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t) {
        producers.emplace_back([&, t] {
            for (int k = 0; k < kTasks; ++k)
                for (int i = t; i < kPools; i += kProducers) channels[i]->queue.Task(T(k), false);
        });
    }
    for (auto& t : producers) t.join();
    for (auto& c : channels) {
        c->queue.Uninit(true);  // runs whatever is still queued before returning
        EXPECT_EQ(c->done, kTasks);
        EXPECT_EQ(c->errors, 0);
    }
}

TEST(ZVTaskPool, OneRunnerRunsInOrderAndFrontJumpsTheQueue) {
    Pool pool(4);
    Probe probe;
    ZVTaskPool tp(0, 1);
    ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
    ASSERT_EQ(tp.Task(T(Probe::kBlock), false), 0);
    ASSERT_TRUE(WaitUntil([&] { return probe.blocked == 1; }));
    ASSERT_EQ(tp.Task(T(1), false), 0);
    ASSERT_EQ(tp.Task(T(2), false), 0);
    ASSERT_EQ(tp.Task(T(3), true), 0);
    EXPECT_EQ(tp.GetWaitTaskCount(), 3);
    probe.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return probe.Ran() == 4; }));
    EXPECT_EQ(probe.ran, (std::vector<intptr_t>{Probe::kBlock, 3, 1, 2}));
    EXPECT_EQ(probe.maxInFlight, 1);
}

TEST(ZVTaskPool, ResultCodesInTheirOrder) {
    Pool pool(4);
    Probe probe;
    ZVTaskPool tp(2, 1);
    EXPECT_EQ(tp.Task(T(1), false), -2);  // not bound
    EXPECT_FALSE(tp.IsInit());
    ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
    EXPECT_TRUE(tp.IsReady());

    ASSERT_EQ(tp.Task(T(Probe::kBlock), false), 0);
    ASSERT_TRUE(WaitUntil([&] { return probe.blocked == 1; }));
    EXPECT_EQ(tp.Task(T(1), false), 0);
    EXPECT_EQ(tp.Task(T(2), false), 0);
    EXPECT_EQ(tp.Task(T(3), false), -3);  // two already wait

    // Pause waits for the running callback; the queued tasks stay.
    std::atomic<bool> paused{false};
    std::thread pauser([&] {
        tp.Pause(false);
        paused = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(paused);
    probe.gate.Open();
    pauser.join();
    EXPECT_EQ(probe.Ran(), 1u);
    EXPECT_FALSE(tp.IsReady());
    EXPECT_EQ(tp.Task(T(4), false), -4);  // paused
    EXPECT_EQ(tp.GetWaitTaskCount(), 2);

    EXPECT_EQ(tp.Resume(), 0);
    EXPECT_EQ(tp.Resume(), 0);  // already dispatching
    ASSERT_TRUE(WaitUntil([&] { return probe.Ran() == 3; }));
    EXPECT_EQ(probe.ran, (std::vector<intptr_t>{Probe::kBlock, 1, 2}));

    tp.Uninit(false);
    EXPECT_EQ(tp.Task(T(5), false), -1);  // stopped
    EXPECT_EQ(tp.Resume(), -1);
    EXPECT_TRUE(tp.IsInit());
    EXPECT_FALSE(tp.IsReady());
}

TEST(ZVTaskPool, UninitAfterPauseIsFinal) {
    Pool pool(2);
    Probe probe;
    ZVTaskPool tp;
    ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
    tp.Pause(false);
    tp.Uninit(true);
    EXPECT_EQ(tp.Task(T(1), false), -4);  // the pause bit is tested first
    EXPECT_EQ(tp.Resume(), -1);
    EXPECT_EQ(tp.Task(T(1), false), -1);
}

TEST(ZVTaskPool, InitRefusals) {
    Pool pool(2);
    Probe probe;
    {
        ZVTaskPool tp;
        EXPECT_EQ(tp.Init(pool.p, nullptr, Probe::OnFree, &probe), -5);
        ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, nullptr, &probe), 0);
        EXPECT_EQ(tp.Init(pool.p, Probe::OnTask, nullptr, &probe), -5);
        tp.Uninit(false);
        EXPECT_EQ(tp.Init(pool.p, Probe::OnTask, nullptr, &probe), -5);
    }
    {
        // A null pool binds the process-wide one.
        ZVTaskPool tp;
        ASSERT_EQ(tp.Init(nullptr, Probe::OnTask, nullptr, &probe), 0);
        ASSERT_EQ(tp.Task(T(7), false), 0);
        ASSERT_TRUE(WaitUntil([&] { return probe.Ran() == 1; }));
        EXPECT_GE(ZVRefThreadPool::Global().GetCapacity(), 1);
    }
}

TEST(ZVTaskPool, UninitRunsOrFreesWhatIsQueued) {
    for (bool runQueued : {true, false}) {
        SCOPED_TRACE(runQueued);
        Pool pool(2);
        Probe probe;
        ZVTaskPool tp;
        ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
        ASSERT_EQ(tp.Task(T(Probe::kBlock), false), 0);
        ASSERT_TRUE(WaitUntil([&] { return probe.blocked == 1; }));
        for (int i = 1; i <= 5; ++i) ASSERT_EQ(tp.Task(T(i), false), 0);
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            probe.gate.Open();
        });
        tp.Uninit(runQueued);
        opener.join();
        // Nothing runs or is freed after Uninit has returned.
        std::vector<intptr_t> ran = probe.ran, freed = probe.freed;
        if (runQueued) {
            EXPECT_EQ(ran, (std::vector<intptr_t>{Probe::kBlock, 1, 2, 3, 4, 5}));
            EXPECT_TRUE(freed.empty());
        } else {
            EXPECT_EQ(ran, (std::vector<intptr_t>{Probe::kBlock}));
            EXPECT_EQ(freed, (std::vector<intptr_t>{1, 2, 3, 4, 5}));
        }
        EXPECT_EQ(tp.GetWaitTaskCount(), 0);
    }
}

// A bounded Uninit gives up on a task still running on another worker (its callback may wait for
// the stopping thread): what is queued goes to the free callback, the running task finishes alone
// after Uninit and even after the task pool is gone, and nothing runs after it.
TEST(ZVTaskPool, BoundedUninitLeavesARunningTaskToFinishAlone) {
    for (bool runQueued : {true, false}) {
        SCOPED_TRACE(runQueued);
        Pool pool(2);
        Probe probe;
        {
            ZVTaskPool tp;
            ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
            ASSERT_EQ(tp.Task(T(Probe::kBlock), false), 0);
            ASSERT_TRUE(WaitUntil([&] { return probe.blocked == 1; }));
            for (int i = 1; i <= 3; ++i) ASSERT_EQ(tp.Task(T(i), false), 0);
            tp.Uninit(runQueued, 100);
            EXPECT_EQ(probe.Ran(), 0u);
            EXPECT_EQ(probe.freed, (std::vector<intptr_t>{1, 2, 3}));
            EXPECT_EQ(tp.Task(T(4), false), -1);
        }
        probe.gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return probe.Ran() == 1 && probe.inFlight == 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(probe.ran, (std::vector<intptr_t>{Probe::kBlock}));
    }
}

namespace {
// Calls Uninit from inside a callback of a two-runner task pool while the other runner is busy.
struct SelfStop {
    ZVTaskPool tp{0, 2};
    Gate otherGate;
    std::atomic<bool> otherStarted{false};
    std::atomic<bool> otherDone{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> otherDoneBeforeReturn{false};
    std::atomic<bool> stopReturned{false};

    static void OnTask(void* task, void* user) {
        auto* s = static_cast<SelfStop*>(user);
        if (reinterpret_cast<intptr_t>(task) == 1) {
            s->otherStarted = true;
            s->otherGate.Wait();
            s->otherDone = true;
        } else {
            while (!s->otherStarted) std::this_thread::yield();
            s->stopping = true;
            s->tp.Uninit(false);  // waits for the other runner, never for itself
            s->otherDoneBeforeReturn = s->otherDone.load();
            s->stopReturned = true;
        }
    }
};
}  // namespace

TEST(ZVTaskPool, UninitInsideCallbackWaitsForOtherRunnersOnly) {
    Pool pool(4);
    SelfStop s;
    ASSERT_EQ(s.tp.Init(pool.p, SelfStop::OnTask, nullptr, &s), 0);
    ASSERT_EQ(s.tp.Task(T(1), false), 0);
    ASSERT_TRUE(WaitUntil([&] { return s.otherStarted.load(); }));
    ASSERT_EQ(s.tp.Task(T(2), false), 0);
    ASSERT_TRUE(WaitUntil([&] { return s.stopping.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(s.stopReturned);
    s.otherGate.Open();
    ASSERT_TRUE(WaitUntil([&] { return s.stopReturned.load(); }));
    EXPECT_TRUE(s.otherDoneBeforeReturn);
    EXPECT_EQ(s.tp.Task(T(3), false), -1);
}

namespace {
struct SelfDelete {
    ZVTaskPool* tp;
    Gate gate;
    std::atomic<int> runs{0};
    std::atomic<bool> deleted{false};
    static void OnTask(void* task, void* user) {
        auto* s = static_cast<SelfDelete*>(user);
        s->runs++;
        if (reinterpret_cast<intptr_t>(task) == 0) s->gate.Wait();
        if (reinterpret_cast<intptr_t>(task) == 1) {
            delete s->tp;  // the runner's reference keeps the core alive until it ends
            s->deleted = true;
        }
    }
};
}  // namespace

TEST(ZVTaskPool, CallbackMayDestroyItsOwnTaskPool) {
    Pool pool(2);
    SelfDelete s;
    s.tp = new ZVTaskPool(0, 1);
    ASSERT_EQ(s.tp->Init(pool.p, SelfDelete::OnTask, nullptr, &s), 0);
    ASSERT_EQ(s.tp->Task(T(0), false), 0);
    ASSERT_EQ(s.tp->Task(T(1), false), 0);
    ASSERT_EQ(s.tp->Task(T(2), false), 0);
    s.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return s.deleted.load(); }));
    // The stop inside the callback drops task 2; the last runner frees the core (ASan checks).
    std::atomic<int> after{0};
    ASSERT_TRUE(pool.p->Start([](void* a, long) { ++*static_cast<std::atomic<int>*>(a); }, &after));
    ASSERT_TRUE(WaitUntil([&] { return after == 1; }));
    EXPECT_EQ(s.runs, 2);
}

namespace {
struct SelfUninitQueued {
    ZVTaskPool tp{0, 1};
    Gate gate;
    std::vector<intptr_t> ran;  // one runner, then the calling thread: never concurrent
    static void OnTask(void* task, void* user) {
        auto* s = static_cast<SelfUninitQueued*>(user);
        s->ran.push_back(reinterpret_cast<intptr_t>(task));
        if (reinterpret_cast<intptr_t>(task) == 0) {
            s->gate.Wait();
            s->tp.Uninit(true);
        }
    }
};
}  // namespace

// A channel closing itself from its message callback: what is queued runs on that thread and
// the close returns.
TEST(ZVTaskPool, UninitWithRunQueuedInsideCallbackDrainsOnTheCaller) {
    Pool pool(2);
    SelfUninitQueued s;
    ASSERT_EQ(s.tp.Init(pool.p, SelfUninitQueued::OnTask, nullptr, &s), 0);
    ASSERT_EQ(s.tp.Task(T(0), false), 0);
    ASSERT_EQ(s.tp.Task(T(1), false), 0);
    ASSERT_EQ(s.tp.Task(T(2), false), 0);
    s.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !s.tp.IsReady() && s.tp.GetWaitTaskCount() == 0; }));
    s.tp.Uninit(false);  // already stopped: returns once the stop is over
    EXPECT_EQ(s.ran, (std::vector<intptr_t>{0, 1, 2}));
}

TEST(ZVTaskPool, DestroyWithdrawsARunnerStillQueuedOnABusyPool) {
    Pool pool(1);
    Gate busy;
    std::atomic<int> busyEntered{0};
    struct Busy {
        Gate* gate;
        std::atomic<int>* entered;
    } b{&busy, &busyEntered};
    ASSERT_TRUE(pool.p->Start(
        [](void* arg, long) {
            auto* x = static_cast<Busy*>(arg);
            ++*x->entered;
            x->gate->Wait();
        },
        &b));
    ASSERT_TRUE(WaitUntil([&] { return busyEntered == 1; }));

    Probe probe;
    auto* tp = new ZVTaskPool(0, 1);
    ASSERT_EQ(tp->Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
    ASSERT_EQ(tp->Task(T(1), false), 0);
    ASSERT_EQ(tp->Task(T(2), false), 0);
    delete tp;  // must not wait for the busy worker
    EXPECT_EQ(probe.freed, (std::vector<intptr_t>{1, 2}));
    busy.Open();
    // The withdrawn runner never runs: a later task on the pool is the next thing it does.
    std::atomic<int> after{0};
    ASSERT_TRUE(pool.p->Start([](void* a, long) { ++*static_cast<std::atomic<int>*>(a); }, &after));
    ASSERT_TRUE(WaitUntil([&] { return after == 1; }));
    EXPECT_TRUE(probe.ran.empty());
}

TEST(ZVTaskPool, PauseDuringAStopWaitsForItAndLeavesTheFirstState) {
    Pool pool(4);
    Probe probe;
    ZVTaskPool tp;
    ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
    ASSERT_EQ(tp.Task(T(Probe::kBlock), false), 0);
    ASSERT_TRUE(WaitUntil([&] { return probe.blocked == 1; }));

    std::atomic<bool> stopDone{false}, pauseDone{false};
    std::thread stopper([&] {
        tp.Uninit(false);
        stopDone = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return !tp.IsReady(); }));
    std::thread pauser([&] {
        tp.Pause(false);
        pauseDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stopDone);
    EXPECT_FALSE(pauseDone);
    probe.gate.Open();
    stopper.join();
    pauser.join();
    EXPECT_EQ(tp.Task(T(1), false), -1);  // still stopped, not paused
    EXPECT_EQ(tp.Resume(), -1);
}

TEST(ZVTaskPool, SeveralRunnersShareTheQueue) {
    Pool pool(8);
    Probe probe;
    ZVTaskPool tp(0, 3);
    ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(tp.Task(T(Probe::kBlock), false), 0);
    ASSERT_TRUE(WaitUntil([&] { return probe.blocked == 3; }));
    EXPECT_EQ(probe.maxInFlight, 3);
    ASSERT_EQ(tp.Task(T(1), false), 0);
    EXPECT_EQ(tp.GetWaitTaskCount(), 1);  // no fourth runner
    probe.gate.Open();
    tp.Uninit(true);
    EXPECT_EQ(probe.Ran(), 4u);
    EXPECT_LE(probe.maxInFlight, 3);
}

namespace {
struct Handler {
    std::mutex m;
    std::vector<intptr_t> ran, freed;
    Gate gate;
    std::atomic<int> blocked{0};
    void OnTask(void* task) {
        if (reinterpret_cast<intptr_t>(task) == Probe::kBlock) {
            blocked++;
            gate.Wait();
        }
        std::lock_guard<std::mutex> lock(m);
        ran.push_back(reinterpret_cast<intptr_t>(task));
    }
    void OnFree(void* task) {
        std::lock_guard<std::mutex> lock(m);
        freed.push_back(reinterpret_cast<intptr_t>(task));
    }
};
}  // namespace

TEST(CObjectTaskPool, CallsTheObjectAndFreesWhatIsLeftOnDestruction) {
    Pool pool(2);
    Handler h;
    std::thread opener([&] {
        WaitUntil([&] { return h.blocked == 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h.gate.Open();
    });
    {
        CObjectTaskPool<Handler> tp;
        EXPECT_EQ(tp.Init(pool.p, &h, nullptr), -5);
        ASSERT_EQ(tp.Init(pool.p, &h, &Handler::OnTask, &Handler::OnFree), 0);
        ASSERT_EQ(tp.Task(T(Probe::kBlock), false), 0);
        ASSERT_TRUE(WaitUntil([&] { return h.blocked == 1; }));
        ASSERT_EQ(tp.Task(T(8), false), 0);
        ASSERT_EQ(tp.Task(T(9), false), 0);
    }  // stops while the first task still runs
    opener.join();
    EXPECT_EQ(h.ran, (std::vector<intptr_t>{Probe::kBlock}));
    EXPECT_EQ(h.freed, (std::vector<intptr_t>{8, 9}));
}

TEST(ZVTaskPool, StoppedPoolLeavesTasksQueuedForTheFreeCallback) {
    Pool pool(2);
    Probe probe;
    {
        ZVTaskPool tp;
        ASSERT_EQ(tp.Init(pool.p, Probe::OnTask, Probe::OnFree, &probe), 0);
        pool.p->StopAll();
        EXPECT_EQ(tp.Task(T(1), false), 0);  // queued; the runner could not be launched
        EXPECT_EQ(tp.Task(T(2), false), 0);  // the slot went back: it is tried again
        EXPECT_EQ(tp.GetWaitTaskCount(), 2);
    }
    EXPECT_TRUE(probe.ran.empty());
    EXPECT_EQ(probe.freed, (std::vector<intptr_t>{1, 2}));
}
