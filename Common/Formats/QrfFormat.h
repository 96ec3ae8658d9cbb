#pragma once
// The QRF local recording file: byte-exact little-endian records shared by the client's writer,
// index, cutter and players and by the converters. Layout: file header and stream descriptors,
// frames (header + payload), and an optional key-frame index frame at the end.
#include <cstddef>
#include <cstdint>

namespace qrf {

constexpr uint32_t kFileMagic = 0x67BFC0E3u;
constexpr uint8_t kVersion = 1;
constexpr uint32_t kStreamVideo = 1;
constexpr uint32_t kStreamAudio = 2;

// Frame types (bits 25-31 of the frame word).
constexpr uint32_t kFrameVideo = 1;
constexpr uint32_t kFrameAudio = 2;
constexpr uint32_t kFrameIndex = 8;
constexpr uint32_t kFrameStreamHeader = 64;

constexpr uint32_t kMaxPayload = 0xFFFFFFu;  // 24-bit length field
constexpr uint32_t kKeyFlag = 1u << 24;

// "MfrQ", "qibg", "qied" read as little-endian words.
constexpr uint32_t Tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFrameMarker = Tag('M', 'f', 'r', 'Q');
constexpr uint32_t kIndexBegin = Tag('q', 'i', 'b', 'g');
constexpr uint32_t kIndexEnd = Tag('q', 'i', 'e', 'd');

constexpr uint32_t FrameWord(uint32_t type, bool key, uint32_t length) {
    return type << 25 | (key ? kKeyFlag : 0u) | (length & kMaxPayload);
}
constexpr uint32_t FrameType(uint32_t word) {
    return word >> 25;
}
constexpr bool FrameIsKey(uint32_t word) {
    return (word & kKeyFlag) != 0;
}
constexpr uint32_t FrameLength(uint32_t word) {
    return word & kMaxPayload;
}

#pragma pack(push, 1)
struct QrfFileHeader {
    uint32_t magic;         // kFileMagic
    uint16_t headerLength;  // 24 + 16 * streamCount: offset of the first frame
    uint8_t version;
    uint8_t streamCount;
    char creationTime[16];  // "%d%d%d%d%d%d" of the local time, zero-padded
};

struct QrfStreamDesc {
    uint32_t streamKind;  // 1 video, 2 audio
    uint32_t codec;       // StreamTypeCode
    uint16_t width;
    uint16_t height;
    uint8_t frameRate;
    uint8_t frameRateFraction;
    uint16_t reserved;
};

struct QrfFrameHeader {
    uint32_t marker;  // kFrameMarker
    uint32_t word;    // type << 25 | key << 24 | length
    uint32_t time;    // seconds of the stream source; 0 in the index frame
};

struct QrfIndexEntry {
    uint32_t time;    // time stamp of the key frame
    uint32_t offset;  // file offset of its QrfFrameHeader
};

// The tail of QrfKeyFrameIndex: offset of the "qibg" tag, then "qied".
struct QrfIndexTrailer {
    uint32_t beginOffset;
    uint32_t tag;
};
#pragma pack(pop)

static_assert(sizeof(QrfFileHeader) == 24);
static_assert(sizeof(QrfStreamDesc) == 16);
static_assert(sizeof(QrfFrameHeader) == 12);
static_assert(sizeof(QrfIndexEntry) == 8);
static_assert(sizeof(QrfIndexTrailer) == 8);
static_assert(offsetof(QrfFileHeader, creationTime) == 8);
static_assert(offsetof(QrfStreamDesc, frameRate) == 12);

// The index frame: header, "qibg", n entries, trailer. Its payload length is 8n + 12.
constexpr uint32_t kIndexOverhead = sizeof(QrfFrameHeader) + 4 + sizeof(QrfIndexTrailer);
// Most entries one index frame can hold within the 24-bit length.
constexpr uint32_t kMaxIndexEntries = (kMaxPayload - 12) / 8;
// A one-stream header and an index of one entry.
constexpr uint32_t kMinIndexedFile = 48;

}  // namespace qrf

// The file is little-endian and so is every target we build for; refuse to build elsewhere.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "QRF records are written in host order");
