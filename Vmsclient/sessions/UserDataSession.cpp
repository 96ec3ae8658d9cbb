/*
 * Builds the JSON requests that save and fetch stored views, groups, tours, layouts, polling
 * definitions and hot-spot data, and parses two kinds of reply. Each Request function checks its
 * arguments, creates a local session, fills a RequestJson and hands both to SendRequest, which is
 * told to wait for the reply. A fetch then reads what ParseReply left in the session and runs the
 * callback before it returns. Because the session is local, text pointers given to a callback end
 * with that call. Bad arguments give 10013, and JSON that cannot be built gives 10089.
 */
#include "UserDataSession.h"

#include "BMSSessionStack.h"

#include <cstdio>
#include <cstring>

namespace {

// Must stay an array: the reply parser takes the prefix length from sizeof, 16 less the
// terminator, so 15 characters are compared. The save and the fetch share this key, so a change
// here also stops views saved earlier from being found.
constexpr const char kChannelNodeKey[] = "StruChannelNode";

// The stored-data savers address no platform: both destinations are the number -1.
bool AddressNoPlatform(const RequestJson& req) {
    // Runs after the request has been begun, because it overwrites destination fields that must
    // already exist. False means one of them is missing, and the callers turn that into 10089.
    cJSON* dp = cJSON_GetObjectItemCaseSensitive(req.root(), "DstPlatformID");
    cJSON* di = cJSON_GetObjectItemCaseSensitive(req.root(), "DstID");
    if (!dp || !di) return false;
    cJSON_SetNumberValue(dp, -1);
    cJSON_SetNumberValue(di, -1);
    return true;
}

}  // namespace

// ---- reply parsers ------------------------------------------------------------------------------

int CGetLastPlayInfoSession::ParseReply(int, int commandId, const char* replyText) {
    // Collects into a local vector and swaps it in at the end, so a refused reply leaves the
    // earlier entries alone. A reply with no matching object is still a success with an empty
    // list.
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_LAST_PLAY_INFO + 1, replyText, root, message, &ret)) return ret;
    // The views come back as they were saved: one "StruChannelNode <n>" object per channel.
    std::vector<LastPlayEntry> entries;
    // Children are taken in reply order. The number after the prefix is not read, so
    // "StruChannelNode 0" and "StruChannelNode 7" are treated alike, and other keys or non-object
    // values are passed over.
    for (const cJSON* c = message->child; c; c = c->next) {
        if (!cJSON_IsObject(c) || !c->string ||
            strncmp(c->string, kChannelNodeKey, sizeof kChannelNodeKey - 1) != 0)
            continue;
        LastPlayEntry e;
        e.platformId = JsonIntOr0(c, "iPlatformID");
        e.deviceId = JsonIntOr0(c, "iDevID");
        e.channelId = JsonIntOr0(c, "iChnID");
        e.windowId = JsonIntOr0(c, "iWindowID");
        entries.push_back(e);
    }
    m_entries.swap(entries);
    m_resultCode = 0;
    return 0;
}

CStoredTextsSession::CStoredTextsSession(const char* name, int replyCommandId,
                                         std::vector<const char*> textKeys)
    : m_replyCommandId(replyCommandId), m_keys(std::move(textKeys)) {
    m_name = name;
}

// Succeeds only when every key holds a string; one absent or non-string value gives 10088 and
// leaves m_texts as it was. That all-or-nothing swap is what lets HasData compare sizes alone.
int CStoredTextsSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, m_replyCommandId, replyText, root, message, &ret)) return ret;
    std::vector<std::string> texts;
    for (const char* key : m_keys) {
        cJSON* item = nullptr;
        if (!GetJsonItem(key, message, &item) || !cJSON_IsString(item) || !item->valuestring) return 10088;
        texts.emplace_back(item->valuestring);
    }
    m_texts.swap(texts);
    m_resultCode = 0;
    return 0;
}

// ---- requests -----------------------------------------------------------------------------------

int RequestSaveLastPlayInfo(CBMSSessionStack* stack, const NodeRecord* const* nodes, const int* windowIds,
                            int count) {
    // A count of 0 is accepted even with null arrays, and the request then goes out without
    // channel entries. Null elements are looked for before anything is built, so one bad node
    // stops the whole save.
    if (count < 0 || (count > 0 && (!nodes || !windowIds))) return 10013;
    for (int i = 0; i < count; ++i)
        if (!nodes[i]) return 10013;
    CSaveLastPlayInfoSession session;
    RequestJson req;
    const uint32_t p = stack->GetPlatformId();
    int rc = BeginWithMessage(req, session, stack, p, p, CMD_SAVE_LAST_PLAY_INFO);
    if (rc != 0) return rc;
    for (int i = 0; i < count; ++i) {
        const NodeRecord& n = *nodes[i];
        // Skipping leaves gaps instead of renumbering. With node types 101, 5, 101 the keys are
        // "StruChannelNode 0" and "StruChannelNode 2", and the second one carries windowIds[2].
        if (n.iNodeType != 101) continue;  // only channels; the index stays with its entry
        char key[64];
        snprintf(key, sizeof key, "%s %d", kChannelNodeKey, i);
        // The new object hangs in the message from the start, so the early return has nothing of
        // its own to free.
        cJSON* o = cJSON_AddObjectToObject(req.message(), key);
        if (!o || !cJSON_AddNumberToObject(o, "iChnID", n.iChannelID) ||
            !cJSON_AddNumberToObject(o, "iDevID", n.iDeviceID) ||
            !cJSON_AddNumberToObject(o, "iPlatformID", n.iPlatformID) ||
            !cJSON_AddNumberToObject(o, "iWindowID", windowIds[i]))
            return 10089;
    }
    return SendRequest(session, stack, req, CMD_SAVE_LAST_PLAY_INFO, nullptr, true);
}

