#include "CQRFReader.h"

#include "ClipcutLog.h"

#include <vector>

using namespace qrf;

CQRFReader::~CQRFReader() {
    StopRead();
    CloseTarget();
}

int CQRFReader::StartRead(const char* path) {
    if (!path) return CLIPCUT_READ_OPEN;
    if (!m_input.Open(path)) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("read qrf file fail. file: ") + path);
        return CLIPCUT_READ_OPEN;
    }
    if (!StartThread([this] { ReadLoop(); })) {
        m_input.Close();
        return CLIPCUT_READ_OPEN;
    }
    return 0;
}

void CQRFReader::StopRead() {
    if (!m_input.IsOpen()) return;
    StopThread();
    // From the reader's own callback the loop still reads: the input is closed with the reader.
    if (!OnReadThread()) m_input.Close();
}

void CQRFReader::Fail(int code) {
    ClearRunning();
    Deliver(nullptr, 0, nullptr, 0, code);
}

int CQRFReader::ReadHeader(ZVFV_FRAME_INFO* info, uint64_t* consumed) {
    QrfStreamDesc desc;
    // The header's own descriptor, or the next one when the file names two streams or more.
    if (!m_input.ReadHeader(media::QrfDescriptorChoice::kSecond, &desc, consumed)) {
        CLIP_LOG(CLIP_LOG_ERROR, "read qrf file header is illegal.");
        return CLIPCUT_READ_ILLEGAL;
    }
    *info = ZVFV_FRAME_INFO{};
    if (desc.streamKind == kStreamVideo) {
        info->frameType = ZVFV_FRAME_VIDEO;
        info->codecId = int32_t(desc.codec);
        info->frameRate = desc.frameRate;
        info->width = desc.width;
        info->height = desc.height;
    } else if (desc.streamKind == kStreamAudio) {
        info->frameType = ZVFV_FRAME_AUDIO;
        info->codecId = int32_t(desc.codec);
    } else {
        CLIP_LOG(CLIP_LOG_ERROR, "read qrf media type error, media:" + std::to_string(desc.streamKind));
        return CLIPCUT_READ_FAILED;
    }
    CLIP_LOG(CLIP_LOG_INFO, "get qrf file header. width: " + std::to_string(info->width) +
                                " ,height: " + std::to_string(info->height) +
                                " ,FrameRate: " + std::to_string(info->frameRate) +
                                " ,CodeId: " + std::to_string(info->codecId));
    return 0;
}

void CQRFReader::ReadLoop() {
    ZVFV_FRAME_INFO info{};
    uint64_t consumed = 0;
    if (const int rc = ReadHeader(&info, &consumed); rc != 0) return Fail(rc);
    if (!m_input.SeekFirstFrame([this] { return Running(); })) {
        CLIP_LOG(CLIP_LOG_ERROR, "read qrf seek failed!");
        return Fail(CLIPCUT_READ_FAILED);
    }
    if (info.frameType == ZVFV_FRAME_VIDEO && info.frameRate == 0) {
        // The rate byte says nothing (slower than a picture a second, or faster than it holds): the
        // records carry the whole part of the rate the pictures' time stamps tell, measured here
        // unless GetFileInfo's measure was handed over. An empty picture frame is a dropped frame,
        // whose time the merge passes: it counts.
        if (!m_inputRateKnown)
            m_exactRate = m_input.StampedRate([this] { return Running(); }, media::QrfStampedFrames::kVideoFrames);
        info.frameRate = int(m_exactRate);
    }
    std::vector<uint8_t> buffer;
    if (!media::QrfInput::PrepareBuffer(buffer)) {
        CLIP_LOG(CLIP_LOG_ERROR, "read qrf file memory exception!");
        return Fail(CLIPCUT_READ_ILLEGAL);
    }
    const uint64_t size = m_input.Size();
    int lastSent = -1;
    while (Running() && lastSent != 100) {
        QrfFrameHeader h;
        const media::QrfRead header = m_input.ReadFrameHeader(&h);
        if (header == media::QrfRead::kEnd) break;
        if (header == media::QrfRead::kBadMarker) {
            CLIP_LOG(CLIP_LOG_ERROR, "read qrf find magic fail.");
            break;
        }
        const uint32_t length = FrameLength(h.word);
        const media::QrfRead payload = m_input.ReadPayload(length, buffer);
        if (payload == media::QrfRead::kNoMemory) CLIP_LOG(CLIP_LOG_ERROR, "read qrf file memory exception!");
        if (payload != media::QrfRead::kOk) break;  // cut off, or no room to read it
        consumed += length + sizeof h;
        const uint32_t type = FrameType(h.word);
        if (type == kFrameAudio) {
            // Its format is named nowhere, so no output can carry it: the merge tells its host.
            if (length > 0) m_soundLeftOut = true;
            continue;
        }
        int now = size ? int(consumed * 100 / size) : 100;
        if (now > 100) now = 100;  // a header that claims more streams than the file holds
        if (type == kFrameIndex && now < 100) {
            CLIP_LOG(CLIP_LOG_INFO, "have read I Frame Index.Stop Read.");
            now = 100;
        }
        int percent = -1;
        if (now != lastSent) percent = lastSent = now;
        info.frameType = int32_t(type);
        info.keyFrame = FrameIsKey(h.word) ? 1 : 0;
        info.timeStamp = h.time;
        Deliver(buffer.data(), int(length), &info, percent, 0);
    }
    if (Running() && lastSent < 100)
        Deliver(nullptr, 0, nullptr, lastSent < 0 ? 0 : lastSent, CLIPCUT_READ_END);
}

