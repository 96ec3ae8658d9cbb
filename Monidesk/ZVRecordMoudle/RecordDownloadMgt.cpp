#include "ZVRecordMoudle/RecordDownloadMgt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <json/json.h>
#include "HostNotify.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVJson.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "common_ui/ShareFunc.h"

namespace {

constexpr int kChannelNodeType = 101;
constexpr int kFinished = 100;  // the time stamp of a download that reached its end

enum DownloadStatus { STATUS_FINISHED = 0, STATUS_DOWNLOADING = 2, STATUS_START_FAILED = 3, STATUS_CREATED = 4 };

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// A zero-terminated copy of a fixed text field of the host's record.
std::string Field(const char (&field)[128]) {
    return std::string(field, strnlen(field, sizeof field));
}

Json::Value JobObject(const SRecordDownloadInfo& job) {
    Json::Value o(Json::objectValue);
    o["nIndex"] = job.nIndex;
    o["nDownLoadStatus"] = job.nDownLoadStatus;
    o["nDownLoadType"] = job.nDownLoadType;
    o["szFileName"] = job.szFileName;
    o["szFileID"] = job.szFileID;
    o["szNodeID"] = job.szNodeID;
    o["szBelongDomainID"] = job.szBelongDomainID;
    o["szStartTime"] = job.szStartTime;
    o["szEndTime"] = job.szEndTime;
    o["nDownMode"] = job.nDownMode;
    o["nStorageType"] = job.nStorageType;
    o["nRecordType"] = job.nRecordType;
    o["nPlatID"] = job.nPlatID;
    o["szJsonExt"] = job.szJsonExt;
    return o;
}

}  // namespace

CRecordDownloadMgt* CRecordDownloadMgt::GetInstance() {
    static CRecordDownloadMgt manager;
    return &manager;
}

int CRecordDownloadMgt::SeekFreeLocked() const {
    for (int i = 1; i <= kMaxJobs; ++i)
        if (m_jobs.find(i) == m_jobs.end()) return i;
    return kMaxJobs + 1;
}

int CRecordDownloadMgt::DownloadLimit() {
    return std::min(CZVConfigFile::GetInstance()->m_nMaxDownLoadNum.load(), int(kMaxJobs));
}

int CRecordDownloadMgt::SeekFreeDownLoadIndex() {
    CAutoRWMutex guard(&m_lock, 0);
    return SeekFreeLocked();
}

int CRecordDownloadMgt::SeekFreeIndexWithinLimit() {
    const int index = SeekFreeDownLoadIndex();
    return index <= DownloadLimit() ? index : -1;
}

int CRecordDownloadMgt::DownloadRecord(const char* fileId, const char* nodeId, int storageType, int downMode,
                                       int recordType, const char* belongDomainId, const char* fileName,
                                       const char* startTime, const char* endTime, int platId, int index,
                                       int downloadParam, const char* ocxId) {
    SRecordDownloadInfo job;
    job.nRecordType = recordType;
    job.nStorageType = storageType;
    job.szFileName = Text(fileName);
    job.szFileID = Text(fileId);
    job.szNodeID = Text(nodeId);
    job.szBelongDomainID = Text(belongDomainId);
    job.szStartTime = Text(startTime);
    job.szEndTime = Text(endTime);
    job.nDownLoadType = fileId ? 0 : 1;
    job.nDownLoadStatus = STATUS_CREATED;
    job.nPlatID = platId;
    job.nDownMode = downMode;
    job.downloadParam = downloadParam;
    uint64_t serial = 0;
    {
        CAutoRWMutex guard(&m_lock, 1);
        if (index < 1) {
            index = SeekFreeLocked();
            if (index > DownloadLimit()) return -1;
        }
        job.nIndex = index;
        job.serial = ++m_nNextSerial;
        // An index already taken keeps its job; the start below then reports -1 for it.
        if (m_jobs.emplace(index, job).second) serial = job.serial;
        if (ocxId) m_strOcxId = ocxId;
    }
    StartDownload(index, serial);
    return 0;
}

bool CRecordDownloadMgt::FindJob(int index, int status, SRecordDownloadInfo* job) {
    CAutoRWMutex guard(&m_lock, 0);
    auto it = m_jobs.find(index);
    if (it == m_jobs.end() || (status >= 0 && it->second.nDownLoadStatus != status)) return false;
    if (job) *job = it->second;
    return true;
}

void CRecordDownloadMgt::SetStatus(int index, uint64_t serial, int status) {
    CAutoRWMutex guard(&m_lock, 1);
    auto it = m_jobs.find(index);
    if (it != m_jobs.end() && it->second.serial == serial) it->second.nDownLoadStatus = status;
}

