// The libraries that keep a log, installed where their user cannot write, as a system install is:
// a copy of the module folder owned by root and a python3 host that loads them with ctypes, run as
// user nobody (a test not run as root makes the copy read-only to itself instead). Each starts and
// logs into the user's data folder; with that unwritable too, each still starts, without a file log.
#include "ModuleFolderCopy.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// Every file below the folder, relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error))
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
    return files;
}

// Write permission off (or back on) for every folder of the tree.
void SetFoldersWritable(const fs::path& root, bool writable) {
    const auto perms = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto how = writable ? fs::perm_options::add : fs::perm_options::remove;
    fs::permissions(root, writable ? fs::perms::owner_write : perms, how);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory())
            fs::permissions(entry.path(), writable ? fs::perms::owner_write : perms, how);
}

class LogFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // The host running as nobody must reach the copy through the test's folder.
        fs::permissions(
            dir.path(),
            fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
            fs::perm_options::add);
        zvtest::CopyModuleFolder(ZV_TEST_BIN_DIR, bin);
        if (!asRoot) SetFoldersWritable(bin, false);
    }
    void TearDown() override {
        if (!asRoot) SetFoldersWritable(bin, true);
    }

    // A folder the host's user owns.
    std::string UserFolder(const std::string& name) {
        const std::string path = dir.File(name);
        fs::create_directories(path);
        if (asRoot) EXPECT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        return path;
    }
    // The host with this data folder; each library's start result by name.
    std::map<std::string, std::string> RunHost(const std::string& dataFolder) {
        std::vector<std::string> argv;
        if (asRoot) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(),
                    {zvtest::Python(), zvtest::SourceDir() + "/tests/ModuleFolder/log_host.py", bin});
        const zvtest::ProcessResult r =
            zvtest::RunProcess(argv, "", {"XDG_DATA_HOME=" + dataFolder, "HOME=" + dataFolder}, 120000);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::map<std::string, std::string> results;
        std::istringstream lines(r.out);
        for (std::string name, result; lines >> name;) {
            if (name != "done" && lines >> result) results[name] = result;
        }
        EXPECT_NE(r.out.find("done"), std::string::npos) << r.out << r.err;
        return results;
    }

    const bool asRoot = geteuid() == 0;
    zvtest::TempDir dir;
    const std::string bin = dir.File("bin");
    // What each start answers on success.
    const std::map<std::string, std::string> started = {{"Joylink", "0"},  {"Mosaicer", "0"},
                                                        {"Monidesk", "0"}, {"Camlink", "1"},
                                                        {"Recaster", "0"}, {"Clipcut", "0"}};
};

TEST_F(LogFolders, EveryLibraryStartsAndLogsIntoTheUsersDataFolder) {
    const std::string data = UserFolder("data");
    const std::vector<std::string> before = FilesBelow(bin);
    EXPECT_EQ(RunHost(data), started);
    // Each library's log folder, as it would be beside the module, below the data folder.
    std::string written;
    for (const std::string& file : FilesBelow(data)) written += file + "\n";
    for (const char* part :
         {"Log/ZVKBSDK/", "log/Mosaicer/", "Log/ClientLog/", "Log/VMSCLIENT/VMSCLIENT.log\n", "CamlinkLOG/",
          "log/log", "/Recaster_", "/Clipcut_"}) {
        EXPECT_NE(written.find(part), std::string::npos) << part << " in\n" << written;
    }
    EXPECT_EQ(FilesBelow(bin), before) << "nothing new beside the libraries";
}

TEST_F(LogFolders, WithoutAnyFolderToWriteEveryLibraryStillStarts) {
    // The data folder lies below a regular file: no one, not even root, can make it.
    zvtest::WriteFile(dir.File("file"), "");
    EXPECT_EQ(RunHost(dir.File("file") + "/data"), started);
}

}  // namespace
