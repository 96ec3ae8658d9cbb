#include "TcpConnectionImpl.h"

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

#include "NetweaveAssert.h"
#include "TcpConnectionManage.h"
#include "UVCommon.h"

namespace {
constexpr size_t kLargeReadWarning = 1000000;

[[noreturn]] void OutOfMemory(const char* what) {
    fprintf(stderr, "out of memory: %s\n", what);
    fflush(stderr);
    abort();
}
}  // namespace

TcpConnectionImpl::TcpConnectionImpl(uv_loop_t* loop, TcpConnectionManage* manage)
    : m_loop(loop), m_manage(manage) {
    NW_ASSERT(uv_tcp_init(m_loop, m_pUVSocket) == 0);
    m_pUVSocket->data = this;
    m_handleOpen = true;
    NW_ASSERT(uv_timer_init(m_loop, &m_connectTimer) == 0);
    m_connectTimer.data = this;
}

TcpConnectionImpl::~TcpConnectionImpl() {
    FreeWriteQueueLocked();
    free(m_pRcvBuff);
}

bool TcpConnectionImpl::OnLoopThread() const {
    return m_manage->IsLoopThread();
}

bool TcpConnectionImpl::Post(void (TcpConnectionImpl::*routine)(uint32_t), uint32_t epoch) {
    return m_manage->Post([this, routine, epoch] { (this->*routine)(epoch); });
}

// ---- connect ----

int TcpConnectionImpl::Connect() {
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_connected) {
        fputs("already connected... \n", stderr);
        return TCP_CONNECT_ALREADY_CONNECTED;
    }
    if (m_closing) {
        fputs("Cannot connect as closing... \n", stderr);
        return TCP_CONNECT_CLOSING;
    }
    if (m_connecting) {
        fputs("Cannot connect as already reconnecting... \n", stderr);
        return TCP_CONNECT_IN_PROGRESS;
    }
    if (m_resetting) {
        fputs("Cannot connect as closing... \n", stderr);
        return TCP_CONNECT_CLOSING;
    }
    m_connecting = true;
    if (OnLoopThread()) return StartConnectLocked();
    m_connectResult = TCP_CONNECT_NOT_STARTED;
    m_connectAnswered = false;
    m_waiter = true;
    const uint32_t ticket = ++m_connectTicket;
    if (!Post(&TcpConnectionImpl::DoConnect, ticket)) {
        // The loop has ended (the process is exiting): nothing would answer.
        m_waiter = false;
        m_connecting = false;
        return TCP_CONNECT_NOT_STARTED;
    }
    // The loop only starts the connect, so this wait is short unless a handler holds the loop
    // (its host callback may wait for this very thread): then the connect is withdrawn.
    if (!m_ConnectCond.wait_for(lk, std::chrono::milliseconds(kTcpLoopAnswerMs), [this] { return m_connectAnswered; })) {
        ++m_connectTicket;  // the posted start finds itself withdrawn
        m_waiter = false;
        m_connecting = false;
        return TCP_CONNECT_LOOP_BUSY;
    }
    m_waiter = false;
    return m_connectResult;
}

void TcpConnectionImpl::DoConnect(uint32_t ticket) {
    std::lock_guard<std::mutex> g(m_lock);
    if (ticket != m_connectTicket || !m_waiter) return;
    int result = StartConnectLocked();
    if (!m_waiter) return;
    m_connectResult = result;
    if (m_resetting) {
        // Answer once the failed socket is gone, so the caller's next Connect finds it idle.
        m_answerOnReset = true;
        return;
    }
    m_connectAnswered = true;
    m_ConnectCond.notify_all();
}

