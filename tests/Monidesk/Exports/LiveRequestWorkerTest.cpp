// Live requests the library makes on the GUI thread (a tour's step, an idle stream switch, a drop, a
// reconnect of a dropped stream) while the platform is slow to answer the stream's address: the host's
// pump stays short and another thread's window export is answered at once; a window, library or pane
// that goes meanwhile opens nothing.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "InProcHost.h"
#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"
#include "common_ui/WndMessages.h"
#include "zv_test_support.h"

namespace {

constexpr int kBoundMs = 30000;
constexpr int kPlatformDelayMs = 6000;
constexpr const char* kNode = "1_1_1_1_101";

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
        port = StartSlowLiveUrlSimulator(sim, relay, tree.DataFolder(), platformDelayMs, record, &relayPort,
                                         relayHoldMs);
        ASSERT_GT(port, 0);
        // Settings of our own in place of the build's: the panes switch to the main stream after one
        // idle second (and ten load samples, whatever the load).
        const std::string ini = tree.Folder() + "ZVClient.ini";
        std::filesystem::remove(ini);
        zvtest::WriteFile(ini,
                          "[AUTOSWITCH]\ncpu = 80\nmemory = 80\ncompute = 9\nswitchlimitime = 1\n\n"
                          "[VideoConfig]\nCaptureIntervalTime = 1000\n");
        host = std::make_unique<InProcHost>(tree);
        ASSERT_NO_FATAL_FAILURE(OpenLibrary());
    }
    // Started, logged in, with a live window of 16 panes at 800 x 600.
    void OpenLibrary() {
        ASSERT_EQ(host->Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
        id = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host->Window(), 4, 16);
        ASSERT_GT(id, 0);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_OnSize)(id, 800, 600), 0);
        host->Pump();
    }
    // Pumps as the host does until done holds; each pass's length goes into longestPump.
    bool PumpUntil(const std::function<bool()>& done, int ms = kBoundMs) {
        return host->PumpUntil(done, ms, longestPump);
    }
    // The node pane 1 shows ("" when empty).
    std::string PaneOneNode() { return PaneNode(1); }
    std::string PaneNode(int pane) {
        char* out = nullptr;
        DESK_EXPORT(tree, ZV_Live_GetDispWndInfo)(id, pane, &out);
        const std::string json = out ? out : "";
        free(out);
        const size_t key = json.find("\"szNodeID\"");
        if (key == std::string::npos) return "?";
        const size_t open = json.find('"', json.find(':', key));
        return json.substr(open + 1, json.find('"', open + 1) - open - 1);
    }

    int platformDelayMs = kPlatformDelayMs;
    int relayHoldMs = 0;
    DeskTree tree;
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim, relay;
    int port = 0;
    int relayPort = 0;
    int id = 0;
    long long longestPump = 0;
    std::unique_ptr<InProcHost> host;
};

// A tour step, an idle pane's switch from the sub to the main stream, or a node dropped on a pane asks
// the platform while the host pumps: no pass of the pump waits for the answer, and another thread's split
// change is served at once. The pane then shows the node again.
TEST_F(MonideskLibraryRequests, ATourStepStreamSwitchOrDropLeavesTheGuiThreadFree) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    const struct {
        const char* name;
        std::function<void()> start;  // what makes the library ask the platform by itself
        const char* notice;           // the notice that comes with it
        int startAsks;                // address requests that start makes before the library's own
    } rows[] = {
        {"tour step",
         [&] { EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic)(id, TourPlan().c_str()), 0); },
         "PollingInfoCb", 0},
        {"stream switch",
         [&] {
             // The sub stream, asked from a host thread (which waits for the platform itself).
             std::atomic<int> answer{-1};
             std::thread caller([&] { answer = reqVideo(id, 2, kNode, 1, 0, nullptr, nullptr, 0); });
             EXPECT_TRUE(host->PumpUntil([&] { return answer.load() != -1; }, kBoundMs));
             caller.join();
             EXPECT_EQ(answer.load(), 0);
         },
         "StopVideo", 1},
        // The host's drop of a tree node on pane 1, from its GUI thread.
        {"drop", [&] { EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_SetDragInfo)(id, kNode, 1, 1, 100, 100), 0); },
         "ReqVideo", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
        HostWatchdog watchdog(row.name, 4 * kBoundMs);
        longestPump = 0;
        const int asked = AddressRequests(record) + row.startAsks;
        const int notices = host->Count(row.notice);
        const auto began = std::chrono::steady_clock::now();
        row.start();
        // A call of the host's GUI thread is held like a pump pass (the host thread's own request of
        // the switch row waits for the platform by design).
        if (row.startAsks == 0) longestPump = MsSince(began);
        // Another host thread changes the split as soon as the platform has the library's request.
        std::atomic<bool> stop{false};
        std::atomic<long long> splitMs{-1};
        std::atomic<int> splitAnswer{-1};
        std::thread other([&] {
            while (!stop.load() && AddressRequests(record) == asked)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (stop.load()) return;
            const auto start = std::chrono::steady_clock::now();
            splitAnswer = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit)(id, 9);
            splitMs = MsSince(start);
        });
        EXPECT_TRUE(PumpUntil([&] { return splitMs.load() >= 0; })) << "the address request and the split";
        stop = true;
        other.join();
        EXPECT_EQ(splitAnswer.load(), 0);
        EXPECT_LT(splitMs.load(), kPlatformDelayMs / 2) << "the split waited for the platform";
        EXPECT_TRUE(PumpUntil([&] { return PaneOneNode() == kNode && host->Count(row.notice) > notices; }))
            << host->Actions();
        // Half the platform's delay: opening the relay's stream still runs on the GUI thread.
        EXPECT_LT(longestPump, kPlatformDelayMs / 2) << "a pump pass waited for the platform";
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        ExpectLibraryGone(*host, kBoundMs);
        id = 0;
    }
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
        if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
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

// The live window closed on the GUI thread (destroyed, or the library ended) while the platform holds
// the address request of a tour step or of a drop for 6 s: the close answers at once, another host
// thread's split change of a second window is served meanwhile, no pump pass waits for the answer,
// and the late answer opens no stream and reaches no window opened after the close.
TEST_F(MonideskLibraryRequests, ClosingTheWindowDoesNotWaitForItsRequestOut) {
    auto init = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto destroy = DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    const struct {
        const char* name;
        std::function<void()> ask;
    } asks[] = {
        {"tour step",
         [&] { EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic)(id, TourPlan().c_str()), 0); }},
        {"drop", [&] { EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_SetDragInfo)(id, kNode, 1, 1, 100, 100), 0); }},
    };
    for (const auto& ask : asks) {
        for (const bool endsLibrary : {false, true}) {
            SCOPED_TRACE(std::string(ask.name) + (endsLibrary ? ", library ended" : ", window destroyed"));
            if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
            HostWatchdog watchdog(ask.name, 4 * kBoundMs);
            const int second = init(host->Window(), 4, 16);
            ASSERT_GT(second, 0);
            const int asked = AddressRequests(record);
            ask.ask();
            ASSERT_TRUE(PumpUntil([&] { return AddressRequests(record) > asked; })) << "the address request";
            const auto askedAt = std::chrono::steady_clock::now();
            const int requests = host->Count("ReqVideo");
            const int frames = host->Count("FirstImageFrame");

            std::atomic<long long> splitMs{-1};
            std::thread other([&] {
                const auto start = std::chrono::steady_clock::now();
                DESK_EXPORT(tree, ZV_Live_ChangeDispSplit)(second, 9);
                splitMs = MsSince(start);
            });
            const auto began = std::chrono::steady_clock::now();
            EXPECT_EQ(endsLibrary ? uninit() : destroy(id), 0);
            // The close is a call of the host's GUI thread: it counts as a pump pass.
            longestPump = MsSince(began);
            // A window made after the close, where a stale handle could land.
            int next = 0;
            if (!endsLibrary) {
                next = init(host->Window(), 4, 16);
                EXPECT_GT(next, 0);
            }
            EXPECT_TRUE(PumpUntil([&] { return splitMs.load() >= 0; })) << "the split";
            other.join();
            EXPECT_LT(splitMs.load(), kPlatformDelayMs / 2) << "the split waited for the platform";
            EXPECT_LT(longestPump, kPlatformDelayMs / 2) << "the close waited for the platform";

            // Past the late answer.
            PumpUntil([&] { return MsSince(askedAt) > kPlatformDelayMs + 2000; }, kPlatformDelayMs + 4000);
            EXPECT_LT(longestPump, kPlatformDelayMs / 2) << "a pump pass waited for the platform";
            EXPECT_EQ(StreamsTo(relayPort), 0) << "the late answer opened a stream";
            EXPECT_EQ(host->Count("ReqVideo"), requests) << host->Actions();
            EXPECT_EQ(host->Count("FirstImageFrame"), frames) << host->Actions();
            if (next) {
                id = next;
                EXPECT_EQ(PaneOneNode(), "") << "the late answer reached the window made after the close";
            }
            if (!endsLibrary) EXPECT_EQ(uninit(), 0);
            ExpectLibraryGone(*host, kBoundMs);
            id = 0;
        }
    }
}

