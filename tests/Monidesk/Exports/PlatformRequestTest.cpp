// Window requests from host threads that ask the platform: the platform is asked on the host's
// thread, so the GUI thread keeps pumping and other threads' window exports are served while the
// platform is slow; a window closed or a library ended while the answer is out gets no stream and
// no notice.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "InProcHost.h"
#include "Joylink/ZVKB_SDK.h"
#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"
#include "zv_test_support.h"

namespace {

constexpr int kPlatformBoundMs = 30000;
// How long the client SDK waits for the answer of a lock or wall control request.
constexpr int kSdkWaitMs = 2000;
constexpr const char* kLiveNode = "1_1_1_1_101";

bool UrlAsked(const std::string& record) {
    return zvtest::ReadFile(record).find("[\"CommandID\", 101]") != std::string::npos;
}

// The node a pane's description names ("" for an empty pane); info is a window's GetDispWndInfo export.
template <typename Info>
std::string PaneNode(Info info, int id, int index) {
    char* out = nullptr;
    info(id, index, &out);
    const std::string json = out ? out : "";
    free(out);
    const size_t key = json.find("\"szNodeID\"");
    if (key == std::string::npos) return "?";
    const size_t open = json.find('"', json.find(':', key));
    return json.substr(open + 1, json.find('"', open + 1) - open - 1);
}

// Host-thread requests for "a free pane" (index -1) while the platform's answer is out: two at
// once, or one while a click only moves the focus between idle panes. Nothing took a pane from
// them, so each plays in a free pane, as GUI-thread calls would.
struct FreePaneRow {
    const char* name;
    bool second;           // a second host thread asks at once
    bool clickSecondPane;  // the host clicks the idle second pane while the answer is out
};
constexpr FreePaneRow kFreePaneRows[] = {
    {"two host threads at once", true, false},
    {"focus clicked from idle pane 1 to idle pane 2", false, true},
};

// Runs a row: start(node) on host threads, asked() true once the platform was asked; then the
// panes 1..panes show node and, for two threads, other.
void RunFreePaneRow(InProcHost& host, const FreePaneRow& row, const std::function<int(const char*)>& start,
                    const std::function<bool()>& asked, const std::function<std::string(int)>& paneNode,
                    int panes, const char* node, const char* other) {
    std::atomic<int> a{-1}, b{row.second ? -1 : 0};
    std::thread first([&] { a = start(node); });
    std::thread second([&] {
        if (row.second) b = start(other);
    });
    {
        HostWatchdog watchdog(row.name, 2 * kPlatformBoundMs);
        EXPECT_TRUE(host.PumpUntil(asked, kPlatformBoundMs)) << "the platform request";
        if (row.clickSecondPane) {
            host.Click(600, 150);
            host.PumpFor(100);
        }
        EXPECT_TRUE(host.PumpUntil([&] { return a.load() != -1 && b.load() != -1; }, kPlatformBoundMs));
        first.join();
        second.join();
        host.PumpFor(200);
    }
    EXPECT_EQ(a.load(), 0);
    EXPECT_EQ(b.load(), 0);
    std::vector<std::string> shown;
    for (int i = 1; i <= panes; ++i) {
        const std::string shows = paneNode(i);
        if (!shows.empty()) shown.push_back(shows);
    }
    std::sort(shown.begin(), shown.end());
    const std::vector<std::string> want =
        row.second ? std::vector<std::string>{node, other} : std::vector<std::string>{node};
    EXPECT_EQ(shown, want);
}

}  // namespace

// A host beside the platform simulator whose live URL answers come late, from a relay.
class MonideskPlatformRequests : public ::testing::Test {
protected:
    // The simulator answering after delayMs, then the host.
    void StartPlatform(int delayMs) {
        port = StartSlowLiveUrlSimulator(sim, relay, tree.DataFolder(), delayMs, record);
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
        return host.PumpUntil(done, kPlatformBoundMs, longestPump);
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

// Live requests of host threads for "a free pane" (index -1) while the URLs are out: two at once,
// or one while a click only moves the focus between idle panes. Each plays in a free pane.
TEST_F(MonideskPlatformRequests, FreePaneRequestsFromHostThreadsPlayInFreePanes) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_NO_FATAL_FAILURE(StartPlatform(1500));
    InProcHost& host = *this->host;
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    auto info = DESK_EXPORT(tree, ZV_Live_GetDispWndInfo);
    for (const FreePaneRow& row : kFreePaneRows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        int id = 0;
        ASSERT_NO_FATAL_FAILURE(OpenLiveWindow(&id));
        zvtest::WriteFile(record, "");
        RunFreePaneRow(
            host, row, [&](const char* node) { return reqVideo(id, 1, node, -1, 0, nullptr, nullptr, 0); },
            [&] { return UrlAsked(record); }, [&](int pane) { return PaneNode(info, id, pane); }, 16, kLiveNode,
            "1_1_1_1_102");
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

namespace {

// The simulator answering the command cmd after ms (never when ms < 0); live streams come from the relay at
// live, recorded ones play the clip.
int StartDelayingSimulator(zvtest::ChildProcess& sim, const std::string& data, const std::string& live,
                           const std::string& clip, int cmd, int ms, const std::string& record,
                           const std::string& recordNode = "#_#_#_#_#") {
    const std::string scenario = data + "/delay-" + std::to_string(cmd) + ".json";
    const std::string delay = std::to_string(ms);
    zvtest::WriteFile(
        scenario,
        "{\"live_urls\": {\"#_#_#_#_#\": \"" + live + "\"}, \"record_urls\": {\"" + recordNode + "\": \"" + clip +
            "\"}, \"commands\": {\"" + std::to_string(cmd) +
            "\": " + (ms < 0 ? "{\"drop\": true}" : "{\"delay_ms\": [" + delay + ", " + delay + "]}") + "}}");
    return sim.StartServer(
        {zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario, "--record", record});
}

// Whether the simulator's record holds the command cmd at or after the byte from.
bool CommandAsked(const std::string& record, int cmd, size_t from = 0) {
    return zvtest::ReadFile(record).find("[\"CommandID\", " + std::to_string(cmd) + "]", from) !=
           std::string::npos;
}

}  // namespace

// The host-thread requests of playback, VOD and wall windows: a tree with a 4 s H.264 clip (the
// simulator's recordings play it), the simulator's record file and the host.
class MonideskHostThreadRequests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(MakeClip(clip, 4, "libx264"));
    }

    // Set before the host loads the library.
    const bool envSet = setenv("TZ", "UTC", 1) == 0 && setenv("VPLUG_TEST_MAKER_DECODE", "1", 1) ==
                                                           0;  // the test plug-in decodes H.264 recordings
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string clip = data + "/clip.mp4";
    const std::string record = data + "/record.jsonl";
    InProcHost host{tree};
};

// Playback starts and device locks asked from a host thread while the platform is slow (the
// playback's URL comes after 6 s, the lock requests get no answer and time out after 2 s): each
// pump step of the GUI thread stays short and another thread's split change on a live window is
// served before the request answers; the request then answers as it would on the GUI thread.
TEST_F(MonideskHostThreadRequests, PlaybackAndLockRequestsFromAHostThreadLeaveTheGuiThreadFree) {
    const std::string ts = data + "/live.ts";
    ASSERT_EQ(
        zvtest::RunProcess({"ffmpeg", "-v", "error", "-y", "-i", clip, "-c", "copy", "-f", "mpegts", ts})
            .exitCode,
        0);
    zvtest::ChildProcess relay;
    ASSERT_TRUE(relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", ts}));
    std::string relayLine;
    ASSERT_TRUE(relay.ReadLine(relayLine, zvtest::kPeerStartMs) && relayLine.rfind("PORT ", 0) == 0);
    const std::string live = "tcp://127.0.0.1:" + relayLine.substr(5);
    auto openLive = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto sizeLive = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto reqVideo = DESK_EXPORT(tree, ZV_Live_ReqVideo);
    auto openRecord = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto sizeRecord = DESK_EXPORT(tree, ZV_Record_OnSize);
    auto byTime = DESK_EXPORT(tree, ZV_Record_ReplayByTime);
    auto byFile = DESK_EXPORT(tree, ZV_Record_ReplayByFile);
    auto lock = DESK_EXPORT(tree, ZV_LockDevice);
    auto lockStatus = DESK_EXPORT(tree, ZV_GetDeviceLockStatus);
    alignas(8) unsigned char status[1024] = {};
    auto* statusOut = reinterpret_cast<DeviceLockStatus*>(status);
    struct Row {
        const char* name;
        int command;  // the platform command that is slow
        int delayMs;  // the answer's delay; -1: none comes
        int answer;
        // A pass that waited for the platform lasts as long as its wait: a playback's answer comes
        // after 6 s (its step that opens the stream takes its time), a lock request gives up after
        // the client SDK's 2 s.
        int pumpBoundMs;
        bool onRecordWindow;  // else on the live window, whose pane 1 plays kLiveNode
        std::function<int(int id)> call;
        const char* notice;  // the notice the request sends, if any
    } rows[] = {
        {"ReplayByTime", 723, 6000, 0, 3000, true,
         [&](int id) {
             return byTime(id, kLiveNode, "2024-03-01 10:00:00", "2024-03-01 10:00:04", "2024-03-01 10:00:00",
                           0, 0, 0, 1, nullptr);
         },
         "ReplayByTime"},
        {"ReplayByFile", 723, 6000, 0, 3000, true,
         [&](int id) {
             return byFile(id, "file-1", kLiveNode, 0, "2024-03-01 10:00:00", "2024-03-01 10:00:04", 0, 0, 1,
                           nullptr);
         },
         "ReplayByFile"},
        {"LockDevice", 790, -1, VMS_NO_REPLY, kSdkWaitMs, false,
         [&](int id) { return lock(id, kLiveNode, 1, 0, "test"); }, nullptr},
        {"GetDeviceLockStatus", 792, -1, VMS_NO_REPLY, kSdkWaitMs, false,
         [&](int id) { return lockStatus(id, kLiveNode, 1, &statusOut); }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim;
        zvtest::WriteFile(record, "");
        const int port = StartDelayingSimulator(sim, data, live, clip, row.command, row.delayMs, record);
        ASSERT_GT(port, 0);
        ASSERT_EQ(host.Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
        const int live = openLive(host.Window(), 4, 16);
        ASSERT_GT(live, 0);
        ASSERT_EQ(sizeLive(live, 800, 600), 0);
        int id = live;
        if (row.onRecordWindow) {
            id = openRecord(host.Window(), 4, 4);
            ASSERT_GT(id, 0);
            ASSERT_EQ(sizeRecord(id, 800, 600), 0);
        } else {
            ASSERT_EQ(reqVideo(live, 1, kLiveNode, 1, 0, nullptr, nullptr, 0), 0);
        }
        host.Pump();
        const int notices = row.notice ? host.Count(row.notice) : 0;

        std::atomic<int> answer{-1}, splitAnswer{-1};
        std::thread caller([&] { answer = row.call(id); });
        std::thread other;
        long long longestPump = 0;
        auto pumpUntil = [&](const std::function<bool()>& done) {
            return host.PumpUntil(done, kPlatformBoundMs, longestPump);
        };
        {
            HostWatchdog watchdog(row.name, 2 * kPlatformBoundMs);
            EXPECT_TRUE(pumpUntil([&] { return CommandAsked(record, row.command); }))
                << "the platform request";
            other = std::thread([&] { splitAnswer = split(live, 9); });
            EXPECT_TRUE(pumpUntil([&] { return splitAnswer.load() != -1; }));
            EXPECT_EQ(answer.load(), -1) << "the platform answered before the split was asked";
            EXPECT_TRUE(pumpUntil([&] { return answer.load() != -1; }));
            other.join();
            caller.join();
        }
        EXPECT_EQ(splitAnswer.load(), 0);
        EXPECT_EQ(answer.load(), row.answer);
        EXPECT_LT(longestPump, row.pumpBoundMs) << "a pump step waited for the platform";
        if (row.notice) EXPECT_TRUE(host.WaitNotice(row.notice, kPlatformBoundMs, notices)) << host.Actions();
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
}

// A playback window destroyed, or its pane filled by the GUI thread, while a host thread's
// playback start waits for the recording's address: the start answers 20001 or gives way with
// MD_PANE_TAKEN, sends no "ReplayByTime" notice and leaves the pane as the later change made it.
TEST_F(MonideskHostThreadRequests, APlaybackWindowOrPaneChangedWhileTheAddressIsOutKeepsTheLaterChange) {
    const std::string avi = data + "/local.avi";
    ASSERT_TRUE(MakeClip(avi, 20, "mpeg4"));
    zvtest::ChildProcess sim;
    const int port = StartDelayingSimulator(sim, data, "", clip, 723, 2000, record);
    ASSERT_GT(port, 0);
    auto open = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto size = DESK_EXPORT(tree, ZV_Record_OnSize);
    auto destroy = DESK_EXPORT(tree, ZV_Record_DestoryRecordWnd);
    auto local = DESK_EXPORT(tree, ZV_Record_PlayLocalRecord);
    auto byTime = DESK_EXPORT(tree, ZV_Record_ReplayByTime);
    auto testFile = DESK_EXPORT(tree, ZV_Record_TestFilePlayStatus);
    struct Row {
        const char* name;
        std::function<int(int id)> change;
        int answer;
        bool localPlays;  // the pane plays the local file afterwards
    } rows[] = {
        {"window destroyed", [&](int id) { return destroy(id); }, MD_WND_NOT_FOUND, false},
        {"window destroyed, a new one under its id",
         [&](int id) {
             const int rc = destroy(id);
             const int again = open(host.Window(), 4, 4);
             if (again != id) return again;
             return rc != 0 ? rc : size(again, 800, 600);
         },
         MD_WND_NOT_FOUND, false},
        {"local file played in the pane", [&](int id) { return local(id, avi.c_str(), 1); }, MD_PANE_TAKEN,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::WriteFile(record, "");
        ASSERT_EQ(host.Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
        const int id = open(host.Window(), 4, 4);
        ASSERT_GT(id, 0);
        ASSERT_EQ(size(id, 800, 600), 0);
        host.Pump();
        const int before = host.Count("ReplayByTime");
        std::atomic<int> answer{-1};
        std::thread caller([&] {
            answer = byTime(id, kLiveNode, "2024-03-01 10:00:00", "2024-03-01 10:00:04",
                            "2024-03-01 10:00:00", 0, 0, 0, 1, nullptr);
        });
        {
            HostWatchdog watchdog(row.name, 2 * kPlatformBoundMs);
            EXPECT_TRUE(host.PumpUntil([&] { return CommandAsked(record, 723); }, kPlatformBoundMs));
            EXPECT_EQ(answer.load(), -1) << "the platform answered before the change";
            EXPECT_EQ(row.change(id), 0);
            EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kPlatformBoundMs));
            caller.join();
            host.PumpFor(200);
        }
        EXPECT_EQ(answer.load(), row.answer);
        EXPECT_EQ(host.Count("ReplayByTime"), before) << host.Actions();
        if (row.localPlays) EXPECT_EQ(testFile(id, avi.c_str()), 1) << "the local file still plays in pane 1";
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// Host-thread playback starts on "a free pane" (index -1) while their addresses are out: two at
// once, or one while a click only moves the focus between idle panes. Nothing took a pane from
// them, so each plays in a free pane, as GUI-thread calls would.
TEST_F(MonideskHostThreadRequests, FreePaneStartsFromHostThreadsPlayInFreePanes) {
    constexpr const char* kOtherNode = "1_1_1_1_102";
    zvtest::ChildProcess sim;
    const int port = StartDelayingSimulator(sim, data, "", clip, 723, 1500, record);
    ASSERT_GT(port, 0);
    auto open = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto size = DESK_EXPORT(tree, ZV_Record_OnSize);
    auto byTime = DESK_EXPORT(tree, ZV_Record_ReplayByTime);
    auto info = DESK_EXPORT(tree, ZV_Record_GetReplayDispWndInfo);
    for (const FreePaneRow& row : kFreePaneRows) {
        SCOPED_TRACE(row.name);
        zvtest::WriteFile(record, "");
        ASSERT_EQ(host.Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
        const int id = open(host.Window(), 4, 4);
        ASSERT_GT(id, 0);
        ASSERT_EQ(size(id, 800, 600), 0);
        host.Pump();
        auto start = [&](const char* node) {
            return byTime(id, node, "2024-03-01 10:00:00", "2024-03-01 10:00:04", "2024-03-01 10:00:00", 0, 0, 0,
                          -1, nullptr);
        };
        RunFreePaneRow(
            host, row, start, [&] { return CommandAsked(record, 723); },
            [&](int pane) { return PaneNode(info, id, pane); }, 4, kLiveNode, kOtherNode);
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// A host-thread playback start that fails leaves its pane as it was: the platform refusing the
// address, a local file in the pane plays on; the address not opening (the simulator gives
// channels without a recording an RTSP address nobody serves), another host thread's start for the
// same pane, asked meanwhile, plays rather than give way to the failed one.
TEST_F(MonideskHostThreadRequests, AFailedHostThreadStartLeavesThePaneAsItWas) {
    constexpr const char* kUnrecordedNode = "1_1_1_2_101";
    const std::string avi = data + "/local.avi";
    ASSERT_TRUE(MakeClip(avi, 20, "mpeg4"));
    auto open = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto size = DESK_EXPORT(tree, ZV_Record_OnSize);
    auto local = DESK_EXPORT(tree, ZV_Record_PlayLocalRecord);
    auto byTime = DESK_EXPORT(tree, ZV_Record_ReplayByTime);
    auto testFile = DESK_EXPORT(tree, ZV_Record_TestFilePlayStatus);
    auto info = DESK_EXPORT(tree, ZV_Record_GetReplayDispWndInfo);
    struct Row {
        const char* name;
        bool refuse;      // the platform answers the address request with a failure
        bool localFirst;  // pane 1 plays a local file before
        bool valid;       // a valid start for pane 1 follows while the failing one's answer is out
    } rows[] = {
        {"the platform refuses, the pane plays a local file", true, true, false},
        {"the address does not open, a valid start for the same pane follows", false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim;
        int port;
        if (row.refuse) {
            const std::string scenario = data + "/refuse.json";
            zvtest::WriteFile(scenario, "{\"commands\": {\"723\": {\"reply_command\": 724, "
                                        "\"message\": {\"iOperResult\": 39}, \"delay_ms\": [1500, 1500]}}}");
            port = sim.StartServer(
                {zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario, "--record", record});
        } else {
            port = StartDelayingSimulator(sim, data, "", clip, 723, 1500, record, kLiveNode);
        }
        ASSERT_GT(port, 0);
        zvtest::WriteFile(record, "");
        ASSERT_EQ(host.Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
        const int id = open(host.Window(), 4, 4);
        ASSERT_GT(id, 0);
        ASSERT_EQ(size(id, 800, 600), 0);
        host.Pump();
        if (row.localFirst) ASSERT_EQ(local(id, avi.c_str(), 1), 0);
        auto start = [&](const char* node) {
            return byTime(id, node, "2024-03-01 10:00:00", "2024-03-01 10:00:04", "2024-03-01 10:00:00", 0, 0, 0,
                          1, nullptr);
        };
        std::atomic<int> failed{-1}, valid{row.valid ? -1 : 0};
        std::thread first([&] { failed = start(kUnrecordedNode); });
        std::thread second;
        {
            HostWatchdog watchdog(row.name, 2 * kPlatformBoundMs);
            EXPECT_TRUE(host.PumpUntil([&] { return CommandAsked(record, 723); }, kPlatformBoundMs));
            // The second start looks at the pane while the first one's answer (1.5 s) is out, late
            // enough that its own answer comes well after the first one's failed open: a start
            // answered while the first one still opened would take the pane from it.
            host.PumpFor(900);
            EXPECT_EQ(failed.load(), -1) << "the platform answered before the second start";
            if (row.valid) second = std::thread([&] { valid = start(kLiveNode); });
            EXPECT_TRUE(
                host.PumpUntil([&] { return failed.load() != -1 && valid.load() != -1; }, kPlatformBoundMs));
            first.join();
            if (second.joinable()) second.join();
            host.PumpFor(200);
        }
        EXPECT_NE(failed.load(), 0);
        EXPECT_NE(failed.load(), MD_PANE_TAKEN);
        EXPECT_EQ(valid.load(), 0);
        if (row.valid) {
            EXPECT_EQ(PaneNode(info, id, 1), kLiveNode);
        }
        if (row.localFirst) {
            EXPECT_EQ(testFile(id, avi.c_str()), 1) << "the local file still plays in pane 1";
        }
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

namespace {

// A live stream relayed from a test-pattern clip (relay runs it): its address, "" on failure.
std::string RelayedLive(const std::string& data, zvtest::ChildProcess& relay) {
    const std::string ts = data + "/live.ts";
    if (zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=duration=2:size=320x240:rate=25", "-c:v", "libx264", "-g", "5", "-bf",
                            "0", "-pix_fmt", "yuv420p", "-f", "mpegts", ts})
            .exitCode != 0)
        return "";
    if (!relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", ts})) return "";
    std::string line;
    if (!relay.ReadLine(line, zvtest::kPeerStartMs) || line.rfind("PORT ", 0) != 0) return "";
    return "tcp://127.0.0.1:" + line.substr(5);
}

// The description of window 1 of screen 1 of the wall ("" when there is none).
std::string WallWndInfo(DeskTree& tree, int wall) {
    char* out = nullptr;
    const int rc = DESK_EXPORT(tree, ZV_Matrix_GetMatrixWndInfoByIndex)(wall, 1, 1, &out);
    const std::string json = rc == 0 && out ? out : "";
    free(out);
    return json;
}

// The simulator sim answering cmd after ms (StartDelayingSimulator, its record emptied first), and
// the wall opened beside it (OpenWall).
void OpenWallBesideSlowCommand(DeskTree& tree, InProcHost& host, zvtest::ChildProcess& sim,
                               const std::string& record, const std::string& live, const std::string& clip,
                               int cmd, int ms, bool take, int& liveWnd, int& wall) {
    zvtest::WriteFile(record, "");
    const int port = StartDelayingSimulator(sim, tree.DataFolder(), live, clip, cmd, ms, record);
    ASSERT_GT(port, 0);
    OpenWall(tree, host, sim, port, take, liveWnd, wall);
}

// Plays recording file-1 of kLiveNode on window 1 of screen 1 of the wall.
int RecordToWall(DeskTree& tree, int wall) {
    return DESK_EXPORT(tree, ZV_Matrix_OperRecordReq)(wall, 0, 1, 1, "file-1", kLiveNode,
                                                      "2024-03-01 10:00:00", "2024-03-01 10:00:04", 0);
}

// Calls ask on a host thread, into answer, until it sends its platform command (sent): until the
// wall's service states have come a wall request answers without the platform. The thread that
// sent it is left in caller; false when none did.
bool AskUntilSent(TimedPump& pump, std::thread& caller, std::atomic<int>& answer,
                  const std::function<int()>& ask, const std::function<bool()>& sent) {
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < kPlatformBoundMs) {
        answer = -1;
        caller = std::thread([&answer, ask] { answer = ask(); });
        pump.Until([&] { return answer.load() != -1 || sent(); });
        if (sent()) return true;
        caller.join();
    }
    return false;
}

// While caller's request waits for the platform: another thread's split change of the live window
// is answered (0) before the request, whose answer then comes.
void SplitAnsweredFirst(TimedPump& pump, std::thread& caller, const std::atomic<int>& answer,
                        const std::function<int()>& split) {
    std::atomic<int> splitAnswer{-1};
    std::thread other([&] { splitAnswer = split(); });
    EXPECT_TRUE(pump.Until([&] { return splitAnswer.load() != -1; }));
    EXPECT_EQ(answer.load(), -1) << "the platform answered before the split was asked";
    EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
    other.join();
    caller.join();
    EXPECT_EQ(splitAnswer.load(), 0);
}

}  // namespace

// A wall stream request of a host thread while the platform answers the wall command after 6 s:
// each GUI pump step stays short and another thread's split change on a live window is answered
// before the request; the request then answers 0 (the wall window's client video plays too) and the
// host hears "ReqStreamToMatrix". A wall dialog closed while a later request's stop is out makes
// that request answer 20001 without opening anything.
TEST_F(MonideskHostThreadRequests, AWallStreamRequestFromAHostThreadLeavesTheGuiThreadFree) {
    // The wall window's client video plays a relayed clip.
    zvtest::ChildProcess relay;
    const std::string live = RelayedLive(data, relay);
    ASSERT_FALSE(live.empty());
    const std::string scenario = data + "/slow-wall.json";
    zvtest::WriteFile(scenario, "{\"live_urls\": {\"#_#_#_#_#\": \"" + live +
                                    "\"}, \"commands\": {\"780\": {\"delay_ms\": [6000, 6000]}}}");
    zvtest::ChildProcess sim;
    const int port = sim.StartServer(
        {zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario, "--record", record});
    ASSERT_GT(port, 0);
    int liveWnd = 0, wall = -1;
    OpenWall(tree, host, sim, port, true, liveWnd, wall);
    if (HasFatalFailure()) return;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto oper = DESK_EXPORT(tree, ZV_Matrix_OperVideoReq);
    const int notices = host.Count("ReqStreamToMatrix");

    TimedPump pump{host};
    std::atomic<int> answer{-1};
    std::thread caller;
    {
        HostWatchdog watchdog("the slow wall request", 3 * kPlatformBoundMs);
        ASSERT_TRUE(AskUntilSent(
            pump, caller, answer, [&] { return oper(wall, 0, kLiveNode, 1, 1, 0); },
            [&] { return CommandAsked(record, 780); }))
            << "the wall command was never sent, last answer " << answer.load();
        SplitAnsweredFirst(pump, caller, answer, [&] { return split(liveWnd, 9); });
    }
    EXPECT_EQ(answer.load(), 0);
    EXPECT_LT(pump.longest, 3000) << "a pump step waited for the platform";
    EXPECT_TRUE(host.WaitNotice("ReqStreamToMatrix", kPlatformBoundMs, notices)) << host.Actions();

    // Another camera for the same window: the wall stops the first one, whose notice of the stop
    // comes before the answer, then opens the other, which the window shows.
    answer = -1;
    {
        HostWatchdog watchdog("another camera for the window", 3 * kPlatformBoundMs);
        caller = std::thread([&] { answer = oper(wall, 0, "1_1_1_1_102", 1, 1, 0); });
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }, 2 * kPlatformBoundMs));
        caller.join();
    }
    EXPECT_EQ(answer.load(), 0);
    EXPECT_NE(WallWndInfo(tree, wall).find("1_1_1_1_102"), std::string::npos) << WallWndInfo(tree, wall);

    // Another camera for the window: while the wall stops the one it shows the host closes the
    // wall dialog. The request answers that there is no wall, and opens nothing.
    answer = -1;
    const int before = host.Count("ReqStreamToMatrix");
    const size_t asked = zvtest::ReadFile(record).size();
    {
        HostWatchdog watchdog("the wall closed meanwhile", 2 * kPlatformBoundMs);
        caller = std::thread([&] { answer = oper(wall, 0, "1_1_1_2_101", 1, 1, 0); });
        EXPECT_TRUE(pump.Until([&] { return CommandAsked(record, 780, asked); }));
        EXPECT_EQ(answer.load(), -1);
        EXPECT_EQ(DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd)(wall), 0);
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
        caller.join();
        host.PumpFor(200);
    }
    EXPECT_EQ(answer.load(), MD_WND_NOT_FOUND);
    EXPECT_EQ(host.Count("ReqStreamToMatrix"), before) << host.Actions();
    EXPECT_EQ(zvtest::ReadFile(record).find("[\"CommandID\", 780]",
                                            zvtest::ReadFile(record).find("[\"CommandID\", 780]", asked) + 1),
              std::string::npos)
        << "a second wall command after the stop";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

// The wall's control, release and recording requests of a host thread while the platform answers
// the command each sends after 6 s: each GUI pump step stays short and another thread's split change
// on a live window is answered before the request; the request then answers as on the GUI thread,
// with its notice.
TEST_F(MonideskHostThreadRequests, WallControlAndRecordRequestsFromAHostThreadLeaveTheGuiThreadFree) {
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto ctrl = DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight);
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    auto recordCtrl = DESK_EXPORT(tree, ZV_Matrix_RecordPlayCtrl);
    auto toWall = [&](int wall) { return RecordToWall(tree, wall); };
    struct Row {
        const char* name;
        int command;  // the platform command that is slow
        int delayMs;  // the answer's delay; -1: none comes (the request times out after 2 s)
        int answer;
        // No pump step waits for the platform: a step that did lasts as long as the platform's
        // answer is out (6 s). 0: a step that waited for the client SDK's 2 s is no longer than one
        // that builds or takes down the wall's windows under the sanitizers; there the order shows
        // it (the split change is answered while the request waits).
        int pumpBoundMs;
        bool take;  // the host holds the wall before
        bool recording;   // window 1 of screen 1 shows a recording before
        std::function<int(int wall)> call;
        const char* notice;  // the notice the request sends, if any
    } rows[] = {
        {"GetMatrixCtrlRight", 825, -1, VMS_NO_REPLY, 0, false, false,
         [&](int wall) { return ctrl(wall, 6); }, nullptr},
        {"ReleaseMartixCtrl", 790, -1, VMS_NO_REPLY, 0, true, false,
         [&](int wall) { return release(wall); }, "ReleaseMatrixCtrl"},
        {"OperRecordReq", 780, 6000, 0, 3000, true, false, toWall, "ReqRecordToMatrix"},
        {"RecordPlayCtrl stop", 780, 6000, 0, 3000, true, true,
         [&](int wall) { return recordCtrl(wall, 9, 1, 1); }, "StopRecordToMatrix"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim;
        int live = 0, wall = -1;
        OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, row.command, row.delayMs, row.take, live,
                                  wall);
        if (HasFatalFailure()) return;
        if (row.recording) ASSERT_TRUE(host.PumpUntil([&] { return toWall(wall) == 0; }, kPlatformBoundMs));
        const size_t from = zvtest::ReadFile(record).size();
        const int notices = row.notice ? host.Count(row.notice) : 0;
        TimedPump pump{host};
        std::atomic<int> answer{-1};
        std::thread caller;
        {
            HostWatchdog watchdog(row.name, 3 * kPlatformBoundMs);
            ASSERT_TRUE(AskUntilSent(
                pump, caller, answer, [&] { return row.call(wall); },
                [&] { return CommandAsked(record, row.command, from); }))
                << "the platform command was never sent, last answer " << answer.load();
            SplitAnsweredFirst(pump, caller, answer, [&] { return split(live, 9); });
        }
        EXPECT_EQ(answer.load(), row.answer);
        if (row.pumpBoundMs > 0) EXPECT_LT(pump.longest, row.pumpBoundMs) << "a pump step waited for the platform";
        if (row.notice) EXPECT_TRUE(host.WaitNotice(row.notice, kPlatformBoundMs, notices)) << host.Actions();
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// A wall dialog closed, or the wall window given a live video, while a host thread's control or
// recording request waits for the platform: the request answers 20001 or gives way with
// MD_PANE_TAKEN, and sends no wall command after the answer it waited for.
TEST_F(MonideskHostThreadRequests, AWallChangedWhileAControlOrRecordRequestIsOutKeepsTheLaterChange) {
    zvtest::ChildProcess relay;
    const std::string liveUrl = RelayedLive(data, relay);
    ASSERT_FALSE(liveUrl.empty());
    auto ctrl = DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight);
    auto close = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    auto oper = DESK_EXPORT(tree, ZV_Matrix_OperVideoReq);
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    auto otherRecord = DESK_EXPORT(tree, ZV_Matrix_OperRecordReq);
    auto toWall = [&](int wall) { return RecordToWall(tree, wall); };
    struct Row {
        const char* name;
        int command;  // the platform command that is slow
        int delayMs;  // its answer's delay; -1: none comes
        bool take;
        std::function<int(int wall)> call;
        std::function<int(int wall)> change;  // on the GUI thread while the answer is out
        int answer;
        const char* shows;  // what window 1/1 shows after (its info holds it), or null
        bool released;      // the grant the platform gave meanwhile is released again, no window built
    } rows[] = {
        {"control asked, the wall dialog closed", 825, -1, false, [&](int wall) { return ctrl(wall, 6); },
         close, MD_WND_NOT_FOUND, nullptr, false},
        {"control asked, the control released", 825, 1200, false, [&](int wall) { return ctrl(wall, 6); },
         release, MD_WND_NOT_FOUND, nullptr, true},
        {"recording asked, the wall dialog closed", 723, 3000, true, toWall, close, MD_WND_NOT_FOUND, nullptr,
         false},
        {"recording asked, the window given a live video", 723, 3000, true, toWall,
         [&](int wall) { return oper(wall, 0, "1_1_1_1_102", 1, 1, 0); }, MD_PANE_TAKEN, "1_1_1_1_102", false},
        // The same camera: only the order of the starts tells the later video.
        {"recording asked, the window given the camera's live video", 723, 3000, true, toWall,
         [&](int wall) { return oper(wall, 0, kLiveNode, 1, 1, 0); }, MD_PANE_TAKEN, "\"nVideoType\":1", false},
        {"recording asked, the window given another recording of the camera", 723, 3000, true, toWall,
         [&](int wall) {
             return otherRecord(wall, 0, 1, 1, "file-2", kLiveNode, "2024-03-01 10:00:01", "2024-03-01 10:00:03", 0);
         },
         MD_PANE_TAKEN, "\"nVideoType\":2", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim;
        int live = 0, wall = -1;
        OpenWallBesideSlowCommand(tree, host, sim, record, liveUrl, clip, row.command, row.delayMs, row.take,
                                  live, wall);
        if (HasFatalFailure()) return;
        const size_t from = zvtest::ReadFile(record).size();
        TimedPump pump{host};
        std::atomic<int> answer{-1};
        std::thread caller;
        size_t changed = 0;
        {
            HostWatchdog watchdog(row.name, 3 * kPlatformBoundMs);
            ASSERT_TRUE(AskUntilSent(
                pump, caller, answer, [&] { return row.call(wall); },
                [&] { return CommandAsked(record, row.command, from); }))
                << "the platform command was never sent, last answer " << answer.load();
            EXPECT_EQ(row.change(wall), 0);
            changed = zvtest::ReadFile(record).size();
            EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
            caller.join();
            host.PumpFor(300);
        }
        EXPECT_EQ(answer.load(), row.answer);
        EXPECT_FALSE(CommandAsked(record, 780, changed)) << "a wall command after the change";
        if (row.shows)
            EXPECT_NE(WallWndInfo(tree, wall).find(row.shows), std::string::npos) << WallWndInfo(tree, wall);
        if (row.released) {
            EXPECT_TRUE(CommandAsked(record, 790, changed)) << "the late grant was kept";
            // Without the wall's windows a live video goes nowhere.
            const size_t before = zvtest::ReadFile(record).size();
            EXPECT_NE(oper(wall, 0, kLiveNode, 1, 1, 0), 0);
            EXPECT_FALSE(CommandAsked(record, 780, before)) << "the late grant built the wall";
        }
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// A VOD address asked from a host thread while the VOD server's lookup stalls for 6 s (its
// mapping file is a FIFO nobody writes until then): each GUI pump step stays short and another
// thread's split change is answered before the play; the stalled lookup's failure is answered,
// and once the server answers again a play from a host thread plays the recording.
TEST_F(MonideskHostThreadRequests, AVodPlayFromAHostThreadLeavesTheGuiThreadFree) {
    const std::string kept = data + "/mapping.json", fifo = data + "/stalled";
    zvtest::WriteFile(kept,
                      "{\"vod\": {\"servers\": [{\"address\": \"127.0.0.1\", \"user\": \"u\", \"password\": "
                      "\"p\"}], \"recordings\": [{\"file\": \"rec-1\", \"url\": \"" +
                          clip + "\"}]}}");
    ASSERT_EQ(host.Init(), 1);
    // A folder of an earlier tree of this process is gone with it: made again for the while.
    const std::string folder = ServerLibraryFolder(tree), mapping = folder + "ZVServerSDK.json";
    zvtest::RunProcess({"mkdir", "-p", folder});
    ::unlink(mapping.c_str());
    ASSERT_EQ(::link(kept.c_str(), mapping.c_str()), 0) << mapping;
    struct Unmap {
        std::string path;
        std::string folder;
        ~Unmap() {
            ::unlink(path.c_str());
            ::rmdir(folder.c_str());  // only the one made again, which is empty by now
        }
    } unmap{mapping, folder};
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_LoginVodServer)("127.0.0.1", 5000, "u", "p"), 0);
    auto openLive = DESK_EXPORT(tree, ZV_Live_InitMonitorWnd);
    auto sizeLive = DESK_EXPORT(tree, ZV_Live_OnSize);
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto openRecord = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto sizeRecord = DESK_EXPORT(tree, ZV_Record_OnSize);
    auto play = DESK_EXPORT(tree, ZV_Record_PlayVideoByUrl);
    const int live = openLive(host.Window(), 4, 16);
    ASSERT_GT(live, 0);
    ASSERT_EQ(sizeLive(live, 800, 600), 0);
    const int id = openRecord(host.Window(), 4, 4);
    ASSERT_GT(id, 0);
    ASSERT_EQ(sizeRecord(id, 800, 600), 0);
    host.Pump();

    // The server stalls: the mapping becomes a FIFO. After 6 s the file comes back and every
    // reader still waiting on the FIFO is let go.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string swap = mapping + ".swap";
    ASSERT_EQ(::link(fifo.c_str(), swap.c_str()), 0);
    ASSERT_EQ(::rename(swap.c_str(), mapping.c_str()), 0);
    std::atomic<bool> released{false};
    std::thread server([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        const std::string back = mapping + ".back";
        if (::link(kept.c_str(), back.c_str()) == 0) ::rename(back.c_str(), mapping.c_str());
        released = true;
        for (int i = 0; i < 20; ++i) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    TimedPump pump{host};
    std::atomic<int> answer{-1}, splitAnswer{-1};
    {
        HostWatchdog watchdog("the stalled VOD play", 3 * kPlatformBoundMs);
        std::thread caller([&] { answer = play("rec-1", "2024-03-01 10:00:00", "2024-03-01 10:00:04", 0, id, 1); });
        std::thread other([&] { splitAnswer = split(live, 9); });
        EXPECT_TRUE(pump.Until([&] { return splitAnswer.load() != -1; }));
        EXPECT_EQ(answer.load(), -1) << "the play answered before the split";
        EXPECT_FALSE(released.load()) << "the split waited for the VOD server";
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
        other.join();
        caller.join();
        server.join();
    }
    EXPECT_EQ(splitAnswer.load(), 0);
    EXPECT_NE(answer.load(), 0) << "the stalled lookup found no address";
    EXPECT_LT(pump.longest, 3000) << "a pump step waited for the VOD server";

    answer = -1;
    {
        HostWatchdog watchdog("the VOD play", 2 * kPlatformBoundMs);
        std::thread caller([&] { answer = play("rec-1", "2024-03-01 10:00:00", "2024-03-01 10:00:04", 0, id, 1); });
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
        caller.join();
    }
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_Record_TestFilePlayStatus)(id, "rec-1"), 1);
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
}

namespace {

// The camera on window 1 of screen 1, its client video playing; then the relay goes, the stream
// drops and the window asks the platform for the address again.
template <class Oper>
void CameraOnWindowOneThenRelayGone(Oper oper, TimedPump& pump, int wall, zvtest::ChildProcess& relay,
                                    int relayPort, const std::string& record) {
    std::atomic<int> answer{-1};
    std::thread caller([&] { answer = oper(wall, 0, kLiveNode, 1, 1, 0); });
    EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
    caller.join();
    ASSERT_EQ(answer.load(), 0);
    ASSERT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == 1; })) << "the client video";
    const size_t before = zvtest::ReadFile(record).size();
    relay.Stop();
    ASSERT_TRUE(pump.Until([&] { return CommandAsked(record, 101, before); })) << "the reconnect's request";
}

}  // namespace

// A wall window whose client video dropped reconnects while the platform answers the address request
// after 6 s: closing the window or ending the wall's control on the GUI thread, or giving the window
// another camera from a host thread, does not wait for that answer; another thread's split change is
// served meanwhile, and the late answer opens nothing (the stream is back by then, so an open would
// succeed) nor asks again.
TEST_F(MonideskHostThreadRequests, AReconnectingWallWindowGoesWithoutWaitingForThePlatform) {
    constexpr int kDelayMs = 6000;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto oper = DESK_EXPORT(tree, ZV_Matrix_OperVideoReq);
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    struct Row {
        const char* name;
        bool fromHostThread;
        std::function<int(int wall)> act;
        const char* shows;  // the end of the node window 1/1 shows after ("" for none; null: not checked)
        int streams;        // the streams open from the relay once the late answer has come
    } rows[] = {
        {"closed", false, [&](int wall) { return oper(wall, 1, kLiveNode, 1, 1, 0); }, "", 0},
        {"the wall's control released", false, [&](int wall) { return release(wall); }, "", 0},
        // The wall's push of the request's own stop may come between its steps and count as a later
        // change of the window (MD_PANE_TAKEN, the pushed camera shown): one stream either way.
        {"another camera from a host thread", true,
         [&](int wall) { return oper(wall, 0, "1_1_1_1_102", 1, 1, 0); }, nullptr, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim, relay;
        int relayPort = 0;
        zvtest::WriteFile(record, "");
        const int port = StartSlowLiveUrlSimulator(sim, relay, data, kDelayMs, record, &relayPort);
        ASSERT_GT(port, 0);
        int live = 0, wall = -1;
        OpenWall(tree, host, sim, port, true, live, wall);
        if (HasFatalFailure()) return;
        TimedPump pump{host};
        HostWatchdog watchdog(row.name, 4 * kPlatformBoundMs);
        CameraOnWindowOneThenRelayGone(oper, pump, wall, relay, relayPort, record);
        if (HasFatalFailure()) return;
        std::atomic<int> answer{-1};
        std::thread caller;
        std::string line;
        ASSERT_TRUE(relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py",
                                 data + "/live.ts", "--port", std::to_string(relayPort)}));
        ASSERT_TRUE(relay.ReadLine(line, zvtest::kPeerStartMs));
        ASSERT_EQ(line, "PORT " + std::to_string(relayPort));

        std::atomic<long long> splitMs{-1};
        std::atomic<int> splitAnswer{-1};
        std::thread other([&] {
            const auto start = std::chrono::steady_clock::now();
            splitAnswer = split(live, 9);
            splitMs = MsSince(start);
        });
        pump.longest = 0;
        answer = -1;
        if (row.fromHostThread) {
            caller = std::thread([&] { answer = row.act(wall); });
        } else {
            // A call of the host's GUI thread counts as a pump pass.
            const auto began = std::chrono::steady_clock::now();
            answer = row.act(wall);
            pump.longest = MsSince(began);
        }
        EXPECT_TRUE(pump.Until([&] { return splitMs.load() >= 0; })) << "the split";
        other.join();
        EXPECT_EQ(splitAnswer.load(), 0);
        EXPECT_LT(splitMs.load(), kDelayMs / 2) << "the split waited for the platform";
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }, 2 * kPlatformBoundMs));
        if (caller.joinable()) caller.join();
        if (row.shows)
            EXPECT_EQ(answer.load(), 0);
        else
            EXPECT_TRUE(answer.load() == 0 || answer.load() == MD_PANE_TAKEN) << answer.load();

        // Past the reconnect's answer: nothing more opens and the platform is not asked again.
        const size_t acted = zvtest::ReadFile(record).size();
        pump.Until([] { return false; }, kDelayMs + 2000);
        EXPECT_LT(pump.longest, kDelayMs / 2) << "a pump pass waited for the platform";
        EXPECT_FALSE(CommandAsked(record, 101, acted)) << "another attempt";
        EXPECT_EQ(StreamsTo(relayPort), row.streams);
        const std::string info = WallWndInfo(tree, wall);
        if (row.shows) EXPECT_NE(info.find("\"szNodeID\":\"" + std::string(row.shows) + "\""), std::string::npos) << info;
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// A wall window reconnecting to a stream peer that takes the connection and never sends: opening
// the stream waits for the stream library's own time-out, on the reconnect's thread, never on the
// GUI thread; another thread's split change is served all along.
TEST_F(MonideskHostThreadRequests, AWallReconnectToASilentStreamLeavesTheGuiThreadFree) {
    constexpr int kDelayMs = 1000;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto oper = DESK_EXPORT(tree, ZV_Matrix_OperVideoReq);
    zvtest::ChildProcess sim, relay;
    int relayPort = 0;
    zvtest::WriteFile(record, "");
    const int port = StartSlowLiveUrlSimulator(sim, relay, data, kDelayMs, record, &relayPort);
    ASSERT_GT(port, 0);
    int live = 0, wall = -1;
    OpenWall(tree, host, sim, port, true, live, wall);
    if (HasFatalFailure()) return;
    TimedPump pump{host};
    HostWatchdog watchdog("silent stream", 8 * kPlatformBoundMs);
    CameraOnWindowOneThenRelayGone(oper, pump, wall, relay, relayPort, record);
    if (HasFatalFailure()) return;

    // A peer that accepts and stays silent takes the relay's port.
    const std::string silent =
        "import socket\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
        "s.bind(('127.0.0.1'," + std::to_string(relayPort) + "))\ns.listen(8)\n"
        "print('PORT', s.getsockname()[1], flush=True)\nheld=[]\nwhile True:\n    held.append(s.accept())\n";
    ASSERT_TRUE(relay.Start({zvtest::Python(), "-c", silent}));
    std::string line;
    ASSERT_TRUE(relay.ReadLine(line, zvtest::kPeerStartMs));
    ASSERT_EQ(line, "PORT " + std::to_string(relayPort));

    // Past the address's answer and into the open that waits on the silent peer.
    std::atomic<bool> stop{false};
    std::atomic<long long> slowest{0};
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!stop) {
            const auto start = std::chrono::steady_clock::now();
            if (split(live, 9) != 0) ++failed;
            const long long ms = MsSince(start);
            if (ms > slowest) slowest = ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done = true;
    });
    pump.longest = 0;
    // The address's answer, then an open that the silent peer holds for the stream library's 10 s.
    pump.Until([] { return false; }, kDelayMs + 12000);
    stop = true;
    EXPECT_TRUE(pump.Until([&] { return done.load(); }));
    other.join();
    // The stream library gives a silent peer 10 s; a GUI thread that waited for it shows here.
    constexpr long long kHeldMs = 4000;
    EXPECT_EQ(failed.load(), 0);
    EXPECT_LT(slowest.load(), kHeldMs) << "a split waited for the stream";
    EXPECT_LT(pump.longest, kHeldMs) << "a pump pass waited for the stream";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// The wall's control released from a host thread while the platform holds the splicer's information
// (asked when the wall is shown, answered after 6 s): no GUI pump pass waits for that answer, and
// another thread's split change is served before the release answers.
TEST_F(MonideskHostThreadRequests, AWallReleaseDoesNotWaitForTheSplicersInformation) {
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    {
        zvtest::ChildProcess sim;
        int live = 0, wall = -1;
        OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 1115, 6000, true, live, wall);
        if (HasFatalFailure()) return;
        TimedPump pump{host};
        HostWatchdog watchdog("the splicer's information", 3 * kPlatformBoundMs);
        ASSERT_TRUE(pump.Until([&] { return CommandAsked(record, 1115); }));
        pump.longest = 0;
        std::atomic<int> answer{-1};
        std::atomic<long long> splitMs{-1};
        std::thread caller([&] { answer = release(wall); });
        EXPECT_TRUE(pump.Until([&] { return CommandAsked(record, 790); }));
        std::thread other([&] {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(split(live, 9), 0);
            splitMs = MsSince(start);
        });
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1 && splitMs.load() >= 0; }));
        caller.join();
        other.join();
        EXPECT_EQ(answer.load(), 0);
        EXPECT_LT(splitMs.load(), 3000) << "the split waited for the platform";
        EXPECT_LT(pump.longest, 3000) << "a pump pass waited for the platform";
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// Closes the wall on the host's GUI thread (the call counts as a pump pass) while another host
// thread changes the live split, with a request out that the platform answers delayMs after asked:
// the close answers 0, neither it nor the split waits for that answer (the split is served unless
// the close ended the library), and no pump pass does until past it.
static void CloseBesideASplit(TimedPump& pump, const std::function<int()>& close, bool endsLibrary,
                       const std::function<int()>& split, int delayMs, std::chrono::steady_clock::time_point asked) {
    std::atomic<long long> splitMs{-1};
    std::atomic<int> splitAnswer{-1};
    std::thread other([&] {
        const auto start = std::chrono::steady_clock::now();
        splitAnswer = split();
        splitMs = MsSince(start);
    });
    const auto began = std::chrono::steady_clock::now();
    const int answer = close();
    pump.longest = MsSince(began);
    EXPECT_TRUE(pump.Until([&] { return splitMs.load() >= 0; })) << "the split";
    other.join();
    EXPECT_EQ(answer, 0);
    if (!endsLibrary) EXPECT_EQ(splitAnswer.load(), 0);
    EXPECT_LT(splitMs.load(), delayMs / 2) << "the split waited for the platform";
    EXPECT_LT(pump.longest, delayMs / 2) << "the close waited for the platform";
    // Past the late answer, which lands nowhere.
    pump.Until([&] { return MsSince(asked) > delayMs + 2000; }, delayMs + 4000);
    EXPECT_LT(pump.longest, delayMs / 2) << "a pump pass waited for the platform";
}

// The wall closed on the GUI thread (its window destroyed, its control released, the library
// ended) while the platform holds a request of the wall for 6 s: a window's reconnect address or
// the splicer's information. The close returns at once, no pump pass waits for the answer, and
// another thread's split change, asked just before, is answered meanwhile. The late answer reaches
// nothing freed, and the library's threads are gone by the end of the program.
TEST_F(MonideskHostThreadRequests, ClosingTheWallDoesNotWaitForARequestOut) {
    constexpr int kDelayMs = 6000;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto oper = DESK_EXPORT(tree, ZV_Matrix_OperVideoReq);
    auto destroy = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    struct Close {
        const char* name;
        std::function<int(int wall)> act;
        bool endsLibrary;
    } closes[] = {
        {"window destroyed", [&](int wall) { return destroy(wall); }, false},
        {"control released", [&](int wall) { return release(wall); }, false},
        {"library ended", [&](int) { return uninit(); }, true},
    };
    for (const bool reconnect : {true, false}) {
        for (const Close& close : closes) {
            SCOPED_TRACE(std::string(reconnect ? "reconnect address, " : "splicer information, ") + close.name);
            zvtest::ChildProcess sim, relay;
            int live = 0, wall = -1;
            zvtest::WriteFile(record, "");
            TimedPump pump{host};
            HostWatchdog watchdog(close.name, 4 * kPlatformBoundMs);
            if (reconnect) {
                int relayPort = 0;
                const int port = StartSlowLiveUrlSimulator(sim, relay, data, kDelayMs, record, &relayPort);
                ASSERT_GT(port, 0);
                OpenWall(tree, host, sim, port, true, live, wall);
                if (HasFatalFailure()) return;
                CameraOnWindowOneThenRelayGone(oper, pump, wall, relay, relayPort, record);
            } else {
                OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 1115, kDelayMs, true, live, wall);
                if (HasFatalFailure()) return;
                ASSERT_TRUE(pump.Until([&] { return CommandAsked(record, 1115); }));
            }
            if (HasFatalFailure()) return;
            const auto asked = std::chrono::steady_clock::now();

            CloseBesideASplit(pump, [&] { return close.act(wall); }, close.endsLibrary, [&] { return split(live, 9); },
                              kDelayMs, asked);
            if (!close.endsLibrary) EXPECT_EQ(uninit(), 0);
        }
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

namespace {

// Window 1 of the wall shows the live node, asked from a host thread; then the client videos are
// shown again (HasVideo 1) and the pump runs until the worker's address request (101) is out.
void ShowClientVideoUntilItsRequestIsOut(DeskTree& tree, TimedPump& pump, int wall, int relayPort,
                                         const std::string& record) {
    std::atomic<int> answer{-1};
    std::thread caller([&] { answer = DESK_EXPORT(tree, ZV_Matrix_OperVideoReq)(wall, 0, kLiveNode, 1, 1, 0); });
    EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }));
    caller.join();
    ASSERT_EQ(answer.load(), 0);
    ASSERT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == 1; })) << "the client video";
    const size_t before = zvtest::ReadFile(record).size();
    ASSERT_EQ(DESK_EXPORT(tree, ZV_Matrix_SetMatrixParam)(wall, "{\"HasVideo\": 1}"), 0);
    ASSERT_TRUE(pump.Until([&] { return CommandAsked(record, 101, before); })) << "the worker's request";
}

}  // namespace

