// ZVDateTime and ZVTimeMeter, checked against Python's time module (the C library's local-time
// conversion) under a fixed zone east of UTC.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ZVDateTime.h"
#include "ZVTimeMeter.h"
#include "zv_test_support.h"

namespace {

const char kZone[] = "Asia/Shanghai";

// Every test of this file runs in Asia/Shanghai; the process's zone is put back afterwards.
class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("TZ");
        hadTz_ = old != nullptr;
        if (old) oldTz_ = old;
        if (access("/usr/share/zoneinfo/Asia/Shanghai", R_OK) != 0) {
            GTEST_SKIP() << "time zone data (tzdata) is not installed";
        }
        setenv("TZ", kZone, 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Runs the reference script over the queries; one answer line per query.
    static std::vector<std::string> AskPython(const std::string& queries) {
        zvtest::ProcessResult r = zvtest::RunProcess(
            {zvtest::Python(), zvtest::SourceDir() + "/tests/Common/Foundation/datetime_peer.py"}, queries,
            {std::string("TZ=") + kZone});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

struct Fields {
    int y, m, d, hh, mm, ss, ms;
};

std::string FieldsQuery(const Fields& f) {
    std::ostringstream q;
    q << "F " << f.y << ' ' << f.m << ' ' << f.d << ' ' << f.hh << ' ' << f.mm << ' ' << f.ss << ' ' << f.ms
      << '\n';
    return q.str();
}

std::string Describe(const Fields& f) {
    char text[80];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.y, f.m, f.d, f.hh, f.mm, f.ss, f.ms);
    return text;
}

const EnumDTFormat kLayouts[] = {DTF_DATE_YMD, DTF_DATE_MDY,    DTF_DATE_YMD_COMPACT,
                                 DTF_TIME_HMS, DTF_TIME_HMS_MS, DTF_TIME_HMS_COMPACT};

// Fields -> epoch, weekday, every layout written and read back, against one answer line.
void CheckFields(const Fields& f, const std::string& answer) {
    SCOPED_TRACE(Describe(f) + " -> " + answer);
    ZVDateTime dt(f.y, f.m, f.d, f.hh, f.mm, f.ss, f.ms);
    if (answer == "ERR") {
        EXPECT_FALSE(dt.IsValid());
        EXPECT_EQ(dt.Format(), nullptr);
        return;
    }
    std::istringstream in(answer);
    int64_t epoch = 0;
    int weekday = -1;
    in >> epoch >> weekday;
    ASSERT_TRUE(dt.IsValid());
    EXPECT_EQ(dt.Timestamp(), epoch);
    EXPECT_EQ(dt.GetEpochTime(), epoch);
    EXPECT_EQ(dt.WeekDay(), weekday);
    EXPECT_EQ(dt.MonthDay(), f.d);  // a rolled-over day keeps its number

    for (EnumDTFormat layout : kLayouts) {
        std::string expected;
        in >> expected;
        SCOPED_TRACE("layout " + std::to_string(layout));
        char buffer[64];
        const char* text = dt.Format(layout, buffer, sizeof buffer);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), expected);

        // Read the reference text back into a value that starts elsewhere in time (after
        // 08:00, so that 1970-01-01 stays after the epoch here).
        ZVDateTime parsed(2001, 7, 7, 12, 7, 7, 7);
        ASSERT_TRUE(parsed.SetFromFormat(expected.c_str(), layout));
        bool isDate = layout < DTF_TIME_HMS;
        EXPECT_EQ(parsed.Year(), isDate ? f.y : 2001);
        EXPECT_EQ(parsed.Month(), isDate ? f.m : 7);
        EXPECT_EQ(parsed.MonthDay(), isDate ? f.d : 7);
        EXPECT_EQ(parsed.Hour(), isDate ? 12 : f.hh);
        EXPECT_EQ(parsed.Minute(), isDate ? 7 : f.mm);
        EXPECT_EQ(parsed.Second(), isDate ? 7 : f.ss);
        EXPECT_EQ(parsed.Millisecond(), layout == DTF_TIME_HMS_MS ? f.ms : 7);
    }