// Loop thread, m_lock held. On a refusal the connecting flag is cleared and a connection that
// nobody holds any more goes back to the pool.
int TcpConnectionImpl::StartConnectLocked() {
    int result = TCP_CONNECT_NOT_STARTED;
    bool touched = false;  // the socket may exist now and must be reset on failure
    sockaddr_in server{};
    if (!m_held) {
        // released before the loop got here
    } else if (uv_ip4_addr(m_ServerAddr.ip, m_ServerAddr.port, &server) != 0) {
        fputs("connect server error!\n", stderr);
    } else if (!m_handleOpen && uv_tcp_init(m_loop, m_pUVSocket) != 0) {
        fputs("Socket creation error\n", stderr);
    } else {
        m_pUVSocket->data = this;
        m_handleOpen = true;
        touched = true;
        sockaddr_in local{};
        if (m_bindRequested &&
            (uv_ip4_addr(m_bindAddr.ip, m_bindAddr.port, &local) != 0 ||
             uv_tcp_bind(m_pUVSocket, reinterpret_cast<const sockaddr*>(&local), 0) != 0)) {
            fputs("client bind IP error!\n", stderr);
            result = TCP_CONNECT_BIND_FAILED;
        } else {
            auto* req = new uv_connect_t;
            req->data = this;
            if (uv_tcp_connect(req, m_pUVSocket, reinterpret_cast<const sockaddr*>(&server), OnConnect) !=
                0) {
                delete req;
                fputs("connect server error!\n", stderr);
            } else {
                ++m_epoch;
                m_timedOut = false;
                m_failStatus = 0;
                uv_timer_start(&m_connectTimer, OnConnectTimeout, static_cast<uint64_t>(m_connectTimeoutMs),
                               0);
                return TCP_CONNECT_STARTED;
            }
        }
    }
    m_connecting = false;
    m_connected = false;
    if (touched)
        ResetHandleLocked();  // returns it to the pool when not held
    else if (!m_held)
        ReturnToPoolLocked();
    return result;
}

void TcpConnectionImpl::OnConnectTimeout(uv_timer_t* timer) {
    auto* self = static_cast<TcpConnectionImpl*>(timer->data);
    std::lock_guard<std::mutex> g(self->m_lock);
    if (!self->m_connecting || !self->m_handleOpen || uv_is_closing(AsHandle(self->m_pUVSocket))) return;
    fprintf(stderr, "connect server timed out after %d ms\n", self->m_connectTimeoutMs);
    self->m_timedOut = true;
    self->m_failStatus = UV_ETIMEDOUT;
    // Closing cancels the connect; the reset's completion reports the failure.
    self->m_resetting = true;
    uv_close(AsHandle(self->m_pUVSocket), OnResetClosed);
}

void TcpConnectionImpl::PostedCancelConnect(uint32_t) {
    std::lock_guard<std::mutex> g(m_lock);
    CancelConnectLocked();
}

// Loop thread, m_lock held. Closing the socket cancels the connect; the reset's completion
// reports the failure.
void TcpConnectionImpl::CancelConnectLocked() {
    if (!m_connecting || !m_handleOpen || m_resetting || uv_is_closing(AsHandle(m_pUVSocket))) return;
    m_failStatus = UV_ECANCELED;
    m_resetting = true;
    uv_close(AsHandle(m_pUVSocket), OnResetClosed);
}

void TcpConnectionImpl::OnConnect(uv_connect_t* req, int status) {
    auto* self = static_cast<TcpConnectionImpl*>(req->data);
    delete req;
    uv_timer_stop(&self->m_connectTimer);
    std::unique_lock<std::mutex> lk(self->m_lock);
    if (!self->m_held || status < 0) {
        // A failed socket is not reused: the reset closes it and then reports the failure (or
        // returns a connection nobody holds to the pool).
        if (status < 0) self->m_failStatus = self->m_timedOut ? UV_ETIMEDOUT : status;
        if (!uv_is_closing(AsHandle(self->m_pUVSocket))) {
            self->m_resetting = true;
            uv_close(AsHandle(self->m_pUVSocket), OnResetClosed);
        }
        return;
    }
    self->m_connecting = false;
    self->m_connected = true;
    UVCommonReadAddresses(self->m_pUVSocket, &self->m_local, &self->m_peer);
    auto handler = self->m_connectHandler;
    lk.unlock();
    if (handler.fn) handler.fn(self->m_facade, 0, handler.user);
    self->StartRead();
}

