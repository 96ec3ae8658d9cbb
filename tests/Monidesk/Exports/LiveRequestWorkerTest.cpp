// Live requests the library makes by itself on the GUI thread (a tour's step) while the platform is
// slow to answer the stream's address: the host's pump stays short and another thread's window
// export is answered at once; a window or library that goes meanwhile opens nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "zv_test_support.h"

namespace {

constexpr int kBoundMs = 30000;
constexpr int kPlatformDelayMs = 6000;
constexpr const char* kNode = "1_1_1_1_101";

// The simulator answering every live address request after delayMs with a relay of a clip.
int StartSlowAddressPlatform(zvtest::ChildProcess& sim, zvtest::ChildProcess& relay, const std::string& data,
                             const std::string& record) {
    const std::string clip = data + "/live.ts";
    const zvtest::ProcessResult made = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25",
         "-c:v", "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
    if (made.exitCode != 0) return 0;
    if (!relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", clip})) return 0;
    std::string line;
    if (!relay.ReadLine(line, zvtest::kPeerStartMs) || line.rfind("PORT ", 0) != 0) return 0;
    const std::string scenario = data + "/slow-address.json";
    const std::string delay = std::to_string(kPlatformDelayMs);
    zvtest::WriteFile(scenario, "{\"live_urls\": {\"#_#_#_#_#\": \"tcp://127.0.0.1:" + line.substr(5) +
                                    "\"}, \"commands\": {\"101\": {\"delay_ms\": [" + delay + ", " + delay +
                                    "]}}}");
    return sim.StartServer(
        {zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario, "--record", record});
}

// How many live address requests the platform received.
int AddressRequests(const std::string& record) {
    const std::string text = zvtest::ReadFile(record);
    int n = 0;
    for (size_t at = text.find("[\"CommandID\", 101]"); at != std::string::npos;
         at = text.find("[\"CommandID\", 101]", at + 1))
        ++n;
    return n;
}

// A one-pane tour of the node, one second a step.
std::string TourPlan() {
    return std::string(R"({"nDispSplit":4,"nDispWndArray":[1],"szNodeIDArray":[")") + kNode +
           R"("],"pollingInterval":1})";
}

class MonideskLibraryRequests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        port = StartSlowAddressPlatform(sim, relay, tree.DataFolder(), record);
        ASSERT_GT(port, 0);
        host = std::make_unique<InProcHost>(tree);
        ASSERT_EQ(host->Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
        id = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host->Window(), 4, 16);
        ASSERT_GT(id, 0);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_OnSize)(id, 800, 600), 0);
        host->Pump();
    }
    // Pumps as the host does until done holds; each pass's length goes into longestPump.
    bool PumpUntil(const std::function<bool()>& done, int ms = kBoundMs) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && MsSince(start) < ms) {
            const auto step = std::chrono::steady_clock::now();
            host->Pump();
            longestPump = std::max(longestPump, MsSince(step));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // The node pane 1 shows ("" when empty).
    std::string PaneOneNode() {
        char* out = nullptr;
        DESK_EXPORT(tree, ZV_Live_GetDispWndInfo)(id, 1, &out);
        const std::string json = out ? out : "";
        free(out);
        const size_t key = json.find("\"szNodeID\"");
        if (key == std::string::npos) return "?";
        const size_t open = json.find('"', json.find(':', key));
        return json.substr(open + 1, json.find('"', open + 1) - open - 1);
    }

    DeskTree tree;
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim, relay;
    int port = 0;
    int id = 0;
    long long longestPump = 0;
    std::unique_ptr<InProcHost> host;
};

// A tour step asks the platform while the host pumps: no pass of the pump waits for the answer, and
// another thread's split change is served at once. The tour then shows its node after its notice.
TEST_F(MonideskLibraryRequests, ATourStepLeavesTheGuiThreadFree) {
    HostWatchdog watchdog("the slow tour step", 3 * kBoundMs);
    // Another host thread changes the split as soon as the platform has the request.
    std::atomic<bool> stop{false};
    std::atomic<long long> splitMs{-1};
    std::atomic<int> splitAnswer{-1};
    std::thread other([&] {
        while (!stop.load() && AddressRequests(record) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop.load()) return;
        const auto start = std::chrono::steady_clock::now();
        splitAnswer = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit)(id, 9);
        splitMs = MsSince(start);
    });
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic)(id, TourPlan().c_str()), 0);
    EXPECT_TRUE(PumpUntil([&] { return splitMs.load() >= 0; })) << "the address request and the split";
    stop = true;
    other.join();
    EXPECT_EQ(splitAnswer.load(), 0);
    EXPECT_LT(splitMs.load(), kPlatformDelayMs / 2) << "the split waited for the platform";
    EXPECT_TRUE(PumpUntil([&] { return PaneOneNode() == kNode; })) << host->Actions();
    // Half the platform's delay: opening the relay's stream still runs on the GUI thread.
    EXPECT_LT(longestPump, kPlatformDelayMs / 2) << "a pump pass waited for the platform";
    const std::string actions = host->Actions();
    EXPECT_NE(actions.find("PollingInfoCb"), std::string::npos) << actions;
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
}

// The window is destroyed, or the library ended, while a tour step's answer is out: nothing opens,
// and no notice comes.
TEST_F(MonideskLibraryRequests, ATourStepWhoseWindowOrLibraryWentOpensNothing) {
    const struct {
        const char* name;
        bool uninit;
    } rows[] = {{"window destroyed", false}, {"library ended", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!id) {
            ASSERT_EQ(host->Init(), 1);
            ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
            id = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host->Window(), 4, 16);
            ASSERT_GT(id, 0);
            ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_OnSize)(id, 800, 600), 0);
        }
        HostWatchdog watchdog(row.name, 3 * kBoundMs);
        const int asked = AddressRequests(record);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic)(id, TourPlan().c_str()), 0);
        EXPECT_TRUE(PumpUntil([&] { return AddressRequests(record) > asked; })) << "the address request";
        const int notices = static_cast<int>(host->Notices().size());
        const auto start = std::chrono::steady_clock::now();
        const int ended =
            row.uninit ? DESK_EXPORT(tree, ZV_UnInit)() : DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd)(id);
        EXPECT_EQ(ended, 0);
        // The ending waits at most for the platform's answer that is out.
        EXPECT_LT(MsSince(start), kBoundMs);
        PumpUntil([] { return false; }, kPlatformDelayMs + 1000);
        const std::vector<HostNotice> after = host->Notices();
        for (size_t i = static_cast<size_t>(notices); i < after.size(); ++i)
            EXPECT_TRUE(after[i].action == "StopVideo" || after[i].action == "PollingInfoCb")
                << after[i].json;
        EXPECT_EQ(host->Count("ReqVideo"), 0);
        EXPECT_EQ(host->Count("FirstImageFrame"), 0) << host->Actions();
        if (!row.uninit) {
            EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        }
        ExpectLibraryGone(*host, kBoundMs);
        id = 0;
    }
}

}  // namespace
