/*
 * Reads QRF files into frame callbacks and writes frames into QRF files. For reading, StartRead
 * opens the input and starts the thread; there ReadLoop takes the header, finds the first frame,
 * works out a missing rate from the time stamps and delivers frames until a last call with percent
 * 100 or a failure code. For writing, CreateTargetFile comes first, then WriteFrame for each
 * frame, then CloseTarget, which keeps the file only if it holds a picture. The two directions
 * have separate input and output objects but share the exact rate.
 */
#include "CQRFReader.h"

#include "RecasterLog.h"
#include "VplugInterface.h"

#include <string>
#include <vector>

using namespace qrf;

namespace {

// The codecs a video descriptor keeps; any other is read as H.264.
bool KnownVideoCodec(uint32_t codec) {
    return (codec >= 16 && codec <= 18) || codec == STREAM_RAW_I420 ||
           (codec >= STREAM_MAKER_FIRST && codec <= STREAM_MAKER_LAST) ||
           (codec >= STREAM_HIK_FIRST && codec <= STREAM_HIK_LAST) ||
           (codec >= STREAM_DAHUA_FIRST && codec <= STREAM_DAHUA_LAST);
}

}  // namespace

// The thread reads through m_input, so it has to end before the members are destroyed; the base
// destructor would stop it too late. A target still open is completed or dropped by the same rules
// as in CloseTarget.
CQRFReader::~CQRFReader() {
    StopRead();
    CloseTarget();
}

