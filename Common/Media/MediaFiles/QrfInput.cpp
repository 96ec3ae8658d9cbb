/*
 * Reads a QRF file through one buffered handle whose position the methods share. After Open,
 * ReadHeader starts at offset zero, or SeekFirstFrame finds the first believable frame. From there
 * each ReadFrameHeader must be followed by ReadPayload or SkipPayload with that header's length,
 * or the next read lands inside a payload. The size measured in Open bounds the search and the
 * frame reads.
 */
#include "QrfInput.h"

#include "StampRate.h"

#include <cstring>

using namespace qrf;

namespace media {
namespace {

// Type 65 shifted up 25 bits is 0x82000000, so a word below it passes whatever its lower bits
// hold, the length among them.
bool WellFormedFrameHeader(const QrfFrameHeader& h) {
    return h.marker == kFrameMarker && h.word < 0x82000000u;  // a type of at most 64
}

}  // namespace

bool QrfInput::Open(const char* path) {
    Close();
    file_ = path ? fopen(path, "rb") : nullptr;
    if (!file_) return false;
    // Has to come before any other operation on the stream.
    setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    // When the end cannot be found size_ stays 0, and SeekFirstFrame then searches nothing.
    if (fseeko(file_, 0, SEEK_END) == 0) {
        const off_t end = ftello(file_);
        size_ = end > 0 ? uint64_t(end) : 0;
    }
    rewind(file_);
    return true;
}

void QrfInput::Close() {
    if (file_) fclose(file_);
    file_ = nullptr;
    size_ = 0;
}

bool QrfInput::ReadBytes(void* to, size_t size) {
    return fread(to, 1, size, file_) == size;
}

bool QrfInput::ReadHeader(QrfDescriptorChoice choice, QrfStreamDesc* desc, uint64_t* consumed) {
    uint8_t head[kHeaderSize];
    if (!file_ || fseeko(file_, 0, SEEK_SET) != 0 || !ReadBytes(head, sizeof head)) return false;
    QrfFileHeader fh;
    memcpy(&fh, head, sizeof fh);
    if (fh.magic != kFileMagic || fh.version > kVersion) return false;
    memcpy(desc, head + sizeof fh, sizeof *desc);
    *consumed = sizeof head;
    if (choice == QrfDescriptorChoice::kSecond) {
        if (fh.streamCount < 2) return true;
        if (!ReadBytes(desc, sizeof *desc)) return false;
        *consumed += sizeof *desc;
        return true;
    }
    // With three streams this reads two more descriptors; if neither is video, the header's own
    // stands, yet both count as consumed.
    for (int i = 1; i < fh.streamCount; ++i) {
        QrfStreamDesc d;
        if (!ReadBytes(&d, sizeof d)) return false;
        if (d.streamKind == kStreamVideo) *desc = d;
        *consumed += sizeof d;
    }
    return true;
}

bool QrfInput::IsFrameAt(uint64_t offset) {
    QrfFrameHeader h;
    if (fseeko(file_, off_t(offset), SEEK_SET) != 0 || !ReadBytes(&h, sizeof h) || !WellFormedFrameHeader(h))
        return false;
    // The marker's bytes can also turn up inside a payload, so the length must lead to another
    // header or exactly to the end.
    const uint64_t next = offset + sizeof h + FrameLength(h.word);
    if (next == size_) return true;  // the file's only or last frame
    return fseeko(file_, off_t(next), SEEK_SET) == 0 && ReadBytes(&h, sizeof h) && WellFormedFrameHeader(h);
}

bool QrfInput::SeekFirstFrame(const std::function<bool()>& keepGoing) {
    if (!file_) return false;
    std::vector<uint8_t> window(kSearchWindow);
    for (uint64_t base = 0; base < size_ && keepGoing();) {
        if (fseeko(file_, off_t(base), SEEK_SET) != 0) return false;
        const size_t got = fread(window.data(), 1, window.size(), file_);
        if (got < 4) return false;
        for (const uint8_t* at = window.data();
             (at = static_cast<const uint8_t*>(memmem(at, size_t(window.data() + got - at), "MfrQ", 4))); ++at) {
            const uint64_t offset = base + uint64_t(at - window.data());
            if (IsFrameAt(offset)) return fseeko(file_, off_t(offset), SEEK_SET) == 0;
        }
        // A marker split between windows is whole in the next one: a full window of 10012 bytes
        // moves on by 10009. With got at least 4, the loop advances each time.
        base += got - 3;
    }
    return false;
}

QrfRead QrfInput::ReadFrameHeader(QrfFrameHeader* header) {
    return ReadQrfFrameHeader(file_, size_, header);
}

QrfRead QrfInput::ReadPayload(uint32_t length, std::vector<uint8_t>& buffer) {
    // Checked before any buffer is made for it.
    if (!QrfPayloadFits(file_, size_, length)) return QrfRead::kCutOff;
    // The buffer never shrinks, so its size is not the payload's. A payload of 600000 bytes takes
    // a buffer of 524288 straight to 5242880, which spares later large frames a new allocation.
    if (length > buffer.size()) {
        try {
            buffer.resize(length > kLargeBuffer ? length : kLargeBuffer);
        } catch (...) {
            return QrfRead::kNoMemory;
        }
    }
    return ReadBytes(buffer.data(), length) ? QrfRead::kOk : QrfRead::kCutOff;
}

QrfRead QrfInput::SkipPayload(uint32_t length) {
    return SkipQrfPayload(file_, size_, length);
}

double QrfInput::StampedRate(const std::function<bool()>& keepGoing, QrfStampedFrames counted) {
    uint32_t rate = 0, scale = 0;
    // Bounded by the size taken at the open, as the frames read are: what a growing file gained
    // since is not read.
    return QrfStampedRate(file_, keepGoing, &rate, &scale, size_, counted) ? double(rate) / double(scale) : 0;
}

bool QrfInput::PrepareBuffer(std::vector<uint8_t>& buffer) {
    try {
        buffer.resize(kReadBuffer);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace media
