/*
 * Holds a single start reading, set on construction or by either Reset; a copy goes on measuring
 * from the same start.
 */
#pragma once
// Stopwatch over ZVDateTime::GetPerformanceCounter (milliseconds).
#include <cstdint>

#include "ZVExport.h"

class ZV_BEDROCK_API ZVTimeMeter {
public:
    ZVTimeMeter();
    ZVTimeMeter(const ZVTimeMeter& other) = default;
    ZVTimeMeter& operator=(const ZVTimeMeter& other) = default;
    ~ZVTimeMeter();

    void Reset();
    void Reset(uint64_t start);
    // Milliseconds since the start.
    uint64_t GetElapsed() const;

private:
    uint64_t m_start;
};
