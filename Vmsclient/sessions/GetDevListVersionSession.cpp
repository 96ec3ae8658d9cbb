/*
 * Asks for the current version of one data type and returns the answer from the same waiting call.
 * Request builds and sends the query, ParseReply keeps the type and version in m_reply, and
 * Request copies them out once Send has returned 0.
 */
#include "GetDevListVersionSession.h"

#include "BMSSessionStack.h"

CGetDevListVersionSession::CGetDevListVersionSession() { m_name = "获取设备版本号会话"; }

int CGetDevListVersionSession::Request(CBMSSessionStack* stack, int dataType, DataVersionEntry* out) {
    if (!m_requestInfo || !stack) return 10013;
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    if (!root) return 10089;
    const uint32_t platform = stack->GetPlatformId(), login = stack->GetLoginId();
    cJSON* msg = nullptr;
    // Source and destination are both the login's own platform and id. The chain stops at the
    // first failure, so msg is set before numbers are added to it.
    bool ok = AddEnvelope(root.get(), GetSessionId(), platform, login, platform, login, CMD_GET_DATA_VERSION) &&
              (msg = cJSON_AddObjectToObject(root.get(), "Message")) &&
              cJSON_AddNumberToObject(msg, "iClientType", 107) &&
              cJSON_AddNumberToObject(msg, "iDataTypeVersion", dataType);
    if (!ok) return 10089;
    std::string text = PrintJson(root.get());
    if (text.empty()) return 10089;
    SetRequest(CMD_GET_DATA_VERSION, std::move(text), nullptr);
    int rc = Send(stack, true);
    if (rc == 0 && out) *out = m_reply;
    return rc;
}

int CGetDevListVersionSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_DATA_VERSION + 1, replyText, root, message, &ret)) return ret;
    cJSON* type = cJSON_GetObjectItemCaseSensitive(message, "iDataTypeVersion");
    cJSON* version = cJSON_GetObjectItemCaseSensitive(message, "iDataVersion");
    // Both values are checked before either is stored, so m_reply is not left half updated by an
    // incomplete reply.
    if (!cJSON_IsNumber(type) || !cJSON_IsNumber(version)) return 10088;
    m_reply.dataType = type->valueint;
    m_reply.version = version->valueint;
    m_resultCode = 0;
    return 0;
}
