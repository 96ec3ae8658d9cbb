#include "PlatformInfoSession.h"

#include "BMSSessionStack.h"
#include "BMSSessionStackList.h"
#include "SdkLog.h"
#include "SdkUtil.h"

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

const UnitType kUnitTypes[10] = {
    {101, "平台管理服务"}, {102, "设备接入服务"}, {103, "流媒体存储服务"}, {104, "日志管理服务"},
    {105, "告警关联服务"}, {106, "中心存储服务"}, {107, "中心客户端"},     {108, "配置管理中心"},
    {109, "前端设备"},     {110, "电视墙服务"},
};

namespace {

// ---- platform id per login ------------------------------------------------------------------------

// A login is its stack together with the values it logged in with: a stack freed and another
// made at the same address is another login.
using LoginKey = std::tuple<const CBMSSessionStack*, std::string, int, std::string, uint32_t>;

LoginKey LoginKeyOf(const CBMSSessionStack* s) {
    return LoginKey(s, s->GetAddress(), s->GetPort(), s->GetUser(), s->GetLoginId());
}

std::mutex g_platformIdLock;
std::map<LoginKey, int>& PlatformIds() {
    static auto* ids = new std::map<LoginKey, int>;  // outlives static destruction for late callers
    return *ids;
}

void StorePlatformId(CBMSSessionStack* stack, int id) {
    std::lock_guard<std::mutex> g(g_platformIdLock);
    auto& ids = PlatformIds();
    // Entries of logins that have gone are dropped now and then, so the table stays small.
    if (ids.size() >= 256) {
        for (auto it = ids.begin(); it != ids.end();) {
            CBMSSessionStack* live =
                GetSessionStackList()->FindAndRef(const_cast<CBMSSessionStack*>(std::get<0>(it->first)));
            const bool keep = live && LoginKeyOf(live) == it->first;
            if (live) live->Release();
            it = keep ? std::next(it) : ids.erase(it);
        }
    }
    ids[LoginKeyOf(stack)] = id;
}

int ReadInt(const cJSON* message, const char* key, int* out) {
    cJSON* item = nullptr;
    if (!GetJsonItem(key, message, &item) || !cJSON_IsNumber(item)) return 0;
    *out = item->valueint;
    return 1;
}

int PlatformField(const std::string& nodeId) {
    int platform = 0, domain = 0, device = 0, channel = 0, type = 0;
    if (nodeId.empty()) return 0;
    ParseNodeId(nodeId.c_str(), &platform, &domain, &device, &channel, &type);
    return platform;
}

}  // namespace

int CachedPlatformId(const CBMSSessionStack* stack) {
    if (!stack) return 0;
    std::lock_guard<std::mutex> g(g_platformIdLock);
    auto it = PlatformIds().find(LoginKeyOf(stack));
    return it == PlatformIds().end() ? 0 : it->second;
}

// ---- reply parsers ------------------------------------------------------------------------------

int CGetPlatformVersionSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_PLATFORM_VERSION + 1, replyText, root, message, &ret)) return ret;
    int v[4] = {};
    static const char* const kKeys[4] = {"iMajorVersion", "iMinorVersion", "iInnerVersion", "iRevVersion"};
    for (int i = 0; i < 4; ++i)
        if (!ReadInt(message, kKeys[i], &v[i])) return 10088;
    m_version = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                std::to_string(v[3]);
    m_resultCode = 0;
    return 0;
}

int CGetPlatformIDSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_DEVICE_LIST + 1, replyText, root, message, &ret)) return ret;
    cJSON *num = nullptr, *sum = nullptr, *up = nullptr, *items = nullptr;
    if (!GetJsonItem("iNodeNum", message, &num) || !GetJsonItem("iNodeSum", message, &sum) ||
        !GetJsonItem("szUpNodeId", message, &up) || !GetJsonItem("stCmdNodeItemInfo", message, &items))
        return 10088;
    m_upNodeId = cJSON_IsString(up) && up->valuestring ? up->valuestring : "";
    m_firstNodeId.clear();
    // Only the first entry is read, and only when the reply counts one and holds one.
    const cJSON* first = cJSON_IsArray(items) ? items->child : nullptr;
    if (cJSON_IsNumber(num) && num->valueint > 0 && first) {
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(first, "szNodeId");
        if (cJSON_IsString(id) && id->valuestring) m_firstNodeId = id->valuestring;
    }
    m_hasData = true;
    m_resultCode = 0;
    return 0;
}

int CQuerySysInfoSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_QUERY_SYS_INFO + 1, replyText, root, message, &ret)) return ret;
    cJSON *items = nullptr, *num = nullptr;
    if (!GetJsonItem("AlarmTypeItem", message, &items) || !GetJsonItem("iNum", message, &num) ||
        !cJSON_IsArray(items))
        return 10088;
    std::vector<SysInfoEntry> entries;
    for (cJSON* e = items->child; e; e = e->next) {
        cJSON *id = nullptr, *name = nullptr;
        if (!GetJsonItem("alarmTypeID", e, &id) || !GetJsonItem("alarmTypeName", e, &name) ||
            !cJSON_IsNumber(id))
            return 10088;
        SysInfoEntry entry;
        entry.id = id->valueint;
        CopyJsonText(entry.name, sizeof entry.name, name);  // cut to 127 bytes
        entries.push_back(entry);
    }
    m_entries.swap(entries);
    m_hasData = true;
    m_resultCode = 0;
    return 0;
}

CJsonTextReplySession::CJsonTextReplySession(const char* name, int replyCommandId, bool checkResult,
                                             int timeoutMs)
    : m_replyCommandId(replyCommandId), m_checkResult(checkResult) {
    m_name = name;
    m_timeoutMs = timeoutMs;
}

