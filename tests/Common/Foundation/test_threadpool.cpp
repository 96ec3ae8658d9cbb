// ZVThreadPool and ZVRefThreadPool: order, capacity, sizing, idle exit, Clean and node caches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ZVRefThreadPool.h"
#include "ZVTaskPool.h"
#include "ZVThread.h"
#include "ZVThreadPool.h"

// Reaches the pool's private state for the checks below.
struct ZVRefThreadPoolTestPeer {
    static int Min(ZVRefThreadPool* p) { return p->m_nMinThreads; }
    static int Max(ZVRefThreadPool* p) { return p->m_nMaxThreads; }
    static void SetIdleMs(ZVRefThreadPool* p, int ms) {
        ZVAutoMutex lock(p->m_mutex);
        p->m_nIdleMs = ms;
    }
    static long CachedTaskNodes(ZVRefThreadPool* p) {
        ZVAutoMutex lock(p->m_mutex);
        return p->m_taskNodeCache.size();
    }
    static bool StartTagged(ZVRefThreadPool* p, ZVRefThreadPool::TaskRoutine r, void* arg, ZVTaskPoolCore* core) {
        return p->Start(r, arg, core);
    }
    static void Clean(ZVRefThreadPool* p, ZVTaskPoolCore* core, ZVRefThreadPool::TaskList& out) {
        p->Clean(core, out);
    }
    static void FreeCleanResult(ZVRefThreadPool* p, ZVRefThreadPool::TaskList& list) { p->FreeCleanResult(list); }
};

#include "pool_test_util.h"

namespace {

// Records the order in which tasks ran.
struct Recorder {
    std::mutex m;
    std::vector<int> order;
    void Add(int v) {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(v);
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(m);
        return order.size();
    }
};

struct OrderTask {
    Recorder* rec;
    int index;
};

void RecordSimple(void* arg) {
    auto* t = static_cast<OrderTask*>(arg);
    t->rec->Add(t->index);
}
void RecordRef(void* arg, long) {
    RecordSimple(arg);
}

struct Blocker {
    Gate gate;
    std::atomic<int> entered{0};
};
void BlockSimple(void* arg) {
    auto* b = static_cast<Blocker*>(arg);
    b->entered++;
    b->gate.Wait();
}
void BlockRef(void* arg, long) {
    BlockSimple(arg);
}

void CountSimple(void* arg) {
    ++*static_cast<std::atomic<int>*>(arg);
}
void CountRef(void* arg, long) {
    CountSimple(arg);
}

// Pins the processor count for one test.
struct ProcessorCount {
    explicit ProcessorCount(int n) { ZVSetPoolProcessorCountForTest(n); }
    ~ProcessorCount() { ZVSetPoolProcessorCountForTest(0); }
};

struct RefPool {
    ZVRefThreadPool* p;
    explicit RefPool(ZVRefThreadPool* pool) : p(pool) {}
    ~RefPool() {
        if (p) p->Unref();
    }
    ZVRefThreadPool* operator->() { return p; }
};

}  // namespace

TEST(ZVThreadPool, OneWorkerRunsTasksInArrivalOrder) {
    ZVThreadPool pool(1, 1, 60);
    Recorder rec;
    std::vector<OrderTask> tasks(200);
    for (int i = 0; i < 200; ++i) {
        tasks[i] = {&rec, i};
        ASSERT_TRUE(pool.Start(RecordSimple, &tasks[i]));
    }
    ASSERT_TRUE(WaitUntil([&] { return rec.Size() == 200; }));
    for (int i = 0; i < 200; ++i) ASSERT_EQ(rec.order[i], i);
    EXPECT_EQ(pool.GetCapacity(), 1);
}

