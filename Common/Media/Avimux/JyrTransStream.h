#pragma once
// Byte-level reading of the three framings Avimux understands: JYRH-prefixed frames, MPEG program
// streams (MPEG-2 and MPEG-1 pack layouts) and raw H.264 with start codes. Pure functions over
// buffers; nothing here keeps state.
#include "JyrhFrame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jyrtrans {

constexpr size_t kNotFound = static_cast<size_t>(-1);
constexpr size_t kJyrhPrefixSize = sizeof(JYRH_FRAME_PREFIX);
constexpr size_t kSpsBufferSize = 512;

enum NalType : int {
    kNalSlice = 1,
    kNalIdr = 5,
    kNalSei = 6,
    kNalSps = 7,
    kNalPps = 8,
    kNalAud = 9,
};

// First 00 00 00 01 at or after `from` whose next byte has the NAL type (low 5 bits); the position
// of its first zero byte. The NAL header byte must lie inside the data.
size_t FindLongStartCode(const uint8_t* data, size_t size, size_t from, int nalType);
// Same, for any of the types whose bit (1 << type) is set in `typeMask`.
size_t FindLongStartCodeOf(const uint8_t* data, size_t size, size_t from, uint32_t typeMask);
// First 00 00 01 at or after `from` (3-byte form; a 4-byte start code is found at its second byte).
size_t FindShortStartCode(const uint8_t* data, size_t size, size_t from);
// First 00 00 01 BA (pack start) at or after `from`.
size_t FindPackStart(const uint8_t* data, size_t size, size_t from);
// First 00 00 01 <id> at or after `from`.
size_t FindStartCodeWithId(const uint8_t* data, size_t size, size_t from, uint8_t id);

// A "JYRH" magic counts only where it starts a unit: its 12-byte prefix is followed by a start
// code. kYes, kNo, or kMore when the data ends before that can be told.
enum class Decision { kNo, kYes, kMore };
Decision IsJyrhUnitStart(const uint8_t* data, size_t size, size_t at);
// First JYRH unit start at or after `from`. With `atEnd` false, a magic too close to the end to
// be told is returned too (the caller waits for more data); `*undecided` says so.
size_t FindJyrhUnitStart(const uint8_t* data, size_t size, size_t from, bool atEnd, bool* undecided);

// True when the access unit holds an IDR slice: its first slice NAL has type 5.
bool HasIdrSlice(const uint8_t* data, size_t size);

// Where the access unit that begins at `start` ends: the start code of the first NAL unit that
// opens the next access unit (an AUD, SEI, SPS, PPS or a slice with first_mb_in_slice 0 after a
// slice), including the leading zero of a 4-byte start code. kNotFound when the data ends first
// (or too early to tell). With `scan`, a search that found no end leaves where it got to, and the
// next call on the same unit (grown, or moved as a whole) goes on from there.
struct AccessUnitScan {
    size_t resume = 0;  // offset from the unit's start
    bool seenSlice = false;
};
size_t FindAccessUnitEnd(const uint8_t* data, size_t size, size_t start, AccessUnitScan* scan = nullptr);

// The H.264 SPS facts the AVI stream and the frame records need.
struct SpsFacts {
    int width = 0;
    int height = 0;   // 1088 reported as 1080
    double fps = 25;  // time_scale / num_units_in_tick / 2; 25 without (usable) timing
    // fps as a fraction in lowest terms (60000 / 2002 as 30000 / 1001); 25 / 1 without timing.
    uint32_t rate = 25, scale = 1;
};
// Looks for the first 00 00 00 01 + SPS in the data and reads it; false when there is none or it
// does not parse.
bool ReadSpsFacts(const uint8_t* data, size_t size, SpsFacts* facts);

// The exported search: see JyrTrans_FindData. `out` holds kSpsBufferSize bytes.
int FindData(const uint8_t* data, size_t size, int nalType, unsigned mask, uint8_t* out, int* consumed);

// Stream ids of PES packets: video 0xE0 to 0xEF (cameras use 0xE0, ffmpeg 0xE2 for H.264),
// audio 0xC0 to 0xDF.
inline bool IsVideoStreamId(uint8_t id) {
    return (id & 0xF0) == 0xE0;
}
inline bool IsAudioStreamId(uint8_t id) {
    return (id & 0xE0) == 0xC0;
}

// One PES packet met while walking a program stream.
struct PesPacket {
    uint8_t streamId = 0;
    const uint8_t* payload = nullptr;
    size_t payloadSize = 0;
};

// Walks a program stream from the pack start at `start` to the end of the data: pack headers
// (MPEG-2 or MPEG-1 layout), system headers and other length-prefixed packets are passed over,
// bytes that are not a start code are skipped up to the next one. Every video or audio PES
// packet goes to `onPacket`; returning false from it stops the walk.
enum class WalkResult {
    kComplete,  // the last packet ended exactly at the end of the data
    kTrailing,  // bytes after the last packet, or junk skipped ("data error")
    kOverrun,   // a packet runs past the end of the data
    kStopped,   // onPacket returned false
};
template <typename OnPacket>
WalkResult WalkProgramStream(const uint8_t* data, size_t size, size_t start, OnPacket&& onPacket);

// The 33-bit system clock reference base of the pack header at `at`; false when the header is
// incomplete or in neither layout.
bool ReadScrBase(const uint8_t* data, size_t size, size_t at, uint64_t* scrBase);

// Internal pieces of the walk, exposed for the template.
size_t PackHeaderSize(const uint8_t* data, size_t size, size_t at);  // 0: incomplete, kNotFound: bad
size_t PesPayloadOffset(const uint8_t* packet, size_t packetSize);   // kNotFound: bad header

template <typename OnPacket>
WalkResult WalkProgramStream(const uint8_t* data, size_t size, size_t start, OnPacket&& onPacket) {
    size_t pos = start;
    bool junk = false;
    while (pos < size) {
        if (size - pos < 4) {
            junk = true;
            break;
        }
        if (data[pos] != 0 || data[pos + 1] != 0 || data[pos + 2] != 1 || data[pos + 3] < 0xB9) {
            // Not a start code of the system layer: skip to the next one.
            const size_t next = FindShortStartCode(data, size, pos + 1);
            junk = true;
            if (next == kNotFound) break;
            pos = next;
            continue;
        }
        const uint8_t id = data[pos + 3];
        if (id == 0xB9) {  // end code
            pos += 4;
            continue;
        }
        if (id == 0xBA) {
            const size_t header = PackHeaderSize(data, size, pos);
            if (header == 0) return WalkResult::kTrailing;  // cut off at the end
            if (header == kNotFound) {
                junk = true;
                pos += 4;
                continue;
            }
            pos += header;
            continue;
        }
        const bool media = IsVideoStreamId(id) || IsAudioStreamId(id);
        if (size - pos < 6) return media ? WalkResult::kOverrun : WalkResult::kTrailing;
        const size_t packetSize = 6 + (static_cast<size_t>(data[pos + 4]) << 8 | data[pos + 5]);
        if (packetSize > size - pos) return media ? WalkResult::kOverrun : WalkResult::kTrailing;
        if (media) {
            const size_t offset = PesPayloadOffset(data + pos, packetSize);
            if (offset == kNotFound) {
                junk = true;
            } else {
                PesPacket packet;
                packet.streamId = id;
                packet.payload = data + pos + offset;
                packet.payloadSize = packetSize - offset;
                if (!onPacket(packet)) return WalkResult::kStopped;
            }
        }
        pos += packetSize;
    }
    return junk ? WalkResult::kTrailing : WalkResult::kComplete;
}

}  // namespace jyrtrans
