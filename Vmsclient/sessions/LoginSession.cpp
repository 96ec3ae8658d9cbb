#include "LoginSession.h"

#include "BMSSessionStack.h"

CLoginSession::CLoginSession() {
    m_name = "登录会话";
    m_timeoutMs = 10000;
    m_secretRequest = true;
}

int CLoginSession::Request(CBMSSessionStack* stack, const char* user, const char* password, const char* address,
                           int loginIdArgument, uint32_t out[2]) {
    if (!m_requestInfo || !stack || !out) return 10013;
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    if (!root) return 10089;
    // The login's envelope keys come in an order of their own.
    cJSON* msg = nullptr;
    // The tree's copy of the password is zeroed before the tree goes, on every path.
    struct WipeTreePassword {
        cJSON*& msg;
        ~WipeTreePassword() { WipeJsonString(msg, "szPassword"); }
    } wipe{msg};
    bool ok = cJSON_AddNumberToObject(root.get(), "SrcPlatformID", 0) &&
              cJSON_AddNumberToObject(root.get(), "SysID", 0) &&
              cJSON_AddNumberToObject(root.get(), "DstPlatformID", 0) &&
              cJSON_AddNumberToObject(root.get(), "DstID", 0) &&
              cJSON_AddNumberToObject(root.get(), "CommandID", CMD_LOGIN) &&
              cJSON_AddNumberToObject(root.get(), "SessionId", GetSessionId()) &&
              (msg = cJSON_AddObjectToObject(root.get(), "Message")) &&
              cJSON_AddNumberToObject(msg, "iLoginID", loginIdArgument) &&
              cJSON_AddNumberToObject(msg, "iLoginType", 107) &&
              cJSON_AddStringToObject(msg, "szUserName", user ? user : "") &&
              cJSON_AddStringToObject(msg, "szPassword", password ? password : "") &&
              cJSON_AddStringToObject(msg, "szLoginIP", address ? address : "");
    if (!ok) return 10089;
    std::string text = PrintSecretJson(root.get());
    if (text.empty()) return 10089;
    SetRequest(CMD_LOGIN, std::move(text), out);
    return Send(stack, true);
}

int CLoginSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_LOGIN + 1, replyText, root, message, &ret)) return ret;
    uint32_t* out = m_requestInfo ? static_cast<uint32_t*>(m_requestInfo->output) : nullptr;
    if (out) {
        cJSON* item = cJSON_GetObjectItemCaseSensitive(message, "iPlatformID");
        if (cJSON_IsNumber(item)) out[0] = uint32_t(int64_t(item->valuedouble));
        item = cJSON_GetObjectItemCaseSensitive(message, "iLoginID");
        if (cJSON_IsNumber(item)) out[1] = uint32_t(int64_t(item->valuedouble));
    }
    m_resultCode = 0;
    return 0;
}