// The wall's client videos shown again (HasVideo 1) while the platform answers the address request
// after 6 s: the worker that plays them is asking for window 1. Closing the wall on the GUI thread
// (window destroyed, control released, library ended) or turning the client videos off does not
// wait for that answer, another thread's split change is served meanwhile, and the late answer
// opens no stream.
TEST_F(MonideskHostThreadRequests, TheClientVideoWorkerNeverHoldsTheGuiThread) {
    constexpr int kDelayMs = 6000;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto setParam = DESK_EXPORT(tree, ZV_Matrix_SetMatrixParam);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    struct Close {
        const char* name;
        std::function<int(int wall)> act;
        bool endsLibrary;
    } closes[] = {
        {"window destroyed", [&](int wall) { return DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd)(wall); }, false},
        {"control released", [&](int wall) { return DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl)(wall); }, false},
        {"library ended", [&](int) { return uninit(); }, true},
        {"client videos off", [&](int wall) { return setParam(wall, "{\"HasVideo\": 0}"); }, false},
    };
    for (const Close& close : closes) {
        SCOPED_TRACE(close.name);
        zvtest::ChildProcess sim, relay;
        int relayPort = 0, live = 0, wall = -1;
        zvtest::WriteFile(record, "");
        const int port = StartSlowLiveUrlSimulator(sim, relay, data, kDelayMs, record, &relayPort);
        ASSERT_GT(port, 0);
        OpenWall(tree, host, sim, port, true, live, wall);
        if (HasFatalFailure()) return;
        TimedPump pump{host};
        HostWatchdog watchdog(close.name, 4 * kPlatformBoundMs);
        ShowClientVideoUntilItsRequestIsOut(tree, pump, wall, relayPort, record);
        if (HasFatalFailure()) return;
        const auto asked = std::chrono::steady_clock::now();

        CloseBesideASplit(pump, [&] { return close.act(wall); }, close.endsLibrary, [&] { return split(live, 9); },
                          kDelayMs, asked);
        EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == 0; }, 5000)) << "a stream after the close";
        if (!close.endsLibrary) EXPECT_EQ(uninit(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// The wall's client videos shown (HasVideo 1), off (0) and shown again (1) while the platform holds
// the first worker's address request for 6 s and answers the later ones at once: the second run
// plays window 1, and the first run's late answer leaves that stream playing.
TEST_F(MonideskHostThreadRequests, AStoppedClientVideoRunLeavesTheNextRunsStream) {
    constexpr int kDelayMs = 6000;
    auto setParam = DESK_EXPORT(tree, ZV_Matrix_SetMatrixParam);
    zvtest::ChildProcess sim, relay;
    int relayPort = 0, live = 0, wall = -1;
    zvtest::WriteFile(record, "");
    const int port = StartSlowLiveUrlSimulator(sim, relay, data, kDelayMs, record, &relayPort);
    ASSERT_GT(port, 0);
    OpenWall(tree, host, sim, port, true, live, wall);
    if (HasFatalFailure()) return;
    TimedPump pump{host};
    HostWatchdog watchdog("client videos on, off, on", 4 * kPlatformBoundMs);
    ShowClientVideoUntilItsRequestIsOut(tree, pump, wall, relayPort, record);
    if (HasFatalFailure()) return;
    const auto asked = std::chrono::steady_clock::now();
    sim.WriteStdin("rule 101 {\"delay_ms\": [0, 0]}\n");
    ASSERT_EQ(setParam(wall, "{\"HasVideo\": 0}"), 0);
    EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == 0; })) << "the client videos off";
    ASSERT_EQ(setParam(wall, "{\"HasVideo\": 1}"), 0);
    EXPECT_TRUE(pump.Until([&] { return StreamsTo(relayPort) == 1; })) << "the second run's stream";
    EXPECT_LT(MsSince(asked), kDelayMs) << "the first request was answered before the second run played";

    // Past the first run's late answer.
    pump.Until([&] { return MsSince(asked) > kDelayMs + 2000; }, kDelayMs + 4000);
    EXPECT_EQ(StreamsTo(relayPort), 1) << "the first run's late answer ended the second run's stream";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

