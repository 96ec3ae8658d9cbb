#include "TcpConnectionManage.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <uv.h>

#include "NetweaveAssert.h"
#include "TcpConnectionImpl.h"

namespace {
std::once_flag g_createOnce;
std::atomic<TcpConnectionManage*> g_instance{nullptr};
thread_local bool t_isLoopThread = false;
// How long the end at exit waits for a handler under way on the loop thread.
constexpr int kEndAtExitMs = 2000;
}  // namespace

TcpConnectionManage* TcpConnectionManage::Instance() {
    std::call_once(g_createOnce, [] {
        // Heap-allocated and never freed: a late user after the end finds it refusing.
        auto* manage = new TcpConnectionManage;
        manage->StartLoop();
        g_instance.store(manage, std::memory_order_release);
        // Destroyed at exit (or the library's unload) before any exit handler registered before
        // the first use: the loop thread ends then, not with the process.
        static struct EndAtExit {
            TcpConnectionManage* manage;
            ~EndAtExit() { manage->EndLoop(kEndAtExitMs); }
        } endAtExit{manage};
    });
    return g_instance.load(std::memory_order_acquire);
}

TcpConnectionManage* TcpConnectionManage::Get() {
    return g_instance.load(std::memory_order_acquire);
}

void TcpConnectionManage::StartLoop() {
    try {
        m_thread = std::thread(&TcpConnectionManage::LoopMain, this);
    } catch (...) {
        NW_ASSERT(!"the event-loop thread could not start");
    }
    std::unique_lock<std::mutex> lk(m_startLock);
    m_startCond.wait(lk, [this] { return m_started; });
}

void TcpConnectionManage::LoopMain() {
    t_isLoopThread = true;
    // libuv writes with write(2): a peer that has gone would raise SIGPIPE, whose default ends
    // the host. Blocked here, the write fails with EPIPE and the close is reported as usual.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    m_loop = uv_default_loop();
    NW_ASSERT(m_loop != nullptr);
    m_wake = new uv_async_t;
    NW_ASSERT(uv_async_init(m_loop, m_wake, OnWake) == 0);
    m_wake->data = this;
    m_slots.reserve(kPoolSize);
    for (int i = 0; i < kPoolSize; ++i) {
        auto* impl = new TcpConnectionImpl(m_loop, this);
        auto* connection = new TcpConnection(impl);
        impl->SetFacade(connection);
        m_slots.push_back({connection, nullptr});
    }
    {
        std::lock_guard<std::mutex> g(m_startLock);
        m_started = true;
    }
    m_startCond.notify_all();
    while (!m_stop) {
        uv_run(m_loop, UV_RUN_DEFAULT);
        if (m_stop) break;
        fputs("uv run break.....\n", stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> g(m_startLock);
    m_loopEnded = true;
    m_startCond.notify_all();
}

void TcpConnectionManage::EndLoop(int boundMs) {
    // A handler that ends the process cannot wait for its own thread.
    if (IsLoopThread() || !m_thread.joinable()) return;
    Post([this] {
        {
            std::lock_guard<std::mutex> g(m_postLock);
            m_closed = true;
        }
        m_stop = true;
        uv_stop(m_loop);
    });
    bool ended;
    {
        std::unique_lock<std::mutex> lk(m_startLock);
        ended = m_startCond.wait_for(lk, std::chrono::milliseconds(boundMs), [this] { return m_loopEnded; });
    }
    if (ended) {
        m_thread.join();
    } else {
        // A handler held up in its host: the thread ends alone once it returns.
        {
            std::lock_guard<std::mutex> g(m_postLock);
            m_closed = true;
        }
        m_thread.detach();
    }
}

bool TcpConnectionManage::IsEnded() {
    std::lock_guard<std::mutex> g(m_postLock);
    return m_closed;
}

bool TcpConnectionManage::IsLoopThread() const {
    return t_isLoopThread;
}

bool TcpConnectionManage::Post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(m_postLock);
        if (m_closed) return false;
        m_posted.push_back(std::move(fn));
        // Sent under the lock: the loop's end (which takes it) cannot close the handle between.
        uv_async_send(m_wake);
    }
    return true;
}

void TcpConnectionManage::OnWake(uv_async_t* async) {
    auto* self = static_cast<TcpConnectionManage*>(async->data);
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(self->m_postLock);
        batch.swap(self->m_posted);
    }
    for (auto& fn : batch) fn();
}

TcpConnection* TcpConnectionManage::Acquire(void* owner, bool accepted) {
    if (IsEnded()) return nullptr;
    std::lock_guard<std::mutex> g(m_lock);
    const int n = static_cast<int>(m_slots.size());
    for (int k = 0; k < n; ++k) {
        int i = (m_cursor + k) % n;
        Slot& slot = m_slots[i];
        if (!slot.connection->GetImpl()->IsFree()) continue;
        slot.owner = owner;
        m_cursor = (i + 1) % n;
        slot.connection->GetImpl()->TakeFromPool(accepted);
        return slot.connection;
    }
    return nullptr;
}

void TcpConnectionManage::ReleaseConnection(TcpConnection* connection) {
    if (connection) connection->GetImpl()->Release();
}

void TcpConnectionManage::ReleaseServerConnections(void* server) {
    std::lock_guard<std::mutex> g(m_lock);
    for (Slot& slot : m_slots) {
        if (slot.owner == server && !slot.connection->GetImpl()->IsFree())
            slot.connection->GetImpl()->Release();
    }
}

int TcpConnectionManage::FreeCount() {
    std::lock_guard<std::mutex> g(m_lock);
    int count = 0;
    for (Slot& slot : m_slots) count += slot.connection->GetImpl()->IsFree() ? 1 : 0;
    return count;
}

int TcpConnectionManage::HeldCount(void* owner) {
    std::lock_guard<std::mutex> g(m_lock);
    int count = 0;
    for (Slot& slot : m_slots)
        count += (slot.owner == owner && !slot.connection->GetImpl()->IsFree()) ? 1 : 0;
    return count;
}
