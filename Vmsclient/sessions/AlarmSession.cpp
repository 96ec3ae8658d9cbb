/*
 * Sends alarm reports, queries stored alarms and confirms them, and passes pushed alarms on to the
 * registered callback. Reports go through SendReport without waiting, while queries and
 * confirmations wait for their reply. A query first checks its times, then sends;
 * CQueryAlarmInfoSession::ParseReply fills the session and DeliverAlarmQuery turns it into one
 * callback per entry. Pushes take the other way: a static registration ties the push command to
 * HandleAlarmPush, which reads the callback from its slot and hands over records built from the
 * JSON.
 */
#include "AlarmSession.h"

#include "BMSSessionStack.h"
#include "ExportFrame.h"
#include "PushHandlers.h"
#include "SdkLog.h"
#include "SdkUtil.h"

#include "ZVXmlNesting.h"

#include <tinyxml.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// An alarm is three levels deep; anything near this is not one.
constexpr int kMaxAlarmXmlDepth = 256;
// How much of a refused XML text reaches the log.
constexpr size_t kLoggedXmlBytes = 512;

// The wire form of a date-time; the milliseconds are never sent.
bool AddDateTime(cJSON* parent, const char* key, const SdkDateTime& t) {
    cJSON* o = cJSON_AddObjectToObject(parent, key);
    return o && AddNumbers(o, {{"iYear", t.wYear},
                               {"iMonth", t.wMonth},
                               {"iDay", t.wDay},
                               {"iHour", t.wHour},
                               {"iMinute", t.wMinute},
                               {"iSecond", t.wSecond},
                               {"iMilliSecond", 0}});
}

SdkDateTime ReadDateTime(const cJSON* o) {
    SdkDateTime t{};
    t.wYear = int16_t(JsonIntOr0(o, "iYear"));
    t.wMonth = int16_t(JsonIntOr0(o, "iMonth"));
    t.wDay = int16_t(JsonIntOr0(o, "iDay"));
    t.wHour = int16_t(JsonIntOr0(o, "iHour"));
    t.wMinute = int16_t(JsonIntOr0(o, "iMinute"));
    t.wSecond = int16_t(JsonIntOr0(o, "iSecond"));
    t.iMilliSecond = JsonIntOr0(o, "iMilliSecond");
    return t;
}

bool ReadQueryTimes(const char* start, size_t startSize, const char* end, size_t endSize, SdkDateTime* from,
                    SdkDateTime* to, const char* who) {
    // When the start is unreadable the end is not tried, so from and to mean nothing after false.
    // The sizes go along because both texts are fixed-size fields of the caller's struct.
    if (ParseDateTime(FieldText(start, startSize).c_str(), from) &&
        ParseDateTime(FieldText(end, endSize).c_str(), to))
        return true;
    WriteSdkLog(4, std::string(who) + ": start or end time not readable");
    return false;
}

// The report item of every alarm report: "iAlarmNum" 1, the reporter kind and one alarm.
struct ReportSource {
    // Filled by position in the callers, and all seven are int, so a changed order would still
    // compile and send wrong ids. The list {109, platform, device, channel, 101, 10, 1} puts 101
    // in channelTypeId, 10 in alarmType and 1 in levelType.
    int deviceType, platformId, deviceId, channelId, channelTypeId, alarmType, levelType;
};

