#pragma once
// ZVZov frames: an ASCII header ("ZVZov: REQUEST", Content-Type, Content-Length, empty line)
// followed by exactly Content-Length body bytes.
#include <stdint.h>

#include "CommonStack.h"
#include "NetweaveExport.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ZVZOV_HEADER_TEXT_SIZE = 256, ZVZOV_HEADER_BUFFER_SIZE = 288 };

typedef struct ZVZovHeader {
    uint32_t kind;         // 0 request, 1 response
    uint32_t contentType;  // 0 binary, 1 text, 2 xml, 3 json
    int32_t length;        // Content-Length
    char headerText[ZVZOV_HEADER_TEXT_SIZE];
} ZVZovHeader;

// Writes the header for kind, contentType and length into headerText; its length, or -1.
ZV_NETWEAVE_API int ZVZovHeaderWrite(ZVZovHeader* header);
// Parses one header at *cursor: 0 parsed (cursor moved to the first body byte), 1 more bytes
// needed, -1 format error. Every header starts from kind 0, binary, length 0.
ZV_NETWEAVE_API int ZVZovHeaderParse(int available, ZVZovHeader* out, const char** cursor);

// A decoded body is followed by 32 zero bytes, so a text body is also a C string.
ZV_NETWEAVE_API CommonStackDecoder* ZVZovDecoderCreate(int maxMessageLength, void* user);
ZV_NETWEAVE_API CommonStackEncoder* ZVZovEncoderCreate(int maxMessageLength, void* user);

#ifdef __cplusplus
}

// Inside Netweave: true for a ZVZov encoder, whose every output is one heap block that free()
// releases, starting at the output record; a channel may hand such blocks to the socket as
// they are.
bool ZVZovOutputsAreHeapBlocks(const CommonStackEncoder* encoder);
// Frees such a block, its bytes zeroed first: what was sent (a login's password) is not left in
// freed memory.
void ZVZovFreeOutputBlock(void* block);
#endif
