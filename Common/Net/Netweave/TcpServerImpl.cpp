/*
 * Runs one listening socket on the shared event loop and passes its incoming connections to the
 * registered handlers. A start or stop asked for on another thread is posted to the loop, and
 * Start waits there for the answer while Stop returns without waiting for its own. Every accepted
 * connection comes from the pool, with this object as its owner, so a stop can find and release
 * them. The record may be freed only once IsStopped is true and the pool holds nothing for it.
 */
#include "TcpServerImpl.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <thread>

#include "TcpConnectionImpl.h"
#include "TcpConnectionManage.h"
#include "UVCommon.h"

namespace {
constexpr int kBacklog = 128;
}  // namespace

// A null name becomes an empty string, as a std::string cannot be built from null.
TcpServerImpl::TcpServerImpl(const char* ip, int port, const char* name) : m_name(name ? name : "") {
    UVCommonSetAddress(&m_SerAddr, ip, port);
}

// The manager is fetched before m_lock is taken, as its first call blocks until the loop thread
// has built the pool. After a stop has cleared m_isInit, the next setter or Start comes through
// here again and resets both stop flags, so IsStopped is false until another stop completes.
void TcpServerImpl::EnsureInit() {
    TcpConnectionManage* manage = TcpConnectionManage::Instance();
    std::lock_guard<std::mutex> g(m_lock);
    if (m_isInit) return;
    m_pUVLoop = manage->GetLoop();
    m_isInit = true;
    m_everInit = true;
    m_stopDone = false;
    m_listenerClosed = false;
}

void TcpServerImpl::SetAcceptHandler(TcpAcceptHandler handler, void* user) {
    EnsureInit();
    std::lock_guard<std::mutex> g(m_lock);
    m_acceptHandler = {handler, user};
}

// OnConnection copies the pair for each connection, so a change here reaches only connections
// accepted later.
void TcpServerImpl::SetReadHandler(TcpReadHandler handler, void* user) {
    EnsureInit();
    std::lock_guard<std::mutex> g(m_lock);
    m_readHandler = {handler, user};
}

void TcpServerImpl::SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user) {
    EnsureInit();
    std::lock_guard<std::mutex> g(m_lock);
    m_writeDoneHandler = {handler, user};
}

void TcpServerImpl::SetCloseHandler(TcpCloseHandler handler, void* user) {
    EnsureInit();
    std::lock_guard<std::mutex> g(m_lock);
    m_closeHandler = {handler, user};
}

int TcpServerImpl::Start() {
    EnsureInit();
    TcpConnectionManage* manage = TcpConnectionManage::Instance();
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_starting) {
        fputs("Cannot start as already starting... \n", stderr);
        return TCP_SERVER_ALREADY_STARTING;
    }
    // The listening handle is set up once; a second start must not initialise it again.
    if (m_listening) return TCP_SERVER_LISTENING;
    m_starting = true;
    // Waiting here for a posted step would block the very thread that has to run it.
    if (manage->IsLoopThread()) {
        int result = ListenLocked();
        m_starting = false;
        return result;
    }
    // m_lock stays held from here until the wait gives it up, so ListenStep cannot answer before
    // the wait has begun.
    m_waiter = true;
    m_startWithdrawn = false;
    m_startAnswered = false;
    m_startResult = TCP_SERVER_LISTENING;
    const uint32_t ticket = ++m_startTicket;
    if (!manage->Post([this, ticket] { ListenStep(ticket); })) {
        // The loop has ended (the process is exiting): nothing would answer.
        m_waiter = false;
        m_starting = false;
        return TCP_SERVER_LISTEN_FAILED;
    }
    // A handler holding the loop may wait for this very thread: the start is then withdrawn.
    if (!m_startCond.wait_for(lk, std::chrono::milliseconds(kTcpLoopAnswerMs), [this] { return m_startAnswered; })) {
        // Raising the ticket withdraws the posted step: if it carried 1, m_startTicket is now 2,
        // and ListenStep(1) returns without listening whenever the loop gets to it.
        ++m_startTicket;
        m_waiter = false;
        m_starting = false;
        m_startWithdrawn = true;
        return TCP_SERVER_LOOP_BUSY;
    }
    m_waiter = false;
    return m_startResult;
}

void TcpServerImpl::ListenStep(uint32_t ticket) {
    std::lock_guard<std::mutex> g(m_lock);
    if (ticket != m_startTicket) return;
    int result = ListenLocked();
    if (m_waiter) {
        m_startResult = result;
        m_startAnswered = true;
        m_startCond.notify_all();
    }
    // Cleared under the same lock as the answer, so the woken Start returns with m_starting
    // already false.
    m_starting = false;
}

int TcpServerImpl::ListenLocked() {
    if (!m_isInit) return TCP_SERVER_SOCKET_FAILED;  // stopped meanwhile
    // A failed bind or listen leaves the handle open; the next Start then skips uv_tcp_init and
    // goes on with the same handle.
    if (!m_handleOpen) {
        if (uv_tcp_init(m_pUVLoop, m_pUVServer) != 0) {
            fputs("the tcpserver Socket creation error\n", stderr);
            return TCP_SERVER_SOCKET_FAILED;
        }
        m_pUVServer->data = this;
        m_handleOpen = true;
    }
    sockaddr_in addr{};
    // Only IPv4 text is parsed; an address that does not parse is reported as a failed bind.
    if (uv_ip4_addr(m_SerAddr.ip, m_SerAddr.port, &addr) != 0 ||
        uv_tcp_bind(m_pUVServer, reinterpret_cast<const sockaddr*>(&addr), 0) != 0) {
        fputs("the tcpserver bind failed!\n", stderr);
        return TCP_SERVER_BIND_FAILED;
    }
    int r = uv_listen(reinterpret_cast<uv_stream_t*>(m_pUVServer), kBacklog, OnConnection);
    if (r != 0) {
        // libuv reports a bind to a busy address only when listening starts.
        if (r == UV_EADDRINUSE) {
            fputs("the tcpserver bind failed!\n", stderr);
            return TCP_SERVER_BIND_FAILED;
        }
        fprintf(stderr, "the tcpserver listen failed:%s\n", uv_err_name(r));
        return TCP_SERVER_LISTEN_FAILED;
    }
    m_listening = true;
    // With port 0 the system picks the port, so it is read back from the socket. sin_port is in
    // network byte order: the bytes 1F 90 give 8080.
    sockaddr_storage ss{};
    int len = sizeof(ss);
    if (uv_tcp_getsockname(m_pUVServer, reinterpret_cast<sockaddr*>(&ss), &len) == 0 &&
        ss.ss_family == AF_INET)
        m_boundPort = ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return TCP_SERVER_LISTENING;
}