int AddReport(cJSON* message, int clientType, const ReportSource& s, const SdkDateTime* time,
              const std::string& text) {
    if (!AddNumbers(message, {{"iAlarmNum", 1}, {"iClientType", clientType}})) return 10089;
    cJSON* items = cJSON_AddArrayToObject(message, "stAlarmItem");
    cJSON* item = cJSON_CreateObject();
    // Until cJSON_AddItemToArray succeeds, item belongs to no tree and has to be deleted here;
    // cJSON_Delete accepts null. From then on message owns it, which is why the later returns
    // delete nothing.
    if (!items || !item || !cJSON_AddItemToArray(items, item)) {
        cJSON_Delete(item);
        return 10089;
    }
    cJSON* src = cJSON_AddObjectToObject(item, "stAlarmSourceItem");
    if (!src || !AddNumbers(src, {{"iDeviceType", s.deviceType},
                                  {"iPlatformID", s.platformId},
                                  {"iDeviceID", s.deviceId},
                                  {"iChannelID", s.channelId},
                                  {"iChannelTypeID", s.channelTypeId},
                                  {"iAlarmType", s.alarmType},
                                  {"iAlarmLevelType", s.levelType},
                                  {"iReserve", 1}}))
        return 10089;
    // A null time leaves stDateTime out of the item instead of sending zeros.
    if (time && !AddDateTime(item, "stDateTime", *time)) return 10089;
    if (!cJSON_AddStringToObject(item, "szAlarmDecri", text.c_str())) return 10089;
    return 0;
}

int SendReport(ISession& session, CBMSSessionStack* stack, uint32_t dstPlatformId, uint32_t dstId,
               int clientType, const ReportSource& source, const SdkDateTime* time, const std::string& text) {
    RequestJson req;
    int rc = req.Begin(session, stack, dstPlatformId, dstId, CMD_REPORT_ALARM);
    if (rc == 0) rc = req.AddMessage();
    if (rc == 0) rc = AddReport(req.message(), clientType, source, time, text);
    if (rc != 0) return rc;
    // The last argument is false: the call does not wait for a reply, so 0 says nothing about what
    // the platform did with the report.
    return SendRequest(session, stack, req, CMD_REPORT_ALARM, nullptr, false);
}

// An attribute's text, empty when absent.
std::string Attr(const TiXmlElement* e, const char* name) {
    // Absent and empty look the same in the result; where that matters, as with algorithm_type,
    // the caller asks Attribute itself. A null element is allowed, which lets the XML reader go on
    // without an alarm element.
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? v : "";
}

void LogXmlFailure(const char* reason) {
    WriteSdkLog(4, AcpText(reason));
}

}  // namespace

// ---- 605 ----------------------------------------------------------------------------------------

int CQueryAlarmInfoSession::ParseReply(int, int commandId, const char* replyText) {
    std::unique_ptr<cJSON, JsonDeleter> root;
    cJSON* message = nullptr;
    int ret = 0;
    // No member is written before the checks pass and the array has been read; m_hasReply is set
    // near the end, and DeliverAlarmQuery relies on it to tell a parsed reply from none.
    if (!BeginReply(commandId, CMD_QUERY_ALARM_INFO + 1, replyText, root, message, &ret)) return ret;
    cJSON *list = nullptr, *num = nullptr, *page = nullptr, *total = nullptr;
    if (!GetJsonItem("stCmdAlarmQueryContent", message, &list) || !GetJsonItem("iAlarmNum", message, &num) ||
        !GetJsonItem("iPageIndex", message, &page) || !GetJsonItem("iTotalAlarmNum", message, &total))
        return 10088;
    // GetJsonItem shows only that the keys exist; the loop walks list->child and the counts read
    // valueint, so both need the right type.
    if (!cJSON_IsArray(list) || !cJSON_IsNumber(num) || !cJSON_IsNumber(page) || !cJSON_IsNumber(total)) {
        WriteSdkLog(4, "QueryAlarmInfo: reply keys of the wrong type");
        return 10088;
    }
    // Running out of memory comes back as 10011 instead of an exception leaving ParseReply; the
    // entries are built aside, so m_entries is still the old list then.
    try {
        std::vector<AlarmQueryEntry> entries;
        entries.reserve(size_t(cJSON_GetArraySize(list)));
        for (const cJSON* e = list->child; e; e = e->next) {
            // Keys missing from an element leave their field 0 or empty.
            AlarmQueryEntry a{};
            a.iAlarmID = int64_t(JsonIntOr0(e, "iAlarmID"));
            a.iAlarmStatus = JsonIntOr0(e, "iAlarmStatus");
            a.iDeviceType = JsonIntOr0(e, "iDeviceType");
            a.iAlarmType = JsonIntOr0(e, "iAlarmType");
            a.iAlarmLevel = JsonIntOr0(e, "iAlarmLevel");
            a.stAlarmTime = ReadDateTime(JsonObjectItem(e, "stAlarmTime"));
            a.iPlatformID = JsonIntOr0(e, "iPlatformID");
            a.iDomainID = JsonIntOr0(e, "iDomainID");
            CopyJsonText(a.szDomainName, sizeof a.szDomainName, JsonObjectItem(e, "szDomainName"));
            a.iDeviceID = JsonIntOr0(e, "iDeviceID");
            CopyJsonText(a.szDeviceName, sizeof a.szDeviceName, JsonObjectItem(e, "szDeviceName"));
            a.iChannelID = JsonIntOr0(e, "iChannelID");
            a.iChannelTypeID = JsonIntOr0(e, "iChannelTypeID");
            // The platform spells the channel name's key this way.
            CopyJsonText(a.szChannelName, sizeof a.szChannelName, JsonObjectItem(e, "szChannemName"));
            CopyJsonText(a.szDescriKey, sizeof a.szDescriKey, JsonObjectItem(e, "szDescriKey"));
            a.iAlarmRepeatNum = JsonIntOr0(e, "iAlarmRepeatNum");
            a.iAlarmShieldTime = JsonIntOr0(e, "iAlarmShieldTime");
            entries.push_back(a);
        }
        m_entries.swap(entries);
    } catch (const std::bad_alloc&) {
        return 10011;
    }
    m_alarmNum = num->valueint;
    m_pageIndex = page->valueint;
    m_totalAlarmNum = total->valueint;
    m_hasReply = true;
    m_resultCode = 0;
    return 0;
}

