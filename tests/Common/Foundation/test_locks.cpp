// ZVMutex, ZVMutexRW, ZVCond (native and fallback modes) and ZVProcessMutex.
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ZVMutex.h"
#include "other_user.h"
#include "runtime_dir.h"
#include "sync_test_peer.h"
#include "zv_test_support.h"

namespace {

using bedrock_test::Plant;
using bedrock_test::Planted;
using bedrock_test::PlantedName;
using bedrock_test::RuntimeDir;
using Clock = std::chrono::steady_clock;

// Order in which threads passed points of interest.
class Trace {
public:
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(s);
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::vector<std::string> events_;
};

TEST(ZVMutexTest, ExcludesOtherThreadsAndGuardReleases) {
    ZVMutex m;
    {
        ZVAutoMutex guard(m);
        bool other = true;
        std::thread([&] { other = m.TryLock(); }).join();
        EXPECT_FALSE(other);
    }
    bool other = false;
    std::thread([&] {
        other = m.TryLock();
        if (other) m.Unlock();
    }).join();
    EXPECT_TRUE(other);

    // Four threads add without losing an update.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ZVAutoMutex guard(m);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(ZVMutexDeathTest, MisuseAbortsWithReportOnStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string prefix = "abort [^ ]*ZVMutex\\.cpp:[0-9]+ expre: ";
    EXPECT_DEATH(
        {
            ZVMutex m;
            m.Lock();
            m.Lock();
        },
        prefix + "m_nLocked==0, ZVMutex::Lock Recursive lock \n");
    EXPECT_DEATH(
        {
            ZVMutex m;
            ZVAutoMutex a(m);
            ZVAutoMutex b(m);
        },
        prefix + "m_nLocked==0, ZVMutex::Lock Recursive lock \n");
    EXPECT_DEATH(
        {
            ZVMutex m;
            m.Lock();
            m.TryLock();
        },
        prefix + "m_nLocked==0, ZVMutex::TryLock Recursive lock \n");
    EXPECT_DEATH(
        {
            ZVMutex m;
            m.Unlock();
        },
        prefix + "0 != m_nLocked, ZVMutex::Unlock unlock no locked \n");
    EXPECT_DEATH(
        {
            ZVMutex m;
            m.Lock();
            m.Unlock();
            m.Unlock();
        },
        prefix + "0 != m_nLocked, ZVMutex::Unlock unlock no locked \n");
}

class ZVMutexRWTest : public SyncModeTest {};

TEST_P(ZVMutexRWTest, ModeFollowsTheEntryTable) {
    ZVMutexRW l;
    ZVCond c;
    EXPECT_EQ(ZVSyncTestPeer::IsNative(l), GetParam());
    EXPECT_EQ(ZVSyncTestPeer::IsNative(c), GetParam());
}

TEST_P(ZVMutexRWTest, ReadersShareWritersExclude) {
    ZVMutexRW l;
    {
        ZVAutoReadLock r(l);
        // A second reader on another thread gets in while the first holds.
        std::atomic<bool> inside{false};
        std::thread([&] {
            ZVAutoReadLock r2(l);
            inside = true;
        }).join();
        EXPECT_TRUE(inside);
    }

    // Writers serialize with each other and with readers: a reader never sees a half-done pair.
    int a = 0, b = 0;
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                ZVAutoWriteLock w(l);
                ++a;
                ++b;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                ZVAutoReadLock r(l);
                if (a != b) torn = true;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(a, 10000);
    EXPECT_EQ(b, 10000);
}

TEST_P(ZVMutexRWTest, GuardsOfBothKindsReleaseThroughOneUnlock) {
    ZVMutexRW l;
    { ZVAutoReadLock r(l); }
    { ZVAutoWriteLock w(l); }
    { ZVAutoReadLock r(l); }
    // Both sides are free again: another thread can write.
    std::atomic<bool> wrote{false};
    std::thread([&] {
        ZVAutoWriteLock w(l);
        wrote = true;
    }).join();
    EXPECT_TRUE(wrote);
}

INSTANTIATE_TEST_SUITE_P(Modes, ZVMutexRWTest, ::testing::Values(true, false), SyncModeName);

TEST(ZVMutexRWDeathTest, WriteLockTakenTwiceAbortsAtUnlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ZVMutexRW l;
            l.LockWrite();
            l.LockWrite();
            l.Unlock();
        },
        "abort [^ ]*ZVMutex\\.cpp:[0-9]+ expre: 0==m_isWLocked, ZVMutexRW::Unlock assert\\. \n");
}

