#include "CEndpointLink.h"

#include <unordered_map>

#include "ZVMutex.h"

namespace CMM {

namespace {

struct Entry {
    void* object;
    int busy;
    bool detached;
};

struct Registry {
    ZVMutex lock;
    ZVCond idle;
    uintptr_t nextId = 1;
    std::unordered_map<uintptr_t, Entry> entries;
};

Registry& TheRegistry() {
    // Never destroyed: the loop thread may run a handler while the process ends.
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

CEndpointLink::CEndpointLink(void* object) {
    Registry& r = TheRegistry();
    ZVAutoMutex guard(r.lock);
    m_id = r.nextId++;
    r.entries.emplace(m_id, Entry{object, 0, false});
}

CEndpointLink::~CEndpointLink() { Detach(); }

void CEndpointLink::Detach() {
    Registry& r = TheRegistry();
    ZVAutoMutex guard(r.lock);
    auto it = r.entries.find(m_id);
    if (it == r.entries.end())
        return;
    it->second.detached = true;
    while (it->second.busy > 0) {
        r.idle.WaitTimeout(r.lock, 1000);
        it = r.entries.find(m_id);
    }
    r.entries.erase(it);
}

CEndpointLink::Scope::Scope(void* userValue) : m_id(reinterpret_cast<uintptr_t>(userValue)), m_object(nullptr) {
    Registry& r = TheRegistry();
    ZVAutoMutex guard(r.lock);
    auto it = r.entries.find(m_id);
    if (it == r.entries.end() || it->second.detached)
        return;
    ++it->second.busy;
    m_object = it->second.object;
}

CEndpointLink::Scope::~Scope() {
    if (!m_object)
        return;
    Registry& r = TheRegistry();
    ZVAutoMutex guard(r.lock);
    auto it = r.entries.find(m_id);
    if (it != r.entries.end() && --it->second.busy == 0 && it->second.detached)
        r.idle.Broadcast();
}

}  // namespace CMM
