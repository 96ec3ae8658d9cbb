// The named loggers over glog: file names and folders, header and line layout, thresholds, the
// two roll modes, a day change on the injectable clock, and glog shared with Recaster's copy.
#include <dlfcn.h>
#include <unistd.h>

#include "LogLibraryRegistry.h"
#include "ModuleLogSink.h"
#include "NamedLogFront.h"
#include "Recaster.h"
#include "zv_test_support.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Microseconds since the epoch. Time stands still between two calls of SetClock, so the tests can
// expect exact stamps and file names.
std::atomic<int64_t> fakeMicros{0};
int64_t FakeClock() {
    return fakeMicros.load();
}

// Local time to the fake clock.
void SetClock(int year, int month, int day, int hour, int minute, int second, int usec = 0) {
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime find out whether daylight saving time applies on that date. A fixed 0 would
    // shift the hour for summer dates in zones that have it.
    tm.tm_isdst = -1;
    fakeMicros = int64_t(mktime(&tm)) * 1000000 + usec;
}

// Every file below the folder, sorted by path.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    // The directory iterator throws on a missing folder, and some tests ask about a folder that
    // may not have been created, so that counts as empty.
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path().string());
    // Iteration order is unspecified. Sorted, the files of one module in one folder come in order
    // of the time in their names, which the roll test relies on when it takes files[1] as the
    // later one.
    std::sort(files.begin(), files.end());
    return files;
}

// Standard error of the process while the object lives.
class StderrCapture {
public:
    // The flush sends text buffered before the capture to the old target. The duplicate in saved_
    // keeps that target open until Restore puts it back.
    explicit StderrCapture(const std::string& file) : path_(file) {
        fflush(stderr);
        saved_ = dup(2);
        const int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        // After this, descriptor 2 refers to the file by itself, so the descriptor from open can
        // be closed.
        dup2(fd, 2);
        close(fd);
    }
    // Reading ends the capture: text written to standard error after this call goes to the old
    // target again and is not in the file.
    std::string Text() {
        Restore();
        return zvtest::ReadFile(path_);
    }
    ~StderrCapture() { Restore(); }

private:
    // Runs from Text and again from the destructor; saved_ at -1 marks the work as done, so the
    // second run does nothing. The flush must come before dup2, or buffered text would miss the
    // file.
    void Restore() {
        if (saved_ < 0) return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// Each test starts at 2024-03-05 09:07:02.123456 local time on the fake clock, and TearDown takes
// that clock out again so it does not reach the next test. Tests that need no fixed time take it
// out themselves at their start.
class NamedLog : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock(2024, 3, 5, 9, 7, 2, 123456);
        namedlog::SetLogClock(&FakeClock);
    }
    void TearDown() override { namedlog::SetLogClock(nullptr); }

    // A logger of its own module on the test folder, with the front end's settings.
    CLogLibraryEx& Logger(const char* module = "Unit") {
        // A second call in one test destroys the logger made before, so references from earlier
        // calls must not be used after it.
        logger_ = std::make_unique<CLogLibraryEx>(module);
        EXPECT_EQ(logger_->SetLogPath(dir.path().c_str()), LOG_OK);
        return *logger_;
    }

    // Declared before logger_, so the logger is destroyed first and its folder outlives it.
    zvtest::TempDir dir;
    std::unique_ptr<CLogLibraryEx> logger_;
};

