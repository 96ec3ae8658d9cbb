#pragma once
// Shared by the media libraries' tests: a call whose waits run on the system's tick clock, made
// while that clock is moved by hand.
#include "ZVWin32Base.h"
#include "zv_test_support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace mediatest {

// Runs `call` on a thread of its own with the manual clock on, moving it a second at a time until
// the call returns (ending the test when it has not within 20 s of real time); its answer.
inline int CallOnManualClock(const std::function<int()>& call, const std::string& what) {
    ZVWin32_SetManualClock(TRUE, 1000, nullptr);
    std::atomic<bool> answered{false};
    int answer = -1;
    std::thread caller([&] {
        answer = call();
        answered = true;
    });
    zvtest::WaitOrEnd(
        [&] {
            if (answered.load()) return true;
            ZVWin32_AdvanceClock(1000);
            return false;
        },
        std::chrono::seconds(20), what + " on the manual clock");
    ZVWin32_SetManualClock(FALSE, 0, nullptr);
    caller.join();
    return answer;
}

}  // namespace mediatest
