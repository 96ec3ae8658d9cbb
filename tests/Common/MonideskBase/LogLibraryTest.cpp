// CLogLibrary: result codes at their limits, line and file-name format (checked by python3),
// rolls by size and by day on a test clock, write failures and recovery, the callback, and
// Monidesk's trace with and without a log object.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MonideskBase/ClientTrace.h"
#include "MonideskBase/LogLibrary.h"
#include "zv_test_support.h"

namespace fs = std::filesystem;

namespace {

struct ManualClock {
    int64_t ms = 0;
    bool beyondLocalTime = false;  // a moment that has no local date
    static int64_t Now(void* user, int* milliseconds) {
        auto* self = static_cast<ManualClock*>(user);
        *milliseconds = static_cast<int>(self->ms % 1000);
        return self->beyondLocalTime ? INT64_MAX : self->ms / 1000;
    }
};

// Epoch milliseconds of a local date and time.
int64_t LocalMs(int year, int month, int day, int hour, int minute, int second, int ms) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t)) * 1000 + ms;
}

// Files under dir, relative to it, sorted.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(zvtest::ReadFile(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The message part of a line: after "<stamp>  <level>  <module>  ".
std::string MessageOf(const std::string& line) {
    size_t at = line.find("  ");
    for (int i = 0; i < 2 && at != std::string::npos; ++i) at = line.find("  ", at + 2);
    return at == std::string::npos ? "" : line.substr(at + 2);
}

struct Seen {
    int calls = 0;
    std::string level, module, message;
    static int Callback(void* user, const char* level, const char* module, const char* message) {
        auto* self = static_cast<Seen*>(user);
        ++self->calls;
        self->level = level;
        self->module = module;
        self->message = message;
        return 0;
    }
};

class LogLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        clock_.ms = LocalMs(2024, 3, 5, 7, 8, 9, 45);
        log_.SetClock(&ManualClock::Now, &clock_);
    }
    std::string Dir() const { return tmp_.File("logs"); }
    std::string OnlyFile() {
        const auto files = Files(Dir());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? "" : Dir() + "/" + files.front();
    }

    zvtest::TempDir tmp_;
    ManualClock clock_;
    CLogLibrary log_;
};

