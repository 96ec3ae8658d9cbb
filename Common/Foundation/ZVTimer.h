#pragma once
// Periodic callbacks. One scan thread of the timer module looks at every started timer once per
// millisecond and posts the due ones to the module's dispatch pool. A timer never has two runs
// at once: while a run is posted or running, the scan skips it.
#include <atomic>
#include <cstdint>

#include "ZVExport.h"
#include "ZVMutex.h"

class ZVTimer;
class ZVTimerModule;

// (the timer, the user pointer given to Init).
typedef void (*ZVTimerProc)(ZVTimer& timer, void* user);

class ZV_BEDROCK_API ZVTimer {
public:
    explicit ZVTimer(long id);
    // Stops the timer and waits for its callback, except when called from that callback.
    ~ZVTimer();
    ZVTimer(const ZVTimer&) = delete;
    ZVTimer& operator=(const ZVTimer&) = delete;

    // Once only: period >= 0 and a callback.
    bool Init(int periodMs, ZVTimerProc callback, void* user);
    // fireNow: the first run is due at the next scan, else after one period.
    bool Start(bool fireNow);
    // wait: also wait for a posted or running callback (not when called from that callback).
    void Stop(bool wait);
    long GetTimerID();

    // The module runs from the first ModuleInit to the matching last ModuleUninit. n < 1 sizes
    // the dispatch pool by the processor count.
    static bool ModuleInit(int n);
    static void ModuleUninit();

    // Test hook: the module reads "now" (milliseconds) from this function; null restores the
    // high-resolution counter.
    static void SetClockForTest(uint64_t (*now)());

private:
    friend class ZVTimerModule;

    // Shared between the timer and its posted run, so a callback may delete its own timer.
    struct RunState {
        std::atomic<long> threadId;  // thread running the callback, 0 when none
        std::atomic<int32_t> refs;
        std::atomic<bool> pending;   // a run is posted or running
        std::atomic<int32_t> runCounter;
    };

    static void PostedRun(void* timer);
    void RunCallback();

    long m_nTimerId;
    bool m_bStarted;
    int32_t m_nPeriodMs;
    ZVTimerProc m_pfnCallback;
    void* m_pUser;
    ZVMutex m_mutex;
    RunState* m_pRunThread;
    uint64_t m_nLastPostMs;
};
