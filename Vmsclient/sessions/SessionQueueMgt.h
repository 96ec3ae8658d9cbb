#pragma once
// Pending sessions of one login, in registration order; the list does not own them.
#include <cstdint>
#include <list>
#include <mutex>

class ISession;

class CSessionQueueMgt {
public:
    CSessionQueueMgt() = default;
    virtual ~CSessionQueueMgt() = default;

    // False for null or when a session with the same SessionId is pending. After Close the
    // session is completed at once (its wait returns) and false is returned.
    bool Add(ISession* session);
    // The first pending session with that id, returned with the list still locked: the caller
    // parses and completes it, then calls Unlock. Null (and unlocked) when none is pending.
    ISession* Find(uint16_t sessionId);
    void Unlock() { m_lock.unlock(); }
    bool Remove(ISession* session);
    // Completes every pending session (waking its waiter) and empties the list.
    void Clear();
    // Clear, and every later Add completes its session at once: no reply can come any more.
    void Close();
    size_t Count();

private:
    std::mutex m_lock;
    bool m_bClosed = false;
    std::list<ISession*> m_sessions;
};