int DeliverAlarmQuery(const CQueryAlarmInfoSession& session, AlarmInfoQueryCallback callback, void* user) {
    if (!session.HasReply()) return 10011;
    const auto& entries = session.Entries();
    // A count above the array delivers what the array holds.
    const int count = BoundedCount(session.AlarmNum(), int(entries.size()));
    // Logged when the count was cut: iAlarmNum 5 with three entries delivers three and logs, while
    // 2 with three entries delivers two silently.
    if (count != session.AlarmNum())
        WriteSdkLog(4, "QueryAlarmInfo: iAlarmNum " + std::to_string(session.AlarmNum()) + ", array holds " +
                           std::to_string(entries.size()));
    for (int i = 0; i < count; ++i) {
        const AlarmQueryEntry& a = entries[size_t(i)];
        NodeRecord node{};
        // Only device type 109 gets a node; for others it stays all zero and the platform and
        // device ids are not passed on. Channel -1 becomes channel 0 with node type 100, while
        // channel 4 of type 101 stays 4 and 101.
        if (a.iDeviceType == 109) {
            node.iPlatformID = a.iPlatformID;
            node.iDeviceID = a.iDeviceID;
            node.iChannelID = a.iChannelID == -1 ? 0 : a.iChannelID;
            node.iNodeType = a.iChannelID == -1 ? 100 : a.iChannelTypeID;
        }
        AlarmQueryItem item{};
        item.iAlarmID = a.iAlarmID;
        item.iDomainID = a.iDomainID;
        item.iAlarmRepeatNum = a.iAlarmRepeatNum;
        item.iAlarmShieldTime = a.iAlarmShieldTime;
        item.iAlarmType = a.iAlarmType;
        item.iAlarmLevel = a.iAlarmLevel;
        item.iDeviceType = a.iDeviceType;
        item.iAlarmStatus = a.iAlarmStatus;
        FormatTimeMs(&a.stAlarmTime, item.szAlarmTime, sizeof item.szAlarmTime);
        snprintf(item.szDomainName, sizeof item.szDomainName, "%s", a.szDomainName);
        snprintf(item.szDeviceName, sizeof item.szDeviceName, "%s", a.szDeviceName);
        snprintf(item.szChannelName, sizeof item.szChannelName, "%s", a.szChannelName);
        snprintf(item.szDescriKey, sizeof item.szDescriKey, "%.127s", a.szDescriKey);
        // The page index and the total are repeated in each item, because the callback has no
        // other parameter for them; a page without entries therefore reports no total.
        item.iPageIndex = session.PageIndex();
        item.iTotalAlarmNum = session.TotalAlarmNum();
        // node and item are locals of this pass, so the callback must copy what it keeps. If
        // callback or user is null nothing is handed out, yet the function still returns 0.
        if (callback && user) callback(&node, &item, user);
    }
    return 0;
}

