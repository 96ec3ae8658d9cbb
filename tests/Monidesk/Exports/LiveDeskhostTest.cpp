// Live video end to end: Deskhost with the real client core against the platform simulator, whose
// live URLs point at relays of solid-colour clips; the pictures are read back from the window's
// PNG by a standard-library decoder, from the captures by ffprobe and from a local recording by the
// independent QRF reader; a polling plan then cycles eight cameras on the manual clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "DeskTree.h"
#include "tests/Monidesk/RelayProbe.h"
#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"

namespace live_deskhost {

struct Colour {
    const char* name;
    int r, g, b;
};
// ffmpeg's colour names: "green" is half intensity.
const Colour kColours[] = {
    {"red", 255, 0, 0}, {"green", 0, 128, 0}, {"blue", 0, 0, 255}, {"yellow", 255, 255, 0}};

using relayprobe::Pixels;
using relayprobe::StartRelay;

bool Near(const std::string& hex, const Colour& c, int tolerance = 24) {
    if (hex.size() != 6) return false;
    const long v = std::strtol(hex.c_str(), nullptr, 16);
    const int rgb[3] = {int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255};
    const int want[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
        if (std::abs(rgb[i] - want[i]) > tolerance) return false;
    return true;
}

// A clip of one colour and a relay that loops it; the relay's port, 0 when something failed.
int ColourRelay(zvtest::ChildProcess& relay, const std::string& folder, const Colour& colour) {
    const std::string clip = folder + "/" + colour.name + ".ts";
    const zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         std::string("color=c=") + colour.name + ":size=320x240:rate=25:duration=2", "-c:v", "libx264", "-g",
         "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return made.exitCode == 0 ? StartRelay(relay, clip) : 0;
}

// One clip and one relay a colour, and the simulator's scenario: device d's first channel plays
// colour d, devices 5-8 play the clips in reverse.
void StartColourRelays(zvtest::ChildProcess (&relays)[4], const std::string& data, const std::string& scenario) {
    std::string urls;
    for (int i = 0; i < 4; ++i) {
        const int port = ColourRelay(relays[i], data, kColours[i]);
        ASSERT_GT(port, 0) << kColours[i].name;
        const std::string url = "\"tcp://127.0.0.1:" + std::to_string(port) + "\"";
        urls += std::string(i ? "," : "") + "\"#_#_" + std::to_string(i + 1) + "_1_#\": " + url + ", \"#_#_" +
                std::to_string(8 - i) + "_1_#\": " + url;
    }
    zvtest::WriteFile(scenario, "{\"live_urls\": {" + urls + "}}");
}

// Takes PNGs of the host window until every point shows its colour (a picture lands every 40 ms,
// and a pane repainted just before the shot is painted again by the next), then checks them.
void ExpectPixels(DeskHost& host, const std::string& png, const std::vector<std::pair<int, int>>& points,
                  const std::vector<Colour>& want, const std::string& what, int attempts = 30, int tolerance = 24,
                  const std::string& command = "png") {
    std::vector<std::string> seen;
    bool all = false;
    for (int attempt = 0; attempt < attempts && !all; ++attempt) {
        host.Ask("wait none 0.2");
        if (host.Ask(command + " " + png) != command + " ok " + png) continue;
        seen = Pixels(png, points);
        all = seen.size() == points.size();
        for (size_t i = 0; all && i < points.size(); ++i) all = Near(seen[i], want[i], tolerance);
    }
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_TRUE(i < seen.size() && Near(seen[i], want[i], tolerance))
            << what << ": (" << points[i].first << "," << points[i].second << ") shows "
            << (i < seen.size() ? seen[i] : "nothing") << ", not " << want[i].name;
}

// The panes' centres in the host window (1000 x 600, split 2 x 2).
const std::vector<std::pair<int, int>> kCentres = {{250, 150}, {750, 150}, {250, 450}, {750, 450}};

// Logs in, opens a four-split container (101) and plays devices 1-4 in its panes; each pane then
// shows its device's colour at its centre.
void OpenTheFourColours(DeskHost& host, int port, const std::string& png) {
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    EXPECT_EQ(host.Ask("live-open 4 16"), "live-open 101");
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(host.Ask("req 101 1 1_1_" + std::to_string(i) + "_1_101 " + std::to_string(i) + " 0"),
                  "req 0");
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok") << i;
    ExpectPixels(host, png, kCentres, {kColours[0], kColours[1], kColours[2], kColours[3]}, "four panes", 20);
}

TEST(MonideskLiveDeskhost, FourRelaysPlayInTheFourSplit) {
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();

    zvtest::ChildProcess relays[4];
    const std::string scenario = data + "/scenario.json";
    ASSERT_NO_FATAL_FAILURE(StartColourRelays(relays, data, scenario));
    zvtest::ChildProcess sim;
    const int port =
        relayprobe::StartPeer(sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--devices", "8", "--scenario", scenario});
    ASSERT_GT(port, 0);

    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 1");
    const std::string png = data + "/four.png";
    OpenTheFourColours(host, port, png);

    // A capture of pane 3 is a JPEG at the clip's size.
    const std::string jpg = data + "/pane3.jpg";
    EXPECT_EQ(host.Ask("capture 101 3 " + jpg), "capture 0");
    const zvtest::ProcessResult probe = zvtest::RunProcess(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", jpg});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out, "mjpeg,320,240\n");

    // Three seconds of pane 3 recorded locally: one index row, a file the independent reader takes.
    EXPECT_EQ(host.Ask("pane-record 250 450 1"), "pane-record posted");
    EXPECT_EQ(host.Ask("wait StartLocalRecord 10"), "wait StartLocalRecord ok");
    host.Ask("wait none 3");
    EXPECT_EQ(host.Ask("pane-record 250 450 0"), "pane-record posted");
    EXPECT_EQ(host.Ask("wait StopLocalRecord 10"), "wait StopLocalRecord ok");
    const zvtest::ProcessResult rows =
        zvtest::RunProcess({"sqlite3", "-separator", " ", data + "/ZV_PlatSDK.db",
                            "SELECT nDeviceID, nChannelID, szFileName FROM ZVLocalRecordFileIndex;"});
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    std::istringstream row(rows.out);
    int device = 0, channel = 0;
    std::string file, extra;
    row >> device >> channel >> file;
    EXPECT_EQ(device, 3);
    EXPECT_EQ(channel, 1);
    EXPECT_FALSE(row >> extra) << "one row only: " << rows.out;
    const zvtest::ProcessResult parsed =
        zvtest::RunProcess({zvtest::Python(), "-c",
                            "import json,subprocess,sys\n"
                            "r=subprocess.run([sys.executable,sys.argv[1],sys.argv[2]],capture_output=True,"
                            "text=True,check=True)\n"
                            "print(sum(1 for f in json.loads(r.stdout)['frames'] if f['type']==1))\n",
                            zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", file});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    // 25 pictures a second for three seconds. The lower bound is one group of pictures (a key
    // frame every five): a thread-checked program on a loaded machine once kept only 17 in the
    // three seconds, its four streams arriving slower than they play.
    const int pictures = std::atoi(parsed.out.c_str());
    EXPECT_GE(pictures, 5) << parsed.out;
    EXPECT_LE(pictures, 150) << parsed.out;

    for (int i = 1; i <= 4; ++i) EXPECT_EQ(host.Ask("close 101 " + std::to_string(i)), "close 0");

    // A plan of 8 cameras over the four panes on the manual clock: cameras 1-4 first, then after
    // one interval cameras 5-8, the colours in reverse.
    EXPECT_EQ(host.Ask("clock manual"), "clock manual");
    std::string ids;
    for (int d = 1; d <= 8; ++d)
        ids += std::string(d > 1 ? "," : "") + "\"1_1_" + std::to_string(d) + "_1_101\"";
    EXPECT_EQ(host.Ask("polling 101 {\"nDispSplit\":4,\"pollingInterval\":10,\"nDispWndArray\":[1,2,3,4],"
                       "\"szNodeIDArray\":[" +
                       ids + "]}"),
              "polling 0");
    EXPECT_EQ(host.Ask("wait PollingInfoCb 30"), "wait PollingInfoCb ok");
    EXPECT_EQ(host.Ask("clock advance 10000"), "clock advance");
    EXPECT_EQ(host.Ask("wait PollingInfoCb 30"), "wait PollingInfoCb ok");
    ExpectPixels(host, png, kCentres, {kColours[3], kColours[2], kColours[1], kColours[0]}, "after one interval",
                 50);
    EXPECT_EQ(host.Ask("polling 101 {}"), "polling " + std::to_string(VMS_BAD_ARGUMENT));
    EXPECT_EQ(host.Ask("clock real"), "clock real");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    if (HasFailure()) ADD_FAILURE() << zvtest::ReadFile(data + "/notify.log");
    for (auto& relay : relays) relay.Stop();
    sim.Stop();
}

// The "colorParam" of every "GetColor" notification in the log, in order.
std::vector<std::string> ColourParams(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(zvtest::ReadFile(log));
    const std::string key = "\"colorParam\":\"";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(key);
        if (line.find("\"action\":\"GetColor\"") == std::string::npos || at == std::string::npos) continue;
        out.push_back(line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size()));
    }
    return out;
}

// Whether the point of the window shows the colour within a few shots.
bool Shows(DeskHost& host, const std::string& png, std::pair<int, int> point, const Colour& colour,
           std::string* seen) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        host.Ask("wait none 0.2");
        if (host.Ask("png " + png) != "png ok " + png) return false;
        const std::vector<std::string> got = Pixels(png, {point});
        *seen = got.empty() ? "nothing" : got[0];
        if (!got.empty() && Near(got[0], colour)) return true;
    }
    return false;
}

// Waits (bounded) until the two panes show the colours; false with what they showed.
bool PanesShow(DeskHost& host, const std::string& png, const Colour& first, const Colour& second,
               std::vector<std::string>* seen) {
    for (int attempt = 0; attempt < 150; ++attempt) {
        host.Ask("wait none 0.2");
        if (host.Ask("png " + png) != "png ok " + png) return false;
        *seen = Pixels(png, {{250, 150}, {750, 150}});
        if (seen->size() == 2 && Near((*seen)[0], first) && Near((*seen)[1], second)) return true;
    }
    return false;
}

// A camera through a stream server, a node dragged from the host's tree onto a pane, and a lock on
// the platform: each goes through the registry to the live window and out to its peer.
TEST(MonideskLiveDeskhost, StreamServerVideoDroppedNodesAndLocksReachTheirPanes) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const Colour& red = kColours[0];
    const Colour& blue = kColours[2];
    zvtest::ChildProcess redRelay, blueRelay;
    const int redPort = ColourRelay(redRelay, data, red);
    const int bluePort = ColourRelay(blueRelay, data, blue);
    ASSERT_GT(redPort, 0);
    ASSERT_GT(bluePort, 0);
    // The platform serves device 1 in red; the stream server knows camera 1_1_2_1_101 in blue.
    const std::string scenario = data + "/scenario.json";
    zvtest::WriteFile(scenario, "{\"live_urls\": {\"#_#_1_1_#\": \"tcp://127.0.0.1:" + std::to_string(redPort) +
                                    "\"}}");
    zvtest::WriteFile(tree.Folder() + "ZVServerSDK.json",
                      "{\"stream\": {\"servers\": [{\"address\": \"127.0.0.1\", \"port\": 6000, \"user\": \"ss\", "
                      "\"password\": \"pw\"}], \"channels\": [{\"deviceId\": \"1_1_2_1_101\", \"url\": "
                      "\"tcp://127.0.0.1:" +
                          std::to_string(bluePort) + "\"}]}}");
    const std::string received = data + "/received.jsonl";
    zvtest::ChildProcess sim;
    const int port =
        relayprobe::StartPeer(sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--devices", "4", "--scenario", scenario, "--record", received});
    ASSERT_GT(port, 0);

    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    EXPECT_EQ(host.Ask("live-open 4 16"), "live-open 101");
    const std::string png = data + "/panes.png";
    std::string seen;

    // Pane 2 through the stream server logged in under key 7; an unknown key plays nothing.
    EXPECT_EQ(host.Ask("ss-login 7 127.0.0.1 6000 ss pw"), "ss-login 0");
    EXPECT_NE(host.Ask("reqss 9 101 1 1_1_2_1_101 2 0 0"), "reqss 0");
    EXPECT_EQ(host.Ask("reqss 7 101 1 1_1_2_1_101 2 0 0"), "reqss 0");
    EXPECT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");
    EXPECT_TRUE(Shows(host, png, {750, 150}, blue, &seen)) << "pane 2 shows " << seen;

    // Dropped outside the panes the drag stays armed; dropped on pane 3 (lower left) it plays there.
    EXPECT_EQ(host.Ask("set-drag 101 1_1_1_1_101 1 1 2000 2000"), "set-drag 0");
    EXPECT_EQ(host.Ask("set-drag 101 1_1_1_1_101 1 1 250 450"), "set-drag 0");
    EXPECT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");
    EXPECT_TRUE(Shows(host, png, {250, 450}, red, &seen)) << "pane 3 shows " << seen;
    EXPECT_TRUE(Shows(host, png, {750, 150}, blue, &seen)) << "pane 2 shows " << seen;
    const std::string kept = std::string(ZV_TEST_BUILD_DIR) + "/test-data/monidesk";
    std::filesystem::create_directories(kept);
    EXPECT_EQ(host.Ask("png " + kept + "/live-stream-server-and-drop.png"),
              "png ok " + kept + "/live-stream-server-and-drop.png");

    // Colour of pane 3: kept by the player, and by the client's database when asked to store.
    // (Values that survive the player's 0-128 scale both ways.)
    EXPECT_EQ(host.Ask("color-set 101 1_1_1_1_101 0 25 50 75 100 1 3"), "color-set 0");
    EXPECT_EQ(host.Ask("color-set 101 1_1_1_1_101 0 100 75 50 25 0 3"), "color-set 0");
    EXPECT_EQ(host.Ask("color-get 101 1_1_1_1_101 0 0 3"), "color-get 0");
    EXPECT_EQ(host.Ask("color-get 101 1_1_1_1_101 0 1 3"), "color-get 0");
    EXPECT_EQ(ColourParams(data + "/notify.log"), (std::vector<std::string>{"100_75_50_25", "25_50_75_100"}));
    const zvtest::ProcessResult stored = zvtest::RunProcess(
        {"sqlite3", data + "/ZV_PlatSDK.db", "SELECT * FROM ZVPictureQualityControl;"});
    EXPECT_EQ(stored.exitCode, 0) << stored.err;
    EXPECT_NE(stored.out.find("25_50_75_100"), std::string::npos) << stored.out;
    EXPECT_EQ(stored.out.find("100_75_50_25"), std::string::npos) << stored.out;
    EXPECT_EQ(host.Ask("color-get 101 1_1_1_1_101 0 0 17"), "color-get " + std::to_string(MD_BAD_SPLIT));

    // A lock goes to the platform only for a camera that a pane shows.
    EXPECT_EQ(host.Ask("lock 101 1_1_4_1_101 1 1 unseen"), "lock 0");
    EXPECT_EQ(host.Ask("lock 101 1_1_1_1_101 1 1 mine"), "lock 0");
    const std::string status = host.Ask("lock-status 101 1_1_1_1_101 1");
    EXPECT_EQ(status.rfind("lock-status 0 1 user", 0), 0u) << status;
    EXPECT_EQ(host.Ask("lock-status 101 1_1_4_1_101 1"), "lock-status 0 0 ") << "no pane shows camera 4";
    const std::string log = zvtest::ReadFile(received);
    size_t locks = 0;
    for (size_t at = log.find("\"CommandID\", 790]"); at != std::string::npos;
         at = log.find("\"CommandID\", 790]", at + 1))
        ++locks;
    EXPECT_EQ(locks, 1u);
    EXPECT_NE(log.find("mine"), std::string::npos);
    EXPECT_EQ(log.find("unseen"), std::string::npos);

    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    redRelay.Stop();
    blueRelay.Stop();
    sim.Stop();
}

// The pane asks for the first-picture notice once the play returned, and a loaded machine may
// decode the first picture before that. Deskhost's play here returns only after the picture was
// decoded: the pane still turns to playing (display status 2) and the host hears of it.
TEST(MonideskLiveDeskhost, AFirstPictureBeforeThePaneAskedForItsNoticeIsReported) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    zvtest::ChildProcess relay;
    const int relayPort = ColourRelay(relay, data, kColours[0]);
    ASSERT_GT(relayPort, 0);
    zvtest::ChildProcess sim;
    const int port = relayprobe::StartSimulatorWithCamera1(sim, data, relayPort, 1);
    ASSERT_GT(port, 0);

    DeskHost host(tree, data + "/notify.log", {"--preload", DESKHOST_PLAY_AFTER_PICTURE});
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    EXPECT_EQ(host.Ask("live-open 4 16"), "live-open 101");
    EXPECT_EQ(host.Ask("req 101 1 1_1_1_1_101 1 0"), "req 0");
    EXPECT_EQ(host.Ask("wait FirstImageFrame 20"), "wait FirstImageFrame ok");
    std::istringstream notes(zvtest::ReadFile(data + "/notify.log"));
    int firstPictures = 0;
    for (std::string line; std::getline(notes, line);) {
        if (line.find("\"action\":\"FirstImageFrame\"") == std::string::npos) continue;
        ++firstPictures;
        EXPECT_NE(line.find("\"dispStatus\":2,"), std::string::npos) << line;
        EXPECT_NE(line.find("\"nIndex\":1,"), std::string::npos) << line;
    }
    EXPECT_EQ(firstPictures, 1);
    ExpectPixels(host, data + "/pane.png", {kCentres[0]}, {kColours[0]}, "pane 1");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    if (HasFailure()) ADD_FAILURE() << zvtest::ReadFile(data + "/notify.log");
    relay.Stop();
    sim.Stop();
}

// A scheme made in the tour editor (ZV_SetCircleGroupInfo, driven by scripted clicks) over a group
// of four cameras, then toured on two playing panes of the four-split on the manual clock.
TEST(MonideskLiveDeskhost, ASchemeSavedInTheEditorToursThePlayingPanes) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    zvtest::ChildProcess relays[4];
    ASSERT_NO_FATAL_FAILURE(StartColourRelays(relays, data, data + "/scenario.json"));
    zvtest::ChildProcess sim;
    const int port = relayprobe::StartPeer(
        sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py", "--devices", "8",
              "--scenario", data + "/scenario.json", "--record", data + "/record.jsonl"});
    ASSERT_GT(port, 0);

    // The group: cameras 3 (blue), 4 (yellow), 7 (green), 8 (red).
    ASSERT_EQ(mkdir((tree.Folder() + "GroupConfig").c_str(), 0755), 0);
    std::string group = "GroupCount = 1\r\n\r\n[Group_1]\r\nGroupName = Tour\r\nGroupID = 1\r\nChannelCount = 4\r\n";
    int m = 0;
    for (int d : {3, 4, 7, 8})
        group += "ChannelID_" + std::to_string(++m) + " = 1_1_" + std::to_string(d) + "_1_101\r\n";
    zvtest::WriteFile(tree.Folder() + "GroupConfig/GroupConfigByadmin.cfg", group + "\r\n");

    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    EXPECT_EQ(host.Ask("clock manual"), "clock manual");

    // A new scheme: its interval set to 10 s, the group ticked, then "确定修改".
    const std::string script = data + "/tour.txt";
    zvtest::WriteFile(script,
                      "187 button 1097\n187 away 1139\n187 cell 1136 0 2\n187 cell 1136 0 2\n187 text 10\n"
                      "187 away 1139\n187 button 1137\n188 check 1135 0\n188 button 1098\n187 button 1145\n");
    EXPECT_EQ(host.Ask("tour-edit " + script), "tour-edit 0 lines 10/10");
    const std::string scheme = zvtest::ReadFile(tree.Folder() + "GroupConfig/SchemaConfigByadmin.cfg");
    EXPECT_NE(scheme.find("TimeInterval = 10\t"), std::string::npos) << scheme;
    EXPECT_NE(scheme.find("ChannelID_1_4 = 1_1_8_1_101\t"), std::string::npos) << scheme;
    // The platform received both files.
    EXPECT_NE(zvtest::ReadFile(data + "/record.jsonl").find("\"nSchemaInfoLen\", " + std::to_string(scheme.size() + 1)),
              std::string::npos);

    EXPECT_EQ(host.Ask("live-open 4 16"), "live-open 101");
    EXPECT_EQ(host.Ask("req 101 1 1_1_1_1_101 1 0"), "req 0");
    EXPECT_EQ(host.Ask("req 101 1 1_1_2_1_101 2 0"), "req 0");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");

    const std::string png = data + "/tour.png";
    std::vector<std::string> seen;
    EXPECT_EQ(host.Ask("circle 101 1"), "circle 0");
    const Colour expected[3][2] = {{kColours[2], kColours[3]}, {kColours[1], kColours[0]}, {kColours[2], kColours[3]}};
    for (int cycle = 0; cycle < 3; ++cycle) {
        if (cycle > 0) {
            EXPECT_EQ(host.Ask("clock advance 10000"), "clock advance");
        }
        // The colours decide; a first frame seen while the clock moved on may have been counted already.
        for (int i = 0; i < 2; ++i) host.Ask("wait FirstImageFrame 10");
        EXPECT_TRUE(PanesShow(host, png, expected[cycle][0], expected[cycle][1], &seen))
            << "cycle " << cycle << ": " << (seen.size() == 2 ? seen[0] + " " + seen[1] : "nothing");
        if (cycle == 2) {
            zvtest::RunProcess({"mkdir", "-p", std::string(ZV_TEST_BUILD_DIR) + "/test-data"});
            zvtest::RunProcess({"cp", png, std::string(ZV_TEST_BUILD_DIR) + "/test-data/tour_cycle.png"});
        }
    }
    EXPECT_EQ(host.Ask("clock real"), "clock real");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    if (HasFailure()) ADD_FAILURE() << zvtest::ReadFile(data + "/notify.log");
    for (auto& relay : relays) relay.Stop();
    sim.Stop();
}

