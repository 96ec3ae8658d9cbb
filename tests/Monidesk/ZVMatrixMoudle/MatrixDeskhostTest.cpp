// The wall main dialog end to end: two Deskhost clients with the real client core on one platform
// simulator. A takes the wall and puts a relay's camera on screen 1 window 1, watches it as the
// wall window's client video and captures it; B is refused, offered the preemption and takes the
// wall over after the countdown; A resets on the lock notice; B gives the wall up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "DeskTree.h"
#include "MonideskError.h"
#include "RelayProbe.h"
#include "Vmsclient/VmsclientError.h"
#include "zv_test_support.h"

namespace {

using relayprobe::Pixels;
using relayprobe::StartRelay;

std::vector<int> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<int> out;
    for (int v; in >> v;) out.push_back(v);
    return out;
}

bool Reddish(const std::string& hex) {
    if (hex.size() != 6) return false;
    const long v = std::strtol(hex.c_str(), nullptr, 16);
    return ((v >> 16) & 255) > 200 && ((v >> 8) & 255) < 50 && (v & 255) < 50;
}

// The text of a member "key":"value" in the last notification of the action in the log.
std::string Member(const std::string& log, const std::string& action, const std::string& key) {
    const size_t at = log.rfind("\"action\":\"" + action + "\"");
    if (at == std::string::npos) return "";
    const size_t line = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at);
    const size_t end = log.find('\n', at);
    const std::string text = log.substr(line, end - line);
    const size_t k = text.find("\"" + key + "\":");
    if (k == std::string::npos) return "";
    size_t v = k + key.size() + 3;
    if (text[v] == '"') {
        const size_t close = text.find('"', v + 1);
        return text.substr(v + 1, close - v - 1);
    }
    size_t stop = text.find_first_of(",}", v);
    return text.substr(v, stop - v);
}

// A copy of a picture for people, in the build's test-data folder.
void Keep(const std::string& png, const std::string& name) {
    const std::string folder = std::string(ZV_TEST_BUILD_DIR) + "/test-data/wall";
    zvtest::RunProcess({"mkdir", "-p", folder});
    zvtest::RunProcess({"cp", png, folder + "/" + name});
}

// Takes PNGs until the point shows red.
bool ShowsRed(DeskHost& host, const std::string& png, int x, int y) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        host.Ask("wait none 0.25");
        if (host.Ask("png " + png) != "png ok " + png) continue;
        const std::vector<std::string> px = Pixels(png, {{x, y}});
        if (!px.empty() && Reddish(px[0])) return true;
    }
    return false;
}

// A red clip looped by a relay as camera 1_1_1_1_101 of a platform simulator that records what it
// receives in data/record.jsonl.
struct WallPeers {
    std::string clip;
    zvtest::ChildProcess relay, sim;
    int relayPort = 0, port = 0;

