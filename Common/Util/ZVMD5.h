#pragma once
// MD5 message digest (RFC 1321).
#include <stdint.h>

#include "ZVToolbeltExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZVMD5Context {
    uint32_t state[4];   // chaining words A, B, C, D
    uint32_t count[2];   // bits fed so far, low word first
    uint8_t buffer[64];  // bytes of the incomplete block
} ZVMD5Context;

ZV_TOOLBELT_API void ZVMD5Init(ZVMD5Context* ctx);
ZV_TOOLBELT_API void ZVMD5Update(ZVMD5Context* ctx, const unsigned char* data, unsigned int length);
// Writes the digest and wipes the context.
ZV_TOOLBELT_API void ZVMD5Final(unsigned char digest[16], ZVMD5Context* ctx);
ZV_TOOLBELT_API void ZVMD5Sum(const unsigned char* data, unsigned int length, unsigned char digest[16]);

#ifdef __cplusplus
}
#endif
