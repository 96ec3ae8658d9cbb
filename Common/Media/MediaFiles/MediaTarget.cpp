#include "MediaTarget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// The writer's process id when `entry` is a temporary name TempName made for the target `name`
// in a folder of that name limit; 0 otherwise.
int TempOwner(const std::string& entry, const std::string& name, size_t limit) {
    constexpr char kEnd[] = ".part";
    const size_t endLength = sizeof kEnd - 1;
    if (entry.size() < 2 + endLength || entry[0] != '.' || entry.compare(entry.size() - endLength, endLength, kEnd) != 0)
        return 0;
    // From the end: ".<pid>.<counter>.<8 hex digits>.part".
    size_t at = entry.size() - endLength;
    size_t dots[3];
    for (size_t& dot : dots) {
        dot = at == 0 ? std::string::npos : entry.rfind('.', at - 1);
        if (dot == std::string::npos || dot == 0) return 0;
        at = dot;
    }
    const std::string hex = entry.substr(dots[0] + 1, entry.size() - endLength - dots[0] - 1);
    const std::string counter = entry.substr(dots[1] + 1, dots[0] - dots[1] - 1);
    const std::string pid = entry.substr(dots[2] + 1, dots[1] - dots[2] - 1);
    auto all = [](const std::string& text, const char* digits) {
        return !text.empty() && text.find_first_not_of(digits) == std::string::npos;
    };
    if (hex.size() != 8 || !all(hex, "0123456789abcdef") || !all(counter, "0123456789") ||
        !all(pid, "0123456789") || pid.size() > 9)
        return 0;
    // The target's whole name, or as much of it as the name limit left room for.
    const std::string head = entry.substr(1, dots[2] - 1);
    const size_t tailLength = entry.size() - dots[2];
    if (head != name && !(name.compare(0, head.size(), head) == 0 && head.size() + 1 + tailLength == limit))
        return 0;
    return std::atoi(pid.c_str());
}

// Temporary files of the target left by writers that are gone (a host killed or crashed while it
// wrote): a writer holds a lock on its file for as long as it writes, so a locked file is a live
// writer's and stays. The process number in the name says nothing: it may be another PID
// namespace's, or used again.
void RemoveStaleTemps(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const size_t limit = NameLimit(folder);
    while (const dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        const int pid = TempOwner(entry, name, limit);
        if (pid <= 0) continue;
        const std::string path = folder + entry;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
        close(fd);
    }
    closedir(dir);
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
    RemoveStaleTemps(folder, name);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp = TempName(folder, name);
        // Made here, exclusively, and opened again by the writer of the format. The descriptor
        // stays open with its lock: the file is a live writer's until the commit or discard.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Until it is locked, another writer's clean-up may take the new file for a dead
            // writer's (it then holds the lock, or has removed the file): try another name.
            struct stat made {};
            const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
            if ((!locked && errno == EWOULDBLOCK) || (locked && (fstat(fd, &made) != 0 || made.st_nlink == 0))) {
                close(fd);
                continue;
            }
            target_ = resolved;
            temp_ = temp;
            lock_ = fd;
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
    ReleaseLock();
    return ok;
}

void TargetFile::Discard() {
    if (temp_.empty()) return;
    unlink(temp_.c_str());
    temp_.clear();
    ReleaseLock();
}

void TargetFile::ReleaseLock() {
    if (lock_ >= 0) close(lock_);
    lock_ = -1;
}

}  // namespace media
