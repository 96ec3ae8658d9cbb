#include "BMSSessionStack.h"

#include "ZVWipe.h"

#include "ExportFrame.h"
#include "NetweaveTransport.h"
#include "NetworkStack.h"
#include "NoticeRunner.h"
#include "SdkLog.h"
#include "VmsclientError.h"
#include "sessions/HeartSession.h"
#include "sessions/ISession.h"
#include "sessions/PlatformMessage.h"
#include "sessions/PushHandlers.h"
#include "sessions/SessionQueueMgt.h"

#include <chrono>
#include <thread>
#include <unordered_map>

namespace {

// The stacks that link callbacks may still reach, by id (ids are never used again).
struct CallbackRegistry {
    std::mutex lock;
    uintptr_t nextId = 1;
    std::unordered_map<uintptr_t, CBMSSessionStack*> stacks;
};
CallbackRegistry& Callbacks() {
    // Never destroyed: a link callback may run while the process ends.
    static CallbackRegistry* registry = new CallbackRegistry;
    return *registry;
}
uintptr_t RegisterCallbackUser(CBMSSessionStack* stack) {
    CallbackRegistry& r = Callbacks();
    std::lock_guard<std::mutex> g(r.lock);
    const uintptr_t id = r.nextId++;
    r.stacks.emplace(id, stack);
    return id;
}
}  // namespace

void CBMSSessionStack::SetReleasePauseMs(int) {}

CBMSSessionStack::CBMSSessionStack()
    : m_callbackId(RegisterCallbackUser(this)), m_pending(new CSessionQueueMgt) {}

CBMSSessionStack::~CBMSSessionStack() {
    {
        CallbackRegistry& r = Callbacks();
        std::lock_guard<std::mutex> g(r.lock);
        r.stacks.erase(m_callbackId);
    }
    delete m_pending;
    // The password was kept for relogins; it does not stay behind in freed memory.
    ZVWipeText(m_password);
}

void CBMSSessionStack::SetLoginValues(int port, const char* address, const char* user, const char* password,
                                      int loginIdArgument) {
    m_address = address ? address : "";
    m_port = uint16_t(port);
    m_user = user ? user : "";
    ZVWipeText(m_password);
    m_password = password ? password : "";
    m_loginIdArgument = loginIdArgument;
}

std::string CBMSSessionStack::AddressText() const {
    return AcpText(",IP[") + m_address + AcpText("],端口[") + std::to_string(m_port) + "]";
}

int CBMSSessionStack::Create(int port, const char* address, const char* user, const char* password,
                             int loginIdArgument) {
    std::lock_guard<std::mutex> g(m_lock);
    CommonStackHandle network = GetNetworkStack();
    if (!network) {
        WriteSdkLog(4, AcpText("未初始化网络库"));
        return 10001;
    }
    {
        std::lock_guard<std::mutex> c(m_clientLock);
        if (m_cutShort) return VMS_NOT_INITIALISED;
        if (!m_client) {
            m_client.reset(CNetweaveTransport::Create(network, OnStackMessageCallback, OnStackEventCallback,
                                                      CallbackUser()));
            if (!m_client) {
                WriteSdkLog(4, AcpText("创建网络客户端对象失败"));
                return 1;
            }
        }
        m_postNotices = true;
    }
    SetLoginValues(port, address, user, password, loginIdArgument);
    m_lostWhileMade = false;
    int rc = Connect(m_port, m_address.c_str());
    // The SDK's end came during the connect: whatever the connect did, the login goes.
    if (m_cutShort) rc = VMS_NOT_INITIALISED;
    if (rc != 0) {
        m_transport = nullptr;
        m_state = STATE_MADE;
        std::unique_ptr<CNetweaveTransport> gone;
        {
            std::lock_guard<std::mutex> c(m_clientLock);
            gone = std::move(m_client);
        }
        gone.reset();  // waits (within its bound) for the client's close handler and its link event
        // The server took the connection and the link ended at once (a reset, or bytes the codec
        // refused): the same cause as a link lost during the login request, so the same code.
        if (m_lostWhileMade && rc != VMS_NOT_INITIALISED) {
            WriteSdkLog(4, AcpText("与服务器断开连接") + AddressText());
            rc = 10006;
        }
    }
    return rc;
}

