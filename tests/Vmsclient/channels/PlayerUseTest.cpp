// Player commands of a window beside a stop, a play of another window and the SDK's end: a command
// that has begun works on its own window's player until it returns. The test plug-in hands out the
// lowest free player handle (as the camera players do), so a handle closed under a command is the
// next play's; its queries can be held on entry so that a command is caught inside the plug-in.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "channels/VideoChannel.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {
namespace player_use {

// Player commands of ROZediv_SDK_PlayRecordCtrl.
constexpr int kStop = 2;
constexpr int kStepFrame = 32;
// A bound against hangs, not a timing check.
constexpr int kHangMs = 20000;
// How long a stop, a play or an end is given to get past a held command: with the command holding
// its player none does, so this is only how long the test looks for one that does.
constexpr int kPassMs = 1500;

struct Size {
    int width;
    int height;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};
constexpr Size kLarge{320, 240};
constexpr Size kSmall{176, 144};

void NoDraw(VmsWindowHandle, void*, void*) {}

// The width and height of a baseline JPEG (its first SOF0 segment); 0 x 0 when there is none.
Size JpegSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 2; i + 9 < bytes.size();) {
        if (uint8_t(bytes[i]) != 0xFF) break;
        const uint8_t marker = uint8_t(bytes[i + 1]);
        const size_t length = size_t(uint8_t(bytes[i + 2])) << 8 | uint8_t(bytes[i + 3]);
        if (marker == 0xC0) {
            const int height = uint8_t(bytes[i + 5]) << 8 | uint8_t(bytes[i + 6]);
            const int width = uint8_t(bytes[i + 7]) << 8 | uint8_t(bytes[i + 8]);
            return {width, height};
        }
        i += 2 + length;
    }
    return {0, 0};
}

// Ends the process when a call does not come back: a hung call cannot be taken back.
void JoinOrEnd(std::thread& t, const std::atomic<bool>& done, const char* what) {
    if (!WaitFor([&] { return done.load(); }, kHangMs)) {
        ADD_FAILURE() << what << " did not return";
        std::fflush(nullptr);
        _exit(1);
    }
    t.join();
}

class PlayerUse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        s_ready = zvtest::HaveProgram("ffmpeg");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // An MPEG-4 clip of the size, long enough to play through a test; made once per process.
    static std::string Clip(Size size) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) + ".mp4";
        const std::string path = s_dir->File(name);
        if (access(path.c_str(), R_OK) == 0) return path;
        const std::string part = s_dir->File("part-" + name);
        const auto r = zvtest::FfmpegMade(
            {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             "testsrc=duration=30:size=" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                 ":rate=25",
             "-c:v", "mpeg4", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-y", part});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(rename(part.c_str(), path.c_str()), 0);
        return path;
    }
    void SetUp() override {
        if (!s_ready) GTEST_SKIP() << "ffmpeg is needed";
        ASSERT_NE(Vms(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        ASSERT_TRUE(m_plugin.Load()) << "the test plug-in is not loaded";
    }
    void TearDown() override {
        if (!s_ready) return;
        if (m_plugin.release) m_plugin.release();
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    }

    static Size PictureSize(VmsWindowHandle window) {
        Size s{0, 0};
        if (VMS(ROZediv_SDK_GetPictureResolution)(window, &s.width, &s.height) == 0) return {0, 0};
        return s;
    }
    // Plays the clip of the size in the window and waits for its first picture's size.
    static void Play(VmsWindowHandle window, Size size) {
        ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(window, Clip(size).c_str(), &NoDraw, nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return PictureSize(window) == size; }, 10000));
    }

    static zvtest::TempDir* s_dir;
    static bool s_ready;
    TestPlugin m_plugin;
};
zvtest::TempDir* PlayerUse::s_dir = nullptr;
bool PlayerUse::s_ready = false;

