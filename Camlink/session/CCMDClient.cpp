/*
 * Keeps a dialled camera session alive over two connections, one for commands and one for media
 * that stays open while references to it are held. Login dials, sends the login record and saves
 * the session key that every media bind then carries. DealCMD sorts command packets by message
 * code, while InputMediaData feeds a receiver whose sink passes on the media packets.
 * MaintainDeviceOnline tests both connections for silence and leaves a lost link to Recover, which
 * logs in again and restarts the requested streams. Where both media locks are needed, m_mediaLock
 * is taken before m_mediaChannelLock.
 */
#include "CCMDClient.h"

#include <cstring>

#include "CServer.h"
#include "CamlinkError.h"
#include "CamlinkLog.h"
#include "ZVWin32.h"
#include "jyrh/JyrhPackets.h"

namespace {

// Login results after which the device is not dialled again.
bool FinalLoginStatus(int status) {
    // Recover closes the session on these; after any other failure it leaves m_nReconnecting at 1,
    // so that the next check dials again.
    return status == -32 || status == -4 || status == -3;
}

int ThreadId() {
    return static_cast<int>(GetCurrentThreadId());
}

}  // namespace

CCMDClient::CCMDClient(CServer* server) : CClient(server) {}

CCMDClient::~CCMDClient() {
    // The manager closed the connections before deleting the session (Logout or Stop).
    m_mediaReceiver.Free();
    // A plain memset just before the object ends could be optimised away; explicit_bzero is not.
    explicit_bzero(m_loginInfo.password, sizeof m_loginInfo.password);
}

void CCMDClient::Address(char address[kAddressText], int* port) {
    std::lock_guard<std::mutex> guard(m_infoLock);
    // Copies the whole field, so kAddressText must not be smaller than it. The last byte is then
    // forced to zero, which ends the string even when the field is full.
    memcpy(address, m_loginInfo.address, sizeof m_loginInfo.address);
    address[kAddressText - 1] = '\0';
    *port = m_loginInfo.port;
}

int CCMDClient::IsOnline() {
    // The flag alone is not enough: it stays 1 while a camera is merely silent, until a check
    // notices.
    return m_nLoggedIn && !ReceptionTimedOut(m_nLastCmdRecv) ? 1 : 0;
}

void CCMDClient::TouchReception() {
    m_nLastCmdRecv = Now();
    m_nLastMediaRecv = Now();
}

bool CCMDClient::IsMediaChannel(NetServiceLib::ISocketChannel* channel) {
    std::lock_guard<std::mutex> guard(m_mediaChannelLock);
    // m_pMedia is null while there is no media connection, so without the first test a null
    // channel would count as a match.
    return channel && channel == m_pMedia;
}

bool CCMDClient::HasMediaConnection() {
    std::lock_guard<std::mutex> guard(m_mediaChannelLock);
    return m_pMedia != nullptr;
}

bool CCMDClient::HoldsPassword() {
    std::lock_guard<std::mutex> guard(m_infoLock);
    // Looks at every byte, not just the first, so a password that was only partly wiped still
    // counts as held.
    for (char c : m_loginInfo.password)
        if (c) return true;
    return false;
}

int CCMDClient::MediaReferences() {
    std::lock_guard<std::mutex> guard(m_mediaLock);
    return m_nMediaReferences;
}

// ---- login ---------------------------------------------------------------------------------

int CCMDClient::Login(const NET_DEVICE_LOGIN_INFO* info, NET_DEVICE_INFO* deviceInfo,
                      DeviceMsgCallBack message, void* messageUser, SessionStatusCallBack status,
                      void* statusUser) {
    std::lock_guard<std::mutex> login(m_loginLock);
    NET_DEVICE_LOGIN_INFO record;
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        // Recover passes null here to log in again with the record of the earlier login.
        if (info) m_loginInfo = *info;
        // Works on a copy so that m_infoLock is not held through the dial and the wait for the
        // reply; Address and Logout need that lock too.
        record = m_loginInfo;
    }
    StoreCallbacks(message, messageUser, status, statusUser);
    EmptyCommandBuffer();
    char address[kAddressText];
    int port = 0;
    Address(address, &port);
    // A connection a failed login left open goes before a new one is made.
    if (NetServiceLib::ISocketChannel* old = m_link.TakeChannel()) old->CloseNoWait();
    CAMLINK_LOG(" (%s %d) %s:%d ip=%s:port=%d", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__, address,
                port);
    NetServiceLib::ISocketChannel* channel = nullptr;
    const int connected = m_pServer->Connect(address, static_cast<uint16_t>(port), &channel);
    if (connected != NetServiceLib::NET_OK) {
        CAMLINK_LOG(" (%s %d) %s:%d ip=%s:port=%d", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__, address,
                    port);
        CamlinkSetLastError(CAMLINK_ERR_CONNECT);
        return connected;
    }
    m_nLastCmdRecv = Now();
    // The server's event handler finds the session by this id, so it must be set before the login
    // reply can be routed here.
    channel->SetUserId(m_nSlot);
    m_link.SetChannel(channel);
    // Tested after SetChannel on purpose. Logout sets m_nClosed before it takes the channel, so
    // either Logout finds the new connection or this test sees the flag. TakeChannel gives null
    // when Logout got there first.
    if (m_nClosed) {
        // Logged out while connecting: the new connection goes with the session.
        if (NetServiceLib::ISocketChannel* late = m_link.TakeChannel()) late->CloseNoWait();
        return JYRH_ERR_TIMEOUT;
    }
    JyrhLoginResult reply;
    const int result =
        Link().SendLogin(record, static_cast<uint32_t>(m_pServer->ReceiveTimeoutMs()), &reply, deviceInfo);
    explicit_bzero(&record, sizeof record);
    if (result != 0) {
        CamlinkSetLastError(result);
        return result;
    }
    m_nSessionKey = reply.sessionKey;
    m_nIspModel = reply.ispModel ? 1 : 0;
    // Set last, so that a check which sees the session logged in also finds the session key in
    // place for the media bind.
    m_nLoggedIn = 1;
    return 0;
}