TEST_F(LogLibraryTest, ConfigurationCodes) {
    struct Row {
        const char* name;
        std::function<int(CLogLibrary&)> call;
        int code;
    };
    const std::string dir = Dir();
    const Row rows[] = {
        {"module name of 31",
         [&](CLogLibrary& l) { return l.Open(dir.c_str(), std::string(31, 'm').c_str()); }, 0},
        {"module name of 32",
         [&](CLogLibrary& l) { return l.Open(dir.c_str(), std::string(32, 'm').c_str()); },
         ZV_LOG_NAME_TOO_LONG},
        {"sink mask 0", [](CLogLibrary& l) { return l.SetLevel(0, 1); }, ZV_LOG_BAD_LEVEL},
        {"sink mask 4", [](CLogLibrary& l) { return l.SetLevel(4, 1); }, ZV_LOG_BAD_LEVEL},
        {"sink mask -1", [](CLogLibrary& l) { return l.SetLevel(-1, 1); }, ZV_LOG_BAD_LEVEL},
        {"level mask 1023", [](CLogLibrary& l) { return l.SetLevel(3, 1023); }, 0},
        {"level mask 1024", [](CLogLibrary& l) { return l.SetLevel(2, 1024); }, ZV_LOG_BAD_LEVEL_MASK},
        {"roll mode 0", [](CLogLibrary& l) { return l.SetRollMode(0, 1); }, ZV_LOG_BAD_ROLL_MODE},
        {"roll mode 3", [](CLogLibrary& l) { return l.SetRollMode(3, 1); }, ZV_LOG_BAD_ROLL_MODE},
        {"roll mode 1", [](CLogLibrary& l) { return l.SetRollMode(1, 1); }, 0},
        {"roll mode 2", [](CLogLibrary& l) { return l.SetRollMode(2, 0); }, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(row.call(log_), row.code) << row.name;
    // The refused name did not replace the accepted one.
    EXPECT_EQ(Files(Dir()), std::vector<std::string>{"log2024-03-05/log2024-03-05_07-08-09_" +
                                                     std::string(31, 'm') + ".txt"});
}

// Each Log call at the limits: its code, what the callback saw and whether the file got a line.
TEST_F(LogLibraryTest, LogCodesAtTheLimits) {
    ASSERT_EQ(log_.Open(Dir().c_str(), nullptr), 0);
    ASSERT_EQ(log_.SetLevel(2, 1023), 0);
    Seen seen;
    log_.SetLogCallBack(&seen, &Seen::Callback);
    const std::string path = OnlyFile();

    // "<stamp 25>LINFO  m  <message>\n" is 36 characters plus the message.
    const std::string fits(2046 - 36, 'a'), oneOver(2046 - 36 + 1, 'b');
    const std::string m63(63, 'x'), m64(64, 'y');
    struct Row {
        const char* name;
        int level;
        const char* module;
        std::string message;
        int code;
        const char* shownModule;  // what the callback saw; null: not called
        bool line;
    };
    const Row rows[] = {
        {"level 3", 3, "m", "x", ZV_LOG_BAD_LEVEL, nullptr, false},
        {"level 0", 0, "m", "x", ZV_LOG_BAD_LEVEL, nullptr, false},
        {"level 1024", 1024, "m", "x", ZV_LOG_BAD_LEVEL, nullptr, false},
        {"level INT_MIN", INT_MIN, "m", "x", ZV_LOG_BAD_LEVEL, nullptr, false},
        {"level 512", 512, "m", "notset", 0, "m", true},
        {"message of 2047", 128, "m", std::string(2047, 'c'), ZV_LOG_NAME_TOO_LONG, "m", false},
        {"message of 2048", 128, "m", std::string(2048, 'd'), ZV_LOG_MESSAGE_TOO_LONG, nullptr, false},
        {"line of 2046", 128, "m", fits, 0, "m", true},
        {"line of 2047", 128, "m", oneOver, ZV_LOG_NAME_TOO_LONG, "m", false},
        {"module of 63", 1, m63.c_str(), "shown", 0, m63.c_str(), true},
        {"module of 64", 1, m64.c_str(), "hidden", 0, "no", true},
        {"null module", 1, nullptr, "none", 0, "no", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int callsBefore = seen.calls;
        const size_t linesBefore = Lines(path).size();
        EXPECT_EQ(log_.Log(row.level, row.module, "%s", row.message.c_str()), row.code);
        EXPECT_EQ(seen.calls, callsBefore + (row.shownModule ? 1 : 0));
        if (row.shownModule) {
            EXPECT_EQ(seen.module, row.shownModule);
            EXPECT_EQ(seen.message, row.message);
        }
        const auto lines = Lines(path);
        ASSERT_EQ(lines.size(), linesBefore + (row.line ? 1 : 0));
        if (row.line) {
            EXPECT_EQ(MessageOf(lines.back()), row.message);
            EXPECT_NE(lines.back().find(std::string("  ") + row.shownModule + "  "), std::string::npos);
        }
    }
    EXPECT_NE(Lines(path)[0].find("  LNOTSET  m  notset"), std::string::npos);
    EXPECT_EQ(Lines(path)[1].size(), 2045u);  // the longest line, without its line end
}

// Level masks per sink; a message that no sink takes still reaches the callback.
TEST_F(LogLibraryTest, CallbackReceivesWhatTheSinksRefuse) {
    ASSERT_EQ(log_.Open(Dir().c_str(), "mod"), 0);
    Seen seen;
    log_.SetLogCallBack(&seen, &Seen::Callback);
    ASSERT_EQ(log_.SetLevel(3, 0), 0);  // both sinks off
    testing::internal::CaptureStdout();
    EXPECT_EQ(log_.Log(2, "a", "off %d", 1), 0);
    EXPECT_EQ(std::make_tuple(seen.calls, seen.level, seen.module, seen.message),
              std::make_tuple(1, std::string("LFATAL"), std::string("a"), std::string("off 1")));

    ASSERT_EQ(log_.SetLevel(2, 4), 0);    // file: LALERT only
    ASSERT_EQ(log_.SetLevel(1, 256), 0);  // console: LDEBUG only
    EXPECT_EQ(log_.Log(16, "b", "filtered"), 0);
    EXPECT_EQ(log_.Log(4, "c", "to file"), 0);
    EXPECT_EQ(log_.Log(256, "d", "to console"), 0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen.calls, 4);
    EXPECT_EQ(seen.message, "to console");

    const auto lines = Lines(OnlyFile());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("  LALERT  c  to file"), std::string::npos);
    EXPECT_NE(console.find("  LDEBUG  d  to console\n"), std::string::npos);
    EXPECT_EQ(console.find("filtered"), std::string::npos);
    EXPECT_EQ(console.find("to file"), std::string::npos);
}

// python3 reads the folder and file names and every line back, with the local time of the test
// clock computed on its own.
TEST_F(LogLibraryTest, LinesAndNamesMatchPython) {
    for (const char* module : {"Client", ""}) {
        SCOPED_TRACE(module);
        CLogLibrary log;
        log.SetClock(&ManualClock::Now, &clock_);
        const std::string dir = tmp_.File(*module ? "with" : "without");
        // Backslashes and no trailing separator: the same folders with '/'.
        const std::string windowsStyle = dir + "\\sub\\ClientLog";
        ASSERT_EQ(log.Open(windowsStyle.c_str(), *module ? module : nullptr), 0);
        ASSERT_EQ(log.SetLevel(2, 1023), 0);
        for (int bit = 0; bit < 10; ++bit) {
            ASSERT_EQ(log.Log(1 << bit, "Client", "message %d: \xd6\xd0\xce\xc4 %s", bit, "text"), 0);
        }
        EXPECT_EQ(log.GetFilePath().rfind(dir + "/sub/ClientLog/log2024-03-05/", 0), 0u);
        const zvtest::ProcessResult r =
            zvtest::RunProcess({zvtest::Python(), zvtest::SourceDir() + "/tests/Common/MonideskBase/log_check.py",
                                dir + "/sub/ClientLog", std::to_string(clock_.ms), module});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.find("problem:"), std::string::npos) << r.out;
        const char* names[] = {"LEMERG", "LFATAL",  "LALERT", "LCRIT",  "LERROR",
                               "LWARN",  "LNOTICE", "LINFO",  "LDEBUG", "LNOTSET"};
        std::string expected;
        for (int bit = 0; bit < 10; ++bit) {
            expected += std::string("line\t") + names[bit] + "\tClient\tmessage " + std::to_string(bit) +
                        ": \xd6\xd0\xce\xc4 text\n";
        }
        EXPECT_EQ(r.out, expected);
    }
}

// A line that would take the file past 1 MiB: mode 1 empties the same file and writes the line
// at its start; mode 2 starts a new file. No line is lost in mode 2.
TEST_F(LogLibraryTest, RollPastOneMiB) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        zvtest::TempDir dir;
        CLogLibrary log;
        log.SetClock(&ManualClock::Now, &clock_);
        ASSERT_EQ(log.Open(dir.path().c_str(), nullptr), 0);
        ASSERT_EQ(log.SetLevel(2, 128), 0);
        ASSERT_EQ(log.SetRollMode(mode, 1), 0);
        const std::string first = log.GetFilePath();
        const std::string body(1000 - 45, 'z');  // 1000-byte lines: 39 + "%05d " + body
        const int fitting = (1 << 20) / 1000;
        char crossing[8];
        snprintf(crossing, sizeof crossing, "%05d ", fitting);
        for (int i = 0; i < fitting; ++i) ASSERT_EQ(log.Log(128, "roll", "%05d %s", i, body.c_str()), 0);
        EXPECT_EQ(fs::file_size(first), static_cast<uintmax_t>(fitting) * 1000);
        clock_.ms += 1000;  // a new second, so mode 2 gets a new name
        ASSERT_EQ(log.Log(128, "roll", "%05d %s", fitting, body.c_str()), 0);
        clock_.ms -= 1000;

        const auto files = Files(dir.path());
        if (mode == 1) {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(log.GetFilePath(), first);
            const auto lines = Lines(first);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(MessageOf(lines[0]).substr(0, 6), crossing);
        } else {
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(files[0], "log2024-03-05/log2024-03-05_07-08-09.txt");
            EXPECT_EQ(files[1], "log2024-03-05/log2024-03-05_07-08-10.txt");
            EXPECT_EQ(Lines(first).size(), static_cast<size_t>(fitting));
            const auto second = Lines(log.GetFilePath());
            ASSERT_EQ(second.size(), 1u);
            EXPECT_EQ(MessageOf(second[0]).substr(0, 6), crossing);
        }
    }
}

