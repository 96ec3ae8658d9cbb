// Operating-system utilities, checked against python3's standard library and the ip tool.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZVDateTime.h"
#include "ZVOSUtil.h"
#include "zv_test_support.h"

namespace {

std::string Peer(const std::vector<std::string>& args) {
    std::vector<std::string> argv{zvtest::Python(),
                                  zvtest::SourceDir() + "/tests/Common/Foundation/osutil_peer.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    zvtest::ProcessResult r = zvtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDirs(const std::string& path) {
    ASSERT_EQ(zvtest::RunProcess({"mkdir", "-p", path}).exitCode, 0);
}

// Collects what an enumeration reports; stops after `limit` entries when limit > 0.
struct Collected {
    std::vector<std::pair<std::string, int>> entries;
    size_t limit = 0;
};

bool Collect(ZVDirEntry* entry, void* user) {
    auto* c = static_cast<Collected*>(user);
    c->entries.emplace_back(entry->path, entry->type);
    return c->limit == 0 || c->entries.size() < c->limit;
}

// ---- system ----

TEST(OSUtilSystem, ProcessorsAndProgramFolderAgreeWithPython) {
    EXPECT_EQ(ZVGetCPUProcessorNumber(), std::stoi(Peer({"cpus"})));
    std::string folder = ZVGetApplicationPath();
    EXPECT_EQ(folder, Trimmed(Peer({"exe", std::to_string(getpid())})));
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(ZVGetApplicationPath(), ZVGetApplicationPath());  // one process-wide buffer
}

TEST(OSUtilSystem, SleepWaitsAtLeastTheTime) {
    uint64_t before = ZVDateTime::GetPerformanceCounter();
    ZVSleep(30);
    EXPECT_GE(ZVDateTime::GetPerformanceCounter() - before, 30u);
}

TEST(OSUtilSystem, MemoryStatusFollowsAllocation) {
    int rss0 = -1, private0 = -1;
    ZVGetAppMemoryStatus(&rss0, &private0);
    ASSERT_GT(rss0, 0);
    ASSERT_GT(private0, 0);
    const size_t size = 64u << 20;
    std::vector<char> block(size);
    for (size_t i = 0; i < size; i += 4096) block[i] = static_cast<char>(i);
    int rss1 = -1, private1 = -1;
    ZVGetAppMemoryStatus(&rss1, &private1);
    EXPECT_GE(rss1 - rss0, 60000);
    EXPECT_GE(private1 - private0, 60000);
    ZVGetAppMemoryStatus(nullptr, nullptr);  // nothing to store is no error
}

// ---- atomics ----

TEST(OSUtilAtomics, SingleThreadResults) {
    volatile int32_t v = 1;
    EXPECT_TRUE(ZVAtomicCompareExchange(&v, 1, 2));
    EXPECT_EQ(ZVAtomicGet(&v), 2);
    v = 3;
    EXPECT_FALSE(ZVAtomicCompareExchange(&v, 1, 2));
    EXPECT_EQ(ZVAtomicGet(&v), 3);
    EXPECT_EQ(ZVAtomicSet(&v, 10), 3);
    EXPECT_EQ(ZVAtomicInc(&v), 11);
    EXPECT_EQ(ZVAtomicDec(&v), 10);
    v = INT32_MAX;
    EXPECT_EQ(ZVAtomicInc(&v), INT32_MIN);  // wraps as the 32-bit hardware counter does
    EXPECT_EQ(ZVAtomicDec(&v), INT32_MAX);
}

TEST(OSUtilAtomics, NoUpdateLostAcrossThreads) {
    volatile int32_t counter = 0;
    volatile int32_t casCounter = 0;
    const int threads = 4, rounds = 50000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                ZVAtomicInc(&counter);
                ZVAtomicInc(&counter);
                ZVAtomicDec(&counter);
                int32_t seen;
                do {
                    seen = ZVAtomicGet(&casCounter);
                } while (!ZVAtomicCompareExchange(&casCounter, seen, seen + 1));
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, threads * rounds);
    EXPECT_EQ(casCounter, threads * rounds);
}

// ---- folders and files ----

class OSUtilFiles : public ::testing::Test {
protected:
    zvtest::TempDir tmp;
    std::string P(const std::string& rel) const { return tmp.File(rel); }
};

TEST_F(OSUtilFiles, MakeDirAcceptsEitherSeparatorAndRefusesFiles) {
    MakeDirs(P("a"));
    EXPECT_EQ(ZVMakeDir(P("a").c_str()), 0);                     // exists
    EXPECT_EQ(ZVMakeDir((tmp.path() + "\\a\\b\\").c_str()), 0);  // backslashes, trailing ones
    EXPECT_TRUE(IsDir(P("a/b")));
    EXPECT_EQ(ZVMakeDir((tmp.path() + "/a/c//").c_str()), 0);
    EXPECT_TRUE(IsDir(P("a/c")));
    EXPECT_EQ(ZVMakeDir(P("missing/x").c_str()), -1);
    zvtest::WriteFile(P("file"), "x");
    EXPECT_EQ(ZVMakeDir(P("file").c_str()), -1);  // a file is not the folder asked for
    EXPECT_EQ(ZVMakeDir(nullptr), -6);
    EXPECT_EQ(ZVMakeDir(""), -6);
}

TEST_F(OSUtilFiles, RecursiveMakeDirCreatesEveryLevel) {
    EXPECT_EQ(ZVRecursiveMakeDir((tmp.path() + "\\x\\\\y/z\\").c_str()), 0);
    EXPECT_TRUE(IsDir(P("x/y/z")));
    EXPECT_EQ(ZVRecursiveMakeDir(P("x/y/z").c_str()), 0);          // already there
    EXPECT_EQ(ZVRecursiveMakeDir("rel_dir_that_we_remove/a"), 0);  // relative to the cwd
    EXPECT_TRUE(IsDir("rel_dir_that_we_remove/a"));
    EXPECT_EQ(ZVRemoveDir("rel_dir_that_we_remove/a"), 0);
    EXPECT_EQ(ZVRemoveDir("rel_dir_that_we_remove"), 0);

    zvtest::WriteFile(P("plain"), "x");
    EXPECT_EQ(ZVRecursiveMakeDir(P("plain/sub/dir").c_str()), -1);  // no level can be made
    EXPECT_EQ(ZVRecursiveMakeDir("/proc/no/such/tree"), -1);
    EXPECT_EQ(ZVRecursiveMakeDir(nullptr), -6);
    EXPECT_EQ(ZVRecursiveMakeDir(""), -6);
}

TEST_F(OSUtilFiles, RemoveDirAndForcedRemove) {
    EXPECT_EQ(ZVRemoveDir(P("none").c_str()), 0);
    EXPECT_EQ(ZVRemoveDir(nullptr), -1);
    MakeDirs(P("full/sub"));
    zvtest::WriteFile(P("full/f1"), "1");
    zvtest::WriteFile(P("full/f2"), "2");
    EXPECT_EQ(ZVRemoveDir(P("full").c_str()), -1);
    // Files go, the sub-folder stays, so the folder itself cannot be removed.
    EXPECT_EQ(ZVForcedRemoveDir(P("full").c_str()), -1);
    EXPECT_EQ(ZVIsFileExist(P("full/f1").c_str()), -3);
    EXPECT_EQ(ZVIsFileExist(P("full/f2").c_str()), -3);
    EXPECT_TRUE(IsDir(P("full/sub")));
    EXPECT_EQ(ZVRemoveDir(P("full\\sub").c_str()), 0);
    zvtest::WriteFile(P("full/f3"), "3");
    EXPECT_EQ(ZVForcedRemoveDir(P("full").c_str()), 0);
    EXPECT_FALSE(IsDir(P("full")));
    EXPECT_EQ(ZVForcedRemoveDir(P("full").c_str()), -1);  // cannot be enumerated
    EXPECT_EQ(ZVForcedRemoveDir(nullptr), -1);
}

TEST_F(OSUtilFiles, FolderEmptiness) {
    MakeDirs(P("e/a/b/c"));
    MakeDirs(P("e/d"));
    MakeDirs(P("hidden/.git"));
    MakeDirs(P("withfile/a/b"));
    zvtest::WriteFile(P("withfile/a/b/f"), "x");
    MakeDirs(P("linked/target"));
    MakeDirs(P("link"));
    ASSERT_EQ(symlink(P("linked/target").c_str(), P("link/to").c_str()), 0);
    MakeDirs(P("plain"));
    struct Case {
        std::string path;
        bool empty;
    };
    const Case cases[] = {
        {P("e"), true},  // only empty folders inside
        {P("e/"), true},        {tmp.path() + "\\e\\a", true},
        {P("plain"), true},     {P("hidden"), false},          // a hidden folder is content
        {P("withfile"), false},                                // a file three levels down
        {P("link"), false},                                    // a link is content, not a folder to look into
        {P("missing"), false},  {P("withfile/a/b/f"), false},  // a file is no folder
    };
    for (const Case& c : cases) EXPECT_EQ(ZVIsFolderEmpty(c.path.c_str()), c.empty) << c.path;
    EXPECT_TRUE(ZVIsFolderEmpty(nullptr));
}

TEST_F(OSUtilFiles, StatusQueries) {
    MakeDirs(P("dir"));
    zvtest::WriteFile(P("file"), "hello");
    struct Case {
        const char* name;
        std::string path;
        int folder, file, exists;
    };
    std::string longName(5000, 'n');
    const Case cases[] = {
        {"folder", P("dir"), 0, -1, 0},
        {"folder, backslash", tmp.path() + "\\dir", 0, -1, 0},
        {"file", P("file"), -1, 0, 0},
        {"missing", P("none"), -3, -3, -3},
        {"below a file", P("file/x"), -3, -3, -3},
        {"device", "/dev/null", -1, -1, 0},
        {"too long", P(longName), -6, -6, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZVIsFolder(c.path.c_str()), c.folder);
        EXPECT_EQ(ZVIsFile(c.path.c_str()), c.file);
        EXPECT_EQ(ZVIsFileExist(c.path.c_str()), c.exists);
    }
    EXPECT_EQ(ZVIsFolder(nullptr), -6);
    EXPECT_EQ(ZVIsFile(nullptr), -6);
    EXPECT_EQ(ZVIsFileExist(nullptr), -6);
}

TEST_F(OSUtilFiles, FileInfoAndRemove) {
    std::string file = P("data.bin");
    zvtest::WriteFile(file, std::string(1234, 'z'));
    const time_t stamp = 1449723935;  // 2015-12-10 05:05:35 UTC
    struct timeval times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);

