#pragma once
// The data-version query (CommandID 550, reply 551) for one data type.
#include "DataVersionTable.h"
#include "ISession.h"

class CGetDevListVersionSession : public ISession {
public:
    CGetDevListVersionSession();
    // Sends the query and waits; on 0 the reply's data type and version are in *out.
    int Request(CBMSSessionStack* stack, int dataType, DataVersionEntry* out);
    int ParseReply(int sessionId, int commandId, const char* replyText) override;

private:
    DataVersionEntry m_reply;
};