// ---- 604 ----------------------------------------------------------------------------------------

int RequestQueryAlarmInfoByNode(CBMSSessionStack* stack, const NodeRecord& node, const AlarmNodeQuery& q,
                                AlarmInfoQueryCallback callback, void* user) {
    SdkDateTime from{}, to{};
    if (!ReadQueryTimes(q.szStartTime, sizeof q.szStartTime, q.szEndTime, sizeof q.szEndTime, &from, &to,
                        "ROZediv_SDK_QueryAlarmInfoByNode"))
        return 10013;
    CQueryAlarmInfoByNodeSession session;
    RequestJson req;
    // The login's platform id serves as both destination ids. A null stack gives 0 here, and the
    // code below reads stack again only after Begin has returned 0.
    const uint32_t platform = stack ? stack->GetPlatformId() : 0;
    int rc = req.Begin(session, stack, platform, platform, CMD_QUERY_ALARM_INFO);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    int channelType = -1;
    // The type is sent only for a node that names a channel: channel 4 with type 102 sends 102,
    // while type 100 or channel -1 sends -1.
    if (node.iChannelID != -1 && node.iNodeType >= 101 && node.iNodeType <= 103) channelType = node.iNodeType;
    // Carries the same keys as the keyword query, with iQueryType 0 here. A negative domain id
    // goes out as -1, so -7 and -1 ask the same; 0 is kept.
    if (!AddNumbers(m, {{"iAlarmLevel", q.iAlarmLevel},
                        {"iAlarmSourceType", q.iAlarmSourceType},
                        {"iAlarmType", q.iAlarmType},
                        {"iPageIndex", q.iPageIndex},
                        {"iPageSize", q.iPageSize},
                        {"iAlarmStatus", q.iAlarmStatus}}) ||
        !cJSON_AddStringToObject(m, "szUserName", stack->GetUser().c_str()) ||
        !AddDateTime(m, "TimeStart", from) || !AddDateTime(m, "TimeEnd", to) ||
        !AddNumbers(m, {{"iQueryType", 0},
                        {"iPlatformID", node.iPlatformID},
                        {"iDomainID", node.iDomainID < 0 ? -1 : node.iDomainID},
                        {"iDeviceID", node.iDeviceID},
                        {"iChannelID", node.iChannelID},
                        {"iChannelTypeID", channelType}}) ||
        !cJSON_AddStringToObject(m, "szKeyName", "") || !cJSON_AddStringToObject(m, "szDescriKey", ""))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_QUERY_ALARM_INFO, nullptr, true);
    if (rc != 0) return rc;
    return DeliverAlarmQuery(session, callback, user);
}

