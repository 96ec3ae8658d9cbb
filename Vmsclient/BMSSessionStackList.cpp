/*
 * Keeps the process's logins, counts the calls that use them and lets both be shut down in order.
 * A call enters through CStackRef or CUseGuard, which raise a use count, and the network stack is
 * released only when that count is 0. A login holds its values from BeginLogin to EndLogin and is
 * tracked from TrackMaking to EndMaking, which puts it in the list. One thread runs the reconnect
 * and heartbeat rounds on referenced copies. m_lock guards the list, the entrance and the login
 * state, while m_wakeLock guards the thread's stop flag and wake-up.
 */
#include "BMSSessionStackList.h"

#include "BMSSessionStack.h"
#include "NetworkStack.h"
#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

constexpr uint32_t kReconnectMs = 5000;
// As the SDK's end: how long a logout waits for its login's notice under way.
constexpr int kLogoutNoticeWaitMs = 5000;
constexpr uint32_t kHeartbeatMs = 10000;
constexpr int kMaxMessageLength = 104857600;

std::atomic<uint32_t> g_reconnectMs{kReconnectMs};
std::atomic<uint32_t> g_heartbeatMs{kHeartbeatMs};
// Uses held by this thread: an end asked from inside a call (a reply handed to the host) does
// not wait for that call, which cannot leave before the end returns.
thread_local int t_uses = 0;

}  // namespace

CBMSSessionStackList* GetSessionStackList() {
    // Not deleted anywhere here, so static destruction at process exit cannot take the list from a
    // thread still using it.
    static CBMSSessionStackList* list = new CBMSSessionStackList;
    return list;
}

// The comparisons are strict: with a mark at 0 and an interval of 5000, tick 5000 gives nothing
// and tick 5001 gives the reconnect bit. A tick below either mark counts as a wrap; both marks
// move to it, so that pass returns 0 and the rounds wait a full interval again.
int KeepAliveDue(KeepAliveMarks& marks, uint32_t tick, uint32_t reconnectMs, uint32_t heartbeatMs) {
    const uint64_t now = tick;
    if (now < marks.lastReconnect || now < marks.lastHeartbeat) {
        marks.lastReconnect = now;
        marks.lastHeartbeat = now;
    }
    int due = 0;
    if (now - marks.lastReconnect > reconnectMs) {
        due |= KEEPALIVE_RECONNECT;
        marks.lastReconnect = now;
    }
    if (now - marks.lastHeartbeat > heartbeatMs) {
        due |= KEEPALIVE_HEARTBEAT;
        marks.lastHeartbeat = now;
    }
    return due;
}

// With both marks at 20000, tick 21000 and intervals 5000 and 10000, the reconnect comes next at
// 25001 and the result is 4001. With marks at 4294960000 and a tick wrapped to 100 the difference
// would be 4294964901, so it is capped at 10001.
uint32_t KeepAliveWaitMs(const KeepAliveMarks& marks, uint32_t tick, uint32_t reconnectMs, uint32_t heartbeatMs) {
    const uint64_t now = tick;
    // A round is due once more than its interval has passed.
    uint64_t nextReconnect = marks.lastReconnect + reconnectMs + 1;
    uint64_t nextHeartbeat = marks.lastHeartbeat + heartbeatMs + 1;
    uint64_t next = std::min(nextReconnect, nextHeartbeat);
    // An overdue round must not reach the subtraction below, which is unsigned and would turn into
    // a huge wait.
    if (next <= now) return 1;
    // After a wrap the next pass restarts the marks; do not sleep past it by much.
    return uint32_t(std::min<uint64_t>(next - now, uint64_t(std::max(reconnectMs, heartbeatMs)) + 1));
}

void CBMSSessionStackList::SetKeepAliveIntervals(uint32_t reconnectMs, uint32_t heartbeatMs) {
    g_reconnectMs = reconnectMs ? reconnectMs : kReconnectMs;
    g_heartbeatMs = heartbeatMs ? heartbeatMs : kHeartbeatMs;
    CBMSSessionStackList* list = GetSessionStackList();
    ZVAutoMutex g(list->m_wakeLock);
    // Ends a wait computed from the old intervals; the thread loads both again at the top of its
    // next pass.
    list->m_wake.Broadcast();
}

