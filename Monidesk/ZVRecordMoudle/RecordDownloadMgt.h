#pragma once
// CRecordDownloadMgt: the one manager behind the host's record download and record query exports.
// It keeps the download jobs under a small index (1 to 10 when it chooses), starts them through
// the client SDK wrapper, tells the host how each start went, answers the host's questions about
// the jobs and stops every job at shutdown. It has no window. The table lock is held only while
// the table is read or changed: the client SDK's calls and the host's notification come after it,
// so the host may call any export from its notification or from a query's result callback.
#include <cstdint>
#include <map>
#include <string>

#include "Vmsclient/ROZediv_SDK.h"
#include "MonideskBase/RWLockObject.h"

// The host's query record, passed by address to the two query exports.
struct SRecordQueryParam {
    char szNodeID[128];
    char szStartTime[128];
    char szEndTime[128];
    int32_t nStorageType;  // 0 and 3 query without paging
    int32_t reserved1;
    int32_t nRecordType;
    int32_t reserved2;
    int32_t nQueryType;  // 0 by file, 1 by time
};
static_assert(sizeof(SRecordQueryParam) == 3 * 128 + 5 * 4, "the host's query record");

struct SRecordDownloadInfo {
    int nIndex = 0;
    int nRecordType = 0;
    int nStorageType = 0;
    std::string szFileName;  // the local file the recording goes to
    std::string szFileID;    // platform file id, or node id, start and end joined by "_"
    std::string szNodeID;
    std::string szBelongDomainID;
    std::string szStartTime;
    std::string szEndTime;
    std::string szJsonExt;
    int nDownLoadType = 0;    // 0 by file, 1 by time
    int nDownLoadStatus = 0;  // 4 created, 2 downloading, 3 start failed, 1 stopped, 0 finished
    int nPlatID = 0;
    int nDownMode = 0;
    int downloadParam = 16;
    uint64_t serial = 0;  // the manager's own: tells this job from a later one under its index
};

class CRecordDownloadMgt {
public:
    enum { kMaxJobs = 10 };

    static CRecordDownloadMgt* GetInstance();

    // fileId null: a download by time. 0, or -1 when the index is below 1 and none is free.
    int DownloadRecord(const char* fileId, const char* nodeId, int storageType, int downMode, int recordType,
                       const char* belongDomainId, const char* fileName, const char* startTime,
                       const char* endTime, int platId, int index, int downloadParam, const char* ocxId);
    int StopDownloadByFile(int index, const char* endTime);
    int StopDownloadByTime(int index, const char* endTime);
    // The progress 0..100 from the download's time stamp; 100 finishes the job. -1 without a
    // downloading job or a login.
    int GetRecordDownloadProgress(int index, int* value);
    int GetRecordDownLoadProgressByTime(int index, int* value);
    int GetRecordDownloadTimeStamp(int index, int* value);
    int GetRecordDownloadTimeStampByTime(int index, int* value);
    int GetRecordDownloadSpeed(int index, int* speed);
    int SetRecordDownloadTimesSpeed(int index, int multiple);
    // *out: a malloc'd text the caller frees. 0.
    int GetDownLoadInfoByIndex(int index, char** out);
    int DownLoadAttribute(const char* json);
    int TestFileDownLoadStatus(const char* fileId);
    // 1 to 10, 11 when all ten are taken.
    int SeekFreeDownLoadIndex();
    // The first free index within the client option "maxDownLoadNum" (capped at 10), else -1.
    int SeekFreeIndexWithinLimit();
    int RecordQueryByFile(const SRecordQueryParam* param, RecordFileQueryCallback callback, void* user,
                          int platId);
    int RecordQueryByTime(const SRecordQueryParam* param, RecordTimeQueryCallback callback, void* user,
                          int platId);
    void CleanUp();

private:
    CRecordDownloadMgt() = default;
    int SeekFreeLocked() const;
    // The client option "maxDownLoadNum", capped at the table's ten indexes.
    static int DownloadLimit();
    // serial 0: the job under the index is someone else's, so nothing is started (-1).
    int StartDownload(int index, uint64_t serial);
    int StopDownload(int index, int type, const char* endTime);
    int TimeStamp(int index, int* value);
    int Progress(int index, int* value);
    // A copy of the job when it exists and its status is the one asked for (-1: any).
    bool FindJob(int index, int status, SRecordDownloadInfo* job);
    // Sets the status of that very job (not a later one under its index).
    void SetStatus(int index, uint64_t serial, int status);

    std::map<int, SRecordDownloadInfo> m_jobs;
    std::string m_strOcxId;
    uint64_t m_nNextSerial = 0;
    CRWLockObject m_lock;
};
