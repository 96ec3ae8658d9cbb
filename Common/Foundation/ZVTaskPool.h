#pragma once
// An ordered queue of caller tasks drained on a shared ZVRefThreadPool by at most a fixed number
// of runners at a time. With one runner the tasks run one after another in queue order while
// many task pools share the same workers. The state lives in a reference-counted core so that a
// runner still finishing on a worker keeps it alive after the ZVTaskPool is gone.
#include <cstdint>

#include "JyrList.h"
#include "ZVExport.h"
#include "ZVMutex.h"
#include "ZVRefThreadPool.h"

// Task and free callbacks: (task, user pointer given to Init).
typedef void (*ZVTaskPoolProc)(void* task, void* user);

class ZV_BEDROCK_API ZVTaskPoolCore {
public:
    // A runner slot; threadId is -1 while the slot is idle.
    struct _StruMySelf {
        ZVTaskPoolCore* pCore;
        int32_t threadId;
    };
    typedef JyrListInner<_StruMySelf> SlotList;
    typedef StruJyrListInnerNode<_StruMySelf> SlotNode;
    typedef StruJyrListInnerNode<void*> QueueNode;

    // State bits.
    enum { STATE_STOPPED = 1, STATE_PAUSED = 2 };
    // Spent queue nodes a task pool keeps for itself; the rest go back to the pool's cache.
    enum { kNodeCacheMax = 64 };

    ZVTaskPoolCore(long maxWaitTasks, int iThreadNums);
    ~ZVTaskPoolCore();
    ZVTaskPoolCore(const ZVTaskPoolCore&) = delete;
    ZVTaskPoolCore& operator=(const ZVTaskPoolCore&) = delete;

    int Init(ZVRefThreadPool* pool, ZVTaskPoolProc taskCallback, ZVTaskPoolProc freeCallback, void* user);
    int Task(void* task, bool front);
    int Resume();
    long GetWaitTaskCount();
    bool IsBound();
    bool IsReady();

    // Launches one runner on the pool; under the core mutex. With `wake` the worker to signal is
    // handed back for the caller to signal after releasing the core mutex.
    bool LaunchRunner(ZVRefThreadPool::MyThread** wake = nullptr);
    // A runner: drains the queue on a pool worker. `slot` is its SlotNode.
    static void RunnerEntry(void* slot, long threadId);
    // Stops dispatching (Uninit: STATE_STOPPED, Pause: STATE_PAUSED); with runQueued the queued
    // tasks run first. Never waits for the caller's own runner. waitMs >= 0 bounds the wait for
    // runners on other workers (and for a stop under way on another thread): a runner still in
    // its task then runs no further task and ends on its own.
    void StopDispatch(bool runQueued, uint32_t stateBits, int waitMs = -1);
    // Hands every queued task to the free callback.
    void ClearQueue();
    // Drops the owner's reference; the last reference frees the core.
    void Release();
    // Under the core mutex: a running slot belongs to that thread.
    bool IsRunnerThread(long threadId);

private:
    static QueueNode* AllocQueueNode(void* core);
    static void FreeQueueNode(QueueNode* node, void* core);
    // Under the core mutex: keeps a spent queue node for the next task, so that a busy queue
    // does not go through the pool's entry cache (and its lock) for every task.
    void RecycleNode(QueueNode* node);
    // Runs queued tasks on the calling thread until the queue is empty; under the core mutex.
    void DrainQueue();

    ZVRefThreadPool* m_pPool;
    int32_t m_nMaxWaitTasks;
    int32_t m_nRefs;
    int32_t m_nThreadNums;
    ZVTaskPoolProc m_pfnTask;
    ZVTaskPoolProc m_pfnFree;
    void* m_pUser;
    bool m_bStopping;
    bool m_bRunQueued;
    uint32_t m_nState;
    int32_t m_iRunningThreads;
    int32_t m_nStopperThreadId;
    SlotList m_idleSlots;
    SlotList m_runningSlots;
    JyrListInner<void*> m_nodeCache;  // spent queue nodes, at most kNodeCacheMax
    JyrListInner<void*> m_queue;
    ZVMutex m_mutex;
    ZVCond m_cond;
};

class ZV_BEDROCK_API ZVTaskPool {
public:
    explicit ZVTaskPool(long maxWaitTasks = 0, int iThreadNums = 1);
    ~ZVTaskPool();
    ZVTaskPool(const ZVTaskPool&) = delete;
    ZVTaskPool& operator=(const ZVTaskPool&) = delete;

    // 0 bound; -1 no core; -5 already bound (also after Uninit), null task callback, or runners
    // still busy. A null pool means ZVRefThreadPool::Global(); the pool must outlive the task pool.
    int Init(ZVRefThreadPool* pool, ZVTaskPoolProc taskCallback, ZVTaskPoolProc freeCallback, void* user);
    // Stops for good; runQueued runs what is queued first, else it goes to the free callback.
    // waitMs >= 0 waits at most that long for tasks running on other workers (a task that may be
    // held up by the stopping thread itself): one still running then finishes on its own and no
    // task runs after it, so what it uses must stay alive until it returns. -1 waits until they end.
    void Uninit(bool runQueued, int waitMs = -1);
    bool IsInit();
    bool IsReady();
    // 0 queued; -2 not bound; -4 paused; -1 stopped; -3 the queue is full.
    int Task(void* task, bool front = false);
    void Pause(bool runQueued);
    // 0 dispatching again; -1 stopped for good.
    int Resume();
    // Hands every queued task to the free callback.
    void Clean();
    long GetWaitTaskCount();

protected:
    ZVTaskPoolCore* m_pCore;
};

// A task pool bound to the member functions of an object: each task goes to
// (object->*onTask)(task), each discarded one to (object->*onFree)(task).
template <class T>
class CObjectTaskPool : public ZVTaskPool {
public:
    typedef void (T::*Handler)(void* task);

    explicit CObjectTaskPool(long maxWaitTasks = 0, int iThreadNums = 1)
        : ZVTaskPool(maxWaitTasks, iThreadNums), m_pObject(nullptr), m_onTask(nullptr), m_onFree(nullptr) {}

    virtual ~CObjectTaskPool() {
        // Stop here, while the handlers and the object are still ours to call.
        if (m_pCore && m_pCore->IsBound()) {
            m_pCore->StopDispatch(false, ZVTaskPoolCore::STATE_STOPPED);
            m_pCore->ClearQueue();
        }
    }

    int Init(ZVRefThreadPool* pool, T* object, Handler onTask, Handler onFree = nullptr) {
        if (!object || !onTask) return -5;
        if (IsInit()) return -5;
        m_pObject = object;
        m_onTask = onTask;
        m_onFree = onFree;
        return ZVTaskPool::Init(pool, RunTask, onFree ? FreeTask : nullptr, this);
    }

private:
    // The object and handler are copied out first: g++ 12's vptr sanitizer miscompiles a
    // member-pointer call made straight through a polymorphic object's fields.
    static void RunTask(void* task, void* self) {
        CObjectTaskPool* p = static_cast<CObjectTaskPool*>(self);
        T* object = p->m_pObject;
        Handler handler = p->m_onTask;
        (object->*handler)(task);
    }
    static void FreeTask(void* task, void* self) {
        CObjectTaskPool* p = static_cast<CObjectTaskPool*>(self);
        T* object = p->m_pObject;
        Handler handler = p->m_onFree;
        (object->*handler)(task);
    }

    T* m_pObject;
    Handler m_onTask;
    Handler m_onFree;
};
