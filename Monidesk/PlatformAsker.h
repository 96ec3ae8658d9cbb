#pragma once
// A window's platform worker. Questions that need the platform's answer are asked on a thread of
// the window's own, one at a time and in order; each answer is applied on the window's GUI thread
// (the worker posts WM_ZV_PLATFORM_ANSWER, the window calls RunAnswers), so the GUI thread never
// waits on the network.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ZVGuiUser.h"

class CPlatformAsker {
public:
    CPlatformAsker() = default;
    CPlatformAsker(const CPlatformAsker&) = delete;
    CPlatformAsker& operator=(const CPlatformAsker&) = delete;
    // A question under way is left to end by itself.
    ~CPlatformAsker() { Stop(false); }

    // Queues ask for the worker, started at the first question; apply follows on target's thread.
    // False once stopped, or when no thread could be started.
    bool Ask(HWND target, std::function<void()> ask, std::function<void()> apply);
    // GUI thread: applies the answers that came, in order; those that come while skip() says so
    // are dropped.
    void RunAnswers(const std::function<bool()>& skip);
    // Nothing more is asked or applied. join waits for a question under way, which ends within the
    // client SDK's request time-out; without it the worker ends by itself (holding only the queues
    // and its question) and is joined later, at the latest at exit.
    void Stop(bool join);

private:
    struct SJob {
        std::function<void()> ask;
        std::function<void()> apply;
    };
    // Shared with the worker, which may outlive the asker.
    struct SState {
        std::mutex lock;  // the two queues, the stop and the end
        std::condition_variable wake;
        std::deque<SJob> asks;
        std::deque<SJob> answers;
        bool stop = false;
        bool ended = false;  // the worker has left its routine
    };
    static void Proc(std::shared_ptr<SState> state, HWND target);

    std::shared_ptr<SState> m_state = std::make_shared<SState>();
    std::thread m_thread;  // under m_state->lock
};
