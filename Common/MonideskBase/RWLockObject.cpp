#include "RWLockObject.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kDraining = CRWLockObject::WRITER_BIT | CRWLockObject::WAITING_BIT;

void Check(BOOL ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "CRWLockObject: %s failed\n", what);
        fflush(stderr);
        abort();
    }
}

}  // namespace

CRWLockObject::CRWLockObject()
    : m_hReadersMayEnter(CreateEvent(nullptr, TRUE, TRUE, nullptr)),
      m_hWriterMayEnter(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {
    Check(m_hReadersMayEnter != nullptr && m_hWriterMayEnter != nullptr, "CreateEvent");
}

CRWLockObject::~CRWLockObject() {
    CloseHandle(m_hReadersMayEnter);
    CloseHandle(m_hWriterMayEnter);
}

void CRWLockObject::HandOverToWriter() {
    uint32_t expected = kDraining;
    if (m_state.compare_exchange_strong(expected, WRITER_BIT)) {
        Check(SetEvent(m_hWriterMayEnter), "SetEvent");
    }
}

int CRWLockObject::ReadLock() {
    for (;;) {
        const uint32_t now = m_state.fetch_add(1) + 1;
        if ((now & WRITER_BIT) == 0) return 1;
        // A writer is acquiring or inside: step back. If this reader was the last one counted
        // while the writer waits, it lets the writer in itself.
        if (m_state.fetch_sub(1) - 1 == kDraining) HandOverToWriter();
        Check(WaitForSingleObject(m_hReadersMayEnter, INFINITE) == WAIT_OBJECT_0, "WaitForSingleObject");
    }
}

void CRWLockObject::ReadUnlock() {
    if (m_state.fetch_sub(1) - 1 == kDraining) HandOverToWriter();
}

void CRWLockObject::WriteLock() {
    if (m_writers.fetch_add(1) + 1 == 1 && TryWriteLock() == 0) return;
    Check(WaitForSingleObject(m_hWriterMayEnter, INFINITE) == WAIT_OBJECT_0, "WaitForSingleObject");
}

int CRWLockObject::TryWriteLock() {
    Check(ResetEvent(m_hReadersMayEnter), "ResetEvent");
    const uint32_t before = m_state.fetch_or(WRITER_BIT);
    if (before == 0) return 0;
    m_state.fetch_or(WAITING_BIT);
    uint32_t expected = kDraining;
    // The readers may have left meanwhile; otherwise the last one hands over.
    return m_state.compare_exchange_strong(expected, WRITER_BIT) ? 0 : 1;
}

void CRWLockObject::WriteUnlock() {
    if (m_writers.load() == 1) {
        m_state.fetch_and(~WRITER_BIT);
        Check(SetEvent(m_hReadersMayEnter), "SetEvent");
        if (m_writers.fetch_sub(1) - 1 == 0) return;
        // A writer queued behind us after the test above: acquire on its behalf.
        if (TryWriteLock() == 0) Check(SetEvent(m_hWriterMayEnter), "SetEvent");
    } else {
        // Writers queued: the writer bit stays set, so the lock passes straight to the next one.
        m_writers.fetch_sub(1);
        Check(SetEvent(m_hWriterMayEnter), "SetEvent");
    }
}

CAutoRWMutex::CAutoRWMutex(CRWLockObject* lock, int write) : m_pLock(lock), m_bWrite(write) {
    if (!m_pLock) return;
    if (m_bWrite) {
        m_pLock->WriteLock();
    } else {
        m_pLock->ReadLock();
    }
}

CAutoRWMutex::~CAutoRWMutex() {
    if (!m_pLock) return;
    if (m_bWrite) {
        m_pLock->WriteUnlock();
    } else {
        m_pLock->ReadUnlock();
    }
}