// Two nodes dropped on pane 1 one after the other while the platform is slow: the later drop is what the
// pane shows, whichever answer comes first, and the earlier one opens nothing on the way.
TEST_F(MonideskLibraryRequests, TheLaterOfTwoDropsOnAPaneStands) {
    constexpr const char* kSecond = "1_1_2_1_101";
    HostWatchdog watchdog("two drops", 3 * kBoundMs);
    auto drop = DESK_EXPORT(tree, ZV_Live_SetDragInfo);
    EXPECT_EQ(drop(id, kNode, 1, 1, 100, 100), 0);
    EXPECT_EQ(drop(id, kSecond, 1, 1, 100, 100), 0);
    EXPECT_TRUE(PumpUntil([&] { return PaneOneNode() == kSecond; }))
        << host->Actions();
    // Long enough for a late answer of the first drop to be applied, were it still wanted.
    PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(PaneOneNode(), kSecond) << host->Actions();
    // The stream that stands shows its first picture, however late a loaded machine decodes it.
    PumpUntil([&] { return host->Count("FirstImageFrame") >= host->Count("ReqVideo"); });
    EXPECT_EQ(host->Count("FirstImageFrame"), host->Count("ReqVideo")) << host->Actions();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// A pane whose stream dropped reconnects, and the platform holds the reconnect's address request: the
// host's close of the pane on its GUI thread answers at once, no pump pass waits for the platform, another
// thread's split change is served, and the late answer leaves the pane closed (the stream is back by then,
// so an open would succeed).
TEST_F(MonideskLibraryRequests, AReconnectingPaneClosesWithoutWaitingForThePlatform) {
    HostWatchdog watchdog("reconnect", 4 * kBoundMs);
    std::atomic<int> answer{-1};
    std::thread caller(
        [&] { answer = DESK_EXPORT(tree, ZV_Live_ReqVideo)(id, 1, kNode, 1, 0, nullptr, nullptr, 0); });
    EXPECT_TRUE(host->PumpUntil([&] { return answer.load() != -1; }, kBoundMs));
    caller.join();
    ASSERT_EQ(answer.load(), 0);
    ASSERT_TRUE(PumpUntil([&] { return host->Count("FirstImageFrame") > 0; })) << host->Actions();

    // The relay goes: the pane's stream drops and the pane asks the platform for the address again.
    const int asked = AddressRequests(record);
    relay.Stop();
    ASSERT_TRUE(PumpUntil([&] { return AddressRequests(record) > asked; })) << "the reconnect's request"
                                                                            << host->Actions();
    std::string line;
    ASSERT_TRUE(relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py",
                             tree.DataFolder() + "/live.ts", "--port", std::to_string(relayPort)}));
    ASSERT_TRUE(relay.ReadLine(line, zvtest::kPeerStartMs));
    ASSERT_EQ(line, "PORT " + std::to_string(relayPort));

    const int requests = host->Count("ReqVideo");
    const int frames = host->Count("FirstImageFrame");
    const int stops = host->Count("StopVideo");
    std::atomic<long long> splitMs{-1};
    std::atomic<int> splitAnswer{-1};
    std::thread other([&] {
        const auto start = std::chrono::steady_clock::now();
        splitAnswer = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit)(id, 9);
        splitMs = MsSince(start);
    });
    const auto began = std::chrono::steady_clock::now();
    const int closed = DESK_EXPORT(tree, ZV_Live_CloseVideo)(id, 1);
    // The close is a call of the host's GUI thread: it counts as a pump pass.
    longestPump = MsSince(began);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(PumpUntil([&] { return splitMs.load() >= 0; })) << "the split";
    other.join();
    EXPECT_EQ(splitAnswer.load(), 0);
    EXPECT_LT(splitMs.load(), kPlatformDelayMs / 2) << "the split waited for the platform";
    const int stopsAfter = host->Count("StopVideo");
    EXPECT_GT(stopsAfter, stops) << host->Actions();
    EXPECT_EQ(PaneOneNode(), "");

    // Past the platform's answer to the reconnect: nothing opens, and no further attempt is made.
    PumpUntil([] { return false; }, kPlatformDelayMs + 2000);
    EXPECT_LT(longestPump, kPlatformDelayMs / 2) << "a pump pass waited for the platform";
    EXPECT_EQ(PaneOneNode(), "");
    EXPECT_EQ(host->Count("ReqVideo"), requests);
    EXPECT_EQ(host->Count("StopVideo"), stopsAfter);
    EXPECT_EQ(host->Count("FirstImageFrame"), frames) << host->Actions();
    EXPECT_EQ(AddressRequests(record), asked + 1);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
}

// A tour's step still queued for the GUI thread when the host starts another tour belongs to the stopped
// tour: it opens nothing, though its answer comes while the new tour runs.
TEST_F(MonideskLibraryRequests, AStepOfAStoppedTourOpensNothingUnderTheNextTour) {
    HostWatchdog watchdog("stopped tour's step", 3 * kBoundMs);
    auto tour = DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic);
    const int asked = AddressRequests(record);
    ASSERT_EQ(tour(id, TourPlan().c_str()), 0);
    // The host's GUI thread is busy a while: the tour's first step waits in its queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string second = R"({"nDispSplit":4,"nDispWndArray":[2],"szNodeIDArray":["1_1_2_1_101"],)"
                               R"("pollingInterval":60})";
    ASSERT_EQ(tour(id, second.c_str()), 0);
    EXPECT_TRUE(PumpUntil([&] { return PaneNode(2) == "1_1_2_1_101"; })) << host->Actions();
    // Past any late answer of the first tour's step.
    PumpUntil([&] { return false; }, 1000);
    EXPECT_EQ(PaneOneNode(), "") << host->Actions();
    EXPECT_EQ(AddressRequests(record), asked + 1) << "the stopped tour's step asked the platform";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// A tour stopped (or replaced by another plan) on the GUI thread while its first steps still wait in the
