#pragma once
// Shared by the channel tests: the deliverable's exports reached through dlopen, as a host reaches
// them, and a bounded wait.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

inline void* Vms() {
    static void* module = dlopen(ZV_TEST_BIN_DIR "/libVmsclient.so", RTLD_NOW | RTLD_LOCAL);
    return module;
}
template <class F>
F Export(const char* name) {
    void* p = Vms() ? dlsym(Vms(), name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}
#define VMS(name) Export<decltype(&name)>(#name)

// Polls done until it holds; false after ms (a bound against hangs, not a timing check).
inline bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace
