#pragma once
// The TCP channel: a send queue with a flow limit, and a receive queue delivered in order on the
// stack's workers through the channel's own task queue.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "CChannel.h"
#include "ZVMutex.h"

class ZVTaskPool;

namespace CMM {

class CTCPChannel : public CChannel {
public:
    // A send piece is refused while more than this much encoded output waits.
    static constexpr int64_t kSendLimit = 0x600000;
    // Received bodies beyond kReceiveLimit drop the oldest messages until under kReceiveLow.
    static constexpr int64_t kReceiveLimit = 0x600000;
    static constexpr int64_t kReceiveLow = 0x100000;
    static constexpr long kMaxWaitTasks = 100000;
    // How long a close waits for a delivery running on another worker. Its callback may wait for
    // the very thread that closes; after the bound the run goes on alone, holding its own
    // reference to the channel, and delivers nothing more once its callback returns.
    static constexpr int kStopWaitMs = 5000;

    // A channel for the connection with a handle of its own; null when none can be made. The
    // caller owns the returned reference.
    static CChannelHolder* Make(TcpConnection* connection, CStackHolder* stack, int threadsPerChannel,
                                const CommonStackParserCallback& parser);

    int Send(const CommonStackMessage* message, int encodeArgument, CommonSendDoneCallback done, void* user,
             void* user2) override;
    int Close() override;
    void OnClosed() override;
    bool IsConnect() override;
    int StartRcvMsg() override;
    int OnRead(TcpConnection* connection, const char* data, int length) override;
    int OnWriteDone(TcpConnection* connection, int status) override;
    ~CTCPChannel() override;

private:
    CTCPChannel(CStackHolder* stack, int threadsPerChannel, const CommonStackParserCallback& parser);

    struct RcvNode {
        CommonStackMessage* message;
        CommonStackMsgInfo info;
    };
    struct SendNode {
        CommonStackMessage* output;
        CommonSendDoneCallback done;
        void* user;
        void* user2;
    };

    static void Deliver(void* task, void* user);
    int ReceiveStep(CommonStackMessage* message, const CommonStackMsgInfo& info);
    // Both under the send lock.
    void StartWrite();
    void DetachConnection(bool failPending);
    // waitMs as ZVTaskPool::Uninit.
    void StopDelivery(bool runQueued, int waitMs);
    void ReportFailure(const char* what);

    std::unique_ptr<ZVTaskPool> m_pDeliveryQueue;
    TcpConnection* m_pConnection = nullptr;
    ZVMutex m_sendLock;
    bool m_writeIdle = true;
    std::atomic<bool> m_open{false};
    // Delivery is bound to the stack's workers; messages that arrive before wait for it.
    bool m_receiving = false;
    // Delivery runs posted and not yet ended; a message wakes a worker only below the
    // channel's runner count.
    int32_t m_deliveryRuns = 0;
    ZVMutex m_rcvLock;
    std::deque<RcvNode> m_rcvQueue;
    std::deque<SendNode> m_sendQueue;
    int64_t m_rcvBytes = 0;
    int64_t m_sendBytes = 0;
    int32_t m_threadsPerChannel;
    CommonSendDoneCallback m_inflightDone = nullptr;
    void* m_inflightUser = nullptr;
    void* m_inflightUser2 = nullptr;
    uint32_t m_writeCompletions = 0;
    // The encoder's outputs are single heap blocks that the connection may take over.
    bool m_outputsAreBlocks = false;
    CChannelHolder* m_pSelf = nullptr;
};

}  // namespace CMM
