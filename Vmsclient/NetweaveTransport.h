#pragma once
// The session stack's link over a Netweave client speaking ZVZov.
#include "BMSSessionStack.h"

#include <CommonStack.h>

class CNetweaveTransport : public IStackTransport {
public:
    // Null when the client cannot be made.
    static CNetweaveTransport* Create(CommonStackHandle stack, CommonMsgCallback onMessage,
                                      CommonEventCallback onEvent, void* user);
    ~CNetweaveTransport() override;
    CNetweaveTransport(const CNetweaveTransport&) = delete;
    CNetweaveTransport& operator=(const CNetweaveTransport&) = delete;

    // Waits for the outcome: the client's result (0 when connected).
    int Connect(const char* address, int port);
    int ReConnect() override;
    int StartRcvMsg() override;
    bool IsConnect() override;
    // Whether the current connection's channel is still open (false once the peer's bytes were
    // refused or the connection was reset, even before the client has taken the close in).
    bool ChannelOpen();
    bool SendText(const char* text, uint32_t length) override;
    void Disconnect() override;

private:
    explicit CNetweaveTransport(CommonClient* client) : m_client(client) {}
    CommonClient* m_client;
};
