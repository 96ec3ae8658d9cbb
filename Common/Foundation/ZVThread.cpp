#include "ZVThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <time.h>
#include <unistd.h>

// A one-shot latch shared by two parties; whichever lets go last frees it, so the side that
// sets it may still be inside Set when the waiter has already gone on.
struct ZVThreadExitGate {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    int32_t value = 0;
    std::atomic<int> refs{2};
    ZVThreadExitGate* next = nullptr;

    void Set(int32_t v) {
        std::lock_guard<std::mutex> lock(m);
        value = v;
        set = true;
        cv.notify_all();
    }
    int32_t Wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return set; });
        return value;
    }
    void Release() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

namespace {

// Handed to the new thread. The thread reports its id through the latch so that Start knows
// it before returning.
struct ZVThreadStartRecord {
    ZVThreadRoutine routine;
    void* arg;
    ZVThread* thread;
    ZVThreadExitGate latch;
};

// The gate of a routine that detached itself by joining its own ZVThread; opened when the
// routine returns, so the owner's destructor can wait for it.
thread_local ZVThreadExitGate* t_exitGate = nullptr;

}  // namespace

ZVThread::ZVThread()
    : m_hThread(),
      m_bHasHandle(false),
      m_nState(0),
      m_routine(nullptr),
      m_pArg(nullptr),
      m_pUserData(nullptr),
      m_nThreadId(-1),
      m_pDetached(nullptr) {}

ZVThread::~ZVThread() {
    Stop();
    Join();
    WaitDetached();
}

void* ZVThread::ZVThreadStart(void* p) {
    ZVThreadStartRecord* record = static_cast<ZVThreadStartRecord*>(p);
    ZVThreadRoutine routine = record->routine;
    void* arg = record->arg;
    ZVThread* self = record->thread;
    record->latch.Set(static_cast<int32_t>(gettid()));
    if (record->latch.refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;

    routine(*self, arg);

    // `self` may be gone by now; only the gate is touched.
    if (ZVThreadExitGate* gate = t_exitGate) {
        t_exitGate = nullptr;
        gate->Set(0);
        gate->Release();
    }
    return nullptr;
}

bool ZVThread::Start(ZVThreadRoutine routine, void* arg) {
    m_mutex.Lock();
    if (m_nState & STATE_STARTING) {
        m_mutex.Unlock();
        return false;
    }
    m_nState |= STATE_STARTING;
    if (m_nState & STATE_STARTED) {
        if (!(m_nState & STATE_STOP) || (m_nState & STATE_JOINING)) {
            m_nState &= ~STATE_STARTING;
            m_mutex.Unlock();
            return false;
        }
        // The previous run was asked to stop but never joined: join it first.
        m_nState |= STATE_JOINING | STATE_STARTING;
        m_mutex.Unlock();
        JoinInner();
        m_mutex.Lock();
        m_bHasHandle = false;
        m_nThreadId = -1;
        m_nState = STATE_STARTING;
    }

    m_nState = STATE_STARTED;
    m_routine = routine;
    m_pArg = arg;
    ZVThreadStartRecord* record = new (std::nothrow) ZVThreadStartRecord{routine, arg, this, {}};
    pthread_t handle;
    if (!record || pthread_create(&handle, nullptr, &ZVThread::ZVThreadStart, record) != 0) {
        delete record;
        m_nState = 0;
        m_mutex.Unlock();
        return false;
    }
    m_hThread = handle;
    m_bHasHandle = true;
    m_nThreadId = record->latch.Wait();
    if (record->latch.refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
    m_mutex.Unlock();
    return true;
}

void ZVThread::Stop() {
    ZVAutoMutex lock(m_mutex);
    if (m_nState & (STATE_STARTED | STATE_STARTING)) {
        m_nState &= ~STATE_PAUSE;
        m_nState |= STATE_STOP;
        m_cond.Signal();
    }
}

bool ZVThread::TestExit() {
    ZVAutoMutex lock(m_mutex);
    if (!(m_nState & STATE_STARTED)) return true;
    while ((m_nState & STATE_PAUSE) && !(m_nState & STATE_STOP)) m_cond.Wait(m_mutex);
    return (m_nState & STATE_STOP) != 0;
}

void ZVThread::Join() {
    m_mutex.Lock();
    if (!(m_nState & STATE_STARTED)) {
        m_mutex.Unlock();
        return;
    }
    if (m_nThreadId == GetCurrentThreadID()) {
        // While an owner is already waiting for this thread, it must stay joinable.
        if (!(m_nState & STATE_JOINING)) Detach();
        m_mutex.Unlock();
        return;
    }
    if (m_nState & STATE_JOINING) {
        // Another owner is joining: wait until it is done.
        while (m_nState & STATE_JOINING) {
            m_mutex.Unlock();
            struct timespec ts = {0, 10 * 1000 * 1000};
            nanosleep(&ts, nullptr);
            m_mutex.Lock();
        }
        m_mutex.Unlock();
        return;
    }
    m_nState |= STATE_JOINING;
    m_mutex.Unlock();
    JoinInner();
    m_mutex.Lock();
    m_bHasHandle = false;
    m_nThreadId = -1;
    m_nState = 0;
    m_mutex.Unlock();
}

void ZVThread::Suspend() {
    ZVAutoMutex lock(m_mutex);
    if ((m_nState & STATE_STARTED) && !(m_nState & STATE_STOP)) m_nState |= STATE_PAUSE;
}

bool ZVThread::Resume() {
    ZVAutoMutex lock(m_mutex);
    m_nState &= ~STATE_PAUSE;
    if (m_nState & STATE_STARTED) m_cond.Signal();
    return (m_nState & STATE_STARTED) && !(m_nState & STATE_STOP);
}

bool ZVThread::IsPause() {
    ZVAutoMutex lock(m_mutex);
    return (m_nState & STATE_PAUSE) && !(m_nState & STATE_STOP);
}

bool ZVThread::IsRunning() {
    ZVAutoMutex lock(m_mutex);
    return (m_nState & STATE_STARTED) && !(m_nState & STATE_STOP);
}

long ZVThread::GetThreadID() {
    ZVAutoMutex lock(m_mutex);
    return m_nThreadId;
}

long ZVThread::GetCurrentThreadID() { return static_cast<long>(gettid()); }

// Called without the mutex; the joining/starting bit keeps the handle from changing meanwhile.
void ZVThread::JoinInner() {
    if (m_bHasHandle) pthread_join(m_hThread, nullptr);
}

// On the thread itself, under the mutex: let the thread go, but keep a gate the destructor
// waits on, so this object is not freed while the routine still runs.
void ZVThread::Detach() {
    if (m_bHasHandle) pthread_detach(m_hThread);
    m_bHasHandle = false;
    m_nState = 0;
    if (t_exitGate) return;  // this thread already has one
    ZVThreadExitGate* gate = new (std::nothrow) ZVThreadExitGate;
    if (!gate) return;
    gate->value = m_nThreadId;
    gate->next = m_pDetached;
    m_pDetached = gate;
    t_exitGate = gate;
}

void ZVThread::WaitDetached() {
    m_mutex.Lock();
    ZVThreadExitGate* gate = m_pDetached;
    m_pDetached = nullptr;
    m_mutex.Unlock();
    long self = GetCurrentThreadID();
    while (gate) {
        ZVThreadExitGate* next = gate->next;
        bool own;
        {
            std::lock_guard<std::mutex> lock(gate->m);
            own = !gate->set && gate->value == self;
        }
        // A routine destroying its own object cannot wait for itself.
        if (!own) gate->Wait();
        gate->Release();
        gate = next;
    }
}
