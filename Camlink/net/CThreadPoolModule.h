#pragma once
// The service's thread pool: queued tasks run in order on pool threads, a new thread is made
// when a task waits and none is idle, up to the limit. Every task of the service is a loop that
// holds its thread until the service stops.
#include <atomic>
#include <chrono>
#include <cstdint>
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
    // Its procedure has returned: a join does not wait.
    bool Ended() const { return m_ended.load(); }

private:
    std::atomic<bool> m_ended{false};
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
    // Frees queued tasks and joins every thread that ends within boundMs (negative: no bound);
    // running tasks must end by themselves. False when some thread is still running (a task that
    // does not return): it is joined once it ended (Drained, the destructor).
    bool Stop(int boundMs = -1);
    // The same, waiting for the threads until the deadline.
    bool StopBy(std::chrono::steady_clock::time_point deadline);
    // Stop's first half: queued tasks are freed and every thread is told to end once its task
    // has returned; nothing is waited for.
    void BeginStop();
    // Joins the threads Stop gave up on that have ended since: true when none is left.
    bool Drained();
    // Stops and joins every thread, however long that takes.
    void JoinAll();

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
    std::mutex m_stuckLock;
    std::vector<std::unique_ptr<CNetThread>> m_stuck;  // still running after Stop's bound
    int m_nLimit = kThreadLimit;
    int m_nIdle = 0;
    int m_nBusy = 0;
    bool m_bRunning = false;
    std::atomic<uint32_t> m_nRun{0};  // the library's run the threads belong to
};

}  // namespace NetServiceLib
