#pragma once
// Administration: device control (811), forced logout (1012), users online (1014), cascade
// state (1027, 1030), storage servers and disks (924), and the notices sent without waiting
// (905, 1001, a caller's CommandID, 1046, 1063, 1113).
#include "FamilyRequest.h"
#include "PlatformInfoSession.h"
#include "ROZediv_SDK.h"

#include <string>
#include <vector>

class CBMSSessionStack;

class CControlDeviceSession : public CPlainReplySession {
public:
    CControlDeviceSession() : CPlainReplySession("设备控制会话", CMD_CONTROL_DEVICE + 1) {}
};

class CForceUserOfflineSession : public CPlainReplySession {
public:
    CForceUserOfflineSession() : CPlainReplySession("强制下线会话", CMD_FORCE_USER_OFFLINE + 1) {}
};

class CConfirmDataUpdateSession : public CNoticeSession {
public:
    CConfirmDataUpdateSession() : CNoticeSession("应用更新会话") {}
};

class CUpdateNoticeToBMSSession : public CNoticeSession {
public:
    CUpdateNoticeToBMSSession() : CNoticeSession("应用更新会话") {}
};

class CSendJsonMsgToBmsSession : public CNoticeSession {
public:
    CSendJsonMsgToBmsSession() : CNoticeSession("应用更新会话") {}
};

class CIncrementUpdateNotifySession : public CNoticeSession {
public:
    CIncrementUpdateNotifySession() : CNoticeSession("逐条应用更新会话") {}
};

class CNotifyCascadeDataChangeSession : public CNoticeSession {
public:
    CNotifyCascadeDataChangeSession() : CNoticeSession("通知级联信息更新会话") {}
};

class CLowDataSyncNoticeToBmsSession : public CNoticeSession {
public:
    CLowDataSyncNoticeToBmsSession() : CNoticeSession("下级数据同步应用更新通知会话") {}
};

class CGetUserOnlineStatusInfoSession : public ISession {
public:
    CGetUserOnlineStatusInfoSession() { m_name = "获取用户状态会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::vector<UserOnlineStatusInfo>& Users() const { return m_users; }

private:
    std::vector<UserOnlineStatusInfo> m_users;
};

class CGetCascadeDownBMSInfoSession : public CJsonTextReplySession {
public:
    CGetCascadeDownBMSInfoSession()
        : CJsonTextReplySession("获取级联下级BMS状态会话", CMD_GET_CASCADE_DOWN_BMS_INFO + 1, false) {}
};

class CConnectDownBMSInfoSession : public CJsonTextReplySession {
public:
    CConnectDownBMSInfoSession()
        : CJsonTextReplySession("获取级联下级连接状态会话", CMD_CONNECT_DOWN_BMS_INFO + 1, false, 15000) {}
};

// Keeps the whole reply text once "iOperResult" is 0; it is walked after the wait.
class CGetDiskOrSlaverInfoSession : public ISession {
public:
    CGetDiskOrSlaverInfoSession() { m_name = "获取硬盘存储信息会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::string& ReplyText() const { return m_reply; }

private:
    std::string m_reply;
};

// What the storage walk hands out: each slave, and each disk after its slave.
struct StorageVisitor {
    virtual ~StorageVisitor() = default;
    virtual void Slave(const SlaverInfo& slave) = 0;
    virtual void Disk(const DiskInfo& disk) = 0;
};
// Walks a 925 reply text: 0, or 10088 when its required keys are missing (nothing handed out).
int WalkStorageReply(const char* replyText, StorageVisitor& visitor);

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestControlDevice(CBMSSessionStack* stack, const NodeRecord& node, int operType, int enable);
int RequestConfirmDataUpdate(CBMSSessionStack* stack);
int RequestUpdateNoticeToBMS(CBMSSessionStack* stack, const char* platformId);
int RequestSendJsonMsgToBms(CBMSSessionStack* stack, int commandId, const char* json);
int RequestForceUserOffline(CBMSSessionStack* stack, const char* userName, const void* reserved);
int RequestGetUserOnlineStatusInfo(CBMSSessionStack* stack, UserOnlineStatusCallback callback, void* user);
int RequestGetCascadeDownBMSInfo(CBMSSessionStack* stack, JsonTextCallback callback, void* user);
int RequestConnectDownBMSInfo(CBMSSessionStack* stack, const char* downBmsInfo, JsonTextCallback callback,
                              void* user);
// Which of the three storage exports asks: what it hands out differs.
enum class StorageView { Disks, DisksRunning, Slaves };
int RequestStorageInfo(CBMSSessionStack* stack, StorageView view, void (*callback)(), void* user);
int RequestIncrementUpdateNotify(CBMSSessionStack* stack, const char* json);
int RequestNotifyCascadeDataChange(CBMSSessionStack* stack, const char* platformIds);
int RequestLowDataSyncNoticeToBms(CBMSSessionStack* stack, const char* platformIds);
