// A thread whose owner ends from inside it is kept, and joined once it has left, rather than
// let go to run on alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "ZVOwnThread.h"

namespace {

// Marks, as the thread's own objects go at its end, that it got that far.
struct LeavesSlowly {
    std::atomic<bool>* left = nullptr;
    ~LeavesSlowly() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (left) left->store(true);
    }
};

TEST(LeftThreads, AThreadTakenFromItselfIsJoinedOnceItHasLeftAndAnOtherIsHandedBack) {
    std::atomic<bool> left{false};
    std::mutex ownerLock;
    std::thread slot;
    std::promise<void> assigned, taken;
    {
        std::lock_guard<std::mutex> g(ownerLock);
        slot = std::thread([&] {
            thread_local LeavesSlowly mark;
            mark.left = &left;
            assigned.get_future().wait();
            std::thread none;
            {
                std::lock_guard<std::mutex> g2(ownerLock);
                none = ZVTakeThreadToJoin(slot);
            }
            EXPECT_FALSE(none.joinable()) << "the thread's own is never handed back to join";
            taken.set_value();
        });
    }
    assigned.set_value();
    taken.get_future().wait();
    EXPECT_FALSE(slot.joinable());
    // The next end joins it, its own objects gone, within its bound.
    ZVJoinLeftThreads(10000);
    EXPECT_TRUE(left.load());

    // From another thread the thread is handed back, to be joined by the caller.
    std::thread other([] {});
    std::thread back = ZVTakeThreadToJoin(other);
    ASSERT_TRUE(back.joinable());
    EXPECT_FALSE(other.joinable());
    back.join();
}

// A host's own thread-local made before the owner ended goes after the thread was marked as left;
// while its destructor still runs, a join with no time to wait comes back at once and keeps the
// thread for a later one.
TEST(LeftThreads, AJoinWaitsNoLongerThanItsBoundForAThreadStillLeaving) {
    struct HostObject {
        std::atomic<bool>* leaving = nullptr;
        std::shared_future<void> release;
        ~HostObject() {
            if (!leaving) return;
            leaving->store(true);
            release.wait();
        }
    };
    std::atomic<bool> leaving{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex ownerLock;
    std::thread slot;
    std::promise<void> assigned;
    {
        std::lock_guard<std::mutex> g(ownerLock);
        slot = std::thread([&, fut = assigned.get_future()]() mutable {
            thread_local HostObject host;
            host.leaving = &leaving;
            host.release = released;
            fut.wait();
            std::lock_guard<std::mutex> g2(ownerLock);
            std::thread none = ZVTakeThreadToJoin(slot);
        });
    }
    assigned.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!leaving.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(leaving.load());
    auto join = std::async(std::launch::async, [] { ZVJoinLeftThreads(0); });
    const bool backInTime = join.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    join.wait();
    EXPECT_TRUE(backInTime) << "a join with no time to wait waited for the thread's last objects";
    ZVJoinLeftThreads(10000);
}

}  // namespace
