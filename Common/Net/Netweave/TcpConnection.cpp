/*
 * Passes calls on to the implementation object, which does its own locking, so no lock is taken
 * here.
 */
#include "TcpConnection.h"

#include "NetweaveAssert.h"
#include "TcpConnectionImpl.h"

TcpConnection::TcpConnection(TcpConnectionImpl* impl) : m_pImpl(impl) {
    // A null implementation ends the process here, so the methods below use the pointer unchecked.
    NW_ASSERT(m_pImpl != nullptr);
}

TcpConnection::~TcpConnection() {
    delete m_pImpl;
}

bool TcpConnection::IsConnected() {
    return m_pImpl->IsConnected();
}
void TcpConnection::Close() {
    m_pImpl->Close();
}
void TcpConnection::Write(const char* data, int length) {
    m_pImpl->Write(data, length);
}
bool TcpConnection::Write(char* data, int length, WriteRelease release, void* owner, bool mayFinishNow) {
    // With mayFinishNow, true needs the whole block sent at once: if the socket takes 60 of 100
    // bytes, the other 40 are queued and the result is false.
    return m_pImpl->Write(data, length, release, owner, mayFinishNow);
}
void TcpConnection::SetUserData(int user) {
    m_pImpl->SetUserData(user);
}
int TcpConnection::GetUserData() {
    return m_pImpl->GetUserData();
}
TcpAddress TcpConnection::GetLocalAddress() {
    // Read on a successful connect or accept and not cleared by a close.
    return m_pImpl->GetLocalAddress();
}
TcpAddress TcpConnection::GetPeerAddress() {
    return m_pImpl->GetPeerAddress();
}

void TcpConnection::SetConnectHandler(TcpConnectHandler handler, void* user) {
    m_pImpl->SetConnectHandler(handler, user);
}
void TcpConnection::SetReadHandler(TcpReadHandler handler, void* user) {
    m_pImpl->SetReadHandler(handler, user);
}
void TcpConnection::SetWriteDoneHandler(TcpWriteDoneHandler handler, void* user) {
    m_pImpl->SetWriteDoneHandler(handler, user);
}
void TcpConnection::SetCloseHandler(TcpCloseHandler handler, void* user) {
    m_pImpl->SetCloseHandler(handler, user);
}
