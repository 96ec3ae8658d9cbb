// Window requests from host threads that ask the platform: the platform is asked on the host's
// thread, so the GUI thread keeps pumping and other threads' window exports are served while the
// platform is slow; a window closed or a library ended while the answer is out gets no stream and
// no notice.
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

constexpr int kPlatformBoundMs = 30000;
constexpr const char* kLiveNode = "1_1_1_1_101";

// The simulator answering the live URL request after ms with a relay of a clip (relay runs it);
// the simulator's port (0 on failure).
int StartSlowUrlSimulator(zvtest::ChildProcess& sim, zvtest::ChildProcess& relay, const std::string& data, int ms,
                          const std::string& record) {
    const std::string live = data + "/live.ts";
    const zvtest::ProcessResult made = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25",
         "-c:v", "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", live});
    if (made.exitCode != 0) return 0;
    if (!relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", live})) return 0;
    std::string line;
    if (!relay.ReadLine(line, zvtest::kPeerStartMs) || line.rfind("PORT ", 0) != 0) return 0;
    const std::string scenario = data + "/slow-url.json";
    const std::string delay = std::to_string(ms);
    zvtest::WriteFile(scenario, "{\"live_urls\": {\"#_#_#_#_#\": \"tcp://127.0.0.1:" + line.substr(5) +
                                    "\"}, \"commands\": {\"101\": {\"delay_ms\": [" + delay + ", " + delay + "]}}}");
    return sim.StartServer(
        {zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario, "--record", record});
}

bool UrlAsked(const std::string& record) {
    return zvtest::ReadFile(record).find("[\"CommandID\", 101]") != std::string::npos;
}

}  // namespace

// A host beside the platform simulator whose live URL answers come late, from a relay.
class MonideskPlatformRequests : public ::testing::Test {
protected:
    // The simulator answering after delayMs, then the host.
    void StartPlatform(int delayMs) {
        port = StartSlowUrlSimulator(sim, relay, tree.DataFolder(), delayMs, record);
        ASSERT_GT(port, 0);
        host = std::make_unique<InProcHost>(tree);
    }
    // The library started and logged in to the simulator.
    void LogIn() {
        ASSERT_EQ(host->Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
    }
    // A live window of 16 panes at 800 x 600; its id.
    void OpenLiveWindow(int* id) {
        *id = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host->Window(), 4, 16);
        ASSERT_GT(*id, 0);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_OnSize)(*id, 800, 600), 0);
        host->Pump();
    }

    DeskTree tree;
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim, relay;
    int port = 0;
    std::unique_ptr<InProcHost> host;
};