namespace {

// How many times the record holds command cmd.
int CommandCount(const std::string& record, int cmd) {
    const std::string text = zvtest::ReadFile(record);
    const std::string needle = "[\"CommandID\", " + std::to_string(cmd) + "]";
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The threads of this process.
int ThreadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

}  // namespace

// Takes of the wall's control while the platform holds the splicer's information (answered after
// 6 s) ask for it once: the takes meanwhile add no request and no thread, and a take after a
// release or after the answer asks again.
TEST_F(MonideskHostThreadRequests, TakesOfTheWallShareTheSplicersInformationRequestOut) {
    constexpr int kDelayMs = 6000;
    auto take = DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight);
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    zvtest::ChildProcess sim;
    int live = 0, wall = -1;
    OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 1115, kDelayMs, true, live, wall);
    if (HasFatalFailure()) return;
    TimedPump pump{host};
    HostWatchdog watchdog("the splicer's information", 3 * kPlatformBoundMs);
    ASSERT_TRUE(pump.Until([&] { return CommandAsked(record, 1115); }));
    const auto asked = std::chrono::steady_clock::now();
    const int threads = ThreadCount();
    for (int i = 0; i < 5; ++i) {
        const size_t before = zvtest::ReadFile(record).size();
        EXPECT_EQ(take(wall, 6), 0);
        // The take's own exchange is over once its keyboards' or lock's commands are in.
        pump.Until([&] { return zvtest::ReadFile(record).size() > before; }, 2000);
    }
    EXPECT_LT(MsSince(asked), kDelayMs) << "the takes outlasted the request; the test proves nothing";
    EXPECT_EQ(CommandCount(record, 1115), 1) << "a take asked again while the request was out";
    // Keyboards and players may come and go; a thread per take would show.
    EXPECT_LE(ThreadCount(), threads + 2) << "the takes started threads";

    // A release resets the splicer: the record may change before the next take, so the request
    // still out no longer answers for it and the take asks again.
    EXPECT_EQ(release(wall), 0);
    EXPECT_EQ(take(wall, 6), 0);
    EXPECT_TRUE(pump.Until([&] { return CommandCount(record, 1115) == 2; }, 3000))
        << "a take after a release used the request asked before it";
    const auto askedAgain = std::chrono::steady_clock::now();
    EXPECT_LT(MsSince(asked), kDelayMs) << "the first request was answered before the release";

    // Once answered, the next take asks anew.
    ASSERT_TRUE(pump.Until([&] { return MsSince(askedAgain) > kDelayMs + 1000; }));
    EXPECT_EQ(take(wall, 6), 0);
    EXPECT_TRUE(pump.Until([&] { return CommandCount(record, 1115) == 3; }));
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// The library ended while the platform holds the splicer's information for longer than the test
// runs: ZV_UnInit does not wait for it, and the program's end finds no thread of the library left
// (the exit check of this program fails it otherwise).
TEST_F(MonideskHostThreadRequests, EndingTheLibraryWithTheSplicersRequestOutLeavesNoThreadAtExit) {
    constexpr int kNeverMs = 60000;
    zvtest::ChildProcess sim;
    int live = 0, wall = -1;
    OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 1115, kNeverMs, true, live, wall);
    if (HasFatalFailure()) return;
    TimedPump pump{host};
    HostWatchdog watchdog("the splicer's information", 2 * kPlatformBoundMs);
    ASSERT_TRUE(pump.Until([&] { return CommandAsked(record, 1115); }));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_LT(MsSince(began), 3000) << "the end waited for the platform";
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

