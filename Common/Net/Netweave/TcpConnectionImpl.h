#pragma once
// One TCP socket of the pool: connect (optionally from a bound local address), read into one
// reused buffer, serialised writes, close. libuv is only touched on the event-loop thread;
// other threads set flags under m_lock and post the work to the loop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <uv.h>

#include "TcpConnection.h"

class TcpConnectionManage;

class TcpConnectionImpl {
public:
    // Made on the loop thread when the pool is built.
    TcpConnectionImpl(uv_loop_t* loop, TcpConnectionManage* manage);
    ~TcpConnectionImpl();
    TcpConnectionImpl(const TcpConnectionImpl&) = delete;
    TcpConnectionImpl& operator=(const TcpConnectionImpl&) = delete;

    void SetFacade(TcpConnection* facade) { m_facade = facade; }

    // Any thread.
    int Connect();
    void Write(const char* data, int length);
    // See TcpConnection::Write.
    bool Write(char* data, int length, WriteRelease release, void* owner, bool mayFinishNow);
    void Close();
    // The owner lets the connection go; it returns to the pool once its socket is closed.
    void Release();
    bool IsConnected();
    void SetUserData(int user);
    int GetUserData();
    TcpAddress GetLocalAddress();
    TcpAddress GetPeerAddress();
    void SetConnectHandler(TcpConnectHandler handler, void* user);
    void SetReadHandler(TcpReadHandler handler, void* user);
    void SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user);
    void SetCloseHandler(TcpCloseHandler handler, void* user);
    void SetServerAddress(const char* ip, int port);
    void SetBindAddress(const char* ip, int port);
    void SetConnectTimeout(int ms);

    // Pool bookkeeping (the manager's lock is held).
    bool IsFree() const { return m_free.load(std::memory_order_acquire); }
    void TakeFromPool(bool accepted);

    // Loop thread: takes the incoming connection of a listener; false when it could not.
    bool Accept(uv_stream_t* server);
    // Loop thread: starts reading when still connected.
    void StartRead();

private:
    struct WriteRequest {
        uv_write_t req;
        TcpConnectionImpl* connection;
        WriteRequest* next;
        char* bytes;  // the owner's block, or a copy behind the request
        int length;
        WriteRelease release;
        void* owner;
    };
    template <typename F>
    struct HandlerPair {
        F fn = nullptr;
        void* user = nullptr;
    };

    bool OnLoopThread() const;
    bool Post(void (TcpConnectionImpl::*routine)(uint32_t), uint32_t epoch);
    void DoConnect(uint32_t);
    int StartConnectLocked();
    void CloseOnLoopLocked();
    void PostedClose(uint32_t epoch);
    void PostedWrite(uint32_t);
    void PostedRelease(uint32_t);
    void PostedCancelConnect(uint32_t);
    void CancelConnectLocked();
    void NextWriteLocked();
    WriteRequest* NewRequest(char* data, int length, WriteRelease release, void* owner);
    void FreeRequest(WriteRequest* w);
    void QueueLocked(WriteRequest* w);
    void ResetHandleLocked();
    void ReturnToPoolLocked();
    void FreeWriteQueueLocked();
    void ClearHandlersLocked();

    static void OnConnect(uv_connect_t* req, int status);
    static void OnConnectTimeout(uv_timer_t* timer);
    static void OnAllocate(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
    static void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
    static void OnWriteDone(uv_write_t* req, int status);
    static void OnClosed(uv_handle_t* handle);
    static void OnResetClosed(uv_handle_t* handle);

    uv_loop_t* m_loop;
    uv_tcp_t m_socket;
    uv_tcp_t* m_pUVSocket = &m_socket;
    bool m_handleOpen = false;  // initialised and not yet closed
    bool m_resetting = false;   // closed without a close report, to start from a fresh socket
    TcpConnectionManage* m_manage;
    TcpConnection* m_facade = nullptr;

    HandlerPair<TcpConnectHandler> m_connectHandler;
    HandlerPair<TcpReadHandler> m_readHandler;
    HandlerPair<TcpWriteDoneHandler> m_writeDoneHandler;
    HandlerPair<TcpCloseHandler> m_closeHandler;

    TcpAddress m_local{};
    TcpAddress m_peer{};
    TcpAddress m_bindAddr{};
    TcpAddress m_ServerAddr{};

    int m_userData = 0;
    bool m_connected = false;
    bool m_closing = false;
    char* m_pRcvBuff = nullptr;
    size_t m_rcvSize = 0;
    WriteRequest* m_writeFirst = nullptr;
    WriteRequest* m_writeLast = nullptr;
    std::mutex m_lock;
    bool m_connecting = false;
    bool m_writing = false;   // a write is in flight or one is posted to the loop
    bool m_inFlight = false;  // libuv holds a write of ours
    int m_sentDirectly = 0;   // writes sent from their thread whose completion the loop reports
    bool m_bindRequested = false;
    std::atomic<bool> m_free{true};
    bool m_accepted = false;
    bool m_held = false;
    // Each connect or accept starts a new epoch, so a close posted for an earlier socket never
    // closes a later one.
    uint32_t m_epoch = 0;

    std::condition_variable m_ConnectCond;
    bool m_waiter = false;
    bool m_connectAnswered = false;
    int m_connectResult = 0;
    bool m_answerOnReset = false;

    uv_timer_t m_connectTimer;
    int m_connectTimeoutMs = kTcpConnectTimeoutMs;
    uint32_t m_connectTicket = 0;  // under m_lock: a posted start of an older ticket is withdrawn
    bool m_timedOut = false;
    int m_failStatus = 0;  // status reported once a failed connect's socket is closed
};