TEST_F(NamedLog, FileIsNamedByModuleTimeAndPidInTheDatedFolderWithHeaderAndLineLayout) {
    CLogLibraryEx& log = Logger();
    StderrCapture console(dir.File("stderr.txt"));
    // WriteLog records the line of its caller, so the first call must stand directly below this
    // line and the second directly below that. Even a comment between them would break the
    // expected numbers.
    const int firstLine = __LINE__ + 1;
    ASSERT_EQ(log.WriteLog(LOG_LEVEL_DEBUG, "debug line"), LOG_OK);
    ASSERT_EQ(log.WriteLog(LOG_LEVEL_ERROR, "error line"), LOG_OK);
    const std::string shown = console.Text();

    const std::vector<std::string> files = FilesBelow(dir.path() + "/log2024-03-05");
    // Both severities share one file, whereas glog by itself opens a file for each severity.
    ASSERT_EQ(files.size(), 1u);
    const std::string name = fs::path(files[0]).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(Unit_\d{8}-\d{6}\.\d+)"))) << name;
    EXPECT_EQ(name, "Unit_20240305-090702." + std::to_string(getpid()));

    const std::string text = zvtest::ReadFile(files[0]);
    char host[256] = "";
    // One byte less than the array, so the name still ends in a zero byte if it is cut.
    gethostname(host, sizeof host - 1);
    const std::string header = std::string("Log file created at: 2024/03/05 09:07:02\n") +
                               "Running on machine: " + host +
                               "\nLog line format: [DIWEF]mmdd hh:mm:ss.uuuuuu threadid file:line] msg\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    // Each line names the place of its call.
    const std::regex line(R"(([IE])0305 09:07:02\.123456 +\d+ NamedLogTest\.cpp:(\d+)\] (\w+ line)\n)");
    std::string rest = text.substr(header.size());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rest, m, line)) << rest;
    EXPECT_EQ(m.str(1), "I");  // DEBUG travels as glog's INFO
    EXPECT_EQ(m.str(2), std::to_string(firstLine));
    EXPECT_EQ(m.str(3), "debug line");
    // Drops everything up to the end of the first line, so the next search must find the error
    // line. The empty suffix at the end then shows that nothing follows it in the file.
    rest = m.suffix();
    ASSERT_TRUE(std::regex_search(rest, m, line)) << rest;
    EXPECT_EQ(m.str(1), "E");
    EXPECT_EQ(m.str(2), std::to_string(firstLine + 1));
    EXPECT_EQ(m.suffix(), "");
    // Both thresholds start at 0: the console got both lines too, and nothing else of glog.
    EXPECT_NE(shown.find("] debug line\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("] error line\n"), std::string::npos) << shown;
}

