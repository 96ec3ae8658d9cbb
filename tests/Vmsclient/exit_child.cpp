// A host that logs in to the platform at 127.0.0.1:<argv[1]>, then returns from main, after
// ROZediv_SDK_UnInit when argv[2] is "uninit". What it prints at exit is the number of threads
// then beyond those before its first use (none may be left). With "atexit" it instead ends the
// SDK from an exit handler registered before ROZediv_SDK_Init (so it runs after the SDK's own
// exit-time clean-up) and prints that call's result and time.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ROZediv_SDK.h"
#include "exit_thread_count.h"

namespace {
void UnInitAtExit() {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = ROZediv_SDK_UnInit();
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::printf("exit uninit %d %lld ms\n", rc, ms);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const bool atExit = std::strcmp(argv[2], "atexit") == 0;
    if (atExit)
        std::atexit(UnInitAtExit);
    else
        zvtest::PrintExtraThreadsAtExit();
    if (ROZediv_SDK_Init() != 0) return 3;
    void* login = nullptr;
    const int rc = ROZediv_SDK_Login(&login, "127.0.0.1", std::atoi(argv[1]), "user", "pw", 0);
    std::printf("login %d\n", rc);
    std::fflush(stdout);
    if (std::strcmp(argv[2], "uninit") == 0) ROZediv_SDK_UnInit();
    return rc == 0 ? 0 : 4;
}
