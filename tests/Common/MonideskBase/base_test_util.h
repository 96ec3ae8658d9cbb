#pragma once
// Bounded waits for the base library's tests: a bound against hangs, never a timing check.
#include <chrono>
#include <thread>

namespace basetest {

constexpr int kBoundMs = 20000;

template <class Pred>
bool Eventually(Pred pred, int timeoutMs = kBoundMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace basetest
