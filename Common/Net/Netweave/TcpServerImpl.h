#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <uv.h>

#include "TcpServer.h"

class TcpServerImpl {
public:
    TcpServerImpl(const char* ip, int port, const char* name);
    TcpServerImpl(const TcpServerImpl&) = delete;
    TcpServerImpl& operator=(const TcpServerImpl&) = delete;

    int Start();
    // Any thread; on another thread the loop finishes the stop later (see IsStopped).
    void Stop();
    // The listener is closed and the accepted connections were given up.
    bool IsStopped();
    // The last start was withdrawn (TCP_SERVER_LOOP_BUSY): the loop is held by a handler.
    bool StartWithdrawn();
    int GetListenPort();

    void SetAcceptHandler(TcpAcceptHandler handler, void* user);
    void SetReadHandler(TcpReadHandler handler, void* user);
    void SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user);
    void SetCloseHandler(TcpCloseHandler handler, void* user);

private:
    template <typename F>
    struct HandlerPair {
        F fn = nullptr;
        void* user = nullptr;
    };

    void EnsureInit();
    int ListenLocked();
    void ListenStep(uint32_t ticket);
    void StopOnLoop();
    static void OnConnection(uv_stream_t* server, int status);
    static void OnServerClosed(uv_handle_t* handle);
    static void DropIncoming(uv_stream_t* server);

    uv_tcp_t m_server{};
    uv_tcp_t* m_pUVServer = &m_server;
    bool m_handleOpen = false;
    bool m_listening = false;
    uv_loop_t* m_pUVLoop = nullptr;
    bool m_isInit = false;
    bool m_everInit = false;
    std::mutex m_lock;
    TcpAddress m_SerAddr{};
    std::string m_name;

    HandlerPair<TcpAcceptHandler> m_acceptHandler;
    HandlerPair<TcpReadHandler> m_readHandler;
    HandlerPair<TcpWriteDoneHandler> m_writeDoneHandler;
    HandlerPair<TcpCloseHandler> m_closeHandler;

    bool m_starting = false;
    bool m_startWithdrawn = false;
    bool m_stopDone = false;
    bool m_stopPosted = false;
    bool m_listenerClosed = false;

    std::condition_variable m_startCond;
    bool m_waiter = false;
    bool m_startAnswered = false;
    uint32_t m_startTicket = 0;  // under m_lock: a posted start of an older ticket is withdrawn
    int m_startResult = 0;
    int m_boundPort = 0;
};