// The reply is fully parsed before the first callback, so a parse error delivers nothing. An empty
// list returns 0 without any callback.
int RequestGetLastPlayInfo(CBMSSessionStack* stack, LastPlayInfoCallback callback, void* user) {
    if (!callback) return 10013;
    CGetLastPlayInfoSession session;
    RequestJson req;
    const uint32_t p = stack->GetPlatformId();
    int rc = req.Begin(session, stack, p, p, CMD_GET_LAST_PLAY_INFO);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_LAST_PLAY_INFO, nullptr, true);
    if (rc != 0) return rc;
    char nodeId[1024];
    for (const LastPlayEntry& e : session.Entries()) {
        // Rebuilds a node id from its parts: platform 1, device 20 and channel 3 give
        // "1_#_20_3_101". The closing 101 is the node type the save filters on. The buffer is
        // reused for the next entry, so a callback that keeps the id must copy it.
        snprintf(nodeId, sizeof nodeId, "%d_#_%d_%d_%d", e.platformId, e.deviceId, e.channelId, 101);
        callback(nodeId, e.windowId, user);
    }
    return 0;
}

// An empty text is refused as well as a null one, so this call cannot be used to clear the stored
// groups.
int RequestSaveLogicGroupInfo(CBMSSessionStack* stack, const char* text, int length) {
    if (!text || !*text || length <= 0) return 10013;
    CSaveLogicGroupInfoSession session;
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, 0, 0, CMD_SAVE_LOGIC_GROUP_INFO);
    if (rc != 0) return rc;
    // The request is begun with zeros as destination and AddressNoPlatform then replaces them; the
    // order cannot be turned round. "nLen" carries the caller's number, which is not compared with
    // the text.
    if (!AddressNoPlatform(req) || !cJSON_AddNumberToObject(req.message(), "nLen", length) ||
        !cJSON_AddStringToObject(req.message(), "szLogicGroup", text))
        return 10089;
    return SendRequest(session, stack, req, CMD_SAVE_LOGIC_GROUP_INFO, nullptr, true);
}

int RequestGetLogicGroupInfo(CBMSSessionStack* stack, LogicGroupInfoCallback callback, void* user) {
    if (!callback) return 10013;
    CGetLogicGroupInfoSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, stack->GetPlatformId(), 0, CMD_GET_LOGIC_GROUP_INFO);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_LOGIC_GROUP_INFO, nullptr, true);
    if (rc != 0) return rc;
    // A 0 from SendRequest alone does not show that a text was stored. This check also guards the
    // index below.
    if (!session.HasData()) return 10011;
    // The length handed on is the text's own: a stored count that disagrees would send the
    // caller past the end of the text.
    const std::string& text = session.Texts()[0];
    callback(text.c_str(), int(text.size()), user);
    return 0;
}

int RequestSaveGroupCircleInfo(CBMSSessionStack* stack, const char* groupInfo, int groupInfoLength,
                               const char* schemaInfo, int schemaInfoLength) {
    // Both texts are needed, since they travel in one request. Only null pointers and lengths
    // below 1 are refused.
    if (!groupInfo || !schemaInfo || groupInfoLength <= 0 || schemaInfoLength <= 0) return 10013;
    CSaveGroupCircleInfoSession session;
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, 0, 0, CMD_SAVE_GROUP_CIRCLE_INFO);
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!AddressNoPlatform(req) || !cJSON_AddNumberToObject(m, "nGroupInfoLen", groupInfoLength) ||
        !cJSON_AddStringToObject(m, "szGroupInfo", groupInfo) ||
        !cJSON_AddNumberToObject(m, "nSchemaInfoLen", schemaInfoLength) ||
        !cJSON_AddStringToObject(m, "szSchemaInfo", schemaInfo))
        return 10089;
    return SendRequest(session, stack, req, CMD_SAVE_GROUP_CIRCLE_INFO, nullptr, true);
}

int RequestGetGroupCircleInfo(CBMSSessionStack* stack, GroupCircleInfoCallback callback, void* user) {
    if (!callback) return 10013;
    CGetGroupCircleInfoSession session;
    RequestJson req;
    const uint32_t p = stack->GetPlatformId();
    int rc = req.Begin(session, stack, p, p, CMD_GET_GROUP_CIRCLE_INFO);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_GROUP_CIRCLE_INFO, nullptr, true);
    if (rc != 0) return rc;
    if (!session.HasData()) return 10011;
    // The indexes follow the key list in the constructor of CGetGroupCircleInfoSession: 0 is
    // "szGroupInfo", 1 is "szSchemaInfo". Reordering that list would swap the callback's
    // arguments.
    const std::string& group = session.Texts()[0];
    const std::string& schema = session.Texts()[1];
    callback(group.c_str(), int(group.size()), schema.c_str(), int(schema.size()), user);
    return 0;
}

