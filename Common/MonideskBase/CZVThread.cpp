/*
 * Runs one body at a time on a std::thread and steers it through state bits guarded by
 * m_stateLock. Start sets the running and started bits, a stop request adds the stop bit, and the
 * body learns of it by polling TestStop. After a successful start only Join returns the state to
 * idle, so a stopped thread must be joined before its wrapper can start again; Start does that
 * itself.
 */
#include "CZVThread.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "Foundation/ZVLeftThreads.h"
#include "LockObject.h"

namespace {

[[noreturn]] void Fatal(const char* what) {
    fprintf(stderr, "CZVThread: %s failed\n", what);
    fflush(stderr);
    abort();
}

}  // namespace

struct CZVThread::StartRecord {
    ZVThreadProc proc;
    void* user;
    CZVThread* thread;
};

CZVThread::CZVThread()
    : m_nState(0),
      m_hWake(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      m_hBroadcast(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      m_nWaiters(0),
      m_proc(nullptr),
      m_pUser(nullptr),
      m_threadId(static_cast<unsigned long>(-1)) {
    if (!m_hWake) Fatal("CreateEvent");
    InitializeCriticalSection(&m_stateLock);
    InitializeCriticalSection(&m_waiterLock);
}

CZVThread::~CZVThread() {
    RequestStop();
    {
        CAutoSection lock(&m_stateLock);
        // A body that deletes its own wrapper cannot wait for itself: joined once it has left.
        if (m_thread.joinable() && OnOwnThread()) ZVLeaveOwnThread(std::move(m_thread));
    }
    Join();
    CloseHandle(m_hWake);
    if (m_hBroadcast) CloseHandle(m_hBroadcast);
    DeleteSection(&m_stateLock);
    DeleteSection(&m_waiterLock);
}

bool CZVThread::OnOwnThread() const {
    return m_ownId == std::this_thread::get_id();
}

int CZVThread::Start(ZVThreadProc proc, void* user) {
    bool joinFirst = false;
    {
        CAutoSection lock(&m_stateLock);
        // Joining here happens after the lock is released, because the old body may still need the
        // lock in TestStop to see its stop request.
        if (m_nState & STATE_STARTED) {
            if (!(m_nState & STATE_STOP) || OnOwnThread()) return 0;
            joinFirst = true;  // stopped but not joined yet
        }
    }
    if (joinFirst) Join();
    CAutoSection lock(&m_stateLock);
    if (m_nState & STATE_STARTED) return 0;  // another caller joins or started it meanwhile
    m_nState = STATE_RUNNING | STATE_STARTED;
    m_proc = proc;
    m_pUser = user;
    // On the heap because Start may return before the new thread has read it; ThreadProc owns it
    // once the thread exists.
    StartRecord* record = new (std::nothrow) StartRecord{proc, user, this};
    if (!record) {
        m_nState = 0;
        return 0;
    }
    try {
        m_thread = std::thread(&CZVThread::ThreadProc, record);
    } catch (const std::exception&) {
        delete record;
        m_nState = 0;
        return 0;
    }
    // Set while the state lock is still held, so a body that calls TestStop or Join at once waits
    // here and then finds its own id.
    m_ownId = m_thread.get_id();
    m_threadId = static_cast<unsigned long>(m_thread.native_handle());
    return 1;
}

void CZVThread::ThreadProc(StartRecord* record) {
    // Copied and freed before the body runs. Nothing of the wrapper is touched after the body,
    // which may have deleted it.
    const StartRecord copy = *record;
    delete record;
    if (copy.proc) copy.proc(copy.thread, copy.user);
}

void CZVThread::RequestStop() {
    CAutoSection lock(&m_stateLock);
    // An idle wrapper ignores the request: a stop made before Start is not remembered.
    if (m_nState & (STATE_RUNNING | STATE_STARTED)) {
        m_nState = (m_nState & ~STATE_PAUSED) | STATE_STOP;
        if (!SetEvent(m_hWake)) Fatal("SetEvent");
    }
}

int CZVThread::Stop() {
    RequestStop();
    return 1;
}

// Stays true after a body has returned by itself, until Stop or Join.
bool CZVThread::IsRunning() {
    CAutoSection lock(&m_stateLock);
    return (m_nState & STATE_RUNNING) && !(m_nState & STATE_STOP);
}

int CZVThread::Join() {
    {
        CAutoSection lock(&m_stateLock);
        // These early returns also give 1, so the result does not prove that the thread has ended.
        if (!(m_nState & STATE_RUNNING) || (m_nState & STATE_JOINING) || OnOwnThread()) return 1;
        m_nState |= STATE_JOINING;
    }
    // Only the caller that set the joining bit touches m_thread until the state is idle again.
    if (m_thread.joinable()) m_thread.join();
    CAutoSection lock(&m_stateLock);
    m_threadId = 0;
    m_ownId = std::thread::id();
    m_nState = 0;
    return 1;
}

int CZVThread::TestStop() {
    CAutoSection lock(&m_stateLock);
    while ((m_nState & STATE_PAUSED) && !(m_nState & STATE_STOP)) WaitCondition(&m_stateLock);
    return (m_nState & STATE_STOP) ? 1 : 0;
}

int CZVThread::GetState() {
    CAutoSection lock(&m_stateLock);
    return m_nState;
}

unsigned long CZVThread::GetThreadId() {
    CAutoSection lock(&m_stateLock);
    return m_threadId;
}

int CZVThread::WaitCondition(CRITICAL_SECTION* lock) {
    {
        CAutoSection waiters(&m_waiterLock);
        ++m_nWaiters;
    }
    // A stop set between this release and the wait is not lost: the auto-reset event stays
    // signalled until one wait takes it. A signal left from an earlier stop can wake a waiter for
    // nothing, which is why TestStop checks the bits in a loop.
    LeaveCriticalSection(lock);
    const HANDLE events[2] = {m_hWake, m_hBroadcast};
    const DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    EnterCriticalSection(lock);
    bool lastOfBroadcast;
    {
        CAutoSection waiters(&m_waiterLock);
        --m_nWaiters;
        lastOfBroadcast = result == WAIT_OBJECT_0 + 1 && m_nWaiters == 0;
    }
    // The broadcast event is manual-reset, so the last waiter to leave clears it; an earlier reset
    // could strand the others.
    if (lastOfBroadcast) ResetEvent(m_hBroadcast);
    if (result != WAIT_OBJECT_0 && result != WAIT_OBJECT_0 + 1) Fatal("WaitForMultipleObjects");
    return 0;
}
