#include "MediaTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace media {
namespace {

// "dir/" and "name" of a path; the folder is "" for a bare name.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the folder takes.
size_t NameLimit(const std::string& folder) {
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : size_t(NAME_MAX);
}

// A name no other output of this process or another takes at the same time: its tail is unique,
// and as much of the target's name goes before it as the folder's name limit leaves room for.
std::string TempName(const std::string& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    char tail[64];
    const int tailLength = std::snprintf(tail, sizeof tail, ".%d.%u.%08x.part", int(getpid()),
                                         counter.fetch_add(1), unsigned(random()));
    const size_t limit = NameLimit(folder);
    const size_t room = limit > size_t(tailLength) + 1 ? limit - size_t(tailLength) - 1 : 0;
    return folder + "." + name.substr(0, room) + tail;
}

// Whether the caller may write the existing file, judged by its mode bits as an open for writing
// would judge an ordinary user: a write-protected recording is not replaced, also by a caller
// whose privileges would let it write anyway.
bool MayWrite(const struct stat& st) {
    const uid_t uid = geteuid();
    if (uid == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
    bool member = st.st_gid == getegid();
    if (!member) {
        gid_t groups[NGROUPS_MAX];
        const int count = getgroups(NGROUPS_MAX, groups);
        for (int i = 0; i < count && !member; ++i) member = groups[i] == st.st_gid;
    }
    return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
    struct stat sa {}, sb {};
    if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsFolder(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

TargetFile::~TargetFile() {
    Discard();
}

bool TargetFile::Begin(const char* target) {
    Discard();
    if (!target || !*target) return false;
    // An existing target is replaced where it really lies, so that a link to it stays a link.
    std::string resolved = target;
    struct stat st {};
    if (lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (!realpath(target, real)) return false;  // a dangling link: nothing it names to replace
        resolved = real;
    }
    if (IsFolder(resolved.c_str())) return false;  // no file to replace
    // A FIFO, a device or a socket is not a recording: renaming over it would destroy it.
    if (stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    // The temporary file holds the recording as it is written: it is opened to no more readers
    // than the file it replaces (a private recording stays private); a new target's gets what a
    // new file gets.
    mode_t mode = 0666;
    if (stat(resolved.c_str(), &st) == 0) {
        if (!MayWrite(st)) return false;
        // The writer reads it back as well; the commit gives the target's mode exactly.
        mode = (st.st_mode & 0777) | S_IRUSR | S_IWUSR;
    }
    std::string folder, name;
    SplitPath(resolved, &folder, &name);
    if (name.empty()) return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = TempName(folder, name);
        // Made here, exclusively, and opened again by the writer of the format.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            close(fd);
            target_ = resolved;
            temp_ = temp;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool TargetFile::Commit() {
    if (temp_.empty()) return false;
    struct stat st {};
    bool ok = stat(temp_.c_str(), &st) == 0 && st.st_size > 0;
    // The file replaced keeps its owner, group and mode: a recording kept private stays so. The
    // owner and group carry over where the caller may give them (a change of owner would clear
    // set-id bits, so the mode comes after it).
    if (ok && stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (chown(temp_.c_str(), st.st_uid, st.st_gid) != 0 && chown(temp_.c_str(), uid_t(-1), st.st_gid) != 0) {
            // Neither is allowed: the new file is the caller's, as a file it made anew would be.
        }
        ok = chmod(temp_.c_str(), st.st_mode & 07777) == 0;
    }
    ok = ok && rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) unlink(temp_.c_str());
    temp_.clear();
    return ok;
}

void TargetFile::Discard() {
    if (temp_.empty()) return;
    unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace media
