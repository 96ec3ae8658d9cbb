// Deskhost driving the library from a temporary module folder against the platform simulator:
// start-up, login, the device tree, a nine-split live window read back with ffmpeg, the stream
// server login, the relogin after a simulator restart, a login to another platform and the
// threads left after shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "DeskTree.h"
#include "tests/Monidesk/RelayProbe.h"
#include "Vmsclient/VmsclientError.h"

namespace {

// ThreadSanitizer runs a background thread of its own in every process it instruments.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DESK_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(DESK_TSAN)
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif
#undef DESK_TSAN
const char kRelogin[] =
    R"({"ErrDescription":"0","ErrID":"0","ErrPara":{"Para1":"","Para2":"","Para3":"","Para4":"","Para5":"",)"
    R"("Para6":""},"OcxID":"","OperResult":true,"action":"Relogin"})";

// The RGB of one pixel of the PNG, decoded by ffmpeg.
std::string Pixel(const std::string& png, int x, int y) {
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-i", png, "-vf", "crop=1:1:" + std::to_string(x) + ":" + std::to_string(y),
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (r.exitCode != 0 || r.out.size() != 3) return "?";
    char hex[8];
    snprintf(hex, sizeof(hex), "%02x%02x%02x", (unsigned char)r.out[0], (unsigned char)r.out[1],
             (unsigned char)r.out[2]);
    return hex;
}

int CountLines(const std::string& path, const std::string& line) {
    std::istringstream in(zvtest::ReadFile(path));
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
}

TEST(MonideskDeskhost, WithoutTheCaptureLibraryStartUpGivesOneAndWithItZero) {
    for (bool capture : {false, true}) {
        DeskTree tree(capture ? std::vector<std::string>{} : std::vector<std::string>{"zvipc"});
        DeskHost host(tree, tree.DataFolder() + "/notify.log");
        EXPECT_EQ(host.Ask("init"), capture ? "init 0" : "init 1");
        EXPECT_EQ(host.Ask("uninit"), "uninit 0");
        EXPECT_EQ(host.Quit(), 0);
    }
}

TEST(MonideskDeskhost, DrivesTheLibraryAgainstThePlatformSimulator) {
    DeskTree tree;
    const std::string sim = zvtest::SourceDir() + "/tests/support/bms_simulator.py";
    const std::string record = tree.DataFolder() + "/first.jsonl";
    zvtest::ChildProcess first;
    const int port =
        relayprobe::StartPeer(first, {zvtest::Python(), sim, "--devices", "8", "--record", record});
    ASSERT_GT(port, 0);
    zvtest::WriteFile(
        tree.Folder() + "ZVServerSDK.json",
        R"({"stream": {"servers": [{"address": "127.0.0.1", "port": 6000, "user": "ss", "password": "sspw"}]}})");
    const std::string log = tree.DataFolder() + "/notify.log";
    DeskHost host(tree, log);

    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");

    // The tree as the simulator serves it, in GBK, handed over with its length plus 1.
    const std::string treeFile = tree.DataFolder() + "/tree.json";
    const std::string answer = host.Ask("tree " + treeFile);
    const std::string json = zvtest::ReadFile(treeFile);
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(answer.rfind("tree 0 length " + std::to_string(json.size() + 1) + " ", 0), 0u) << answer;
    const std::string expected = tree.DataFolder() + "/expected.json";
    const zvtest::ProcessResult made =
        zvtest::RunProcess({zvtest::Python(), "-c",
                            "import json,sys\n"
                            "sys.path.insert(0, sys.argv[1])\n"
                            "import bms_simulator as s\n"
                            "open(sys.argv[2],'wb').write(json.dumps(s.device_tree(1,1,8,2),ensure_ascii="
                            "False).encode('gbk'))\n",
                            zvtest::SourceDir() + "/tests/support", expected});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(json == zvtest::ReadFile(expected)) << "the tree differs from the simulator's";

    // A live window split in nine: background, focus frame and idle surfaces where they belong.
    EXPECT_EQ(host.Ask("live-open 4 16"), "live-open 101");
    EXPECT_EQ(host.Ask("split 101 9"), "split 0");
    const std::string png = tree.DataFolder() + "/nine.png";
    EXPECT_EQ(host.Ask("png " + png), "png ok " + png);
    // The container's dark background between panes, the first pane's focus frame and the panes'
    // idle fill.
    EXPECT_EQ(Pixel(png, 335, 300), "0a0a0a");
    EXPECT_EQ(Pixel(png, 1, 100), "2d82b8");
    EXPECT_EQ(Pixel(png, 100, 1), "2d82b8");
    EXPECT_EQ(Pixel(png, 333, 100), "171717");
    EXPECT_EQ(Pixel(png, 336, 300), "171717");

    // The stream server's login from ZVServerSDK.json, and a wrong one refused.
    EXPECT_EQ(host.Ask("ss-login 1 127.0.0.1 6000 ss sspw"), "ss-login 0");
    const std::string wrong = host.Ask("ss-login 2 127.0.0.1 6000 ss nope");
    // The client SDK answers a refused stream-server login with 1.
    EXPECT_EQ(wrong, "ss-login " + std::to_string(VMS_NOT_LOGGED_IN));

    // The simulator restarts on its port: one relogin notice, and the tree loads again.
    first.Stop();
    zvtest::ChildProcess again;
    ASSERT_EQ(relayprobe::StartPeer(
                  again, {zvtest::Python(), sim, "--devices", "8", "--port", std::to_string(port)}),
              port);
    EXPECT_EQ(host.Ask("wait Relogin 60"), "wait Relogin ok");
    EXPECT_EQ(host.Ask("wait Relogin 2"), "wait Relogin timeout");
    EXPECT_EQ(CountLines(log, kRelogin), 1);
    EXPECT_EQ(host.Ask("tree").rfind("tree 0 length " + std::to_string(json.size() + 1), 0), 0u);

    // Another platform with other credentials.
    const std::string record2 = tree.DataFolder() + "/second.jsonl";
    zvtest::ChildProcess second;
    const int port2 = relayprobe::StartPeer(
        second, {zvtest::Python(), sim, "--user", "other", "--password", "pw2", "--record", record2});
    ASSERT_GT(port2, 0);
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port2) + " other pw2 0"), "login 0");
    EXPECT_NE(zvtest::ReadFile(record2).find("\"other\""), std::string::npos);

    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    // Right after: Deskhost's own thread and the message stack's loop thread stay.
    const std::string threads = host.Ask("threads");
    EXPECT_EQ(threads.rfind("threads " + std::to_string(2 + kSanitizerThreads) + " ", 0), 0u) << threads;
    EXPECT_EQ(host.Quit(), 0);
    // The client log of the whole run is in one encoding, the ANSI code page.
    EXPECT_EQ(GbkProblems(tree.Folder() + "Log/ClientLog", "登录成功"), "");
}