int RequestQueryAlarmInfoByKeyword(CBMSSessionStack* stack, const AlarmKeywordQuery& q,
                                   AlarmInfoQueryCallback callback, void* user) {
    SdkDateTime from{}, to{};
    if (!ReadQueryTimes(q.szStartTime, sizeof q.szStartTime, q.szEndTime, sizeof q.szEndTime, &from, &to,
                        "ROZediv_SDK_QueryAlarmInfoByKeyword"))
        return 10013;
    // A length equal to the field size means no terminator was found. The key words are passed on
    // below as C strings, so such a field would be read past its end: 127 bytes are accepted, 128
    // refused.
    if (FieldLength(q.szKeyName, sizeof q.szKeyName) >= sizeof q.szKeyName ||
        FieldLength(q.szDescriKey, sizeof q.szDescriKey) >= sizeof q.szDescriKey) {
        WriteSdkLog(4, "ROZediv_SDK_QueryAlarmInfoByKeyword: key word of 128 bytes or more");
        return 10013;
    }
    CQueryAlarmInfoByKeywordSession session;
    RequestJson req;
    const uint32_t platform = stack ? stack->GetPlatformId() : 0;
    int rc = req.Begin(session, stack, platform, platform, CMD_QUERY_ALARM_INFO);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    // The node type picks iQueryType: 100 gives 3, 101 to 103 give 4, so 102 gives 4, and anything
    // else keeps 1.
    int queryType = 1;
    if (q.iNodeType == 100)
        queryType = 3;
    else if (q.iNodeType >= 101 && q.iNodeType <= 103)
        queryType = 4;
    if (!cJSON_AddStringToObject(m, "szUserName", stack->GetUser().c_str()) ||
        !AddNumbers(m, {{"iPageIndex", q.iPageIndex},
                        {"iPageSize", q.iPageSize},
                        {"iQueryType", queryType},
                        {"iAlarmStatus", q.iAlarmStatus},
                        {"iAlarmType", q.iAlarmType},
                        {"iAlarmSourceType", q.iAlarmSourceType},
                        {"iAlarmLevel", q.iAlarmLevel}}) ||
        !AddDateTime(m, "TimeStart", from) || !AddDateTime(m, "TimeEnd", to) ||
        !AddNumbers(m, {{"iPlatformID", -1},
                        {"iDomainID", -1},
                        {"iDeviceID", -1},
                        {"iChannelID", -1},
                        {"iChannelTypeID", -1}}) ||
        !cJSON_AddStringToObject(m, "szKeyName", q.szKeyName) ||
        !cJSON_AddStringToObject(m, "szDescriKey", q.szDescriKey))
        return 10089;
    rc = SendRequest(session, stack, req, CMD_QUERY_ALARM_INFO, nullptr, true);
    if (rc != 0) return rc;
    return DeliverAlarmQuery(session, callback, user);
}

// ---- 600 ----------------------------------------------------------------------------------------

int RequestClientManualAlarm(CBMSSessionStack* stack, const NodeRecord& node, const char* alarmTime,
                             const char* description) {
    SdkDateTime t{};
    if (!alarmTime || !description || node.iDeviceID == 0) return 10013;
    if (!ParseDateTime(alarmTime, &t)) {
        WriteSdkLog(4, std::string("ROZediv_SDK_ClientManualAlarm: time not readable: ") + alarmTime);
        return 10013;
    }
    CClientManualAlarmSession session;
    // 107 is the client type, and 109 the device type of the source. Channel type 101, alarm type
    // 10 and level 1 are fixed for a manual alarm; only the node's ids, the time and the text
    // vary.
    return SendReport(session, stack, uint32_t(node.iPlatformID), uint32_t(node.iDeviceID), 107,
                      {109, node.iPlatformID, node.iDeviceID, node.iChannelID, 101, 10, 1}, &t, description);
}

int RequestMobileClientAlarm(CBMSSessionStack* stack, int platformId, int deviceId, int alarmType,
                             const char* alarmTime, const char* description) {
    SdkDateTime t{};
    if (!alarmTime || !description) return 10013;
    if (!ParseDateTime(alarmTime, &t)) {
        WriteSdkLog(4, std::string("ROZediv_SDK_MobileClientAlarm: time not readable: ") + alarmTime);
        return 10013;
    }
    CMobileClientAlarmSession session;
    return SendReport(session, stack, 0, 0, 111, {111, platformId, deviceId, -1, -1, alarmType, 1}, &t,
                      description);
}

