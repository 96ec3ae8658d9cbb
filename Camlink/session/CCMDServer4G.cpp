/*
 * Accepts cameras that connect on their own and turns each admitted TCP connection into a slot
 * with a CCMDClient4G session. Start brings up the service first and the listener second; from
 * then on On4GChannelEvent receives the channel events, checks the connection caps, attaches new
 * channels and feeds command bytes to the session whose slot number the channel carries. Sessions
 * are reached through a CSlotReader, so a slot is not freed while it is in use here. The listener
 * pointer and the registration callback each have their own lock, and refusals go to burst logs
 * that AfterCheck and BeforeServiceStop flush.
 */
#include "CCMDServer4G.h"

#include "CCMDClient4G.h"
#include "CamlinkLog.h"
#include "MonideskBase/IniFile.h"

#include <new>

CCMDServer4G::CCMDServer4G() : CServer(NET_HANDLE_BASE_4G) {}

// Stop is called here and not left to the base destructor: once that one runs, the overrides of
// this class are no longer reached and its logs and listener pointer are already destroyed.
CCMDServer4G::~CCMDServer4G() {
    Stop();
}

// Gives null instead of throwing when memory runs out. The casts to CCMDClient4G in this class
// rely on no other session type being made here.
CClient* CCMDServer4G::CreateSession() {
    return new (std::nothrow) CCMDClient4G(this, this);
}

// The start lock is held to the end, so two concurrent starts cannot both find no listener and
// open one each.
int CCMDServer4G::Start(const char* address, int port) {
    std::lock_guard<std::mutex> start(StartLock());
    if (IsStopped()) {
        // Only kStartRefused ends the call; with any other result the listener is still tried.
        if (StartLocked(&CCMDServer4G::On4GChannelEvent) == kStartRefused) return kStartRefused;
    } else {
        // Started, but the listener may have failed (a port in use): a new start listens again.
        std::lock_guard<std::mutex> guard(m_listenerLock);
        // A running listener is kept as it is: the address and port of this call are ignored.
        if (m_pListener) return 0;
    }
    SetListenAddress(address);
    SetListenPort(port);
    if (!Service()) return NetServiceLib::NET_ERR_GENERAL;
    NetServiceLib::ISocketChannel* listener = nullptr;
    // The address given (empty: every interface), so a listener meant for one network is not
    // reachable from the others.
    const int result = Service()->Listen(address ? address : "", static_cast<uint16_t>(port),
                                         NetServiceLib::NET_TYPE_TCP, &listener);
    std::lock_guard<std::mutex> guard(m_listenerLock);
    // A failed listen stores null, which is what lets a later Start try again.
    m_pListener = result == NetServiceLib::NET_OK ? listener : nullptr;
    return result;
}

// Needed after a start with port 0, where the system picks the number. The lock is held during the
// query so that BeforeServiceStop cannot clear the pointer halfway.
int CCMDServer4G::BoundPort() {
    std::lock_guard<std::mutex> guard(m_listenerLock);
    if (!m_pListener) return 0;
    char address[NetServiceLib::kNetLocalAddressSize];
    uint16_t port = 0;
    m_pListener->GetLocalAddress(address, &port);
    return port;
}

void CCMDServer4G::BeforeServiceStop() {
    {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        m_pListener = nullptr;  // closed and freed with the service
    }
    for (CRefusalLog* log : {&m_refusedPerAddress, &m_refusedUnregistered, &m_refusedNoSlot, &m_closedUnregistered, &m_closedFlooding,
                             &m_refusedDuplicate})
        log->Flush(true);
}

// Returns 0 and changes nothing when the path is null or the file does not load. A zero or
// negative value falls back to the default in the setters. With MaxConnectionsPerAddress at 10 and
// MaxUnregisteredPerAddress at 32, the effective connection cap is 32.
int CCMDServer4G::LoadSettings(const char* iniPath) {
    CIniFile ini;
    if (!iniPath || ini.Load(iniPath, '#') != 1) return 0;
    SetMaxUnregisteredPerAddress(ini.GetInt("4G", "MaxUnregisteredPerAddress", kMaxUnregisteredPerAddress));
    SetMaxConnectionsPerAddress(ini.GetInt("4G", "MaxConnectionsPerAddress", kMaxConnectionsPerAddress));
    SetMaxUnregisteredInAll(ini.GetInt("4G", "MaxUnregisteredInAll", kMaxUnregisteredInAll));
    return 1;
}

// Callback and user value change under one lock, so RegisterCallBack cannot return a new callback
// with an old user value.
void CCMDServer4G::SetRegisterCallBack(DeviceRegisterCallBack callback, void* user) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    m_registerCallback = callback;
    m_registerUser = user;
}

void CCMDServer4G::RegisterCallBack(DeviceRegisterCallBack* callback, void** user) {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    *callback = m_registerCallback;
    *user = m_registerUser;
}

