#pragma once
// Platform version (1022), platform id (700), system information (301), journal pages (821) and
// the user's rights (1004).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <string>
#include <vector>

class CBMSSessionStack;

class CGetPlatformVersionSession : public ISession {
public:
    CGetPlatformVersionSession() { m_name = "获取平台版本号会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // The four numbers joined by '.', empty until a reply was read.
    const std::string& Version() const { return m_version; }

private:
    std::string m_version;
};

class CGetPlatformIDSession : public ISession {
public:
    CGetPlatformIDSession() { m_name = "获取平台ID会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    bool HasData() const { return m_hasData; }
    const std::string& UpNodeId() const { return m_upNodeId; }
    // The first entry's node id; empty when the reply listed no node.
    const std::string& FirstNodeId() const { return m_firstNodeId; }

private:
    bool m_hasData = false;
    std::string m_upNodeId;
    std::string m_firstNodeId;
};

struct SysInfoEntry {
    int id = 0;
    char name[128] = {};
};

class CQuerySysInfoSession : public ISession {
public:
    CQuerySysInfoSession() { m_name = "系统信息查询会话"; }
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    bool HasData() const { return m_hasData; }
    const std::vector<SysInfoEntry>& Entries() const { return m_entries; }

private:
    bool m_hasData = false;
    std::vector<SysInfoEntry> m_entries;
};

// A session whose reply's "Message" is handed on as formatted JSON text. With checkResult the
// reply is read as every other ("iOperResult" 0 needed); without it only "Message" is.
class CJsonTextReplySession : public ISession {
public:
    CJsonTextReplySession(const char* name, int replyCommandId, bool checkResult, int timeoutMs = 2000);
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    bool HasData() const { return m_hasData; }
    const std::string& Text() const { return m_text; }
    // The "Message" of the reply, kept for readers that need more than its text.
    const cJSON* Message() const { return m_message.get(); }

private:
    int m_replyCommandId;
    bool m_checkResult;
    bool m_hasData = false;
    std::string m_text;
    std::unique_ptr<cJSON, JsonDeleter> m_message;
};

class CJournalQuerySession : public CJsonTextReplySession {
public:
    CJournalQuerySession() : CJsonTextReplySession("查询客户端日志会话", CMD_JOURNAL_QUERY + 1, true) {}
};

class CGetUserRightInfoSession : public CJsonTextReplySession {
public:
    CGetUserRightInfoSession() : CJsonTextReplySession("获取用户权限会话", CMD_GET_USER_RIGHT_INFO, false) {}
};

// The unit types answered for system information type 7, in the order handed out.
struct UnitType {
    int id;
    const char* name;  // UTF-8
};
extern const UnitType kUnitTypes[10];

// The journal page handed to the caller: the counts of the reply's "Message" (request values
// where the reply lacks them) and its printed text.
JournalQueryResult MakeJournalResult(const cJSON* message, const char* text, int rowStart, int pageRows);

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestGetPlatVersion(CBMSSessionStack* stack, char* buffer, unsigned int* size);
int RequestGetPlatformID(CBMSSessionStack* stack, int* platformId);
int RequestQuerySysInfo(CBMSSessionStack* stack, int requestType, SysInfoCallback callback, void* user);
int RequestJournalQuery(CBMSSessionStack* stack, const char* funcName, const char* args, int rowStart,
                        int pageRows, JournalQueryCallback callback, void* user);
int RequestGetUserRightInfo(CBMSSessionStack* stack, const char* szOut, JsonTextCallback callback,
                            void* user);

// The platform id learned by a login; 0 when none yet. Kept per login: logins may reach
// different platforms.
int CachedPlatformId(const CBMSSessionStack* stack);
