/*
 * Converts text, time stamps and paths from one form to another, and finds the folder the library
 * was loaded from. Pointer arguments are tested for null before use, and failures come back as a
 * flag or a code. Apart from the module folder, kept after its first lookup, there is no state, so
 * the calls need no order. The two parsers walk their text once, gather digits into a number and
 * store it at the next separator.
 */
#include "SdkUtil.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <sys/stat.h>

std::string GetModulePath() {
    // Worked out on the first call and kept: realpath resolves a relative name against the current
    // directory, so a later change of directory does not matter.
    static const std::string path = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&GetModulePath), &info) || !info.dli_fname) return std::string("./");
        // dli_fname is the name the library was loaded by, which may be relative.
        char* real = realpath(info.dli_fname, nullptr);
        std::string file = real ? real : info.dli_fname;
        // realpath allocates its result with malloc; the text is copied by now, and free takes a
        // null.
        free(real);
        size_t slash = file.find_last_of('/');
        if (slash == std::string::npos) return std::string("./");
        return file.substr(0, slash) + "/";
    }();
    return path;
}

bool GetFileNamePart(const char* path, std::string& out) {
    if (!path) return false;
    const char* last = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    // The later of the two separators counts: "a/b\c.mp4" appends "c.mp4". A path that ends in a
    // separator appends nothing and still succeeds.
    if (!last || (back && back > last)) last = back;
    if (!last) return false;
    out += last + 1;
    return true;
}

bool IsEmptyString(const char* text) { return !text || !*text; }

// "1_2_#_4_5" sets platform 1, domain 2, channel 4 and nodeType 5 and leaves device alone. Outputs
// are written on the way, so a text refused near its end may have changed some of them.
int ParseNodeId(const char* text, int* platform, int* domain, int* device, int* channel, int* nodeType) {
    if (!text || !(*text >= '0' && *text <= '9')) return 0;
    int* outs[4] = {platform, domain, device, channel};
    int64_t value = 0;
    bool digits = false;
    int fields = 0;
    char prev = 0;
    for (const char* p = text; *p; prev = *p++) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // Tested after each digit, so the 64-bit value cannot overflow however long the number
            // is.
            if (value > INT32_MAX) return 0;
            digits = true;
        } else if (c == '#') {
        } else if (c == '_') {
            // A run of underscores is one separator: "1__2" reads like "1_2".
            if (prev == '_') continue;
            if (fields < 4) {
                if (digits && outs[fields]) *outs[fields] = int(value);
            }
            ++fields;
            value = 0;
            digits = false;
        } else {
            return 0;
        }
    }
    // The last field must have digits: '#' is accepted for domain, device and channel, but
    // "1_2_3_4_#" fails.
    if (fields != 4 || !digits) return 0;
    if (nodeType) *nodeType = int(value);
    return 1;
}

bool FormatTimeMs(const SdkDateTime* r, char* buffer, int size) {
    if (!r || !buffer || size <= 0) return false;
    int n = snprintf(buffer, size_t(size), "%4d-%02d-%02d %02d:%02d:%02d:%02d", r->wYear, r->wMonth, r->wDay,
                     r->wHour, r->wMinute, r->wSecond, r->iMilliSecond);
    // snprintf returns the length it needed, so n >= size means the text was cut.
    return n >= 0 && n < size;
}

int ParseDateTime(const char* text, SdkDateTime* out) {
    if (!text || !out) return 0;
    int16_t* fields[6] = {&out->wYear, &out->wMonth, &out->wDay, &out->wHour, &out->wMinute, &out->wSecond};
    int stored = 0;
    int32_t value = 0;
    bool pending = false;
    auto store = [&] {
        fields[stored < 6 ? stored : 5][0] = int16_t(value);
        if (stored < 6) ++stored;
        value = 0;
        pending = false;
    };
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > INT16_MAX) return 0;
            pending = true;
        } else if (c == '-' || c == ':' || c == '_' || (c == ' ' && stored > 0)) {
            if (pending) store();
        } else if (c == ' ') {
        } else {
            return 0;
        }
    }
    out->iMilliSecond = 0;
    // The seconds have no separator after them: in "2024-1-2 3:4:5" the loop stores five fields
    // and the 5 is stored here.
    if (stored == 5 && pending) {
        store();
        return 1;
    }
    return stored == 6 ? 1 : 0;
}

// Gives local time. iMilliSecond is not written, and a time that cannot be converted leaves out as
// it was.
SdkDateTime* TimeToDateTime(SdkDateTime* out, int64_t t) {
    if (!out) return out;
    time_t tt = time_t(t);
    struct tm tmv{};
    if (!localtime_r(&tt, &tmv)) return out;
    out->wYear = int16_t(tmv.tm_year + 1900);
    out->wMonth = int16_t(tmv.tm_mon + 1);
    out->wDay = int16_t(tmv.tm_mday);
    out->wHour = int16_t(tmv.tm_hour);
    out->wMinute = int16_t(tmv.tm_min);
    out->wSecond = int16_t(tmv.tm_sec);
    return out;
}

void ToForwardSlashes(std::string& s) {
    for (char& c : s)
        if (c == '\\') c = '/';
}

int MakeDirectories(const char* path) {
    if (!path) return 0;
    std::string p = path;
    ToForwardSlashes(p);
    if (p.empty() || p.back() != '/') p += '/';
    // Starting at 1 passes over a leading '/': "/a/b" is made as "/a", then "/a/b".
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/') continue;
        std::string folder = p.substr(0, i);
        struct stat st{};
        if (stat(folder.c_str(), &st) == 0) continue;
        // EEXIST means that someone else made the folder between stat and mkdir, which is as good.
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

// buffer must hold 1024 bytes. A result of 1024 or more means the text was cut.
int FormatText1024(char* buffer, const char* format, ...) {
    if (!buffer || !format) return -1;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, 1024, format, ap);
    va_end(ap);
    return n;
}

uint32_t SdkGetTickCount() {
    struct timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Wraps after about 49.7 days. An unsigned difference still holds across one wrap: 5 -
    // 4294967290 gives 11.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