    // Date and time together, with and without a separator.
    ZVDateTime both(2001, 7, 7, 12, 7, 7, 0);
    char whole[64];
    ASSERT_NE(dt.Format(DTF_DATE_YMD_COMPACT, DTF_TIME_HMS_COMPACT, "", whole, sizeof whole), nullptr);
    ASSERT_TRUE(both.SetFromFormat(whole, DTF_DATE_YMD_COMPACT, DTF_TIME_HMS_COMPACT, ""));
    EXPECT_EQ(both.Timestamp(), epoch);
    EXPECT_EQ(both.WeekDay(), weekday);
    ZVDateTime joined(2001, 7, 7, 12, 7, 7, 0);
    ASSERT_TRUE(joined.SetFromFormat(dt.Format()));
    EXPECT_EQ(joined.Timestamp(), epoch);
}

TEST_F(DateTimeTest, FieldsAgreeWithPythonOverTable) {
    const std::vector<Fields> table = {
        {2015, 12, 10, 13, 5, 35, 7},  // Thursday
        {2016, 2, 30, 0, 0, 0, 0},     // rolls into March: keeps day 30, weekday of 03-01
        {2015, 2, 29, 12, 0, 0, 0},    // non-leap February
        {2000, 2, 29, 23, 59, 59, 999},  {1970, 1, 1, 0, 0, 0, 0},  // before the epoch east of UTC: refused
        {1970, 1, 1, 7, 59, 59, 0},                                 // one second before the epoch
        {1970, 1, 1, 8, 0, 0, 0},                                   // the epoch itself
        {1988, 6, 1, 23, 30, 0, 0},                                 // a summer-time year of the zone
        {1991, 9, 15, 1, 30, 0, 0},                                 // around the last change back
        {2038, 1, 19, 11, 14, 8, 0},                                // past 32-bit seconds
        {2999, 12, 31, 23, 59, 59, 999},
    };
    std::string queries;
    for (const Fields& f : table) queries += FieldsQuery(f);
    std::vector<std::string> answers = AskPython(queries);
    ASSERT_EQ(answers.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) CheckFields(table[i], answers[i]);

    // The cases the table above pins down by name.
    EXPECT_EQ(answers[4], "ERR");
    ZVDateTime thursday(2015, 12, 10, 13, 5, 35, 7);
    EXPECT_EQ(thursday.WeekDay(), 4);
    ZVDateTime rolled(2016, 2, 30, 0, 0, 0, 0);
    EXPECT_EQ(rolled.MonthDay(), 30);
    EXPECT_EQ(rolled.WeekDay(), ZVDateTime(2016, 3, 1, 0, 0, 0, 0).WeekDay());
}

TEST_F(DateTimeTest, RandomFieldsAndEpochsAgreeWithPython) {
    std::mt19937 rng(20151210);
    std::uniform_int_distribution<int> year(1971, 2999), month(1, 12), day(1, 31), hour(0, 23), minute(0, 59),
        millisecond(0, 999);
    // Last second whose local year in this zone is still 2999.
    std::uniform_int_distribution<int64_t> seconds(0, 32503651199LL - 8 * 3600);

    std::vector<Fields> fields;
    std::vector<int64_t> epochs;
    std::string queries;
    for (int i = 0; i < 1000; ++i) {
        Fields f{year(rng), month(rng), day(rng), hour(rng), minute(rng), minute(rng), millisecond(rng)};
        fields.push_back(f);
        queries += FieldsQuery(f);
        epochs.push_back(seconds(rng));
        queries += "E " + std::to_string(epochs.back()) + "\n";
    }
    std::vector<std::string> answers = AskPython(queries);
    ASSERT_EQ(answers.size(), 2000u);
    for (size_t i = 0; i < fields.size(); ++i) {
        CheckFields(fields[i], answers[2 * i]);

        std::istringstream in(answers[2 * i + 1]);
        int y, m, d, hh, mm, ss, wd;
        in >> y >> m >> d >> hh >> mm >> ss >> wd;
        ZVDateTime dt(epochs[i]);
        SCOPED_TRACE("epoch " + std::to_string(epochs[i]));
        EXPECT_EQ(dt.Year(), y);
        EXPECT_EQ(dt.Month(), m);
        EXPECT_EQ(dt.MonthDay(), d);
        EXPECT_EQ(dt.Hour(), hh);
        EXPECT_EQ(dt.Minute(), mm);
        EXPECT_EQ(dt.Second(), ss);
        EXPECT_EQ(dt.WeekDay(), wd);
        EXPECT_EQ(dt.Millisecond(), 0);
        if (HasFailure()) return;
    }
}

