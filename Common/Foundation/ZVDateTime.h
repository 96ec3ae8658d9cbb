#pragma once
// Broken-down local date-time with calendar arithmetic, text layouts and the process clocks.
// Calendar conversions go through mktime/localtime with the daylight flag 0 and are limited to
// the years 1970 to 2999.
#include <cstdint>

#include "ZVExport.h"

// Text layouts; the values are what callers pass and store.
enum EnumDTFormat {
    DTF_DATE_YMD = 0,          // 2015-12-10
    DTF_DATE_MDY = 1,          // 12/10/2015
    DTF_DATE_YMD_COMPACT = 2,  // 20151210
    DTF_TIME_HMS = 50,         // 13:05:35
    DTF_TIME_HMS_MS = 51,      // 13:05:35.007
    DTF_TIME_HMS_COMPACT = 52  // 130535
};

class ZV_BEDROCK_API ZVDateTime {
public:
    // The current local time.
    ZVDateTime();
    explicit ZVDateTime(const int64_t& epochSeconds);
    ZVDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
    ZVDateTime(const ZVDateTime& other);
    ZVDateTime& operator=(const ZVDateTime& other);
    ~ZVDateTime();

    // Sets every field when they are in range and convert; false leaves the value unchanged.
    bool Assign(int year, int month, int day, int hour, int minute, int second, int millisecond);
    bool IsValid() const;

    bool GetLocalTime();
    // Sets the system clock (needs the right to do so); millisecond 0.
    bool SetLocalTime() const;

    // Epoch seconds of the fields taken as local time; -1 when the conversion fails.
    int64_t Timestamp() const;
    int64_t GetEpochTime() const { return Timestamp(); }
    bool SetEpochTime(int64_t seconds);

    bool AddYears(int n);
    bool SubYears(int n);
    bool AddMonths(int n);
    bool SubMonths(int n);
    bool AddDays(int n);
    bool SubDays(int n);
    bool AddHours(int n);
    bool SubHours(int n);
    bool AddSeconds(int n);
    bool SubSeconds(int n);
    bool AddMilliseconds(int n);
    bool SubMilliseconds(int n);

    // Compare whole seconds; the millisecond does not count.
    bool operator<(const ZVDateTime& other) const;
    bool operator>(const ZVDateTime& other) const;
    bool operator==(const ZVDateTime& other) const;
    bool operator!=(const ZVDateTime& other) const;

    bool IsAM() const { return m_hour < 12; }
    bool IsPM() const { return m_hour >= 12; }

    int Year() const { return m_year; }
    int Month() const { return m_month; }
    int MonthDay() const { return m_day; }
    int Hour() const { return m_hour; }
    int Minute() const { return m_minute; }
    int Second() const { return m_second; }
    int Millisecond() const { return m_millisecond; }
    int WeekDay() const { return m_weekday; }

    // A null buffer writes into the object's own 64 bytes. Null when the value is invalid, the
    // layout is unknown or the text does not fit (never a truncated text).
    const char* Format(char* buffer = nullptr, int length = 0);
    const char* Format(EnumDTFormat layout, char* buffer = nullptr, int length = 0);
    const char* Format(EnumDTFormat first, EnumDTFormat second, const char* separator, char* buffer = nullptr,
                       int length = 0);

    bool SetFromFormat(const char* text);
    bool SetFromFormat(const char* text, EnumDTFormat layout);
    bool SetFromFormat(const char* text, EnumDTFormat first, EnumDTFormat second, const char* separator);

    // Milliseconds of the monotonic clock, 32 bits, wrapping.
    static uint32_t GetTickCount();
    // Milliseconds of the monotonic clock, 64 bits.
    static uint64_t GetPerformanceCounter();
    // now - then, one less when the tick count wrapped in between.
    static uint32_t CountElapsed(uint32_t now, uint32_t then);
    // UTC milliseconds since 1970-01-01.
    static uint64_t GetEpochMilliseconds();

private:
    void SetInvalid();
    bool FromTm(const struct tm& tmValue, int millisecond);
    bool ShiftYears(int64_t n);
    bool ShiftMonths(int64_t n);
    bool ShiftSeconds(int64_t n);
    bool ShiftMilliseconds(int64_t n);

    int32_t m_year;
    int32_t m_month;
    int32_t m_day;
    int32_t m_hour;
    int32_t m_minute;
    int32_t m_second;
    int32_t m_millisecond;
    int32_t m_weekday;
    char m_buffer[64];
};
