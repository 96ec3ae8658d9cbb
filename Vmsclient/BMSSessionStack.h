#pragma once
// One connection to the BMS for one login: the link, the pending-session list, the identity the
// login reply gave and a reference count. The login handle is this object's address.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sessions/SessionLink.h"

class CSessionQueueMgt;
struct SessionRequestInfo;
struct CommonStackMsgInfo;
struct CommonStackMessage;

// The link under a stack: the Netweave client in the library, a fake in tests.
class IStackTransport {
public:
    virtual ~IStackTransport() = default;
    virtual bool IsConnect() = 0;
    // Queues one JSON request text; true when accepted.
    virtual bool SendText(const char* text, uint32_t length) = 0;
    virtual void Disconnect() = 0;
    // Connects again to the first address and waits for the outcome: 0 when connected.
    virtual int ReConnect() { return -7; }
    // Starts delivery of the current connection's messages: 0 on success.
    virtual int StartRcvMsg() { return 0; }
};

class CNetweaveTransport;

class CBMSSessionStack : public ISessionLink {
public:
    enum State { STATE_MADE = 1, STATE_CONNECTED = 2, STATE_LINK_LOST = 4, STATE_DESTROYED = 6 };

    CBMSSessionStack();
    virtual ~CBMSSessionStack();
    CBMSSessionStack(const CBMSSessionStack&) = delete;
    CBMSSessionStack& operator=(const CBMSSessionStack&) = delete;

    // Makes the Netweave client, stores the login's values and connects: 0, 10001 (no network
    // stack), 1 (no client), 10009 (connect or start of receiving failed) or 10006 (the server
    // took the connection and the link ended before it was up, as a lost link during a request).
    int Create(int port, const char* address, const char* user, const char* password, int loginIdArgument);
    // Takes a link that the caller owns (it must outlive the stack or be detached by
    // DestroyClient) and starts dispatching received messages.
    void AttachTransport(IStackTransport* transport);
    // True when the link accepted the request text. Takes no lock.
    bool Send(SessionRequestInfo* info) override;
    // The sessions waiting for a reply on this login (the session queue).
    bool AddPending(ISession* session) override;
    void RemovePending(ISession* session) override;
    // The receive dispatcher: one message at a time per connection.
    void OnReceive(const char* data, int length);
    // The same for a text that is followed by a zero byte (data[length] == 0).
    void OnReceiveText(const char* text, int length);
    // Link events of the transport; only a lost link (2) matters.
    void OnLinkEvent(int event);
    // A lost link is connected again (keep-alive thread).
    void Reconnect();
    // The keep-alive stops: a reconnect under way ends now (its connect may wait up to 10 s for
    // an address that does not answer), and no later one starts.
    void CutReconnect();
    void SendHeartbeat();
    void DestroyClient();

    // The login ended (logout or shutdown): requests waiting on it end now with the no-reply
    // code, and later ones do not wait; a request in flight may still hold the stack.
    void EndRequests();
    // After EndRequests: waits up to boundMs for this login's notice under way, unless the caller
    // is that notice (it is finished when it returns).
    void WaitNoticeDone(int boundMs);
    // The SDK ends while this login is being made: its requests end, a connect under way ends
    // now, and Create answers 10001 from here on.
    void CutShort();
    bool IsCutShort() const { return m_cutShort.load(); }

    void AddRef() { m_references.fetch_add(1); }
    // One more reference unless the last one is gone already (the stack is being released).
    bool TryAddRef();
    // Drops one reference; the last one clears the pending list, closes the link and deletes
    // the stack (later, when a link callback still runs on it).
    void Release();
    int GetReferences() const { return m_references.load(); }

    CSessionQueueMgt* GetSessionQueue() const { return m_pending; }
    int GetState() const { return m_state.load(); }
    int GetReconnectFailures() const { return m_reconnectFailures.load(); }
    uint32_t GetPlatformId() const { return m_platformId.load(); }
    uint32_t GetLoginId() const { return m_loginId.load(); }
    void SetIdentity(uint32_t platformId, uint32_t loginId) {
        m_platformId = platformId;
        m_loginId = loginId;
    }

