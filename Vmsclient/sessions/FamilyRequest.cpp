/*
 * Builds request texts as JSON trees and reads values out of replies on behalf of the request
 * functions. A request calls Begin for the outer object and envelope, then AddMessage, then adds
 * its own fields, and SendRequest prints the tree and passes the text to the session. RequestJson
 * owns the tree, and the message pointer is only borrowed from it. Missing request info or login
 * gives 10013, and JSON that cannot be built or printed gives 10089.
 */
#include "FamilyRequest.h"

#include "BMSSessionStack.h"
#include "ROZediv_SDK.h"

#include <cstring>

void CopyJsonText(char* dst, size_t size, const cJSON* item) {
    if (!dst || size == 0) return;
    // Emptied first, so that the return for a missing or non-string item leaves no old text
    // behind.
    dst[0] = 0;
    if (!cJSON_IsString(item) || !item->valuestring) return;
    size_t n = strnlen(item->valuestring, size - 1);
    memcpy(dst, item->valuestring, n);
    dst[n] = 0;
}

int JsonIntOr0(const cJSON* object, const char* key) {
    const cJSON* item = object ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

int JsonArraySize(const cJSON* array) { return cJSON_IsArray(array) ? cJSON_GetArraySize(array) : 0; }

int BoundedCount(int claimed, int available) {
    // With 5 claimed and 3 present the result is 3; a claim of -1 gives 0.
    if (claimed < 0 || available < 0) return 0;
    return claimed < available ? claimed : available;
}

size_t FieldLength(const char* field, size_t size) { return field ? strnlen(field, size) : 0; }

std::string FieldText(const char* field, size_t size) {
    return std::string(field, FieldLength(field, size));
}

const cJSON* JsonObjectItem(const cJSON* object, const char* key) {
    return cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
}

bool AddNumbers(cJSON* object, std::initializer_list<std::pair<const char*, double>> values) {
    if (!object) return false;
    // Stops at the first failure, and numbers added before it stay in the object.
    for (const auto& v : values)
        if (!cJSON_AddNumberToObject(object, v.first, v.second)) return false;
    return true;
}

bool BadChannel(const NodeRecord& node) {
    return node.iDeviceID < 1 || node.iChannelID < 1;
}

int BeginWithMessage(RequestJson& req, const ISession& session, CBMSSessionStack* stack, uint32_t dstPlatform,
                     uint32_t dstId, int commandId) {
    int rc = req.Begin(session, stack, dstPlatform, dstId, commandId);
    return rc ? rc : req.AddMessage();
}

int BeginNodeRequest(RequestJson& req, const ISession& session, CBMSSessionStack* stack,
                     const NodeRecord& node, int commandId) {
    // A negative id would wrap in these casts, -1 becoming 4294967295, so callers have to refuse
    // such nodes beforehand.
    int rc = req.Begin(session, stack, uint32_t(node.iPlatformID), uint32_t(node.iDeviceID), commandId);
    return rc ? rc : req.AddMessage();
}

int RequestJson::Begin(const ISession& session, CBMSSessionStack* stack, uint32_t dstPlatformId, uint32_t dstId,
                       int commandId) {
    if (!session.GetRequestInfo() || !stack) return 10013;
    // A second Begin frees the old tree, and m_message with it, so AddMessage must follow before
    // message() is used again.
    m_root.reset(cJSON_CreateObject());
    if (!m_root) return 10089;
    if (!AddEnvelope(m_root.get(), session.GetSessionId(), stack->GetPlatformId(), stack->GetLoginId(),
                     dstPlatformId, dstId, commandId))
        return 10089;
    return 0;
}

int RequestJson::AddMessage() {
    m_message = m_root ? cJSON_AddObjectToObject(m_root.get(), "Message") : nullptr;
    return m_message ? 0 : 10089;
}

int SendRequest(ISession& session, CBMSSessionStack* stack, const RequestJson& request, int commandId,
                void* output, bool wait) {
    // Printing happens here, so every field must be in the tree before this call.
    std::string text = PrintJson(request.root());
    if (text.empty()) return 10089;
    session.SetRequest(uint32_t(commandId), std::move(text), output);
    return session.Send(stack, wait);
}

CPlainReplySession::CPlainReplySession(const char* name, int replyCommandId, int timeoutMs)
    : m_replyCommandId(replyCommandId) {
    m_name = name;
    m_timeoutMs = timeoutMs;
}

int CPlainReplySession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, m_replyCommandId, replyText, root, message, &ret)) return ret;
    m_resultCode = 0;
    return 0;
}

cJSON* NumberArray(const int32_t* values, int count) {
    cJSON* a = cJSON_CreateArray();
    for (int i = 0; a && i < count; ++i) {
        cJSON* n = cJSON_CreateNumber(values[i]);
        if (!n || !cJSON_AddItemToArray(a, n)) {
            // The number is not in the array yet, so deleting the array alone would leak it;
            // cJSON_Delete accepts null.
            cJSON_Delete(n);
            cJSON_Delete(a);
            return nullptr;
        }
    }
    return a;
}
