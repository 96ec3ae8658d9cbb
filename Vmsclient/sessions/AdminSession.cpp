/*
 * Builds the administration requests as JSON, sends them over a login's CBMSSessionStack and turns
 * the replies into SDK structs for the caller's callbacks. Each request creates its session as a
 * local and either waits through SendRequest or goes out through SendStringNotice without waiting.
 * ParseReply stores its result in the session, so a request reads it only after SendRequest has
 * returned 0. Callbacks run inside the request call and get pointers into data that ends with it.
 * Storage replies are kept as text and walked afterwards, with a visitor choosing what the caller
 * receives.
 */
#include "AdminSession.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"
#include "SdkUtil.h"

#include <cstddef>
#include <cstring>

// Callbacks receive a pointer to this struct, so its size is part of the SDK's binary interface: a
// changed field must stop the build rather than shift what callers read.
static_assert(sizeof(UserOnlineStatusInfo) == 120, "UserOnlineStatusInfo layout");
static_assert(offsetof(SlaverInfo, bOnline) == 8 && offsetof(SlaverInfo, iLoginPort) == 10 &&
                  offsetof(SlaverInfo, szServiceIP) == 12 && offsetof(SlaverInfo, szLoginTime) == 76 &&
                  sizeof(SlaverInfo) == 204,
              "SlaverInfo layout");
static_assert(offsetof(DiskInfo, UUID) == 4 && offsetof(DiskInfo, szDiskLabel) == 68 &&
                  offsetof(DiskInfo, iTotalSize) == 328 && offsetof(DiskInfo, iFreeSize) == 336 &&
                  offsetof(DiskInfo, iLockSize) == 344 && offsetof(DiskInfo, iEnable) == 352 &&
                  offsetof(DiskInfo, iRole) == 356 && offsetof(DiskInfo, bActive) == 360 &&
                  offsetof(DiskInfo, szServiceIP) == 364 && sizeof(DiskInfo) == 384,
              "DiskInfo layout");

namespace {

// A notice whose "Message" holds one string under key, sent without waiting.
int SendStringNotice(ISession& session, CBMSSessionStack* stack, uint32_t dstId, int cmd, const char* key,
                     const char* value, int* built = nullptr) {
    // built, when given, is set to 1 as soon as the text exists and before Send, so a caller can
    // tell a failure to build from a failure to send. A null key leaves Message without the
    // string.
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, stack->GetPlatformId(), dstId, cmd);
    if (rc != 0) return rc;
    if (key && !cJSON_AddStringToObject(req.message(), key, value)) return 10089;
    std::string text = PrintJson(req.root());
    if (text.empty()) return 10089;
    if (built) *built = 1;
    session.SetRequest(uint32_t(cmd), std::move(text), nullptr);
    return session.Send(stack, false);
}

// Reads a number through GetJsonItem (which logs a missing key); 0 when absent.
double NumberOf(const cJSON* object, const char* key) {
    cJSON* item = nullptr;
    return GetJsonItem(key, object, &item) && cJSON_IsNumber(item) ? item->valuedouble : 0;
}
// Uses valueint, which cJSON holds at the ends of int, so 3000000000 comes out as 2147483647. Fit
// for ids, roles and flags, not for disk sizes.
int IntOf(const cJSON* object, const char* key) {
    cJSON* item = nullptr;
    return GetJsonItem(key, object, &item) && cJSON_IsNumber(item) ? item->valueint : 0;
}
void TextOf(const cJSON* object, const char* key, char* dst, size_t size) {
    cJSON* item = nullptr;
    GetJsonItem(key, object, &item);
    CopyJsonText(dst, size, item);
}
// Sizes are kept whole: a disk of more than 2^31 units must not come out clamped.
int64_t SizeOf(const cJSON* object, const char* key) {
    const double v = NumberOf(object, key);
    // Converting a double beyond the range of int64_t is undefined, so values at or past 9.2e18,
    // just under 2^63, become 0 first. Whole numbers up to 2^53 pass through a double exactly.
    if (v >= 9.2e18 || v <= -9.2e18) return 0;
    return int64_t(v);
}

// Shared by both cascade notices: who only labels the log lines. Null and empty platformIds are
// treated alike, logged and refused with 10013 before a request is begun.
int CascadeNotice(CBMSSessionStack* stack, ISession& session, int cmd, const char* who,
                  const char* platformIds) {
    const std::string text = platformIds ? platformIds : "";
    const std::string n = std::to_string(text.size());
    if (text.empty()) {
        WriteSdkLog(4, std::string(who) + AcpText(", 平台集合ID: ") + text + AcpText("  长度: ") + n);
        return 10013;
    }
    int rc = SendStringNotice(session, stack, 0, cmd, "szPlatformID", platformIds);
    if (rc == 0)
        WriteSdkLog(2, std::string(who) + AcpText(", 发送级联数据变化到BMS成功，平台集合ID:") + text +
                           AcpText("  长度:") + n);
    else
        WriteSdkLog(4, std::string(who) + AcpText(", 发送级联数据变化到BMS失败，平台集合ID:") + text +
                           AcpText("  长度:") + n);
    return rc;
}

}  // namespace

