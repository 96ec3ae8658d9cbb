// Conversion tasks over the converter double: ids, per-task callbacks, progress relay without a
// held lock, and the converter's result codes.
#include "ModuleTree.h"
#include "ModulesDoubles.h"
#include "modules/ConvertTaskMap.h"

#include <chrono>
#include <dlfcn.h>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace VMSCLIENT;

namespace {

struct Progress {
    int id, progress, status;
};

// Records the progress one callback receives.
struct Recorder {
    // Guards seen: the callback appends to it while the test's thread waits in WaitFor.
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Progress> seen;
    CConvertTaskMap* stopFrom = nullptr;  // stop the task from its first callback

    static void Callback(int id, int progress, int status, void* user) {
        auto* r = static_cast<Recorder*>(user);
        // Stop is called before the lock is taken and from inside the task's own callback, so a
        // Stop that waited for this callback to return would hang here. Clearing the pointer
        // limits this to the first report.
        if (r->stopFrom) {
            r->stopFrom->Stop(id);
            r->stopFrom = nullptr;
        }
        std::lock_guard<std::mutex> g(r->lock);
        r->seen.push_back({id, progress, status});
        r->cv.notify_all();
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> g(lock);
        // Reports that arrived before the call count too, because the predicate is checked before
        // the first wait. After ten seconds without n reports the result is false.
        return cv.wait_for(g, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
};

struct ConvertFixture : ::testing::Test {
    ModuleTree tree;
    CConvertTaskMap tasks;
    int targets = 0;
    void SetUp() override {
        tree.Put(MODTEST_CONVERTER, "convert_sdk/libRecaster.so");
        ASSERT_EQ(tasks.LoadConverterLibrary(tree.Folder()), 0);
        ASSERT_TRUE(tasks.IsLoaded());
    }
    void TearDown() override {
        // A test may have called ClearAll itself, so this call also has to work on an empty map
        // with the converter already released.
        tasks.ClearAll();
        EXPECT_TRUE(WaitNoLiveTasks());
    }
    // Each task has a target of its own: a target another running conversion writes is refused.
    int Start(const char* spec, ConvertProgressCallback cb = nullptr, void* user = nullptr,
              int* id = nullptr) {
        // The counter rises before use, so the first target is out1.avi. The string is local, and
        // info only points into it for the length of the Start call.
        const std::string target = "out" + std::to_string(++targets) + ".avi";
        const ZVFV_CONVERT_PARAM info{spec, target.c_str(), nullptr};
        int local = 0;
        return tasks.Start(&info, id ? id : &local, cb, user);
    }
    // The converter's threads finish after their last callback returns.
    bool WaitNoLiveTasks() {
        // RTLD_NOLOAD finds the converter only if it is still mapped, so the wait fails if nothing
        // holds the library any more, even after ClearAll.
        void* m = dlopen((tree.Folder() + "convert_sdk/libRecaster.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!m) return false;
        auto live = reinterpret_cast<ConverterDouble_LiveTasksFn>(Sym(m, "ConverterDouble_LiveTasks"));
        for (int i = 0; i < 1000 && live() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Read again after the loop, which gives up after about 1000 waits of 5 ms, so that a
        // timeout returns false.
        const bool none = live() == 0;
        dlclose(m);
        return none;
    }
};

}  // namespace

TEST_F(ConvertFixture, IdsRunTo1001ThenWrapSkippingRunningTasks) {
    int id = 0;
    for (int expected = 1; expected <= CConvertTaskMap::kMaxTaskId; ++expected) {
        ASSERT_EQ(Start("steps=0", nullptr, nullptr, &id), 0);
        ASSERT_EQ(id, expected);
        // Task 1 is left running, so its id is taken when the counter wraps.
        if (id != 1) {
            ASSERT_EQ(tasks.Stop(id), 0);
        }
    }
    // 1 is still running: the wrapped counter passes over it.
    EXPECT_EQ(Start("steps=0", nullptr, nullptr, &id), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(tasks.TaskCount(), 2u);
}

TEST_F(ConvertFixture, EachTaskReportsToItsOwnCallback) {
    Recorder a, b;
    int idA = 0, idB = 0;
    ASSERT_EQ(Start("steps=4", Recorder::Callback, &a, &idA), 0);
    ASSERT_EQ(Start("steps=2;error=-3", Recorder::Callback, &b, &idB), 0);
    ASSERT_TRUE(a.WaitFor(4));
    ASSERT_TRUE(b.WaitFor(2));
    ASSERT_EQ(a.seen.size(), 4u);
    for (size_t i = 0; i < a.seen.size(); ++i) {
        EXPECT_EQ(a.seen[i].id, idA);
        // Four steps report 25, 50, 75 and 100: for i = 2, (2 + 1) * 25 = 75.
        EXPECT_EQ(a.seen[i].progress, static_cast<int>((i + 1) * 25));
        EXPECT_EQ(a.seen[i].status, 0);
    }
    ASSERT_EQ(b.seen.size(), 2u);
    for (const Progress& p : b.seen) {
        EXPECT_EQ(p.id, idB);
        EXPECT_EQ(p.progress, -1);  // a negative status hides the percentage
        EXPECT_EQ(p.status, -3);
    }
}

TEST_F(ConvertFixture, TaskStopsItselfFromItsProgressCallback) {
    Recorder r;
    r.stopFrom = &tasks;
    int id = 0;
    ASSERT_EQ(Start("steps=50", Recorder::Callback, &r, &id), 0);
    ASSERT_TRUE(r.WaitFor(1));
    EXPECT_TRUE(WaitNoLiveTasks());
    // The single entry is the report that called Stop, stored after Stop returned; the other 49
    // steps never arrive.
    EXPECT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(tasks.TaskCount(), 0u);
    EXPECT_EQ(tasks.Stop(id), 0);  // already gone
}

TEST_F(ConvertFixture, ConverterResultsAndStopArguments) {
    struct {
        const char* spec;
        int code;
    } cases[] = {
        {"result=1", 1}, {"result=2", 10013}, {"result=3", 10069}, {"result=6", 10071}, {"result=9", 2}};
    // Some converter results are translated, such as 2 to 10013, while 1 passes unchanged. A
    // failed start leaves no task listed.
    for (const auto& c : cases) EXPECT_EQ(Start(c.spec), c.code) << c.spec;
    EXPECT_EQ(tasks.TaskCount(), 0u);
    const ZVFV_CONVERT_PARAM emptyTarget{"steps=0", "", nullptr};
    int id = 0;
    EXPECT_EQ(tasks.Start(&emptyTarget, &id, nullptr, nullptr), 10013);
    EXPECT_EQ(tasks.Stop(0), 10013);
    EXPECT_EQ(tasks.Stop(-4), 10013);
    // A positive id that no task has counts as already stopped, unlike zero or a negative id.
    EXPECT_EQ(tasks.Stop(555), 0);
}

TEST_F(ConvertFixture, ClearAllStopsRunningTasksAndUnloadsTheConverter) {
    Recorder r;
    ASSERT_EQ(Start("steps=1000", Recorder::Callback, &r), 0);
    ASSERT_EQ(Start("steps=0"), 0);
    // The first report proves the long task is under way before ClearAll ends it.
    ASSERT_TRUE(r.WaitFor(1));
    tasks.ClearAll();
    EXPECT_EQ(tasks.TaskCount(), 0u);
    EXPECT_FALSE(tasks.IsLoaded());
    EXPECT_TRUE(WaitNoLiveTasks());
    EXPECT_EQ(Start("steps=0"), 10001);
}
