// Linked into test programs that load the libraries as a host does: when the program ends, no
// thread of a library may still run (the leak checker's thread scan at exit crashes on a thread
// that is ending under it, and a host that unloads the library would run freed code). An exit
// handler registered before main, so after every handler the libraries register, waits a short
// bound for the process to be back at the threads it had before main and fails the program,
// naming what is left, if it is not.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

// Room for a thread that has been joined but that the kernel has not yet taken out of the task list,
// on two loaded cores.
constexpr int kExitBoundMs = 5000;

std::set<std::string> Tasks() {
    std::set<std::string> tasks;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') tasks.insert(e->d_name);
        closedir(d);
    }
    return tasks;
}

std::set<std::string>& Before() {
    static std::set<std::string> before;
    return before;
}

std::set<std::string> Extra() {
    std::set<std::string> extra;
    for (const std::string& t : Tasks())
        if (!Before().count(t)) extra.insert(t);
    return extra;
}

void CheckAtExit() {
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> extra = Extra();
    while (!extra.empty() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kExitBoundMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        extra = Extra();
    }
    if (extra.empty()) return;
    std::fprintf(stderr, "%zu thread(s) still running at the end of the program:", extra.size());
    for (const std::string& t : extra) {
        std::ifstream stat("/proc/self/task/" + t + "/stat");
        std::string line;
        std::getline(stat, line);
        std::fprintf(stderr, "\n  %s", line.c_str());
    }
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    _exit(EXIT_FAILURE);
}

const bool g_registered = [] {
    // A sanitizer starts a thread of its own with the process's first one: that one first.
    std::thread([] {}).join();
    Before() = Tasks();
    return std::atexit(CheckAtExit) == 0;
}();

}  // namespace
