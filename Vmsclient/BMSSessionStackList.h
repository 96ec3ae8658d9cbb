#pragma once
// Every logged-in session stack of the process, the process's Netweave stack and the keep-alive
// thread. The list holds one reference of each stack.
#include <CommonStack.h>
#include <ZVMutex.h>
#include <ZVThread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CBMSSessionStack;

// When the keep-alive rounds are due. The marks start at 0, so the first pass runs both rounds.
struct KeepAliveMarks {
    uint64_t lastReconnect = 0;
    uint64_t lastHeartbeat = 0;
};
enum { KEEPALIVE_RECONNECT = 1, KEEPALIVE_HEARTBEAT = 2 };
// The rounds due at tick (ms, 32-bit, wrapping) as KEEPALIVE_* bits; the marks move on. After
// the tick count wrapped both marks restart from the new tick.
int KeepAliveDue(KeepAliveMarks& marks, uint32_t tick, uint32_t reconnectMs, uint32_t heartbeatMs);
// Milliseconds from tick until the next round is due (at least 1).
uint32_t KeepAliveWaitMs(const KeepAliveMarks& marks, uint32_t tick, uint32_t reconnectMs, uint32_t heartbeatMs);

class CBMSSessionStackList {
public:
    // Makes the Netweave stack once and starts the keep-alive thread: 0, or non-zero when
    // Netweave could not be started.
    int InitNetwork();
    // Stops and joins the keep-alive thread.
    void StopKeepAlive();
    // Releases the Netweave stack; every stack must have left before.
    void UninitNetwork();

    int Add(CBMSSessionStack* stack);
    // The first login with exactly these values; no reference is added.
    CBMSSessionStack* FindEqual(const char* address, int port, const char* user, const char* password);
    // The stack with one more reference, or null when the handle names no login.
    CBMSSessionStack* FindAndRef(void* handle);
    // 0, or 1 for a handle that is not in the list.
    int Logout(void* handle);
    void ReleaseAll();
    size_t Count();

    // Logins with equal values run one at a time: BeginLogin returns the existing login, or
    // null after reserving the values for the caller, who then calls EndLogin with the stack it
    // added (or null when its login failed).
    CBMSSessionStack* BeginLogin(const char* address, int port, const char* user, const char* password);
    void EndLogin(const char* address, int port, const char* user, const char* password);

    void ReconnectAll();
    void HeartbeatAll();
    static void KeepAliveThreadProc(ZVThread& thread, void* user);

    // Test-only: shorter keep-alive intervals (0 restores 5000 and 10000 ms).
    static void SetKeepAliveIntervals(uint32_t reconnectMs, uint32_t heartbeatMs);

private:
    // Referenced copies of the stacks, taken under the lock.
    std::vector<CBMSSessionStack*> Snapshot();
    CBMSSessionStack* FindEqualLocked(const char* address, int port, const char* user, const char* password);
    static std::string LoginKey(const char* address, int port, const char* user, const char* password);

    std::mutex m_lock;
    std::vector<CBMSSessionStack*> m_stacks;
    std::condition_variable m_loginDone;
    std::set<std::string> m_loggingIn;

    ZVThread m_keepAlive;
    ZVMutex m_wakeLock;
    ZVCond m_wake;
    bool m_stopKeepAlive = false;
};

CBMSSessionStackList* GetSessionStackList();
// The process's Netweave stack, null until InitNetwork made it.
CommonStackHandle GetNetworkStack();

// A login reference for the time of one request.
class CStackRef {
public:
    explicit CStackRef(void* handle);
    ~CStackRef();
    CStackRef(const CStackRef&) = delete;
    CStackRef& operator=(const CStackRef&) = delete;
    CBMSSessionStack* get() const { return m_stack; }
    explicit operator bool() const { return m_stack != nullptr; }

private:
    CBMSSessionStack* m_stack;
};