// ---- reply parsers ------------------------------------------------------------------------------

int CGetUserOnlineStatusInfoSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_USER_ONLINE_STATUS + 1, replyText, root, message, &ret)) return ret;
    cJSON *users = nullptr, *num = nullptr;
    if (!GetJsonItem("vectorUsers", message, &users) || !GetJsonItem("iUserNums", message, &num) ||
        !cJSON_IsArray(users))
        return 10088;
    // An empty array is a well-formed reply, so the parse returns 0 while m_resultCode carries
    // 10016; m_users is left as it was.
    if (cJSON_GetArraySize(users) == 0) {
        m_resultCode = 10016;
        return 0;
    }
    std::vector<UserOnlineStatusInfo> list;
    for (const cJSON* e = users->child; e; e = e->next) {
        UserOnlineStatusInfo u{};
        CopyJsonText(u.szUserName, sizeof u.szUserName, cJSON_GetObjectItemCaseSensitive(e, "szUserName"));
        u.bOnline = JsonIntOr0(e, "bOnline");
        // The port needs the unsigned 16-bit type: 40000 fits, while a signed one would turn it
        // negative.
        u.iLoginPort = uint16_t(JsonIntOr0(e, "iLoginPort"));
        CopyJsonText(u.szUserIP, sizeof u.szUserIP, cJSON_GetObjectItemCaseSensitive(e, "szUserIP"));
        CopyJsonText(u.szLoginTime, sizeof u.szLoginTime, cJSON_GetObjectItemCaseSensitive(e, "szLoginTime"));
        CopyJsonText(u.szBMSCurrentTime, sizeof u.szBMSCurrentTime,
                     cJSON_GetObjectItemCaseSensitive(e, "szBMSCurrentTime"));
        list.push_back(u);
    }
    // iUserNums may shorten the list but not lengthen it: 3 with five elements keeps the first
    // three, 9 keeps all five. A value that is not a number counts as 0.
    list.resize(size_t(BoundedCount(cJSON_IsNumber(num) ? num->valueint : 0, int(list.size()))));
    m_users.swap(list);
    m_resultCode = 0;
    return 0;
}

// Parses only to have BeginReply check the reply; the tree is dropped on return and the text is
// parsed again by WalkStorageReply.
int CGetDiskOrSlaverInfoSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_DISK_OR_SLAVER_INFO + 1, replyText, root, message, &ret)) return ret;
    // A copy, because the walk runs after SendRequest has returned and cannot count on replyText
    // still being there.
    m_reply = replyText;
    m_resultCode = 0;
    return 0;
}

int WalkStorageReply(const char* replyText, StorageVisitor& visitor) {
    // A null text leaves root null and ends in 10088 like a text that does not parse. iOperResult
    // has to be present but its value is not looked at here; ParseReply comes before this walk.
    std::unique_ptr<cJSON, JsonDeleter> root(replyText ? cJSON_Parse(replyText) : nullptr);
    cJSON *message = nullptr, *oper = nullptr, *num = nullptr, *items = nullptr;
    if (!root || !GetJsonItem("Message", root.get(), &message) ||
        !GetJsonItem("iOperResult", message, &oper) || !GetJsonItem("iItemNums", message, &num) ||
        !GetJsonItem("vectorItemp", message, &items))
        return 10088;
    const int count = cJSON_IsNumber(num) ? num->valueint : 0;
    for (int i = 0; i < count; ++i) {
        cJSON* entry = cJSON_GetArrayItem(items, i);
        cJSON* slaveJson = nullptr;
        // Without stSlave the entry's disks are skipped as well, since each disk record takes its
        // server id and address from the slave.
        if (!entry || !GetJsonItem("stSlave", entry, &slaveJson)) continue;
        SlaverInfo slave{};
        slave.iSrvID = IntOf(slaveJson, "iSrvID");
        slave.iRole = IntOf(slaveJson, "iRole");
        slave.bOnline = int16_t(IntOf(slaveJson, "bOnline"));
        slave.iLoginPort = uint16_t(IntOf(slaveJson, "iLoginPort"));
        TextOf(slaveJson, "szServiceIP", slave.szServiceIP, sizeof slave.szServiceIP);
        TextOf(slaveJson, "szLoginTime", slave.szLoginTime, sizeof slave.szLoginTime);
        visitor.Slave(slave);
        const int disks = IntOf(entry, "iDiskNums");
        cJSON* diskList = nullptr;
        if (disks <= 0 || !GetJsonItem("vectorDisks", entry, &diskList)) continue;
        for (int j = 0; j < disks; ++j) {
            cJSON* d = cJSON_GetArrayItem(diskList, j);
            if (!d) continue;
            DiskInfo disk{};
            TextOf(d, "UUID", disk.UUID, sizeof disk.UUID);
            TextOf(d, "szDiskLabel", disk.szDiskLabel, sizeof disk.szDiskLabel);
            disk.iTotalSize = SizeOf(d, "iTotalSize");
            disk.iFreeSize = SizeOf(d, "iFreeSize");
            disk.iLockSize = SizeOf(d, "iLockSize");
            disk.iEnable = IntOf(d, "iEnable");
            disk.iRole = IntOf(d, "iRole");
            disk.bActive = IntOf(d, "bActive");
            // The disk is tied to its server by the id read from stSlave; an id below 1 goes out
            // as 0, so -1 becomes 0.
            disk.iSrvID = slave.iSrvID > 0 ? slave.iSrvID : 0;
            if (slave.szServiceIP[0]) memcpy(disk.szServiceIP, slave.szServiceIP, sizeof disk.szServiceIP);
            visitor.Disk(disk);
        }
    }
    return 0;
}

