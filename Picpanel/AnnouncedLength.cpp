#include "AnnouncedLength.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

long long AnnouncedLengthOfText(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = strtoull(text, &end, 10);
    if (end == text || errno == ERANGE || n > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<long long>(n);
}