void TcpConnectionImpl::OnResetClosed(uv_handle_t* handle) {
    auto* self = static_cast<TcpConnectionImpl*>(handle->data);
    std::unique_lock<std::mutex> lk(self->m_lock);
    self->m_handleOpen = false;
    self->m_resetting = false;
    bool report = self->m_connecting && self->m_held;
    self->m_connecting = false;
    self->m_timedOut = false;
    if (self->m_answerOnReset) {
        self->m_answerOnReset = false;
        self->m_connectAnswered = true;
        self->m_ConnectCond.notify_all();
    }
    if (!self->m_held) {
        self->ReturnToPoolLocked();
        return;
    }
    if (!report) return;
    auto handler = self->m_connectHandler;
    int status = self->m_failStatus;
    lk.unlock();
    if (handler.fn) handler.fn(self->m_facade, status, handler.user);
}

void TcpConnectionImpl::ResetHandleLocked() {
    if (!m_handleOpen) {
        if (!m_held) ReturnToPoolLocked();
        return;
    }
    if (uv_is_closing(AsHandle(m_pUVSocket))) return;
    m_resetting = true;
    uv_close(AsHandle(m_pUVSocket), OnResetClosed);
}

// ---- accept and read ----

bool TcpConnectionImpl::Accept(uv_stream_t* server) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_handleOpen) {
        if (uv_tcp_init(m_loop, m_pUVSocket) != 0) return false;
        m_pUVSocket->data = this;
        m_handleOpen = true;
    }
    if (uv_accept(server, AsStream(m_pUVSocket)) != 0) return false;
    ++m_epoch;
    m_connected = true;
    m_connecting = false;
    UVCommonReadAddresses(m_pUVSocket, &m_local, &m_peer);
    return true;
}

void TcpConnectionImpl::StartRead() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_connected && !m_closing && m_handleOpen && !uv_is_closing(AsHandle(m_pUVSocket)))
        uv_read_start(AsStream(m_pUVSocket), OnAllocate, OnRead);
}

void TcpConnectionImpl::OnAllocate(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
    auto* self = static_cast<TcpConnectionImpl*>(handle->data);
    size_t size = self->m_rcvSize > suggested ? self->m_rcvSize : suggested;
    if (size > kLargeReadWarning) fprintf(stderr, "Warning: trying to allocate %zd\n", size);
    if (self->m_rcvSize < size) {
        auto* grown = static_cast<char*>(realloc(self->m_pRcvBuff, size));
        if (!grown) OutOfMemory("receive buffer");
        self->m_pRcvBuff = grown;
        self->m_rcvSize = size;
    }
    *buf = uv_buf_init(self->m_pRcvBuff, static_cast<unsigned int>(suggested));
}

void TcpConnectionImpl::OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
    auto* self = static_cast<TcpConnectionImpl*>(stream->data);
    if (nread == 0) return;
    std::unique_lock<std::mutex> lk(self->m_lock);
    if (nread > 0) {
        auto handler = self->m_readHandler;
        lk.unlock();
        if (handler.fn) handler.fn(self->m_facade, buf->base, static_cast<int>(nread), handler.user);
        return;
    }
    bool accepted = self->m_accepted;
    lk.unlock();
    if (accepted) {
        if (nread != UV_EOF) fprintf(stderr, "read error %s\n", uv_err_name(static_cast<int>(nread)));
        // The close handler runs before the connection goes back to the pool.
        self->m_manage->ReleaseConnection(self->m_facade);
    } else {
        if (nread != UV_EOF) {
            fprintf(stderr, "error recving on tcp connection: %s\n", uv_strerror(static_cast<int>(nread)));
        }
        self->Close();
    }
}

// ---- write ----

void TcpConnectionImpl::Write(const char* data, int length) {
    Write(const_cast<char*>(data), length, nullptr, nullptr, false);
}

