#include "JyrTransStream.h"

#include "sps_pps.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace jyrtrans {
namespace {

// Copies the NAL unit that follows the first 00 00 00 01 whose next byte (as a signed byte,
// masked) equals nalType: from its header byte up to the next 00 00 00 01, at most `capacity`
// bytes. Positions closer than 5 to the end are not examined.
struct UnitSearch {
    size_t copied = 0;
    size_t length = 0;    // of the whole unit (may exceed what was copied)
    bool found = false;   // a start code of the type was found
    bool closed = false;  // the next start code was found too
    size_t examined = 0;  // positions looked at
};

UnitSearch FindUnit(const uint8_t* data, size_t size, int nalType, unsigned mask, uint8_t* out,
                    size_t capacity) {
    UnitSearch r;
    if (!data || size < 5) return r;
    size_t i = 0;
    for (; i + 4 < size; ++i) {
        ++r.examined;
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 &&
            (static_cast<int>(static_cast<int8_t>(data[i + 4])) & static_cast<int>(mask)) == nalType) {
            r.found = true;
            break;
        }
    }
    if (!r.found) return r;
    const size_t begin = i + 4;
    size_t end = size;
    for (size_t j = begin + 1; j + 3 < size; ++j) {
        ++r.examined;
        if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 0 && data[j + 3] == 1) {
            end = j;
            r.closed = true;
            break;
        }
    }
    r.length = end - begin;
    r.copied = std::min(r.length, capacity);
    if (out && r.copied) std::memcpy(out, data + begin, r.copied);
    return r;
}

inline bool IsVcl(int type) {
    return type >= 1 && type <= 5;
}

// NAL types that open an access unit when they follow a slice.
inline bool OpensAccessUnit(int type) {
    return type == kNalAud || type == kNalSei || type == kNalSps || type == kNalPps ||
           (type >= 14 && type <= 18);
}

}  // namespace

size_t FindShortStartCode(const uint8_t* data, size_t size, size_t from) {
    if (!data || size < 3 || from > size - 3) return kNotFound;
    size_t i = from + 2;
    while (i < size) {
        const uint8_t b = data[i];
        if (b > 1) {
            i += 3;
        } else if (b == 1 && data[i - 1] == 0 && data[i - 2] == 0) {
            return i - 2;
        } else {
            ++i;
        }
    }
    return kNotFound;
}

size_t FindLongStartCodeOf(const uint8_t* data, size_t size, size_t from, uint32_t typeMask) {
    size_t p = from;
    for (;;) {
        const size_t s = FindShortStartCode(data, size, p);
        if (s == kNotFound || s + 3 >= size) return kNotFound;
        if (s > from && data[s - 1] == 0 && (typeMask >> (data[s + 3] & 31) & 1u)) return s - 1;
        p = s + 1;
    }
}

size_t FindLongStartCode(const uint8_t* data, size_t size, size_t from, int nalType) {
    return FindLongStartCodeOf(data, size, from, 1u << (nalType & 31));
}

size_t FindStartCodeWithId(const uint8_t* data, size_t size, size_t from, uint8_t id) {
    size_t p = from;
    for (;;) {
        const size_t s = FindShortStartCode(data, size, p);
        if (s == kNotFound || s + 3 >= size) return kNotFound;
        if (data[s + 3] == id) return s;
        p = s + 1;
    }
}

size_t FindPackStart(const uint8_t* data, size_t size, size_t from) {
    return FindStartCodeWithId(data, size, from, 0xBA);
}

Decision IsJyrhUnitStart(const uint8_t* data, size_t size, size_t at) {
    if (at > size || size - at < 4 || std::memcmp(data + at, JYRH_MAGIC, JYRH_MAGIC_SIZE) != 0)
        return Decision::kNo;
    if (size - at < kJyrhPrefixSize + 3) return Decision::kMore;
    const uint8_t* b = data + at + kJyrhPrefixSize;
    if (b[0] != 0 || b[1] != 0) return Decision::kNo;
    if (b[2] == 1) return Decision::kYes;
    if (b[2] != 0) return Decision::kNo;
    if (size - at < kJyrhPrefixSize + 4) return Decision::kMore;
    return b[3] == 1 ? Decision::kYes : Decision::kNo;
}

