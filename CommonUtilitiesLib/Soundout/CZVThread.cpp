#include "CZVThread.h"

#include <system_error>

namespace soundout {

CZVThread::~CZVThread() {
    Join();
}

int CZVThread::Start(Routine routine, void* user) {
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
    if (m_thread.joinable()) m_stop = true;
    return m_stop;
}

bool CZVThread::TestStop() {
    return m_stop;
}

void CZVThread::Join() {
    m_stop = true;
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

}  // namespace soundout
