#pragma once
// Turns a channel's packets into a QRF file and keeps the file's row in the local database.
// The file starts at the first key video frame, behind the stream's kept stream header. It is
// written under a temporary name beside its path and takes that name only on a close that found
// every write good, so an earlier file of that name outlives a failed recording.
#include "../../Common/Media/MediaFiles/MediaTarget.h"
#include "DownloadRecord.h"
#include "QrfFormat.h"
#include "RecordFileIndex.h"
#include "RecordingRegistry.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace VMSCLIENT {
class CDBStorage;
}

// The stream callback's description of one packet (six ints).
struct RecordPacketInfo {
    int32_t iKind;  // 0 stream header, 1 key video frame, 2 other video frame, 3 audio
    int32_t iFrameRate;
    int32_t iTime;  // seconds
    int32_t iUnused4;
    int32_t iStreamType;  // StreamTypeCode
    int32_t iUnused6;
};
static_assert(sizeof(RecordPacketInfo) == 24);

// One frame out of the stream analyzer.
struct RecordAnalyzerFrame {
    int32_t iKind;
    int32_t iFrameRate;
    int32_t iTime;
    int32_t iUnused4;
    int32_t iSourceType;
    const uint8_t* pData;
    int32_t iLength;
};

// The stream analyzer as the module host binds it: create/destroy/input report 0 on success;
// getOneFrame is the analyzer's own entry (1 while it produces frames).
struct RecordAnalyzerBinding {
    int (*createStream)(int streamType, void** handle);
    int (*destroy)(void* handle);
    int (*inputData)(void* handle, const uint8_t* data, int length);
    int (*getOneFrame)(void* handle, RecordAnalyzerFrame* frame);
};
// Null (the default) means the analyzer library is not loaded.
void SetRecordAnalyzerBinding(const RecordAnalyzerBinding* binding);

class CRecordFileWriter {
public:
    // The database of the rows; null uses the process's storage.
    explicit CRecordFileWriter(VMSCLIENT::CDBStorage* storage = nullptr);
    ~CRecordFileWriter();
    CRecordFileWriter(const CRecordFileWriter&) = delete;
    CRecordFileWriter& operator=(const CRecordFileWriter&) = delete;

    // VMS_RECORD_TARGET_BUSY when another running writer of this process makes that path.
    int OpenRecord(const char* devDomainJson, DownloadRecord record);
    void SetStreamHeader(const uint8_t* data, int length, const RecordPacketInfo* info);
    bool CreateAnalyzer(int streamType);
    void DestroyAnalyzer();
    void InputPacket(const uint8_t* data, int length, const RecordPacketInfo* info);
    // Ends the file: it replaces the file at its path when every write went through, the
    // recording holds a picture and complete is true; otherwise it goes and the earlier file
    // stays (VMS_FILE_WRITE_FAILED, or VMS_RECORD_INCOMPLETE for a recording not complete).
    int CloseRecord(const char* endTime, bool complete = true);
    // Drops an open file without making it the recording.
    void Reset();
    // True once a write of the open file has failed: the recording cannot be completed.
    bool WriteFailed() const { return m_writeFailed.load(); }
    // True once the open file holds a picture (its first key video frame began it).
    bool HasPicture() const { return m_headerWritten.load(); }

    uint64_t BytesWritten() const { return m_bytesWritten; }
    int64_t RowId() const { return m_rowId; }
    bool HasStreamHeader();

    // Frames past this size are dropped so that every index offset fits in 32 bits.
    static constexpr uint64_t kMaxFileBytes = 0xFE000000u;

private:
    bool WriteFileHeader(uint32_t codec, int kind, int frameRate);
    void WriteFrame(int kind, uint32_t type, const uint8_t* data, int length, uint32_t time);
    bool Put(const void* data, size_t size);
    void CloseFile();

    VMSCLIENT::CDBStorage* m_storage;
    std::atomic<bool> m_headerWritten{false};
    uint8_t* m_streamHeader = nullptr;
    int m_streamHeaderSize = 0;
    bool m_streamHeaderWritten = false;
    FILE* m_file = nullptr;
    media::TargetFile m_target;  // the file's temporary name and its path
    RecordingTargetClaim m_claim;  // the path, held from the open until the file is made or dropped
    uint64_t m_bytesWritten = 0;
    std::atomic<bool> m_writeFailed{false};
    bool m_sizeLimitLogged = false;
    CRecordFileIndex m_index;
    void* m_analyzer = nullptr;
    int64_t m_rowId = 0;
    std::mutex m_mutex;  // guards the stored stream header
};
