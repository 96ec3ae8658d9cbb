#pragma once
// A camera that dials in to the 4G listen port and registers with its 32-character device id:
// commands and media share that one connection. Its messages are queued on reception and handled
// at the start of every connection check, on the manager's workers; a camera that falls silent
// is reported to the registration callback and its session discarded.
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "CClient.h"
#include "I4GManager.h"

class CCMDClient4G : public CClient {
public:
    enum {
        kMessageMaxAgeMs = 5000,
        // Messages waiting for the next check, at most: a camera that sends more between two
        // checks is flooding the host, and its connection is closed.
        kQueueMaxPackets = 4096,
        kQueueMaxBytes = 1 << 20,
    };
    // MaintainDeviceOnline: the camera fell silent, or its registration was refused; the
    // manager frees the slot.
    enum { kCheckDiscard = -2 };

    CCMDClient4G(CServer* server, I4GManager* manager);
    ~CCMDClient4G() override;

    int MaintainDeviceOnline() override;
    int IsOnline() override;
    void DealCMD(const char* packet, uint32_t length) override;
    // Stores the record and the callbacks; nothing is exchanged with the camera.
    int Login(const NET_DEVICE_LOGIN_INFO* info, NET_DEVICE_INFO* deviceInfo, DeviceMsgCallBack message,
              void* messageUser, SessionStatusCallBack status, void* statusUser) override;
    int Logout() override;
    int SendMediaPacket(const char* packet, int length) override;
    int MediaConnect(bool) override { return 0; }
    void ReleaseConnections() override;

    // The accepted connection of the camera and its peer address (the manager's accept event).
    void Attach(NetServiceLib::ISocketChannel* channel, const char* peer);
    // Connected, from that peer address.
    bool ConnectedFrom(const char* peer);
    bool HasConnection() { return m_link.Channel() != nullptr; }
    // A live session: its camera is connected and heard from within the receive time-out.
    bool IsLive();
    // A registration with a valid id came on the connection. Until then nothing else is taken.
    bool Registered() const { return m_nRegistrationSeen.load() != 0; }
    // 0, or -1 when the copy cannot be had or the queue is full.
    int QueuePostData(int code, int length, const char* packet);
    // Handles the queued messages; true when a registration on this connection was refused.
    bool DealPostData();

private:
    struct Message {
        int code;
        uint32_t arrival;
        std::unique_ptr<char[]> packet;
        int length;
    };

    // What one check did with the registrations it handled: each is logged once per check, and
    // once an answer could not be sent (a camera that does not read) the others go unanswered,
    // so that a burst of them cannot hold a worker for a send time-out each.
    struct RegisterPass {
        bool logged = false;
        bool answerFailed = false;
    };
    // A registration (3022): the first one on the connection sets the id and tells the callback.
    // False when another live session holds the id.
    bool DealRegister(const char* packet, int length, RegisterPass* pass);
    void DropConnectionLocked();
    // Queues a message; one that does not fit closes the connection (logged once per burst).
    void Queue(uint32_t code, const char* packet, uint32_t length);

    std::mutex m_connectionLock;  // login, logout and the connection check
    std::mutex m_peerLock;
    std::string m_peer;  // the connection's peer address
    std::atomic<uint32_t> m_nAttached{0};
    std::atomic<int> m_nRegistrationSeen{0};  // a 3022 came on the connection
    // Closed for flooding: its registration is not announced, only its end.
    std::atomic<int> m_nFlooded{0};
    std::mutex m_queueLock;
    std::deque<Message> m_queue;
    size_t m_nQueuedBytes = 0;
    I4GManager* const m_pManager;  // the manager that made the session; it outlives it
};
