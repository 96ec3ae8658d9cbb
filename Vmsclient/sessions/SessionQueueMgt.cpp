/*
 * Keeps raw pointers to the sessions of a login that still await a reply, with one mutex guarding
 * the list and the closed flag. Find breaks the scoped-lock pattern: on a hit it returns with the
 * mutex held, so Remove, Clear and Close wait until the caller has unlocked.
 */
#include "SessionQueueMgt.h"

#include "ISession.h"
#include "SdkLog.h"

#include <string>

bool CSessionQueueMgt::Add(ISession* session) {
    if (!session) return false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_bClosed) {
            session->Complete();
            return false;
        }
    }
    if (Find(session->GetSessionId())) {
        WriteSdkLog(4, AcpText("增加ID会话ID") + std::to_string(session->GetSessionId()) + AcpText("已存在"));
        // The hit in Find left the mutex locked, so this path has to release it; otherwise the
        // next call on the queue would block forever.
        Unlock();
        return false;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_sessions.push_back(session);
    return true;
}

ISession* CSessionQueueMgt::Find(uint16_t sessionId) {
    m_lock.lock();
    for (ISession* s : m_sessions)
        if (s->GetSessionId() == sessionId) return s;
    m_lock.unlock();
    return nullptr;
}

bool CSessionQueueMgt::Remove(ISession* session) {
    if (!session) return false;
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (*it == session) {
            m_sessions.erase(it);
            return true;
        }
    }
    return false;
}

void CSessionQueueMgt::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    for (ISession* s : m_sessions) s->Complete();
    m_sessions.clear();
}

void CSessionQueueMgt::Close() {
    std::lock_guard<std::mutex> g(m_lock);
    m_bClosed = true;
    for (ISession* s : m_sessions) s->Complete();
    m_sessions.clear();
}

size_t CSessionQueueMgt::Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sessions.size();
}
