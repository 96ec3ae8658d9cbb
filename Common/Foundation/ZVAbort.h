#pragma once
// Bedrock's fatal checks. Misuse of a lock, list or pool is a programming error: the process
// prints one report line and ends. The stream is flushed first so the line survives a pipe.
#include "ZVExport.h"

// "abort <file>:<line> expre: <expr>, <msg> " on stderr (locks, threads, thread pools).
[[noreturn]] ZV_BEDROCK_API void ZVAbortReport(const char* file, int line, const char* expr, const char* msg);
// "_Abort: <expr>, <file>, <line>" on stdout (lists, pools, task pools, timers, utilities).
[[noreturn]] ZV_BEDROCK_API void ZVAbortReportOut(const char* expr, const char* file, int line);

#define ZV_ABORT_IF_NOT(expr, msg) \
    do { \
        if (!(expr)) ZVAbortReport(__FILE__, __LINE__, #expr, msg); \
    } while (0)

#define ZV_ABORT_OUT_IF_NOT(expr) \
    do { \
        if (!(expr)) ZVAbortReportOut(#expr, __FILE__, __LINE__); \
    } while (0)
