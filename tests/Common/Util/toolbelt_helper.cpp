// Child program of the Toolbelt tests: runs one scenario that ends the process (or must not).
//   watchdog-alive    watchers that are kicked, disabled or re-enabled; exits 0 after 2.5 s
//   watchdog-timeout  one watcher kicked, "stalled-worker" never: the watchdog ends the process
//   crash             Crashsnap, then a null pointer store
//   pure-call         Crashsnap, then a pure virtual call
//   dumps             Crashsnap, then two reports on request in the same second
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ZVCrashDump.h"
#include "ZVWatchDog.h"

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int WatchdogAlive() {
    ZVWatchDog dog;
    long kicked = dog.AddWatcher("kicked", 1, true);
    dog.AddWatcher("disabled", 0, false);
    long removed = dog.AddWatcher("removed", 0, true);
    long reenabled = dog.AddWatcher("re-enabled", 1, true);
    dog.RemoveWatcher(removed);
    if (!dog.Start()) return 2;
    for (int i = 0; i < 25; ++i) {
        SleepMs(100);
        dog.WatcherActive(kicked);
        // Disabled at 1.2 s and enabled again: its count starts from 0 at 1.5 s.
        if (i == 11) dog.CtrlWatcher(reenabled, false);
        if (i == 14) dog.CtrlWatcher(reenabled, true);
    }
    dog.Stop();
    printf("alive\n");
    return 0;
}

int WatchdogTimeout() {
    ZVWatchDog dog;
    long kicked = dog.AddWatcher("kicked", 1, true);
    dog.AddWatcher("stalled-worker", 0, true);
    if (!dog.Start()) return 2;
    for (;;) {
        SleepMs(50);
        dog.WatcherActive(kicked);
    }
}

}  // namespace

// Exported: the report's backtrace names exported functions only.
__attribute__((visibility("default"), noipa, no_sanitize("undefined"))) void StoreThroughNull(
    int* volatile* where) {
    **where = 42;
}

namespace {

int Crash() {
    Crashsnap(false, false);
    int* volatile target = nullptr;
    StoreThroughNull(&target);
    return 0;
}

}  // namespace

// Out of line and exported, so that the compiler cannot see the type under construction.
struct Base;
__attribute__((visibility("default"), noinline, noipa)) void CallWork(Base* b);

struct Base {
    Base() { CallWork(this); }
    virtual ~Base() = default;
    virtual void Work() = 0;
};
struct Derived : Base {
    void Work() override {}
};

void CallWork(Base* b) {
    b->Work();
}

namespace {

int PureCall() {
    Crashsnap(false, false);
    delete new Derived;
    return 0;
}

int Dumps() {
    Crashsnap(false, false);
    if (!getDump(false) || !getDump(true)) return 2;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    printf("pid %d\n", static_cast<int>(getpid()));
    fflush(stdout);
    if (!strcmp(argv[1], "watchdog-alive")) return WatchdogAlive();
    if (!strcmp(argv[1], "watchdog-timeout")) return WatchdogTimeout();
    if (!strcmp(argv[1], "crash")) return Crash();
    if (!strcmp(argv[1], "pure-call")) return PureCall();
    if (!strcmp(argv[1], "dumps")) return Dumps();
    return 2;
}