namespace {

// From now on the platform answers cmd by rule (a JSON object, as the scenario's "commands" hold).
void SetRule(zvtest::ChildProcess& sim, int cmd, const std::string& rule) {
    sim.WriteStdin("rule " + std::to_string(cmd) + " " + rule + "\n");
    std::string line;
    while (sim.ReadLine(line, zvtest::kPeerStartMs) && line != "ok rule") {
    }
}

// The login the simulator sim names as the holder of wall 6 ("-" for none, "" without an answer).
std::string WallHolder(zvtest::ChildProcess& sim) {
    sim.WriteStdin("wallholder 6\n");
    std::string line;
    while (sim.ReadLine(line, zvtest::kPeerStartMs))
        if (line.rfind("holder 6 ", 0) == 0) return line.substr(9);
    return "";
}

}  // namespace

// The wall closed on the GUI thread (its window destroyed, the library ended) while the platform
// answers the wall's unlock after 6 s: the close returns at once, no pump pass waits for the
// answer, and another thread's split change is served meanwhile. A take of the wall from a host
// thread right after the close (the library started and logged in again first, when it ended)
// stands: the platform names the taking login as the holder once the old close's unlock has
// answered, and the host is offered no preemption.
TEST_F(MonideskHostThreadRequests, ClosingTheWallLeavesItsUnlockToAWorker) {
    constexpr int kDelayMs = 6000;
    // The client SDK gives a lock request 2 s: a pass that waited for the unlock shows above this.
    constexpr long long kLockHeldMs = 1500;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto take = DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    struct Close {
        const char* name;
        std::function<int(int wall)> act;
        bool endsLibrary;
    } closes[] = {
        {"window destroyed", [&](int wall) { return DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd)(wall); }, false},
        {"library ended", [&](int) { return uninit(); }, true},
    };
    for (const Close& close : closes) {
        SCOPED_TRACE(close.name);
        zvtest::ChildProcess sim;
        int live = 0, wall = -1;
        zvtest::WriteFile(record, "");
        const int port = StartDelayingSimulator(sim, data, "", clip, 790, kDelayMs, record);
        ASSERT_GT(port, 0);
        OpenWall(tree, host, sim, port, true, live, wall);
        if (HasFatalFailure()) return;
        const std::string first = WallHolder(sim);
        ASSERT_NE(first, "-");
        TimedPump pump{host};
        HostWatchdog watchdog(close.name, 4 * kPlatformBoundMs);
        const size_t from = zvtest::ReadFile(record).size();
        const auto asked = std::chrono::steady_clock::now();
        CloseBesideASplit(pump, [&] { return close.act(wall); }, close.endsLibrary, [&] { return split(live, 9); },
                          kDelayMs, asked);
        EXPECT_LT(pump.longest, kLockHeldMs) << "a pump pass waited for the unlock";
        EXPECT_TRUE(CommandAsked(record, 790, from)) << "the wall was not unlocked";

        // The wall taken again at once, from a host thread.
        int again = -1;
        if (close.endsLibrary) {
            OpenWall(tree, host, sim, port, false, live, again);
            if (HasFatalFailure()) return;
        } else {
            again = DESK_EXPORT(tree, ZV_Matrix_InitMainWnd)(host.Window());
            ASSERT_GE(again, 0);
        }
        const int offers = host.Count("MatrixByPreemption");
        const size_t reopened = zvtest::ReadFile(record).size();
        std::atomic<int> answer{-1};
        std::thread caller([&] { answer = take(again, 6); });
        EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }, 2 * kPlatformBoundMs));
        caller.join();
        EXPECT_EQ(answer.load(), 0);
        EXPECT_TRUE(CommandAsked(record, 825, reopened));
        // The take lays the wall out again, which may take a while under the sanitizers.
        pump.longest = 0;
        pump.Until([&] { return MsSince(asked) > kDelayMs + 1000; }, kDelayMs + 3000);
        EXPECT_LT(pump.longest, kDelayMs / 2) << "a pump pass waited for the platform";
        const std::string holder = WallHolder(sim);
        EXPECT_NE(holder, "-") << "the old close's unlock undid the take";
        EXPECT_FALSE(holder.empty());
        if (close.endsLibrary)
            EXPECT_NE(holder, first) << "the old session kept the wall";
        else
            EXPECT_EQ(holder, first);
        EXPECT_EQ(host.Count("MatrixByPreemption"), offers) << host.Actions();
        EXPECT_EQ(uninit(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// A host thread's take of the wall waits for the unlock of a wall closed just before, then asks
// the platform, which answers late; the GUI thread closes the new wall dialog meanwhile. The take
// answers that the window went, and the platform's grant of it is given back: nobody holds the
// wall once the unlocks have answered.
TEST_F(MonideskHostThreadRequests, ATakeWhoseWallClosedMeanwhileGivesTheGrantBack) {
    constexpr int kDelayMs = 3000;
    auto take = DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight);
    auto destroy = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    zvtest::ChildProcess sim;
    int live = 0, wall = -1;
    zvtest::WriteFile(record, "");
    const int port = StartDelayingSimulator(sim, data, "", clip, 790, kDelayMs, record);
    ASSERT_GT(port, 0);
    OpenWall(tree, host, sim, port, true, live, wall);
    if (HasFatalFailure()) return;
    ASSERT_NE(WallHolder(sim), "-");
    // The take's control request is answered after 1.5 s (within the client SDK's 2 s).
    SetRule(sim, 825, "{\"delay_ms\": [1500, 1500]}");
    TimedPump pump{host};
    HostWatchdog watchdog("a take whose wall closed", 6 * kPlatformBoundMs);
    EXPECT_EQ(destroy(wall), 0);
    const int again = DESK_EXPORT(tree, ZV_Matrix_InitMainWnd)(host.Window());
    ASSERT_GE(again, 0);
    const size_t reopened = zvtest::ReadFile(record).size();
    std::atomic<int> answer{-1};
    std::thread caller([&] { answer = take(again, 6); });
    // Once the take has asked the platform the new dialog goes, on this (the GUI) thread: the take's
    // last step can only run on it after that, whenever the answer comes.
    EXPECT_TRUE(pump.Until([&] { return CommandAsked(record, 825, reopened); }, 4 * kPlatformBoundMs))
        << "the take did not reach the platform";
    EXPECT_EQ(answer.load(), -1) << "the take answered before the dialog went";
    EXPECT_EQ(destroy(again), 0);
    EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }, 4 * kPlatformBoundMs));
    caller.join();
    EXPECT_NE(answer.load(), 0) << "the take answered for a wall dialog that had gone";
    std::string holder;
    for (int i = 0; i < 4 * kDelayMs / 100 && (holder = WallHolder(sim)) != "-"; ++i) pump.Until([] { return false; }, 100);
    EXPECT_EQ(holder, "-") << "the wall stays held by a take whose dialog went";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

