#pragma once
// The completion port over epoll. A socket is armed for one reception at a time (one-shot): the
// thread that takes its completion receives, and arms it again for the next one. An empty
// completion (no key) wakes every waiting thread, which then ends.
#include <cstdint>

namespace NetServiceLib {

class CIOCP {
public:
    CIOCP() = default;
    ~CIOCP();
    CIOCP(const CIOCP&) = delete;
    CIOCP& operator=(const CIOCP&) = delete;

    bool Create();
    void Destroy();
    // First arming of a socket (added) or a later one (re-armed).
    bool Arm(int fd, void* key, bool added);
    void Remove(int fd);
    // Waits without a time-out for one completion: its key, or null for the empty completion.
    void* GetQueuedCompletion();
    // Posts the empty completion; it stays until ClearEmpty.
    void PostEmpty();
    void ClearEmpty();

private:
    int m_epoll = -1;
    int m_wake = -1;
};

}  // namespace NetServiceLib
