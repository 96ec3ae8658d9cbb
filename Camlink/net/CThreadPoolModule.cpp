#include "CThreadPoolModule.h"

#include <system_error>

#include "CamlinkThread.h"
#include "NetService.h"

namespace NetServiceLib {

CNetThread::CNetThread(CThreadPoolModule* pool) : m_thread([pool] { pool->Run(); }) {}

CNetThread::~CNetThread() {
    if (m_thread.joinable()) m_thread.join();
}

CThreadPoolModule::~CThreadPoolModule() {
    Stop();
}

int CThreadPoolModule::Create(int threads) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nLimit = threads >= kThreadLimit - 2 ? threads + 10 : kThreadLimit;
    m_bRunning = true;
    for (int i = 0; i < threads; ++i) {
        if (!SpawnLocked() && m_threads.empty()) {
            m_bRunning = false;
            return NET_ERR_GENERAL;
        }
    }
    return NET_OK;
}

bool CThreadPoolModule::SpawnLocked() {
    try {
        m_threads.push_back(std::make_unique<CNetThread>(this));
        ++m_nIdle;  // counted idle until it takes a task
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int CThreadPoolModule::AddTask(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bRunning) return NET_ERR_GENERAL;
    m_tasks.push_back(std::move(task));
    // Tasks waiting beyond the idle threads get a new thread while the limit allows.
    if (static_cast<int>(m_tasks.size()) > m_nIdle && static_cast<int>(m_threads.size()) < m_nLimit)
        SpawnLocked();
    m_wake.notify_one();
    return NET_OK;
}

void CThreadPoolModule::Run() {
    CamlinkMarkOwnThread();
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return !m_bRunning || !m_tasks.empty(); });
        if (!m_bRunning) break;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        --m_nIdle;
        ++m_nBusy;
        guard.unlock();
        task();
        task = nullptr;  // what the task holds goes before the thread counts as idle
        guard.lock();
        --m_nBusy;
        ++m_nIdle;
    }
    --m_nIdle;
}

void CThreadPoolModule::Stop() {
    std::vector<std::unique_ptr<CNetThread>> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bRunning = false;
        dropped.swap(m_tasks);
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    dropped.clear();
    threads.clear();  // joins
}

int CThreadPoolModule::ThreadCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_threads.size());
}

int CThreadPoolModule::BusyCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nBusy;
}

int CThreadPoolModule::TaskCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_tasks.size());
}

int CThreadPoolModule::Limit() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nLimit;
}

}  // namespace NetServiceLib
