/*
 * Takes two snapshots of the system's time counters one second apart and turns their differences
 * into a load percentage.
 */
#include "CpuUsage.h"

#include <cstdio>

#include "ZVWin32Base.h"

bool ReadCpuTimes(const char* statPath, SCpuTimes* times) {
    FILE* in = fopen(statPath, "r");
    if (!in) return false;
    // cpu user nice system idle iowait irq softirq steal
    long long v[8] = {};
    const int n = fscanf(in, "cpu %lld %lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3], &v[4],
                         &v[5], &v[6], &v[7]);
    fclose(in);
    // The first four counters are required; later ones that the line lacks stay zero.
    if (n < 4) return false;
    const long long idle = v[3] + v[4];
    times->idle = idle;
    times->user = v[0] + v[1];
    times->kernel = v[2] + v[5] + v[6] + v[7] + idle;
    return true;
}

int CpuLoadPercent(const SCpuTimes& before, const SCpuTimes& after) {
    const int64_t idle = after.idle - before.idle;
    const int64_t total = (after.kernel - before.kernel) + (after.user - before.user);
    if (total <= 0) return 0;
    // With user up 10, kernel up 90 and idle up 75, the total is 100 and the load 100 * 25 / 100 =
    // 25.
    return static_cast<int>(100 * (total - idle) / total);
}

int GetCpuUsage(int* percent) {
    SCpuTimes before{}, after{};
    const bool ok = ReadCpuTimes("/proc/stat", &before);
    Sleep(1000);
    const bool okAfter = ReadCpuTimes("/proc/stat", &after);
    // A failed read also gives 0, after the full second's wait.
    if (percent) *percent = ok && okAfter ? CpuLoadPercent(before, after) : 0;
    return 0;
}