class ZVMutexRWFallbackTest : public ::testing::Test {
protected:
    void SetUp() override { ZVSyncApiHideNativeForTest(true); }
    void TearDown() override { ZVSyncApiHideNativeForTest(false); }
};

TEST_F(ZVMutexRWFallbackTest, WaitingWriterGoesBeforeNewReader) {
    ZVMutexRW l;
    Trace trace;
    l.LockRead();  // the active reader
    std::thread writer([&] {
        l.LockWrite();
        trace.Add("writer in");
        l.Unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return ZVSyncTestPeer::Writers(l) == 1; }));
    std::thread reader([&] {
        l.LockRead();
        trace.Add("reader in");
        l.Unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return ZVSyncTestPeer::WaitingReaders(l) == 1; }));
    trace.Add("first reader out");
    l.Unlock();
    writer.join();
    reader.join();
    EXPECT_EQ(trace.Get(), (std::vector<std::string>{"first reader out", "writer in", "reader in"}));
}

TEST_F(ZVMutexRWFallbackTest, WritersPassOneAtATime) {
    ZVMutexRW l;
    Trace trace;
    l.LockWrite();
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i) {
        writers.emplace_back([&] {
            l.LockWrite();
            int n = ++inside;
            if (n > most) most = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --inside;
            trace.Add("writer");
            l.Unlock();
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return ZVSyncTestPeer::Writers(l) == 3; }));
    trace.Add("first out");
    l.Unlock();
    for (auto& t : writers) t.join();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(trace.Get(), (std::vector<std::string>{"first out", "writer", "writer"}));
    // Everyone left: the lock is free for a reader and a writer again.
    { ZVAutoReadLock r(l); }
    { ZVAutoWriteLock w(l); }
}

class ZVCondTest : public SyncModeTest {};

TEST_P(ZVCondTest, TimeoutZeroReturnsAtOnceAndHoldsTheMutexAgain) {
    ZVMutex m;
    ZVCond c;
    ZVAutoMutex guard(m);
    auto t0 = Clock::now();
    EXPECT_EQ(c.WaitTimeout(m, 0), ZVCond::COND_TIMEOUT);
    EXPECT_EQ(c.WaitTimeout(m, 30), ZVCond::COND_TIMEOUT);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    // Still held by this thread.
    bool other = true;
    std::thread([&] { other = m.TryLock(); }).join();
    EXPECT_FALSE(other);
}

TEST_P(ZVCondTest, SignalWakesWaiterWithAndWithoutLimit) {
    for (int ms : {-1, 60000}) {
        ZVMutex m;
        ZVCond c;
        bool ready = false;
        ZVCond::CondErrno result = ZVCond::COND_ERROR;
        std::thread waiter([&] {
            ZVAutoMutex guard(m);
            result = ZVCond::COND_OK;
            while (!ready && result == ZVCond::COND_OK) result = c.WaitTimeout(m, ms);
        });
        {
            ZVAutoMutex guard(m);
            ready = true;
            c.Signal();
        }
        waiter.join();
        EXPECT_EQ(result, ZVCond::COND_OK) << "ms " << ms;
    }
}

TEST_P(ZVCondTest, BroadcastWakesEveryWaiter) {
    ZVMutex m;
    ZVCond c;
    int waiting = 0;
    bool go = false;
    std::vector<std::thread> threads;
    std::atomic<int> woken{0};
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            ZVAutoMutex guard(m);
            ++waiting;
            while (!go) c.Wait(m);
            ++woken;
        });
    }
    // Holding the mutex with all three counted means all three are inside Wait.
    ASSERT_TRUE(WaitUntil([&] {
        ZVAutoMutex guard(m);
        return waiting == 3;
    }));
    {
        ZVAutoMutex guard(m);
        go = true;
        c.Broadcast();
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken, 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, ZVCondTest, ::testing::Values(true, false), SyncModeName);