    // The login's values, fixed once the stack is created.
    void SetLoginValues(int port, const char* address, const char* user, const char* password,
                        int loginIdArgument);
    const std::string& GetAddress() const { return m_address; }
    int GetPort() const { return m_port; }
    const std::string& GetUser() const { return m_user; }
    const std::string& GetPassword() const { return m_password; }
    int GetLoginIdArgument() const { return m_loginIdArgument; }

    // Kept for callers built against it: a released stack no longer pauses before its delete.
    static void SetReleasePauseMs(int ms);

    // Netweave's callbacks; the user value is CallbackUser().
    static void OnStackMessageCallback(int channel, const CommonStackMsgInfo* info,
                                       const CommonStackMessage* message, void* user);
    static void OnStackEventCallback(int channel, int event, void* source, void* user);
    // The user value of the link's callbacks: an id that names this stack while it lives, never
    // its address. Closing a link waits only so long for a callback in progress (it may wait for
    // the thread that closes), so the stack stays until such a callback has returned.
    void* CallbackUser() const { return reinterpret_cast<void*>(m_callbackId); }

protected:
    // Routes a push (SessionId 0) by its CommandID.
    virtual void DispatchPush(int commandId, const char* text);
    void OnTimeSyncPush(const char* text);
    void OnDataUpdatePush(int commandId, const char* text);
    void OnJsonPush(const char* text);

private:
    int Connect(int port, const char* address);
    std::string AddressText() const;
    // A link callback's stack, held until LeaveCallback; null once the stack has ended.
    static CBMSSessionStack* EnterCallback(void* user);
    static void LeaveCallback(CBMSSessionStack* stack);
    // Deletes the stack now, or when the last link callback still running on it returns.
    void DeleteLater();
    // Runs a host notice of this login: on the notice runner, holding the login, for the link
    // the stack made; on the caller's thread for an attached one.
    // Pushes count their bytes against the runner's cap; link notices pass 0.
    void Notify(std::function<void()> notice, size_t bytes = 0);

    const uintptr_t m_callbackId;
    // Under the callback registry's lock: link callbacks running on the stack, and whether the
    // last of them deletes it.
    int m_callbacksRunning = 0;
    bool m_deleteWhenIdle = false;
    std::atomic<IStackTransport*> m_transport{nullptr};
    std::unique_ptr<CNetweaveTransport> m_client;  // the link this stack made, if any
    // Guards m_client against CutShort, which cannot wait for m_lock (Create holds it while it
    // connects); taken after m_lock.
    std::mutex m_clientLock;
    std::atomic<bool> m_cutShort{false};
    std::atomic<bool> m_noReconnect{false};
    // Logout, the SDK's end or the last release has begun: no host notice starts any more.
    std::atomic<bool> m_ended{false};
    // The check of m_ended and the start of a notice against a logout: the thread running this
    // login's notice, if any.
    std::mutex m_noticeLock;
    std::condition_variable m_noticeIdle;
    std::thread::id m_noticeThread;
    // Set once Create made the stack's own link: its notices go through the notice runner.
    std::atomic<bool> m_postNotices{false};
    std::mutex m_lock;
    CSessionQueueMgt* m_pending;
    std::atomic<int> m_state{STATE_MADE};
    std::atomic<bool> m_lostWhileMade{false};  // a link of Create's connect ended before it was up
    std::atomic<int> m_reconnectFailures{0};
    // Counts the links lost: a push queued on a link that has gone since is not told.
    std::atomic<uint32_t> m_linkGeneration{0};
    std::atomic<int> m_references{1};
    std::atomic<uint32_t> m_platformId{0};
    std::atomic<uint32_t> m_loginId{0};
    std::string m_address;
    uint16_t m_port = 0;
    std::string m_user;
    std::string m_password;
    int m_loginIdArgument = 0;
};
