/*
 * Fetches device data from the platform (the node tree, the children of a node, device and channel
 * states, GB28181 codes) and passes device status pushes to the host. A request function creates a
 * local session, builds the JSON message and sends it; the session's ParseReply stores the answer,
 * which the function then hands to the caller's callback. The session owns that answer, so it ends
 * with the request call. Status pushes run separately, from the registered handler through the
 * stored callback slot to one call per reported device.
 */
#include "DeviceSession.h"

#include "BMSSessionStack.h"
#include "ExportFrame.h"
#include "PushHandlers.h"
#include "SdkLog.h"
#include "SdkUtil.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Limits the elements accepted in one status push; a larger push is dropped whole, not cut short.
constexpr int kStatusTableSize = 256;

// The reply's "Message" in root, or null (the result code stays as it is).
cJSON* ReplyMessage(const std::unique_ptr<cJSON, JsonDeleter>& root) {
    cJSON* message = nullptr;
    if (!root || !GetJsonItem("Message", root.get(), &message)) return nullptr;
    return message;
}

}  // namespace

// ---- 705 ----------------------------------------------------------------------------------------

CDeviceSession::CDeviceSession(int waitMs) {
    m_name = "获取所有设备列表会话";
    // The caller chooses the wait for this session; the other sessions here do not touch
    // m_timeoutMs.
    m_timeoutMs = waitMs;
}

int CDeviceSession::ParseReply(int, int commandId, const char* replyText) {
    // A reply under another command is recorded in m_resultCode and 0 is returned, whereas a
    // malformed reply returns 10088 directly and leaves m_resultCode alone.
    if (commandId != CMD_GET_ALL_NODE_DATA + 1) {
        m_resultCode = 10015;
        return 0;
    }
    std::unique_ptr<cJSON, JsonDeleter> root = ParseReplyText(replyText);
    cJSON* message = ReplyMessage(root);
    cJSON* tree = nullptr;
    if (!message || !GetJsonItem("root", message, &tree) || !cJSON_IsString(tree) || !tree->valuestring)
        return 10088;
    // An empty tree is told apart from a malformed reply: it sets result code 1 and leaves m_tree
    // untouched.
    if (!*tree->valuestring) {
        m_resultCode = 1;
        return 0;
    }
    // The tree is the largest text the platform sends: the parser's own copy of it is kept,
    // taken out of the document, rather than copied once more.
    m_tree.reset(tree->valuestring);
    // Without this, deleting the document would free the text that m_tree now owns, and it would
    // be freed a second time later.
    tree->valuestring = nullptr;
    m_resultCode = 0;
    return 0;
}

// ---- 700 ----------------------------------------------------------------------------------------

CGetDeviceListSession::CGetDeviceListSession() {
    m_name = "获取设备会话";
}

int CGetDeviceListSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_DEVICE_LIST + 1, replyText, root, message, &ret)) return ret;
    cJSON *items = nullptr, *upNode = nullptr, *nodeSum = nullptr, *nodeNum = nullptr;
    if (!GetJsonItem("stCmdNodeItemInfo", message, &items) || !GetJsonItem("szUpNodeId", message, &upNode) ||
        !GetJsonItem("iNodeSum", message, &nodeSum) || !GetJsonItem("iNodeNum", message, &nodeNum))
        return 10088;
    if (!cJSON_IsArray(items)) return 10088;
    // The announced number is held against the elements that really arrived: iNodeNum 50 with 3
    // items gives 3 entries.
    int count = BoundedCount(cJSON_IsNumber(nodeNum) ? nodeNum->valueint : 0, JsonArraySize(items));
    std::vector<DeviceListEntry> entries;
    // A failed allocation becomes code 10011 here, so the exception does not leave the parser.
    try {
        entries.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        return 10011;
    }
    int i = 0;
    // Follows the linked list directly, because cJSON's access by index would start from the head
    // again for each item.
    for (cJSON* item = items->child; item && i < count; item = item->next, ++i) {
        DeviceListEntry& e = entries[size_t(i)];
        e.nodeType = JsonIntOr0(item, "iNodeType");
        CopyJsonText(e.nodeId, sizeof e.nodeId, cJSON_GetObjectItemCaseSensitive(item, "szNodeId"));
        CopyJsonText(e.nodeName, sizeof e.nodeName, cJSON_GetObjectItemCaseSensitive(item, "szNodeName"));
        e.nodeStatus = JsonIntOr0(item, "iNodeStatus");
        e.subNodeFlag = JsonIntOr0(item, "iSubNodeFlag");
    }
    // The sum is stored as the platform states it and is not tied to the number of entries. Both
    // members change only now, after the checks that can fail.
    m_nodeSum = cJSON_IsNumber(nodeSum) ? nodeSum->valueint : 0;
    m_entries.swap(entries);
    m_resultCode = 0;
    return 0;
}

