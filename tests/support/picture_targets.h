#pragma once
// The cases every writer of a picture file meets at its target, as a table: a full disk (a
// file-size limit in a child) and a write-protected earlier file leave that file byte-identical,
// a FIFO or a folder is refused at once and stays what it was, and nothing is left beside the
// target; a write that succeeds replaces the earlier file, keeping its owner, group and mode.
// Each write runs in a child of its own, so that one that hangs fails the case instead of the test.
#include "limited_child.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace zvtest {

// Writes a picture to the path; true when the writer reports success.
using PictureWrite = std::function<bool(const std::string& path)>;

// 1 when the write reported success, 0 when it reported failure, -1 when it did not end within
// 20 s or crashed. With a limit, the child's files may not grow past it.
inline int PictureWriteInChild(const PictureWrite& write, const std::string& path, rlim_t limit = 0) {
    return RunInLimitedChild([&] { return write(path) ? 1 : 0; }, limit, 20000);
}

inline std::set<std::string> PictureFolderEntries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Runs the table in folder (made empty for each case) against targets named name.
inline void ExpectPictureTargetsKept(const std::string& folder, const std::string& name, const PictureWrite& write) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string target = folder + "/" + name;
    // The size of a complete picture: the full disk takes half of it.
    ASSERT_EQ(PictureWriteInChild(write, target), 1) << "a write to a new file";
    const auto size = fs::file_size(target);
    ASSERT_GT(size, 2u);
    fs::remove(target);

    const std::string earlier(4096, 'e');
    struct stat st {};
    const struct {
        const char* what;
        mode_t mode;
        rlim_t limit;
    } refused[] = {{"a full disk", 0640, rlim_t(size / 2)}, {"a write-protected earlier file", 0444, 0}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        WriteFile(target, earlier);
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        EXPECT_EQ(PictureWriteInChild(write, target, c.limit), 0);
        EXPECT_TRUE(ReadFile(target) == earlier) << "the earlier file changed";
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(PictureFolderEntries(folder), std::set<std::string>{name});
        fs::remove(target);
    }

    const struct {
        const char* what;
        std::function<int()> make;
        mode_t type;
    } specials[] = {{"a FIFO", [&] { return mkfifo(target.c_str(), 0644); }, S_IFIFO},
                    {"a folder", [&] { return mkdir(target.c_str(), 0755); }, S_IFDIR}};
    for (const auto& k : specials) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(k.make(), 0);
        EXPECT_EQ(PictureWriteInChild(write, target), 0) << "refused at once";
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, k.type);
        EXPECT_EQ(PictureFolderEntries(folder), std::set<std::string>{name});
        fs::remove(target);
    }

    SCOPED_TRACE("an earlier file the caller may write");
    WriteFile(target, earlier);
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(PictureWriteInChild(write, target), 1);
    EXPECT_TRUE(ReadFile(target) != earlier) << "the earlier file stayed";
    EXPECT_EQ(fs::file_size(target), size);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(PictureFolderEntries(folder), std::set<std::string>{name});
}

}  // namespace zvtest
