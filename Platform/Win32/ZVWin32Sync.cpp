// Kernel objects live in one table keyed by a never-reused id, so a closed or stale handle is
// refused instead of touching freed memory. All event state is guarded by one dispatcher lock;
// each waiter sleeps on its own condition variable and is handed the object that satisfied it
// by the signalling thread, so no wake-up is lost and an auto-reset event releases one waiter.
#include "ZVWin32Sync.h"

#include "ZVWin32Base.h"
#include "ZVWin32Internal.h"
#include "ZVWin32SerialInternal.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct Waiter;

struct KernelObject {
    virtual ~KernelObject() = default;
};

struct Event : KernelObject {
    bool manualReset = false;
    bool signaled = false;
    std::list<std::pair<Waiter*, DWORD>> waiters;  // FIFO: waiter and its index for this event
};

struct Waiter {
    std::condition_variable cv;
    DWORD satisfiedIndex = WAIT_FAILED;  // set by the signaller under the dispatcher lock
    bool manual = false;                 // the deadline below is on the manual clock
    uint64_t manualDeadline = 0;
};

std::mutex& Dispatcher() {
    static std::mutex m;
    return m;
}

// Timed waiters, so that an advance of the manual clock can wake them (dispatcher lock held).
std::unordered_set<Waiter*>& TimedWaiters() {
    static auto* waiters = new std::unordered_set<Waiter*>;
    return *waiters;
}

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t nextId = 1;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives static destructors of other libraries
    return *table;
}

// Handles look like Windows ones: small multiples of 4, never 0 or INVALID_HANDLE_VALUE.
HANDLE Insert(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t id = t.nextId++;
    t.objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id << 2);
}

std::shared_ptr<KernelObject> Lookup(HANDLE handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || (value & 3) != 0) return nullptr;
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(value >> 2);
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Event> LookupEvent(HANDLE handle, const char* caller) {
    auto event = std::dynamic_pointer_cast<Event>(Lookup(handle));
    if (!event) {
        zvwin32::Log("%s: invalid handle %p", caller, handle);
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return event;
}

// Dispatcher lock held. Satisfies waiters in arrival order: all of them for a manual-reset event,
// the first one for an auto-reset event (which then stays non-signalled).
void ReleaseWaiters(Event& event) {
    while (event.signaled && !event.waiters.empty()) {
        auto [waiter, index] = event.waiters.front();
        event.waiters.pop_front();
        if (waiter->satisfiedIndex != WAIT_FAILED) continue;
        waiter->satisfiedIndex = index;
        waiter->cv.notify_one();
        if (!event.manualReset) event.signaled = false;
    }
}

DWORD WaitAny(const std::vector<std::shared_ptr<Event>>& events, DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(Dispatcher());
    for (DWORD i = 0; i < events.size(); ++i) {
        if (events[i]->signaled) {
            if (!events[i]->manualReset) events[i]->signaled = false;
            return WAIT_OBJECT_0 + i;
        }
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;

    Waiter waiter;
    for (DWORD i = 0; i < events.size(); ++i) events[i]->waiters.emplace_back(&waiter, i);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Under the manual clock the deadline is on that clock; an advance wakes the wait to look.
    uint64_t manualNow = 0;
    bool manual = milliseconds != INFINITE && zvwin32::ManualNow(&manualNow);
    const uint64_t manualDeadline = manualNow + milliseconds;
    waiter.manual = manual;
    waiter.manualDeadline = manualDeadline;
    if (milliseconds != INFINITE) TimedWaiters().insert(&waiter);
    while (waiter.satisfiedIndex == WAIT_FAILED) {
        if (milliseconds == INFINITE) {
            waiter.cv.wait(lock);
        } else if (manual) {
            uint64_t now = 0;
            if (!zvwin32::ManualNow(&now)) {
                // Switched off: the rest of the wait runs on the monotonic clock.
                manual = false;
                waiter.manual = false;
                deadline =
                    std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(manualDeadline > manualNow ? manualDeadline - manualNow : 0);
                continue;
            }
            manualNow = now;
            if (now >= manualDeadline) break;
            waiter.cv.wait(lock);
        } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    if (milliseconds != INFINITE) TimedWaiters().erase(&waiter);
    for (const auto& event : events) {
        event->waiters.remove_if([&](const auto& entry) { return entry.first == &waiter; });
    }
    return waiter.satisfiedIndex == WAIT_FAILED ? WAIT_TIMEOUT : WAIT_OBJECT_0 + waiter.satisfiedIndex;
}

}  // namespace

namespace zvwin32 {

void WakeTimedWaits() {
    std::lock_guard<std::mutex> lock(Dispatcher());
    for (Waiter* waiter : TimedWaiters()) waiter->cv.notify_one();
}

}  // namespace zvwin32

extern "C" DWORD ZVWin32_ManualClockWaitsOn(HANDLE object) {
    auto event = LookupEvent(object, "ZVWin32_ManualClockWaitsOn");
    if (!event) return 0;
    std::lock_guard<std::mutex> lock(Dispatcher());
    uint64_t now = 0;
    if (!zvwin32::ManualNow(&now)) return 0;
    DWORD n = 0;
    for (const auto& [waiter, index] : event->waiters) {
        n += waiter->satisfiedIndex == WAIT_FAILED && waiter->manual && waiter->manualDeadline > now ? 1 : 0;
    }
    return n;
}

extern "C" {

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
    auto event = std::make_shared<Event>();
    event->manualReset = bManualReset != FALSE;
    event->signaled = bInitialState != FALSE;
    SetLastError(ERROR_SUCCESS);
    return Insert(std::move(event));
}

BOOL SetEvent(HANDLE hEvent) {
    auto event = LookupEvent(hEvent, "SetEvent");
    if (!event) return FALSE;
    std::lock_guard<std::mutex> lock(Dispatcher());
    event->signaled = true;
    ReleaseWaiters(*event);
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto event = LookupEvent(hEvent, "ResetEvent");
    if (!event) return FALSE;
    std::lock_guard<std::mutex> lock(Dispatcher());
    event->signaled = false;
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
    if (zvwin32::CloseSerialHandle(hObject)) return TRUE;
    std::shared_ptr<KernelObject> object;  // released after the table lock
    const uintptr_t value = reinterpret_cast<uintptr_t>(hObject);
    if (value != 0 && (value & 3) == 0) {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(value >> 2);
        if (it != t.objects.end()) {
            object = std::move(it->second);
            t.objects.erase(it);
        }
    }
    if (!object) {
        zvwin32::Log("CloseHandle: invalid handle %p", hObject);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto event = LookupEvent(hHandle, "WaitForSingleObject");
    if (!event) return WAIT_FAILED;
    return WaitAny({event}, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        zvwin32::Log("WaitForMultipleObjects: bad arguments (count %u)", nCount);
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (bWaitAll) {
        zvwin32::Log("WaitForMultipleObjects: waiting for all objects is not supported");
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Event>> events;
    events.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        auto event = LookupEvent(lpHandles[i], "WaitForMultipleObjects");
        if (!event) return WAIT_FAILED;
        events.push_back(std::move(event));
    }
    return WaitAny(events, dwMilliseconds);
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lpCriticalSection->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_lock(&lpCriticalSection->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return pthread_mutex_trylock(&lpCriticalSection->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_unlock(&lpCriticalSection->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_destroy(&lpCriticalSection->mutex);
}

}  // extern "C"
