#include "CQRFReader.h"

#include "ClipcutLog.h"

#include <cstring>
#include <new>

using namespace qrf;

namespace {

bool ReadExact(FILE* f, void* to, size_t size) {
    return fread(to, 1, size, f) == size;
}

bool HeaderLegal(const QrfFileHeader& h) {
    return h.magic == kFileMagic && h.version <= kVersion;
}

// A frame header of a type of at most 64, as the first-frame search accepts it.
bool FrameHeaderOk(const QrfFrameHeader& h) {
    return h.marker == kFrameMarker && h.word < 0x82000000u;
}

// The header and the stream descriptor that counts: the header's own, or the next one when the
// file names two streams or more. False when they are not all there or the header is not legal.
bool ReadDescriptor(FILE* f, QrfStreamDesc* desc, uint64_t* consumed) {
    uint8_t head[CQRFReader::kFileHeader];
    if (!ReadExact(f, head, sizeof head)) return false;
    QrfFileHeader fh;
    memcpy(&fh, head, sizeof fh);
    if (!HeaderLegal(fh)) return false;
    memcpy(desc, head + sizeof fh, sizeof *desc);
    *consumed = sizeof head;
    if (fh.streamCount > 1) {
        if (!ReadExact(f, desc, sizeof *desc)) return false;
        *consumed += sizeof *desc;
    }
    return true;
}

}  // namespace

CQRFReader::~CQRFReader() {
    StopRead();
    CloseTarget();
}

int CQRFReader::StartRead(const char* path) {
    if (!path) return CLIPCUT_READ_OPEN;
    m_input = fopen(path, "rb");
    if (!m_input) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("read qrf file fail. file: ") + path);
        return CLIPCUT_READ_OPEN;
    }
    setvbuf(m_input, nullptr, _IOFBF, 1 << 20);
    if (!StartThread([this] { ReadLoop(); })) {
        fclose(m_input);
        m_input = nullptr;
        return CLIPCUT_READ_OPEN;
    }
    return 0;
}

void CQRFReader::StopRead() {
    if (!m_input) return;
    StopThread();
    fclose(m_input);
    m_input = nullptr;
}

void CQRFReader::Fail(int code) {
    ClearRunning();
    Deliver(nullptr, 0, nullptr, 0, code);
}

