#pragma once
// CGuiReleaseQueue: runs the releases of windows on the GUI thread, the thread that made the queue.
// Asked on that thread, a release runs at once; asked on a worker or SDK thread, it is queued and
// a hidden window of the GUI thread is posted, so it runs when the GUI thread next pumps. Nothing
// waits for the GUI thread.
#include <functional>
#include <mutex>
#include <vector>

#include "ZVAfx.h"
#include "ZVWin32Base.h"

class CGuiReleaseQueue {
public:
    // On the GUI thread.
    CGuiReleaseQueue();
    // Runs what is still queued.
    ~CGuiReleaseQueue();
    CGuiReleaseQueue(const CGuiReleaseQueue&) = delete;
    CGuiReleaseQueue& operator=(const CGuiReleaseQueue&) = delete;

    void Release(std::function<void()> release);
    bool OnGuiThread() const;
    // GUI thread: runs every queued release, also those queued meanwhile.
    void Drain();
    // GUI thread: drains and closes the hidden window. A later release asked on another thread
    // has no GUI thread left to go to and runs where it is asked.
    void Close();

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD m_dwGuiThread;
    HWND m_hWnd = nullptr;
    std::mutex m_lock;  // the queue, the two flags and the window handle
    std::vector<std::function<void()>> m_queue;
    bool m_bPosted = false;
    bool m_bClosed = false;
};
