#pragma once
// Base of objects with an intrusive, atomically changed reference count. A new object holds
// one reference; the last Release deletes it through the virtual destructor.
#include <atomic>

#include "ZVExport.h"

class ZV_BEDROCK_API ZVRefCountedObject {
public:
    ZVRefCountedObject() : m_nRefCount(1) {}
    ZVRefCountedObject(const ZVRefCountedObject&) = delete;
    ZVRefCountedObject& operator=(const ZVRefCountedObject&) = delete;

    void Duplicate() const { m_nRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const {
        if (m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    long ReferenceCount() const { return m_nRefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~ZVRefCountedObject();

private:
    mutable std::atomic<long> m_nRefCount;
};
