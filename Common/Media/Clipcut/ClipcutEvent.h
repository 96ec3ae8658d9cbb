#pragma once
// A manual-reset event: set until reset, waited on by any number of threads.
#include <chrono>
#include <condition_variable>
#include <mutex>

class ClipcutEvent {
public:
    void Set() {
        std::lock_guard<std::mutex> g(m_lock);
        m_set = true;
        m_changed.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> g(m_lock);
        m_set = false;
    }
    bool IsSet() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_set;
    }
    void Wait() {
        std::unique_lock<std::mutex> g(m_lock);
        m_changed.wait(g, [this] { return m_set; });
    }
    // False when the time ran out.
    bool WaitFor(int ms) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_set; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};