// SetRollMode(mode, 0) gives back the default of the build: 100 MiB for Monidesk, 2 MiB for
// Camlink (whose default mode is 1).
TEST_F(LogLibraryTest, ZeroMegabytesRestoresTheDefault) {
    struct Row {
        const char* name;
        SLogDefaults defaults;
        int mode;
        bool rolls;  // after 2.5 MiB
    };
    const Row rows[] = {
        {"Monidesk", kMonideskLogDefaults, 2, false},
        {"Camlink", kCamlinkLogDefaults, 1, true},
    };
    const std::string body(1000 - 36, 'q');  // 1000-byte lines
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::TempDir dir;
        CLogLibrary log(row.defaults);
        log.SetClock(&ManualClock::Now, &clock_);
        ASSERT_EQ(log.Open(dir.path().c_str(), nullptr), 0);
        ASSERT_EQ(log.SetLevel(2, 128), 0);
        ASSERT_EQ(log.SetRollMode(row.mode, 1), 0);
        ASSERT_EQ(log.SetRollMode(row.mode, 0), 0);
        for (int i = 0; i < 2560; ++i) ASSERT_EQ(log.Log(128, "m", "%s", body.c_str()), 0);
        const auto files = Files(dir.path());
        ASSERT_EQ(files.size(), 1u);
        const uintmax_t size = fs::file_size(dir.path() + "/" + files[0]);
        if (row.rolls) {
            EXPECT_EQ(size, (2560u - 2097152u / 1000u) * 1000u);
        } else {
            EXPECT_EQ(size, 2560u * 1000u);
        }
    }
}