int RequestGetLayoutInfo(CBMSSessionStack* stack, JsonTextCallback callback, void* user) {
    if (!callback) return 10013;
    CGetLayOutInfoSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, stack->GetPlatformId(), stack->GetLoginId(), CMD_GET_LAYOUT_INFO);
    if (rc != 0) return rc;
    // "Message" is a string of one space in this request, not an object, which is why it is added
    // to the root by hand.
    if (!cJSON_AddStringToObject(req.root(), "Message", " ")) return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_LAYOUT_INFO, nullptr, true);
    if (rc != 0) return rc;
    if (!session.HasData()) return 10011;
    callback(session.Text().c_str(), user);
    return 0;
}

int RequestOperLayOut(CBMSSessionStack* stack, const LayoutOperInfo& layout) {
    // A length of 0 or less means no layout text: the pointer is not read, an empty string is
    // sent, and the length goes out as given.
    if (layout.iLayoutInfoLen > 0 && !layout.szLayoutInfo) return 10013;
    const std::string name(layout.szLayoutName,
                           FieldLength(layout.szLayoutName, sizeof layout.szLayoutName - 1));
    // Exactly iLayoutInfoLen bytes are copied, so the caller's text needs no terminator but must
    // have that many readable bytes.
    const std::string info = layout.iLayoutInfoLen > 0
                                 ? std::string(layout.szLayoutInfo, size_t(layout.iLayoutInfoLen))
                                 : std::string();
    CLayOutOperSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, stack->GetPlatformId(), stack->GetLoginId(), CMD_OPER_LAYOUT);
    if (rc != 0) return rc;
    if (req.AddMessage() != 0) return 10015;  // this request reports a missing "Message" so
    cJSON* m = req.message();
    // A layout text with a NUL inside is sent up to the NUL, as a JSON string can carry it.
    if (!cJSON_AddNumberToObject(m, "iID", layout.iID) ||
        !cJSON_AddNumberToObject(m, "iOperType", layout.iOperType) ||
        !cJSON_AddNumberToObject(m, "iIsDefault", layout.iIsDefault) ||
        !cJSON_AddStringToObject(m, "szLayoutName", name.c_str()) ||
        !cJSON_AddNumberToObject(m, "iLayoutInfoLen", layout.iLayoutInfoLen) ||
        !cJSON_AddStringToObject(m, "szLayoutInfo", info.c_str()))
        return 10089;
    return SendRequest(session, stack, req, CMD_OPER_LAYOUT, nullptr, true);
}

int RequestPollingOper(CBMSSessionStack* stack, const char* json) {
    if (!json) return 10013;
    CPollingOperInfoSession session;
    RequestJson req;
    const uint32_t p = stack->GetPlatformId();
    int rc = req.Begin(session, stack, p, p, CMD_POLLING_OPER);
    if (rc != 0) return rc;
    // The caller's text becomes the "Message" itself, so its content is not checked beyond being
    // valid JSON. Text that does not parse gives 10089 and nothing is sent.
    cJSON* message = cJSON_Parse(json);
    if (!message) return 10089;
    // On success the root owns the parsed tree. On failure it still belongs to this function,
    // hence the delete; deleting it after a successful add would free it twice.
    if (!cJSON_AddItemToObject(req.root(), "Message", message)) {
        cJSON_Delete(message);
        return 10089;
    }
    return SendRequest(session, stack, req, CMD_POLLING_OPER, nullptr, true);
}

int RequestGetHotSpot(CBMSSessionStack* stack, const HotSpotQueryInfo& query, JsonTextCallback callback,
                      void* user) {
    if (!callback) return 10013;
    CGetHotSpotInfoSession session;
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, stack->GetPlatformId(), stack->GetLoginId(),
                              CMD_GET_HOTSPOT_INFO);
    if (rc != 0) return rc;
    // The time fields may be filled to their last byte, so they are copied into strings, which
    // give cJSON the terminator it needs.
    const std::string begin(query.szBeginTime, FieldLength(query.szBeginTime, sizeof query.szBeginTime));
    const std::string end(query.szEndTime, FieldLength(query.szEndTime, sizeof query.szEndTime));
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "nHotspotType", query.nHotspotType) ||
        !cJSON_AddStringToObject(m, "szBeginTime", begin.c_str()) ||
        !cJSON_AddStringToObject(m, "szEndTime", end.c_str()) ||
        !cJSON_AddNumberToObject(m, "nHotspotChnNum", query.nHotspotChnNum))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_HOTSPOT_INFO, nullptr, true);
    if (rc != 0) return rc;
    // No text after a successful exchange is reported as 10011, so the callback is never run
    // without data.
    if (!session.HasData()) return 10011;
    callback(session.Text().c_str(), user);
    return 0;
}