    void Start(const std::string& data) {
        clip = data + "/red.ts";
        const zvtest::ProcessResult made = zvtest::FfmpegMade(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=320x240:rate=25:duration=2",
             "-c:v", "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        relayPort = StartRelay(relay, clip);
        ASSERT_GT(relayPort, 0);
        port = relayprobe::StartSimulatorWithCamera1(sim, data, relayPort, 2, {"--record", data + "/record.jsonl"});
        ASSERT_GT(port, 0);
    }
};

// The host, holding the wall of dialog id, puts the camera on screen 1, window 1 and watches it as
// the window's client video: the platform is asked, and the window is on the wall (status 2) once
// its first picture was told.
void ShowTheCameraOnWindow1(DeskHost& host, int id) {
    EXPECT_EQ(host.Ask("matrix-ctrl " + std::to_string(id) + " 6"), "matrix-ctrl 0");
    EXPECT_EQ(host.Ask("matrix-param " + std::to_string(id) + " {\"HasVideo\":1}"), "matrix-param 0");
    EXPECT_EQ(host.Ask("matrix-video " + std::to_string(id) + " 0 1_1_1_1_101 1 1"), "matrix-video 0");
    EXPECT_EQ(host.Ask("wait ReqStreamToMatrix 20"), "wait ReqStreamToMatrix ok");
    EXPECT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");
    const std::string info = host.Ask("matrix-info " + std::to_string(id) + " 1 1");
    EXPECT_NE(info.find("\"szNodeID\":\"1_1_1_1_101\""), std::string::npos) << info;
    EXPECT_NE(info.find("\"dispStatus\":2"), std::string::npos) << info;
}

TEST(MatrixDeskhost, TwoClientsTakeTheWallInTurn) {
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree treeA, treeB;
    const std::string data = treeA.DataFolder();
    WallPeers peers;
    ASSERT_NO_FATAL_FAILURE(peers.Start(data));
    const std::string& clip = peers.clip;
    zvtest::ChildProcess& relay = peers.relay;
    zvtest::ChildProcess& sim = peers.sim;
    const int relayPort = peers.relayPort, port = peers.port;
    const std::string record = data + "/record.jsonl";

    const std::string logA = data + "/notifyA.log", logB = treeB.DataFolder() + "/notifyB.log";
    DeskHost a(treeA, logA);
    DeskHost b(treeB, logB);
    ASSERT_EQ(a.Ask("init"), "init 1");
    ASSERT_EQ(b.Ask("init"), "init 1");
    ASSERT_EQ(a.Ask("login 127.0.0.1 " + std::to_string(port) + " alice pw 0"), "login 0");
    ASSERT_EQ(b.Ask("login 127.0.0.1 " + std::to_string(port) + " bob pw 0"), "login 0");
    const int idA = Numbers(a.Ask("matrix-open")).at(0), idB = Numbers(b.Ask("matrix-open")).at(0);
    ASSERT_GT(idA, 0);
    ASSERT_GT(idB, 0);
    // The wall's services come online: master, slave 11 and the decoder of screen 1.
    sim.WriteStdin("wallstate master 6 1\nwallstate slave 11 1\nwallstate decoder 101 1\n");
    a.Ask("wait none 1");  // the wall table and the states arrive
    b.Ask("wait none 1");
    EXPECT_EQ(a.Ask("matrix-ocx " + std::to_string(idA) + " {\"ocxID\":\"wallA\"}"), "matrix-ocx 0");

    // A holds the wall and puts the camera on screen 1, window 1; the platform hears of it.
    ShowTheCameraOnWindow1(a, idA);
    EXPECT_NE(zvtest::ReadFile(record).find("[\"CommandID\", 780]"), std::string::npos);

    // The wall of 2 x 2 screens fills the 1000 x 600 host; window 1 of screen 1 is the top-left
    // quarter of the top-left screen.
    const std::string png = data + "/wallA.png";
    EXPECT_TRUE(ShowsRed(a, png, 125, 75)) << "screen 1 window 1";
    const std::vector<std::string> idle = Pixels(png, {{375, 225}});
    EXPECT_FALSE(!idle.empty() && Reddish(idle[0])) << "window 4 stays empty";
    Keep(png, "main_wall_camera.png");

    // A capture of the window from its menu: a JPEG at the clip's size.
    EXPECT_EQ(a.Ask("menu-pick 125 75 32777"), "menu-pick 32777");
    EXPECT_EQ(a.Ask("wait CapturePicture 10"), "wait CapturePicture ok");
    const std::string notesA = zvtest::ReadFile(logA);
    EXPECT_EQ(Member(notesA, "CapturePicture", "code"), "0");
    const std::string jpg = Member(notesA, "CapturePicture", "picPath");
    const zvtest::ProcessResult probe = zvtest::RunProcess(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", jpg});
    EXPECT_EQ(probe.exitCode, 0) << probe.err << " " << jpg;
    EXPECT_EQ(probe.out, "mjpeg,320,240\n");

    // The relay goes: the stream's failure starts the window's reconnect, which asks the platform
    // for the camera's URL again and, once the relay is back, shows the camera again.
    EXPECT_EQ(a.Ask("clock manual"), "clock manual");
    auto urlRequests = [&] {
        const std::string text = zvtest::ReadFile(record);
        size_t n = 0;
        for (size_t at = text.find("[\"CommandID\", 101]"); at != std::string::npos;
             at = text.find("[\"CommandID\", 101]", at + 1))
            ++n;
        return n;
    };
    const size_t before = urlRequests();
    relay.Stop();
    bool asked = false;
    for (int i = 0; i < 100 && !asked; ++i) {
        a.Ask("wait none 0.1");
        asked = urlRequests() > before;
    }
    EXPECT_TRUE(asked) << "no reconnect after the stream failed";
    ASSERT_EQ(StartRelay(relay, clip, relayPort), relayPort);
    // The reconnect worker may still be on its failed attempt when the clock moves on, so that its
    // wait starts after the advance: the clock moves again until the camera is back.
    bool back = false;
    for (int i = 0; i < 4 && !back; ++i) {
        EXPECT_EQ(a.Ask("clock advance 10000"), "clock advance");
        back = ShowsRed(a, png, 125, 75);
    }
    EXPECT_TRUE(back) << "the camera back after the reconnect";

    // B is refused and offered the preemption, naming A.
    EXPECT_EQ(b.Ask("matrix-ctrl " + std::to_string(idB) + " 6"), "matrix-ctrl 0");
    EXPECT_EQ(b.Ask("wait MatrixByPreemption 20"), "wait MatrixByPreemption ok");
    const std::vector<int> panel = Numbers(b.Ask("inner 电视墙抢占"));
    ASSERT_EQ(panel.size(), 4u);
    EXPECT_EQ(b.Ask("png " + data + "/wallB.png"), "png ok " + data + "/wallB.png");
    Keep(data + "/wallB.png", "main_wall_offer_to_b.png");
    // The panel's button: centred, 40 to 15 pixels above its bottom.
    const int bx = (panel[0] + panel[2]) / 2, by = panel[3] - 25;
    EXPECT_EQ(b.Ask("click " + std::to_string(bx) + " " + std::to_string(by)),
              "click " + std::to_string(bx) + " " + std::to_string(by));
    EXPECT_EQ(b.Ask("wait MatrixPreemption 20"), "wait MatrixPreemption ok");
    const std::string notesB = zvtest::ReadFile(logB);
    EXPECT_EQ(Member(notesB, "MatrixPreemption", "code"), "0");
    EXPECT_NE(notesB.find("\"description\":\"" + std::string("\xc7\xc0\xd5\xbc\xb3\xc9\xb9\xa6") + "\""),
              std::string::npos)
        << "抢占成功";

    // A hears of the lock, resets and asks again by itself: now A is offered the wall, with the
    // countdown of an automatic request; a click on the counting button does nothing.
    EXPECT_EQ(a.Ask("wait MatrixByPreemption 20"), "wait MatrixByPreemption ok");
    EXPECT_EQ(a.Ask("matrix-info " + std::to_string(idA) + " 1 1").find("1_1_1_1_101"), std::string::npos);
    const std::vector<int> panelA = Numbers(a.Ask("inner 电视墙抢占"));
    ASSERT_EQ(panelA.size(), 4u);
    const std::string clickA =
        "click " + std::to_string((panelA[0] + panelA[2]) / 2) + " " + std::to_string(panelA[3] - 25);
    a.Ask(clickA);
    EXPECT_EQ(a.Ask("wait MatrixPreemption 1"), "wait MatrixPreemption timeout");
    EXPECT_EQ(a.Ask("png " + data + "/wallA_offer.png"), "png ok " + data + "/wallA_offer.png");
    Keep(data + "/wallA_offer.png", "main_wall_offer.png");

    // B gives the wall up: 20025 to the host, the platform's lock released.
    EXPECT_EQ(b.Ask("matrix-release " + std::to_string(idB)), "matrix-release 0");
    EXPECT_EQ(b.Ask("wait ReleaseMatrixCtrl 10"), "wait ReleaseMatrixCtrl ok");
    EXPECT_EQ(Member(zvtest::ReadFile(logB), "ReleaseMatrixCtrl", "code"), std::to_string(MD_MATRIX_RELEASED));

    // After the sixth tick of A's clock the button takes the free wall.
    for (int tick = 0; tick < 6; ++tick) EXPECT_EQ(a.Ask("clock advance 1000"), "clock advance");
    a.Ask(clickA);
    EXPECT_EQ(a.Ask("wait MatrixPreemption 20"), "wait MatrixPreemption ok");
    EXPECT_EQ(Member(zvtest::ReadFile(logA), "MatrixPreemption", "code"), "0");
    EXPECT_EQ(a.Ask("clock real"), "clock real");

    EXPECT_EQ(a.Ask("matrix-close " + std::to_string(idA)), "matrix-close 0");
    EXPECT_EQ(b.Ask("matrix-close " + std::to_string(idB)), "matrix-close 0");
    EXPECT_EQ(a.Ask("uninit"), "uninit 0");
    EXPECT_EQ(b.Ask("uninit"), "uninit 0");
    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}

// The window asks for the first-picture notice once the play returned, and a loaded machine may
// decode the first picture before that. Deskhost's play here returns only after the picture was
// decoded: the window still goes on the wall and the host hears of it.
TEST(MatrixDeskhost, AFirstPictureBeforeTheWindowAskedForItsNoticePutsItOnTheWall) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    WallPeers peers;
    ASSERT_NO_FATAL_FAILURE(peers.Start(data));
    DeskHost host(tree, data + "/notify.log", {"--preload", DESKHOST_PLAY_AFTER_PICTURE});
    ASSERT_EQ(host.Ask("init"), "init 1");
    ASSERT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(peers.port) + " alice pw 0"), "login 0");
    const int id = Numbers(host.Ask("matrix-open")).at(0);
    ASSERT_GT(id, 0);
    peers.sim.WriteStdin("wallstate master 6 1\nwallstate slave 11 1\nwallstate decoder 101 1\n");
    host.Ask("wait none 1");  // the wall table and the states arrive
    ShowTheCameraOnWindow1(host, id);
    EXPECT_TRUE(ShowsRed(host, data + "/wall.png", 125, 75)) << "screen 1 window 1";
    EXPECT_EQ(host.Ask("matrix-close " + std::to_string(id)), "matrix-close 0");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    if (HasFailure()) ADD_FAILURE() << zvtest::ReadFile(data + "/notify.log");
}

}  // namespace
