#pragma once
// Monidesk's thread object: start with a procedure and a user pointer, stop request, join.
// Bodies are loops that end when TestStop returns 1. Joylink builds the same class in.
#include <thread>

#include "ZVWin32Sync.h"

class CZVThread;

// The thread body; its return value is ignored.
typedef void (*ZVThreadProc)(CZVThread* thread, void* user);

class CZVThread {
public:
    // State bits.
    enum {
        STATE_RUNNING = 0x01,
        STATE_STOP = 0x02,
        STATE_PAUSED = 0x04,  // nothing sets it; TestStop would wait while it is set
        STATE_JOINING = 0x08,
        STATE_STARTED = 0x10,
    };

    CZVThread();
    // Requests the stop and joins the thread.
    virtual ~CZVThread();
    CZVThread(const CZVThread&) = delete;
    CZVThread& operator=(const CZVThread&) = delete;

    // 1 when a new thread was created. 0 while the thread runs without a stop request (also when
    // its body already ended by itself), and when called from the body after a stop request.
    // After Stop it first joins the old thread.
    int Start(ZVThreadProc proc, void* user);
    // Requests the stop and returns at once; 1.
    int Stop();
    bool IsRunning();
    // Waits for the thread's end and returns the wrapper to idle; 1. A second caller while one
    // joins, and a call from the body itself, return at once.
    int Join();
    // For the body: 1 when a stop was requested.
    int TestStop();

    int GetState();
    // pthread id of the thread of the last start; (unsigned long)-1 before, 0 after a join.
    unsigned long GetThreadId();

protected:
    // Waits on the wrapper's condition while the caller's section is released.
    int WaitCondition(CRITICAL_SECTION* lock);
    void RequestStop();

private:
    struct StartRecord;
    static void ThreadProc(StartRecord* record);
    bool OnOwnThread() const;  // state lock held

    std::thread m_thread;
    std::thread::id m_ownId;  // id of m_thread, kept apart so the state lock guards it
    int m_nState;
    CRITICAL_SECTION m_stateLock;
    HANDLE m_hWake;       // auto-reset
    HANDLE m_hBroadcast;  // manual-reset
    int m_nWaiters;
    CRITICAL_SECTION m_waiterLock;
    ZVThreadProc m_proc;
    void* m_pUser;
    unsigned long m_threadId;
};
