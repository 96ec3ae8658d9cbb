#pragma once
// The process's one event-loop thread and its pool of 3000 TCP connections. Made by the first
// Instance() call and never freed; the loop thread is ended and joined by an exit handler that
// the first call registers (or at the library's unload), so no thread of the stack outlives the
// host's main. Whatever comes after that is refused at once instead of waiting for the loop.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "NetweaveExport.h"
#include "TcpConnection.h"

struct uv_loop_s;
struct uv_async_s;

class ZV_NETWEAVE_API TcpConnectionManage {
public:
    static constexpr int kPoolSize = 3000;

    // Starts the loop thread on the first call and returns once every pooled connection exists;
    // later calls return at once. Concurrent first calls create it once.
    static TcpConnectionManage* Instance();
    // The instance, or null before the first Instance().
    static TcpConnectionManage* Get();

    // Takes a free connection for owner (a client or server endpoint); null when all are taken.
    TcpConnection* Acquire(void* owner, bool accepted);
    void ReleaseConnection(TcpConnection* connection);
    // Releases every connection that server accepted and still holds.
    void ReleaseServerConnections(void* server);

    uv_loop_s* GetLoop() const { return m_loop; }
    bool IsLoopThread() const;
    // Runs fn on the loop thread, after what was posted before it: false (fn dropped) once the
    // loop has ended.
    bool Post(std::function<void()> fn);
    // True once the loop is ended (at exit): connects and starts are refused.
    bool IsEnded();

    int PoolSize() const { return static_cast<int>(m_slots.size()); }
    int FreeCount();
    // Connections taken by owner that have not returned to the pool.
    int HeldCount(void* owner);

private:
    TcpConnectionManage() = default;
    ~TcpConnectionManage() = delete;
    void StartLoop();
    // Ends the loop and joins its thread, waiting up to boundMs for a handler under way.
    void EndLoop(int boundMs);
    void LoopMain();
    static void OnWake(uv_async_s* async);

    struct Slot {
        TcpConnection* connection;
        void* owner;
    };

    uv_loop_s* m_loop = nullptr;
    bool m_stop = false;
    bool m_started = false;
    bool m_loopEnded = false;  // under m_startLock: LoopMain has left
    std::thread m_thread;
    std::mutex m_startLock;
    std::condition_variable m_startCond;

    std::mutex m_lock;  // slots and cursor
    std::vector<Slot> m_slots;
    int m_cursor = 0;

    uv_async_s* m_wake = nullptr;
    std::mutex m_postLock;
    std::vector<std::function<void()>> m_posted;
    bool m_closed = false;  // under m_postLock: nothing posted runs any more
};
