// Text, time and path helpers.
#include "SdkUtil.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(ParseNodeId, Table) {
    struct Case {
        const char* text;
        int result;
        int p, d, dev, ch, type;  // expected outputs; outputs start at -7
    };
    const Case cases[] = {
        {"1_#_2_3_101", 1, 1, -7, 2, 3, 101},
        {"1_2_3_4_5", 1, 1, 2, 3, 4, 5},
        {"1__2_3_4_5", 1, 1, 2, 3, 4, 5},
        {"#_1_2_3_4", 0, -7, -7, -7, -7, -7},
        {"1_2_3_4", 0, 1, 2, 3, -7, -7},
        {"1_2_3_4_#", 0, 1, 2, 3, 4, -7},
        {"1_2_3_4_5_6", 0, 1, 2, 3, 4, -7},
        {"1_2_x_4_5", 0, 1, 2, -7, -7, -7},
        {"2147483647_0_0_0_99", 1, 2147483647, 0, 0, 0, 99},
        {"2147483648_0_0_0_99", 0, -7, -7, -7, -7, -7},  // overflow is refused, not wrapped
        {"1_2_3_4_99999999999", 0, 1, 2, 3, 4, -7},
        {"", 0, -7, -7, -7, -7, -7},
    };
    for (const Case& c : cases) {
        int p = -7, d = -7, dev = -7, ch = -7, type = -7;
        EXPECT_EQ(ParseNodeId(c.text, &p, &d, &dev, &ch, &type), c.result) << c.text;
        EXPECT_EQ(p, c.p) << c.text;
        EXPECT_EQ(d, c.d) << c.text;
        EXPECT_EQ(dev, c.dev) << c.text;
        EXPECT_EQ(ch, c.ch) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
    }
    EXPECT_EQ(ParseNodeId(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(ParseDateTime, Table) {
    struct Case {
        const char* text;
        int result;
        SdkDateTime want;
    };
    const Case cases[] = {
        {"2017-01-13 07:54:26", 1, {2017, 1, 13, 7, 54, 26, 0}},
        {"2017-01-13 07:54:26:500", 1, {2017, 1, 13, 7, 54, 26, 0}},
        {"  2017_1_2-3:4:5", 1, {2017, 1, 2, 3, 4, 5, 0}},
        {"2017-01-13 07:54", 0, {}},
        {"2017-01-13T07:54:26", 0, {}},
        {"40000-01-13 07:54:26", 0, {}},  // does not fit in 16 bits
    };
    for (const Case& c : cases) {
        SdkDateTime t{};
        t.iMilliSecond = 99;
        EXPECT_EQ(ParseDateTime(c.text, &t), c.result) << c.text;
        if (c.result != 1) continue;
        EXPECT_EQ(memcmp(&t, &c.want, sizeof t), 0) << c.text;
    }
    SdkDateTime t{};
    EXPECT_EQ(ParseDateTime(nullptr, &t), 0);
    EXPECT_EQ(ParseDateTime("2017-01-13 07:54:26", nullptr), 0);
}

TEST(FormatTimeMs, WritesTheFixedLayoutWithinTheBuffer) {
    SdkDateTime t{2017, 1, 13, 7, 54, 26, 5};
    char buf[64];
    ASSERT_TRUE(FormatTimeMs(&t, buf, sizeof buf));
    EXPECT_STREQ(buf, "2017-01-13 07:54:26:05");
    char small[8];
    EXPECT_FALSE(FormatTimeMs(&t, small, sizeof small));
    EXPECT_EQ(small[7], '\0');
    EXPECT_FALSE(FormatTimeMs(nullptr, buf, sizeof buf));
    EXPECT_FALSE(FormatTimeMs(&t, nullptr, 10));
    // Round trip through the parser (which drops the milliseconds).
    SdkDateTime back{};
    ASSERT_EQ(ParseDateTime(buf, &back), 1);
    EXPECT_EQ(back.wSecond, 26);
}

TEST(TimeToDateTime, LocalTimeKeepsTheMillisecond) {
    setenv("TZ", "UTC", 1);
    tzset();
    SdkDateTime t{};
    t.iMilliSecond = 321;
    TimeToDateTime(&t, 1484294066);  // 2017-01-13 07:54:26 UTC
    SdkDateTime want{2017, 1, 13, 7, 54, 26, 321};
    EXPECT_EQ(memcmp(&t, &want, sizeof t), 0);
}

TEST(Paths, MakeDirectoriesAndFileNames) {
    zvtest::TempDir dir;
    std::string target = dir.path() + "\\a\\b";  // separators of either kind
    EXPECT_EQ(MakeDirectories(target.c_str()), 0);
    struct stat st{};
    EXPECT_EQ(stat((dir.path() + "/a/b").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(MakeDirectories(target.c_str()), 0);  // existing folders are fine
    zvtest::WriteFile(dir.File("file"), "x");
    EXPECT_EQ(MakeDirectories((dir.File("file") + "/sub").c_str()), -1);
    EXPECT_EQ(MakeDirectories(nullptr), 0);

    std::string out = "pre:";
    EXPECT_TRUE(GetFileNamePart("C:\\rec\\a.qrf", out));
    EXPECT_EQ(out, "pre:a.qrf");
    out.clear();
    EXPECT_TRUE(GetFileNamePart("/rec/b.qrf", out));
    EXPECT_EQ(out, "b.qrf");
    out = "keep";
    EXPECT_FALSE(GetFileNamePart("plain.qrf", out));
    EXPECT_EQ(out, "keep");

    std::string s = "a\\b\\c";
    ToForwardSlashes(s);
    EXPECT_EQ(s, "a/b/c");
    EXPECT_TRUE(IsEmptyString(nullptr));
    EXPECT_TRUE(IsEmptyString(""));
    EXPECT_FALSE(IsEmptyString(" "));
    std::string module = GetModulePath();
    EXPECT_EQ(module.back(), '/');
}

TEST(FormatText1024, StaysWithinItsBuffer) {
    char buf[1100];
    memset(buf, 'z', sizeof buf);
    std::string big(2000, 'a');
    EXPECT_EQ(FormatText1024(buf, "%s", big.c_str()), 2000);
    EXPECT_EQ(buf[1023], '\0');
    EXPECT_EQ(buf[1024], 'z');
}

}  // namespace