int CBMSSessionStack::Connect(int port, const char* address) {
    const std::string where = AcpText(",IP[") + address + AcpText("],端口[") + std::to_string(port) + "]";
    if (m_client->Connect(address, port) != 0) {
        WriteSdkLog(4, AcpText("连接服务器失败") + where);
        return 10009;
    }
    WriteSdkLog(4, AcpText("连接服务器成功") + where);
    if (m_client->StartRcvMsg() != 0) {
        WriteSdkLog(4, AcpText("启动级联网络服务模块失败,原因：CommonStackStartRcvMsg失败"));
        // Connected, and the link is gone already: the server's bytes ended it (Create tells).
        if (!m_client->ChannelOpen()) m_lostWhileMade = true;
        return 10009;
    }
    m_transport = m_client.get();
    m_state = STATE_CONNECTED;
    return 0;
}

void CBMSSessionStack::AttachTransport(IStackTransport* transport) {
    std::lock_guard<std::mutex> g(m_lock);
    m_transport = transport;
    m_state = transport ? STATE_CONNECTED : STATE_MADE;
}

bool CBMSSessionStack::AddPending(ISession* session) {
    return m_pending->Add(session);
}

void CBMSSessionStack::RemovePending(ISession* session) {
    m_pending->Remove(session);
}

bool CBMSSessionStack::Send(SessionRequestInfo* info) {
    IStackTransport* t = m_transport;
    if (!t || !info || !info->text || !t->IsConnect()) return false;
    return t->SendText(info->text, info->length);
}

CBMSSessionStack* CBMSSessionStack::EnterCallback(void* user) {
    CallbackRegistry& r = Callbacks();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.stacks.find(reinterpret_cast<uintptr_t>(user));
    if (it == r.stacks.end()) return nullptr;
    ++it->second->m_callbacksRunning;
    return it->second;
}

void CBMSSessionStack::LeaveCallback(CBMSSessionStack* stack) {
    bool last;
    {
        CallbackRegistry& r = Callbacks();
        std::lock_guard<std::mutex> g(r.lock);
        last = --stack->m_callbacksRunning == 0 && stack->m_deleteWhenIdle;
    }
    if (last) delete stack;
}

void CBMSSessionStack::DeleteLater() {
    {
        CallbackRegistry& r = Callbacks();
        std::lock_guard<std::mutex> g(r.lock);
        // No callback finds the stack from here on.
        r.stacks.erase(m_callbackId);
        if (m_callbacksRunning > 0) {
            m_deleteWhenIdle = true;
            return;
        }
    }
    delete this;
}

void CBMSSessionStack::OnStackMessageCallback(int, const CommonStackMsgInfo*,
                                              const CommonStackMessage* message, void* user) {
    // Only JSON bodies are platform messages. The stack's client speaks ZVZov, whose decoded
    // bodies are followed by zero bytes: the body is read where it lies.
    if (!message || message->contentType != 3 || !message->data || message->length < 0) return;
    CBMSSessionStack* stack = EnterCallback(user);
    if (!stack) return;
    stack->OnReceiveText(message->data, message->length);
    LeaveCallback(stack);
}

void CBMSSessionStack::OnStackEventCallback(int, int event, void*, void* user) {
    CBMSSessionStack* stack = EnterCallback(user);
    if (!stack) return;
    stack->OnLinkEvent(event);
    LeaveCallback(stack);
}

void CBMSSessionStack::OnReceive(const char* data, int length) {
    if (m_state != STATE_CONNECTED || !data || length < 0) return;
    const std::string text(data, size_t(length));
    OnReceiveText(text.c_str(), length);
}

