/*
 * Reads, rebuilds and writes the key frame index at the end of a recording, with m_entries holding
 * the time and offset of each key frame. LoadOrRepair tries ReadIndex first; if that fails,
 * ScanFrames walks the frames from the start of the file. Where the file may be changed, it is
 * then cut behind the last whole frame and WriteIndex adds a new index. AppendIndex does the
 * writing for a file that has just been made.
 */
#include "RecordFileIndex.h"

#include "RecordingRegistry.h"
#include "SdkLog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

namespace {
// Leaves the position at the end of the file; callers seek again before they read.
bool FileSize(FILE* f, int64_t& size) {
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    off_t s = ftello(f);
    if (s < 0) return false;
    size = s;
    return true;
}

// Leaves the position right behind the bytes read; ReadIndex relies on this to go on with plain
// fread calls.
bool ReadAt(FILE* f, int64_t offset, void* out, size_t n) {
    return fseeko(f, off_t(offset), SEEK_SET) == 0 && fread(out, 1, n, f) == n;
}

// Whether a frame marker starts anywhere in [from, size).
bool MarkerFollows(FILE* f, int64_t from, int64_t size) {
    if (fseeko(f, off_t(from), SEEK_SET) != 0) return false;
    uint8_t marker[4];
    memcpy(marker, &qrf::kFrameMarker, sizeof marker);
    std::vector<uint8_t> buf(1 << 16);
    size_t kept = 0;  // bytes carried over from the previous block, a marker may straddle it
    for (int64_t left = size - from; left > 0;) {
        const size_t want = size_t(std::min<int64_t>(left, int64_t(buf.size() - kept)));
        const size_t got = fread(buf.data() + kept, 1, want, f);
        if (got == 0) return false;
        left -= int64_t(got);
        const size_t n = kept + got;
        for (size_t i = 0; i + sizeof marker <= n; ++i)
            if (memcmp(buf.data() + i, marker, sizeof marker) == 0) return true;
        // The last three bytes move to the front of the buffer, so a marker with one byte in this
        // block and three in the next is still found. Three bytes cannot hold a whole marker, so
        // none is tested twice.
        kept = std::min(n, sizeof marker - 1);
        memmove(buf.data(), buf.data() + n - kept, kept);
    }
    return false;
}
}  // namespace

// Writes at the current position, which must be the end of the frames. An empty list counts as
// success and adds nothing; a list above the limit is refused, as ReadIndex would not accept it.
int CRecordFileIndex::WriteIndex(FILE* file) {
    const size_t n = m_entries.size();
    if (n == 0) return 1;
    if (!file || n > qrf::kMaxIndexEntries) return 0;
    off_t pos = ftello(file);
    if (pos < 0) return 0;
    // The payload is a 4-byte tag, 8 bytes per entry and an 8-byte trailer. Three entries give 36
    // bytes, or 48 with the frame header, and the trailer starts at 40.
    const uint32_t payload = uint32_t(8 * n + 12);
    std::vector<uint8_t> buf(sizeof(qrf::QrfFrameHeader) + payload);
    qrf::QrfFrameHeader fh{qrf::kFrameMarker, qrf::FrameWord(qrf::kFrameIndex, false, payload), 0};
    // The trailer points at the tag, 12 bytes behind the start of the index frame, and not at the
    // frame itself.
    qrf::QrfIndexTrailer tr{uint32_t(uint64_t(pos) + sizeof(fh)), qrf::kIndexEnd};
    uint8_t* p = buf.data();
    memcpy(p, &fh, sizeof fh);
    memcpy(p + 12, &qrf::kIndexBegin, 4);
    memcpy(p + 16, m_entries.data(), 8 * n);
    memcpy(p + 16 + 8 * n, &tr, sizeof tr);
    return fwrite(buf.data(), 1, buf.size(), file) == buf.size() ? 1 : 0;
}

// The entries are dropped even when writing fails, so a second call writes nothing.
int CRecordFileIndex::AppendIndex(FILE* file) {
    int r = WriteIndex(file);
    m_entries.clear();
    if (file) fflush(file);
    return r;
}

// m_entries is replaced only after every check has passed, and the caller's file position is put
// back on success and failure alike.
int CRecordFileIndex::ReadIndex(FILE* file) {
    if (!file) return 0;
    off_t saved = ftello(file);
    auto done = [&](int r) {
        if (saved >= 0) fseeko(file, saved, SEEK_SET);
        return r;
    };
    int64_t size = 0;
    if (!FileSize(file, size) || size < int64_t(qrf::kMinIndexedFile)) return done(0);
    qrf::QrfIndexTrailer tr{};
    if (!ReadAt(file, size - 8, &tr, sizeof tr) || tr.tag != qrf::kIndexEnd) return done(0);
    // The "qibg" tag sits behind the index frame's header, which follows at least a file header;
    // the tag and the trailer must both lie inside the file.
    const int64_t begin = tr.beginOffset;
    // What is left for entries after the tag and trailer. An index frame at 1000 with three
    // entries has its tag at 1012 and ends at 1048: 1048 - 1012 - 12 = 24, three times 8. The
    // limit below also bounds the memory allocated for them.
    const int64_t area = size - begin - 12;
    if (begin < int64_t(sizeof(qrf::QrfFileHeader) + sizeof(qrf::QrfFrameHeader)) || begin + 4 > size - 8 ||
        area % 8 != 0 || area / 8 > qrf::kMaxIndexEntries) {
        WriteSdkLog(4, AcpText("录像文件索引损坏,索引位置越界:") + std::to_string(tr.beginOffset));
        return done(0);
    }
    qrf::QrfFrameHeader fh{};
    uint32_t tag = 0;
    if (!ReadAt(file, begin - 12, &fh, sizeof fh) || fread(&tag, 1, 4, file) != 4 ||
        tag != qrf::kIndexBegin) {
        return done(0);
    }
    if (qrf::FrameType(fh.word) != qrf::kFrameIndex || qrf::FrameLength(fh.word) != uint32_t(area + 12))
        return done(0);
    std::vector<qrf::QrfIndexEntry> entries(size_t(area / 8));
    if (area > 0 && fread(entries.data(), 1, size_t(area), file) != size_t(area)) return done(0);
    // Every entry must point at a frame header before the index frame, in file order.
    const int64_t indexFrame = begin - 12;
    int64_t previous = -1;
    for (const qrf::QrfIndexEntry& e : entries) {
        // Offsets must rise strictly, so two entries for the same frame are refused as well.
        if (int64_t(e.offset) <= previous || e.offset < sizeof(qrf::QrfFileHeader) ||
            int64_t(e.offset) + int64_t(sizeof(qrf::QrfFrameHeader)) > indexFrame) {
            WriteSdkLog(4, AcpText("录像文件索引损坏,条目越界或未递增"));
            return done(0);
        }
        previous = e.offset;
    }
    m_entries = std::move(entries);
    return done(1);
}

