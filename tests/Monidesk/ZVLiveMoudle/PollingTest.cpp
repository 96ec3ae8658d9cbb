// The polling worker against a recording container, on the manual clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>
#include <tuple>

#include "LiveTestSupport.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"
#include "ZVLiveMoudle/LiveMonitor/LivePollingMgt.h"
#include "zv_test_support.h"

namespace {

using ZV_Live_Moudle::CLivePollingMgt;
using ZV_Live_Moudle::SLivePollingCmd;

// Keeps the worker's commands as text: "split 4", "req 2 n5", "close 3".
class Recorder : public ZV_Live_Moudle::ILivePollingTarget {
public:
    void PostPollingCmd(SLivePollingCmd cmd) override {
        std::lock_guard<std::mutex> guard(lock);
        switch (cmd.kind) {
            case SLivePollingCmd::SPLIT:
                got.push_back("split " + std::to_string(cmd.value));
                break;
            case SLivePollingCmd::REQUEST:
                got.push_back("req " + std::to_string(cmd.value) + " " + cmd.nodeId);
                break;
            case SLivePollingCmd::CLOSE_IF_POLLING:
                got.push_back("close " + std::to_string(cmd.value));
                break;
            case SLivePollingCmd::NOTICE:
                // The container sends it on the GUI thread; here the worker's order is what counts.
                ZV_Live_Moudle::CLivePollingMgt::SendNotice(PollingOcxId(), cmd.value, cmd.count);
                return;
        }
        wake.notify_all();
    }
    std::string PollingOcxId() override { return "ocx-p"; }
    void PollingPlayingPanes(std::set<int>& out) override { out = playing; }

    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return got.size();
    }
    // Waits (bounded) until n commands arrived; then takes them.
    std::vector<std::string> Take(size_t n) {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait_for(guard, std::chrono::seconds(20), [&] { return got.size() >= n; });
        std::vector<std::string> out;
        out.swap(got);
        return out;
    }
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> got;
    std::set<int> playing;
};

class Polling : public ::testing::Test {
protected:
    void SetUp() override { ZVWin32_SetManualClock(TRUE, 1000000, nullptr); }
    void TearDown() override {
        worker.reset();
        ZVWin32_SetManualClock(FALSE, 0, nullptr);
    }
    static std::string Plan(int split, const std::string& windows, int ids, int interval) {
        std::string nodes;
        for (int i = 1; i <= ids; ++i) nodes += (i > 1 ? ",\"n" : "\"n") + std::to_string(i) + "\"";
        return R"({"nDispSplit":)" + std::to_string(split) + R"(,"nDispWndArray":[)" + windows +
               R"(],"szNodeIDArray":[)" + nodes + R"(],"pollingInterval":)" + std::to_string(interval) + "}";
    }
    Recorder target;
    livetest::HostTexts texts;
    std::unique_ptr<CLivePollingMgt> worker = std::make_unique<CLivePollingMgt>(&target);
};

