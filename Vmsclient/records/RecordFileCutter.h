#pragma once
// A cut task: copies the frames of a time span of a local QRF recording into a new QRF file on a
// worker thread, from the key frame at or before the start to the first video frame after the
// end. Frames are copied byte for byte; nothing is decoded.
#include "RecordFileIndex.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

class ZVThread;

class CRecordFileCutter {
public:
    CRecordFileCutter();
    ~CRecordFileCutter();
    CRecordFileCutter(const CRecordFileCutter&) = delete;
    CRecordFileCutter& operator=(const CRecordFileCutter&) = delete;

    // 0, or 39, 10013, 10022, 10073, 10074, 10075.
    int Start(const char* targetPath, const char* sourcePath, uint32_t startTime, uint32_t endTime,
              int* handle);
    // Joins the worker, writes the target's index and closes both files; 0.
    int Stop();

    // The export bodies: the time stamp reached (at least the start time) and the percent done.
    uint32_t GetTimeStamp() const;
    int GetPos() const;

    int Handle() const { return m_handle; }
    bool IsFree() const { return m_free; }
    void SetFree(bool free) { m_free = free; }
    const std::string& SourcePath() const { return m_sourcePath; }
    uint32_t StartOffset() const { return m_startOffset; }
    // True while the worker copies.
    bool IsCopying() const;

private:
    bool CopyHeader();
    static void ThreadProc(ZVThread& thread, void* task);
    void Copy(ZVThread& thread);
    void CloseFiles();

    std::atomic<int> m_handle{0};
    std::atomic<bool> m_free{true};
    FILE* m_source = nullptr;
    FILE* m_target = nullptr;
    CRecordFileIndex m_targetIndex;
    uint32_t m_startOffset = 0;
    ZVThread* m_thread = nullptr;
    uint8_t* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
    std::atomic<int> m_progress{0};
    std::atomic<bool> m_copying{false};
    std::string m_sourcePath;
    std::string m_targetPath;
    uint32_t m_startTime = 0;
    uint32_t m_endTime = 0;
};
