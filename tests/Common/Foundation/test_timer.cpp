// ZVTimer on a clock the test moves: due times, no overlapping runs, stop and self-deletion
// from the callback, the module's reference count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "ZVTimer.h"

#include "pool_test_util.h"

namespace {

// Runs ZVTimer on a clock that stands still until a test moves it, so due times are exact and
// don't depend on how fast the machine is. The scan thread reads that clock through FakeClock,
// which also counts the reads, and WaitScans uses the count to show that timers were looked at and
// left alone. Callbacks record what happened in atomics of a struct passed as the user pointer,
// and the test thread polls those. The fixture starts the module around its tests, while the plain
// tests start and stop it themselves because the module's life is what they check.
std::atomic<uint64_t> g_now{1000000};
std::atomic<uint64_t> g_reads{0};

// The read is counted before the time is loaded. A scan counted after a test moved g_now therefore
// also sees the new time, which is what makes WaitScans proof that a timer was not due.
uint64_t FakeClock() {
    g_reads++;
    return g_now.load();
}

// Lets the scan thread look at the timers a few more times (it reads the clock once per scan).
void WaitScans(int n) {
    uint64_t target = g_reads.load() + n;
    ASSERT_TRUE(WaitUntil([&] { return g_reads.load() >= target; }));
}

struct Counter {
    std::atomic<int> runs{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    int sleepMs = 0;
    // Raises maxInFlight to the highest number of runs ever inside at once. With two runs
    // overlapping, the second gets now = 2 against seen = 1 and swaps in 2; a failed exchange
    // reloads seen and the loop checks again. runs goes up last, so a test that sees it change
    // knows that the run has already left inFlight.
    static void OnTimer(ZVTimer&, void* user) {
        auto* c = static_cast<Counter*>(user);
        int now = ++c->inFlight;
        int seen = c->maxInFlight;
        while (now > seen && !c->maxInFlight.compare_exchange_weak(seen, now)) {
        }
        if (c->sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(c->sleepMs));
        --c->inFlight;
        c->runs++;
    }
};

class TimerTest : public testing::Test {
protected:
    void SetUp() override {
        // g_now is shared by the whole program and earlier tests move it, so each test begins from
        // the same time. The fake clock goes in before ModuleInit, so that the scan thread starts
        // on it.
        g_now = 1000000;
        ZVTimer::SetClockForTest(FakeClock);
        ASSERT_TRUE(ZVTimer::ModuleInit(4));
    }
    void TearDown() override {
        // The module stops first, while the fake clock is still in place, mirroring the order in
        // SetUp.
        ZVTimer::ModuleUninit();
        ZVTimer::SetClockForTest(nullptr);
    }
};

}  // namespace

// Started at 1000000 with a period of 1000, the timer must stay quiet at 1000999 and run at
// 1001000. The clock stands at 1001000 while that run is posted, so the next is due at 1002000 and
// not at 1001999.
TEST_F(TimerTest, StartFalseFiresAfterOnePeriodMeasuredFromEachPosting) {
    Counter c;
    ZVTimer timer(7);
    EXPECT_EQ(timer.GetTimerID(), 7);
    ASSERT_TRUE(timer.Init(1000, Counter::OnTimer, &c));
    ASSERT_TRUE(timer.Start(false));
    WaitScans(5);
    EXPECT_EQ(c.runs, 0);
    g_now += 999;
    WaitScans(5);
    EXPECT_EQ(c.runs, 0);
    g_now += 1;
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 1; }));
    g_now += 999;
    WaitScans(5);
    EXPECT_EQ(c.runs, 1);
    g_now += 1;
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 2; }));
    timer.Stop(true);
    g_now += 5000;
    WaitScans(5);
    EXPECT_EQ(c.runs, 2);
}

TEST_F(TimerTest, StartTrueFiresAtTheNextScanAndRestartChangesNothing) {
    Counter c;
    ZVTimer timer(1);
    ASSERT_TRUE(timer.Init(1000, Counter::OnTimer, &c));
    ASSERT_TRUE(timer.Start(true));
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 1; }));
    // The clock has not moved since the first run, so a second run could only come from this call
    // making the timer due again.
    EXPECT_TRUE(timer.Start(true));  // already started: not due again
    WaitScans(5);
    EXPECT_EQ(c.runs, 1);
}

