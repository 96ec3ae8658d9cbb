#pragma once
// Wiping secrets (passwords kept for a later login) from memory before it is freed or reused:
// a freed block keeps its bytes until it is handed out again. Header only.
#include <string.h>

#include <string>

inline void ZVWipeMemory(void* p, size_t n) {
    if (p && n) explicit_bzero(p, n);
}

// Zeroes every byte of the text's buffer (its whole capacity, where an older, longer value may
// still lie) and leaves the text empty.
inline void ZVWipeText(std::string& s) {
    s.resize(s.capacity());
    ZVWipeMemory(s.data(), s.size());
    s.clear();
}
