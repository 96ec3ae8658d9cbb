// CThreadPoolModule: worker limits, one worker per key running its tasks in order, wake-ups,
// shutdown and destruction.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MonideskBase/ThreadPoolModule.h"
#include "base_test_util.h"
#include "zv_test_support.h"

namespace {

using basetest::Eventually;

// What the tasks did: per key, the sequence numbers in run order and the threads they ran on.
struct Record {
    std::mutex m;
    std::map<int, std::vector<int>> order;
    std::map<int, std::vector<std::thread::id>> threads;
    std::atomic<int> runs{0};
};

struct TaskArg {
    Record* record;
    int key;
    int seq;
    static void Run(void* p) {
        std::unique_ptr<TaskArg> self(static_cast<TaskArg*>(p));
        {
            std::lock_guard<std::mutex> lock(self->record->m);
            self->record->order[self->key].push_back(self->seq);
            self->record->threads[self->key].push_back(std::this_thread::get_id());
        }
        ++self->record->runs;
    }
};

SThreadTask* MakeTask(Record* record, int key, int seq) {
    return new SThreadTask{&TaskArg::Run, new TaskArg{record, key, seq}};
}

// A task that frees nothing: for tasks that a shut-down pool drops (the pool frees the record).
void Nothing(void*) {}

TEST(CThreadPoolModuleTest, WorkerLimits) {
    const int baseline = zvtest::ThreadCount();
    CThreadPoolModule pool;
    pool.SetMaxThreadCount(36);
    EXPECT_EQ(pool.AddThreads(0), ZV_POOL_NOTHING_TO_DO);
    EXPECT_EQ(pool.AddThreads(37), ZV_POOL_TOO_MANY);
    EXPECT_EQ(pool.GetThreadCount(), 0u);
    EXPECT_EQ(zvtest::ThreadCount(), baseline);

    EXPECT_EQ(pool.AddThreads(30), 0);
    EXPECT_EQ(pool.AddThreads(7), ZV_POOL_TOO_MANY);
    EXPECT_EQ(pool.AddThreads(6), 0);
    EXPECT_EQ(pool.GetThreadCount(), 36u);
    EXPECT_EQ(zvtest::ThreadCount(), baseline + 36);

    pool.UnInit();
    EXPECT_EQ(zvtest::ThreadCount(), baseline);
    // Set up once: the count keeps the old workers.
    EXPECT_EQ(pool.AddThreads(36), ZV_POOL_TOO_MANY);
    EXPECT_EQ(pool.AddThreads(0), ZV_POOL_NOTHING_TO_DO);
}

// 36 workers serve the keys 1 to 36: each key's tasks run in the order added, all on one thread,
// and different keys on different threads. Key 0 has no worker.
TEST(CThreadPoolModuleTest, KeyOrderAndThreadIdentity) {
    Record record;
    CThreadPoolModule pool(36);
    ASSERT_EQ(pool.AddThreads(36), 0);
    const int keys[] = {1, 3, 36};
    for (int seq = 0; seq < 20; ++seq) {
        for (int key : keys) ASSERT_TRUE(pool.AddTask(key, MakeTask(&record, key, seq)));
    }
    ASSERT_TRUE(pool.AddTask(0, new SThreadTask{&Nothing, nullptr}));
    for (int key : keys) pool.WakeWorker(key);
    pool.WakeWorker(0);
    pool.WakeWorker(37);
    ASSERT_TRUE(Eventually([&] { return record.runs == 60; }));

    std::lock_guard<std::mutex> lock(record.m);
    std::vector<std::thread::id> owners;
    for (int key : keys) {
        SCOPED_TRACE(key);
        const std::vector<int>& order = record.order[key];
        ASSERT_EQ(order.size(), 20u);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
        const std::vector<std::thread::id>& threads = record.threads[key];
        for (const auto& id : threads) EXPECT_EQ(id, threads.front());
        EXPECT_NE(threads.front(), std::this_thread::get_id());
        for (const auto& other : owners) EXPECT_NE(threads.front(), other);
        owners.push_back(threads.front());
    }
    EXPECT_EQ(record.order.count(0), 0u);
    // The key-0 task is still queued; UnInit (in the destructor) frees it.
}

// Each pool's keys are its own: a second pool made while the first still runs (a wall dialog
// opened again while a thread still holds the old one) serves its keys 1 to n too, and so does the
// first.
TEST(CThreadPoolModuleTest, TwoPoolsAliveAtOnceServeTheirOwnKeys) {
    Record first, second;
    CThreadPoolModule a(36), b(36);
    ASSERT_EQ(a.AddThreads(36), 0);
    ASSERT_EQ(b.AddThreads(36), 0);
    for (int key : {1, 36}) {
        ASSERT_TRUE(b.AddTask(key, MakeTask(&second, key, 0)));
        b.WakeWorker(key);
        ASSERT_TRUE(a.AddTask(key, MakeTask(&first, key, 0)));
        a.WakeWorker(key);
    }
    EXPECT_TRUE(Eventually([&] { return second.runs == 2; })) << "the second pool's keys 1 and 36";
    EXPECT_TRUE(Eventually([&] { return first.runs == 2; })) << "the first pool's keys 1 and 36";
    // Keys of a pool that was shut down and made again start at 1 as well.
    a.UnInit();
    CThreadPoolModule c(2);
    ASSERT_EQ(c.AddThreads(2), 0);
    Record third;
    ASSERT_TRUE(c.AddTask(2, MakeTask(&third, 2, 0)));
    c.WakeWorker(2);
    EXPECT_TRUE(Eventually([&] { return third.runs == 1; }));
}

// Keys run in parallel: a task of key 1 waits until a task of key 2 has run.
TEST(CThreadPoolModuleTest, KeysRunInParallel) {
    struct Pair {
        std::atomic<bool> secondRan{false};
        std::atomic<bool> firstSaw{false};
    } pair;
    CThreadPoolModule pool(2);
    ASSERT_EQ(pool.AddThreads(2), 0);
    ASSERT_TRUE(pool.AddTask(1, new SThreadTask{[](void* p) {
                                                    auto* s = static_cast<Pair*>(p);
                                                    s->firstSaw =
                                                        Eventually([&] { return s->secondRan.load(); });
                                                },
                                                &pair}));
    pool.WakeWorker(1);
    ASSERT_TRUE(
        pool.AddTask(2, new SThreadTask{[](void* p) { static_cast<Pair*>(p)->secondRan = true; }, &pair}));
    pool.WakeWorker(2);
    ASSERT_TRUE(Eventually([&] { return pair.firstSaw.load(); }));
}

// A wake with nothing queued is harmless: the worker looks, finds nothing and waits again; a task
// added afterwards runs at the next wake-up. A wake while the worker is busy is not lost.
TEST(CThreadPoolModuleTest, WakeBeforeAdd) {
    Record record;
    CThreadPoolModule pool(4);
    ASSERT_EQ(pool.AddThreads(4), 0);
    pool.WakeWorker(2);
    pool.WakeWorker(2);
    ASSERT_TRUE(pool.AddTask(2, MakeTask(&record, 2, 0)));
    pool.WakeWorker(2);
    ASSERT_TRUE(Eventually([&] { return record.runs == 1; }));

    // Busy worker: its wake arrives while the first task runs; the second task, queued before
    // that wake, still runs.
    std::atomic<bool> release{false};
    ASSERT_TRUE(pool.AddTask(4, new SThreadTask{[](void* p) {
                                                    auto* r = static_cast<std::atomic<bool>*>(p);
                                                    Eventually([&] { return r->load(); });
                                                },
                                                &release}));
    pool.WakeWorker(4);
    ASSERT_TRUE(pool.AddTask(4, MakeTask(&record, 4, 1)));
    pool.WakeWorker(4);
    release = true;
    ASSERT_TRUE(Eventually([&] { return record.runs == 2; }));
}

TEST(CThreadPoolModuleTest, AddTaskRefusedAfterUnInitAndForNull) {
    CThreadPoolModule pool(3);
    ASSERT_EQ(pool.AddThreads(3), 0);
    EXPECT_FALSE(pool.AddTask(1, nullptr));
    // Queued but never woken: UnInit drops and frees it without running it.
    std::atomic<int> ran{0};
    ASSERT_TRUE(
        pool.AddTask(9, new SThreadTask{[](void* p) { ++*static_cast<std::atomic<int>*>(p); }, &ran}));
    pool.UnInit();
    EXPECT_EQ(ran, 0);

    auto refused = std::make_unique<SThreadTask>(SThreadTask{&Nothing, nullptr});
    EXPECT_FALSE(pool.AddTask(1, refused.get()));  // stays the caller's
    pool.WakeWorker(1);
    pool.UnInit();
}

// A task wakes another worker, as the TV wall's push path does, while the pool shuts down: the
// shutdown waits for the workers without holding the lock that a wake-up takes.
TEST(CThreadPoolModuleTest, UnInitWhileARunningTaskWakesAWorker) {
    const int baseline = zvtest::ThreadCount();
    CThreadPoolModule pool(2);
    ASSERT_EQ(pool.AddThreads(2), 0);
    struct Waker {
        CThreadPoolModule* pool;
        std::atomic<bool> running{false};
        std::atomic<bool> woke{false};
        static void Run(void* p) {
            auto* self = static_cast<Waker*>(p);
            self->running = true;
            // Until the shutdown refuses tasks, then a moment for it to reach the workers.
            // Key 9 has no worker: the probes wait in its queue for the shutdown to drop them.
            for (;;) {
                auto* probe = new SThreadTask{&Nothing, nullptr};
                if (!self->pool->AddTask(9, probe)) {
                    delete probe;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            self->pool->WakeWorker(2);
            self->woke = true;
        }
    } waker{&pool};
    ASSERT_TRUE(pool.AddTask(1, new SThreadTask{&Waker::Run, &waker}));
    pool.WakeWorker(1);
    ASSERT_TRUE(Eventually([&] { return waker.running.load(); }));
    std::atomic<bool> done{false};
    std::thread shutdown([&] {
        pool.UnInit();
        done = true;
    });
    if (!Eventually([&] { return done.load(); })) {
        fprintf(stderr, "UnInit waits for a worker that waits for UnInit's lock\n");
        std::abort();
    }
    shutdown.join();
    EXPECT_TRUE(waker.woke);
    EXPECT_EQ(zvtest::ThreadCount(), baseline);
}

// The destructor without UnInit stops and joins the workers and frees the queued tasks.
TEST(CThreadPoolModuleTest, DestructorWithoutUnInit) {
    const int baseline = zvtest::ThreadCount();
    Record record;
    {
        CThreadPoolModule pool(5);
        ASSERT_EQ(pool.AddThreads(5), 0);
        ASSERT_TRUE(pool.AddTask(5, MakeTask(&record, 5, 0)));
        pool.WakeWorker(5);
        ASSERT_TRUE(Eventually([&] { return record.runs == 1; }));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.AddTask(6, new SThreadTask{&Nothing, nullptr}));
    }
    EXPECT_EQ(zvtest::ThreadCount(), baseline);
    // Worker ids start at 1 again for the next pool.
    CThreadPoolModule next(1);
    ASSERT_EQ(next.AddThreads(1), 0);
    ASSERT_TRUE(next.AddTask(1, MakeTask(&record, 1, 0)));
    next.WakeWorker(1);
    EXPECT_TRUE(Eventually([&] { return record.runs == 2; }));
}

}  // namespace