int TcpServerImpl::GetListenPort() {
    std::lock_guard<std::mutex> g(m_lock);
    // m_boundPort keeps its last value after a stop, so m_listening decides.
    return m_listening ? m_boundPort : 0;
}

void TcpServerImpl::DropIncoming(uv_stream_t* server) {
    // libuv stops accepting until the pending connection is taken, so take it and close it.
    auto* tmp = new uv_tcp_t;
    if (uv_tcp_init(server->loop, tmp) != 0) {
        delete tmp;
        return;
    }
    uv_accept(server, reinterpret_cast<uv_stream_t*>(tmp));
    // uv_close finishes later on the loop, so the handle lives on the heap and is freed in its
    // close callback.
    uv_close(reinterpret_cast<uv_handle_t*>(tmp),
             [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
}

void TcpServerImpl::OnConnection(uv_stream_t* server, int status) {
    auto* self = static_cast<TcpServerImpl*>(server->data);
    if (status < 0) {
        fputs("server Connect error........\n", stderr);
        return;
    }
    // Copied under the lock and called without it: an accept handler that calls GetListenPort
    // would otherwise deadlock on m_lock.
    HandlerPair<TcpAcceptHandler> accept;
    HandlerPair<TcpReadHandler> read;
    HandlerPair<TcpWriteDoneHandler> writeDone;
    HandlerPair<TcpCloseHandler> close;
    {
        std::lock_guard<std::mutex> g(self->m_lock);
        accept = self->m_acceptHandler;
        read = self->m_readHandler;
        writeDone = self->m_writeDoneHandler;
        close = self->m_closeHandler;
    }
    TcpConnectionManage* manage = TcpConnectionManage::Get();
    TcpConnection* connection = manage->Acquire(self, true);
    if (!connection) {
        fputs("server accept: no free pooled connection, incoming connection closed\n", stderr);
        DropIncoming(server);
        return;
    }
    connection->SetReadHandler(read.fn, read.user);
    connection->SetWriteDoneHandler(writeDone.fn, writeDone.user);
    connection->SetCloseHandler(close.fn, close.user);
    if (!connection->GetImpl()->Accept(server)) {
        fputs("server accept failed\n", stderr);
        DropIncoming(server);
        manage->ReleaseConnection(connection);
        return;
    }
    if (accept.fn) accept.fn(connection, 0, accept.user);
    // The accept handler may have closed the connection; StartRead reads only if it is still
    // connected.
    connection->GetImpl()->StartRead();
}

void TcpServerImpl::Stop() {
    // Null before the first Instance(), but m_isInit is set only after that call, so past the
    // check below the pointer is valid.
    TcpConnectionManage* manage = TcpConnectionManage::Get();
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_isInit) {
            // A server that was never set up has nothing to close, so it counts as stopped at once
            // and its destructor does not wait.
            if (!m_everInit) m_stopDone = m_listenerClosed = true;
            return;
        }
    }
    if (manage->IsLoopThread()) {
        StopOnLoop();
        return;
    }
    // Waits out a start under way, which ends with its answer or its timeout. The lock is dropped
    // between polls so that ListenStep and Start can take it.
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!m_starting) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        // One posted stop only: a second could run after the record is freed.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stopPosted)
            return;
        m_stopPosted = true;
    }
    manage->Post([this] { StopOnLoop(); });
}

void TcpServerImpl::StopOnLoop() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_isInit) return;
        // An open handle reports its closing through OnServerClosed; without one no callback would
        // come, so the flag is set here.
        if (m_handleOpen && !uv_is_closing(AsHandle(m_pUVServer)))
            uv_close(AsHandle(m_pUVServer), OnServerClosed);
        else
            m_listenerClosed = true;
        m_listening = false;
        m_isInit = false;
        m_stopPosted = false;
        m_acceptHandler = {};
        m_readHandler = {};
        m_writeDoneHandler = {};
    }
    // Called without m_lock, so the pool's lock is not taken while holding it.
    TcpConnectionManage::Get()->ReleaseServerConnections(this);
    std::lock_guard<std::mutex> g(m_lock);
    // Says only that the releases were requested; connections may still be closing, which is why
    // the destructor also checks HeldCount.
    m_stopDone = true;
}

// Until this runs libuv still uses m_server, which is part of this object. Clearing m_handleOpen
// lets a later Start initialise the handle again.
void TcpServerImpl::OnServerClosed(uv_handle_t* handle) {
    auto* self = static_cast<TcpServerImpl*>(handle->data);
    std::lock_guard<std::mutex> g(self->m_lock);
    self->m_handleOpen = false;
    self->m_listenerClosed = true;
}

bool TcpServerImpl::StartWithdrawn() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_startWithdrawn;
}

bool TcpServerImpl::IsStopped() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_stopDone && m_listenerClosed;
}
