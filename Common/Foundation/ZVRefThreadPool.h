#pragma once
// The shared, reference-counted worker pool. Each idle worker waits on its own condition and the
// most recently idle one is woken first, so hot threads stay busy and surplus threads above the
// minimum reach their idle exit. Queue nodes are recycled through two bounded caches. Tasks can
// be tagged with the task pool that queued them, so a task pool can withdraw its waiting runners.
#include <atomic>
#include <cstdint>

#include "JyrList.h"
#include "ZVExport.h"
#include "ZVMutex.h"
#include "ZVThread.h"

class ZVTaskPoolCore;

class ZV_BEDROCK_API ZVRefThreadPool {
public:
    // A task: (argument, the id of the worker running it).
    typedef void (*TaskRoutine)(void* arg, long threadId);

    struct _StruRefTask {
        _StruRefTask() : routine(nullptr), arg(nullptr), core(nullptr) {}
        TaskRoutine routine;
        void* arg;
        ZVTaskPoolCore* core;  // the task pool that queued it, or null
    };

    class ZV_BEDROCK_API MyThread : public ZVThread {
    public:
        ~MyThread() override;
        ZVCond& GetCond() { return m_cond; }
        void Signal() { m_cond.Signal(); }
    };

    typedef JyrListInner<_StruRefTask> TaskList;
    typedef StruJyrListInnerNode<_StruRefTask> TaskNode;
    typedef StruJyrListInnerNode<void*> TPLTaskNode;

    enum { kTaskNodeCacheMax = 100000, kTPLTaskNodeCacheMax = 200000 };

    // n < 1 sizes the pool by the processor count (2 x CPUs + 1, kept within 16..64).
    static ZVRefThreadPool* Create(int n, int idleSeconds);
    // The process-wide pool, made on first use.
    static ZVRefThreadPool& Global();

    void Ref();
    // The last Unref stops, joins and frees the pool.
    void Unref();

    bool Start(TaskRoutine routine, void* arg);
    void StopAll();
    void JoinAll();
    int GetCapacity();

    static TaskNode* CallocTaskNodeFromCache(void* cache);
    static void FreeTaskNodeToCache(TaskNode* node, void* cache);
    static TaskNode* NewTaskNode(void* user);
    static void DelTaskNode(TaskNode* node, void* user);
    static TPLTaskNode* NewTPLTaskNode(void* user);
    static void DelTPLTaskNode(TPLTaskNode* node, void* user);

    static void ThreadProxy(ZVThread& thread, void* pool);

protected:
    ZVRefThreadPool(int minThreads, int maxThreads, int idleMs);
    ~ZVRefThreadPool();
    ZVRefThreadPool(const ZVRefThreadPool&) = delete;
    ZVRefThreadPool& operator=(const ZVRefThreadPool&) = delete;

    // Tagged with the task pool that queues it. With `wake` the worker to signal (or null) is
    // handed back instead, for the caller to signal once it has released its own locks.
    bool Start(TaskRoutine routine, void* arg, ZVTaskPoolCore* core, MyThread** wake = nullptr);
    // Moves every queued task tagged with `core`, in queue order, to the end of `out`.
    void Clean(ZVTaskPoolCore* core, TaskList& out);
    // Gives the nodes of a Clean result back to the task-node cache.
    void FreeCleanResult(TaskList& list);
    TPLTaskNode* GetTPLTaskNode();
    void FreeTPLTaskNode(TPLTaskNode* node);

private:
    friend class ZVTaskPoolCore;
    friend struct ZVRefThreadPoolTestPeer;

    void ThreadEntry(MyThread& thread);
    void AddThread();

    int32_t m_nMinThreads;
    int32_t m_nMaxThreads;
    int32_t m_nIdleMs;
    ZVMutex m_mutex;
    JyrListInner<MyThread*> m_threads;
    JyrListInner<MyThread*> m_idleThreads;  // nodes belong to the waiting workers
    TaskList m_tasks;
    TaskList m_taskNodeCache;
    bool m_bRunning;
    int32_t m_nCapacity;
    long m_nWaking;  // workers taken off the idle list by Start that have not run yet
    std::atomic<int32_t> m_nRefs;
    ZVMutex m_tplMutex;  // guards only the entry cache, so task pools may use it under their lock
    JyrListInner<void*> m_tplNodeCache;
};
