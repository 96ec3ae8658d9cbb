#pragma once
// The caller's description of one recording written locally: passed by value to the download
// start and to the recording writer, whose database row it fills.
#include <cstddef>
#include <cstdint>

typedef struct DownloadRecord {
    int32_t iDeviceID;
    int32_t iChannelID;
    int32_t iPlatformID;
    char szURL[512];
    char szLocalPath[512];
    char szStartTime[128];    // "%4d-%02d-%02d %02d:%02d:%02d"
    int32_t iRecordType;      // -1 for a local recording of live video
    int32_t iRecordFromType;  // 2 for a local recording of live video
    int32_t iDownloadSpeed;   // 1, 2, 4, 8 or 16; 0 for a local recording
} DownloadRecord;

static_assert(sizeof(DownloadRecord) == 1176);
static_assert(offsetof(DownloadRecord, szLocalPath) == 524);
static_assert(offsetof(DownloadRecord, szStartTime) == 1036);
static_assert(offsetof(DownloadRecord, iRecordType) == 1164);
