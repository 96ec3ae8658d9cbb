#include "CBaseSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "NetService.h"

namespace NetServiceLib {

namespace {

constexpr int kSendWaitMs = 3000;
constexpr int kSendTries = 3;

}  // namespace

CBaseSocket::~CBaseSocket() {
    Close();
}

void CBaseSocket::Attach(int fd) {
    Close();
    m_fd = fd;
}

int CBaseSocket::Bind(const char* localAddress, uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (localAddress && localAddress[0] && localAddress[0] != '0' &&
        inet_pton(AF_INET, localAddress, &local.sin_addr) != 1)
        return NET_ERR_BIND;
    return bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 ? NET_OK : NET_ERR_BIND;
}

int CBaseSocket::Connect(uint32_t address, uint16_t port, int timeoutMs) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = address;
    const int flags = fcntl(m_fd, F_GETFL);
    fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    int result = NET_ERR_CONNECT;
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
        result = NET_OK;
    } else if (errno == EINPROGRESS) {
        pollfd p{m_fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (poll(&p, 1, timeoutMs) == 1 && getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
            error == 0)
            result = NET_OK;
    }
    SetBlocking(m_bBlocking);
    return result;
}

int CBaseSocket::Listen(int backlog) {
    return listen(m_fd, backlog) == 0 ? NET_OK : NET_ERR_CHANNEL_SETUP;
}

int CBaseSocket::Accept(sockaddr_in* peer) {
    socklen_t length = sizeof *peer;
    return accept4(m_fd, reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
}

int CBaseSocket::SendTo(const char* data, int length, const sockaddr_in& to) {
    if (m_fd < 0) return NET_ERR_NO_SOCKET;
    const ssize_t sent = sendto(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == length ? NET_OK : NET_ERR_GENERAL;
}

int CBaseSocket::Receive(char* buffer, int size, sockaddr_in* from) {
    socklen_t length = sizeof(sockaddr_in);
    for (;;) {
        const ssize_t got = from ? recvfrom(m_fd, buffer, static_cast<size_t>(size), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(from), &length)
                                 : recv(m_fd, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
        if (got >= 0 || errno != EINTR) return static_cast<int>(got);
    }
}

void CBaseSocket::Shutdown() {
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

void CBaseSocket::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_bArmed = false;
}

int CBaseSocket::SetBlocking(bool blocking) {
    if (m_fd < 0) return NET_ERR_BAD_ARGUMENT;
    const int flags = fcntl(m_fd, F_GETFL);
    if (flags < 0 || fcntl(m_fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) != 0)
        return NET_ERR_BAD_ARGUMENT;
    m_bBlocking = blocking;
    return NET_OK;
}

int CBaseSocket::SetBufferSize(int option, int bytes) {
    if (m_fd < 0 || bytes <= 0) return NET_ERR_BAD_ARGUMENT;
    return setsockopt(m_fd, SOL_SOCKET, option, &bytes, sizeof bytes) == 0 ? NET_OK : NET_ERR_BAD_ARGUMENT;
}

bool CBaseSocket::GetLocal(char* address, uint16_t* port) const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_fd < 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    inet_ntop(AF_INET, &local.sin_addr, address, kNetLocalAddressSize);
    *port = ntohs(local.sin_port);
    return true;
}

int CWinTcpSocket::Create() {
    Close();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return NET_ERR_SOCKET_CREATE;
    const int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    Configure();
    return NET_OK;
}

void CWinTcpSocket::Attach(int fd) {
    CBaseSocket::Attach(fd);
    Configure();
}

void CWinTcpSocket::Configure() {
    const linger reset{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    const int off = 0;
    setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &off, sizeof off);
}

int CWinTcpSocket::Send(const char* data, int length) {
    if (m_fd < 0) return NET_ERR_NO_SOCKET;
    int done = 0;
    int timeouts = 0;
    while (done < length) {
        pollfd p{m_fd, POLLOUT, 0};
        const int ready = poll(&p, 1, kSendWaitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            if (++timeouts >= kSendTries) return NET_ERR_GENERAL;
            usleep(1000);
            continue;
        }
        const ssize_t sent =
            send(m_fd, data + done, static_cast<size_t>(length - done), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<int>(sent);
        } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            printf(" CWinTcpSocket::SendData error %d \n", errno);
            return NET_ERR_GENERAL;
        }
    }
    return NET_OK;
}

int CWinUdpSocket::Create() {
    Close();
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return NET_ERR_SOCKET_CREATE;
    const int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return NET_OK;
}

int CWinUdpSocket::Connect(uint32_t address, uint16_t port, int) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = address;
    return connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 ? NET_OK : NET_ERR_CONNECT;
}

int CWinUdpSocket::Send(const char* data, int length) {
    if (m_fd < 0) return NET_ERR_NO_SOCKET;
    const ssize_t sent = send(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    return sent == length ? NET_OK : NET_ERR_GENERAL;
}

}  // namespace NetServiceLib
