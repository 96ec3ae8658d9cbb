#include "CServer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

#include "CClient.h"
#include "CamlinkLog.h"
#include "CamlinkThread.h"
#include "Camlink.h"
#include "ZVWin32.h"
#include "net/CNetService.h"

namespace {

// The slots the thread is in, and the frees it asked for while in one.
struct HeldSlot {
    SlotGuard* guard;
    int depth;
};
struct DeferredFree {
    CServer* server;
    int slot;
    uint32_t generation;
};
thread_local std::vector<HeldSlot> t_held;

// How long Stop waits for a thread a callback holds.
std::atomic<int> g_stopBoundMs{CServer::kStopBoundMs};
thread_local std::vector<DeferredFree> t_deferred;

// The manager and the run of the check the thread is running.
thread_local const CServer* t_checkServer = nullptr;
thread_local uint32_t t_checkRun = 0;

HeldSlot* FindHeld(SlotGuard* guard) {
    for (HeldSlot& held : t_held)
        if (held.guard == guard) return &held;
    return nullptr;
}

}  // namespace

bool CServer::ThreadInSlot() {
    return !t_held.empty();
}

CServer::CServer(int handleBase, int workers)
    : m_nHandleBase(handleBase), m_nWorkers(workers > 0 ? size_t(workers) : 1) {
    for (int slot = 0; slot < kSlots; ++slot) m_free[slot] = slot;
    m_nFreeCount = kSlots;
    m_used.reserve(kSlots);
}

CServer::~CServer() {
    Stop();
    SweepLeftRunning(true);
    // No thread of the manager runs now; what callers left behind goes with the library.
    for (Slot& slot : m_slots) {
        delete slot.session;
        slot.session = nullptr;
    }
}

std::string CServer::ListenAddress() const {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_listenAddress;
}

void CServer::SetListenAddress(const char* address) {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_listenAddress.assign(address ? address : "", address ? strnlen(address, kListenAddressSize) : 0);
}

int CServer::AllocSlot() {
    CClient* session = CreateSession();
    if (!session) return -1;
    int slot;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        if (m_nFreeCount == 0) {
            delete session;
            return -1;
        }
        slot = m_free[m_nFreeHead];
        m_nFreeHead = (m_nFreeHead + 1) % kSlots;
        --m_nFreeCount;
        m_used.push_back(slot);
    }
    Slot& entry = m_slots[slot];
    entry.guard.WriterEnter();
    session->SetSlot(slot);
    entry.session = session;
    ++entry.generation;
    entry.guard.WriterLeave();
    return slot;
}

int CServer::FreeSlotIf(int slot, uint32_t generation) {
    if (!ValidSlot(slot)) return -1;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        if (std::find(m_used.begin(), m_used.end(), slot) == m_used.end()) return -1;
    }
    if (ThreadInSlot()) {
        // The writer side waits for every reader, perhaps for this thread's own: the free is
        // done once the thread is out of every slot.
        if (generation == 0) {
            CSlotReader reader(*this, slot, true);
            if (!reader.Session()) return -1;
            generation = reader.Generation();
        }
        t_deferred.push_back({this, slot, generation});
        return slot;
    }
    Slot& entry = m_slots[slot];
    entry.guard.WriterEnter();
    // Empty while AllocSlot is still filling it; another generation when it was freed and taken
    // again meanwhile.
    CClient* session = entry.session;
    if (!session || (generation != 0 && entry.generation != generation)) {
        entry.guard.WriterLeave();
        return -1;
    }
    entry.session = nullptr;
    // No reader is inside, and deliveries only try to enter: a connection still open is closed
    // here without waiting for anyone, so no late data reaches the deleted session.
    session->ReleaseConnections();
    delete session;
    entry.guard.WriterLeave();
    std::lock_guard<std::mutex> guard(m_listLock);
    auto used = std::find(m_used.begin(), m_used.end(), slot);
    if (used == m_used.end()) return -1;
    m_used.erase(used);
    m_free[(m_nFreeHead + m_nFreeCount) % kSlots] = slot;
    ++m_nFreeCount;
    return slot;
}

int CServer::FreeSlot(int slot) {
    return FreeSlotIf(slot, 0);
}

int CServer::CloseSlot(int slot) {
    uint32_t generation;
    {
        CSlotReader reader(*this, slot);
        if (!reader.Session() || !reader.Session()->TakeCallerClose()) return -1;
        generation = reader.Generation();
        reader.Session()->Logout();
    }
    return FreeSlotIf(slot, generation);
}

std::vector<int> CServer::UsedSlots() {
    std::lock_guard<std::mutex> guard(m_listLock);
    return m_used;
}

int CServer::Connect(const char* address, uint16_t port, NetServiceLib::ISocketChannel** channel) {
    ++m_nServiceUses;
    NetServiceLib::INetService* service = m_pService.load();
    const int result = service ? service->Connect(address, port, nullptr, 0, NetServiceLib::NET_TYPE_TCP, channel)
                               : NetServiceLib::NET_ERR_GENERAL;
    --m_nServiceUses;
    return result;
}

