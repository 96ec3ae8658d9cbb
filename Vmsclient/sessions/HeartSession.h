#pragma once
// The heartbeat: sent without waiting; the platform's answer is logged by the dispatcher.
#include "ISession.h"

class CHeartSession : public ISession {
public:
    CHeartSession();
    int ParseReply(int, int, const char*) override { return 0; }
};