// GUI thread's queue: once the stop has returned, the stopped tour neither changes the window's split nor
// tells the host of its groups. A split the host sets right after the stop stays.
TEST_F(MonideskLibraryRequests, AStoppedToursQueuedStepsChangeAndTellNothing) {
    HostWatchdog watchdog("stopped tour's queued steps", 3 * kBoundMs);
    auto tour = DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic);
    const std::string nine = R"({"nDispSplit":9,"nDispWndArray":[1,2],"pollingInterval":1,)"
                             R"("szNodeIDArray":["1_1_1_1_101","1_1_2_1_101","1_1_3_1_101","1_1_4_1_101"]})";
    const std::string other = R"({"nDispSplit":1,"nDispWndArray":[1],"szNodeIDArray":["1_1_4_1_101"],)"
                              R"("pollingInterval":60})";
    const auto split = [&] {
        char text[1024] = {0};
        EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_GetVideoScreenInfo)(id, text, sizeof text), 0);
        Json::Value root;
        std::istringstream in(text);
        in >> root;
        return root["data"]["nDispNum"].asInt();
    };
    for (const char* how : {"stop", "another plan"}) {
        SCOPED_TRACE(how);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_ChangeDispSplit)(id, 4), 0);
        host->Pump();
        ASSERT_EQ(tour(id, nine.c_str()), 0);
        // The host's GUI thread is busy: the tour's split and its first group's notice wait in its queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (std::string(how) == "stop") {
            ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0), 0);
            ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_ChangeDispSplit)(id, 1), 0);
        } else {
            ASSERT_EQ(tour(id, other.c_str()), 0);
        }
        const size_t from = host->Notices().size();
        PumpUntil([&] { return false; }, 1500);
        EXPECT_EQ(split(), 1);
        const std::vector<HostNotice> after = host->Notices();
        for (size_t i = from; i < after.size(); ++i)
            EXPECT_TRUE(after[i].action != "PollingInfoCb" || after[i].json.find("\"nGroupNum\":2") == std::string::npos)
                << "the stopped tour told the host of its groups: " << after[i].json;
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0), 0);
        PumpUntil([&] { return false; }, 300);
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// A tour stopped while its step's stream is still being asked of the platform: the tour's pane is
// cleared at once (not left "connecting" with nothing behind it), and the late answer opens nothing.
TEST_F(MonideskLibraryRequests, AToursPaneStillConnectingIsClearedByTheStop) {
    HostWatchdog watchdog("tour pane connecting at the stop", 3 * kBoundMs);
    // Two panes: the second pane's open waits behind the first one's on the window's worker.
    const std::string plan = std::string(R"({"nDispSplit":4,"nDispWndArray":[1,2],"szNodeIDArray":[")") + kNode +
                             R"(","1_1_2_1_101"],"pollingInterval":60})";
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic)(id, plan.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return PaneOneNode() == kNode && PaneNode(2) == "1_1_2_1_101"; })) << host->Actions();
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0), 0);
    PumpUntil([&] { return false; }, 500);
    EXPECT_EQ(PaneOneNode(), "") << host->Actions();
    EXPECT_EQ(PaneNode(2), "") << host->Actions();
    // Past the platform's answers to the steps.
    PumpUntil([&] { return false; }, 2 * kPlatformDelayMs + 1000);
    EXPECT_EQ(PaneOneNode(), "") << host->Actions();
    EXPECT_EQ(PaneNode(2), "") << host->Actions();
    EXPECT_EQ(StreamsTo(relayPort), 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// The host closes panes of a tour while their steps' streams are still asked of the platform: the close
// of a pane whose open waits behind another's on the window's worker, and of one whose open is under
// way, both clear the pane and answer 0, as their "StopVideo" notices say; a pane with nothing in it
// answers that it has no stream.
TEST_F(MonideskLibraryRequests, AHostsCloseOfAConnectingPaneAnswersThatItClosedIt) {
    HostWatchdog watchdog("host close of connecting panes", 3 * kBoundMs);
    const std::string plan = std::string(R"({"nDispSplit":4,"nDispWndArray":[1,2],"szNodeIDArray":[")") + kNode +
                             R"(","1_1_2_1_101"],"pollingInterval":60})";
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic)(id, plan.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return PaneOneNode() == kNode && PaneNode(2) == "1_1_2_1_101"; })) << host->Actions();
    auto close = DESK_EXPORT(tree, ZV_Live_CloseVideo);
    EXPECT_EQ(close(id, 2), 0) << "the pane whose open waits behind the first one's";
    EXPECT_EQ(close(id, 1), 0) << "the pane whose open is under way";
    EXPECT_EQ(close(id, 3), VMS_NO_CHANNEL) << "an empty pane";
    EXPECT_EQ(PaneOneNode(), "") << host->Actions();
    EXPECT_EQ(PaneNode(2), "") << host->Actions();
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0), 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// The host closes a pane whose live request (its own, from a thread of its own, or a node dropped on the
// pane) still waits for the device's address: the close cancels the request, and answers 0 as the close
// of a playing pane does; a second close has nothing left to close. The late answer opens nothing.
TEST_F(MonideskLibraryRequests, AHostsCloseOfAPaneWhoseRequestWaitsForTheAddressAnswersThatItClosedIt) {
    const struct {
        const char* name;
        bool drop;  // else the host's request from a thread of its own
    } rows[] = {{"host thread's request", false}, {"drop", true}};
    auto close = DESK_EXPORT(tree, ZV_Live_CloseVideo);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostWatchdog watchdog(row.name, 3 * kBoundMs);
        const int asked = AddressRequests(record);
        std::atomic<int> answer{-12345};
        std::thread caller;
        if (row.drop) {
            ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_SetDragInfo)(id, kNode, 1, 1, 100, 100), 0);
            answer = 0;
        } else {
            caller = std::thread(
                [&] { answer = DESK_EXPORT(tree, ZV_Live_ReqVideo)(id, 1, kNode, 1, 0, nullptr, nullptr, 0); });
        }
        const bool out = PumpUntil([&] { return AddressRequests(record) > asked; });
        const int stops = host->Count("StopVideo");
        EXPECT_EQ(close(id, 1), 0) << "the close cancelled the request";
        EXPECT_EQ(close(id, 1), VMS_NO_CHANNEL) << "nothing left to close";
        EXPECT_TRUE(PumpUntil([&] { return answer.load() != -12345; })) << "the host thread's request";
        if (caller.joinable()) caller.join();
        ASSERT_TRUE(out) << "the address request";
        if (!row.drop) EXPECT_EQ(answer.load(), MD_PANE_TAKEN) << "the close stands";
        // Past the platform's answer.
        PumpUntil([] { return false; }, kPlatformDelayMs + 1000);
        EXPECT_EQ(PaneOneNode(), "") << host->Actions();
        EXPECT_EQ(StreamsTo(relayPort), 0);
        EXPECT_GT(host->Count("StopVideo"), stops) << host->Actions();
    }
    EXPECT_EQ(close(id, 2), VMS_NO_CHANNEL) << "a pane with nothing asked for";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// Steps of a one-second tour pile up behind a slow platform; once the tour stops, a node dropped on another