namespace {

// A keyboard command that the platform relays to the wall (a screen-control push), with the camera.
void RelayKeyboard(zvtest::ChildProcess& sim, int command, int param1, int param2, const char* camera = "") {
    sim.WriteStdin("push {\"SessionId\": 0, \"SysID\": 6, \"CommandID\": 829, \"Message\": {\"iOperType\": 3, "
                   "\"ncommandid\": " + std::to_string(command) + ", \"nparam\": " + std::to_string(param1) +
                   ", \"nwaram\": " + std::to_string(param2) + ", \"uuid\": \"" + camera + "\"}}\n");
}

}  // namespace

// The keyboard's recording query (a playback command relayed by the platform) answered after 6 s:
// closing the wall (its window destroyed, the library ended) or a second playback command does not
// wait for it, and another thread's split change is served meanwhile. The late answer of a closed
// wall or of an earlier query puts nothing on the wall: after a second command only its own
// recording goes there.
TEST_F(MonideskHostThreadRequests, TheKeyboardsRecordingQueryNeverHoldsTheGuiThread) {
    constexpr int kDelayMs = 6000;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    auto uninit = DESK_EXPORT(tree, ZV_UnInit);
    struct Row {
        const char* name;
        std::function<int(int wall)> close;  // null: a second playback command instead
        bool endsLibrary;
    } rows[] = {
        {"window destroyed", [&](int wall) { return DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd)(wall); }, false},
        {"library ended", [&](int) { return uninit(); }, true},
        {"a second playback command", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim;
        int live = 0, wall = -1;
        OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 721, kDelayMs, true, live, wall);
        if (HasFatalFailure()) return;
        TimedPump pump{host};
        HostWatchdog watchdog(row.name, 4 * kPlatformBoundMs);
        ASSERT_TRUE(pump.Until([&] { return !WallWndInfo(tree, wall).empty(); })) << "the wall's windows";
        const int recordings = host.Count("ReqRecordToMatrix");
        RelayKeyboard(sim, KB_CMD_SELECT_SCREEN, 0, 1);
        RelayKeyboard(sim, KB_CMD_SET_MODE, 2, 0);
        RelayKeyboard(sim, KB_CMD_WALL_PLAYBACK, 0, 0, kLiveNode);
        ASSERT_TRUE(pump.Until([&] { return CommandAsked(record, 721); })) << "the keyboard's query";
        const auto asked = std::chrono::steady_clock::now();

        if (row.close) {
            CloseBesideASplit(pump, [&] { return row.close(wall); }, row.endsLibrary,
                              [&] { return split(live, 9); }, kDelayMs, asked);
            EXPECT_EQ(host.Count("ReqRecordToMatrix"), recordings) << host.Actions();
            if (!row.endsLibrary) EXPECT_EQ(uninit(), 0);
            continue;
        }
        pump.longest = 0;
        RelayKeyboard(sim, KB_CMD_WALL_PLAYBACK, 0, 0, "1_1_1_1_102");
        EXPECT_TRUE(pump.Until([&] { return CommandCount(record, 721) == 2; })) << "the second query";
        const auto askedAgain = std::chrono::steady_clock::now();
        EXPECT_LT(MsSince(asked), kDelayMs) << "the second query waited for the first one's answer";
        // Past both answers: only the second query's recording went to the wall.
        pump.Until([&] { return MsSince(askedAgain) > kDelayMs + 3000; }, kDelayMs + 5000);
        EXPECT_LT(pump.longest, kDelayMs / 2) << "a pump pass waited for the platform";
        EXPECT_EQ(host.Count("ReqRecordToMatrix"), recordings + 1) << host.Actions();
        EXPECT_NE(WallWndInfo(tree, wall).find("1_1_1_1_102"), std::string::npos) << WallWndInfo(tree, wall);
        EXPECT_EQ(uninit(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

namespace {

// The platform tells the wall's holder that another user took the wall's lock.
void MoveWallLock(zvtest::ChildProcess& sim) {
    sim.WriteStdin("push {\"SessionId\": 0, \"CommandID\": 794, \"Message\": {\"stOperLockDeviceInfo\": "
                   "{\"iOperType\": 3, \"iDevID\": 6}, \"szReason\": \"\", \"stLockUserInfo\": "
                   "{\"szUserName\": \"other\", \"iUserLevel\": 1}, \"iMonolizeType\": 1}}\n");
}

// The codes of the notices of that action the host heard, in order.
std::vector<int> NoticeCodes(InProcHost& host, const std::string& action) {
    std::vector<int> codes;
    for (const HostNotice& n : host.Notices()) {
        if (n.action != action) continue;
        const size_t key = n.json.find("\"code\"");
        codes.push_back(key == std::string::npos ? -1 : std::atoi(n.json.c_str() + n.json.find(':', key) + 1));
    }
    return codes;
}

// The control request answered by another user's hold of the wall.
const std::string kHeldByOther =
    "{\"message\": {\"iOperResult\": 42, \"szIP\": \"127.0.0.1\", \"uiPort\": 9000, \"stUserInfo\": "
    "{\"szUserName\": \"other\", \"iUserLevel\": 1}}}";

}  // namespace

// The platform gives the wall's lock to another user while the host holds the wall. The control is
// gone as after a release: the host hears "ReleaseMatrixCtrl" 20025 once, and the wall is asked for
// again by itself (the other user holds it: an offer). The platform took the
// grant back itself, so nothing gives it back again: no unlock from the reset, a later release or
// the close, nor from a host thread's take that was out across the move. A take after the move asks
// the platform again and lays the wall out; its grant is then given back at the close as usual.
TEST_F(MonideskHostThreadRequests, AWallLockMovedToAnotherUserEndsTheControlAsARelease) {
    auto take = DESK_EXPORT(tree, ZV_Matrix_GetMatrixCtrlRight);
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    auto close = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    struct Row {
        const char* name;
        bool takeOut;        // a host thread's take is out while the lock moves
        bool releaseAfter;   // the host releases the wall after the move
        bool takeAgain;      // the host takes the wall again after the move
    } rows[] = {
        {"the dialog closed after the move", false, false, false},
        {"released after the move", false, true, false},
        {"a take out across the move", true, false, false},
        {"taken again after the move", false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim;
        int live = 0, wall = -1;
        OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 0, 0, true, live, wall);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(host.PumpUntil([&] { return !WallWndInfo(tree, wall).empty(); }, kPlatformBoundMs))
            << "the wall was not laid out";
        const size_t from = zvtest::ReadFile(record).size();
        const std::vector<int> released = NoticeCodes(host, "ReleaseMatrixCtrl");
        const int offers = host.Count("MatrixByPreemption");
        std::atomic<int> answer{-1};
        std::thread caller;
        if (row.takeOut) {
            // The platform answers this take late: the move's notice comes 1.5 s before the answer.
            SetRule(sim, 825, "{\"delay_ms\": [1500, 1500]}");
            caller = std::thread([&] { answer = take(wall, 6); });
            ASSERT_TRUE(host.PumpUntil([&] { return CommandAsked(record, 825, from); }, kPlatformBoundMs));
        }
        SetRule(sim, 825, kHeldByOther);
        MoveWallLock(sim);
        EXPECT_TRUE(host.PumpUntil(
            [&] { return NoticeCodes(host, "ReleaseMatrixCtrl").size() > released.size(); }, kPlatformBoundMs))
            << "the control did not end with the move " << host.Actions();
        EXPECT_TRUE(host.PumpUntil([&] { return host.Count("MatrixByPreemption") > offers; }, kPlatformBoundMs))
            << "no offer of the wall after the move " << host.Actions();
        if (row.takeOut) {
            EXPECT_TRUE(host.PumpUntil([&] { return answer.load() != -1; }, kPlatformBoundMs));
            caller.join();
            EXPECT_EQ(answer.load(), MD_WND_NOT_FOUND) << "the take built the wall after the move";
        }
        std::vector<int> want = released;
        want.push_back(MD_MATRIX_RELEASED);
        EXPECT_EQ(NoticeCodes(host, "ReleaseMatrixCtrl"), want) << host.Actions();
        if (row.releaseAfter) {
            EXPECT_EQ(release(wall), 0);
            want.push_back(MD_MATRIX_RELEASED);
            EXPECT_EQ(NoticeCodes(host, "ReleaseMatrixCtrl"), want) << host.Actions();
        }
        if (row.takeAgain) {
            SetRule(sim, 825, "{}");
            const size_t asked = zvtest::ReadFile(record).size();
            EXPECT_EQ(take(wall, 6), 0);
            EXPECT_TRUE(CommandAsked(record, 825, asked)) << "the take did not ask the platform";
            EXPECT_TRUE(host.PumpUntil([&] { return !WallWndInfo(tree, wall).empty(); }, kPlatformBoundMs))
                << "the take did not lay the wall out";
        }
        const size_t closing = zvtest::ReadFile(record).size();
        EXPECT_EQ(close(wall), 0);
        // The close's unlock goes from a worker: it is in the record once the wall is free.
        if (row.takeAgain) {
            EXPECT_TRUE(host.PumpUntil([&] { return CommandAsked(record, 790, closing); }, kPlatformBoundMs))
                << "the close did not give back the grant of the take after the move";
        } else {
            host.PumpFor(500);
            EXPECT_FALSE(CommandAsked(record, 790, from)) << "the moved lock was given back";
        }
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    }
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// The platform moves the wall's lock to another user and then gives no answer to the wall's own
// request for the control again (the client SDK gives it 2 s). That request waits off the GUI
// thread: another thread's split change asked once it is out is answered at once, no pump pass
// waits for it, and the request's failure comes back to the wall afterwards (no offer).
TEST_F(MonideskHostThreadRequests, TheWallsOwnRequestAfterALockMoveLeavesTheGuiThreadFree) {
    // The client SDK gives the control request 2 s: a pass or a split that waited for it shows
    // above this.
    constexpr long long kRequestHeldMs = 1500;
    auto split = DESK_EXPORT(tree, ZV_Live_ChangeDispSplit);
    zvtest::ChildProcess sim;
    int live = 0, wall = -1;
    OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 0, 0, true, live, wall);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host.PumpUntil([&] { return !WallWndInfo(tree, wall).empty(); }, kPlatformBoundMs))
        << "the wall was not laid out";
    const size_t from = zvtest::ReadFile(record).size();
    const int offers = host.Count("MatrixByPreemption");
    SetRule(sim, 825, "{\"drop\": true}");
    TimedPump pump{host};
    HostWatchdog watchdog("the wall's own request after a lock move", 3 * kPlatformBoundMs);
    // The split is asked from its thread as soon as the wall's request is out.
    std::atomic<long long> splitMs{-1};
    std::atomic<int> splitAnswer{-1};
    std::thread other([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!CommandAsked(record, 825, from) && MsSince(start) < kPlatformBoundMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto asked = std::chrono::steady_clock::now();
        splitAnswer = split(live, 9);
        splitMs = MsSince(asked);
    });
    MoveWallLock(sim);
    EXPECT_TRUE(pump.Until([&] { return splitMs.load() >= 0; })) << "the split";
    other.join();
    ASSERT_TRUE(CommandAsked(record, 825, from)) << "the wall did not ask for the control again";
    EXPECT_EQ(splitAnswer.load(), 0);
    EXPECT_LT(splitMs.load(), kRequestHeldMs) << "the split waited for the wall's request";
    // Past the request's time-out.
    const auto asked = std::chrono::steady_clock::now();
    pump.Until([&] { return MsSince(asked) > 3000; }, 4000);
    EXPECT_LT(pump.longest, kRequestHeldMs) << "a pump pass waited for the platform";
    EXPECT_EQ(host.Count("MatrixByPreemption"), offers) << host.Actions();
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

// A recording put on the wall from a host thread plays to its end while the platform answers the
// wall's commands after 6 s: the end's stop goes to the platform without a pump pass waiting for
// its answer.
TEST_F(MonideskHostThreadRequests, ARecordingThatEndsOnTheWallLeavesTheGuiThreadFree) {
    constexpr int kDelayMs = 6000;
    zvtest::ChildProcess sim;
    int live = 0, wall = -1;
    OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 780, kDelayMs, true, live, wall);
    if (HasFatalFailure()) return;
    TimedPump pump{host};
    HostWatchdog watchdog("a recording that ends on the wall", 4 * kPlatformBoundMs);
    std::atomic<int> answer{-1};
    std::thread caller;
    const size_t start = zvtest::ReadFile(record).size();
    ASSERT_TRUE(AskUntilSent(
        pump, caller, answer, [&] { return RecordToWall(tree, wall); },
        [&] { return CommandAsked(record, 780, start); }))
        << "the recording was never sent to the wall, last answer " << answer.load();
    EXPECT_TRUE(pump.Until([&] { return answer.load() != -1; }, 2 * kPlatformBoundMs));
    caller.join();
    ASSERT_EQ(answer.load(), 0);
    const size_t from = zvtest::ReadFile(record).size();
    pump.longest = 0;
    // The 4 s recording ends: the wall is told to stop it.
    EXPECT_TRUE(pump.Until([&] { return CommandAsked(record, 780, from); }))
        << "the end of the recording was not sent to the wall";
    const auto asked = std::chrono::steady_clock::now();
    pump.Until([&] { return MsSince(asked) > kDelayMs + 1000; }, kDelayMs + 3000);
    EXPECT_LT(pump.longest, kDelayMs / 2) << "a pump pass waited for the platform";
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
}

namespace {

// How many times the simulator's record holds the command cmd at or after the byte from.
size_t CommandCount(const std::string& record, int cmd, size_t from) {
    const std::string text = zvtest::ReadFile(record);
    const std::string key = "[\"CommandID\", " + std::to_string(cmd) + "]";
    size_t n = 0;
    for (size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1)) ++n;
    return n;
}

// The wall opened beside the simulator sim (answering at once) and laid out by the host's take.
void OpenLaidOutWall(DeskTree& tree, InProcHost& host, zvtest::ChildProcess& sim, const std::string& record,
                     const std::string& clip, int& wall) {
    int live = 0;
    OpenWallBesideSlowCommand(tree, host, sim, record, "", clip, 0, 0, true, live, wall);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(host.PumpUntil([&] { return !WallWndInfo(tree, wall).empty(); }, kPlatformBoundMs))
        << "the wall was not laid out";
}

}  // namespace

// After a move of the lock the dialog asks for the wall again by itself; the platform grants that
// request late, after the host released the wall or closed the dialog. Nobody uses that grant, so
// it is given back at once (one unlock, without waiting for a close, and none more at the close).
// Without the release or close the grant stands: no unlock goes out.
TEST_F(MonideskHostThreadRequests, TheDialogsOwnRequestGrantedAfterAReleaseOrCloseIsGivenBack) {
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    auto close = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    enum Act { kNothing, kRelease, kClose };
    struct Row {
        const char* name;
        Act act;  // what the host does while the request is out
    } rows[] = {
        {"nothing while the request is out", kNothing},
        {"released while the request is out", kRelease},
        {"closed while the request is out", kClose},
    };
    constexpr int kGrantDelayMs = 1200;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim;
        int wall = -1;
        OpenLaidOutWall(tree, host, sim, record, clip, wall);
        if (HasFatalFailure()) return;
        const size_t from = zvtest::ReadFile(record).size();
        SetRule(sim, 825, "{\"message\": {\"iOperResult\": 0}, \"delay_ms\": [" + std::to_string(kGrantDelayMs) +
                              ", " + std::to_string(kGrantDelayMs) + "]}");
        MoveWallLock(sim);
        ASSERT_TRUE(host.PumpUntil([&] { return CommandAsked(record, 825, from); }, kPlatformBoundMs))
            << host.Actions();
        const size_t asked = zvtest::ReadFile(record).size();
        if (row.act == kRelease) {
            EXPECT_EQ(release(wall), 0);
        } else if (row.act == kClose) {
            EXPECT_EQ(close(wall), 0);
        }
        if (row.act == kNothing) {
            // The grant stands: room for it to come and for an unlock that should not.
            host.PumpFor(kGrantDelayMs + 1500);
            EXPECT_EQ(CommandCount(record, 790, asked), 0u) << zvtest::ReadFile(record).substr(asked);
        } else {
            EXPECT_TRUE(host.PumpUntil([&] { return CommandAsked(record, 790, asked); }, kPlatformBoundMs))
                << "the late grant was not given back; record after:\n"
                << zvtest::ReadFile(record).substr(asked) << "\nhost: " << host.Actions();
            host.PumpFor(500);
            EXPECT_EQ(CommandCount(record, 790, asked), 1u) << zvtest::ReadFile(record).substr(asked);
            if (row.act == kRelease) {
                // The close has nothing left to give back.
                EXPECT_EQ(close(wall), 0);
                host.PumpFor(500);
                EXPECT_EQ(CommandCount(record, 790, asked), 1u) << zvtest::ReadFile(record).substr(asked);
            }
        }
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
    }
}