int CQRFReader::StartRead(const char* path, const char*) {
    if (!m_input.Open(path)) {
        ConvertLog(std::string("open qrf file fail. file: ") + (path ? path : ""), LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    if (!StartThread()) {
        m_input.Close();
        return ZVFV_E_NO_MEMORY;
    }
    return ZVFV_OK;
}

void CQRFReader::StopRead() {
    StopThread();
    // Called from a callback, the stop only asks the loop to end, and the loop still has to return
    // through code that uses m_input, so the file stays open then.
    if (!OnReadThread()) m_input.Close();
}

int CQRFReader::ReadHeader(ZVFV_FRAME_INFO* info, uint64_t* consumed) {
    QrfStreamDesc chosen;
    // The last video descriptor wins.
    if (!m_input.ReadHeader(media::QrfDescriptorChoice::kLastVideo, &chosen, consumed)) {
        ConvertLog("get qrf file's header is illegal!", LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    *info = ZVFV_FRAME_INFO{};
    if (chosen.streamKind == kStreamVideo) {
        info->codecId = KnownVideoCodec(chosen.codec) ? int32_t(chosen.codec) : STREAM_H264;
        info->width = chosen.width;
        info->height = chosen.height;
        info->frameRate = chosen.frameRate;
        m_exactRate = media::QrfRate(chosen.frameRate, chosen.frameRateFraction);
        // A rate byte of 0 only sets this flag: the stamps can be read once ReadLoop has found the
        // first frame.
        m_rateFromStamps = chosen.frameRate == 0;
    } else if (chosen.streamKind == kStreamAudio) {
        // A file with sound alone is accepted, with width, height and rate left at 0.
        info->codecId = int32_t(chosen.codec);
    } else {
        ConvertLog("read qrf frame's stream codeid type is illegal!", LOG_ERROR);
        return ZVFV_E_UNSUPPORTED;
    }
    ConvertLog("get qrf file header. width: " + std::to_string(info->width) + " ,height: " +
                   std::to_string(info->height) + " ,FrameRate: " + std::to_string(info->frameRate) +
                   " ,CodeId: " + std::to_string(info->codecId),
               LOG_INFO);
    return ZVFV_OK;
}

void CQRFReader::ReadLoop() {
    ZVFV_FRAME_INFO info{};
    uint64_t consumed = 0;  // percent counts from the file's start, header included
    // The first failure is carried down: each later preparation step is skipped once it is set,
    // and one call below reports it.
    int failure = ReadHeader(&info, &consumed);
    if (failure == ZVFV_OK && !m_input.SeekFirstFrame([this] { return Running(); })) {
        ConvertLog("read qrf seek failed!", LOG_ERROR);
        failure = ZVFV_E_SOURCE;
    }
    if (failure == ZVFV_OK && m_rateFromStamps) {
        // Slower than a picture a second or faster than the byte holds: the records carry the
        // whole part of the rate the pictures' time stamps tell, the writers its exact value.
        m_exactRate = m_input.StampedRate([this] { return Running(); });
        // A stamped rate of 0.5 gives 0 here and 300.25 gives 300; m_exactRate keeps the full
        // value.
        info.frameRate = int(m_exactRate);
        ConvertLog("qrf rate from the time stamps: " + std::to_string(m_exactRate), LOG_INFO);
    }
    std::vector<uint8_t> buffer;
    if (failure == ZVFV_OK && !media::QrfInput::PrepareBuffer(buffer)) {
        ConvertLog("read qrf file memory exception!", LOG_ERROR);
        failure = ZVFV_E_NO_MEMORY;
    }
    if (failure != ZVFV_OK) {
        if (Running()) Deliver(nullptr, 0, nullptr, 0, failure);
        return;
    }
    const uint64_t size = m_input.Size();
    int lastPercent = -1;
    while (Running()) {
        QrfFrameHeader h;
        const media::QrfRead header = m_input.ReadFrameHeader(&h);
        if (header == media::QrfRead::kEnd) break;
        if (header == media::QrfRead::kBadMarker) {
            ConvertLog("read qrf find magic fail.", LOG_ERROR);
            failure = ZVFV_E_SOURCE;
            break;
        }
        const uint32_t type = FrameType(h.word);
        const uint32_t length = FrameLength(h.word);
        if (type != kFrameVideo && type != kFrameAudio && type != kFrameIndex && type != kFrameStreamHeader) {
            // Not a frame of ours: passed over whole, so that the next header is read in its place.
            if (m_input.SkipPayload(length) != media::QrfRead::kOk) break;
            consumed += sizeof h + length;
            continue;
        }
        const media::QrfRead payload = m_input.ReadPayload(length, buffer);
        if (payload == media::QrfRead::kNoMemory) {
            ConvertLog("read qrf file memory exception!", LOG_ERROR);
            failure = ZVFV_E_NO_MEMORY;
            break;
        }
        // The failure code stays ZVFV_OK, so a file that ends inside a frame still finishes with
        // the 100 call.
        if (payload != media::QrfRead::kOk) break;  // a cut-off last frame
        consumed += sizeof h + length;
        // Sound is not delivered, but its bytes were counted above, so the next picture's percent
        // includes them.
        if (type == kFrameAudio) continue;
        // With a size of 1000, 256 bytes consumed give 25; a next frame ending at 259 gives 25
        // again and is sent with -1, so a value is not repeated from one frame to the next.
        int percent = size ? int(consumed * 100 / size) : 100;
        if (percent == lastPercent || percent >= 100) {
            percent = -1;  // 100 is the end call's
        } else {
            lastPercent = percent;
        }
        // One record serves the whole run: these three fields change per frame, while codec, size
        // and rate stay as set before the loop.
        info.frameType = int32_t(type);
        info.keyFrame = FrameIsKey(h.word) ? 1 : 0;
        info.timeStamp = h.time;
        // The next payload is read into the same buffer, so a callback that needs the bytes later
        // must copy them.
        Deliver(buffer.data(), int(length), &info, percent, ZVFV_OK);
    }
    // A stopped run ends silently, without the 100 call or a failure code.
    if (!Running()) return;
    if (failure != ZVFV_OK) {
        Deliver(nullptr, 0, nullptr, 0, failure);
    } else {
        Deliver(nullptr, 0, nullptr, 100, ZVFV_OK);
    }
}

int CQRFReader::CreateTargetFile(const char* path) {
    // An open target is finished first under its own keep or discard choice; NewTarget would clear
    // that choice if it came earlier.
    CloseTarget();
    NewTarget();
    // The header's room is kept: sound that comes before the first picture or stream header
    // follows it, and the header is filled in at that frame.
    if (!m_output.Create(path, true)) {
        ConvertLog(std::string("create qrf file fail. file: ") + (path ? path : ""), LOG_ERROR);
        return ZVFV_E_PATH;
    }
    return ZVFV_OK;
}

int CQRFReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!m_output.IsOpen()) {
        ConvertLog("inputdata to qrf file fail. write handle is null", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    if (!data || length <= 0 || !info) return ZVFV_OK;
    if (!m_output.HeaderWritten() && info->frameType != ZVFV_FRAME_AUDIO) {
        // The source's exact rate goes into the fraction byte when it is the rate of this stream.
        const double exact = ExactRate();
        // An exact rate of 12.5 with a record rate of 12 keeps its fraction; with a record rate of
        // 25 the whole parts differ and the fraction byte is 0.
        const uint8_t fraction =
            exact > 0 && int(exact) == info->frameRate ? media::QrfRateFraction(exact) : uint8_t(0);
        if (!m_output.WriteHeader({uint32_t(info->codecId), info->width, info->height, info->frameRate, fraction})) {
            ConvertLog("write qrf file fail!", LOG_ERROR);
            return ZVFV_E_FAIL;
        }
        ConvertLog("set qrf file header. width: " + std::to_string(info->width) + " ,height: " +
                       std::to_string(info->height) + " ,FrameRate: " + std::to_string(info->frameRate) +
                       " ,CodeId: " + std::to_string(info->codecId),
                   LOG_INFO);
    }
    // Index and stream header frames can fill in the file header above but are not stored as
    // frames.
    if (info->frameType != ZVFV_FRAME_VIDEO && info->frameType != ZVFV_FRAME_AUDIO) return ZVFV_E_FAIL;
    switch (m_output.WriteFrame(uint32_t(info->frameType), info->keyFrame != 0, data, uint32_t(length),
                                info->timeStamp)) {
        case media::QrfWrite::kOk:
            if (info->frameType == ZVFV_FRAME_VIDEO) ++m_pictures;
            return ZVFV_OK;
        case media::QrfWrite::kTooLarge:
            ConvertLog("write qrf file fail. frame length: " + std::to_string(length), LOG_ERROR);
            return ZVFV_E_WRITE;
        default:
            ConvertLog("write qrf file fail.", LOG_ERROR);
            return ZVFV_E_WRITE;
    }
}

int CQRFReader::CloseTarget() {
    if (!m_output.IsOpen()) return ZVFV_OK;
    int result = ZVFV_OK;
    // A discarded target without pictures is no error: the result stays ZVFV_OK and the output is
    // dropped.
    if (m_pictures == 0 && KeepTarget()) {
        ConvertLog("no picture was written, the qrf file is not made.", LOG_ERROR);
        result = ZVFV_E_SOURCE;
    }
    m_pictures = 0;
    const bool keep = KeepTarget() && result == ZVFV_OK;
    // Close has to run in both cases, so it stands first in the condition; its failure counts only
    // for a file that was to be kept.
    if (!m_output.Close(keep) && keep) {
        ConvertLog("write qrf file index fail.", LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    return result;
}
