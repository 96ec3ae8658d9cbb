#pragma once
// The key-frame index of a QRF file: {time, offset} of every key video frame, kept in memory while
// a file is written or read and stored as the file's last frame.
#include "QrfFormat.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CRecordFileIndex {
public:
    void Add(uint32_t time, uint32_t offset) { m_entries.push_back({time, offset}); }
    void Clear() { m_entries.clear(); }
    size_t Count() const { return m_entries.size(); }
    const std::vector<qrf::QrfIndexEntry>& Entries() const { return m_entries; }

    // Writes the index frame at the current position: 1, or 0 on a short write. No entries: 1,
    // nothing written.
    int WriteIndex(FILE* file);
    // WriteIndex, then clears the entries and flushes.
    int AppendIndex(FILE* file);
    // Loads a valid trailer: 1, else 0. The file position is kept.
    int ReadIndex(FILE* file);
    // Rebuilds the entries from the frame headers; *endPos is where the last complete frame ends.
    // *tornInside (if given) is set when a frame running past the file's end is followed by a frame
    // marker: a damaged length inside the file, not a torn last frame.
    int ScanFrames(FILE* file, uint64_t* endPos, bool* tornInside = nullptr);
    // ReadIndex, else scan, cut an incomplete last frame and append a fresh index. A file that is
    // being recorded is only scanned, never changed; so is any file when repair is false (a reader
    // that only reads it). An index that cannot be written whole is taken off again. 1 when the
    // entries are available.
    int LoadOrRepair(FILE* file, bool repair = true);

private:
    std::vector<qrf::QrfIndexEntry> m_entries;
};
