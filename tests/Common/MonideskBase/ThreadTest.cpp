// CZVThread: the state transitions, joins from two threads, Start from the body, destruction.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MonideskBase/CZVThread.h"
#include "base_test_util.h"

namespace {

using basetest::Eventually;

// What the bodies of one wrapper did.
struct Bodies {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<bool> endedBody[16] = {};  // by start order
    std::atomic<void*> lastUser{nullptr};
    std::atomic<bool> release{false};  // lets a gated body end without a stop request

    static void Loop(CZVThread* t, void* user) {
        auto* self = static_cast<Bodies*>(user);
        const int index = Begin(self, user);
        while (!t->TestStop()) std::this_thread::yield();
        End(self, index);
    }
    static void Once(CZVThread*, void* user) {
        auto* self = static_cast<Bodies*>(user);
        End(self, Begin(self, user));
    }
    // Ends only when released, whatever was requested.
    static void Gated(CZVThread*, void* user) {
        auto* self = static_cast<Bodies*>(user);
        const int index = Begin(self, user);
        while (!self->release) std::this_thread::yield();
        End(self, index);
    }
    static int Begin(Bodies* self, void* user) {
        self->lastUser = user;
        return self->started++;
    }
    static void End(Bodies* self, int index) {
        self->endedBody[index] = true;
        ++self->ended;
    }
    bool AllEndedBefore(int count) const {
        for (int i = 0; i < count; ++i) {
            if (!endedBody[i]) return false;
        }
        return true;
    }
};

enum class Op { StartLoop, StartOnce, Stop, Join, AwaitBodyEnd, IsRunning };

struct Step {
    Op op;
    int result;  // the call's result (IsRunning: 0 or 1; AwaitBodyEnd: 1 when the body ended)
    int state;   // the state word afterwards
};

struct TransitionCase {
    const char* name;
    std::vector<Step> steps;
};

const TransitionCase kTransitions[] = {
    {"never started", {{Op::Stop, 1, 0}, {Op::Join, 1, 0}, {Op::IsRunning, 0, 0}}},
    {"start, refuse a second start, stop, join",
     {{Op::StartLoop, 1, 0x11},
      {Op::IsRunning, 1, 0x11},
      {Op::StartLoop, 0, 0x11},
      {Op::Stop, 1, 0x13},
      {Op::IsRunning, 0, 0x13},
      {Op::Join, 1, 0},
      {Op::Join, 1, 0}}},
    {"a body that ends by itself stays running until joined",
     {{Op::StartOnce, 1, 0x11},
      {Op::AwaitBodyEnd, 1, 0x11},
      {Op::IsRunning, 1, 0x11},
      {Op::StartLoop, 0, 0x11},
      {Op::Join, 1, 0},
      {Op::StartLoop, 1, 0x11},
      {Op::Stop, 1, 0x13},
      {Op::Join, 1, 0}}},
    {"start after stop joins the old thread first",
     {{Op::StartLoop, 1, 0x11},
      {Op::Stop, 1, 0x13},
      {Op::StartOnce, 1, 0x11},
      {Op::AwaitBodyEnd, 1, 0x11},
      {Op::Stop, 1, 0x13},
      {Op::StartLoop, 1, 0x11},
      {Op::Stop, 1, 0x13},
      {Op::Join, 1, 0}}},
};

TEST(CZVThreadTest, TransitionTable) {
    for (const TransitionCase& c : kTransitions) {
        SCOPED_TRACE(c.name);
        CZVThread thread;
        Bodies bodies;
        EXPECT_EQ(thread.GetThreadId(), static_cast<unsigned long>(-1));
        int step = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(step++));
            const int startedBefore = bodies.started;
            int result = -1;
            switch (s.op) {
                case Op::StartLoop:
                    result = thread.Start(&Bodies::Loop, &bodies);
                    break;
                case Op::StartOnce:
                    result = thread.Start(&Bodies::Once, &bodies);
                    break;
                case Op::Stop:
                    result = thread.Stop();
                    break;
                case Op::Join:
                    result = thread.Join();
                    break;
                case Op::AwaitBodyEnd:
                    result = Eventually([&] { return bodies.ended == bodies.started && bodies.started > 0; });
                    break;
                case Op::IsRunning:
                    result = thread.IsRunning() ? 1 : 0;
                    break;
            }
            EXPECT_EQ(result, s.result);
            EXPECT_EQ(thread.GetState(), s.state);
            if ((s.op == Op::StartLoop || s.op == Op::StartOnce) && result == 1) {
                // A new thread runs the body; every earlier body has ended.
                EXPECT_TRUE(bodies.AllEndedBefore(startedBefore));
                EXPECT_TRUE(Eventually([&] { return bodies.started == startedBefore + 1; }));
                EXPECT_NE(thread.GetThreadId(), 0u);
            }
            if (s.op == Op::Join && s.state == 0) {
                EXPECT_EQ(bodies.ended, bodies.started);
                if (bodies.started > 0) {
                    EXPECT_EQ(thread.GetThreadId(), 0u);
                }
            }
        }
    }
}

