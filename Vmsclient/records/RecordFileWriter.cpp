/*
 * Each writer makes one recording at a time. OpenRecord claims the path, opens a temporary file
 * and inserts the row; InputPacket adds packets; CloseRecord appends the index, moves the file
 * into place and updates the row. Packets reach WriteFileHeader and WriteFrame directly or, once
 * CreateAnalyzer has made a handle, as the frames the analyzer cuts from them. A failed Put sets
 * m_writeFailed, which stops further frames and makes CloseRecord discard the file. m_mutex covers
 * the stored stream header alone, so the order of the other calls rests with the caller.
 */
#include "RecordFileWriter.h"

#include "DBStorage.h"
#include "RecordingRegistry.h"
#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Only the pointer is kept and it is loaded again at each use, so the binding must outlive the
// writers that use it.
std::atomic<const RecordAnalyzerBinding*> g_analyzer{nullptr};

// Key and other video frames share one type; WriteFrame sets the key flag from the kind itself.
uint32_t MapKind(int kind) {
    switch (kind) {
        case 0:
            return qrf::kFrameStreamHeader;
        case 1:
        case 2:
            return qrf::kFrameVideo;
        case 3:
            return qrf::kFrameAudio;
        default:
            return 0;
    }
}
}  // namespace

void SetRecordAnalyzerBinding(const RecordAnalyzerBinding* binding) {
    g_analyzer.store(binding);
}

CRecordFileWriter::CRecordFileWriter(VMSCLIENT::CDBStorage* storage)
    : m_storage(storage ? storage : VMSCLIENT::GetDBStorage()) {}

CRecordFileWriter::~CRecordFileWriter() {
    Reset();
}

bool CRecordFileWriter::HasStreamHeader() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_streamHeader != nullptr;
}

// The registry finds its entry through fstat on the open descriptor, so unregistering has to come
// before fclose. No index is written here; that is left to CloseRecord.
void CRecordFileWriter::CloseFile() {
    if (!m_file) return;
    UnregisterRecordingFile(m_file);
    fclose(m_file);
    m_file = nullptr;
}

int CRecordFileWriter::OpenRecord(const char* devDomainJson, DownloadRecord record) {
    CloseFile();
    // The length is bounded by the field, so a path that fills it without a terminator is not read
    // past its end.
    std::string path(record.szLocalPath, strnlen(record.szLocalPath, sizeof record.szLocalPath));
    if (path.find('.') == std::string::npos) return VMS_BAD_ARGUMENT;
    ToForwardSlashes(path);
    // A path another writer makes is left to it, before any folder or row is made for this one.
    if (!m_claim.Claim(path)) {
        m_target.Discard();
        WriteSdkLog(4, AcpText("录像文件正被另一录像写入,路径:") + path);
        return VMS_RECORD_TARGET_BUSY;
    }
    // Neither "a.qrf" (no slash) nor "/a.qrf" (slash at 0) needs a folder made.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && MakeDirectories(path.substr(0, slash).c_str()) != 0) {
        m_claim.Release();
        return VMS_FILE_OPEN_FAILED;
    }
    // Refused for a target that is a folder, not a regular file, or write-protected; written
    // beside it under a temporary name until the close.
    m_file = m_target.Begin(path.c_str()) ? fopen(m_target.Path().c_str(), "wb+") : nullptr;
    if (!m_file) {
        m_target.Discard();
        m_claim.Release();
        WriteSdkLog(4, AcpText("创建录像文件失败"));
        return VMS_FILE_WRITE_FAILED;
    }
    m_claim.SetTemporary(m_target.Path());
    // While the file is registered, LoadOrRepair only scans it and neither cuts it nor appends an
    // index.
    RegisterRecordingFile(m_file);
    m_index.Clear();
    m_headerWritten = false;
    m_streamHeaderWritten = false;
    m_bytesWritten = 0;
    m_writeFailed = false;
    m_sizeLimitLogged = false;
    // The row comes last, so a file that could not be opened leaves no row; a failed insert in
    // turn undoes the file and the claim.
    int rc = m_storage->InsertLocalRecord(devDomainJson, &m_rowId, record);
    if (rc != 0) {
        CloseFile();
        m_target.Discard();
        m_claim.Release();
        return rc;
    }
    return 0;
}

