// The client SDK's first-picture notice reaches a playback pane on the player's thread, and the SDK
// keeps it for the window's next streams: the host hears a pane's first picture only for the stream
// the pane has taken and still plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DeskTree.h"
#include "InProcHost.h"
#include "zv_test_support.h"

namespace panecb {

constexpr int kBoundMs = 30000;
constexpr const char* kVodFile = "rec-1";
constexpr const char* kStart = "2024-03-01 10:00:00";
constexpr const char* kEnd = "2024-03-01 10:00:04";

std::string Node(int device) {
    return "1_1_" + std::to_string(device) + "_1_101";
}

// A text member of a notice's JSON ("" when missing).
std::string Member(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos) return "";
    size_t from = json.find(':', at) + 1;
    while (from < json.size() && json[from] == ' ') ++from;
    if (from < json.size() && json[from] == '"')
        return json.substr(from + 1, json.find('"', from + 1) - from - 1);
    size_t end = from;
    while (end < json.size() && json[end] != ',' && json[end] != '}') ++end;
    return json.substr(from, end - from);
}

class MonideskPaneCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        const std::string ts = data + "/clip.ts";
        ASSERT_EQ(zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=duration=2:size=320x240:rate=25", "-c:v", "libx264", "-g", "5",
                                      "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", ts})
                      .exitCode,
                  0);
        ASSERT_TRUE(relay.Start(
            {zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", ts, "--hold-ms", "1000"}));
        std::string line;
        ASSERT_TRUE(relay.ReadLine(line, zvtest::kPeerStartMs) && line.rfind("PORT ", 0) == 0);
        relayPort = std::stoi(line.substr(5));
        const std::string url = "tcp://127.0.0.1:" + line.substr(5);
        const std::string scenario = data + "/urls.json";
        zvtest::WriteFile(scenario, "{\"record_urls\": {\"#_#_#_#_#\": \"" + url + "\"}}");
        port =
            sim.StartServer({zvtest::Python(), SimulatorScript(), "--devices", "2", "--scenario", scenario});
        ASSERT_GT(port, 0);
        mappingFolder = ServerLibraryFolder(tree);
        zvtest::RunProcess({"mkdir", "-p", mappingFolder});
        mapping = mappingFolder + "ZVServerSDK.json";
        zvtest::WriteFile(mapping,
                          "{\"vod\": {\"servers\": [{\"address\": \"127.0.0.1\", \"user\": \"u\", "
                          "\"password\": \"p\"}], \"recordings\": [{\"file\": \"" +
                              std::string(kVodFile) + "\", \"url\": \"" + url + "\"}]}}");
        ASSERT_NO_FATAL_FAILURE(StartLibrary());
    }
    void TearDown() override {
        if (mapping.empty()) return;
        ::unlink(mapping.c_str());
        ::rmdir(mappingFolder.c_str());
    }
    void StartLibrary() {
        ASSERT_EQ(host.Init(), 1);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Login)("127.0.0.1", port, "admin", "pw", 0), 0);
        ASSERT_EQ(DESK_EXPORT(tree, ZV_Record_LoginVodServer)("127.0.0.1", 5000, "u", "p"), 0);
    }
    // An export called from a host thread while the GUI thread pumps; its answer.
    int FromHostThread(const std::function<int()>& call) {
        std::atomic<int> answer{-1};
        std::thread caller([&] { answer = call(); });
        pump.Until([&] { return answer.load() != -1; });
        caller.join();
        return answer.load();
    }
    // Notices after the first `from`, of one action.
    std::vector<HostNotice> NoticesOf(const std::string& action, size_t from) {
        std::vector<HostNotice> out;
        const std::vector<HostNotice> all = host.Notices();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].action == action) out.push_back(all[i]);
        return out;
    }

    const bool envSet = setenv("TZ", "UTC", 1) == 0 && setenv("VPLUG_TEST_MAKER_DECODE", "1", 1) == 0;
    DeskTree tree;
    const std::string data = tree.DataFolder();
    zvtest::ChildProcess sim, relay;
    InProcHost host{tree};
    TimedPump pump{host};
    std::string mapping, mappingFolder;
    int port = 0, relayPort = 0;
};

