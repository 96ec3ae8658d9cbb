/*
 * Cuts a span of frames out of one recording into a new one. Start does the checks, opens a
 * temporary target, writes the source's head to it and seeks the source to a key frame; a worker
 * then runs Copy, which moves frame after frame and notes key frames in m_targetIndex. Stop joins
 * the worker, appends that index and gives the target its name or discards it. Files, buffer and
 * index have no lock of their own: Start prepares them before the worker runs, Stop takes them
 * back after the join. Progress and end flags are atomic, so they can be polled meanwhile.
 */
#include "RecordFileCutter.h"

#include "RecordingRegistry.h"
#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "ZVThread.h"
#ifdef VMS_HAVE_ZVWIN32
#include "ZVWin32Base.h"
#endif

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
constexpr uint32_t kCopyBuffer = 1048576;

// Handles run from 1 to 1001 and then start again at 1, so 0 is never handed out and can mean "no
// cut", the value Stop puts back.
int NextCutHandle() {
    static std::mutex m;
    static int counter = 0;
    std::lock_guard<std::mutex> g(m);
    counter = counter <= 1000 ? counter + 1 : 1;
    return counter;
}

// Both ends belong to the range. For these codecs ReadHead also has to find a stream header frame;
// for others the file header and descriptors are enough.
bool IsHikvisionCodec(uint32_t codec) {
    return codec >= 4864 && codec <= 4868;
}
}  // namespace

CRecordFileCutter::CRecordFileCutter() : m_buffer(new uint8_t[kCopyBuffer]()), m_bufferSize(kCopyBuffer) {}

// Stop has to join the worker before the buffer goes, because Copy reads into it. A copy that has
// already reached its end still gets its file here.
CRecordFileCutter::~CRecordFileCutter() {
    if (m_thread || m_source || m_target) Stop();
    delete[] m_buffer;
}

bool CRecordFileCutter::IsCopying() const {
    return m_copying.load();
}

// Clears the pointers as well, so that a later Stop or the destructor does not close the same file
// twice.
void CRecordFileCutter::CloseFiles() {
    if (m_source) fclose(m_source);
    if (m_target) fclose(m_target);
    m_source = nullptr;
    m_target = nullptr;
}