int CRecordDownloadMgt::StartDownload(int index, uint64_t serial) {
    SRecordDownloadInfo job;
    std::string ocxId;
    {
        CAutoRWMutex guard(&m_lock, 0);
        auto it = m_jobs.find(index);
        if (it == m_jobs.end()) return -1;
        job = it->second;
        ocxId = m_strOcxId;
    }
    int rc = -1;
    if (serial != 0 && job.serial == serial && job.nDownLoadStatus == STATUS_CREATED) {
        std::string parent;
        if (CTreeDataHolder* tree = CTreeDataMgt::GetInstance()) tree->GetNodeParentInfo(job.szNodeID, parent);
        CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
        if (!sdk->IsLogin()) {
            rc = VMS_LOGIN_NOT_FOUND;
        } else if (job.nDownLoadType == 0) {
            rc = sdk->SDK_StartDownload(parent.c_str(), job.szFileName.c_str(), index, job.szFileID.c_str(),
                                        job.szNodeID.c_str(), job.nStorageType, job.nRecordType,
                                        job.szStartTime.c_str(), job.szEndTime.c_str(), job.nPlatID,
                                        job.downloadParam);
        } else {
            rc = sdk->SDK_StartDownloadByTime(parent.c_str(), job.szStartTime.c_str(), index, job.szNodeID.c_str(),
                                              job.szEndTime.c_str(), job.nStorageType, job.nRecordType,
                                              job.szFileName.c_str(), job.nPlatID, job.downloadParam);
            job.szFileID += job.szNodeID + "_" + job.szStartTime + "_" + job.szEndTime;
        }
        job.nDownLoadStatus = rc == 0 ? STATUS_DOWNLOADING : STATUS_START_FAILED;
        bool kept = false;
        {
            CAutoRWMutex guard(&m_lock, 1);
            auto it = m_jobs.find(index);
            if (it != m_jobs.end() && it->second.serial == serial) {
                kept = true;
                it->second.szFileID = job.szFileID;
                it->second.nDownLoadStatus = job.nDownLoadStatus;
                // A failed start frees its index before the host hears of it.
                if (rc != 0) m_jobs.erase(it);
            }
        }
        // Cleaned up while it started: the download goes again.
        if (!kept && rc == 0) CVideoSDKMgt::GetInstance()->SDK_StopDownload(index, job.szEndTime.c_str());
    }
    Json::Value data(Json::objectValue);
    data["nIndex"] = job.nIndex;
    data["szNodeID"] = job.szNodeID;
    data["szFileID"] = job.szFileID;
    SendHostMessage(rc, ocxId.c_str(), job.nDownLoadType == 0 ? "DownloadRecordFile" : "DownloadRecordFileByTime",
                    data);
    if (job.nDownLoadStatus == STATUS_START_FAILED) CLIENT_TRACE(1, ZV_A("录像下载启动失败,错误码:%d"), rc);
    return rc;
}

int CRecordDownloadMgt::StopDownload(int index, int type, const char* endTime) {
    SRecordDownloadInfo job;
    if (!FindJob(index, -1, &job) || job.nDownLoadType != type) return -1;
    const int rc = CVideoSDKMgt::GetInstance()->SDK_StopDownload(index, endTime ? endTime : "");
    if (rc == 0) {
        CAutoRWMutex guard(&m_lock, 1);
        auto it = m_jobs.find(index);
        if (it != m_jobs.end() && it->second.serial == job.serial) m_jobs.erase(it);
    }
    return rc;
}

int CRecordDownloadMgt::StopDownloadByFile(int index, const char* endTime) {
    return StopDownload(index, 0, endTime);
}

int CRecordDownloadMgt::StopDownloadByTime(int index, const char* endTime) {
    return StopDownload(index, 1, endTime);
}

int CRecordDownloadMgt::TimeStamp(int index, int* value) {
    SRecordDownloadInfo job;
    if (!value || !FindJob(index, STATUS_DOWNLOADING, &job)) return -1;
    if (CVideoSDKMgt::GetInstance()->SDK_GetRecordDownloadTimeStamp(index, value) != 0) return -1;
    if (*value == kFinished) SetStatus(index, job.serial, STATUS_FINISHED);
    return 0;
}

int CRecordDownloadMgt::GetRecordDownloadTimeStamp(int index, int* value) {
    return TimeStamp(index, value);
}

int CRecordDownloadMgt::GetRecordDownloadTimeStampByTime(int index, int* value) {
    return TimeStamp(index, value);
}

