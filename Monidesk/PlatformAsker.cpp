#include "PlatformAsker.h"

#include <system_error>

#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"

bool CPlatformAsker::Ask(HWND target, std::function<void()> ask, std::function<void()> apply) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stop) return false;
    m_asks.push_back({std::move(ask), std::move(apply)});
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&CPlatformAsker::Proc, this, target);
        } catch (const std::system_error&) {
            m_asks.clear();
            CLIENT_TRACE(1, ZV_A("平台请求线程启动失败"));
            return false;
        }
    }
    m_wake.notify_one();
    return true;
}

void CPlatformAsker::Proc(HWND target) {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_stop || !m_asks.empty(); });
        if (m_stop) return;
        SJob job = std::move(m_asks.front());
        m_asks.pop_front();
        guard.unlock();
        job.ask();
        guard.lock();
        if (m_stop) return;
        const bool first = m_answers.empty();
        m_answers.push_back(std::move(job));
        // A window gone meanwhile has a stale handle: the post fails and nothing is applied.
        if (first) ::PostMessageW(target, WM_ZV_PLATFORM_ANSWER, 0, 0);
    }
}

void CPlatformAsker::RunAnswers(const std::function<bool()>& skip) {
    for (;;) {
        SJob job;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_answers.empty()) return;
            job = std::move(m_answers.front());
            m_answers.pop_front();
        }
        if (skip && skip()) continue;
        job.apply();
    }
}

void CPlatformAsker::Stop(bool join) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_asks.clear();
        m_answers.clear();
    }
    m_wake.notify_all();
    if (join && m_thread.joinable()) m_thread.join();
}
