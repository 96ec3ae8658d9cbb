/*
 * Exercises the watchdog in two ways: ids, starting and stopping are tested in this process, while
 * scenarios with enabled watchers run in a child process, because a time-out ends the process it
 * happens in. Each child is judged by its exit code, its output and the log file in its own
 * folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "ZVWatchDog.h"
#include "zv_test_support.h"

namespace {

// The helper copied into a fresh folder: "watchdog.log" and "Dump" are written beside it.
struct HelperCopy {
    // Must stay declared before the path, whose initialiser uses it: members are initialised in
    // declaration order.
    zvtest::TempDir dir;
    std::string exe = dir.File("toolbelt_helper");
    HelperCopy() {
        std::filesystem::copy_file(ZV_TOOLBELT_HELPER, exe);
        std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    }
};

TEST(ZVWatchDog, IdsAndUnknownIds) {
    ZVWatchDog dog;
    EXPECT_EQ(dog.AddWatcher("a", 5, false), 0);
    EXPECT_EQ(dog.AddWatcher("b", 5, false), 1);
    dog.RemoveWatcher(1);
    dog.RemoveWatcher(0);
    // Ids are not reused: 0 and 1 are gone, yet the next is 2. A null name is accepted too.
    EXPECT_EQ(dog.AddWatcher(nullptr, 5, false), 2);
    // 0 and 1 were removed, -1 and 99 never handed out; calls with them must simply return.
    for (long unknown : {-1L, 0L, 1L, 99L}) {
        dog.WatcherActive(unknown);
        dog.CtrlWatcher(unknown, false);
        dog.RemoveWatcher(unknown);
    }
    // Only disabled watchers: the watch thread runs and stops without a time-out.
    EXPECT_TRUE(dog.Start());
    // A second start while running is refused, but after a stop it succeeds again, and stopping
    // twice is harmless.
    EXPECT_FALSE(dog.Start());
    dog.Stop();
    EXPECT_TRUE(dog.Start());
    dog.Stop();
    dog.Stop();
}

TEST(ZVWatchDog, KickedDisabledAndReenabledWatchersLive) {
    HelperCopy helper;
    zvtest::ProcessResult r = zvtest::RunProcess({helper.exe, "watchdog-alive"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("alive\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(helper.dir.File("watchdog.log")));
}

TEST(ZVWatchDog, StalledWatcherEndsTheProcess) {
    HelperCopy helper;
    auto start = std::chrono::steady_clock::now();
    zvtest::ProcessResult r = zvtest::RunProcess({helper.exe, "watchdog-timeout"}, "", {}, 60000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Death by a signal is reported as 128 plus its number, so SIGABRT (6) gives 134.
    EXPECT_EQ(r.exitCode, 128 + SIGABRT);
    EXPECT_NE(r.out.find("_Abort: 0, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ZVWatchDog.cpp, 80\n"), std::string::npos) << r.out;
    // Reported about one second after the start, ended ten seconds later.
    EXPECT_GE(seconds, 10.9);

    // The line in the ANSI code page (GBK).
    const std::string tail =
        std::string("\x20\xbf\xb4\xc3\xc5\xb9\xb7\xb6\xd4\xcf\xf3\x3a") + "stalled-worker" +
        "\x20\xb3\xac\xca\xb1\xc3\xbb\xd3\xd0\xbb\xee\xb6\xaf\x2e\x20\xb3\xcc\xd0\xf2\xbd\xab\xcd"
        "\xcb\xb3\xf6\x21\x0a";
    std::string log = zvtest::ReadFile(helper.dir.File("watchdog.log"));
    // The time stamp takes 19 characters: 10 for the date, a space and 8 for the time. The exact
    // size also rules out a second log line.
    ASSERT_EQ(log.size(), 19 + tail.size()) << log;
    EXPECT_TRUE(std::regex_match(log.substr(0, 19), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << log;
    EXPECT_EQ(log.substr(19), tail);
    EXPECT_EQ(r.err, log);
}

}  // namespace