bool CServer::StartAllowedLocked() const {
    return !m_nStopping && CamlinkMayStart();
}

int CServer::StartLocked(NetServiceLib::NetServiceCallback callback) {
    if (!StartAllowedLocked()) return kStartRefused;
    m_nStopped = 0;
    NetServiceLib::INetService* service = callback ? CreateNetService() : nullptr;
    int result = callback ? NetServiceLib::NET_ERR_GENERAL : 0;
    if (service) {
        service->SetCallback(this, callback);
        service->SetMaxChannels(kMaxChannels);
        result = service->Start();
        m_pService = service;
    }
    SweepLeftRunning(false);
    const uint32_t run = m_nRun;
    try {
        while (m_workers.size() < m_nWorkers) m_workers.push_back(Spawn([this, run] { WorkerLoop(run); }));
        if (!m_scheduler.thread.joinable()) m_scheduler = Spawn([this, run] { SchedulerLoop(run); });
    } catch (const std::exception&) {
        // Fewer threads check less often; the manager still works.
    }
    return result;
}

template <class Loop>
CServer::OwnThread CServer::Spawn(Loop loop) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const uint32_t libraryRun = CamlinkRun();
    std::thread thread([loop, ended, libraryRun] {
        CamlinkMarkOwnThread(libraryRun);
        loop();
        *ended = true;
    });
    return OwnThread{std::move(thread), ended};
}

