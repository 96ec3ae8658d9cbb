#pragma once
// Writer-preferring reader/writer lock over two events and one interlocked state word, and its
// scoped guard. Not recursive: a reader must not take the write lock, and must not read-lock a
// second time while a writer may be queued.
#include <atomic>
#include <cstdint>

#include "ZVWin32Sync.h"

class CRWLockObject {
public:
    enum : uint32_t {
        WRITER_BIT = 0x80000000u,   // a writer holds or is acquiring the lock
        WAITING_BIT = 0x40000000u,  // that writer waits for the readers inside to leave
    };

    CRWLockObject();
    virtual ~CRWLockObject();
    CRWLockObject(const CRWLockObject&) = delete;
    CRWLockObject& operator=(const CRWLockObject&) = delete;

    int ReadLock();  // 1
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();
    // 0: the lock is the caller's; 1: the last leaving reader sets the writer-may-enter event.
    int TryWriteLock();

protected:
    // Passes the lock from the draining readers to the acquiring writer, once.
    void HandOverToWriter();

    HANDLE m_hReadersMayEnter;          // manual-reset, set while no writer is acquiring or inside
    HANDLE m_hWriterMayEnter;           // auto-reset
    std::atomic<uint32_t> m_state{0};   // readers inside | WAITING_BIT | WRITER_BIT
    std::atomic<int32_t> m_writers{0};  // writers inside or queued
};

class CAutoRWMutex {
public:
    // write: 1 for a write guard, 0 for a read guard. A null lock is not locked.
    CAutoRWMutex(CRWLockObject* lock, int write);
    virtual ~CAutoRWMutex();
    CAutoRWMutex(const CAutoRWMutex&) = delete;
    CAutoRWMutex& operator=(const CAutoRWMutex&) = delete;

private:
    CRWLockObject* m_pLock;
    int m_bWrite;
};
