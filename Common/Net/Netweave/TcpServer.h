#pragma once
// Server endpoint: a listening socket on the event loop; every incoming connection takes a
// pooled connection and is handed to the accept handler before any of its bytes are read.
#include "NetweaveExport.h"
#include "TcpConnection.h"

class TcpServerImpl;

typedef void (*TcpAcceptHandler)(TcpConnection* connection, int status, void* user);

enum TcpServerStartResult {
    TCP_SERVER_LISTENING = 0,
    TCP_SERVER_SOCKET_FAILED = 1,
    TCP_SERVER_BIND_FAILED = 2,
    TCP_SERVER_LISTEN_FAILED = 3,
    TCP_SERVER_ALREADY_STARTING = 5,
    // The network thread did not take the start up within kTcpLoopAnswerMs (a handler holds it).
    TCP_SERVER_LOOP_BUSY = 6,
};

class ZV_NETWEAVE_API TcpServer {
public:
    TcpServer(const char* ip, int port, const char* name);
    // Stops listening, closes every connection it accepted and waits until each has run its
    // close handler and returned to the pool, so no handler reaches a destroyed owner.
    // Must not run on the event-loop thread.
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // TcpServerStartResult. Waits for the loop thread's answer when called elsewhere.
    int Start();
    // The port actually listened on (useful with port 0), 0 while not listening.
    int GetListenPort();

    void SetAcceptHandler(TcpAcceptHandler handler, void* user);
    void SetReadHandler(TcpReadHandler handler, void* user);
    void SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user);
    void SetCloseHandler(TcpCloseHandler handler, void* user);

private:
    TcpServerImpl* m_pImpl;
};