size_t FindJyrhUnitStart(const uint8_t* data, size_t size, size_t from, bool atEnd, bool* undecided) {
    *undecided = false;
    if (!data || size < 4) return kNotFound;
    for (size_t i = from; i + 4 <= size;) {
        const void* hit = memchr(data + i, 'J', size - i - 3);
        if (!hit) return kNotFound;
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
        switch (IsJyrhUnitStart(data, size, i)) {
            case Decision::kYes:
                return i;
            case Decision::kMore:
                if (!atEnd) {
                    *undecided = true;
                    return i;
                }
                break;
            case Decision::kNo:
                break;
        }
        ++i;
    }
    return kNotFound;
}

bool HasIdrSlice(const uint8_t* data, size_t size) {
    for (size_t p = FindShortStartCode(data, size, 0); p != kNotFound && p + 3 < size;
         p = FindShortStartCode(data, size, p + 3)) {
        const int type = data[p + 3] & 31;
        if (type == kNalIdr) return true;
        if (IsVcl(type)) return false;
    }
    return false;
}

size_t FindAccessUnitEnd(const uint8_t* data, size_t size, size_t start, AccessUnitScan* scan) {
    const size_t from = start + (scan ? scan->resume : 0);
    bool seenVcl = scan && scan->seenSlice;
    // Where a later call looks again: at the first start code not yet judged, or near the end.
    size_t resume = std::max(from, size >= 3 ? size - 3 : 0);
    for (size_t p = FindShortStartCode(data, size, from); p != kNotFound;) {
        if (p + 3 >= size) {
            resume = p;
            break;
        }
        const int type = data[p + 3] & 31;
        const bool vcl = IsVcl(type);
        if (seenVcl) {
            bool opens = OpensAccessUnit(type);
            if (vcl) {
                if (p + 4 >= size) {
                    resume = p;
                    break;
                }
                opens = (data[p + 4] & 0x80) != 0;  // first_mb_in_slice == 0
            }
            if (opens) {
                if (scan) *scan = AccessUnitScan{};
                return p > start && data[p - 1] == 0 ? p - 1 : p;
            }
        }
        seenVcl = seenVcl || vcl;
        const size_t next = FindShortStartCode(data, size, p + 3);
        if (next == kNotFound) resume = std::max(p + 3, size >= 3 ? size - 3 : 0);
        p = next;
    }
    if (scan) {
        scan->resume = resume - start;
        scan->seenSlice = seenVcl;
    }
    return kNotFound;
}

bool ReadSpsFacts(const uint8_t* data, size_t size, SpsFacts* facts) {
    uint8_t sps[kSpsBufferSize];
    const UnitSearch found = FindUnit(data, size, kNalSps, 31, sps, sizeof sps);
    // An SPS at the end of the data, or before a 3-byte start code, is read all the same: the
    // reader stops where the set ends.
    if (!found.found || found.copied < 2) return false;
    SpsBitReader reader;
    SpsInitReader(&reader, sps + 1, static_cast<int>(found.copied - 1));
    SpsRecord record;
    // A set cut short still gives its size, when the cut lies behind it.
    if (h264dec_seq_parameter_set(&reader, &record) != 0 || !record.picture_size_known) return false;
    // The size the pictures decode to: the coded size less the cropping (640x360 is coded as 640x368).
    int width = 0, height = 0;
    if (h264_get_cropped_size(&record, &width, &height) != 0 || width > 16384 || height > 16384) return false;
    // Cameras that code 1080 lines as 1088 without saying so in the cropping.
    if (height == 1088 && !record.frame_cropping_flag) height = 1080;
    facts->width = width;
    facts->height = height;
    facts->fps = 25;
    const uint32_t units = static_cast<uint32_t>(record.num_units_in_tick);
    const uint32_t scale = static_cast<uint32_t>(record.time_scale);
    // Without timing, or with a tick of 0, the stream is taken as 25 frames per second.
    facts->rate = 25;
    facts->scale = 1;
    if (record.timing_info_present_flag && units > 0 && scale > 0) {
        facts->fps = static_cast<double>(scale) / units / 2.0;
        const uint64_t ticks = uint64_t(units) * 2;
        const uint64_t common = std::gcd(uint64_t(scale), ticks);
        facts->rate = static_cast<uint32_t>(scale / common);
        facts->scale = static_cast<uint32_t>(std::min<uint64_t>(ticks / common, UINT32_MAX));
    }
    return true;
}