TEST(CZVThreadTest, RestartRunsTheNewProcedureWithTheNewUser) {
    CZVThread thread;
    Bodies first, second;
    ASSERT_EQ(thread.Start(&Bodies::Loop, &first), 1);
    thread.Stop();
    thread.Join();
    ASSERT_EQ(thread.Start(&Bodies::Once, &second), 1);
    ASSERT_TRUE(Eventually([&] { return second.ended == 1; }));
    EXPECT_EQ(second.lastUser, &second);
    EXPECT_EQ(first.started, 1);
    thread.Join();
}

// Join without a stop request waits in state 0x19 for a body that ends by itself; a second
// joiner returns at once, before the thread has ended, and so does a Start meanwhile.
TEST(CZVThreadTest, TwoJoiners) {
    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "after a stop request" : "without a stop request");
        CZVThread thread;
        Bodies bodies;
        ASSERT_EQ(thread.Start(&Bodies::Gated, &bodies), 1);
        if (stopFirst) thread.Stop();
        std::atomic<bool> firstReturned{false};
        std::thread joiner([&] {
            thread.Join();
            firstReturned = true;
        });
        const int joining = stopFirst ? 0x1B : 0x19;
        ASSERT_TRUE(Eventually([&] { return thread.GetState() == joining; }));
        EXPECT_EQ(thread.IsRunning(), !stopFirst);

        EXPECT_EQ(thread.Join(), 1);
        EXPECT_EQ(bodies.ended, 0);
        EXPECT_EQ(thread.Start(&Bodies::Once, &bodies), 0);
        EXPECT_FALSE(firstReturned);

        bodies.release = true;
        joiner.join();
        EXPECT_EQ(bodies.ended, 1);
        EXPECT_EQ(thread.GetState(), 0);
    }
}

// Start called by the body on its own wrapper: refused while running, and refused without
// waiting for itself once a stop was requested.
TEST(CZVThreadTest, StartFromTheBody) {
    struct Probe {
        std::atomic<int> whileRunning{-1};
        std::atomic<int> afterStop{-1};
        static void Body(CZVThread* t, void* user) {
            auto* self = static_cast<Probe*>(user);
            self->whileRunning = t->Start(&Body, user);
            while (!t->TestStop()) std::this_thread::yield();
            self->afterStop = t->Start(&Body, user);
        }
    } probe;
    CZVThread thread;
    ASSERT_EQ(thread.Start(&Probe::Body, &probe), 1);
    ASSERT_TRUE(Eventually([&] { return probe.whileRunning != -1; }));
    EXPECT_EQ(probe.whileRunning, 0);
    thread.Stop();
    thread.Join();
    EXPECT_EQ(probe.afterStop, 0);
    EXPECT_EQ(thread.GetState(), 0);
}

TEST(CZVThreadTest, DestructorStopsAndJoins) {
    Bodies bodies;
    auto thread = std::make_unique<CZVThread>();
    ASSERT_EQ(thread->Start(&Bodies::Loop, &bodies), 1);
    ASSERT_TRUE(Eventually([&] { return bodies.started == 1; }));
    thread.reset();
    EXPECT_EQ(bodies.ended, 1);
}

}  // namespace
