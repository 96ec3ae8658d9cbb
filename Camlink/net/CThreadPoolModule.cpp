#include "CThreadPoolModule.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "CamlinkThread.h"
#include "NetService.h"

namespace NetServiceLib {

CNetThread::CNetThread(CThreadPoolModule* pool)
    : m_thread([this, pool] {
          pool->Run();
          m_ended = true;
      }) {}

CNetThread::~CNetThread() {
    if (m_thread.joinable()) m_thread.join();
}

CThreadPoolModule::~CThreadPoolModule() {
    JoinAll();
}

void CThreadPoolModule::JoinAll() {
    Stop();
    std::lock_guard<std::mutex> guard(m_stuckLock);
    m_stuck.clear();  // joins
}

int CThreadPoolModule::Create(int threads) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nLimit = threads >= kThreadLimit - 2 ? threads + 10 : kThreadLimit;
    m_nRun = CamlinkRun();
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
    CamlinkMarkOwnThread(m_nRun);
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

bool CThreadPoolModule::Stop(int boundMs) {
    if (boundMs < 0) return StopBy(std::chrono::steady_clock::time_point::max());
    return StopBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs));
}

void CThreadPoolModule::BeginStop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bRunning = false;
        dropped.swap(m_tasks);
    }
    m_wake.notify_all();
}

bool CThreadPoolModule::StopBy(std::chrono::steady_clock::time_point deadline) {
    BeginStop();
    std::vector<std::unique_ptr<CNetThread>> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        threads.swap(m_threads);
    }
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        // 10 ms apart, up to the deadline.
        auto ended = [&threads] {
            for (const auto& thread : threads)
                if (!thread->Ended()) return false;
            return true;
        };
        while (!ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> guard(m_stuckLock);
        for (auto& thread : threads)
            if (!thread->Ended()) m_stuck.push_back(std::move(thread));
    }
    threads.clear();  // joins those that ended (all of them without a bound)
    return Drained();
}

bool CThreadPoolModule::Drained() {
    std::vector<std::unique_ptr<CNetThread>> ended;
    bool empty;
    {
        std::lock_guard<std::mutex> guard(m_stuckLock);
        for (auto it = m_stuck.begin(); it != m_stuck.end();) {
            if ((*it)->Ended()) {
                ended.push_back(std::move(*it));
                it = m_stuck.erase(it);
            } else {
                ++it;
            }
        }
        empty = m_stuck.empty();
    }
    return empty;  // ended joins as it goes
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
