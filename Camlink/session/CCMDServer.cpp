#include "CCMDServer.h"

#include "CCMDClient.h"
#include "Camlink.h"

#include <new>

CCMDServer::CCMDServer() : CServer(NET_HANDLE_BASE_DIRECT) {}

CCMDServer::~CCMDServer() {
    Stop();
}

CClient* CCMDServer::CreateSession() {
    return new (std::nothrow) CCMDClient(this);
}

int CCMDServer::Start() {
    // Running, or stopping: answered without the start lock. A callback that logs in holds its
    // connection's receive lock, and the start lock is held while a service is put in place.
    if (!IsStopped()) return 0;
    if (IsStopping()) return kStartRefused;
    std::lock_guard<std::mutex> start(StartLock());
    if (!IsStopped()) return 0;
    return StartLocked(&CCMDServer::OnDirectChannelEvent);
}

int CCMDServer::OnDirectChannelEvent(NetServiceLib::ISocketChannel* channel, void* user, int event,
                                     const char* data, int length) {
    auto* self = static_cast<CCMDServer*>(user);
    if (self->IsStopped()) return 0;
    if (event == NetServiceLib::NET_EVENT_BROKEN) {
        CSlotReader reader(*self, channel->GetUserId(), true);
        if (CClient* session = reader.Session()) session->ConnectionEnded(channel);
        return 0;
    }
    if (event != NetServiceLib::NET_EVENT_DATA) return 0;
    // The session is freed only after its connections closed, and closing waits for this
    // delivery; the reader side covers data of a channel that is no longer the session's.
    CSlotReader reader(*self, channel->GetUserId(), true);
    CClient* session = reader.Session();
    if (!session) return 0;
    if (session->IsCommandChannel(channel))
        session->InputCmdData(data, length);
    else if (session->IsMediaChannel(channel))
        session->InputMediaData(data, length);
    return 0;
}
