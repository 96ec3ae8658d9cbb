#pragma once
// The login request (CommandID 1, reply 2). Its reply record is the platform id, then the login id.
#include "ISession.h"

class CLoginSession : public ISession {
public:
    CLoginSession();
    // Builds the request, sends it and waits up to 10000 ms. out[0] takes "iPlatformID" and out[1]
    // "iLoginID" when the reply holds them. The result: 0, the platform's code, 10006, 10015,
    // 10013 or 10089.
    int Request(CBMSSessionStack* stack, const char* user, const char* password, const char* address,
                int loginIdArgument, uint32_t out[2]);
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
};
