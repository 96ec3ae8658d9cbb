#pragma once
// CGuiThreadQueue: runs work that belongs to the GUI thread (the thread that made the queue), such
// as the release of a window. Asked on that thread, the work runs at once; asked on a worker or SDK
// thread, it is queued and a hidden window of the GUI thread is posted, so it runs when the GUI
// thread next pumps. Nothing waits for the GUI thread.
#include <functional>
#include <mutex>
#include <vector>

#include "ZVAfx.h"
#include "ZVWin32Base.h"

class CGuiThreadQueue {
public:
    // On the GUI thread.
    CGuiThreadQueue();
    // Runs what is still queued.
    ~CGuiThreadQueue();
    CGuiThreadQueue(const CGuiThreadQueue&) = delete;
    CGuiThreadQueue& operator=(const CGuiThreadQueue&) = delete;

    void Run(std::function<void()> work);
    bool OnGuiThread() const;
    // GUI thread: runs all queued work, also what is queued meanwhile.
    void Drain();
    // GUI thread: drains and closes the hidden window. Work asked later on another thread has no
    // GUI thread left to go to and runs where it is asked.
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
