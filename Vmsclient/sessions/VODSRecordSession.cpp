/*
 * Starts and stops manual recording on the platform or on a device, locks and unlocks recorded
 * files, and asks which recordings a month holds. The four start and stop calls share one builder,
 * SendVODSRecord, and one parser, and a RecordKind selects the message layout. Their outcome has
 * two layers: first the result of the exchange, then the result codes inside the reply, which
 * EntryResult turns into the return value. The month query has its own parser and hands its slots
 * to a callback, while the lock is sent without waiting for an answer.
 */
#include "VODSRecordSession.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"

#include <cstring>
#include <new>

namespace {

// Ids start at 1, so a 0 in any of the three refuses the node before a session exists. The node
// type is not looked at.
bool BadVodsNode(const NodeRecord& n) {
    return n.iPlatformID < 1 || n.iDeviceID < 1 || n.iChannelID < 1;
}

// Returns a detached object that the caller must attach or delete, or null with the partial object
// already freed. The channel type is fixed at 101 and not taken from the node.
cJSON* ChannelObject(const NodeRecord& n) {
    cJSON* o = cJSON_CreateObject();
    if (!o) return nullptr;
    if (!cJSON_AddNumberToObject(o, "iPlatformID", n.iPlatformID) ||
        !cJSON_AddNumberToObject(o, "iDevID", n.iDeviceID) ||
        !cJSON_AddNumberToObject(o, "iChnID", n.iChannelID) || !cJSON_AddNumberToObject(o, "iChnType", 101)) {
        cJSON_Delete(o);
        return nullptr;
    }
    return o;
}

// Takes over the child whether or not the add works, so callers never free it. A null child simply
// fails, which lets the result of ChannelObject be passed straight in.
bool AddOwned(cJSON* parent, const char* key, cJSON* child) {
    if (!child) return false;
    if (!cJSON_AddItemToObject(parent, key, child)) {
        cJSON_Delete(child);
        return false;
    }
    return true;
}

// Combines two independent choices, start or stop and platform or device; SendVODSRecord splits
// them again into two flags.
enum class RecordKind { StartPlatform, StopPlatform, StartDevice, StopDevice };

// Builds and sends one 907 request; taskOrTime is the maximum recording time or the task id.
int SendVODSRecord(CVODSRecordSession& session, CBMSSessionStack* stack, const NodeRecord& node,
                   RecordKind kind, int taskOrTime) {
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(node.iPlatformID), uint32_t(node.iDeviceID), CMD_VODS_RECORD);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    const bool start = kind == RecordKind::StartPlatform || kind == RecordKind::StartDevice;
    const bool device = kind == RecordKind::StartDevice || kind == RecordKind::StopDevice;
    cJSON* m = req.message();
    // Stops send a fixed 5 as "iMaxRecordTime", because taskOrTime is then no time. Stopping
    // platform task 42 sends eOperation 1, iMaxRecordTime 5, iStorageType 0 and, further down,
    // aTask 42.
    if (!cJSON_AddNumberToObject(m, "eOperation", start ? 0 : 1) ||
        !cJSON_AddNumberToObject(m, "iChannelCounts", 1) ||
        !cJSON_AddNumberToObject(m, "iMaxRecordTime", start ? taskOrTime : 5) ||
        !cJSON_AddNumberToObject(m, "iStorageType", device ? 1 : 0))
        return 10089;
    // A device stop puts the channel directly under "iChannel". The other three kinds wrap it in
    // "vArgs", where only a platform stop adds the task id.
    if (kind == RecordKind::StopDevice) {
        if (!AddOwned(m, "iChannel", ChannelObject(node))) return 10089;
    } else {
        cJSON* args = cJSON_AddObjectToObject(m, "vArgs");
        if (!args) return 10089;
        if (kind == RecordKind::StopPlatform && !cJSON_AddNumberToObject(args, "aTask", taskOrTime))
            return 10089;
        if (!AddOwned(args, "aChannels", ChannelObject(node))) return 10089;
    }
    return SendRequest(session, stack, req, CMD_VODS_RECORD, nullptr, true);
}

