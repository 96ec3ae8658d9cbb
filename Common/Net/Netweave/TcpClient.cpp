/*
 * Forwards a client endpoint's calls to the one pooled connection taken in the constructor.
 * Connect, Close and the destructor take the endpoint lock first, then the connection's own; the
 * setters rely on the connection's lock alone. Without a connection the calls do nothing, and
 * Connect returns TCP_CONNECT_NOT_STARTED.
 */
#include "TcpClient.h"

#include "TcpClientImpl.h"
#include "TcpConnectionImpl.h"
#include "TcpConnectionManage.h"

TcpClient::TcpClient(const char* serverIp, int serverPort) : m_pImpl(new TcpClientImpl) {
    m_pImpl->m_connection = TcpConnectionManage::Instance()->Acquire(this, false);
    if (m_pImpl->m_connection) m_pImpl->m_connection->GetImpl()->SetServerAddress(serverIp, serverPort);
}

TcpClient::~TcpClient() {
    {
        // The guard's scope ends before the delete, because the mutex lives inside the object
        // being deleted.
        std::lock_guard<std::mutex> g(m_pImpl->m_lock);
        TcpConnectionManage::Instance()->ReleaseConnection(m_pImpl->m_connection);
        m_pImpl->m_connection = nullptr;
    }
    delete m_pImpl;
}

bool TcpClient::IsValid() const {
    return m_pImpl->m_connection != nullptr;
}

int TcpClient::Connect() {
    std::lock_guard<std::mutex> g(m_pImpl->m_lock);
    if (!m_pImpl->m_connection) return TCP_CONNECT_NOT_STARTED;
    return m_pImpl->m_connection->GetImpl()->Connect();
}

void TcpClient::Close() {
    std::lock_guard<std::mutex> g(m_pImpl->m_lock);
    if (m_pImpl->m_connection) m_pImpl->m_connection->Close();
}

bool TcpClient::SetBindAddress(const char* ip, int port) {
    // Only stored here; the bind is tried when Connect starts, so a bad address shows up there as
    // TCP_CONNECT_BIND_FAILED.
    if (m_pImpl->m_connection) m_pImpl->m_connection->GetImpl()->SetBindAddress(ip, port);
    return true;
}

void TcpClient::SetConnectTimeout(int ms) {
    // Zero or less restores the default: -1 gives 10000 ms.
    if (m_pImpl->m_connection) m_pImpl->m_connection->GetImpl()->SetConnectTimeout(ms);
}

void TcpClient::SetConnectHandler(TcpConnectHandler handler, void* user) {
    if (m_pImpl->m_connection) m_pImpl->m_connection->SetConnectHandler(handler, user);
}

void TcpClient::SetReadHandler(TcpReadHandler handler, void* user) {
    if (m_pImpl->m_connection) m_pImpl->m_connection->SetReadHandler(handler, user);
}

void TcpClient::SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user) {
    if (m_pImpl->m_connection) m_pImpl->m_connection->SetWriteDoneHandler(handler, user);
}

void TcpClient::SetCloseHandler(TcpCloseHandler handler, void* user) {
    if (m_pImpl->m_connection) m_pImpl->m_connection->SetCloseHandler(handler, user);
}

TcpConnection* TcpClient::GetConnection() const {
    return m_pImpl->m_connection;
}
