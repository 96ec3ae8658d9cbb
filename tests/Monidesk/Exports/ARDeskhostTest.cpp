// AR labels end to end: Deskhost with the real client core, a relay of a red clip for the camera,
// and the test plug-in handing a label script to the AR callbacks from its decoding thread; the
// overlay over the pane is read back from the host window's PNG.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DeskTree.h"
#include "tests/Monidesk/RelayProbe.h"

namespace ar_deskhost {

struct Rgb {
    int r, g, b;
};

Rgb Parse(const std::string& hex) {
    const long v = hex.size() == 6 ? std::strtol(hex.c_str(), nullptr, 16) : -1;
    if (v < 0) return {-999, -999, -999};
    return {int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255};
}

int Diff(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The best match of the colour among the points.
int BestDiff(const std::vector<std::string>& seen, const Rgb& want) {
    int best = 999;
    for (const std::string& hex : seen) best = std::min(best, Diff(Parse(hex), want));
    return best;
}

// The points of a small square around (x, y).
std::vector<std::pair<int, int>> Around(int x, int y, int r) {
    std::vector<std::pair<int, int>> points;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) points.emplace_back(x + dx, y + dy);
    return points;
}

TEST(MonideskARDeskhost, ScriptedLabelsAreDrawnOverTheLiveVideo) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string clip = data + "/red.ts";
    const zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=320x240:rate=25:duration=2", "-c:v",
         "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    zvtest::ChildProcess relay;
    const int relayPort = relayprobe::StartRelay(relay, clip);
    ASSERT_GT(relayPort, 0);
    zvtest::WriteFile(data + "/scenario.json",
                      "{\"live_urls\": {\"#_#_1_1_#\": \"tcp://127.0.0.1:" + std::to_string(relayPort) + "\"}}");
    zvtest::ChildProcess sim;
    const int port =
        relayprobe::StartPeer(sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--devices", "2", "--scenario", data + "/scenario.json"});
    ASSERT_GT(port, 0);
    // A vector, a point, a label with a point off the picture and a label in the top-left quarter.
    const std::string script = data + "/labels.json";
    zvtest::WriteFile(script, R"({"param": [0, 90, 10, 0, 0, 0, 0, 116, 39], "labels": [
        {"type": 1, "id": 1, "points": [[1100, 700], [1700, 700]], "name": "Arrow"},
        {"type": 0, "id": 2, "points": [[1400, 200]], "name": "Gate"},
        {"type": 0, "id": 3, "points": [[1400, 1080]], "name": "Bad"},
        {"type": 0, "id": 4, "points": [[300, 200]], "name": "TopLeft"}]})");
    setenv("VPLUG_TEST_AR_SCRIPT", script.c_str(), 1);
    DeskHost host(tree, data + "/notify.log");
    unsetenv("VPLUG_TEST_AR_SCRIPT");
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    EXPECT_EQ(host.Ask("live-open 1 16"), "live-open 101");
    EXPECT_EQ(host.Ask("req 101 1 1_1_1_1_101 1 0"), "req 0");
    EXPECT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");
    EXPECT_EQ(host.Ask("pane-ar 500 300 1"), "pane-ar posted");

    // The pane fills the 1000 x 600 host: label space maps by 1000/1920 and 600/1080.
    const auto map = [](int x, int y) { return std::make_pair(1000 * x / 1920, 600 * y / 1080); };
    const auto tip = map(1700, 700);
    const auto gate = map(1400, 200);  // right half, top half: the leader runs left and down
    const std::pair<int, int> leaderMid{gate.first - 22 - 23, gate.second + 28};
    const auto topLeft = map(300, 200);
    const std::string png = std::string(ZV_TEST_BUILD_DIR) + "/test-data/ar_deskhost.png";
    int arrow = 999, leader = 999, clear = 999, marker = 0;
    for (int attempt = 0; attempt < 40 && (arrow > 8 || leader > 3 || clear > 24 || marker < 60); ++attempt) {
        host.Ask("wait none 0.2");
        if (host.Ask("png " + png) != "png ok " + png) continue;
        arrow = BestDiff(relayprobe::Pixels(png, Around(tip.first - 70, tip.second, 1)), {255, 128, 0});
        leader = BestDiff(relayprobe::Pixels(png, Around(leaderMid.first, leaderMid.second, 2)), {0x28, 0x92, 0xFF});
        clear = Diff(Parse(relayprobe::Pixels(png, {{500, 40}}).at(0)), {255, 0, 0});
        marker = Diff(Parse(relayprobe::Pixels(png, {topLeft}).at(0)), {255, 0, 0});
    }
    EXPECT_LE(arrow, 8) << "the arrow: half-transparent yellow over red";
    EXPECT_LE(leader, 3) << "the leader of the point label";
    EXPECT_LE(clear, 24) << "the video where the overlay is clear";
    EXPECT_GE(marker, 60) << "the top-left label's marker";
    // The pan-tilt banner carries its white text.
    std::vector<std::pair<int, int>> band;
    for (int y = 600 - 250 - 78 + 8; y < 600 - 250 - 40; y += 2)
        for (int x = 4; x < 200; x += 2) band.emplace_back(x, y);
    int white = 0;
    for (const std::string& hex : relayprobe::Pixels(png, band)) white += Diff(Parse(hex), {255, 255, 255}) < 50;
    EXPECT_GT(white, 5);
    // A click where the overlay is clear reaches the pane below.
    EXPECT_EQ(host.Ask("click 500 40"), "click 500 40");
    EXPECT_EQ(host.Ask("wait SelDisp 5"), "wait SelDisp ok");
    EXPECT_EQ(host.Ask("pane-ar 500 300 0"), "pane-ar posted");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
}

}  // namespace ar_deskhost
