#pragma once
// "StreamAnalyzer.log" beside the library: one time-stamped line per call, appended under one
// library-wide lock. A file that cannot be opened drops the line.
void WriteAnalyzerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
