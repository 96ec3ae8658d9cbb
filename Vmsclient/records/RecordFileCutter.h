#pragma once
// A cut task: copies the frames of a time span of a local QRF recording into a new QRF file on a
// worker thread, from the key frame at or before the start to the first video frame after the
// end. Frames are copied byte for byte; nothing is decoded. The cut is written under a temporary
// name and takes the target's name at a stop after the copy's end: a failed start, a stop before
// the end, a failed write or a cut without a picture leave an earlier file of that name as it was.
#include "../../Common/Media/MediaFiles/MediaTarget.h"
#include "RecordFileIndex.h"
#include "RecordingRegistry.h"

#include <atomic>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ZVThread;

class CRecordFileCutter {
public:
    CRecordFileCutter();
    ~CRecordFileCutter();
    CRecordFileCutter(const CRecordFileCutter&) = delete;
    CRecordFileCutter& operator=(const CRecordFileCutter&) = delete;

    // The first path is the file made. 0, or 39, 10013, 10022, 10073, 10074, 10075.
    int Start(const char* targetPath, const char* sourcePath, uint32_t startTime, uint32_t endTime,
              int* handle);
    // Joins the worker and closes both files; after the copy's end the target gets its index and
    // its name. 0 (also for a cut stopped before its end, which makes no file), VMS_FILE_WRITE_FAILED
    // when the cut could not be written, VMS_TOO_FEW_KEY_FRAMES when it holds no key frame.
    int Stop();

    // The export bodies: the time stamp reached (at least the start time) and the percent done.
    uint32_t GetTimeStamp() const;
    int GetPos() const;

    int Handle() const { return m_handle; }
    void ReleaseHandle() { m_handle = 0; }
    bool IsFree() const { return m_free; }
    void SetFree(bool free) { m_free = free; }
    const std::string& SourcePath() const { return m_sourcePath; }
    uint32_t StartOffset() const { return m_startOffset; }
    // True while the worker copies.
    bool IsCopying() const;
    // A write to the target failed: the copy has ended and Stop makes no file.
    bool WriteFailed() const { return m_writeFailed.load(); }

private:
    // The source's file header and stream descriptors (and the makers' stream header frame their
    // decoders need first): the bytes the target begins with.
    bool ReadHead(std::vector<uint8_t>* head);
    static void ThreadProc(ZVThread& thread, void* task);
    void Copy(ZVThread& thread);
    // The copy reached its end: the cut can take the target's name.
    void Completed();
    void CloseFiles();

    // A start and a stop (the host's, the SDK's end) run one at a time.
    std::mutex m_runLock;
    std::atomic<int> m_handle{0};
    std::atomic<bool> m_free{true};
    FILE* m_source = nullptr;
    FILE* m_target = nullptr;
    CRecordFileIndex m_targetIndex;
    uint32_t m_startOffset = 0;
    ZVThread* m_thread = nullptr;
    uint8_t* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
    std::atomic<uint32_t> m_progress{0};  // time of the last picture copied
    std::atomic<bool> m_copying{false};
    std::atomic<bool> m_complete{false};  // the copy reached its end
    std::atomic<bool> m_writeFailed{false};
    media::TargetFile m_targetFile;
    RecordingTargetClaim m_claim;  // the target, held from the start until the stop
    std::string m_sourcePath;
    std::string m_targetPath;
    uint32_t m_startTime = 0;
    uint32_t m_endTime = 0;
};
