#pragma once
// Alarm history pages (604), alarm reports (600) and their confirmation (606), and the alarm
// push (603).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <string>
#include <vector>

class CBMSSessionStack;

// One alarm of a history reply, as read from the reply array.
struct AlarmQueryEntry {
    int64_t iAlarmID;
    int32_t iAlarmStatus;
    int32_t iDeviceType;
    int32_t iAlarmType;
    int32_t iAlarmLevel;
    SdkDateTime stAlarmTime;
    int32_t iPlatformID;
    int32_t iDomainID;
    char szDomainName[128];
    int32_t iDeviceID;
    char szDeviceName[128];
    int32_t iChannelID;
    int32_t iChannelTypeID;
    char szChannelName[128];
    char szDescriKey[256];
    int32_t iAlarmRepeatNum;
    int32_t iAlarmShieldTime;
};

// Both history queries read their reply (605) the same way.
class CQueryAlarmInfoSession : public ISession {
public:
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    bool HasReply() const { return m_hasReply; }
    int AlarmNum() const { return m_alarmNum; }
    int PageIndex() const { return m_pageIndex; }
    int TotalAlarmNum() const { return m_totalAlarmNum; }
    const std::vector<AlarmQueryEntry>& Entries() const { return m_entries; }

private:
    bool m_hasReply = false;
    int m_alarmNum = 0;
    int m_pageIndex = 0;
    int m_totalAlarmNum = 0;
    std::vector<AlarmQueryEntry> m_entries;
};

class CQueryAlarmInfoByNodeSession : public CQueryAlarmInfoSession {
public:
    CQueryAlarmInfoByNodeSession() { m_name = "按节点告警查询会话"; }
};

class CQueryAlarmInfoByKeywordSession : public CQueryAlarmInfoSession {
public:
    CQueryAlarmInfoByKeywordSession() { m_name = "按关键告警查询会话"; }
};

// The reports are notices: sent without waiting, so no reply reaches them.
class CClientManualAlarmSession : public CNoticeSession {
public:
    CClientManualAlarmSession() : CNoticeSession("客户端手动报警会话") {}
};

class CMobileClientAlarmSession : public CNoticeSession {
public:
    CMobileClientAlarmSession() : CNoticeSession("手机客户端报警会话") {}
};

class CIntelligentVideoServerAlarmSession : public CNoticeSession {
public:
    CIntelligentVideoServerAlarmSession() : CNoticeSession("智能分析报警服务会话") {}
};

// The platform answers a confirmation under 609.
class CAlarmConfirmSession : public CPlainReplySession {
public:
    CAlarmConfirmSession() : CPlainReplySession("报警确认信息会话", 609) {}
};

// What an analysis server's alarm XML says.
struct IntelligentAlarm {
    std::string deviceChn;  // NodeId text of the alarm channel
    int platformId = 0, deviceId = 0, channelId = 0;
    int alarmType = 299;
    bool hasTime = false;
    SdkDateTime time{};
    std::string alarmId, ip, port;
};

// Reads the XML: 0; 39 for a malformed text or a missing level (logged); 10013 when
// "device_chn" is not a channel NodeId of node type 101.
int ParseIntelligentAlarmXml(const char* xml, IntelligentAlarm* out);
// The picture URL sent as the alarm's description.
std::string IntelligentAlarmPictureUrl(const IntelligentAlarm& alarm, const std::string& serverAddress);

// Hands the page that a session read to the callback: 0, or 10011 without a stored reply.
int DeliverAlarmQuery(const CQueryAlarmInfoSession& session, AlarmInfoQueryCallback callback, void* user);

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestQueryAlarmInfoByNode(CBMSSessionStack* stack, const NodeRecord& node, const AlarmNodeQuery& query,
                                AlarmInfoQueryCallback callback, void* user);
int RequestQueryAlarmInfoByKeyword(CBMSSessionStack* stack, const AlarmKeywordQuery& query,
                                   AlarmInfoQueryCallback callback, void* user);
int RequestClientManualAlarm(CBMSSessionStack* stack, const NodeRecord& node, const char* alarmTime,
                             const char* description);
int RequestMobileClientAlarm(CBMSSessionStack* stack, int platformId, int deviceId, int alarmType,
                             const char* alarmTime, const char* description);
int RequestIntelligentVideoServerAlarm(CBMSSessionStack* stack, const char* xml);
int RequestAlarmConfirm(CBMSSessionStack* stack, int count, const int64_t* alarmIds, const int32_t* statuses);

// Push 603 of a login.
void HandleAlarmPush(CBMSSessionStack* stack, const char* pushText, AlarmEventNotifyCallback callback,
                     void* user);
void HandleAlarmPush(CBMSSessionStack* stack, const char* pushText);