// pane is asked for next, not behind every step left in the queue.
TEST_F(MonideskLibraryRequests, ADropAfterATourStopsDoesNotWaitBehindItsSteps) {
    HostWatchdog watchdog("tour backlog", 4 * kBoundMs);
    auto tour = DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic);
    const int asked = AddressRequests(record);
    ASSERT_EQ(tour(id, TourPlan().c_str()), 0);
    // Four steps posted while the first one's answer is out.
    PumpUntil([&] { return false; }, 4000);
    EXPECT_EQ(tour(id, "{}"), VMS_BAD_ARGUMENT);  // a refused plan stops the tour
    const int atStop = AddressRequests(record);
    EXPECT_LE(atStop, asked + 2);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_SetDragInfo)(id, "1_1_2_1_101", 1, 1, 500, 100), 0);
    EXPECT_TRUE(PumpUntil([&] { return PaneNode(2) == "1_1_2_1_101"; })) << host->Actions();
    // The step out at the stop, then the drop's own request: none for the steps still queued.
    EXPECT_LE(AddressRequests(record), atStop + 2);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// The platform answers at once, but the relay takes a new stream and holds its first bytes for 6 s.
class MonideskSlowRelay : public MonideskLibraryRequests {
protected:
    MonideskSlowRelay() {
        platformDelayMs = 0;
        relayHoldMs = kPlatformDelayMs;
    }
};

// A host thread's request, a drop or a tour step opens the relay's stream while the host pumps: no pump
// pass waits for the relay, another host thread's split change of a second window is answered at once,
// and once the relay answers the pane plays and the host hears of it as usual.
TEST_F(MonideskSlowRelay, OpeningASlowStreamLeavesTheGuiThreadFree) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    std::atomic<int> hostAnswer{-1};
    std::thread caller;
    const struct {
        const char* name;
        std::function<void()> start;
        const char* notice;
    } rows[] = {
        {"host thread request",
         [&] { caller = std::thread([&] { hostAnswer = reqVideo(id, 1, kNode, 1, 0, nullptr, nullptr, 0); }); },
         "ReqVideo"},
        {"drop", [&] { EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_SetDragInfo)(id, kNode, 1, 1, 100, 100), 0); },
         "ReqVideo"},
        {"tour step",
         [&] { EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic)(id, TourPlan().c_str()), 0); },
         "PollingInfoCb"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
        HostWatchdog watchdog(row.name, 4 * kBoundMs);
        const int second = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd)(host->Window(), 4, 16);
        ASSERT_GT(second, 0);
        hostAnswer = -1;
        longestPump = 0;
        const int streams = StreamsTo(relayPort);
        const int notices = host->Count(row.notice);
        const int frames = host->Count("FirstImageFrame");
        const auto began = std::chrono::steady_clock::now();
        row.start();
        longestPump = MsSince(began);
        // Another host thread changes the second window's split once the relay holds the stream.
        std::atomic<bool> stop{false};
        std::atomic<long long> splitMs{-1};
        std::atomic<int> splitAnswer{-1};
        std::thread other([&] {
            while (!stop.load() && StreamsTo(relayPort) == streams)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (stop.load()) return;
            const auto start = std::chrono::steady_clock::now();
            splitAnswer = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit)(second, 9);
            splitMs = MsSince(start);
        });
        EXPECT_TRUE(PumpUntil([&] { return splitMs.load() >= 0; })) << "the stream's open and the split";
        stop = true;
        other.join();
        EXPECT_EQ(splitAnswer.load(), 0);
        EXPECT_LT(splitMs.load(), relayHoldMs / 2) << "the split waited for the relay";
        EXPECT_TRUE(PumpUntil([&] {
            return PaneOneNode() == kNode && host->Count(row.notice) > notices &&
                   host->Count("FirstImageFrame") > frames;
        })) << host->Actions();
        EXPECT_LT(longestPump, relayHoldMs / 2) << "a pump pass waited for the relay";
        if (caller.joinable()) {
            EXPECT_TRUE(host->PumpUntil([&] { return hostAnswer.load() != -1; }, kBoundMs));
            caller.join();
            EXPECT_EQ(hostAnswer.load(), 0);
        }
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        ExpectLibraryGone(*host, kBoundMs);
        id = 0;
    }
}

// A host thread's request whose stream opened while the GUI thread was held longer than a handed-over
// call may wait to be taken (the host busy in a long handler): the pane already waits for that stream,
// so the request is not reported as not done. It answers as its open did, and once the host pumps
// again the pane plays and the host hears of it; the relay has that one stream.
TEST_F(MonideskSlowRelay, AStreamOpenedWhileTheHostIsBusyIsStillTakenByThePane) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    ASSERT_NO_FATAL_FAILURE(OpenLibrary());
    HostWatchdog watchdog("a busy host", 6 * kBoundMs);
    const int streams = StreamsTo(relayPort);
    const int notices = host->Count("ReqVideo");
    std::atomic<int> hostAnswer{-1};
    std::thread caller([&] { hostAnswer = reqVideo(id, 1, kNode, 1, 0, nullptr, nullptr, 0); });
    ASSERT_TRUE(PumpUntil([&] { return StreamsTo(relayPort) > streams; })) << "the stream's open";
    // The host is busy past the relay's answer and the bound a handed-over step waits to be taken.
    constexpr int kHandOverMs = 5000;
    std::this_thread::sleep_for(std::chrono::milliseconds(relayHoldMs + kHandOverMs + 1000));
    EXPECT_TRUE(host->PumpUntil([&] { return hostAnswer.load() != -1; }, kBoundMs));
    caller.join();
    EXPECT_EQ(hostAnswer.load(), 0) << "the request answered as not done though its pane changed";
    EXPECT_TRUE(PumpUntil([&] {
        return PaneOneNode() == kNode && host->Count("ReqVideo") > notices && host->Count("FirstImageFrame") > 0;
    })) << host->Actions();
    EXPECT_EQ(StreamsTo(relayPort), streams + 1);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// The platform and the relay answer at once.
