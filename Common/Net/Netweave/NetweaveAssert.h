#pragma once
// Internal consistency checks: a libuv call that cannot fail or a broken invariant ends the
// process with one report line. Network input never reaches these.
#include <cstdio>
#include <cstdlib>

#define NW_ASSERT(expr)                                                                            \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            fprintf(stderr, "Assertion failed in %s on line %d: %s\n", __FILE__, __LINE__, #expr); \
            fflush(stderr);                                                                        \
            abort();                                                                               \
        }                                                                                          \
    } while (0)