// A request for the bytes at data: it owns them when release is set, else it holds a copy.
TcpConnectionImpl::WriteRequest* TcpConnectionImpl::NewRequest(char* data, int length, WriteRelease release,
                                                               void* owner) {
    const size_t copy = release ? 0 : static_cast<size_t>(length);
    auto* w = static_cast<WriteRequest*>(malloc(sizeof(WriteRequest) + copy));
    if (!w) OutOfMemory("write request");
    w->connection = this;
    w->next = nullptr;
    w->length = length;
    w->release = release;
    w->owner = owner;
    w->req.data = w;
    if (release) {
        w->bytes = data;
    } else {
        w->bytes = reinterpret_cast<char*>(w + 1);
        memcpy(w->bytes, data, copy);
    }
    return w;
}

void TcpConnectionImpl::FreeRequest(WriteRequest* w) {
    if (w->release)
        w->release(w->owner);
    else
        explicit_bzero(w->bytes, static_cast<size_t>(w->length));  // our copy of what was sent
    free(w);
}

bool TcpConnectionImpl::Write(char* data, int length, WriteRelease release, void* owner, bool mayFinishNow) {
    if (!data || length <= 0) {
        if (release) release(owner);
        return false;
    }
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_connected) {
        if (release) release(owner);
        return false;
    }
    const bool onLoop = OnLoopThread();
    if (!m_writing && !onLoop && m_handleOpen && !m_closing) {
        // Nothing of ours is queued or in libuv's hands, so the bytes may go out from this
        // thread at once instead of waking the loop; what the socket does not take is queued.
        uv_os_fd_t fd = -1;
        if (uv_fileno(AsHandle(m_pUVSocket), &fd) == 0) {
            ssize_t sent = send(fd, data, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent == length && mayFinishNow) {
                if (release) release(owner);
                return true;
            }
            if (sent > 0 && sent < length) {
                // The rest is queued below; a request of its own keeps the whole block alive.
                WriteRequest* rest = NewRequest(data + sent, length - static_cast<int>(sent), release, owner);
                QueueLocked(rest);
                return false;
            }
            if (sent == length) {
                // Written, but the completion is reported from the loop thread.
                ++m_sentDirectly;
                if (release) release(owner);
                m_writing = true;
                Post(&TcpConnectionImpl::PostedWrite, 0);
                return false;
            }
            // Nothing went out (a full socket buffer, or an error that libuv will report).
        }
    }
    WriteRequest* w = NewRequest(data, length, release, owner);
    if (!m_writing && onLoop) {
        uv_buf_t buf = uv_buf_init(w->bytes, static_cast<unsigned int>(length));
        if (uv_write(&w->req, AsStream(m_pUVSocket), &buf, 1, OnWriteDone) != 0) {
            fprintf(stderr, "write failed! len:%d\n", length);
            FreeRequest(w);
            return false;
        }
        m_inFlight = true;
        m_writing = true;
        return false;
    }
    QueueLocked(w);
    return false;
}

// Joins the write queue; the first one queued posts the loop. Under m_lock.
void TcpConnectionImpl::QueueLocked(WriteRequest* w) {
    if (m_writeLast)
        m_writeLast->next = w;
    else
        m_writeFirst = w;
    m_writeLast = w;
    if (!m_writing) {
        m_writing = true;
        Post(&TcpConnectionImpl::PostedWrite, 0);
    }
}

void TcpConnectionImpl::PostedWrite(uint32_t) {
    HandlerPair<TcpWriteDoneHandler> handler;
    int reports;
    {
        std::lock_guard<std::mutex> g(m_lock);
        reports = m_sentDirectly;
        m_sentDirectly = 0;
        handler = m_writeDoneHandler;
        if (reports == 0) {
            NextWriteLocked();
            return;
        }
    }
    // Writes that went out from their own thread are reported here, on the loop thread.
    for (int i = 0; i < reports; ++i)
        if (handler.fn) handler.fn(m_facade, 0, handler.user);
    std::lock_guard<std::mutex> g(m_lock);
    NextWriteLocked();
}

