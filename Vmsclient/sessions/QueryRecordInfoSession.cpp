#include "QueryRecordInfoSession.h"

#include "BMSSessionStack.h"
#include "SdkLog.h"
#include "SdkUtil.h"
#include "records/DBStorage.h"

#include <cstddef>
#include <cstring>
#include <new>

// The local index hands its rows out in the caller's record.
static_assert(sizeof(RecordFileInfo) == sizeof(VMSCLIENT::LocalRecordFileInfo));
static_assert(offsetof(RecordFileInfo, szStartTime) == offsetof(VMSCLIENT::LocalRecordFileInfo, szStartTime));
static_assert(offsetof(RecordFileInfo, szFileName) == offsetof(VMSCLIENT::LocalRecordFileInfo, szFileName));
static_assert(offsetof(RecordFileInfo, iRowIndex) == offsetof(VMSCLIENT::LocalRecordFileInfo, iRowID));
static_assert(offsetof(RecordFileInfo, iTotals) == offsetof(VMSCLIENT::LocalRecordFileInfo, iTotal));

namespace {

// A time text of a query record, which may fill its field without a terminator.
bool ReadQueryTime(const char* field, size_t size, SdkDateTime* out) {
    const std::string text(field, FieldLength(field, size));
    *out = SdkDateTime{};
    if (ParseDateTime(text.c_str(), out) != 1) {
        WriteSdkLog(4, "record query: time text not understood: " + text);
        return false;
    }
    out->iMilliSecond = 0;
    return true;
}

// An object that cannot be made is left out; the request goes on without it.
bool AddTime(cJSON* message, const char* key, const SdkDateTime& t) {
    cJSON* o = cJSON_CreateObject();
    if (!o) return true;
    if (!cJSON_AddNumberToObject(o, "iYear", t.wYear) || !cJSON_AddNumberToObject(o, "iMonth", t.wMonth) ||
        !cJSON_AddNumberToObject(o, "iDay", t.wDay) || !cJSON_AddNumberToObject(o, "iHour", t.wHour) ||
        !cJSON_AddNumberToObject(o, "iMinute", t.wMinute) ||
        !cJSON_AddNumberToObject(o, "iSecond", t.wSecond) ||
        !cJSON_AddNumberToObject(o, "iMilliSecond", t.iMilliSecond) ||
        !cJSON_AddItemToObject(message, key, o)) {
        cJSON_Delete(o);
        return false;
    }
    return true;
}

// The low 32 bits of a size the platform sends as an unsigned number.
uint32_t JsonU32(const cJSON* item) {
    const double d = item->valuedouble;
    if (!(d >= 0)) return uint32_t(item->valueint);
    if (d >= 4294967296.0) return 0xffffffffu;
    return uint32_t(d);
}

int16_t Low16(const cJSON* item) {
    return int16_t(uint16_t(uint32_t(item->valueint)));
}

struct QueryTimes {
    SdkDateTime start{}, end{};
};

// Builds and sends a 721 request; the message's node part comes from the caller.
int SendRecordQuery(CQueryRecordInfoSession& session, CBMSSessionStack* stack, const NodeRecord& node,
                    int dstPlatformId, int nodeId, int chnId, int storageType, int relevantReason,
                    const QueryTimes& t, int locked, int sortWay, int startRow, int wanted) {
    RequestJson req;
    int rc =
        req.Begin(session, stack, uint32_t(dstPlatformId), uint32_t(node.iDeviceID), CMD_QUERY_RECORD_INFO);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!AddNumbers(m, {{"iPlatformID", node.iPlatformID},
                        {"iNodeID", nodeId},
                        {"iChnID", chnId},
                        {"iNodeType", node.iNodeType},
                        {"iStorageType", storageType},
                        {"iMediaType", 0},
                        {"iRelevantReason", relevantReason}}) ||
        !AddTime(m, "stRcdStartTime", t.start) || !AddTime(m, "stRcdEndTime", t.end) ||
        !AddNumbers(m, {{"iLocked", locked},
                        {"iSortWay", sortWay},
                        {"iStartRowIndex", startRow},
                        {"iWantedRcdNum", wanted}}))
        return 10089;
    session.SetTimeout(15000);
    return SendRequest(session, stack, req, CMD_QUERY_RECORD_INFO, nullptr, true);
}

