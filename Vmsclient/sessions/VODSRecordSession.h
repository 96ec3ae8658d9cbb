#pragma once
// Manual recording on the platform and on devices (907), recording locks (909) and the month
// retrieval of recordings (1093).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <vector>

class CBMSSessionStack;

// One element of the 908 reply's "aResults".
struct VODSRecordEntry {
    int32_t iOperResult;
    char strRcdFilename[128];
    int32_t iPlatformID;
    int32_t iDevID;
    int32_t iChnID;
    int32_t iChnType;
    int64_t iTaskID;
};

struct VODSRecordReply {
    int16_t eOperation = 0;
    int16_t iResultCounts = 0;
    std::vector<VODSRecordEntry> entries;
    // The entries to deliver: "iResultCounts" of them, never more than the reply held.
    size_t Count() const { return size_t(BoundedCount(iResultCounts, int(entries.size()))); }
    // The first failure an entry reports, or 0.
    int FirstFailure() const;
};

class CVODSRecordSession : public ISession {
public:
    CVODSRecordSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const VODSRecordReply* Reply() const { return m_hasReply ? &m_reply : nullptr; }

private:
    VODSRecordReply m_reply;
    bool m_hasReply = false;
};

class CVODSRecordLockInfoSession : public CNoticeSession {
public:
    CVODSRecordLockInfoSession() : CNoticeSession("平台录像锁定会话") {}
};

constexpr int kRecordMonthSlots = 32;

struct RecordMonthReply {
    int32_t iVersion = 0;
    uint16_t recordIds[kRecordMonthSlots] = {};
};

class CRecordMonthRetrievalSession : public ISession {
public:
    CRecordMonthRetrievalSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const RecordMonthReply* Reply() const { return m_hasReply ? &m_reply : nullptr; }

private:
    RecordMonthReply m_reply;
    bool m_hasReply = false;
};

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestStartVODSRecord(CBMSSessionStack* stack, const NodeRecord& node, int maxRecordTime,
                           VODSRecordResultCallback callback, void* user);
int RequestStopVODSRecord(CBMSSessionStack* stack, const NodeRecord& node, int taskId);
int RequestStartDevManualRecord(CBMSSessionStack* stack, const NodeRecord& node, int maxRecordTime);
int RequestStopDevManualRecord(CBMSSessionStack* stack, const NodeRecord& node);
int RequestVODSRecordLock(CBMSSessionStack* stack, const NodeRecord& node, const RecordLockParam& param);
int RequestRecordMonthRetrieval(CBMSSessionStack* stack, const RecordMonthParam& param,
                                RecordMonthCallback callback, void* user);
