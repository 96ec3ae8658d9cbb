#include "CondEvent.h"

#include <chrono>

namespace NetServiceLib {

void CondEvent::Init() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bSignalled = false;
}

void CondEvent::Destroy() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bSignalled = false;
}

int CondEvent::Wait() {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_cond.wait(guard, [this] { return m_bSignalled; });
    m_bSignalled = false;
    return 0;
}

int CondEvent::TimedWait(int milliseconds) {
    std::unique_lock<std::mutex> guard(m_mutex);
    const bool signalled =
        m_cond.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_bSignalled; });
    m_bSignalled = false;
    return signalled ? 0 : -1;
}

int CondEvent::Signal() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bSignalled = true;
    }
    m_cond.notify_one();
    return 0;
}

}  // namespace NetServiceLib
