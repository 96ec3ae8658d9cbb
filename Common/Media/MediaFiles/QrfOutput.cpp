/*
 * Writes frames to a temporary file and tracks in offset_ where the next one starts, so that key
 * pictures can be indexed by position. Create comes first. WriteHeader can fill reserved space
 * after frames have been written, but without a reservation it must precede the first frame, whose
 * bytes it would overwrite. Close(true) adds the index and gives the file its name; Close(false),
 * which the destructor runs, discards it.
 */
#include "QrfOutput.h"

#include "QrfInput.h"

#include <cstring>

using namespace qrf;

namespace media {

QrfOutput::~QrfOutput() {
    Close(false);
}

bool QrfOutput::Create(const char* target, bool reserveHeader) {
    Close(false);
    if (!target_.Begin(target)) return false;
    file_ = fopen(target_.Path().c_str(), "wb");
    if (!file_) {
        target_.Discard();
        return false;
    }
    headerWritten_ = false;
    offset_ = 0;
    index_.clear();
    if (reserveHeader) {
        const uint8_t blank[QrfInput::kHeaderSize] = {};
        if (fwrite(blank, 1, sizeof blank, file_) != sizeof blank) {
            Close(false);
            return false;
        }
        offset_ = sizeof blank;
    }
    return true;
}

bool QrfOutput::WriteHeader(const QrfVideoFacts& facts) {
    if (!file_) return false;
    QrfFileHeader fh{};
    fh.magic = kFileMagic;
    fh.headerLength = QrfInput::kHeaderSize;
    fh.version = kVersion;
    fh.streamCount = 1;
    // A rate the byte cannot hold (under one picture a second, over 255) is written as 0, which
    // says nothing: the readers take the rate from the pictures' time stamps.
    const bool fits = facts.frameRate >= 1 && facts.frameRate <= 255;
    const QrfStreamDesc sd{kStreamVideo, facts.codec, uint16_t(facts.width), uint16_t(facts.height),
                           uint8_t(fits ? facts.frameRate : 0), fits ? facts.fraction : uint8_t(0), 0};
    uint8_t head[QrfInput::kHeaderSize];
    memcpy(head, &fh, sizeof fh);
    memcpy(head + sizeof fh, &sd, sizeof sd);
    // Without a reservation offset_ is 0 and frames start right behind the header; with 5000 bytes
    // written, writing goes on at 5000.
    const uint32_t resume = offset_ > sizeof head ? offset_ : uint32_t(sizeof head);
    if (fseeko(file_, 0, SEEK_SET) != 0 || fwrite(head, 1, sizeof head, file_) != sizeof head ||
        fseeko(file_, off_t(resume), SEEK_SET) != 0)
        return false;
    offset_ = resume;
    headerWritten_ = true;
    return true;
}

QrfWrite QrfOutput::WriteFrame(uint32_t type, bool key, const uint8_t* data, uint32_t length, uint32_t time) {
    // The length field has 24 bits and the index offsets 32: what does not fit is refused whole.
    if (length > kMaxPayload ||
        uint64_t(offset_) + sizeof(QrfFrameHeader) + length + kIndexOverhead + 8ull * (index_.size() + 1) >
            0xFFFFFFFFull)
        return QrfWrite::kTooLarge;
    // Only pictures are key frames: an audio chunk that carries its picture's flag is not indexed.
    key = key && type == kFrameVideo;
    const QrfFrameHeader fh{kFrameMarker, FrameWord(type, key, length), time};
    if (fwrite(&fh, 1, sizeof fh, file_) != sizeof fh) return QrfWrite::kHeaderFailed;
    if (length > 0 && fwrite(data, 1, length, file_) != length) return QrfWrite::kPayloadFailed;
    // offset_ still points at this frame's header, so the entry is made before the advance below.
    // Key pictures past kMaxIndexEntries are written but not indexed.
    if (key && index_.size() < kMaxIndexEntries) index_.push_back(QrfIndexEntry{time, offset_});
    offset_ += sizeof fh + length;
    return QrfWrite::kOk;
}

bool QrfOutput::Close(bool keep) {
    if (!file_) {
        target_.Discard();
        return !keep;
    }
    bool ok = true;
    if (keep && !index_.empty()) {
        const uint32_t entries = uint32_t(index_.size());
        // The 12 bytes beside the entries are the begin mark (4) and the trailer (8): three
        // entries give a length of 36.
        const QrfFrameHeader fh{kFrameMarker, FrameWord(kFrameIndex, false, 8 * entries + 12), 0};
        // The trailer points at the begin mark, just behind the index frame's header, not at that
        // header.
        const QrfIndexTrailer trailer{offset_ + uint32_t(sizeof fh), kIndexEnd};
        ok = fwrite(&fh, 1, sizeof fh, file_) == sizeof fh && fwrite(&kIndexBegin, 1, 4, file_) == 4 &&
             fwrite(index_.data(), sizeof(QrfIndexEntry), entries, file_) == entries &&
             fwrite(&trailer, 1, sizeof trailer, file_) == sizeof trailer;
    }
    // Buffered bytes may reach the disk only now, so a full disk can first show here; Commit has
    // to wait for this result.
    if (fclose(file_) != 0) ok = false;
    file_ = nullptr;
    index_.clear();
    headerWritten_ = false;
    if (keep && ok) return target_.Commit();
    target_.Discard();
    return !keep;
}

}  // namespace media