class MonideskQuickLive : public MonideskLibraryRequests {
protected:
    MonideskQuickLive() { platformDelayMs = 0; }
    // The pane's display state and node, read as the host reads them, without pumping.
    bool PaneShows(int pane, const char* node) {
        char* out = nullptr;
        DESK_EXPORT(tree, ZV_Live_GetDispWndInfo)(id, pane, &out);
        const std::string json = out ? out : "";
        free(out);
        const size_t key = json.find("\"dispStatus\"");
        if (key == std::string::npos) return false;
        const size_t value = json.find_first_not_of(" ", json.find(':', key) + 1);
        return value != std::string::npos && json[value] == '2' &&
               !isdigit(static_cast<unsigned char>(json[value + 1])) && PaneNode(pane) == node;
    }
    // Scheme 7 of cameras a, b and c (see WriteTourScheme), started over panes 1 and 2, which show
    // first and second.
    void StartSchemeTour(const char* a, const char* b, const char* c, const char* first, const char* second);
    // Starts scheme 7 again while it runs, pumps until the replaced run's closes of panes 1 and 2 were
    // told, then until both panes hold one of the cameras again; false when they do not.
    bool StartSchemeTourAgain(const std::vector<std::string>& cameras);
    bool WaitShowsWithoutPumping(int pane, const char* node) {
        const auto start = std::chrono::steady_clock::now();
        while (!PaneShows(pane, node) && MsSince(start) < kBoundMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return PaneShows(pane, node);
    }
};

// The host, on its GUI thread, puts one camera on a pane and then another (with or without a close
// between), each time waiting for the picture before it pumps again: the first picture of the first
// camera is still queued when the second camera's comes. The host hears one "FirstImageFrame" for
// the pane, naming the camera it shows, not a second one built from the first camera's.
TEST_F(MonideskQuickLive, ANewCamerasFirstPictureIsToldOnceThoughTheOldOnesWasQueued) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    auto closeVideo = DESK_EXPORT(tree, ZV_Live_CloseVideo);
    HostWatchdog watchdog("first pictures", 6 * kBoundMs);
    constexpr const char* kOther = "1_1_2_1_101";
    for (const bool closeFirst : {false, true, false, true}) {
        SCOPED_TRACE(closeFirst ? "closed first" : "switched");
        host->PumpFor(300);
        const size_t from = host->Notices().size();
        ASSERT_EQ(reqVideo(id, 1, kNode, 1, 0, nullptr, nullptr, 0), 0);
        ASSERT_TRUE(WaitShowsWithoutPumping(1, kNode));
        if (closeFirst) {
            ASSERT_EQ(closeVideo(id, 1), 0);
        }
        ASSERT_EQ(reqVideo(id, 1, kOther, 1, 0, nullptr, nullptr, 0), 0);
        ASSERT_TRUE(WaitShowsWithoutPumping(1, kOther));
        host->PumpFor(1000);
        std::string told;
        int frames = 0;
        const std::vector<HostNotice> all = host->Notices();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].action != "FirstImageFrame") continue;
            ++frames;
            told += all[i].json + "\n";
            EXPECT_NE(all[i].json.find(kOther), std::string::npos) << all[i].json;
        }
        EXPECT_EQ(frames, 1) << told;
        ASSERT_EQ(closeVideo(id, 1), 0);
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// The host closes pane 1 and, from inside the "StopVideo" it hears, puts another camera there. It
// hears one "StopVideo" for the close, before that camera's "ReqVideo", and the pane keeps playing the
// new camera: no later word of the close tells the host its new video stopped.
TEST_F(MonideskQuickLive, AClosedPaneIsToldOnceAndAVideoPutThereFromTheNoticeStands) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    auto closeVideo = DESK_EXPORT(tree, ZV_Live_CloseVideo);
    HostWatchdog watchdog("a close told once", 4 * kBoundMs);
    constexpr const char* kOther = "1_1_2_1_101";
    ASSERT_EQ(reqVideo(id, 1, kNode, 1, 0, nullptr, nullptr, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return PaneShows(1, kNode); }));
    host->PumpFor(300);
    int refilled = -1;
    host->SetHandler([&](const HostNotice& n) {
        if (n.action == "StopVideo" && refilled == -1) refilled = reqVideo(id, 1, kOther, 1, 0, nullptr, nullptr, 0);
    });
    const size_t from = host->Notices().size();
    EXPECT_EQ(closeVideo(id, 1), 0);
    host->PumpFor(1000);
    host->SetHandler(nullptr);
    EXPECT_EQ(refilled, 0);
    std::vector<std::string> told;
    const std::vector<HostNotice> all = host->Notices();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].action == "StopVideo" || all[i].action == "ReqVideo") told.push_back(all[i].action);
    const std::vector<std::string> expected{"StopVideo", "ReqVideo"};
    EXPECT_EQ(told, expected) << host->Actions();
    EXPECT_TRUE(PaneShows(1, kOther)) << PaneNode(1);
    // A pane that never played has nothing to close: it is not told as a failed stop, closed by the
    // host or as the window goes.
    auto stopCodes = [&](size_t since) {
        std::vector<int> codes;
        const std::vector<HostNotice> notices = host->Notices();
        for (size_t i = since; i < notices.size(); ++i) {
            if (notices[i].action != "StopVideo") continue;
            Json::Value v;
            std::istringstream in(notices[i].json);
            if (Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr)) codes.push_back(v["code"].asInt());
        }
        return codes;
    };
    size_t since = host->Notices().size();
    closeVideo(id, 2);
    host->PumpFor(200);
    EXPECT_EQ(stopCodes(since), std::vector<int>{0}) << host->Actions();
    since = host->Notices().size();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd)(id), 0);
    host->PumpFor(500);
    for (const int code : stopCodes(since)) EXPECT_EQ(code, 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// Pane 1's stream fails while the host is busy, and the host, before it pumps again, puts another
// camera on the pane. The old stream's reconnect, asked of the pane meanwhile, is not made on the new
// camera: its stream, once up, stays up, and its first picture is told once.
TEST_F(MonideskQuickLive, AnotherCameraPutOnAPaneRightAfterItsStreamFailedIsNotReconnected) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    HostWatchdog watchdog("a stale reconnect", 4 * kBoundMs);
    constexpr const char* kOther = "1_1_2_1_101";
    relay.WriteStdin("cut 60000\n");
    ASSERT_EQ(reqVideo(id, 1, kNode, 1, 0, nullptr, nullptr, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return PaneShows(1, kNode) && host->Count("FirstImageFrame") > 0; }))
        << host->Actions();
    ASSERT_TRUE(PumpUntil([&] { return StreamsTo(relayPort) == 0; })) << "the relay did not cut the stream";
    // Busy: the loss is told meanwhile, and what it asks of the pane waits for the next pump.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t from = host->Notices().size();
    ASSERT_EQ(reqVideo(id, 1, kOther, 1, 0, nullptr, nullptr, 0), 0);
    bool up = false, droppedAfterUp = false;
    PumpUntil(
        [&] {
            const int streams = StreamsTo(relayPort);
            droppedAfterUp = droppedAfterUp || (up && streams == 0);
            up = up || streams == 1;
            return false;
        },
        3000);
    EXPECT_TRUE(up) << "the new camera's stream did not come";
    EXPECT_FALSE(droppedAfterUp) << "the new camera's stream was closed and opened again";
    EXPECT_TRUE(PaneShows(1, kOther)) << PaneNode(1);
    int frames = 0;
    const std::vector<HostNotice> all = host->Notices();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].action == "FirstImageFrame") ++frames;
    EXPECT_EQ(frames, 1) << host->Actions();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

}  // namespace

namespace {

// A tour scheme as the tour editor saves it for the user "admin": scheme 7 turns three cameras over
// the panes that play when it starts, one step a second.
void WriteTourScheme(const std::string& folder, const char* a, const char* b, const char* c) {
    const std::string dir = folder + "GroupConfig";
    std::filesystem::create_directories(dir);
    zvtest::WriteFile(dir + "/GroupConfigByadmin.cfg",
                      std::string("GroupCount = 1\r\n[Group_1]\r\nGroupName = G\r\nGroupID = 1\r\nChannelCount = 3\r\n") +
                          "ChannelID_1 = " + a + "\r\nChannelID_2 = " + b + "\r\nChannelID_3 = " + c + "\r\n");
    zvtest::WriteFile(dir + "/SchemaConfigByadmin.cfg",
                      std::string("SchemaCount = 1\r\n[Schema_1]\r\nSchemaName = S\r\nSchemaID = 7\r\nTimeInterval = 1\r\n"
                                  "GroupNum = 1\r\nGroupCircleMode = 1\r\nSplitName = x\r\nXSplit = 2\r\nYSplit = 2\r\n"
                                  "GroupID_1 = 1\r\nGroupDisp_1 = -1\r\n") +
                          "ChannelID_1_1 = " + a + "\r\nChannelDisp_1_1 = 1\r\nChannelID_1_2 = " + b +
                          "\r\nChannelDisp_1_2 = 2\r\nChannelID_1_3 = " + c + "\r\nChannelDisp_1_3 = 3\r\n");
}

}  // namespace

void MonideskQuickLive::StartSchemeTour(const char* a, const char* b, const char* c, const char* first,
                                        const char* second) {
    WriteTourScheme(tree.Folder(), a, b, c);
    auto req = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    ASSERT_EQ(req(id, 0, first, 1, 0, "", "", 0), 0);
    ASSERT_EQ(req(id, 0, second, 2, 0, "", "", 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return PaneShows(1, first) && PaneShows(2, second); })) << host->Actions();
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StartCircleProc)(id, 7), 0);
}

