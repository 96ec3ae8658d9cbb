#include "CCMDClient4G.h"

#include <cstring>
#include <new>

#include "CRefusalLog.h"
#include "CamlinkLog.h"
#include "ZVWin32.h"
#include "jyrh/JyrhPackets.h"

CCMDClient4G::CCMDClient4G(CServer* server, I4GManager* manager) : CClient(server), m_pManager(manager) {}

CCMDClient4G::~CCMDClient4G() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_queue.clear();
    m_nQueuedBytes = 0;
}

void CCMDClient4G::Attach(NetServiceLib::ISocketChannel* channel, const char* peer) {
    // A new session no one else uses yet; the connection lock is not taken under the channel's
    // receive lock, which closing the connection takes under the connection lock.
    {
        std::lock_guard<std::mutex> guard(m_peerLock);
        m_peer = peer ? peer : "";
    }
    m_nAttached = Now();
    m_link.SetChannel(channel);
    m_nLastCmdRecv = Now();
}

bool CCMDClient4G::ConnectedFrom(const char* peer) {
    if (!peer || !HasConnection()) return false;
    std::lock_guard<std::mutex> guard(m_peerLock);
    return m_peer == peer;
}

int CCMDClient4G::IsOnline() {
    return !m_nClosed && !ReceptionTimedOut(m_nLastCmdRecv) ? 1 : 0;
}

bool CCMDClient4G::IsLive() {
    return HasConnection() && IsOnline();
}

int CCMDClient4G::Login(const NET_DEVICE_LOGIN_INFO*, NET_DEVICE_INFO*, DeviceMsgCallBack message,
                        void* messageUser, SessionStatusCallBack status, void* statusUser) {
    std::lock_guard<std::mutex> guard(m_connectionLock);
    // The login record of a registered camera is not used.
    StoreCallbacks(message, messageUser, status, statusUser);
    m_nClosed = 0;
    return 0;
}

void CCMDClient4G::DropConnectionLocked() {
    m_nLastCmdRecv = 0;
    if (NetServiceLib::ISocketChannel* channel = m_link.TakeChannel()) channel->CloseNoWait();
}

int CCMDClient4G::Logout() {
    {
        std::lock_guard<std::mutex> guard(m_connectionLock);
        ClearDeviceId();
        m_nClosed = 1;
        m_link.WakeWaiters();
        DropConnectionLocked();
    }
    EndDeliveries();
    return 0;
}

void CCMDClient4G::ReleaseConnections() {
    {
        std::lock_guard<std::mutex> guard(m_connectionLock);
        if (NetServiceLib::ISocketChannel* channel = m_link.TakeChannel()) channel->CloseNoWait();
    }
    CloseCapture();
    ClosePlayers();
}

int CCMDClient4G::SendMediaPacket(const char* packet, int length) {
    return m_link.SendChunked(length, packet);
}

int CCMDClient4G::QueuePostData(int code, int length, const char* packet) {
    if (length < 0) return -1;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_queue.size() >= static_cast<size_t>(kQueueMaxPackets) ||
            m_nQueuedBytes + static_cast<size_t>(length) > static_cast<size_t>(kQueueMaxBytes))
            return -1;
    }
    Message message{code, Now(),
                    std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<size_t>(length)]), length};
    if (!message.packet) return -1;
    memcpy(message.packet.get(), packet, static_cast<size_t>(length));
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_nQueuedBytes += static_cast<size_t>(length);
    m_queue.push_back(std::move(message));
    return 0;
}

void CCMDClient4G::Queue(uint32_t code, const char* packet, uint32_t length) {
    if (QueuePostData(static_cast<int>(code), static_cast<int>(length), packet) == 0) return;
    NetServiceLib::ISocketChannel* channel = m_link.TakeChannel();
    if (!channel) return;
    m_nFlooded = 1;
    m_nLastCmdRecv = 0;
    channel->CloseNoWait();
    m_pManager->ClosedFlooding().Refused(
        " (%s %d) ( ThreadId=%d,MyID=%d) more than %d messages or %d bytes between two checks: closed",
        __FUNCTION__, __LINE__, static_cast<int>(GetCurrentThreadId()), DeviceHandle(), int(kQueueMaxPackets),
        int(kQueueMaxBytes));
}

void CCMDClient4G::DealCMD(const char* packet, uint32_t length) {
    const uint32_t code = JyrhReadU32(packet + 8);
    if (!m_nRegistrationSeen) {
        // Nobody's camera yet: nothing but a registration with a valid id is taken, and only the
        // first waits for the check.
        char id[kJyrhDeviceIdSize + 1];
        if (code != JYRH_MSG_REGISTER || !JyrhReadRegister(packet, static_cast<int>(length), id) ||
            !JyrhValidDeviceId(id))
            return;
        m_nRegistrationSeen = 1;
        Queue(code, packet, length);
        return;
    }
    if (code >= JYRH_MSG_POST_FIRST && code <= JYRH_MSG_POST_LAST) {
        DealPostMsg(packet, length);
        return;
    }
    switch (code) {
        case JYRH_MSG_MEDIA:
            DealCMD_PostMonData_3002(packet, length);
            return;
        case JYRH_MSG_REGISTER:
        case JYRH_MSG_SYSLOG_DATA:
        case JYRH_MSG_STATUS:
        case JYRH_MSG_EVENT:
            Queue(code, packet, length);
            return;
        default:
            // Record lists (3005) and 3019 are not read on this connection.
            if (JyrhIsStoredReply(code, false))
                m_link.StoreReply(static_cast<int>(length), static_cast<int>(code), packet);
            return;
    }
}

