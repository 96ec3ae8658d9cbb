/*
 * Keeps a local date and time as separate fields and converts between them, epoch seconds and
 * text. Setting and parsing fields go through mktime, and the weekday is read back from the
 * converted result. Steps of seconds, hours and days go to epoch seconds and back, while year and
 * month steps change the fields and then check that they convert. A failed construction leaves an
 * invalid value, which Format and SetLocalTime refuse.
 */
#include "ZVDateTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Last second the 64-bit C run-time of the target systems converts: 3000-12-31 23:59:59 UTC.
constexpr int64_t kMaxEpochSeconds = 32535215999LL;

struct LayoutInfo {
    int layout;
    bool isDate;
    int width;
};

// width is the number of characters the layout prints, 8 for 20151210; parsing without a separator
// cuts the text there. A new layout needs a row here as well as a case in Format and
// SetFromFormat.
constexpr LayoutInfo kLayouts[] = {
    {DTF_DATE_YMD, true, 10}, {DTF_DATE_MDY, true, 10},     {DTF_DATE_YMD_COMPACT, true, 8},
    {DTF_TIME_HMS, false, 8}, {DTF_TIME_HMS_MS, false, 12}, {DTF_TIME_HMS_COMPACT, false, 6},
};

const LayoutInfo* FindLayout(int layout) {
    for (const LayoutInfo& info : kLayouts) {
        if (info.layout == layout) return &info;
    }
    return nullptr;
}

// Local broken-down time of {year..second} with the daylight flag 0. Years far outside the
// supported range are refused before they reach tm_year, which is an int offset from 1900.
bool CalendarToEpoch(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                     int64_t* epoch) {
    if (year < 1900 || year > 1000000) return false;
    struct tm t = {};
    t.tm_year = static_cast<int>(year - 1900);
    // tm_mon counts from 0. mktime rolls a field that is too large into the next unit, so 30
    // February 2015 converts as 2 March instead of failing.
    t.tm_mon = static_cast<int>(month - 1);
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = static_cast<int>(hour);
    t.tm_min = static_cast<int>(minute);
    t.tm_sec = static_cast<int>(second);
    t.tm_isdst = 0;
    time_t result = mktime(&t);
    // glibc gives negative times before 1970 where the target's run-time gives -1: both fail.
    if (result < 0 || static_cast<int64_t>(result) > kMaxEpochSeconds) return false;
    *epoch = static_cast<int64_t>(result);
    return true;
}

// Calendar conversion used by Assign, AddYears and parsing: the weekday comes from the converted
// (possibly rolled-over) date, the fields keep what was given.
bool CalendarWeekday(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                     int* weekday) {
    int64_t epoch = 0;
    if (!CalendarToEpoch(year, month, day, hour, minute, second, &epoch)) return false;
    time_t t = static_cast<time_t>(epoch);
    struct tm local = {};
    if (!localtime_r(&t, &local)) return false;
    *weekday = local.tm_wday;
    return true;
}

bool InRange(int64_t v, int64_t lo, int64_t hi) {
    return v >= lo && v <= hi;
}

// C++ division rounds toward zero; this rounds down, so the remainder is never negative for a
// positive b. For -1 and 1000 the quotient 0 becomes -1, which leaves 999.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int DaysInMonth(int64_t year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

uint64_t MonotonicMilliseconds() {
    struct timespec ts = {};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

ZVDateTime::ZVDateTime() {
    SetInvalid();
    GetLocalTime();
}

ZVDateTime::ZVDateTime(const int64_t& epochSeconds) {
    SetInvalid();
    SetEpochTime(epochSeconds);
}

ZVDateTime::ZVDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    SetInvalid();
    Assign(year, month, day, hour, minute, second, millisecond);
}

ZVDateTime::ZVDateTime(const ZVDateTime& other) = default;
ZVDateTime& ZVDateTime::operator=(const ZVDateTime& other) = default;
ZVDateTime::~ZVDateTime() = default;