    int64_t modified = 0, size = 0;
    EXPECT_EQ(ZVGetFileInfo(file.c_str(), &modified, &size), 0);
    EXPECT_EQ(modified, stamp);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(ZVGetFileInfo(file.c_str(), nullptr, nullptr), 0);
    std::string backslashed = tmp.path() + "\\data.bin";
    EXPECT_EQ(ZVGetFileSize(backslashed.c_str()), 1234);
    EXPECT_EQ(ZVGetLastModifiedTime(file.c_str()), stamp);

    EXPECT_EQ(ZVGetFileInfo(P("none").c_str(), &modified, &size), -3);
    EXPECT_EQ(ZVGetFileSize(P("none").c_str()), -3);
    EXPECT_EQ(ZVGetLastModifiedTime(nullptr), -6);
    EXPECT_EQ(ZVGetFileSize(nullptr), -6);

    MakeDirs(P("dir"));
    EXPECT_EQ(ZVRemove(P("dir").c_str()), -1);  // folders are not removed here
    EXPECT_EQ(ZVRemove(backslashed.c_str()), 0);
    EXPECT_EQ(ZVRemove(file.c_str()), -3);
    EXPECT_EQ(ZVRemove(nullptr), -6);
}

TEST_F(OSUtilFiles, FetchDirAgreesWithPythonScandir) {
    MakeDirs(P("top/sub"));
    zvtest::WriteFile(P("top/a.txt"), "a");
    zvtest::WriteFile(P("top/.hidden"), "h");
    ASSERT_EQ(symlink(P("top/sub").c_str(), P("top/sublink").c_str()), 0);
    ASSERT_EQ(symlink(P("nowhere").c_str(), P("top/dangling").c_str()), 0);

    std::set<std::pair<std::string, int>> expected;
    for (const std::string& line : Lines(Peer({"scandir", P("top")}))) {
        std::istringstream in(line);
        std::string name;
        int type = 0;
        in >> name >> type;
        expected.emplace(P("top") + "/" + name, type);
    }
    ASSERT_EQ(expected.size(), 5u);

    // Either separator and trailing ones give the same full paths.
    for (const std::string& path : {P("top"), tmp.path() + "\\top\\", P("top") + "//"}) {
        Collected c;
        EXPECT_EQ(ZVFetchDir(path.c_str(), Collect, &c), 0) << path;
        std::set<std::pair<std::string, int>> got(c.entries.begin(), c.entries.end());
        EXPECT_EQ(got, expected) << path;
        EXPECT_EQ(c.entries.size(), expected.size());
    }

    Collected stop;
    stop.limit = 2;
    EXPECT_EQ(ZVFetchDir(P("top").c_str(), Collect, &stop), -5);
    EXPECT_EQ(stop.entries.size(), 2u);

    Collected none;
    MakeDirs(P("empty"));
    EXPECT_EQ(ZVFetchDir(P("empty").c_str(), Collect, &none), 0);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(ZVFetchDir(P("missing").c_str(), Collect, &none), -3);
    EXPECT_EQ(ZVFetchDir(P("top/a.txt").c_str(), Collect, &none), -3);
    EXPECT_EQ(ZVFetchDir(P(std::string(5000, 'n')).c_str(), Collect, &none), -6);
    EXPECT_EQ(ZVFetchDir(nullptr, Collect, &none), -6);
    EXPECT_TRUE(none.entries.empty());
}

