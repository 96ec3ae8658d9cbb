#pragma once
// One channel of the service: a dialled, listening or accepted socket (or a UDP peer of a
// listening UDP channel), its state, its locks and its one reception buffer.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "CBaseSocket.h"
#include "NetService.h"

namespace NetServiceLib {

class CNetService;

class CSocketChannel : public ISocketChannel {
public:
    enum State { STATE_OPEN = 0, STATE_BROKEN = 1, STATE_CLOSED = 2, STATE_RECONNECTED = 4 };
    enum { OPERATION_RECEIVE = 1001 };

    // Takes the socket wrapper (null for a UDP peer, which sends through its parent's socket).
    CSocketChannel(CNetService* service, CBaseSocket* socket, bool udp, bool serverSide, bool dataChannel);
    ~CSocketChannel() override;

    int GetLocalAddress(char* address, uint16_t* port) override;
    int GetPeerAddress(char* address, uint16_t* port) override;
    int Send(const char* data, int length) override;
    int Close() override;
    int CloseNoWait() override;
    ISocketChannel* GetParent() override { return m_pParent; }
    bool IsUdp() override { return m_bUdp; }
    void SetUserId(int32_t id) override { m_nUserId = id; }
    int32_t GetUserId() override { return m_nUserId; }
    int Reconnect() override;
    int SetSendBufferSize(int bytes) override;
    int SetReceiveBufferSize(int bytes) override;
    int SetBlocking(bool blocking) override;
    int RawSend(const char* data, int length) override;
    int GetSocket() override;

    // The service's side.
    void SetRemote(const char* text, const sockaddr_in& address);
    void RefreshLocal();
    bool SamePeer(const sockaddr_in& address) const;
    // Replaces the socket with a new one connected to the same remote; lock held. 0 or a code.
    int ConnectAgain();
    bool IsListening() const { return m_bServerSide && !m_bDataChannel; }
    int State() const { return m_nState.load(); }
    // Open -> broken; a closed channel stays closed. True when it changed.
    bool MarkBroken();

    CNetService* const m_pService;
    CBaseSocket* m_pSocket;
    CSocketChannel* m_pParent = nullptr;
    const bool m_bUdp;
    const bool m_bServerSide;
    const bool m_bDataChannel;
    bool m_bDialled = false;
    // Dialled channels keep what they were bound to, for reconnection.
    char m_szBindAddress[kNetLocalAddressSize] = {};
    uint16_t m_nBindPort = 0;

    std::atomic<int> m_nState{STATE_OPEN};
    std::atomic<bool> m_bBusy{false};
    // Things in flight that still use the channel: the armed reception, an accept loop, accepted
    // connections waiting to be set up, UDP peers. The channel is deleted only at 0.
    std::atomic<int> m_nRefs{0};
    std::atomic<int64_t> m_nLastActive{0};
    std::atomic<int64_t> m_nCloseTime{0};
    bool m_bEndReported = false;  // event 4 delivered (receive lock)

    std::recursive_mutex m_recvLock;
    std::recursive_mutex m_sendLock;

    // The one reception record.
    int m_nOperation = OPERATION_RECEIVE;
    char m_recvBuffer[kNetMaxSend];
    sockaddr_in m_from{};

private:
    int CloseLocked();

    mutable std::mutex m_addressLock;
    char m_szLocalAddress[kNetLocalAddressSize] = {};
    uint16_t m_nLocalPort = 0;
    char m_szRemoteAddress[kNetPeerAddressSize] = {};
    uint16_t m_nRemotePort = 0;
    uint32_t m_nRemoteIp = 0;  // network order
    std::atomic<int32_t> m_nUserId{0};
};

// The listening variant.
class CServerChannel : public CSocketChannel {
public:
    CServerChannel(CNetService* service, CBaseSocket* socket, bool udp)
        : CSocketChannel(service, socket, udp, true, false) {}
};

}  // namespace NetServiceLib