int FindData(const uint8_t* data, size_t size, int nalType, unsigned mask, uint8_t* out, int* consumed) {
    const UnitSearch r = FindUnit(data, size, nalType, mask, out, kSpsBufferSize);
    if (consumed) *consumed += static_cast<int>(std::min<size_t>(r.examined, INT32_MAX));
    // A unit longer than the buffer is not whole: reported as not found, its start copied.
    if (!r.closed || r.length > kSpsBufferSize) return 0;
    return static_cast<int>(r.copied);
}

size_t PackHeaderSize(const uint8_t* data, size_t size, size_t at) {
    if (size - at < 5) return 0;
    const uint8_t b = data[at + 4];
    if ((b & 0xC0) == 0x40) {  // MPEG-2
        if (size - at < 14) return 0;
        const size_t total = 14 + (data[at + 13] & 7);
        return size - at < total ? 0 : total;
    }
    if ((b & 0xF0) == 0x20) return size - at < 12 ? 0 : 12;  // MPEG-1
    return kNotFound;
}

size_t PesPayloadOffset(const uint8_t* packet, size_t packetSize) {
    if (packetSize >= 9 && (packet[6] & 0xC0) == 0x80) {  // MPEG-2 PES header
        const size_t offset = 9 + static_cast<size_t>(packet[8]);
        return offset > packetSize ? kNotFound : offset;
    }
    // MPEG-1: stuffing, an optional STD buffer field, then the time stamps.
    size_t i = 6;
    for (int n = 0; i < packetSize && packet[i] == 0xFF && n < 16; ++n) ++i;
    if (i < packetSize && (packet[i] & 0xC0) == 0x40) i += 2;
    if (i >= packetSize) return i == packetSize ? i : kNotFound;
    const uint8_t b = packet[i];
    if ((b & 0xF0) == 0x20) {
        i += 5;
    } else if ((b & 0xF0) == 0x30) {
        i += 10;
    } else if (b == 0x0F) {
        i += 1;
    } else {
        return kNotFound;
    }
    return i > packetSize ? kNotFound : i;
}

bool ReadScrBase(const uint8_t* data, size_t size, size_t at, uint64_t* scrBase) {
    const size_t header = PackHeaderSize(data, size, at);
    if (header == 0 || header == kNotFound) return false;
    const uint64_t b4 = data[at + 4], b5 = data[at + 5], b6 = data[at + 6], b7 = data[at + 7],
                   b8 = data[at + 8];
    if ((b4 & 0xC0) == 0x40) {
        *scrBase = ((b4 & 0x38) << 27) | ((b4 & 0x03) << 28) | (b5 << 20) | ((b6 & 0xF8) << 12) |
                   ((b6 & 0x03) << 13) | (b7 << 5) | (b8 >> 3);
    } else {
        *scrBase = (((b4 >> 1) & 7) << 30) | (b5 << 22) | ((b6 >> 1) << 15) | (b7 << 7) | (b8 >> 1);
    }
    return true;
}

}  // namespace jyrtrans