int CBMSSessionStackList::InitNetwork() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_ended = false;
        // A release left to the last call of the previous run: the stack serves this run instead.
        m_uninitDeferred = false;
    }
    // A stack still there, from a run whose release was deferred or from a start whose thread
    // failed, is used again.
    if (!GetNetworkStack()) {
        CommonStackHandle handle = CommonStackInit(0, kMaxMessageLength);
        if (!handle) {
            WriteSdkLog(4, AcpText("网络库初始化失败"));
            return 1;
        }
        ExchangeNetworkStack(handle);
    }
    {
        ZVAutoMutex g(m_wakeLock);
        // Cleared before the thread starts: left set by the last stop, it would make the new
        // thread leave its loop after one pass.
        m_stopKeepAlive = false;
    }
    if (!m_keepAlive.Start(KeepAliveThreadProc, this)) {
        WriteSdkLog(4, AcpText("网络库初始化失败"));
        return 1;
    }
    return 0;
}

void CBMSSessionStackList::StopKeepAlive() {
    {
        ZVAutoMutex g(m_wakeLock);
        // The thread tests this flag and begins its wait under the same lock, so the broadcast
        // cannot fall between the two and be lost.
        m_stopKeepAlive = true;
        m_wake.Broadcast();
    }
    // A reconnect under way would hold the join up to its connect's time-out.
    for (CBMSSessionStack* s : Snapshot()) {
        s->CutReconnect();
        s->Release();
    }
    m_keepAlive.Stop();
    m_keepAlive.Join();
}

bool CBMSSessionStackList::UninitNetwork() {
    CommonStackHandle handle = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_users > 0) {
            // Their clients still use it: the last call to leave releases it.
            m_uninitDeferred = true;
            return false;
        }
        // Taken out under the lock that counts the uses, so a single caller gets the handle. The
        // release itself runs after the lock is dropped and does not hold up other users of the
        // list.
        handle = ExchangeNetworkStack(nullptr);
    }
    if (handle) CommonStackUninit(handle);
    return true;
}

// Each true result needs one LeaveUse on the same thread, because t_uses is counted per thread. A
// false result has counted nothing.
bool CBMSSessionStackList::EnterUse() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_ended) return false;
    ++m_users;
    ++t_uses;
    return true;
}

void CBMSSessionStackList::LeaveUse() {
    CommonStackHandle handle = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        --t_uses;
        // An end may wait for all but its own thread's uses.
        m_usersGone.notify_all();
        // The waiters were notified before this decrement, but they need m_lock to test the count
        // and so see the lowered value.
        if (--m_users > 0) return;
        if (m_uninitDeferred) {
            m_uninitDeferred = false;
            handle = ExchangeNetworkStack(nullptr);
        }
    }
    if (handle) CommonStackUninit(handle);
}

void CBMSSessionStackList::BeginEnd() {
    std::vector<CBMSSessionStack*> making;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_ended = true;
        // Callers waiting in BeginLogin wake, find m_ended set and return LOGIN_ENDED.
        m_loginDone.notify_all();
        making = m_making;
        m_cutting = true;
    }
    // Each stays until EndMaking, which waits for this.
    for (CBMSSessionStack* s : making) s->CutShort();
    std::lock_guard<std::mutex> g(m_lock);
    m_cutting = false;
    m_cutDone.notify_all();
}

bool CBMSSessionStackList::WaitUsersGone(int boundMs) {
    std::unique_lock<std::mutex> lk(m_lock);
    // Asked from inside a call with own = 1 while two other calls run, m_users is 3 and the wait
    // ends at 1. The result is then still false, since this thread's own use remains, and
    // UninitNetwork leaves the release to LeaveUse.
    const int own = t_uses;
    m_usersGone.wait_for(lk, std::chrono::milliseconds(boundMs), [&] { return m_users <= own; });
    return m_users == 0;
}

