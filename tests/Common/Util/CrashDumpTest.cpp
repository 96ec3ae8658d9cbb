#include <gtest/gtest.h>

#include <errno.h>
#include <time.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ZVCrashDump.h"
#include "zv_test_support.h"

namespace {

namespace fs = std::filesystem;

// On the reports' own clock: time() reads the kernel's coarse clock, which may still give the
// last second for a few milliseconds after the precise clock has passed into the next.
std::string LocalStamp() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t now = ts.tv_sec;
    struct tm t;
    localtime_r(&now, &t);
    char text[32];
    strftime(text, sizeof text, "%Y%m%d %H%M%S", &t);
    return text;
}

struct HelperRun {
    zvtest::TempDir dir;
    std::string exe = dir.File("toolbelt_helper");
    zvtest::ProcessResult result;
    std::string pid;
    std::string before, after;

    explicit HelperRun(const char* scenario) {
        fs::copy_file(ZV_TOOLBELT_HELPER, exe);
        fs::permissions(exe, fs::perms::owner_all);
        before = LocalStamp();
        result = zvtest::RunProcess({exe, scenario});
        after = LocalStamp();
        std::smatch m;
        if (std::regex_search(result.out, m, std::regex(R"(pid (\d+))"))) pid = m[1];
    }

    // Names of the reports in Dump/, each checked against the expected pattern.
    std::vector<std::string> Reports() const {
        std::vector<std::string> names;
        fs::path dump = dir.File("Dump");
        if (!fs::is_directory(dump)) return names;
        for (const auto& e : fs::directory_iterator(dump)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::regex pattern(R"(toolbelt_helper\((\d{8} \d{6})\)_)" + pid + R"((_\d+)?\.dmp)");
        for (const std::string& name : names) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(name, m, pattern)) << name;
            if (m.size() > 1) {
                EXPECT_GE(m[1].str(), before) << name;
                EXPECT_LE(m[1].str(), after) << name;
            }
        }
        return names;
    }

    std::string Report(const std::string& name) const { return zvtest::ReadFile(dir.File("Dump/" + name)); }
};

TEST(ZVCrashDump, NullStoreLeavesOneReport) {
    HelperRun run("crash");
    EXPECT_EQ(run.result.exitCode, 128 + SIGSEGV) << run.result.err;
    ASSERT_FALSE(run.pid.empty());
    std::vector<std::string> reports = run.Reports();
    ASSERT_EQ(reports.size(), 1u);
    std::string text = run.Report(reports[0]);
    EXPECT_NE(text.find("process " + run.pid + ","), std::string::npos) << text;
    EXPECT_NE(text.find("reason: SIGSEGV (11), code 1, fault address 0x0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("StoreThroughNull"), std::string::npos) << text;  // the faulting frame
    EXPECT_NE(text.find("memory map:\n"), std::string::npos);
    EXPECT_NE(text.find(run.exe + "\n"), std::string::npos);  // a mapping of the executable
}

TEST(ZVCrashDump, PureVirtualCallLeavesAReport) {
    HelperRun run("pure-call");
    EXPECT_EQ(run.result.exitCode, 128 + SIGABRT) << run.result.err;
    std::vector<std::string> reports = run.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(run.Report(reports[0]).find("reason: SIGABRT (6)"), std::string::npos);
}

TEST(ZVCrashDump, ReportsOnRequestDoNotReplaceEachOther) {
    HelperRun run("dumps");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    std::vector<std::string> reports = run.Reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const std::string& name : reports) {
        std::string text = run.Report(name);
        EXPECT_NE(text.find("reason: on request\n"), std::string::npos) << text;
        EXPECT_NE(text.find("memory map:\n"), std::string::npos);
    }
}

TEST(ZVCrashDump, FailuresAreToldOnStderr) {
    // The folder beside the executable cannot be made: the reason goes to stderr, the call still
    // answers true.
    zvtest::TempDir dir;
    std::string exe = dir.File("toolbelt_helper");
    fs::copy_file(ZV_TOOLBELT_HELPER, exe);
    zvtest::WriteFile(dir.File("Dump"), "a file where the folder should be");
    fs::permissions(exe, fs::perms::owner_all);
    zvtest::ProcessResult r = zvtest::RunProcess({exe, "dumps"});
    EXPECT_EQ(r.exitCode, 0);
    // "程序由于遇到未知问题退出!创建dump文件失败!" in GBK, then the error number.
    const std::string gbk =
        zvtest::RunProcess({zvtest::Python(), "-c",
                            "import sys; sys.stdout.buffer.write('程序由于遇到未知问题退出!"
                            "创建dump文件失败! (errno 20)\\n'.encode('gbk'))"})
            .out;
    EXPECT_EQ(r.err, gbk + gbk);

    errno = ENOENT;
    testing::internal::CaptureStderr();
    ZVShowLastError("open failed");
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, std::string("\xb4\xed\xce\xf3") + ": open failed (No such file or directory)\n");
}

}  // namespace
