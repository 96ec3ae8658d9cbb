#include "ZVTaskPool.h"

#include <chrono>
#include <new>

#include "ZVAbort.h"
#include "ZVRefThreadPool.h"
#include "ZVThread.h"
#include "ZVThreadPool.h"

ZVTaskPoolCore::ZVTaskPoolCore(long maxWaitTasks, int iThreadNums)
    : m_pPool(nullptr),
      m_nMaxWaitTasks(static_cast<int32_t>(maxWaitTasks)),
      m_nRefs(1),
      m_nThreadNums(iThreadNums > 0 ? iThreadNums : 2 * ZVPoolProcessorCount() + 1),
      m_pfnTask(nullptr),
      m_pfnFree(nullptr),
      m_pUser(nullptr),
      m_bStopping(false),
      m_bRunQueued(false),
      m_nState(0),
      m_iRunningThreads(0),
      m_nStopperThreadId(-1) {
    for (int i = 0; i < m_nThreadNums; ++i) {
        _StruMySelf slot;
        slot.pCore = this;
        slot.threadId = -1;
        m_idleSlots.push_back(slot);
    }
    m_nodeCache.reset(ZVRefThreadPool::NewTPLTaskNode, ZVRefThreadPool::DelTPLTaskNode, nullptr);
}

ZVTaskPoolCore::~ZVTaskPoolCore() {
    if (IsBound()) StopDispatch(false, STATE_STOPPED);  // returns at once once stopped
    ClearQueue();
    // The last reference goes either with the ZVTaskPool or with a runner on a worker: the bound
    // pool is still there to take the kept nodes back.
    while (QueueNode* node = m_nodeCache.pop_front_node()) m_pPool->FreeTPLTaskNode(node);
}

// Under the core mutex (the queue is only touched under it).
ZVTaskPoolCore::QueueNode* ZVTaskPoolCore::AllocQueueNode(void* core) {
    ZVTaskPoolCore* self = static_cast<ZVTaskPoolCore*>(core);
    QueueNode* node = self->m_nodeCache.pop_front_node();
    return node ? node : self->m_pPool->GetTPLTaskNode();
}

// Under the core mutex.
void ZVTaskPoolCore::FreeQueueNode(QueueNode* node, void* core) {
    ZVTaskPoolCore* self = static_cast<ZVTaskPoolCore*>(core);
    if (self->m_pfnFree) self->m_pfnFree(node->value, self->m_pUser);
    self->RecycleNode(node);
}

void ZVTaskPoolCore::RecycleNode(QueueNode* node) {
    if (m_nodeCache.size() < kNodeCacheMax)
        m_nodeCache.push_front(node);
    else
        m_pPool->FreeTPLTaskNode(node);
}

int ZVTaskPoolCore::Init(ZVRefThreadPool* pool, ZVTaskPoolProc taskCallback, ZVTaskPoolProc freeCallback,
                         void* user) {
    if (!pool) pool = &ZVRefThreadPool::Global();
    ZVAutoMutex lock(m_mutex);
    if (m_pPool || !taskCallback || m_idleSlots.size() != m_nThreadNums) return -5;
    m_pPool = pool;
    m_pfnTask = taskCallback;
    m_pfnFree = freeCallback;
    m_pUser = user;
    m_queue.reset(AllocQueueNode, FreeQueueNode, this);
    return 0;
}

int ZVTaskPoolCore::Task(void* task, bool front) {
    ZVRefThreadPool::MyThread* wake = nullptr;
    int result = 0;
    {
        ZVAutoMutex lock(m_mutex);
        if (!m_pPool) return -2;
        if (m_nState & STATE_PAUSED) return -4;
        if (m_nState) return -1;
        if (m_nMaxWaitTasks > 0 && m_queue.size() >= m_nMaxWaitTasks) {
            result = -3;
        } else if (front) {
            m_queue.push_front(task);
        } else {
            m_queue.push_back(task);
        }
        // Even a refused task launches an idle runner: the full queue still has to drain.
        if (!m_idleSlots.empty()) LaunchRunner(&wake);
    }
    // The worker starts once this core's lock is free, so its runner does not wait for it.
    if (wake) wake->Signal();
    return result;
}