TEST_F(NamedLog, SettingsAreCheckedAndThresholdsSplitFileFromConsole) {
    CLogLibraryEx& log = Logger();
    // The calls run in order while the array is built, and the results are compared afterwards.
    // Sizes 0 and 1001 and levels 0, 6 and 9 lie outside what is accepted, and none of these calls
    // may change a setting, since the steps below build on the defaults.
    const struct {
        int got, want;
    } codes[] = {
        {log.SetRollMode(3, 10), LOG_E_ROLL_MODE},
        {log.SetRollMode(2, 0), LOG_E_ROLL_SIZE},
        {log.SetRollMode(1, 1001), LOG_E_ROLL_SIZE},
        {log.SetLevel(3, 1), LOG_E_TARGET},
        {log.SetLevel(1, 0), LOG_E_LEVEL},
        {log.SetLevel(2, 6), LOG_E_LEVEL},
        {log.SetLogPath(nullptr), LOG_E_NULL_PATH},
        {log.SetLogPath(std::string(2049, 'a').c_str()), LOG_E_LONG_PATH},
        {log.WriteLog(0, "x"), LOG_E_LEVEL},
        {log.WriteLog(6, "x"), LOG_E_LEVEL},
        {log.FormatLog(9, nullptr, "x"), LOG_E_LEVEL},
        {log.FormatLogEx(2, false, nullptr, "never"), LOG_SKIPPED},
    };
    for (size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(codes[i].got, codes[i].want) << "case " << i;
    EXPECT_EQ(log.LogPath(), dir.path());  // refused settings leave the old ones

    ASSERT_EQ(log.SetLevel(LOG_TARGET_FILE, 3), LOG_OK);
    StderrCapture console(dir.File("stderr.txt"));
    // With the file's threshold at 3, the file gets levels 3 and 4, while the console, still at
    // its default, gets all four.
    for (int level = 1; level <= 4; ++level) log.FormatLog(level, nullptr, "level %d", level);
    log.FormatLog(2, "Source.cpp", "with %s", "file");
    // Written at level 4 so that it passes the file's threshold; the 5000 characters are more than
    // the format buffer holds.
    log.FormatLog(4, "", "%s", std::string(5000, 'z').c_str());
    const std::string shown = console.Text();
    const std::vector<std::string> files = FilesBelow(dir.path() + "/log2024-03-05");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = zvtest::ReadFile(files[0]);
    for (int level = 1; level <= 4; ++level) {
        const std::string line = "] level " + std::to_string(level) + "\n";
        EXPECT_EQ(text.find(line) != std::string::npos, level >= 3) << level;
        EXPECT_NE(shown.find(line), std::string::npos) << level;
    }
    EXPECT_EQ(text.find("Source.cpp  with file"), std::string::npos);  // level 2, below the file's
    EXPECT_NE(shown.find("] Source.cpp  with file\n"), std::string::npos);
    // Formatted text is cut at 4095 characters.
    EXPECT_NE(text.find("] " + std::string(LOG_FORMAT_BUFFER - 1, 'z') + "\n"), std::string::npos);
}

// The folder is taken when the first line opens the sink. A later SetLogPath succeeds but has no
// effect on the open file, so "two" still lands in the first folder; only after Close does the
// next write open a file in the second.
TEST_F(NamedLog, WriteWithoutFolderGives9AndTheSinkKeepsItsFolderUntilClose) {
    CLogLibraryEx& log = Logger();
    ASSERT_EQ(log.SetLogPath(""), LOG_OK);
    EXPECT_EQ(log.WriteLog(2, "lost"), LOG_E_NO_PATH);
    ASSERT_EQ(log.SetLogPath((dir.path() + "/first").c_str()), LOG_OK);
    ASSERT_EQ(log.WriteLog(2, "one"), LOG_OK);
    ASSERT_EQ(log.SetLogPath((dir.path() + "/second").c_str()), LOG_OK);
    ASSERT_EQ(log.WriteLog(2, "two"), LOG_OK);
    EXPECT_TRUE(FilesBelow(dir.path() + "/second").empty());
    log.Close();
    ASSERT_EQ(log.WriteLog(2, "three"), LOG_OK);
    ASSERT_EQ(FilesBelow(dir.path() + "/first").size(), 1u);
    const std::string first = zvtest::ReadFile(FilesBelow(dir.path() + "/first")[0]);
    EXPECT_NE(first.find("] two\n"), std::string::npos);
    EXPECT_EQ(FilesBelow(dir.path() + "/second").size(), 1u);
}

// Each message has 1005 characters (four digits, a space and 1000 letters) before glog's prefix.
// The 1200 lines therefore come to over 1.2 million bytes, which passes the limit of 1 MB, or
// 1048576 bytes, once but not twice.
TEST_F(NamedLog, AtTheSizeLimitModeTwoOpensANewFileAndModeOneStartsTheFileAnew) {
    const std::string kilobyte(1000, 'k');
    for (int mode : {LOG_ROLL_NEW_FILE, LOG_ROLL_TRUNCATE}) {
        SCOPED_TRACE(mode);
        // The round before left the clock one second later, so it is set back for each mode.
        SetClock(2024, 3, 5, 9, 7, 2);
        const std::string folder = dir.path() + "/mode" + std::to_string(mode);
        CLogLibraryEx log(("Roll" + std::to_string(mode)).c_str());
        ASSERT_EQ(log.SetLogPath(folder.c_str()), LOG_OK);
        ASSERT_EQ(log.SetRollMode(mode, 1), LOG_OK);
        // Keeps the 1200 lines of level 2 off the console.
        ASSERT_EQ(log.SetLevel(LOG_TARGET_CONSOLE, 5), LOG_OK);
        for (int i = 0; i < 1200; ++i) {
            // File names have a resolution of one second, so the clock must move before the limit
            // is reached. 900 lines of a little over 1000 bytes are still below 1 MB, so the roll
            // comes later and the second file is named 090703.
            if (i == 900) SetClock(2024, 3, 5, 9, 7, 3);  // a new name is a second away
            log.FormatLog(2, nullptr, "%04d %s", i, kilobyte.c_str());
        }
        const std::vector<std::string> files = FilesBelow(folder);
        std::string all;
        for (const std::string& f : files) {
            EXPECT_LE(fs::file_size(f), 1u << 20) << f;
            const std::string text = zvtest::ReadFile(f);
            // Holds for the truncated file too: its header is written again when it starts anew.
            EXPECT_EQ(text.rfind("Log file created at: ", 0), 0u) << f;
            all += text;
        }
        EXPECT_NE(all.find("] 1199 k"), std::string::npos);
        if (mode == LOG_ROLL_NEW_FILE) {
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(fs::path(files[1]).filename().string(),
                      "Roll2_20240305-090703." + std::to_string(getpid()));
            for (int i = 0; i < 1200; ++i) {
                char line[16];
                snprintf(line, sizeof line, "] %04d k", i);
                EXPECT_NE(all.find(line), std::string::npos) << i;  // nothing lost
            }
        } else {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(all.find("] 0000 k"), std::string::npos);  // the start went with the truncation
        }
    }
}

// The limit of 100 is far above two short lines, so only the change of date can cause the new
// file. It does so in both modes, even in the one that otherwise keeps to a single file.
TEST_F(NamedLog, LinesOnTwoDaysGoToTwoDatedFolders) {
    for (int mode : {LOG_ROLL_NEW_FILE, LOG_ROLL_TRUNCATE}) {
        SCOPED_TRACE(mode);
        const std::string folder = dir.path() + "/days" + std::to_string(mode);
        CLogLibraryEx log("Days");
        ASSERT_EQ(log.SetLogPath(folder.c_str()), LOG_OK);
        ASSERT_EQ(log.SetRollMode(mode, 100), LOG_OK);
        SetClock(2024, 3, 5, 23, 59, 59);
        ASSERT_EQ(log.WriteLog(2, "before midnight"), LOG_OK);
        SetClock(2024, 3, 6, 0, 0, 1);
        ASSERT_EQ(log.WriteLog(2, "after midnight"), LOG_OK);
        const std::vector<std::string> first = FilesBelow(folder + "/log2024-03-05");
        const std::vector<std::string> second = FilesBelow(folder + "/log2024-03-06");
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        // The name carries the time of the first line written on the new day, not midnight itself.
        EXPECT_EQ(fs::path(second[0]).filename().string(),
                  "Days_20240306-000001." + std::to_string(getpid()));
        EXPECT_NE(zvtest::ReadFile(first[0]).find("before midnight"), std::string::npos);
        EXPECT_EQ(zvtest::ReadFile(first[0]).find("after midnight"), std::string::npos);
        EXPECT_NE(zvtest::ReadFile(second[0]).find("after midnight"), std::string::npos);
    }
}

// Logger() is not called here, so no logger of the fixture can keep glog running once the
// registry's own is deleted.
TEST_F(NamedLog, RegistryKeepsOneLoggerPerModuleAndDeleteLetsGlogGo) {
    LogLibraryRegistry registry("Reg");
    EXPECT_EQ(registry.GetLogger(), nullptr);
    ASSERT_TRUE(registry.CreateLogger());
    CLogLibraryEx* first = registry.GetLogger();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ModuleName(), "Reg");
    EXPECT_TRUE(google::IsGoogleLoggingInitialized());
    // A second create is refused and leaves the first logger in place, so pointers already handed
    // out stay good.
    EXPECT_FALSE(registry.CreateLogger());
    EXPECT_EQ(registry.GetLogger(), first);
    registry.DeleteLogger(first);
    EXPECT_EQ(registry.GetLogger(), nullptr);
    EXPECT_FALSE(google::IsGoogleLoggingInitialized());
    // Made again after its clean-up, it starts glog again.
    ASSERT_TRUE(registry.CreateLogger());
    EXPECT_TRUE(google::IsGoogleLoggingInitialized());
}