TEST_F(DateTimeTest, AssignRefusesOutOfRangeAndKeepsValue) {
    ZVDateTime dt(2015, 12, 10, 13, 5, 35, 7);
    const std::vector<Fields> bad = {
        {1969, 12, 31, 0, 0, 0, 0},  {3000, 1, 1, 0, 0, 0, 0},  {2015, 0, 1, 0, 0, 0, 0},
        {2015, 13, 1, 0, 0, 0, 0},   {2015, 1, 0, 0, 0, 0, 0},  {2015, 1, 32, 0, 0, 0, 0},
        {2015, 1, 1, 24, 0, 0, 0},   {2015, 1, 1, 0, 60, 0, 0}, {2015, 1, 1, 0, 0, 60, 0},
        {2015, 1, 1, 0, 0, 0, 1000}, {2015, 1, 1, 0, 0, 0, -1}, {1970, 1, 1, 0, 0, 0, 0},
    };
    for (const Fields& f : bad) {
        SCOPED_TRACE(Describe(f));
        EXPECT_FALSE(dt.Assign(f.y, f.m, f.d, f.hh, f.mm, f.ss, f.ms));
        EXPECT_STREQ(dt.Format(DTF_TIME_HMS_MS, nullptr, 0), "13:05:35.007");
        EXPECT_STREQ(dt.Format(DTF_DATE_YMD, nullptr, 0), "2015-12-10");
    }
    // Seconds outside 1970 to the end of year 3000 (UTC) are refused the same way.
    for (int64_t seconds : {int64_t(-1), int64_t(-86400), int64_t(32535216000LL)}) {
        EXPECT_FALSE(dt.SetEpochTime(seconds)) << seconds;
        EXPECT_STREQ(dt.Format(), "2015-12-10 13:05:35");
    }
    ASSERT_TRUE(dt.SetEpochTime(0));
    EXPECT_STREQ(dt.Format(), "1970-01-01 08:00:00");
    EXPECT_EQ(dt.WeekDay(), 4);

    // A value whose construction failed is invalid and formats to nothing.
    ZVDateTime failed(2015, 13, 1, 0, 0, 0, 0);
    EXPECT_FALSE(failed.IsValid());
    EXPECT_EQ(failed.Format(), nullptr);
    EXPECT_EQ(failed.Timestamp(), -1);
    EXPECT_FALSE(failed.AddSeconds(1));
}

