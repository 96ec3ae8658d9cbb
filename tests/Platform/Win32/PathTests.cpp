#include "ZVWin32Path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "zv_test_support.h"

namespace {

// Sets the variables for one test and puts the old values back.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = getenv(name)) old_ = v;
    }
    ~EnvGuard() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    void Set(const char* value) {
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Path, AppDataFolderFollowsXdgThenHome) {
    EnvGuard xdg("XDG_DATA_HOME");
    EnvGuard home("HOME");
    home.Set("/home/tester");
    struct Case {
        const char* xdg;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/xdg", "/data/xdg"},
        {"/data/xdg/", "/data/xdg"},
        {nullptr, "/home/tester/.local/share"},
        {"", "/home/tester/.local/share"},
        {"relative/ignored", "/home/tester/.local/share"},  // XDG rule: relative values are invalid
    };
    for (const Case& c : cases) {
        xdg.Set(c.xdg);
        EXPECT_EQ(ZVGetAppDataFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(Path, WindowsPathsMapToLinuxOnes) {
    EnvGuard xdg("XDG_DATA_HOME");
    xdg.Set("/data/xdg");
    struct Case {
        const char* in;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Snapshot", "/data/xdg/Snapshot"},
        {"C:\\CLIENT_LOG_TRACE.txt", "/data/xdg/CLIENT_LOG_TRACE.txt"},
        {"d:/Record\\2024\\a.qrf", "/data/xdg/Record/2024/a.qrf"},
        {"C:\\", "/data/xdg"},
        {"C:", "/data/xdg"},
        {"Log\\VMSCLIENT", "Log/VMSCLIENT"},
        {"/opt/zv/bin/Vmsclient.ini", "/opt/zv/bin/Vmsclient.ini"},
        {"CC:\\x", "CC:/x"},     // not a drive
        {"C:x.txt", "C:x.txt"},  // drive-relative, not rooted: left alone
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ZVMapWindowsPath(c.in), c.expected) << c.in;
    EXPECT_EQ(ZVMapWindowsPath(nullptr), "");
    EXPECT_EQ(ZVNormalizePath("a\\b/c\\\\d"), "a/b/c//d");
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes that fail for root too: a regular file stands where a folder of the path must be.
TEST(Path, LogFolderBesideTheModuleElseInTheUsersDataElseNone) {
    zvtest::TempDir dir;
    const std::string module = dir.File("bin"), data = dir.File("data");
    zvtest::WriteFile(dir.File("file"), "");
    EnvGuard xdg("XDG_DATA_HOME");
    struct Case {
        const char* what;
        const char* blocked;  // made a regular file below the module folder, or null
        std::string dataFolder;
        const char* relative;
        std::string expected;
    };
    const Case cases[] = {
        {"beside the module", nullptr, data, "Log/ZVKBSDK", module + "/Log/ZVKBSDK"},
        {"Windows separators", nullptr, data, "\\Log\\ClientLog\\", module + "/Log/ClientLog"},
        {"the module folder itself", nullptr, data, "", module},
        {"a file where the log folder goes", "Log", data, "Log/ZVKBSDK", data + "/Log/ZVKBSDK"},
        {"a file in the way of both", "log", dir.File("file") + "/data", "log/Mosaicer", ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(module);
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(module);
        if (c.blocked) zvtest::WriteFile(module + "/" + c.blocked, "");
        xdg.Set(c.dataFolder.c_str());
        EXPECT_EQ(ZVLogFolder(module + "/", c.relative), c.expected) << c.what;
        if (!c.expected.empty()) {
            EXPECT_TRUE(IsFolder(c.expected)) << c.what;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.expected), {}), 0)
                << "no probe left";
        }
    }
}

}  // namespace
