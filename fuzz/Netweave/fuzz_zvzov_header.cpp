// One ZVZov header as ZVZovHeaderParse reads it from a buffer of exactly the input's size: a parse
// stays inside the buffer, reports more wanted without moving, keeps the header text whole, and
// what it read comes back the same from the header ZVZovHeaderWrite makes of it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzQuiet.h"
#include "ZVZovCodec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unknown header lines are reported on stderr.
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // A copy of exactly the input's size: a read past it is the sanitizer's to see.
    std::vector<char> bytes(data, data + size);
    const char* begin = bytes.data();
    const char* cursor = begin;
    ZVZovHeader header;
    memset(&header, 0x5a, sizeof header);
    const int r = ZVZovHeaderParse(int(size), &header, &cursor);
    if (r == 1 || r == -1) {
        if (cursor != begin) abort();
        return 0;
    }
    if (r != 0) abort();
    if (cursor <= begin || cursor > begin + size) abort();
    if (!memchr(header.headerText, 0, sizeof header.headerText)) abort();
    if (header.kind > 1 || header.contentType > 3) abort();

    // Written again and parsed, the header says the same.
    ZVZovHeader again = header;
    const int n = ZVZovHeaderWrite(&again);
    if (n <= 0 || n >= int(sizeof again.headerText)) abort();
    std::vector<char> written(again.headerText, again.headerText + n);
    const char* at = written.data();
    ZVZovHeader read;
    if (ZVZovHeaderParse(n, &read, &at) != 0 || at != written.data() + n) abort();
    if (read.kind != header.kind || read.contentType != header.contentType || read.length != header.length)
        abort();
    return 0;
}