TEST_F(DateTimeTest, FormatLayoutsAndBufferLimits) {
    ZVDateTime dt(2015, 12, 10, 13, 5, 35, 7);
    char buffer[64];
    EXPECT_STREQ(dt.Format(buffer, sizeof buffer), "2015-12-10 13:05:35");
    EXPECT_STREQ(dt.Format(DTF_TIME_HMS_MS, buffer, sizeof buffer), "13:05:35.007");
    EXPECT_STREQ(dt.Format(DTF_DATE_MDY, buffer, sizeof buffer), "12/10/2015");
    EXPECT_STREQ(dt.Format(DTF_DATE_MDY, DTF_TIME_HMS_COMPACT, " @ ", buffer, sizeof buffer),
                 "12/10/2015 @ 130535");
    EXPECT_STREQ(dt.Format(DTF_DATE_YMD, DTF_TIME_HMS, nullptr, buffer, sizeof buffer), "2015-12-1013:05:35");
    EXPECT_EQ(dt.Format(static_cast<EnumDTFormat>(3), buffer, sizeof buffer), nullptr);
    EXPECT_EQ(dt.Format(DTF_DATE_YMD, static_cast<EnumDTFormat>(53), "-", buffer, sizeof buffer), nullptr);

    // Without a buffer the text lives in the object.
    const char* own = dt.Format(DTF_DATE_YMD_COMPACT);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own, "20151210");
    EXPECT_EQ(own, dt.Format(DTF_TIME_HMS_COMPACT));

    // A text that does not fit gives null and leaves no partial text behind. A single layout
    // needs its length plus two bytes; two joined need their length plus one.
    struct Case {
        EnumDTFormat layout;
        int length;
        bool fits;
    };
    const Case cases[] = {{DTF_DATE_YMD, 12, true},         {DTF_DATE_YMD, 11, false},
                          {DTF_TIME_HMS_MS, 14, true},      {DTF_TIME_HMS_MS, 13, false},
                          {DTF_TIME_HMS_COMPACT, 1, false}, {DTF_TIME_HMS_COMPACT, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + " in " + std::to_string(c.length));
        char small[64];
        memset(small, 'x', sizeof small);
        const char* text = dt.Format(c.layout, small, c.length);
        EXPECT_EQ(text != nullptr, c.fits);
        if (!c.fits && c.length > 0) {
            EXPECT_EQ(small[0], '\0');
        }
        EXPECT_EQ(small[c.length], 'x') << "wrote past the given length";
    }
    char joined[64];
    memset(joined, 'x', sizeof joined);
    EXPECT_STREQ(dt.Format(joined, 20), "2015-12-10 13:05:35");
    EXPECT_EQ(joined[20], 'x');
    EXPECT_EQ(dt.Format(joined, 19), nullptr);
}

TEST_F(DateTimeTest, SetFromFormatSplitsAndRefuses) {
    ZVDateTime dt(2001, 1, 1, 0, 0, 0, 0);
    ASSERT_TRUE(dt.SetFromFormat("2015-12-10 13:05:35"));
    EXPECT_STREQ(dt.Format(), "2015-12-10 13:05:35");
    EXPECT_EQ(dt.WeekDay(), 4);

    ZVDateTime digits(2001, 1, 1, 0, 0, 0, 0);
    ASSERT_TRUE(digits.SetFromFormat("20151210130535", DTF_DATE_YMD_COMPACT, DTF_TIME_HMS_COMPACT, ""));
    EXPECT_STREQ(digits.Format(), "2015-12-10 13:05:35");
    EXPECT_EQ(digits.WeekDay(), 4);

    ZVDateTime ms(2015, 12, 10, 0, 0, 0, 0);
    ASSERT_TRUE(ms.SetFromFormat("12/10/2015T13:05:35.042", DTF_DATE_MDY, DTF_TIME_HMS_MS, "T"));
    EXPECT_STREQ(ms.Format(DTF_TIME_HMS_MS), "13:05:35.042");

    struct Bad {
        const char* text;
        EnumDTFormat first, second;
        const char* separator;
    };
    const std::string tooLong(128, '1');
    const Bad bad[] = {
        {nullptr, DTF_DATE_YMD, DTF_TIME_HMS, " "},
        {"20151210", DTF_DATE_YMD_COMPACT, DTF_TIME_HMS_COMPACT, ""},  // nothing after the date
        {"2015-12-10T13:05:35", DTF_DATE_YMD, DTF_TIME_HMS, " "},      // separator missing
        {"2015-12 13:05:35", DTF_DATE_YMD, DTF_TIME_HMS, " "},         // two items only
        {"2015-12-10 13:05", DTF_DATE_YMD, DTF_TIME_HMS, " "},
        {"2015-12-10 13:05:35", static_cast<EnumDTFormat>(7), DTF_TIME_HMS, ""},
        {"2015-12-10 13:05:35", DTF_DATE_YMD, static_cast<EnumDTFormat>(7), " "},
        {"2015-13-10 13:05:35", DTF_DATE_YMD, DTF_TIME_HMS, " "},  // month 13
        {"2015-12-10 24:00:00", DTF_DATE_YMD, DTF_TIME_HMS, " "},  // hour 24
        {"1970-01-01 00:00:00", DTF_DATE_YMD, DTF_TIME_HMS, " "},  // before the epoch here
        {tooLong.c_str(), DTF_DATE_YMD, DTF_TIME_HMS, ""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text ? b.text : "(null)");
        ZVDateTime value(2001, 1, 1, 0, 0, 0, 0);
        EXPECT_FALSE(value.SetFromFormat(b.text, b.first, b.second, b.separator));
    }
    // A refused conversion leaves an invalid value rather than a rolled-over date.
    ZVDateTime rolled(2001, 1, 1, 0, 0, 0, 0);
    EXPECT_FALSE(rolled.SetFromFormat("2015-13-10", DTF_DATE_YMD));
    EXPECT_FALSE(rolled.IsValid());
}

