/*
 * Sends requests on the command connection and pairs them with replies that reach the reply table
 * through StoreReply. Most exchanges build a packet on the stack and pass it to Exchange, which
 * sends, waits and checks the reply's length; TransConfig does these steps itself because its
 * reply length varies. The channel lock covers the connection pointer and the sending, but not the
 * wait, so other threads can send or report the connection's end meanwhile. The reply must be
 * stored by another thread than the waiting one.
 */
#include "CJyrhLink.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "net/NetService.h"

namespace {

// The link whose connection this thread is delivering, or null; WaitReply compares it with itself.
thread_local const CJyrhLink* t_delivering = nullptr;

}  // namespace

CJyrhLink::DeliveryScope::DeliveryScope(const CJyrhLink& link) : m_pOuter(t_delivering) {
    t_delivering = &link;
}

// Puts back the outer link rather than null, so that a nested scope does not remove the mark of
// the one around it.
CJyrhLink::DeliveryScope::~DeliveryScope() {
    t_delivering = m_pOuter;
}

// Pointer and ended mark change under one lock, so a late end report for the previous connection
// cannot mark the new one.
void CJyrhLink::SetChannel(NetServiceLib::ISocketChannel* channel) {
    std::lock_guard<std::mutex> guard(m_channelLock);
    m_pChannel = channel;
    m_bEnded = false;
}

void CJyrhLink::ChannelEnded(NetServiceLib::ISocketChannel* channel) {
    {
        std::lock_guard<std::mutex> guard(m_channelLock);
        if (!channel || channel != m_pChannel) return;
        m_bEnded = true;
    }
    // Woken after the mark is set, since the waiters test that mark to decide whether to give up.
    WakeWaiters();
}

NetServiceLib::ISocketChannel* CJyrhLink::Channel() {
    std::lock_guard<std::mutex> guard(m_channelLock);
    return m_pChannel;
}

NetServiceLib::ISocketChannel* CJyrhLink::TakeChannel() {
    std::lock_guard<std::mutex> guard(m_channelLock);
    NetServiceLib::ISocketChannel* channel = m_pChannel;
    m_pChannel = nullptr;
    m_bEnded = false;
    return channel;
}

// The link keeps the pointers and reads the flags during waits, so both must stay alive as long as
// a wait may look at them. Current waits are woken to test the new flags.
void CJyrhLink::SetEndFlags(const std::atomic<int>* sessionClosed, const std::atomic<int>* managerStopped) {
    m_pSessionClosed = sessionClosed;
    m_pManagerStopped = managerStopped;
    WakeWaiters();
}

int CJyrhLink::SendChunked(int length, const char* packet) {
    // Held over all pieces: two requests cannot mix their bytes on the connection, and TakeChannel
    // cannot remove it between pieces. With pieces of 8000 bytes, 20000 bytes go out as 8000, 8000
    // and 4000.
    std::lock_guard<std::mutex> guard(m_channelLock);
    if (!m_pChannel) return JYRH_ERR_NO_CONNECTION;
    int result = 0;
    for (int at = 0; at < length; at += kJyrhSendPiece)
        result = m_pChannel->Send(packet + at, std::min<int>(kJyrhSendPiece, length - at));
    return result;
}

int CJyrhLink::WaitReply(int code, char* buffer, int size) {
    if (t_delivering == this) return JYRH_ERR_TIMEOUT;
    const int got = m_replies.Wait(code, buffer, size, m_nReplyTimeoutMs, [this] {
        // Each pointer is loaded once, so the null test and the read use the same one even if
        // SetEndFlags changes it in between.
        const std::atomic<int>* closed = m_pSessionClosed;
        const std::atomic<int>* stopped = m_pManagerStopped;
        return (closed && *closed) || (stopped && *stopped) || m_bEnded;
    });
    // The reply cannot come any more: said as such, not as a device that did not answer.
    if (got == JYRH_ERR_TIMEOUT && m_bEnded) return JYRH_ERR_NO_CONNECTION;
    // Other results pass unchanged, so a reply that was obtained counts even if the connection has
    // ended since.
    return got;
}

// The awaited code comes from the code word at offset 8 of the packet, so it follows whatever the
// builder wrote: a request of code 2000 awaits 3000. The reply buffer must hold kJyrhReplyWaitSize
// bytes however short the expected reply is.
int CJyrhLink::Exchange(const char* packet, int length, int replyLength, char* reply) {
    const int sent = SendChunked(length, packet);
    // A network-service code (positive) is a failed send too: no reply comes to a request that
    // did not go out.
    if (sent != 0) return sent < 0 ? sent : JYRH_ERR_NO_CONNECTION;
    const int got =
        WaitReply(static_cast<int>(JyrhReplyCode(JyrhReadU32(packet + 8))), reply, kJyrhReplyWaitSize);
    if (got <= 0) return got;
    if (got != replyLength) return JYRH_ERR_REPLY_LENGTH;
    return JyrhReadI32(reply + 12);
}

int CJyrhLink::SendLogin(const NET_DEVICE_LOGIN_INFO& info, uint32_t receiveTimeoutMs,
                         JyrhLoginResult* result, NET_DEVICE_INFO* deviceInfo) {
    const time_t now = time(nullptr);
    tm local{};
    // Fills a tm of its own; localtime could share one static result between sessions logging in
    // at the same time.
    localtime_r(&now, &local);
    char packet[kJyrhLoginSize];
    JyrhBuildLogin(info, receiveTimeoutMs, local, packet);
    char reply[kJyrhReplyWaitSize];
    const int status = Exchange(packet, kJyrhLoginSize, kJyrhLoginReplySize, reply);
    // The request holds the password: it goes no further than the connection.
    memset(packet, 0, sizeof packet);
    // On failure result and deviceInfo are left as the caller had them.
    if (status != 0) return status;
    return JyrhReadLoginReply(reply, kJyrhLoginReplySize, result, deviceInfo);
}

