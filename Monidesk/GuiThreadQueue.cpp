#include "GuiThreadQueue.h"

#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"

namespace {

constexpr UINT WM_ZV_GUI_RUN = WM_APP + 1;  // only the queue's own window receives it
constexpr wchar_t kQueueWndClass[] = L"ZVGuiThreadQueue";

}  // namespace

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

void CGuiThreadQueue::Run(std::function<void()> work) {
    if (!work) return;
    if (OnGuiThread()) {
        work();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bClosed) {
            m_queue.push_back(std::move(work));
            // Posting takes no lock of ours and calls nobody. A failed post (the window gone)
            // leaves the queue to the next Drain or Close on the GUI thread.
            if (!m_bPosted) m_bPosted = m_hWnd && ::PostMessageW(m_hWnd, WM_ZV_GUI_RUN, 0, 0);
            return;
        }
    }
    // After shutdown: nobody pumps the GUI thread any more.
    CLIENT_TRACE(1, ZV_A("界面线程已结束,在其他线程执行"));
    work();
}

void CGuiThreadQueue::Drain() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bPosted = false;
            batch.swap(m_queue);
        }
        if (batch.empty()) return;
        // Work may queue more (a window that held another): that runs in the next round.
        for (std::function<void()>& work : batch) work();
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
        if (auto* queue = reinterpret_cast<CGuiThreadQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            queue->Drain();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