// ---- 1061 ---------------------------------------------------------------------------------------

CGetDevAndChnStatusSession::CGetDevAndChnStatusSession() {
    m_name = "获取设备通道状态会话";
}

int CGetDevAndChnStatusSession::ParseReply(int, int commandId, const char* replyText) {
    if (commandId != CMD_GET_DEV_AND_CHN_STATUS + 1) {
        m_resultCode = 10015;
        return 0;
    }
    std::unique_ptr<cJSON, JsonDeleter> root = ParseReplyText(replyText);
    cJSON* message = ReplyMessage(root);
    if (!message) return 10088;
    // The message is not taken apart but printed back to JSON text for the host. An empty text
    // means that printing failed, since even an empty object prints as "{}".
    std::string text = PrintJson(message);
    if (text.empty()) return 10011;
    m_text.swap(text);
    m_resultCode = 0;
    return 0;
}

// ---- 401 ----------------------------------------------------------------------------------------

CGetGB28181CodeListSession::CGetGB28181CodeListSession() {
    m_name = "获取设备28181编码会话";
}

int CGetGB28181CodeListSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_GB28181_CODE_LIST + 1, replyText, root, message, &ret)) return ret;
    cJSON *items = nullptr, *num = nullptr;
    if (!GetJsonItem("stCodeInfo", message, &items) || !GetJsonItem("iNum", message, &num) ||
        !cJSON_IsArray(items))
        return 10088;
    int count = BoundedCount(cJSON_IsNumber(num) ? num->valueint : 0, JsonArraySize(items));
    std::vector<GB28181CodeEntry> entries(static_cast<size_t>(count));
    int i = 0;
    for (cJSON* item = items->child; item && i < count; item = item->next, ++i) {
        GB28181CodeEntry& e = entries[size_t(i)];
        e.node = {JsonIntOr0(item, "iPlatformID"), JsonIntOr0(item, "iDomainID"), JsonIntOr0(item, "iDevID"),
                  JsonIntOr0(item, "iChnID"), JsonIntOr0(item, "iNodeType")};
        // text1 takes the node name and text2 the GB code; RequestGB28181CodeList hands them out
        // in the opposite order.
        CopyJsonText(e.text1, sizeof e.text1, cJSON_GetObjectItemCaseSensitive(item, "szNodeName"));
        CopyJsonText(e.text2, sizeof e.text2, cJSON_GetObjectItemCaseSensitive(item, "szGBCode"));
    }
    m_entries.swap(entries);
    m_resultCode = 0;
    return 0;
}

// ---- request functions --------------------------------------------------------------------------