// Starts the oldest queued write unless one is in flight; writes are strictly one at a time.
void TcpConnectionImpl::NextWriteLocked() {
    if (m_inFlight) return;
    while (WriteRequest* w = m_writeFirst) {
        m_writeFirst = w->next;
        if (!m_writeFirst) m_writeLast = nullptr;
        if (!m_connected || !m_handleOpen) {
            FreeRequest(w);
            continue;
        }
        uv_buf_t buf = uv_buf_init(w->bytes, static_cast<unsigned int>(w->length));
        if (uv_write(&w->req, AsStream(m_pUVSocket), &buf, 1, OnWriteDone) == 0) {
            m_inFlight = true;
            m_writing = true;
            return;
        }
        fprintf(stderr, "write failed ! len:%d\n", w->length);
        FreeRequest(w);
    }
    m_writing = false;
}

void TcpConnectionImpl::OnWriteDone(uv_write_t* req, int status) {
    auto* w = static_cast<WriteRequest*>(req->data);
    TcpConnectionImpl* self = w->connection;
    if (status != 0) fprintf(stderr, "uv_write error: %s\n", uv_strerror(status));
    HandlerPair<TcpWriteDoneHandler> handler;
    {
        std::lock_guard<std::mutex> g(self->m_lock);
        self->m_inFlight = false;
        handler = self->m_writeDoneHandler;
    }
    if (handler.fn) handler.fn(self->m_facade, status, handler.user);
    {
        std::lock_guard<std::mutex> g(self->m_lock);
        self->NextWriteLocked();
    }
    self->FreeRequest(w);
}

void TcpConnectionImpl::FreeWriteQueueLocked() {
    m_sentDirectly = 0;
    while (WriteRequest* w = m_writeFirst) {
        m_writeFirst = w->next;
        FreeRequest(w);
    }
    m_writeLast = nullptr;
}

// ---- close and release ----

void TcpConnectionImpl::Close() {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_connected) {
        // A connect under way ends now, as at its time-out: its owner is shutting down and must
        // not wait on a server that does not answer.
        if (m_connecting) {
            if (OnLoopThread())
                CancelConnectLocked();
            else
                Post(&TcpConnectionImpl::PostedCancelConnect, 0);
        }
        return;
    }
    if (OnLoopThread()) {
        CloseOnLoopLocked();
    } else if (!m_closing) {
        m_closing = true;
        Post(&TcpConnectionImpl::PostedClose, m_epoch);
    }
}

void TcpConnectionImpl::PostedClose(uint32_t epoch) {
    std::lock_guard<std::mutex> g(m_lock);
    if (epoch == m_epoch && m_connected) CloseOnLoopLocked();
}

void TcpConnectionImpl::CloseOnLoopLocked() {
    m_closing = true;
    m_connected = false;
    uv_close(AsHandle(m_pUVSocket), OnClosed);
}

void TcpConnectionImpl::OnClosed(uv_handle_t* handle) {
    auto* self = static_cast<TcpConnectionImpl*>(handle->data);
    std::unique_lock<std::mutex> lk(self->m_lock);
    self->m_handleOpen = false;
    self->m_closing = false;
    self->FreeWriteQueueLocked();
    self->m_writing = false;
    self->m_inFlight = false;
    auto handler = self->m_closeHandler;
    uint32_t epoch = self->m_epoch;
    lk.unlock();
    if (handler.fn) handler.fn(self->m_facade, handler.user);
    lk.lock();
    // A client's connection stays with its owner for the next connect; an accepted one, or
    // one its owner let go, returns to the pool (unless the handler already saw to that).
    if (epoch == self->m_epoch && !self->IsFree() && !(self->m_held && !self->m_accepted) &&
        !self->m_connected && !self->m_connecting)
        self->ReturnToPoolLocked();
}

