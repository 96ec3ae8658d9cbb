#include "ZVTimer.h"

#include <new>
#include <set>

#include "ZVAbort.h"
#include "ZVDateTime.h"
#include "ZVOSUtil.h"
#include "ZVThread.h"
#include "ZVThreadPool.h"

// The process's one timer module: the dispatch pool, the scan thread and the set of started
// timers (ordered by address).
class ZVTimerModule {
public:
    static ZVTimerModule& Instance() {
        // Never freed: timers that outlive the library's statics may still unregister.
        static ZVTimerModule* module = new ZVTimerModule();
        return *module;
    }

    uint64_t Now() {
        uint64_t (*clock)() = m_clock.load();
        return clock ? clock() : ZVDateTime::GetPerformanceCounter();
    }

    bool Init(int n) {
        if (m_nInit.fetch_add(1) > 0) return true;
        if (n < 1) n = 2 * ZVPoolProcessorCount() + 3;
        m_pPool = new (std::nothrow) ZVThreadPool(1, n, 120);
        if (!m_pPool) {
            m_nInit.fetch_sub(1);
            return false;
        }
        if (!m_scanThread.Start(ScanProc, this)) {
            m_nInit.fetch_sub(1);
            delete m_pPool;
            m_pPool = nullptr;
            return false;
        }
        return true;
    }

    void Uninit() {
        int32_t v = m_nInit.fetch_sub(1) - 1;
        if (!(v >= 0)) ZVAbortReportOut("v>=0", __FILE__, __LINE__);
        if (v == 0) Shutdown();
    }

    // Library unload: stop whatever still runs.
    void Unload() { Shutdown(); }

    void Add(ZVTimer* timer) {
        ZVAutoMutex lock(m_mutex);
        m_timers.insert(timer);
    }

    void Remove(ZVTimer* timer) {
        ZVAutoMutex lock(m_mutex);
        m_timers.erase(timer);
    }

    std::atomic<uint64_t (*)()> m_clock{nullptr};

private:
    ZVTimerModule() : m_pPool(nullptr), m_nInit(0) {}

    void Shutdown() {
        if (!m_pPool) return;
        m_scanThread.Stop();
        m_scanThread.Join();
        // Runs already posted still happen: a dropped run would leave its timer marked pending,
        // so it would never fire again and Stop(true) could not tell when its callback is over.
        while (m_pPool->GetWaits() > 0) ZVSleep(1);
        m_pPool->StopAll();
        m_pPool->JoinAll();
        delete m_pPool;
        m_pPool = nullptr;
    }

    static void ScanProc(ZVThread& thread, void* module) { static_cast<ZVTimerModule*>(module)->Scan(thread); }

    void Scan(ZVThread& thread) {
        while (!thread.TestExit() && m_nInit.load() >= 1) {
            {
                ZVAutoMutex lock(m_mutex);
                const uint64_t now = Now();
                for (ZVTimer* timer : m_timers) {
                    ZVTimer::RunState* run = timer->m_pRunThread;
                    if (run->pending.load() || !timer->m_bStarted) continue;
                    // A last posting of 0 is Start(true): due now, however young the clock is.
                    if (timer->m_nLastPostMs != 0 &&
                        now - timer->m_nLastPostMs < static_cast<uint64_t>(timer->m_nPeriodMs))
                        continue;
                    run->pending.store(true);
                    timer->m_nLastPostMs = now;
                    if (!m_pPool->Start(ZVTimer::PostedRun, timer)) run->pending.store(false);
                }
            }
            ZVSleep(1);
        }
    }

    ZVThreadPool* m_pPool;
    std::atomic<int32_t> m_nInit;
    ZVThread m_scanThread;
    ZVMutex m_mutex;  // guards m_timers
    std::set<ZVTimer*> m_timers;
};

namespace {
struct TimerModuleUnloader {
    TimerModuleUnloader() { ZVTimerModule::Instance(); }
    ~TimerModuleUnloader() { ZVTimerModule::Instance().Unload(); }
} g_timerModuleUnloader;
}  // namespace

ZVTimer::ZVTimer(long id)
    : m_nTimerId(id),
      m_bStarted(false),
      m_nPeriodMs(10),
      m_pfnCallback(nullptr),
      m_pUser(nullptr),
      m_pRunThread(nullptr),
      m_nLastPostMs(ZVTimerModule::Instance().Now()) {
    m_pRunThread = new (std::nothrow) RunState();
    if (!m_pRunThread) ZVAbortReportOut("m_pRunThread", __FILE__, __LINE__);
    m_pRunThread->threadId.store(0);
    m_pRunThread->refs.store(1);
    m_pRunThread->pending.store(false);
    m_pRunThread->runCounter.store(0);
}

ZVTimer::~ZVTimer() {
    Stop(true);
    RunState* run = m_pRunThread;
    m_pRunThread = nullptr;
    if (run->refs.fetch_sub(1) == 1) delete run;
}

bool ZVTimer::Init(int periodMs, ZVTimerProc callback, void* user) {
    ZVAutoMutex lock(m_mutex);
    if (periodMs < 0 || !callback || m_pfnCallback || !m_pRunThread) return false;
    m_nPeriodMs = periodMs;
    m_pfnCallback = callback;
    m_pUser = user;
    return true;
}

bool ZVTimer::Start(bool fireNow) {
    ZVAutoMutex lock(m_mutex);
    if (!m_pfnCallback) return false;
    if (m_bStarted) return true;
    m_nLastPostMs = fireNow ? 0 : ZVTimerModule::Instance().Now();
    m_bStarted = true;
    ZVTimerModule::Instance().Add(this);
    return true;
}

void ZVTimer::Stop(bool wait) {
    RunState* run = m_pRunThread;
    {
        ZVAutoMutex lock(m_mutex);
        if (m_bStarted) {
            ZVTimerModule::Instance().Remove(this);
            m_bStarted = false;
        }
    }
    if (!wait || !run->pending.load()) return;
    if (run->threadId.load() == ZVThread::GetCurrentThreadID()) return;  // called from the callback
    while (run->pending.load()) ZVSleep(10);
}

long ZVTimer::GetTimerID() {
    return m_nTimerId;
}

void ZVTimer::PostedRun(void* timer) {
    static_cast<ZVTimer*>(timer)->RunCallback();
}

void ZVTimer::RunCallback() {
    // The timer is alive here: it cannot be destroyed while its run is pending, except by its
    // own callback, and after the callback only the shared run state is touched.
    RunState* run = m_pRunThread;
    run->refs.fetch_add(1);
    if (run->runCounter.fetch_add(1) == 0) {
        ZVTimerProc callback;
        void* user;
        {
            ZVAutoMutex lock(m_mutex);
            callback = m_pfnCallback;
            user = m_pUser;
        }
        run->threadId.store(ZVThread::GetCurrentThreadID());
        callback(*this, user);
        run->threadId.store(0);
        run->runCounter.fetch_sub(1);
        run->pending.store(false);
    } else {
        run->runCounter.fetch_sub(1);
    }
    if (run->refs.fetch_sub(1) == 1) delete run;
}

bool ZVTimer::ModuleInit(int n) {
    return ZVTimerModule::Instance().Init(n);
}

void ZVTimer::ModuleUninit() {
    ZVTimerModule::Instance().Uninit();
}

void ZVTimer::SetClockForTest(uint64_t (*now)()) {
    ZVTimerModule::Instance().m_clock.store(now);
}