TEST(ZVThreadPool, StopAllRefusesTasksAndDestructorDropsQueued) {
    std::atomic<int> ran{0};
    Blocker blocker;
    {
        ZVThreadPool pool(1, 1, 60);
        ASSERT_TRUE(pool.Start(BlockSimple, &blocker));
        ASSERT_TRUE(WaitUntil([&] { return blocker.entered == 1; }));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.Start(CountSimple, &ran));
        EXPECT_EQ(pool.GetWaits(), 5);
        pool.StopAll();
        EXPECT_FALSE(pool.Start(CountSimple, &ran));
        blocker.gate.Open();
    }
    EXPECT_EQ(ran, 0);
}

TEST(ZVThreadPool, AddCapacityRaisesTheMaximumAndIgnoresZero) {
    ZVThreadPool pool(1, 1, 60);
    Blocker a, b;
    ASSERT_TRUE(pool.Start(BlockSimple, &a));
    ASSERT_TRUE(WaitUntil([&] { return a.entered == 1; }));
    pool.AddCapacity(0);
    ASSERT_TRUE(pool.Start(BlockSimple, &b));
    EXPECT_EQ(pool.GetCapacity(), 1);
    EXPECT_EQ(b.entered, 0);

    pool.AddCapacity(2);
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.Start(CountSimple, &ran));  // no idle worker: a second one is made
    EXPECT_EQ(pool.GetCapacity(), 2);
    ASSERT_TRUE(WaitUntil([&] { return b.entered == 1; }));
    a.gate.Open();
    b.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return ran == 1; }));
}

namespace {
struct SelfCheck {
    ZVThreadPool* pool;
    std::atomic<int> selfSeen{0};
    std::atomic<int> nestedRan{0};
};
void NestedTask(void* arg) {
    static_cast<SelfCheck*>(arg)->nestedRan++;
}
void SelfTask(void* arg) {
    auto* s = static_cast<SelfCheck*>(arg);
    if (s->pool->IsSelfThread(ZVThread::GetCurrentThreadID())) s->selfSeen++;
    s->pool->Start(NestedTask, s);  // a task may queue on its own pool
}
}  // namespace

TEST(ZVThreadPool, TaskRunsOnAWorkerAndMayQueueMore) {
    ZVThreadPool pool(1, 2, 60);
    SelfCheck s{&pool};
    ASSERT_TRUE(pool.Start(SelfTask, &s));
    ASSERT_TRUE(WaitUntil([&] { return s.nestedRan == 1; }));
    EXPECT_EQ(s.selfSeen, 1);
    EXPECT_FALSE(pool.IsSelfThread(ZVThread::GetCurrentThreadID()));
}

TEST(ZVRefThreadPool, SizingByProcessorCount) {
    struct Case {
        int cpus, n, min, max;
    } cases[] = {
        {4, 0, 9, 16},    // 9 raised to 16
        {1, 0, 9, 16},    // 3 raised to 16
        {8, 0, 9, 17},    // 17 kept
        {31, 0, 32, 63},  // 63 kept
        {32, 0, 33, 64},  // 65 lowered to 64
        {40, 0, 33, 64},  // 81 lowered to 64
        {4, -3, 9, 16},   // any n < 1 sizes by CPUs
        {40, 5, 3, 5},    // a given n is used unchanged
        {40, 1, 1, 1},
        {4, 100, 51, 100},
    };
    for (const Case& c : cases) {
        ProcessorCount pin(c.cpus);
        RefPool pool(ZVRefThreadPool::Create(c.n, 120));
        ASSERT_NE(pool.p, nullptr);
        EXPECT_EQ(ZVRefThreadPoolTestPeer::Min(pool.p), c.min) << c.cpus << " cpus, n " << c.n;
        EXPECT_EQ(ZVRefThreadPoolTestPeer::Max(pool.p), c.max) << c.cpus << " cpus, n " << c.n;
        EXPECT_EQ(pool->GetCapacity(), 0);  // workers are made on demand only
    }
}

