#pragma once
// Base of every platform request: registered under a 16-bit SessionId in its login's pending
// list, sent, and waited on until the receive path completes it or its time-out passes.
#include "PlatformMessage.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CBMSSessionStack;
class ISessionLink;

struct SessionRequestInfo {
    uint32_t CommandID;
    const char* text;  // the request's JSON text; lives until ISession::Send returns
    uint32_t length;   // without a terminator
    void* output;      // the caller's record, or a block that the reply parser allocates
};

class ISession {
public:
    ISession();
    virtual ~ISession();
    ISession(const ISession&) = delete;
    ISession& operator=(const ISession&) = delete;

    // Registers, sends and, with wait, waits. Returns the result code (with wait, or when the
    // send failed) or 0 (sent without waiting).
    virtual int Send(ISessionLink* link, bool wait);
    // Called by the receive path with the pending list locked; fills the output and sets the
    // result code. The receive path ignores the return value.
    virtual int ParseReply(int sessionId, int commandId, const char* replyText) = 0;
    // 1 when completed, 0 after the time-out.
    virtual int Wait();
    // Marks the session completed and wakes the waiter; 1.
    virtual int Complete();
    // Sets the result code and logs it with its text; 1 when the code has a text.
    int LogReplyError(int code);

    uint16_t GetSessionId() const { return m_sessionId; }
    int GetResultCode() const { return m_resultCode; }
    SessionRequestInfo* GetRequestInfo() const { return m_requestInfo; }
    int GetTimeout() const { return m_timeoutMs; }
    void SetTimeout(int ms) { m_timeoutMs = ms; }
    const char* GetName() const { return m_name; }
    bool IsCompleted();

    // Keeps the printed request text in the session and fills the request info with it.
    void SetRequest(uint32_t commandId, std::string text, void* output);
    // Zeroes the request text (a secret's copy) and forgets it.
    void WipeRequest();
    // The receive path hands over the reply it has parsed already, for the text it then passes
    // to ParseReply: reading that text takes the parsed form instead of parsing it again.
    void AdoptParsedReply(const char* replyText, std::unique_ptr<cJSON, JsonDeleter> parsed);

protected:
    // Steps 1 to 4 of reading a reply. Returns true when "iOperResult" is 0 and the caller goes
    // on to read its keys (root and message are then set); otherwise the result code is already
    // settled and *ret holds what ParseReply returns.
    bool BeginReply(int commandId, int expectedCommandId, const char* replyText,
                    std::unique_ptr<cJSON, JsonDeleter>& root, cJSON*& message, int* ret);
    // The reply text parsed: the form the receive path handed over for this text, else a fresh
    // parse; null when it is not JSON.
    std::unique_ptr<cJSON, JsonDeleter> ParseReplyText(const char* replyText);

    int m_resultCode = 10006;
    SessionRequestInfo* m_requestInfo = nullptr;
    ISessionLink* m_link = nullptr;
    int m_timeoutMs = 2000;
    const char* m_name;  // UTF-8; converted where it is logged
    uint16_t m_sessionId = 0;
    uint32_t m_sendTick = 0;
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_completed = false;
    std::string m_requestText;
    // The request carries a secret: its text is wiped once handed to the link.
    bool m_secretRequest = false;
    const char* m_parsedText = nullptr;
    std::unique_ptr<cJSON, JsonDeleter> m_parsedReply;
};

// Draws the next SessionId: 1 to 65535, then 1 again; 0 is never used.
uint16_t NextSessionId();
// Sets the process-wide counter (the next id drawn is value + 1, or 1 after 65535).
void SetSessionIdCounter(uint16_t value);
