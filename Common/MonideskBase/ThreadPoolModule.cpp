#include "ThreadPoolModule.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

CMyZVThread::CMyZVThread(int id) : m_hWakeEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr)), m_nId(id) {
    if (!m_hWakeEvent) {
        fprintf(stderr, "CMyZVThread: CreateEvent failed\n");
        abort();
    }
}

CMyZVThread::~CMyZVThread() {
    // The body waits on the event: end it before the event goes.
    Stop();
    Wake();
    Join();
    CloseHandle(m_hWakeEvent);
}

void CMyZVThread::Wake() {
    CAutoMutex lock(&m_wakeMutex);
    SetEvent(m_hWakeEvent);
}

void CMyZVThread::WaitWake() {
    // The mutex is released before the wait rather than atomically with it: the auto-reset
    // event stays set for a Wake in between, so no wake-up is lost.
    { CAutoMutex lock(&m_wakeMutex); }
    WaitForSingleObject(m_hWakeEvent, INFINITE);
    ResetEvent(m_hWakeEvent);
}

CThreadPoolModule::CThreadPoolModule(unsigned maxThreads) : m_nMaxThreads(maxThreads), m_nThreadCount(0) {}

CThreadPoolModule::~CThreadPoolModule() {
    UnInit();
}

unsigned CThreadPoolModule::GetThreadCount() {
    CAutoMutex lock(&m_workerLock);
    return m_nThreadCount;
}

int CThreadPoolModule::AddThreads(uint16_t n) {
    CAutoMutex lock(&m_workerLock);
    if (m_nThreadCount + n > m_nMaxThreads) return ZV_POOL_TOO_MANY;
    if (n == 0) return ZV_POOL_NOTHING_TO_DO;
    // Workers of a shut-down pool would never wait for work.
    if (!m_bRunning) return ZV_POOL_NOTHING_TO_DO;
    const unsigned target = m_nThreadCount + n;
    while (m_nThreadCount < target) {
        CMyZVThread* worker = new (std::nothrow) CMyZVThread(++m_nLastWorkerId);
        if (!worker) return ZV_POOL_NOTHING_TO_DO;
        worker->Start(&CThreadPoolModule::WorkerEntry, this);
        m_workers.push_back(worker);
        ++m_nThreadCount;
    }
    return 0;
}

void CThreadPoolModule::WorkerEntry(CZVThread* thread, void* pool) {
    if (thread && pool) WorkerLoop(static_cast<CThreadPoolModule*>(pool), static_cast<CMyZVThread*>(thread));
}

bool CThreadPoolModule::AddTask(int key, SThreadTask* task) {
    if (!task) return false;
    CAutoMutex lock(&m_taskLock);
    if (!m_bRunning) return false;
    m_tasks[key].push_back(task);
    return true;
}

void CThreadPoolModule::WakeWorker(int key) {
    CAutoMutex lock(&m_workerLock);
    for (CMyZVThread* worker : m_workers) {
        if (worker->Id() == key) {
            worker->Wake();
            return;
        }
    }
}

void CThreadPoolModule::WorkerLoop(CThreadPoolModule* pool, CMyZVThread* thread) {
    while (!thread->TestStop()) {
        SThreadTask* task = nullptr;
        {
            CAutoMutex lock(&pool->m_taskLock);
            auto it = pool->m_tasks.find(thread->Id());
            if (it != pool->m_tasks.end() && !it->second.empty()) {
                task = it->second.front();
                it->second.pop_front();
                ++pool->m_nBusy;
            }
        }
        if (task) {
            if (task->func) task->func(task->arg);
            delete task;
            --pool->m_nBusy;
        } else if (pool->m_bRunning) {
            thread->WaitWake();
        }
    }
}

void CThreadPoolModule::UnInit(const std::function<void()>& cutRunning) {
    {
        CAutoMutex lock(&m_taskLock);
        for (auto& [key, queue] : m_tasks) {
            for (SThreadTask* task : queue) delete task;
        }
        m_tasks.clear();
        // Cleared under the task lock, so no task slips in behind the emptied queues.
        m_bRunning = 0;
    }
    // Taken out under the worker lock, stopped and joined outside it: a task still running may
    // wake a worker (the wall's push path does), which takes that lock; it then finds none.
    std::vector<CMyZVThread*> workers;
    {
        CAutoMutex lock(&m_workerLock);
        workers.swap(m_workers);
    }
    for (CMyZVThread* worker : workers) {
        worker->Stop();
        worker->Wake();
    }
    if (cutRunning) {
        while (m_nBusy.load() > 0) {
            cutRunning();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    for (CMyZVThread* worker : workers) {
        worker->Join();
        delete worker;
    }
    CAutoMutex lock(&m_workerLock);
    m_nLastWorkerId = 0;
}