// A query of window A caught inside the plug-in while another host thread stops A and plays B: the
// answer is A's picture (or none), never B's.
TEST_F(PlayerUse, QueryBesideAStopAndTheNextPlayAnswersForItsOwnWindow) {
    const VmsWindowHandle a = Window(1);
    const VmsWindowHandle b = Window(2);
    const std::string capturePath = s_dir->File("held/a.jpg");
    struct Case {
        const char* name;
        // Runs the query on window A; the size of A's picture it answered (0 x 0 for none).
        std::function<Size(VmsWindowHandle)> query;
    };
    const Case cases[] = {
        {"picture size", [](VmsWindowHandle w) { return PictureSize(w); }},
        {"capture",
         [&](VmsWindowHandle w) {
             std::remove(capturePath.c_str());
             if (VMS(ROZediv_SDK_StreamCapture)(w, capturePath.c_str()) != 0) return Size{0, 0};
             return JpegSize(capturePath);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Play(a, kLarge);
        m_plugin.hold(1);
        Size answer{-1, -1};
        std::atomic<bool> queried{false};
        std::thread query([&] {
            answer = c.query(a);
            queried = true;
        });
        ASSERT_TRUE(WaitFor([&] { return m_plugin.held() == 1; }, kHangMs));
        std::atomic<bool> switched{false};
        int stopped = -1, played = -1;
        std::thread other([&] {
            stopped = VMS(ROZediv_SDK_PlayRecordCtrl)(a, kStop, 0, 0);
            played = VMS(ROZediv_SDK_PlayRecord)(b, Clip(kSmall).c_str(), &NoDraw, nullptr);
            switched = true;
        });
        // Where the stop does not wait for the query, B plays on the handle A's query holds.
        WaitFor([&] { return switched.load() && PictureSize(b) == kSmall; }, kPassMs);
        m_plugin.release();
        JoinOrEnd(query, queried, "the query");
        JoinOrEnd(other, switched, "the stop and play");
        EXPECT_EQ(stopped, 0);
        EXPECT_EQ(played, 0);
        EXPECT_TRUE(answer == kLarge || (answer == Size{0, 0})) << answer.width << " x " << answer.height;
        EXPECT_TRUE(WaitFor([&] { return PictureSize(b) == kSmall; }, 10000));
        EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(b, kStop, 0, 0), 0);
    }
}

// A command caught inside the plug-in while another thread ends the SDK: the end closes the player
// and drops the plug-ins only after the command is out, which never calls a closed player.
TEST_F(PlayerUse, CommandBesideTheEndNeverCallsAClosedPlayer) {
    const VmsWindowHandle a = Window(3);
    Play(a, kLarge);
    const int unknownBefore = m_plugin.unknownHandleCalls();
    m_plugin.hold(1);
    std::atomic<bool> stepped{false};
    // The step asks the play state first, then steps: two calls through the window's player.
    std::thread step([&] {
        // Its answer is the server's about a stream the end may have closed meanwhile.
        VMS(ROZediv_SDK_PlayRecordCtrl)(a, kStepFrame, 0, 0);
        stepped = true;
    });
    ASSERT_TRUE(WaitFor([&] { return m_plugin.held() == 1; }, kHangMs));
    std::atomic<bool> ended{false};
    std::thread end([&] {
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
        ended = true;
    });
    WaitFor([&] { return ended.load(); }, kPassMs);
    m_plugin.release();
    JoinOrEnd(step, stepped, "the step");
    JoinOrEnd(end, ended, "the end");
    EXPECT_EQ(m_plugin.unknownHandleCalls(), unknownBefore) << "a call came after the player was closed";
}

// Host threads query window A all the time while another switches A off and B on, and the main
// thread ends the SDK and starts it again: A never answers with B's picture, and all of it ends.
TEST_F(PlayerUse, QueriesBesideSwitchesAndEndsNeverAnswerForAnotherWindow) {
    const VmsWindowHandle a = Window(4);
    const VmsWindowHandle b = Window(5);
    const std::string large = Clip(kLarge);
    const std::string small = Clip(kSmall);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> hosts;
    for (int i = 0; i < 2; ++i)
        hosts.emplace_back([&, i] {
            const std::string path = s_dir->File("loop/" + std::to_string(i) + ".jpg");
            while (!stop.load()) {
                Size s{0, 0};
                if (VMS(ROZediv_SDK_GetPictureResolution)(a, &s.width, &s.height) != 0) {
                    if (s == kSmall) ++wrong;
                    if (s == kLarge) ++answered;
                }
                if (i == 1 && VMS(ROZediv_SDK_StreamCapture)(a, path.c_str()) == 0 && JpegSize(path) == kSmall)
                    ++wrong;
            }
        });
    hosts.emplace_back([&] {
        while (!stop.load()) {
            VMS(ROZediv_SDK_PlayRecord)(a, large.c_str(), &NoDraw, nullptr);
            WaitFor([&] { return stop.load() || PictureSize(a) == kLarge; }, 2000);
            VMS(ROZediv_SDK_PlayRecordCtrl)(a, kStop, 0, 0);
            VMS(ROZediv_SDK_PlayRecord)(b, small.c_str(), &NoDraw, nullptr);
            WaitFor([&] { return stop.load() || PictureSize(b) == kSmall; }, 2000);
            VMS(ROZediv_SDK_PlayRecordCtrl)(b, kStop, 0, 0);
        }
    });
    for (int round = 0; round < 4; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
        EXPECT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    }
    stop = true;
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        for (auto& h : hosts) h.join();
        joined = true;
    });
    JoinOrEnd(joiner, joined, "a host thread");
    EXPECT_EQ(wrong.load(), 0);
}

