#include "CReplyTable.h"

#include <chrono>
#include <cstring>

#include "JyrhProtocol.h"

void CReplyTable::Store(int length, int code, const char* packet) {
    if (!packet || length < 0) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Entry* target = &m_entries[0];
        for (Entry& entry : m_entries) {
            if (entry.code == code || entry.code == 0) {
                target = &entry;
                break;
            }
        }
        const size_t capacity = std::max<size_t>(kInitialCapacity, static_cast<size_t>(length));
        if (target->buffer.size() < capacity) target->buffer.resize(capacity);
        memcpy(target->buffer.data(), packet, static_cast<size_t>(length));
        target->code = code;
        target->length = length;
    }
    m_changed.notify_all();
}

int CReplyTable::Wait(int code, char* buffer, int size, int timeoutMs,
                      const std::function<bool()>& cancelled) {
    if (code == 0 || !buffer || size < 4) return JYRH_ERR_BAD_ARGUMENTS;
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (cancelled && cancelled()) return JYRH_ERR_TIMEOUT;
        for (Entry& entry : m_entries) {
            if (entry.code != code) continue;
            if (entry.length > size) return JYRH_ERR_REPLY_TOO_LONG;
            const int length = entry.length;
            memcpy(buffer, entry.buffer.data(), static_cast<size_t>(length));
            memset(entry.buffer.data(), 0, static_cast<size_t>(length));
            entry.code = 0;
            entry.length = 0;
            return length;
        }
        const clock::time_point now = clock::now();
        if (now >= deadline) return JYRH_ERR_TIMEOUT;
        m_changed.wait_until(guard, std::min(deadline, now + std::chrono::milliseconds(kPollMs)));
    }
}

void CReplyTable::WakeAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_changed.notify_all();
}

int CReplyTable::Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const Entry& entry : m_entries) n += entry.code != 0;
    return n;
}
