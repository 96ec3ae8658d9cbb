#include "ZVMutex.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZVAbort.h"
#include "ZVRuntimeFolder.h"

namespace {

const uint32_t kInfinite = 0xFFFFFFFFu;
const int kErrorTimeout = 1460;       // the wait's time ran out
const int kErrorNotSupported = 50;

// ---- critical section: a lock its owner may re-enter ----

void CsInit(pthread_mutex_t* cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(cs, &attr);
    pthread_mutexattr_destroy(&attr);
}

// Condition variables measure time on the monotonic clock, immune to clock changes.
void CondInitMonotonic(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

timespec DeadlineAfter(uint32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// ---- native entry points (pthread) ----

void NtInitializeSRWLock(pthread_rwlock_t* lock) {
    // Writers are not starved by a stream of readers.
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(lock, &attr);
    pthread_rwlockattr_destroy(&attr);
}
void NtAcquireSRWLockShared(pthread_rwlock_t* lock) { pthread_rwlock_rdlock(lock); }
// A second exclusive acquisition by the holder returns at once (EDEADLK) instead of hanging,
// so ZVMutexRW::Unlock's check sees the double hold.
void NtAcquireSRWLockExclusive(pthread_rwlock_t* lock) { pthread_rwlock_wrlock(lock); }
bool NtTryAcquireSRWLockShared(pthread_rwlock_t* lock) { return pthread_rwlock_tryrdlock(lock) == 0; }
bool NtTryAcquireSRWLockExclusive(pthread_rwlock_t* lock) { return pthread_rwlock_trywrlock(lock) == 0; }
void NtReleaseSRWLockShared(pthread_rwlock_t* lock) { pthread_rwlock_unlock(lock); }
void NtReleaseSRWLockExclusive(pthread_rwlock_t* lock) { pthread_rwlock_unlock(lock); }
void NtInitializeConditionVariable(pthread_cond_t* cond) { CondInitMonotonic(cond); }
// 0 when woken, kErrorTimeout when the time ran out, another code on failure.
int NtSleepConditionVariableCS(pthread_cond_t* cond, pthread_mutex_t* cs, uint32_t ms) {
    int rc;
    if (ms == kInfinite) {
        rc = pthread_cond_wait(cond, cs);
    } else {
        timespec ts = DeadlineAfter(ms);
        rc = pthread_cond_timedwait(cond, cs, &ts);
    }
    if (rc == 0) return 0;
    return rc == ETIMEDOUT ? kErrorTimeout : rc;
}
// A pthread condition pairs only with a mutex; nothing here waits with a rwlock.
int NtSleepConditionVariableSRW(pthread_cond_t*, pthread_rwlock_t*, uint32_t, uint32_t) {
    return kErrorNotSupported;
}
void NtWakeAllConditionVariable(pthread_cond_t* cond) { pthread_cond_broadcast(cond); }
void NtWakeConditionVariable(pthread_cond_t* cond) { pthread_cond_signal(cond); }

// ---- the process-wide entry table ----

enum SyncEntry {
    kInitializeSRWLock,
    kAcquireSRWLockShared,
    kAcquireSRWLockExclusive,
    kTryAcquireSRWLockShared,
    kTryAcquireSRWLockExclusive,
    kReleaseSRWLockShared,
    kReleaseSRWLockExclusive,
    kInitializeConditionVariable,
    kSleepConditionVariableCS,
    kSleepConditionVariableSRW,
    kWakeAllConditionVariable,
    kWakeConditionVariable,
    kSyncEntryCount
};

struct NativeExport {
    const char* name;
    void* address;
};

// What the system offers, looked up by name.
const NativeExport kNativeExports[] = {
    {"InitializeSRWLock", reinterpret_cast<void*>(&NtInitializeSRWLock)},
    {"AcquireSRWLockShared", reinterpret_cast<void*>(&NtAcquireSRWLockShared)},
    {"AcquireSRWLockExclusive", reinterpret_cast<void*>(&NtAcquireSRWLockExclusive)},
    {"TryAcquireSRWLockShared", reinterpret_cast<void*>(&NtTryAcquireSRWLockShared)},
    {"TryAcquireSRWLockExclusive", reinterpret_cast<void*>(&NtTryAcquireSRWLockExclusive)},
    {"ReleaseSRWLockShared", reinterpret_cast<void*>(&NtReleaseSRWLockShared)},
    {"ReleaseSRWLockExclusive", reinterpret_cast<void*>(&NtReleaseSRWLockExclusive)},
    {"InitializeConditionVariable", reinterpret_cast<void*>(&NtInitializeConditionVariable)},
    {"SleepConditionVariableCS", reinterpret_cast<void*>(&NtSleepConditionVariableCS)},
    {"SleepConditionVariableSRW", reinterpret_cast<void*>(&NtSleepConditionVariableSRW)},
    {"WakeAllConditionVariable", reinterpret_cast<void*>(&NtWakeAllConditionVariable)},
    {"WakeConditionVariable", reinterpret_cast<void*>(&NtWakeConditionVariable)},
};

// Entries are atomics: two threads building the first lock may fill the table together.
std::atomic<void*> g_syncEntries[kSyncEntryCount];
std::atomic<int32_t> g_syncLoaded{0};
std::atomic<bool> g_hideNative{false};

void* LookupNative(const char* name) {
    for (const NativeExport& e : kNativeExports) {
        if (std::string(e.name) == name) return e.address;
    }
    return nullptr;
}

// Looks the names up in order, each only if the one before it was found.
void LoadChain(const SyncEntry* chain, const char* const* names, int n) {
    for (int i = 0; i < n; ++i) {
        void* address = LookupNative(names[i]);
        if (!address) return;
        g_syncEntries[chain[i]].store(address, std::memory_order_relaxed);
    }
}

void EnsureSyncApi() {
    if (g_syncLoaded.load(std::memory_order_acquire) == 0) ZVLoadSyncApi();
}

bool NativeRWAvailable() {
    return g_syncEntries[kInitializeSRWLock].load(std::memory_order_relaxed) != nullptr;
}

bool NativeCondAvailable() {
    return g_syncEntries[kInitializeConditionVariable].load(std::memory_order_relaxed) != nullptr &&
           g_syncEntries[kInitializeSRWLock].load(std::memory_order_relaxed) != nullptr;
}

}  // namespace

// ---- events of the fallback modes ----
// The two events of one lock share a mutex and condition, so a thread can wait for either.

struct ZVSyncEventPair;

struct ZVSyncEvent {
    ZVSyncEventPair* pair;
    bool manualReset;
    bool signaled;
};

struct ZVSyncEventPair {
    pthread_mutex_t m;
    pthread_cond_t c;
    ZVSyncEvent ev[2];
};

namespace {

// Both events start unsignalled; null when out of memory.
ZVSyncEventPair* CreateEventPair(bool manual0, bool manual1) {
    ZVSyncEventPair* p = new (std::nothrow) ZVSyncEventPair;
    if (!p) return nullptr;
    pthread_mutex_init(&p->m, nullptr);
    CondInitMonotonic(&p->c);
    p->ev[0] = {p, manual0, false};
    p->ev[1] = {p, manual1, false};
    return p;
}

void DestroyEventPair(ZVSyncEventPair* p) {
    if (!p) return;
    pthread_cond_destroy(&p->c);
    pthread_mutex_destroy(&p->m);
    delete p;
}

void SetSyncEvent(ZVSyncEvent* ev) {
    pthread_mutex_lock(&ev->pair->m);
    ev->signaled = true;
    pthread_cond_broadcast(&ev->pair->c);
    pthread_mutex_unlock(&ev->pair->m);
}

void ResetSyncEvent(ZVSyncEvent* ev) {
    pthread_mutex_lock(&ev->pair->m);
    ev->signaled = false;
    pthread_mutex_unlock(&ev->pair->m);
}

// Waits until one of the events (all of one pair) is signalled; returns its index, or -2 when
// `ms` ran out (kInfinite: no limit). An auto-reset event lets only one waiter through.
int WaitSyncEvents(ZVSyncEvent* const* evs, int n, uint32_t ms) {
    ZVSyncEventPair* p = evs[0]->pair;
    timespec deadline{};
    if (ms != kInfinite) deadline = DeadlineAfter(ms);
    pthread_mutex_lock(&p->m);
    int result = -2;
    for (;;) {
        for (int i = 0; i < n; ++i) {
            if (evs[i]->signaled) {
                if (!evs[i]->manualReset) evs[i]->signaled = false;
                result = i;
                break;
            }
        }
        if (result >= 0) break;
        int rc = ms == kInfinite ? pthread_cond_wait(&p->c, &p->m) : pthread_cond_timedwait(&p->c, &p->m, &deadline);
        if (rc == ETIMEDOUT) {
            for (int i = 0; i < n && result < 0; ++i) {
                if (evs[i]->signaled) {
                    if (!evs[i]->manualReset) evs[i]->signaled = false;
                    result = i;
                }
            }
            if (result < 0) result = -2;
            break;
        }
        if (rc != 0) {
            result = -1;
            break;
        }
    }
    pthread_mutex_unlock(&p->m);
    return result;
}

}  // namespace

void ZVLoadSyncApi() {
    // Without the system's module every entry stays null and the fallbacks are used.
    if (!g_hideNative.load(std::memory_order_relaxed)) {
        static const SyncEntry rwChain[] = {kAcquireSRWLockShared,      kAcquireSRWLockExclusive,
                                            kTryAcquireSRWLockShared,   kTryAcquireSRWLockExclusive,
                                            kReleaseSRWLockShared,      kReleaseSRWLockExclusive,
                                            kInitializeSRWLock};
        static const char* const rwNames[] = {"AcquireSRWLockShared",    "AcquireSRWLockExclusive",
                                              "TryAcquireSRWLockShared", "TryAcquireSRWLockExclusive",
                                              "ReleaseSRWLockShared",    "ReleaseSRWLockExclusive",
                                              "InitializeSRWLock"};
        static const SyncEntry condChain[] = {kSleepConditionVariableCS, kSleepConditionVariableSRW,
                                              kWakeAllConditionVariable, kWakeConditionVariable,
                                              kInitializeConditionVariable};
        static const char* const condNames[] = {"SleepConditionVariableCS", "SleepConditionVariableSRW",
                                                "WakeAllConditionVariable", "WakeConditionVariable",
                                                "InitializeConditionVariable"};
        LoadChain(rwChain, rwNames, 7);
        LoadChain(condChain, condNames, 5);
    }
    g_syncLoaded.fetch_add(1, std::memory_order_acq_rel);
}

void ZVSyncApiHideNativeForTest(bool hide) {
    g_hideNative.store(hide);
    for (auto& e : g_syncEntries) e.store(nullptr);
    g_syncLoaded.store(0);
}

// ---- ZVMutex ----

ZVMutex::ZVMutex() : m_nLocked(0) { CsInit(&m_cs); }

ZVMutex::~ZVMutex() { pthread_mutex_destroy(&m_cs); }

void ZVMutex::Lock() {
    pthread_mutex_lock(&m_cs);
    // clang-format off: the expression text is part of the report
    ZV_ABORT_IF_NOT(m_nLocked==0, "ZVMutex::Lock Recursive lock");
    // clang-format on
    m_nLocked = 1;
}

void ZVMutex::Unlock() {
    // clang-format off: the expression text is part of the report
    ZV_ABORT_IF_NOT(0 != m_nLocked, "ZVMutex::Unlock unlock no locked");
    // clang-format on
    --m_nLocked;
    pthread_mutex_unlock(&m_cs);
}

bool ZVMutex::TryLock() {
    if (pthread_mutex_trylock(&m_cs) != 0) return false;
    // clang-format off: the expression text is part of the report
    ZV_ABORT_IF_NOT(m_nLocked==0, "ZVMutex::TryLock Recursive lock");
    // clang-format on
    m_nLocked = 1;
    return true;
}

ZVAutoMutex::ZVAutoMutex(ZVMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }

ZVAutoMutex::~ZVAutoMutex() { m_mutex.Unlock(); }

// ---- ZVMutexRW ----

ZVMutexRW::ZVMutexRW() : m_isWLocked(0), m_bNative(false) {
    EnsureSyncApi();
    m_bNative = NativeRWAvailable();
    if (m_bNative) {
        NtInitializeSRWLock(&m_hOS.native);
        return;
    }
    Fallback& f = m_hOS.fallback;
    CsInit(&f.cs);
    ZVSyncEventPair* events = CreateEventPair(true, false);
    f.hReadEvent = events ? &events->ev[0] : nullptr;
    f.hWriteEvent = events ? &events->ev[1] : nullptr;
    f.nActiveReaders = 0;
    f.nWaitingReaders = 0;
    f.nWriters = 0;
    f.nFlags = 0;
    ZV_ABORT_IF_NOT(NULL != m_hOS.fallback.hReadEvent, "ZVMutexRW::ZVMutexRW CreateEvent fail.");
    ZV_ABORT_IF_NOT(NULL != m_hOS.fallback.hWriteEvent, "ZVMutexRW::ZVMutexRW CreateEvent fail.");
}

ZVMutexRW::~ZVMutexRW() {
    if (m_bNative) {
        pthread_rwlock_destroy(&m_hOS.native);
        return;
    }
    DestroyEventPair(m_hOS.fallback.hReadEvent->pair);
    pthread_mutex_destroy(&m_hOS.fallback.cs);
}

void ZVMutexRW::LockRead() {
    if (m_bNative) {
        NtAcquireSRWLockShared(&m_hOS.native);
        return;
    }
    Fallback& f = m_hOS.fallback;
    pthread_mutex_lock(&f.cs);
    while (f.nWriters != 0) {
        ++f.nWaitingReaders;
        pthread_mutex_unlock(&f.cs);
        WaitSyncEvents(&f.hReadEvent, 1, kInfinite);
        pthread_mutex_lock(&f.cs);
        --f.nWaitingReaders;
    }
    ++f.nActiveReaders;
    pthread_mutex_unlock(&f.cs);
}

void ZVMutexRW::LockWrite() {
    if (m_bNative) {
        NtAcquireSRWLockExclusive(&m_hOS.native);
    } else {
        Fallback& f = m_hOS.fallback;
        pthread_mutex_lock(&f.cs);
        if (f.nFlags & 1u) {
            ResetSyncEvent(f.hReadEvent);
            f.nFlags &= ~1u;
        }
        ++f.nWriters;
        if (f.nActiveReaders > 0 || f.nWriters > 1) {
            pthread_mutex_unlock(&f.cs);
            WaitSyncEvents(&f.hWriteEvent, 1, kInfinite);
        } else {
            pthread_mutex_unlock(&f.cs);
        }
    }
    ++m_isWLocked;
}

void ZVMutexRW::Unlock() {
    if (m_isWLocked != 0) {
        --m_isWLocked;
        // clang-format off: the expression text is part of the report
        ZV_ABORT_IF_NOT(0==m_isWLocked, "ZVMutexRW::Unlock assert.");
        // clang-format on
        UnlockWrite();
    } else {
        UnlockRead();
    }
}

void ZVMutexRW::UnlockRead() {
    if (m_bNative) {
        NtReleaseSRWLockShared(&m_hOS.native);
        return;
    }
    Fallback& f = m_hOS.fallback;
    pthread_mutex_lock(&f.cs);
    --f.nActiveReaders;
    if (f.nActiveReaders == 0 && f.nWriters != 0) {
        pthread_mutex_unlock(&f.cs);
        SetSyncEvent(f.hWriteEvent);
    } else {
        pthread_mutex_unlock(&f.cs);
    }
}

void ZVMutexRW::UnlockWrite() {
    if (m_bNative) {
        NtReleaseSRWLockExclusive(&m_hOS.native);
        return;
    }
    Fallback& f = m_hOS.fallback;
    pthread_mutex_lock(&f.cs);
    --f.nWriters;
    if (f.nWriters > 0) {
        SetSyncEvent(f.hWriteEvent);  // hand over to the next writer
        pthread_mutex_unlock(&f.cs);
    } else if (f.nWaitingReaders > 0 && !(f.nFlags & 1u)) {
        f.nFlags |= 1u;
        pthread_mutex_unlock(&f.cs);
        SetSyncEvent(f.hReadEvent);  // stays set until the next LockWrite
    } else {
        pthread_mutex_unlock(&f.cs);
    }
}

ZVAutoReadLock::ZVAutoReadLock(ZVMutexRW& lock) : m_lock(lock) { m_lock.LockRead(); }

ZVAutoReadLock::~ZVAutoReadLock() { m_lock.Unlock(); }

ZVAutoWriteLock::ZVAutoWriteLock(ZVMutexRW& lock) : m_lock(lock) { m_lock.LockWrite(); }

ZVAutoWriteLock::~ZVAutoWriteLock() { m_lock.Unlock(); }

// ---- ZVCond ----

ZVCond::ZVCond() : m_bNative(false) {
    EnsureSyncApi();
    m_bNative = NativeCondAvailable();
    if (m_bNative) {
        NtInitializeConditionVariable(&m_hOS.native);
        return;
    }
    Fallback& f = m_hOS.fallback;
    f.nWaiters = 0;
    CsInit(&f.cs);
    ZVSyncEventPair* events = CreateEventPair(false, true);
    f.hSignalEvent = events ? &events->ev[0] : nullptr;
    f.hbroadcastEvent = events ? &events->ev[1] : nullptr;
    ZV_ABORT_IF_NOT(NULL != m_hOS.fallback.hSignalEvent, "ZVCond::ZVCond CreateEvent fail.");
    ZV_ABORT_IF_NOT(NULL != m_hOS.fallback.hbroadcastEvent, "ZVCond::ZVCond CreateEvent fail.");
}

ZVCond::~ZVCond() {
    if (m_bNative) {
        pthread_cond_destroy(&m_hOS.native);
        return;
    }
    DestroyEventPair(m_hOS.fallback.hSignalEvent->pair);
    pthread_mutex_destroy(&m_hOS.fallback.cs);
}

void ZVCond::Wait(ZVMutex& mutex) {
    if (!m_bNative) {
        CondWaitHelper(mutex, -1);
        return;
    }
    --mutex.m_nLocked;
    NtSleepConditionVariableCS(&m_hOS.native, &mutex.m_cs, kInfinite);
    ++mutex.m_nLocked;
}

ZVCond::CondErrno ZVCond::WaitTimeout(ZVMutex& mutex, int ms) {
    if (!m_bNative) return CondWaitHelper(mutex, ms);
    --mutex.m_nLocked;
    int rc = NtSleepConditionVariableCS(&m_hOS.native, &mutex.m_cs, ms < 0 ? kInfinite : static_cast<uint32_t>(ms));
    ++mutex.m_nLocked;
    if (rc == 0) return COND_OK;
    return rc == kErrorTimeout ? COND_TIMEOUT : COND_ERROR;
}

ZVCond::CondErrno ZVCond::CondWaitHelper(ZVMutex& mutex, int ms) {
    Fallback& f = m_hOS.fallback;
    pthread_mutex_lock(&f.cs);
    ++f.nWaiters;
    pthread_mutex_unlock(&f.cs);

    mutex.Unlock();
    ZVSyncEvent* events[2] = {f.hSignalEvent, f.hbroadcastEvent};
    int which = WaitSyncEvents(events, 2, ms < 0 ? kInfinite : static_cast<uint32_t>(ms));
    mutex.Lock();

    pthread_mutex_lock(&f.cs);
    --f.nWaiters;
    bool last = f.nWaiters == 0;
    pthread_mutex_unlock(&f.cs);
    // The last waiter a broadcast woke closes it again.
    if (which == 1 && last) ResetSyncEvent(f.hbroadcastEvent);

    if (which >= 0) return COND_OK;
    return which == -2 ? COND_TIMEOUT : COND_ERROR;
}

void ZVCond::Signal() {
    if (m_bNative)
        NtWakeConditionVariable(&m_hOS.native);
    else
        SetSyncEvent(m_hOS.fallback.hSignalEvent);
}

void ZVCond::Broadcast() {
    if (m_bNative)
        NtWakeAllConditionVariable(&m_hOS.native);
    else
        SetSyncEvent(m_hOS.fallback.hbroadcastEvent);
}

// ---- ZVProcessMutex ----
// An flock on a shared file excludes processes (and is dropped when a process dies); a
// recursive mutex excludes the threads of this process and records the owner.

struct ZVProcessMutexHandle {
    pthread_mutex_t m;  // recursive
    std::atomic<pid_t> owner{0};
    int depth = 0;
    int fd = -1;
};

ZVProcessMutex::ZVProcessMutex(const char* szKey) : m_ZVProcessMutex(nullptr) {
    ZV_ABORT_IF_NOT(szKey, "ZVProcessMutex::ZVProcessMutex szkey is null!");
    // Keyed by user: another user's process can neither hold this lock nor plant its file.
    const uid_t uid = geteuid();
    std::string path = ZVUserRuntimeFolder() + "/ZVProcessMutex." + std::to_string(uid) + ".";
    for (const char* p = szKey; *p; ++p) path += *p == '/' ? '_' : *p;
    const char* why = nullptr;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0) {
        why = strerror(errno);
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid) {
        why = "not a plain file of this user";
    } else if (!(m_ZVProcessMutex = new (std::nothrow) ZVProcessMutexHandle)) {
        why = "no memory";
    } else {
        CsInit(&m_ZVProcessMutex->m);
        m_ZVProcessMutex->fd = fd;
    }
    // Someone else's file under this name must not end this process: the lock fails instead.
    if (why) {
        if (fd >= 0) close(fd);
        fprintf(stderr, "ZVProcessMutex::ZVProcessMutex CreateMutex fail! %s: %s\n", path.c_str(), why);
    }
}

ZVProcessMutex::~ZVProcessMutex() {
    if (!m_ZVProcessMutex) return;
    close(m_ZVProcessMutex->fd);
    pthread_mutex_destroy(&m_ZVProcessMutex->m);
    delete m_ZVProcessMutex;
}

bool ZVProcessMutex::Lock() {
    ZVProcessMutexHandle* h = m_ZVProcessMutex;
    if (!h) return false;
    pthread_mutex_lock(&h->m);
    if (h->depth == 0) {
        int r;
        while ((r = flock(h->fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            pthread_mutex_unlock(&h->m);
            return false;
        }
        h->owner.store(gettid(), std::memory_order_relaxed);
    }
    ++h->depth;
    return true;
}

bool ZVProcessMutex::TryLock() {
    ZVProcessMutexHandle* h = m_ZVProcessMutex;
    if (!h) return false;
    if (pthread_mutex_trylock(&h->m) != 0) return false;
    if (h->depth == 0) {
        if (flock(h->fd, LOCK_EX | LOCK_NB) != 0) {
            pthread_mutex_unlock(&h->m);
            return false;
        }
        h->owner.store(gettid(), std::memory_order_relaxed);
    }
    ++h->depth;
    return true;
}

void ZVProcessMutex::Unlock() {
    ZVProcessMutexHandle* h = m_ZVProcessMutex;
    if (!h) return;
    // Only the owner releases; from another thread this fails as a release of a foreign mutex.
    if (h->owner.load(std::memory_order_relaxed) != gettid()) return;
    if (--h->depth == 0) {
        h->owner.store(0, std::memory_order_relaxed);
        flock(h->fd, LOCK_UN);
    }
    pthread_mutex_unlock(&h->m);
}