int CQRFReader::GetFileInfo(const char* path, ZVFV_FRAME_INFO* info) {
    media::QrfInput input;
    if (!input.Open(path)) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("read file fail. file: ") + (path ? path : ""));
        return CLIPCUT_E_INPUT;
    }
    QrfStreamDesc desc;
    uint64_t consumed = 0;
    if (!input.ReadHeader(media::QrfDescriptorChoice::kSecond, &desc, &consumed)) {
        CLIP_LOG(CLIP_LOG_ERROR, "read qrf file header is illegal.");
        return CLIPCUT_E_FAIL;
    }
    if (desc.streamKind != kStreamVideo) return CLIPCUT_E_FAIL;
    info->frameType = ZVFV_FRAME_VIDEO;
    info->codecId = int32_t(desc.codec);
    info->width = desc.width;
    info->height = desc.height;
    // The whole part, as the players read the rate byte; the fraction byte holds decimal digits.
    info->frameRate = desc.frameRate;
    m_exactRate = media::QrfRate(desc.frameRate, desc.frameRateFraction);
    if (desc.frameRate == 0 && input.SeekFirstFrame([] { return true; })) {
        // A rate byte of 0 says nothing: the pictures' time stamps tell the rate.
        m_exactRate = input.StampedRate([] { return true; }, media::QrfStampedFrames::kVideoFrames);
        info->frameRate = int(m_exactRate);
    }
    return 0;
}

int CQRFReader::CreateTargetFile(const char* path) {
    if (!path) return CLIPCUT_WRITE_CREATE;
    CloseTarget();
    NewTarget();
    m_outputPath = path;
    // The header is filled in at the first video frame; what comes before it follows the gap.
    if (!m_output.Create(path, true)) {
        CLIP_LOG(CLIP_LOG_ERROR, "create qrf file fail. file: " + m_outputPath);
        return CLIPCUT_WRITE_CREATE;
    }
    return 0;
}

int CQRFReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!m_output.IsOpen()) {
        CLIP_LOG(CLIP_LOG_ERROR, "write frame into qrf file fail. invalid file: " + m_outputPath);
        return CLIPCUT_WRITE_FAILED;
    }
    if (!info || length < 0 || (length > 0 && !data)) return CLIPCUT_WRITE_FAILED;
    if (info->frameType == ZVFV_FRAME_VIDEO && !m_output.HeaderWritten()) {
        const uint8_t fraction =
            m_exactRate > 0 && int(m_exactRate) == info->frameRate ? media::QrfRateFraction(m_exactRate) : uint8_t(0);
        if (!m_output.WriteHeader({uint32_t(info->codecId), info->width, info->height, info->frameRate, fraction})) {
            CLIP_LOG(CLIP_LOG_ERROR, "write frame into qrf file fail.");
            return CLIPCUT_WRITE_FAILED;
        }
        CLIP_LOG(CLIP_LOG_INFO, "set qrf file header. width: " + std::to_string(info->width) +
                                    " ,height: " + std::to_string(info->height) +
                                    " ,FrameRate: " + std::to_string(info->frameRate) +
                                    " ,CodeId: " + std::to_string(info->codecId));
    }
    const uint32_t type = uint32_t(info->frameType);
    if (type != kFrameVideo && type != kFrameAudio && type != kFrameIndex && type != kFrameStreamHeader)
        return CLIPCUT_WRITE_FAILED;
    switch (m_output.WriteFrame(type, info->keyFrame != 0, data, uint32_t(length), info->timeStamp)) {
        case media::QrfWrite::kOk:
            return 0;
        case media::QrfWrite::kTooLarge:
            CLIP_LOG(CLIP_LOG_ERROR, "write qrf frame header fail. frame length: " + std::to_string(length));
            return CLIPCUT_WRITE_FAILED;
        case media::QrfWrite::kHeaderFailed:
            CLIP_LOG(CLIP_LOG_ERROR, "write qrf frame header fail.");
            return CLIPCUT_WRITE_FAILED;
        default:
            CLIP_LOG(CLIP_LOG_ERROR, "write qrf data  fail.");
            return CLIPCUT_WRITE_FAILED;
    }
}

int CQRFReader::CloseTarget() {
    if (!m_output.IsOpen()) return 0;
    const bool keep = KeepTarget();
    if (!m_output.Close(keep) && keep) {
        CLIP_LOG(CLIP_LOG_ERROR, "write qrf file index fail. file: " + m_outputPath);
        return CLIPCUT_WRITE_FAILED;
    }
    return 0;
}