void FormatTime(const SdkDateTime& t, char* out, int size) {
    FormatTimeMs(&t, out, size);
}

}  // namespace

// ---- reply parsers ------------------------------------------------------------------------------

bool ReadRecordTime(const cJSON* object, SdkDateTime* out) {
    static const char* const kKeys[] = {"iYear",   "iMonth",  "iDay",        "iHour",
                                        "iMinute", "iSecond", "iMilliSecond"};
    cJSON* v[7] = {};
    for (int i = 0; i < 7; ++i)
        if (!GetJsonItem(kKeys[i], object, &v[i])) return false;
    out->wYear = int16_t(v[0]->valueint);
    out->wMonth = int16_t(v[1]->valueint);
    out->wDay = int16_t(v[2]->valueint);
    out->wHour = int16_t(v[3]->valueint);
    out->wMinute = int16_t(v[4]->valueint);
    out->wSecond = int16_t(v[5]->valueint);
    out->iMilliSecond = v[6]->valueint;
    return true;
}

CQueryRecordInfoSession::CQueryRecordInfoSession() {
    m_name = "录像查询会话";
    m_timeoutMs = 15000;
}

int CQueryRecordInfoSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_QUERY_RECORD_INFO + 1, replyText, root, message, &ret)) return ret;
    cJSON* content = nullptr;
    if (!GetJsonItem("stRcdContent", message, &content) || !cJSON_IsArray(content)) return 10088;
    static const char* const kKeys[] = {
        "iRowIndex",      "iPlatformID",     "iDevID",          "iChnID",        "iStorageType",
        "iMediaType",     "iRelevantReason", "iLocked",         "uiRcdFileSize", "strRcdFilename",
        "stRcdStartTime", "stRcdEndTime",    "stLockStartTime", "stLockEndTime"};
    try {
        RecordQueryReply reply;
        reply.entries.reserve(size_t(cJSON_GetArraySize(content)) + 1);
        for (const cJSON* e = content->child; e; e = e->next) {
            cJSON* v[14] = {};
            for (int k = 0; k < 14; ++k)
                if (!GetJsonItem(kKeys[k], e, &v[k])) return 10088;
            RecordQueryEntry entry{};
            entry.iRowIndex = int64_t(v[0]->valueint);
            entry.iPlatformID = v[1]->valueint;
            entry.iDevID = v[2]->valueint;
            entry.iChnID = v[3]->valueint;
            entry.iStorageType = Low16(v[4]);
            entry.iMediaType = Low16(v[5]);
            entry.iRelevantReason = Low16(v[6]);
            entry.iLocked = Low16(v[7]);
            entry.uiRcdFileSize = JsonU32(v[8]);
            CopyJsonText(entry.strRcdFilename, sizeof entry.strRcdFilename, v[9]);
            if (!ReadRecordTime(v[10], &entry.stRcdStartTime) ||
                !ReadRecordTime(v[11], &entry.stRcdEndTime) ||
                !ReadRecordTime(v[12], &entry.stLockStartTime) ||
                !ReadRecordTime(v[13], &entry.stLockEndTime))
                return 10088;
            reply.entries.push_back(entry);
        }
        cJSON *version = nullptr, *totals = nullptr, *num = nullptr;
        if (!GetJsonItem("iVersion", message, &version) || !GetJsonItem("iTotals", message, &totals) ||
            !GetJsonItem("iRcdNum", message, &num))
            return 10088;
        reply.iVersion = version->valueint;
        reply.iTotals = totals->valueint;
        reply.iRcdNum = num->valueint;
        m_reply = std::move(reply);
    } catch (const std::bad_alloc&) {
        WriteSdkLog(4, "record query: no memory for the reply");
        return 10011;
    }
    m_hasReply = true;
    m_resultCode = 0;
    return 0;
}

