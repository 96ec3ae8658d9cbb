#pragma once
// One connection to the BMS for one login: the link, the pending-session list, the identity the
// login reply gave and a reference count. The login handle is this object's address.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CSessionQueueMgt;
struct SessionRequestInfo;

// The link under a stack: the Netweave client in the library, a fake in tests.
class IStackTransport {
public:
    virtual ~IStackTransport() = default;
    virtual bool IsConnect() = 0;
    // Queues one JSON request text; true when accepted.
    virtual bool SendText(const char* text, uint32_t length) = 0;
    virtual void Disconnect() = 0;
};

class CBMSSessionStack {
public:
    enum State { STATE_MADE = 1, STATE_CONNECTED = 2, STATE_LINK_LOST = 4, STATE_DESTROYED = 6 };

    CBMSSessionStack();
    virtual ~CBMSSessionStack();
    CBMSSessionStack(const CBMSSessionStack&) = delete;
    CBMSSessionStack& operator=(const CBMSSessionStack&) = delete;

    // Takes the link (not owned; it must outlive the stack or be detached by DestroyClient) and
    // starts dispatching received messages.
    void AttachTransport(IStackTransport* transport);
    // True when the link accepted the request text. Takes no lock.
    bool Send(SessionRequestInfo* info);
    // The receive dispatcher: one message at a time per connection.
    void OnReceive(const char* data, int length);
    void DestroyClient();

    void AddRef() { m_references.fetch_add(1); }
    // Drops one reference; the last one clears the pending list, closes the link and deletes
    // the stack after the release pause.
    void Release();
    int GetReferences() const { return m_references.load(); }

    CSessionQueueMgt* GetSessionQueue() const { return m_pending; }
    int GetState() const { return m_state.load(); }
    uint32_t GetPlatformId() const { return m_platformId; }
    uint32_t GetLoginId() const { return m_loginId; }
    void SetIdentity(uint32_t platformId, uint32_t loginId) {
        m_platformId = platformId;
        m_loginId = loginId;
    }

    // Pause before a released stack is deleted, so that woken waiters can leave (1000 ms).
    static void SetReleasePauseMs(int ms);

protected:
    // Routes a push (SessionId 0). Until the push handlers exist the known pushes are dropped.
    virtual void DispatchPush(int commandId, const char* text);

private:
    std::atomic<IStackTransport*> m_transport{nullptr};
    std::mutex m_lock;
    CSessionQueueMgt* m_pending;
    std::atomic<int> m_state{STATE_MADE};
    std::atomic<int> m_references{1};
    uint32_t m_platformId = 0;
    uint32_t m_loginId = 0;
};
