#include "ZVOSUtil.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <ifaddrs.h>
#include <limits.h>
#include <mntent.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ZVAbort.h"

namespace {

std::string SlashForm(const char* path) {
    std::string s(path);
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
    return s;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Trailing separators go, but the first character stays (so "/" remains the root).
void TrimTrailing(std::string& s) {
    while (s.size() > 1 && IsSeparator(s.back())) s.pop_back();
}

std::string Collapse(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (IsSeparator(c)) {
            if (out.empty() || out.back() != '/') out.push_back('/');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string JoinPath(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsMissingErrno(int err) {
    return err == ENOENT || err == ENOTDIR;
}
bool IsInvalidErrno(int err) {
    return err == EINVAL || err == ENAMETOOLONG;
}

// Status query results: -3 missing, -6 invalid path, `other` for the rest.
int32_t StatusError(int err, int32_t other) {
    if (IsMissingErrno(err)) return ZV_FILE_NOT_EXIST;
    if (IsInvalidErrno(err)) return ZV_FILE_INVALID;
    return other;
}

struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) closedir(dir);
    }
};

// Type of a directory entry: folders (also reached through a link) are 2, everything else 1.
int32_t EntryType(const struct dirent* entry, const std::string& fullPath) {
    if (entry->d_type == DT_DIR) return ZV_DIRENTRY_FOLDER;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        struct stat st;
        if (stat(fullPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ZV_DIRENTRY_FOLDER;
    }
    return ZV_DIRENTRY_FILE;
}

bool FolderEmpty(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    DirCloser closer{dir};
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) return errno == 0;
        if (IsDotEntry(entry->d_name)) continue;
        // Only a plain folder counts as nothing: hidden folders, links and files are content.
        std::string full = JoinPath(folder, entry->d_name);
        struct stat st;
        if (entry->d_name[0] == '.' || lstat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        if (!FolderEmpty(full)) return false;
    }
}

// File systems that hold no user data (kernel views, memory, read-only images).
bool IsPseudoFileSystem(const char* type) {
    static const char* const kPseudo[] = {
        "proc",        "sysfs",      "devtmpfs",      "devpts",  "tmpfs",       "ramfs",    "cgroup",
        "cgroup2",     "securityfs", "debugfs",       "tracefs", "pstore",      "bpf",      "mqueue",
        "hugetlbfs",   "configfs",   "fusectl",       "autofs",  "binfmt_misc", "efivarfs", "rpc_pipefs",
        "nsfs",        "selinuxfs",  "squashfs",      "iso9660", "udf",         "devfs",    "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.lxcfs", "fuse.snapfuse", "none",
    };
    for (const char* p : kPseudo) {
        if (strcmp(type, p) == 0) return true;
    }
    return false;
}

// Default gateways by interface name from the main routing table; the lowest metric wins.
std::map<std::string, std::string> DefaultGateways() {
    std::map<std::string, std::string> result;
    std::map<std::string, unsigned long> metrics;
    FILE* f = fopen("/proc/net/route", "re");
    if (!f) return result;
    char line[512];
    if (!fgets(line, sizeof line, f)) {  // header
        fclose(f);
        return result;
    }
    while (fgets(line, sizeof line, f)) {
        char iface[64];
        unsigned long dest = 0, gateway = 0, flags = 0, refcnt = 0, use = 0, metric = 0, mask = 0;
        if (sscanf(line, "%63s %lx %lx %lx %lu %lu %lu %lx", iface, &dest, &gateway, &flags, &refcnt, &use,
                   &metric, &mask) != 8) {
            continue;
        }
        if (dest != 0 || mask != 0 || !(flags & RTF_GATEWAY) || !(flags & RTF_UP)) continue;
        auto it = metrics.find(iface);
        if (it != metrics.end() && it->second <= metric) continue;
        // The kernel prints the address as its raw network-order word.
        struct in_addr addr;
        addr.s_addr = static_cast<in_addr_t>(gateway);
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &addr, text, sizeof text)) continue;
        metrics[iface] = metric;
        result[iface] = text;
    }
    fclose(f);
    return result;
}