TEST(ZVRefThreadPool, MaximumBoundsWorkersAndQueuedTasksRunInOrder) {
    RefPool pool(ZVRefThreadPool::Create(1, 0));
    Blocker blocker;
    ASSERT_TRUE(pool->Start(BlockRef, &blocker));
    ASSERT_TRUE(WaitUntil([&] { return blocker.entered == 1; }));
    Recorder rec;
    std::vector<OrderTask> tasks(50);
    for (int i = 0; i < 50; ++i) {
        tasks[i] = {&rec, i};
        ASSERT_TRUE(pool->Start(RecordRef, &tasks[i]));
    }
    EXPECT_EQ(pool->GetCapacity(), 1);
    blocker.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return rec.Size() == 50; }));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(rec.order[i], i);
}

TEST(ZVRefThreadPool, SurplusWorkersExitWhenIdleAndAreMadeAgain) {
    RefPool pool(ZVRefThreadPool::Create(6, 0));  // minimum 4, maximum 6
    ZVRefThreadPoolTestPeer::SetIdleMs(pool.p, 30);
    testing::internal::CaptureStdout();
    for (int round = 0; round < 2; ++round) {
        Blocker blocker;
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool->Start(BlockRef, &blocker));
        ASSERT_TRUE(WaitUntil([&] { return blocker.entered == 6; }));
        EXPECT_EQ(pool->GetCapacity(), 6);
        blocker.gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return pool->GetCapacity() == 4; })) << pool->GetCapacity();
    }
    // The minimum stays: several idle periods later nothing else has left.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(pool->GetCapacity(), 4);
    std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t pos = 0; (pos = out.find("idle exit.\n", pos)) != std::string::npos; ++pos) ++lines;
    EXPECT_EQ(lines, 4u) << out;
    EXPECT_NE(out.find("threadpool thread  "), std::string::npos);
    // The reused workers still run tasks.
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool->Start(CountRef, &ran));
    ASSERT_TRUE(WaitUntil([&] { return ran == 20; }));
}

TEST(ZVRefThreadPool, StartAfterStopAllFailsAndUnrefDropsQueued) {
    std::atomic<int> ran{0};
    Blocker blocker;
    ZVRefThreadPool* pool = ZVRefThreadPool::Create(1, 0);
    ASSERT_TRUE(pool->Start(BlockRef, &blocker));
    ASSERT_TRUE(WaitUntil([&] { return blocker.entered == 1; }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool->Start(CountRef, &ran));
    pool->Ref();
    pool->Unref();  // still held
    pool->StopAll();
    EXPECT_FALSE(pool->Start(CountRef, &ran));
    blocker.gate.Open();
    pool->Unref();
    EXPECT_EQ(ran, 0);
}

TEST(ZVRefThreadPool, CleanWithdrawsTaggedTasksInQueueOrder) {
    RefPool pool(ZVRefThreadPool::Create(1, 0));
    Blocker blocker;
    ASSERT_TRUE(pool->Start(BlockRef, &blocker));
    ASSERT_TRUE(WaitUntil([&] { return blocker.entered == 1; }));
    auto* tagA = reinterpret_cast<ZVTaskPoolCore*>(0x10);
    auto* tagB = reinterpret_cast<ZVTaskPoolCore*>(0x20);
    Recorder rec;
    std::vector<OrderTask> tasks(6);
    ZVTaskPoolCore* tags[6] = {tagA, tagB, tagA, nullptr, tagA, tagB};
    for (int i = 0; i < 6; ++i) {
        tasks[i] = {&rec, i};
        ASSERT_TRUE(ZVRefThreadPoolTestPeer::StartTagged(pool.p, RecordRef, &tasks[i], tags[i]));
    }
    long cachedBefore = ZVRefThreadPoolTestPeer::CachedTaskNodes(pool.p);
    ZVRefThreadPool::TaskList out;
    ZVRefThreadPoolTestPeer::Clean(pool.p, tagA, out);
    std::vector<int> withdrawn;
    for (auto it = out.begin(); it != out.end(); ++it) withdrawn.push_back(static_cast<OrderTask*>(it->arg)->index);
    EXPECT_EQ(withdrawn, (std::vector<int>{0, 2, 4}));
    ZVRefThreadPoolTestPeer::FreeCleanResult(pool.p, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ZVRefThreadPoolTestPeer::CachedTaskNodes(pool.p), cachedBefore + 3);

    blocker.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return rec.Size() == 3; }));
    EXPECT_EQ(rec.order, (std::vector<int>{1, 3, 5}));
}

