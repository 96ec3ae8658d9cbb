#pragma once
// ADTS, the self-delimiting form of AAC frames that the recording files carry: each frame begins
// with a 7-byte header (9 with a CRC) that gives its length.
#include <cstdint>

namespace media {

constexpr int kWaveFormatAac = 0xFF;  // the WAVE format tag of AAC in AVI files
constexpr long kAdtsHeaderSize = 7;

// Whether an ADTS header begins at data.
inline bool IsAdtsHeader(const uint8_t* data, long size) {
    return data && size >= kAdtsHeaderSize && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
}

// The length of the ADTS frame at data (header included); 0 when none begins there or it runs past
// the data.
inline long AdtsFrameLength(const uint8_t* data, long size) {
    if (!IsAdtsHeader(data, size)) return 0;
    const long length = (long(data[3] & 3) << 11) | (long(data[4]) << 3) | (data[5] >> 5);
    return length >= kAdtsHeaderSize && length <= size ? length : 0;
}

}  // namespace media
