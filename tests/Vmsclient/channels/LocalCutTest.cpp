// The local part's pool of cut tasks: tasks handed out and taken back, sources in use refused.
#include "RecordsTestSupport.h"
#include "channels/LocalPart.h"
#include "records/RecordingRegistry.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using VMSCLIENT::CLocalPart;

// Ten key frames, one a second, each followed by two other frames.
std::string Recording() {
    std::vector<rectest::SynthFrame> frames;
    // Times run from 1000 to 1009 and each second starts with its own key frame, so a cut asked
    // from 1002 can begin exactly there.
    for (uint32_t s = 0; s < 10; ++s) {
        frames.push_back({1, true, 1000 + s, std::string(300, char('a' + s))});
        frames.push_back({1, false, 1000 + s, std::string(100, 'p')});
        frames.push_back({1, false, 1000 + s, std::string(100, 'q')});
    }
    return rectest::BuildQrf(frames, true);
}

// GoogleTest builds a new fixture for each test, so no handle or busy source carries over from one
// test to the next.
class LocalCut : public ::testing::Test {
protected:
    void SetUp() override {
        rectest::OpenTestLog();
        for (const char* name : {"a.qrf", "b.qrf", "c.qrf"}) zvtest::WriteFile(m_dir.File(name), Recording());
    }
    std::string File(const char* name) const { return m_dir.File(name); }
    // Waits until the task has copied its span (progress 100), with a bound.
    bool Copied(int handle) {
        // At most 2000 polls with 5 ms sleeps, about 10 s, so a stuck copy fails the test instead
        // of hanging it. An unknown handle gives false at once.
        for (int i = 0; i < 2000; ++i) {
            const std::shared_ptr<CRecordFileCutter> t = m_part.FindCutTask(handle);
            if (!t) return false;
            if (t->GetPos() == 100) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Declared before m_part and so destroyed after it: the folder outlives the part whose tasks
    // use its files.
    zvtest::TempDir m_dir;
    CLocalPart m_part;
};

TEST_F(LocalCut, AStoppedTaskIsHandedOutAgainWithANewHandle) {
    int h[3] = {};
    const char* sources[3] = {"a.qrf", "b.qrf", "c.qrf"};
    for (int i = 0; i < 3; ++i) {
        const std::string target = File(("cut" + std::to_string(i) + ".qrf").c_str());
        ASSERT_EQ(m_part.StartCutLocalRecord(target.c_str(), File(sources[i]).c_str(), 1002, 1005, &h[i]), 0);
    }
    EXPECT_NE(h[0], h[1]);
    // Holding this pointer keeps the task object alive after its stop, so the equality check below
    // can't be met by a new object at a reused address.
    const std::shared_ptr<CRecordFileCutter> second = m_part.FindCutTask(h[1]);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Copied(h[1]));
    EXPECT_EQ(m_part.StopCutTask(h[1]), 0);
    EXPECT_EQ(m_part.FindCutTask(h[1]), nullptr);
    // The handle is spent after one stop: a second stop gets 15 (no such task), while handle 0
    // gets 39 (bad argument).
    EXPECT_EQ(m_part.StopCutTask(h[1]), 15);
    EXPECT_EQ(m_part.StopCutTask(0), 39);
    int again = 0;
    ASSERT_EQ(m_part.StartCutLocalRecord(File("cut3.qrf").c_str(), File("b.qrf").c_str(), 1002, 1005, &again),
              0);
    EXPECT_EQ(m_part.FindCutTask(again), second) << "the stopped task";
    EXPECT_NE(again, h[1]);
    // h[1] is left out because its task now answers to the new handle.
    for (int handle : {h[0], h[2], again}) {
        ASSERT_TRUE(Copied(handle));
        EXPECT_EQ(m_part.StopCutTask(handle), 0);
    }
    const rectest::QrfSummary cut = rectest::ParseQrf(File("cut3.qrf"));
    ASSERT_TRUE(cut.ok) << cut.error;
    ASSERT_TRUE(cut.hasIndex);
    ASSERT_FALSE(cut.index.empty());
    EXPECT_EQ(cut.index.front().first, 1002u);
}

TEST_F(LocalCut, ASourceBeingRecordedIsRefused) {
    FILE* recording = fopen(File("a.qrf").c_str(), "rb");
    ASSERT_NE(recording, nullptr);
    RegisterRecordingFile(recording);
    int h = 0;
    EXPECT_EQ(m_part.StartCutLocalRecord(File("x.qrf").c_str(), File("a.qrf").c_str(), 1002, 1005, &h),
              10076);
    // Unregistered while the FILE pointer is still open. The same cut then succeeds, which shows
    // that the registration alone caused the refusal.
    UnregisterRecordingFile(recording);
    fclose(recording);
    ASSERT_EQ(m_part.StartCutLocalRecord(File("x.qrf").c_str(), File("a.qrf").c_str(), 1002, 1005, &h), 0);
    ASSERT_TRUE(Copied(h));
    EXPECT_EQ(m_part.StopCutTask(h), 0);
}

// Two starts of one source at the same moment: the busy check and the taking of the source are
// one step, so exactly one of them cuts.
TEST_F(LocalCut, OfTwoSimultaneousCutsOfOneSourceOneIsRefused) {
    // One round could miss the overlap of the two calls, so the race is run 50 times.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        int results[2] = {-1, -1}, handles[2] = {0, 0};
        std::vector<std::thread> starts;
        for (int i = 0; i < 2; ++i) {
            starts.emplace_back([&, i] {
                const std::string target = File(("race" + std::to_string(i) + ".qrf").c_str());
                // Each thread counts itself in and spins until both have arrived, so the two
                // starts fall as close together as possible.
                ++ready;
                while (ready.load() < 2) {
                }
                results[i] = m_part.StartCutLocalRecord(target.c_str(), File("a.qrf").c_str(), 1002, 1005,
                                                        &handles[i]);
            });
        }
        for (auto& t : starts) t.join();
        // Together the two sums demand one 0 and one 10076; a start failing for another reason
        // breaks the second.
        EXPECT_EQ((results[0] == 0) + (results[1] == 0), 1) << results[0] << " " << results[1];
        EXPECT_EQ((results[0] == 10076) + (results[1] == 10076), 1);
        // The winner must be stopped, or its hold on a.qrf would make both starts of the next
        // round fail.
        for (int i = 0; i < 2; ++i) {
            if (results[i] == 0) {
                ASSERT_TRUE(Copied(handles[i]));
                EXPECT_EQ(m_part.StopCutTask(handles[i]), 0);
            }
        }
    }
}

