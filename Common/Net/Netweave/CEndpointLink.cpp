#include "CEndpointLink.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "ZVMutex.h"

namespace CMM {

namespace {

struct Entry {
    void* object;
    int busy;
    bool detached;
    // Set by a detach that did not wait for the handlers still running: the last one runs it.
    std::function<void()> whenIdle;
};

// The links whose handlers run on this thread now, innermost last. Plain data only: the library
// may be loaded with dlopen, where a thread-local object that needs a destructor is best avoided.
// Handlers nest a few deep at most; one deeper is not recorded and counts as another thread's.
constexpr int kMaxNested = 8;
thread_local uintptr_t t_running[kMaxNested];
thread_local int t_runningCount;

int RunningHereCount(uintptr_t id) {
    return static_cast<int>(std::count(t_running, t_running + std::min(t_runningCount, kMaxNested), id));
}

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
    r.entries.emplace(m_id, Entry{object, 0, false, {}});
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

bool CEndpointLink::DetachOrHandOver(int waitMs, std::function<void()> whenIdle) {
    const int mine = RunningHereCount(m_id);
    Registry& r = TheRegistry();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    ZVAutoMutex guard(r.lock);
    auto it = r.entries.find(m_id);
    if (it == r.entries.end())
        return true;
    it->second.detached = true;
    for (;;) {
        if (it->second.busy == 0) {
            r.entries.erase(it);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (it->second.busy <= mine || left.count() <= 0)
            break;
        r.idle.WaitTimeout(r.lock, static_cast<int>(std::min<long long>(left.count(), 1000)));
        it = r.entries.find(m_id);
        if (it == r.entries.end())
            return true;
    }
    it->second.whenIdle = std::move(whenIdle);
    return false;
}

CEndpointLink::Scope::Scope(void* userValue) : m_id(reinterpret_cast<uintptr_t>(userValue)), m_object(nullptr) {
    Registry& r = TheRegistry();
    ZVAutoMutex guard(r.lock);
    auto it = r.entries.find(m_id);
    if (it == r.entries.end() || it->second.detached)
        return;
    ++it->second.busy;
    m_object = it->second.object;
    if (t_runningCount < kMaxNested)
        t_running[t_runningCount] = m_id;
    ++t_runningCount;
}

CEndpointLink::Scope::~Scope() {
    if (!m_object)
        return;
    // Scopes end in the reverse order of their start on a thread.
    --t_runningCount;
    std::function<void()> last;
    {
        Registry& r = TheRegistry();
        ZVAutoMutex guard(r.lock);
        auto it = r.entries.find(m_id);
        if (it != r.entries.end() && --it->second.busy == 0 && it->second.detached) {
            if (it->second.whenIdle) {
                last = std::move(it->second.whenIdle);
                r.entries.erase(it);
            } else {
                r.idle.Broadcast();
            }
        }
    }
    if (last)
        last();
}

}  // namespace CMM
