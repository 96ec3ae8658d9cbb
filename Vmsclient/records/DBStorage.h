#pragma once
// The client's local SQLite database: the index of local recordings, per-channel picture colour
// settings and the device-to-domain map. One instance, reached through GetDBStorage. Every
// operation holds the storage mutex; query callbacks run after it is released, so a callback
// may call back into the storage.
#include "DownloadRecord.h"
#include "ROZediv_SDK.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;

namespace VMSCLIENT {

// One row of a local record query, as the caller's query callback receives it (1048 bytes).
struct LocalRecordFileInfo {
    int32_t iStorageType;  // 2: a local file
    int32_t iRecordType;
    int32_t iReserved;
    int32_t uiFileSize;  // low 32 bits
    char szStartTime[128];
    char szEndTime[128];
    char szUnused[256];
    char szFileName[512];
    int32_t iRowID;
    int32_t iTotal;  // rows matching the query
};
static_assert(sizeof(LocalRecordFileInfo) == 1048);
static_assert(offsetof(LocalRecordFileInfo, szFileName) == 528);
static_assert(offsetof(LocalRecordFileInfo, iRowID) == 1040);

typedef void (*LocalRecordQueryCallback)(const NodeRecord* node, const LocalRecordFileInfo* file, void* user);

class CDBStorage {
public:
    static constexpr const char* kVersion = "20120828100300";
    static constexpr const char* kFileName = "ZV_PlatSDK.db";

    CDBStorage() = default;
    virtual ~CDBStorage();
    CDBStorage(const CDBStorage&) = delete;
    CDBStorage& operator=(const CDBStorage&) = delete;

    // Opens "ZV_PlatSDK.db" in the user's data folder: 0, or 49 (logged).
    int Open();
    int Close();
    bool IsOpen() const { return m_open; }
    int LastResult() const { return m_lastResult; }
    // Full path of the database file that Open uses.
    static std::string DatabasePath();

    // Local recordings.
    int InsertLocalRecord(const char* devDomainJson, int64_t* rowId, DownloadRecord record);
    int UpdateLocalRecord(int64_t rowId, int64_t fileSize, const char* endTime);
    int DeleteRecordRow(const char* filePath);
    // Whether a row of the local-record index holds exactly this path; the SQLite result.
    int HasRecordRow(const char* filePath, bool* found);
    int QueryLocalRecords(int platformId, int domainId, int deviceId, int channelId, int recordType,
                          const char* startTime, const char* endTime, int startIndex, int pageSize,
                          LocalRecordQueryCallback callback, void* user);

    // Device domains.
    int ImportDevDomainMap(const char* json, int deviceId);
    int InsertDevDomain(int platformId, int domainId, int deviceId);
    // Devices imported for that platform and domain; the caller frees *ids with delete[].
    int SelectDomainDevices(int platformId, int domainId, int** ids, int* count);

    // Picture colour settings; -1 in a number leaves that filter out.
    int CountPictureQuality(const char* userName, int platformId, int domainId, int deviceId, int channelId);
    int InsertPictureQuality(const char* userName, int platformId, int domainId, int deviceId, int channelId,
                             const char* parameter);
    int UpdatePictureQuality(const char* parameter, const char* userName, int platformId, int domainId,
                             int deviceId, int channelId);
    // Copies the first matching parameter into out (at most outSize bytes with its NUL).
    int SelectPictureParameter(const char* userName, int platformId, int domainId, int deviceId,
                               int channelId, char* out, int outSize);

private:
    int OpenLocked();
    int VersionCheckLocked();
    int CountTableLocked(const char* table, std::string& count);
    int InsertDevDomainLocked(int platformId, int domainId, int deviceId);

    std::atomic<bool> m_open{false};
    int m_lastResult = 0;
    sqlite3* m_db = nullptr;
    std::string m_error;
    std::mutex m_mutex;
};

CDBStorage* GetDBStorage();

}  // namespace VMSCLIENT