void CopyText(char* dst, size_t size, const char* src) {
    snprintf(dst, size, "%s", src ? src : "");
}

std::mutex g_appPathLock;
char g_appPath[PATH_MAX + 1];

}  // namespace

extern "C" {

void ZVSleep(uint32_t milliseconds) {
    struct timespec request;
    request.tv_sec = milliseconds / 1000;
    request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    struct timespec remaining;
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

int ZVGetCPUProcessorNumber() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

const char* ZVGetApplicationPath() {
    std::lock_guard<std::mutex> guard(g_appPathLock);
    if (g_appPath[0] == '\0') {
        char name[sizeof g_appPath];
        ssize_t n = readlink("/proc/self/exe", name, sizeof name);
        if (n >= static_cast<ssize_t>(sizeof name)) {
            ZVAbortReport(__FILE__, __LINE__, "0", "ZVGetApplicationPath buf flowout.");
        }
        if (n > 0) {
            name[n] = '\0';
            char* slash = strrchr(name, '/');
            if (slash) {
                slash[1] = '\0';
                memcpy(g_appPath, name, static_cast<size_t>(slash - name) + 2);
            }
        }
    }
    return g_appPath;
}

void ZVGetAppMemoryStatus(int* workingSetKB, int* pagefileKB) {
    // Private memory in use is the anonymous pages, resident or swapped out; address space that
    // is only reserved (VmData counts it, sanitizers reserve terabytes) is not.
    long rss = -1, anon = -1, swap = -1;
    FILE* f = fopen("/proc/self/status", "re");
    if (f) {
        char line[256];
        while (fgets(line, sizeof line, f)) {
            long value = 0;
            if (sscanf(line, "VmRSS: %ld kB", &value) == 1)
                rss = value;
            else if (sscanf(line, "RssAnon: %ld kB", &value) == 1)
                anon = value;
            else if (sscanf(line, "VmSwap: %ld kB", &value) == 1)
                swap = value;
        }
        fclose(f);
    }
    bool ok = rss >= 0 && anon >= 0 && swap >= 0;
    auto clamp = [](long kb) { return kb > INT_MAX ? INT_MAX : static_cast<int>(kb); };
    if (workingSetKB) *workingSetKB = ok ? clamp(rss) : -1;
    if (pagefileKB) *pagefileKB = ok ? clamp(anon + swap) : -1;
}

int32_t ZVAtomicSet(volatile int32_t* target, int32_t value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

// An atomic load: as cheap as a plain read here, and visible to the thread sanitizer as one.
int32_t ZVAtomicGet(volatile int32_t* target) {
    return __atomic_load_n(target, __ATOMIC_SEQ_CST);
}

int32_t ZVAtomicInc(volatile int32_t* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

int32_t ZVAtomicDec(volatile int32_t* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

bool ZVAtomicCompareExchange(volatile int32_t* target, int32_t expected, int32_t desired) {
    return __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

int32_t ZVMakeDir(const char* path) {
    if (!path) return ZV_FILE_INVALID;
    std::string dir = SlashForm(path);
    TrimTrailing(dir);
    if (dir.empty()) return ZV_FILE_INVALID;
    if (mkdir(dir.c_str(), 0777) == 0) return ZV_FILE_OK;
    if (errno == EEXIST) {
        // A file of that name is not the folder the caller asked for.
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ZV_FILE_OK;
    }
    return ZV_FILE_FAILED;
}

int32_t ZVRecursiveMakeDir(const char* path) {
    if (!path) return ZV_FILE_INVALID;
    if (ZVMakeDir(path) == ZV_FILE_OK) return ZV_FILE_OK;
    std::string full = Collapse(path);
    TrimTrailing(full);
    if (full.empty()) return ZV_FILE_INVALID;

    std::vector<std::string> candidates{full};
    for (;;) {
        size_t cut = candidates.back().find_last_of('/');
        if (cut == std::string::npos) break;
        std::string parent = candidates.back().substr(0, cut);
        TrimTrailing(parent);
        if (parent.empty()) break;
        candidates.push_back(parent);
    }

    size_t found = 0;
    for (size_t i = 1; i < candidates.size(); ++i) {
        if (ZVMakeDir(candidates[i].c_str()) == ZV_FILE_OK) {
            found = i;
            break;
        }
    }
    if (found == 0) return ZV_FILE_FAILED;
    for (size_t i = found; i-- > 0;) {
        if (ZVMakeDir(candidates[i].c_str()) != ZV_FILE_OK) return ZV_FILE_FAILED;
    }
    return ZV_FILE_OK;
}

int32_t ZVRemoveDir(const char* path) {
    if (!path) return ZV_FILE_FAILED;
    std::string dir = SlashForm(path);
    if (rmdir(dir.c_str()) == 0 || errno == ENOENT) return ZV_FILE_OK;
    return ZV_FILE_FAILED;
}

static bool RemoveFileEntry(ZVDirEntry* entry, void*) {
    if (entry->type != ZV_DIRENTRY_FILE) return true;
    return ZVRemove(entry->path) == ZV_FILE_OK;
}

int32_t ZVForcedRemoveDir(const char* path) {
    if (ZVFetchDir(path, RemoveFileEntry, nullptr) != ZV_FILE_OK) return ZV_FILE_FAILED;
    return ZVRemoveDir(path);
}

bool ZVIsFolderEmpty(const char* path) {
    if (!path) return true;
    std::string dir = SlashForm(path);
    TrimTrailing(dir);
    return FolderEmpty(dir);
}

int32_t ZVIsFolder(const char* path) {
    if (!path) return ZV_FILE_INVALID;
    struct stat st;
    if (stat(SlashForm(path).c_str(), &st) != 0) return StatusError(errno, ZV_FILE_OTHER);
    return S_ISDIR(st.st_mode) ? ZV_FILE_OK : ZV_FILE_FAILED;
}

int32_t ZVIsFile(const char* path) {
    if (!path) return ZV_FILE_INVALID;
    struct stat st;
    if (stat(SlashForm(path).c_str(), &st) != 0) return StatusError(errno, ZV_FILE_OTHER);
    return S_ISREG(st.st_mode) ? ZV_FILE_OK : ZV_FILE_FAILED;
}

int32_t ZVIsFileExist(const char* path) {
    if (!path) return ZV_FILE_INVALID;
    if (access(SlashForm(path).c_str(), F_OK) != 0) return StatusError(errno, ZV_FILE_OTHER);
    return ZV_FILE_OK;
}

int32_t ZVRemove(const char* path) {
    if (!path) return ZV_FILE_INVALID;
    if (unlink(SlashForm(path).c_str()) != 0) return StatusError(errno, ZV_FILE_FAILED);
    return ZV_FILE_OK;
}

int32_t ZVGetFileInfo(const char* path, int64_t* modified, int64_t* size) {
    if (!path) return ZV_FILE_INVALID;
    struct stat st;
    if (stat(SlashForm(path).c_str(), &st) != 0) return StatusError(errno, ZV_FILE_FAILED);
    if (modified) *modified = static_cast<int64_t>(st.st_mtime);
    if (size) *size = static_cast<int64_t>(st.st_size);
    return ZV_FILE_OK;
}

int64_t ZVGetFileSize(const char* path) {
    int64_t size = 0;
    int32_t rc = ZVGetFileInfo(path, nullptr, &size);
    return rc == ZV_FILE_OK ? size : rc;
}

int64_t ZVGetLastModifiedTime(const char* path) {
    int64_t modified = 0;
    int32_t rc = ZVGetFileInfo(path, &modified, nullptr);
    return rc == ZV_FILE_OK ? modified : rc;
}

int32_t ZVFetchDir(const char* path, ZVFetchDirCallback callback, void* user) {
    if (!path || !callback) return ZV_FILE_INVALID;
    std::string folder = SlashForm(path);
    TrimTrailing(folder);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return StatusError(errno, ZV_FILE_OTHER);
    DirCloser closer{dir};
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) return errno == 0 ? ZV_FILE_OK : ZV_FILE_OTHER;
        if (IsDotEntry(entry->d_name)) continue;
        std::string full = JoinPath(folder, entry->d_name);
        ZVDirEntry item{full.c_str(), EntryType(entry, full)};
        if (!callback(&item, user)) return ZV_FILE_STOPPED;
    }
}

namespace {
struct EmptyFolderFilter {
    ZVFetchDirCallback callback;
    void* user;
};

bool ForwardEmptyFolder(ZVDirEntry* entry, void* user) {
    auto* filter = static_cast<EmptyFolderFilter*>(user);
    if (entry->type != ZV_DIRENTRY_FOLDER || !ZVIsFolderEmpty(entry->path)) return true;
    ZVDirEntry item{entry->path, ZV_DIRENTRY_FOLDER};
    return filter->callback(&item, filter->user);
}
}  // namespace

int32_t ZVGetEmptyFolderList(const char* path, ZVFetchDirCallback callback, void* user) {
    if (!callback) return ZV_FILE_INVALID;
    EmptyFolderFilter filter{callback, user};
    return ZVFetchDir(path, ForwardEmptyFolder, &filter);
}

int32_t ZVGetDiskList(ZVFetchDirCallback callback, void* user) {
    if (!callback) return ZV_FILE_INVALID;
    FILE* table = setmntent("/proc/self/mounts", "re");
    if (!table) return ZV_FILE_FAILED;
    std::vector<std::string> disks;
    std::set<std::string> seen;
    struct mntent entry;
    char text[4096];
    while (getmntent_r(table, &entry, text, sizeof text)) {
        if (IsPseudoFileSystem(entry.mnt_type)) continue;
        // Single files bind-mounted into a container are no disks.
        struct stat st;
        if (stat(entry.mnt_dir, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (seen.insert(entry.mnt_dir).second) disks.emplace_back(entry.mnt_dir);
    }
    endmntent(table);
    for (const std::string& disk : disks) {
        ZVDirEntry item{disk.c_str(), ZV_DIRENTRY_DRIVE};
        if (!callback(&item, user)) return ZV_FILE_STOPPED;
    }
    return ZV_FILE_OK;
}

int32_t ZVGetSpaceSize(const char* path, uint64_t* total, uint64_t* used, uint64_t* freeBytes) {
    if (!path) return ZV_FILE_INVALID;
    struct statvfs vfs;
    if (statvfs(SlashForm(path).c_str(), &vfs) != 0) return ZV_FILE_FAILED;
    uint64_t all = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    uint64_t avail = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
    if (total) *total = all;
    if (freeBytes) *freeBytes = avail;
    if (used) *used = all - avail;
    return ZV_FILE_OK;
}

int32_t ZVGetIFAddrLists(ZVIFAddr** out) {
    if (!out) return 0;
    *out = nullptr;
    struct ifaddrs* addrs = nullptr;
    bool haveList = getifaddrs(&addrs) == 0;
    size_t count = 0;
    for (struct ifaddrs* a = haveList ? addrs : nullptr; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) ++count;
    }
    const size_t capacity = count + 32;
    auto* records = static_cast<ZVIFAddr*>(calloc(capacity, sizeof(ZVIFAddr)));
    if (!records) ZVAbortReportOut("0", __FILE__, __LINE__);

    size_t used = 0;
    bool sawLoopback = false;
    if (haveList) {
        std::map<std::string, std::string> gateways = DefaultGateways();
        for (struct ifaddrs* a = addrs; a && used < capacity; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            // The loopback interface is not an adapter; its record closes the list instead.
            if (a->ifa_flags & IFF_LOOPBACK) continue;
            char address[INET_ADDRSTRLEN] = {};
            char mask[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, address,
                      sizeof address);
            if (a->ifa_netmask) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask,
                          sizeof mask);
            }
            if (strlen(address) <= 1 || strcmp(address, "0.0.0.0") == 0) continue;
            if (strcmp(address, "127.0.0.1") == 0) sawLoopback = true;
            ZVIFAddr& r = records[used++];
            CopyText(r.address, sizeof r.address, address);
            CopyText(r.mask, sizeof r.mask, mask);
            // An address label ("eth0:1") routes through its interface.
            std::string device = a->ifa_name;
            device = device.substr(0, device.find(':'));
            auto gw = gateways.find(device);
            if (gw != gateways.end()) CopyText(r.gateway, sizeof r.gateway, gw->second.c_str());
        }
        freeifaddrs(addrs);
    }
    if (used < capacity && !sawLoopback) {
        ZVIFAddr& r = records[used++];
        CopyText(r.address, sizeof r.address, "127.0.0.1");
        CopyText(r.mask, sizeof r.mask, "255.255.255.255");
    }
    *out = records;
    return static_cast<int32_t>(used);
}

void ZVFreeIFAddrLists(ZVIFAddr* list) {
    free(list);
}

bool ZVIsSubnet(const char* ip1, const char* ip2, const char* mask) {
    if (!ip1 || !ip2 || !mask) return false;
    struct in_addr a, b, m;
    if (!inet_aton(ip1, &a) || !inet_aton(ip2, &b) || !inet_aton(mask, &m)) return false;
    if (m.s_addr == 0) return false;
    return (a.s_addr & m.s_addr) == (b.s_addr & m.s_addr);
}

char* ZVGenerateUUID(char* buffer) {
    if (!buffer) return nullptr;
    memset(buffer, 0, 64);
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) {
            filled += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return buffer;
        }
    }
    // A random (version 4, RFC 4122 variant) identifier, as the system's GUID generator makes.
    uint32_t data1 =
        (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    unsigned data2 = (unsigned(bytes[4]) << 8) | bytes[5];
    unsigned data3 = ((unsigned(bytes[6]) << 8) | bytes[7]);
    data3 = (data3 & 0x0FFFu) | 0x4000u;
    unsigned char* data4 = bytes + 8;
    data4[0] = static_cast<unsigned char>((data4[0] & 0x3Fu) | 0x80u);
    snprintf(buffer, 64, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, data4[0],
             data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buffer;
}

bool ZVGuessLocalIp(const char* peer, char* out) {
    if (!out) return false;
    const size_t outSize = 128;
    if (peer && strcmp(peer, "127.0.0.1") == 0) {
        CopyText(out, outSize, peer);
        return true;
    }
    out[0] = '\0';

    ZVIFAddr* list = nullptr;
    int32_t count = ZVGetIFAddrLists(&list);
    for (int32_t i = 0; i < count; ++i) {
        const char* address = list[i].address;
        if (strlen(address) > 1 && (strcmp(address, "127.0.0.1") != 0 || i == count - 1)) {
            CopyText(out, outSize, address);
            break;
        }
    }
    if (!peer) {
        ZVFreeIFAddrLists(list);
        return out[0] != '\0';
    }
    for (int32_t i = 0; i < count; ++i) {
        const ZVIFAddr& r = list[i];
        if (strlen(r.address) > 1 && strlen(r.mask) > 1 && ZVIsSubnet(peer, r.address, r.mask)) {
            CopyText(out, outSize, r.address);
            ZVFreeIFAddrLists(list);
            return true;
        }
    }
    ZVFreeIFAddrLists(list);

    // Ask the routing table: a connected datagram socket gets the source address the kernel
    // would use for the peer. Nothing is sent.
    struct sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(31111);
    if (!inet_aton(peer, &target.sin_addr)) {
        struct addrinfo hints = {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        struct addrinfo* found = nullptr;
        if (getaddrinfo(peer, nullptr, &hints, &found) != 0 || !found) return out[0] != '\0';
        target.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return out[0] != '\0';
    int on = 1;
    struct sockaddr_in local = {};
    socklen_t localLen = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
        CopyText(out, outSize, text);
    }
    close(fd);
    return out[0] != '\0';
}

}  // extern "C"
