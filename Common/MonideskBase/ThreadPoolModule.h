#pragma once
// A fixed set of workers, each serving one integer key: the tasks added under key k run one after
// another, in the order added, on the worker whose id is k. Each pool numbers its own workers from
// 1, so a pool of n workers serves the keys 1 to n whatever other pools live beside it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "CZVThread.h"
#include "LockObject.h"

enum {
    ZV_POOL_NOTHING_TO_DO = 2002,  // no worker asked for, out of memory, or the pool is shut down
    ZV_POOL_TOO_MANY = 2003,       // the maximum would be exceeded
    ZV_POOL_ALREADY_STARTED = 2004,  // the owner found workers already there
};

// One task. The caller allocates it with new; the pool deletes it once run or dropped.
struct SThreadTask {
    void (*func)(void* arg);
    void* arg;
};

class CThreadPoolModule;

class CMyZVThread : public CZVThread {
public:
    explicit CMyZVThread(int id);
    ~CMyZVThread() override;

    int Id() const { return m_nId; }
    // Sets the wake event while holding the wake mutex.
    void Wake();
    // Waits for the next Wake; one that came while the worker was busy returns at once.
    void WaitWake();

private:
    HANDLE m_hWakeEvent;  // auto-reset
    CLockObject m_wakeMutex;
    int m_nId;
};

class CThreadPoolModule {
public:
    explicit CThreadPoolModule(unsigned maxThreads = 0);
    // Shuts the pool down (UnInit) when the owner did not.
    virtual ~CThreadPoolModule();
    CThreadPoolModule(const CThreadPoolModule&) = delete;
    CThreadPoolModule& operator=(const CThreadPoolModule&) = delete;

    // The owner sets the maximum before adding workers.
    void SetMaxThreadCount(unsigned maxThreads) { m_nMaxThreads = maxThreads; }
    unsigned GetMaxThreadCount() const { return m_nMaxThreads; }
    // Workers added so far; UnInit does not lower it.
    unsigned GetThreadCount();

    // 0, ZV_POOL_NOTHING_TO_DO or ZV_POOL_TOO_MANY.
    int AddThreads(uint16_t n);
    // Queues the task behind the key's earlier tasks; false for a null task or a pool after
    // UnInit (the task then stays the caller's). Does not wake anyone: call WakeWorker next.
    bool AddTask(int key, SThreadTask* task);
    void WakeWorker(int key);
    // Drops (and deletes) every queued task, stops and joins every worker. While a task still runs,
    // cutRunning (when given) is called every few milliseconds before the join, so that the owner can
    // cut what that task waits for (a stream open on the network) instead of waiting it out.
    void UnInit(const std::function<void()>& cutRunning = {});

    static void WorkerLoop(CThreadPoolModule* pool, CMyZVThread* thread);

private:
    static void WorkerEntry(CZVThread* thread, void* pool);

    std::map<int, std::deque<SThreadTask*>> m_tasks;
    std::vector<CMyZVThread*> m_workers;
    unsigned m_nMaxThreads;
    CLockObject m_taskLock;
    CLockObject m_workerLock;
    std::atomic<uint8_t> m_bRunning{1};
    std::atomic<int> m_nBusy{0};  // tasks taken off the queues and not yet done
    unsigned m_nThreadCount;
    int m_nLastWorkerId = 0;  // under the worker lock; UnInit starts the ids again at 1
};