int CRecordDownloadMgt::Progress(int index, int* value) {
    SRecordDownloadInfo job;
    if (!value || !FindJob(index, -1, &job) || !CVideoSDKMgt::GetInstance()->IsLogin()) return -1;
    if (job.nDownLoadStatus == STATUS_FINISHED) {
        *value = 100;
        return 0;
    }
    if (job.nDownLoadStatus != STATUS_DOWNLOADING) return -1;
    int stamp = 0;
    if (CVideoSDKMgt::GetInstance()->SDK_GetRecordDownloadTimeStamp(index, &stamp) != 0) return -1;
    const long long s = ConvertStrToTime(job.szStartTime.c_str());
    const long long e = ConvertStrToTime(job.szEndTime.c_str());
    long long p;
    if (stamp == kFinished)
        p = 100;
    else if (s < 0 || e <= s)
        p = 0;
    else
        p = (static_cast<long long>(static_cast<unsigned>(stamp)) - s) * 100 / (e - s);
    if (p < 0) p = 0;
    if (p > 100) p = 100;
    *value = static_cast<int>(p);
    if (p == 100) SetStatus(index, job.serial, STATUS_FINISHED);
    return 0;
}

int CRecordDownloadMgt::GetRecordDownloadProgress(int index, int* value) {
    return Progress(index, value);
}

int CRecordDownloadMgt::GetRecordDownLoadProgressByTime(int index, int* value) {
    return Progress(index, value);
}

int CRecordDownloadMgt::GetRecordDownloadSpeed(int index, int* speed) {
    if (!FindJob(index, STATUS_DOWNLOADING, nullptr)) return -1;
    return CVideoSDKMgt::GetInstance()->SDK_GetRecordDownloadSpeed(index, speed);
}

int CRecordDownloadMgt::SetRecordDownloadTimesSpeed(int index, int multiple) {
    if (!FindJob(index, STATUS_DOWNLOADING, nullptr)) return -1;
    return CVideoSDKMgt::GetInstance()->SDK_SetRecordDownloadTimesSpeed(index, multiple);
}

int CRecordDownloadMgt::GetDownLoadInfoByIndex(int index, char** out) {
    Json::Value message(Json::objectValue);
    message["action"] = "GetDownLoadInfoByIndex";
    message["code"] = 0;
    {
        CAutoRWMutex guard(&m_lock, 0);
        if (index > 0) {
            auto it = m_jobs.find(index);
            if (it != m_jobs.end()) message["data"] = JobObject(it->second);
        } else if (!m_jobs.empty()) {
            Json::Value list(Json::arrayValue);
            for (const auto& [i, job] : m_jobs) list.append(JobObject(job));
            message["data"] = list;
        }
    }
    if (!out) return 0;
    const std::string text = WriteJsonText(message);
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return 0;
}

int CRecordDownloadMgt::DownLoadAttribute(const char* json) {
    Json::Value root;
    int index = 0;
    if (ReadJsonText(json, root)) JsonMemberInt(root, "nIndex", index);
    CAutoRWMutex guard(&m_lock, 1);
    auto it = m_jobs.find(index);
    if (it == m_jobs.end()) return -1;
    it->second.szJsonExt = Text(json);
    return 0;
}

int CRecordDownloadMgt::TestFileDownLoadStatus(const char* fileId) {
    if (!fileId) return 0;
    CAutoRWMutex guard(&m_lock, 0);
    for (const auto& [i, job] : m_jobs)
        if (job.szFileID == fileId) return i;
    return -1;
}

int CRecordDownloadMgt::RecordQueryByFile(const SRecordQueryParam* param, RecordFileQueryCallback callback,
                                          void* user, int platId) {
    if (!param || param->nQueryType != 0) return -1;
    // No lock: the table is not read, and the SDK calls the host's callback before it returns.
    const bool unpaged = param->nStorageType == 0 || param->nStorageType == 3;
    return CVideoSDKMgt::GetInstance()->SDK_RecordFileQuery(
        Field(param->szStartTime).c_str(), Field(param->szEndTime).c_str(), Field(param->szNodeID).c_str(),
        kChannelNodeType, param->nStorageType, param->nRecordType, 1, unpaged ? -1 : 1, unpaged ? -1 : 1000,
        callback, user, param->nStorageType == 0 ? platId : 0);
}

int CRecordDownloadMgt::RecordQueryByTime(const SRecordQueryParam* param, RecordTimeQueryCallback callback,
                                          void* user, int platId) {
    if (!param || param->nQueryType != 1) return -1;
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    if (!sdk->IsLogin()) return VMS_LOGIN_NOT_FOUND;
    return sdk->SDK_RecordTimeQuery(callback, user, Field(param->szNodeID).c_str(), param->nStorageType,
                                    Field(param->szStartTime).c_str(), Field(param->szEndTime).c_str(), platId);
}

void CRecordDownloadMgt::CleanUp() {
    std::map<int, SRecordDownloadInfo> jobs;
    {
        CAutoRWMutex guard(&m_lock, 1);
        jobs.swap(m_jobs);
    }
    for (const auto& [i, job] : jobs) CVideoSDKMgt::GetInstance()->SDK_StopDownload(i, job.szEndTime.c_str());
}
