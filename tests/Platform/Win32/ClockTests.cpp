/*
 * Checks the hand-driven clock behind GetTickCount, GetLocalTime, Sleep and timed waits, and also
 * MulDiv and thread ids. The clock is shared by all threads: a test freezes it with
 * ZVWin32_SetManualClock, steps it with ZVWin32_AdvanceClock and watches worker threads wake.
 * Workers report through atomics, which the main thread polls in real time.
 */
#include "ZVWin32Base.h"
#include "ZVWin32Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

namespace {

// Each test turns the manual clock on and leaves it off again, so the others keep real time.
class ManualClock : public ::testing::Test {
protected:
    // GoogleTest calls this even after an ASSERT has left the test body early, so a failed test
    // does not hand a frozen clock to the next one.
    void TearDown() override { ZVWin32_SetManualClock(FALSE, 0, nullptr); }

    // Polls a flag with a generous bound: a lost wake-up fails instead of hanging.
    static bool Eventually(const std::atomic<bool>& flag) {
        // The bound uses steady_clock because GetTickCount stands still while the clock is manual.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!flag.load()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(ManualClock, TickMovesOnlyWhenAdvancedAndWraps) {
    // The start is 0xFFFFFF9C, 100 ms short of the 32-bit wrap. Advancing by 150 leaves 150 - 100
    // = 50 in the low half, while the 64-bit count goes on to 0x100000032.
    ZVWin32_SetManualClock(TRUE, 0xFFFFFFFFull - 99, nullptr);
    EXPECT_EQ(GetTickCount(), 0xFFFFFF9Cu);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GetTickCount(), 0xFFFFFF9Cu);
    ZVWin32_AdvanceClock(150);
    EXPECT_EQ(GetTickCount(), 50u);  // wrapped
    EXPECT_EQ(GetTickCount64(), 0x100000032ull);
    ZVWin32_SetManualClock(FALSE, 0, nullptr);
    EXPECT_FALSE(ZVWin32_IsManualClock());
}

TEST_F(ManualClock, LocalTimeFollowsTheClockAcrossMidnight) {
    // The third member is the day of the week, so this is 29 February 2024, 100 ms before
    // midnight. Its 0 does not match that date, a Thursday, so the 5 expected below has to come
    // from the date itself.
    const SYSTEMTIME start{2024, 2, 0, 29, 23, 59, 59, 900};
    ZVWin32_SetManualClock(TRUE, 1000, &start);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wSecond, 59);
    EXPECT_EQ(t.wMilliseconds, 900);
    ZVWin32_AdvanceClock(150);
    GetLocalTime(&t);
    EXPECT_EQ(t.wMonth, 3);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wHour, 0);
    EXPECT_EQ(t.wMinute, 0);
    EXPECT_EQ(t.wSecond, 0);
    EXPECT_EQ(t.wMilliseconds, 50);
    EXPECT_EQ(t.wDayOfWeek, 5);  // a Friday
}

TEST_F(ManualClock, TimedWaitsAndSleepEndByTheClockOnOtherThreads) {
    ZVWin32_SetManualClock(TRUE, 0, nullptr);
    // Nothing signals this event, so the wait can end only by its timeout.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> waitDone{false}, sleepDone{false};
    std::atomic<DWORD> waitResult{0};
    std::thread waiter([&] {
        // The result is stored before the flag, so whoever sees waitDone set can read it.
        waitResult = WaitForSingleObject(event, 30000);
        waitDone = true;
    });
    std::thread sleeper([&] {
        Sleep(5000);
        sleepDone = true;
    });
    // The event's wait is counted once it has begun, so the clock moves only after that.
    for (int i = 0; i < 10000 && ZVWin32_ManualClockWaitsOn(event) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ZVWin32_ManualClockWaitsOn(event), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the sleeper is not counted
    // 4999 is one short of the sleeper's 5000, so the next step of 1 ends the sleep alone. The
    // total of 4999 + 1 + 25000 then lands exactly on the waiter's 30000.
    ZVWin32_AdvanceClock(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(sleepDone.load());
    ZVWin32_AdvanceClock(1);
    EXPECT_TRUE(Eventually(sleepDone));
    EXPECT_FALSE(waitDone.load());
    EXPECT_EQ(ZVWin32_ManualClockWaitsOn(event), 1u);
    ZVWin32_AdvanceClock(25000);
    EXPECT_EQ(ZVWin32_ManualClockWaitsOn(event), 0u);  // its deadline has passed, woken or not
    EXPECT_TRUE(Eventually(waitDone));
    EXPECT_EQ(waitResult.load(), WAIT_TIMEOUT);
    waiter.join();
    sleeper.join();
    CloseHandle(event);
}

TEST_F(ManualClock, SwitchingOffLetsAWaitFinishOnRealTime) {
    ZVWin32_SetManualClock(TRUE, 0, nullptr);
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        WaitForSingleObject(event, 50);
        done = true;
    });
    // Twice the 50 ms timeout in real time: a wait that ignored the manual clock would be over by
    // now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    ZVWin32_SetManualClock(FALSE, 0, nullptr);
    EXPECT_TRUE(Eventually(done));
    waiter.join();
    CloseHandle(event);
}

struct Counter {
    std::atomic<int> calls{0};
};
void CountCall(void* user) {
    ++static_cast<Counter*>(user)->calls;
}

TEST_F(ManualClock, ListenersHearEveryAdvanceUntilRemoved) {
    Counter counter;
    ZVWin32_AddClockListener(&CountCall, &counter);
    ZVWin32_SetManualClock(TRUE, 0, nullptr);
    ZVWin32_AdvanceClock(10);
    ZVWin32_AdvanceClock(10);
    // This must happen before counter goes out of scope, because TearDown touches the clock again
    // after that.
    ZVWin32_RemoveClockListener(&CountCall, &counter);
    ZVWin32_AdvanceClock(10);
    // One call comes from switching the manual clock on and two from the advances before the
    // removal.
    EXPECT_EQ(counter.calls.load(), 3);
}

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesOverflow) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    // 7*6/4 is 10.5 and gives 11; -5*1/2 is -2.5 and gives -3. A zero divisor or a result outside
    // int gives -1, yet INT_MAX*2/2 works, so only the final quotient has to fit.
    const Case cases[] = {
        {10, 6, 4, 15},      {7, 6, 4, 11},   {5, 1, 2, 3},  {-5, 1, 2, -3},      {5, -1, 2, -3},
        {-5, -1, -2, -3},    {12, 13, 8, 20}, {1, 1, 0, -1}, {INT_MAX, 2, 1, -1}, {INT_MAX, 2, 2, INT_MAX},
        {-96, 96, 72, -128}, {0, 5, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << "*" << c.numerator << "/" << c.denominator;
    }
}

TEST(ThreadId, DiffersBetweenThreadsAndStaysPerThread) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(mine, GetCurrentThreadId());
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    // This thread is still alive while the other gets its id, so the two cannot share a reused
    // one.
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

}  // namespace