void CServer::SweepLeftRunning(bool wait) {
    std::vector<OwnThread> threads;
    std::vector<NetServiceLib::INetService*> services;
    {
        std::lock_guard<std::mutex> guard(m_leftLock);
        for (auto it = m_leftRunning.begin(); it != m_leftRunning.end();) {
            if (wait || *it->ended) {
                threads.push_back(std::move(*it));
                it = m_leftRunning.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_leftServices.begin(); it != m_leftServices.end();) {
            if (wait || static_cast<NetServiceLib::CNetService*>(*it)->Drained()) {
                services.push_back(*it);
                it = m_leftServices.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (OwnThread& thread : threads) thread.thread.join();
    for (NetServiceLib::INetService* service : services) delete service;  // joins what is left
}

std::chrono::steady_clock::time_point CServer::StopDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_stopBoundMs.load());
}

void CServer::Stop() {
    BeginStop();
    FinishStop(StopDeadline());
}

void CServer::BeginStop(bool evenStopped) {
    {
        std::lock_guard<std::mutex> start(m_startLock);
        SweepLeftRunning(false);
        if (m_nStopping || (m_nStopped && !evenStopped)) return;
        if (m_nStopped) {
            // No thread or service of its own: only its sessions' ends, in OnBeginStop and
            // FinishStop.
            std::lock_guard<std::mutex> guard(m_napLock);
            m_nStopping = 1;
        } else {
            std::lock_guard<std::mutex> guard(m_napLock);
            m_nStopped = 1;
            m_nStopping = 1;
            ++m_nRun;
            m_napWake.notify_all();
            m_stoppingThreads = std::move(m_workers);
            m_workers.clear();
            if (m_scheduler.thread.joinable()) m_stoppingThreads.push_back(std::move(m_scheduler));
            m_scheduler = OwnThread{};
        }
        BeforeServiceStop();
    }
    {
        // The service stays the manager's until FinishStop; it only stops taking work.
        ++m_nServiceUses;
        if (NetServiceLib::INetService* service = m_pService.load())
            static_cast<NetServiceLib::CNetService*>(service)->BeginStop();
        --m_nServiceUses;
    }
    OnBeginStop();
}

void CServer::FinishStop(std::chrono::steady_clock::time_point deadline) {
    std::vector<OwnThread> threads;
    {
        std::lock_guard<std::mutex> start(m_startLock);
        if (!m_nStopping || m_bFinishing) return;
        m_bFinishing = true;
        threads = std::move(m_stoppingThreads);
        m_stoppingThreads.clear();
    }
    // Joined once ended, until the deadline; one held by a callback that does not return is left
    // to end by itself (its run is over) and joined later.
    auto ended = [&threads] {
        return std::all_of(threads.begin(), threads.end(), [](const OwnThread& t) { return t.ended->load(); });
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (OwnThread& thread : threads) {
        if (*thread.ended) {
            thread.thread.join();
        } else {
            CAMLINK_LOG(" (%s %d) manager %d stopped with a thread still in a callback\n", __FUNCTION__,
                        __LINE__, m_nHandleBase);
            std::lock_guard<std::mutex> guard(m_leftLock);
            m_leftRunning.push_back(std::move(thread));
        }
    }
    {
        // A check a callback still holds keeps its slot until it ends; the queued ones go.
        std::lock_guard<std::mutex> guard(m_queueLock);
        for (const CheckTask& task : m_queue) m_checkPending[task.slot] = false;
        m_queue.clear();
    }
    // Later dials find no service; those under way end first.
    NetServiceLib::INetService* service = m_pService.exchange(nullptr);
    while (m_nServiceUses.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The service closes every channel and joins its threads, but frees the channels only when
    // deleted: the sessions drop them in between.
    auto* own = static_cast<NetServiceLib::CNetService*>(service);
    if (own) own->FinishStop(deadline);
    for (int slot : UsedSlots()) {
        CSlotReader reader(*this, slot);
        if (reader.Session()) reader.Session()->ReleaseConnections();
    }
    // A service a callback still holds goes once that callback returned.
    if (own && !own->Drained()) {
        std::lock_guard<std::mutex> guard(m_leftLock);
        m_leftServices.push_back(service);
    } else {
        delete service;
    }
    AfterStop(deadline);
    std::lock_guard<std::mutex> start(m_startLock);
    m_bFinishing = false;
    m_nStopping = 0;
}

bool CServer::Nap(int ms, uint32_t run) {
    std::unique_lock<std::mutex> guard(m_napLock);
    return !m_napWake.wait_for(guard, std::chrono::milliseconds(ms), [this, run] { return !Running(run); });
}

void CServer::SchedulerLoop(uint32_t run) {
    while (Running(run)) {
        const DWORD start = GetTickCount();
        for (;;) {
            const DWORD passed = GetTickCount() - start;
            const int interval = m_nCheckIntervalMs;
            if (passed >= static_cast<DWORD>(interval)) break;
            if (!Nap(std::min<int>(kSchedulerNapMs, interval - static_cast<int>(passed)), run)) return;
        }
        for (int slot = 0; slot < kSlots && Running(run); ++slot) {
            CSlotReader reader(*this, slot);
            if (reader.Session()) QueueCheck(slot, reader.Generation());
        }
    }
}

void CServer::QueueCheck(int slot, uint32_t generation) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Workers that fall behind (a host slow in its callbacks, a camera slow to answer a
    // reconnection) find one check of the slot when they come to it, not one per interval that
    // passed: two of them could run side by side, or one right after the other.
    if (m_checkPending[slot]) return;
    m_checkPending[slot] = true;
    m_queue.push_back(CheckTask{slot, generation});
}

void CServer::EndCheck(int slot) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_checkPending[slot] = false;
}

bool CServer::TakeCheck(CheckTask* task) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_queue.empty()) return false;
    *task = m_queue.front();
    m_queue.pop_front();
    return true;
}

bool CServer::CheckRunOver() const {
    return t_checkServer == this && !Running(t_checkRun);
}

void CServer::WorkerLoop(uint32_t run) {
    t_checkServer = this;
    t_checkRun = run;
    while (Running(run)) {
        CheckTask task;
        if (!TakeCheck(&task)) {
            if (!Nap(kWorkerNapMs, run)) return;
            continue;
        }
        // Every check queued is run, however long it waited: a slot has at most one queued, so
        // the queue stays within the slots, and first come first served gives every slot its
        // turn. Skipping old ones would let slots that hold the workers long (slow reconnections)
        // come first in every round while the checks of the later slots were always too old.
        int result = 0;
        bool checked = false;
        {
            CSlotReader reader(*this, task.slot);
            // A session freed since the check was queued takes its check with it, also when
            // another session has the slot now.
            if (reader.Session() && reader.Generation() == task.generation) {
                result = reader.Session()->MaintainDeviceOnline();
                checked = true;
            }
        }
        if (checked) AfterCheck(task.slot, task.generation, result);
        EndCheck(task.slot);
    }
}

void CServer::AfterCheck(int, uint32_t, int) {}

void CServer::SetStopBoundForTest(int ms) {
    g_stopBoundMs = ms > 0 ? ms : kStopBoundMs;
    NetServiceLib::CNetService::SetStopBoundForTest(ms);
}

int CServer::ThreadCount() {
    std::lock_guard<std::mutex> start(m_startLock);
    return static_cast<int>(m_workers.size()) + (m_scheduler.thread.joinable() ? 1 : 0);
}

CSlotReader::CSlotReader(CServer& server, int slot, bool tryOnly) {
    if (!CServer::ValidSlot(slot)) return;
    CServer::Slot& entry = server.SlotAt(slot);
    if (HeldSlot* held = FindHeld(&entry.guard)) {
        ++held->depth;
    } else {
        if (tryOnly) {
            if (!entry.guard.TryReaderEnter()) return;
        } else {
            entry.guard.ReaderEnter();
        }
        t_held.push_back({&entry.guard, 1});
    }
    m_pGuard = &entry.guard;
    m_pSession = entry.session;
    m_nGeneration = entry.generation;
}

CClient* CSlotReader::Open() const {
    return m_pSession && !m_pSession->CallerClosed() ? m_pSession : nullptr;
}

CSlotReader::~CSlotReader() {
    if (!m_pGuard) return;
    HeldSlot* held = FindHeld(m_pGuard);
    if (held && --held->depth == 0) {
        t_held.erase(t_held.begin() + (held - t_held.data()));
        m_pGuard->ReaderLeave();
    }
    // Out of every slot: the frees asked for inside one are done now.
    while (t_held.empty() && !t_deferred.empty()) {
        const DeferredFree next = t_deferred.front();
        t_deferred.erase(t_deferred.begin());
        next.server->FreeSlotIf(next.slot, next.generation);
    }
}