TEST_F(OSUtilFiles, EmptyFolderList) {
    MakeDirs(P("root/empty1"));
    MakeDirs(P("root/empty2/inner"));
    MakeDirs(P("root/full"));
    zvtest::WriteFile(P("root/full/f"), "x");
    zvtest::WriteFile(P("root/file"), "x");

    Collected c;
    EXPECT_EQ(ZVGetEmptyFolderList(P("root").c_str(), Collect, &c), 0);
    std::set<std::pair<std::string, int>> got(c.entries.begin(), c.entries.end());
    std::set<std::pair<std::string, int>> expected{{P("root/empty1"), 2}, {P("root/empty2"), 2}};
    EXPECT_EQ(got, expected);

    Collected stop;
    stop.limit = 1;
    EXPECT_EQ(ZVGetEmptyFolderList(P("root").c_str(), Collect, &stop), -5);
    EXPECT_EQ(stop.entries.size(), 1u);
    EXPECT_EQ(ZVGetEmptyFolderList(P("missing").c_str(), Collect, &stop), -3);
    EXPECT_EQ(ZVGetEmptyFolderList(nullptr, Collect, &stop), -6);
}

// ---- disks ----

TEST(OSUtilDisks, DiskListAndSpaceAgreeWithStatvfs) {
    Collected disks;
    ASSERT_EQ(ZVGetDiskList(Collect, &disks), 0);
    ASSERT_FALSE(disks.entries.empty());
    std::set<std::string> seen;
    for (const auto& [path, type] : disks.entries) {
        EXPECT_EQ(type, 3);
        EXPECT_TRUE(IsDir(path)) << path;
        EXPECT_TRUE(seen.insert(path).second) << "listed twice: " << path;
        EXPECT_NE(path.rfind("/proc", 0), 0u) << path;
        EXPECT_NE(path.rfind("/sys", 0), 0u) << path;
    }

    Collected first;
    first.limit = 1;
    EXPECT_EQ(ZVGetDiskList(Collect, &first), -5);
    EXPECT_EQ(first.entries.size(), 1u);

    zvtest::TempDir tmp;
    for (const std::string& path : {disks.entries.front().first, tmp.path()}) {
        SCOPED_TRACE(path);
        uint64_t total = 0, used = 0, freeBytes = 0;
        ASSERT_EQ(ZVGetSpaceSize(path.c_str(), &total, &used, &freeBytes), 0);
        uint64_t pyTotal = 0, pyFree = 0;
        std::istringstream(Peer({"statvfs", path})) >> pyTotal >> pyFree;
        EXPECT_EQ(total, pyTotal);
        EXPECT_EQ(used, total - freeBytes);
        // Other programs write while the test runs: allow some drift of the free space.
        uint64_t drift = freeBytes > pyFree ? freeBytes - pyFree : pyFree - freeBytes;
        EXPECT_LT(drift, 256ull << 20);
    }
    uint64_t total = 0;
    EXPECT_EQ(ZVGetSpaceSize("/no/such/volume/path", &total, nullptr, nullptr), -1);
    EXPECT_EQ(ZVGetSpaceSize(nullptr, &total, nullptr, nullptr), -6);
}

