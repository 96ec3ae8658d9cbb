#pragma once
// The common part of the JYRH session managers: a fixed table of 1000 slots, each guarded and
// holding at most one session; first-in-first-out slot numbers; the settings the sessions read;
// the network service of the manager; and the connection checks, queued once per check interval
// by a scheduler thread and run by 4 workers. A slot whose check is queued or running gets no
// other until that one ends, so one session is never checked twice at once and the queue holds
// one check per slot at most however far behind the workers are; every queued check runs, in
// the order queued.
//
// Slot numbers are handed out in the order they were freed, so the handle of a closed session is
// not handed out again at once. A session is reached only through a CSlotReader, which keeps it
// alive; only AllocSlot and FreeSlot take a slot's writer side.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SlotGuard.h"
#include "net/NetService.h"

class CClient;

class CServer {
public:
    enum {
        kSlots = 1000,
        kWorkers = 4,
        kSchedulerNapMs = 200,
        kWorkerNapMs = 100,
        kStopBoundMs = 20000,
        kMaxChannels = 5000,
        kDefaultReplyTimeoutS = 10,
        kDefaultCheckIntervalMs = 5000,
        kDefaultReceiveTimeoutMs = 30000,
        kListenAddressSize = 20,
    };
    // Start refused: the manager is stopping, or the library's run is ending (NET_Cleanup).
    static constexpr int kStartRefused = -1;

    // workers: threads that run the checks.
    explicit CServer(int handleBase, int workers = kWorkers);
    // Stops the manager and deletes the sessions left in the slots.
    virtual ~CServer();
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // A free slot with a new session in it (first in, first out), or -1 when all are in use.
    int AllocSlot();
    // Deletes the session of a slot in use (closing any connection it still has) and frees the
    // slot: the slot, or -1 when it is not in use. A thread inside a slot (a callback, an export
    // holding its reader side) never waits for a writer: its free is done as it leaves the last
    // slot it is in.
    int FreeSlot(int slot);
    // FreeSlot only while the slot still holds the session it held at that generation.
    int FreeSlotIf(int slot, uint32_t generation);
    // Logout of the slot's session under its reader side, then FreeSlot: no data reaches a
    // deleted session. The slot, or -1.
    int CloseSlot(int slot);
    // Whether the calling thread holds the reader side of any slot.
    static bool ThreadInSlot();
    // Slots in use, in the order they were taken.
    std::vector<int> UsedSlots();

    // Stops the checks and the network service (every thread of the manager is joined) and
    // drops the sessions' connections; sessions stay in their slots. Nothing when stopped. A
    // thread held by a callback that does not return is waited for up to 20 s, then left to end
    // by itself (logged) and joined by a later Start or Stop. BeginStop, then FinishStop.
    void Stop();
    // Stop's halves, so that NET_Cleanup tells every manager before it waits for any. BeginStop
    // turns the manager away from starts and tells its threads (and its service's, and its
    // streams') to end, waiting for none; FinishStop waits for them until the deadline, with no
    // lock held, and drops the sessions' connections. A Start between the two is refused. With
    // evenStopped a stopped manager goes through the stop as well, so that what its sessions
    // still hold (streams begun while it was stopped) is ended and reaped.
    void BeginStop(bool evenStopped = false);
    void FinishStop(std::chrono::steady_clock::time_point deadline);
    // Now plus the bound Stop waits for threads held by callbacks.
    static std::chrono::steady_clock::time_point StopDeadline();
    bool IsStopped() const { return m_nStopped.load() != 0; }
    // Between BeginStop and the end of FinishStop.
    bool IsStopping() const { return m_nStopping.load() != 0; }
    // On a check thread of this manager whose run has stopped (one a stop left in a callback).
    bool CheckRunOver() const;
    const std::atomic<int>& StoppedFlag() const { return m_nStopped; }

    int HandleBase() const { return m_nHandleBase; }
    // Settings, as NET_Init passes them; the sessions read them at each use. A time of 0 or
    // less keeps the current one.
    int ReplyTimeoutS() const { return m_nReplyTimeoutS; }
    void SetReplyTimeoutS(int seconds) {
        if (seconds > 0) m_nReplyTimeoutS = seconds;
    }
    int CheckIntervalMs() const { return m_nCheckIntervalMs; }
    void SetCheckIntervalMs(int ms) {
        if (ms > 0) m_nCheckIntervalMs = ms;
    }
    int ReceiveTimeoutMs() const { return m_nReceiveTimeoutMs; }
    void SetReceiveTimeoutMs(int ms) {
        if (ms > 0) m_nReceiveTimeoutMs = ms;
    }
    // 0: never reconnect; 1 or more: reconnect.
    int Reconnect() const { return m_nReconnect; }
    void SetReconnect(int value) { m_nReconnect = value; }
    std::string ListenAddress() const;
    void SetListenAddress(const char* address);
    int ListenPort() const { return m_nListenPort; }
    void SetListenPort(int port) { m_nListenPort = port; }

    // Dials through the manager's network service (TCP, any local address): 0 or a network
    // service code; 2001 while the manager has no service.
    int Connect(const char* address, uint16_t port, NetServiceLib::ISocketChannel** channel);

    // Threads of the manager, for tests.
    int ThreadCount();
    // Test-only: how long Stop waits for threads held by a callback, the managers' and the
    // network services' (0 restores 20000 ms).
    static void SetStopBoundForTest(int ms);

protected:
    friend class CSlotReader;
    struct Slot {
        SlotGuard guard;
        CClient* session = nullptr;  // written under the writer side
        uint32_t generation = 0;
    };

