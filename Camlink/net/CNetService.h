#pragma once
// The service: an epoll completion port, a pool of threads (receive loops, the maintenance loop,
// accept processing, one accept loop per listening TCP channel), the live channels and the
// closed channels awaiting deletion.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "CBaseSocket.h"
#include "CIOCP.h"
#include "CThreadPoolModule.h"
#include "CondEvent.h"
#include "NetService.h"

namespace NetServiceLib {

class CSocketChannel;

class CNetService : public INetService {
public:
    enum {
        kCompletionThreads = 22,
        kLightCompletionThreads = 2,
        kMaxServices = 3,
        kListenBacklog = 64,
        kConnectTimeoutMs = 3000,
        kMaintenanceMs = 10,
        kAcceptWaitMs = 100,
        kDeleteAfterMs = 30000,
        kStopBoundMs = 20000,
    };

    CNetService();
    ~CNetService() override;

    int Start() override;
    int StartLight() override;
    int Listen(const char* localAddress, uint16_t port, int type, ISocketChannel** channel) override;
    int Connect(const char* remoteAddress, uint16_t port, const char* localAddress, uint16_t localPort,
                int type, ISocketChannel** channel) override;
    int Stop() override;
    // Stop's two halves, so that an owner stopping several things tells them all before it waits
    // for any: BeginStop turns new channels away, closes every channel and tells the threads to
    // end, waiting for nothing; FinishStop waits for the threads until the deadline.
    void BeginStop();
    int FinishStop(std::chrono::steady_clock::time_point deadline);
    int CloseChannel(ISocketChannel* channel) override;
    int SetAutoReconnect(uint8_t on) override;
    int SetReconnectOption(uint8_t option) override;
    int SetRefreshOnReceive(uint16_t on) override;
    int SetMaxChannels(uint16_t count) override;
    int SetCallback(void* user, NetServiceCallback callback) override;
    int Reserved() override { return NET_OK; }
    int SetOptionA(int16_t value) override;
    int SetOptionB(int16_t value) override;
    int PrintStatistics() override;
    int Check(int flag) override { return flag ? NET_OK : NET_ERR_BAD_ARGUMENT; }

    // Used by the channels.
    bool IsStopping() const { return m_bStopping.load(); }
    static int64_t NowMs();
    // Arms the channel's next reception; a failure marks it broken.
    void ArmReceive(CSocketChannel* channel);
    // Forgets a socket that is about to be replaced.
    void RemoveSocket(CBaseSocket* socket);
    // No thread of the service runs any more (one held by a callback when Stop gave up on it has
    // ended since): the service may be deleted.
    bool Drained();
    // Test-only: how long Stop waits for the service's threads (0 restores 20000 ms).
    static void SetStopBoundForTest(int ms);

    // Counts of the pool, for tests and statistics.
    int ThreadCount() { return m_pool.ThreadCount(); }
    int ChannelCount();

private:
    struct AcceptRecord {
        int fd;
        sockaddr_in peer;
        CSocketChannel* listener;
    };

    int StartWith(int threads);
    void CompletionLoop();
    void MaintenanceLoop();
    void AcceptProcessLoop();
    void AcceptLoop(CSocketChannel* listener);
    void OnCompletion(CSocketChannel* channel);
    void OnDatagram(CSocketChannel* listener, int bytes);
    void SetUpAccepted(const AcceptRecord& record);
    int Notify(CSocketChannel* channel, int event, const char* data, int length);
    // Event 4 once per channel, under its receive lock.
    void ReportEnd(CSocketChannel* channel);
    void Maintain();
    // True when the channel was connected again (it may have broken again since).
    bool TryReconnect(CSocketChannel* channel);
    bool AtLimit();
    // Adds under the service lock unless the service is stopping: false then.
    bool AddLive(CSocketChannel* channel);
    void MoveToDeletion(CSocketChannel* channel);
    void DeleteChannel(CSocketChannel* channel);
    void DrainAcceptQueue();

    std::mutex m_serviceLock;  // interface operations; Start and Stop run one at a time
    std::mutex m_runLock;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bLoopsRun{false};

    std::atomic<NetServiceCallback> m_callback{nullptr};
    std::atomic<void*> m_pUser{nullptr};
    std::atomic<int> m_nMaxChannels{0};  // 0: no limit
    std::atomic<bool> m_bAutoReconnect{false};
    std::atomic<bool> m_bRefreshOnReceive{false};
    uint8_t m_nReconnectOption = 0;
    int16_t m_nOptionA = 0;
    int16_t m_nOptionB = 0;
    bool m_bAcceptBlocking = true;

    CIOCP m_iocp;
    CThreadPoolModule m_pool;
    CondEvent m_tick;
    CondEvent m_acceptSignal;

    std::mutex m_liveLock;
    std::vector<CSocketChannel*> m_live;
    std::mutex m_deleteLock;
    std::vector<CSocketChannel*> m_deleting;
    std::mutex m_deletionPass;  // the maintenance thread's deletions; Stop closing every channel
    std::mutex m_acceptLock;
    std::deque<AcceptRecord> m_acceptQueue;
};

}  // namespace NetServiceLib
