#pragma once
// The resident set of the benchmark's own process, for the benchmarks that report memory.
#include <unistd.h>

#include <cstdio>

namespace benchmem {

// In bytes; 0 when it cannot be read.
inline long ResidentBytes() {
    long size = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace benchmem