int CQRFReader::ReadHeader(ZVFV_FRAME_INFO* info, uint64_t* consumed) {
    QrfStreamDesc desc;
    if (!ReadDescriptor(m_input, &desc, consumed)) {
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

bool CQRFReader::IsFrameAt(uint64_t offset) {
    QrfFrameHeader h;
    if (fseeko(m_input, off_t(offset), SEEK_SET) != 0 || !ReadExact(m_input, &h, sizeof h) ||
        !FrameHeaderOk(h))
        return false;
    const uint64_t next = offset + sizeof h + FrameLength(h.word);
    if (next == m_inputSize) return true;  // the file's only or last frame
    return fseeko(m_input, off_t(next), SEEK_SET) == 0 && ReadExact(m_input, &h, sizeof h) &&
           FrameHeaderOk(h);
}

bool CQRFReader::SeekFirstFrame() {
    // Windows overlap by three bytes, so that a marker across two of them is still found.
    std::vector<uint8_t> window(kSearchWindow);
    for (uint64_t base = 0; base < m_inputSize && Running();) {
        if (fseeko(m_input, off_t(base), SEEK_SET) != 0) return false;
        const size_t got = fread(window.data(), 1, window.size(), m_input);
        if (got < 4) return false;
        for (const uint8_t* at = window.data();
             (at = static_cast<const uint8_t*>(memmem(at, window.data() + got - at, "MfrQ", 4))); ++at) {
            const uint64_t offset = base + uint64_t(at - window.data());
            if (IsFrameAt(offset)) return fseeko(m_input, off_t(offset), SEEK_SET) == 0;
        }
        base += got - 3;
    }
    return false;
}

void CQRFReader::ReadLoop() {
    if (fseeko(m_input, 0, SEEK_END) == 0) m_inputSize = uint64_t(ftello(m_input));
    rewind(m_input);
    ZVFV_FRAME_INFO info{};
    uint64_t consumed = 0;
    if (const int rc = ReadHeader(&info, &consumed); rc != 0) return Fail(rc);
    if (!SeekFirstFrame()) {
        CLIP_LOG(CLIP_LOG_ERROR, "read qrf seek failed!");
        return Fail(CLIPCUT_READ_FAILED);
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(kReadBuffer);
    } catch (...) {
        CLIP_LOG(CLIP_LOG_ERROR, "read qrf file memory exception!");
        return Fail(CLIPCUT_READ_ILLEGAL);
    }
    int lastSent = -1;
    while (Running() && lastSent != 100) {
        QrfFrameHeader h;
        if (!ReadExact(m_input, &h, sizeof h)) break;
        if (h.marker != kFrameMarker) {
            CLIP_LOG(CLIP_LOG_ERROR, "read qrf find magic fail.");
            break;
        }
        const uint32_t length = FrameLength(h.word);
        const off_t at = ftello(m_input);
        if (at < 0 || uint64_t(at) + length > m_inputSize) break;  // cut off: no room to read it
        // A frame larger than the buffer gets a buffer of its length.
        if (length > buffer.size()) {
            try {
                buffer.resize(length > kLargeBuffer ? length : kLargeBuffer);
            } catch (...) {
                CLIP_LOG(CLIP_LOG_ERROR, "read qrf file memory exception!");
                break;
            }
        }
        if (!ReadExact(m_input, buffer.data(), length)) break;
        consumed += length + sizeof h;
        const uint32_t type = FrameType(h.word);
        if (type == kFrameAudio) continue;
        int now = m_inputSize ? int(consumed * 100 / m_inputSize) : 100;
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
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        CLIP_LOG(CLIP_LOG_ERROR, std::string("read file fail. file: ") + (path ? path : ""));
        return CLIPCUT_E_INPUT;
    }
    QrfStreamDesc desc;
    uint64_t consumed = 0;
    const bool legal = ReadDescriptor(f, &desc, &consumed);
    fclose(f);
    if (!legal) {
        CLIP_LOG(CLIP_LOG_ERROR, "read qrf file header is illegal.");
        return CLIPCUT_E_FAIL;
    }
    if (desc.streamKind != kStreamVideo) return CLIPCUT_E_FAIL;
    info->frameType = ZVFV_FRAME_VIDEO;
    info->codecId = int32_t(desc.codec);
    info->width = desc.width;
    info->height = desc.height;
    info->frameRate = desc.frameRateFraction ? desc.frameRate / desc.frameRateFraction : desc.frameRate;
    return 0;
}

int CQRFReader::CreateTargetFile(const char* path) {
    if (!path) return CLIPCUT_WRITE_CREATE;
    m_outputPath = path;
    CloseTarget();
    m_output = fopen(path, "wb");
    if (!m_output) {
        CLIP_LOG(CLIP_LOG_ERROR, "create qrf file fail. file: " + m_outputPath);
        return CLIPCUT_WRITE_CREATE;
    }
    m_headerWritten = false;
    m_index.clear();
    // The header is filled in at the first video frame; what comes before it follows the gap.
    const uint8_t blank[kFileHeader] = {};
    if (fwrite(blank, 1, sizeof blank, m_output) != sizeof blank) {
        CLIP_LOG(CLIP_LOG_ERROR, "write blank qrf header into qrf file fail.");
        fclose(m_output);
        m_output = nullptr;
        return CLIPCUT_WRITE_FAILED;
    }
    m_outputOffset = kFileHeader;
    return 0;
}

int CQRFReader::WriteHeader(const ZVFV_FRAME_INFO* info) {
    QrfFileHeader fh{};
    fh.magic = kFileMagic;
    fh.headerLength = kFileHeader;
    fh.version = kVersion;
    fh.streamCount = 1;
    const QrfStreamDesc sd{kStreamVideo,
                           uint32_t(info->codecId),
                           uint16_t(info->width),
                           uint16_t(info->height),
                           uint8_t(info->frameRate),
                           0,
                           0};
    uint8_t head[kFileHeader];
    memcpy(head, &fh, sizeof fh);
    memcpy(head + sizeof fh, &sd, sizeof sd);
    if (fseeko(m_output, 0, SEEK_SET) != 0 || fwrite(head, 1, sizeof head, m_output) != sizeof head ||
        fseeko(m_output, off_t(m_outputOffset), SEEK_SET) != 0) {
        CLIP_LOG(CLIP_LOG_ERROR, "write frame into qrf file fail.");
        return CLIPCUT_WRITE_FAILED;
    }
    m_headerWritten = true;
    CLIP_LOG(CLIP_LOG_INFO, "set qrf file header. width: " + std::to_string(info->width) +
                                " ,height: " + std::to_string(info->height) +
                                " ,FrameRate: " + std::to_string(info->frameRate) +
                                " ,CodeId: " + std::to_string(info->codecId));
    return 0;
}

int CQRFReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!m_output) {
        CLIP_LOG(CLIP_LOG_ERROR, "write frame into qrf file fail. invalid file: " + m_outputPath);
        return CLIPCUT_WRITE_FAILED;
    }
    if (!info || length < 0 || (length > 0 && !data)) return CLIPCUT_WRITE_FAILED;
    if (info->frameType == ZVFV_FRAME_VIDEO && !m_headerWritten) {
        if (const int rc = WriteHeader(info); rc != 0) return rc;
    }
    const uint32_t type = uint32_t(info->frameType);
    if (type != kFrameVideo && type != kFrameAudio && type != kFrameIndex && type != kFrameStreamHeader)
        return CLIPCUT_WRITE_FAILED;
    // The length field has 24 bits and the index offsets 32: what does not fit is refused whole.
    if (uint32_t(length) > kMaxPayload || uint64_t(m_outputOffset) + sizeof(QrfFrameHeader) +
                                                  uint32_t(length) + kIndexOverhead +
                                                  8ull * (m_index.size() + 1) >
                                              0xFFFFFFFFull) {
        CLIP_LOG(CLIP_LOG_ERROR, "write qrf frame header fail. frame length: " + std::to_string(length));
        return CLIPCUT_WRITE_FAILED;
    }
    // Only pictures are key frames: an audio chunk that carries its picture's flag is not indexed.
    const bool key = info->keyFrame != 0 && type == kFrameVideo;
    const QrfFrameHeader fh{kFrameMarker, FrameWord(type, key, uint32_t(length)), info->timeStamp};
    if (fwrite(&fh, 1, sizeof fh, m_output) != sizeof fh) {
        CLIP_LOG(CLIP_LOG_ERROR, "write qrf frame header fail.");
        return CLIPCUT_WRITE_FAILED;
    }
    if (length > 0 && fwrite(data, 1, size_t(length), m_output) != size_t(length)) {
        CLIP_LOG(CLIP_LOG_ERROR, "write qrf data  fail.");
        return CLIPCUT_WRITE_FAILED;
    }
    if (key && m_index.size() < kMaxIndexEntries)
        m_index.push_back(QrfIndexEntry{info->timeStamp, m_outputOffset});
    m_outputOffset += sizeof fh + uint32_t(length);
    return 0;
}

int CQRFReader::CloseTarget() {
    if (!m_output) return 0;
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
        CLIP_LOG(CLIP_LOG_ERROR, "write qrf file index fail. file: " + m_outputPath);
        return CLIPCUT_WRITE_FAILED;
    }
    return 0;
}
