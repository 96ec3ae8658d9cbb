#pragma once
// Console output of the load test.
#include <cstdio>

namespace pilotcli {

// One write and flush per message, so that lines of concurrent workers never mix.
inline void Print(const char* text) {
    fputs(text, stdout);
    fflush(stdout);
}

}  // namespace pilotcli
