// For child programs that use a library as a host does and then end: at exit they print the
// number of threads then running beyond those before the library's first use (none may be left).
#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zvtest {

inline int CountOwnThreads() {
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// Call first thing in main: the handler is registered before any of the library's, so it runs
// after them. A sanitizer starts its own thread with the process's first thread: that one first.
inline void PrintExtraThreadsAtExit() {
    std::thread([] {}).join();
    static int before = CountOwnThreads();
    std::atexit([] {
        std::printf("extra threads %d\n", CountOwnThreads() - before);
        std::fflush(stdout);
    });
}

}  // namespace zvtest