int CJsonTextReplySession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (m_checkResult) {
        if (!BeginReply(commandId, m_replyCommandId, replyText, root, message, &ret)) return ret;
    } else {
        if (commandId != m_replyCommandId) {
            m_resultCode = 10015;
            return 0;
        }
        root.reset(replyText ? cJSON_Parse(replyText) : nullptr);
        message = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "Message") : nullptr;
        if (!message) return 10088;
    }
    m_text = PrintJson(message);
    m_message.reset(cJSON_DetachItemViaPointer(root.get(), message));
    m_hasData = !m_text.empty();
    m_resultCode = 0;
    return 0;
}

JournalQueryResult MakeJournalResult(const cJSON* message, const char* text, int rowStart, int pageRows) {
    auto intOr = [message](const char* key, int fallback) {
        const cJSON* item = message ? cJSON_GetObjectItemCaseSensitive(message, key) : nullptr;
        return cJSON_IsNumber(item) ? item->valueint : fallback;
    };
    JournalQueryResult r{};
    r.iTotalRows = intOr("iTotalRows", 0);
    r.iRowStart = intOr("iRowStart", rowStart);
    r.iPageRows = intOr("iPageRows", pageRows);
    r.iRowNums = intOr("iRowNums", 0);
    r.szJson = text;
    return r;
}

// ---- requests -----------------------------------------------------------------------------------

int RequestGetPlatVersion(CBMSSessionStack* stack, char* buffer, unsigned int* size) {
    if (!buffer || !size) return 10013;
    CGetPlatformVersionSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, stack->GetPlatformId(), 0, CMD_GET_PLATFORM_VERSION);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_PLATFORM_VERSION, nullptr, true);
    if (rc != 0) return rc;
    const std::string& v = session.Version();
    if (v.empty()) return 10011;
    // The buffer must hold the terminator too; the needed size counts it.
    const unsigned int needed = unsigned(v.size()) + 1;
    if (*size < needed) {
        *size = needed;
        return 10037;
    }
    memcpy(buffer, v.c_str(), needed);
    return 0;
}

int RequestGetPlatformID(CBMSSessionStack* stack, int* platformId) {
    if (!platformId) return 10013;
    if (int cached = CachedPlatformId(stack); cached > 0) {
        *platformId = cached;
        return 0;
    }
    CGetPlatformIDSession session;
    if (!session.GetRequestInfo()) return 10015;
    RequestJson req;
    const uint32_t p = stack->GetPlatformId();
    int rc = req.Begin(session, stack, p, p, CMD_GET_DEVICE_LIST);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_DEVICE_LIST, nullptr, true);
    if (rc != 0) return rc;
    if (!session.HasData()) return 10011;
    // The listed node's platform field wins over the upper node's.
    for (const std::string* id : {&session.UpNodeId(), &session.FirstNodeId()}) {
        const int platform = PlatformField(*id);
        if (platform > 0) {
            StorePlatformId(stack, platform);
            *platformId = platform;
        }
    }
    return *platformId > 0 ? 0 : 1;
}

int RequestQuerySysInfo(CBMSSessionStack* stack, int requestType, SysInfoCallback callback, void* user) {
    if (requestType < 5 || requestType > 7) return 0;
    if (requestType == 7) {
        if (callback)
            for (const UnitType& t : kUnitTypes) {
                char name[128] = {};
                strncpy(name, AcpText(t.name).c_str(), sizeof name - 1);
                callback(t.id, name, user);
            }
        return 0;
    }
    CQuerySysInfoSession session;
    RequestJson req;
    const uint32_t p = stack->GetPlatformId();
    int rc = req.Begin(session, stack, p, p, CMD_QUERY_SYS_INFO);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    if (!cJSON_AddNumberToObject(req.message(), "iRequestType", requestType) ||
        !cJSON_AddNumberToObject(req.message(), "iClientType", 107))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_QUERY_SYS_INFO, nullptr, true);
    if (rc != 0) return rc;
    if (!session.HasData()) return 10011;
    if (callback)
        for (const SysInfoEntry& e : session.Entries()) callback(e.id, e.name, user);
    return 0;
}

int RequestJournalQuery(CBMSSessionStack* stack, const char* funcName, const char* args, int rowStart,
                        int pageRows, JournalQueryCallback callback, void* user) {
    if (!callback || !funcName || !args) return 10013;
    CJournalQuerySession session;
    RequestJson req;
    const uint32_t p = stack->GetPlatformId();
    int rc = req.Begin(session, stack, p, p, CMD_JOURNAL_QUERY);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iRowStart", rowStart) ||
        !cJSON_AddNumberToObject(m, "iPageRows", pageRows) ||
        !cJSON_AddStringToObject(m, "czFuncName", funcName) || !cJSON_AddStringToObject(m, "czArgs", args))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_JOURNAL_QUERY, nullptr, true);
    if (rc != 0) return rc;
    if (!session.HasData()) return 10011;
    const JournalQueryResult page =
        MakeJournalResult(session.Message(), session.Text().c_str(), rowStart, pageRows);
    callback(&page, user);
    return 0;
}

int RequestGetUserRightInfo(CBMSSessionStack* stack, const char* szOut, JsonTextCallback callback,
                            void* user) {
    if (!callback || !szOut) return 10013;
    CGetUserRightInfoSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, 0, 0, CMD_GET_USER_RIGHT_INFO);
    if (rc != 0) return rc;
    if (!cJSON_AddStringToObject(req.root(), "szOut", szOut)) return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_USER_RIGHT_INFO, nullptr, true);
    if (rc != 0) return rc;
    if (!session.HasData()) return 10011;
    callback(session.Text().c_str(), user);
    return 0;
}
