#pragma once
// Recording file and time queries (721) and playback URLs (723).
#include "FamilyRequest.h"
#include "ROZediv_SDK.h"

#include <string>
#include <vector>

class CBMSSessionStack;

// One element of the 722 reply's "stRcdContent".
struct RecordQueryEntry {
    int64_t iRowIndex;
    int32_t iPlatformID;
    int32_t iDevID;
    int32_t iChnID;
    int16_t iStorageType;
    int16_t iMediaType;
    int16_t iRelevantReason;
    int16_t iLocked;
    uint32_t uiRcdFileSize;
    SdkDateTime stRcdStartTime;
    SdkDateTime stRcdEndTime;
    SdkDateTime stLockStartTime;
    SdkDateTime stLockEndTime;
    char strRcdFilename[128];
};

struct RecordQueryReply {
    int32_t iVersion = 0;
    int32_t iTotals = 0;
    int32_t iRcdNum = 0;
    std::vector<RecordQueryEntry> entries;
    // The entries to deliver: "iRcdNum" of them, never more than the reply held.
    size_t Count() const { return size_t(BoundedCount(iRcdNum, int(entries.size()))); }
};

class CQueryRecordInfoSession : public ISession {
public:
    CQueryRecordInfoSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    // Null until a whole reply was read.
    const RecordQueryReply* Reply() const { return m_hasReply ? &m_reply : nullptr; }

private:
    RecordQueryReply m_reply;
    bool m_hasReply = false;
};

class CGetRecordURLSession : public ISession {
public:
    CGetRecordURLSession();
    int ParseReply(int sessionId, int commandId, const char* replyText) override;
    const std::string& Url() const { return m_url; }

private:
    std::string m_url;
};

// A 722 date-time object into a record; false when a key is missing.
bool ReadRecordTime(const cJSON* object, SdkDateTime* out);

// The requests on a referenced login, checks of the export included (after the login lookup).
int RequestRecordFileQuery(CBMSSessionStack* stack, const NodeRecord& node, const RecordFileQueryParam& query,
                           RecordFileQueryCallback callback, void* user);
int RequestRecordTimeQuery(CBMSSessionStack* stack, const NodeRecord& node, const RecordTimeQueryParam& query,
                           RecordTimeQueryCallback callback, void* user);
int RequestGetRecordURL(CBMSSessionStack* stack, const NodeRecord& node, const RecordURLParam& param,
                        char* url, int* urlLength);
// The file query of storage type 2: the local recording index, without a login.
int QueryLocalRecordFiles(const NodeRecord& node, const RecordFileQueryParam& query,
                          RecordFileQueryCallback callback, void* user);