void CBMSSessionStack::OnReceiveText(const char* text, int length) {
    if (m_state != STATE_CONNECTED) return;
    // Parsed once: a waiting session takes this document instead of parsing the text again.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(text));
    if (!root) return;
    auto whole = [&] { return MaskSecrets(std::string(text, size_t(length))); };
    cJSON* sid = cJSON_GetObjectItemCaseSensitive(root.get(), "SessionId");
    if (!sid) {
        WriteSdkLog(4, AcpText("协议出错,没有SessionId") + whole());
        return;
    }
    cJSON* cmd = cJSON_GetObjectItemCaseSensitive(root.get(), "CommandID");
    if (!cmd) {
        WriteSdkLog(4, AcpText("协议出错,没有CommandID") + whole());
        return;
    }
    // Numbers from a peer: out-of-range values must not wrap into a valid id.
    double sidValue = cJSON_IsNumber(sid) ? sid->valuedouble : -1;
    int commandId = cJSON_IsNumber(cmd) ? cmd->valueint : -1;
    if (commandId == 0) {
        WriteSdkLog(1, AcpText("接收心跳消息") + whole());
        return;
    }
    if (sidValue != 0) {
        ISession* session = nullptr;
        if (sidValue >= 1 && sidValue <= 65535 && sidValue == double(int(sidValue)))
            session = m_pending->Find(uint16_t(int(sidValue)));
        if (!session) {
            // Late replies carry whole data sets: the ids are enough to trace them.
            char ids[64];
            snprintf(ids, sizeof ids, "%.0f", sidValue);
            WriteSdkLog(4, AcpText("查找不到相关的会话") + AcpText(",命令ID[") + std::to_string(commandId) +
                               AcpText("],会话ID[") + ids + "]");
            return;
        }
        session->AdoptParsedReply(text, std::move(root));
        session->ParseReply(int(sidValue), commandId, text);
        // What the session did not take goes now, not with the session.
        session->AdoptParsedReply(nullptr, nullptr);
        session->Complete();
        m_pending->Unlock();
        return;
    }
    root.reset();
    // A push reaches the host from the notice runner: a request the host asks from it waits for
    // a reply that this very delivery runner brings.
    // A push belongs to the link it came on: once that link is lost, it is not told.
    const uint32_t link = m_linkGeneration.load();
    if (m_state == STATE_LINK_LOST) return;
    std::string copy(text, size_t(length));
    const size_t bytes = copy.size() + 1;
    Notify(
        [this, link, commandId, copy = std::move(copy)] {
            if (link == m_linkGeneration.load()) DispatchPush(commandId, copy.c_str());
        },
        bytes);
}