bool MonideskQuickLive::StartSchemeTourAgain(const std::vector<std::string>& cameras) {
    const size_t mark = host->Notices().size();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_StartCircleProc)(id, 7), 0);
    const auto closesTold = [&] {
        const std::vector<HostNotice> notices = host->Notices();
        return std::count_if(notices.begin() + std::ptrdiff_t(mark), notices.end(),
                             [](const HostNotice& n) { return n.action == "StopVideo"; }) >= 2;
    };
    EXPECT_TRUE(PumpUntil(closesTold, 10000)) << host->Actions();
    const auto tours = [&](int pane) {
        return std::find(cameras.begin(), cameras.end(), PaneNode(pane)) != cameras.end();
    };
    const bool kept = PumpUntil([&] { return tours(1) && tours(2); }, 10000);
    EXPECT_TRUE(kept) << PaneNode(1) << " / " << PaneNode(2);
    return kept;
}

// A scheme tour started again while it runs (as the host does when the user picks it once more) keeps the
// panes of the run it replaces, however soon the host pumps: the old run's closes of its panes do not
// leave the new run without panes.
TEST_F(MonideskQuickLive, ASchemeTourStartedAgainKeepsItsPanes) {
    HostWatchdog watchdog("scheme tour restart", 4 * kBoundMs);
    const char* a = "1_1_1_1_101";
    const char* b = "1_1_1_2_101";
    const char* c = "1_1_2_1_101";
    ASSERT_NO_FATAL_FAILURE(StartSchemeTour(a, b, c, a, b));
    ASSERT_TRUE(PumpUntil([&] { return PaneNode(1) == c || PaneNode(2) == c; }, 10000)) << host->Actions();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The host pumps at once; once the replaced run's closes ran, both panes show the cameras again.
        StartSchemeTourAgain({a, b, c});
    }
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0), 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// The same with a camera of the scheme that the platform refuses: a pane showing its failure is still
// the tour's, so each start again keeps both panes.
TEST_F(MonideskQuickLive, ASchemeTourStartedAgainKeepsAPaneWhoseCameraFailed) {
    HostWatchdog watchdog("scheme tour restart with a failed camera", 4 * kBoundMs);
    const char* a = "1_1_1_1_101";
    const char* refused = "1_1_1_0_101";
    const char* c = "1_1_2_1_101";
    ASSERT_NO_FATAL_FAILURE(StartSchemeTour(a, refused, c, a, c));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Until the refused camera is on one of the panes, then the tour is started again.
        ASSERT_TRUE(PumpUntil([&] { return PaneNode(1) == refused || PaneNode(2) == refused; }, 10000))
            << PaneNode(1) << " / " << PaneNode(2);
        PumpUntil([&] { return false; }, 300);
        StartSchemeTourAgain({a, refused, c});
    }
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0), 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

namespace {

// A second UI thread of the host: its window's procedure runs what a notice forwarded to it with
// SendMessage asks.
constexpr UINT kForwardedNotice = WM_APP + 17;
std::function<int()> g_forwardedCall;
std::atomic<int> g_forwardedAnswer{-1};

LRESULT CALLBACK ForwardTargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kForwardedNotice) return DefWindowProcW(hwnd, message, wParam, lParam);
    g_forwardedAnswer = g_forwardedCall ? g_forwardedCall() : -1;
    return 1;
}

}  // namespace

// Pane 1 plays a camera and the host asks for another there: on its GUI thread, from a host thread,
// or from a second UI thread to whose window the GUI thread forwards the "StopVideo" with SendMessage.
// The host closes the window from inside the "StopVideo" of the old camera. The request then opens
// no stream, tells nothing more and answers that the window went; no stream of the window stays.
TEST_F(MonideskQuickLive, AWindowClosedInsideTheStopOfItsPanesOldVideoTakesNoNewOne) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    auto destroy = DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd);
    constexpr const char* kOther = "1_1_2_1_101";
    WNDCLASSW wc{};
    wc.lpfnWndProc = ForwardTargetProc;
    wc.lpszClassName = L"ForwardTarget";
    RegisterClassW(&wc);
    enum From { kGui, kHostThread, kSecondUi };
    for (const From from : {kGui, kHostThread, kSecondUi}) {
        SCOPED_TRACE(from == kGui ? "GUI thread" : from == kHostThread ? "host thread" : "second UI thread");
        if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
        HostWatchdog watchdog("a window closed inside a request's stop", 4 * kBoundMs);
        const int win = id;
        ASSERT_EQ(reqVideo(win, 1, kNode, 1, 0, nullptr, nullptr, 0), 0);
        ASSERT_TRUE(PumpUntil([&] { return PaneShows(1, kNode) && StreamsTo(relayPort) == 1; })) << host->Actions();

        std::atomic<HWND> target{nullptr};
        std::atomic<bool> go{false}, quit{false};
        std::atomic<int> answer{-12345};
        std::thread other;
        if (from != kGui) {
            other = std::thread([&] {
                if (from == kSecondUi)
                    target = CreateWindowExW(0, L"ForwardTarget", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                             nullptr, nullptr);
                while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                answer = reqVideo(win, 1, kOther, 1, 0, nullptr, nullptr, 0);
                MSG msg;
                while (!quit.load()) {
                    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (target.load()) DestroyWindow(target.load());
            });
            if (from == kSecondUi) ASSERT_TRUE(PumpUntil([&] { return target.load() != nullptr; }));
        }
        std::atomic<int> closed{-12345};
        std::atomic<size_t> toldBefore{0};
        g_forwardedAnswer = -1;
        g_forwardedCall = [&] { return destroy(win); };
        host->SetHandler([&](const HostNotice& n) {
            if (n.action != "StopVideo" || closed.load() != -12345 || n.thread != host->GuiThread()) return;
            if (from == kSecondUi) {
                SendMessageW(target.load(), kForwardedNotice, 0, 0);
                closed = g_forwardedAnswer.load();
            } else {
                closed = destroy(win);
            }
            toldBefore = host->Notices().size();
        });
        if (from == kGui) {
            answer = reqVideo(win, 1, kOther, 1, 0, nullptr, nullptr, 0);
        } else {
            go = true;
            EXPECT_TRUE(host->PumpUntil([&] { return answer.load() != -12345; }, kBoundMs));
        }
        host->SetHandler(nullptr);
        EXPECT_EQ(closed.load(), 0);
        EXPECT_EQ(answer.load(), MD_WND_NOT_FOUND);
        // Long enough for the new camera's stream to open and its first picture to be told.
        PumpUntil([] { return false; }, 2000);
        quit = true;
        if (other.joinable()) other.join();
        g_forwardedCall = nullptr;
        const std::vector<HostNotice> all = host->Notices();
        for (size_t i = toldBefore.load(); i < all.size(); ++i) ADD_FAILURE() << "told after the close: " << all[i].json;
        EXPECT_EQ(StreamsTo(relayPort), 0) << "a stream of the closed window stayed";
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        ExpectLibraryGone(*host, kBoundMs);
        id = 0;
    }
}

