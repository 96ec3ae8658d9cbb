/*
 * Prints a failed check to stderr, or to stdout cut at 1023 characters, and flushes before
 * abort(), which need not write out buffered text.
 */
#include "ZVAbort.h"

#include <cstdio>
#include <cstdlib>

void ZVAbortReport(const char* file, int line, const char* expr, const char* msg) {
    fprintf(stderr, "abort %s:%d expre: %s, %s \n", file, line, expr, msg ? msg : "");
    fflush(stderr);
    abort();
}

void ZVAbortReportOut(const char* expr, const char* file, int line) {
    char text[1024];
    snprintf(text, sizeof text, "_Abort: %s, %s, %d", expr, file, line);
    fprintf(stdout, "%s\n", text);
    fflush(stdout);
    abort();
}