// ---- network ----

TEST(OSUtilNet, IsSubnet) {
    struct Case {
        const char *a, *b, *mask;
        bool same;
    };
    const Case cases[] = {
        {"192.168.1.10", "192.168.1.200", "255.255.255.0", true},
        {"192.168.1.10", "192.168.1.200", "0.0.0.0", false},
        {"192.168.1.10", "192.168.2.10", "255.255.255.0", false},
        {"192.168.1.10", "192.168.2.10", "255.255.0.0", true},
        {"10.0.0.1", "10.0.0.1", "255.255.255.255", true},
        {"10.0.0.1", "10.0.0.2", "255.255.255.255", false},
        {"not an ip", "255.255.255.255", "255.255.255.0", false},  // invalid text
        {"192.168.1.10", "192.168.1.300", "255.255.255.0", false},
        {"192.168.1.10", "192.168.1.11", "bad", false},
        {nullptr, "192.168.1.11", "255.255.255.0", false},
        {"192.168.1.10", nullptr, "255.255.255.0", false},
        {"192.168.1.10", "192.168.1.11", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZVIsSubnet(c.a, c.b, c.mask), c.same)
            << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null") << " " << (c.mask ? c.mask : "null");
    }
}

TEST(OSUtilNet, UuidTextIsRandomVersion4) {
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(ZVGenerateUUID(buffer), buffer);
    std::string text = buffer;
    EXPECT_TRUE(
        std::regex_match(text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << text;
    for (size_t i = text.size(); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '\0');
    EXPECT_EQ(Trimmed(Peer({"uuid", text})), "4 specified in RFC 4122");

    std::set<std::string> seen{text};
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(seen.insert(ZVGenerateUUID(buffer)).second);
    EXPECT_EQ(ZVGenerateUUID(nullptr), nullptr);
}

struct IpAddr {
    std::string device, address, mask;
};

// The ip tool's view: non-loopback IPv4 addresses in order, default gateways by device.
class OSUtilIp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ip")) GTEST_SKIP() << "the ip tool is not installed";
        std::set<std::string> loopbacks;
        for (const std::string& line : Lines(Run({"ip", "-o", "link", "show"}))) {
            std::istringstream in(line);
            std::string index, name, flags;
            in >> index >> name >> flags;
            name = name.substr(0, name.find_first_of("@:"));
            if (flags.find("LOOPBACK") != std::string::npos) loopbacks.insert(name);
        }
        for (const std::string& line : Lines(Run({"ip", "-4", "-o", "addr", "show"}))) {
            std::istringstream in(line);
            std::string index, device, family, cidr;
            in >> index >> device >> family >> cidr;
            device = device.substr(0, device.find('@'));
            if (loopbacks.count(device) || family != "inet") continue;
            size_t slash = cidr.find('/');
            std::string address = cidr.substr(0, slash);
            if (address == "0.0.0.0") continue;
            int prefix = slash == std::string::npos ? 32 : std::stoi(cidr.substr(slash + 1));
            uint32_t bits = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
            struct in_addr m;
            m.s_addr = htonl(bits);
            addrs.push_back({device, address, inet_ntoa(m)});
        }
        for (const std::string& line : Lines(Run({"ip", "-4", "route", "show", "default"}))) {
            std::istringstream in(line);
            std::string word, via, dev;
            std::vector<std::string> words;
            while (in >> word) words.push_back(word);
            for (size_t i = 0; i + 1 < words.size(); ++i) {
                if (words[i] == "via") via = words[i + 1];
                if (words[i] == "dev") dev = words[i + 1];
            }
            if (!via.empty() && !dev.empty() && !gateways.count(dev)) gateways[dev] = via;
        }
    }

    static std::string Run(const std::vector<std::string>& argv) {
        zvtest::ProcessResult r = zvtest::RunProcess(argv);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    // "src" of the route the kernel picks for the peer, or empty.
    static std::string RouteSource(const std::string& peer) {
        zvtest::ProcessResult r = zvtest::RunProcess({"ip", "-4", "route", "get", peer});
        if (r.exitCode != 0) return "";
        std::istringstream in(r.out);
        std::string word;
        while (in >> word) {
            if (word == "src" && (in >> word)) return word;
        }
        return "";
    }

    std::string DefaultChoice() const { return addrs.empty() ? "127.0.0.1" : addrs[0].address; }

    std::vector<IpAddr> addrs;
    std::map<std::string, std::string> gateways;
};

TEST_F(OSUtilIp, InterfaceListAgreesWithIpTool) {
    ZVIFAddr* list = nullptr;
    int32_t count = ZVGetIFAddrLists(&list);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, static_cast<int32_t>(addrs.size()) + 1);
    for (size_t i = 0; i < addrs.size(); ++i) {
        SCOPED_TRACE(addrs[i].device);
        EXPECT_EQ(list[i].flag, 0);
        EXPECT_STREQ(list[i].address, addrs[i].address.c_str());
        EXPECT_STREQ(list[i].mask, addrs[i].mask.c_str());
        auto gw = gateways.find(addrs[i].device);
        EXPECT_STREQ(list[i].gateway, gw == gateways.end() ? "" : gw->second.c_str());
    }
    // The loopback record closes the list.
    const ZVIFAddr& last = list[count - 1];
    EXPECT_STREQ(last.address, "127.0.0.1");
    EXPECT_STREQ(last.mask, "255.255.255.255");
    EXPECT_STREQ(last.gateway, "");
    ZVFreeIFAddrLists(list);
    ZVFreeIFAddrLists(nullptr);
    EXPECT_EQ(ZVGetIFAddrLists(nullptr), 0);
}

