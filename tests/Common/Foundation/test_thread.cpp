// ZVThread: start, stop, pause, join (also by the routine itself and by two owners at once).
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ZVThread.h"
#include "sync_test_peer.h"

namespace {

// Loops on TestExit until told to end; counts its rounds.
struct Loop {
    std::atomic<long> id{0};
    std::atomic<long> rounds{0};
    std::atomic<bool> ended{false};

    static void Run(ZVThread& t, void* arg) {
        Loop* self = static_cast<Loop*>(arg);
        self->id = ZVThread::GetCurrentThreadID();
        while (!t.TestExit()) {
            ++self->rounds;
            std::this_thread::yield();
        }
        self->ended = true;
    }
};

// A one-shot gate a routine waits at.
struct SpinGate {
    std::atomic<bool> open{false};
    void Wait() {
        while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Sees the condition a paused routine waits on.
class PeekThread : public ZVThread {
public:
    ZVCond& Cond() { return m_cond; }
};

TEST(ZVThreadTest, NeverStarted) {
    ZVThread t;
    EXPECT_TRUE(t.TestExit());
    EXPECT_EQ(t.GetThreadID(), -1);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsPause());
    EXPECT_FALSE(t.Resume());
    t.Join();
    t.Stop();
    t.SetUserData(&t);
    EXPECT_EQ(t.GetUserData(), &t);
}

TEST(ZVThreadTest, StartStopJoin) {
    ZVThread t;
    Loop loop;
    ASSERT_TRUE(t.Start(&Loop::Run, &loop));
    // The id is known as soon as Start returns.
    long id = t.GetThreadID();
    EXPECT_NE(id, -1);
    EXPECT_NE(id, ZVThread::GetCurrentThreadID());
    EXPECT_TRUE(t.IsRunning());
    EXPECT_FALSE(t.Start(&Loop::Run, &loop));  // still running
    ASSERT_TRUE(WaitUntil([&] { return loop.rounds > 0; }));
    EXPECT_EQ(loop.id, id);

    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    t.Join();
    EXPECT_TRUE(loop.ended);
    EXPECT_EQ(t.GetThreadID(), -1);
    EXPECT_TRUE(t.TestExit());
}

TEST(ZVThreadTest, StartAfterStopJoinsTheOldThreadFirst) {
    ZVThread t;
    Loop first, second;
    ASSERT_TRUE(t.Start(&Loop::Run, &first));
    t.Stop();
    ASSERT_TRUE(t.Start(&Loop::Run, &second));
    EXPECT_TRUE(first.ended);  // joined inside Start
    EXPECT_TRUE(t.IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return second.rounds > 0; }));
    EXPECT_NE(first.id, second.id);
    // A routine that returned on its own still counts as running until the owner stops it.
    t.Stop();
    t.Join();
    EXPECT_TRUE(second.ended);
}

TEST(ZVThreadTest, RoutineReturningAloneStaysRunningUntilStopped) {
    ZVThread t;
    std::atomic<bool> done{false};
    ASSERT_TRUE(t.Start([](ZVThread&, void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; }, &done));
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_FALSE(t.Start([](ZVThread&, void*) {}, nullptr));
    t.Stop();
    t.Join();
    EXPECT_FALSE(t.IsRunning());
}

TEST(ZVThreadTest, SuspendBlocksTestExitUntilResumeOrStop) {
    // The fallback condition shows how many threads wait on it.
    ZVSyncApiHideNativeForTest(true);
    PeekThread t;
    ZVSyncApiHideNativeForTest(false);
    Loop loop;
    EXPECT_FALSE(t.IsPause());
    t.Suspend();  // not started: ignored
    EXPECT_FALSE(t.IsPause());

    ASSERT_TRUE(t.Start(&Loop::Run, &loop));
    EXPECT_FALSE(t.IsPause());
    t.Suspend();
    EXPECT_TRUE(t.IsPause());
    ASSERT_TRUE(WaitUntil([&] { return ZVSyncTestPeer::Waiters(t.Cond()) == 1; }));
    long paused = loop.rounds;
    EXPECT_TRUE(t.IsRunning());

    EXPECT_TRUE(t.Resume());
    EXPECT_FALSE(t.IsPause());
    ASSERT_TRUE(WaitUntil([&] { return loop.rounds > paused; }));

    t.Suspend();
    ASSERT_TRUE(WaitUntil([&] { return ZVSyncTestPeer::Waiters(t.Cond()) == 1; }));
    t.Stop();  // wakes the paused TestExit, which now says "end"
    EXPECT_FALSE(t.IsPause());
    EXPECT_FALSE(t.Resume());
    ASSERT_TRUE(WaitUntil([&] { return loop.ended.load(); }));
    t.Join();
}