// A failure that an entry of the reply reports is the caller's result.
int EntryResult(CVODSRecordSession& session) {
    // A missing reply counts as no failure here, so a caller that needs a reply must test Reply()
    // itself, as both start requests do.
    const VODSRecordReply* reply = session.Reply();
    const int failure = reply ? reply->FirstFailure() : 0;
    if (failure != 0) session.LogReplyError(failure);
    return failure;
}

}  // namespace

// Looks only at the entries that Count() allows. With results 0, 7, 9 and an "iResultCounts" of 2
// it returns 7; with a count of 1 it returns 0.
int VODSRecordReply::FirstFailure() const {
    for (size_t i = 0; i < Count(); ++i)
        if (entries[i].iOperResult != 0) return entries[i].iOperResult;
    return 0;
}

// ---- reply parsers ------------------------------------------------------------------------------

CVODSRecordSession::CVODSRecordSession() {
    m_name = "手动平台录像会话";
}

// A reply with another command number sets m_resultCode to 10015 but returns 0 and stores nothing,
// so Reply() stays null on a new session. A null, unparsable or incomplete text returns 10088.
int CVODSRecordSession::ParseReply(int, int commandId, const char* replyText) {
    if (commandId != CMD_VODS_RECORD + 1) {
        m_resultCode = 10015;
        return 0;
    }
    std::unique_ptr<cJSON, JsonDeleter> root(replyText ? cJSON_Parse(replyText) : nullptr);
    if (!root) return 10088;
    cJSON *message = nullptr, *results = nullptr, *operation = nullptr, *counts = nullptr;
    if (!GetJsonItem("Message", root.get(), &message) || !GetJsonItem("aResults", message, &results) ||
        !GetJsonItem("eOperation", message, &operation) || !GetJsonItem("iResultCounts", message, &counts) ||
        !cJSON_IsArray(results))
        return 10088;
    try {
        // Filled locally and moved into the member at the end, so neither a bad element nor a lack
        // of memory leaves a half-read reply behind.
        VODSRecordReply reply;
        reply.eOperation = int16_t(operation->valueint);
        reply.iResultCounts = int16_t(counts->valueint);
        reply.entries.reserve(size_t(cJSON_GetArraySize(results)) + 1);
        for (const cJSON* e = results->child; e; e = e->next) {
            cJSON *oper = nullptr, *name = nullptr, *task = nullptr, *chn = nullptr, *item = nullptr;
            // One element without any of these four fields rejects the whole reply.
            // "stDeviceChannel" must be present even though the fields inside it are optional.
            if (!GetJsonItem("iOperResult", e, &oper) || !GetJsonItem("strRcdFilename", e, &name) ||
                !GetJsonItem("iTaskID", e, &task) || !GetJsonItem("stDeviceChannel", e, &chn))
                return 10088;
            // The zero fill matters: the optional channel fields below are written only when the
            // reply has them.
            VODSRecordEntry entry{};
            entry.iOperResult = oper->valueint;
            CopyJsonText(entry.strRcdFilename, sizeof entry.strRcdFilename, name);
            entry.iTaskID = int64_t(task->valueint);
            // Channel fields the reply leaves out stay 0.
            if (GetJsonItem("iPlatformID", chn, &item)) entry.iPlatformID = item->valueint;
            if (GetJsonItem("iDevID", chn, &item)) entry.iDevID = item->valueint;
            if (GetJsonItem("iChnID", chn, &item)) entry.iChnID = item->valueint;
            if (GetJsonItem("iChnType", chn, &item)) entry.iChnType = item->valueint;
            reply.entries.push_back(entry);
        }
        m_reply = std::move(reply);
    } catch (const std::bad_alloc&) {
        WriteSdkLog(4, "platform recording: no memory for the reply");
        return 10011;
    }
    // Set last, since Reply() hands out m_reply as soon as this is true.
    m_hasReply = true;
    m_resultCode = 0;
    return 0;
}

CRecordMonthRetrievalSession::CRecordMonthRetrievalSession() {
    m_name = "按月查询录像会话";
}

int CRecordMonthRetrievalSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_RECORD_MONTH_RETRIEVAL + 1, replyText, root, message, &ret)) return ret;
    // "iVersion" is required, but "iValid" is not: when it is absent or no array, the reply still
    // counts and all 32 slots are 0.
    cJSON* version = nullptr;
    if (!GetJsonItem("iVersion", message, &version)) return 10088;
    RecordMonthReply reply;
    reply.iVersion = version->valueint;
    const cJSON* valid = cJSON_GetObjectItemCaseSensitive(message, "iValid");
    if (cJSON_IsArray(valid)) {
        // 32 slots; further elements have no place.
        int i = 0;
        // The slot is the element's position, and it advances even when an element has no numeric
        // "recordId". Ids 5, none, 9 fill slots 0 and 2 and leave slot 1 at 0.
        for (const cJSON* e = valid->child; e && i < kRecordMonthSlots; e = e->next, ++i) {
            const cJSON* id = cJSON_GetObjectItemCaseSensitive(e, "recordId");
            if (cJSON_IsNumber(id)) reply.recordIds[i] = uint16_t(uint32_t(id->valueint));
        }
    }
    m_reply = reply;
    m_hasReply = true;
    m_resultCode = 0;
    return 0;
}

// ---- requests -----------------------------------------------------------------------------------

int RequestStartVODSRecord(CBMSSessionStack* stack, const NodeRecord& node, int maxRecordTime,
                           VODSRecordResultCallback callback, void* user) {
    // The time limit must be at least 1; it is sent as given, with no upper bound applied here.
    if (BadVodsNode(node) || maxRecordTime < 1) return 10013;
    CVODSRecordSession session;
    int rc = SendVODSRecord(session, stack, node, RecordKind::StartPlatform, maxRecordTime);
    if (rc != 0) return rc;
    const VODSRecordReply* reply = session.Reply();
    if (!reply) return 10011;
    // One failed entry suppresses the callbacks for all entries, including those that succeeded.
    if ((rc = EntryResult(session)) != 0) return rc;
    // The callback is optional here, unlike in the month query. A null user also suppresses it,
    // and the start still reports 0.
    if (!callback || !user) return 0;
    for (size_t i = 0; i < reply->Count(); ++i) {
        const VODSRecordEntry& e = reply->entries[i];
        VODSRecordResult r{};
        // This is the reply's own number, while the loop is bounded by Count(). A reply claiming 5
        // with 2 entries gives two callbacks, each showing 5.
        r.iResultCounts = reply->iResultCounts;
        // The copied length leaves out the terminator; the end of the name comes from the zero
        // fill of r.
        memcpy(r.szFileName, e.strRcdFilename, strnlen(e.strRcdFilename, sizeof e.strRcdFilename));
        r.iTaskID = e.iTaskID;
        r.iPlatformID = e.iPlatformID;
        r.iDevID = e.iDevID;
        r.iChnID = e.iChnID;
        r.iChnType = e.iChnType;
        callback(&r, user);
    }
    return 0;
}

int RequestStopVODSRecord(CBMSSessionStack* stack, const NodeRecord& node, int taskId) {
    if (BadVodsNode(node) || taskId < 1) return 10013;
    CVODSRecordSession session;
    int rc = SendVODSRecord(session, stack, node, RecordKind::StopPlatform, taskId);
    // An error of the exchange takes precedence; the entries are consulted only when it returned
    // 0.
    return rc != 0 ? rc : EntryResult(session);
}

int RequestStartDevManualRecord(CBMSSessionStack* stack, const NodeRecord& node, int maxRecordTime) {
    if (BadVodsNode(node) || maxRecordTime < 1) return 10013;
    CVODSRecordSession session;
    int rc = SendVODSRecord(session, stack, node, RecordKind::StartDevice, maxRecordTime);
    if (rc == 10013 || rc == 10089) return rc;  // never sent
    // Whatever kept the reply away (no answer, send failure, wrong or unreadable reply) is 10011.
    if (!session.Reply()) return 10011;
    // From here rc no longer counts: once a reply is stored, its entries alone decide the result.
    return EntryResult(session);
}

