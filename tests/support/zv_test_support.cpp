/*
 * Gives test programs folders and ports that are released again, child processes with piped
 * streams, media made by ffmpeg, and counts read from /proc. RunProcess and ChildProcess both
 * start programs through Spawn, which makes the child the leader of its own process group, so a
 * kill of the negative pid reaches its descendants too. Media requests go from FfmpegMade through
 * CopyCachedMedia to CachedMedia, which names a file by a hash of the arguments and the ffmpeg on
 * PATH and runs ffmpeg only when no such file is there. Function-local statics hold what a process
 * shares: the live folders, the GBK texts, the encoder list and the cache folder.
 */
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef ZV_SUPPORT_PYTHON
// Fallback when the build names no interpreter; posix_spawnp then looks the bare name up on PATH.
#define ZV_SUPPORT_PYTHON "python3"
#endif
#ifndef ZV_SUPPORT_SOURCE_DIR
#define ZV_SUPPORT_SOURCE_DIR "."
#endif
#ifndef ZV_SUPPORT_MEDIA_CACHE_DIR
#define ZV_SUPPORT_MEDIA_CACHE_DIR ""
#endif

namespace zvtest {

const char* Python() {
    return ZV_SUPPORT_PYTHON;
}
std::string SourceDir() {
    return ZV_SUPPORT_SOURCE_DIR;
}

bool HaveProgram(const std::string& name) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

namespace {

// The folders of the TempDirs alive, for the exit. Never freed: the exit handler and static
// destructors that run after it still use them.
struct LiveTempDirs {
    // Guards paths, since threads may make and destroy TempDirs at the same time.
    std::mutex lock;
    std::set<std::string> paths;
};

LiveTempDirs& Live() {
    static auto* live = new LiveTempDirs;
    return *live;
}

// Takes the whole set under the lock and deletes with the lock released, so that slow removals
// hold nobody up. A TempDir destroyed after this finds its path already gone, which does no harm.
void RemoveLiveTempDirs() {
    std::set<std::string> left;
    {
        std::lock_guard<std::mutex> g(Live().lock);
        left.swap(Live().paths);
    }
    for (const std::string& path : left) {
        // The error_code form keeps remove_all from reporting a failure by exception, which would
        // terminate the program inside an exit handler.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

}  // namespace

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the template would point into the root folder.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zvtest.XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, terminated copy of the
    // template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    // Initialising a local static happens once even with several threads, so the handler is
    // registered by the first TempDir of the process and not again.
    static const bool registered = std::atexit(RemoveLiveTempDirs) == 0;
    (void)registered;
    std::lock_guard<std::mutex> g(Live().lock);
    Live().paths.insert(path_);
}

// The path leaves the live set first, so the exit handler has only folders that still have an
// owner or were never destroyed.
TempDir::~TempDir() {
    {
        std::lock_guard<std::mutex> g(Live().lock);
        Live().paths.erase(path_);
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Binds to port 0, which lets the kernel pick a free port, and getsockname then overwrites the
// address with the one picked. If either call fails, port_ stays 0.
HeldPort::HeldPort() {
    // Close-on-exec matters here: a child that inherited the descriptor would keep the port held
    // after this object is gone.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int on = 1;
    // Linux lets a second socket bind the same port only if both have SO_REUSEADDR set and neither
    // is listening, so the option is needed on this side as well as in the child.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

HeldPort::~HeldPort() {
    if (fd_ >= 0) close(fd_);
}

namespace {

// Inodes of the sockets listening on 127.0.0.1:port.
std::vector<std::string> ListenerInodes(int port) {
    char key[32];
    std::snprintf(key, sizeof key, "0100007F:%04X", port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::vector<std::string> inodes;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // State 0A is TCP_LISTEN; connections on the same local port have other states and are
        // passed over, as is the table's heading line.
        if (local == key && state == "0A") inodes.push_back(inode);
    }
    return inodes;
}

// True when a process of process group `group` has one of the sockets open.
bool GroupHolds(pid_t group, const std::vector<std::string>& inodes) {
    DIR* procs = opendir("/proc");
    if (!procs) return false;
    bool found = false;
    while (dirent* p = readdir(procs)) {
        // Tested at the top of the next round, so that the inner folder is closed before the loop
        // is left.
        if (found) break;
        if (p->d_name[0] < '0' || p->d_name[0] > '9') continue;
        const std::string dir = std::string("/proc/") + p->d_name;
        // The group is the third field after the command's closing parenthesis.
        const std::string stat = ReadFile(dir + "/stat");
        // The command name may itself hold spaces and parentheses, so the search is for the last
        // one. From "12 (a b) S 1 12" the fields read are S, parent 1 and group 12.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream after(stat.substr(close + 1));
        std::string state;
        long parent = 0, pgrp = 0;
        if (!(after >> state >> parent >> pgrp) || pgrp != group) continue;
        DIR* fds = opendir((dir + "/fd").c_str());
        // The process may have ended since it was listed, or belong to another user; either way it
        // is skipped.
        if (!fds) continue;
        while (dirent* f = readdir(fds)) {
            char target[64];
            // readlink does not terminate its result, so the string is built from the returned
            // length. The entries "." and ".." are not links and drop out at the next line.
            const ssize_t n = readlink((dir + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string link(target, size_t(n));
            for (const auto& inode : inodes)
                if (link == "socket:[" + inode + "]") found = true;
        }
        closedir(fds);
    }
    closedir(procs);
    return found;
}

}  // namespace

// The owner is compared with process group ids, so it has to be the leader of its group, as the
// children Spawn starts are.
bool Listening(int port, pid_t owner) {
    const std::vector<std::string> inodes = ListenerInodes(port);
    if (inodes.empty()) return false;
    return owner <= 0 || GroupHolds(owner, inodes);
}

HeldListener::HeldListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    // One connection fills a queue of backlog 0; the others only make sure of it.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, because a connect that meets the full queue would otherwise hold up the
        // constructor.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fds_.push_back(fd);
    }
    // Set last, so that a failure in any step above leaves the port at 0.
    port_ = ntohs(a.sin_port);
}

// The thread is joined before anything is closed: until then it may still accept on fd_ and append
// to fds_. It sees stop_ after at most one short sleep.
HeldListener::~HeldListener() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (int fd : fds_) close(fd);
    if (fd_ >= 0) close(fd_);
}

// A second call does nothing. From here on the thread alone touches fds_, and accepted sockets are
// kept there so the clients' connections stay open until destruction. The listener is
// non-blocking, so accept returns at once when nobody waits and the loop can notice stop_.
void HeldListener::StartAccepting() {
    if (acceptor_.joinable()) return;
    acceptor_ = std::thread([this] {
        while (!stop_) {
            const int fd = accept(fd_, nullptr, nullptr);
            if (fd >= 0)
                fds_.push_back(fd);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

// XOR with the same mask undoes itself, which is why UnmaskSecret applies the same step: 'A'
// (0x41) becomes 0xE4 and 0xE4 becomes 0x41 again.
std::string MaskSecret(const std::string& plain) {
    std::string masked = plain;
    for (char& c : masked) c = char(static_cast<unsigned char>(c) ^ kSecretMask);
    return masked;
}

void UnmaskSecret(const std::string& masked, char* out, size_t size) {
    // size must be at least 1 to leave room for the terminator. A longer secret is cut: 10 bytes
    // into a buffer of 8 give 7 bytes and the terminator.
    const size_t n = std::min(masked.size(), size - 1);
    for (size_t i = 0; i < n; ++i) out[i] = char(static_cast<unsigned char>(masked[i]) ^ kSecretMask);
    out[n] = '\0';
}

// Compares each byte of memory, masked on the fly, with the masked needle, so the search itself
// does not put the plain secret together. An empty secret counts 0, and -1 means that the buffer
// could not be mapped.
int CountSecretInMemory(const std::string& masked) {
    if (masked.empty()) return 0;
    const auto* needle = reinterpret_cast<const unsigned char*>(masked.data());
    const size_t n = masked.size();
    // The one plain byte the search needs, as memchr has to look for a value that is really in
    // memory.
    const unsigned char first = needle[0] ^ kSecretMask;
    // A buffer of its own, outside the heap, cleared and unmapped before returning: what it read
    // stays nowhere a later scan looks.
    constexpr size_t kChunk = 1 << 20;
    auto* buffer = static_cast<unsigned char*>(
        mmap(nullptr, kChunk + n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (buffer == MAP_FAILED) return -1;
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::ifstream maps("/proc/self/maps");
    int found = 0;
    std::string line;
    while (mem >= 0 && std::getline(maps, line)) {
        unsigned long begin = 0, end = 0;
        char perms[8] = {};
        if (sscanf(line.c_str(), "%lx-%lx %7s", &begin, &end, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        // The sanitizers' shadow memory: terabytes of zeroes, and no data of the program.
        if (end - begin > (1ul << 32)) continue;
        if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
        // Chunks overlap by n - 1 bytes, so a copy across their border is seen once.
        for (unsigned long at = begin; at < end;) {
            // A full read is kChunk + n - 1 bytes, which holds exactly kChunk places where a copy
            // can start. With n = 8 that is 1048583 bytes and starts 0 to 1048575; the next chunk
            // begins at start 1048576.
            const size_t want = std::min<unsigned long>(kChunk + n - 1, end - at);
            const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
            // The mapping may have changed since its line was read, or refuse the read; the scan
            // goes on with the next one.
            if (got <= 0) break;
            for (size_t i = 0; i + n <= size_t(got);) {
                // Searches only positions where a whole secret still fits, so the comparison below
                // cannot run past what was read. With 10 bytes read and n = 4, the starts are 0 to
                // 6, which is 7 bytes to search.
                auto* hit = static_cast<unsigned char*>(memchr(buffer + i, first, size_t(got) - n + 1 - i));
                if (!hit) break;
                size_t k = 1;
                while (k < n && (hit[k] ^ kSecretMask) == needle[k]) ++k;
                if (k == n) ++found;
                // Goes on one byte after the hit and not after the whole match, so copies that
                // overlap are each counted.
                i = size_t(hit - buffer) + 1;
            }
            if (size_t(got) < want) break;
            // Steps back by the overlap, so after a full read the advance is exactly kChunk.
            at += want > n - 1 ? want - (n - 1) : want;
            if (want < kChunk + n - 1) break;
        }
    }
    if (mem >= 0) close(mem);
    // explicit_bzero is not dropped by the optimiser, as a plain memset just before an unmap may
    // be.
    explicit_bzero(buffer, kChunk + n);
    munmap(buffer, kChunk + n);
    return found;
}

long long BytesRead() {
    const std::string io = ReadFile("/proc/self/io");
    const size_t at = io.find("rchar: ");
    // The 7 is the length of "rchar: "; stoll stops at the end of that line. Reading this file is
    // itself counted, so a later call includes the bytes read here.
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

int ThreadCount() {
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    // The kernel lists one entry per thread in this folder; the names that start with a dot are
    // not threads. The result is 0 when the folder cannot be opened.
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

const std::string& Gbk(const char* utf8) {
    static std::mutex mu;
    static auto* cache = new std::map<std::string, std::string>;
    // Held while python runs, so two threads asking for the same text cause one launch. The
    // returned reference stays valid because map nodes do not move and the map is not freed.
    std::lock_guard<std::mutex> g(mu);
    auto it = cache->find(utf8);
    if (it != cache->end()) return it->second;
    auto r = RunProcess(
        {Python(), "-c",
         "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('gbk'))"},
        utf8);
    return cache->emplace(utf8, r.out).first->second;
}

// Replaces any earlier content. It reports no failure, so a caller that depends on the file reads
// it back, as FfmpegHasEncoder does.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // Copies until end of file instead of asking for the size first, which matters for files under
    // /proc that report a size of 0. A file that cannot be opened gives an empty string.
    ss << f.rdbuf();
    return ss.str();
}

namespace {

// FNV-1a over 64 bits; two seeds name a cached file.
uint64_t Fnv1a(const std::string& bytes, uint64_t hash) {
    // Iterating as unsigned char keeps bytes from 0x80 up from being sign-extended, which would
    // change the upper bits of the hash.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Hex(uint64_t value) {
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string NameOf(const std::string& key) {
    // Two runs with different starting values give 32 hex digits.
    return Hex(Fnv1a(key, 14695981039346656037ull)) + Hex(Fnv1a(key, 0x9e3779b97f4a7c15ull));
}

// The ffmpeg on PATH as a file (its real path, size, change time and inode), so that another
// ffmpeg, or the same one upgraded, makes its media again. Reading its version would cost a launch.
std::string FfmpegIdentity() {
    const char* path = getenv("PATH");
    if (!path) return "";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // An empty PATH entry means the current folder, as it does when a program is launched.
        const std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
        if (access(candidate.c_str(), X_OK) != 0) continue;
        char real[PATH_MAX];
        struct stat st {};
        // The candidate's path alone still serves as an identity when its details cannot be read.
        if (!realpath(candidate.c_str(), real) || stat(real, &st) != 0) return candidate;
        return std::string(real) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
    }
    return "";
}

// The folder of the build tree's made media; a folder of this process's own without one.
std::string MediaCacheDir() {
    static const std::string dir = [] {
        std::string d = ZV_SUPPORT_MEDIA_CACHE_DIR;
        std::error_code ec;
        // create_directories returns false for a folder that already exists, so its result is
        // dropped and is_directory decides.
        if (!d.empty() && (std::filesystem::create_directories(d, ec), std::filesystem::is_directory(d, ec)))
            return d;
        // Not deleted on purpose: the folder has to last as long as the process, and the TempDir
        // exit handler removes it.
        static auto* own = new TempDir;
        return own->path();
    }();
    return dir;
}

// A name in the cache folder no other writer uses: files are made there and renamed into place,
// so that a file under its final name is always whole, and two processes making it both succeed.
std::string PartName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    // The pid separates processes and the counter separates calls within one. The name goes last
    // so that its extension is kept, from which ffmpeg picks the container.
    return MediaCacheDir() + "/.part-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name;
}

}  // namespace

std::string CachedMedia(const std::vector<std::string>& ffmpegArgs, const std::string& extension,
                        std::string* error) {
    std::string key = FfmpegIdentity();
    // The zero byte marks where each argument begins; without it "ab","c" and "a","bc" would share
    // a key.
    for (const std::string& arg : ffmpegArgs) key += '\0' + arg;
    key += '\0' + extension;
    const std::string name = NameOf(key) + "." + extension;
    const std::string path = MediaCacheDir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string part = PartName(name);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    argv.push_back(part);
    // Allows five minutes, well above RunProcess's default, since encoding on a loaded machine is
    // slow.
    const ProcessResult r = RunProcess(argv, "", {}, 300000);
    // Both names lie in the same folder, so rename replaces the target in one step and a reader
    // does not see half a file.
    if (r.exitCode == 0 && access(part.c_str(), R_OK) == 0 && rename(part.c_str(), path.c_str()) == 0) return path;
    if (error) *error = "ffmpeg exited with " + std::to_string(r.exitCode) + ": " + r.err;
    // Removes whatever a failed or killed ffmpeg left behind, so that unfinished parts do not pile
    // up in the cache folder.
    unlink(part.c_str());
    return "";
}

bool CopyCachedMedia(const std::vector<std::string>& ffmpegArgs, const std::string& path, std::string* error) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/t/a.b/out" has no extension, while
    // "/t/a.b/out.wav" has "wav".
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot + 1);
    const std::string made = CachedMedia(ffmpegArgs, extension, error);
    if (made.empty()) return false;
    std::error_code ec;
    if (std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing, ec)) return true;
    if (error) *error = "copying " + made + " to " + path + ": " + ec.message();
    return false;
}

// Sorts the arguments between the program and the output into those that shape the file and those
// that do not, then decides between the cache and a plain run. argv must not be empty.
ProcessResult FfmpegMade(const std::vector<std::string>& argv) {
    std::vector<std::string> args;
    bool input = false;
    for (size_t i = 1; i + 1 < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "-nostdin" || a == "-hide_banner" || a == "-y") continue;
        // The bound makes sure that the word skipped as the option's value is not the output name
        // at the end.
        if ((a == "-loglevel" || a == "-v") && i + 2 < argv.size()) {
            ++i;
            continue;
        }
        // An input counts as generated only when the two arguments kept just before it are -f
        // lavfi. So "-f lavfi -i sine" can be cached, while "-i song.wav" reads a file whose
        // content the key would not cover, and runs directly.
        if (a == "-i" && !(args.size() >= 2 && args[args.size() - 2] == "-f" && args.back() == "lavfi"))
            return RunProcess(argv);
        input = input || a == "-i";
        args.push_back(a);
    }
    ProcessResult r;
    // Without an input, with a program not named plainly ffmpeg, or with output to a pipe, there
    // is no file the cache could stand in for. CachedMedia runs the ffmpeg on PATH, so an explicit
    // path must not be sent there.
    if (!input || argv[0] != "ffmpeg" || argv.back() == "-") return RunProcess(argv);
    r.exitCode = CopyCachedMedia(args, argv.back(), &r.err) ? 0 : 1;
    return r;
}

DecodedAudio DecodeAudio16(const std::string& path, const char* format, const char* rate, const char* channels) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
    // ffmpeg applies options to the next file named, so these three have to come before -i to
    // describe the input.
    if (format) args.insert(args.end(), {"-f", format});
    if (rate) args.insert(args.end(), {"-ar", rate});
    if (channels) args.insert(args.end(), {"-ac", channels});
    args.insert(args.end(), {"-i", path, "-map", "0:a", "-f", "s16le", "-"});
    const ProcessResult r = RunProcess(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return {r.out, r.err};
}

bool FfmpegHasEncoder(const std::string& name) {
    static std::mutex mu;
    static auto* list = new std::string;
    static bool have = false;
    std::lock_guard<std::mutex> g(mu);
    if (!have) {
        // The file name carries ffmpeg's identity, so a changed ffmpeg leads to a new list.
        const std::string path = MediaCacheDir() + "/" + NameOf(FfmpegIdentity()) + ".encoders";
        if (access(path.c_str(), R_OK) == 0) {
            *list = ReadFile(path);
        } else {
            const ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-encoders"});
            if (r.exitCode != 0) return false;  // asked again next time
            *list = r.out;
            const std::string part = PartName(NameOf(FfmpegIdentity()) + ".encoders");
            WriteFile(part, r.out);
            // Read back because WriteFile does not report a failed write; only a complete list is
            // renamed into place. If that fails the answer still stands, as the list is already in
            // memory.
            if (ReadFile(part) != r.out || rename(part.c_str(), path.c_str()) != 0) unlink(part.c_str());
        }
        have = true;
    }
    return list->find(name) != std::string::npos;
}

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the wall clock is set. Its values are only good for
    // differences, such as deadlines.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Starts argv with pipes on stdin/stdout/stderr (any may be skipped by passing null), in a process
// group of its own. posix_spawn runs nothing of ours in the child: a plain fork() of a threaded
// test program could hang the child in the allocator (seen under the thread checker).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* inFd, int* outFd,
            int* errFd) {
    if (argv.empty()) return -1;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.push_back(*e);
    for (const auto& add : env) {
        // The key keeps its equals sign, so that "PATH=" does not match a variable such as
        // "PATHS=". An entry already there is replaced, so that the child does not see two values
        // for one name.
        const std::string key = add.substr(0, add.find('=') + 1);
        auto same = std::find_if(envStrings.begin(), envStrings.end(),
                                 [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; });
        if (same != envStrings.end()) *same = add;
        else envStrings.push_back(add);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Pointers are taken only after envStrings has stopped growing, as growth could move the
    // strings they point into.
    for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    int* const wanted[3] = {inFd, outFd, errFd};
    auto closeAll = [&] {
        for (auto& p : fds)
            for (int& fd : p)
                if (fd >= 0) close(fd);
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3; ++i) {
        // A stream that is not wanted is inherited from the test program; ChildProcess leaves
        // standard error that way.
        if (!wanted[i]) continue;
        // Close-on-exec keeps the pipe ends out of other children, where a stray write end would
        // hold off end of file. The copies dup2 makes on 0, 1 and 2 do not have the flag, so the
        // child keeps those.
        if (pipe2(fds[i], O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            closeAll();
            return -1;
        }
        // The child's end: the read end for stdin, the write end for the outputs.
        posix_spawn_file_actions_adddup2(&actions, fds[i][i == 0 ? 0 : 1], i);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        closeAll();
        return -1;
    }
    for (int i = 0; i < 3; ++i) {
        if (!wanted[i]) continue;
        const int mine = i == 0 ? 1 : 0;
        // The parent has to let go of the child's end: while it held a write end itself, reading
        // the output would not reach end of file. For stdin (i = 0) it keeps end 1 and closes end
        // 0; for the outputs the reverse.
        close(fds[i][1 - mine]);
        *wanted[i] = fds[i][mine];
    }
    return pid;
}

// A write to a child's standard input. A child that has ended makes it fail with EPIPE; the
// signal that comes with it is blocked on this thread and taken back, so that the test program
// keeps the default disposition a host has.
ssize_t WriteToChild(int fd, const void* data, size_t size) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending is not ours and has to stay. Pending signals of this kind
    // do not queue up, so the two could not be told apart afterwards.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t w = write(fd, data, size);
    const int error = errno;
    if (w < 0 && error == EPIPE && !wasPending) {
        // The zero time-out takes the signal if it is there and does not wait for one.
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The calls since the write may have changed errno, so the caller gets the write's own value
    // back.
    errno = error;
    return w;
}

// Follows the shell's convention: exit(3) gives 3, and a child killed by SIGKILL (9) gives 137.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// Feeds the input and collects both outputs in one poll loop, because a child may block on a full
// pipe if any one of them is left waiting. The exit code stays -1 when the program could not be
// started.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env, int timeoutMs) {
    ProcessResult r;
    int inFd = -1, outFd = -1, errFd = -1;
    pid_t pid = Spawn(argv, env, &inFd, &outFd, &errFd);
    if (pid < 0) return r;
    size_t written = 0;
    if (input.empty()) {
        // With nothing to feed, the child gets end of file at once instead of waiting for input.
        close(inFd);
        inFd = -1;
    }
    // A blocking write larger than the free space in the pipe would stop this loop from emptying
    // the outputs, and parent and child could then wait for each other.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    int64_t deadline = NowMs() + timeoutMs;
    // Ends when both outputs have reached end of file, that is, when the child and any descendants
    // that inherited them have closed them.
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0 || poll(fds, n, left) <= 0) {
            // Time-out and poll errors end the same way: the whole group is killed, and a child
            // still running then reports 137. Output read so far is kept.
            kill(-pid, SIGKILL);
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = WriteToChild(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // Closing after the last byte gives the child its end of file. A failed write, as
                // when the child has closed its input, just ends the feeding and does not fail the
                // run.
                if (w < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            // A hang-up without data also leads here; read then returns 0 and the descriptor is
            // closed below.
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            std::string& dst = fds[i].fd == outFd ? r.out : r.err;
            if (got > 0) {
                dst.append(buf, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    int status = 0;
    // Reaps the child so that no zombie stays. The pipes are closed before this, so it cannot be
    // stuck on one of them.
    waitpid(pid, &status, 0);
    r.exitCode = DecodeStatus(status);
    return r;
}

ChildProcess::~ChildProcess() {
    Stop();
}

// Overwrites pid_ and both descriptors, so a child started earlier has to be stopped first.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    pid_ = Spawn(argv, env, &inFd_, &outFd_, nullptr);
    return pid_ > 0;
}

// Hands out buffered lines before reading, since one read may bring several. On time-out an
// unfinished line stays in buffer_ for the next call.
bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            line = buffer_.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            buffer_.erase(0, nl + 1);
            return true;
        }
        if (outFd_ < 0) return false;
        int left = static_cast<int>(deadline - NowMs());
        pollfd p{outFd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return false;
        char buf[4096];
        ssize_t got = read(outFd_, buf, sizeof buf);
        if (got <= 0) {
            close(outFd_);
            outFd_ = -1;
            // Text after the last newline counts as a final line once the output has ended; the
            // next call then returns false.
            if (!buffer_.empty()) {
                line.swap(buffer_);
                buffer_.clear();
                return true;
            }
            return false;
        }
        buffer_.append(buf, static_cast<size_t>(got));
    }
}

int ChildProcess::StartServer(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    if (!Start(argv, env)) return 0;
    std::string line;
    if (!ReadLine(line, kPeerStartMs)) return 0;
    // atoi gives 0 for a line that is not a number, so that too comes out as a failure.
    return atoi(line.c_str());
}

bool ChildProcess::WaitListening(int port, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        if (Listening(port, pid_)) return true;
        // Wait(0) looks once without waiting. If the child has ended it is reaped here, and its
        // exit code is kept for later calls to Wait.
        if (pid_ <= 0 || Wait(0) >= 0) return false;  // ended before it listened
        if (NowMs() >= deadline) return false;
        usleep(10000);
    }
}

// Goes on after partial writes and may block while the child does not read. It stops silently when
// a write fails, for example because the child has ended.
void ChildProcess::WriteStdin(const std::string& bytes) {
    size_t off = 0;
    while (inFd_ >= 0 && off < bytes.size()) {
        ssize_t w = WriteToChild(inFd_, bytes.data() + off, bytes.size() - off);
        if (w <= 0) break;
        off += static_cast<size_t>(w);
    }
}

void ChildProcess::CloseStdin() {
    if (inFd_ >= 0) close(inFd_);
    // The -1 makes a second call harmless and lets WriteStdin see that the stream is closed.
    inFd_ = -1;
}

int ChildProcess::Wait(int timeoutMs) {
    // A child already reaped must not be waited for again, so its stored code is returned; that is
    // -1 if none was ever started.
    if (pid_ <= 0) return exitCode_;
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitCode_ = DecodeStatus(status);
            pid_ = -1;
            return exitCode_;
        }
        // Tested after waitpid, so a limit of 0 still checks the child once.
        if (NowMs() >= deadline) return -1;
        usleep(5000);
    }
}

void ChildProcess::Stop() {
    // Comes before the signals, so a child that ends at end of file on its input gets that chance
    // as well.
    CloseStdin();
    if (pid_ > 0) {
        kill(-pid_, SIGTERM);
        // Sent to the child itself too, in case it has moved to another process group.
        kill(pid_, SIGTERM);
        // Wait gives -1 on time-out and leaves pid_ set, and clears it once the child is reaped;
        // testing both keeps SIGKILL from going to a pid that is no longer ours.
        if (Wait(3000) < 0 && pid_ > 0) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    // buffer_ is left alone, so ReadLine can still hand out lines that had arrived before the
    // stop.
    if (outFd_ >= 0) close(outFd_);
    outFd_ = -1;
}

void WaitOrEnd(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::string& what) {
    if (WaitAtMost(done, limit)) return;
    ADD_FAILURE() << what << " did not end within " << limit.count() << " ms";
    // _exit runs no exit handlers or static destructors, which could wait for the stuck threads,
    // so the output has to be flushed by hand. The live temporary folders stay behind in this
    // case.
    std::fflush(nullptr);
    _exit(1);
}

bool WaitAtMost(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Asks done before looking at the clock, so a condition that already holds succeeds even with
    // a limit of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zvtest