class ZVCondFallbackTest : public ZVMutexRWFallbackTest {};

TEST_F(ZVCondFallbackTest, SignalWithoutWaiterIsKeptForOneWait) {
    ZVMutex m;
    ZVCond c;
    ZVAutoMutex guard(m);
    c.Signal();
    auto t0 = Clock::now();
    EXPECT_EQ(c.WaitTimeout(m, 60000), ZVCond::COND_OK);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
    EXPECT_EQ(c.WaitTimeout(m, 0), ZVCond::COND_TIMEOUT);
}

TEST_F(ZVCondFallbackTest, BroadcastClosesAgainWhenTheLastWaiterLeft) {
    ZVMutex m;
    ZVCond c;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            ZVAutoMutex guard(m);
            c.Wait(m);
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return ZVSyncTestPeer::Waiters(c) == 3; }));
    c.Broadcast();
    for (auto& t : threads) t.join();
    EXPECT_EQ(ZVSyncTestPeer::Waiters(c), 0);
    // The broadcast event was reset: a new wait times out.
    ZVAutoMutex guard(m);
    EXPECT_EQ(c.WaitTimeout(m, 0), ZVCond::COND_TIMEOUT);
}

std::string LockName() {
    static int n = 0;
    return "zvtest_lock_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// The lock file of a name for a user.
std::string LockFile(const std::string& name, uid_t uid = geteuid()) {
    return "/dev/shm/ZVProcessMutex." + std::to_string(uid) + "." + name;
}

std::string LockHelper() { return std::string(ZV_TEST_BUILD_DIR) + "/tests/BedrockLockHelper"; }

TEST(ZVProcessMutexTest, ExcludesAnotherProcessUntilItReleasesOrDies) {
    std::string name = LockName();
    ZVProcessMutex mutex(name.c_str());
    for (bool kill : {false, true}) {
        zvtest::ChildProcess child;
        ASSERT_TRUE(child.Start({LockHelper(), name}));
        std::string line;
        ASSERT_TRUE(child.ReadLine(line));
        ASSERT_EQ(line, "locked");
        EXPECT_FALSE(mutex.TryLock());
        if (kill) {
            child.Stop();  // a dead owner's lock is freed
        } else {
            child.WriteStdin("\n");
            ASSERT_TRUE(child.ReadLine(line));
            EXPECT_EQ(line, "unlocked");
            EXPECT_EQ(child.Wait(), 0);
        }
        ASSERT_TRUE(mutex.TryLock());
        mutex.Unlock();
    }

    // While this process holds it, the other one waits.
    mutex.Lock();
    zvtest::ChildProcess child;
    ASSERT_TRUE(child.Start({LockHelper(), name}));
    std::string line;
    EXPECT_FALSE(child.ReadLine(line, 200));
    mutex.Unlock();
    ASSERT_TRUE(child.ReadLine(line));
    EXPECT_EQ(line, "locked");
    child.WriteStdin("\n");
    EXPECT_EQ(child.Wait(), 0);
    unlink(LockFile(name).c_str());
}

TEST(ZVProcessMutexTest, OwnerReentersOtherThreadsWait) {
    std::string name = LockName();
    ZVProcessMutex mutex(name.c_str());
    ZVProcessMutex second(name.c_str());  // another object of the same name in this process
    mutex.Lock();
    ASSERT_TRUE(mutex.TryLock());
    bool other = true, otherObject = true;
    std::thread([&] {
        other = mutex.TryLock();
        otherObject = second.TryLock();
        mutex.Unlock();  // not the owner: changes nothing
    }).join();
    EXPECT_FALSE(other);
    EXPECT_FALSE(otherObject);
    mutex.Unlock();
    mutex.Unlock();
    bool free = false;
    std::thread([&] {
        free = second.TryLock();
        if (free) second.Unlock();
    }).join();
    EXPECT_TRUE(free);
    unlink(LockFile(name).c_str());
}

// The lock of a name belongs to one user: another user's process holding it keeps nobody else out,
// and its file is private to its owner.
TEST(ZVProcessMutexTest, AnotherUsersHolderDoesNotKeepThisUserOut) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    const std::string name = LockName();
    bedrock_test::OtherUser other;
    ASSERT_TRUE(other.Start(bedrock_test::kOtherUid, [&] {
        static ZVProcessMutex held(name.c_str());  // lives until the child ends
        held.Lock();
        return 0;
    }));
    {
        ZVProcessMutex mine(name.c_str());
        EXPECT_TRUE(mine.TryLock()) << "another user's process holds this user's lock";
        mine.Unlock();
    }
    struct stat st {};
    ASSERT_EQ(stat(LockFile(name, bedrock_test::kOtherUid).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, bedrock_test::kOtherUid);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(LockFile(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(other.Finish(), 0);
    unlink(LockFile(name).c_str());
    unlink(LockFile(name, bedrock_test::kOtherUid).c_str());
}

// A file, link or folder planted under this user's lock name, as another user may plant one in
// /dev/shm, gives a lock that the caller sees fail (TryLock and Lock false, Unlock nothing) and a
// line on the error stream; the process goes on, and the planted thing stays as it was.
TEST(ZVProcessMutexTest, PlantedLockFileFailsVisibly) {
    zvtest::TempDir dir;
    const std::string target = dir.File("mine");
    zvtest::WriteFile(target, "mine");
    for (Planted kind : {Planted::ForeignFile, Planted::Link, Planted::Folder}) {
        SCOPED_TRACE(PlantedName(kind));
        if (kind == Planted::ForeignFile && geteuid() != 0) continue;  // only root can give a file away
        const std::string name = LockName(), path = LockFile(name);
        ASSERT_TRUE(Plant(kind, path, target));
        testing::internal::CaptureStderr();
        {
            ZVProcessMutex m(name.c_str());
            EXPECT_FALSE(m.TryLock());
            EXPECT_FALSE(m.Lock());
            m.Unlock();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_EQ(zvtest::ReadFile(target), "mine");
        EXPECT_EQ(remove(path.c_str()), 0);
    }
}

// With a runtime folder of this user's only ($XDG_RUNTIME_DIR, mode 0700), the lock file lives
// there, out of other users' reach, and still excludes this user's other processes; a runtime
// folder that others may enter is not used.
TEST(ZVProcessMutexTest, LockFileLivesInThePrivateRuntimeFolder) {
    zvtest::TempDir dir;
    const std::string own = dir.File("own"), open = dir.File("open");
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    const std::string name = LockName();
    // What another user planted in /dev/shm no longer matters.
    ASSERT_TRUE(Plant(Planted::Link, LockFile(name), dir.File("elsewhere")));
    {
        RuntimeDir runtime(own.c_str());
        ZVProcessMutex mutex(name.c_str());
        ASSERT_TRUE(mutex.TryLock());
        const std::string file = own + "/ZVProcessMutex." + std::to_string(geteuid()) + "." + name;
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        zvtest::ChildProcess child;  // inherits the runtime folder
        ASSERT_TRUE(child.Start({LockHelper(), name}));
        std::string line;
        EXPECT_FALSE(child.ReadLine(line, 200)) << "the other process got the lock";
        mutex.Unlock();
        ASSERT_TRUE(child.ReadLine(line));
        EXPECT_EQ(line, "locked");
        child.WriteStdin("\n");
        EXPECT_EQ(child.Wait(), 0);
    }
    {
        RuntimeDir runtime(open.c_str());
        testing::internal::CaptureStderr();
        ZVProcessMutex mutex(name.c_str());
        EXPECT_FALSE(mutex.TryLock()) << "the planted link in /dev/shm is in the way again";
        testing::internal::GetCapturedStderr();
    }
    unlink(LockFile(name).c_str());
}

TEST(ZVProcessMutexDeathTest, NullNameAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ZVProcessMutex m(nullptr),
                 "abort [^ ]*ZVMutex\\.cpp:[0-9]+ expre: szKey, ZVProcessMutex::ZVProcessMutex szkey is null! \n");
}

}  // namespace