TEST(ZVRefThreadPool, TaskNodeCacheIsBounded) {
    RefPool pool(ZVRefThreadPool::Create(1, 0));
    Blocker blocker;
    ASSERT_TRUE(pool->Start(BlockRef, &blocker));
    ASSERT_TRUE(WaitUntil([&] { return blocker.entered == 1; }));
    const int kBurst = ZVRefThreadPool::kTaskNodeCacheMax + 500;
    std::atomic<int> ran{0};
    for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(pool->Start(CountRef, &ran));
    blocker.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return ran == kBurst; }, 60000));
    EXPECT_EQ(ZVRefThreadPoolTestPeer::CachedTaskNodes(pool.p), ZVRefThreadPool::kTaskNodeCacheMax);
}

TEST(ZVRefThreadPool, GlobalIsOnePoolForConcurrentFirstCallers) {
    std::vector<ZVRefThreadPool*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &ZVRefThreadPool::Global(); });
    for (auto& t : threads) t.join();
    for (ZVRefThreadPool* p : seen) EXPECT_EQ(p, seen[0]);
    std::atomic<int> ran{0};
    ASSERT_TRUE(ZVRefThreadPool::Global().Start(CountRef, &ran));
    ASSERT_TRUE(WaitUntil([&] { return ran == 1; }));
}

// Ping-pong through one and two task pools: a task queued the moment its queue's runner leaves
// (and hands its spent nodes back) must still run at once; an idle worker's wait times out after
// a second, so a lost wake shows as a stalled round.
TEST(ZVRefThreadPool, TaskQueuedAsARunnerLeavesRunsWithoutAStall) {
    RefPool pool(ZVRefThreadPool::Create(4, 0));
    struct PingPong {
        std::mutex m;
        std::condition_variable cv;
        int ran = 0;
        static void OnTask(void*, void* user) {
            auto* s = static_cast<PingPong*>(user);
            std::lock_guard<std::mutex> lock(s->m);
            ++s->ran;
            s->cv.notify_one();
        }
    };
    for (int queues : {1, 2}) {
        std::vector<std::unique_ptr<ZVTaskPool>> tps;
        std::vector<std::unique_ptr<PingPong>> states;
        for (int q = 0; q < queues; ++q) {
            states.push_back(std::make_unique<PingPong>());
            tps.push_back(std::make_unique<ZVTaskPool>(0, 1));
            ASSERT_EQ(tps.back()->Init(pool.p, PingPong::OnTask, nullptr, states.back().get()), 0);
        }
        std::vector<std::thread> producers;
        std::atomic<int> stalls{0};
        for (int q = 0; q < queues; ++q) {
            producers.emplace_back([&, q] {
                PingPong& s = *states[q];
                for (int round = 1; round <= 2000 && stalls == 0; ++round) {
                    if (tps[q]->Task(nullptr) != 0) {
                        ++stalls;
                        break;
                    }
                    std::unique_lock<std::mutex> lock(s.m);
                    if (!s.cv.wait_for(lock, std::chrono::milliseconds(900), [&] { return s.ran == round; }))
                        ++stalls;
                }
            });
        }
        for (auto& t : producers) t.join();
        EXPECT_EQ(stalls, 0) << queues << " queue(s)";
        for (auto& tp : tps) tp->Uninit(false);
    }
}
