#pragma once
// A window's platform worker. Questions that need the platform's answer are asked on a thread of
// the window's own, one at a time and in order; each answer is applied on the window's GUI thread
// (the worker posts WM_ZV_PLATFORM_ANSWER, the window calls RunAnswers), so the GUI thread never
// waits on the network.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ZVGuiUser.h"

class CPlatformAsker {
public:
    CPlatformAsker() = default;
    CPlatformAsker(const CPlatformAsker&) = delete;
    CPlatformAsker& operator=(const CPlatformAsker&) = delete;
    ~CPlatformAsker() { Stop(true); }

    // Queues ask for the worker, started at the first question; apply follows on target's thread.
    // False once stopped, or when no thread could be started.
    bool Ask(HWND target, std::function<void()> ask, std::function<void()> apply);
    // GUI thread: applies the answers that came, in order; those that come while skip() says so
    // are dropped.
    void RunAnswers(const std::function<bool()>& skip);
    // Nothing more is asked or applied. join waits for a question under way, which ends within the
    // client SDK's request time-out; without it the worker ends by itself and is joined later.
    void Stop(bool join);

private:
    void Proc(HWND target);

    struct SJob {
        std::function<void()> ask;
        std::function<void()> apply;
    };
    std::thread m_thread;
    std::mutex m_lock;  // the two queues and the stop
    std::condition_variable m_wake;
    std::deque<SJob> m_asks;
    std::deque<SJob> m_answers;
    bool m_stop = false;
};
