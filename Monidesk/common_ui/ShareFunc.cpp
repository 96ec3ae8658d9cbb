/*
 * Builds unique capture file names and converts date texts and local times to seconds.
 * MakeCapturePath supplies folder, stamp and extension to MakeMediaPath, which cleans the node's
 * id and name and then picks a name that is neither on disk nor already issued. The issued names
 * are shared by all callers in the process under one lock. ConvertStrToTime parses with
 * ParseDateTimeStr and, like LocalTimeToSeconds, leaves the calendar work to LocalSeconds.
 */
#include <cstdint>
#include "common_ui/ShareFunc.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVDataMgt/TreeDataMgt.h"

namespace {

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Names given out during the current second: the file of a capture appears only once the player
// wrote it, so two captures in one second must not rely on the disk alone.
struct IssuedNames {
    // Guards both members below.
    std::mutex lock;
    std::string stamp;
    std::set<std::string> names;
};

IssuedNames& Issued() {
    static IssuedNames issued;
    return issued;
}

}  // namespace

std::string CleanFileNamePart(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Two dots become one underscore and both are skipped: "a..b" gives "a_b" and "..." gives
        // "_.". A single dot stays.
        if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') {
            out += '_';
            ++i;
            continue;
        }
        switch (c) {
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                out += '_';
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string LocalStamp(bool withMilliseconds) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[64];
    if (withMilliseconds)
        std::snprintf(buf, sizeof buf, "%u-%u-%u_%u-%u-%u.%u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                      t.wSecond, t.wMilliseconds);
    else
        std::snprintf(buf, sizeof buf, "%u-%u-%u_%u-%u-%u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                      t.wSecond);
    return buf;
}

std::string MakeMediaPath(const std::string& folder, const std::string& nodeId, const std::string& stamp,
                          const std::string& extension) {
    CTreeDataHolder* tree = CTreeDataMgt::GetInstance();
    // Without a tree the name part is empty and the file name ends in "_" before the extension.
    const std::string name = tree ? tree->GetNodeName(nodeId) : std::string();
    const std::string base =
        folder + "/" + CleanFileNamePart(nodeId) + "_" + stamp + "_" + CleanFileNamePart(name);
    IssuedNames& issued = Issued();
    // Held over the search and the insert, so two threads cannot settle on the same free name.
    std::lock_guard<std::mutex> guard(issued.lock);
    // Only names of the latest stamp are kept, so the set does not grow for the life of the
    // process.
    if (issued.stamp != stamp) {
        issued.stamp = stamp;
        issued.names.clear();
    }
    std::string path = base + extension;
    // Tries x.jpg, then x_2.jpg, x_3.jpg and so on until neither the set nor the disk has the
    // name.
    for (int n = 2; issued.names.count(path) || FileExists(path); ++n)
        path = base + "_" + std::to_string(n) + extension;
    issued.names.insert(path);
    return path;
}

std::string MakeCapturePath(const std::string& nodeId) {
    return MakeMediaPath(CZVConfigFile::GetInstance()->GetCaptureSavePath(), nodeId, LocalStamp(false),
                         ".jpg");
}

bool ParseDateTimeStr(const char* text, SDateTimeFields* out) {
    if (!text || !out) return false;
    uint16_t* fields[6] = {&out->wYear, &out->wMonth, &out->wDay, &out->wHour, &out->wMinute, &out->wSecond};
    out->wMilliseconds = 0;
    int ended = 0;
    bool digits = false;
    uint32_t number = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            // Keeping 20 bits stops a long run of digits from overflowing the multiplication; the
            // field then takes the low 16 bits.
            number = (number * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFFu;
            digits = true;
            continue;
        }
        // Spaces before the first separator are ignored, so they do not end the year.
        if (c == ' ' && ended == 0) continue;
        if (c != '-' && c != ':' && c != '_' && c != ' ') return false;
        *fields[ended < 5 ? ended : 5] = static_cast<uint16_t>(number);
        ++ended;
        number = 0;
        digits = false;
    }
    if (digits) *fields[ended < 5 ? ended : 5] = static_cast<uint16_t>(number);
    // "2024-3-5 9:7:2" has five separators and ends in digits, so it passes; a sixth separator
    // after the seconds is accepted too. Ranges are not checked here, so month 13 also passes.
    return (ended == 5 && digits) || ended == 6;
}

namespace {

// Seconds since 1970 of a local time; isdst as mktime takes it.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second, int isdst) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = isdst;
    return static_cast<int64_t>(std::mktime(&t));
}

}  // namespace

long long LocalTimeToSeconds(const SYSTEMTIME& date, const SYSTEMTIME& time) {
    // -1 lets the system decide on daylight saving time, while ConvertStrToTime passes 0 and so
    // reads its text as standard time.
    return LocalSeconds(date.wYear, date.wMonth, date.wDay, time.wHour, time.wMinute, time.wSecond, -1);
}

int ConvertStrToTime(const char* text) {
    SDateTimeFields f;
    if (!ParseDateTimeStr(text, &f)) return -1;
    // In 64 bits; a time that does not fit the 32-bit result is refused rather than wrapped.
    const int64_t t = LocalSeconds(f.wYear, f.wMonth, f.wDay, f.wHour, f.wMinute, f.wSecond, 0);
    // The test for negative values also catches the -1 mktime returns on failure.
    if (t < 0 || t > INT32_MAX) return -1;
    return static_cast<int>(t);
}

void DrawRect(const RECT& rect, HDC hdc) {
    // GDI leaves out the right and bottom edges, so the outline ends one pixel before them.
    Rectangle(hdc, rect.left, rect.top, rect.right, rect.bottom);
}
