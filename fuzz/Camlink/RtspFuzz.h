#pragma once
// Shared by the RTSP client's fuzz targets: the data callback, which checks what every delivered
// unit must look like.
#include <cstdint>
#include <cstring>

inline int CheckedUnit(const unsigned char* data, int length, uint32_t, uint16_t, intptr_t) {
    if (length < 5 || memcmp(data, "\0\0\0\1", 4) != 0) __builtin_trap();
    return 0;
}