// The platform answers the live URL request after 6 s, longer than a handed-over call waits to be
// taken. Meanwhile each step of the GUI thread's pump stays short, and another host thread's split
// change is served with its normal answer; the request then plays with its usual notice.
TEST_F(MonideskPlatformRequests, ALiveRequestFromAHostThreadLeavesTheGuiThreadFree) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(StartPlatform(6000));
    InProcHost& host = *this->host;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    int id = 0;
    ASSERT_NO_FATAL_FAILURE(OpenLiveWindow(&id));

    std::atomic<int> answer{-1};
    std::thread caller([&] { answer = reqVideo(id, 1, kLiveNode, 1, 0, nullptr, nullptr, 0); });
    long long longestPump = 0;
    auto pumpUntil = [&](const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && MsSince(start) < kPlatformBoundMs) {
            const auto step = std::chrono::steady_clock::now();
            host.Pump();
            longestPump = std::max(longestPump, MsSince(step));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    std::atomic<int> splitAnswer{-1};
    std::thread other;
    {
        HostWatchdog watchdog("the slow live request", 2 * kPlatformBoundMs);
        EXPECT_TRUE(pumpUntil([&] { return UrlAsked(record); })) << "the URL request";
        // The request is out: another host thread changes the window.
        other = std::thread([&] { splitAnswer = split(id, 9); });
        EXPECT_TRUE(pumpUntil([&] { return splitAnswer.load() != -1; }));
        EXPECT_EQ(answer.load(), -1) << "the platform answered before the split was asked";
        EXPECT_TRUE(pumpUntil([&] { return answer.load() != -1; }));
        other.join();
        caller.join();
    }
    EXPECT_EQ(splitAnswer.load(), 0);
    EXPECT_EQ(answer.load(), 0);
    // Half the platform's delay: the step that opens the pane's stream (the stream library probes
    // the relay on the GUI thread) took 1.2 s under the address sanitizer.
    EXPECT_LT(longestPump, 3000) << "a pump step waited for the platform";
    EXPECT_TRUE(host.WaitNotice("ReqVideo", kPlatformBoundMs)) << host.Actions();
    EXPECT_NE(host.Notices().back().json.find(kLiveNode), std::string::npos);

    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

// The window is destroyed (and maybe a new one opened under its id), or the library ended, while
// the platform's answer is out: the request answers that the window or the library is gone, no
// stream is left and no "ReqVideo" notice comes.
TEST_F(MonideskPlatformRequests, AWindowOrLibraryGoneWhileTheAnswerIsOutGetsNoStreamAndNoNotice) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(StartPlatform(2000));
    InProcHost& host = *this->host;
    auto open = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto size = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto destroy = DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    struct Row {
        const char* name;
        std::function<int(int id)> end;
        int answer;
        bool newWindow = false;  // left open under the id by end
    } rows[] = {
        {"window destroyed", [&](int id) { return destroy(id); }, MD_WND_NOT_FOUND},
        {"window destroyed, a new one under its id",
         [&](int id) {
             const int rc = destroy(id);
             const int again = open(host.Window(), 4, 16);
             if (again != id) return again;
             return rc != 0 ? rc : size(again, 800, 600);
         },
         MD_WND_NOT_FOUND, true},
        {"library ended", [&](int) { return uninit(); }, MD_NOT_INITIALISED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::WriteFile(record, "");
        ASSERT_NO_FATAL_FAILURE(LogIn());
        const int baseline = InProcHost::LibraryWindows();
        int id = 0;
        ASSERT_NO_FATAL_FAILURE(OpenLiveWindow(&id));
        std::atomic<int> answer{-1};
        std::thread caller([&] { answer = reqVideo(id, 1, kLiveNode, 1, 0, nullptr, nullptr, 0); });
        {
            HostWatchdog watchdog(row.name, 2 * kPlatformBoundMs);
            EXPECT_TRUE(host.PumpUntil([&] { return UrlAsked(record); }, kPlatformBoundMs)) << "the URL request";
            EXPECT_EQ(answer.load(), -1) << "the platform answered before the window went";
            const int before = host.Count("ReqVideo");
            const int frames = host.Count("FirstImageFrame");
            EXPECT_EQ(row.end(id), 0);
            EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kPlatformBoundMs));
            caller.join();
            host.PumpFor(200);
            EXPECT_EQ(host.Count("ReqVideo"), before) << host.Actions();
            EXPECT_EQ(host.Count("FirstImageFrame"), frames) << host.Actions();
        }
        EXPECT_EQ(answer.load(), row.answer);
        if (row.newWindow) EXPECT_EQ(destroy(id), 0);
        EXPECT_TRUE(host.PumpUntil([&] { return InProcHost::LibraryWindows() <= baseline; }, kPlatformBoundMs))
            << InProcHost::LibraryWindows() << " windows, " << baseline << " before the window";
        uninit();
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// The GUI thread changes the pane after a host thread's request for it went to the platform: it
// plays another node there, or closes the pane. The later change stands; the earlier request gives
// way without a notice and without touching the pane.
TEST_F(MonideskPlatformRequests, AGuiChangeOfThePaneWhileTheAnswerIsOutStands) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    constexpr const char* kOtherNode = "1_1_1_1_102";
    ASSERT_NO_FATAL_FAILURE(StartPlatform(2000));
    InProcHost& host = *this->host;
    auto close = DESK_EXPORT(tree, ZV_Live_CloseVideo);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    struct Row {
        const char* name;
        bool otherShownFirst;
        std::function<int(int id)> change;
        const char* shownAfter;  // null: the pane is empty
    } rows[] = {
        {"another node played", false, [&](int id) { return reqVideo(id, 1, kOtherNode, 1, 0, nullptr, nullptr, 0); },
         kOtherNode},
        {"pane closed", true, [&](int id) { return close(id, 1); }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        int id = 0;
        ASSERT_NO_FATAL_FAILURE(OpenLiveWindow(&id));
        if (row.otherShownFirst) ASSERT_EQ(reqVideo(id, 1, kOtherNode, 1, 0, nullptr, nullptr, 0), 0);
        zvtest::WriteFile(record, "");
        const int before = host.Count("ReqVideo");
        std::atomic<int> answer{-1};
        std::thread caller([&] { answer = reqVideo(id, 1, kLiveNode, 1, 0, nullptr, nullptr, 0); });
        {
            HostWatchdog watchdog(row.name, 2 * kPlatformBoundMs);
            EXPECT_TRUE(host.PumpUntil([&] { return UrlAsked(record); }, kPlatformBoundMs)) << "the URL request";
            EXPECT_EQ(answer.load(), -1) << "the platform answered before the pane changed";
            EXPECT_EQ(row.change(id), 0);
            EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kPlatformBoundMs));
            caller.join();
            host.PumpFor(200);
        }
        EXPECT_EQ(answer.load(), MD_PANE_TAKEN);
        // Only the GUI thread's own request, if any, was noticed; the pane's last word is its change.
        EXPECT_EQ(host.Count("ReqVideo"), before + (row.shownAfter ? 1 : 0)) << host.Actions();
        std::string last;
        for (const HostNotice& n : host.Notices())
            if (n.action == "ReqVideo" || n.action == "StopVideo") last = n.json;
        EXPECT_EQ(last.find(kLiveNode), std::string::npos) << last;
        if (row.shownAfter) EXPECT_NE(last.find(row.shownAfter), std::string::npos) << last;
        EXPECT_EQ(uninit(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}
