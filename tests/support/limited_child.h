#pragma once
// A call run in a child process of its own, so that a writer that hangs (on a FIFO, say) fails its
// case instead of the test, and a file-size limit can stand for a full disk.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace zvtest {

// The body's exit code (0..255) from a child; with a limit, the child's files may not grow past it.
// -1 when the child did not end by itself within boundMs, or ended by a signal.
inline int RunInLimitedChild(const std::function<int()>& body, rlim_t limit, int boundMs) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (limit) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        _exit(body());
    }
    int status = 0;
    for (int waited = 0;; waited += 10) {
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) break;
        if (r < 0 || waited >= boundMs) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zvtest