TEST(ZVThreadTest, DestructorStopsAndWaits) {
    Loop loop;
    {
        ZVThread t;
        ASSERT_TRUE(t.Start(&Loop::Run, &loop));
        t.Suspend();
    }
    EXPECT_TRUE(loop.ended);
}

struct SelfJoin {
    SpinGate gate;
    std::atomic<bool> joined{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> testExit{false};

    static void Run(ZVThread& t, void* arg) {
        SelfJoin* self = static_cast<SelfJoin*>(arg);
        t.Join();  // detaches at once
        self->joined = true;
        self->gate.Wait();
        // Still using its ZVThread: the owner must not have freed it.
        self->testExit = t.TestExit();
        self->ended = true;
    }
};

TEST(ZVThreadTest, SelfJoinDetachesAndDestructorWaitsForTheRoutine) {
    SelfJoin run;
    auto t = std::make_unique<ZVThread>();
    ASSERT_TRUE(t->Start(&SelfJoin::Run, &run));
    ASSERT_TRUE(WaitUntil([&] { return run.joined.load(); }));
    EXPECT_FALSE(t->IsRunning());  // state 0
    t->Join();                     // nothing left to join

    std::atomic<bool> destroyed{false};
    std::thread owner([&] {
        t.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed);  // waits for the routine
    run.gate.open = true;
    owner.join();
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.testExit);  // not started any more: "end"
}

TEST(ZVThreadTest, RoutineMayDestroyItsOwnThreadObject) {
    std::atomic<bool> done{false};
    struct Arg {
        ZVThread* t;
        std::atomic<bool>* done;
    };
    auto* t = new ZVThread;
    Arg arg{t, &done};
    ASSERT_TRUE(t->Start(
        [](ZVThread& self, void* a) {
            Arg* p = static_cast<Arg*>(a);
            std::atomic<bool>* flag = p->done;
            delete &self;
            *flag = true;
        },
        &arg));
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
}

// Sees the state bits.
class StateThread : public ZVThread {
public:
    uint32_t State() {
        ZVAutoMutex lock(m_mutex);
        return m_nState;
    }
};

TEST(ZVThreadTest, SelfJoinWhileTheOwnerJoinsLeavesTheJoinToTheOwner) {
    StateThread t;
    std::atomic<bool> ended{false};
    struct Arg {
        StateThread* t;
        std::atomic<bool>* ended;
    } arg{&t, &ended};
    ASSERT_TRUE(t.Start(
        [](ZVThread& self, void* a) {
            Arg* p = static_cast<Arg*>(a);
            WaitUntil([&] { return (p->t->State() & ZVThread::STATE_JOINING) != 0; });
            self.Join();
            *p->ended = true;
        },
        &arg));
    t.Join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(t.State(), 0u);
    EXPECT_EQ(t.GetThreadID(), -1);
}

TEST(ZVThreadTest, TwoOwnersJoinTogether) {
    ZVThread t;
    SpinGate gate;
    std::atomic<bool> ended{false};
    struct Arg {
        SpinGate* gate;
        std::atomic<bool>* ended;
    } arg{&gate, &ended};
    ASSERT_TRUE(t.Start(
        [](ZVThread&, void* a) {
            Arg* p = static_cast<Arg*>(a);
            p->gate->Wait();
            *p->ended = true;
        },
        &arg));
    std::atomic<int> returned{0};
    std::atomic<bool> earlyReturn{false};
    auto join = [&] {
        t.Join();
        if (!ended) earlyReturn = true;
        ++returned;
    };
    std::thread a(join), b(join);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(returned, 0);
    gate.open = true;
    a.join();
    b.join();
    EXPECT_EQ(returned, 2);
    EXPECT_FALSE(earlyReturn);
    EXPECT_EQ(t.GetThreadID(), -1);
    EXPECT_FALSE(t.IsRunning());
}

}  // namespace