// Stores the stream header as a finished frame, frame header first, so that WriteFrame can put it
// out in one write. Rejected data leaves the earlier header in place. The stored copy outlives
// CloseRecord and serves the next file too; Reset frees it.
void CRecordFileWriter::SetStreamHeader(const uint8_t* data, int length, const RecordPacketInfo* info) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (length <= 0 || !data) {
        WriteSdkLog(4, AcpText("流头数据异常，可能长度为空或者数据为空"));
        return;
    }
    if (uint32_t(length) > qrf::kMaxPayload) {
        WriteSdkLog(4, AcpText("流头数据过长,丢弃,长度:") + std::to_string(length));
        return;
    }
    delete[] m_streamHeader;
    m_streamHeader = new (std::nothrow) uint8_t[size_t(length) + sizeof(qrf::QrfFrameHeader)]();
    m_streamHeaderSize = 0;
    if (!m_streamHeader) {
        WriteSdkLog(4, AcpText("创建录像流头空间失败"));
        return;
    }
    qrf::QrfFrameHeader fh{qrf::kFrameMarker,
                           qrf::FrameWord(qrf::kFrameStreamHeader, false, uint32_t(length)),
                           uint32_t(info ? info->iTime : 0)};
    memcpy(m_streamHeader, &fh, sizeof fh);
    memcpy(m_streamHeader + sizeof fh, data, size_t(length));
    m_streamHeaderSize = length + int(sizeof fh);
}

// An existing analyzer is kept, whatever streamType is passed. A new one is first fed the stored
// stream header, if there is one.
bool CRecordFileWriter::CreateAnalyzer(int streamType) {
    if (m_analyzer) return true;
    const RecordAnalyzerBinding* b = g_analyzer.load();
    int rc = 10001;  // analyzer library not loaded
    void* handle = nullptr;
    if (b && b->createStream) rc = b->createStream(streamType, &handle);
    if (rc != 0 || !handle) {
        WriteSdkLog(4, AcpText("创建码流分析对象失败,返回值:") + std::to_string(rc));
        return false;
    }
    m_analyzer = handle;
    WriteSdkLog(2, AcpText("创建码流分析对象成功"));
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_streamHeader && b->inputData) {
        // The analyzer wants the bare stream header, so the QRF frame header in front of it is
        // skipped and taken off the length.
        rc = b->inputData(m_analyzer, m_streamHeader + sizeof(qrf::QrfFrameHeader),
                          m_streamHeaderSize - int(sizeof(qrf::QrfFrameHeader)));
        if (rc != 0) {
            WriteSdkLog(4, AcpText("拿流头初始化码流分析对象失败,返回值:") + std::to_string(rc));
            return false;
        }
    }
    return true;
}

// The handle is forgotten even when destroy reports an error, so it is not destroyed twice.
void CRecordFileWriter::DestroyAnalyzer() {
    if (!m_analyzer) return;
    const RecordAnalyzerBinding* b = g_analyzer.load();
    if (b && b->destroy) {
        int rc = b->destroy(m_analyzer);
        if (rc != 0) WriteSdkLog(4, AcpText("释放码流分析库失败,错误码:") + std::to_string(rc));
    }
    m_analyzer = nullptr;
}