void CCMDClient::Disconnect() {
    m_nLastCmdRecv = 0;
    m_nLoggedIn = 0;
    // Closing does not wait for a delivery on the connection: the slot's guard keeps the
    // session for a delivery still under way, and that delivery may be the caller.
    if (NetServiceLib::ISocketChannel* channel = m_link.TakeChannel()) channel->CloseNoWait();
    // The mutex is not recursive, so Disconnect must not be called with m_mediaLock held.
    std::lock_guard<std::mutex> media(m_mediaLock);
    CloseMediaLocked();
}

int CCMDClient::Logout() {
    // Set before anything is closed: a Login or MediaConnect still dialling tests it afterwards
    // and drops its new connection.
    m_nClosed = 1;
    m_link.WakeWaiters();
    Disconnect();
    EndDeliveries();
    // Closed for good: the password kept for reconnection goes.
    std::lock_guard<std::mutex> guard(m_infoLock);
    explicit_bzero(m_loginInfo.password, sizeof m_loginInfo.password);
    return 0;
}

// Unlike Disconnect, this leaves m_nLoggedIn alone: MaintainDeviceOnline returns -1 at once for a
// session that is neither logged in nor reconnecting, and would never get as far as dialling.
void CCMDClient::ReleaseConnections() {
    // Stays logged in: a started manager's check dials again when it is set to reconnect.
    m_nLastCmdRecv = 0;
    if (NetServiceLib::ISocketChannel* channel = m_link.TakeChannel()) channel->CloseNoWait();
    {
        std::lock_guard<std::mutex> media(m_mediaLock);
        CloseMediaLocked();
    }
    CloseCapture();
    ClosePlayers();
}

// ---- media ---------------------------------------------------------------------------------

void CCMDClient::CloseMediaLocked() {
    // The caller holds m_mediaLock. The count rises even when no connection is open, because a
    // dial may be under way: one that began at epoch 4 and finds 5 on its return discards its
    // channel.
    ++m_nMediaEpoch;
    NetServiceLib::ISocketChannel* channel;
    {
        std::lock_guard<std::mutex> guard(m_mediaChannelLock);
        channel = m_pMedia;
        // Cleared before the close, so that IsMediaChannel no longer accepts late data from the
        // old channel. The close itself runs outside the inner lock and does not hold up receiving
        // threads.
        m_pMedia = nullptr;
    }
    if (channel) channel->CloseNoWait();
    m_nLastMediaRecv = 0;
}

int CCMDClient::SendMediaPacket(const char* packet, int length) {
    // Held through the send, so that CloseMediaLocked cannot take the channel away while it is in
    // use.
    std::lock_guard<std::mutex> guard(m_mediaChannelLock);
    if (!m_pMedia) return JYRH_ERR_NO_CONNECTION;
    return m_pMedia->Send(packet, length);
}

int CCMDClient::SendMediaBind() {
    char packet[kJyrhMediaBindSize];
    JyrhBuildMediaBind(m_nSessionKey, packet);
    return SendMediaPacket(packet, kJyrhMediaBindSize);
}

