// Live opens on host threads beside the SDK's end: each host thread keeps opening its window's live
// video while the main thread ends the SDK and starts it again. An open that runs into the end is
// cut or refused; no window keeps a channel past the end (its close after the next Init answers as
// for a window never opened), and the SDK that comes up again runs and ends cleanly.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {
namespace live_end_race {

// How long the host threads' calls and an end may take, as a bound against hangs.
constexpr int kSettleMs = 20000;

// Serves the clip to every connection at once, then holds the connection until the client goes.
constexpr const char* kClipPeer = R"(
import socket, sys, threading
data = open(sys.argv[1], "rb").read()
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
print(s.getsockname()[1], flush=True)
def serve(c):
    try:
        c.sendall(data)
        while c.recv(4096):
            pass
    except OSError:
        pass
    c.close()
while True:
    c = s.accept()[0]
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

void NoDraw(VmsWindowHandle, void*, void*) {}

using PlayFn = decltype(&ROZediv_SDK_PlayRealVideo);

class LiveEndRace : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg")) return;
        const auto r =
            zvtest::RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                "-i", "testsrc=duration=2:size=320x240:rate=25", "-c:v", "libx264", "-g",
                                "25", "-pix_fmt", "yuv420p", "-f", "mpegts", "-y", s_dir->File("clip.ts")});
        if (r.exitCode == 0) s_clip = s_dir->File("clip.ts");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (s_clip.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
        ASSERT_NE(Vms(), nullptr) << dlerror();
    }

    static zvtest::TempDir* s_dir;
    static std::string s_clip;
};
zvtest::TempDir* LiveEndRace::s_dir = nullptr;
std::string LiveEndRace::s_clip;

TEST_F(LiveEndRace, OpensBesideTheEndLeaveNoChannelBehind) {
    // The network loop stays from the first end on: threads are counted after one.
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    const int threadsBefore = zvtest::ThreadCount();

    zvtest::ChildProcess peer;
    const int port = peer.StartServer({"/usr/bin/python3", "-c", kClipPeer, s_clip});
    ASSERT_GT(port, 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(port);

    // Both live opens, each on windows of its own, two host threads apiece.
    const struct {
        const char* name;
        PlayFn play;
    } opens[] = {
        {"PlayRealVideoEx", VMS(ROZediv_SDK_PlayRealVideoEx)},
        {"PlayRealVideo", VMS(ROZediv_SDK_PlayRealVideo)},
    };
    constexpr int kThreadsPerOpen = 2;
    auto init = VMS(ROZediv_SDK_Init);
    auto uninit = VMS(ROZediv_SDK_UnInit);
    auto closeVideo = VMS(ROZediv_SDK_CloseRealVideo);

    std::mt19937 random(20240611);
    for (int round = 0; round < 12 && !HasFatalFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(init(), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> hosts;
        std::vector<VmsWindowHandle> windows;
        for (const auto& open : opens)
            for (int i = 0; i < kThreadsPerOpen; ++i) {
                const VmsWindowHandle window = Window(100 + windows.size());
                windows.push_back(window);
                hosts.emplace_back([&, window, play = open.play] {
                    while (!stop.load()) {
                        play(window, url.c_str(), &NoDraw, nullptr);
                        ++answered;
                    }
                });
            }
        // The end comes while the opens go on: some under way, some just starting.
        EXPECT_TRUE(WaitFor([&] { return answered.load() >= int(windows.size()); }, kSettleMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        EXPECT_EQ(uninit(), 0);
        // Opens asked after the end are refused at once; let a few of them run into it too.
        const int after = answered.load();
        EXPECT_TRUE(WaitFor([&] { return answered.load() >= after + int(windows.size()); }, kSettleMs));
        stop = true;
        for (auto& t : hosts) t.join();

        ASSERT_EQ(init(), 0);
        for (size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(closeVideo(windows[i]), VMS_NO_CHANNEL)
                << opens[i / kThreadsPerOpen].name << ": the window's channel outlived the end";
        }
        ASSERT_EQ(uninit(), 0);
    }
    peer.Stop();
    EXPECT_TRUE(WaitFor([&] { return zvtest::ThreadCount() <= threadsBefore; }, kSettleMs))
        << zvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

}  // namespace live_end_race
}  // namespace
