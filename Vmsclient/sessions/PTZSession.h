#pragma once
// PTZ commands (500), presets (510, 512, 514), cruises (503, 505), keep-watch (1099) and the
// push that reports another user's PTZ operation (501).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <vector>

class CBMSSessionStack;

// One cruise lent to the cruise callback.
struct CruiseInfo {
    int32_t iCruiseID;
    int32_t iCruiseInterval;
    int32_t iCruiseSpeed;
    int32_t iCruiseOnce;
    int32_t iEnable;
    int32_t iCruiseDefault;
    int32_t iTrackNum;
    int32_t iCruiseTrack[128];
    char szCruiseName[128];
};

typedef void (*PTZPresetFn)(int index, const char* name, int defaultPreset, void* user);
typedef void (*CruiseInfoFn)(const CruiseInfo* info, void* user);
typedef void (*PTZCtrlNotifyFn)(void* loginHandle, int result, NodeRecord node, void* user);

class CPTZControlSession : public CNoticeSession {
public:
    CPTZControlSession() : CNoticeSession("PTZ控制会话") {}
};

class CSetPTZPresetSession : public CPlainReplySession {
public:
    CSetPTZPresetSession() : CPlainReplySession("设置预置位会话", CMD_SET_PTZ_PRESET + 1) {}
};

class CSetDefaultPTZPresetSession : public CPlainReplySession {
public:
    CSetDefaultPTZPresetSession() : CPlainReplySession("设置默认预置位会话", CMD_SET_DEFAULT_PTZ_PRESET + 1) {}
};

class CCruiseCtrlSession : public CPlainReplySession {
public:
    CCruiseCtrlSession() : CPlainReplySession("巡航控制会话", CMD_CRUISE_CTRL + 1, 10000) {}
};

struct PresetEntry {
    int index = 0;
    int defaultPreset = 0;
    char name[128] = {};
};

class CGetPTZPresetSession : public ISession {
public:
    CGetPTZPresetSession() { m_name = "获取预置位会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::vector<PresetEntry>& Entries() const { return m_entries; }

private:
    std::vector<PresetEntry> m_entries;
};

class CGetCruiseSession : public ISession {
public:
    CGetCruiseSession() { m_name = "获取巡航信息会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::vector<CruiseInfo>& Cruises() const { return m_cruises; }

private:
    std::vector<CruiseInfo> m_cruises;
};

class CKeepWatchSession : public ISession {
public:
    CKeepWatchSession() { m_name = "云台看守会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    int Status() const { return m_status; }

private:
    int m_status = 0;
};

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestPTZControl(CBMSSessionStack* stack, const NodeRecord& node, int operationContent, int operationType,
                      int extraParam, const char* name);
int RequestSetPTZPreset(CBMSSessionStack* stack, const NodeRecord& node, int operationType, int index,
                        const char* name);
int RequestGetPTZPreset(CBMSSessionStack* stack, const NodeRecord& node, PTZPresetFn callback, void* user);
int RequestSetDefaultPTZPreset(CBMSSessionStack* stack, int presetIndex, const NodeRecord& node);
int RequestGetCruise(CBMSSessionStack* stack, const NodeRecord& node, CruiseInfoFn callback, void* user);
int RequestCruiseCtrl(CBMSSessionStack* stack, const CruiseCtrlRecord& record);
int RequestPTZKeepWatch(CBMSSessionStack* stack, const NodeRecord& node, int operationType, int* status);

// Push 501 of a login.
void HandlePTZControlPush(CBMSSessionStack* stack, const char* pushText, PTZCtrlNotifyFn callback, void* user);
void HandlePTZControlPush(CBMSSessionStack* stack, const char* pushText);
