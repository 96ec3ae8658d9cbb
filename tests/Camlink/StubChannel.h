#pragma once
// A connection that goes nowhere, for driving sessions and links without a network service:
// every operation succeeds and does nothing; subclasses see what is sent.
#include <cstdint>

#include "net/NetService.h"

class StubChannel : public NetServiceLib::ISocketChannel {
public:
    int GetLocalAddress(char*, uint16_t*) override { return 0; }
    int GetPeerAddress(char*, uint16_t*) override { return 0; }
    int Send(const char*, int) override { return 0; }
    int Close() override { return 0; }
    int CloseNoWait() override { return 0; }
    ISocketChannel* GetParent() override { return nullptr; }
    bool IsUdp() override { return false; }
    void SetUserId(int32_t) override {}
    int32_t GetUserId() override { return 0; }
    int Reconnect() override { return 0; }
    int SetSendBufferSize(int) override { return 0; }
    int SetReceiveBufferSize(int) override { return 0; }
    int SetBlocking(bool) override { return 0; }
    int RawSend(const char*, int) override { return 0; }
    int GetSocket() override { return -1; }
};