CGetRecordURLSession::CGetRecordURLSession() {
    m_name = "获取录像播放URL会话";
    m_timeoutMs = 10000;
}

int CGetRecordURLSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    if (!BeginReply(commandId, CMD_GET_RECORD_URL + 1, replyText, root, message, &ret)) return ret;
    cJSON* uri = nullptr;
    if (!GetJsonItem("strRecFileURI", message, &uri) || !cJSON_IsString(uri) || !uri->valuestring)
        return 10088;
    m_url = uri->valuestring;
    m_resultCode = 0;
    return 0;
}

// ---- requests -----------------------------------------------------------------------------------

int RequestRecordFileQuery(CBMSSessionStack* stack, const NodeRecord& node, const RecordFileQueryParam& query,
                           RecordFileQueryCallback callback, void* user) {
    if (BadChannel(node)) return 10013;
    int nodeId = 0, chnId = 0;
    switch (node.iNodeType) {
        case 99:
            nodeId = node.iDomainID;
            chnId = 0;
            break;
        case 100:
            nodeId = node.iDeviceID;
            chnId = -1;
            break;
        case 101:
            nodeId = node.iDeviceID;
            chnId = node.iChannelID;
            break;
        default:
            return 10013;
    }
    QueryTimes t;
    if (!ReadQueryTime(query.szStartTime, sizeof query.szStartTime, &t.start) ||
        !ReadQueryTime(query.szEndTime, sizeof query.szEndTime, &t.end))
        return 10013;
    CQueryRecordInfoSession session;
    int rc = SendRecordQuery(session, stack, node, query.iDstPlatformID, nodeId, chnId, query.iStorageType,
                             query.iRelevantReason, t, query.iLocked, query.iSortWay, query.iStartRowIndex,
                             query.iWantedRcdNum);
    if (rc != 0) return rc;
    const RecordQueryReply* reply = session.Reply();
    if (!reply) return 10011;
    for (size_t i = 0; i < reply->Count(); ++i) {
        const RecordQueryEntry& e = reply->entries[i];
        RecordFileInfo info{};
        info.iStorageType = e.iStorageType;
        info.iRelevantReason = e.iRelevantReason;
        info.iLockState = e.iLocked == 0 ? 1 : e.iLocked == 1 ? 2 : e.iLocked;
        info.uiFileSize = e.uiRcdFileSize;
        FormatTime(e.stRcdStartTime, info.szStartTime, sizeof info.szStartTime);
        FormatTime(e.stRcdEndTime, info.szEndTime, sizeof info.szEndTime);
        FormatTime(e.stLockStartTime, info.szLockStartTime, sizeof info.szLockStartTime);
        FormatTime(e.stLockEndTime, info.szLockEndTime, sizeof info.szLockEndTime);
        memcpy(info.szFileName, e.strRcdFilename, strnlen(e.strRcdFilename, sizeof e.strRcdFilename));
        info.iRowIndex = int32_t(e.iRowIndex);
        info.iTotals = reply->iTotals;
        if (callback) callback(&node, &info, user);
    }
    return 0;
}

