#include "CNetService.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "CSocketChannel.h"
#include "Camlink.h"
#include "CamlinkLog.h"
#include "ZVWin32.h"

namespace NetServiceLib {

namespace {

// Services started in the process.
std::mutex g_servicesLock;
int g_nStartedServices = 0;

// How long Stop waits for the threads of a service (a callback may not return).
std::atomic<int> g_stopBoundMs{CNetService::kStopBoundMs};

// A reference on a channel for as long as a queued task holds it, whether the task runs or is
// dropped by a stopping pool.
class ChannelHold {
public:
    explicit ChannelHold(CSocketChannel* channel) : m_pChannel(channel) { ++m_pChannel->m_nRefs; }
    ChannelHold(const ChannelHold& other) : m_pChannel(other.m_pChannel) { ++m_pChannel->m_nRefs; }
    ChannelHold& operator=(const ChannelHold&) = delete;
    ~ChannelHold() { --m_pChannel->m_nRefs; }

private:
    CSocketChannel* m_pChannel;
};

// Dotted text, else the first IPv4 address of the name. False when none.
bool Resolve(const char* text, uint32_t* address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) == 1) {
        *address = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace

CNetService::CNetService() {
    m_tick.Init();
    m_acceptSignal.Init();
}

CNetService::~CNetService() {
    Stop();
    // A thread Stop gave up on still uses the channels: it ends first.
    m_pool.JoinAll();
    // No thread of the service runs any more: every channel can go.
    std::vector<CSocketChannel*> all;
    {
        std::lock_guard<std::mutex> live(m_liveLock);
        all.swap(m_live);
    }
    {
        std::lock_guard<std::mutex> deleting(m_deleteLock);
        all.insert(all.end(), m_deleting.begin(), m_deleting.end());
        m_deleting.clear();
    }
    // Peers before their listening channels, whose socket they send through.
    std::stable_partition(all.begin(), all.end(), [](CSocketChannel* c) { return c->m_pParent != nullptr; });
    for (CSocketChannel* channel : all) delete channel;
    m_iocp.Destroy();
    m_tick.Destroy();
    m_acceptSignal.Destroy();
}

int64_t CNetService::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool CNetService::Drained() {
    return m_pool.Drained();
}

void CNetService::SetStopBoundForTest(int ms) {
    g_stopBoundMs = ms > 0 ? ms : kStopBoundMs;
}

int CNetService::Start() {
    return StartWith(kCompletionThreads);
}

int CNetService::StartLight() {
    return StartWith(kLightCompletionThreads);
}

int CNetService::StartWith(int threads) {
    std::lock_guard<std::mutex> run(m_runLock);
    if (m_bStarted) return NET_ERR_ALREADY_STARTED;
    // A thread of the last run still in a callback would run again.
    if (!m_pool.Drained()) return NET_ERR_GENERAL;
    {
        std::lock_guard<std::mutex> services(g_servicesLock);
        if (g_nStartedServices >= kMaxServices) return NET_ERR_TOO_MANY_SERVICES;
        ++g_nStartedServices;
    }
    if (!m_iocp.Create() || m_pool.Create(threads) != NET_OK) {
        m_pool.Stop();
        std::lock_guard<std::mutex> services(g_servicesLock);
        --g_nStartedServices;
        return NET_ERR_GENERAL;
    }
    m_iocp.ClearEmpty();
    {
        std::lock_guard<std::mutex> guard(m_serviceLock);
        m_bStopping = false;
        m_bLoopsRun = true;
        m_bStarted = true;
    }
    for (int i = 0; i < threads; ++i) m_pool.AddTask([this] { CompletionLoop(); });
    m_pool.AddTask([this] { MaintenanceLoop(); });
    m_pool.AddTask([this] { AcceptProcessLoop(); });
    return NET_OK;
}

int CNetService::Stop() {
    BeginStop();
    return FinishStop(std::chrono::steady_clock::now() + std::chrono::milliseconds(g_stopBoundMs.load()));
}

void CNetService::BeginStop() {
    std::lock_guard<std::mutex> run(m_runLock);
    std::vector<CSocketChannel*> channels;
    {
        // Under the service lock only to turn the service away from new channels: callbacks that
        // dial or listen must not wait on a Stop that waits for them.
        std::lock_guard<std::mutex> guard(m_serviceLock);
        if (!m_bStarted || m_bStopping) return;
        m_bStopping = true;
    }
    {
        // The maintenance thread deletes nothing while these channels are closed.
        std::lock_guard<std::mutex> deletion(m_deletionPass);
        {
            std::lock_guard<std::mutex> live(m_liveLock);
            channels = m_live;
        }
        {
            std::lock_guard<std::mutex> deleting(m_deleteLock);
            channels.insert(channels.end(), m_deleting.begin(), m_deleting.end());
        }
        // Nothing is waited for here: a delivery in progress keeps its channel's receive lock, and
        // its channel is closed under it; FinishStop waits for its thread.
        for (CSocketChannel* channel : channels) {
            if (channel->m_recvLock.try_lock()) {
                channel->m_bEndReported = true;
                channel->CloseNoWait();
                channel->m_recvLock.unlock();
            } else {
                channel->CloseNoWait();
            }
        }
    }
    m_iocp.PostEmpty();
    m_bLoopsRun = false;
    m_tick.Signal();
    m_acceptSignal.Signal();
    m_pool.BeginStop();
}

int CNetService::FinishStop(std::chrono::steady_clock::time_point deadline) {
    BeginStop();
    std::lock_guard<std::mutex> run(m_runLock);
    {
        std::lock_guard<std::mutex> guard(m_serviceLock);
        if (!m_bStarted) return NET_OK;
    }
    // A callback that does not return is waited for up to the deadline, then left to its thread.
    if (!m_pool.StopBy(deadline))
        CAMLINK_LOG(" (%s %d) network service stopped with threads still in a callback\n", __FUNCTION__,
                    __LINE__);
    DrainAcceptQueue();
    {
        std::lock_guard<std::mutex> guard(m_serviceLock);
        m_bStarted = false;
    }
    std::lock_guard<std::mutex> services(g_servicesLock);
    --g_nStartedServices;
    return NET_OK;
}

void CNetService::DrainAcceptQueue() {
    std::deque<AcceptRecord> queued;
    {
        std::lock_guard<std::mutex> guard(m_acceptLock);
        queued.swap(m_acceptQueue);
    }
    for (const AcceptRecord& record : queued) {
        close(record.fd);
        --record.listener->m_nRefs;
    }
}

bool CNetService::AtLimit() {
    const int limit = m_nMaxChannels;
    if (limit == 0) return false;
    size_t count;
    {
        std::lock_guard<std::mutex> live(m_liveLock);
        count = m_live.size();
    }
    {
        std::lock_guard<std::mutex> deleting(m_deleteLock);
        count += m_deleting.size();
    }
    return count >= static_cast<size_t>(limit);
}

int CNetService::ChannelCount() {
    std::lock_guard<std::mutex> live(m_liveLock);
    std::lock_guard<std::mutex> deleting(m_deleteLock);
    return static_cast<int>(m_live.size() + m_deleting.size());
}

bool CNetService::AddLive(CSocketChannel* channel) {
    std::lock_guard<std::mutex> guard(m_serviceLock);
    if (m_bStopping || !m_bStarted) return false;
    std::lock_guard<std::mutex> live(m_liveLock);
    m_live.push_back(channel);
    return true;
}

void CNetService::MoveToDeletion(CSocketChannel* channel) {
    {
        std::lock_guard<std::mutex> live(m_liveLock);
        m_live.erase(std::remove(m_live.begin(), m_live.end(), channel), m_live.end());
    }
    std::lock_guard<std::mutex> deleting(m_deleteLock);
    m_deleting.push_back(channel);
}

void CNetService::ArmReceive(CSocketChannel* channel) {
    CBaseSocket* socket = channel->m_pSocket;
    if (!socket || socket->Handle() < 0) return;
    ++channel->m_nRefs;
    if (m_iocp.Arm(socket->Handle(), channel, socket->m_bArmed)) {
        socket->m_bArmed = true;
    } else {
        --channel->m_nRefs;
        channel->MarkBroken();
    }
}

void CNetService::RemoveSocket(CBaseSocket* socket) {
    if (socket->m_bArmed) m_iocp.Remove(socket->Handle());
    socket->m_bArmed = false;
}

int CNetService::Notify(CSocketChannel* channel, int event, const char* data, int length) {
    NetServiceCallback callback = m_callback;
    if (!callback) return NET_ERR_NO_CALLBACK;
    // A stopping service hands nothing more to its owner.
    if (m_bStopping) return NET_OK;
    channel->m_bBusy = true;
    const int result = callback(channel, m_pUser, event, data, length);
    channel->m_bBusy = false;
    return result;
}

int CNetService::Listen(const char* localAddress, uint16_t port, int type, ISocketChannel** channel) {
    if (!m_bStarted) return NET_ERR_GENERAL;
    if (m_bStopping || AtLimit()) return NET_ERR_CHANNEL_LIMIT;
    if (type != NET_TYPE_TCP && type != NET_TYPE_UDP) return NET_ERR_BAD_ARGUMENT;
    const bool udp = type == NET_TYPE_UDP;
    CBaseSocket* socket = udp ? static_cast<CBaseSocket*>(new (std::nothrow) CWinUdpSocket)
                              : static_cast<CBaseSocket*>(new (std::nothrow) CWinTcpSocket);
    CServerChannel* listener = socket ? new (std::nothrow) CServerChannel(this, socket, udp) : nullptr;
    if (!listener) {
        delete socket;
        return NET_ERR_GENERAL;
    }
    if (socket->Create() != NET_OK || socket->Bind(localAddress, port) != NET_OK ||
        (!udp && socket->Listen(kListenBacklog) != NET_OK)) {
        delete listener;
        return NET_ERR_CHANNEL_SETUP;
    }
    listener->RefreshLocal();
    if (!AddLive(listener)) {
        delete listener;
        return NET_ERR_CHANNEL_LIMIT;
    }
    if (channel) *channel = listener;
    if (udp) {
        std::lock_guard<std::recursive_mutex> receive(listener->m_recvLock);
        ArmReceive(listener);
    } else {
        ChannelHold hold(listener);
        m_pool.AddTask([this, listener, hold] { AcceptLoop(listener); });
    }
    return NET_OK;
}

int CNetService::Connect(const char* remoteAddress, uint16_t port, const char* localAddress,
                         uint16_t localPort, int type, ISocketChannel** channel) {
    if (!m_bStarted) return NET_ERR_GENERAL;
    if (!remoteAddress) return NET_ERR_BAD_ARGUMENT;
    if (m_bStopping || AtLimit()) return NET_ERR_CHANNEL_LIMIT;
    if (type != NET_TYPE_TCP && type != NET_TYPE_UDP) return NET_ERR_BAD_ARGUMENT;
    const bool udp = type == NET_TYPE_UDP;
    CBaseSocket* socket = udp ? static_cast<CBaseSocket*>(new (std::nothrow) CWinUdpSocket)
                              : static_cast<CBaseSocket*>(new (std::nothrow) CWinTcpSocket);
    CSocketChannel* dialled =
        socket ? new (std::nothrow) CSocketChannel(this, socket, udp, false, true) : nullptr;
    if (!dialled) {
        delete socket;
        return NET_ERR_GENERAL;
    }
    dialled->m_bDialled = true;
    if (localAddress) strncpy(dialled->m_szBindAddress, localAddress, sizeof dialled->m_szBindAddress - 1);
    dialled->m_nBindPort = localPort;
    uint32_t address = 0;
    if (socket->Create() != NET_OK || socket->Bind(localAddress, localPort) != NET_OK ||
        !Resolve(remoteAddress, &address) || socket->Connect(address, port, kConnectTimeoutMs) != NET_OK) {
        delete dialled;
        return NET_ERR_CHANNEL_SETUP;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = address;
    remote.sin_port = htons(port);
    dialled->SetRemote(remoteAddress, remote);
    dialled->RefreshLocal();
    if (!AddLive(dialled)) {
        delete dialled;
        return NET_ERR_CHANNEL_LIMIT;
    }
    if (channel) *channel = dialled;
    std::lock_guard<std::recursive_mutex> receive(dialled->m_recvLock);
    ArmReceive(dialled);
    return NET_OK;
}

int CNetService::CloseChannel(ISocketChannel* channel) {
    CSocketChannel* own = dynamic_cast<CSocketChannel*>(channel);
    if (!own) return NET_ERR_BAD_ARGUMENT;
    return own->Close();
}

int CNetService::SetAutoReconnect(uint8_t on) {
    m_bAutoReconnect = on != 0;
    return NET_OK;
}

int CNetService::SetReconnectOption(uint8_t option) {
    std::lock_guard<std::mutex> guard(m_serviceLock);
    m_nReconnectOption = option;
    return NET_OK;
}

int CNetService::SetRefreshOnReceive(uint16_t on) {
    if (on == 0) return NET_ERR_BAD_ARGUMENT;
    m_bRefreshOnReceive = true;
    return NET_OK;
}

int CNetService::SetMaxChannels(uint16_t count) {
    if (count == 0) return NET_ERR_BAD_ARGUMENT;
    m_nMaxChannels = count == 1 ? 0 : count;
    return NET_OK;
}

int CNetService::SetCallback(void* user, NetServiceCallback callback) {
    if (!callback) return NET_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(m_serviceLock);
    m_pUser = user;
    m_callback = callback;
    return NET_OK;
}

int CNetService::SetOptionA(int16_t value) {
    if (value <= 0) return NET_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(m_serviceLock);
    m_nOptionA = value;
    return NET_OK;
}

int CNetService::SetOptionB(int16_t value) {
    if (value <= 0) return NET_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(m_serviceLock);
    m_nOptionB = value;
    return NET_OK;
}

int CNetService::PrintStatistics() {
    const int channels = ChannelCount();
    int deleting;
    {
        std::lock_guard<std::mutex> guard(m_deleteLock);
        deleting = static_cast<int>(m_deleting.size());
    }
    const int threads = m_pool.ThreadCount();
    const int busy = m_pool.BusyCount();
    printf(ZV_A("当前网络库中通道数目是 %d \n"), channels);
    printf(ZV_A("当前网络库中所有线程数目是 %d \n"), threads);
    printf(ZV_A("当前网络库中忙碌线程数目是 %d \n"), busy);
    printf(ZV_A("当前网络库中空闲线程数目是 %d \n"), threads - busy);
    printf(ZV_A("当前网络库中任务数目是 %d \n"), m_pool.TaskCount());
    printf(ZV_A("当前网络库中待删除的线程数目是 %d \n"), 0);
    printf(ZV_A("当前网络库中删除队列中的线程数目是 %d \n"), deleting);
    fflush(stdout);
    return channels;
}

void CNetService::CompletionLoop() {
    for (;;) {
        void* key = m_iocp.GetQueuedCompletion();
        if (!key) return;  // the empty completion: the service stops
        OnCompletion(static_cast<CSocketChannel*>(key));
    }
}

// The completion holds the channel's reference for the armed reception; dropping it is the last
// thing done with the channel, since the maintenance thread may delete it right after.
void CNetService::OnCompletion(CSocketChannel* channel) {
    if (channel->m_bUdp && channel->IsListening()) {
        std::lock_guard<std::recursive_mutex> receive(channel->m_recvLock);
        if (channel->State() != CSocketChannel::STATE_CLOSED) {
            const int got = channel->m_pSocket->Receive(channel->m_recvBuffer, kNetMaxSend, &channel->m_from);
            if (got > 0) OnDatagram(channel, got);
            if (channel->State() != CSocketChannel::STATE_CLOSED) ArmReceive(channel);
        }
    } else {
        std::lock_guard<std::recursive_mutex> receive(channel->m_recvLock);
        if (channel->State() != CSocketChannel::STATE_CLOSED) {
            const int got = channel->m_pSocket->Receive(channel->m_recvBuffer, kNetMaxSend, nullptr);
            if (got > 0) {
                if (m_bRefreshOnReceive) {
                    channel->m_nLastActive = NowMs();
                    int broken = CSocketChannel::STATE_BROKEN;
                    channel->m_nState.compare_exchange_strong(broken, CSocketChannel::STATE_OPEN);
                }
                Notify(channel, NET_EVENT_DATA, channel->m_recvBuffer, got);
                if (channel->State() == CSocketChannel::STATE_OPEN) ArmReceive(channel);
            } else if ((got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ||
                       (got >= 0 && channel->m_bUdp)) {
                // Nothing after all, or an empty datagram.
                ArmReceive(channel);
            } else {
                // The peer closed (0 bytes) or the reception failed.
                channel->MarkBroken();
            }
        }
    }
    --channel->m_nRefs;
}

void CNetService::OnDatagram(CSocketChannel* listener, int bytes) {
    CSocketChannel* peer = nullptr;
    {
        std::lock_guard<std::mutex> live(m_liveLock);
        for (CSocketChannel* c : m_live) {
            if (c->m_pParent == listener && c->SamePeer(listener->m_from)) {
                peer = c;
                break;
            }
        }
    }
    if (!peer) {
        if (AtLimit()) return;
        peer = new (std::nothrow) CSocketChannel(this, nullptr, true, true, true);
        if (!peer) return;
        peer->m_pParent = listener;
        ++listener->m_nRefs;  // the peer sends through the listener's socket
        peer->SetRemote(nullptr, listener->m_from);
        peer->RefreshLocal();
        {
            std::lock_guard<std::recursive_mutex> receive(peer->m_recvLock);
            Notify(peer, NET_EVENT_NEW_CHANNEL, nullptr, 0);
        }
        if (!AddLive(peer)) {
            --listener->m_nRefs;
            delete peer;
            return;
        }
    }
    std::lock_guard<std::recursive_mutex> receive(peer->m_recvLock);
    if (peer->State() == CSocketChannel::STATE_CLOSED) return;
    if (m_bRefreshOnReceive) peer->m_nLastActive = NowMs();
    Notify(peer, NET_EVENT_DATA, listener->m_recvBuffer, bytes);
}

void CNetService::AcceptLoop(CSocketChannel* listener) {
    CBaseSocket* socket = listener->m_pSocket;
    for (;;) {
        if (m_bStopping || listener->State() == CSocketChannel::STATE_CLOSED) return;
        sockaddr_in peer{};
        const int fd = socket->Accept(&peer);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                usleep(10000);
                continue;
            }
            return;  // the listening socket was shut down
        }
        ++listener->m_nRefs;
        {
            std::lock_guard<std::mutex> guard(m_acceptLock);
            m_acceptQueue.push_back({fd, peer, listener});
        }
        m_acceptSignal.Signal();
    }
}

void CNetService::AcceptProcessLoop() {
    while (m_bLoopsRun) {
        m_acceptSignal.TimedWait(kAcceptWaitMs);
        for (;;) {
            AcceptRecord record;
            {
                std::lock_guard<std::mutex> guard(m_acceptLock);
                if (m_acceptQueue.empty() || !m_bLoopsRun) break;
                record = m_acceptQueue.front();
                m_acceptQueue.pop_front();
            }
            SetUpAccepted(record);
            --record.listener->m_nRefs;
        }
    }
}

void CNetService::SetUpAccepted(const AcceptRecord& record) {
    CSocketChannel* listener = record.listener;
    if (AtLimit()) {
        close(record.fd);
        return;
    }
    CWinTcpSocket* socket = new (std::nothrow) CWinTcpSocket;
    CSocketChannel* channel =
        socket ? new (std::nothrow) CSocketChannel(this, socket, false, true, true) : nullptr;
    if (!channel) {
        delete socket;
        close(record.fd);
        return;
    }
    socket->Attach(record.fd);
    socket->SetBlocking(m_bAcceptBlocking);
    channel->m_pParent = listener;
    channel->SetRemote(nullptr, record.peer);
    channel->RefreshLocal();
    std::lock_guard<std::recursive_mutex> listening(listener->m_recvLock);
    if (listener->State() == CSocketChannel::STATE_CLOSED) {
        delete channel;
        return;
    }
    // Live before anyone hears of it: a service stopping meanwhile deletes a channel no session
    // holds yet, and one closed by its first event is left to the maintenance thread, which
    // reports its end and deletes it.
    if (!AddLive(channel)) {
        delete channel;
        return;
    }
    std::lock_guard<std::recursive_mutex> receive(channel->m_recvLock);
    Notify(channel, NET_EVENT_NEW_CHANNEL, nullptr, 0);
    if (channel->State() == CSocketChannel::STATE_OPEN) ArmReceive(channel);
}

void CNetService::ReportEnd(CSocketChannel* channel) {
    std::lock_guard<std::recursive_mutex> receive(channel->m_recvLock);
    if (channel->m_bEndReported) return;
    channel->m_bEndReported = true;
    if (!channel->m_bDataChannel || m_bStopping) return;
    Notify(channel, NET_EVENT_BROKEN, nullptr, 0);
}

bool CNetService::TryReconnect(CSocketChannel* channel) {
    std::lock_guard<std::recursive_mutex> receive(channel->m_recvLock);
    std::lock_guard<std::recursive_mutex> send(channel->m_sendLock);
    if (channel->State() != CSocketChannel::STATE_BROKEN || m_bStopping) return false;
    if (channel->ConnectAgain() == NET_OK) {
        channel->m_bEndReported = false;
        channel->m_nState = CSocketChannel::STATE_OPEN;
        Notify(channel, NET_EVENT_RECONNECTED, nullptr, 0);
        if (channel->State() == CSocketChannel::STATE_OPEN) ArmReceive(channel);
        return true;
    }
    Notify(channel, NET_EVENT_RECONNECT_FAILED, nullptr, 0);
    return false;
}

void CNetService::MaintenanceLoop() {
    while (m_bLoopsRun) {
        m_tick.TimedWait(kMaintenanceMs);
        if (!m_bLoopsRun) break;
        Maintain();
    }
}

void CNetService::Maintain() {
    std::vector<CSocketChannel*> live;
    {
        std::lock_guard<std::mutex> guard(m_liveLock);
        live = m_live;
    }
    for (CSocketChannel* channel : live) {
        switch (channel->State()) {
            case CSocketChannel::STATE_CLOSED:
                // Our own close is no break: the owner knows, so no event 4 follows it.
                MoveToDeletion(channel);
                break;
            case CSocketChannel::STATE_BROKEN: {
                ReportEnd(channel);
                // A channel connected again stays live even when it has broken again since: the
                // next pass reports that end and dials again, rather than dropping it unheard.
                const bool reconnected =
                    m_bAutoReconnect && channel->m_bDialled && !channel->m_bUdp && TryReconnect(channel);
                if (!reconnected && channel->State() == CSocketChannel::STATE_BROKEN) MoveToDeletion(channel);
                break;
            }
            case CSocketChannel::STATE_RECONNECTED: {
                std::lock_guard<std::recursive_mutex> receive(channel->m_recvLock);
                int reconnected = CSocketChannel::STATE_RECONNECTED;
                if (channel->m_nState.compare_exchange_strong(reconnected, CSocketChannel::STATE_OPEN))
                    ArmReceive(channel);
                break;
            }
            default:
                break;
        }
    }

    std::lock_guard<std::mutex> deletion(m_deletionPass);
    // A stopping service frees no channel: their owners drop them before it is deleted or runs
    // again.
    if (m_bStopping) return;
    std::vector<CSocketChannel*> deleting;
    {
        std::lock_guard<std::mutex> guard(m_deleteLock);
        deleting = m_deleting;
    }
    const int64_t now = NowMs();
    for (CSocketChannel* channel : deleting) {
        const int state = channel->State();
        if (state == CSocketChannel::STATE_RECONNECTED) {
            {
                std::lock_guard<std::mutex> guard(m_deleteLock);
                m_deleting.erase(std::remove(m_deleting.begin(), m_deleting.end(), channel),
                                 m_deleting.end());
            }
            {
                std::lock_guard<std::mutex> guard(m_liveLock);
                m_live.push_back(channel);
            }
            std::lock_guard<std::recursive_mutex> receive(channel->m_recvLock);
            int reconnected = CSocketChannel::STATE_RECONNECTED;
            if (channel->m_nState.compare_exchange_strong(reconnected, CSocketChannel::STATE_OPEN))
                ArmReceive(channel);
            continue;
        }
        if (state != CSocketChannel::STATE_CLOSED) continue;
        // Deleted once nothing in flight uses it. A reception still armed after the close time
        // limit is logged rather than freed under a thread that may hold it.
        if (channel->m_nRefs.load() != 0 || channel->m_bBusy) {
            if (now - channel->m_nCloseTime > kDeleteAfterMs && !channel->m_bBusy) {
                CAMLINK_LOG(" (%s %d) channel %p still in use %lld ms after its close", __FUNCTION__,
                            __LINE__, static_cast<void*>(channel),
                            static_cast<long long>(now - channel->m_nCloseTime));
                channel->m_nCloseTime = now;
            }
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_deleteLock);
            m_deleting.erase(std::remove(m_deleting.begin(), m_deleting.end(), channel), m_deleting.end());
        }
        {
            // The closer marks the channel closed before it is done with it: wait for it to let go.
            std::lock_guard<std::recursive_mutex> receive(channel->m_recvLock);
            std::lock_guard<std::recursive_mutex> send(channel->m_sendLock);
        }
        DeleteChannel(channel);
    }
}

void CNetService::DeleteChannel(CSocketChannel* channel) {
    if (channel->m_pSocket) RemoveSocket(channel->m_pSocket);
    if (channel->m_bUdp && channel->m_pParent) --channel->m_pParent->m_nRefs;
    delete channel;
}

}  // namespace NetServiceLib

extern "C" CAMLINK_API NetServiceLib::INetService* CreateNetService() {
    return new (std::nothrow) NetServiceLib::CNetService;
}
