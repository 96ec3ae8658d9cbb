#pragma once
// Socket wrappers of the service's channels: the base holds the descriptor; the TCP and UDP
// variants create their kind of socket and send in their own way. The channel that owns a
// wrapper serialises its use with the channel's locks.
#include <netinet/in.h>

#include <cstdint>

namespace NetServiceLib {

class CBaseSocket {
public:
    CBaseSocket() = default;
    virtual ~CBaseSocket();  // closes the descriptor
    CBaseSocket(const CBaseSocket&) = delete;
    CBaseSocket& operator=(const CBaseSocket&) = delete;

    // 0, or 2005 when no socket could be made.
    virtual int Create() = 0;
    // Takes over an accepted descriptor.
    virtual void Attach(int fd);
    // Local address null, "" or text beginning with '0' binds any address. 0 or 2006.
    int Bind(const char* localAddress, uint16_t port);
    // Connects to the IPv4 address (network order) within timeoutMs and returns to the
    // descriptor's blocking mode. 0 or 2013.
    virtual int Connect(uint32_t address, uint16_t port, int timeoutMs);
    // 0 or 2014.
    int Listen(int backlog);
    // Blocks for the next connection: the new descriptor, or -1 (errno tells why).
    int Accept(sockaddr_in* peer);
    // 0 when every byte went out, else a service code.
    virtual int Send(const char* data, int length) = 0;
    int SendTo(const char* data, int length, const sockaddr_in& to);
    // One reception without blocking: bytes, 0 for an orderly end, -1 with errno.
    int Receive(char* buffer, int size, sockaddr_in* from);
    // Ends every reception and send on the socket; the descriptor stays until Close, so that a
    // thread still holding it never meets a reused number.
    void Shutdown();
    void Close();
    // 0 or 2002.
    int SetBlocking(bool blocking);
    int SetBufferSize(int option, int bytes);
    int Handle() const { return m_fd; }
    bool IsBlocking() const { return m_bBlocking; }
    // Dotted text (16 bytes) and port of the local end.
    bool GetLocal(char* address, uint16_t* port) const;

    bool m_bArmed = false;  // known to the completion port

protected:
    int m_fd = -1;
    bool m_bBlocking = true;
};

// TCP: SO_LINGER 0 (a close resets the connection), no keep-alive.
class CWinTcpSocket : public CBaseSocket {
public:
    int Create() override;
    void Attach(int fd) override;
    // Waits for writability (3 s, up to 3 tries 1 ms apart) before each write.
    int Send(const char* data, int length) override;

private:
    void Configure();
};

class CWinUdpSocket : public CBaseSocket {
public:
    int Create() override;
    int Connect(uint32_t address, uint16_t port, int timeoutMs) override;
    int Send(const char* data, int length) override;
};

}  // namespace NetServiceLib