// The first line after midnight opens the new day's folder and file, far from the size limit.
TEST_F(LogLibraryTest, DayChangeThroughTheClock) {
    clock_.ms = LocalMs(2024, 12, 31, 23, 59, 59, 900);
    ASSERT_EQ(log_.Open(Dir().c_str(), "SDK"), 0);
    ASSERT_EQ(log_.SetLevel(2, 2), 0);
    ASSERT_EQ(log_.Log(2, "", "old year"), 0);
    clock_.ms += 200;
    ASSERT_EQ(log_.Log(2, "", "new year"), 0);
    ASSERT_EQ(log_.Log(2, "", "still new"), 0);
    const auto files = Files(Dir());
    ASSERT_EQ(files, (std::vector<std::string>{"log2024-12-31/log2024-12-31_23-59-59_SDK.txt",
                                               "log2025-01-01/log2025-01-01_00-00-00_SDK.txt"}));
    EXPECT_EQ(Lines(Dir() + "/" + files[0]).size(), 1u);
    const auto lines = Lines(Dir() + "/" + files[1]);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2025-01-01 00:00:00.100  LFATAL    new year");
}

// A moment without a local time: Monidesk's build names the file after 1900-01-01, Camlink's
// build opens no file.
TEST_F(LogLibraryTest, ClockWithoutLocalTime) {
    clock_.beyondLocalTime = true;
    ASSERT_EQ(log_.Open(Dir().c_str(), nullptr), 0);
    ASSERT_EQ(log_.SetLevel(2, 1), 0);
    ASSERT_EQ(log_.Log(1, "m", "undated"), 0);
    EXPECT_EQ(Files(Dir()), std::vector<std::string>{"log1900-01-01/log1900-01-01_00-00-00.txt"});
    EXPECT_EQ(Lines(OnlyFile())[0].substr(0, 19), "1900-01-01 00:00:00");

    zvtest::TempDir other;
    CLogLibrary camlink(kCamlinkLogDefaults);
    camlink.SetClock(&ManualClock::Now, &clock_);
    Seen seen;
    camlink.SetLogCallBack(&seen, &Seen::Callback);
    EXPECT_EQ(camlink.Open(other.path().c_str(), nullptr), ZV_LOG_OPEN_FAILED);
    ASSERT_EQ(camlink.SetLevel(2, 128), 0);
    EXPECT_EQ(camlink.Log(128, nullptr, "undated"), ZV_LOG_OPEN_FAILED);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(Files(other.path()).empty());
}

// ZV_CleanUp then ZV_Init within one second opens the same name again: the earlier lines stay.
TEST_F(LogLibraryTest, ReopenWithinASecondAppends) {
    for (const char* text : {"before", "after"}) {
        CLogLibrary log;
        log.SetClock(&ManualClock::Now, &clock_);
        ASSERT_EQ(log.Open(Dir().c_str(), "Log"), 0);
        ASSERT_EQ(log.SetLevel(2, 1), 0);
        ASSERT_EQ(log.Log(1, "Client", "%s", text), 0);
    }
    const auto lines = Lines(OnlyFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), "before");
    EXPECT_EQ(MessageOf(lines[1]), "after");
}

// A folder that cannot be made: Open fails, and each later line retries until it can.
TEST_F(LogLibraryTest, FolderCreatedOnALaterLine) {
    const std::string blocker = tmp_.File("blocker");
    zvtest::WriteFile(blocker, "a file where a folder should be");
    const std::string dir = blocker + "/ClientLog";
    EXPECT_EQ(log_.Open(dir.c_str(), nullptr), ZV_LOG_NO_FOLDER);
    ASSERT_EQ(log_.SetLevel(2, 1), 0);
    EXPECT_EQ(log_.Log(1, "m", "lost"), ZV_LOG_NEW_DAY_FAILED);
    ASSERT_EQ(unlink(blocker.c_str()), 0);
    EXPECT_EQ(log_.Log(1, "m", "kept"), 0);
    const auto files = Files(blocker);
    ASSERT_EQ(files.size(), 1u);
    const auto lines = Lines(blocker + "/" + files[0]);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), "kept");
}