// Pane 1 plays a camera and a one-pane tour puts another there; inside that step's "StopVideo" of the
// old camera the host stops the tour, or replaces it with a plan for pane 3, and pumps its own loop a
// while. The stopped step opens nothing: pane 1 stays empty, and only the replacing tour's pane plays.
TEST_F(MonideskQuickLive, AToursStepStoppedInsideItsStopVideoOpensNothing) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    auto tour = DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic);
    constexpr const char* kOther = "1_1_2_1_101";
    const std::string step = std::string(R"({"nDispSplit":4,"nDispWndArray":[1],"szNodeIDArray":[")") + kOther +
                             R"("],"pollingInterval":60})";
    const std::string elsewhere = std::string(R"({"nDispSplit":4,"nDispWndArray":[3],"szNodeIDArray":[")") + kOther +
                                  R"("],"pollingInterval":60})";
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "tour replaced" : "tour stopped");
        if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
        HostWatchdog watchdog("a tour stopped inside its step's stop", 4 * kBoundMs);
        ASSERT_EQ(reqVideo(id, 1, kNode, 1, 0, nullptr, nullptr, 0), 0);
        ASSERT_TRUE(PumpUntil([&] { return PaneShows(1, kNode) && StreamsTo(relayPort) == 1; })) << host->Actions();
        std::atomic<int> stopped{-12345};
        host->SetHandler([&](const HostNotice& n) {
            if (n.action != "StopVideo" || stopped.load() != -12345) return;
            stopped = replace ? tour(id, elsewhere.c_str()) : DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0);
            host->PumpFor(300);  // the host's own loop inside the notice
        });
        ASSERT_EQ(tour(id, step.c_str()), 0);
        EXPECT_TRUE(PumpUntil([&] { return stopped.load() != -12345; })) << host->Actions();
        host->SetHandler(nullptr);
        EXPECT_EQ(stopped.load(), 0);
        if (replace) EXPECT_TRUE(PumpUntil([&] { return PaneShows(3, kOther); })) << host->Actions();
        // Long enough for the stopped step's stream to open, were it opened.
        PumpUntil([] { return false; }, 2000);
        EXPECT_EQ(PaneOneNode(), "") << "the stopped tour's step took pane 1";
        EXPECT_EQ(StreamsTo(relayPort), replace ? 1 : 0);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0), 0);
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        ExpectLibraryGone(*host, kBoundMs);
        id = 0;
    }
}

// A host thread asks for another camera on pane 1, which plays one; the GUI thread's handler ends the
// library inside the old camera's "StopVideo" (and starts it again right after). Once the end has
// answered 0 the host is told nothing more, no stream stays, and the library is gone: the start in
// the same handler finds the library still ending and answers so.
TEST_F(MonideskQuickLive, TheLibraryEndedInsideAHostThreadsRequestTellsNothingMore) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    constexpr const char* kOther = "1_1_2_1_101";
    for (const bool startAgain : {false, true}) {
        SCOPED_TRACE(startAgain ? "ended and started again" : "ended");
        if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
        HostWatchdog watchdog("the library ended inside a host thread's request", 4 * kBoundMs);
        const int win = id;
        ASSERT_EQ(reqVideo(win, 1, kNode, 1, 0, nullptr, nullptr, 0), 0);
        ASSERT_TRUE(PumpUntil([&] { return PaneShows(1, kNode) && StreamsTo(relayPort) == 1; })) << host->Actions();
        std::atomic<int> ended{-12345}, started{-12345};
        std::atomic<size_t> toldBefore{0};
        host->SetHandler([&](const HostNotice& n) {
            if (n.action != "StopVideo" || ended.load() != -12345) return;
            ended = DESK_EXPORT(tree, ZV_UnInit)();
            toldBefore = host->Notices().size();
            if (startAgain) started = DESK_EXPORT(tree, ZV_Init)(0);
        });
        std::atomic<int> answer{-12345};
        std::thread caller([&] { answer = reqVideo(win, 1, kOther, 1, 0, nullptr, nullptr, 0); });
        EXPECT_TRUE(host->PumpUntil([&] { return answer.load() != -12345; }, kBoundMs));
        caller.join();
        host->SetHandler(nullptr);
        EXPECT_EQ(ended.load(), 0);
        if (startAgain) EXPECT_EQ(started.load(), MD_NOT_INITIALISED);
        EXPECT_TRUE(answer.load() == MD_NOT_INITIALISED || answer.load() == MD_WND_NOT_FOUND) << answer.load();
        PumpUntil([] { return false; }, 2000);
        const std::vector<HostNotice> all = host->Notices();
        for (size_t i = toldBefore.load(); i < all.size(); ++i) ADD_FAILURE() << "told after the end: " << all[i].json;
        EXPECT_EQ(StreamsTo(relayPort), 0);
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), MD_NOT_INITIALISED);
        ExpectLibraryGone(*host, kBoundMs);
        id = 0;
    }
}

// The host asks for a camera on a pane a tour holds, on its GUI thread and from a host thread: the
// request answers that the pane is taken, and the tour keeps the pane.
TEST_F(MonideskQuickLive, AHostRequestForAPaneATourHoldsAnswersThatItIsTaken) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    constexpr const char* kOther = "1_1_2_1_101";
    HostWatchdog watchdog("a request for a tour's pane", 4 * kBoundMs);
    const std::string plan = std::string(R"({"nDispSplit":4,"nDispWndArray":[2],"szNodeIDArray":[")") + kOther +
                             R"("],"pollingInterval":60})";
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_PollingOperateDynamic)(id, plan.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return PaneShows(2, kOther); })) << host->Actions();
    EXPECT_EQ(reqVideo(id, 1, kNode, 2, 0, nullptr, nullptr, 0), MD_PANE_TAKEN);
    std::atomic<int> answer{-12345};
    std::thread caller([&] { answer = reqVideo(id, 1, kNode, 2, 0, nullptr, nullptr, 0); });
    EXPECT_TRUE(host->PumpUntil([&] { return answer.load() != -12345; }, kBoundMs));
    caller.join();
    EXPECT_EQ(answer.load(), MD_PANE_TAKEN);
    host->PumpFor(500);
    EXPECT_TRUE(PaneShows(2, kOther)) << PaneNode(2);
    EXPECT_EQ(StreamsTo(relayPort), 1);
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Live_StopCircleProc)(id, 0), 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(*host, kBoundMs);
    id = 0;
}