int CRecordFileCutter::Start(const char* targetPath, const char* sourcePath, uint32_t startTime,
                             uint32_t endTime, int* handle) {
    std::lock_guard<std::mutex> run(m_runLock);
    const std::string source = sourcePath ? sourcePath : "";
    // Equal times are refused too: a span needs an end later than its start.
    if (startTime >= endTime) {
        WriteSdkLog(4, AcpText("开始时间戳比结束时间戳大,路径:") + source);
        return VMS_BAD_LOCAL_ARGUMENT;
    }
    std::string target = targetPath ? targetPath : "";
    if (target.find('.') == std::string::npos) return VMS_BAD_ARGUMENT;
    m_sourcePath = source;
    ToForwardSlashes(target);
    // Writing the target would replace the very file that is to be read.
    if (IsSameFile(target.c_str(), source.c_str())) {
        WriteSdkLog(4, AcpText("剪辑目标文件与源文件相同,路径:") + source);
        return VMS_BAD_ARGUMENT;
    }
    // A target that another cut, a recording, a download or a save makes is theirs until they end.
    RecordingTargetClaim claim;
    if (!claim.Claim(target)) {
        WriteSdkLog(4, AcpText("剪辑目标文件正被写入,路径:") + target);
        return VMS_CUT_TARGET_BUSY;
    }
    // Opened for writing too: a source without a valid index is repaired in place. One the caller
    // may only read is cut as it is, its index built in memory.
    m_source = fopen(source.c_str(), "rb+");
    const bool repair = m_source != nullptr;
    // Another failure, such as a missing file, is not tried again. errno is read right after the
    // failed fopen, before another call can change it.
    if (!m_source && (errno == EACCES || errno == EROFS || errno == EPERM)) m_source = fopen(source.c_str(), "rb");
    if (!m_source) {
        WriteSdkLog(
            4, AcpText("打开本地源录像文件失败,路径") + source + AcpText(",错误码:") + std::to_string(errno));
        return VMS_TASK_BUSY;
    }
    // Everything that can refuse the cut is checked before the target is made: a start that
    // fails leaves an earlier file of the target's name as it was.
    std::vector<uint8_t> head;
    if (!ReadHead(&head)) {
        CloseFiles();
        return VMS_TASK_BUSY;
    }
    CRecordFileIndex index;
    if (!index.LoadOrRepair(m_source, repair)) {
        CloseFiles();
        return VMS_CUT_CANNOT_START;
    }
    const auto& e = index.Entries();
    if (e.size() < 2) {
        CloseFiles();
        WriteSdkLog(4, AcpText("文件I帧数太少了,再做剪辑没太大意义:") + source);
        return VMS_TOO_FEW_KEY_FRAMES;
    }
    // A span that ends before the first key frame holds no picture.
    if (startTime >= e.back().time || endTime < e.front().time) {
        WriteSdkLog(4, AcpText("开始时间戳比文件最后一帧I帧时间戳大,不给下载,路径:") + source +
                           AcpText("错误码:") + std::to_string(VMS_BAD_LOCAL_ARGUMENT));
        CloseFiles();
        return VMS_BAD_LOCAL_ARGUMENT;
    }
    // e.size() stands for "none found". With key frames at 100, 104 and 108, a start of 104 picks
    // 104 itself, 106 stops at 108 and steps back to 104, and 90 stops at 104 and steps back to
    // 100. Stepping back is needed because the pictures after a key frame cannot be decoded
    // without it. Among equal times the first entry wins.
    size_t pick = e.size();
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i].time == startTime) {
            pick = i;
            break;
        }
        if (i > 0 && e[i].time > startTime) {
            pick = i - 1;
            break;
        }
    }
    if (pick == e.size()) {
        WriteSdkLog(4, AcpText("没有找到开始时间戳,从第一帧开始下载路径:") + source);
        pick = 0;
    }
    // The target's folders are made only for a cut that will run.
    const size_t slash = target.rfind('/');
    // Backslashes were turned into forward slashes above, so one search finds the folder. A bare
    // file name or a file directly under the root has no folder to make.
    if (slash != std::string::npos && slash > 0 && MakeDirectories(target.substr(0, slash).c_str()) != 0) {
        CloseFiles();
        return VMS_FILE_OPEN_FAILED;
    }
    m_targetPath = target;
    m_target = m_targetFile.Begin(target.c_str()) ? fopen(m_targetFile.Path().c_str(), "wb") : nullptr;
    if (!m_target || fwrite(head.data(), 1, head.size(), m_target) != head.size()) {
        // Saved first, since closing and discarding may overwrite errno before the message is
        // built.
        const int err = errno;
        CloseFiles();
        m_targetFile.Discard();
        WriteSdkLog(4, AcpText("打开本地目标录像文件失败,路径:") + target + AcpText(",错误码:") +
                           std::to_string(err));
        return VMS_TASK_BUSY;
    }
    claim.SetTemporary(m_targetFile.Path());
    // The claim moves into the object after the last return that refuses the cut; from here it
    // lasts until Stop releases it.
    m_claim = std::move(claim);
    m_startOffset = e[pick].offset;
    // Reading the head and the index moved the source's position, so it is set here. The entry's
    // offset points at a frame header, which is what Copy reads first.
    fseeko(m_source, off_t(m_startOffset), SEEK_SET);
    memset(m_buffer, 0, m_bufferSize);
    m_targetIndex.Clear();
    if (m_thread) {
        m_thread->Stop();
        m_thread->Join();
        delete m_thread;
        m_thread = nullptr;
    }
    // All of this is set before the thread starts: the worker reads m_endTime and writes the flags
    // itself. Setting m_copying after the start could overwrite the false of a worker that has
    // already finished.
    m_progress = 0;
    m_complete = false;
    m_writeFailed = false;
    m_startTime = startTime;
    m_endTime = endTime;
    m_copying = true;
    m_thread = new ZVThread;
    if (!m_thread->Start(&CRecordFileCutter::ThreadProc, this)) m_copying = false;
    m_handle = NextCutHandle();
    if (handle) *handle = m_handle;
    return 0;
}

