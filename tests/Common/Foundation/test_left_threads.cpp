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

}  // namespace
