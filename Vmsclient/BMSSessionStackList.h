#pragma once
// Every logged-in session stack of the process, the process's Netweave stack and the keep-alive
// thread. The list holds one reference of each stack.
#include <CommonStack.h>
#include <ZVMutex.h>
#include <ZVThread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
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
    // Releases the Netweave stack once no call uses it: now when none is left (true), else by the
    // last one to leave (false).
    bool UninitNetwork();

    // The SDK's end against the calls running on other threads. Every login, relogin and request
    // enters before it uses a login or the network stack, and leaves after. Once the end has
    // begun nothing enters: the call fails at once. InitNetwork opens the entrance again.
    bool EnterUse();
    void LeaveUse();
    // Closes the entrance, then cuts short the logins still being made (their connect and login
    // request end now); the logins of the list end their requests at ReleaseAll.
    void BeginEnd();
    // Waits up to boundMs for every call that entered to leave: true when none is left.
    bool WaitUsersGone(int boundMs);
    // A login being made, so that the end reaches it: false once the end has begun.
    bool TrackMaking(CBMSSessionStack* stack);
    // Tracked no more; with admit the stack joins the list, unless the end has begun (false).
    bool EndMaking(CBMSSessionStack* stack, bool admit);

    int Add(CBMSSessionStack* stack);
    // The first login with exactly these values; no reference is added.
    CBMSSessionStack* FindEqual(const char* address, int port, const char* user, const char* password);
    // The stack with one more reference, or null when the handle names no login.
    CBMSSessionStack* FindAndRef(void* handle);
    // 0, or 1 for a handle that is not in the list.
    int Logout(void* handle);
    void ReleaseAll();
    size_t Count();

    // Logins with equal values run one at a time: BeginLogin gives LOGIN_EXISTS with the existing
    // login, or LOGIN_RESERVED after reserving the values for the caller, who then calls EndLogin;
    // LOGIN_ENDED when the SDK's end began meanwhile.
    enum BeginLoginResult { LOGIN_RESERVED, LOGIN_EXISTS, LOGIN_ENDED };
    BeginLoginResult BeginLogin(const char* address, int port, const char* user, const char* password,
                                CBMSSessionStack** existing);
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

    std::mutex m_lock;
    std::vector<CBMSSessionStack*> m_stacks;
    std::condition_variable m_loginDone;
    // The values of the first logins under way, as their callers' texts (valid until EndLogin):
    // no copy of a password is made.
    struct LoginValues {
        const char* address;
        int port;
        const char* user;
        const char* password;
        bool Equals(const char* a, int p, const char* u, const char* pw) const;
    };
    std::vector<LoginValues> m_loggingIn;

    // The entrance (m_lock guards it with the list): closed from BeginEnd to InitNetwork.
    bool m_ended = false;
    int m_users = 0;
    std::condition_variable m_usersGone;
    // The Netweave stack is released by the last call to leave.
    bool m_uninitDeferred = false;
    std::vector<CBMSSessionStack*> m_making;
    // BeginEnd is cutting the logins being made short: EndMaking waits for it.
    bool m_cutting = false;
    std::condition_variable m_cutDone;

    ZVThread m_keepAlive;
    ZVMutex m_wakeLock;
    ZVCond m_wake;
    bool m_stopKeepAlive = false;
};

CBMSSessionStackList* GetSessionStackList();

// A login reference for the time of one request.
class CStackRef {
public:
    explicit CStackRef(void* handle);
    ~CStackRef();
    CStackRef(const CStackRef&) = delete;
    CStackRef& operator=(const CStackRef&) = delete;
    CBMSSessionStack* get() const { return m_stack; }
    explicit operator bool() const { return m_stack != nullptr; }
    // Why there is no login: the SDK's end has begun (10001), or the handle names none (10012).
    int Refusal() const;

private:
    bool m_entered;
    CBMSSessionStack* m_stack;
};

// One call's use of the logins and the network stack (BMSSessionStackList::EnterUse).
class CUseGuard {
public:
    CUseGuard();
    ~CUseGuard();
    CUseGuard(const CUseGuard&) = delete;
    CUseGuard& operator=(const CUseGuard&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    bool m_entered;
};
