#pragma once
// One operating-system thread running a caller's routine. The owner asks for stop, pause and
// resume; the routine polls TestExit in its loop; the owner joins. Nothing ever kills a thread.
#include <cstdint>
#include <pthread.h>

#include "ZVExport.h"
#include "ZVMutex.h"

class ZVThread;

// The routine of a thread: (its ZVThread, the argument given to Start).
typedef void (*ZVThreadRoutine)(ZVThread& thread, void* arg);

struct ZVThreadExitGate;

class ZV_BEDROCK_API ZVThread {
public:
    // State bits.
    enum {
        STATE_STARTED = 0x1,
        STATE_STOP = 0x2,
        STATE_PAUSE = 0x4,
        STATE_JOINING = 0x8,
        STATE_STARTING = 0x10,
    };

    ZVThread();
    // Stops and joins; also waits for a routine that detached itself with Join.
    virtual ~ZVThread();
    ZVThread(const ZVThread&) = delete;
    ZVThread& operator=(const ZVThread&) = delete;

    bool Start(ZVThreadRoutine routine, void* arg);
    // Requests a stop and wakes a paused routine; does not wait.
    void Stop();
    // For the routine: blocks while a pause is requested; true when it should end.
    bool TestExit();
    // Waits for the thread's end. Called by the routine itself, it detaches the thread.
    void Join();
    void Suspend();
    bool Resume();
    bool IsPause();
    bool IsRunning();
    long GetThreadID();
    static long GetCurrentThreadID();

    void SetUserData(void* data) { m_pUserData = data; }
    void* GetUserData() const { return m_pUserData; }

protected:
    pthread_t m_hThread;
    bool m_bHasHandle;  // m_hThread is valid (the "null handle" test)
    uint32_t m_nState;
    ZVMutex m_mutex;  // guards the state bits
    ZVCond m_cond;    // a paused routine waits here
    ZVThreadRoutine m_routine;
    void* m_pArg;
    void* m_pUserData;
    int32_t m_nThreadId;  // -1 when none
    ZVThreadExitGate* m_pDetached;  // routines that detached themselves and may still run

private:
    static void* ZVThreadStart(void* record);
    void JoinInner();
    void Detach();
    void WaitDetached();
};
