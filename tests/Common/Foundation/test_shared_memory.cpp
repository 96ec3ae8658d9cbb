// ZVRefCountedObject and ZVSharedMemory: named regions (checked against python3's
// multiprocessing.shared_memory), file-backed mappings, handle sharing and Create's failures.
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ZVRefCountedObject.h"
#include "ZVSharedMemory.h"
#include "other_user.h"
#include "runtime_dir.h"
#include "zv_test_support.h"

namespace {

using bedrock_test::Plant;
using bedrock_test::Planted;
using bedrock_test::PlantedName;
using bedrock_test::RuntimeDir;

class Counted : public ZVRefCountedObject {
public:
    explicit Counted(bool* deleted) : deleted_(deleted) {}

protected:
    ~Counted() override { *deleted_ = true; }

private:
    bool* deleted_;
};

TEST(ZVRefCountedObjectTest, LastReleaseDeletesThroughTheVirtualDestructor) {
    bool deleted = false;
    Counted* c = new Counted(&deleted);
    EXPECT_EQ(c->ReferenceCount(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([c] {
            for (int i = 0; i < 10000; ++i) {
                c->Duplicate();
                c->Release();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(c->ReferenceCount(), 1);
    c->Duplicate();
    c->Release();
    EXPECT_FALSE(deleted);
    c->Release();
    EXPECT_TRUE(deleted);
}

std::string RegionName() {
    static int n = 0;
    return "zvtest_shm_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// The shared memory object of a region name for a user, as shm_open names it and under /dev/shm.
std::string ObjectName(const std::string& name, uid_t uid = geteuid()) {
    return "ZVSharedMemory." + std::to_string(uid) + "." + name;
}

bool RegionExists(const std::string& name) {
    struct stat st;
    return stat(("/dev/shm/" + ObjectName(name)).c_str(), &st) == 0;
}

// Create with its printed output.
bool CreateCapturing(ZVSharedMemory& shm, std::string* out) {
    testing::internal::CaptureStdout();
    bool ok = shm.Create();
    *out = testing::internal::GetCapturedStdout();
    return ok;
}

TEST(ZVSharedMemoryTest, BadArgumentsAndEmptyHandle) {
    struct Case {
        const char* name;
        unsigned size;
    } cases[] = {{"", 64}, {nullptr, 64}, {"zvtest_shm_zero", 0}};
    for (const Case& c : cases) {
        ZVSharedMemory shm(c.name, c.size, ZVSharedMemory::AM_READWRITE);
        std::string out;
        EXPECT_FALSE(CreateCapturing(shm, &out));
        EXPECT_EQ(out, "Cannot create shared memory object: param error \n");
        EXPECT_EQ(shm.Begin(), nullptr);
        EXPECT_EQ(shm.End(), nullptr);
    }
    EXPECT_FALSE(RegionExists("zvtest_shm_zero"));

    ZVSharedMemory empty;
    EXPECT_FALSE(empty.Create());
    EXPECT_EQ(empty.Begin(), nullptr);
    EXPECT_EQ(empty.End(), nullptr);
}

TEST(ZVSharedMemoryTest, HandlesOfOneNameShareBytesAndTheCreatorUnlinks) {
    std::string name = RegionName();
    {
        ZVSharedMemory a(name.c_str(), 4096, ZVSharedMemory::AM_READWRITE);
        ASSERT_TRUE(a.Create());
        ASSERT_NE(a.Begin(), nullptr);
        EXPECT_EQ(a.End() - a.Begin(), 4096);
        std::string out;
        EXPECT_TRUE(CreateCapturing(a, &out));
        EXPECT_EQ(out, "Shared Memory had Created: " + name + " \n");

        ZVSharedMemory b(name.c_str(), 4096, ZVSharedMemory::AM_READONLY);
        ASSERT_TRUE(b.Create());
        ASSERT_NE(b.Begin(), a.Begin());
        strcpy(a.Begin(), "shared");
        a.Begin()[4095] = 'z';
        EXPECT_STREQ(b.Begin(), "shared");
        EXPECT_EQ(b.Begin()[4095], 'z');
        EXPECT_TRUE(RegionExists(name));
    }
    EXPECT_FALSE(RegionExists(name));
}

TEST(ZVSharedMemoryTest, CopiesShareOneMapping) {
    std::string name = RegionName();
    ZVSharedMemory* first = new ZVSharedMemory(name.c_str(), 128, ZVSharedMemory::AM_READWRITE);
    ASSERT_TRUE(first->Create());
    ZVSharedMemory copy(*first);
    EXPECT_EQ(copy.Begin(), first->Begin());
    delete first;
    // Still mapped through the copy.
    memset(copy.Begin(), 'x', 128);
    EXPECT_EQ(copy.Begin()[127], 'x');
    EXPECT_TRUE(RegionExists(name));

    ZVSharedMemory& self = copy;
    copy = self;
    EXPECT_EQ(copy.Begin()[0], 'x');

    std::string otherName = RegionName();
    ZVSharedMemory other(otherName.c_str(), 64, ZVSharedMemory::AM_READWRITE);
    ASSERT_TRUE(other.Create());
    char* otherView = other.Begin();
    char* view = copy.Begin();
    copy.Swap(other);
    EXPECT_EQ(copy.Begin(), otherView);
    EXPECT_EQ(other.Begin(), view);
    copy.Swap(copy);
    EXPECT_EQ(copy.Begin(), otherView);

    // Assignment releases the mapping held before: the last handle of `name` goes away.
    other = copy;
    EXPECT_EQ(other.Begin(), otherView);
    EXPECT_FALSE(RegionExists(name));
    EXPECT_TRUE(RegionExists(otherName));
}

TEST(ZVSharedMemoryTest, PythonSharedMemoryReadsAndWritesTheRegion) {
    std::string name = RegionName();
    ZVSharedMemory shm(name.c_str(), 256, ZVSharedMemory::AM_READWRITE);
    ASSERT_TRUE(shm.Create());
    for (int i = 0; i < 256; ++i) shm.Begin()[i] = static_cast<char>(i);

    // The resource tracker would unlink a region it saw opened; this one is ours.
    const char* script =
        "import sys\n"
        "from multiprocessing import shared_memory, resource_tracker\n"
        "shm = shared_memory.SharedMemory(name=sys.argv[1])\n"
        "resource_tracker.unregister(shm._name, 'shared_memory')\n"
        "print(shm.size >= 256, bytes(shm.buf[:256]) == bytes(range(256)))\n"
        "shm.buf[0:11] = b'from python'\n"
        "shm.close()\n";
    zvtest::ProcessResult r = zvtest::RunProcess({zvtest::Python(), "-c", script, ObjectName(name)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "True True\n");
    EXPECT_EQ(std::string(shm.Begin(), 11), "from python");
    EXPECT_EQ(static_cast<unsigned char>(shm.Begin()[11]), 11);
}

TEST(ZVSharedMemoryTest, FileBackedMappings) {
    zvtest::TempDir dir;
    std::string path = dir.File("data.bin");
    zvtest::WriteFile(path, "0123456789");

    {
        ZVSharedMemory ro(path.c_str(), ZVSharedMemory::AM_READONLY);
        ASSERT_TRUE(ro.Create());
        EXPECT_EQ(std::string(ro.Begin(), ro.End()), "0123456789");
    }
    {
        // Read-write opens the file for writing; stores reach the file.
        ZVSharedMemory rw(path.c_str(), ZVSharedMemory::AM_READWRITE);
        ASSERT_TRUE(rw.Create());
        memcpy(rw.Begin(), "abc", 3);
    }
    EXPECT_EQ(zvtest::ReadFile(path), "abc3456789");

    std::string missing = dir.File("missing.bin");
    ZVSharedMemory none(missing.c_str(), ZVSharedMemory::AM_READONLY);
    std::string out;
    EXPECT_FALSE(CreateCapturing(none, &out));
    EXPECT_EQ(out, "Cannot open memory mapped file: " + missing + " \n");

    std::string empty = dir.File("empty.bin");
    zvtest::WriteFile(empty, "");
    ZVSharedMemory zero(empty.c_str(), ZVSharedMemory::AM_READONLY);
    EXPECT_FALSE(CreateCapturing(zero, &out));
    EXPECT_EQ(out, "Cannot create shared memory object: param error \n");
}

TEST(ZVSharedMemoryTest, FailedCreateLeavesNothingOpenAndCanBeRetried) {
    zvtest::TempDir dir;
    std::string path = dir.File("shrinks.bin");
    zvtest::WriteFile(path, std::string(100, 'a'));
    ZVSharedMemory shm(path.c_str(), ZVSharedMemory::AM_READONLY);
    // The file is now shorter than the size taken at construction: a view would fault.
    ASSERT_EQ(truncate(path.c_str(), 10), 0);
    std::string out;
    EXPECT_FALSE(CreateCapturing(shm, &out));
    EXPECT_EQ(out, "Cannot map file into shared memory: " + path + " \n");
    EXPECT_EQ(shm.Begin(), nullptr);

    zvtest::WriteFile(path, std::string(100, 'b'));
    EXPECT_TRUE(CreateCapturing(shm, &out));
    EXPECT_EQ(out, "");
    ASSERT_NE(shm.Begin(), nullptr);
    EXPECT_EQ(shm.Begin()[99], 'b');
}

// A region name is this user's own: another user's region of the same name is neither shared nor
// entered, and an object planted under this user's name by someone else is refused.
TEST(ZVSharedMemoryTest, RegionsOfAnotherUserAreNeitherSharedNorTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    const std::string name = RegionName();
    bedrock_test::OtherUser other;
    ASSERT_TRUE(other.Start(bedrock_test::kOtherUid, [&] {
        static ZVSharedMemory theirs(name.c_str(), 64, ZVSharedMemory::AM_READWRITE);  // lives with the child
        if (!theirs.Create()) return 1;
        strcpy(theirs.Begin(), "another user's");
        return 0;
    }));
    {
        ZVSharedMemory mine(name.c_str(), 64, ZVSharedMemory::AM_READWRITE);
        ASSERT_TRUE(mine.Create());
        EXPECT_EQ(std::string(mine.Begin(), 64), std::string(64, '\0')) << "a fresh region of its own";
        struct stat st {};
        ASSERT_EQ(stat(("/dev/shm/" + ObjectName(name)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(other.Finish(), 0);
    // The child ended without unlinking its region.
    shm_unlink(("/" + ObjectName(name, bedrock_test::kOtherUid)).c_str());

    const std::string planted = RegionName();
    ASSERT_TRUE(other.Start(bedrock_test::kOtherUid, [&] {
        const int fd = shm_open(("/" + ObjectName(planted, 0)).c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
        if (fd < 0) return 1;
        const bool ok = fchmod(fd, 0666) == 0 && ftruncate(fd, 64) == 0;
        close(fd);
        return ok ? 0 : 1;
    }));
    ASSERT_EQ(other.Finish(), 0);
    ZVSharedMemory refused(planted.c_str(), 64, ZVSharedMemory::AM_READWRITE);
    std::string out;
    EXPECT_FALSE(CreateCapturing(refused, &out));
    EXPECT_EQ(out, "Cannot create shared memory object: " + planted + " \n");
    EXPECT_EQ(refused.Begin(), nullptr);
    shm_unlink(("/" + ObjectName(planted, 0)).c_str());
}

// With a runtime folder of this user's only ($XDG_RUNTIME_DIR, mode 0700) a named region lives
// there, out of other users' reach, and other programs of the user share it (python maps its file).
// Without one, a file, link or folder planted in /dev/shm under this user's name makes Create fail
// with its message, and nothing else happens.
TEST(ZVSharedMemoryTest, RegionsLiveInThePrivateRuntimeFolderAndPlantedOnesFailCreate) {
    zvtest::TempDir dir;
    const std::string own = dir.File("own"), target = dir.File("mine");
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    zvtest::WriteFile(target, "mine");
    const std::string name = RegionName();
    ASSERT_TRUE(Plant(Planted::Link, "/dev/shm/" + ObjectName(name), target));
    {
        RuntimeDir runtime(own.c_str());
        ZVSharedMemory shm(name.c_str(), 4096, ZVSharedMemory::AM_READWRITE);
        std::string out;
        ASSERT_TRUE(CreateCapturing(shm, &out)) << out;
        strcpy(shm.Begin(), "from the region");
        const std::string file = own + "/" + ObjectName(name);
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const auto r = zvtest::RunProcess({zvtest::Python(), "-c",
                                           "import mmap, sys\n"
                                           "with open(sys.argv[1], 'r+b') as f:\n"
                                           "    m = mmap.mmap(f.fileno(), 4096)\n"
                                           "    print(m[:15].decode())\n"
                                           "    m[0:4] = b'FROM'\n",
                                           file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "from the region\n");
        EXPECT_EQ(std::string(shm.Begin(), 15), "FROM the region");
        ZVSharedMemory second(name.c_str(), 4096, ZVSharedMemory::AM_READONLY);
        ASSERT_TRUE(second.Create());
        EXPECT_EQ(std::string(second.Begin(), 15), "FROM the region");
    }
    struct stat gone {};
    EXPECT_NE(lstat((own + "/" + ObjectName(name)).c_str(), &gone), 0) << "the region's creator removed it";

    for (Planted kind : {Planted::ForeignFile, Planted::Link, Planted::Folder}) {
        SCOPED_TRACE(PlantedName(kind));
        if (kind == Planted::ForeignFile && geteuid() != 0) continue;  // only root can give a file away
        const std::string planted = RegionName(), path = "/dev/shm/" + ObjectName(planted);
        ASSERT_TRUE(Plant(kind, path, target));
        ZVSharedMemory shm(planted.c_str(), 64, ZVSharedMemory::AM_READWRITE);
        std::string out;
        EXPECT_FALSE(CreateCapturing(shm, &out));
        EXPECT_EQ(out, "Cannot create shared memory object: " + planted + " \n");
        EXPECT_EQ(shm.Begin(), nullptr);
        EXPECT_EQ(zvtest::ReadFile(target), "mine");
        EXPECT_EQ(remove(path.c_str()), 0);
    }
    unlink(("/dev/shm/" + ObjectName(name)).c_str());
}

}  // namespace