// A host thread's playback in a pane that played before opens while the GUI thread is busy
// elsewhere, and its first picture comes before the pane has taken the stream. Then the GUI thread
// comes back: stopped first, the host hears no first picture of the pane (a notice built from the
// stopped pane said "FirstImageFrame" with no node and state 0), and the pane stays stopped;
// pumped, the pane takes the stream and the host hears its first picture once, after the start's
// notice, naming the node. The same for a recording of the VOD server by its name (no notice of its
// own, no node).
TEST_F(MonideskPaneCallbacks, AFirstPictureIsToldOnlyForTheStreamThePaneTook) {
    auto initRecord = DESK_EXPORT(tree, ZV_Record_InitReplayWnd);
    auto onSize = DESK_EXPORT(tree, ZV_Record_OnSize);
    auto byTime = DESK_EXPORT(tree, ZV_Record_ReplayByTime);
    auto byUrl = DESK_EXPORT(tree, ZV_Record_PlayVideoByUrl);
    auto ctrl = DESK_EXPORT(tree, ZV_Record_ReplayCtrl);
    auto info = DESK_EXPORT(tree, ZV_Record_GetReplayDispWndInfo);
    const int record = initRecord(host.Window(), 4, 4);
    ASSERT_GT(record, 0);
    ASSERT_EQ(onSize(record, 800, 600), 0);
    host.Pump();
    auto start = [&] { return byTime(record, Node(1).c_str(), kStart, kEnd, kStart, 0, 0, 0, 1, nullptr); };
    auto startVod = [&] { return byUrl(kVodFile, kStart, kEnd, 0, record, 1); };
    auto stop = [&] { return ctrl(record, 9, 0, 0, 1); };
    const struct {
        const char* name;
        bool stopFirst;
        bool vod;
    } rows[] = {{"stopped first", true, false},       {"pumped", false, false},
                {"stopped first again", true, false}, {"pumped again", false, false},
                {"VOD stopped first", true, true},    {"VOD pumped", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostWatchdog watchdog(row.name, 4 * kBoundMs);
        // An earlier playback, so that the pane's first-picture notice is set in the window.
        size_t from = host.Notices().size();
        ASSERT_EQ(FromHostThread(start), 0);
        ASSERT_TRUE(pump.Until([&] { return !NoticesOf("FirstImageFrame", from).empty(); }))
            << host.Actions();
        EXPECT_EQ(stop(), 0);
        host.PumpFor(200);

        from = host.Notices().size();
        std::thread caller;
        std::atomic<int> answer{-1};
        ASSERT_TRUE(RequestUntilTheRelayHoldsAStream(
            pump, relayPort, caller, answer, row.vod ? std::function<int()>(startVod) : start, kBoundMs));
        // The GUI thread is busy until the start has answered and the relay's first bytes (held
        // for a second) have been decoded.
        const auto begin = std::chrono::steady_clock::now();
        while (answer.load() == -1 && MsSince(begin) < kBoundMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        caller.join();
        EXPECT_EQ(answer.load(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (row.stopFirst) {
            EXPECT_EQ(stop(), 0);
            host.PumpFor(1000);
            for (const HostNotice& n : NoticesOf("FirstImageFrame", from)) ADD_FAILURE() << n.json;
            char* out = nullptr;
            ASSERT_EQ(info(record, 1, &out), 0);
            const std::string text = out ? out : "";
            free(out);
            EXPECT_EQ(Member(text, "dispStatus"), "0") << text;
            continue;
        }
        ASSERT_TRUE(pump.Until([&] { return !NoticesOf("FirstImageFrame", from).empty(); }))
            << host.Actions();
        host.PumpFor(500);
        const std::vector<HostNotice> frames = NoticesOf("FirstImageFrame", from);
        ASSERT_EQ(frames.size(), 1u) << host.Actions();
        EXPECT_EQ(Member(frames[0].json, "szNodeId"), row.vod ? "" : Node(1)) << frames[0].json;
        EXPECT_NE(Member(frames[0].json, "dispStatus"), "0") << frames[0].json;
        if (!row.vod) {
            const std::vector<HostNotice> all = host.Notices();
            size_t started = all.size(), told = all.size();
            for (size_t i = from; i < all.size(); ++i) {
                if (all[i].action == "ReplayByTime" && started == all.size()) started = i;
                if (all[i].action == "FirstImageFrame" && told == all.size()) told = i;
            }
            EXPECT_LT(started, told) << host.Actions();
        }
        EXPECT_EQ(stop(), 0);
        host.PumpFor(200);
    }
    EXPECT_EQ(DESK_EXPORT(tree, ZV_UnInit)(), 0);
    ExpectLibraryGone(host, kBoundMs);
}

}  // namespace panecb
