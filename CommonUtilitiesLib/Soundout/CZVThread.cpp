#include "CZVThread.h"

#include "ZVOwnThread.h"

#include <system_error>

namespace soundout {

CZVThread::~CZVThread() {
    Join();
}

int CZVThread::Start(Routine routine, void* user) {
    // Under the lock: the routine may join its own thread before this assignment would be done.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_thread.joinable()) return 0;
    m_stop = false;
    try {
        m_thread = std::thread([this, routine, user] { routine(this, user); });
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

bool CZVThread::RequestStop() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_thread.joinable()) m_stop = true;
    return m_stop;
}

bool CZVThread::Started() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_thread.joinable();
}

bool CZVThread::TestStop() {
    return m_stop;
}

void CZVThread::Join() {
    std::thread running;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        running = ZVTakeThreadToJoin(m_thread);
    }
    if (running.joinable()) running.join();
}

}  // namespace soundout
