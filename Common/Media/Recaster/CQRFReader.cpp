#include "CQRFReader.h"

#include "RecasterLog.h"
#include "VplugInterface.h"

#include <cstring>
#include <string>

using namespace qrf;

namespace {

bool ReadExact(FILE* f, void* to, size_t size) {
    return fread(to, 1, size, f) == size;
}

// The codecs a video descriptor keeps; any other is read as H.264.
bool KnownVideoCodec(uint32_t codec) {
    return (codec >= 16 && codec <= 18) || codec == STREAM_RAW_I420 ||
           (codec >= STREAM_MAKER_FIRST && codec <= STREAM_MAKER_LAST) ||
           (codec >= STREAM_HIK_FIRST && codec <= STREAM_HIK_LAST) ||
           (codec >= STREAM_DAHUA_FIRST && codec <= STREAM_DAHUA_LAST);
}

bool FrameHeaderOk(const QrfFrameHeader& h) {
    return h.marker == kFrameMarker && h.word < 0x82000000u;  // a type of at most 64
}

}  // namespace

CQRFReader::~CQRFReader() {
    StopRead();
    CloseTarget();
}

int CQRFReader::StartRead(const char* path, const char* extra) {
    m_input = path ? fopen(path, "rb") : nullptr;
    if (!m_input) {
        ConvertLog(std::string("open qrf file fail. file: ") + (path ? path : ""), LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    setvbuf(m_input, nullptr, _IOFBF, 1 << 20);
    if (!StartThread()) {
        fclose(m_input);
        m_input = nullptr;
        return ZVFV_E_NO_MEMORY;
    }
    return ZVFV_OK;
}

void CQRFReader::StopRead() {
    StopThread();
    if (m_input && !OnReadThread()) {
        fclose(m_input);
        m_input = nullptr;
    }
}

int CQRFReader::ReadHeader(ZVFV_FRAME_INFO* info, uint64_t* consumed) {
    uint8_t head[sizeof(QrfFileHeader) + sizeof(QrfStreamDesc)];
    QrfFileHeader fh;
    QrfStreamDesc chosen;
    if (!ReadExact(m_input, head, sizeof head)) {
        ConvertLog("get qrf file's header is illegal!", LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    memcpy(&fh, head, sizeof fh);
    memcpy(&chosen, head + sizeof fh, sizeof chosen);
    if (fh.magic != kFileMagic || fh.version > kVersion) {
        ConvertLog("get qrf file's header is illegal!", LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    *consumed = sizeof head;
    // The last video descriptor wins.
    for (int i = 1; i < fh.streamCount; ++i) {
        QrfStreamDesc d;
        if (!ReadExact(m_input, &d, sizeof d)) {
            ConvertLog("get qrf file's header is illegal!", LOG_ERROR);
            return ZVFV_E_SOURCE;
        }
        if (d.streamKind == kStreamVideo) chosen = d;
        *consumed += sizeof d;
    }
    *info = ZVFV_FRAME_INFO{};
    if (chosen.streamKind == kStreamVideo) {
        info->codecId = KnownVideoCodec(chosen.codec) ? int32_t(chosen.codec) : STREAM_H264;
        info->width = chosen.width;
        info->height = chosen.height;
        info->frameRate = chosen.frameRate;
    } else if (chosen.streamKind == kStreamAudio) {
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

bool CQRFReader::IsFrameAt(uint64_t offset) {
    QrfFrameHeader h;
    if (fseeko(m_input, off_t(offset), SEEK_SET) != 0 || !ReadExact(m_input, &h, sizeof h) ||
        !FrameHeaderOk(h))
        return false;
    const uint64_t next = offset + sizeof h + FrameLength(h.word);
    if (next == m_inputSize) return true;  // the last frame of the file
    return fseeko(m_input, off_t(next), SEEK_SET) == 0 && ReadExact(m_input, &h, sizeof h) &&
           FrameHeaderOk(h);
}

bool CQRFReader::SeekFirstFrame() {
    // Windows overlap by three bytes, so that a marker across two of them is found.
    std::vector<uint8_t> window(kSearchWindow);
    uint64_t base = 0;
    while (base < m_inputSize && Running()) {
        if (fseeko(m_input, off_t(base), SEEK_SET) != 0) return false;
        const size_t got = fread(window.data(), 1, window.size(), m_input);
        if (got < 4) return false;
        for (size_t i = 0; i + 4 <= got; ++i) {
            if (memcmp(window.data() + i, "MfrQ", 4) != 0) continue;
            if (IsFrameAt(base + i)) return fseeko(m_input, off_t(base + i), SEEK_SET) == 0;
        }
        base += got - 3;
    }
    return false;
}

void CQRFReader::ReadLoop() {
    int failure = ZVFV_OK;
    ZVFV_FRAME_INFO info{};
    uint64_t consumed = 0;
    if (fseeko(m_input, 0, SEEK_END) == 0) m_inputSize = uint64_t(ftello(m_input));
    rewind(m_input);
    failure = ReadHeader(&info, &consumed);
    if (failure == ZVFV_OK && !SeekFirstFrame()) {
        ConvertLog("read qrf seek failed!", LOG_ERROR);
        failure = ZVFV_E_SOURCE;
    }
    std::vector<uint8_t> buffer;
    if (failure == ZVFV_OK) {
        try {
            buffer.resize(kReadBuffer);
        } catch (...) {
            ConvertLog("read qrf file memory exception!", LOG_ERROR);
            failure = ZVFV_E_NO_MEMORY;
        }
    }
    if (failure != ZVFV_OK) {
        if (Running()) Deliver(nullptr, 0, nullptr, 0, failure);
        return;
    }
    int lastPercent = -1;
    while (Running()) {
        QrfFrameHeader h;
        if (!ReadExact(m_input, &h, sizeof h)) break;  // the end of the file
        if (h.marker != kFrameMarker) {
            ConvertLog("read qrf find magic fail.", LOG_ERROR);
            failure = ZVFV_E_SOURCE;
            break;
        }
        const uint32_t type = FrameType(h.word);
        const uint32_t length = FrameLength(h.word);
        if (type != kFrameVideo && type != kFrameAudio && type != kFrameIndex && type != kFrameStreamHeader) {
            // Not a frame of ours: passed over whole, so that the next header is read in its place.
            if (fseeko(m_input, off_t(length), SEEK_CUR) != 0) break;
            consumed += sizeof h + length;
            continue;
        }
        if (length > buffer.size()) {
            try {
                buffer.resize(length > kLargeBuffer ? length : kLargeBuffer);
            } catch (...) {
                ConvertLog("read qrf file memory exception!", LOG_ERROR);
                failure = ZVFV_E_NO_MEMORY;
                break;
            }
        }
        if (!ReadExact(m_input, buffer.data(), length)) break;  // a cut-off last frame
        consumed += sizeof h + length;
        if (type == kFrameAudio) continue;
        int percent = m_inputSize ? int(consumed * 100 / m_inputSize) : 100;
        if (percent == lastPercent || percent >= 100) {
            percent = -1;  // 100 is the end call's
        } else {
            lastPercent = percent;
        }
        info.frameType = int32_t(type);
        info.keyFrame = FrameIsKey(h.word) ? 1 : 0;
        info.timeStamp = h.time;
        Deliver(buffer.data(), int(length), &info, percent, ZVFV_OK);
    }
    if (!Running()) return;
    if (failure != ZVFV_OK) {
        Deliver(nullptr, 0, nullptr, 0, failure);
    } else {
        Deliver(nullptr, 0, nullptr, 100, ZVFV_OK);
    }
}

int CQRFReader::CreateTargetFile(const char* path) {
    CloseTarget();
    m_output = path ? fopen(path, "wb") : nullptr;
    if (!m_output) {
        ConvertLog(std::string("create qrf file fail. file: ") + (path ? path : ""), LOG_ERROR);
        return ZVFV_E_PATH;
    }
    m_headerWritten = false;
    m_outputOffset = 0;
    m_index.clear();
    return ZVFV_OK;
}

int CQRFReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!m_output) {
        ConvertLog("inputdata to qrf file fail. write handle is null", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    if (!data || length <= 0 || !info) return ZVFV_OK;
    if (!m_headerWritten) {
        uint8_t head[sizeof(QrfFileHeader) + sizeof(QrfStreamDesc)] = {};
        QrfFileHeader fh{};
        fh.magic = kFileMagic;
        fh.headerLength = sizeof head;
        fh.version = kVersion;
        fh.streamCount = 1;
        const QrfStreamDesc sd{kStreamVideo,
                               uint32_t(info->codecId),
                               uint16_t(info->width),
                               uint16_t(info->height),
                               uint8_t(info->frameRate),
                               0,
                               0};
        memcpy(head, &fh, sizeof fh);
        memcpy(head + sizeof fh, &sd, sizeof sd);
        if (fwrite(head, 1, sizeof head, m_output) != sizeof head) {
            ConvertLog("write qrf file fail!", LOG_ERROR);
            return ZVFV_E_FAIL;
        }
        m_outputOffset = sizeof head;
        m_headerWritten = true;
        ConvertLog("set qrf file header. width: " + std::to_string(info->width) + " ,height: " +
                       std::to_string(info->height) + " ,FrameRate: " + std::to_string(info->frameRate) +
                       " ,CodeId: " + std::to_string(info->codecId),
                   LOG_INFO);
    }
    if (info->frameType != ZVFV_FRAME_VIDEO && info->frameType != ZVFV_FRAME_AUDIO) return ZVFV_E_FAIL;
    // The length field has 24 bits and the index offsets 32: what does not fit is refused whole.
    if (uint32_t(length) > kMaxPayload || uint64_t(m_outputOffset) + sizeof(QrfFrameHeader) +
                                                  uint32_t(length) + kIndexOverhead +
                                                  8ull * (m_index.size() + 1) >
                                              0xFFFFFFFFull) {
        ConvertLog("write qrf file fail. frame length: " + std::to_string(length), LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    const bool key = info->frameType == ZVFV_FRAME_VIDEO && info->keyFrame != 0;
    const QrfFrameHeader fh{kFrameMarker, FrameWord(uint32_t(info->frameType), key, uint32_t(length)),
                            info->timeStamp};
    if (fwrite(&fh, 1, sizeof fh, m_output) != sizeof fh ||
        fwrite(data, 1, size_t(length), m_output) != size_t(length)) {
        ConvertLog("write qrf file fail.", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    if (key && m_index.size() < kMaxIndexEntries)
        m_index.push_back(QrfIndexEntry{info->timeStamp, m_outputOffset});
    m_outputOffset += sizeof fh + uint32_t(length);
    return ZVFV_OK;
}

int CQRFReader::CloseTarget() {
    if (!m_output) return ZVFV_OK;
    bool ok = true;
    if (!m_index.empty()) {
        const uint32_t entries = uint32_t(m_index.size());
        const QrfFrameHeader fh{kFrameMarker, FrameWord(kFrameIndex, false, 8 * entries + 12), 0};
        const QrfIndexTrailer trailer{m_outputOffset + uint32_t(sizeof fh), kIndexEnd};
        ok = fwrite(&fh, 1, sizeof fh, m_output) == sizeof fh && fwrite(&kIndexBegin, 1, 4, m_output) == 4 &&
             fwrite(m_index.data(), sizeof(QrfIndexEntry), entries, m_output) == entries &&
             fwrite(&trailer, 1, sizeof trailer, m_output) == sizeof trailer;
    }
    if (fclose(m_output) != 0) ok = false;
    m_output = nullptr;
    m_index.clear();
    if (!ok) {
        ConvertLog("write qrf file index fail.", LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    return ZVFV_OK;
}
