/*
 * Ties critical sections to object lifetimes: one class owns a section, while guards enter it in
 * their constructor and leave it on destruction. Guards keep a plain pointer, so the lock must
 * outlive them.
 */
#include "LockObject.h"

#include <new>

CLockObject::CLockObject() : m_pSection(new (std::nothrow) CRITICAL_SECTION) {
    if (m_pSection) InitializeCriticalSection(m_pSection);
}

CLockObject::~CLockObject() {
    if (m_pSection) {
        DeleteCriticalSection(m_pSection);
        delete m_pSection;
    }
}

CAutoMutex::CAutoMutex(CLockObject* lock) : m_pLock(lock) {
    if (m_pLock && m_pLock->Section()) EnterCriticalSection(m_pLock->Section());
}

CAutoMutex::~CAutoMutex() {
    // The section pointer is fixed at construction, so this test agrees with the constructor's.
    if (m_pLock && m_pLock->Section()) LeaveCriticalSection(m_pLock->Section());
}

void DeleteSection(CRITICAL_SECTION* section) {
    if (section) DeleteCriticalSection(section);
}

void LeaveSectionIfHeld(CRITICAL_SECTION** section) {
    if (section && *section) LeaveCriticalSection(*section);
}

CAutoSection::CAutoSection(CRITICAL_SECTION* section) : m_pSection(section) {
    if (m_pSection) EnterCriticalSection(m_pSection);
}
