#include "GuiThreadQueue.h"

#include <chrono>
#include <condition_variable>

#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"

namespace {

constexpr UINT WM_ZV_GUI_RUN = WM_APP + 1;  // only the queue's own window receives it
constexpr wchar_t kQueueWndClass[] = L"ZVGuiThreadQueue";

// The calling thread's frames of the library, and the work that waits for them and for the
// window procedures to return.
thread_local int t_frames = 0;
thread_local std::vector<std::function<void()>> t_unwound;
thread_local bool t_afterProcsAsked = false;
// On the GUI thread while it runs a handed-over call: the thread that waits for it.
thread_local std::thread::id t_caller;

// Nothing of the library or its windows below the caller: no window procedure, and no frame
// beyond the one that asks (an export may release what it removed itself).
bool Unwound(int frames) {
    return t_frames <= frames && !AfxInWindowProc();
}

void RunUnwound() {
    while (Unwound(0) && !t_unwound.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(t_unwound);
        // Work may queue more (a window that held another): that runs in the next round.
        for (std::function<void()>& work : batch) work();
    }
    // Only window procedures are left on the stack: the outermost one runs the rest as it returns.
    if (!t_unwound.empty() && t_frames == 0 && !t_afterProcsAsked) {
        t_afterProcsAsked = true;
        AfxCallAfterWindowProcs([] {
            t_afterProcsAsked = false;
            RunUnwound();
        });
    }
}

}  // namespace

CLibraryFrame::CLibraryFrame() {
    ++t_frames;
}

CLibraryFrame::~CLibraryFrame() {
    if (--t_frames == 0 && !t_unwound.empty()) RunUnwound();
}

int CLibraryFrame::Depth() {
    return t_frames;
}

void RunWhenUnwound(std::function<void()> work) {
    if (!work) return;
    if (Unwound(1) && t_unwound.empty()) {
        work();
        return;
    }
    t_unwound.push_back(std::move(work));
    RunUnwound();
}

void ServeSends() {
    // A message number nobody posts: peeking for it serves sent messages and takes nothing else.
    constexpr UINT kNothing = WM_APP + 0x3FF0;
    MSG msg;
    PeekMessageW(&msg, nullptr, kNothing, kNothing, PM_NOREMOVE);
}

bool WaitServingSends(const std::function<bool()>& done, int boundMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return done();
        ServeSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct CGuiThreadQueue::SCall {
    enum State { kWaiting, kRunning, kDone, kCancelled };
    std::mutex lock;
    std::condition_variable changed;
    State state = kWaiting;
    std::function<int()> fn;
    bool ownsAll = false;
    int endingCode = kEndingCodeOfShutdown;
    int result = 0;
    std::thread::id caller;
};

CGuiThreadQueue::CGuiThreadQueue() : m_dwGuiThread(GetCurrentThreadId()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &CGuiThreadQueue::WndProc;
    wc.lpszClassName = kQueueWndClass;
    RegisterClassExW(&wc);  // a second queue finds the class registered
    m_hWnd = CreateWindowExW(0, kQueueWndClass, L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                             nullptr);
    if (m_hWnd)
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    else
        CLIENT_TRACE(1, ZV_A("创建界面线程队列窗口失败"));
}

CGuiThreadQueue::~CGuiThreadQueue() {
    Close();
}

bool CGuiThreadQueue::OnGuiThread() const {
    return GetCurrentThreadId() == m_dwGuiThread;
}

namespace {
// On the GUI thread while it runs a handed-over call: that call.
thread_local std::shared_ptr<CGuiThreadQueue::SCall> t_call;
}  // namespace

std::thread::id CGuiThreadQueue::CallerThread() {
    return t_caller;
}

bool CGuiThreadQueue::InBorrowedCall() {
    std::shared_ptr<SCall> call = t_call;
    return call && !call->ownsAll;
}

void CGuiThreadQueue::ReleaseCaller(int result) {
    std::shared_ptr<SCall> call = t_call;
    if (!call || !call->ownsAll) return;
    {
        std::lock_guard<std::mutex> guard(call->lock);
        if (call->state != SCall::kRunning) return;
        call->result = result;
        call->state = SCall::kDone;
    }
    call->changed.notify_all();
}

void CGuiThreadQueue::Run(std::function<void()> work) {
    if (!work) return;
    if (OnGuiThread()) {
        RunWhenUnwound(std::move(work));
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bClosed) {
            m_queue.push_back(SItem{std::move(work), nullptr});
            if (!m_bPosted) m_bPosted = m_hWnd && ::PostMessageW(m_hWnd, WM_ZV_GUI_RUN, 0, 0);
            return;
        }
    }
    // After shutdown: nobody pumps the GUI thread any more.
    CLIENT_TRACE(1, ZV_A("界面线程已结束,在其他线程执行"));
    work();
}

