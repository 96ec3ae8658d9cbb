#pragma once
// The manager of the cameras that dial in (device handles 10000..10999): it listens for them,
// gives each connection a slot and a session, and frees the slot of a camera that fell silent.
#include <atomic>
#include <mutex>

#include "CRefusalLog.h"
#include "CServer.h"
#include "Camlink.h"
#include "I4GManager.h"

class CCMDServer4G : public CServer, public I4GManager {
public:
    enum {
        // Connections not yet registered kept from one peer address by default; more are closed
        // as they come. Registered cameras are not counted: many share a carrier's address.
        kMaxUnregisteredPerAddress = 32,
        // Connections of any kind kept from one peer address by default (at least the
        // unregistered cap): made-up ids do not let one peer hold every slot.
        kMaxConnectionsPerAddress = 128,
        // Connections not yet registered kept from all addresses together: the other slots stay
        // for cameras that register, however many addresses a crowd comes from.
        kMaxUnregisteredInAll = 250,
        // A connection that has not registered by then is closed.
        kRegisterTimeoutMs = 5000,
    };

    CCMDServer4G();
    ~CCMDServer4G() override;

    // As the direct manager's Start, then a TCP listener on every interface at the port (0 picks
    // one): the listen result; the workers and the scheduler run whatever it was. Already started:
    // 0 with a listener, else it listens again.
    int Start(const char* address, int port);
    // The port the listener is bound to, 0 without one.
    int BoundPort();

    // The first slot in use whose session's id equals the first 32 characters of the id, or -1.
    // exceptSlot is skipped; tryOnly skips slots a writer holds (for callers that hold a slot);
    // liveOnly counts only sessions whose camera is connected and heard from.
    int FindByDeviceId(const char* id, int exceptSlot = -1, bool tryOnly = false,
                       bool liveOnly = false) override;
    int DeviceHandleOf(int slot) const override { return HandleBase() + slot; }

    // Connections from that peer address, of them those that have not registered, and the
    // connections from every address that have not registered.
    void ConnectionsFrom(const char* address, int* all, int* unregistered, int* unregisteredInAll);
    int MaxUnregisteredInAll() const { return m_nMaxUnregisteredInAll; }
    void SetMaxUnregisteredInAll(int count) {
        m_nMaxUnregisteredInAll = count > 0 ? count : int(kMaxUnregisteredInAll);
    }
    int MaxUnregisteredPerAddress() const { return m_nMaxUnregistered; }
    void SetMaxUnregisteredPerAddress(int count) { m_nMaxUnregistered = count > 0 ? count : int(kMaxUnregisteredPerAddress); }
    // Never below the unregistered cap.
    int MaxConnectionsPerAddress() const {
        return m_nMaxConnections > m_nMaxUnregistered ? m_nMaxConnections.load() : m_nMaxUnregistered.load();
    }
    void SetMaxConnectionsPerAddress(int count) {
        m_nMaxConnections = count > 0 ? count : int(kMaxConnectionsPerAddress);
    }
    // camlink.ini's [4G] section (MaxUnregisteredPerAddress, MaxConnectionsPerAddress,
    // MaxUnregisteredInAll); a missing key keeps the default. 1 when the file was read.
    int LoadSettings(const char* iniPath);
    // The refusals the manager and its sessions log once per burst.
    CRefusalLog& RefusedPerAddress() { return m_refusedPerAddress; }
    CRefusalLog& RefusedUnregistered() { return m_refusedUnregistered; }
    CRefusalLog& RefusedNoSlot() { return m_refusedNoSlot; }
    CRefusalLog& ClosedUnregistered() override { return m_closedUnregistered; }
    CRefusalLog& ClosedFlooding() override { return m_closedFlooding; }
    CRefusalLog& RefusedDuplicate() override { return m_refusedDuplicate; }
    int RegisterTimeoutMs() const override { return m_nRegisterTimeoutMs; }
    void SetRegisterTimeoutMs(int ms) { m_nRegisterTimeoutMs = ms; }

    // The registration callback (NET_SetDeviceStatusCallBack).
    void SetRegisterCallBack(DeviceRegisterCallBack callback, void* user);
    void RegisterCallBack(DeviceRegisterCallBack* callback, void** user) override;

private:
    CClient* CreateSession() override;
    void AfterCheck(int slot, uint32_t generation, int result) override;
    void BeforeServiceStop() override;
    static int On4GChannelEvent(NetServiceLib::ISocketChannel* channel, void* user, int event,
                                const char* data, int length);

    std::mutex m_listenerLock;
    NetServiceLib::ISocketChannel* m_pListener = nullptr;
    std::atomic<int> m_nRegisterTimeoutMs{kRegisterTimeoutMs};
    std::atomic<int> m_nMaxUnregistered{kMaxUnregisteredPerAddress};
    std::atomic<int> m_nMaxConnections{kMaxConnectionsPerAddress};
    std::atomic<int> m_nMaxUnregisteredInAll{kMaxUnregisteredInAll};
    CRefusalLog m_refusedPerAddress{"connections from one address"};
    CRefusalLog m_refusedUnregistered{"unregistered connections"};
    CRefusalLog m_refusedNoSlot{"connections without a free slot"};
    CRefusalLog m_closedUnregistered{"connections without a registration"};
    CRefusalLog m_closedFlooding{"connections for flooding"};
    CRefusalLog m_refusedDuplicate{"registrations of an id in use"};
    std::mutex m_callbackLock;
    DeviceRegisterCallBack m_registerCallback = nullptr;
    void* m_registerUser = nullptr;
};