// Returns 1 even when the walk ends early; endPos is then the byte behind the last whole frame.
int CRecordFileIndex::ScanFrames(FILE* file, uint64_t* endPos, bool* tornInside) {
    if (tornInside) *tornInside = false;
    if (!file) return 0;
    int64_t size = 0;
    if (!FileSize(file, size) || fseeko(file, 0, SEEK_SET) != 0) return 0;
    uint8_t head[40];
    if (fread(head, 1, sizeof head, file) != sizeof head) return 0;
    const uint8_t streams = head[7];
    // The 40 bytes already cover one stream descriptor. With three streams 32 more are skipped,
    // and the frames begin at 72.
    if (streams > 1 && fseeko(file, off_t(streams - 1) * 16, SEEK_CUR) != 0) return 0;
    m_entries.clear();
    off_t start = ftello(file);
    if (start < 0) return 0;
    int64_t end = start;
    int64_t remaining = size - start;
    while (remaining > 0) {
        qrf::QrfFrameHeader fh{};
        if (fread(&fh, 1, sizeof fh, file) != sizeof fh) break;
        const uint32_t type = qrf::FrameType(fh.word);
        // endPos stays in front of an index frame, so a repair cuts off the index that could not
        // be read.
        if (type == qrf::kFrameIndex) break;
        const uint32_t length = qrf::FrameLength(fh.word);
        if (fseeko(file, off_t(length), SEEK_CUR) != 0) break;
        // Seeking past the end of a file succeeds, so the count has to reveal a torn frame. With
        // 1000 bytes left, a length of 988 leaves 0 and the frame is whole; 989 leaves -1.
        remaining -= int64_t(sizeof fh) + length;
        if (remaining < 0) {
            // end is still the start of the torn frame, so the search begins behind its header and
            // does not find its own marker.
            if (tornInside) *tornInside = MarkerFollows(file, end + int64_t(sizeof fh), size);
            break;
        }
        if (type == qrf::kFrameVideo && qrf::FrameIsKey(fh.word))
            m_entries.push_back({fh.time, uint32_t(end)});
        end += int64_t(sizeof fh) + length;
    }
    if (endPos) *endPos = uint64_t(end);
    return 1;
}

// Returns 1 whenever the key frames are known, even if the new index could not be written.
int CRecordFileIndex::LoadOrRepair(FILE* file, bool repair) {
    if (!file) return 0;
    off_t saved = ftello(file);
    auto restore = [&] {
        if (saved >= 0) fseeko(file, saved, SEEK_SET);
    };
    m_entries.clear();
    if (ReadIndex(file)) {
        restore();
        return 1;
    }
    m_entries.clear();
    uint64_t end = 0;
    bool tornInside = false;
    if (!ScanFrames(file, &end, &tornInside)) {
        restore();
        return 0;
    }
    // Its writer is still appending: the frames are known, the file stays as it is. A damaged
    // length with frames behind it is not a torn tail: cutting there would lose those frames, so
    // the file is left as it is and played as far as it reads.
    if (!repair || IsRecordingFile(file) || tornInside) {
        restore();
        return 1;
    }
    // ftruncate works on the descriptor beneath the stream, so buffered data has to be out first.
    fflush(file);
    if (ftruncate(fileno(file), off_t(end)) != 0) {
        WriteSdkLog(4, AcpText("录像文件修复截断失败"));
        restore();
        return 0;
    }
    if (fseeko(file, off_t(end), SEEK_SET) == 0) {
        const bool written = WriteIndex(file) == 1;
        // The flush comes first so that it runs even after a failed write; bytes still buffered
        // could otherwise reach the file after the truncation below.
        if (fflush(file) != 0 || !written) {
            // A full disk: no torn index is left behind; the next open scans again.
            WriteSdkLog(4, AcpText("录像文件修复写索引失败"));
            // The error flag would otherwise stay set on a stream that the caller goes on reading.
            clearerr(file);
            if (ftruncate(fileno(file), off_t(end)) != 0) WriteSdkLog(4, AcpText("录像文件修复截断失败"));
        }
    }
    restore();
    return 1;
}
