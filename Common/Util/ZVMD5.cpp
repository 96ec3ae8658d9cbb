#include "ZVMD5.h"

#include <cstring>

static_assert(sizeof(ZVMD5Context) == 88, "context layout is visible to callers");

namespace {

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

#define ZV_MD5_STEP(f, a, b, c, d, x, s, ac) \
    a += f(b, c, d) + (x) + (uint32_t)(ac);  \
    a = Rotl(a, s) + b

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = (uint32_t)block[i * 4] | ((uint32_t)block[i * 4 + 1] << 8) |
               ((uint32_t)block[i * 4 + 2] << 16) | ((uint32_t)block[i * 4 + 3] << 24);
    }
    // Round 1
    ZV_MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    ZV_MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    ZV_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    ZV_MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    ZV_MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    ZV_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    ZV_MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    ZV_MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    ZV_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    ZV_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    ZV_MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    ZV_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    ZV_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    ZV_MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    ZV_MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    ZV_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);
    // Round 2
    ZV_MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    ZV_MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    ZV_MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    ZV_MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    ZV_MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    ZV_MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    ZV_MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    ZV_MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    ZV_MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    ZV_MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    ZV_MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    ZV_MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    ZV_MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    ZV_MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    ZV_MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    ZV_MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);
    // Round 3
    ZV_MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    ZV_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    ZV_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    ZV_MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    ZV_MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    ZV_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    ZV_MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    ZV_MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    ZV_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    ZV_MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    ZV_MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    ZV_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    ZV_MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    ZV_MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    ZV_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    ZV_MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);
    // Round 4
    ZV_MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    ZV_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    ZV_MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    ZV_MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    ZV_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    ZV_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    ZV_MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    ZV_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    ZV_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    ZV_MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    ZV_MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    ZV_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    ZV_MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    ZV_MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    ZV_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    ZV_MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef ZV_MD5_STEP

}  // namespace

extern "C" {

void ZVMD5Init(ZVMD5Context* ctx) {
    if (!ctx) return;
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void ZVMD5Update(ZVMD5Context* ctx, const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) return;
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    uint32_t bits = (uint32_t)length << 3;
    ctx->count[0] += bits;
    if (ctx->count[0] < bits) ctx->count[1]++;
    ctx->count[1] += (uint32_t)length >> 29;

    unsigned int partLen = 64 - index;
    unsigned int i = 0;
    if (length >= partLen) {
        memcpy(&ctx->buffer[index], data, partLen);
        Transform(ctx->state, ctx->buffer);
        for (i = partLen; i + 63 < length; i += 64) Transform(ctx->state, &data[i]);
        index = 0;
    }
    memcpy(&ctx->buffer[index], &data[i], length - i);
}

void ZVMD5Final(unsigned char digest[16], ZVMD5Context* ctx) {
    if (!ctx) return;
    static const uint8_t kPadding[64] = {0x80};
    uint8_t bits[8];
    for (int i = 0; i < 8; ++i) bits[i] = (uint8_t)(ctx->count[i / 4] >> ((i % 4) * 8));
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    unsigned int padLen = index < 56 ? 56 - index : 120 - index;
    ZVMD5Update(ctx, kPadding, padLen);
    ZVMD5Update(ctx, bits, 8);
    if (digest) {
        for (int i = 0; i < 16; ++i) digest[i] = (uint8_t)(ctx->state[i / 4] >> ((i % 4) * 8));
    }
    // The context may hold secrets; leave nothing of them behind.
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(ctx);
    for (size_t i = 0; i < sizeof(*ctx); ++i) p[i] = 0;
}

void ZVMD5Sum(const unsigned char* data, unsigned int length, unsigned char digest[16]) {
    if (!digest) return;
    memset(digest, 0, 16);
    ZVMD5Context ctx;
    ZVMD5Init(&ctx);
    ZVMD5Update(&ctx, data, length);
    ZVMD5Final(digest, &ctx);
}

}  // extern "C"