// The host asks for a camera on empty pane 1, on its GUI thread or from a host thread. From inside
// the request's own "SelDisp" it closes the window, ends the library and starts it again, closes
// the pane, or puts another camera there. What the host did stands. A window that went opens
// nothing and tells nothing more. A pane closed or filled meanwhile keeps that change, and the
// request answers that the pane is taken. No stream is left that the library does not show.
TEST_F(MonideskQuickLive, WhatTheHostDoesInsideARequestsSelDispStands) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    constexpr const char* kOther = "1_1_2_1_101";
    enum Act { kCloseWindow, kEndAndStartAgain, kClosePane, kOtherCamera };
    const struct {
        Act act;
        const char* name;
    } acts[] = {{kCloseWindow, "window closed"},
                {kEndAndStartAgain, "library ended and started again"},
                {kClosePane, "pane closed"},
                {kOtherCamera, "another camera put on the pane"}};
    for (const bool fromHostThread : {false, true}) {
        for (const auto& row : acts) {
            SCOPED_TRACE(std::string(row.name) + (fromHostThread ? ", host thread" : ", GUI thread"));
            if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
            HostWatchdog watchdog(row.name, 4 * kBoundMs);
            const int win = id;
            std::atomic<int> acted{-12345};
            std::atomic<size_t> toldBefore{0};
            std::atomic<bool> entered{false};
            host->SetHandler([&](const HostNotice& n) {
                // Once: the other camera's request tells a "SelDisp" of its own.
                if (n.action != "SelDisp" || n.thread != host->GuiThread() || entered.exchange(true)) return;
                switch (row.act) {
                    case kCloseWindow:
                        acted = DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd)(win);
                        break;
                    case kEndAndStartAgain:
                        acted = DESK_EXPORT(tree, ZV_UnInit)();
                        DESK_EXPORT(tree, ZV_Init)(0);
                        DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0);
                        break;
                    case kClosePane:
                        acted = DESK_EXPORT(tree, ZV_Live_CloseVideo)(win, 1);
                        break;
                    case kOtherCamera:
                        acted = reqVideo(win, 1, kOther, 1, 0, nullptr, nullptr, 0);
                        break;
                }
                toldBefore = host->Notices().size();
            });
            const size_t from = host->Notices().size();
            const int answer =
                AnswerFrom(*host, fromHostThread, [&] { return reqVideo(win, 1, kNode, 1, 0, nullptr, nullptr, 0); },
                           kBoundMs);
            host->SetHandler(nullptr);
            EXPECT_EQ(acted.load(), 0);
            // Long enough for the asked camera's stream to open and its first picture to be told.
            PumpUntil([] { return false; }, 2000);
            const std::vector<HostNotice> all = host->Notices();
            if (row.act == kCloseWindow || row.act == kEndAndStartAgain) {
                // Ended inside a host thread's handed-over step, the library ends as that step
                // returns: the request may find it ended, and the start in the same handler answers
                // that it still was.
                const bool endedUnderHostThread = row.act == kEndAndStartAgain && fromHostThread;
                if (endedUnderHostThread)
                    EXPECT_TRUE(answer == MD_WND_NOT_FOUND || answer == MD_NOT_INITIALISED)
                        << answer;
                else
                    EXPECT_EQ(answer, MD_WND_NOT_FOUND);
                for (size_t i = toldBefore.load(); i < all.size(); ++i)
                    ADD_FAILURE() << "told after the window went: " << all[i].json;
                EXPECT_EQ(StreamsTo(relayPort), 0) << "a stream of the window that went stayed";
                const int ended = DESK_EXPORT(tree, ZV_UnInit)();
                if (!endedUnderHostThread || ended != MD_NOT_INITIALISED) EXPECT_EQ(ended, 0);
                ExpectLibraryGone(*host, kBoundMs);
                id = 0;
                continue;
            }
            EXPECT_EQ(answer, MD_PANE_TAKEN);
            // The request that gave way is told so, never as done.
            for (size_t i = from; i < all.size(); ++i)
                if ((all[i].action == "ReqVideo" && all[i].json.find("\"code\":0") != std::string::npos) ||
                    all[i].action == "FirstImageFrame")
                    EXPECT_EQ(all[i].json.find(kNode), std::string::npos) << "told as done: " << all[i].json;
            if (row.act == kClosePane) {
                EXPECT_EQ(PaneOneNode(), "");
                EXPECT_EQ(StreamsTo(relayPort), 0) << "the closed pane plays";
            } else {
                EXPECT_TRUE(PaneShows(1, kOther)) << PaneOneNode();
                EXPECT_EQ(StreamsTo(relayPort), 1);
                EXPECT_EQ(DESK_EXPORT(tree, ZV_Live_CloseVideo)(win, 1), 0);
                EXPECT_TRUE(PumpUntil([&] { return StreamsTo(relayPort) == 0; }, 5000));
            }
        }
    }
    if (id) {
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        ExpectLibraryGone(*host, kBoundMs);
        id = 0;
    }
}

// Pane 2 shows one camera; the host asks for another on pane 1, on its GUI thread or from a host
// thread, and inside the request's "SelDisp" the user drags pane 2 onto pane 1, which swaps them.
// The asked camera follows its pane to its new place and plays there; the other camera plays on at
// pane 1. No stream is open that a pane does not show, and each pane's close ends its own.
TEST_F(MonideskQuickLive, AUserSwapOfPanesInsideARequestsSelDispIsFollowed) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    auto closeVideo = DESK_EXPORT(tree, ZV_Live_CloseVideo);
    constexpr const char* kOther = "1_1_2_1_101";
    for (const bool fromHostThread : {false, true}) {
        SCOPED_TRACE(fromHostThread ? "host thread" : "GUI thread");
        if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
        HostWatchdog watchdog("swap", 4 * kBoundMs);
        const int win = id;
        ASSERT_EQ(reqVideo(win, 1, kOther, 2, 0, nullptr, nullptr, 0), 0);
        ASSERT_TRUE(PumpUntil([&] { return PaneShows(2, kOther) && StreamsTo(relayPort) == 1; }));
        const HWND paneTwo = LivePaneAt(host->Window(), 600, 150);
        ASSERT_NE(paneTwo, nullptr);
        const HWND container = GetParent(paneTwo);
        std::atomic<bool> swapped{false};
        host->SetHandler([&](const HostNotice& n) {
            if (n.action != "SelDisp" || n.thread != host->GuiThread() || swapped.exchange(true)) return;
            SendMessageW(container, WM_ZV_SWAP_PANE, 2, 0);
        });
        const int answer =
            AnswerFrom(*host, fromHostThread, [&] { return reqVideo(win, 1, kNode, 1, 0, nullptr, nullptr, 0); },
                       kBoundMs);
        host->SetHandler(nullptr);
        EXPECT_TRUE(swapped.load());
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(PumpUntil([&] { return PaneShows(2, kNode) && PaneShows(1, kOther); }))
            << PaneNode(1) << " / " << PaneNode(2);
        EXPECT_EQ(StreamsTo(relayPort), 2);
        EXPECT_EQ(closeVideo(win, 1), 0);
        EXPECT_EQ(closeVideo(win, 2), 0);
        EXPECT_TRUE(PumpUntil([&] { return StreamsTo(relayPort) == 0; }, 5000)) << "a stream outlived its pane";
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        ExpectLibraryGone(*host, kBoundMs);
        id = 0;
    }
}

// Pane 1 already shows the camera the host asks for again; inside the request's "SelDisp" the host
// closes the window or the pane. The request answers what became of it, not that the camera shows.
TEST_F(MonideskQuickLive, ARequestForTheCameraShownAnswersWhatTheHostDidInsideItsSelDisp) {
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    for (const bool fromHostThread : {false, true}) {
        for (const bool closeWindow : {false, true}) {
            SCOPED_TRACE(std::string(closeWindow ? "window closed" : "pane closed") +
                         (fromHostThread ? ", host thread" : ", GUI thread"));
            if (!id) ASSERT_NO_FATAL_FAILURE(OpenLibrary());
            HostWatchdog watchdog("shown", 4 * kBoundMs);
            const int win = id;
            ASSERT_EQ(reqVideo(win, 1, kNode, 1, 0, nullptr, nullptr, 0), 0);
            ASSERT_TRUE(PumpUntil([&] { return PaneShows(1, kNode); }));
            std::atomic<int> acted{-12345};
            host->SetHandler([&](const HostNotice& n) {
                if (n.action != "SelDisp" || n.thread != host->GuiThread() || acted.load() != -12345) return;
                acted = closeWindow ? DESK_EXPORT(tree, ZV_Live_DestoryMonitorWnd)(win)
                                    : DESK_EXPORT(tree, ZV_Live_CloseVideo)(win, 1);
            });
            const int answer =
                AnswerFrom(*host, fromHostThread, [&] { return reqVideo(win, 1, kNode, 1, 0, nullptr, nullptr, 0); },
                           kBoundMs);
            host->SetHandler(nullptr);
            EXPECT_EQ(acted.load(), 0);
            EXPECT_EQ(answer, closeWindow ? MD_WND_NOT_FOUND : MD_PANE_TAKEN);
            EXPECT_TRUE(PumpUntil([&] { return StreamsTo(relayPort) == 0; }, 5000));
            EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
            ExpectLibraryGone(*host, kBoundMs);
            id = 0;
        }
    }
}
