#pragma once
// What a session needs of the login it is sent on. The login's stack implements it, so that the
// sessions never include the stack.
class ISession;
struct SessionRequestInfo;

class ISessionLink {
public:
    // Puts the session among those waiting for a reply; false when it cannot wait there (logged).
    virtual bool AddPending(ISession* session) = 0;
    virtual void RemovePending(ISession* session) = 0;
    // Writes the request to the link; false when it could not be sent.
    virtual bool Send(SessionRequestInfo* info) = 0;

protected:
    ~ISessionLink() = default;
};
