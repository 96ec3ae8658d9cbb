#pragma once
// A connection's receive buffer shared by the thread that delivers the connection and the
// session's other threads. The delivery thread cuts its packets without the lock held, so the
// packets' callbacks may call any export; what another thread (or such a callback) asks of the
// buffer meanwhile (free it, empty it, make it ready) is done as the cut ends, and the cut stops
// after the packet in hand. Nobody waits for a callback here but another delivery of the buffer.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "CJyrhStreamBuffer.h"

class CJyrhReceiver {
public:
    CJyrhReceiver(CJyrhStreamBuffer::Kind kind, size_t capacity) : m_buffer(kind, capacity) {}

    // Appends and cuts on the calling thread: false when the bytes overflowed the buffer (or no
    // buffer could be had). Without a buffer the bytes are ignored when needBuffer is set, else
    // a buffer is allocated.
    bool Input(const char* data, size_t length, IJyrhPacketSink* sink, bool needBuffer);
    // A buffer, kept when there is one, emptied; false without memory.
    bool Allocate();
    void Clear();
    void Free();
    bool HasBuffer();

private:
    enum Pending { PENDING_NONE, PENDING_CLEAR, PENDING_FREE };

    std::mutex m_lock;
    std::condition_variable m_idle;
    CJyrhStreamBuffer m_buffer;
    bool m_cutting = false;
    Pending m_pending = PENDING_NONE;
    std::atomic<bool> m_stop{false};
};
