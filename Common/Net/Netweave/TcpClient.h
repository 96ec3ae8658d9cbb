#pragma once
// Client endpoint: one pooled connection, kept from construction to destruction, connected any
// number of times to one fixed server address.
#include "NetweaveExport.h"
#include "TcpConnection.h"

class TcpClientImpl;

class ZV_NETWEAVE_API TcpClient {
public:
    // Takes a pooled connection; IsValid() is false when none was free.
    TcpClient(const char* serverIp, int serverPort);
    // Gives the connection back to the pool; no handler is called after this.
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool IsValid() const;
    // TcpConnectResult; 0 means the outcome arrives through the connect handler.
    int Connect();
    void Close();
    bool SetBindAddress(const char* ip, int port);
    // Overrides kTcpConnectTimeoutMs for this client's connects.
    void SetConnectTimeout(int ms);

    void SetConnectHandler(TcpConnectHandler handler, void* user);
    void SetReadHandler(TcpReadHandler handler, void* user);
    void SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user);
    void SetCloseHandler(TcpCloseHandler handler, void* user);

    TcpConnection* GetConnection() const;

private:
    TcpClientImpl* m_pImpl;
};
