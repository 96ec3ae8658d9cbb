#pragma once
// A camera that Camlink dials: the command connection to its login port, the media connection to
// the login port + 1 while a stream, talk or recording transfer needs it, the connection checks
// and, when the manager is set to, reconnection with every stream restarted.
#include <atomic>
#include <mutex>

#include "CClient.h"

class CCMDClient : public CClient {
public:
    enum { kMediaBufferSize = 1048576, kMaxOutageEvents = 3, kAddressText = 21 };

    explicit CCMDClient(CServer* server);
    ~CCMDClient() override;

    void InputMediaData(const char* data, int length) override;
    int MaintainDeviceOnline() override;
    int IsOnline() override;
    void DealCMD(const char* packet, uint32_t length) override;
    int Login(const NET_DEVICE_LOGIN_INFO* info, NET_DEVICE_INFO* deviceInfo, DeviceMsgCallBack message,
              void* messageUser, SessionStatusCallBack status, void* statusUser) override;
    int Logout() override;
    int SendMediaPacket(const char* packet, int length) override;
    int MediaConnect(bool on) override;
    bool IsMediaChannel(NetServiceLib::ISocketChannel* channel) override;
    void ReleaseConnections() override;

    // Closes both connections and leaves the logged-in state; the media reference count stays.
    void Disconnect();
    int SendMediaBind();

    // For the checks' tests.
    bool IsLoggedIn() const { return m_nLoggedIn.load() != 0; }
    bool IsReconnecting() const { return m_nReconnecting.load() != 0; }
    bool HasMediaConnection();
    // Whether the login record kept for reconnection still holds a password.
    bool HoldsPassword();
    int MediaReferences();

protected:
    void TouchReception() override;

private:
    struct MediaSink : IJyrhPacketSink {
        explicit MediaSink(CCMDClient* session) : m_pSession(session) {}
        void OnJyrhPacket(const char* packet, uint32_t length) override;
        CCMDClient* m_pSession;
    };

    // The address and port of the login record, for the log lines.
    void Address(char address[kAddressText], int* port);
    void CloseMediaLocked();
    // A check that found the link down: the events and, when set, a new login.
    int Recover(const char* address, int port);

    std::atomic<int> m_nLoggedIn{0};
    std::atomic<int> m_nReconnecting{0};
    int m_nOutageEvents = 0;  // the checks' own: the manager runs one at a time

    // One login at a time. Disconnecting does not take it: a callback that closes its device
    // while a login waits for its reply must not wait for that login.
    std::mutex m_loginLock;
    std::mutex m_infoLock;  // the login record
    NET_DEVICE_LOGIN_INFO m_loginInfo{};

    std::atomic<uint32_t> m_nLastMediaRecv{0};
    CJyrhReceiver m_mediaReceiver{CJyrhStreamBuffer::KIND_MEDIA, kMediaBufferSize};
    MediaSink m_mediaSink{this};

    std::mutex m_mediaLock;  // MediaConnect; the media connection and its reference count
    int m_nMediaReferences = 0;
    uint32_t m_nMediaEpoch = 0;  // counts the media connections closed
    std::mutex m_mediaChannelLock;
    NetServiceLib::ISocketChannel* m_pMedia = nullptr;
};