int RequestRecordTimeQuery(CBMSSessionStack* stack, const NodeRecord& node, const RecordTimeQueryParam& query,
                           RecordTimeQueryCallback callback, void* user) {
    if (BadChannel(node)) return 10013;
    if (node.iNodeType != 101) {
        WriteSdkLog(2, AcpText("录像时间查询只能查一个通道，节点类型:") + std::to_string(node.iNodeType));
        return 10013;
    }
    QueryTimes t;
    if (!ReadQueryTime(query.szStartTime, sizeof query.szStartTime, &t.start) ||
        !ReadQueryTime(query.szEndTime, sizeof query.szEndTime, &t.end))
        return 10013;
    CQueryRecordInfoSession session;
    int rc = SendRecordQuery(session, stack, node, query.iDstPlatformID, node.iDeviceID, node.iChannelID,
                             query.iStorageType, query.iRelevantReason, t, query.iLocked, 0, -1, -1);
    if (rc != 0) return rc;
    const RecordQueryReply* reply = session.Reply();
    if (!reply) return 10011;
    for (size_t i = 0; i < reply->Count(); ++i) {
        const RecordQueryEntry& e = reply->entries[i];
        RecordTimeInfo info{};
        info.iStorageType = e.iStorageType;
        info.iRelevantReason = e.iRelevantReason;
        info.iLocked = e.iLocked;
        FormatTime(e.stRcdStartTime, info.szStartTime, sizeof info.szStartTime);
        FormatTime(e.stRcdEndTime, info.szEndTime, sizeof info.szEndTime);
        FormatTime(e.stLockStartTime, info.szLockStartTime, sizeof info.szLockStartTime);
        FormatTime(e.stLockEndTime, info.szLockEndTime, sizeof info.szLockEndTime);
        if (callback) callback(&node, &info, user);
    }
    return 0;
}

int RequestGetRecordURL(CBMSSessionStack* stack, const NodeRecord& node, const RecordURLParam& param,
                        char* url, int* urlLength) {
    if (BadChannel(node) || !url || !urlLength) return 10013;
    int operType = 0;
    std::string name;
    switch (param.iRequestType) {
        case 1:
        case 3:
        case 5:
            operType = param.iRequestType == 3 ? 1 : 0;
            name.assign(param.szFileName, FieldLength(param.szFileName, sizeof param.szFileName - 1));
            break;
        case 2:
        case 4:
        case 6:
            operType = param.iRequestType == 4 ? 3 : 2;
            name.assign(param.szStartTime, FieldLength(param.szStartTime, sizeof param.szStartTime));
            name += ',';
            name.append(param.szPlayTime, FieldLength(param.szPlayTime, sizeof param.szPlayTime));
            name += ',';
            name.append(param.szEndTime, FieldLength(param.szEndTime, sizeof param.szEndTime));
            break;
        default:
            return 10013;
    }
    CGetRecordURLSession session;
    RequestJson req;
    int rc = req.Begin(session, stack, uint32_t(param.iDstPlatformID), uint32_t(node.iDeviceID),
                       CMD_GET_RECORD_URL);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    if (!cJSON_AddNumberToObject(m, "iOperType", operType) || !cJSON_AddNumberToObject(m, "iVersion", 0) ||
        !cJSON_AddStringToObject(m, "strRcdFilename", name.c_str()) ||
        !AddNumbers(m, {{"iPlatformID", node.iPlatformID},
                        {"iDevID", node.iDeviceID},
                        {"iChnID", node.iChannelID},
                        {"iStorageType", param.iStorageType},
                        {"iRelevantReason", param.iRelevantReason}}))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_GET_RECORD_URL, nullptr, true);
    if (rc != 0) return rc;
    const size_t n = session.Url().size() + 1;
    if (n > size_t(*urlLength < 0 ? 0 : *urlLength)) {
        *urlLength = int(n);
        return 10037;
    }
    memcpy(url, session.Url().c_str(), n);
    return 0;
}

int QueryLocalRecordFiles(const NodeRecord& node, const RecordFileQueryParam& query,
                          RecordFileQueryCallback callback, void* user) {
    const std::string start(query.szStartTime, FieldLength(query.szStartTime, sizeof query.szStartTime));
    const std::string end(query.szEndTime, FieldLength(query.szEndTime, sizeof query.szEndTime));
    return VMSCLIENT::GetDBStorage()->QueryLocalRecords(
        node.iPlatformID, node.iDomainID, node.iDeviceID, node.iChannelID, query.iRelevantReason,
        start.c_str(), end.c_str(), query.iStartRowIndex, query.iWantedRcdNum,
        CallbackAs<VMSCLIENT::LocalRecordQueryCallback>(callback), user);
}
