#pragma once
// Processor load over one second, from the system's idle, kernel and user times.
#include <cstdint>

// Blocks for one second; writes the load in percent (0 when the times did not advance). Returns 0.
int GetCpuUsage(int* percent);

// The three times as Windows counts them: kernel time includes idle time.
struct SCpuTimes {
    int64_t idle;
    int64_t kernel;
    int64_t user;
};
// Reads the summary line of a /proc/stat text; false when it has none.
bool ReadCpuTimes(const char* statPath, SCpuTimes* times);
// 100 x (kernel + user - idle) / (kernel + user) over the differences; 0 for a zero divisor.
int CpuLoadPercent(const SCpuTimes& before, const SCpuTimes& after);