// With an analyzer, one packet may yield no frame or several, and the kind, time and codec come
// from the frames instead of info. A packet the analyzer refuses is dropped.
void CRecordFileWriter::InputPacket(const uint8_t* data, int length, const RecordPacketInfo* info) {
    if (!info) return;
    if (!m_analyzer) {
        if (WriteFileHeader(uint32_t(info->iStreamType), info->iKind, info->iFrameRate)) {
            WriteFrame(info->iKind, MapKind(info->iKind), data, length, uint32_t(info->iTime));
        }
        return;
    }
    const RecordAnalyzerBinding* b = g_analyzer.load();
    if (!b || !b->inputData || b->inputData(m_analyzer, data, length) != 0) return;
    if (!b->getOneFrame) return;
    RecordAnalyzerFrame frame{};
    while (b->getOneFrame(m_analyzer, &frame) == 1) {
        // Frames ahead of the first key frame are skipped, but the loop goes on taking them out,
        // since a key frame may follow in the same packet.
        if (!WriteFileHeader(uint32_t(frame.iSourceType), frame.iKind, frame.iFrameRate)) continue;
        WriteFrame(frame.iKind, MapKind(frame.iKind), frame.pData, frame.iLength, uint32_t(frame.iTime));
    }
}

// The stream is buffered, so success here does not yet mean the bytes are on disk; CloseRecord
// checks fflush and fclose for that.
bool CRecordFileWriter::Put(const void* data, size_t size) {
    if (fwrite(data, 1, size, m_file) == size) return true;
    m_writeFailed = true;
    WriteSdkLog(4, AcpText("写录像文件失败,已写字节:") + std::to_string(m_bytesWritten));
    return false;
}

// Returns true when frames may be written. Only a key frame can begin the file; once it has begun,
// codec and frameRate are ignored.
bool CRecordFileWriter::WriteFileHeader(uint32_t codec, int kind, int frameRate) {
    if (m_headerWritten) return true;
    if (kind != 1 || !m_file) return false;
    uint8_t head[sizeof(qrf::QrfFileHeader) + sizeof(qrf::QrfStreamDesc)] = {};
    qrf::QrfFileHeader fh{};
    fh.magic = qrf::kFileMagic;
    fh.headerLength = sizeof head;
    fh.version = qrf::kVersion;
    fh.streamCount = 1;
    time_t now = time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    char text[32];
    // The parts are not zero-padded: 5 March 2024, 07:08:09 gives "202435789".
    snprintf(text, sizeof text, "%d%d%d%d%d%d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
             lt.tm_min, lt.tm_sec);
    memcpy(fh.creationTime, text, strnlen(text, sizeof fh.creationTime - 1));
    // 1 and 60 are kept; 0 and 61 both become 25.
    if (frameRate < 1 || frameRate > 60) {
        WriteSdkLog(4, AcpText("帧率不合理,强制置为25帧"));
        frameRate = 25;
    }
    qrf::QrfStreamDesc sd{qrf::kStreamVideo, codec, 0, 0, uint8_t(frameRate), 0, 0};
    memcpy(head, &fh, sizeof fh);
    memcpy(head + sizeof fh, &sd, sizeof sd);
    if (!Put(head, sizeof head)) return false;
    m_bytesWritten = sizeof head;
    m_headerWritten = true;
    return true;
}