TEST_F(TimerTest, StartTrueFiresEvenOnAYoungClock) {
    // Subtracting the period from this clock in uint64_t, 5 - 60000, would wrap to a huge number.
    // A start that is due at once has to work without relying on that difference.
    g_now = 5;  // a machine just booted: fewer milliseconds than the period
    Counter c;
    ZVTimer timer(1);
    ASSERT_TRUE(timer.Init(60000, Counter::OnTimer, &c));
    ASSERT_TRUE(timer.Start(true));
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 1; }));
}

TEST_F(TimerTest, PeriodZeroRunsBackToBackNeverTwiceAtOnce) {
    Counter c;
    // The 2 ms inside each run give another of the module's four workers time to start a second
    // run, if the timer allowed one.
    c.sleepMs = 2;
    ZVTimer timer(1);
    ASSERT_TRUE(timer.Init(0, Counter::OnTimer, &c));
    ASSERT_TRUE(timer.Start(true));
    ASSERT_TRUE(WaitUntil([&] { return c.runs >= 10; }));  // the clock never moved
    timer.Stop(true);
    EXPECT_EQ(c.maxInFlight, 1);
}

TEST_F(TimerTest, SlowCallbackOnShortPeriodNeverOverlaps) {
    Counter c;
    c.sleepMs = 20;
    ZVTimer timer(1);
    ASSERT_TRUE(timer.Init(10, Counter::OnTimer, &c));
    ASSERT_TRUE(timer.Start(true));
    for (int i = 0; i < 3; ++i) {
        g_now += 1000;  // always overdue
        // Taken after the clock has moved, so each round needs a run that completes after this
        // point.
        int before = c.runs;
        ASSERT_TRUE(WaitUntil([&] { return c.runs > before; }));
    }
    timer.Stop(true);
    EXPECT_EQ(c.maxInFlight, 1);
}

namespace {
// Holds a run open until the test opens the gate; entered and finished tell on which side of the
// gate the run is.
struct Blocking {
    Gate gate;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    static void OnTimer(ZVTimer&, void* user) {
        auto* b = static_cast<Blocking*>(user);
        b->entered = true;
        b->gate.Wait();
        b->finished = true;
    }
};
}  // namespace

TEST_F(TimerTest, StopWaitFromAnotherThreadReturnsAfterTheCallback) {
    Blocking b;
    ZVTimer timer(1);
    ASSERT_TRUE(timer.Init(10, Blocking::OnTimer, &b));
    ASSERT_TRUE(timer.Start(true));
    ASSERT_TRUE(WaitUntil([&] { return b.entered.load(); }));
    std::atomic<bool> stopped{false};
    std::atomic<bool> finishedFirst{false};
    std::thread stopper([&] {
        timer.Stop(true);
        // Read straight after Stop returns, so a Stop that came back before the callback had ended
        // would record false here.
        finishedFirst = b.finished.load();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // An EXPECT and not an ASSERT: leaving the test here would destroy a joinable std::thread,
    // which ends the program.
    EXPECT_FALSE(stopped);
    b.gate.Open();
    stopper.join();
    EXPECT_TRUE(finishedFirst);
}

namespace {
struct SelfStopper {
    std::atomic<int> runs{0};
    std::atomic<bool> returned{false};
    static void OnTimer(ZVTimer& timer, void* user) {
        auto* s = static_cast<SelfStopper*>(user);
        s->runs++;
        timer.Stop(true);  // its own run is pending: must not wait for itself
        s->returned = true;
    }
};
// Once the timer is deleted only s may be used. The timer must come from new, and the test must
// not delete it again.
struct SelfDeleter {
    std::atomic<int> runs{0};
    std::atomic<bool> deleted{false};
    static void OnTimer(ZVTimer& timer, void* user) {
        auto* s = static_cast<SelfDeleter*>(user);
        s->runs++;
        delete &timer;
        s->deleted = true;
    }
};
}  // namespace

TEST_F(TimerTest, CallbackMayStopOrDeleteItsOwnTimer) {
    {
        SelfStopper s;
        ZVTimer timer(1);
        ASSERT_TRUE(timer.Init(0, SelfStopper::OnTimer, &s));
        ASSERT_TRUE(timer.Start(true));
        ASSERT_TRUE(WaitUntil([&] { return s.returned.load(); }));
        // With a period of 0 the timer would be due at every scan, so a single run shows that the
        // stop from inside held.
        g_now += 100;
        WaitScans(5);
        EXPECT_EQ(s.runs, 1);
    }
    {
        SelfDeleter s;
        auto* timer = new ZVTimer(2);
        ASSERT_TRUE(timer->Init(0, SelfDeleter::OnTimer, &s));
        ASSERT_TRUE(timer->Start(true));
        ASSERT_TRUE(WaitUntil([&] { return s.deleted.load(); }));
        WaitScans(5);
        EXPECT_EQ(s.runs, 1);
    }
}

TEST_F(TimerTest, TimerCanBeStartedAgainAfterStop) {
    Counter c;
    ZVTimer timer(1);
    ASSERT_TRUE(timer.Init(100, Counter::OnTimer, &c));
    ASSERT_TRUE(timer.Start(true));
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 1; }));
    timer.Stop(false);
    ASSERT_TRUE(timer.Start(false));
    g_now += 100;
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 2; }));
}

