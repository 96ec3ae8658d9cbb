/*
 * Runs queued routines on worker threads that are created on demand up to a maximum. Start puts a
 * task in the queue, then wakes an idle worker or adds a new one; ThreadEntry, the loop of each
 * worker, takes tasks from the front and runs them. One mutex guards the queue, the worker list,
 * the counters and the running flag. Shutdown needs StopAll before JoinAll, since workers leave
 * their loop only once that flag is cleared.
 */
#include "ZVThreadPool.h"

#include <atomic>
#include <new>

#include "ZVAbort.h"
#include "ZVOSUtil.h"
#include "ZVThread.h"

namespace {
std::atomic<int> g_processorCountForTest{0};
}

int ZVPoolProcessorCount() {
    int n = g_processorCountForTest.load(std::memory_order_relaxed);
    return n > 0 ? n : ZVGetCPUProcessorNumber();
}

void ZVSetPoolProcessorCountForTest(int count) {
    g_processorCountForTest.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

ZVThreadPool::ZVThreadPool(int minThreads, int maxThreads, int idleSeconds)
    : m_nMinThreads(minThreads),
      m_nMaxThreads(maxThreads),
      m_nIdleMs(idleSeconds * 1000),
      m_bRunning(true),
      m_nIdle(0),
      m_nCapacity(0) {}

ZVThreadPool::~ZVThreadPool() {
    StopAll();
    JoinAll();
    for (ZVThread* t : m_threads) delete t;
    m_threads.clear();
    m_tasks.clear();
}

bool ZVThreadPool::Start(TaskRoutine routine, void* arg) {
    ZVAutoMutex lock(m_mutex);
    if (!m_bRunning) return false;
    m_tasks.push_back(Task{routine, arg});
    // With no idle worker and the maximum reached, the task just stays queued until a busy worker
    // comes back for it.
    if (m_nIdle > 0)
        m_cond.Signal();
    else if (m_nCapacity < m_nMaxThreads)
        AddThread();
    return true;
}

void ZVThreadPool::StopAll() {
    ZVAutoMutex lock(m_mutex);
    m_bRunning = false;
    for (ZVThread* t : m_threads) t->Stop();
    m_cond.Broadcast();
}

void ZVThreadPool::JoinAll() {
    std::vector<ZVThread*> threads;
    {
        ZVAutoMutex lock(m_mutex);
        threads = m_threads;
    }
    // Workers take the pool lock on their way out, so the join must not hold it.
    for (ZVThread* t : threads) t->Join();
}

// Tasks already taken by a worker are not counted.
int ZVThreadPool::GetWaits() {
    ZVAutoMutex lock(m_mutex);
    return static_cast<int>(m_tasks.size());
}

int ZVThreadPool::GetCapacity() {
    ZVAutoMutex lock(m_mutex);
    return m_nCapacity;
}

void ZVThreadPool::AddCapacity(int n) {
    if (n <= 0) return;
    ZVAutoMutex lock(m_mutex);
    // A maximum below the current capacity ends no worker; it only holds back new ones.
    m_nMaxThreads = n;
}

bool ZVThreadPool::IsSelfThread(long threadId) {
    ZVAutoMutex lock(m_mutex);
    for (ZVThread* t : m_threads)
        if (t->GetThreadID() == threadId) return true;
    return false;
}

void ZVThreadPool::ThreadProxy(ZVThread& thread, void* pool) {
    static_cast<ZVThreadPool*>(pool)->ThreadEntry(thread);
}

// Under the pool lock.
void ZVThreadPool::AddThread() {
    ZVThread* p = nullptr;
    for (ZVThread* t : m_threads) {
        if (!t->IsRunning()) {
            p = t;
            break;
        }
    }
    if (!p) {
        p = new (std::nothrow) ZVThread();
        if (!p) ZVAbortReport(__FILE__, __LINE__, "p", "ZVThreadPool::AddThread no memory.");
        m_threads.push_back(p);
    }
    ++m_nCapacity;
    // The new worker first blocks on the pool lock held here, so it sees the raised count and the
    // queued task.
    if (!p->Start(ZVThreadPool::ThreadProxy, this))
        ZVAbortReport(__FILE__, __LINE__, "p->Start(ZVThreadPool::ThreadProxy, this)",
                      "ZVThreadPool::AddThread start fail.");
}

void ZVThreadPool::ThreadEntry(ZVThread& thread) {
    m_mutex.Lock();
    while (m_bRunning) {
        if (m_tasks.empty()) {
            ++m_nIdle;
            m_cond.WaitTimeout(m_mutex, 1000);
            --m_nIdle;
            continue;
        }
        Task task = m_tasks.front();
        m_tasks.pop_front();
        // The lock is dropped during the run so that a task may itself queue more and other
        // workers can go on.
        m_mutex.Unlock();
        task.routine(task.arg);
        m_mutex.Lock();
    }
    thread.Stop();
    --m_nCapacity;
    m_mutex.Unlock();
}
