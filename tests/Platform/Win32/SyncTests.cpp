#include "ZVWin32Base.h"
#include "ZVWin32Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Polls until the condition holds; a generous bound so a stuck wake-up fails instead of hanging.
template <typename F>
bool Eventually(F condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Events : public ::testing::Test {
protected:
    HANDLE Make(bool manual, bool initial) {
        HANDLE h = CreateEvent(nullptr, manual ? TRUE : FALSE, initial ? TRUE : FALSE, nullptr);
        EXPECT_NE(h, nullptr);
        handles_.push_back(h);
        return h;
    }
    void TearDown() override {
        for (HANDLE h : handles_) CloseHandle(h);
    }

private:
    std::vector<HANDLE> handles_;
};

TEST_F(Events, InitialStateAndResetKinds) {
    HANDLE autoSet = Make(false, true);
    HANDLE manualSet = Make(true, true);
    HANDLE clear = Make(false, false);

    EXPECT_EQ(WaitForSingleObject(autoSet, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoSet, 0), WAIT_TIMEOUT);  // consumed by the first wait
    EXPECT_EQ(WaitForSingleObject(manualSet, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualSet, 0), WAIT_OBJECT_0);  // stays set
    ASSERT_TRUE(ResetEvent(manualSet));
    EXPECT_EQ(WaitForSingleObject(manualSet, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(clear, 0), WAIT_TIMEOUT);
}

TEST_F(Events, AutoResetWakesExactlyOneWaiterPerSet) {
    HANDLE event = Make(false, false);
    constexpr int kWaiters = 4;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++woken;
        });
    }
    for (int round = 1; round <= kWaiters; ++round) {
        ASSERT_TRUE(SetEvent(event));
        ASSERT_TRUE(Eventually([&] { return woken.load() >= round; }));
        // The one release consumed the signal; no second waiter follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(woken.load(), round);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    }
    for (auto& t : threads) t.join();
}

TEST_F(Events, ManualResetWakesEveryWaiterAndStaysSet) {
    HANDLE event = Make(true, false);
    constexpr int kWaiters = 4;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            if (WaitForSingleObject(event, 10000) == WAIT_OBJECT_0) ++woken;
        });
    }
    ASSERT_TRUE(SetEvent(event));
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST_F(Events, WaitAnyReturnsTheLowestSignalledIndex) {
    struct Case {
        std::vector<int> signalled;
        DWORD expected;
    };
    const Case cases[] = {
        {{0}, WAIT_OBJECT_0},
        {{2}, WAIT_OBJECT_0 + 2},
        {{1, 2}, WAIT_OBJECT_0 + 1},
        {{}, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        HANDLE events[3] = {Make(false, false), Make(false, false), Make(false, false)};
        for (int i : c.signalled) SetEvent(events[i]);
        EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), c.expected);
        // Only the returned auto-reset event is consumed; the others keep their signal.
        for (int i : c.signalled) {
            const bool consumed = WAIT_OBJECT_0 + i == c.expected;
            EXPECT_EQ(WaitForSingleObject(events[i], 0), consumed ? WAIT_TIMEOUT : WAIT_OBJECT_0) << i;
        }
    }
}

TEST_F(Events, BlockedWaitAnyWakesWithTheSignalledIndex) {
    HANDLE events[2] = {Make(false, false), Make(true, false)};
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, events, FALSE, 10000); });
    SetEvent(events[1]);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
}

TEST_F(Events, TimeOutsWaitAtLeastTheInterval) {
    HANDLE events[2] = {Make(false, false), Make(true, false)};
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(events[0], 60), WAIT_TIMEOUT);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 59);
    EXPECT_LT(waited, 10000);

    start = Clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 60), WAIT_TIMEOUT);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 59);
    EXPECT_LT(waited, 10000);
}

TEST_F(Events, PingPongLosesNoWakeUp) {
    // Two threads hand a turn back and forth through auto-reset events, each also waiting on an
    // event that is never set; a lost wake-up hangs one side and fails the bounded wait.
    HANDLE ping = Make(false, false);
    HANDLE pong = Make(false, false);
    HANDLE never = Make(true, false);
    constexpr int kRounds = 5000;
    std::atomic<int> failures{0};
    std::thread other([&] {
        HANDLE set[2] = {never, ping};
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForMultipleObjects(2, set, FALSE, 10000) != WAIT_OBJECT_0 + 1) ++failures;
            SetEvent(pong);
        }
    });
    HANDLE set[2] = {pong, never};
    for (int i = 0; i < kRounds; ++i) {
        SetEvent(ping);
        if (WaitForMultipleObjects(2, set, FALSE, 10000) != WAIT_OBJECT_0) ++failures;
    }
    other.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(Events, ClosingAHandleWhileAnotherThreadWaitsOnIt) {
    // The waiter either saw the handle before it was closed (and is then woken by the other
    // event) or after (and fails cleanly); the object must outlive a wait in progress.
    int wokenAfterClose = 0;
    for (int round = 0; round < 20; ++round) {
        HANDLE closing = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        HANDLE wake = Make(false, false);
        HANDLE set[2] = {closing, wake};
        DWORD result = 0;
        std::thread waiter([&] { result = WaitForMultipleObjects(2, set, FALSE, 10000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(CloseHandle(closing));
        SetEvent(wake);
        waiter.join();
        EXPECT_TRUE(result == WAIT_OBJECT_0 + 1 || result == WAIT_FAILED) << result;
        if (result == WAIT_OBJECT_0 + 1) ++wokenAfterClose;
    }
    EXPECT_GT(wokenAfterClose, 0);
}

TEST_F(Events, BadHandlesAndArgumentsFail) {
    HANDLE event = Make(false, false);
    HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    const HANDLE bogus[] = {nullptr, closed, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1235),
                            reinterpret_cast<HANDLE>(0x7FFF0000)};
    for (HANDLE h : bogus) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_FALSE(ResetEvent(h));
        EXPECT_FALSE(CloseHandle(h));
        HANDLE pair[2] = {event, h};
        EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }

    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1] = {};
    for (auto& h : many) h = event;
    EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(2, nullptr, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, many, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // same thread enters again

    BOOL otherGot = TRUE;
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);

    LeaveCriticalSection(&cs);
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);  // still held once

    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGot = TryEnterCriticalSection(&cs);
        if (otherGot) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGot);

    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&cs);
}

}  // namespace
