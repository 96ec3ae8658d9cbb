#include "ZVWatchDog.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <string>

#include "ZVAbort.h"
#include "ZVDateTime.h"
#include "ZVMutex.h"
#include "ZVOSUtil.h"
#include "ZVThread.h"
#include "ZVWin32CodePage.h"

namespace {

struct Watcher {
    long id;
    int32_t idleTicks;
    int32_t timeout;
    std::string name;
    bool enabled;
};

// Passes of the watch loop per second.
constexpr int kTicksPerSecond = 10;
constexpr uint32_t kPassMs = 100;
// Time left to the other threads (and to whoever reads the report) before the abort.
constexpr uint32_t kAbortDelayMs = 10000;

void ReportTimeout(const Watcher& w) {
    ZVDateTime now;
    const char* when = now.Format();
    std::string line = when ? when : "";
    line += ZV_A(" 看门狗对象:");
    line += w.name;
    line += ZV_A(" 超时没有活动. 程序将退出!\n");
    fprintf(stderr, "%s", line.c_str());
    fflush(stderr);
    std::string path = std::string(ZVGetApplicationPath()) + "watchdog.log";
    if (FILE* f = fopen(path.c_str(), "a+")) {
        fputs(line.c_str(), f);
        fclose(f);
    }
}

}  // namespace

struct ZVWatchDog::Context {
    ZVThread thread;
    std::map<long, Watcher> watchers;
    ZVMutex lock;
    long nextId = 0;

    static void ZVWatchDogThread(ZVThread& thread, void* arg);
};

void ZVWatchDog::Context::ZVWatchDogThread(ZVThread& thread, void* arg) {
    Context* ctx = static_cast<Context*>(arg);
    while (!thread.TestExit()) {
        ZVSleep(kPassMs);
        ctx->lock.Lock();
        for (auto& [id, w] : ctx->watchers) {
            if (!w.enabled) continue;
            if (w.idleTicks < INT32_MAX) ++w.idleTicks;
            if (w.idleTicks / kTicksPerSecond > w.timeout) {
                // The first timed-out watcher ends the process; the others are not looked at.
                ReportTimeout(w);
                ctx->lock.Unlock();
                ZVSleep(kAbortDelayMs);
                ZVAbortReportOut("0", __FILE__, 80);
            }
        }
        ctx->lock.Unlock();
    }
}

ZVWatchDog::ZVWatchDog() : m_pCtx(new (std::nothrow) Context) {}

ZVWatchDog::~ZVWatchDog() {
    Stop();
    delete m_pCtx;
}

bool ZVWatchDog::Start() {
    return m_pCtx && m_pCtx->thread.Start(&Context::ZVWatchDogThread, m_pCtx);
}

void ZVWatchDog::Stop() {
    if (!m_pCtx) return;
    m_pCtx->thread.Stop();
    m_pCtx->thread.Join();
}

long ZVWatchDog::AddWatcher(const char* name, long timeout, bool enable) {
    if (!m_pCtx) ZVAbortReportOut("m_pCtx", __FILE__, 167);
    ZVAutoMutex guard(m_pCtx->lock);
    long id = m_pCtx->nextId++;
    // The time-out is kept in 32 bits: a larger one would wrap to a negative time-out and fire
    // at once, so it saturates instead.
    int32_t t = timeout > INT32_MAX   ? INT32_MAX
                : timeout < INT32_MIN ? INT32_MIN
                                      : static_cast<int32_t>(timeout);
    m_pCtx->watchers[id] = Watcher{id, 0, t, name ? name : "", enable};
    return id;
}

void ZVWatchDog::RemoveWatcher(long id) {
    if (!m_pCtx) return;
    ZVAutoMutex guard(m_pCtx->lock);
    m_pCtx->watchers.erase(id);
}

void ZVWatchDog::WatcherActive(long id) {
    if (!m_pCtx) return;
    ZVAutoMutex guard(m_pCtx->lock);
    auto it = m_pCtx->watchers.find(id);
    if (it != m_pCtx->watchers.end()) it->second.idleTicks = 0;
}

void ZVWatchDog::CtrlWatcher(long id, bool enable) {
    if (!m_pCtx) return;
    ZVAutoMutex guard(m_pCtx->lock);
    auto it = m_pCtx->watchers.find(id);
    if (it == m_pCtx->watchers.end()) return;
    if (enable) it->second.idleTicks = 0;
    it->second.enabled = enable;
}