int CGuiThreadQueue::Call(const std::function<int()>& fn, int busyCode, int boundMs, bool ownsAll,
                          int endingCode) {
    if (OnGuiThread()) return fn();
    auto call = std::make_shared<SCall>();
    call->fn = fn;
    call->ownsAll = ownsAll;
    call->endingCode = endingCode;
    call->caller = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bClosed) return busyCode;
        m_queue.push_back(SItem{nullptr, call});
        // Asked inside a message sent to this thread: its sender (the GUI thread forwarding a notice
        // of ours here) waits in SendMessage, which serves only what is sent to it, so it is sent.
        if (m_hWnd && ::InSendMessage())
            ::SendNotifyMessageW(m_hWnd, WM_ZV_GUI_RUN, 0, 0);
        else if (!m_bPosted)
            m_bPosted = m_hWnd && ::PostMessageW(m_hWnd, WM_ZV_GUI_RUN, 0, 0);
    }
    auto state = [&call] {
        std::lock_guard<std::mutex> guard(call->lock);
        return call->state;
    };
    // Both waits serve what is sent to this thread: the call may send to it (a host that forwards
    // the call's notices to a window of this thread with SendMessage).
    if (!WaitServingSends([&] { return state() != SCall::kWaiting; }, boundMs)) {
        std::lock_guard<std::mutex> guard(call->lock);
        if (call->state == SCall::kWaiting) {
            // Not taken: it never runs, and nothing changed.
            call->state = SCall::kCancelled;
            call->fn = nullptr;
            CLIENT_TRACE(1, ZV_A("界面线程[%d]毫秒内未接手调用,放弃"), boundMs);
            return busyCode;
        }
    }
    // Taken: the GUI thread runs it on our arguments, so it is waited for to its end.
    while (!WaitServingSends([&] { return state() == SCall::kDone; }, kGuiCallBoundMs)) {
    }
    std::lock_guard<std::mutex> guard(call->lock);
    return call->result;
}

void CGuiThreadQueue::Drain() {
    // One item at a time: those still waiting stay in the queue, where a shutdown run by an earlier
    // one finds and answers them (AnswerWaitingCalls).
    for (;;) {
        SItem item;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bPosted = false;
            if (m_queue.empty()) return;
            item = std::move(m_queue.front());
            m_queue.erase(m_queue.begin());
        }
        {
            if (item.release) {
                RunWhenUnwound(std::move(item.release));
                continue;
            }
            SCall& call = *item.call;
            std::function<int()> fn;
            {
                std::lock_guard<std::mutex> guard(call.lock);
                if (call.state != SCall::kWaiting) continue;  // given up by its caller, or answered
                call.state = SCall::kRunning;
                fn = call.fn;
            }
            call.changed.notify_all();
            const std::thread::id outerCaller = t_caller;
            std::shared_ptr<SCall> outerCall = t_call;
            t_caller = call.caller;
            t_call = item.call;
            {
                CLibraryFrame frame;
                const int result = fn();
                t_caller = outerCaller;
                t_call = outerCall;
                {
                    std::lock_guard<std::mutex> guard(call.lock);
                    if (call.state == SCall::kRunning) {
                        call.result = result;
                        call.state = SCall::kDone;
                    }
                }
                call.changed.notify_all();
                // The caller has gone: what the call left for after its frames (RunWhenUnwound)
                // runs now, and may wait for that caller's thread.
            }
        }
    }
}

void CGuiThreadQueue::AnswerWaitingCalls(int code) {
    std::vector<std::shared_ptr<SCall>> calls;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const SItem& item : m_queue)
            if (item.call) calls.push_back(item.call);
    }
    for (const std::shared_ptr<SCall>& call : calls) {
        {
            std::lock_guard<std::mutex> guard(call->lock);
            if (call->state != SCall::kWaiting) continue;
            call->result = call->endingCode == kEndingCodeOfShutdown ? code : call->endingCode;
            call->state = SCall::kDone;
            call->fn = nullptr;
        }
        call->changed.notify_all();
    }
}

void CGuiThreadQueue::Close() {
    Drain();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bClosed = true;
    }
    Drain();
    HWND hwnd;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        hwnd = m_hWnd;
        m_hWnd = nullptr;
    }
    if (hwnd) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
    }
}

LRESULT CALLBACK CGuiThreadQueue::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ZV_GUI_RUN) {
        auto* queue = reinterpret_cast<CGuiThreadQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Held while it drains: a call it runs may end the library that owns it.
        if (std::shared_ptr<CGuiThreadQueue> keep = queue ? queue->weak_from_this().lock() : nullptr)
            keep->Drain();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
