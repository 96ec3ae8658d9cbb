#include "CTCPServer.h"

#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "CChannelTable.h"
#include "CTCPChannel.h"
#include "CTCPClient.h"
#include "TcpConnection.h"
#include "TcpServer.h"

namespace CMM {

CTCPServer::CTCPServer(CStackHolder* stack, const CommonStackParserCallback& parser, const char* name)
    : m_pStack(stack), m_parser(parser), m_name(name ? name : "null") {
    m_pStack->AddRef();
}

CTCPServer::~CTCPServer() {
    // Handlers first, so no late event reaches this object; then the channels it accepted.
    m_link.Detach();
    std::vector<ChannelHandle> accepted;
    {
        ZVAutoMutex guard(m_lock);
        accepted.assign(m_accepted.begin(), m_accepted.end());
        m_accepted.clear();
    }
    for (ChannelHandle handle : accepted)
        CChannelTable::Instance().Free(handle);
    delete m_pTcpServer;
    m_pTcpServer = nullptr;
    m_pStack->Release();
}

void CTCPServer::Destroy() {
    if (m_link.DetachOrHandOver(CTCPChannel::kStopWaitMs, [this] { delete this; }))
        delete this;
}

void CTCPServer::SetRcvMsgCallback(CommonMsgCallback callback, void* user) {
    ZVAutoMutex guard(m_lock);
    m_msgCallback = callback;
    m_msgUser = user;
}

void CTCPServer::SetEventCallback(CommonEventCallback callback, void* user) {
    ZVAutoMutex guard(m_lock);
    m_eventCallback = callback;
    m_eventUser = user;
}

int CTCPServer::Start(int port, const char* ip, int threadsPerChannel) {
    {
        ZVAutoMutex guard(m_lock);
        if (!m_eventCallback || !m_msgCallback)
            return -1;
        m_port = port;
        if (!ip || std::strcmp(ip, "0") == 0 || std::strcmp(ip, "0.0.0.0") == 0)
            m_ip = "0.0.0.0";
        else
            m_ip = ip;
        m_threadsPerChannel = threadsPerChannel < 1 ? 1 : threadsPerChannel;
        if (m_name == "null")
            m_name = m_ip + ":" + std::to_string(m_port);
    }
    // A second Start replaces the listener, so none stays open without a server behind it.
    Stop();
    TcpServer* listener = new (std::nothrow) TcpServer(m_ip.c_str(), m_port, m_name.c_str());
    if (!listener)
        return -3;
    listener->SetAcceptHandler(&CTCPServer::AcceptHandler, m_link.UserValue());
    listener->SetReadHandler(&CTCPClient::ReadHandler, m_link.UserValue());
    listener->SetWriteDoneHandler(&CTCPClient::WriteDoneHandler, m_link.UserValue());
    listener->SetCloseHandler(&CTCPServer::CloseHandler, m_link.UserValue());
    if (listener->Start() != 0) {
        delete listener;
        return -1;
    }
    m_pTcpServer = listener;
    return 0;
}

void CTCPServer::Stop() {
    // Accepted connections close on the loop thread and report event 2 from there.
    delete m_pTcpServer;
    m_pTcpServer = nullptr;
}

const char* CTCPServer::GetName() { return m_name.c_str(); }

void CTCPServer::AcceptHandler(TcpConnection* connection, int status, void* user) {
    if (status != 0)
        return;
    CEndpointLink::Scope scope(user);
    CTCPServer* server = static_cast<CTCPServer*>(scope.Get());
    if (!server) {
        connection->Close();
        return;
    }
    server->OnAccept(connection);
}

void CTCPServer::OnAccept(TcpConnection* connection) {
    CommonMsgCallback msgCallback;
    void* msgUser;
    CommonEventCallback eventCallback;
    void* eventUser;
    {
        ZVAutoMutex guard(m_lock);
        msgCallback = m_msgCallback;
        msgUser = m_msgUser;
        eventCallback = m_eventCallback;
        eventUser = m_eventUser;
    }
    if (!eventCallback) {
        connection->Close();
        return;
    }
    // A full channel table: the connection is closed at its first read or close.
    CChannelHolder* holder = CTCPChannel::Make(connection, m_pStack, m_threadsPerChannel, m_parser);
    if (!holder)
        return;
    holder->Get()->SetCallbacks(msgCallback, msgUser, eventCallback, eventUser);
    ChannelHandle handle = holder->Get()->GetHandle();
    {
        ZVAutoMutex guard(m_lock);
        // Channels shut down through the API never reach the close handler; forget them here.
        if (m_accepted.size() >= 64) {
            for (auto it = m_accepted.begin(); it != m_accepted.end();) {
                CChannelRef ref(*it);
                it = ref ? std::next(it) : m_accepted.erase(it);
            }
        }
        m_accepted.insert(handle);
    }
    // Before the first read, so the callback can bind delivery in time.
    eventCallback(handle, COMMONSTACK_EVENT_CONNECTED, this, eventUser);
    holder->Release();
}

void CTCPServer::CloseHandler(TcpConnection* connection, void* user) {
    CEndpointLink::Scope scope(user);
    CTCPServer* server = static_cast<CTCPServer*>(scope.Get());
    if (server)
        server->OnClose(connection);
}

void CTCPServer::OnClose(TcpConnection* connection) {
    ChannelHandle handle = connection->GetUserData();
    if (handle == 0)
        return;
    {
        CChannelRef ref(handle);
        if (!ref)
            return;
        ref->OnClosed();
    }
    CommonEventCallback eventCallback;
    void* eventUser;
    {
        ZVAutoMutex guard(m_lock);
        eventCallback = m_eventCallback;
        eventUser = m_eventUser;
        m_accepted.erase(handle);
    }
    if (eventCallback)
        eventCallback(handle, COMMONSTACK_EVENT_DISCONNECTED, this, eventUser);
    CChannelTable::Instance().Free(handle);
}

}  // namespace CMM