TEST_F(DateTimeTest, CalendarArithmetic) {
    ZVDateTime dt(2015, 12, 10, 13, 5, 35, 500);
    ASSERT_TRUE(dt.AddMilliseconds(-700));
    EXPECT_STREQ(dt.Format(DTF_TIME_HMS_MS), "13:05:34.800");
    ASSERT_TRUE(dt.Assign(2015, 12, 10, 13, 5, 35, 500));
    ASSERT_TRUE(dt.SubMilliseconds(600));
    EXPECT_STREQ(dt.Format(DTF_TIME_HMS_MS), "13:05:34.900");
    ASSERT_TRUE(dt.AddMilliseconds(2500));
    EXPECT_STREQ(dt.Format(DTF_TIME_HMS_MS), "13:05:37.400");
    ASSERT_TRUE(dt.AddMilliseconds(-1400));
    EXPECT_STREQ(dt.Format(DTF_TIME_HMS_MS), "13:05:36.000");
    ASSERT_TRUE(dt.AddMilliseconds(99));
    EXPECT_STREQ(dt.Format(DTF_TIME_HMS_MS), "13:05:36.099");
    ASSERT_TRUE(dt.AddSeconds(1));
    EXPECT_EQ(dt.Millisecond(), 0);

    int64_t base = ZVDateTime(2015, 12, 10, 13, 5, 35, 0).Timestamp();
    struct Step {
        bool (ZVDateTime::*op)(int);
        int n;
        int64_t delta;
    };
    const Step steps[] = {
        {&ZVDateTime::AddDays, 1, 86400},
        {&ZVDateTime::SubDays, 1, -86400},
        {&ZVDateTime::AddHours, -5, -5 * 3600},
        {&ZVDateTime::SubHours, 30, -30 * 3600},
        {&ZVDateTime::AddSeconds, 59, 59},
        {&ZVDateTime::SubSeconds, 61, -61},
        // Products beyond 32 bits are carried in 64 bits.
        {&ZVDateTime::AddDays, 300000, 300000LL * 86400},
        {&ZVDateTime::AddHours, 1000000, 1000000LL * 3600},
    };
    for (const Step& s : steps) {
        ZVDateTime v(2015, 12, 10, 13, 5, 35, 250);
        ASSERT_TRUE((v.*s.op)(s.n)) << s.n;
        EXPECT_EQ(v.Timestamp(), base + s.delta) << s.n;
        EXPECT_EQ(v.Millisecond(), 0);
    }

    // Out of the supported years: refused, value unchanged.
    ZVDateTime edge(2015, 12, 10, 13, 5, 35, 0);
    EXPECT_FALSE(edge.SubDays(20000));
    EXPECT_FALSE(edge.AddDays(400000));
    EXPECT_FALSE(edge.AddYears(985));
    EXPECT_FALSE(edge.SubYears(46));
    EXPECT_FALSE(edge.AddYears(INT32_MAX));
    EXPECT_FALSE(edge.SubMonths(INT32_MAX));
    EXPECT_STREQ(edge.Format(), "2015-12-10 13:05:35");

    ZVDateTime leap(2016, 2, 29, 8, 0, 0, 0);
    ASSERT_TRUE(leap.AddYears(1));  // keeps day 29, weekday of 2017-03-01
    EXPECT_EQ(leap.MonthDay(), 29);
    EXPECT_EQ(leap.WeekDay(), ZVDateTime(2017, 3, 1, 8, 0, 0, 0).WeekDay());
    ASSERT_TRUE(leap.SubYears(3));
    EXPECT_EQ(leap.Year(), 2014);

    ZVDateTime month(2016, 1, 31, 8, 0, 0, 0);
    ASSERT_TRUE(month.AddMonths(1));
    EXPECT_STREQ(month.Format(), "2016-02-29 08:00:00");
    ASSERT_TRUE(month.AddMonths(11));
    EXPECT_STREQ(month.Format(), "2017-01-29 08:00:00");
    ASSERT_TRUE(month.SubMonths(13));
    EXPECT_STREQ(month.Format(), "2015-12-29 08:00:00");
    EXPECT_EQ(month.WeekDay(), 2);
}

