#include "channels/PlayQRFRecordFile.h"

#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "channels/ChannelManager.h"
#include "StampRate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace VMSCLIENT {

namespace {
constexpr int64_t kMaxFileSize = 4294967296LL;

// The rate the time stamps of the video frames from the file's place on tell (see
// media::QrfStampedRate); 25 when they tell nothing. The file is left where it was.
StreamRate StampedRate(FILE* file) {
    uint32_t rate = 0, scale = 0;
    // Each video frame, an empty one too, is paced as a frame.
    if (!media::QrfStampedRate(file, nullptr, &rate, &scale, std::nullopt, media::QrfStampedFrames::kVideoFrames))
        return {25, 1};
    return {int64_t(rate), int64_t(scale)};
}
}  // namespace

CPlayQRFRecordFile::~CPlayQRFRecordFile() {
    Stop();
    std::lock_guard<std::mutex> g(m_fileLock);
    CloseSource();
}

int CPlayQRFRecordFile::FailOpen(int rc) {
    if (m_file) fclose(m_file);
    m_file = nullptr;
    std::vector<char>().swap(m_buffer);
    return rc;
}

int CPlayQRFRecordFile::OpenFile(const char* path, int* outTimes) {
    if (IsEmptyString(path)) return VMS_NO_REPLY_DATA;
    const std::string openFailed = AcpText("打开qrf文件失败,[") + std::string(path) + "]";
    struct stat st {};
    if (stat(path, &st) != 0) {
        WriteSdkLog(kLogError, openFailed);
        return VMS_FILE_OPEN_FAILED;
    }
    std::lock_guard<std::mutex> g(m_fileLock);
    if (m_file) fclose(m_file);
    m_buffer.assign(kReadBuffer, 0);
    // Opened for writing too: a recording without a valid index is repaired in place. One the caller
    // may only read (its mode, a read-only file system, an immutable file) plays as it is, its index
    // built in memory.
    m_file = fopen(path, "rb+");
    const bool repair = m_file != nullptr;
    if (!m_file && (errno == EACCES || errno == EROFS || errno == EPERM)) m_file = fopen(path, "rb");
    if (!m_file) {
        WriteSdkLog(kLogError, openFailed);
        return FailOpen(VMS_NO_REPLY_DATA);
    }
    // Checked on the descriptor that is read: only a regular file has frames to seek to.
    struct stat opened {};
    if (fstat(fileno(m_file), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        WriteSdkLog(kLogError, openFailed);
        return FailOpen(VMS_FILE_OPEN_FAILED);
    }
    if (fseeko(m_file, 0, SEEK_END) != 0 || ftello(m_file) > kMaxFileSize) {
        WriteSdkLog(kLogError, AcpText("录像文件太大了，超过4个G"));
        return FailOpen(VMS_FILE_TOO_LARGE);
    }
    rewind(m_file);
    qrf::QrfFileHeader header{};
    if (fread(&header, 1, sizeof header, m_file) != sizeof header || header.magic != qrf::kFileMagic ||
        header.streamCount == 0) {
        WriteSdkLog(kLogError, openFailed);
        return FailOpen(VMS_NO_REPLY_DATA);
    }
    m_headerLength = header.headerLength;
    std::vector<qrf::QrfStreamDesc> streams(header.streamCount);
    if (fread(streams.data(), sizeof(qrf::QrfStreamDesc), streams.size(), m_file) != streams.size()) {
        WriteSdkLog(kLogError, openFailed);
        return FailOpen(VMS_NO_REPLY_DATA);
    }
    int codec = int(streams[0].codec);
    m_paceRate = {25, 1};
    bool rateFromStamps = false;
    for (const qrf::QrfStreamDesc& d : streams) {
        if (d.streamKind != qrf::kStreamVideo) continue;
        codec = int(d.codec);
        m_paceRate = QrfDescriptorRate(d.frameRate, d.frameRateFraction);
        rateFromStamps = d.frameRate == 0;
    }
    if (int(header.streamCount) !=
        (int(m_headerLength) - int(sizeof(qrf::QrfFileHeader))) / int(sizeof(qrf::QrfStreamDesc))) {
        WriteSdkLog(kLogError, AcpText("结构体文件头媒体通道数与计算出来的通道数不相等"));
        return FailOpen(VMS_STREAM_COUNT_MISMATCH);
    }
    fseeko(m_file, m_headerLength, SEEK_SET);
    if (!m_index.LoadOrRepair(m_file, repair)) return FailOpen(VMS_FILE_TOO_LARGE);
    fseeko(m_file, m_headerLength, SEEK_SET);
    // A rate byte of 0 says nothing (slower than a picture a second, or faster than the byte
    // holds): the pictures are paced at the rate their time stamps tell.
    if (rateFromStamps) m_paceRate = StampedRate(m_file);
    m_frameRate = std::max(1, int(m_paceRate.num / m_paceRate.den));
    if (outTimes && m_index.Count() > 0) {
        outTimes[0] = int(m_index.Entries().front().time);
        outTimes[1] = int(m_index.Entries().back().time);
    }
    if (!OpenDecoder(codec == STREAM_H264 ? STREAM_MAKER_DECODE : codec)) return FailOpen(VMS_NO_REPLY_DATA);
    return 0;
}

bool CPlayQRFRecordFile::ReadFrameHeader(qrf::QrfFrameHeader& header) {
    if (fread(&header, 1, sizeof header, m_file) != sizeof header) return false;
    if (header.marker != qrf::kFrameMarker) {
        WriteSdkLog(kLogError, AcpText("录像文件帧头错误,位置:") + std::to_string(ftello(m_file) - 12));
        return false;
    }
    return true;
}

void CPlayQRFRecordFile::PlayThreadProc() {
    m_pacer.Start(m_paceRate);
    bool more = true;
    while (more && !Stopping()) {
        m_gate.Wait(m_stopFlag);
        if (Stopping()) break;
        std::unique_lock<std::mutex> g(m_fileLock);
        if (!m_file) break;
        qrf::QrfFrameHeader& h = m_frameHeader;
        bool ok = ReadFrameHeader(h);
        if (m_state.load() == PLAY_STATE_STEP) {
            while (ok && qrf::FrameType(h.word) == qrf::kFrameAudio && !Stopping()) {
                ok = fseeko(m_file, qrf::FrameLength(h.word), SEEK_CUR) == 0 && ReadFrameHeader(h);
            }
        }
        if (!ok) {
            if (!Stopping()) MarkEnded();
            break;
        }
        const uint32_t type = qrf::FrameType(h.word);
        const uint32_t length = qrf::FrameLength(h.word);
        if (type == qrf::kFrameVideo) {
            m_playTime = h.time;
            if (qrf::FrameIsKey(h.word) && m_state.load() != PLAY_STATE_STEP_BACK) ++m_keyFramePos;
        }
        // Only video frames take a frame's time: a stream header goes on with the frame after it.
        const Paced paced = PaceFrame(type != qrf::kFrameVideo, g, SeekGeneration());
        if (paced == Paced::Stop || !m_file) break;
        // Sought meanwhile: the file is at the new place, this frame's payload is not read.
        if (paced == Paced::Drop) continue;
        // A payload beyond the read buffer grows it (at most the 16 MiB of the length field).
        if (length > m_buffer.size()) m_buffer.resize(length);
        if (fread(m_buffer.data(), 1, length, m_file) != length) {
            MarkEnded();
            break;
        }
        BeginHandOff();
        g.unlock();
        InputFrame(int(type), m_buffer.data(), int(length));
        ReportProgress();
        EndHandOff();
    }
    // A stop clears the play time itself (also a stop from the progress callback, which does not
    // wait for this thread).
    if (!Stopping()) m_playTime = 100;
}

int CPlayQRFRecordFile::GetPlayTime(int* out) {
    if (out) *out = int(m_playTime.load());
    return 0;
}

int CPlayQRFRecordFile::SeekPercent(int percent) {
    if (percent > 100) return VMS_BAD_ARGUMENT;
    const int state = m_state.load();
    if (state != PLAY_STATE_PLAYING && state != PLAY_STATE_PAUSED && state != PLAY_STATE_STEP &&
        state != PLAY_STATE_STEP_BACK)
        return VMS_NO_PLAYBACK;
    // Without a key frame in the index only the start and the end are places to go to. (The index
    // changes only under the control lock, which the caller holds.)
    if (percent > 0 && percent < 100 && m_index.Count() == 0) return VMS_TOO_FEW_KEY_FRAMES;
    m_gate.Reset();
    std::unique_lock<std::mutex> g(m_fileLock);
    WaitForHandOff(g);
    // The play thread has left: nothing would read from where a seek puts the file.
    if (!m_file || Ended()) return VMS_NO_PLAYBACK;
    if (percent <= 0) {
        fseeko(m_file, m_headerLength, SEEK_SET);
        m_keyFramePos = 0;
        if (m_index.Count() > 0) m_playTime = m_index.Entries().front().time;
    } else {
        const size_t n = m_index.Count();
        const size_t i = size_t(unsigned(n) * unsigned(percent) / 100u);
        if (i < n) {
            fseeko(m_file, m_index.Entries()[i].offset, SEEK_SET);
            m_keyFramePos = uint32_t(i);
            m_playTime = m_index.Entries()[i].time;
        } else if (percent == 100) {
            // No key frame is 100 % of the way: the end of the file, where the thread ends.
            fseeko(m_file, 0, SEEK_END);
            m_keyFramePos = uint32_t(n);
        }
    }
    FileMoved();
    if ((state == PLAY_STATE_PAUSED || state == PLAY_STATE_STEP) && m_sdk.HasHandle() && m_sdk.table->Pause)
        m_sdk.table->Pause(m_sdk.handle, 0);
    m_state = PLAY_STATE_PLAYING;
    m_gate.Set();
    return 0;
}

bool CPlayQRFRecordFile::StepBack() {
    std::unique_lock<std::mutex> g(m_fileLock);
    if (!m_file) return false;
    if (m_state.load() != PLAY_STATE_STEP_BACK) {
        m_gate.Reset();
        if (m_sdk.HasHandle() && m_sdk.table->ResumeNormal) m_sdk.table->ResumeNormal(m_sdk.handle);
    }
    uint32_t pos = m_keyFramePos.load();
    pos = pos > 0 ? pos - 1 : 0;
    m_keyFramePos = pos;
    if (pos < m_index.Count()) {
        fseeko(m_file, m_index.Entries()[pos].offset, SEEK_SET);
        FileMoved();
        m_state = PLAY_STATE_STEP_BACK;
        g.unlock();
        m_gate.Pulse();
    }
    return false;
}

void CPlayQRFRecordFile::ReportProgress() {
    const int state = m_state.load();
    const size_t n = m_index.Count();
    if (n == 0 || (state != PLAY_STATE_PLAYING && state != PLAY_STATE_STEP && state != PLAY_STATE_STEP_BACK))
        return;
    CallProgress(int(uint64_t(m_keyFramePos.load()) * 100 / n));
}

void CPlayQRFRecordFile::CloseSource() {
    if (m_file) fclose(m_file);
    m_file = nullptr;
}

void CPlayQRFRecordFile::ClearSource() {
    std::lock_guard<std::mutex> g(m_fileLock);
    m_keyFramePos = 0;
    m_playTime = 0;
    m_index.Clear();
    m_frameHeader = {};
    m_headerLength = 0;
    std::vector<char>().swap(m_buffer);
}

}  // namespace VMSCLIENT
