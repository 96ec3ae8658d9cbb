/*
 * Measures elapsed time by subtracting a stored counter reading from a fresh one; a start ahead of
 * now wraps around.
 */
#include "ZVTimeMeter.h"

#include "ZVDateTime.h"

ZVTimeMeter::ZVTimeMeter() : m_start(ZVDateTime::GetPerformanceCounter()) {}

ZVTimeMeter::~ZVTimeMeter() = default;

void ZVTimeMeter::Reset() {
    m_start = ZVDateTime::GetPerformanceCounter();
}

void ZVTimeMeter::Reset(uint64_t start) {
    m_start = start;
}

uint64_t ZVTimeMeter::GetElapsed() const {
    return ZVDateTime::GetPerformanceCounter() - m_start;
}