bool CBMSSessionStackList::TrackMaking(CBMSSessionStack* stack) {
    std::lock_guard<std::mutex> g(m_lock);
    // Tested under the lock in which BeginEnd sets m_ended and copies m_making, so a stack is
    // either in that copy and gets cut short, or is refused here.
    if (m_ended) return false;
    m_making.push_back(stack);
    return true;
}

bool CBMSSessionStackList::EndMaking(CBMSSessionStack* stack, bool admit) {
    std::unique_lock<std::mutex> lk(m_lock);
    m_cutDone.wait(lk, [this] { return !m_cutting; });
    m_making.erase(std::remove(m_making.begin(), m_making.end(), stack), m_making.end());
    // On false the list has taken nothing and the reference stays with the caller. On true the
    // list keeps that reference without adding one.
    if (!admit || m_ended) return false;
    m_stacks.push_back(stack);
    return true;
}

void CBMSSessionStackList::KeepAliveThreadProc(ZVThread& thread, void* user) {
    auto* list = static_cast<CBMSSessionStackList*>(user);
    if (!list) return;
    KeepAliveMarks marks;
    while (!thread.TestExit()) {
        const uint32_t reconnectMs = g_reconnectMs, heartbeatMs = g_heartbeatMs;
        int due = KeepAliveDue(marks, SdkGetTickCount(), reconnectMs, heartbeatMs);
        if (due & KEEPALIVE_RECONNECT) list->ReconnectAll();
        if (due & KEEPALIVE_HEARTBEAT) list->HeartbeatAll();
        // The tick is read again because the rounds above may have blocked; the old one would make
        // the wait too long.
        uint32_t wait = KeepAliveWaitMs(marks, SdkGetTickCount(), reconnectMs, heartbeatMs);
        ZVAutoMutex g(list->m_wakeLock);
        if (list->m_stopKeepAlive) break;
        list->m_wake.WaitTimeout(list->m_wakeLock, int(wait));
    }
}

std::vector<CBMSSessionStack*> CBMSSessionStackList::Snapshot() {
    std::lock_guard<std::mutex> g(m_lock);
    // Referenced before the lock goes, so a Logout meanwhile cannot drop the last reference to a
    // stack in the copy. The caller releases each one.
    for (CBMSSessionStack* s : m_stacks) s->AddRef();
    return m_stacks;
}

// Each round works on referenced copies outside the list's lock: a reconnect that blocks on an
// unreachable server must not hold up the requests of other logins.
void CBMSSessionStackList::ReconnectAll() {
    for (CBMSSessionStack* s : Snapshot()) {
        bool stopping;
        {
            ZVAutoMutex g(m_wakeLock);
            // Read anew for each stack, so a stop cuts the round short while the remaining
            // references are still released.
            stopping = m_stopKeepAlive;
        }
        if (!stopping) s->Reconnect();
        s->Release();
    }
}

void CBMSSessionStackList::HeartbeatAll() {
    for (CBMSSessionStack* s : Snapshot()) {
        s->SendHeartbeat();
        s->Release();
    }
}

int CBMSSessionStackList::Add(CBMSSessionStack* stack) {
    std::lock_guard<std::mutex> g(m_lock);
    // Adds no reference, as in EndMaking, but does not test m_ended.
    m_stacks.push_back(stack);
    return 1;
}

// The caller holds m_lock, which is not recursive. A null text matches no login.
CBMSSessionStack* CBMSSessionStackList::FindEqualLocked(const char* address, int port, const char* user,
                                                        const char* password) {
    if (!address || !user || !password) return nullptr;
    for (CBMSSessionStack* s : m_stacks) {
        if (s->GetAddress() == address && s->GetUser() == user && s->GetPassword() == password &&
            s->GetPort() == port)
            return s;
    }
    return nullptr;
}

CBMSSessionStack* CBMSSessionStackList::FindEqual(const char* address, int port, const char* user,
                                                  const char* password) {
    std::lock_guard<std::mutex> g(m_lock);
    return FindEqualLocked(address, port, user, password);
}

// Compares the contents of the texts, which must not be null; EndLogin compares their addresses
// instead.
bool CBMSSessionStackList::LoginValues::Equals(const char* a, int p, const char* u, const char* pw) const {
    return port == p && strcmp(address, a) == 0 && strcmp(user, u) == 0 && strcmp(password, pw) == 0;
}