// A result of 0 says only that the bytes were handed to the connection, not that the device
// answered.
int CJyrhLink::SendHeartbeat() {
    char packet[kJyrhHeaderSize];
    JyrhBuildHeartbeat(packet);
    return SendChunked(kJyrhHeaderSize, packet);
}

int CJyrhLink::StreamSwitch(int channel, bool on) {
    char packet[kJyrhStreamSize];
    JyrhBuildStream(channel, on, packet);
    char reply[kJyrhReplyWaitSize];
    return Exchange(packet, kJyrhStreamSize, kJyrhStreamReplySize, reply);
}

int CJyrhLink::TalkSwitch(bool on) {
    char packet[kJyrhTalkSize];
    JyrhBuildTalk(on, packet);
    char reply[kJyrhReplyWaitSize];
    return Exchange(packet, kJyrhTalkSize, kJyrhTalkReplySize, reply);
}

int CJyrhLink::RecordSwitch(bool start, const uint8_t query[kJyrhRecordQuerySize], uint32_t* first,
                            uint32_t* second) {
    char packet[kJyrhRecordSize];
    JyrhBuildRecord(start, query, packet);
    char reply[kJyrhReplyWaitSize];
    const int status = Exchange(packet, kJyrhRecordSize, kJyrhRecordReplySize, reply);
    // The two words behind the status are read only when it is 0; otherwise the outputs keep their
    // old values.
    if (status == 0) {
        if (first) *first = JyrhReadU32(reply + 16);
        if (second) *second = JyrhReadU32(reply + 20);
    }
    return status;
}

int CJyrhLink::UpgradeStart(uint32_t word1, uint32_t word2, uint32_t* value) {
    char packet[kJyrhUpgradeStartSize];
    JyrhBuildUpgradeStart(word1, word2, packet);
    char reply[kJyrhReplyWaitSize];
    const int status = Exchange(packet, kJyrhUpgradeStartSize, kJyrhUpgradeStartReplySize, reply);
    if (status == 0 && value) *value = JyrhReadU32(reply + 24);
    return status;
}

int CJyrhLink::UpgradeData(uint32_t tag, const char* data, int length) {
    char packet[kJyrhUpgradeDataHeaderSize + kJyrhUpgradePiece];
    int at = 0;
    // The test comes last so that a length of 0 still sends its one empty piece; 3000 bytes go out
    // as 1400, 1400 and 200.
    do {
        const int piece = std::min<int>(kJyrhUpgradePiece, std::max(0, length - at));
        const int total = JyrhBuildUpgradeData(tag, data ? data + at : nullptr, piece, packet);
        SendChunked(total, packet);
        at += piece;
    } while (at < length);
    return 0;
}

int CJyrhLink::GetSysLog(const uint8_t query[kJyrhSyslogQuerySize]) {
    char packet[kJyrhSyslogSize];
    JyrhBuildSyslog(query, packet);
    return SendChunked(kJyrhSyslogSize, packet);
}

int CJyrhLink::TransConfig(uint32_t code, const char* request, int total, char* reply, int replySize,
                           int* replyLength) {
    // A request shorter than the header is refused because the copy below takes total less the
    // header size, which would turn negative and become huge as a size_t.
    if (total > kJyrhExchangeSize || (request && total > 0 && total < kJyrhHeaderSize))
        return JYRH_ERR_BAD_ARGUMENTS;
    // One zeroed block serves the request and then the reply, which overwrites it.
    std::unique_ptr<char[]> exchange(new (std::nothrow) char[kJyrhExchangeSize]());
    if (!exchange) return JYRH_ERR_BAD_ARGUMENTS;
    char* buffer = exchange.get();
    int length = kJyrhHeaderSize;
    if (request && total > 0) {
        length = total;
        // The header bytes of the caller's request are skipped: a fresh header with the real
        // length and code is written instead.
        memcpy(buffer + kJyrhHeaderSize, request + kJyrhHeaderSize,
               static_cast<size_t>(total - kJyrhHeaderSize));
    }
    JyrhWriteHeader(buffer, static_cast<uint32_t>(length), code);
    const int sent = SendChunked(length, buffer);
    if (sent != 0) return sent < 0 ? sent : JYRH_ERR_NO_CONNECTION;
    if (replySize < 0) return 0;
    const int got = WaitReply(static_cast<int>(JyrhReplyCode(code)), buffer, kJyrhExchangeSize);
    if (got <= 0) return got;
    // The status word must be there to be read.
    if (got < kJyrhHeaderSize + 4 || static_cast<uint32_t>(got) != JyrhReadU32(buffer + 4))
        return JYRH_ERR_REPLY_LENGTH;
    // A reply of 180 bytes for a size of 100 is refused whole, not cut, and replyLength stays
    // untouched.
    if (replySize > 0 && replySize < got) return JYRH_ERR_REPLY_BUFFER;
    const int status = JyrhReadI32(buffer + 12);
    if (status < 0) {
        if (replyLength) *replyLength = 0;
        return status;
    }
    // Set even when nothing is copied, so a size of 0 lets the caller learn the reply's length.
    if (replyLength) *replyLength = got;
    // Copied only into a buffer of a size given: a size of 0 says nothing about its room.
    if (reply && replySize > 0) memcpy(reply, buffer, static_cast<size_t>(got));
    return status;
}