// Moves the source's position and does not put it back. Each false makes Start give up before a
// target exists.
bool CRecordFileCutter::ReadHead(std::vector<uint8_t>* head) {
    qrf::QrfFileHeader fh{};
    if (fseeko(m_source, 0, SEEK_SET) != 0 || fread(&fh, 1, sizeof fh, m_source) != sizeof fh) return false;
    if (fh.magic != qrf::kFileMagic || fh.streamCount == 0) return false;
    std::vector<qrf::QrfStreamDesc> streams(fh.streamCount);
    if (fread(streams.data(), sizeof(qrf::QrfStreamDesc), streams.size(), m_source) != streams.size())
        return false;
    uint32_t codec = streams[0].codec;
    bool video = false;
    // If there are several video streams, the codec of the last one decides whether a stream
    // header frame is needed.
    for (const qrf::QrfStreamDesc& d : streams) {
        if (d.streamKind != qrf::kStreamVideo) continue;
        codec = d.codec;
        video = true;
    }
    if (!video) return false;
    const size_t headLength = sizeof fh + sizeof(qrf::QrfStreamDesc) * streams.size();
    const auto* fhBytes = reinterpret_cast<const uint8_t*>(&fh);
    const auto* sdBytes = reinterpret_cast<const uint8_t*>(streams.data());
    head->assign(fhBytes, fhBytes + sizeof fh);
    head->insert(head->end(), sdBytes, sdBytes + sizeof(qrf::QrfStreamDesc) * streams.size());
    if (!IsHikvisionCodec(codec)) return true;
    // These decoders need the vendor stream header before the first frame.
    if (fseeko(m_source, off_t(headLength), SEEK_SET) != 0) return false;
    qrf::QrfFrameHeader frame{};
    // Walks from the first frame and seeks over each payload until the stream header frame turns
    // up. A file that ends without one is refused.
    while (fread(&frame, 1, sizeof frame, m_source) == sizeof frame) {
        const uint32_t length = qrf::FrameLength(frame.word);
        if (qrf::FrameType(frame.word) != qrf::kFrameStreamHeader) {
            if (fseeko(m_source, off_t(length), SEEK_CUR) != 0) return false;
            continue;
        }
        std::vector<uint8_t> payload(length);
        if (fread(payload.data(), 1, length, m_source) != length) return false;
        const auto* frameBytes = reinterpret_cast<const uint8_t*>(&frame);
        // The frame is taken whole, header and payload, so it stands in the target as an ordinary
        // frame ahead of the first copied key frame.
        head->insert(head->end(), frameBytes, frameBytes + sizeof frame);
        head->insert(head->end(), payload.begin(), payload.end());
        return true;
    }
    return false;
}

void CRecordFileCutter::Completed() {
    m_complete = true;
}

// m_copying falls however Copy ended; m_complete and m_writeFailed tell the endings apart.
void CRecordFileCutter::ThreadProc(ZVThread& thread, void* task) {
    auto* self = static_cast<CRecordFileCutter*>(task);
    self->Copy(thread);
    self->m_copying = false;
}

// A stop request or a failed write returns without Completed, so Stop will not give the target its
// name. The other endings inside the loop call Completed first.
void CRecordFileCutter::Copy(ZVThread& thread) {
    while (!thread.TestExit()) {
        if (!m_source || !m_target) return;
        qrf::QrfFrameHeader fh{};
        const size_t got = fread(&fh, 1, sizeof fh, m_source);
        if (got == 0 && feof(m_source)) {
            Completed();
            return;
        }
        if (got != sizeof fh) memset(reinterpret_cast<uint8_t*>(&fh) + got, 0, sizeof fh - got);
        const uint32_t length = qrf::FrameLength(fh.word);
        const uint32_t type = qrf::FrameType(fh.word);
        if (length == 0) {
            // The readable part of the source ends here.
            WriteSdkLog(4, AcpText("文件大小异常,长度为0"));
            Completed();
            return;
        }
        // The source's index is not copied, as its offsets apply to the source; Stop appends one
        // made for the target.
        if (type == qrf::kFrameIndex) {
            Completed();
            return;
        }
        if (type == qrf::kFrameVideo) {
            // Only video frames are measured against the end, and the end second itself is
            // included: with an end of 120, pictures at 120 are copied and the first at 121 ends
            // the cut.
            if (fh.time > m_endTime) {
                Completed();
                return;
            }
            m_progress = fh.time;
            // Taken before the frame is written, so the position is that of its header in the
            // target.
            if (qrf::FrameIsKey(fh.word)) m_targetIndex.Add(fh.time, uint32_t(ftello(m_target)));
        }
        // The old contents can go, because the payload is read only afterwards. The larger buffer
        // stays for later cuts of this object.
        if (length >= m_bufferSize) {
            delete[] m_buffer;
            m_buffer = new uint8_t[size_t(length) + 1]();
            m_bufferSize = length;
        }
        if (fread(m_buffer, 1, length, m_source) != length) {
            // The source ends inside this frame: the target keeps only whole frames.
            Completed();
            return;
        }
        if (fwrite(&fh, 1, sizeof fh, m_target) != sizeof fh ||
            fwrite(m_buffer, 1, length, m_target) != length) {
            // A full disk or a write error: the cut ends, and Stop makes no file of it.
            WriteSdkLog(4, AcpText("写剪辑目标文件失败,路径:") + m_targetPath);
            m_writeFailed = true;
            return;
        }
    }
}

