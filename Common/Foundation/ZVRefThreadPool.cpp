#include "ZVRefThreadPool.h"

#include <cstdio>
#include <new>
#include <vector>

#include "ZVAbort.h"
#include "ZVDateTime.h"
#include "ZVThreadPool.h"

namespace {

typedef JyrListInner<ZVRefThreadPool::MyThread*> ThreadList;

// Holds the process-wide pool; gives its reference back when the library is unloaded.
struct GlobalPoolHolder {
    ZVRefThreadPool* m_pObj;
    GlobalPoolHolder() : m_pObj(ZVRefThreadPool::Create(0, 120)) {
        if (!m_pObj) ZVAbortReportOut("m_pObj", __FILE__, __LINE__);
    }
    ~GlobalPoolHolder() { m_pObj->Unref(); }
};

}  // namespace

ZVRefThreadPool::MyThread::~MyThread() {
    Stop();
    Join();
}

ZVRefThreadPool* ZVRefThreadPool::Create(int n, int idleSeconds) {
    if (n < 1) {
        n = 2 * ZVPoolProcessorCount() + 1;
        if (n < 16) n = 16;
        if (n > 64) n = 64;
    }
    return new (std::nothrow) ZVRefThreadPool(n / 2 + 1, n, idleSeconds * 1000);
}

ZVRefThreadPool& ZVRefThreadPool::Global() {
    // A function-local static: two threads asking first still make one pool.
    static GlobalPoolHolder holder;
    return *holder.m_pObj;
}

ZVRefThreadPool::ZVRefThreadPool(int minThreads, int maxThreads, int idleMs)
    : m_nMinThreads(minThreads),
      m_nMaxThreads(maxThreads),
      m_nIdleMs(idleMs),
      m_bRunning(true),
      m_nCapacity(0),
      m_nWaking(0),
      m_nRefs(1) {
    m_taskNodeCache.reset(NewTaskNode, DelTaskNode, nullptr);
    m_tasks.reset(CallocTaskNodeFromCache, FreeTaskNodeToCache, &m_taskNodeCache);
    m_tplNodeCache.reset(NewTPLTaskNode, DelTPLTaskNode, nullptr);
}

ZVRefThreadPool::~ZVRefThreadPool() {
    StopAll();
    JoinAll();
    for (auto it = m_threads.begin(); it != m_threads.end(); ++it) delete *it;
    if (!(m_nCapacity == 0)) ZVAbortReportOut("m_nCapacity == 0", __FILE__, __LINE__);
    m_threads.clear();
    // Queued tasks are dropped unrun; their nodes go through the cache, which is emptied last.
    m_tasks.clear();
    m_taskNodeCache.clear();
    ZVAutoMutex lock(m_tplMutex);
    m_tplNodeCache.clear();
}

void ZVRefThreadPool::Ref() {
    m_nRefs.fetch_add(1);
}

void ZVRefThreadPool::Unref() {
    if (m_nRefs.fetch_sub(1) == 1) delete this;
}

bool ZVRefThreadPool::Start(TaskRoutine routine, void* arg) {
    return Start(routine, arg, nullptr, nullptr);
}

bool ZVRefThreadPool::Start(TaskRoutine routine, void* arg, ZVTaskPoolCore* core, MyThread** wake) {
    MyThread* woken = nullptr;
    {
        ZVAutoMutex lock(m_mutex);
        if (!m_bRunning) return false;
        _StruRefTask task;
        task.routine = routine;
        task.arg = arg;
        task.core = core;
        m_tasks.push_back(task);
        // A worker is woken only for a task that no worker woken before will take: a burst of
        // tasks wakes as many workers as it needs, not one per task.
        if (m_nWaking < m_tasks.size()) {
            if (!m_idleThreads.empty()) {
                // The front of the idle list is the worker that went idle last.
                woken = m_idleThreads.pop_front_node()->value;
                ++m_nWaking;
            } else if (m_nCapacity < m_nMaxThreads) {
                AddThread();
            }
        }
    }
    // Woken with no lock of ours held, so that it does not run only to wait for one.
    if (wake)
        *wake = woken;
    else if (woken)
        woken->Signal();
    return true;
}

void ZVRefThreadPool::StopAll() {
    ZVAutoMutex lock(m_mutex);
    m_bRunning = false;
    for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
        (*it)->Stop();
        (*it)->Signal();
    }
}

void ZVRefThreadPool::JoinAll() {
    std::vector<MyThread*> threads;
    {
        ZVAutoMutex lock(m_mutex);
        for (auto it = m_threads.begin(); it != m_threads.end(); ++it) threads.push_back(*it);
    }
    for (MyThread* t : threads) t->Join();
}

int ZVRefThreadPool::GetCapacity() {
    ZVAutoMutex lock(m_mutex);
    return m_nCapacity;
}

void ZVRefThreadPool::Clean(ZVTaskPoolCore* core, TaskList& out) {
    ZVAutoMutex lock(m_mutex);
    for (TaskList::iterator it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->core == core) {
            TaskNode* node = it.node();
            m_tasks.remove(it);
            out.push_back(node);
        } else {
            ++it;
        }
    }
}

void ZVRefThreadPool::FreeCleanResult(TaskList& list) {
    if (list.empty()) return;
    ZVAutoMutex lock(m_mutex);
    while (TaskNode* node = list.pop_front_node()) FreeTaskNodeToCache(node, &m_taskNodeCache);
}

