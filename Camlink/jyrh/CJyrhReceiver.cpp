/*
 * Appends received bytes and cuts them into packets for the sink with the lock released, so the
 * sink may call Clear, Free or HasBuffer. While cutting runs, such requests are only noted and
 * stop it; Input carries them out afterwards. The sink must not call Input, which would wait for
 * itself.
 */
#include "CJyrhReceiver.h"

bool CJyrhReceiver::Input(const char* data, size_t length, IJyrhPacketSink* sink, bool needBuffer) {
    std::unique_lock<std::mutex> lock(m_lock);
    // A delivery of a connection this one replaced ends first.
    m_idle.wait(lock, [this] { return !m_cutting; });
    // Without a buffer, needBuffer makes the bytes count as handled though they are dropped.
    if (!m_buffer.HasBuffer() && needBuffer) return true;
    const bool fitted = m_buffer.Append(data, length);
    if (!m_buffer.HasBuffer()) return false;
    m_cutting = true;
    m_stop = false;
    lock.unlock();
    m_buffer.Cut(sink, &m_stop);
    lock.lock();
    m_cutting = false;
    if (m_pending == PENDING_FREE)
        m_buffer.Free();
    else if (m_pending == PENDING_CLEAR)
        m_buffer.Clear();
    m_pending = PENDING_NONE;
    m_idle.notify_all();
    return fitted;
}

bool CJyrhReceiver::Allocate() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Overrides a pending Free: the present buffer is kept and only emptied.
    if (m_cutting) {
        m_pending = PENDING_CLEAR;
        m_stop = true;
        return true;
    }
    return m_buffer.Allocate();
}

void CJyrhReceiver::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_cutting) {
        // A pending Free is stronger and stays.
        if (m_pending != PENDING_FREE) m_pending = PENDING_CLEAR;
        m_stop = true;
        return;
    }
    m_buffer.Clear();
}

void CJyrhReceiver::Free() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_cutting) {
        m_pending = PENDING_FREE;
        m_stop = true;
        return;
    }
    m_buffer.Free();
}

bool CJyrhReceiver::HasBuffer() {
    std::lock_guard<std::mutex> lock(m_lock);
    // A buffer waiting to be freed already counts as gone.
    return m_buffer.HasBuffer() && m_pending != PENDING_FREE;
}