int CCMDClient::MediaConnect(bool on) {
    std::unique_lock<std::mutex> guard(m_mediaLock);
    if (!on) {
        // With two holders the first switch-off leaves 1 and the connection open; the second
        // reaches 0 and closes it. A surplus switch-off gives -1, which is set back to 0 below so
        // that the next switch-on counts correctly.
        if (--m_nMediaReferences <= 0) {
            CloseMediaLocked();
            m_mediaReceiver.Free();
            m_nMediaReferences = 0;
        }
        return 0;
    }
    if (HasMediaConnection()) {
        ++m_nMediaReferences;
        return 0;
    }
    if (m_nMediaReferences != 0) OutputDebugStringA("MediaConnect add ref is error !\r\n");
    m_mediaReceiver.Allocate();
    char address[kAddressText];
    int port = 0;
    Address(address, &port);
    CAMLINK_LOG(" (%s %d) %s:%d ip=%s:port=%d", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__, address,
                port + 1);
    // Dialled without the lock: a callback delivering the old media connection may take it.
    const uint32_t epoch = m_nMediaEpoch;
    guard.unlock();
    NetServiceLib::ISocketChannel* channel = nullptr;
    const int connected = m_pServer->Connect(address, static_cast<uint16_t>(port + 1), &channel);
    guard.lock();
    if (connected != NetServiceLib::NET_OK) {
        CAMLINK_LOG(" (%s %d) %s:%d ip=%s:port=%d", __FUNCTION__, __LINE__, __FUNCTION__, __LINE__, address,
                    port + 1);
        CamlinkSetLastError(CAMLINK_ERR_CONNECT);
        return connected;
    }
    // CloseMediaLocked may have run while the lock was released; keeping this channel would undo
    // that close.
    if (m_nClosed || epoch != m_nMediaEpoch) {
        // Logged out or disconnected while dialling.
        channel->CloseNoWait();
        return JYRH_ERR_NO_CONNECTION;
    }
    if (HasMediaConnection()) {
        // Another switch-on dialled first.
        channel->CloseNoWait();
        ++m_nMediaReferences;
        return 0;
    }
    // CloseMediaLocked leaves this at 0, so the clock is restarted before the channel is published
    // and a check can measure its silence.
    m_nLastMediaRecv = Now();
    channel->SetUserId(m_nSlot);
    {
        std::lock_guard<std::mutex> media(m_mediaChannelLock);
        m_pMedia = channel;
    }
    // The result is not needed here: each check that finds the command link in order sends the
    // bind again.
    SendMediaBind();
    // Set to 1, not raised, because Disconnect keeps the old count. If 3 were held when the link
    // broke, the first switch-on makes it 1 and two more bring it back to 3.
    m_nMediaReferences = 1;
    return 0;
}

void CCMDClient::InputMediaData(const char* data, int length) {
    // Comes before the test of the data, so even an empty delivery counts as a sign of life.
    m_nLastMediaRecv = Now();
    if (!data || length <= 0) return;
    // On false the loss is only logged, as an overflow of the media receive buffer; the connection
    // stays open.
    if (!m_mediaReceiver.Input(data, static_cast<size_t>(length), &m_mediaSink, true)) {
        char address[kAddressText];
        int port = 0;
        Address(address, &port);
        CAMLINK_LOG(" (%s %d) ip=%s:port=%d####媒体接收缓冲区溢出 ！", __FUNCTION__, __LINE__, address,
                    port + 1);
    }
}

void CCMDClient::MediaSink::OnJyrhPacket(const char* packet, uint32_t length) {
    // The message code is at byte 8 of the packet. Other messages on the media connection are
    // dropped.
    if (JyrhReadU32(packet + 8) == JYRH_MSG_MEDIA) m_pSession->DealCMD_PostMonData_3002(packet, length);
}

// ---- command connection --------------------------------------------------------------------

void CCMDClient::DealCMD(const char* packet, uint32_t length) {
    const uint32_t code = JyrhReadU32(packet + 8);
    if (code >= JYRH_MSG_POST_FIRST && code <= JYRH_MSG_POST_LAST) {
        DealPostMsg(packet, length);
        return;
    }
    switch (code) {
        case JYRH_MSG_SYSLOG_DATA:
            DealSysLog(packet, length);
            return;
        case JYRH_MSG_STATUS:
            DealStatus(packet, length);
            return;
        case JYRH_MSG_RECORD_LIST:
            // A list shorter than the minimum is dropped before DealRecordList sees it.
            if (length >= static_cast<uint32_t>(kJyrhRecordListMinSize)) DealRecordList(packet, length);
            return;
        case JYRH_MSG_EVENT:
            DealDeviceEvent(packet, length);
            return;
        case JYRH_MSG_POST:
            DealPostMsg(packet, length);
            return;
        default:
            // Media (3002) belongs to the media connection: here it is ignored.
            if (JyrhIsStoredReply(code, true))
                m_link.StoreReply(static_cast<int>(length), static_cast<int>(code), packet);
            return;
    }
}

// ---- connection checks ---------------------------------------------------------------------