    virtual CClient* CreateSession() = 0;
    // A check's result, after the slot's reader side was left.
    virtual void AfterCheck(int slot, uint32_t generation, int result);

    // Under the start lock: whether a start may run now (not while the manager stops, nor while
    // NET_Cleanup is under way or on a thread of a run it ended).
    bool StartAllowedLocked() const;
    // Under the start lock: creates and starts the network service with the callback (none
    // without a callback); starts the workers and the scheduler that do not run. The service's
    // start result, 0 without a service.
    int StartLocked(NetServiceLib::NetServiceCallback callback);
    std::mutex& StartLock() { return m_startLock; }
    // The service, for a caller holding the start lock (no stop runs then).
    NetServiceLib::INetService* Service() { return m_pService.load(); }
    Slot& SlotAt(int slot) { return m_slots[slot]; }
    static bool ValidSlot(int slot) { return slot >= 0 && slot < kSlots; }
    // Runs before the service stops (the 4G manager drops its listener), under the start lock.
    virtual void BeforeServiceStop() {}
    // Runs last in BeginStop, no lock held: what else the manager's sessions run is told to end.
    virtual void OnBeginStop() {}
    // Runs last in FinishStop, every session's connections dropped: what OnBeginStop told to end
    // is waited for until the deadline.
    virtual void AfterStop(std::chrono::steady_clock::time_point) {}

private:
    struct CheckTask {
        int32_t slot;
        uint32_t generation;  // of the session the check was queued for
    };

    // A thread of the manager and whether it has ended.
    struct OwnThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    // The loops of one run of the manager (a Start), which end as it stops.
    void SchedulerLoop(uint32_t run);
    void WorkerLoop(uint32_t run);
    bool Running(uint32_t run) const { return !m_nStopped && m_nRun == run; }
    // Queues a check of the slot's session unless one is queued or running.
    void QueueCheck(int slot, uint32_t generation);
    bool TakeCheck(CheckTask* task);
    // The slot's check ended (run, or dropped): the next interval queues another.
    void EndCheck(int slot);
    // Waits up to ms unless that run stops: false when it stopped.
    bool Nap(int ms, uint32_t run);
    template <class Loop>
    OwnThread Spawn(Loop loop);
    // Joins the threads (and deletes the services) a Stop left to a callback that has returned
    // since; with wait, all of them, however long that takes (no lock held while it waits).
    void SweepLeftRunning(bool wait);

    const int m_nHandleBase;
    const size_t m_nWorkers;
    std::atomic<int> m_nReplyTimeoutS{kDefaultReplyTimeoutS};
    std::atomic<int> m_nStopped{1};
    std::atomic<int> m_nStopping{0};
    std::atomic<int> m_nCheckIntervalMs{kDefaultCheckIntervalMs};
    std::atomic<int> m_nReceiveTimeoutMs{kDefaultReceiveTimeoutMs};
    std::atomic<int> m_nReconnect{0};
    mutable std::mutex m_settingsLock;
    std::string m_listenAddress;
    std::atomic<int> m_nListenPort{0};

    Slot m_slots[kSlots];
    std::mutex m_listLock;  // the free and used lists
    // The free list as a ring: m_nFreeCount slots from m_nFreeHead on.
    int m_free[kSlots];
    int m_nFreeHead = 0;
    int m_nFreeCount = 0;
    std::vector<int> m_used;

    std::mutex m_startLock;  // Start and Stop
    // The service, and the dials that use it: a stop takes it away and waits for those under
    // way (each within the connect time-out) before it is deleted. No lock: a dial is made from
    // callbacks that hold their connection's receive lock.
    std::atomic<NetServiceLib::INetService*> m_pService{nullptr};
    std::atomic<int> m_nServiceUses{0};

    std::mutex m_queueLock;
    std::deque<CheckTask> m_queue;
    // Under the queue lock: the slot has a check queued, or running on a worker (one a stop left
    // in a callback included).
    bool m_checkPending[kSlots] = {};

    std::mutex m_napLock;
    std::condition_variable m_napWake;
    std::atomic<uint32_t> m_nRun{0};
    std::vector<OwnThread> m_workers;
    OwnThread m_scheduler;
    // What BeginStop took for FinishStop (start lock).
    std::vector<OwnThread> m_stoppingThreads;
    bool m_bFinishing = false;
    // Held by a callback that had not returned when Stop's bound ran out (left lock).
    std::mutex m_leftLock;
    std::vector<OwnThread> m_leftRunning;
    std::vector<NetServiceLib::INetService*> m_leftServices;
};

// The reader side of one slot for the life of the object. Session() is null when the slot is out
// of range, empty, or (tryOnly) a writer holds or waits for it. A thread that already holds the
// slot enters again at once, whoever waits: a callback's export never waits for itself.
class CSlotReader {
public:
    CSlotReader(CServer& server, int slot, bool tryOnly = false);
    ~CSlotReader();
    CSlotReader(const CSlotReader&) = delete;
    CSlotReader& operator=(const CSlotReader&) = delete;

    CClient* Session() const { return m_pSession; }
    // The session as the exports see it: none once its caller closed it, though its free waits
    // for the callback that closed it to return.
    CClient* Open() const;
    uint32_t Generation() const { return m_nGeneration; }

private:
    SlotGuard* m_pGuard = nullptr;
    CClient* m_pSession = nullptr;
    uint32_t m_nGeneration = 0;
};
