#pragma once
// The 40-byte stream header of the stand-ins' own vendor streams: the first block of a stream
// whose data is an H.264 elementary stream. The players take their frame rate from it, the
// stream analyzers report it as the stream's header packet.
#include <stdint.h>
#include <string.h>

#define VENDOR_STREAM_MAGIC "ZVVS"

typedef struct VENDOR_STREAM_HEADER {
    char magic[4];       // VENDOR_STREAM_MAGIC
    int32_t version;     // 1
    int32_t videoCodec;  // StreamTypeCode of the video (17)
    int32_t width;
    int32_t height;
    int32_t frameRate;
    int32_t audioCodec;  // StreamTypeCode of the sound, 0 without
    int32_t sampleRate;
    int32_t channels;
    int32_t reserved;
} VENDOR_STREAM_HEADER;

#ifdef __cplusplus
static_assert(sizeof(VENDOR_STREAM_HEADER) == 40, "stream header");
#endif

// Nonzero when the bytes start with a stream header; *out receives it (may be null).
static inline int ReadVendorStreamHeader(const void* data, int length, VENDOR_STREAM_HEADER* out) {
    VENDOR_STREAM_HEADER h;
    if (!data || length < (int)sizeof h) return 0;
    memcpy(&h, data, sizeof h);
    if (memcmp(h.magic, VENDOR_STREAM_MAGIC, 4) != 0) return 0;
    if (out) *out = h;
    return 1;
}
