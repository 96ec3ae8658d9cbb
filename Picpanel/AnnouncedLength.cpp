#include "AnnouncedLength.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

long long AnnouncedLengthOfText(const char* text) {
    char* end = nullptr;
    errno = 0;
    // Read signed: strtoull takes a minus and wraps "-N" round to a length of its own.
    const long long n = strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || n < 0) return LLONG_MAX;
    return n;
}