bool ZVTaskPoolCore::LaunchRunner(ZVRefThreadPool::MyThread** wake) {
    SlotNode* slot = m_idleSlots.pop_front_node();
    if (!slot) return false;
    m_runningSlots.push_back(slot);
    ++m_iRunningThreads;
    ++m_nRefs;
    if (m_pPool->Start(RunnerEntry, slot, this, wake)) return true;
    m_runningSlots.remove(slot);
    m_idleSlots.push_front(slot);
    --m_iRunningThreads;
    --m_nRefs;
    if (!(m_nRefs > 0)) ZVAbortReportOut("m_nRefs>0", __FILE__, __LINE__);
    return false;
}

void ZVTaskPoolCore::RunnerEntry(void* arg, long threadId) {
    SlotNode* slot = static_cast<SlotNode*>(arg);
    ZVTaskPoolCore* core = slot->value.pCore;

    core->m_mutex.Lock();
    slot->value.threadId = static_cast<int32_t>(threadId);
    while ((core->m_nState == 0 || core->m_bRunQueued) && !core->m_queue.empty()) {
        QueueNode* node = core->m_queue.pop_front_node();
        ZVTaskPoolProc callback = core->m_pfnTask;
        void* user = core->m_pUser;
        core->m_mutex.Unlock();
        // The callback may stop or even destroy its ZVTaskPool: this runner's reference keeps
        // the core alive.
        callback(node->value, user);
        core->m_mutex.Lock();
        core->RecycleNode(node);
    }
    --core->m_nRefs;
    --core->m_iRunningThreads;
    slot->value.threadId = -1;
    core->m_runningSlots.remove(slot);
    core->m_idleSlots.push_front(slot);
    // A stopper waits for runners to end; wake it on every end, not only the last, so one
    // stopping from inside a callback sees the others leave at once.
    if (core->m_nState) core->m_cond.Broadcast();
    const bool last = core->m_nRefs == 0;
    core->m_mutex.Unlock();
    if (last) delete core;
}

bool ZVTaskPoolCore::IsRunnerThread(long threadId) {
    for (SlotList::iterator it = m_runningSlots.begin(); it != m_runningSlots.end(); ++it)
        if (it->threadId == threadId) return true;
    return false;
}

// Under the core mutex.
void ZVTaskPoolCore::DrainQueue() {
    while (QueueNode* node = m_queue.pop_front_node()) {
        ZVTaskPoolProc callback = m_pfnTask;
        void* user = m_pUser;
        m_mutex.Unlock();
        callback(node->value, user);
        m_mutex.Lock();
        RecycleNode(node);
    }
}

void ZVTaskPoolCore::StopDispatch(bool runQueued, uint32_t stateBits, int waitMs) {
    const long self = ZVThread::GetCurrentThreadID();
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
    // One wait on the condition, under the core mutex; false once the bound has passed.
    auto waitStep = [&]() -> bool {
        long long step = 1000;
        if (waitMs >= 0) {
            const long long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            if (left < step) step = left;
        }
        m_cond.WaitTimeout(m_mutex, static_cast<int>(step));
        return true;
    };
    m_mutex.Lock();
    const bool isRunner = IsRunnerThread(self);

    if (m_nState != 0 || m_bStopping) {
        // Uninit and destruction are final even when a pause came first: without this a later
        // Resume would dispatch again on an uninitialised task pool.
        if (stateBits & STATE_STOPPED) m_nState |= STATE_STOPPED;
        if (self != m_nStopperThreadId && !isRunner) {
            while (m_bStopping && waitStep()) {
            }
        }
        m_mutex.Unlock();
        return;
    }

    m_nStopperThreadId = static_cast<int32_t>(self);
    m_nState = stateBits;
    m_bRunQueued = runQueued;
    m_bStopping = true;

    // Runners still waiting in the pool's queue are withdrawn rather than waited for.
    ZVRefThreadPool::TaskList withdrawn;
    m_pPool->Clean(this, withdrawn);
    for (ZVRefThreadPool::TaskList::iterator it = withdrawn.begin(); it != withdrawn.end(); ++it) {
        SlotNode* slot = static_cast<SlotNode*>(it->arg);
        m_runningSlots.remove(slot);
        m_idleSlots.push_back(slot);
        --m_iRunningThreads;
        --m_nRefs;
    }
    m_pPool->FreeCleanResult(withdrawn);

    for (;;) {
        if (m_bRunQueued && !m_queue.empty()) {
            if (m_iRunningThreads > 0 && !isRunner) {
                if (!waitStep()) break;
            } else {
                DrainQueue();
            }
            continue;
        }
        if (m_iRunningThreads == 0 || (isRunner && m_iRunningThreads == 1)) break;
        if (!waitStep()) break;
    }
    // Past the bound, a runner still in its task takes nothing more from the queue: it keeps the
    // core alive by its own reference and leaves when its task returns.
    if (m_iRunningThreads > (isRunner ? 1 : 0)) m_bRunQueued = false;

    m_cond.Broadcast();
    m_bStopping = false;
    m_nStopperThreadId = -1;
    m_mutex.Unlock();
}