bool CBMSSessionStack::TryAddRef() {
    int n = m_references.load();
    while (n > 0)
        if (m_references.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

void CBMSSessionStack::Notify(std::function<void()> notice, size_t bytes) {
    if (!m_postNotices) {
        // A link the stack does not own (a test's fake) delivers on its caller's thread.
        if (!m_ended) notice();
        return;
    }
    // The notice holds the login until it has returned; a login already being released, or a
    // runner already stopped (the SDK is ending), gets no notice.
    if (!TryAddRef()) return;
    struct Hold {
        CBMSSessionStack* stack;
        ~Hold() { stack->Release(); }
    };
    std::shared_ptr<Hold> hold(new Hold{this});
    const bool queued = NoticeRunner::Post(
        [hold, notice = std::move(notice)] {
            CBMSSessionStack* s = hold->stack;
            {
                // No notice of a login whose logout (or the SDK's end) has begun; a logout
                // that comes after this check waits for the notice.
                std::lock_guard<std::mutex> g(s->m_noticeLock);
                if (s->m_ended) return;
                s->m_noticeThread = std::this_thread::get_id();
            }
            notice();
            {
                std::lock_guard<std::mutex> g(s->m_noticeLock);
                s->m_noticeThread = std::thread::id();
            }
            s->m_noticeIdle.notify_all();
        },
        bytes, this);
    if (!queued && bytes > 0) WriteSdkLog(4, "push dropped: the host's notices are behind" + AddressText());
}

void CBMSSessionStack::DispatchPush(int commandId, const char* text) {
    switch (commandId) {
        case CMD_PUSH_TIME_SYNC:
            OnTimeSyncPush(text);
            return;
        case CMD_PUSH_DATA_VERSION:
        case CMD_PUSH_DATA_NOTICE:
        case CMD_PUSH_INCREMENT_UPDATE:
        case CMD_PUSH_JSON_NOTICE:
            OnDataUpdatePush(commandId, text);
            return;
        case CMD_PUSH_JSON_PASS_THROUGH:
            OnJsonPush(text);
            return;
        default:
            break;
    }
    // Device status, PTZ, device lock, TV wall and alarm: the session families' handlers.
    if (PushHandler handler = FindPushHandler(commandId)) {
        handler(this, text);
        return;
    }
    // The alarm and TV-wall pushes are handled by their families; 753 is dropped.
    if (IsKnownPushCommand(commandId)) return;
    WriteSdkLog(4, AcpText("服务消息推送,没有找到相关命令") + MaskSecrets(text));
}

void CBMSSessionStack::OnLinkEvent(int event) {
    if (event != 2) return;
    if (m_state == STATE_MADE) m_lostWhileMade = true;
    // No reply can come over a lost link (a reset, or bytes the codec refused): the requests
    // waiting on it end now, with the no-reply code, instead of at their time-outs.
    m_pending->Clear();
    // Only a connected stack loses its link; a destroyed one stays destroyed. The keep-alive
    // thread reconnects it whether or not the host listens for net events.
    int expected = STATE_CONNECTED;
    if (!m_state.compare_exchange_strong(expected, STATE_LINK_LOST)) return;
    ++m_linkGeneration;
    WriteSdkLog(4, AcpText("与服务器断开连接") + AddressText());
    // Held while the pushes let go of it: a login in its release has none queued.
    if (!TryAddRef()) return;
    // Not on the network thread that reported the loss: the host may wait there for a connect,
    // a logout or a reply, which that thread brings. The notice goes ahead of the pushes still
    // queued; those of the gone link are dropped.
    Notify([this] {
        auto net = GetPushCallbacks().netEvent.Get();
        if (net.callback) net.callback(this, 1, net.user);
    });
    NoticeRunner::DropPushes(this);
    Release();
}

void CBMSSessionStack::Reconnect() {
    std::lock_guard<std::mutex> g(m_lock);
    IStackTransport* t = m_transport;
    if (m_state != STATE_LINK_LOST || !t || m_noReconnect) return;
    if (t->ReConnect() != 0) {
        int failures = ++m_reconnectFailures;
        WriteSdkLog(4, AcpText("第[") + std::to_string(failures) + AcpText("]次重连失败"));
        return;
    }
    WriteSdkLog(4, AcpText("与服务器重连成功") + AddressText());
    m_reconnectFailures = 0;
    m_state = STATE_CONNECTED;
    if (t->StartRcvMsg() != 0) {
        WriteSdkLog(4, AcpText("启动级联网络服务模块失败,原因：CommonStackStartRcvMsg失败"));
        // Nothing would be received: treat it as a lost link and try again next round.
        int expected = STATE_CONNECTED;
        m_state.compare_exchange_strong(expected, STATE_LINK_LOST);
        return;
    }
    // A link that died again before it was marked connected gave its event too early.
    if (!t->IsConnect()) {
        int expected = STATE_CONNECTED;
        m_state.compare_exchange_strong(expected, STATE_LINK_LOST);
        return;
    }
    // After the lost-link notice, never before it.
    Notify([this] {
        auto net = GetPushCallbacks().netEvent.Get();
        if (net.callback) net.callback(this, 0, net.user);
    });
}

void CBMSSessionStack::CutReconnect() {
    m_noReconnect = true;
    if (m_state != STATE_LINK_LOST) return;
    std::lock_guard<std::mutex> c(m_clientLock);
    if (m_client) m_client->Disconnect();
}

void CBMSSessionStack::SendHeartbeat() {
    CHeartSession session;
    if (!session.GetRequestInfo()) return;
    session.Send(this, false);
}

void CBMSSessionStack::DestroyClient() {
    std::lock_guard<std::mutex> g(m_lock);
    IStackTransport* t = m_transport.exchange(nullptr);
    std::unique_ptr<CNetweaveTransport> client;
    {
        std::lock_guard<std::mutex> c(m_clientLock);
        client = std::move(m_client);
    }
    if (t || client) m_state = STATE_DESTROYED;
    if (client) {
        client.reset();  // disconnects and destroys the Netweave client
    } else if (t) {
        t->Disconnect();
    }
}

void CBMSSessionStack::EndRequests() {
    m_ended = true;
    m_pending->Close();
}

void CBMSSessionStack::WaitNoticeDone(int boundMs) {
    std::unique_lock<std::mutex> lk(m_noticeLock);
    m_ended = true;
    if (m_noticeThread == std::this_thread::get_id()) return;
    m_noticeIdle.wait_for(lk, std::chrono::milliseconds(boundMs),
                          [&] { return m_noticeThread == std::thread::id(); });
}

void CBMSSessionStack::CutShort() {
    // Set first: the login request woken below reads it.
    m_cutShort = true;
    m_ended = true;
    m_pending->Close();
    std::lock_guard<std::mutex> c(m_clientLock);
    // Ends a connect under way, or the link the login request went out on.
    if (m_client) m_client->Disconnect();
}

void CBMSSessionStack::Release() {
    if (m_references.fetch_sub(1) - 1 != 0) return;
    // No pause before the delete: every thread that waits on the login (a request, a notice,
    // the keep-alive) holds a reference of its own, so none is left that the end would wake.
    m_ended = true;
    m_pending->Clear();
    DestroyClient();
    // A link callback that the bounded close left running still uses the stack.
    DeleteLater();
}
