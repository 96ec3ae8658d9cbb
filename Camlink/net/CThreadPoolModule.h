#pragma once
// The service's thread pool: queued tasks run in order on pool threads, a new thread is made
// when a task waits and none is idle, up to the limit. Every task of the service is a loop that
// holds its thread until the service stops.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace NetServiceLib {

class CThreadPoolModule;

// One pool thread.
class CNetThread {
public:
    explicit CNetThread(CThreadPoolModule* pool);
    ~CNetThread();  // joins
    CNetThread(const CNetThread&) = delete;
    CNetThread& operator=(const CNetThread&) = delete;

private:
    std::thread m_thread;
};

class CThreadPoolModule {
public:
    enum { kThreadLimit = 50 };

    ~CThreadPoolModule();
    // Threads started at once; the limit is 50, or threads + 10 when threads is within 2 of it.
    // 0, or 2001 when no thread could be started.
    int Create(int threads);
    // 0; 2001 when the pool is not running.
    int AddTask(std::function<void()> task);
    // Frees queued tasks and joins every thread; running tasks must end by themselves.
    void Stop();

    int ThreadCount();
    int BusyCount();
    int TaskCount();
    int Limit();

private:
    friend class CNetThread;
    void Run();
    // Lock held.
    bool SpawnLocked();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::unique_ptr<CNetThread>> m_threads;
    int m_nLimit = kThreadLimit;
    int m_nIdle = 0;
    int m_nBusy = 0;
    bool m_bRunning = false;
};

}  // namespace NetServiceLib