TEST_F(LocalCut, ASourceInUseIsRefusedUntilItsTaskStops) {
    int h = 0, other = 0;
    ASSERT_EQ(m_part.StartCutLocalRecord(File("cut.qrf").c_str(), File("a.qrf").c_str(), 1002, 1005, &h), 0);
    // Names the same file through an extra "/./", which a plain comparison of path strings would
    // miss.
    const std::string sameFile = m_dir.path() + "/./a.qrf";
    struct Case {
        std::string target, source;
        int expected;
    };
    const std::vector<Case> cases{
        {File("x.qrf"), File("a.qrf"), 10076},  // the same source
        {File("x.qrf"), sameFile, 10076},       // the same source, spelt otherwise
        {File("a.qrf"), File("b.qrf"), 10076},  // a target that a task reads
        {"", File("b.qrf"), 39},
        {File("x.qrf"), "", 39},
    };
    // There is no wait for the copy first: the source counts as in use until StopCutTask, even if
    // progress has already reached 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " <- " + c.source);
        EXPECT_EQ(m_part.StartCutLocalRecord(c.target.c_str(), c.source.c_str(), 1002, 1005, &other),
                  c.expected);
    }
    ASSERT_TRUE(Copied(h));
    EXPECT_EQ(m_part.StopCutTask(h), 0);
    EXPECT_EQ(m_part.StartCutLocalRecord(File("x.qrf").c_str(), File("a.qrf").c_str(), 1002, 1005, &other),
              0);
    // A start that fails gives its task back.
    int failed = 0;
    // Both files are free here, so the refusal comes from the range, whose start 1005 lies after
    // its end 1002.
    EXPECT_EQ(m_part.StartCutLocalRecord(File("y.qrf").c_str(), File("b.qrf").c_str(), 1005, 1002, &failed),
              39);
    // The cut under other was started but never stopped, so its handle is still live until this
    // call ends it.
    m_part.CloseAllLocal();
    EXPECT_EQ(m_part.FindCutTask(other), nullptr);
}

}  // namespace
