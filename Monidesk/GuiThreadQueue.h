#pragma once
// The GUI thread's work and the "delete later" rule.
//
// CLibraryFrame marks a call of the library on the calling thread's stack (every export is one).
// RunWhenUnwound runs work once neither a frame of the library nor a window procedure runs on the
// calling thread: at once when none does, else right after the outermost one returns. Windows,
// the registry and the control object are released through it, so none is freed while one of its
// own methods is on the stack (a window closed from inside a notice it sent goes after that
// notice's dispatch has unwound).
//
// CGuiThreadQueue belongs to the GUI thread (the thread that made it, the host's). Work asked on
// another thread is queued and a hidden window of the GUI thread is posted; it runs when the GUI
// thread next pumps. Run releases work there; Call hands an export to the GUI thread and waits for
// it with a bound: a call the GUI thread has not taken by then never runs and its caller gets a
// code.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ZVAfx.h"
#include "ZVWin32Base.h"

// How long a call handed to the GUI thread waits for the GUI thread to take it.
constexpr int kGuiCallBoundMs = 5000;
// How long a shutdown waits for a thread of the library that may be inside a host callback.
constexpr int kThreadEndBoundMs = 5000;

class CLibraryFrame {
public:
    CLibraryFrame();
    ~CLibraryFrame();
    CLibraryFrame(const CLibraryFrame&) = delete;
    CLibraryFrame& operator=(const CLibraryFrame&) = delete;

    // Frames of the library on the calling thread.
    static int Depth();
};

// The calling thread's "delete later" (see above). An export may release at once what it has
// removed itself; anything asked below a window procedure or a second frame waits.
void RunWhenUnwound(std::function<void()> work);

// Waits until done() holds or boundMs pass; done()'s last answer. Meanwhile the calling thread
// serves what other threads send to its windows, so a host that hands a notice to its GUI thread
// with SendMessage goes on while the GUI thread waits for the thread that sent it.
bool WaitServingSends(const std::function<bool()>& done, int boundMs);
// Serves, once, what other threads have sent to the calling thread's windows; takes nothing else.
void ServeSends();

class CGuiThreadQueue : public std::enable_shared_from_this<CGuiThreadQueue> {
public:
    // On the GUI thread.
    CGuiThreadQueue();
    // Closes.
    ~CGuiThreadQueue();
    CGuiThreadQueue(const CGuiThreadQueue&) = delete;
    CGuiThreadQueue& operator=(const CGuiThreadQueue&) = delete;

    // On the GUI thread: RunWhenUnwound. Elsewhere: queued for the GUI thread, which runs it
    // through RunWhenUnwound when it next pumps.
    void Run(std::function<void()> work);
    // On the GUI thread: fn() at once. Elsewhere: handed to the GUI thread, which runs it inside a
    // frame of the library, and waited for. busyCode when the GUI thread has not taken it within
    // boundMs (fn then never runs) or is closed. A taken call is waited for to its end (fn may use
    // the caller's arguments), or, when fn owns all it uses (ownsAll), until fn lets its caller go
    // (ReleaseCaller). While the GUI thread runs it, CallerThread() there names the waiting thread.
    // While it waits, the calling thread serves what is sent to its windows. endingCode: what it
    // answers when a shutdown begins before it was taken (AnswerWaitingCalls's code by default).
    int Call(const std::function<int()>& fn, int busyCode, int boundMs = kGuiCallBoundMs,
             bool ownsAll = false, int endingCode = kEndingCodeOfShutdown);
    static constexpr int kEndingCodeOfShutdown = -0x7fffffff;
    bool OnGuiThread() const;
    // GUI thread: runs what is queued, also what is queued meanwhile.
    void Drain();
    // The calls waiting to be taken answer code at once and never run (a shutdown begins: their
    // threads may be callbacks that the shutdown waits for).
    void AnswerWaitingCalls(int code);
    // GUI thread: drains and closes the hidden window. Later work asked elsewhere runs where it is
    // asked (no GUI thread is left to take it); later calls answer their busy code.
    void Close();

    // On the GUI thread, inside a call handed over by Call: the thread that waits for it (a join
    // of that thread would wait for the call that waits for it); otherwise no thread.
    static std::thread::id CallerThread();
    // On the GUI thread, inside a call handed over by Call whose fn owns all it uses: the caller
    // returns result now and fn goes on (a shutdown asked from a callback of the client SDK, whose
    // end waits for that callback to return). Nothing for any other call.
    static void ReleaseCaller(int result);
    // On the GUI thread, inside a call handed over by Call that uses its caller's arguments: the
    // caller waits for it, so nothing inside may wait for the caller's thread (which may be a
    // callback of the client SDK that the SDK's end or a logout waits for). Such work goes to
    // RunWhenUnwound, which runs it once the call has let its caller go.
    static bool InBorrowedCall();

    struct SCall;

private:
    struct SItem {
        std::function<void()> release;
        std::shared_ptr<SCall> call;
    };

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD m_dwGuiThread;
    HWND m_hWnd = nullptr;
    std::mutex m_lock;  // the queue, the two flags and the window handle
    std::vector<SItem> m_queue;
    bool m_bPosted = false;
    bool m_bClosed = false;
};
