#pragma once
// One pooled TCP connection as its owner sees it: a thin facade over TcpConnectionImpl. Every
// socket operation runs on the event-loop thread; the methods here may be called from any thread.
#include "NetweaveExport.h"

class TcpConnection;
class TcpConnectionImpl;

typedef void (*TcpConnectHandler)(TcpConnection* connection, int status, void* user);
typedef void (*TcpReadHandler)(TcpConnection* connection, const char* data, int length, void* user);
typedef void (*TcpWriteDoneHandler)(TcpConnection* connection, int status, void* user);
typedef void (*TcpCloseHandler)(TcpConnection* connection, void* user);
// Frees a block that a write took over.
typedef void (*WriteRelease)(void* owner);

// Dotted IPv4 text and port.
struct TcpAddress {
    char ip[64];
    int port;
};

// Results of Connect. Only 0 means the outcome will arrive through the connect handler.
enum TcpConnectResult {
    TCP_CONNECT_STARTED = 0,
    TCP_CONNECT_IN_PROGRESS = 2,
    TCP_CONNECT_CLOSING = 3,
    TCP_CONNECT_NOT_STARTED = 5,
    TCP_CONNECT_ALREADY_CONNECTED = 6,
    TCP_CONNECT_BIND_FAILED = 7,
    // The network thread did not take the connect up within kTcpLoopAnswerMs (a handler holds it).
    TCP_CONNECT_LOOP_BUSY = 8,
};

// A connect that has not completed by then is abandoned and reported with UV_ETIMEDOUT, so an
// unreachable server never blocks a synchronous connect for the kernel's two minutes.
constexpr int kTcpConnectTimeoutMs = 10000;
// How long a connect asked off the network thread waits for that thread to take it up.
constexpr int kTcpLoopAnswerMs = 2000;

class ZV_NETWEAVE_API TcpConnection {
public:
    explicit TcpConnection(TcpConnectionImpl* impl);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool IsConnected();
    // Closes a connected socket; the close handler reports the end. A connect under way is
    // cancelled instead: the connect handler reports its failure.
    void Close();
    // Queues a private copy of the bytes; nothing happens when not connected.
    void Write(const char* data, int length);
    // Writes the block at data. With release set the block is not copied: the connection owns
    // it and calls release(owner) once it is written or dropped (also when nothing happens).
    // From a thread other than the loop's, with nothing queued, the bytes go straight to the
    // socket; with mayFinishNow a write that the socket took whole returns true and is not
    // reported through the write-done handler. Otherwise false, and the write completes as
    // Write's does.
    bool Write(char* data, int length, WriteRelease release, void* owner, bool mayFinishNow);
    // The ChannelHandle of the channel on this connection, 0 when none.
    void SetUserData(int user);
    int GetUserData();
    TcpAddress GetLocalAddress();
    TcpAddress GetPeerAddress();

    // Handlers run on the event-loop thread with no lock held.
    void SetConnectHandler(TcpConnectHandler handler, void* user);
    void SetReadHandler(TcpReadHandler handler, void* user);
    void SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user);
    void SetCloseHandler(TcpCloseHandler handler, void* user);

    TcpConnectionImpl* GetImpl() const { return m_pImpl; }

private:
    TcpConnectionImpl* m_pImpl;
};