TEST_F(DateTimeTest, ComparisonIgnoresMilliseconds) {
    ZVDateTime a(2015, 12, 10, 13, 5, 35, 1);
    ZVDateTime b(2015, 12, 10, 13, 5, 35, 999);
    ZVDateTime c(2015, 12, 10, 13, 5, 36, 0);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(c > b);
    EXPECT_FALSE(a < b);
    EXPECT_TRUE(a.IsPM());
    EXPECT_TRUE(ZVDateTime(2015, 12, 10, 11, 59, 59, 0).IsAM());

    ZVDateTime copy(c);
    EXPECT_STREQ(copy.Format(), "2015-12-10 13:05:36");
    copy = a;
    EXPECT_EQ(copy.Millisecond(), 1);
}

TEST_F(DateTimeTest, ClocksAgreeWithPython) {
    uint64_t epochBefore = ZVDateTime::GetEpochMilliseconds();
    uint64_t monoBefore = ZVDateTime::GetPerformanceCounter();
    std::vector<std::string> answers = AskPython("NOW\n");
    uint64_t epochAfter = ZVDateTime::GetEpochMilliseconds();
    uint64_t monoAfter = ZVDateTime::GetPerformanceCounter();
    ASSERT_EQ(answers.size(), 1u);
    uint64_t pyEpoch = 0, pyMono = 0;
    std::istringstream(answers[0]) >> pyEpoch >> pyMono;
    EXPECT_GE(pyEpoch + 1, epochBefore);
    EXPECT_LE(pyEpoch, epochAfter + 1);
    EXPECT_GE(pyMono + 1, monoBefore);
    EXPECT_LE(pyMono, monoAfter + 1);

    // The tick count is the low 32 bits of the same clock.
    uint64_t perf = ZVDateTime::GetPerformanceCounter();
    uint32_t tick = ZVDateTime::GetTickCount();
    EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(perf)), 1000u);

    // A fresh value carries the local time with its milliseconds.
    ZVDateTime now;
    ASSERT_TRUE(now.IsValid());
    int64_t seconds = now.Timestamp();
    EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(epochAfter / 1000)), 2);
}

TEST_F(DateTimeTest, CountElapsedAcrossWrap) {
    struct Case {
        uint32_t now, then, expected;
    };
    const Case cases[] = {
        {16, 5, 11},
        {5, 5, 0},
        {5, UINT32_MAX - 15, 20},  // one less than the wrapped difference 21
        {0, UINT32_MAX, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZVDateTime::CountElapsed(c.now, c.then), c.expected) << c.now << " " << c.then;
    }
}

TEST(TimeMeterTest, MeasuresFromItsStart) {
    ZVTimeMeter meter;
    EXPECT_LT(meter.GetElapsed(), 1000u);
    meter.Reset(ZVDateTime::GetPerformanceCounter() - 5000);
    uint64_t elapsed = meter.GetElapsed();
    EXPECT_GE(elapsed, 5000u);
    EXPECT_LT(elapsed, 6000u);
    ZVTimeMeter copy;
    copy = meter;
    EXPECT_GE(copy.GetElapsed(), 5000u);
    meter.Reset();
    EXPECT_LT(meter.GetElapsed(), 1000u);
}

}  // namespace