void ZVDateTime::SetInvalid() {
    // Day and second become 0 rather than -1, but the year of -1 is enough to make IsValid fail
    // and Timestamp return -1.
    m_year = m_month = m_hour = m_minute = m_millisecond = m_weekday = -1;
    m_day = m_second = 0;
    memset(m_buffer, 0, sizeof m_buffer);
}

// Stores without range checks and always succeeds. The offsets undo those of struct tm: tm_year
// 115 becomes 2015 and tm_mon 11 becomes 12.
bool ZVDateTime::FromTm(const struct tm& t, int millisecond) {
    m_year = t.tm_year + 1900;
    m_month = t.tm_mon + 1;
    m_day = t.tm_mday;
    m_hour = t.tm_hour;
    m_minute = t.tm_min;
    m_second = t.tm_sec;
    m_millisecond = millisecond;
    m_weekday = t.tm_wday;
    return true;
}

bool ZVDateTime::Assign(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    if (!InRange(year, 1970, 2999) || !InRange(month, 1, 12) || !InRange(day, 1, 31) ||
        !InRange(hour, 0, 23) || !InRange(minute, 0, 59) || !InRange(second, 0, 59) ||
        !InRange(millisecond, 0, 999)) {
        return false;
    }
    int weekday = 0;
    if (!CalendarWeekday(year, month, day, hour, minute, second, &weekday)) return false;
    m_year = year;
    m_month = month;
    m_day = day;
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    m_millisecond = millisecond;
    m_weekday = weekday;
    return true;
}

bool ZVDateTime::IsValid() const {
    return InRange(m_year, 1970, 2999) && InRange(m_month, 1, 12) && InRange(m_day, 1, 31) &&
           InRange(m_hour, 0, 23) && InRange(m_minute, 0, 59) && InRange(m_second, 0, 59) &&
           InRange(m_millisecond, 0, 999) && InRange(m_weekday, 0, 6);
}