int ParseIntelligentAlarmXml(const char* xml, IntelligentAlarm* out) {
    // 10013 means a null argument or a device_chn that is not a channel, 39 an XML text that
    // cannot be used. out may be partly filled on failure, so read it only after 0.
    if (!xml || !out) return 10013;
    // The parser recurses per element: a text nested deeper than any alarm is refused unparsed.
    TiXmlDocument doc;
    bool parsed = ZVXmlNestingWithin(xml, kMaxAlarmXmlDepth);
    if (parsed) {
        doc.Parse(xml, nullptr, TIXML_ENCODING_LEGACY);
        parsed = !doc.Error();
    }
    if (!parsed) {
        WriteSdkLog(4, AcpText("解析智能告警xml参数失败, 参数为 : ") + LogPrefix(xml, kLoggedXmlBytes));
        return 39;
    }
    // The expected shape is a root, its first child operation with command alarm, and that
    // element's first child, whose attributes hold the alarm. The names of the root and of the
    // innermost element are not checked, and later siblings are ignored.
    const TiXmlElement* top = doc.RootElement();
    if (!top) {
        LogXmlFailure("解析智能告警xml参数失败，第一级节点为空");
        return 39;
    }
    const TiXmlElement* operation = top->FirstChildElement();
    if (!operation) {
        LogXmlFailure("解析智能告警xml参数失败，第二级节点为空");
        return 39;
    }
    const TiXmlElement* alarm = nullptr;
    // Another operation or command is not refused here: alarm stays null, and the empty device_chn
    // goes on to the channel check at the end.
    if (operation->ValueStr() == "operation" && Attr(operation, "command") == "alarm") {
        alarm = operation->FirstChildElement();
        if (!alarm) {
            LogXmlFailure("解析智能告警xml参数失败，第三级节点为空");
            return 39;
        }
    }
    // Without an alarm element nothing is taken and "device_chn" stays empty.
    out->deviceChn = Attr(alarm, "device_chn");
    const std::string algorithm = Attr(alarm, "algorithm_type");
    // Without the attribute, alarmType keeps the value it already had in out.
    if (alarm && alarm->Attribute("algorithm_type")) {
        // Out-of-range numbers are held at the ends of int, so the + 100 cannot overflow.
        long long v = strtoll(algorithm.c_str(), nullptr, 10);
        if (v > INT32_MAX - 100) v = INT32_MAX - 100;
        if (v < INT32_MIN) v = INT32_MIN;
        out->alarmType = int(v) + 100;
    }
    out->hasTime = alarm && alarm->Attribute("alarm_time") &&
                   ParseDateTime(alarm->Attribute("alarm_time"), &out->time) != 0;
    if (!out->hasTime) out->time = SdkDateTime{};
    out->alarmId = Attr(alarm, "alarm_id");
    out->ip = Attr(alarm, "ivs_alarm_ip");
    out->port = Attr(alarm, "ivs_alarm_port");
    int platform = 0, domain = 0, device = 0, channel = 0, nodeType = 0;
    // nodeType has to be 101, so a node of type 100 is refused as well as an unreadable id. The
    // parsed domain is not stored, and platformId, deviceId and channelId are written only once
    // this check has passed.
    if (!ParseNodeId(out->deviceChn.c_str(), &platform, &domain, &device, &channel, &nodeType) ||
        nodeType != 101) {
        WriteSdkLog(
            4, "ROZediv_SDK_IntelligentVideoServerAlarm: device_chn is not a channel: " + out->deviceChn);
        return 10013;
    }
    out->platformId = platform;
    out->deviceId = device;
    out->channelId = channel;
    return 0;
}

std::string IntelligentAlarmPictureUrl(const IntelligentAlarm& a, const std::string& serverAddress) {
    char date[64];
    // An unreadable alarm time gives a zero date rather than blanks inside the URL.
    if (a.hasTime)
        snprintf(date, sizeof date, "%4d-%02d-%02d", a.time.wYear, a.time.wMonth, a.time.wDay);
    else
        snprintf(date, sizeof date, "0000-00-00");
    // The path is made of the alarm's date, the server address, device_chn and alarm_id in this
    // order; month 3 and day 7 are padded to 03 and 07. Host and port come from the XML, not from
    // the login.
    return "http://" + a.ip + ":" + a.port + "/" + date + "/" + serverAddress + "/" + a.deviceChn + "/" +
           a.alarmId + ".jpg";
}