ZVRefThreadPool::TPLTaskNode* ZVRefThreadPool::GetTPLTaskNode() {
    ZVAutoMutex lock(m_tplMutex);
    TPLTaskNode* node = m_tplNodeCache.pop_front_node();
    return node ? node : NewTPLTaskNode(nullptr);
}

void ZVRefThreadPool::FreeTPLTaskNode(TPLTaskNode* node) {
    ZVAutoMutex lock(m_tplMutex);
    if (m_tplNodeCache.size() < kTPLTaskNodeCacheMax)
        m_tplNodeCache.push_back(node);
    else
        DelTPLTaskNode(node, nullptr);
}

ZVRefThreadPool::TaskNode* ZVRefThreadPool::CallocTaskNodeFromCache(void* cache) {
    TaskNode* node = static_cast<TaskList*>(cache)->pop_front_node();
    return node ? node : NewTaskNode(nullptr);
}

void ZVRefThreadPool::FreeTaskNodeToCache(TaskNode* node, void* cache) {
    TaskList* list = static_cast<TaskList*>(cache);
    if (list->size() >= kTaskNodeCacheMax)
        DelTaskNode(node, nullptr);
    else
        list->push_back(node);
}

ZVRefThreadPool::TaskNode* ZVRefThreadPool::NewTaskNode(void*) {
    return new (std::nothrow) TaskNode();
}

void ZVRefThreadPool::DelTaskNode(TaskNode* node, void*) {
    delete node;  // the node's destructor unlinks it
}

ZVRefThreadPool::TPLTaskNode* ZVRefThreadPool::NewTPLTaskNode(void*) {
    return new (std::nothrow) TPLTaskNode();
}

void ZVRefThreadPool::DelTPLTaskNode(TPLTaskNode* node, void*) {
    delete node;
}

void ZVRefThreadPool::ThreadProxy(ZVThread& thread, void* pool) {
    static_cast<ZVRefThreadPool*>(pool)->ThreadEntry(static_cast<MyThread&>(thread));
}

// Under the pool lock.
void ZVRefThreadPool::AddThread() {
    MyThread* p = nullptr;
    for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
        if (!(*it)->IsRunning()) {
            p = *it;
            break;
        }
    }
    if (!p) {
        p = new (std::nothrow) MyThread();
        if (!p) ZVAbortReport(__FILE__, __LINE__, "p", "ZVThreadPool::AddThread no memory.");
        m_threads.push_back(p);
    }
    ++m_nCapacity;
    // Start joins the thread of a worker that ended by the idle rule before reusing it.
    if (!p->Start(ZVRefThreadPool::ThreadProxy, this))
        ZVAbortReport(__FILE__, __LINE__, "p->Start(ZVRefThreadPool::ThreadProxy, this)",
                      "ZVThreadPool::AddThread start fail.");
}

void ZVRefThreadPool::ThreadEntry(MyThread& self) {
    uint64_t t0 = ZVDateTime::GetPerformanceCounter();
    const long threadId = ZVThread::GetCurrentThreadID();

    m_mutex.Lock();
    MyThread* pThread = nullptr;
    for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
        if (*it == &self) {
            pThread = *it;
            break;
        }
    }
    if (!(pThread != NULL)) ZVAbortReportOut("pThread != NULL", __FILE__, __LINE__);
    ThreadList::node* pThreadNode = new (std::nothrow) ThreadList::node();
    if (!(pThreadNode != NULL)) ZVAbortReportOut("pThreadNode != NULL", __FILE__, __LINE__);
    pThreadNode->value = pThread;

    bool idle = false;
    while (m_bRunning) {
        if (m_tasks.empty()) {
            if (m_nIdleMs > 0) {
                uint64_t now = ZVDateTime::GetPerformanceCounter();
                if (!idle) {
                    t0 = now;
                } else if (m_nCapacity > m_nMinThreads && now - t0 > static_cast<uint64_t>(m_nIdleMs)) {
                    printf("threadpool thread  %ld idle exit.\n", threadId);
                    fflush(stdout);
                    break;
                }
            }
            // Workers that keep timing out drift to the back; a worker fresh from a task is
            // woken first.
            if (idle)
                m_idleThreads.push_back(pThreadNode);
            else
                m_idleThreads.push_front(pThreadNode);
            // Idle times under a second (tests) need a finer wait step to be honoured.
            int step = (m_nIdleMs > 0 && m_nIdleMs < 1000) ? m_nIdleMs : 1000;
            pThread->GetCond().WaitTimeout(m_mutex, step);
            // Off the idle list means Start woke this worker for a task.
            if (pThreadNode->not_link())
                --m_nWaking;
            else
                m_idleThreads.remove(pThreadNode);
            idle = true;
        } else {
            idle = false;
            _StruRefTask task = m_tasks.front();
            m_tasks.pop_front();
            m_mutex.Unlock();
            task.routine(task.arg, threadId);
            m_mutex.Lock();
        }
    }
    pThread->Stop();
    --m_nCapacity;
    if (!pThreadNode->not_link()) m_idleThreads.remove(pThreadNode);
    delete pThreadNode;
    m_mutex.Unlock();
}