// The tree request that a login starts is never answered: shutdown ends it, leaves only the
// host's own threads and the process ends at once.
TEST(MonideskDeskhost, UnInitEndsAnUnansweredTreeRequestAndLeavesNoThread) {
    DeskTree tree;
    const std::string scenario = tree.DataFolder() + "/drop-tree.json";
    zvtest::WriteFile(scenario, R"({"commands": {"705": {"drop": true}}})");
    const std::string record = tree.DataFolder() + "/record.jsonl";
    zvtest::ChildProcess sim;
    const int port =
        relayprobe::StartPeer(sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--scenario", scenario, "--record", record});
    ASSERT_GT(port, 0);
    DeskHost host(tree, tree.DataFolder() + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    // The login's tree request, however long a loaded machine takes to send it.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(zvtest::kPeerStartMs);
         zvtest::ReadFile(record).find("[\"CommandID\", 705]") == std::string::npos &&
         std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(zvtest::ReadFile(record).find("[\"CommandID\", 705]"), std::string::npos) << "the tree request";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    const auto uninitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A thread left waiting held the exit for 17 s; the bound leaves a loaded, thread-checked run room.
    EXPECT_LT(uninitMs, 8000);
    const std::string threads = host.Ask("threads");
    EXPECT_EQ(threads.rfind("threads " + std::to_string(2 + kSanitizerThreads) + " ", 0), 0u) << threads;
    const auto quit = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Quit(), 0);
    const auto quitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quit).count();
    EXPECT_LT(quitMs, 8000);
}

}  // namespace
