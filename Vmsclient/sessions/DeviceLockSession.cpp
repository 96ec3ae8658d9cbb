/*
 * Takes or releases control locks, asks for a lock's state, and turns lock pushes into host
 * callbacks. Both request functions describe their target as stOperLockDeviceInfo with channel,
 * device, operation type and platform. ParseReply puts the status reply into the session's record,
 * from which RequestDeviceLockStatus fills the caller's. Pushes take their own path: the
 * registration at the end leads to the two-argument HandleDeviceLockPush, which looks up the
 * callback and passes it to the longer overload.
 */
#include "DeviceLockSession.h"

#include "BMSSessionStack.h"
#include "ExportFrame.h"
#include "PushHandlers.h"
#include "SdkLog.h"

#include <cstdlib>
#include <cstring>

int CGetDeviceLockStatusSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_DEVICE_LOCK_STATUS + 1, replyText, root, message, &ret)) return ret;
    cJSON *target = nullptr, *lock = nullptr, *right = nullptr, *user = nullptr, *reason = nullptr;
    if (!GetJsonItem("stOperLockDeviceInfo", message, &target) || !GetJsonItem("iLock", message, &lock) ||
        !GetJsonItem("iUserMonolizeRight", message, &right) || !GetJsonItem("stLockUserInfo", message, &user) ||
        !GetJsonItem("szLockReason", message, &reason))
        return 10088;
    DeviceLockStatus s{};
    s.iLock = cJSON_IsNumber(lock) ? lock->valueint : 0;
    s.iUserMonolizeRight = cJSON_IsNumber(right) ? right->valueint : 0;
    CopyJsonText(s.szUserName, sizeof s.szUserName, cJSON_GetObjectItemCaseSensitive(user, "szUserName"));
    // The level comes as a decimal text; a plain number is taken as it is.
    const cJSON* level = cJSON_GetObjectItemCaseSensitive(user, "iUserLevel");
    if (cJSON_IsString(level) && level->valuestring)
        s.iUserLevel = int32_t(strtol(level->valuestring, nullptr, 10));
    else if (cJSON_IsNumber(level))
        s.iUserLevel = level->valueint;
    CopyJsonText(s.szLockReason, sizeof s.szLockReason, reason);
    // The record is built in a local and stored last, so a reply that ends in 10088 leaves
    // m_status as it was.
    m_status = s;
    m_resultCode = 0;
    return 0;
}

int RequestLockDevice(CBMSSessionStack* stack, const NodeRecord& node, const LockDeviceRecord& r) {
    int platform = node.iPlatformID, device = node.iDeviceID, channel = node.iChannelID;
    // Operation 3 locks a wall and ignores the node: wall 7 on a login of platform 2 goes out as
    // iPlatformID 2, iDevID 7, iChnID -1. Operation 1 needs a channel node (101) and operation 2 a
    // device node (100); a mismatch is refused before anything is sent.
    if (r.iOperType == 3) {
        platform = stack ? int(stack->GetPlatformId()) : 0;
        device = r.iWallID;
        channel = -1;
    } else if ((r.iOperType == 1 && node.iNodeType != 101) || (r.iOperType == 2 && node.iNodeType != 100)) {
        return 10013;
    }
    CLockDevice session;
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(platform), uint32_t(device), CMD_LOCK_DEVICE);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    // The field size goes along because a fixed char array filled to its end has no terminator to
    // stop at.
    std::string reason(r.szLockReason, FieldLength(r.szLockReason, sizeof r.szLockReason));
    // A lock value of 3 is sent as 2; other values go out unchanged.
    if (!cJSON_AddNumberToObject(m, "iLock", r.iLock == 3 ? 2 : r.iLock) ||
        !cJSON_AddStringToObject(m, "szLockReason", reason.c_str()))
        return 10089;
    cJSON* target = cJSON_AddObjectToObject(m, "stOperLockDeviceInfo");
    if (!target || !cJSON_AddNumberToObject(target, "iChnID", channel) ||
        !cJSON_AddNumberToObject(target, "iDevID", device) || !cJSON_AddNumberToObject(target, "iOperType", r.iOperType) ||
        !cJSON_AddNumberToObject(target, "iPlatformID", platform))
        return 10089;
    return SendRequest(session, stack, req, CMD_LOCK_DEVICE, nullptr, true);
}

