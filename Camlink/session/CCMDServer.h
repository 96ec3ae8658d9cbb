#pragma once
// The manager of the cameras Camlink dials (device handles 0..999).
#include "CServer.h"

class CCMDServer : public CServer {
public:
    CCMDServer();
    ~CCMDServer() override;

    // Starts the network service (at most 5000 channels), the 4 workers and the scheduler: the
    // service's start result, or 0 when already started.
    int Start();

private:
    CClient* CreateSession() override;
    static int OnDirectChannelEvent(NetServiceLib::ISocketChannel* channel, void* user, int event,
                                    const char* data, int length);
};