// Pane 1 green, pane 2 yellow, pane 3 blue, pane 4 half red (left) and half blue (right).
TEST(MonideskLiveDeskhost, DragZoomMarksAndReconnectShowInThePicture) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const char* sources[4] = {"color=c=green:size=320x240:rate=25:duration=2",
                              "color=c=yellow:size=320x240:rate=25:duration=2",
                              "color=c=blue:size=320x240:rate=25:duration=2",
                              "color=c=red:size=160x240:rate=25:duration=2[a];"
                              "color=c=blue:size=160x240:rate=25:duration=2[b];[a][b]hstack"};
    zvtest::ChildProcess relays[4];
    int ports[4] = {};
    std::string urls;
    for (int i = 0; i < 4; ++i) {
        const std::string clip = data + "/pane" + std::to_string(i + 1) + ".ts";
        const zvtest::ProcessResult made = zvtest::FfmpegMade(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", sources[i], "-c:v", "libx264", "-g", "5", "-bf",
             "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ports[i] = StartRelay(relays[i], clip);
        ASSERT_GT(ports[i], 0);
        urls += std::string(i ? "," : "") + "\"#_#_" + std::to_string(i + 1) + "_1_#\": \"tcp://127.0.0.1:" +
                std::to_string(ports[i]) + "\"";
    }
    const std::string scenario = data + "/scenario.json";
    zvtest::WriteFile(scenario, "{\"live_urls\": {" + urls + "}}");
    zvtest::ChildProcess sim;
    const int port =
        relayprobe::StartPeer(sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--devices", "4", "--scenario", scenario});
    ASSERT_GT(port, 0);

    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    EXPECT_EQ(host.Ask("live-open 4 16"), "live-open 101");
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(host.Ask("req 101 1 1_1_" + std::to_string(i) + "_1_101 " + std::to_string(i) + " 0"), "req 0");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok") << i;

    const Colour green{"green", 0, 128, 0}, yellow{"yellow", 255, 255, 0}, blue{"blue", 0, 0, 255},
        red{"red", 255, 0, 0};
    const std::string png = data + "/live.png";
    // The pointer over pane 2 brings its tool bar (a popup over the video, black at alpha 140): below
    // its buttons the screen shows (140 * black + 115 * yellow) / 255.
    const std::string screen = data + "/screen.png";
    host.Ask("mouse move 740 140");
    host.Ask("mouse move 750 150");
    ExpectPixels(host, screen, {{750, 293}, {750, 200}}, {Colour{"dimmed yellow", 115, 115, 0}, yellow},
                 "tool bar over pane 2", 30, 3, "screen-png");
    const std::string kept = std::string(ZV_TEST_BUILD_DIR) + "/test-data/monidesk";
    std::filesystem::create_directories(kept);
    std::filesystem::copy_file(screen, kept + "/live-toolbar.png", std::filesystem::copy_options::overwrite_existing);
    // Pane 1 dragged onto pane 3: they show each other's pictures.
    EXPECT_EQ(host.Ask("mouse move 250 150"), "mouse move");
    EXPECT_EQ(host.Ask("mouse down 250 150"), "mouse down");
    for (int y : {200, 300, 400, 450}) host.Ask("mouse move 250 " + std::to_string(y));
    EXPECT_EQ(host.Ask("mouse up 250 450"), "mouse up");
    ExpectPixels(host, png, {{250, 150}, {250, 450}}, {blue, green}, "after the drag");

    // A zoom over the right half of pane 4's picture: the zoom window shows blue.
    EXPECT_EQ(host.Ask("pane-zoom 750 450"), "pane-zoom posted");
    host.Ask("clock advance 0");
    host.Ask("mouse move 820 340");
    host.Ask("mouse down 820 340");
    host.Ask("mouse move 900 480");
    host.Ask("mouse move 980 560");
    host.Ask("mouse up 980 560");
    const std::string zoomPng = data + "/zoom.png";
    std::vector<std::string> zoomed;
    for (int attempt = 0; attempt < 30 && !(zoomed.size() == 1 && Near(zoomed[0], blue)); ++attempt) {
        host.Ask("wait none 0.2");
        ASSERT_EQ(host.Ask("png-at 5 5 " + zoomPng), "png-at ok " + zoomPng);
        zoomed = Pixels(zoomPng, {{100, 80}});
    }
    EXPECT_TRUE(zoomed.size() == 1 && Near(zoomed[0], blue)) << (zoomed.empty() ? "nothing" : zoomed[0]);
    EXPECT_EQ(host.Ask("pane-zoom 750 450"), "pane-zoom posted");  // off again: the zoom window closes

    // A selection on pane 3 (green now): its 1-pixel red frame; the record mark in the same pane.
    EXPECT_EQ(host.Ask("pane-zoom 250 450"), "pane-zoom posted");
    host.Ask("mouse move 100 350");
    host.Ask("mouse down 100 350");
    host.Ask("mouse move 300 500");
    EXPECT_EQ(host.Ask("record 101 3 1"), "record 0");
    // A pane the window does not have is no error to the host; an unknown window is.
    EXPECT_EQ(host.Ask("record 101 99 1"), "record 0");
    EXPECT_EQ(host.Ask("record 199 3 1"), "record " + std::to_string(MD_WND_NOT_FOUND));
    // Pane 3's surface starts at (2, 301): the frame's corners are client (98, 49) and (297, 198).
    ExpectPixels(host, png, {{200, 350}, {100, 420}, {200, 420}, {2 + 11, 301 + 297 - 43}, {2 + 60, 301 + 297 - 43}},
                 {red, red, green, red, green}, "selection and record mark");
    host.Ask("mouse up 105 355");  // too small: the selection ends silently
    EXPECT_EQ(host.Ask("record 101 3 0"), "record 0");
    EXPECT_EQ(host.Ask("pane-zoom 250 450"), "pane-zoom posted");

    // Pane 2's relay dies and comes back on its port: one interval of the manual clock later the
    // pane plays again.
    EXPECT_EQ(host.Ask("clock manual"), "clock manual");
    relays[1].Stop();
    host.Ask("wait none 2");
    const std::string clip2 = data + "/pane2.ts";
    ASSERT_EQ(StartRelay(relays[1], clip2, ports[1]), ports[1]);
    // Should the reconnect worker begin its wait only after the clock moved, the clock moves again.
    bool back = false;
    for (int i = 0; i < 3 && !back; ++i) {
        EXPECT_EQ(host.Ask("clock advance 10000"), "clock advance");
        back = host.Ask("wait FirstImageFrame 15") == "wait FirstImageFrame ok";
    }
    EXPECT_TRUE(back) << "no picture after the reconnect";
    ExpectPixels(host, png, {{750, 150}}, {yellow}, "after the reconnect");
    EXPECT_EQ(host.Ask("clock real"), "clock real");

    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    for (auto& relay : relays) relay.Stop();
    sim.Stop();
}

// The system's own player chain: with the tests' decoder plug-in left out of the module folder,
// the plain H.264 streams play through Vplug_Cam and Lumaplay, which draw each picture into its
// pane; the pane's overlay (the record mark) is drawn over the picture. The build's ZVClient.ini
// lets the library start without a message box, and shutdown writes it back as it was.
TEST(MonideskLiveDeskhost, TheInstalledPlayerChainDrawsThePanes) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree({"Vplug_0Test"});
    const std::string data = tree.DataFolder();
    ASSERT_FALSE(std::filesystem::exists(tree.Folder() + "Vplug_0Test"));
    ASSERT_TRUE(std::filesystem::exists(tree.Folder() + "Vplug_Cam"));
    const std::string ini = zvtest::ReadFile(tree.Folder() + "ZVClient.ini");
    ASSERT_NE(ini.find("[AUTOSWITCH]"), std::string::npos) << "the build places ZVClient.ini beside the library";

    zvtest::ChildProcess relays[4];
    const std::string scenario = data + "/scenario.json";
    ASSERT_NO_FATAL_FAILURE(StartColourRelays(relays, data, scenario));
    zvtest::ChildProcess sim;
    const int port =
        relayprobe::StartPeer(sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--devices", "8", "--scenario", scenario});
    ASSERT_GT(port, 0);

    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 0") << "with zvipc/ the voice capture over Lumaplay starts too";
    EXPECT_EQ(host.Ask("modal-log"), "modal-log") << "no message box at start";
    const std::string png = data + "/four.png";
    OpenTheFourColours(host, port, png);
    // The record mark over pane 3's picture: pane 3's surface starts at (2, 301) and is 297 high.
    EXPECT_EQ(host.Ask("record 101 3 1"), "record 0");
    ExpectPixels(host, png, {{2 + 11, 301 + 297 - 43}, {250, 450}}, {kColours[0], kColours[2]},
                 "the record mark over pane 3");
    const std::string kept = std::string(ZV_TEST_BUILD_DIR) + "/test-data/monidesk";
    std::filesystem::create_directories(kept);
    std::filesystem::copy_file(png, kept + "/player-chain.png", std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(host.Ask("record 101 3 0"), "record 0");

    for (int i = 1; i <= 4; ++i) EXPECT_EQ(host.Ask("close 101 " + std::to_string(i)), "close 0");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    EXPECT_EQ(zvtest::ReadFile(tree.Folder() + "ZVClient.ini"), ini) << "written back as it was";
    if (HasFailure()) ADD_FAILURE() << zvtest::ReadFile(data + "/notify.log");
    for (auto& relay : relays) relay.Stop();
    sim.Stop();
}

// A pane's instant replay window is shown exactly when its pane is: a split, an enlarged pane, a
// custom split or the host's rectangles that leave the pane out hide the window, the host's "tab
// shown" (ZV_ModeState 1) does not bring it back over another pane, and the layout that shows the
// pane again shows its window again.
TEST(MonideskLiveDeskhost, AReplayWindowIsShownExactlyWhenItsPaneIs) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the replay fills its buffer in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string clip = data + "/live.ts";
    const zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-c:v",
         "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    zvtest::ChildProcess relay;
    const int relayPort = StartRelay(relay, clip);
    ASSERT_GT(relayPort, 0);
    zvtest::ChildProcess sim;
    const int port = relayprobe::StartSimulatorWithCamera1(sim, data, relayPort, 1);
    ASSERT_GT(port, 0);
    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    ASSERT_EQ(host.Ask("live-open 4 16"), "live-open 101");
    // Pane 2 of the four-split (the upper right quarter) plays and replays.
    ASSERT_EQ(host.Ask("req 101 1 1_1_1_1_101 2 0"), "req 0");
    ASSERT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");
    ASSERT_EQ(host.Ask("pane-replay 750 150 init"), "pane-replay posted");
    host.Ask("wait none 3");
    std::string window = "window none";
    for (int i = 0; i < 20 && window == "window none"; ++i) {
        host.Ask("pane-replay 750 150 show");
        window = host.Ask("window 即时回放");
        if (window == "window none") host.Ask("wait none 0.5");
    }
    ASSERT_NE(window, "window none") << host.Ask("modal-log");
    host.Ask("modal-log");

    const struct {
        const char* what;
        std::string leaveOut;  // a host command that lays pane 2 out of sight
        std::string reply;
    } layouts[] = {
        {"a split of one", "split 101 1", "split 0"},
        {"a custom split of one", "custom 101 1 1", "custom 0"},
        {"one rectangle of the host's",
         R"(layer 101 {"arguments": {"dispMode": 2, "userDispInfo": {"fullRect": {"x": 0, "y": 0, "width": 100, "height": 100}, "spliteRectArry": [{"x": 0, "y": 0, "width": 100, "height": 100, "bSplite": false}]}}})",
         "layer 0"},
        {"pane 1 enlarged", "dblclick 250 150", "dblclick 250 150"},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.what);
        EXPECT_EQ(host.Ask("split 101 4"), "split 0");
        EXPECT_NE(host.Ask("window 即时回放"), "window none") << "the pane is in the four-split";
        EXPECT_EQ(host.Ask(l.leaveOut), l.reply);
        EXPECT_EQ(host.Ask("window 即时回放"), "window none");
        EXPECT_EQ(host.Ask("split 101 4"), "split 0");
        EXPECT_NE(host.Ask("window 即时回放"), "window none") << "its pane is back";
        EXPECT_EQ(host.Ask(l.leaveOut), l.reply);
        EXPECT_EQ(host.Ask("mode 101 1"), "mode 0");
        EXPECT_EQ(host.Ask("window 即时回放"), "window none") << "shown over a pane that is not its own";
        EXPECT_EQ(host.Ask("split 101 4"), "split 0");
        EXPECT_NE(host.Ask("window 即时回放"), "window none") << "its pane is back";
        // The host's tab left: the layout that shows the pane again leaves the window hidden until
        // the tab is shown.
        EXPECT_EQ(host.Ask("mode 101 0"), "mode 0");
        EXPECT_EQ(host.Ask(l.leaveOut), l.reply);
        EXPECT_EQ(host.Ask("split 101 4"), "split 0");
        EXPECT_EQ(host.Ask("window 即时回放"), "window none") << "shown with the host's tab left";
        EXPECT_EQ(host.Ask("mode 101 1"), "mode 0");
        EXPECT_NE(host.Ask("window 即时回放"), "window none") << "the tab is shown again";
    }
    // The host's tab left and shown again.
    EXPECT_EQ(host.Ask("mode 101 0"), "mode 0");
    EXPECT_EQ(host.Ask("window 即时回放"), "window none");
    EXPECT_EQ(host.Ask("mode 101 1"), "mode 0");
    EXPECT_NE(host.Ask("window 即时回放"), "window none");
    const std::string png = data + "/replay_back.png";
    ASSERT_EQ(host.Ask("screen-png " + png), "screen-png ok " + png);
    const std::string kept = std::string(ZV_TEST_BUILD_DIR) + "/test-data/monidesk";
    zvtest::RunProcess({"mkdir", "-p", kept});
    zvtest::RunProcess({"cp", png, kept + "/replay_back.png"});

    EXPECT_EQ(host.Ask("modal-answer 1"), "modal-answer 1");
    EXPECT_EQ(host.Ask("dlg-close 即时回放"), "dlg-close ok");
    EXPECT_EQ(host.Ask("close 101 2"), "close 0");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    if (HasFailure()) ADD_FAILURE() << zvtest::ReadFile(data + "/notify.log");
    relay.Stop();
    sim.Stop();
}

}  // namespace live_deskhost
