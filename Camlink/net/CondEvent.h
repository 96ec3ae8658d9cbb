#pragma once
// An auto-reset event with its mutex: the service's threads sleep on it and wake on a signal.
#include <condition_variable>
#include <mutex>

namespace NetServiceLib {

class CondEvent {
public:
    void Init();
    void Destroy();
    // 0 when signalled, -1 otherwise.
    int Wait();
    int TimedWait(int milliseconds);
    int Signal();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bSignalled = false;
};

}  // namespace NetServiceLib
