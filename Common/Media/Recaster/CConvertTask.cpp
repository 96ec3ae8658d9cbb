#include "CConvertTask.h"

#include "MediaTarget.h"
#include "RecasterLog.h"
#include "ZVOSUtil.h"

#include <cstring>
#include <string>

CConvertTask::~CConvertTask() {
    if (m_reader) {
        m_reader->StopRead();
        delete m_reader;
        m_reader = nullptr;
    }
    if (m_writer) {
        // Only a conversion that reached its end without a failure leaves its target.
        if (!m_completed) m_writer->DiscardTarget();
        m_writer->CloseTarget();
        delete m_writer;
        m_writer = nullptr;
    }
}

int CConvertTask::SetParam(const ZVFV_CONVERT_PARAM* param) {
    if (!param || !param->source || !param->target) return ZVFV_E_FAIL;
    if (!PathFits(param->source) || !PathFits(param->target)) {
        ConvertLog("path too long, the most is " + std::to_string(ZVFV_MAX_PATH - 1) + " characters",
                   LOG_ERROR);
        return ZVFV_E_PATH;
    }
    if (param->extra && strnlen(param->extra, ZVFV_MAX_EXTRA) >= ZVFV_MAX_EXTRA) {
        ConvertLog("extra text too long, the most is " + std::to_string(ZVFV_MAX_EXTRA - 1) + " characters",
                   LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    strcpy(m_source, param->source);
    strcpy(m_target, param->target);
    if (param->extra) strcpy(m_extra, param->extra);
    return ZVFV_OK;
}

int CConvertTask::Prepare() {
    const int sourceKind = GetFileKindByExt(m_source);
    if (sourceKind == FILE_KIND_NONE) {
        ConvertLog(std::string("Source file format is not support! Source file: ") + m_source, LOG_ERROR);
        return ZVFV_E_UNSUPPORTED;
    }
    if (ZVGetFileSize(m_source) <= 0) {
        ConvertLog(std::string("Source file size is zero.  Source file: ") + m_source, LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    m_reader = CreateFileReader(sourceKind);
    if (!m_reader) {
        ConvertLogMemory();
        return ZVFV_E_NO_MEMORY;
    }
    const int targetKind = GetFileKindByExt(m_target);
    if (targetKind == FILE_KIND_NONE) {
        ConvertLog(std::string("Target file format is not support! Target file: ") + m_target, LOG_ERROR);
        return ZVFV_E_UNSUPPORTED;
    }
    // Writing the source over itself would lose it before it is read.
    if (media::SameFile(m_source, m_target)) {
        ConvertLog(std::string("Target file is the source file! Target file: ") + m_target, LOG_ERROR);
        return ZVFV_E_PATH;
    }
    if (media::IsFolder(m_target)) {
        ConvertLog(std::string("Target file is a folder! Target file: ") + m_target, LOG_ERROR);
        return ZVFV_E_PATH;
    }
    if (targetKind == FILE_KIND_AVI) return ZVFV_OK;  // its writer follows the first frame's codec
    if (!MakeTargetFolder(m_target)) {
        ConvertLog(std::string("path error,path: ") + m_target, LOG_ERROR);
        return ZVFV_E_PATH;
    }
    m_writer = CreateFileReader(FILE_KIND_QRF);
    if (!m_writer) {
        ConvertLogMemory();
        return ZVFV_E_NO_MEMORY;
    }
    return m_writer->CreateTargetFile(m_target);
}

int CConvertTask::Start(ZVFV_ProgressCallback progress, void* user) {
    m_progress = progress;
    m_user = user;
    m_reader->SetCallback(&CConvertTask::OnFrameThunk, this);
    return m_reader->StartRead(m_source, m_extra);
}

int CConvertTask::OnFrameThunk(CIFileReader*, unsigned char* data, int length, ZVFV_FRAME_INFO* info,
                               int percent, int error, void* user) {
    return static_cast<CConvertTask*>(user)->OnFrame(data, length, info, percent, error);
}

int CConvertTask::OpenWriterFor(int codecId) {
    const int kind = WriterKindForCodec(codecId);
    if (kind == FILE_KIND_NONE) {
        ConvertLog(std::string("Target file code is not support! Target file: ") + m_target, LOG_ERROR);
        return ZVFV_E_UNSUPPORTED;
    }
    if (!MakeTargetFolder(m_target)) {
        ConvertLog(std::string("Create target path fail! path error,path: ") + m_target, LOG_ERROR);
        return ZVFV_E_PATH;
    }
    m_writer = CreateFileReader(kind);
    if (!m_writer) {
        ConvertLogMemory();
        return ZVFV_E_NO_MEMORY;
    }
    const int rc = m_writer->CreateTargetFile(m_target);
    if (rc != ZVFV_OK) {
        ConvertLog("CreateTargetFile() fail!", LOG_ERROR);
        delete m_writer;
        m_writer = nullptr;
    }
    return rc;
}

int CConvertTask::WriteFrame(unsigned char* data, int length, ZVFV_FRAME_INFO* info) {
    if (m_targetFailed) return m_firstError;
    if (!m_writer) {
        const int rc = OpenWriterFor(info->codecId);
        if (rc != ZVFV_OK) {
            m_targetFailed = true;
            m_firstError = rc;
            return rc;
        }
    }
    if (!m_sourceHanded) {
        // Known once the reader delivers (a QRF target's writer is made before): handed before the
        // writer's first frame.
        m_writer->TakeExactRate(m_reader->ExactRate());
        m_writer->TakeSourceAudio(m_reader->SourceAudio());
        m_sourceHanded = true;
    }
    const int rc = m_writer->WriteFrame(data, length, info);
    if (info->frameType == ZVFV_FRAME_VIDEO) m_lastPicture = *info;
    if (rc == ZVFV_OK) {
        ++m_framesWritten;
    } else if (rc != ZVFV_E_FAIL && m_firstError == ZVFV_OK) {
        // 1 is a frame a writer does not take by design (a stream header, the index).
        m_firstError = rc;
    }
    return rc;
}

void CConvertTask::WriteDropped(const ZVFV_FRAME_INFO* next) {
    const long dropped = m_reader->TakeDroppedFrames();
    if (dropped == 0 || m_targetFailed || m_firstError != ZVFV_OK) return;
    if (!m_writer) {
        // Dropped frames before the source's first frame: the writer opens for the picture after them.
        if (!next) return;
        if (const int rc = OpenWriterFor(next->codecId); rc != ZVFV_OK) {
            m_targetFailed = true;
            m_firstError = rc;
            return;
        }
    }
    ZVFV_FRAME_INFO info = next ? *next : m_lastPicture;
    info.keyFrame = 0;
    for (long i = 0; i < dropped; ++i) {
        if (const int rc = m_writer->WriteDroppedFrame(&info); rc != ZVFV_OK) {
            m_firstError = rc;
            return;
        }
    }
}

int CConvertTask::FinishTarget() {
    if (m_finished) return ZVFV_OK;
    m_finished = true;
    const int rc = m_writer ? m_writer->CloseTarget() : ZVFV_E_SOURCE;
    if (rc != ZVFV_OK) ConvertLog(std::string("target file not made. Target file: ") + m_target, LOG_ERROR);
    return rc;
}

int CConvertTask::OnFrame(unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error) {
    if (m_ended) return m_firstError;
    // A frame record without data (an empty frame in a recording) is passed over; only the reader's
    // end call and its failure come without a record.
    const bool frame = data && length > 0 && info;
    const bool endCall = !info;
    // The source's dropped frames go before the picture after them, or before the end.
    if (error == ZVFV_OK && (endCall || (frame && info->frameType == ZVFV_FRAME_VIDEO) || percent == 100))
        WriteDropped(frame && info->frameType == ZVFV_FRAME_VIDEO ? info : nullptr);
    const int rc = frame ? WriteFrame(data, length, info) : ZVFV_OK;
    if (m_firstError != ZVFV_OK) {
        // The first frame that could not be written (a full disk) ends the conversion: reading
        // on would only fail again, frame after frame.
        m_ended = true;
        m_completed = false;
        m_reader->StopRead();
        if (m_progress) m_progress(this, 100, m_firstError, m_user);
        return rc;
    }
    if (percent == -1) return rc;
    // The end: the reader's end call, its failure, or the AVI reader's last frame.
    const bool end = endCall || percent == 100;
    if (!end && (rc != ZVFV_OK || !m_writer)) return rc;
    bool finished = false;
    if (end && error == ZVFV_OK) {
        if (m_firstError != ZVFV_OK) {
            error = m_firstError;
        } else if (m_framesWritten == 0) {
            ConvertLog(std::string("no frame was written. Target file: ") + m_target, LOG_ERROR);
            error = ZVFV_E_SOURCE;
        } else if (!m_reader->MayCall()) {
            // Stopped before its end: the target is not made, a file of its name stays as it was.
            m_ended = true;
            m_completed = false;
            return rc;
        } else {
            // Decided: the target replaces a file of its name and the end is reported, also when a
            // stop comes meanwhile (from a host thread it waits for this thread).
            error = FinishTarget();
            finished = true;
        }
    }
    if (end) {
        m_completed = error == ZVFV_OK;
        m_ended = true;
    }
    // A stop asked from another task's report while this frame was written: not reported, unless
    // the target was completed.
    if (m_progress && (finished || m_reader->MayCall())) m_progress(this, percent, error, m_user);
    return rc;
}
