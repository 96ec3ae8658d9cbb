#pragma once
// A channel: one live TCP connection seen as a stream of whole messages, reached through its
// ChannelHandle.
#include <atomic>
#include <cstdint>

#include "CStackContainer.h"
#include "CommonStack.h"

class TcpConnection;

namespace CMM {

class CChannel {
public:
    CChannel(const CommonStackParserCallback& parser, CStackHolder* stack);
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;

    virtual int Send(const CommonStackMessage* message, int encodeArgument, CommonSendDoneCallback done,
                     void* user, void* user2) = 0;
    // Retires the handle and closes the connection; always 0.
    virtual int Close() = 0;
    // The connection closed underneath (loop thread); the handle stays valid.
    virtual void OnClosed() = 0;
    virtual bool IsConnect() = 0;
    virtual int StartRcvMsg() = 0;
    virtual int OnRead(TcpConnection* connection, const char* data, int length) = 0;
    virtual int OnWriteDone(TcpConnection* connection, int status) = 0;
    virtual ~CChannel();

    // Copied from the client or server before any data can arrive.
    void SetCallbacks(CommonMsgCallback msgCallback, void* msgUser, CommonEventCallback eventCallback,
                      void* eventUser) {
        m_msgCallback = msgCallback;
        m_msgUser = msgUser;
        m_eventCallback = eventCallback;
        m_eventUser = eventUser;
    }

    ChannelHandle GetHandle() const { return m_handle.load(std::memory_order_acquire); }
    const CommonStackAddress& GetAddress() const { return m_address; }
    void* GetUserData() const { return m_userData.load(std::memory_order_acquire); }
    void SetUserData(void* user) { m_userData.store(user, std::memory_order_release); }

protected:
    CommonStackParserCallback m_parser;
    CommonStackAddress m_address;
    std::atomic<ChannelHandle> m_handle{0};
    CommonMsgCallback m_msgCallback = nullptr;
    void* m_msgUser = nullptr;
    CommonEventCallback m_eventCallback = nullptr;
    void* m_eventUser = nullptr;
    std::atomic<void*> m_userData{nullptr};
    CommonStackDecoder* m_pDecoder = nullptr;
    CommonStackEncoder* m_pEncoder = nullptr;
    CStackHolder* m_pStack;
};

using CChannelHolder = CRefObjectPtr<CChannel>;

}  // namespace CMM
