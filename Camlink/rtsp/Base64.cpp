/*
 * Turns bytes into Base64 text and back. Encoding packs three bytes into 24 bits and looks up four
 * characters in kAlphabet; decoding maps characters back through Value and collects their 6-bit
 * values until a byte is full.
 */
#include "Base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int Base64Encode(const unsigned char* data, int length, char* out, int size) {
    if (out == nullptr || size <= 0) return -1;
    // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters, plus the
    // NUL. The 64-bit type keeps a large length from overflowing.
    const long long needed = (static_cast<long long>(length) + 2) / 3 * 4;
    if (length < 0 || needed + 1 > size) {
        out[0] = '\0';
        return -1;
    }
    int o = 0;
    for (int i = 0; i < length; i += 3) {
        const unsigned b0 = data[i];
        const unsigned b1 = i + 1 < length ? data[i + 1] : 0;
        const unsigned b2 = i + 2 < length ? data[i + 2] : 0;
        const unsigned triple = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = kAlphabet[(triple >> 18) & 63];
        out[o++] = kAlphabet[(triple >> 12) & 63];
        out[o++] = i + 1 < length ? kAlphabet[(triple >> 6) & 63] : '=';
        out[o++] = i + 2 < length ? kAlphabet[triple & 63] : '=';
    }
    out[o] = '\0';
    return o;
}

int Base64Decode(const char* text, int length, unsigned char* out, int size) {
    int written = 0;
    unsigned accumulator = 0;
    int bits = 0;
    for (int i = 0; i < length && written < size; ++i) {
        if (text[i] == '=') break;
        const int v = Value(text[i]);
        if (v < 0) continue;
        accumulator = (accumulator << 6) | unsigned(v);
        bits += 6;
        // "TQ" brings 12 bits: the upper 8 come out as 'M', and the 4 left over are dropped at the
        // end.
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<unsigned char>((accumulator >> bits) & 0xFF);
        }
    }
    return written;
}
