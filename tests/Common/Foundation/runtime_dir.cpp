#include "runtime_dir.h"

#include "other_user.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace bedrock_test {

namespace {

// The lock and shared memory tests name their files in /dev/shm unless they set a runtime folder.
class NoRuntimeDir : public testing::Environment {
public:
    void SetUp() override { unsetenv("XDG_RUNTIME_DIR"); }
};
[[maybe_unused]] testing::Environment* const kNoRuntimeDir = testing::AddGlobalTestEnvironment(new NoRuntimeDir);

}  // namespace

RuntimeDir::RuntimeDir(const char* path) {
    if (const char* old = getenv("XDG_RUNTIME_DIR")) {
        had_ = true;
        old_ = old;
    }
    if (path)
        setenv("XDG_RUNTIME_DIR", path, 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

RuntimeDir::~RuntimeDir() {
    if (had_)
        setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

bool Plant(Planted kind, const std::string& path, const std::string& target) {
    switch (kind) {
        case Planted::ForeignFile: {
            if (geteuid() != 0) return false;
            const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
            if (fd < 0) return false;
            const bool ok = fchmod(fd, 0666) == 0 && fchown(fd, kOtherUid, kOtherUid) == 0 && ftruncate(fd, 4096) == 0;
            close(fd);
            return ok;
        }
        case Planted::Link:
            return symlink(target.c_str(), path.c_str()) == 0;
        case Planted::Folder:
            return mkdir(path.c_str(), 0777) == 0;
    }
    return false;
}

const char* PlantedName(Planted kind) {
    switch (kind) {
        case Planted::ForeignFile:
            return "another user's file";
        case Planted::Link:
            return "a link";
        case Planted::Folder:
            return "a folder";
    }
    return "";
}

}  // namespace bedrock_test
