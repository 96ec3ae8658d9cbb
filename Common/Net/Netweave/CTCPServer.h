#pragma once
// The TCP server: listens on one port and makes a channel of every accepted connection.
#include <cstdint>
#include <set>
#include <string>

#include "CChannel.h"
#include "CEndpointLink.h"
#include "CommonStack.h"
#include "ZVMutex.h"

class TcpServer;
class TcpConnection;

namespace CMM {

class CTCPServer : public CommonServer {
public:
    // Holds one stack reference until destroyed; a null name becomes "null".
    CTCPServer(CStackHolder* stack, const CommonStackParserCallback& parser, const char* name);
    ~CTCPServer() override;

    // Frees the server: now, or when an accept or close handler of it that is still running
    // returns (it is waited for up to the channels' bound; its host callback may wait for this
    // thread, or be this thread).
    void Destroy();

    void SetRcvMsgCallback(CommonMsgCallback callback, void* user) override;
    void SetEventCallback(CommonEventCallback callback, void* user) override;
    int Start(int port, const char* ip, int threadsPerChannel) override;
    void Stop() override;
    const char* GetName() override;

private:
    static void AcceptHandler(TcpConnection* connection, int status, void* user);
    static void CloseHandler(TcpConnection* connection, void* user);
    void OnAccept(TcpConnection* connection);
    void OnClose(TcpConnection* connection);

    CStackHolder* m_pStack;
    CommonStackParserCallback m_parser;
    CommonMsgCallback m_msgCallback = nullptr;
    void* m_msgUser = nullptr;
    CommonEventCallback m_eventCallback = nullptr;
    void* m_eventUser = nullptr;
    int32_t m_threadsPerChannel = 1;
    int32_t m_port = 0;
    std::string m_ip;
    TcpServer* m_pTcpServer = nullptr;
    std::string m_name;
    // Guards the callbacks and the accepted handles, which the loop thread reads.
    ZVMutex m_lock;
    // Channels accepted and not yet reported closed; retired when the server is destroyed.
    std::set<ChannelHandle> m_accepted;
    CEndpointLink m_link{this};
};

}  // namespace CMM