bool ZVDateTime::GetLocalTime() {
    struct timespec ts = {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local = {};
    time_t seconds = ts.tv_sec;
    if (!localtime_r(&seconds, &local)) return false;
    return FromTm(local, static_cast<int>(ts.tv_nsec / 1000000));
}

bool ZVDateTime::SetLocalTime() const {
    // Checked first because mktime would roll bad fields over, and the system clock would be set
    // to some other moment.
    if (!IsValid()) return false;
    int64_t epoch = 0;
    if (!CalendarToEpoch(m_year, m_month, m_day, m_hour, m_minute, m_second, &epoch)) return false;
    struct timespec ts = {};
    ts.tv_sec = static_cast<time_t>(epoch);
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

int64_t ZVDateTime::Timestamp() const {
    int64_t epoch = 0;
    if (!CalendarToEpoch(m_year, m_month, m_day, m_hour, m_minute, m_second, &epoch)) return -1;
    return epoch;
}

bool ZVDateTime::SetEpochTime(int64_t seconds) {
    if (seconds < 0 || seconds > kMaxEpochSeconds) return false;
    time_t t = static_cast<time_t>(seconds);
    struct tm local = {};
    if (!localtime_r(&t, &local)) return false;
    return FromTm(local, 0);
}

bool ZVDateTime::ShiftYears(int64_t n) {
    int64_t year = m_year + n;
    if (!InRange(year, 1970, 2999)) return false;
    int weekday = 0;
    if (!CalendarWeekday(year, m_month, m_day, m_hour, m_minute, m_second, &weekday)) return false;
    m_year = static_cast<int32_t>(year);
    m_weekday = weekday;
    return true;
}

// A month step keeps the day unless the target month is shorter; then it takes that month's
// last day (January 31 plus one month is the end of February).
bool ZVDateTime::ShiftMonths(int64_t n) {
    if (!InRange(m_month, 1, 12) || !InRange(m_day, 1, 31)) return false;
    // Counting months from year 0 lets one sum handle carry and borrow: January 2015 is 24180, one
    // month less is 24179, and that splits into year 2014 with remainder 11, December.
    int64_t total = static_cast<int64_t>(m_year) * 12 + (m_month - 1) + n;
    int64_t year = FloorDiv(total, 12);
    int month = static_cast<int>(total - year * 12) + 1;
    if (!InRange(year, 1970, 2999)) return false;
    int day = m_day;
    // The shortened day is what gets stored, so stepping back does not restore it: 31 January
    // 2015, one month on and one back, ends at 28 January.
    int last = DaysInMonth(year, month);
    if (day > last) day = last;
    int weekday = 0;
    if (!CalendarWeekday(year, month, day, m_hour, m_minute, m_second, &weekday)) return false;
    m_year = static_cast<int32_t>(year);
    m_month = month;
    m_day = day;
    m_weekday = weekday;
    return true;
}

bool ZVDateTime::ShiftSeconds(int64_t n) {
    // Going through epoch seconds lets localtime_r work out the new day, month, year and weekday.
    // It also sets the millisecond to 0, so a step of days, hours or seconds ends on a whole
    // second.
    int64_t now = Timestamp();
    if (now < 0) return false;
    return SetEpochTime(now + n);
}

bool ZVDateTime::ShiftMilliseconds(int64_t n) {
    int64_t total = static_cast<int64_t>(m_millisecond) + n;
    // Only whole seconds are carried: 900 ms plus 250 is 1150, carry 1, remainder 150; 100 ms
    // minus 250 is -150, carry -1, remainder 850. The remainder is stored last because
    // ShiftSeconds clears the millisecond.
    int64_t carry = FloorDiv(total, 1000);
    if (carry != 0 && !ShiftSeconds(carry)) return false;
    m_millisecond = static_cast<int32_t>(total - carry * 1000);
    return true;
}

bool ZVDateTime::AddYears(int n) {
    return ShiftYears(n);
}
bool ZVDateTime::SubYears(int n) {
    // Widened before the sign change, since negating the lowest int as an int would overflow; the
    // other Sub methods do the same.
    return ShiftYears(-static_cast<int64_t>(n));
}
bool ZVDateTime::AddMonths(int n) {
    return ShiftMonths(n);
}
bool ZVDateTime::SubMonths(int n) {
    return ShiftMonths(-static_cast<int64_t>(n));
}
bool ZVDateTime::AddDays(int n) {
    return ShiftSeconds(static_cast<int64_t>(n) * 86400);
}
bool ZVDateTime::SubDays(int n) {
    return ShiftSeconds(-static_cast<int64_t>(n) * 86400);
}
bool ZVDateTime::AddHours(int n) {
    return ShiftSeconds(static_cast<int64_t>(n) * 3600);
}
bool ZVDateTime::SubHours(int n) {
    return ShiftSeconds(-static_cast<int64_t>(n) * 3600);
}
bool ZVDateTime::AddSeconds(int n) {
    return ShiftSeconds(n);
}
bool ZVDateTime::SubSeconds(int n) {
    return ShiftSeconds(-static_cast<int64_t>(n));
}
bool ZVDateTime::AddMilliseconds(int n) {
    return ShiftMilliseconds(n);
}
bool ZVDateTime::SubMilliseconds(int n) {
    return ShiftMilliseconds(-static_cast<int64_t>(n));
}

// All four comparisons use Timestamp, so a value that does not convert counts as -1: below each
// one that does, and equal to another that does not.
bool ZVDateTime::operator<(const ZVDateTime& other) const {
    return Timestamp() < other.Timestamp();
}
bool ZVDateTime::operator>(const ZVDateTime& other) const {
    return Timestamp() > other.Timestamp();
}
bool ZVDateTime::operator==(const ZVDateTime& other) const {
    return Timestamp() == other.Timestamp();
}
bool ZVDateTime::operator!=(const ZVDateTime& other) const {
    return Timestamp() != other.Timestamp();
}

const char* ZVDateTime::Format(char* buffer, int length) {
    return Format(DTF_DATE_YMD, DTF_TIME_HMS, " ", buffer, length);
}

const char* ZVDateTime::Format(EnumDTFormat layout, char* buffer, int length) {
    if (!IsValid()) return nullptr;
    if (!buffer) {
        // The returned text then lives inside this object and lasts until the next Format that
        // writes there, or until the object ends.
        buffer = m_buffer;
        length = sizeof m_buffer;
    }
    if (length <= 0) return nullptr;
    memset(buffer, 0, static_cast<size_t>(length));
    if (length < 2) return nullptr;
    // The text must be shorter than room, which is itself one less than the buffer, so a
    // 10-character date needs at least 12 bytes here.
    const size_t room = static_cast<size_t>(length) - 1;
    int written = -1;
    switch (layout) {
        case DTF_DATE_YMD:
            written = snprintf(buffer, room, "%04d-%02d-%02d", m_year, m_month, m_day);
            break;
        case DTF_DATE_MDY:
            written = snprintf(buffer, room, "%02d/%02d/%04d", m_month, m_day, m_year);
            break;
        case DTF_DATE_YMD_COMPACT:
            written = snprintf(buffer, room, "%04d%02d%02d", m_year, m_month, m_day);
            break;
        case DTF_TIME_HMS:
            written = snprintf(buffer, room, "%02d:%02d:%02d", m_hour, m_minute, m_second);
            break;
        case DTF_TIME_HMS_MS:
            written = snprintf(buffer, room, "%02d:%02d:%02d.%03d", m_hour, m_minute, m_second,
                               m_millisecond % 1000);
            break;
        case DTF_TIME_HMS_COMPACT:
            written = snprintf(buffer, room, "%02d%02d%02d", m_hour, m_minute, m_second);
            break;
        default:
            return nullptr;
    }
    if (written < 0 || static_cast<size_t>(written) >= room) {
        // No truncated text is left behind for a caller that ignores the result.
        memset(buffer, 0, static_cast<size_t>(length));
        return nullptr;
    }
    return buffer;
}

const char* ZVDateTime::Format(EnumDTFormat first, EnumDTFormat second, const char* separator, char* buffer,
                               int length) {
    // Both parts are built in local arrays because m_buffer may be the destination, and snprintf
    // must not read from the array it writes.
    char part1[64];
    char part2[64];
    if (!Format(first, part1, sizeof part1) || !Format(second, part2, sizeof part2)) return nullptr;
    if (!separator) separator = "";
    if (!buffer) {
        buffer = m_buffer;
        length = sizeof m_buffer;
    }
    if (length <= 0) return nullptr;
    size_t total = strlen(part1) + strlen(separator) + strlen(part2);
    // A date, a space and a time make 19 characters and need a length of 20. A refusal leaves the
    // caller's buffer untouched, as it is cleared only afterwards.
    if (total >= static_cast<size_t>(length)) return nullptr;
    memset(buffer, 0, static_cast<size_t>(length));
    snprintf(buffer, static_cast<size_t>(length), "%s%s%s", part1, separator, part2);
    return buffer;
}

bool ZVDateTime::SetFromFormat(const char* text) {
    return SetFromFormat(text, DTF_DATE_YMD, DTF_TIME_HMS, " ");
}

// Fills in the fields of its layout and takes the others as they are, so a time is checked
// together with the date already held. On an object still marked invalid, a time alone therefore
// fails.
bool ZVDateTime::SetFromFormat(const char* text, EnumDTFormat layout) {
    if (!text) return false;
    int converted = 0;
    int wanted = 3;
    switch (layout) {
        case DTF_DATE_YMD:
            converted = sscanf(text, "%d-%d-%d", &m_year, &m_month, &m_day);
            break;
        case DTF_DATE_MDY:
            converted = sscanf(text, "%d/%d/%d", &m_month, &m_day, &m_year);
            break;
        case DTF_DATE_YMD_COMPACT:
            converted = sscanf(text, "%04d%02d%02d", &m_year, &m_month, &m_day);
            break;
        case DTF_TIME_HMS:
            converted = sscanf(text, "%d:%d:%d", &m_hour, &m_minute, &m_second);
            break;
        case DTF_TIME_HMS_MS:
            converted = sscanf(text, "%02d:%02d:%02d.%03d", &m_hour, &m_minute, &m_second, &m_millisecond);
            wanted = 4;
            break;
        case DTF_TIME_HMS_COMPACT:
            converted = sscanf(text, "%02d%02d%02d", &m_hour, &m_minute, &m_second);
            break;
        // Unknown layouts must leave here, because the FindLayout result below is used without a
        // null check.
        default:
            return false;
    }
    if (converted != wanted) return false;

    // Out-of-range fields would otherwise be rolled over by mktime and reported as parsed.
    bool inRange = FindLayout(layout)->isDate
                       ? InRange(m_year, 1970, 2999) && InRange(m_month, 1, 12) && InRange(m_day, 1, 31)
                       : InRange(m_hour, 0, 23) && InRange(m_minute, 0, 59) && InRange(m_second, 0, 59) &&
                             (layout != DTF_TIME_HMS_MS || InRange(m_millisecond, 0, 999));
    int weekday = 0;
    if (!inRange || !CalendarWeekday(m_year, m_month, m_day, m_hour, m_minute, m_second, &weekday)) {
        // sscanf has already overwritten the fields, so the old value is gone. Year 0 marks the
        // object invalid: Format then returns null and Timestamp -1.
        m_year = 0;
        return false;
    }
    m_weekday = weekday;
    return true;
}

bool ZVDateTime::SetFromFormat(const char* text, EnumDTFormat first, EnumDTFormat second,
                               const char* separator) {
    if (!text) return false;
    size_t length = strlen(text);
    if (length > 127) return false;
    char copy[128];
    memcpy(copy, text, length + 1);

    if (separator && *separator) {
        // The first occurrence is taken, so the separator must not appear inside the first part:
        // with "-", 2015-12-10 is cut after 2015 and fails with one number of three.
        char* split = strstr(copy, separator);
        if (!split) return false;
        *split = '\0';
        // Each call checks against the fields held at that time, so on an invalid object the date
        // has to be the first part. The second call works out the weekday again from the full date
        // and time.
        if (!SetFromFormat(copy, first)) return false;
        return SetFromFormat(split + strlen(separator), second);
    }

    const LayoutInfo* info = FindLayout(first);
    // The text must be longer than the first layout, so that something remains for the second:
    // 20151210130535 is cut into 20151210 and 130535.
    if (!info || length <= static_cast<size_t>(info->width)) return false;
    char head[128];
    memcpy(head, copy, static_cast<size_t>(info->width));
    head[info->width] = '\0';
    if (!SetFromFormat(head, first)) return false;
    return SetFromFormat(copy + info->width, second);
}

uint32_t ZVDateTime::GetTickCount() {
    // The cast keeps the low 32 bits, so the count starts again at 0 after 4294967296 ms, a little
    // under 50 days.
    return static_cast<uint32_t>(MonotonicMilliseconds());
}

uint64_t ZVDateTime::GetPerformanceCounter() {
    return MonotonicMilliseconds();
}

uint32_t ZVDateTime::CountElapsed(uint32_t now, uint32_t then) {
    return now >= then ? now - then : now - then - 1;
}

uint64_t ZVDateTime::GetEpochMilliseconds() {
    struct timespec ts = {};
    // This is the clock SetLocalTime changes, so the value can jump either way;
    // GetPerformanceCounter suits measuring intervals.
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