// Notices of a move of the wall's lock that come while the dialog does not hold the control change
// nothing: the same notice twice ends the control once (one "ReleaseMatrixCtrl" to the host, one
// request of the wall again, one offer), and a notice after the host released the wall neither
// tells the host again nor asks for the wall.
TEST_F(MonideskHostThreadRequests, AWallLockMoveIsActedOnOnlyWhileTheControlIsHeld) {
    auto release = DESK_EXPORT(tree, ZV_Martix_ReleaseMartixCtrl);
    auto close = DESK_EXPORT(tree, ZV_Matrix_UnInitMainWnd);
    struct Row {
        const char* name;
        bool releaseFirst;  // the host released the wall before the notices
        int pushes;
        size_t releasesWanted;  // "ReleaseMatrixCtrl" notices from the pushes
        size_t asksWanted;      // control requests from the pushes
    } rows[] = {
        {"the same notice twice", false, 2, 1, 1},
        {"a notice after the release", true, 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zvtest::ChildProcess sim;
        int wall = -1;
        OpenLaidOutWall(tree, host, sim, record, clip, wall);
        if (HasFatalFailure()) return;
        if (row.releaseFirst) EXPECT_EQ(release(wall), 0);
        const size_t from = zvtest::ReadFile(record).size();
        const size_t released = NoticeCodes(host, "ReleaseMatrixCtrl").size();
        const int offers = host.Count("MatrixByPreemption");
        SetRule(sim, 825, kHeldByOther);
        for (int i = 0; i < row.pushes; ++i) MoveWallLock(sim);
        if (row.asksWanted) {
            EXPECT_TRUE(host.PumpUntil([&] { return host.Count("MatrixByPreemption") > offers; }, kPlatformBoundMs))
                << host.Actions();
        }
        // Room for a second notice, request or offer to show.
        host.PumpFor(1500);
        EXPECT_EQ(NoticeCodes(host, "ReleaseMatrixCtrl").size() - released, row.releasesWanted) << host.Actions();
        EXPECT_EQ(CommandCount(record, 825, from), row.asksWanted) << zvtest::ReadFile(record).substr(from);
        EXPECT_EQ(static_cast<size_t>(host.Count("MatrixByPreemption") - offers), row.asksWanted) << host.Actions();
        EXPECT_EQ(close(wall), 0);
        EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
        EXPECT_TRUE(host.PumpUntil([] { return InProcHost::LibraryWindows() == 0; }, kPlatformBoundMs));
    }
}
