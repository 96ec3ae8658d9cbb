#pragma once
// A simple pool of ZVThread workers that run queued routines in arrival order. The timer module
// dispatches its callbacks on one.
#include <cstdint>
#include <deque>
#include <vector>

#include "ZVExport.h"
#include "ZVMutex.h"

class ZVThread;

// The processor count the pools and the timer module size themselves by.
ZV_BEDROCK_API int ZVPoolProcessorCount();
// Test hook: pins the count above (0 gives back the machine's own).
ZV_BEDROCK_API void ZVSetPoolProcessorCountForTest(int count);

class ZV_BEDROCK_API ZVThreadPool {
public:
    typedef void (*TaskRoutine)(void* arg);

    explicit ZVThreadPool(int minThreads = 2, int maxThreads = 16, int idleSeconds = 60);
    // Stops and joins every worker; queued tasks are dropped without running.
    ~ZVThreadPool();
    ZVThreadPool(const ZVThreadPool&) = delete;
    ZVThreadPool& operator=(const ZVThreadPool&) = delete;

    // Queues a task; false once StopAll has run.
    bool Start(TaskRoutine routine, void* arg);
    void StopAll();
    // Joins every worker; call after StopAll.
    void JoinAll();
    int GetWaits();
    int GetCapacity();
    // Raises or lowers the maximum worker count; n <= 0 is ignored.
    void AddCapacity(int n);
    bool IsSelfThread(long threadId);

    static void ThreadProxy(ZVThread& thread, void* pool);

private:
    struct Task {
        TaskRoutine routine;
        void* arg;
    };

    void ThreadEntry(ZVThread& thread);
    void AddThread();

    int32_t m_nMinThreads;  // kept for the record; workers never end while the pool runs
    int32_t m_nMaxThreads;
    int32_t m_nIdleMs;      // kept for the record
    ZVMutex m_mutex;
    ZVCond m_cond;
    std::vector<ZVThread*> m_threads;
    std::deque<Task> m_tasks;
    bool m_bRunning;
    int32_t m_nIdle;
    int32_t m_nCapacity;
};