// The window stopped or played again from inside its first-picture notice, on the stream's thread,
// while another host thread opens the window's next recording: nothing hangs.
struct NoticeAct {
    VmsWindowHandle window = nullptr;
    std::string clip;
    bool playAgain = false;
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> opening{false};  // the other thread's open has been called
    std::atomic<bool> acted{false};
    std::atomic<int> result{-1};
};

void OnFirstPicture(int, void* user) {
    auto* act = static_cast<NoticeAct*>(user);
    if (!act->armed.exchange(false)) return;
    act->entered = true;
    // The host's notice takes its time, as one that updates its window does: meanwhile the other
    // thread's open is well under way.
    WaitFor([&] { return act->opening.load(); }, kHangMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    act->result = act->playAgain ? VMS(ROZediv_SDK_PlayRecord)(act->window, act->clip.c_str(), &NoDraw, nullptr)
                                 : VMS(ROZediv_SDK_PlayRecordCtrl)(act->window, kStop, 0, 0);
    act->acted = true;
}

TEST_F(PlayerUse, StopOrPlayFromTheFirstPictureNoticeBesideTheNextOpen) {
    const VmsWindowHandle a = Window(6);
    NoticeAct act;
    act.window = a;
    act.clip = Clip(kSmall);
    // The notice is installed once the window has its channel, and stays with it across its plays.
    Play(a, kLarge);
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(a, &OnFirstPicture, &act), 0);
    for (const bool playAgain : {false, true}) {
        SCOPED_TRACE(playAgain ? "play again" : "stop");
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(a, kStop, 0, 0), 0);
            act.playAgain = playAgain;
            act.entered = false;
            act.opening = false;
            act.acted = false;
            act.result = -1;
            act.armed = true;
            ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(a, Clip(kLarge).c_str(), &NoDraw, nullptr), 0);
            ASSERT_TRUE(WaitFor([&] { return act.entered.load(); }, kHangMs));
            std::atomic<bool> opened{false};
            int openResult = -1;
            std::thread next([&] {
                act.opening = true;
                openResult = VMS(ROZediv_SDK_PlayRecord)(a, Clip(kLarge).c_str(), &NoDraw, nullptr);
                opened = true;
            });
            JoinOrEnd(next, opened, "the next open");
            if (!WaitFor([&] { return act.acted.load(); }, kHangMs)) {
                ADD_FAILURE() << "the notice's call did not return";
                std::fflush(nullptr);
                _exit(1);
            }
            // A stop from the notice of a stream that another open is replacing stops the window: that
            // open, met while it still stops the stream, opens nothing. A play from the notice either
            // replaces the window's recording or finds it being replaced.
            if (playAgain) {
                EXPECT_EQ(openResult, 0);
                EXPECT_TRUE(act.result == 0 || act.result == VMSCLIENT::CHANNEL_OPEN_FAILED) << act.result;
            } else {
                EXPECT_TRUE(openResult == 0 || openResult == VMSCLIENT::CHANNEL_OPEN_FAILED) << openResult;
                EXPECT_EQ(act.result.load(), 0);
            }
        }
    }
    // The notice goes before act does.
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(a, kStop, 0, 0), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(a, nullptr, nullptr), 0);
}

}  // namespace player_use
}  // namespace
