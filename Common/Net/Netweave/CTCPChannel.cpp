#include "CTCPChannel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CChannelTable.h"
#include "TcpConnection.h"
#include "ZVWin32CodePage.h"
#include "ZVRefThreadPool.h"
#include "ZVTaskPool.h"
#include "ZVZovCodec.h"

namespace CMM {

namespace {
// At most 31 characters, always terminated.
void CopyIp(char (&out)[32], const char* ip) {
    size_t n = ip ? strnlen(ip, sizeof(out) - 1) : 0;
    if (n) std::memcpy(out, ip, n);
    out[n] = '\0';
}
}  // namespace

CTCPChannel::CTCPChannel(CStackHolder* stack, int threadsPerChannel, const CommonStackParserCallback& parser)
    : CChannel(parser, stack),
      m_pDeliveryQueue(new ZVTaskPool(kMaxWaitTasks, threadsPerChannel < 1 ? 1 : threadsPerChannel)),
      m_threadsPerChannel(threadsPerChannel < 1 ? 1 : threadsPerChannel),
      m_outputsAreBlocks(ZVZovOutputsAreHeapBlocks(m_pEncoder)) {}

CChannelHolder* CTCPChannel::Make(TcpConnection* connection, CStackHolder* stack, int threadsPerChannel,
                                  const CommonStackParserCallback& parser) {
    if (!connection || !stack) return nullptr;
    CTCPChannel* channel = new CTCPChannel(stack, threadsPerChannel, parser);
    CChannelHolder* holder = new CChannelHolder(channel);
    channel->m_pSelf = holder;

    TcpAddress local = connection->GetLocalAddress();
    TcpAddress peer = connection->GetPeerAddress();
    CopyIp(channel->m_address.localIp, local.ip);
    channel->m_address.localPort = local.port;
    CopyIp(channel->m_address.peerIp, peer.ip);
    channel->m_address.peerPort = peer.port;

    channel->m_pConnection = connection;
    ChannelHandle handle = CChannelTable::Instance().Allocate(holder);
    if (handle == 0) {
        channel->m_pConnection = nullptr;
        holder->Release();
        return nullptr;
    }
    channel->m_handle.store(handle, std::memory_order_release);
    connection->SetUserData(handle);
    channel->m_open.store(connection->IsConnected(), std::memory_order_release);
    return holder;
}

CTCPChannel::~CTCPChannel() {
    m_open.store(false, std::memory_order_release);
    // No callback runs now (a run holds a reference until its callback returns): only a run that
    // has not taken its reference yet is left, and it finds none.
    StopDelivery(false, -1);
    {
        ZVAutoMutex guard(m_sendLock);
        DetachConnection(false);
        for (SendNode& node : m_sendQueue) m_pEncoder->FreeOutput(m_pEncoder, node.output);
        m_sendQueue.clear();
        m_sendBytes = 0;
    }
    {
        ZVAutoMutex guard(m_rcvLock);
        for (RcvNode& node : m_rcvQueue) m_pDecoder->FreeMessage(m_pDecoder, node.message);
        m_rcvQueue.clear();
        m_rcvBytes = 0;
    }
    // Before the stack goes: the queue's nodes come from the stack's pool.
    m_pDeliveryQueue.reset();
}

void CTCPChannel::StopDelivery(bool runQueued, int waitMs) {
    if (m_pDeliveryQueue && m_pDeliveryQueue->IsInit()) m_pDeliveryQueue->Uninit(runQueued, waitMs);
}

void CTCPChannel::DetachConnection(bool failPending) {
    if (m_pConnection) {
        m_pConnection->SetUserData(0);
        m_pConnection->Close();
        m_pConnection = nullptr;
    }
    if (!failPending) return;
    ChannelHandle handle = GetHandle();
    if (m_inflightDone) {
        CommonSendDoneCallback done = m_inflightDone;
        m_inflightDone = nullptr;
        done(handle, m_inflightUser, -2, m_inflightUser2);
    }
    // The nodes stay queued until the channel is destroyed; each callback is reported once.
    for (SendNode& node : m_sendQueue) {
        if (node.done) {
            CommonSendDoneCallback done = node.done;
            node.done = nullptr;
            done(handle, node.user, -2, node.user2);
        }
    }
}

int CTCPChannel::Send(const CommonStackMessage* message, int encodeArgument, CommonSendDoneCallback done,
                      void* user, void* user2) {
    if (!m_pEncoder) return -4;
    ZVAutoMutex guard(m_sendLock);
    if (GetHandle() == 0 || !m_pConnection || !m_open.load(std::memory_order_acquire)) return -2;
    if (!message) return -1;
    if (m_pEncoder->Encode(m_pEncoder, message, encodeArgument) != 0) return -4;
    int result = 0;
    while (CommonStackMessage* output = m_pEncoder->Take(m_pEncoder)) {
        if (m_sendBytes > kSendLimit) {
            std::fprintf(stderr, "%p flowout isSendComplete:%d, Ticks:%lu\n", static_cast<void*>(this),
                         m_writeIdle ? 1 : 0, static_cast<unsigned long>(m_writeCompletions));
            StartWrite();
            m_pEncoder->FreeOutput(m_pEncoder, output);
            result = -5;
            continue;
        }
        m_sendQueue.push_back(SendNode{output, done, user, user2});
        m_sendBytes += output->length;
        StartWrite();
    }
    return result;
}

void CTCPChannel::StartWrite() {
    while (m_writeIdle && m_pConnection && m_open.load(std::memory_order_acquire) && !m_sendQueue.empty()) {
        SendNode node = m_sendQueue.front();
        m_sendQueue.pop_front();
        m_writeIdle = false;
        m_sendBytes -= node.output->length;
        m_inflightDone = node.done;
        m_inflightUser = node.user;
        m_inflightUser2 = node.user2;
        // A piece without a done callback may finish on this thread; one with it is reported
        // from the loop thread.
        bool finished;
        if (m_outputsAreBlocks) {
            // The encoder's block goes to the socket as it is; the connection frees it.
            finished = m_pConnection->Write(node.output->data, node.output->length, ZVZovFreeOutputBlock,
                                            node.output, node.done == nullptr);
        } else {
            finished = m_pConnection->Write(node.output->data, node.output->length, nullptr, nullptr,
                                            node.done == nullptr);
            m_pEncoder->FreeOutput(m_pEncoder, node.output);
        }
        if (!finished) return;
        ++m_writeCompletions;
        m_writeIdle = true;
        m_inflightDone = nullptr;
    }
}

int CTCPChannel::OnWriteDone(TcpConnection* connection, int status) {
    ZVAutoMutex guard(m_sendLock);
    ++m_writeCompletions;
    m_writeIdle = true;
    if (!m_open.load(std::memory_order_acquire)) return -1;
    if (m_inflightDone) {
        CommonSendDoneCallback done = m_inflightDone;
        m_inflightDone = nullptr;
        done(GetHandle(), m_inflightUser, status, m_inflightUser2);
    }
    // After a failed write the queue waits for the next Send.
    if (status == 0) StartWrite();
    return 0;
}

void CTCPChannel::ReportFailure(const char* what) {
    m_open.store(false, std::memory_order_release);
    // The host's standard output is not ours: diagnostics go to stderr, in the ANSI code page.
    std::fprintf(stderr, ZV_A("连接 %ld 操作异常 %s\n"), static_cast<long>(GetHandle()), ZV_A(what));
    std::fflush(stderr);
}

int CTCPChannel::OnRead(TcpConnection* connection, const char* data, int length) {
    if (!m_open.load(std::memory_order_acquire)) return -1;
    if (length <= 0) return 0;
    CommonStackMessage chunk{0, 0, const_cast<char*>(data), length};
    if (!m_pDecoder || m_pDecoder->Feed(m_pDecoder, &chunk) != 0) {
        {
            ZVAutoMutex guard(m_rcvLock);
            m_receiving = false;
        }
        ReportFailure("协议解析失败");
        return -1;
    }
    CommonStackMsgInfo info;
    while (CommonStackMessage* message = m_pDecoder->Next(m_pDecoder, &info)) {
        if (ReceiveStep(message, info) != 0) return -1;
    }
    return 0;
}

int CTCPChannel::ReceiveStep(CommonStackMessage* message, const CommonStackMsgInfo& info) {
    {
        ZVAutoMutex guard(m_rcvLock);
        if (m_rcvBytes > kReceiveLimit) {
            while (m_rcvBytes >= kReceiveLow && !m_rcvQueue.empty()) {
                RcvNode dropped = m_rcvQueue.front();
                m_rcvQueue.pop_front();
                m_rcvBytes -= dropped.message->length;
                m_rcvLock.Unlock();
                if (m_eventCallback)
                    m_eventCallback(GetHandle(), COMMONSTACK_EVENT_MESSAGE_DROPPED, dropped.message,
                                    m_eventUser);
                m_rcvLock.Lock();
                m_pDecoder->FreeMessage(m_pDecoder, dropped.message);
            }
        }
        m_rcvQueue.push_back(RcvNode{message, info});
        m_rcvBytes += message->length;
        // A run that is under way delivers this message too: only an idle channel wakes a worker.
        if (!m_receiving || m_deliveryRuns >= m_threadsPerChannel) return 0;
        ++m_deliveryRuns;
    }
    // Posted with no channel lock held, so the worker never starts only to wait for one.
    int posted = m_pDeliveryQueue->Task(this, false);
    // -3: the queue is full, and a waiting task will deliver this message too.
    if (posted == 0 || posted == -3) return 0;
    {
        ZVAutoMutex guard(m_rcvLock);
        --m_deliveryRuns;
        m_receiving = false;
    }
    ReportFailure("已经关闭");
    return -1;
}

void CTCPChannel::Deliver(void* task, void* user) {
    CTCPChannel* channel = static_cast<CTCPChannel*>(user);
    CChannelHolder* self = channel->m_pSelf;
    // Held for the whole run: the callback may shut the channel down or drop the last owner.
    if (!self->TryAddRef()) return;
    // Runs nest when Close drains the queue on a worker; restore the outer run's mark.
    ZVRefThreadPool* outer = SetDeliveringPool(channel->m_pStack->Get()->pool);
    CommonStackMessage* delivered = nullptr;
    while (channel->m_open.load(std::memory_order_acquire)) {
        RcvNode node;
        {
            ZVAutoMutex guard(channel->m_rcvLock);
            if (delivered) channel->m_pDecoder->FreeMessage(channel->m_pDecoder, delivered);
            delivered = nullptr;
            if (channel->m_rcvQueue.empty()) {
                // The run ends under the lock that ReceiveStep posts under: a message queued
                // after this point posts a run of its own.
                --channel->m_deliveryRuns;
                break;
            }
            node = channel->m_rcvQueue.front();
            channel->m_rcvQueue.pop_front();
            channel->m_rcvBytes -= node.message->length;
        }
        if (channel->m_msgCallback)
            channel->m_msgCallback(channel->GetHandle(), &node.info, node.message, channel->m_msgUser);
        delivered = node.message;
    }
    if (delivered) {
        ZVAutoMutex guard(channel->m_rcvLock);
        channel->m_pDecoder->FreeMessage(channel->m_pDecoder, delivered);
    }
    self->Release();
    SetDeliveringPool(outer);
}

int CTCPChannel::StartRcvMsg() {
    ZVRefThreadPool* pool = m_pStack->Get()->pool;
    int bound = m_pDeliveryQueue->Init(pool, &CTCPChannel::Deliver, nullptr, this);
    bool receiving;
    bool open;
    {
        ZVAutoMutex guard(m_rcvLock);
        // Read before the first run is posted: a callback of that run may shut the channel down
        // before this call returns, and the call still started delivery.
        open = m_open.load(std::memory_order_acquire);
        if (bound == 0) {
            m_receiving = true;
            // Messages that arrived before delivery was bound go out now, in order.
            if (!m_rcvQueue.empty() && m_deliveryRuns < m_threadsPerChannel) {
                ++m_deliveryRuns;
                if (m_pDeliveryQueue->Task(this, false) != 0) --m_deliveryRuns;
            }
        }
        receiving = m_receiving;
    }
    return bound == 0 && receiving && open ? 0 : -8;
}

int CTCPChannel::Close() {
    m_open.store(false, std::memory_order_release);
    // Runs still in progress on other workers are waited for, up to the bound; one on this worker
    // is not.
    StopDelivery(true, kStopWaitMs);
    {
        ZVAutoMutex guard(m_sendLock);
        DetachConnection(true);
    }
    ChannelHandle handle = m_handle.exchange(0, std::memory_order_acq_rel);
    if (handle != 0) CChannelTable::Instance().Free(handle);
    return 0;
}

void CTCPChannel::OnClosed() {
    m_open.store(false, std::memory_order_release);
    StopDelivery(false, kStopWaitMs);
    ZVAutoMutex guard(m_sendLock);
    DetachConnection(true);
}

bool CTCPChannel::IsConnect() {
    if (!m_open.load(std::memory_order_acquire)) return false;
    ZVAutoMutex guard(m_sendLock);
    return m_pConnection && m_pConnection->IsConnected();
}

}  // namespace CMM
