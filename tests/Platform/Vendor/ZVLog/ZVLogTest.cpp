/*
 * Drives named logs through their whole life: create by name, fetch the pointer, set path and
 * levels, write, clean up, then read the file back. Each log writes to a file called after its
 * name in the folder it was given. Target 1 is the console, which the tests mute with level 5, and
 * target 2 is the file. The files are read only after cleanup, when the log is finished with them.
 */
#include "ZVLog.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(ZVLog, FileTargetFiltersByLevelAndStampsEachLine) {
    zvtest::TempDir dir;
    ASSERT_EQ(CreateLog("LVL"), 0);
    IZVLog* log = GetLog("LVL");
    ASSERT_NE(log, nullptr);
    const std::string folder = dir.File("a/b");  // missing parents are made
    log->SetPath(folder.c_str());
    log->SetOption(2, 100);
    // Level 3 is the lowest that reaches the file, so of the writes at 1, 3 and 4 two lines
    // remain.
    log->SetLevel(2, 3);
    log->SetLevel(1, 5);  // console muted
    log->Write(1, "trace line");
    log->Write(3, "warn line");
    log->Write(4, "\xb2\xe2\xca\xd4");  // GBK bytes pass unchanged
    CleanupLog(log);
    EXPECT_EQ(GetLog("LVL"), nullptr);

    auto lines = Lines(zvtest::ReadFile(folder + "/LVL.log"));
    ASSERT_EQ(lines.size(), 2u);
    // The level name is padded with blanks to five characters, which keeps the message column
    // aligned.
    std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] \[[A-Z ]{5}\] .*)");
    for (auto& l : lines) EXPECT_TRUE(std::regex_match(l, stamp)) << l;
    EXPECT_NE(lines[0].find("warn line"), std::string::npos);
    EXPECT_NE(lines[1].find("\xb2\xe2\xca\xd4"), std::string::npos);
}

TEST(ZVLog, ClosedObjectDropsWritesAndNamesAreIndependent) {
    zvtest::TempDir dir;
    CreateLog("ONE");
    CreateLog("TWO");
    IZVLog* one = GetLog("ONE");
    IZVLog* two = GetLog("TWO");
    ASSERT_NE(one, two);
    EXPECT_EQ(CreateLog("ONE"), 0);
    EXPECT_EQ(GetLog("ONE"), one);  // creating again keeps the live object
    one->SetPath(dir.path().c_str());
    two->SetPath(dir.path().c_str());
    one->SetLevel(1, 5);
    two->SetLevel(1, 5);
    CleanupLog(one);
    one->Write(4, "after close");  // a racing writer must not crash
    two->Write(4, "two");
    CleanupLog(two);
    CleanupLog(nullptr);
    EXPECT_FALSE(zvtest::ReadFile(dir.File("TWO.log")).empty());
    EXPECT_EQ(zvtest::ReadFile(dir.File("ONE.log")).find("after close"), std::string::npos);
    EXPECT_EQ(GetLog(nullptr), nullptr);
    EXPECT_NE(CreateLog(""), 0);
}

TEST(ZVLog, ConcurrentWritersKeepLinesWhole) {
    zvtest::TempDir dir;
    CreateLog("MT");
    IZVLog* log = GetLog("MT");
    log->SetPath(dir.path().c_str());
    log->SetLevel(1, 5);
    log->SetLevel(2, 1);
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([log, t] {
            // Levels cycle through 1 to 4 and the file accepts from 1 up, so all 8 * 200 = 1600
            // lines must arrive.
            for (int i = 0; i < kLines; ++i)
                log->Write(1 + i % 4, ("t" + std::to_string(t) + "-" + std::to_string(i) + "-end").c_str());
        });
    for (auto& t : ts) t.join();
    CleanupLog(log);
    auto lines = Lines(zvtest::ReadFile(dir.File("MT.log")));
    // The count matters as much as the pattern below: two whole records run together on one line
    // would still match it, but would leave fewer lines.
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    std::regex whole(R"(.*\] t\d+-\d+-end$)");
    for (auto& l : lines) ASSERT_TRUE(std::regex_match(l, whole)) << l;
}

}  // namespace