int RequestStopDevManualRecord(CBMSSessionStack* stack, const NodeRecord& node) {
    if (BadVodsNode(node)) return 10013;
    CVODSRecordSession session;
    // The 0 is a filler that is not sent, as a device stop is identified by its channel and
    // carries no task id.
    int rc = SendVODSRecord(session, stack, node, RecordKind::StopDevice, 0);
    return rc != 0 ? rc : EntryResult(session);
}

int RequestVODSRecordLock(CBMSSessionStack* stack, const NodeRecord& node, const RecordLockParam& param) {
    if (BadVodsNode(node) || param.iLockTimeLen < 1) return 10013;
    // 1 locks, 2 unlocks; nothing else has a meaning to send.
    if (param.iOperation != 1 && param.iOperation != 2) return 10013;
    CVODSRecordLockInfoSession session;
    RequestJson req;
    int rc =
        req.Begin(session, stack, uint32_t(node.iPlatformID), uint32_t(node.iDeviceID), CMD_VODS_RECORD_LOCK);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    const std::string name(param.szFileName, FieldLength(param.szFileName, sizeof param.szFileName - 1));
    cJSON* info = nullptr;
    // The order of this chain matters: info is assigned in the second operand and used by the
    // later ones, and || stops at the first failure.
    if (!cJSON_AddNumberToObject(m, "iLockTimeLen", param.iLockTimeLen) ||
        !(info = cJSON_AddObjectToObject(m, "stRcecordFileLockInfo")) ||
        !cJSON_AddNumberToObject(info, "iOperType", param.iOperation - 1) ||
        !cJSON_AddNumberToObject(info, "iVersion", 0) ||
        !cJSON_AddStringToObject(info, "strRcdFilename", name.c_str()) ||
        !cJSON_AddNumberToObject(info, "iPlatformID", node.iPlatformID) ||
        !cJSON_AddNumberToObject(info, "iDevID", node.iDeviceID) ||
        !cJSON_AddNumberToObject(info, "iChnID", node.iChannelID) ||
        !cJSON_AddNumberToObject(info, "iStorageType", param.iStorageType) ||
        !cJSON_AddNumberToObject(info, "iRelevantReason", 0) ||
        !cJSON_AddStringToObject(info, "szIPAddr", ""))
        return 10089;
    // Sent without waiting: 0 once the link took it, 10006 when it could not be sent.
    return SendRequest(session, stack, req, CMD_VODS_RECORD_LOCK, nullptr, false);
}

int RequestRecordMonthRetrieval(CBMSSessionStack* stack, const RecordMonthParam& param,
                                RecordMonthCallback callback, void* user) {
    // Only the callback is checked. The ids, year and month go out as the caller gave them.
    if (!callback) return 10013;
    CRecordMonthRetrievalSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(param.iPlatformID), uint32_t(param.iDevID),
                       CMD_RECORD_MONTH_RETRIEVAL);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iVersion", param.iVersion) ||
        !cJSON_AddNumberToObject(m, "iPlatformID", param.iPlatformID) ||
        !cJSON_AddNumberToObject(m, "iDevID", param.iDevID) ||
        !cJSON_AddNumberToObject(m, "iChnID", param.iChnID) ||
        !cJSON_AddNumberToObject(m, "iStorageType", param.iStorageType) ||
        !cJSON_AddNumberToObject(m, "iYear", param.iYear) ||
        !cJSON_AddNumberToObject(m, "iMonth", param.iMonth))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_RECORD_MONTH_RETRIEVAL, nullptr, true);
    if (rc != 0) return rc;
    // The slot array belongs to the local session, so the callback must copy what it wants to
    // keep. It has kRecordMonthSlots elements, a size that is not passed along. Without a stored
    // reply the callback is skipped and the result is still 0.
    if (const RecordMonthReply* reply = session.Reply()) callback(reply->iVersion, reply->recordIds, user);
    return 0;
}
