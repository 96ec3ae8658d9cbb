#include "CTCPClient.h"

#include <chrono>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "CChannelTable.h"
#include "CTCPChannel.h"
#include "TcpClient.h"
#include "TcpConnection.h"
#include "TcpConnectionManage.h"

namespace CMM {

namespace {
bool IsAnyAddress(const char* ip) {
    return ip[0] == '\0' || std::strcmp(ip, "0") == 0 || std::strcmp(ip, "0.0.0.0") == 0;
}

// The network loop's own thread: it runs the handlers, and with them the callers' notices.
bool OnLoopThread() {
    TcpConnectionManage* loop = TcpConnectionManage::Get();
    return loop && loop->IsLoopThread();
}

// A connect that waits for its outcome cannot complete on the loop thread, which would have to
// deliver that outcome: it fails at once.
bool RefuseWaitOnLoop(bool wait) {
    if (!wait || !OnLoopThread()) return false;
    std::fputs("a connect that waits was asked on the network thread (from a notice): refused\n", stderr);
    return true;
}
}  // namespace

CTCPClient::CTCPClient(CStackHolder* stack, const CommonStackParserCallback& parser)
    : m_pStack(stack), m_parser(parser) {
    m_pStack->AddRef();
}

void CTCPClient::Destroy() {
    Disconnect();
    // A handler still under way (on the loop thread, perhaps below this very call) frees the
    // client as it returns; no handler starts from here on.
    if (m_link.DetachOrHandOver(0, [this] { delete this; })) delete this;
}

CTCPClient::~CTCPClient() {
    if (m_pTcpClient) m_pTcpClient->Close();
    Disconnect();
    // No handler may reach this object from here on.
    m_link.Detach();
    if (m_pHolder) {
        m_pHolder->Release();
        m_pHolder = nullptr;
    }
    delete m_pTcpClient;
    m_pTcpClient = nullptr;
    m_pStack->Release();
}

void CTCPClient::SetRcvMsgCallback(CommonMsgCallback callback, void* user) {
    ZVAutoMutex guard(m_lock);
    m_msgCallback = callback;
    m_msgUser = user;
}

void CTCPClient::SetEventCallback(CommonEventCallback callback, void* user) {
    ZVAutoMutex guard(m_lock);
    m_eventCallback = callback;
    m_eventUser = user;
}

int CTCPClient::Connect(const char* ip, int port, const char* bindIp, int bindPort, int) {
    return StartConnect(ip, port, bindIp, bindPort, true);
}

int CTCPClient::AsyncConnect(const char* ip, int port, const char* bindIp, int bindPort, int) {
    return StartConnect(ip, port, bindIp, bindPort, false);
}

int CTCPClient::StartConnect(const char* ip, int port, const char* bindIp, int bindPort, bool wait) {
    if (!ip || port < 1) return -1;
    if (RefuseWaitOnLoop(wait)) return -8;
    {
        ZVAutoMutex guard(m_lock);
        // The first connect makes the endpoint; later ones go through ReConnect.
        if (m_pTcpClient) return -7;
        m_serverIp = ip;
        m_serverPort = port;
        if (bindIp)
            m_bindIp = IsAnyAddress(bindIp) ? "0.0.0.0" : bindIp;
        else if (m_bindIp.empty())
            m_bindIp = "0.0.0.0";
        m_bindPort = bindPort < 1 ? 0 : bindPort;

        TcpClient* endpoint = new (std::nothrow) TcpClient(m_serverIp.c_str(), m_serverPort);
        if (!endpoint || !endpoint->IsValid()) {
            delete endpoint;
            return -3;
        }
        if (m_bindPort > 0 || m_bindIp != "0.0.0.0") endpoint->SetBindAddress(m_bindIp.c_str(), m_bindPort);
        endpoint->SetConnectHandler(&CTCPClient::ConnectHandler, m_link.UserValue());
        endpoint->SetReadHandler(&CTCPClient::ReadHandler, m_link.UserValue());
        endpoint->SetWriteDoneHandler(&CTCPClient::WriteDoneHandler, m_link.UserValue());
        endpoint->SetCloseHandler(&CTCPClient::CloseHandler, m_link.UserValue());
        m_pTcpClient = endpoint;

        if (m_state.load() == kConnecting) return -7;
        m_state.store(kConnecting);
        m_handle.store(0);
        m_sync = wait;
    }
    const int started = m_pTcpClient->Connect();
    if (started != 0) {
        ZVAutoMutex guard(m_lock);
        m_state.store(kIdle);
        delete m_pTcpClient;
        m_pTcpClient = nullptr;
        // A network thread held up in a handler is no fault of the arguments.
        return started == TCP_CONNECT_LOOP_BUSY ? -8 : -1;
    }
    return wait ? WaitConnected() : 0;
}

int CTCPClient::WaitConnected() {
    ZVAutoMutex guard(m_lock);
    // The transport's own connect failure or time-out ends the wait; the outcome comes from the
    // network thread, and one held up in a handler past the time-out leaves it unknown: the
    // connect is then given up (a late outcome is one nobody waits for, and is closed).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTcpConnectTimeoutMs + kTcpLoopAnswerMs);
    while (m_state.load() == kConnecting && std::chrono::steady_clock::now() < end) m_cond.WaitTimeout(m_lock, 100);
    if (m_state.load() == kConnecting) m_state.store(kIdle);
    return m_state.load() == kConnected ? 0 : -8;
}

int CTCPClient::ReConnect(bool wait) {
    if (RefuseWaitOnLoop(wait)) return -8;
    {
        ZVAutoMutex guard(m_lock);
        if (m_state.load() != kIdle || !m_pTcpClient) return -7;
        m_handle.store(0);
        m_state.store(kConnecting);
        m_sync = wait;
    }
    m_pTcpClient->Close();
    if (m_pTcpClient->Connect() != 0) {
        ZVAutoMutex guard(m_lock);
        m_state.store(kIdle);
        return -8;
    }
    return wait ? WaitConnected() : 0;
}

bool CTCPClient::IsConnect() {
    return m_state.load() == kConnected && m_handle.load() != 0;
}

int CTCPClient::GetChannel() {
    return m_handle.load();
}

void CTCPClient::Disconnect() {
    int32_t previous;
    {
        ZVAutoMutex guard(m_lock);
        previous = m_state.load();
        // Retiring the handle closes the channel and its connection; deliveries still running on
        // other workers are waited for, up to the channel's bound (their callbacks must not take
        // this client's lock).
        ChannelHandle handle = m_handle.exchange(0);
        if (handle != 0) CChannelTable::Instance().Free(handle);
        // A live connection owes its close: it must reach the disconnecting client, not the idle
        // one, where it would read as a lost link.
        if (previous == kConnected || previous == kNoChannel) m_closePending = true;
        m_state.store(kDisconnecting);
        // A Connect waiting on another thread returns now, not at its next poll.
        m_cond.Broadcast();
        if (m_pTcpClient) m_pTcpClient->Close();
    }
    // On the loop thread nothing it would wait for can happen (a handler of this client there is
    // below this call). Elsewhere a running handler is waited for only so long: its host callback
    // may wait for this thread. The close of the connection itself comes from the loop.
    const bool onLoop = OnLoopThread();
    // A disconnect that already waited its bound (the close still owed) does not wait again.
    const bool waited = previous == kDisconnecting;
    // Once the loop has ended (at exit) no close or handler is to come: nothing to wait for.
    TcpConnectionManage* loop = TcpConnectionManage::Get();
    const bool ended = loop && loop->IsEnded();
    for (int round = 0; !onLoop && !waited && !ended && round < 1000; ++round) {
        bool busy;
        {
            ZVAutoMutex guard(m_lock);
            // The close itself is waited for within the same bound: past it, the network thread
            // is held up in a handler, and the close reaches this client later, silently.
            busy = round * 30 < CTCPChannel::kStopWaitMs &&
                   (m_inConnectHandler.load() || m_inCloseHandler.load() || m_closePending ||
                    (previous == kConnecting && m_state.load() == kDisconnecting));
        }
        if (!busy) break;
        usleep(30 * 1000);
    }
    ZVAutoMutex guard(m_lock);
    // A close still owed keeps the client disconnecting until it arrives (a connect meanwhile is
    // refused with -7), so that it does not read as a lost link.
    if (m_closePending && !onLoop && !ended) {
        m_state.store(kDisconnecting);
        return;
    }
    m_closePending = false;
    m_state.store(kIdle);
}

void CTCPClient::ConnectHandler(TcpConnection* connection, int status, void* user) {
    CEndpointLink::Scope scope(user);
    CTCPClient* client = static_cast<CTCPClient*>(scope.Get());
    if (!client) {
        if (status == 0) connection->Close();
        return;
    }
    client->OnConnect(connection, status);
}

void CTCPClient::OnConnect(TcpConnection* connection, int status) {
    m_lock.Lock();
    if (m_state.load() == kDisconnecting) {
        // Whatever the outcome, nothing is reported. Disconnect still waits for the close of a
        // connection that did connect; a failed connect has nothing left to close.
        if (status == 0 && connection->IsConnected()) m_closePending = true;
        connection->Close();
        m_state.store(kConnectedWhileDisconnecting);
        m_lock.Unlock();
        return;
    }
    m_inConnectHandler.store(true);
    if (m_state.load() != kConnecting) {
        // An outcome nobody waits for.
        if (status == 0) m_givenUpClose = true;
        m_lock.Unlock();
        if (status == 0) connection->Close();
        m_inConnectHandler.store(false);
        return;
    }
    if (status == 0 && connection->IsConnected()) {
        m_state.store(kConnected);
        CChannelHolder* holder = CTCPChannel::Make(connection, m_pStack, m_threadsPerChannel, m_parser);
        if (!holder) {
            m_state.store(kNoChannel);
            connection->Close();
        } else {
            holder->Get()->SetCallbacks(m_msgCallback, m_msgUser, m_eventCallback, m_eventUser);
            m_handle.store(holder->Get()->GetHandle());
            // The channel of an earlier connection (retired by Disconnect or a shutdown) goes
            // before anyone hears of the new one.
            if (CChannelHolder* previous = m_pHolder) {
                previous->Get()->Close();
                previous->Release();
            }
            m_pHolder = holder;
        }
    } else {
        m_state.store(kIdle);
    }
    bool connected = m_state.load() == kConnected;
    ChannelHandle handle = m_handle.load();
    CommonEventCallback eventCallback = m_eventCallback;
    void* eventUser = m_eventUser;
    if (m_sync) {
        m_cond.Broadcast();
        m_lock.Unlock();
    } else {
        m_lock.Unlock();
        if (eventCallback) {
            if (connected)
                eventCallback(handle, COMMONSTACK_EVENT_CONNECTED, this, eventUser);
            else
                eventCallback(0, COMMONSTACK_EVENT_CONNECT_FAILED, this, eventUser);
        }
    }
    m_inConnectHandler.store(false);
}

void CTCPClient::ReadHandler(TcpConnection* connection, const char* data, int length, void*) {
    CChannelRef ref(connection->GetUserData());
    if (!ref || ref->OnRead(connection, data, length) != 0) connection->Close();
}

void CTCPClient::WriteDoneHandler(TcpConnection* connection, int status, void*) {
    CChannelRef ref(connection->GetUserData());
    if (!ref || ref->OnWriteDone(connection, status) != 0) connection->Close();
}

void CTCPClient::CloseHandler(TcpConnection* connection, void* user) {
    CEndpointLink::Scope scope(user);
    CTCPClient* client = static_cast<CTCPClient*>(scope.Get());
    if (!client) return;
    client->OnClose(connection);
}

void CTCPClient::OnClose(TcpConnection* connection) {
    ChannelHandle handle = connection->GetUserData();
    {
        CChannelRef ref(handle);
        if (ref)
            ref->OnClosed();
        else
            handle = 0;  // retired by a shutdown: the close names no channel
    }
    m_inCloseHandler.store(true);
    m_lock.Lock();
    int32_t state = m_state.load();
    const bool givenUp = m_givenUpClose;
    m_givenUpClose = false;
    // The close of a disconnect is silent; any other close is a lost link.
    if (state == kDisconnecting || state == kConnectedWhileDisconnecting) {
        m_closePending = false;
        m_state.store(kIdle);
        m_lock.Unlock();
        m_inCloseHandler.store(false);
        return;
    }
    if (givenUp) {
        m_lock.Unlock();
        m_inCloseHandler.store(false);
        return;
    }
    CChannelHolder* holder = m_pHolder;
    m_pHolder = nullptr;
    m_handle.store(0);
    m_state.store(kIdle);
    CommonEventCallback eventCallback = m_eventCallback;
    void* eventUser = m_eventUser;
    m_lock.Unlock();
    if (holder) holder->Get()->OnClosed();
    if (eventCallback) eventCallback(handle, COMMONSTACK_EVENT_DISCONNECTED, this, eventUser);
    if (holder) {
        holder->Get()->Close();
        holder->Release();
    }
    CChannelTable::Instance().Free(handle);
    m_inCloseHandler.store(false);
}

}  // namespace CMM
