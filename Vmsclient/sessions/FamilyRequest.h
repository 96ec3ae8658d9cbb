#pragma once
// Pieces shared by the device, PTZ, lock and stream-URL requests: the request text under
// construction, the sessions whose reply carries only a result, and readers of reply values.
#include "ISession.h"
#include "PlatformMessage.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

class CBMSSessionStack;
struct NodeRecord;

// Copies a JSON string into a fixed text field, cut to size - 1 bytes and always terminated; a
// missing or non-string item leaves the field empty.
void CopyJsonText(char* dst, size_t size, const cJSON* item);
// The number under key, or 0 when the key is absent or not a number.
int JsonIntOr0(const cJSON* object, const char* key);
// Elements an array holds (0 for anything that is not an array).
int JsonArraySize(const cJSON* array);
// The smaller of a count sent by the peer and the elements really there; never below 0.
int BoundedCount(int claimed, int available);
// A JSON array of count numbers (null when it cannot be made).
cJSON* NumberArray(const int32_t* values, int count);
// Length of a fixed text field of the caller, which may lack its terminator.
size_t FieldLength(const char* field, size_t size);
// The text of a fixed text field of the caller, which may lack its terminator.
std::string FieldText(const char* field, size_t size);
// The member under key of a JSON object (null when object is not an object or lacks it).
const cJSON* JsonObjectItem(const cJSON* object, const char* key);
// Adds numbers in order; false when object is null or one could not be added.
bool AddNumbers(cJSON* object, std::initializer_list<std::pair<const char*, double>> values);
// True when the node names no channel (device or channel id below 1).
bool BadChannel(const NodeRecord& node);

// The envelope, then whatever the builder adds, then "Message" (or the builder's own order).
class RequestJson {
public:
    // 0; 10013 without request info or login; 10089 when the outer object cannot be made.
    int Begin(const ISession& session, CBMSSessionStack* stack, uint32_t dstPlatformId, uint32_t dstId,
              int commandId);
    // Adds the "Message" object: 0 or 10089.
    int AddMessage();
    cJSON* root() const { return m_root.get(); }
    cJSON* message() const { return m_message; }

private:
    std::unique_ptr<cJSON, JsonDeleter> m_root;
    cJSON* m_message = nullptr;
};

// Begins a request with its "Message" object: the result of Begin, else of AddMessage.
int BeginWithMessage(RequestJson& req, const ISession& session, CBMSSessionStack* stack, uint32_t dstPlatform,
                     uint32_t dstId, int commandId);
// Begins a request addressed to the node's platform and device, with its "Message".
int BeginNodeRequest(RequestJson& req, const ISession& session, CBMSSessionStack* stack,
                     const NodeRecord& node, int commandId);

// Prints the request into the session and sends it: the result of ISession::Send, or 10089
// when the text cannot be printed.
int SendRequest(ISession& session, CBMSSessionStack* stack, const RequestJson& request, int commandId,
                void* output, bool wait);

// A session whose reply is read up to "iOperResult" and carries nothing else.
class CPlainReplySession : public ISession {
public:
    CPlainReplySession(const char* name, int replyCommandId, int timeoutMs = 2000);
    int ParseReply(int sessionId, int commandId, const char* replyText) override;

private:
    int m_replyCommandId;
};

// A session that is sent without waiting; whatever answer comes finds it gone.
class CNoticeSession : public ISession {
public:
    explicit CNoticeSession(const char* name) { m_name = name; }
    int ParseReply(int, int, const char*) override { return 0; }
};

// Converts a callback stored under the C API's declared type to the shape it is called with.
template <typename To, typename From>
To CallbackAs(From from) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(from));
}

// The function and user value of a push registration, read together.
template <typename Slot>
auto ReadNotifySlot(const Slot& slot, int) -> decltype(slot.Get()) {
    return slot.Get();
}
template <typename Slot>
Slot ReadNotifySlot(const Slot& slot, long) {
    return slot;
}