CBMSSessionStackList::BeginLoginResult CBMSSessionStackList::BeginLogin(const char* address, int port,
                                                                        const char* user, const char* password,
                                                                        CBMSSessionStack** existing) {
    std::unique_lock<std::mutex> lk(m_lock);
    // Every wake-up starts over. If two threads bring equal values, the second waits; when the
    // first has called EndLogin, the second gets LOGIN_EXISTS if the login reached the list, or
    // reserves the values itself if it did not.
    for (;;) {
        if (m_ended) return LOGIN_ENDED;
        if ((*existing = FindEqualLocked(address, port, user, password))) return LOGIN_EXISTS;
        const bool underWay = std::any_of(m_loggingIn.begin(), m_loggingIn.end(), [&](const LoginValues& v) {
            return v.Equals(address, port, user, password);
        });
        if (!underWay) {
            m_loggingIn.push_back({address, port, user, password});
            return LOGIN_RESERVED;
        }
        m_loginDone.wait(lk);
    }
}

void CBMSSessionStackList::EndLogin(const char* address, int port, const char* user, const char* password) {
    std::lock_guard<std::mutex> g(m_lock);
    // The caller's own entry: the one holding its texts.
    m_loggingIn.erase(std::remove_if(m_loggingIn.begin(), m_loggingIn.end(),
                                     [&](const LoginValues& v) {
                                         return v.address == address && v.port == port && v.user == user &&
                                                v.password == password;
                                     }),
                      m_loggingIn.end());
    // One condition serves all values, so all waiters are woken and each tests its own again.
    m_loginDone.notify_all();
}

CBMSSessionStack* CBMSSessionStackList::FindAndRef(void* handle) {
    std::lock_guard<std::mutex> g(m_lock);
    for (CBMSSessionStack* s : m_stacks) {
        // The handle is only compared as an address until it is found, so an unknown one is not
        // dereferenced. The reference is added under the lock, before a Logout can drop the list's
        // own.
        if (s == handle) {
            s->AddRef();
            return s;
        }
    }
    return nullptr;
}

int CBMSSessionStackList::Logout(void* handle) {
    CBMSSessionStack* s = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = std::find(m_stacks.begin(), m_stacks.end(), static_cast<CBMSSessionStack*>(handle));
        if (it == m_stacks.end()) return 1;
        s = *it;
        // Out of the list first: new requests no longer find the login, and a second Logout of the
        // handle returns 1. The list's reference now belongs to this call, which releases it last.
        m_stacks.erase(it);
    }
    s->EndRequests();
    // After the logout returns, no callback of the login runs; one past the bound finishes alone.
    s->WaitNoticeDone(kLogoutNoticeWaitMs);
    s->Release();
    return 0;
}

void CBMSSessionStackList::ReleaseAll() {
    std::vector<CBMSSessionStack*> stacks;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Emptied in one step, so the requests are ended without m_lock held. Unlike Logout, this
        // does not wait for notices.
        stacks.swap(m_stacks);
    }
    for (CBMSSessionStack* s : stacks) {
        s->EndRequests();
        s->Release();
    }
}

size_t CBMSSessionStackList::Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_stacks.size();
}

// Entering comes before the lookup, which relies on m_entered being declared ahead of m_stack.
CStackRef::CStackRef(void* handle)
    : m_entered(GetSessionStackList()->EnterUse()),
      m_stack(m_entered ? GetSessionStackList()->FindAndRef(handle) : nullptr) {}

CStackRef::~CStackRef() {
    // Released before leaving: LeaveUse may release the network stack that the login's client
    // uses.
    if (m_stack) m_stack->Release();
    if (m_entered) GetSessionStackList()->LeaveUse();
}

int CStackRef::Refusal() const {
    return m_entered ? VMS_LOGIN_NOT_FOUND : VMS_NOT_INITIALISED;
}

CUseGuard::CUseGuard() : m_entered(GetSessionStackList()->EnterUse()) {}

CUseGuard::~CUseGuard() {
    // A refused call was not counted, so leaving here would take away another call's use.
    if (m_entered) GetSessionStackList()->LeaveUse();
}