void ZVTaskPoolCore::ClearQueue() {
    ZVAutoMutex lock(m_mutex);
    m_queue.clear();
}

void ZVTaskPoolCore::Release() {
    m_mutex.Lock();
    const bool last = --m_nRefs == 0;
    m_mutex.Unlock();
    if (last) delete this;
}

int ZVTaskPoolCore::Resume() {
    ZVAutoMutex lock(m_mutex);
    if (m_nState == 0) return 0;
    m_nState &= ~static_cast<uint32_t>(STATE_PAUSED);
    if (m_nState & STATE_STOPPED) return -1;
    if (!(m_iRunningThreads == 0 || IsRunnerThread(ZVThread::GetCurrentThreadID())))
        ZVAbortReportOut("m_iRunningThreads==0 || IsSelfThread(ZVThread::GetCurrentThreadID())", __FILE__,
                         __LINE__);
    long n = m_idleSlots.size();
    if (m_nThreadNums - m_iRunningThreads < n) n = m_nThreadNums - m_iRunningThreads;
    while (n > 0 && m_nState == 0) {
        if (!LaunchRunner()) break;
        --n;
    }
    return m_nState == 0 ? 0 : -1;
}

long ZVTaskPoolCore::GetWaitTaskCount() {
    ZVAutoMutex lock(m_mutex);
    return m_queue.size();
}

bool ZVTaskPoolCore::IsBound() {
    ZVAutoMutex lock(m_mutex);
    return m_pPool != nullptr;
}

bool ZVTaskPoolCore::IsReady() {
    ZVAutoMutex lock(m_mutex);
    return m_pPool != nullptr && m_nState == 0;
}

ZVTaskPool::ZVTaskPool(long maxWaitTasks, int iThreadNums) : m_pCore(nullptr) {
    if (!(iThreadNums > 0)) ZVAbortReportOut("iThreadNums>0", __FILE__, __LINE__);
    m_pCore = new (std::nothrow) ZVTaskPoolCore(maxWaitTasks, iThreadNums);
    if (!m_pCore) ZVAbortReportOut("m_pCore", __FILE__, __LINE__);
}

ZVTaskPool::~ZVTaskPool() {
    if (!m_pCore) return;
    if (m_pCore->IsBound()) m_pCore->StopDispatch(false, ZVTaskPoolCore::STATE_STOPPED);
    ZVTaskPoolCore* core = m_pCore;
    m_pCore = nullptr;
    core->Release();
}

int ZVTaskPool::Init(ZVRefThreadPool* pool, ZVTaskPoolProc taskCallback, ZVTaskPoolProc freeCallback,
                     void* user) {
    if (!m_pCore) return -1;
    return m_pCore->Init(pool, taskCallback, freeCallback, user);
}

void ZVTaskPool::Uninit(bool runQueued, int waitMs) {
    if (!m_pCore) return;
    if (m_pCore->IsBound()) m_pCore->StopDispatch(runQueued, ZVTaskPoolCore::STATE_STOPPED, waitMs);
    m_pCore->ClearQueue();
}

bool ZVTaskPool::IsInit() {
    return m_pCore && m_pCore->IsBound();
}

bool ZVTaskPool::IsReady() {
    return m_pCore && m_pCore->IsReady();
}

int ZVTaskPool::Task(void* task, bool front) {
    if (!m_pCore) return -2;
    return m_pCore->Task(task, front);
}

void ZVTaskPool::Pause(bool runQueued) {
    if (m_pCore && m_pCore->IsBound()) m_pCore->StopDispatch(runQueued, ZVTaskPoolCore::STATE_PAUSED);
}

int ZVTaskPool::Resume() {
    if (!m_pCore) return -1;
    return m_pCore->Resume();
}

void ZVTaskPool::Clean() {
    if (m_pCore) m_pCore->ClearQueue();
}

long ZVTaskPool::GetWaitTaskCount() {
    return m_pCore ? m_pCore->GetWaitTaskCount() : 0;
}
