#pragma once
// The libraries' own diagnostics (fprintf to stderr, once per odd input) would drown the fuzzer's
// report. The C stream `stderr` is pointed at /dev/null: libFuzzer keeps the stream it took when
// it started and the sanitizers write to descriptor 2, so their reports still show.
#include <cstdio>

inline void QuietLibraryDiagnostics() {
    if (FILE* null = fopen("/dev/null", "w")) stderr = null;
}

// For libraries that print to standard output (the profile store prints every read's row count):
// libFuzzer writes nothing there, so the C stream `stdout` goes to /dev/null as well.
inline void QuietLibraryPrints() {
    QuietLibraryDiagnostics();
    if (FILE* null = fopen("/dev/null", "w")) stdout = null;
}
