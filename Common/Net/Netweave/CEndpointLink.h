#pragma once
// Handlers registered with a connection carry an id instead of the client or server pointer, so a
// handler that fires after its object was destroyed finds nothing instead of freed memory.
#include <cstdint>

namespace CMM {

class CEndpointLink {
public:
    explicit CEndpointLink(void* object);
    // Detaches: waits for handlers that are running now; later ones find nothing.
    ~CEndpointLink();
    CEndpointLink(const CEndpointLink&) = delete;
    CEndpointLink& operator=(const CEndpointLink&) = delete;

    void Detach();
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
