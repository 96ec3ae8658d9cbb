#pragma once
// The command side of a JYRH session: sending on the command connection in pieces, the reply
// table, and the request/reply exchanges. A session owns one and gives it its connection, its
// reply time-out and the flags that end waits (session closed, manager stopped).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Camlink.h"
#include "CReplyTable.h"
#include "JyrhPackets.h"

namespace NetServiceLib {
class ISocketChannel;
}

class CJyrhLink {
public:
    enum { kDefaultReplyTimeoutMs = 10000 };

    void SetChannel(NetServiceLib::ISocketChannel* channel);
    NetServiceLib::ISocketChannel* Channel();
    // Drops the connection and hands it to the caller, once a send in progress on it has ended.
    NetServiceLib::ISocketChannel* TakeChannel();
    void SetReplyTimeoutMs(int milliseconds) { m_nReplyTimeoutMs = milliseconds; }
    // Waits end with -302 as soon as either flag is non-zero. Null: not watched.
    void SetEndFlags(const std::atomic<int>* sessionClosed, const std::atomic<int>* managerStopped);
    // Lets current waits look at the flags at once.
    void WakeWaiters() { m_replies.WakeAll(); }
    // The connection ended (the peer closed or reset it): a wait on it fails at once, and so
    // does every later one until another connection is set. Ignored for any other connection.
    void ChannelEnded(NetServiceLib::ISocketChannel* channel);

    // In pieces of at most 8000 bytes; a failed piece does not stop the next ones. The result of
    // the last piece (0 or a network-service code), or -1 without a connection (nothing sent).
    int SendChunked(int length, const char* packet);
    void StoreReply(int length, int code, const char* packet) { m_replies.Store(length, code, packet); }
    // -302 at once on the thread that delivers the connection: its reply cannot arrive before
    // that delivery returns; -1 (JYRH_ERR_NO_CONNECTION) as soon as the connection has ended.
    int WaitReply(int code, char* buffer, int size);

    // Marks the calling thread as the one delivering the link's connection, for its life.
    class DeliveryScope {
    public:
        explicit DeliveryScope(const CJyrhLink& link);
        ~DeliveryScope();
        DeliveryScope(const DeliveryScope&) = delete;
        DeliveryScope& operator=(const DeliveryScope&) = delete;

    private:
        const CJyrhLink* m_pOuter;
    };
    CReplyTable& Replies() { return m_replies; }

    // The exchanges: a negative error, or the device's status (0 done). The password is never
    // logged.
    int SendLogin(const NET_DEVICE_LOGIN_INFO& info, uint32_t receiveTimeoutMs, JyrhLoginResult* result,
                  NET_DEVICE_INFO* deviceInfo);
    int SendHeartbeat();
    int StreamSwitch(int channel, bool on);
    // Talk: a status of 0 or more is done.
    int TalkSwitch(bool on);
    int RecordSwitch(bool start, const uint8_t query[kJyrhRecordQuerySize], uint32_t* first,
                     uint32_t* second);
    int UpgradeStart(uint32_t word1, uint32_t word2, uint32_t* value);
    // Pieces of 1400 bytes and a shorter last one; no data sends one empty piece. 0.
    int UpgradeData(uint32_t tag, const char* data, int length);
    // No reply awaited. 0, or the send's result when it failed.
    int GetSysLog(const uint8_t query[kJyrhSyslogQuerySize]);
    // The generic exchange: request (total bytes, header included; null or 0 sends the header
    // alone), reply buffer and size (negative: no reply wanted), out reply length.
    int TransConfig(uint32_t code, const char* request, int total, char* reply, int replySize,
                    int* replyLength);

private:
    // Sends and waits for code + 1000 into a 1024-byte buffer; a reply of another length than
    // replyLength gives -306. Returns the status read at offset 12, or the error; a send that
    // failed (a network-service code) gives -1 at once.
    int Exchange(const char* packet, int length, int replyLength, char* reply);

    std::mutex m_channelLock;
    NetServiceLib::ISocketChannel* m_pChannel = nullptr;
    std::atomic<bool> m_bEnded{false};  // m_pChannel has ended
    std::atomic<int> m_nReplyTimeoutMs{kDefaultReplyTimeoutMs};
    std::atomic<const std::atomic<int>*> m_pSessionClosed{nullptr};
    std::atomic<const std::atomic<int>*> m_pManagerStopped{nullptr};
    CReplyTable m_replies;
};