// In a child process whose file size limit stops the write in the middle of a line: 4010, the
// partial line is cut off again, the next line is refused too while the limit holds, and once it
// is lifted lines are written again.
std::string RunWriteFailure() {
    signal(SIGXFSZ, SIG_IGN);
    zvtest::TempDir dir;
    CLogLibrary log;
    if (log.Open(dir.path().c_str(), nullptr) != 0 || log.SetLevel(2, 128) != 0) return "setup failed";
    std::ostringstream out;
    out << "codes " << log.Log(128, "m", "first");
    const std::string path = log.GetFilePath();
    const uintmax_t size = fs::file_size(path);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit low = saved;
    low.rlim_cur = size + 10;
    setrlimit(RLIMIT_FSIZE, &low);
    out << " " << log.Log(128, "m", "%s", std::string(100, 'x').c_str());
    out << " " << log.Log(128, "m", "again");
    out << " cut " << (fs::file_size(path) == size ? "yes" : "no");
    setrlimit(RLIMIT_FSIZE, &saved);
    out << " " << log.Log(128, "m", "after") << " lines";
    for (const std::string& line : Lines(path)) out << " " << MessageOf(line);
    return out.str();
}

TEST(LogLibraryWriteFailure, FileSizeLimitInAChild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string result = RunWriteFailure();
            fprintf(stderr, "%s\n", result.c_str());
            exit(0);
        },
        testing::ExitedWithCode(0), "codes 0 4010 4010 cut yes 0 lines first after\n");
}

}  // namespace

// Outside the unnamed namespace, so that the traced function name reads like Monidesk's.
namespace ZV_Data_Moudle {
struct CTreeDataMgt {
    static int InitTreeData(int nodes) {
        CLIENT_TRACE(1, "loaded %d nodes", nodes);
        return __LINE__ - 1;
    }
};
}  // namespace ZV_Data_Moudle

namespace {

TEST_F(LogLibraryTest, ClientTraceThroughTheLogObject) {
    ASSERT_EQ(log_.Open(Dir().c_str(), "Log"), 0);
    ASSERT_EQ(log_.SetLevel(2, 7), 0);
    g_pLogLibrary = &log_;
    const int line = ZV_Data_Moudle::CTreeDataMgt::InitTreeData(12);
    g_pLogLibrary = nullptr;
    const auto lines = Lines(OnlyFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              std::string("2024-03-05 07:08:09.045  LEMERG  Client  [") + __FILE__ +
                  "] [ZV_Data_Moudle::CTreeDataMgt::InitTreeData] [" +
                  std::to_string(line) + "]");
    EXPECT_EQ(lines[1], "loaded 12 nodes");
}

// A path as a regular expression that matches only itself.
std::string RegexQuote(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        if (std::strchr("\\^$.|?*+()[]{}", ch)) out += '\\';
        out += ch;
    }
    return out;
}

// Without a log object every trace appends an entry and an empty line to the fallback file in the
// user's data folder; the text keeps 511 bytes.
TEST(ClientTraceFallback, AppendsToTheFallbackFile) {
    zvtest::TempDir data;
    const char* saved = getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ASSERT_EQ(g_pLogLibrary.load(), nullptr);
    const int line = ZV_Data_Moudle::CTreeDataMgt::InitTreeData(3);
    CLIENT_TRACE(2, "%s", std::string(600, 'w').c_str());
    const std::string path = ClientTraceFallbackPath();
    if (saved) {
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(path, data.File("CLIENT_LOG_TRACE.txt"));
    const std::string text = zvtest::ReadFile(path);
    const std::regex entry(
        "\\d{4}\\.\\d{1,2}\\.\\d{1,2} \\d{1,2}:\\d{1,2}:\\d{1,2}  " + RegexQuote(__FILE__) + " \\[(\\d+)\\] "
        "\n"
        "    (w{511}|loaded 3 nodes)\n\n");
    std::vector<std::string> texts;
    std::vector<int> lines;
    size_t covered = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        EXPECT_EQ(static_cast<size_t>(it->position()), covered);  // entries follow each other
        covered += it->length();
        lines.push_back(std::stoi((*it)[1]));
        texts.push_back((*it)[2]);
    }
    EXPECT_EQ(covered, text.size()) << text;
    ASSERT_EQ(texts.size(), 2u) << text;
    EXPECT_EQ(texts[0], "loaded 3 nodes");
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(texts[1].size(), 511u);
}

}  // namespace