bool CCMDClient4G::DealRegister(const char* packet, int length, RegisterPass* pass) {
    char id[kJyrhDeviceIdSize + 1];
    if (!JyrhReadRegister(packet, length, id) || !JyrhValidDeviceId(id)) return true;
    const std::string stored = DeviceId();
    if (!pass->logged)
        CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,DevID=%s) 收到心跳包  ", __FUNCTION__, __LINE__,
                    static_cast<int>(GetCurrentThreadId()), DeviceHandle(), stored.c_str());
    pass->logged = true;
    if (strncmp(stored.c_str(), id, kJyrhDeviceIdSize) != 0) {
        // One live session per id: the one that has it keeps it.
        const int holder = m_pManager->FindByDeviceId(id, m_nSlot, true, true);
        if (holder >= 0) {
            m_pManager->RefusedDuplicate().Refused(
                " (%s %d) ( ThreadId=%d,MyID=%d,DevID=%s) 设备ID已由在线会话%d使用,拒绝注册 ！", __FUNCTION__,
                __LINE__, static_cast<int>(GetCurrentThreadId()), DeviceHandle(), id,
                m_pManager->DeviceHandleOf(holder));
            return false;
        }
        SetDeviceId(id);
        if (stored.empty()) {
            DeviceRegisterCallBack callback = nullptr;
            void* user = nullptr;
            m_pManager->RegisterCallBack(&callback, &user);
            // A camera already closed for flooding is told as gone, once, by the check; one its
            // caller closed is not told again.
            if (callback && !Ending() && !m_nFlooded && !CallerClosed()) callback(id, 1, user);
        }
    }
    if (!pass->answerFailed && SendHeartbeat() != 0) {
        pass->answerFailed = true;
        CAMLINK_LOG(" (%s %d) ( ThreadId=%d,MyID=%d,DevID=%s) 心跳包回复失败 ！", __FUNCTION__, __LINE__,
                    static_cast<int>(GetCurrentThreadId()), DeviceHandle(), id);
    }
    return true;
}

bool CCMDClient4G::DealPostData() {
    const uint32_t now = Now();
    bool refused = false;
    RegisterPass pass;
    for (;;) {
        Message message;
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (m_queue.empty()) break;
            message = std::move(m_queue.front());
            m_queue.pop_front();
            m_nQueuedBytes -= static_cast<size_t>(message.length);
        }
        // A manager stopping (or a check NET_Cleanup left in a callback) tells no one more, nor
        // does a session its caller closed, perhaps from a callback of this very pass.
        if (Ending() || CallerClosed()) continue;
        if (now - message.arrival > static_cast<uint32_t>(kMessageMaxAgeMs)) continue;
        const char* packet = message.packet.get();
        const uint32_t length = static_cast<uint32_t>(message.length);
        switch (message.code) {
            case JYRH_MSG_SYSLOG_DATA:
                DealSysLog(packet, length);
                break;
            case JYRH_MSG_STATUS:
                DealStatus(packet, length);
                break;
            case JYRH_MSG_EVENT:
                DealDeviceEvent(packet, length);
                break;
            case JYRH_MSG_REGISTER:
                if (!DealRegister(packet, message.length, &pass)) refused = true;
                break;
            default:
                break;
        }
    }
    return refused;
}

int CCMDClient4G::MaintainDeviceOnline() {
    const bool refused = DealPostData();
    std::string silent;
    int result;
    {
        std::lock_guard<std::mutex> guard(m_connectionLock);
        if (refused) {
            DropConnectionLocked();
            return kCheckDiscard;
        }
        // A connection that does not register in time is not a camera: whatever it sends, it
        // holds no slot for long.
        const uint32_t limit = static_cast<uint32_t>(m_pManager->RegisterTimeoutMs());
        if (HasConnection() && !m_nRegistrationSeen && Now() - m_nAttached > limit) {
            m_pManager->ClosedUnregistered().Refused(
                " (%s %d) ( ThreadId=%d,MyID=%d) no registration within %u ms: closed", __FUNCTION__,
                __LINE__, static_cast<int>(GetCurrentThreadId()), DeviceHandle(), limit);
            DropConnectionLocked();
            return kCheckDiscard;
        }
        if (!HasConnection()) {
            // Only a stopped manager drops a connection without discarding the session: its
            // camera dials again into a new one.
            if (m_nClosed) return 0;
        } else if (!ReceptionTimedOut(m_nLastCmdRecv)) {
            return 0;
        }
        silent = DeviceId();
        ClearDeviceId();
        DropConnectionLocked();
        result = m_nClosed ? -1 : kCheckDiscard;
    }
    // Outside the lock: the callback may close the session itself.
    DeviceRegisterCallBack callback = nullptr;
    void* user = nullptr;
    m_pManager->RegisterCallBack(&callback, &user);
    if (!silent.empty() && callback && !Ending() && !CallerClosed()) callback(silent.c_str(), 0, user);
    return result;
}
