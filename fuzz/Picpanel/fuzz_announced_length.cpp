// Outside bytes as the Content-Length text of a picture download: the reader must give the number
// the text starts with (after blanks and a sign, as the C library reads numbers) when a long long
// holds it and it is not negative, and refuse (LLONG_MAX) any other text.
#include "AnnouncedLength.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The value the text says, read digit by digit; false when it holds no number or one outside
// [0, LLONG_MAX] (minus zero says zero).
bool Expected(const char* p, long long* value) {
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    long long n = 0;
    bool tooLarge = false;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        const int d = *p - '0';
        if (n > (LLONG_MAX - d) / 10) tooLarge = true;
        else n = n * 10 + d;
    }
    if (tooLarge || (negative && n != 0)) return false;
    *value = n;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the text and its end, so a read past it shows.
    char* text = static_cast<char*>(malloc(size + 1));
    if (!text) return 0;
    if (size) memcpy(text, data, size);
    text[size] = '\0';
    // A failure left over from before must not refuse a good text.
    errno = ERANGE;
    const long long got = AnnouncedLengthOfText(text);
    long long want = 0;
    if (Expected(text, &want)) {
        if (got != want) abort();
    } else if (got != LLONG_MAX) {
        abort();
    }
    free(text);
    return 0;
}