// ---- requests -----------------------------------------------------------------------------------

int RequestControlDevice(CBMSSessionStack* stack, const NodeRecord& node, int operType, int enable) {
    if (node.iDeviceID < 1) return 10013;
    CControlDeviceSession session;
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, 0, 0, CMD_CONTROL_DEVICE);
    if (rc != 0) return rc;
    // The node's ids go out signed, in the envelope too.
    cJSON_SetNumberValue(cJSON_GetObjectItemCaseSensitive(req.root(), "DstPlatformID"), node.iPlatformID);
    cJSON_SetNumberValue(cJSON_GetObjectItemCaseSensitive(req.root(), "DstID"), node.iDeviceID);
    cJSON* m = req.message();
    // The chain stops at the first add that fails and 10089 is returned without sending, so no
    // message with missing keys goes out. iChannelType carries the node's iNodeType.
    if (!cJSON_AddNumberToObject(m, "iOperType", operType) ||
        !cJSON_AddNumberToObject(m, "iPlatformID", node.iPlatformID) ||
        !cJSON_AddNumberToObject(m, "iDevID", node.iDeviceID) ||
        !cJSON_AddNumberToObject(m, "iChannelID", node.iChannelID) ||
        !cJSON_AddNumberToObject(m, "iChannelType", node.iNodeType) ||
        !cJSON_AddNumberToObject(m, "iEnable", enable))
        return 10089;
    return SendRequest(session, stack, req, CMD_CONTROL_DEVICE, nullptr, true);
}

int RequestConfirmDataUpdate(CBMSSessionStack* stack) {
    CConfirmDataUpdateSession session;
    int built = 0;
    int rc = SendStringNotice(session, stack, stack->GetLoginId(), CMD_CONFIRM_DATA_UPDATE, nullptr, nullptr,
                              &built);
    // Once its text is made the notice counts as given, sent or not.
    return built ? 0 : rc;
}

int RequestUpdateNoticeToBMS(CBMSSessionStack* stack, const char* platformId) {
    if (!platformId) return 10013;
    CUpdateNoticeToBMSSession session;
    return SendStringNotice(session, stack, stack->GetLoginId(), CMD_UPDATE_NOTICE, "PlatformID", platformId);
}

// json is added as a string value, not as a nested object, so its quotes are escaped in the outer
// text and it is not checked for being valid JSON. commandId is the caller's and goes out
// unchanged.
int RequestSendJsonMsgToBms(CBMSSessionStack* stack, int commandId, const char* json) {
    if (!json) return 10013;
    CSendJsonMsgToBmsSession session;
    return SendStringNotice(session, stack, 0, commandId, "szJsonMsg", json);
}

// reserved only has to be non-null; its content is neither read nor sent.
int RequestForceUserOffline(CBMSSessionStack* stack, const char* userName, const void* reserved) {
    if (!userName || !reserved) return 10013;
    CForceUserOfflineSession session;
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, stack->GetPlatformId(), 0, CMD_FORCE_USER_OFFLINE);
    if (rc != 0) return rc;
    if (!cJSON_AddStringToObject(req.message(), "szUserName", userName)) return 10089;
    return SendRequest(session, stack, req, CMD_FORCE_USER_OFFLINE, nullptr, true);
}

