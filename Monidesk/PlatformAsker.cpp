/*
 * Runs a window's blocking questions on one worker thread and hands the answers back to its GUI
 * thread. Ask queues a pair of functions, Proc runs the first with the lock released and moves the
 * pair to the answers, and RunAnswers runs the second. Queues and flags live in a shared state
 * under one lock, which the worker keeps alive even after the asker is gone.
 */
#include "PlatformAsker.h"

#include <system_error>

#include "MonideskBase/ClientTrace.h"
#include "Common/Foundation/ZVLeftThreads.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"

bool CPlatformAsker::Ask(HWND target, std::function<void()> ask, std::function<void()> apply) {
    SState& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.stop) return false;
    s.asks.push_back({std::move(ask), std::move(apply)});
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&CPlatformAsker::Proc, m_state, target);
        } catch (const std::system_error&) {
            // Without a worker nothing would take the question, so it is dropped; a later Ask
            // tries to start the thread again.
            s.asks.clear();
            CLIENT_TRACE(1, ZV_A("平台请求线程启动失败"));
            return false;
        }
    }
    s.wake.notify_one();
    return true;
}

void CPlatformAsker::Proc(std::shared_ptr<SState> state, HWND target) {
    SState& s = *state;
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        s.wake.wait(guard, [&s] { return s.stop || !s.asks.empty(); });
        if (s.stop) break;
        SJob job = std::move(s.asks.front());
        s.asks.pop_front();
        guard.unlock();
        job.ask();
        guard.lock();
        if (s.stop) {
            // The question's own objects go here, not under the lock.
            guard.unlock();
            job = SJob();
            guard.lock();
            break;
        }
        // Only the first answer of a batch posts, because RunAnswers empties the whole queue:
        // three answers before the window pumps need one message.
        const bool first = s.answers.empty();
        s.answers.push_back(std::move(job));
        // A window gone meanwhile has a stale handle: the post fails and nothing is applied.
        if (first) ::PostMessageW(target, WM_ZV_PLATFORM_ANSWER, 0, 0);
    }
    s.ended = true;
}

void CPlatformAsker::RunAnswers(const std::function<bool()>& skip) {
    SState& s = *m_state;
    for (;;) {
        SJob job;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.answers.empty()) return;
            job = std::move(s.answers.front());
            s.answers.pop_front();
        }
        if (skip && skip()) continue;
        job.apply();
    }
}

void CPlatformAsker::Stop(bool join) {
    SState& s = *m_state;
    std::thread thread;
    std::deque<SJob> asks, answers;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stop = true;
        asks.swap(s.asks);
        answers.swap(s.answers);
        // Taking the thread out under the lock makes a second Stop find nothing to join.
        thread = std::move(m_thread);
    }
    s.wake.notify_all();
    if (!thread.joinable()) return;
    if (join) {
        thread.join();
        return;
    }
    ZVLeaveThread(std::move(thread), [state = m_state] {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->ended;
    });
}
