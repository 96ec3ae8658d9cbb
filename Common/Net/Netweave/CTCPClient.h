#pragma once
// The TCP client: one outgoing connection, kept across reconnects, with a new channel for every
// successful connect.
#include <atomic>
#include <cstdint>
#include <string>

#include "CChannel.h"
#include "CEndpointLink.h"
#include "CommonStack.h"
#include "ZVMutex.h"

class TcpClient;
class TcpConnection;

namespace CMM {

class CTCPClient : public CommonClient {
public:
    // States.
    enum {
        kConnecting = -1,
        kConnected = 0,
        kIdle = 1,
        kNoChannel = 2,
        kDisconnecting = 3,
        kConnectedWhileDisconnecting = 13,
    };

    // The client holds a reference to its stack, as its channels do.
    CTCPClient(CStackHolder* stack, const CommonStackParserCallback& parser);
    ~CTCPClient() override;

    // Disconnects and frees the client: now, or when a connect or close handler of it that is
    // still running returns (a host callback it runs may wait for this thread, or be this thread).
    void Destroy();

    void SetRcvMsgCallback(CommonMsgCallback callback, void* user) override;
    void SetEventCallback(CommonEventCallback callback, void* user) override;
    int Connect(const char* ip, int port, const char* bindIp = nullptr, int bindPort = 0,
                int reserved = 0) override;
    int AsyncConnect(const char* ip, int port, const char* bindIp = nullptr, int bindPort = 0,
                     int reserved = 0) override;
    int ReConnect(bool wait) override;
    bool IsConnect() override;
    void Disconnect() override;
    int GetChannel() override;

    // Shared with the server: route a connection's bytes and write completions to its channel.
    static void ReadHandler(TcpConnection* connection, const char* data, int length, void* user);
    static void WriteDoneHandler(TcpConnection* connection, int status, void* user);

private:
    int StartConnect(const char* ip, int port, const char* bindIp, int bindPort, bool wait);
    int WaitConnected();
    static void ConnectHandler(TcpConnection* connection, int status, void* user);
    static void CloseHandler(TcpConnection* connection, void* user);
    void OnConnect(TcpConnection* connection, int status);
    void OnClose(TcpConnection* connection);

    CStackHolder* m_pStack;
    CommonStackParserCallback m_parser;
    std::string m_serverIp;
    int32_t m_serverPort = -1;
    std::string m_bindIp;
    int32_t m_bindPort = -1;
    int32_t m_threadsPerChannel = 1;
    CommonMsgCallback m_msgCallback = nullptr;
    void* m_msgUser = nullptr;
    CommonEventCallback m_eventCallback = nullptr;
    void* m_eventUser = nullptr;
    CChannelHolder* m_pHolder = nullptr;
    TcpClient* m_pTcpClient = nullptr;
    ZVCond m_cond;
    ZVMutex m_lock;
    // Read without the lock by IsConnect and GetChannel, which message callbacks may call.
    std::atomic<int32_t> m_state{kIdle};
    bool m_sync = false;
    // A connection that Disconnect closed (or that connected while it ran): its close is still
    // to come.
    bool m_closePending = false;
    // The close of a late outcome (a connect given up at its bound) reports nothing: no connect was.
    bool m_givenUpClose = false;
    std::atomic<bool> m_inConnectHandler{false};
    std::atomic<bool> m_inCloseHandler{false};
    std::atomic<ChannelHandle> m_handle{0};
    CEndpointLink m_link{this};
};

}  // namespace CMM
