#pragma once
// Base64 of RFC 4648 (standard alphabet, '=' padding).

// Encodes `length` bytes into out (NUL-terminated); the encoded length, or -1 when out[size] is
// too small (out then holds "").
int Base64Encode(const unsigned char* data, int length, char* out, int size);
// Decodes `length` characters, skipping every character outside the alphabet; stops at '=' or
// when `size` bytes are written. The number of bytes written.
int Base64Decode(const char* text, int length, unsigned char* out, int size);