std::string NodeIdText(const NodeRecord& n) {
    char text[128];
    // The text has five parts, platform, domain, device, channel and type, with "#" for a part the
    // type does not use. Device 5 on platform 1 gives "1_#_5_#_100", its channel 2 gives
    // "1_#_5_2_101", and domain 3 gives "1_3_#_#_99".
    switch (n.iNodeType) {
        case 99:
            snprintf(text, sizeof text, "%d_%d_#_#_%d", n.iPlatformID, n.iDomainID, n.iNodeType);
            break;
        case 100:
            snprintf(text, sizeof text, "%d_#_%d_#_%d", n.iPlatformID, n.iDeviceID, n.iNodeType);
            break;
        case 101:
        case 102:
        case 103:
            snprintf(text, sizeof text, "%d_#_%d_%d_%d", n.iPlatformID, n.iDeviceID, n.iChannelID,
                     n.iNodeType);
            break;
        default:
            // Other node types yield an empty text.
            text[0] = 0;
    }
    return text;
}

int RequestAllNodeData(CBMSSessionStack* stack, int flag, AllNodeDataInfoFn callback, void* user,
                       int waitMs) {
    CDeviceSession session(waitMs);
    RequestJson req;
    uint32_t platform = stack ? stack->GetPlatformId() : 0;
    int rc = req.Begin(session, stack, platform, 0, CMD_GET_ALL_NODE_DATA);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    // Only the low byte of flag counts: 1 selects "0_0_1_0_0", while 0x100 selects "0_0_0_0_0"
    // just as 0 does.
    if (!cJSON_AddNumberToObject(m, "iStartIndex", 0) || !cJSON_AddNumberToObject(m, "iNodeNum", 0) ||
        !cJSON_AddStringToObject(m, "szNodeId", (flag & 0xff) ? "0_0_1_0_0" : "0_0_0_0_0"))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_ALL_NODE_DATA, nullptr, true);
    // The tree belongs to the local session, so the callback must copy it if it is needed after
    // the call.
    if (rc == 0 && callback) callback(session.Tree(), user);
    return rc;
}

int RequestDeviceList(CBMSSessionStack* stack, const NodeRecord& node, DeviceListFn callback, void* user) {
    // The callback is required here, as the list has no other way out; the tree request accepts
    // null and merely skips the call.
    if (!callback || node.iPlatformID < 0 || node.iNodeType < 0) return 10013;
    CGetDeviceListSession session;
    RequestJson req;
    uint32_t platform = stack ? stack->GetPlatformId() : 0;
    int rc = req.Begin(session, stack, platform, platform, CMD_GET_DEVICE_LIST);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iStartIndex", -1) || !cJSON_AddNumberToObject(m, "iNodeNum", -1) ||
        !cJSON_AddStringToObject(m, "szNodeId", NodeIdText(node).c_str()))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_DEVICE_LIST, nullptr, true);
    if (rc != 0) return rc;
    // Children are delivered while the ids are still being checked. If the third of five ids is
    // bad, the host has already had two calls when 10013 comes back, so that code does not mean
    // nothing was delivered.
    for (const DeviceListEntry& e : session.Entries()) {
        NodeRecord child{};
        if (!ParseNodeId(e.nodeId, &child.iPlatformID, &child.iDomainID, &child.iDeviceID, &child.iChannelID,
                         &child.iNodeType)) {
            WriteSdkLog(4, std::string("GetDeviceList: bad szNodeId ") + e.nodeId);
            return 10013;
        }
        DeviceListNodeInfo info{};
        info.iNodeSum = session.NodeSum();
        // The target's size decides how much is copied, so nodeName in DeviceListEntry must be at
        // least as large as szNodeName.
        memcpy(info.szNodeName, e.nodeName, sizeof info.szNodeName);
        // This type comes from the item's own iNodeType, while child.iNodeType was read out of the
        // id text.
        info.iNodeType = e.nodeType;
        info.iNodeStatus = e.nodeStatus;
        callback(&child, &info, user);
    }
    return 0;
}

int RequestDevAndChnStatus(CBMSSessionStack* stack, DevAndChnStatusFn callback, void* user) {
    CGetDevAndChnStatusSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, stack ? stack->GetPlatformId() : 0, 0, CMD_GET_DEV_AND_CHN_STATUS);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_DEV_AND_CHN_STATUS, nullptr, true);
    // The callback runs only with a non-null user. The text it gets is the session's and ends with
    // this call.
    if (rc == 0 && callback && user) callback(session.Text().c_str(), user);
    return rc;
}

