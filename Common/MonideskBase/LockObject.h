#pragma once
// A recursive critical section on the heap and its scoped guard, and the two helpers that plain
// critical sections use.
#include "ZVWin32Sync.h"

class CLockObject {
public:
    CLockObject();
    virtual ~CLockObject();
    CLockObject(const CLockObject&) = delete;
    CLockObject& operator=(const CLockObject&) = delete;

    // Null when the section could not be allocated: guards over it then lock nothing.
    CRITICAL_SECTION* Section() const { return m_pSection; }

private:
    CRITICAL_SECTION* m_pSection;
};

class CAutoMutex {
public:
    explicit CAutoMutex(CLockObject* lock);
    virtual ~CAutoMutex();
    CAutoMutex(const CAutoMutex&) = delete;
    CAutoMutex& operator=(const CAutoMutex&) = delete;

private:
    CLockObject* m_pLock;
};

// Deletes a plain critical section (does not free its memory).
void DeleteSection(CRITICAL_SECTION* section);
// Leaves *section when the pointer is non-null: the release half of CAutoSection.
void LeaveSectionIfHeld(CRITICAL_SECTION** section);

// Scoped guard over a plain critical section: enters on construction, leaves on every exit path.
class CAutoSection {
public:
    explicit CAutoSection(CRITICAL_SECTION* section);
    ~CAutoSection() { LeaveSectionIfHeld(&m_pSection); }
    CAutoSection(const CAutoSection&) = delete;
    CAutoSection& operator=(const CAutoSection&) = delete;

private:
    CRITICAL_SECTION* m_pSection;
};
