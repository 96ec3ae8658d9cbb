#include "NetweaveTransport.h"

CNetweaveTransport* CNetweaveTransport::Create(CommonStackHandle stack, CommonMsgCallback onMessage,
                                               CommonEventCallback onEvent, void* user) {
    if (!stack) return nullptr;
    CommonClient* client = CommonStackCreateCommonClient(stack, nullptr, 1);
    if (!client) return nullptr;
    client->SetEventCallback(onEvent, user);
    client->SetRcvMsgCallback(onMessage, user);
    return new CNetweaveTransport(client);
}

CNetweaveTransport::~CNetweaveTransport() {
    // Disconnects first; no callback of the client starts after this returns (one still running
    // finds its login through an id, and finds it gone).
    CommonStackDestroyCommonClient(m_client);
}

int CNetweaveTransport::Connect(const char* address, int port) {
    return m_client->Connect(address, port, nullptr, 0, 1);
}

int CNetweaveTransport::ReConnect() { return m_client->ReConnect(true); }

int CNetweaveTransport::StartRcvMsg() { return CommonStackStartRcvMsg(m_client->GetChannel()); }

bool CNetweaveTransport::IsConnect() { return m_client->IsConnect(); }

bool CNetweaveTransport::ChannelOpen() { return CommonStackIsConnect(m_client->GetChannel()) != 0; }

bool CNetweaveTransport::SendText(const char* text, uint32_t length) {
    CommonStackMessage message{0, 3, const_cast<char*>(text), int32_t(length)};
    return CommonStackSendData(m_client->GetChannel(), &message, 0, nullptr, nullptr, nullptr) == 0;
}

void CNetweaveTransport::Disconnect() { m_client->Disconnect(); }