int CRecordFileCutter::Stop() {
    std::lock_guard<std::mutex> run(m_runLock);
    auto begin = std::chrono::steady_clock::now();
    // The join comes before everything else: until then the worker may be using both files and the
    // target index.
    if (m_thread) {
        m_thread->Stop();
        m_thread->Join();
        delete m_thread;
        m_thread = nullptr;
    }
    m_copying = false;
#ifdef VMS_HAVE_ZVWIN32
    char text[64];
    snprintf(
        text, sizeof text, "关闭耗时[%d]\n",
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                .count()));
    OutputDebugStringA(Utf8ToAcp(text).c_str());
#else
    (void)begin;
#endif
    if (m_source) fclose(m_source);
    m_source = nullptr;
    int rc = 0;
    if (m_target) {
        // Only a copy that reached its end, with a picture in it and written whole, takes the
        // target's name; else the file of that name stays as it was.
        const bool complete = m_complete && !m_writeFailed;
        bool written = complete;
        // Checked before the index is appended, because AppendIndex reports success for an empty
        // index and writes nothing.
        if (complete && m_targetIndex.Count() == 0) {
            rc = VMS_TOO_FEW_KEY_FRAMES;
            written = false;
        }
        if (written && m_targetIndex.AppendIndex(m_target) != 1) written = false;
        m_targetIndex.Clear();
        // AppendIndex does not report a failed flush, so the stream's error flag is looked at
        // while the stream still exists, and fclose then reports a failure of the last buffered
        // bytes.
        if (ferror(m_target)) written = false;
        if (fclose(m_target) != 0) written = false;
        m_target = nullptr;
        if (written) {
            if (!m_targetFile.Commit()) rc = VMS_FILE_WRITE_FAILED;
        } else {
            m_targetFile.Discard();
            // A failed write, or a complete copy whose index or close failed, gives
            // VMS_FILE_WRITE_FAILED. The missing key frame code set above is kept, and a copy
            // stopped early gives VMS_CUT_INCOMPLETE.
            if (m_writeFailed || (complete && rc == 0)) rc = VMS_FILE_WRITE_FAILED;
            else if (rc == 0) rc = VMS_CUT_INCOMPLETE;
        }
        if (rc != 0) WriteSdkLog(4, AcpText("剪辑目标文件未生成,路径:") + m_targetPath);
    }
    m_targetFile.Discard();
    // Released once the target has been named or discarded, so that another claimant of the name
    // cannot get in between.
    m_claim.Release();
    m_complete = false;
    m_writeFailed = false;
    m_targetPath.clear();
    m_handle = 0;
    m_progress = 0;
    m_sourcePath.clear();
    m_startTime = 0;
    m_endTime = 0;
    return rc;
}

// The copy begins at a key frame that may lie before the start: with a start of 106 and a key
// frame at 104, this gives 106 until a later picture is reached.
uint32_t CRecordFileCutter::GetTimeStamp() const {
    const uint32_t p = m_progress.load();
    return p > m_startTime ? p : m_startTime;
}

// 100 only once the copy is complete: the frames of the end second are still being copied when
// their time reaches the end.
int CRecordFileCutter::GetPos() const {
    if (m_complete.load()) return 100;
    // The signed difference is negative before the first picture or while its time is before the
    // start, which gives 0. For a span of 100 to 200, progress 150 gives 50, and 200 gives 99 by
    // the cap. The product is 64-bit because a long span times 100 would overflow an int.
    const int32_t d = int32_t(m_progress.load() - m_startTime);
    const int32_t span = int32_t(m_endTime - m_startTime);
    if (d <= 0 || span <= 0) return 0;
    return int(std::min<int64_t>(int64_t(d) * 100 / span, 99));
}