int RequestIntelligentVideoServerAlarm(CBMSSessionStack* stack, const char* xml) {
    if (!xml || !stack) return 10013;
    IntelligentAlarm a;
    int rc = ParseIntelligentAlarmXml(xml, &a);
    if (rc != 0) return rc;
    CIntelligentVideoServerAlarmSession session;
    // The picture URL goes out as the alarm's description. Without a readable time the item has no
    // stDateTime, though the URL still carries the zero date.
    return SendReport(session, stack, uint32_t(a.platformId), uint32_t(a.deviceId), 109,
                      {109, a.platformId, a.deviceId, a.channelId, 101, a.alarmType, 2},
                      a.hasTime ? &a.time : nullptr, IntelligentAlarmPictureUrl(a, stack->GetAddress()));
}

// ---- 606 ----------------------------------------------------------------------------------------

int RequestAlarmConfirm(CBMSSessionStack* stack, int count, const int64_t* alarmIds,
                        const int32_t* statuses) {
    if (count <= 0) return 10013;
    // The lists are read for count entries: a missing one would be read from nowhere.
    if (!alarmIds || !statuses) {
        WriteSdkLog(4, "ROZediv_SDK_AlarmConfirm: count without its lists");
        return 10013;
    }
    CAlarmConfirmSession session;
    RequestJson req;
    const uint32_t platform = stack ? stack->GetPlatformId() : 0;
    int rc = req.Begin(session, stack, platform, platform, CMD_ALARM_CONFIRM);
    if (rc == 0) rc = req.AddMessage();
    if (rc != 0) return rc;
    cJSON* m = req.message();
    cJSON* items = nullptr;
    if (!cJSON_AddNumberToObject(m, "iNum", count) ||
        !(items = cJSON_AddArrayToObject(m, "stAlarmConfirmItem")))
        return 10089;
    for (int i = 0; i < count; ++i) {
        cJSON* item = cJSON_CreateObject();
        if (!item || !cJSON_AddItemToArray(items, item)) {
            cJSON_Delete(item);
            return 10089;
        }
        // Written as digits: a double would lose the low bits of large ids.
        char id[32];
        // 9007199254740993, which is 2^53 + 1, would turn into 9007199254740992 as a double. The
        // longest int64_t takes 20 characters, so 32 bytes leave room.
        snprintf(id, sizeof id, "%" PRId64, alarmIds[i]);
        // Raw text is printed without quotes, so the id still arrives as a JSON number.
        if (!cJSON_AddRawToObject(item, "iAlarmID", id) ||
            !cJSON_AddNumberToObject(item, "iAlarmStatus", statuses[i]))
            return 10089;
    }
    return SendRequest(session, stack, req, CMD_ALARM_CONFIRM, nullptr, true);
}

// ---- 603 ----------------------------------------------------------------------------------------