TEST_F(NamedLog, FrontEndDropsLinesOutsideInitAndClose) {
    // With the fake clock out, the date is not known beforehand. The test therefore searches the
    // whole folder and checks the file name by its pattern.
    namedlog::SetLogClock(nullptr);
    EXPECT_EQ(LogWrite(2, "before init"), -1);
    ASSERT_EQ(LogInit(dir.path().c_str()), 0);
    ASSERT_EQ(LogInit(dir.path().c_str()), 0);  // once opened, a second init only sets the settings
    EXPECT_EQ(LogWrite(0, "bad level"), -1);
    // The write of "kept" must stay directly below this line, because its own line number is what
    // the log should show. The write after it passes a file and line, and those replace the place
    // of the call.
    const int keptLine = __LINE__ + 1;
    EXPECT_EQ(LogWrite(1, "kept"), 0);
    EXPECT_EQ(LogWrite(2, "placed", "Elsewhere.cpp", 77), 0);
    // One close is enough after two inits: the next write is already refused.
    LogClose();
    EXPECT_EQ(LogWrite(2, "after close"), -1);
    const std::vector<std::string> files = FilesBelow(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(fs::path(files[0]).filename().string(), std::regex(R"(LogTest_\d{8}-\d{6}\.\d+)")));
    const std::string text = zvtest::ReadFile(files[0]);
    EXPECT_NE(text.find(" NamedLogTest.cpp:" + std::to_string(keptLine) + "] kept\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Elsewhere.cpp:77] placed\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("before init"), std::string::npos);
    EXPECT_EQ(text.find("after close"), std::string::npos);
}

TEST_F(NamedLog, RecasterKeepsLoggingAfterAnotherLibraryDeletedItsLogger) {
    namedlog::SetLogClock(nullptr);
    // Recaster logs into "log" beside itself; this process's file is the one ending in its pid.
    Dl_info lib{};
    // Finds the file from which ZVFV_Init was loaded, so the log folder is right wherever the
    // library lies.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ZVFV_Init), &lib), 0);
    const std::string recasterLog = fs::path(lib.dli_fname).parent_path().string() + "/log";
    const std::string pidSuffix = "." + std::to_string(getpid());
    auto ofThisProcess = [&] {
        std::set<std::string> found;
        // The suffix starts with the dot, so pid 123 does not match a file ending in ".9123". The
        // length is tested first because the subtraction would wrap around for a shorter path.
        for (const std::string& f : FilesBelow(recasterLog))
            if (f.size() > pidSuffix.size() &&
                f.compare(f.size() - pidSuffix.size(), pidSuffix.size(), pidSuffix) == 0)
                found.insert(f);
        return found;
    };
    // An earlier process of the same pid (the folder is shared by every test program) may have
    // left its file: only files made by this test count.
    const std::set<std::string> earlier = ofThisProcess();
    ASSERT_EQ(ZVFV_Init(), 0);
    ASSERT_EQ(LogInit((dir.path() + "/other").c_str()), 0);
    // Recaster and the front end each count as one user. LogClose below takes the count to 1,
    // which keeps glog running, and ZVFV_CleanUp takes it to 0, which shuts it down.
    EXPECT_EQ(namedlog::GlogUsers(), 2);  // one count for the whole process
    EXPECT_EQ(LogWrite(2, "other library"), 0);
    LogClose();
    EXPECT_TRUE(google::IsGoogleLoggingInitialized());

    CIFileReader* reader = nullptr;
    // The refused file name makes Recaster write a line. It has to come between LogClose and
    // ZVFV_CleanUp to show that logging still works after the other library has gone.
    EXPECT_EQ(ZVFV_ReadOpen("still-logging.txt", nullptr, nullptr, &reader), ZVFV_E_UNSUPPORTED);
    EXPECT_EQ(ZVFV_CleanUp(), 0);
    EXPECT_FALSE(google::IsGoogleLoggingInitialized());

    std::vector<std::string> files;
    for (const std::string& f : ofThisProcess())
        if (!earlier.count(f)) files.push_back(f);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_TRUE(
        std::regex_match(fs::path(files[0]).filename().string(), std::regex(R"(Recaster_\d{8}-\d{6}\.\d+)")));
    const std::string text = zvtest::ReadFile(files[0]);
    EXPECT_NE(text.find("] Recaster: sdk init success.\n"), std::string::npos);
    // Recaster's lines name the place in Recaster that wrote them, not its log helper.
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"( Recaster\.cpp:\d+\] Recaster: Source file format is not Support! Source file : still-logging\.txt\n)")))
        << text;
    EXPECT_EQ(text.find("RecasterLog.cpp"), std::string::npos);
    // This folder lies beside the library and not in the test's own temporary folder, so the file
    // is removed here.
    fs::remove(files[0]);
}

