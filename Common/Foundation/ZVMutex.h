#pragma once
// Process-local locks (ZVMutex, ZVMutexRW, ZVCond with their scope guards) and the named,
// cross-process ZVProcessMutex.
//
// ZVMutexRW and ZVCond pick their mode per object at construction: the native pthread rwlock /
// condition variable when ZVLoadSyncApi found them, else a fallback built from a critical
// section and events. Linux always has the native mode; the fallback is kept (and tested)
// through ZVSyncApiHideNativeForTest.
#include <cstdint>
#include <pthread.h>

#include "ZVExport.h"

// Fills the process-wide table of native entry points once; constructors call it.
ZV_BEDROCK_API void ZVLoadSyncApi();
// Test hook: while `hide` is true, the table reports no native support, so objects built
// afterwards use the fallback. Objects already built keep their mode.
ZV_BEDROCK_API void ZVSyncApiHideNativeForTest(bool hide);

// Private event object of the fallback modes (defined in ZVMutex.cpp).
struct ZVSyncEvent;
// Lets the tests look at private state.
struct ZVSyncTestPeer;

class ZVCond;

// Non-recursive mutex. The underlying lock lets its owner re-enter so that a second Lock on
// the owning thread reaches the counter check and aborts instead of deadlocking.
class ZV_BEDROCK_API ZVMutex {
public:
    ZVMutex();
    ~ZVMutex();
    ZVMutex(const ZVMutex&) = delete;
    ZVMutex& operator=(const ZVMutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

private:
    friend class ZVCond;
    friend struct ZVSyncTestPeer;

    int32_t m_nLocked;
    pthread_mutex_t m_cs;  // recursive
};

class ZV_BEDROCK_API ZVAutoMutex {
public:
    explicit ZVAutoMutex(ZVMutex& mutex);
    ~ZVAutoMutex();
    ZVAutoMutex(const ZVAutoMutex&) = delete;
    ZVAutoMutex& operator=(const ZVAutoMutex&) = delete;

private:
    ZVMutex& m_mutex;
};

// Reader/writer lock. The fallback lets writers go first: while a writer holds or waits, new
// readers wait.
class ZV_BEDROCK_API ZVMutexRW {
public:
    ZVMutexRW();
    ~ZVMutexRW();
    ZVMutexRW(const ZVMutexRW&) = delete;
    ZVMutexRW& operator=(const ZVMutexRW&) = delete;

    void LockRead();
    void LockWrite();
    // Releases the write hold when there is one, else a read hold.
    void Unlock();

private:
    friend struct ZVSyncTestPeer;

    void UnlockRead();
    void UnlockWrite();

    struct Fallback {
        pthread_mutex_t cs;
        ZVSyncEvent* hReadEvent;   // manual reset
        ZVSyncEvent* hWriteEvent;  // auto reset
        int32_t nActiveReaders;
        int32_t nWaitingReaders;
        int32_t nWriters;          // holding or waiting
        uint32_t nFlags;           // bit 0: read event set and not yet reset
    };
    union OS {
        pthread_rwlock_t native;
        Fallback fallback;
    };

    int32_t m_isWLocked;
    OS m_hOS;
    bool m_bNative;
};

class ZV_BEDROCK_API ZVAutoReadLock {
public:
    explicit ZVAutoReadLock(ZVMutexRW& lock);
    ~ZVAutoReadLock();
    ZVAutoReadLock(const ZVAutoReadLock&) = delete;
    ZVAutoReadLock& operator=(const ZVAutoReadLock&) = delete;

private:
    ZVMutexRW& m_lock;
};

class ZV_BEDROCK_API ZVAutoWriteLock {
public:
    explicit ZVAutoWriteLock(ZVMutexRW& lock);
    ~ZVAutoWriteLock();
    ZVAutoWriteLock(const ZVAutoWriteLock&) = delete;
    ZVAutoWriteLock& operator=(const ZVAutoWriteLock&) = delete;

private:
    ZVMutexRW& m_lock;
};

// Condition variable waited on with a held ZVMutex; the mutex is held again on return.
// Wakeups may be spurious: waiters re-check their predicate.
class ZV_BEDROCK_API ZVCond {
public:
    enum CondErrno {
        COND_OK = 0,        // woken
        COND_ERROR = -1,
        COND_TIMEOUT = -2,  // the time ran out
    };

    ZVCond();
    ~ZVCond();
    ZVCond(const ZVCond&) = delete;
    ZVCond& operator=(const ZVCond&) = delete;

    void Wait(ZVMutex& mutex);
    // A negative `ms` waits without limit.
    CondErrno WaitTimeout(ZVMutex& mutex, int ms);
    void Signal();
    void Broadcast();

private:
    friend struct ZVSyncTestPeer;

    CondErrno CondWaitHelper(ZVMutex& mutex, int ms);

    struct Fallback {
        int32_t nWaiters;
        pthread_mutex_t cs;            // guards nWaiters
        ZVSyncEvent* hSignalEvent;     // auto reset
        ZVSyncEvent* hbroadcastEvent;  // manual reset
    };
    union OS {
        pthread_cond_t native;
        Fallback fallback;
    };

    bool m_bNative;
    OS m_hOS;
};

struct ZVProcessMutexHandle;

// Mutex shared by every process that names it. Owned by a thread: the owner may re-enter, and
// the lock is freed when its owner's process ends. The name maps to the lock file
// "ZVProcessMutex.<uid>.<name>" of the effective user, mode 0600 ('/' in the name becomes '_'), in
// the user's runtime folder ($XDG_RUNTIME_DIR when it is the user's own, mode 0700) or else in
// /dev/shm; so the processes of one user share it and no other user can hold it. A file of that
// name owned by someone else, a link or anything but a plain file is refused: the constructor
// writes why to the error stream, and the object's Lock and TryLock fail (Unlock does nothing).
// The file is left in place because removing a lock file others may hold open would split the lock.
class ZV_BEDROCK_API ZVProcessMutex {
public:
    explicit ZVProcessMutex(const char* szKey);
    ~ZVProcessMutex();
    ZVProcessMutex(const ZVProcessMutex&) = delete;
    ZVProcessMutex& operator=(const ZVProcessMutex&) = delete;

    // Waits without limit; false, at once, when the lock file was refused.
    bool Lock();
    bool TryLock();
    void Unlock();

private:
    ZVProcessMutexHandle* m_ZVProcessMutex;
};