int CCMDClient::MaintainDeviceOnline() {
    // After a failed redial m_nLoggedIn is 0, and m_nReconnecting alone lets the next check
    // through to Recover.
    if (m_nClosed || (!m_nLoggedIn && !m_nReconnecting)) return -1;
    char address[kAddressText];
    int port = 0;
    Address(address, &port);
    if (!m_nReconnecting) {
        if (SendHeartbeat() != 0) {
            CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 连接检查不通过,命令心跳包发送失败 ！",
                        __FUNCTION__, __LINE__, ThreadId(), m_nSlot, address, port);
        } else if (ReceptionTimedOut(m_nLastCmdRecv)) {
            CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 连接检查不通过,命令数据接收超时 ！",
                        __FUNCTION__, __LINE__, ThreadId(), m_nSlot, address, port);
        } else {
            if (!HasMediaConnection()) return 0;
            SendMediaBind();
            // Asked again because the media connection may have been switched off during the bind;
            // its reception time is then 0 and says nothing about the link.
            if (!HasMediaConnection()) return 0;
            if (!ReceptionTimedOut(m_nLastMediaRecv)) return 0;
            CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 连接检查不通过,媒体数据接收超时 ！",
                        __FUNCTION__, __LINE__, ThreadId(), m_nSlot, address, port);
        }
    }
    return Recover(address, port);
}

int CCMDClient::Recover(const char* address, int port) {
    // A close from a callback on another thread does not wait for this check: a session its
    // caller closed reports nothing more.
    const Callbacks callbacks = CallbacksNow();
    // The limit of 3 is tested before and after the increment. Failed attempts in a row report
    // lost and failed at counts 0 and 1, only lost at count 2, and nothing from then on.
    if (callbacks.status && m_nOutageEvents < kMaxOutageEvents && !CallerClosed())
        callbacks.status(DeviceHandle(), NET_STATUS_LINK_LOST, 0, callbacks.statusUser);
    ++m_nOutageEvents;
    // Without reconnection both flags end at 0, so later checks return -1 until a new login
    // succeeds.
    if (m_pServer->Reconnect() < 1) {
        m_nLoggedIn = 0;
        m_nReconnecting = 0;
        return 0;
    }
    // The status callback above may have closed the session, so this is tested again before
    // anything is dialled.
    if (m_nClosed || Ending()) return -1;
    CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 开始重连 ！", __FUNCTION__, __LINE__,
                ThreadId(), m_nSlot, address, port);
    Disconnect();
    if (m_nClosed) return -1;
    const int login = Login(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (login != 0) {
        CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 重连失败errno=%d", __FUNCTION__, __LINE__,
                    ThreadId(), m_nSlot, address, port, login);
        if (callbacks.status && m_nOutageEvents < kMaxOutageEvents && !Ending() && !CallerClosed())
            callbacks.status(DeviceHandle(), NET_STATUS_RECONNECT_FAILED, 0, callbacks.statusUser);
        if (FinalLoginStatus(login)) {
            // Refused for good: the connection the refusal came on goes too.
            m_nClosed = 1;
            m_nReconnecting = 0;
            Disconnect();
            return 0;
        }
        m_nReconnecting = 1;
        return -1;
    }
    CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 重连成功 ！", __FUNCTION__, __LINE__,
                ThreadId(), m_nSlot, address, port);
    if (callbacks.status && !Ending() && !CallerClosed()) {
        callbacks.status(DeviceHandle(), NET_STATUS_RECONNECTED, 0, callbacks.statusUser);
        // Starts a new allowance of events for the next outage, but only once the reconnection has
        // been reported.
        m_nOutageEvents = 0;
    }
    if (m_nClosed || Ending()) return -1;
    for (int channel = 0; channel < kChannels; ++channel) {
        if (!ChannelRequested(channel)) continue;
        if (Ending()) return -1;
        if (StreamSwitch(channel, true) != 0) {
            CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 重起%d码流失败 ！", __FUNCTION__,
                        __LINE__, ThreadId(), m_nSlot, address, port, channel);
            // The next check skips the heartbeat and runs the whole recovery again, new login
            // included, although this login succeeded.
            m_nReconnecting = 1;
            return -1;
        }
        // Stopped meanwhile: a stopped stream stays stopped.
        if (!ChannelRequested(channel)) {
            StreamSwitch(channel, false);
            continue;
        }
        // Its player went with the connections (NET_Cleanup): the window gets one again.
        ReopenPlayer(channel);
        CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 重起%d码流成功 ！", __FUNCTION__, __LINE__,
                    ThreadId(), m_nSlot, address, port, channel);
    }
    CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,ip=%s,port=%d) 连接及所有请求的码流都重建成功 ！",
                __FUNCTION__, __LINE__, ThreadId(), m_nSlot, address, port);
    // Reached only when no requested stream failed to restart; from here on checks go back to
    // heartbeats and time-outs.
    m_nReconnecting = 0;
    return 0;
}