// Appends one frame and, before the first one, the stored stream header. m_bytesWritten has to
// match the file position exactly, because the index offsets are taken from it.
void CRecordFileWriter::WriteFrame(int kind, uint32_t type, const uint8_t* data, int length, uint32_t time) {
    if (length <= 0 || !data) {
        WriteSdkLog(4, AcpText("流数据异常,长度为0,丢掉数据,帧类型:") + std::to_string(kind));
        return;
    }
    if (uint32_t(length) > qrf::kMaxPayload) {
        // The 24-bit length field cannot describe it; masking would corrupt every later frame.
        WriteSdkLog(4, AcpText("帧数据过长,丢掉数据,长度:") + std::to_string(length));
        return;
    }
    // After a failed write the file ends in a partial frame; nothing more may follow it.
    if (m_writeFailed || !m_file) return;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_streamHeader && !m_streamHeaderWritten) {
            if (m_bytesWritten + uint64_t(m_streamHeaderSize) > kMaxFileBytes) return;
            if (!Put(m_streamHeader, size_t(m_streamHeaderSize))) return;
            m_bytesWritten += uint64_t(m_streamHeaderSize);
            m_streamHeaderWritten = true;
        }
    }
    // The frame header counts as well as the payload. The limit is checked before writing, so a
    // refused frame leaves no partial bytes.
    if (m_bytesWritten + sizeof(qrf::QrfFrameHeader) + uint64_t(length) > kMaxFileBytes) {
        if (!m_sizeLimitLogged) WriteSdkLog(4, AcpText("录像文件已达大小上限,丢弃后续帧"));
        m_sizeLimitLogged = true;
        return;
    }
    const bool key = kind == 1;
    qrf::QrfFrameHeader fh{qrf::kFrameMarker, qrf::FrameWord(type, key, uint32_t(length)), time};
    if (!Put(&fh, sizeof fh) || !Put(data, size_t(length))) return;
    // The offset is taken before m_bytesWritten grows, so it points at the key frame's own header.
    if (key) m_index.Add(time, uint32_t(m_bytesWritten));
    m_bytesWritten += sizeof fh + uint64_t(length);
}

// The steps run in order: index, flush, close, commit, then the row. A recording that is not
// complete gives VMS_RECORD_INCOMPLETE if its writes were good, but VMS_FILE_WRITE_FAILED if one
// failed or no picture came.
int CRecordFileWriter::CloseRecord(const char* endTime, bool complete) {
    bool failed = m_writeFailed || !m_file;
    // A file with no picture is no recording: it does not replace an earlier one.
    if (!m_headerWritten) failed = true;
    if (m_file) {
        if (!failed && (!m_index.AppendIndex(m_file) || fflush(m_file) != 0 || ferror(m_file))) failed = true;
        UnregisterRecordingFile(m_file);
        // Closing can still report a write error, so its result counts before the commit.
        if (fclose(m_file) != 0) failed = true;
        m_file = nullptr;
    }
    const bool kept = !failed && complete && m_target.Commit();
    if (!kept) {
        m_target.Discard();
        if (complete) failed = true;
    }
    // The claim is held until the file is in place or dropped, so no other writer can take the
    // path in between.
    m_claim.Release();
    int rc;
    if (failed || !complete) {
        // The row keeps its opening state: no file is what the recording delivered.
        rc = failed ? VMS_FILE_WRITE_FAILED : VMS_RECORD_INCOMPLETE;
        WriteSdkLog(4, AcpText("录像文件写入失败,不更新本地录像记录,记录号:") + std::to_string(m_rowId));
    } else {
        // The size excludes the index frame, which m_bytesWritten does not count. This must run
        // before the counters are cleared below; m_rowId is kept, so RowId() still answers after
        // the close.
        rc = m_storage->UpdateLocalRecord(m_rowId, int64_t(m_bytesWritten), endTime);
    }
    m_headerWritten = false;
    m_streamHeaderWritten = false;
    m_bytesWritten = 0;
    m_writeFailed = false;
    if (rc != 0) WriteSdkLog(4, AcpText("本地录像插入本地录像记录失败,错误码:") + std::to_string(rc));
    m_index.Clear();
    return rc;
}

// Returns the writer to its unopened state, stream header and analyzer included. The database row,
// if one was inserted, is not touched.
void CRecordFileWriter::Reset() {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        delete[] m_streamHeader;
        m_streamHeader = nullptr;
        m_streamHeaderSize = 0;
    }
    CloseFile();
    m_target.Discard();
    m_claim.Release();
    m_bytesWritten = 0;
    DestroyAnalyzer();
    m_headerWritten = false;
    m_streamHeaderWritten = false;
    m_writeFailed = false;
    m_rowId = 0;
    m_index.Clear();
}