using NamedLogDeathTest = NamedLog;

// googletest runs suites whose names end in DeathTest before the others, which is why the fixture
// has this second name.
TEST_F(NamedLogDeathTest, FatalLinesAndFailedChecksEndTheProcessAfterTheLine) {
    // Forked, not run again: the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Made in the parent, but the first line is written in the forked child, so the file carries
    // the child's pid. The child also inherits the fake clock, which fixes the stamp expected
    // below.
    CLogLibraryEx& log = Logger("Fatal");
    // EXPECT_DEATH searches the child's standard error, so the line must reach the console as well
    // as the file before the process ends.
    EXPECT_DEATH(log.WriteLog(LOG_LEVEL_FATAL, "last words"), "last words");
    EXPECT_DEATH(log.Check(false), "Check Fail!");
    // Runs in the parent: a check that holds must return, or the test program would end here.
    log.Check(true);
    // Each child wrote a file named by its own pid.
    std::string text;
    for (const std::string& f : FilesBelow(dir.path())) text += zvtest::ReadFile(f);
    EXPECT_NE(text.find("F0305 09:07:02.123456"), std::string::npos);
    EXPECT_NE(text.find("] last words\n"), std::string::npos);
    EXPECT_NE(text.find("] Check Fail!\n"), std::string::npos);
}

TEST_F(NamedLogDeathTest, ALoggerLeftOpenAtExitEndsCleanlyWithTheProcess) {
    // Started afresh, so the registry and the sinks are built in the order a program builds them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the destructors of static objects while the logger is still open, so LogClose
    // is left out on purpose. A crash during that teardown would end the child by a signal and
    // fail the test.
    EXPECT_EXIT(
        {
            LogInit(dir.path().c_str());
            LogWrite(1, "left open");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