// The slot is no longer held when its number is returned, so another thread may free it meanwhile:
// a caller has to take its own reader and check the session again.
int CCMDServer4G::FindByDeviceId(const char* id, int exceptSlot, bool tryOnly, bool liveOnly) {
    if (!id || !*id) return -1;
    // Walked outside the list lock: FreeSlot takes a slot's writer side before that lock.
    for (int slot : UsedSlots()) {
        if (slot == exceptSlot) continue;
        CSlotReader reader(*this, slot, tryOnly);
        auto* session = static_cast<CCMDClient4G*>(reader.Session());
        if (session && session->DeviceIdMatches(id) && (!liveOnly || session->IsLive())) return slot;
    }
    return -1;
}

// With two connections from the address, one of them registered, and one unregistered from
// elsewhere, the results are 2, 1 and 2. Slots a writer holds are skipped rather than waited for,
// so the counts can come out low.
void CCMDServer4G::ConnectionsFrom(const char* address, int* all, int* unregistered, int* unregisteredInAll) {
    *all = *unregistered = *unregisteredInAll = 0;
    for (int slot : UsedSlots()) {
        CSlotReader reader(*this, slot, true);
        auto* session = static_cast<CCMDClient4G*>(reader.Session());
        if (!session || !session->HasConnection()) continue;
        const bool here = session->ConnectedFrom(address);
        const bool registered = session->Registered();
        // Counted before the address filter, since this total covers all peers.
        if (!registered) ++*unregisteredInAll;
        if (!here) continue;
        ++*all;
        if (!registered) ++*unregistered;
    }
}

// Only kCheckDiscard frees the slot, but the logs are flushed whatever the result, so a burst of
// refusals gets reported even if no further connection arrives.
void CCMDServer4G::AfterCheck(int slot, uint32_t generation, int result) {
    if (result == CCMDClient4G::kCheckDiscard) FreeSlotIf(slot, generation);
    for (CRefusalLog* log : {&m_refusedPerAddress, &m_refusedUnregistered, &m_refusedNoSlot, &m_closedUnregistered, &m_closedFlooding,
                             &m_refusedDuplicate})
        log->Flush(false);
}

int CCMDServer4G::On4GChannelEvent(NetServiceLib::ISocketChannel* channel, void* user, int event,
                                   const char* data, int length) {
    auto* self = static_cast<CCMDServer4G*>(user);
    if (self->IsStopped()) return 0;
    if (event == NetServiceLib::NET_EVENT_NEW_CHANNEL) {
        char address[NetServiceLib::kNetPeerAddressSize] = {};
        uint16_t port = 0;
        channel->GetPeerAddress(address, &port);
        // One address cannot take every slot from the cameras.
        const int most = self->MaxUnregisteredPerAddress();
        const int mostOfAll = self->MaxConnectionsPerAddress();
        int all = 0, unregistered = 0, unregisteredInAll = 0;
        // The new connection has no slot yet and is not in these counts. With a cap of 32, the
        // 32nd unregistered connection finds 31 and is admitted; the next one finds 32 and is
        // closed.
        self->ConnectionsFrom(address, &all, &unregistered, &unregisteredInAll);
        if (unregistered >= most) {
            self->RefusedPerAddress().Refused(" (%s %d) ip=%s:port=%d refused: %d unregistered connections from it already",
                                              __FUNCTION__, __LINE__, address, port, most);
            channel->Close();
            return 0;
        }
        if (unregisteredInAll >= self->MaxUnregisteredInAll()) {
            self->RefusedUnregistered().Refused(" (%s %d) ip=%s:port=%d refused: %d unregistered connections in all already",
                                                __FUNCTION__, __LINE__, address, port, self->MaxUnregisteredInAll());
            channel->Close();
            return 0;
        }
        if (all >= mostOfAll) {
            self->RefusedPerAddress().Refused(" (%s %d) ip=%s:port=%d refused: %d connections from it already",
                                              __FUNCTION__, __LINE__, address, port, mostOfAll);
            channel->Close();
            return 0;
        }
        const int slot = self->AllocSlot();
        if (slot < 0) {
            self->RefusedNoSlot().Refused(" (%s %d) ip=%s:port=%d no free slot", __FUNCTION__, __LINE__, address,
                                          port);
            channel->Close();
            return 0;
        }
        // Broken and data events find their session through this number, so it is set before the
        // session is attached.
        channel->SetUserId(slot);
        // This reader waits for a writer, unlike the two below: skipping the slot here would leave
        // it allocated with no connection attached.
        CSlotReader reader(*self, slot);
        if (auto* session = static_cast<CCMDClient4G*>(reader.Session())) session->Attach(channel, address);
        return 0;
    }
    if (event == NetServiceLib::NET_EVENT_BROKEN) {
        // Does not wait for a writer: if one holds the slot, the event is passed over.
        CSlotReader reader(*self, channel->GetUserId(), true);
        if (CClient* session = reader.Session()) session->ConnectionEnded(channel);
        return 0;
    }
    if (event != NetServiceLib::NET_EVENT_DATA) return 0;
    CSlotReader reader(*self, channel->GetUserId(), true);
    CClient* session = reader.Session();
    // The slot number alone is not enough, because the slot may by now serve another connection;
    // bytes from a channel that is not the session's command channel are dropped.
    if (session && session->IsCommandChannel(channel)) session->InputCmdData(data, length);
    return 0;
}
