#pragma once
// Handlers registered with a connection carry an id instead of the client or server pointer, so a
// handler that fires after its object was destroyed finds nothing instead of freed memory.
#include <cstdint>
#include <functional>

namespace CMM {

class CEndpointLink {
public:
    explicit CEndpointLink(void* object);
    // Detaches: waits for handlers that are running now; later ones find nothing.
    ~CEndpointLink();
    CEndpointLink(const CEndpointLink&) = delete;
    CEndpointLink& operator=(const CEndpointLink&) = delete;

    void Detach();
    // Detaches without waiting long: handlers that start from now on find nothing. Waits up to
    // waitMs for handlers running on other threads (none for one that runs on this thread, which
    // is below the caller on its stack). True when none runs any more; otherwise whenIdle runs on
    // the thread of the last of them as it returns, and false.
    bool DetachOrHandOver(int waitMs, std::function<void()> whenIdle);
    // The user value to register with the handlers.
    void* UserValue() const { return reinterpret_cast<void*>(m_id); }

    // Held by a handler for the length of its call.
    class Scope {
    public:
        explicit Scope(void* userValue);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // The object, or null once it was detached.
        void* Get() const { return m_object; }

    private:
        uintptr_t m_id;
        void* m_object;
    };

private:
    uintptr_t m_id;
};

}  // namespace CMM
