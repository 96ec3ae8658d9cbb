// A host that logs in to the platform at 127.0.0.1:<argv[1]>, then returns from main, after
// ROZediv_SDK_UnInit when argv[2] is "uninit". What it prints at exit is the number of threads
// then beyond those before its first use (none may be left). With "atexit" it instead ends the
// SDK from an exit handler registered before ROZediv_SDK_Init (so it runs after the SDK's own
// exit-time clean-up) and prints that call's result and time. With "notice" it ends the SDK from
// inside the lost-link notice (the test stops the platform after "login 0"), lets main return
// at once and finishes its own work in the handler.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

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

struct NoticeHost {
    std::mutex mu;
    std::condition_variable cv;
    bool taken = false;
    bool ended = false;
};

void EndInNotice(void*, int event, void* user) {
    auto* host = static_cast<NoticeHost*>(user);
    if (event != 1) return;  // a lost link
    {
        std::lock_guard<std::mutex> g(host->mu);
        if (host->taken) return;
        host->taken = true;
    }
    std::printf("notice uninit %d\n", ROZediv_SDK_UnInit());
    std::fflush(stdout);
    {
        std::lock_guard<std::mutex> g(host->mu);
        host->ended = true;
    }
    host->cv.notify_all();
    // The host's handler finishes its own work while main ends the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
    // Kept for the process: the handler may still use it while the exit handlers run.
    static NoticeHost& host = *new NoticeHost;
    const bool inNotice = std::strcmp(argv[2], "notice") == 0;
    if (inNotice) ROZediv_SDK_SetNetEventNotify(EndInNotice, &host);
    void* login = nullptr;
    const int rc = ROZediv_SDK_Login(&login, "127.0.0.1", std::atoi(argv[1]), "user", "pw", 0);
    std::printf("login %d\n", rc);
    std::fflush(stdout);
    if (std::strcmp(argv[2], "uninit") == 0) ROZediv_SDK_UnInit();
    if (inNotice && rc == 0) {
        std::unique_lock<std::mutex> lk(host.mu);
        if (!host.cv.wait_for(lk, std::chrono::seconds(30), [] { return host.ended; })) return 5;
    }
    return rc == 0 ? 0 : 4;
}
