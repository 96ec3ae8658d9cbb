/*
 * Declares the sessions that recognise and parse the replies about a user's stored data, and the
 * Request functions that drive them. Saves and edits use sessions that only name themselves and
 * their reply command, while fetches use sessions that keep data for the caller to read after the
 * exchange. Two of the fetches share one parser and differ in the keys they pass to it. A session
 * serves one request: it is created, sent, read and dropped inside the Request function.
 */
#pragma once
// Per-user data kept on the platform: last views (800, 802), logical groups (813, 815), group
// tours (806, 804), layouts (1042, 1044), polling definitions (1081) and hot-spot statistics
// (1025).
#include "FamilyRequest.h"
#include "PlatformInfoSession.h"
#include "ROZediv_SDK.h"

#include <string>
#include <vector>

class CBMSSessionStack;

class CSaveLastPlayInfoSession : public CPlainReplySession {
public:
    CSaveLastPlayInfoSession() : CPlainReplySession("保存最后视频会话", CMD_SAVE_LAST_PLAY_INFO + 1) {}
};

class CSaveLogicGroupInfoSession : public CPlainReplySession {
public:
    CSaveLogicGroupInfoSession() : CPlainReplySession("保存分组会话", CMD_SAVE_LOGIC_GROUP_INFO + 1) {}
};

class CSaveGroupCircleInfoSession : public CPlainReplySession {
public:
    CSaveGroupCircleInfoSession() : CPlainReplySession("保存分组轮询会话", CMD_SAVE_GROUP_CIRCLE_INFO + 1) {}
};

class CLayOutOperSession : public CPlainReplySession {
public:
    CLayOutOperSession() : CPlainReplySession("布局操作会话", CMD_OPER_LAYOUT + 1) {}
};

class CPollingOperInfoSession : public CPlainReplySession {
public:
    CPollingOperInfoSession() : CPlainReplySession("轮询操作会话", CMD_POLLING_OPER + 1) {}
};

// One saved view: which channel was shown in which window. The parser fills the fields from
// "iPlatformID", "iDevID", "iChnID" and "iWindowID".
struct LastPlayEntry {
    int platformId = 0;
    int deviceId = 0;
    int channelId = 0;
    int windowId = 0;
};

class CGetLastPlayInfoSession : public ISession {
public:
    CGetLastPlayInfoSession() { m_name = "获取保存最后浏览通道信息会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // Refers to the session's own vector, so it must be read before the session goes out of scope.
    const std::vector<LastPlayEntry>& Entries() const { return m_entries; }

private:
    std::vector<LastPlayEntry> m_entries;
};

// Reads the stored texts of a reply under textKeys (each required), in order.
class CStoredTextsSession : public ISession {
public:
    CStoredTextsSession(const char* name, int replyCommandId, std::vector<const char*> textKeys);
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // True once a reply has supplied a text for each key. Before that m_texts is empty, so a
    // one-key session compares 0 with 1. An empty key list would make this true from the start.
    bool HasData() const { return m_texts.size() == m_keys.size(); }
    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    int m_replyCommandId;
    // Holds bare pointers, not copies, so the key strings must outlive the session. The subclasses
    // here pass string literals.
    std::vector<const char*> m_keys;
    std::vector<std::string> m_texts;
};

class CGetLogicGroupInfoSession : public CStoredTextsSession {
public:
    CGetLogicGroupInfoSession()
        : CStoredTextsSession("获取分组轮询会话", CMD_GET_LOGIC_GROUP_INFO + 1, {"szLogicGroup"}) {}
};

// Expects the reply under CMD_GET_GROUP_CIRCLE_INFO itself, without the + 1 used for the logical
// groups, so the two constructors cannot be made uniform by habit.
class CGetGroupCircleInfoSession : public CStoredTextsSession {
public:
    CGetGroupCircleInfoSession()
        : CStoredTextsSession("获取轮询信息会话", CMD_GET_GROUP_CIRCLE_INFO,
                              {"szGroupInfo", "szSchemaInfo"}) {}
};

class CGetHotSpotInfoSession : public CJsonTextReplySession {
public:
    CGetHotSpotInfoSession() : CJsonTextReplySession("热点信息获取会话", CMD_GET_HOTSPOT_INFO + 1, false) {}
};

class CGetLayOutInfoSession : public CJsonTextReplySession {
public:
    CGetLayOutInfoSession() : CJsonTextReplySession("获取布局信息会话", CMD_GET_LAYOUT_INFO, true) {}
};

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestSaveLastPlayInfo(CBMSSessionStack* stack, const NodeRecord* const* nodes, const int* windowIds,
                            int count);
// The callbacks of the fetches run on the calling thread before the function returns, and not at
// all when it returns an error.
int RequestGetLastPlayInfo(CBMSSessionStack* stack, LastPlayInfoCallback callback, void* user);
int RequestSaveLogicGroupInfo(CBMSSessionStack* stack, const char* text, int length);
int RequestGetLogicGroupInfo(CBMSSessionStack* stack, LogicGroupInfoCallback callback, void* user);
int RequestSaveGroupCircleInfo(CBMSSessionStack* stack, const char* groupInfo, int groupInfoLength,
                               const char* schemaInfo, int schemaInfoLength);
int RequestGetGroupCircleInfo(CBMSSessionStack* stack, GroupCircleInfoCallback callback, void* user);
int RequestGetLayoutInfo(CBMSSessionStack* stack, JsonTextCallback callback, void* user);
int RequestOperLayOut(CBMSSessionStack* stack, const LayoutOperInfo& layout);
int RequestPollingOper(CBMSSessionStack* stack, const char* json);
int RequestGetHotSpot(CBMSSessionStack* stack, const HotSpotQueryInfo& query, JsonTextCallback callback,
                      void* user);