TEST_F(OSUtilIp, GuessLocalIpAgreesWithRouting) {
    char out[128];
    memset(out, 'x', sizeof out);
    ASSERT_TRUE(ZVGuessLocalIp(nullptr, out));
    EXPECT_STREQ(out, DefaultChoice().c_str());

    ASSERT_TRUE(ZVGuessLocalIp("127.0.0.1", out));
    EXPECT_STREQ(out, "127.0.0.1");

    // A neighbour on an interface's subnet is answered with that interface's address.
    for (const IpAddr& a : addrs) {
        struct in_addr addr, mask;
        ASSERT_TRUE(inet_aton(a.address.c_str(), &addr));
        ASSERT_TRUE(inet_aton(a.mask.c_str(), &mask));
        if (ntohl(mask.s_addr) > 0xFFFFFFFCu) continue;  // no room for a neighbour
        struct in_addr neighbour;
        neighbour.s_addr = htonl(ntohl(addr.s_addr) ^ 1u);
        std::string peer = inet_ntoa(neighbour);
        std::string expected;
        for (const IpAddr& b : addrs) {
            if (ZVIsSubnet(peer.c_str(), b.address.c_str(), b.mask.c_str())) {
                expected = b.address;
                break;
            }
        }
        ASSERT_TRUE(ZVGuessLocalIp(peer.c_str(), out)) << peer;
        EXPECT_EQ(std::string(out), expected) << peer;
    }

    // Elsewhere the kernel's routing decides: loopback, a name, a documentation address.
    for (const std::string peer : {"127.0.0.2", "localhost", "203.0.113.7"}) {
        std::string viaRoute = RouteSource(peer == "localhost" ? "127.0.0.1" : peer);
        ASSERT_TRUE(ZVGuessLocalIp(peer.c_str(), out)) << peer;
        EXPECT_EQ(std::string(out), viaRoute.empty() ? DefaultChoice() : viaRoute) << peer;
    }
    EXPECT_FALSE(ZVGuessLocalIp("127.0.0.1", nullptr));
}

}  // namespace