int RequestGB28181CodeList(CBMSSessionStack* stack, GB28181CodeListFn callback, void* user) {
    CGetGB28181CodeListSession session;
    RequestJson req;
    uint32_t platform = stack ? stack->GetPlatformId() : 0;
    int rc = req.Begin(session, stack, platform, platform, CMD_GET_GB28181_CODE_LIST);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    if (!cJSON_AddNumberToObject(req.message(), "iClientType", 107) ||
        !cJSON_AddNumberToObject(req.message(), "iRequestType", 8))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_GB28181_CODE_LIST, nullptr, true);
    if (rc != 0 || !callback) return rc;
    const auto& entries = session.Entries();
    for (const GB28181CodeEntry& e : entries) {
        // The first entry with a type outside 99 to 103 ends the delivery, still with result 0.
        // The count passed along stays the full one: with five entries and a bad third, the host
        // gets two calls that both say 5.
        if (e.node.iNodeType < 99 || e.node.iNodeType > 103) break;
        std::string id = NodeIdText(e.node).substr(0, 126);
        // The argument order is count, GB code, node id, name, type. The strings are borrowed, and
        // the id lasts just for this pass of the loop.
        callback(int(entries.size()), e.text2, id.c_str(), e.text1, e.node.iNodeType, user);
    }
    return 0;
}

// ---- 201 ----------------------------------------------------------------------------------------

void HandleDeviceStatusPush(CBMSSessionStack* stack, const char* pushText, DeviceStatusNotifyFn callback,
                            void* user) {
    if (!callback || !pushText) return;
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(pushText));
    cJSON* message = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "Message") : nullptr;
    if (!message) return;
    const int platform = JsonIntOr0(message, "iPlatformID");
    const int unitType = JsonIntOr0(message, "iUnitType");
    const int unitNum = JsonIntOr0(message, "iUnitNum");
    const cJSON* units = cJSON_GetObjectItemCaseSensitive(message, "stUnitStatusArray");
    const int size = JsonArraySize(units);
    if (size > kStatusTableSize) return;
    if (unitType != 109) return;
    struct {
        int unitId, statusType;
    } table[kStatusTableSize] = {};
    int i = 0;
    // With size 0 the array may be missing altogether, so units is not dereferenced in that case.
    for (const cJSON* e = size ? units->child : nullptr; e && i < size; e = e->next, ++i)
        table[i] = {JsonIntOr0(e, "iUnitID"), JsonIntOr0(e, "iStatusType")};
    // A count beyond the elements received would report devices that were never named.
    const int count = BoundedCount(unitNum, size);
    // The smaller number decides in both directions: iUnitNum 2 with three elements gives two
    // calls, and iUnitNum 5 with three elements gives three.
    for (i = 0; i < count; ++i) {
        // The unit id is reported as a device, so the node has type 100, with domain and channel
        // at 0.
        NodeRecord node{platform, 0, table[i].unitId, 0, 100};
        callback(stack, &node, table[i].statusType, user);
    }
}

void HandleDeviceStatusPush(CBMSSessionStack* stack, const char* pushText) {
    // The slot is read anew for each push, so a push uses the callback registered at that moment;
    // a null one makes the longer overload return at once.
    const auto slot = ReadNotifySlot(GetPushCallbacks().deviceStatus, 0);
    HandleDeviceStatusPush(stack, pushText, slot.callback, slot.user);
}

namespace {
// The login's push dispatch finds these in its table.
const PushHandlerRegistration kDeviceStatusPush(CMD_PUSH_DEVICE_STATUS,
                                                [](CBMSSessionStack* stack, const char* text) {
                                                    HandleDeviceStatusPush(stack, text);
                                                });
}  // namespace
