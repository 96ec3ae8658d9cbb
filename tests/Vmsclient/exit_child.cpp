// A host that logs in to the platform at 127.0.0.1:<argv[1]>, then returns from main, after
// ROZediv_SDK_UnInit when argv[2] is "uninit". What it prints at exit is the number of threads
// then beyond those before its first use (none may be left).
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ROZediv_SDK.h"

namespace {

int CountThreads() {
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// Threads before the library's first use: the main thread, and a sanitizer's own.
int g_before = 0;

void AtExit() {
    std::printf("extra threads %d\n", CountThreads() - g_before);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    // Registered first, so it runs after every exit handler the library registers.
    // A sanitizer starts its own thread with the first thread of the process: that one first.
    std::thread([] {}).join();
    g_before = CountThreads();
    std::atexit(AtExit);
    if (ROZediv_SDK_Init() != 0) return 3;
    void* login = nullptr;
    const int rc = ROZediv_SDK_Login(&login, "127.0.0.1", std::atoi(argv[1]), "user", "pw", 0);
    std::printf("login %d\n", rc);
    std::fflush(stdout);
    if (std::strcmp(argv[2], "uninit") == 0) ROZediv_SDK_UnInit();
    return rc == 0 ? 0 : 4;
}