int RequestGetUserOnlineStatusInfo(CBMSSessionStack* stack, UserOnlineStatusCallback callback, void* user) {
    if (!user) return 10013;
    CGetUserOnlineStatusInfoSession session;
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, stack->GetPlatformId(), 0, CMD_GET_USER_ONLINE_STATUS);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_USER_ONLINE_STATUS, nullptr, true);
    // Every failure of this request, an empty list included, is "no data".
    if (rc != 0) return 10011;
    // Each pointer leads into the session's vector, which ends with this call, so a callback has
    // to copy what it wants to keep.
    if (callback)
        for (const UserOnlineStatusInfo& u : session.Users()) callback(&u, user);
    return 0;
}

namespace {

// Both cascade queries run through here with their own session and command. A null downBmsInfo
// leaves the key out. Returns 1 when the request succeeded but the session holds no data, in which
// case callback is not called.
int CascadeList(CBMSSessionStack* stack, CJsonTextReplySession& session, int cmd, const char* downBmsInfo,
                JsonTextCallback callback, void* user) {
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, stack->GetPlatformId(), 2800, cmd);
    if (rc != 0) return rc;
    if (downBmsInfo && !cJSON_AddStringToObject(req.message(), "szDownBMSInfo", downBmsInfo)) return 10089;
    rc = SendRequest(session, stack, req, cmd, nullptr, true);
    if (rc != 0) return rc;
    if (!session.HasData()) return 1;
    if (callback) callback(session.Text().c_str(), user);
    return 0;
}

}  // namespace

int RequestGetCascadeDownBMSInfo(CBMSSessionStack* stack, JsonTextCallback callback, void* user) {
    if (!callback || !user) return 10013;
    CGetCascadeDownBMSInfoSession session;
    return CascadeList(stack, session, CMD_GET_CASCADE_DOWN_BMS_INFO, nullptr, callback, user);
}

int RequestConnectDownBMSInfo(CBMSSessionStack* stack, const char* downBmsInfo, JsonTextCallback callback,
                              void* user) {
    if (!downBmsInfo || !user) return 10013;
    CConnectDownBMSInfoSession session;
    return CascadeList(stack, session, CMD_CONNECT_DOWN_BMS_INFO, downBmsInfo, callback, user);
}

// callback arrives as a bare function pointer and is cast back by view, so view and the callback's
// real type must belong together: calling through the wrong type is undefined.
int RequestStorageInfo(CBMSSessionStack* stack, StorageView view, void (*callback)(), void* user) {
    if (!user) return 10013;
    CGetDiskOrSlaverInfoSession session;
    RequestJson req;
    int rc = BeginWithMessage(req, session, stack, stack->GetPlatformId(), 0, CMD_GET_DISK_OR_SLAVER_INFO);
    if (rc != 0) return rc;
    rc = SendRequest(session, stack, req, CMD_GET_DISK_OR_SLAVER_INFO, nullptr, true);
    if (rc != 0) return rc;
    // Tested only after the reply, so a failed request returns its own code even when callback is
    // null.
    if (!callback) return 10013;
    struct Visitor : StorageVisitor {
        StorageView view;
        void (*callback)();
        void* user;
        void Slave(const SlaverInfo& s) override {
            if (view == StorageView::Slaves) CallbackAs<SlaverInfoCallback>(callback)(&s, user);
        }
        // view holds one value, so at most one branch runs: DisksRunning hands out the whole
        // record, Disks only the server id and the UUID.
        void Disk(const DiskInfo& d) override {
            if (view == StorageView::DisksRunning) CallbackAs<DiskRunningInfoCallback>(callback)(&d, user);
            if (view == StorageView::Disks) CallbackAs<DiskInfoCallback>(callback)(d.iSrvID, d.UUID, user);
        }
    } visitor;
    visitor.view = view;
    visitor.callback = callback;
    visitor.user = user;
    return WalkStorageReply(session.ReplyText().c_str(), visitor);
}

int RequestIncrementUpdateNotify(CBMSSessionStack* stack, const char* json) {
    if (!json) return 10013;
    CIncrementUpdateNotifySession session;
    return SendStringNotice(session, stack, 0, CMD_INCREMENT_UPDATE_NOTIFY, "szJson", json);
}

// Null needs no test here: CascadeNotice refuses it and also writes the refusal to the log.
int RequestNotifyCascadeDataChange(CBMSSessionStack* stack, const char* platformIds) {
    CNotifyCascadeDataChangeSession session;
    return CascadeNotice(stack, session, CMD_NOTIFY_CASCADE_DATA_CHANGE, "Video_SDK_NotifyCascadeDataChange",
                         platformIds);
}

int RequestLowDataSyncNoticeToBms(CBMSSessionStack* stack, const char* platformIds) {
    CLowDataSyncNoticeToBmsSession session;
    return CascadeNotice(stack, session, CMD_LOW_DATA_SYNC_NOTICE, "Video_SDK_LowDataSyncNoticeToBms",
                         platformIds);
}
