#pragma once
// Counted holder that keeps a stack or a channel alive while a table slot, an owner or an
// in-progress call still uses it.
#include <atomic>
#include <cstdint>

template <typename T>
class CRefObjectPtr {
public:
    explicit CRefObjectPtr(T* object) : m_pObject(object), m_nRef(1) {}
    virtual ~CRefObjectPtr() { delete m_pObject; }

    CRefObjectPtr(const CRefObjectPtr&) = delete;
    CRefObjectPtr& operator=(const CRefObjectPtr&) = delete;

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }

    void AddRef() { m_nRef.fetch_add(1, std::memory_order_relaxed); }

    // Adds a reference only while the object is not already on its way out.
    bool TryAddRef() {
        int32_t n = m_nRef.load(std::memory_order_relaxed);
        while (n > 0) {
            if (m_nRef.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
                return true;
        }
        return false;
    }

    // The release that reaches 0 deletes the holder and with it the object.
    void Release() {
        if (m_nRef.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    int32_t RefCount() const { return m_nRef.load(std::memory_order_relaxed); }

private:
    T* m_pObject;
    std::atomic<int32_t> m_nRef;
};