void HandleAlarmPush(CBMSSessionStack* stack, const char* pushText, AlarmEventNotifyCallback callback,
                     void* user) {
    if (!pushText) return;
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(pushText));
    const cJSON* m = root ? JsonObjectItem(root.get(), "Message") : nullptr;
    if (!cJSON_IsObject(m)) return;
    // Keys missing from the push read as 0 or empty.
    const int64_t alarmId = int64_t(JsonIntOr0(m, "iAlarmID"));
    const cJSON* src = JsonObjectItem(m, "stAlarmSourceItem");
    const int deviceType = JsonIntOr0(src, "iDeviceType");
    const int platform = JsonIntOr0(src, "iPlatformID");
    const int device = JsonIntOr0(src, "iDeviceID");
    const int channel = JsonIntOr0(src, "iChannelID");
    const int channelType = JsonIntOr0(src, "iChannelTypeID");

    AlarmPushRecord rec{};
    NodeRecord source{};
    // The source comes in three forms. Platform 2, device 15, channel 3 of type 101 gives
    // 2_#_15_3_101; without a channel it gives 2_#_15_#_100; a device type other than 109 gives
    // only 15. A -1 in either channel or channel type is enough for the second form.
    if (deviceType == 109 && channel != -1 && channelType != -1) {
        source = {platform, 0, device, channel, channelType};
        snprintf(rec.szSourceNode, sizeof rec.szSourceNode, "%d_#_%d_%d_%d", platform, device, channel,
                 channelType);
    } else if (deviceType == 109) {
        source = {platform, 0, device, 0, 100};
        snprintf(rec.szSourceNode, sizeof rec.szSourceNode, "%d_#_%d_#_%d", platform, device, 100);
    } else {
        source = {0, 0, device, 0, 0};
        snprintf(rec.szSourceNode, sizeof rec.szSourceNode, "%d", device);
    }
    // An id of 0, which a missing iAlarmID also gives, is logged and dropped before the callback.
    if (alarmId == 0) {
        WriteSdkLog(2, AcpText("现在没有报警停止的消息，不作处理，直接返回"));
        return;
    }
    NodeRecord linked{};
    const cJSON* event = JsonObjectItem(m, "stLinkageEvent");
    // Only event type 1 fills linked; otherwise it stays zero, iLinkageKind is 0 and iLinkageMark
    // is -1, which is how the receiver can tell that no linked node is given.
    if (JsonIntOr0(event, "iLinkageEventType") == 1) {
        const cJSON* param = JsonObjectItem(event, "szLinkageParam");
        // Only the low 16 bits count: 1 gives kind 2, while 0 and 65536 give kind 1.
        rec.iLinkageKind = (JsonIntOr0(param, "iUsedLocalRecord") & 0xFFFF) != 0 ? 2 : 1;
        linked = {JsonIntOr0(param, "iPlatformID"), 0, JsonIntOr0(param, "iDeviceID"),
                  JsonIntOr0(param, "iChannelID"), 101};
        snprintf(rec.szLinkageNode, sizeof rec.szLinkageNode, "%d_#_%d_%d_%d", linked.iPlatformID,
                 linked.iDeviceID, linked.iChannelID, 101);
        rec.iLinkageMark = 0;
    } else {
        rec.iLinkageKind = 0;
        rec.iLinkageMark = -1;
    }
    const SdkDateTime time = ReadDateTime(JsonObjectItem(m, "stDateTime"));
    FormatTimeMs(&time, rec.szAlarmTime, sizeof rec.szAlarmTime);
    rec.iAlarmID = alarmId;
    rec.iDeviceType = deviceType;
    rec.iAlarmType = JsonIntOr0(src, "iAlarmType");
    rec.iAlarmLevelType = JsonIntOr0(src, "iAlarmLevelType");
    CopyJsonText(rec.szInfo, sizeof rec.szInfo,
                 JsonObjectItem(JsonObjectItem(m, "stLinkagExInfo"), "szInfo"));
    // The records are locals and the JSON tree is freed on return, so the pointers are good only
    // during the callback. stack is handed on as it came.
    if (callback) callback(stack, &source, &linked, &rec, user);
}

void HandleAlarmPush(CBMSSessionStack* stack, const char* pushText) {
    const auto slot = ReadNotifySlot(GetPushCallbacks().alarmEvent, 0);
    HandleAlarmPush(stack, pushText, slot.callback, slot.user);
}

namespace {
// The login's push dispatch finds these in its table.
const PushHandlerRegistration kAlarmPush(CMD_PUSH_ALARM, [](CBMSSessionStack* stack, const char* text) {
    // The call with two arguments picks the overload above, which looks up the callback at push
    // time; a callback registered after this object was built is therefore still found.
    HandleAlarmPush(stack, text);
});
}  // namespace