int RequestDeviceLockStatus(CBMSSessionStack* stack, const NodeRecord& node, int operationType,
                            DeviceLockStatus** out) {
    // The caller supplies the record as well as the pointer to it, so both levels of out are
    // checked before the request is built.
    if (node.iPlatformID < 0 || node.iDeviceID < 0 || node.iChannelID < 0 || !out || !*out) return 10013;
    CGetDeviceLockStatusSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(node.iPlatformID), uint32_t(node.iDeviceID), CMD_GET_DEVICE_LOCK_STATUS);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* target = cJSON_AddObjectToObject(req.message(), "stOperLockDeviceInfo");
    if (!target || !cJSON_AddNumberToObject(target, "iChnID", node.iChannelID) ||
        !cJSON_AddNumberToObject(target, "iDevID", node.iDeviceID) ||
        !cJSON_AddNumberToObject(target, "iOperType", operationType) ||
        !cJSON_AddNumberToObject(target, "iPlatformID", node.iPlatformID))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_DEVICE_LOCK_STATUS, nullptr, true);
    // Copied on success alone; after a failure the caller's record keeps its former content.
    if (rc == 0) **out = session.Status();
    return rc;
}

void HandleDeviceLockPush(CBMSSessionStack* stack, const char* pushText, DeviceLockStatusNotifyFn callback,
                          void* user) {
    if (!callback || !pushText) return;
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(pushText));
    if (!root) return;
    const cJSON* m = cJSON_GetObjectItemCaseSensitive(root.get(), "Message");
    const cJSON* target = m ? cJSON_GetObjectItemCaseSensitive(m, "stOperLockDeviceInfo") : nullptr;
    const cJSON* operType = target ? cJSON_GetObjectItemCaseSensitive(target, "iOperType") : nullptr;
    const cJSON* reason = m ? cJSON_GetObjectItemCaseSensitive(m, "szReason") : nullptr;
    const cJSON* lockUser = m ? cJSON_GetObjectItemCaseSensitive(m, "stLockUserInfo") : nullptr;
    const cJSON* kind = m ? cJSON_GetObjectItemCaseSensitive(m, "iMonolizeType") : nullptr;
    // A push without the operation type, reason, lock user or kind is dropped whole, so the host
    // does not get a half-filled notice.
    if (!operType || !reason || !lockUser || !kind) return;

    const int op = cJSON_IsNumber(operType) ? operType->valueint : 0;
    // An operation other than 1, 2 or 3 leaves the node all zero, and the callback still runs.
    NodeRecord node{};
    if (op == 1)
        node = {JsonIntOr0(target, "iPlatformID"), 0, JsonIntOr0(target, "iDevID"), JsonIntOr0(target, "iChnID"), 101};
    else if (op == 2)
        node = {JsonIntOr0(target, "iPlatformID"), 0, JsonIntOr0(target, "iDevID"), 0, 100};
    else if (op == 3)
        // A wall is named by its id in "iDevID" (its lock is asked with channel -1): the ids go to
        // the host as given, so that it can tell which wall's lock moved. A wall has no node type.
        node = {JsonIntOr0(target, "iPlatformID"), 0, JsonIntOr0(target, "iDevID"), JsonIntOr0(target, "iChnID"), 0};

    DeviceLockInfo info{};
    // A kind that is not a number becomes -1, since 0 is a valid kind and could not be told apart.
    // The two types are set together or not at all: operation 2 with kind 5 leaves both at 0,
    // though the node still names the device.
    const int k = cJSON_IsNumber(kind) ? kind->valueint : -1;
    if (k >= 0 && k <= 2 && op >= 1 && op <= 3) {
        info.iMonolizeType = k;
        info.iOperType = op;
    }
    CopyJsonText(info.szReason, sizeof info.szReason, reason);
    CopyJsonText(info.szUserName, sizeof info.szUserName, cJSON_GetObjectItemCaseSensitive(lockUser, "szUserName"));
    info.iUserLevel = JsonIntOr0(lockUser, "iUserLevel");
    // The node and info live in this frame, so the callback must copy what it wants to keep after
    // it returns.
    callback(stack, &node, &info, user);
}

void HandleDeviceLockPush(CBMSSessionStack* stack, const char* pushText) {
    // No check for a missing callback is needed here, as the longer overload returns at once on
    // null.
    const auto slot = ReadNotifySlot(GetPushCallbacks().deviceLock, 0);
    HandleDeviceLockPush(stack, pushText, slot.callback, slot.user);
}

namespace {
// The login's push dispatch finds these in its table.
const PushHandlerRegistration kDeviceLockPush(CMD_PUSH_DEVICE_LOCK,
                                              [](CBMSSessionStack* stack, const char* text) {
                                                  // This calls the two-argument overload, so the
                                                  // callback is looked up when a push arrives and not
                                                  // when the handler is registered.
                                                  HandleDeviceLockPush(stack, text);
                                              });
}  // namespace
