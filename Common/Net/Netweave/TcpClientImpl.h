#pragma once
#include <mutex>

class TcpConnection;

// The pooled connection and the lock that serialises connect, close and release on it. The
// endpoint lock is always taken before the connection's own lock.
class TcpClientImpl {
public:
    TcpConnection* m_connection = nullptr;
    std::mutex m_lock;
};
