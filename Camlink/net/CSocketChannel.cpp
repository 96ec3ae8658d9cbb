#include "CSocketChannel.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "CNetService.h"

namespace NetServiceLib {

CSocketChannel::CSocketChannel(CNetService* service, CBaseSocket* socket, bool udp, bool serverSide,
                               bool dataChannel)
    : m_pService(service),
      m_pSocket(socket),
      m_bUdp(udp),
      m_bServerSide(serverSide),
      m_bDataChannel(dataChannel) {
    m_nLastActive = CNetService::NowMs();
}

CSocketChannel::~CSocketChannel() {
    delete m_pSocket;
}

int CSocketChannel::GetLocalAddress(char* address, uint16_t* port) {
    std::lock_guard<std::mutex> guard(m_addressLock);
    if (address) memcpy(address, m_szLocalAddress, sizeof m_szLocalAddress);
    if (port) *port = m_nLocalPort;
    return NET_OK;
}

int CSocketChannel::GetPeerAddress(char* address, uint16_t* port) {
    std::lock_guard<std::mutex> guard(m_addressLock);
    if (address) memcpy(address, m_szRemoteAddress, sizeof m_szRemoteAddress);
    if (port) *port = m_nRemotePort;
    return NET_OK;
}

void CSocketChannel::SetRemote(const char* text, const sockaddr_in& address) {
    std::lock_guard<std::mutex> guard(m_addressLock);
    if (text) {
        strncpy(m_szRemoteAddress, text, sizeof m_szRemoteAddress - 1);
    } else {
        inet_ntop(AF_INET, &address.sin_addr, m_szRemoteAddress, sizeof m_szRemoteAddress);
    }
    m_nRemotePort = ntohs(address.sin_port);
    m_nRemoteIp = address.sin_addr.s_addr;
}

void CSocketChannel::RefreshLocal() {
    char address[kNetLocalAddressSize] = {};
    uint16_t port = 0;
    CBaseSocket* socket = m_pSocket ? m_pSocket : (m_pParent ? m_pParent->m_pSocket : nullptr);
    if (!socket || !socket->GetLocal(address, &port)) return;
    std::lock_guard<std::mutex> guard(m_addressLock);
    memcpy(m_szLocalAddress, address, sizeof address);
    m_nLocalPort = port;
}

bool CSocketChannel::SamePeer(const sockaddr_in& address) const {
    std::lock_guard<std::mutex> guard(m_addressLock);
    return m_nRemoteIp == address.sin_addr.s_addr && m_nRemotePort == ntohs(address.sin_port);
}

bool CSocketChannel::MarkBroken() {
    int open = STATE_OPEN;
    return m_nState.compare_exchange_strong(open, STATE_BROKEN);
}

int CSocketChannel::Send(const char* data, int length) {
    if (!data || length <= 0 || length > kNetMaxSend) return NET_ERR_BAD_ARGUMENT;
    std::lock_guard<std::recursive_mutex> guard(m_sendLock);
    if (m_nState != STATE_OPEN) return NET_ERR_NOT_OPEN;
    int result;
    if (m_pSocket) {
        result = m_pSocket->Send(data, length);
    } else if (m_bUdp && m_pParent && m_pParent->m_pSocket) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        {
            std::lock_guard<std::mutex> address(m_addressLock);
            to.sin_addr.s_addr = m_nRemoteIp;
            to.sin_port = htons(m_nRemotePort);
        }
        std::lock_guard<std::recursive_mutex> parent(m_pParent->m_sendLock);
        result = m_pParent->m_pSocket->SendTo(data, length, to);
    } else {
        return NET_ERR_BAD_ARGUMENT;
    }
    m_nLastActive = CNetService::NowMs();
    return result;
}

int CSocketChannel::RawSend(const char* data, int length) {
    if (!data || length <= 0 || length > kNetMaxSend) return -1;
    std::lock_guard<std::recursive_mutex> guard(m_sendLock);
    if (m_nState != STATE_OPEN) return -2;
    if (!m_pSocket || m_pSocket->Handle() < 0) return -3;
    const ssize_t sent = send(m_pSocket->Handle(), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    return sent < 0 ? -4 : static_cast<int>(sent);
}

int CSocketChannel::Close() {
    std::lock_guard<std::recursive_mutex> receive(m_recvLock);
    return CloseLocked();
}

int CSocketChannel::CloseNoWait() {
    return CloseLocked();
}

int CSocketChannel::CloseLocked() {
    std::lock_guard<std::recursive_mutex> send(m_sendLock);
    if (m_nState == STATE_CLOSED) return NET_OK;
    m_nCloseTime = CNetService::NowMs();
    m_nState = STATE_CLOSED;
    // The descriptor stays until the channel is deleted: shutting the socket down completes the
    // armed reception (or ends the accept loop) without a thread ever meeting a reused number.
    if (m_pSocket) m_pSocket->Shutdown();
    return NET_OK;
}

int CSocketChannel::ConnectAgain() {
    if (!m_pSocket) return NET_ERR_BAD_ARGUMENT;
    uint32_t ip;
    uint16_t port;
    {
        std::lock_guard<std::mutex> guard(m_addressLock);
        ip = m_nRemoteIp;
        port = m_nRemotePort;
    }
    m_pService->RemoveSocket(m_pSocket);
    const bool blocking = m_pSocket->IsBlocking();
    int result = m_pSocket->Create();
    if (result == NET_OK && !blocking) m_pSocket->SetBlocking(false);
    if (result == NET_OK) result = m_pSocket->Bind(m_szBindAddress, m_nBindPort);
    if (result == NET_OK) result = m_pSocket->Connect(ip, port, CNetService::kConnectTimeoutMs);
    if (result != NET_OK) return result;
    RefreshLocal();
    return NET_OK;
}

int CSocketChannel::Reconnect() {
    std::lock_guard<std::recursive_mutex> receive(m_recvLock);
    std::lock_guard<std::recursive_mutex> send(m_sendLock);
    if (m_bUdp || m_bServerSide || !m_bDialled || m_nState != STATE_BROKEN) return NET_ERR_BAD_ARGUMENT;
    if (ConnectAgain() != NET_OK) return NET_ERR_BAD_ARGUMENT;
    m_bEndReported = false;
    m_nState = STATE_RECONNECTED;
    return NET_OK;
}

int CSocketChannel::SetSendBufferSize(int bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_sendLock);
    return m_pSocket ? m_pSocket->SetBufferSize(SO_SNDBUF, bytes) : NET_ERR_BAD_ARGUMENT;
}

int CSocketChannel::SetReceiveBufferSize(int bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_sendLock);
    return m_pSocket ? m_pSocket->SetBufferSize(SO_RCVBUF, bytes) : NET_ERR_BAD_ARGUMENT;
}

int CSocketChannel::SetBlocking(bool blocking) {
    std::lock_guard<std::recursive_mutex> guard(m_sendLock);
    return m_pSocket ? m_pSocket->SetBlocking(blocking) : NET_ERR_BAD_ARGUMENT;
}

int CSocketChannel::GetSocket() {
    std::lock_guard<std::recursive_mutex> guard(m_sendLock);
    return m_pSocket ? m_pSocket->Handle() : -1;
}

}  // namespace NetServiceLib
