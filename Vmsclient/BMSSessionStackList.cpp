#include "BMSSessionStackList.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"
#include "SdkUtil.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t kReconnectMs = 5000;
constexpr uint32_t kHeartbeatMs = 10000;
constexpr int kMaxMessageLength = 104857600;

std::atomic<uint32_t> g_reconnectMs{kReconnectMs};
std::atomic<uint32_t> g_heartbeatMs{kHeartbeatMs};
std::atomic<CommonStackHandle> g_network{nullptr};

}  // namespace

CBMSSessionStackList* GetSessionStackList() {
    static CBMSSessionStackList* list = new CBMSSessionStackList;
    return list;
}

CommonStackHandle GetNetworkStack() { return g_network.load(); }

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

uint32_t KeepAliveWaitMs(const KeepAliveMarks& marks, uint32_t tick, uint32_t reconnectMs, uint32_t heartbeatMs) {
    const uint64_t now = tick;
    // A round is due once more than its interval has passed.
    uint64_t nextReconnect = marks.lastReconnect + reconnectMs + 1;
    uint64_t nextHeartbeat = marks.lastHeartbeat + heartbeatMs + 1;
    uint64_t next = std::min(nextReconnect, nextHeartbeat);
    if (next <= now) return 1;
    // After a wrap the next pass restarts the marks; do not sleep past it by much.
    return uint32_t(std::min<uint64_t>(next - now, uint64_t(std::max(reconnectMs, heartbeatMs)) + 1));
}

void CBMSSessionStackList::SetKeepAliveIntervals(uint32_t reconnectMs, uint32_t heartbeatMs) {
    g_reconnectMs = reconnectMs ? reconnectMs : kReconnectMs;
    g_heartbeatMs = heartbeatMs ? heartbeatMs : kHeartbeatMs;
    CBMSSessionStackList* list = GetSessionStackList();
    ZVAutoMutex g(list->m_wakeLock);
    list->m_wake.Broadcast();
}

int CBMSSessionStackList::InitNetwork() {
    if (!g_network.load()) {
        CommonStackHandle handle = CommonStackInit(0, kMaxMessageLength);
        if (!handle) {
            WriteSdkLog(4, AcpText("网络库初始化失败"));
            return 1;
        }
        g_network = handle;
    }
    {
        ZVAutoMutex g(m_wakeLock);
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
        m_stopKeepAlive = true;
        m_wake.Broadcast();
    }
    m_keepAlive.Stop();
    m_keepAlive.Join();
}

void CBMSSessionStackList::UninitNetwork() {
    if (CommonStackHandle handle = g_network.exchange(nullptr)) CommonStackUninit(handle);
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
        uint32_t wait = KeepAliveWaitMs(marks, SdkGetTickCount(), reconnectMs, heartbeatMs);
        ZVAutoMutex g(list->m_wakeLock);
        if (list->m_stopKeepAlive) break;
        list->m_wake.WaitTimeout(list->m_wakeLock, int(wait));
    }
}

std::vector<CBMSSessionStack*> CBMSSessionStackList::Snapshot() {
    std::lock_guard<std::mutex> g(m_lock);
    for (CBMSSessionStack* s : m_stacks) s->AddRef();
    return m_stacks;
}

// Each round works on referenced copies outside the list's lock: a reconnect that blocks on an
// unreachable server must not hold up the requests of other logins.
void CBMSSessionStackList::ReconnectAll() {
    for (CBMSSessionStack* s : Snapshot()) {
        s->Reconnect();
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
    m_stacks.push_back(stack);
    return 1;
}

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

std::string CBMSSessionStackList::LoginKey(const char* address, int port, const char* user, const char* password) {
    std::string key(address);
    key += '\0';
    key += std::to_string(port);
    key += '\0';
    key += user;
    key += '\0';
    key += password;
    return key;
}

CBMSSessionStack* CBMSSessionStackList::BeginLogin(const char* address, int port, const char* user,
                                                   const char* password) {
    const std::string key = LoginKey(address, port, user, password);
    std::unique_lock<std::mutex> lk(m_lock);
    for (;;) {
        if (CBMSSessionStack* s = FindEqualLocked(address, port, user, password)) return s;
        if (m_loggingIn.insert(key).second) return nullptr;
        m_loginDone.wait(lk);
    }
}

void CBMSSessionStackList::EndLogin(const char* address, int port, const char* user, const char* password) {
    std::lock_guard<std::mutex> g(m_lock);
    m_loggingIn.erase(LoginKey(address, port, user, password));
    m_loginDone.notify_all();
}

CBMSSessionStack* CBMSSessionStackList::FindAndRef(void* handle) {
    std::lock_guard<std::mutex> g(m_lock);
    for (CBMSSessionStack* s : m_stacks) {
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
        m_stacks.erase(it);
    }
    s->EndRequests();
    // The final release pauses; other logins' requests need not wait for it.
    s->Release();
    return 0;
}

void CBMSSessionStackList::ReleaseAll() {
    std::vector<CBMSSessionStack*> stacks;
    {
        std::lock_guard<std::mutex> g(m_lock);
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

CStackRef::CStackRef(void* handle) : m_stack(GetSessionStackList()->FindAndRef(handle)) {}

CStackRef::~CStackRef() {
    if (m_stack) m_stack->Release();
}
