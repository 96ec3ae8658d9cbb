// A host that ends the SDK from inside a draw of the test plug-in's own delivery thread, whose Unload
// is slow (the test sets VPLUG_TEST_OWN_THREAD and VPLUG_TEST_UNLOAD_MS), and returns from main once
// that draw has returned: the plug-in's unload, left to a thread of the SDK, is still under way as the
// program exits.
//   unload_exit_child <libVmsclient.so> <recording>
// Prints "ended <result>" once the end from the draw returned; exits 0 unless something failed.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "ROZediv_SDK.h"

namespace {
std::atomic<bool> g_armed{true};
std::atomic<int> g_result{-1};
std::atomic<bool> g_done{false};
decltype(&ROZediv_SDK_UnInit) g_uninit = nullptr;

void EndFromDraw(VmsWindowHandle, void*, void*) {
    if (!g_armed.exchange(false)) return;
    g_result = g_uninit();
    g_done = true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    void* vms = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!vms) return 3;
    auto init = reinterpret_cast<decltype(&ROZediv_SDK_Init)>(dlsym(vms, "ROZediv_SDK_Init"));
    auto play = reinterpret_cast<decltype(&ROZediv_SDK_PlayRecord)>(dlsym(vms, "ROZediv_SDK_PlayRecord"));
    g_uninit = reinterpret_cast<decltype(&ROZediv_SDK_UnInit)>(dlsym(vms, "ROZediv_SDK_UnInit"));
    if (!init || !play || !g_uninit || init() != 0) return 4;
    const auto window = reinterpret_cast<VmsWindowHandle>(uintptr_t{0x7001});
    if (play(window, argv[2], &EndFromDraw, nullptr) != 0) return 5;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!g_done.load()) return 6;
    std::printf("ended %d\n", g_result.load());
    std::fflush(stdout);
    // Room for the draw that ended the SDK to return; the plug-in's unload is still under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return 0;
}