TEST(ZVTimer, InitAndStartRefusals) {
    Counter c;
    ZVTimer timer(1);
    EXPECT_FALSE(timer.Start(true));  // no callback yet
    // A refused Init must not use up the one Init allowed, since the valid call after these two
    // still succeeds.
    EXPECT_FALSE(timer.Init(-1, Counter::OnTimer, &c));
    EXPECT_FALSE(timer.Init(10, nullptr, &c));
    EXPECT_TRUE(timer.Init(0, Counter::OnTimer, &c));
    EXPECT_FALSE(timer.Init(10, Counter::OnTimer, &c));  // once only
}

TEST(ZVTimer, ModuleIsCountedAndTimersStartedBeforeItFireOnceItRuns) {
    ZVTimer::SetClockForTest(FakeClock);
    Counter c;
    ZVTimer timer(1);
    ASSERT_TRUE(timer.Init(10, Counter::OnTimer, &c));
    ASSERT_TRUE(timer.Start(true));

    ASSERT_TRUE(ZVTimer::ModuleInit(2));
    ASSERT_TRUE(ZVTimer::ModuleInit(0));
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 1; }));
    ZVTimer::ModuleUninit();
    // Moves the clock one full period past the first posting, so the timer is due if the scan
    // still runs after one of two ModuleUninit calls.
    g_now += 10;
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 2; }));  // one user left: still running
    ZVTimer::ModuleUninit();

    // Stopped: the scan no longer reads the clock, so nothing is due any more.
    uint64_t reads = g_reads.load();
    g_now += 10;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_reads.load(), reads);
    EXPECT_EQ(c.runs, 2);

    // A later start picks the timer up again.
    ASSERT_TRUE(ZVTimer::ModuleInit(1));
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 3; }));
    timer.Stop(true);
    ZVTimer::ModuleUninit();
    ZVTimer::SetClockForTest(nullptr);
}

TEST(ZVTimer, RunPostedAtUninitStillHappensSoTheTimerLivesOn) {
    // A run that is posted when the module stops is not lost: its timer fires again after a
    // restart and Stop(true) does not hang on it.
    ZVTimer::SetClockForTest(FakeClock);
    Blocking b;
    ZVTimer slow(1);
    Counter c;
    ZVTimer timer(2);
    ASSERT_TRUE(slow.Init(0, Blocking::OnTimer, &b));
    ASSERT_TRUE(timer.Init(10, Counter::OnTimer, &c));
    ASSERT_TRUE(ZVTimer::ModuleInit(1));  // one dispatch worker
    ASSERT_TRUE(slow.Start(true));
    ASSERT_TRUE(WaitUntil([&] { return b.entered.load(); }));
    ASSERT_TRUE(timer.Start(true));  // posted behind the blocked worker
    // Gives the scan time to post the second timer while the only worker is held at the gate.
    WaitScans(5);
    // ModuleUninit gets its own thread so that this one can open the gate while it is in progress.
    // Once it has returned, the posted run must have been made.
    std::thread uninit([] { ZVTimer::ModuleUninit(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    b.gate.Open();
    uninit.join();
    EXPECT_EQ(c.runs, 1);
    slow.Stop(true);

    ASSERT_TRUE(ZVTimer::ModuleInit(1));
    g_now += 10;
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 2; }));
    timer.Stop(true);
    ZVTimer::ModuleUninit();
    ZVTimer::SetClockForTest(nullptr);
}

TEST(ZVTimerDeathTest, UnbalancedModuleUninitAborts) {
    // The threadsafe style runs the test program afresh for the child instead of only forking,
    // which matters in a program whose tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dup2(2, 1);  // the report goes to standard output
            ZVTimer::ModuleUninit();
        },
        "_Abort: v>=0, .*ZVTimer.cpp, [0-9]+");
}
