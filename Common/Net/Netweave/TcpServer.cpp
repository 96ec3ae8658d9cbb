#include "TcpServer.h"

#include <chrono>
#include <thread>

#include "TcpConnectionManage.h"
#include "TcpServerImpl.h"

TcpServer::TcpServer(const char* ip, int port, const char* name)
    : m_pImpl(new TcpServerImpl(ip, port, name)) {}

namespace {
// How long the end of a server waits for the loop thread to stop it.
constexpr int kStopWaitMs = 5000;

// Frees a record whose stop is still to come, on the loop thread once that stop has completed
// (posted after it, so it runs after it).
void FreeWhenStopped(TcpServerImpl* impl) {
    TcpConnectionManage* manage = TcpConnectionManage::Get();
    manage->Post([impl, manage] {
        if (impl->IsStopped() && manage->HeldCount(impl) == 0)
            delete impl;
        else
            FreeWhenStopped(impl);
    });
}
}  // namespace

TcpServer::~TcpServer() {
    m_pImpl->Stop();
    TcpConnectionManage* manage = TcpConnectionManage::Get();
    if (!m_pImpl->IsStopped() && manage && manage->IsLoopThread()) {
        // The completions we would wait for run on this very thread: keep the record alive
        // rather than free it under them.
        m_pImpl = nullptr;
        return;
    }
    if (m_pImpl->StartWithdrawn() && !m_pImpl->IsStopped() && manage) {
        // The loop is held by a handler (it did not take the start up): waiting for its stop
        // would only add to the start's own bound. The loop frees the record once it stops it.
        FreeWhenStopped(m_pImpl);
        m_pImpl = nullptr;
        return;
    }
    // The stop comes from the loop thread; one held up in a handler (which may wait for this
    // thread) is waited for only so long, and the record is then kept for the stop to come.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    while (!m_pImpl->IsStopped() || (manage && manage->HeldCount(m_pImpl) > 0)) {
        if (std::chrono::steady_clock::now() >= end) {
            FreeWhenStopped(m_pImpl);
            m_pImpl = nullptr;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    delete m_pImpl;
}

int TcpServer::Start() {
    return m_pImpl->Start();
}
int TcpServer::GetListenPort() {
    return m_pImpl->GetListenPort();
}
void TcpServer::SetAcceptHandler(TcpAcceptHandler handler, void* user) {
    m_pImpl->SetAcceptHandler(handler, user);
}
void TcpServer::SetReadHandler(TcpReadHandler handler, void* user) {
    m_pImpl->SetReadHandler(handler, user);
}
void TcpServer::SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user) {
    m_pImpl->SetWriteDoneHandler(handler, user);
}
void TcpServer::SetCloseHandler(TcpCloseHandler handler, void* user) {
    m_pImpl->SetCloseHandler(handler, user);
}
