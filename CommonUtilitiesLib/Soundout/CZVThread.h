#pragma once
// Soundout's thread object: a port's play thread, started once per play and joined at stop.
#include <atomic>
#include <mutex>
#include <thread>

namespace soundout {

class CZVThread {
public:
    typedef void (*Routine)(CZVThread* thread, void* user);

    CZVThread() = default;
    virtual ~CZVThread();
    CZVThread(const CZVThread&) = delete;
    CZVThread& operator=(const CZVThread&) = delete;

    // 1 when the thread runs; 0 while a previous run is not joined yet or the thread cannot start.
    virtual int Start(Routine routine, void* user);
    // Sets the stop flag of a running thread; returns it.
    virtual bool RequestStop();
    // For the routine: true once a stop was requested.
    virtual bool TestStop();
    // Requests the stop and waits until the routine has returned.
    void Join();
    bool Started() const;

private:
    mutable std::mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace soundout