TEST_F(Polling, NineIdsOverFourPanesCycleThreeGroups) {
    ASSERT_EQ(worker->SetPollingInfo(Plan(4, "1,2,3,4", 9, 5).c_str()), 0);
    EXPECT_EQ(target.Take(5),
              (std::vector<std::string>{"split 4", "req 1 n1", "req 2 n2", "req 3 n3", "req 4 n4"}));
    // Nothing more before the interval has passed.
    ZVWin32_AdvanceClock(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(target.Take(0).empty());
    auto next = [&](size_t n) {
        EXPECT_TRUE(livetest::AdvanceUntil(5000, [&] { return target.Count() >= n; }));
        return target.Take(n);
    };
    EXPECT_TRUE(livetest::AdvanceUntil(1, [&] { return target.Count() >= 4; }));
    EXPECT_EQ(target.Take(4), (std::vector<std::string>{"req 1 n5", "req 2 n6", "req 3 n7", "req 4 n8"}));
    EXPECT_EQ(next(1), (std::vector<std::string>{"req 1 n9"}));  // the short group: first pane only
    EXPECT_EQ(next(4), (std::vector<std::string>{"req 1 n1", "req 2 n2", "req 3 n3", "req 4 n4"}));
    worker->StopPolling();
    EXPECT_FALSE(worker->IsRunning());
    EXPECT_EQ(target.Take(4), (std::vector<std::string>{"close 1", "close 2", "close 3", "close 4"}));
    EXPECT_EQ(
        livetest::ParseTexts(texts.Take()),
        (std::vector<std::string>{
            "PollingInfoCb|-|-|-|nCurGroup=1|nGroupNum=3", "PollingInfoCb|-|-|-|nCurGroup=2|nGroupNum=3",
            "PollingInfoCb|-|-|-|nCurGroup=3|nGroupNum=3", "PollingInfoCb|-|-|-|nCurGroup=1|nGroupNum=3"}));
}

TEST_F(Polling, ANewPlanDuringAWaitTakesOverAtOnce) {
    ASSERT_EQ(worker->SetPollingInfo(Plan(4, "1,2", 4, 600).c_str()), 0);
    target.Take(3);
    ASSERT_EQ(worker->SetPollingInfo(Plan(1, "3", 1, 5).c_str()), 0);
    // The old worker closed its panes and the new one started without the clock moving.
    EXPECT_EQ(target.Take(4), (std::vector<std::string>{"close 1", "close 2", "split 1", "req 3 n1"}));
}

TEST_F(Polling, IncompletePlansAreRefusedAndLeaveNoWorker) {
    ASSERT_EQ(worker->SetPollingInfo(Plan(4, "1,2", 2, 5).c_str()), 0);
    target.Take(3);
    const char* bad[] = {
        "not json",
        "[1,2]",
        R"({"nDispSplit":4,"nDispWndArray":[1],"pollingInterval":5})",
        R"({"nDispSplit":4,"szNodeIDArray":["a"],"pollingInterval":5})",
        R"({"nDispWndArray":[1],"szNodeIDArray":["a"],"pollingInterval":5})",
        R"({"nDispSplit":4,"nDispWndArray":[1],"szNodeIDArray":["a"]})",
        R"({"nDispSplit":4,"nDispWndArray":[],"szNodeIDArray":["a"],"pollingInterval":5})",
        R"({"nDispSplit":4,"nDispWndArray":[1],"szNodeIDArray":[],"pollingInterval":5})",
        R"({"nDispSplit":4,"nDispWndArray":[1],"szNodeIDArray":["a"],"pollingInterval":0})",
        R"({"nDispSplit":4,"nDispWndArray":["1"],"szNodeIDArray":["a"],"pollingInterval":5})",
        R"({"nDispSplit":4,"nDispWndArray":[1],"szNodeIDArray":[7],"pollingInterval":5})",
        R"({"nDispSplit":"4","nDispWndArray":[1],"szNodeIDArray":["a"],"pollingInterval":5})",
    };
    for (const char* text : bad) {
        EXPECT_EQ(worker->SetPollingInfo(text), VMS_BAD_ARGUMENT) << text;
        EXPECT_FALSE(worker->IsRunning()) << text;
    }
    EXPECT_EQ(worker->SetPollingInfo(nullptr), VMS_BAD_ARGUMENT);
    // The first refusal stopped the running plan, which closed its panes; nothing ran since.
    EXPECT_EQ(target.Take(2), (std::vector<std::string>{"close 1", "close 2"}));
    // A restart has no plan left to run.
    ASSERT_EQ(worker->RestartPolling(), 0);
    ZVWin32_AdvanceClock(60000);
    worker->StopPolling();
    EXPECT_TRUE(target.Take(0).empty());
}

TEST_F(Polling, AnUnknownSchemeWaitsForTheStopWithoutSpinning) {
    target.playing = {2, 5};
    ASSERT_EQ(worker->StartPolling(77), 0);
    ZVWin32_AdvanceClock(3600 * 1000);
    EXPECT_TRUE(worker->IsRunning());
    worker->StopPolling();
    EXPECT_TRUE(target.Take(0).empty());
    EXPECT_EQ(worker->GetTourId(), 77);
}

// A scheme saved by the tour editor's data manager: its channels in group order, the placed ones
// (by pane) first, dealt over the playing panes and rotated every interval.
TEST_F(Polling, ASchemeFromTheTourFilesRotatesItsChannelsThroughThePlayingPanes) {
    using namespace ZV_Live_Moudle;
    zvtest::TempDir dir;
    CCircleGroupDataMgt::SetFolderForTest(dir.path());
    CCircleGroupDataMgt data(false);
    auto group = [](int id, std::vector<std::string> ids) {
        auto g = std::make_shared<SCircleGroup>();
        g->GroupID = id;
        g->GroupName = "g" + std::to_string(id);
        g->ChannelCount = static_cast<int>(ids.size());
        g->ChannelIDs = std::move(ids);
        return g;
    };
    ASSERT_EQ(data.SaveGroupData({{1, group(1, {"a", "b", "c"})}, {2, group(2, {"d"})}}), CIRCLE_SAVE_OK);
    auto scheme = std::make_shared<SCircleSchema>();
    scheme->SchemaID = 5;
    scheme->SchemaName = "s";
    scheme->TimeInterval = 10;
    scheme->SplitName = "4";
    for (auto [id, disp, ids] : {std::tuple<int, int, std::vector<std::string>>{1, -1, {"a", "b", "c"}},
                                 {2, 2, {"d"}}}) {
        auto g = std::make_shared<SCircleSchemaGroup>();
        g->GroupID = id;
        g->GroupDisp = disp;
        for (const std::string& c : ids) g->Channels.push_back({c, -1});
        scheme->Groups.push_back(g);
    }
    scheme->GroupNum = 2;
    ASSERT_EQ(data.SaveSchemaData({{5, scheme}}), CIRCLE_SAVE_OK);

    target.playing = {1, 3};
    ASSERT_EQ(worker->StartPolling(5), 0);
    EXPECT_EQ(target.Take(2), (std::vector<std::string>{"req 1 d", "req 3 a"}));
    ASSERT_TRUE(livetest::AdvanceUntil(10000, [&] { return target.Count() >= 2; }));
    EXPECT_EQ(target.Take(2), (std::vector<std::string>{"req 1 b", "req 3 c"}));
    ASSERT_TRUE(livetest::AdvanceUntil(10000, [&] { return target.Count() >= 2; }));
    EXPECT_EQ(target.Take(2), (std::vector<std::string>{"req 1 d", "req 3 a"}));
    worker->StopPolling();
    EXPECT_EQ(target.Take(2), (std::vector<std::string>{"close 1", "close 3"}));
    CCircleGroupDataMgt::SetFolderForTest("");
}

TEST(PollingGroups, DealIdsInOrderOverThePanes) {
    const auto groups = CLivePollingMgt::BuildGroups({"a", "b", "c", "d", "e"}, {7, 3});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups.at(1), (std::vector<std::pair<std::string, int>>{{"a", 7}, {"b", 3}}));
    EXPECT_EQ(groups.at(3), (std::vector<std::pair<std::string, int>>{{"e", 7}}));
    EXPECT_TRUE(CLivePollingMgt::BuildGroups({"a"}, {}).empty());
}

}  // namespace
