// CRWLockObject: writers go before readers that arrive after them, queued writers one after
// another; a stress run with an ordering log; the guards and CLockObject.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MonideskBase/LockObject.h"
#include "MonideskBase/RWLockObject.h"
#include "base_test_util.h"

namespace {

using basetest::Eventually;

class PeekRWLock : public CRWLockObject {
public:
    uint32_t State() const { return m_state.load(); }
    int32_t Writers() const { return m_writers.load(); }
};

// Events in the order they happened.
class OrderLog {
public:
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(event);
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::vector<std::string> events_;
};

// Two readers inside; a writer arrives and waits for them, a second writer queues, then a third
// reader arrives. The writers take the lock one after the other before the late reader.
TEST(CRWLockObjectTest, WritersGoBeforeLaterReaders) {
    PeekRWLock lock;
    OrderLog log;
    std::atomic<bool> releaseReaders{false};
    std::atomic<int> readersIn{0};
    std::vector<std::thread> threads;
    for (const char* name : {"R1", "R2"}) {
        threads.emplace_back([&, name] {
            CAutoRWMutex guard(&lock, 0);
            ++readersIn;
            while (!releaseReaders) std::this_thread::yield();
            log.Add(std::string(name) + " out");
        });
    }
    ASSERT_TRUE(Eventually([&] { return readersIn == 2; }));
    for (const char* name : {"W1", "W2"}) {
        threads.emplace_back([&, name] {
            CAutoRWMutex guard(&lock, 1);
            log.Add(std::string(name) + " in");
            log.Add(std::string(name) + " out");
        });
        if (std::string(name) == "W1") {
            // Acquiring: the writer bit and the waiting bit over two readers.
            ASSERT_TRUE(Eventually([&] { return lock.State() == 0xC0000002u; }));
        } else {
            ASSERT_TRUE(Eventually([&] { return lock.Writers() == 2; }));
        }
    }
    threads.emplace_back([&] {
        CAutoRWMutex guard(&lock, 0);
        log.Add("R3 in");
    });
    releaseReaders = true;
    for (auto& t : threads) t.join();

    // Both readers leave, then one writer after the other (either may go first), then the late
    // reader.
    const std::vector<std::string> events = log.Events();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].substr(2), " out");
    EXPECT_EQ(events[1].substr(2), " out");
    const std::string first = events[2].substr(0, 2), second = first == "W1" ? "W2" : "W1";
    EXPECT_EQ(events[2], first + " in");
    EXPECT_EQ(events[3], first + " out");
    EXPECT_EQ(events[4], second + " in");
    EXPECT_EQ(events[5], second + " out");
    EXPECT_EQ(events[6], "R3 in");
    EXPECT_EQ(lock.State(), 0u);
    EXPECT_EQ(lock.Writers(), 0);
}

// Many readers and writers at once. Exclusion holds throughout, and every reader that arrived
// while a writer held or was acquiring the lock entered only after some writer left later.
TEST(CRWLockObjectTest, StressOrderingLog) {
    constexpr int kReaders = 6, kWriters = 3, kWriterRounds = 400;
    PeekRWLock lock;
    std::mutex logMutex;  // orders the log records below
    int64_t clock = 0;
    int64_t lastWriterOut = -1;
    int unlocking = 0;  // writers between their "out" record and the end of WriteUnlock
    std::atomic<int> readersInside{0}, writersInside{0};
    std::atomic<int> violations{0}, lateReaders{0}, done{0}, writersDone{0}, reads{0};
    int64_t shared[4] = {};  // written by writers, read by readers: TSan sees any overlap

    auto reader = [&] {
        // Readers keep coming for as long as the writers work.
        while (writersDone < kWriters) {
            int64_t arrival;
            bool writerPending;
            {
                std::lock_guard<std::mutex> g(logMutex);
                arrival = ++clock;
                writerPending = (lock.State() & CRWLockObject::WRITER_BIT) && unlocking == 0;
            }
            lock.ReadLock();
            ++readersInside;
            if (writersInside != 0) ++violations;
            if (shared[0] != shared[3]) ++violations;
            for (int y = 0; y < 3; ++y) std::this_thread::yield();  // writers arrive while readers are inside
            {
                std::lock_guard<std::mutex> g(logMutex);
                ++clock;
                if (writerPending) {
                    ++lateReaders;
                    if (lastWriterOut < arrival) ++violations;
                }
            }
            --readersInside;
            lock.ReadUnlock();
            ++reads;
        }
        ++done;
    };
    auto writer = [&] {
        int seen = 0;
        for (int i = 0; i < kWriterRounds; ++i) {
            // Let some readers in between two writes, so that writers keep arriving while
            // readers are inside and readers keep arriving while a writer waits.
            while (reads == seen) std::this_thread::yield();
            seen = reads;
            lock.WriteLock();
            if (++writersInside != 1 || readersInside != 0) ++violations;
            for (int64_t& v : shared) {
                ++v;
                std::this_thread::yield();  // a wider window for readers to arrive behind the writer
            }
            --writersInside;
            {
                std::lock_guard<std::mutex> g(logMutex);
                lastWriterOut = ++clock;
                ++unlocking;
            }
            lock.WriteUnlock();
            {
                std::lock_guard<std::mutex> g(logMutex);
                --unlocking;
            }
        }
        ++writersDone;
        ++done;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kReaders; ++i) threads.emplace_back(reader);
    for (int i = 0; i < kWriters; ++i) threads.emplace_back(writer);
    if (!Eventually([&] { return done == kReaders + kWriters; }, 120000)) {
        ADD_FAILURE() << "readers and writers did not finish: state " << std::hex << lock.State();
        std::abort();  // threads stuck in the lock cannot be joined
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(violations, 0);
    EXPECT_EQ(shared[0], kWriters * kWriterRounds);
    EXPECT_EQ(lock.State(), 0u);
    EXPECT_EQ(lock.Writers(), 0);
    // The ordering claim was exercised, not vacuous.
    EXPECT_GT(lateReaders, 0);
}

TEST(CRWLockObjectTest, GuardsOverNothingLockNothing) {
    {
        CAutoRWMutex readNull(nullptr, 0);
        CAutoRWMutex writeNull(nullptr, 1);
        CAutoMutex mutexNull(nullptr);
        CAutoSection sectionNull(nullptr);
    }
    CRITICAL_SECTION* none = nullptr;
    LeaveSectionIfHeld(&none);
    LeaveSectionIfHeld(nullptr);
    DeleteSection(nullptr);
}

// CLockObject is recursive; CAutoSection leaves its section on every path.
TEST(CRWLockObjectTest, LockObjectIsRecursiveAndGuardsRelease) {
    CLockObject lock;
    ASSERT_NE(lock.Section(), nullptr);
    {
        CAutoMutex outer(&lock);
        CAutoMutex inner(&lock);
    }
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    auto early = [&](bool leaveEarly) {
        CAutoSection guard(&section);
        if (leaveEarly) return 1;
        return 2;
    };
    early(true);
    early(false);
    // Another thread can take both: nothing was left held.
    std::thread other([&] {
        EXPECT_TRUE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);
        EXPECT_TRUE(TryEnterCriticalSection(lock.Section()));
        LeaveCriticalSection(lock.Section());
    });
    other.join();
    DeleteSection(&section);
}

}  // namespace