void TcpConnectionImpl::Release() {
    std::lock_guard<std::mutex> g(m_lock);
    if (IsFree()) return;
    m_held = false;
    // A client endpoint is destroyed right after this: nothing may call back into it.
    if (!m_accepted) ClearHandlersLocked();
    if (m_connecting || m_closing || m_resetting) return;  // the pending completion returns it
    if (m_connected) {
        if (OnLoopThread()) {
            CloseOnLoopLocked();
        } else {
            m_closing = true;
            Post(&TcpConnectionImpl::PostedClose, m_epoch);
        }
        return;
    }
    if (OnLoopThread()) {
        ResetHandleLocked();
    } else {
        Post(&TcpConnectionImpl::PostedRelease, m_epoch);
    }
}

void TcpConnectionImpl::PostedRelease(uint32_t epoch) {
    std::lock_guard<std::mutex> g(m_lock);
    if (epoch != m_epoch || m_held || IsFree() || m_connected || m_connecting || m_closing || m_resetting)
        return;
    ResetHandleLocked();
}

void TcpConnectionImpl::ReturnToPoolLocked() {
    m_connected = false;
    m_closing = false;
    m_connecting = false;
    m_bindRequested = false;
    m_held = false;
    m_writing = false;
    FreeWriteQueueLocked();
    free(m_pRcvBuff);
    m_pRcvBuff = nullptr;
    m_rcvSize = 0;
    ClearHandlersLocked();
    m_userData = 0;
    m_connectTimeoutMs = kTcpConnectTimeoutMs;
    m_free.store(true, std::memory_order_release);
}

void TcpConnectionImpl::TakeFromPool(bool accepted) {
    std::lock_guard<std::mutex> g(m_lock);
    free(m_pRcvBuff);
    m_pRcvBuff = nullptr;
    m_rcvSize = 0;
    m_connected = false;
    m_closing = false;
    m_connecting = false;
    m_writing = false;
    m_bindRequested = false;
    ClearHandlersLocked();
    m_userData = 0;
    m_connectTimeoutMs = kTcpConnectTimeoutMs;
    m_held = true;
    m_accepted = accepted;
    ++m_epoch;
    m_free.store(false, std::memory_order_release);
}

void TcpConnectionImpl::ClearHandlersLocked() {
    m_connectHandler = {};
    m_readHandler = {};
    m_writeDoneHandler = {};
    m_closeHandler = {};
}

// ---- plain accessors ----

bool TcpConnectionImpl::IsConnected() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_connected;
}

void TcpConnectionImpl::SetUserData(int user) {
    std::lock_guard<std::mutex> g(m_lock);
    m_userData = user;
}

int TcpConnectionImpl::GetUserData() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_userData;
}

TcpAddress TcpConnectionImpl::GetLocalAddress() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_local;
}

TcpAddress TcpConnectionImpl::GetPeerAddress() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_peer;
}

void TcpConnectionImpl::SetConnectHandler(TcpConnectHandler handler, void* user) {
    std::lock_guard<std::mutex> g(m_lock);
    m_connectHandler = {handler, user};
}

void TcpConnectionImpl::SetReadHandler(TcpReadHandler handler, void* user) {
    std::lock_guard<std::mutex> g(m_lock);
    m_readHandler = {handler, user};
}

void TcpConnectionImpl::SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user) {
    std::lock_guard<std::mutex> g(m_lock);
    m_writeDoneHandler = {handler, user};
}

void TcpConnectionImpl::SetCloseHandler(TcpCloseHandler handler, void* user) {
    std::lock_guard<std::mutex> g(m_lock);
    m_closeHandler = {handler, user};
}

void TcpConnectionImpl::SetServerAddress(const char* ip, int port) {
    std::lock_guard<std::mutex> g(m_lock);
    UVCommonSetAddress(&m_ServerAddr, ip, port);
}

void TcpConnectionImpl::SetBindAddress(const char* ip, int port) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bindRequested = true;
    UVCommonSetAddress(&m_bindAddr, ip, port);
}

void TcpConnectionImpl::SetConnectTimeout(int ms) {
    std::lock_guard<std::mutex> g(m_lock);
    m_connectTimeoutMs = ms > 0 ? ms : kTcpConnectTimeoutMs;
}
