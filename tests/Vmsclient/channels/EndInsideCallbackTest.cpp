// The SDK ended from inside one of a window's own callbacks (its first-picture notice or its draw)
// while another host thread works on that window: a query caught inside the plug-in, a stop, the
// next play or a close. Every call returns, no player call reaches the plug-in after the plug-in
// was unloaded, the plug-in is unloaded once all of it is over, and the SDK starts again.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "channels/VideoChannel.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "ChannelTestSupport.h"

namespace {
namespace end_inside {

constexpr int kStop = 2;
// A bound against hangs, not a timing check.
constexpr int kHangMs = 20000;
// The end waits this long for a call still running elsewhere; a close from a callback that waited
// for it would take all of it.
constexpr int kEndWaitMs = 5000;

// What one callback of the window does once armed: waits until the other host thread is on its
// way, then makes its call.
struct Act {
    std::function<int()> call;
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::atomic<int> result{-12345};
};

void ActNow(Act* act) {
    if (!act || !act->armed.exchange(false)) return;
    act->entered = true;
    WaitFor([&] { return act->go.load(); }, kHangMs);
    // The other thread's call is well under way meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    act->result = act->call();
    act->done = true;
}
void ActFromFirstPicture(int, void* user) {
    ActNow(static_cast<Act*>(user));
}
void ActFromDraw(VmsWindowHandle, void*, void* user) {
    ActNow(static_cast<Act*>(user));
}
void NoDraw(VmsWindowHandle, void*, void*) {}

// Ends the process when a call does not come back: a hung call cannot be taken back.
void ReturnsOrEnd(const std::function<bool()>& returned, const char* what, ClipServer* servers = nullptr,
                  int serverCount = 0) {
    if (WaitFor(returned, kHangMs)) return;
    ADD_FAILURE() << what << " did not return";
    std::fflush(nullptr);
    for (int i = 0; i < serverCount; ++i) servers[i].Stop();
    _exit(1);
}

enum class Kind { Recorded, Live };
enum class From { FirstPicture, Draw };
enum class Beside { HeldQuery, HeldQueryOnAnother, Stop, Play, Close };

const char* Name(Beside b) {
    switch (b) {
        case Beside::HeldQuery: return "a query held in the plug-in";
        case Beside::HeldQueryOnAnother: return "a query of another window held in the plug-in";
        case Beside::Stop: return "a stop";
        case Beside::Play: return "the next play";
        case Beside::Close: return "a close";
    }
    return "";
}

class EndInsideCallback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg")) return;
        const auto r = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                           "-i", "testsrc=duration=20:size=320x240:rate=25", "-c:v", "mpeg4", "-bf",
                                           "0", "-g", "25", "-pix_fmt", "yuv420p", "-y", s_dir->File("clip.mp4")});
        if (r.exitCode == 0) s_clip = s_dir->File("clip.mp4");
        // The stream server takes H.264 for live streams.
        const auto live = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f",
                                              "lavfi", "-i", "testsrc=duration=20:size=320x240:rate=25", "-c:v",
                                              "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-y",
                                              s_dir->File("live.mp4")});
        if (live.exitCode == 0) s_liveClip = s_dir->File("live.mp4");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (s_clip.empty() || s_liveClip.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
        ASSERT_NE(Vms(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        ASSERT_TRUE(m_plugin.Load()) << "the test plug-in is not loaded";
    }
    void TearDown() override {
        if (s_clip.empty() || s_liveClip.empty()) return;
        if (m_plugin.release) m_plugin.release();
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    }

    static bool HasPicture(VmsWindowHandle w) {
        int width = 0, height = 0;
        return VMS(ROZediv_SDK_GetPictureResolution)(w, &width, &height) != 0 && width == 320 && height == 240;
    }
    // Plays the window, recorded from the clip or live from the server, with the draw callback.
    static int Play(Kind kind, VmsWindowHandle w, ClipServer& server, DrawCallback draw, void* user) {
        if (kind == Kind::Recorded) return VMS(ROZediv_SDK_PlayRecord)(w, s_clip.c_str(), draw, user);
        if (!server.Start(s_liveClip)) return -1;
        return VMS(ROZediv_SDK_PlayRealVideo)(w, server.Url().c_str(), draw, user);
    }
    static int Stop(Kind kind, VmsWindowHandle w) {
        return kind == Kind::Recorded ? VMS(ROZediv_SDK_PlayRecordCtrl)(w, kStop, 0, 0)
                                      : VMS(ROZediv_SDK_CloseRealVideo)(w);
    }

    // The window plays again (the SDK started), then stops.
    static void PlaysAgain(Kind kind, VmsWindowHandle w) {
        ClipServer again;
        ASSERT_EQ(Play(kind, w, again, &NoDraw, nullptr), 0);
        EXPECT_TRUE(WaitFor([&] { return HasPicture(w); }, kHangMs));
        EXPECT_EQ(Stop(kind, w), 0);
        again.Stop();
    }
    // The plug-in went once since the counts were taken, and nothing of it was called after.
    void ExpectUnloadedOnce(int unloadsBefore, int callsBefore) {
        EXPECT_TRUE(WaitFor([&] { return m_plugin.unloads() == unloadsBefore + 1; }, kHangMs))
            << m_plugin.unloads() - unloadsBefore << " unloads";
        EXPECT_EQ(m_plugin.callsAfterUnload(), callsBefore) << "a player call came after the plug-in was unloaded";
    }

    static zvtest::TempDir* s_dir;
    static std::string s_clip;
    static std::string s_liveClip;
    TestPlugin m_plugin;
};
zvtest::TempDir* EndInsideCallback::s_dir = nullptr;
std::string EndInsideCallback::s_clip;
std::string EndInsideCallback::s_liveClip;

TEST_F(EndInsideCallback, EveryCallReturnsAndThePlugInGoesOnlyAfterItsLastCall) {
    struct Case {
        Kind kind;
        From from;
        Beside beside;
    };
    const Case cases[] = {
        {Kind::Recorded, From::FirstPicture, Beside::HeldQuery},
        {Kind::Recorded, From::Draw, Beside::HeldQuery},
        {Kind::Recorded, From::FirstPicture, Beside::HeldQueryOnAnother},
        {Kind::Recorded, From::FirstPicture, Beside::Stop},
        {Kind::Recorded, From::Draw, Beside::Play},
        {Kind::Live, From::Draw, Beside::HeldQuery},
        {Kind::Live, From::Draw, Beside::Close},
        {Kind::Live, From::Draw, Beside::Play},
    };
    uintptr_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind == Kind::Recorded ? "recorded, " : "live, ") +
                     (c.from == From::Draw ? "from the draw, " : "from the first picture, ") + Name(c.beside));
        const VmsWindowHandle w = Window(100 + ++n);
        const VmsWindowHandle other = Window(150 + n);
        ClipServer servers[3];
        Act act;
        act.call = [] { return VMS(ROZediv_SDK_UnInit)(); };
        const DrawCallback draw = c.from == From::Draw ? &ActFromDraw : &NoDraw;
        // The first play gives the window its channel, where the first-picture notice stays.
        ASSERT_EQ(Play(c.kind, w, servers[0], draw, &act), 0);
        ASSERT_TRUE(WaitFor([&] { return HasPicture(w); }, kHangMs));
        if (c.from == From::FirstPicture) ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &ActFromFirstPicture, &act), 0);
        if (c.kind == Kind::Live) {
            // A live close drops the notice; the draw is given with each play.
            ASSERT_EQ(c.from, From::Draw);
        } else {
            ASSERT_EQ(Stop(c.kind, w), 0);
        }
        if (c.beside == Beside::HeldQueryOnAnother) {
            ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(other, s_clip.c_str(), &NoDraw, nullptr), 0);
            ASSERT_TRUE(WaitFor([&] { return HasPicture(other); }, kHangMs));
        }
        const int unknownBefore = m_plugin.unknownHandleCalls();
        const int unloadsBefore = m_plugin.unloads();
        const int callsBefore = m_plugin.callsAfterUnload();
        act.armed = true;
        if (c.kind == Kind::Recorded)
            ASSERT_EQ(Play(c.kind, w, servers[1], draw, &act), 0);
        ASSERT_TRUE(WaitFor([&] { return act.entered.load(); }, kHangMs)) << "no callback came";

        std::atomic<bool> besideDone{false};
        int besideResult = -12345;
        std::thread beside;
        if (c.beside == Beside::HeldQuery || c.beside == Beside::HeldQueryOnAnother) {
            // The other window plays since before the callback came.
            const VmsWindowHandle queried = c.beside == Beside::HeldQuery ? w : other;
            m_plugin.hold(1);
            beside = std::thread([&, queried] {
                int width = 0, height = 0;
                besideResult = VMS(ROZediv_SDK_GetPictureResolution)(queried, &width, &height);
                besideDone = true;
            });
            ASSERT_TRUE(WaitFor([&] { return m_plugin.held() == 1; }, kHangMs));
            act.go = true;
            ReturnsOrEnd([&] { return act.done.load(); }, "the end from the callback", servers, 3);
            m_plugin.release();
        } else {
            if (c.beside == Beside::Play && c.kind == Kind::Live) ASSERT_TRUE(servers[2].Start(s_liveClip));
            beside = std::thread([&] {
                act.go = true;
                switch (c.beside) {
                    case Beside::Stop:
                    case Beside::Close:
                        besideResult = Stop(c.kind, w);
                        break;
                    default:
                        besideResult =
                            c.kind == Kind::Recorded
                                ? VMS(ROZediv_SDK_PlayRecord)(w, s_clip.c_str(), &NoDraw, nullptr)
                                : VMS(ROZediv_SDK_PlayRealVideo)(w, servers[2].Url().c_str(), &NoDraw, nullptr);
                        break;
                }
                besideDone = true;
            });
        }
        ReturnsOrEnd([&] { return act.done.load() && besideDone.load(); }, Name(c.beside), servers, 3);
        beside.join();
        EXPECT_EQ(act.result.load(), 0);
        // The plug-in goes once the last call that held one of its players is out, and nothing of it
        // is called after.
        ExpectUnloadedOnce(unloadsBefore, callsBefore);
        EXPECT_EQ(m_plugin.unknownHandleCalls(), unknownBefore) << "a call came for a player already closed";
        if (c.beside == Beside::Play)
            EXPECT_TRUE(besideResult == VMS_NOT_INITIALISED ||
                        besideResult == VMSCLIENT::CHANNEL_OPEN_FAILED)
                << besideResult;

        // The SDK starts again and plays.
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        PlaysAgain(c.kind, w);
        if (c.from == From::FirstPicture) EXPECT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, nullptr, nullptr), 0);
        for (ClipServer& s : servers) s.Stop();
    }
}

// A plug-in whose draw callbacks come from a delivery thread of its own, and whose Unload stops and
// joins that thread, as many cameras' players do. The SDK ended from inside such a callback (the draw,
// or the first-picture notice it brings) unloads the plug-in once the callback is over, and not on
// that thread, where the join cannot be made; the SDK then starts and plays again.
TEST_F(EndInsideCallback, AnEndFromAPlugInThreadsCallbackUnloadsThePlugInOffThatThread) {
    ASSERT_EQ(setenv("VPLUG_TEST_OWN_THREAD", "1", 1), 0);
    const struct {
        Kind kind;
        From from;
    } cases[] = {{Kind::Recorded, From::FirstPicture}, {Kind::Recorded, From::Draw}, {Kind::Live, From::Draw}};
    uintptr_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind == Kind::Recorded ? "recorded, " : "live, ") +
                     (c.from == From::Draw ? "from the draw" : "from the first picture"));
        const VmsWindowHandle w = Window(300 + ++n);
        ClipServer servers[2];
        Act act;
        act.call = [] { return VMS(ROZediv_SDK_UnInit)(); };
        act.go = true;
        const DrawCallback draw = c.from == From::Draw ? &ActFromDraw : &NoDraw;
        ASSERT_EQ(Play(c.kind, w, servers[0], draw, &act), 0);
        ASSERT_TRUE(WaitFor([&] { return HasPicture(w); }, kHangMs));
        if (c.from == From::FirstPicture) {
            ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &ActFromFirstPicture, &act), 0);
            ASSERT_EQ(Stop(c.kind, w), 0);
        }
        const int unloadsBefore = m_plugin.unloads();
        const int ownBefore = m_plugin.unloadsOnOwnThread();
        const int callsBefore = m_plugin.callsAfterUnload();
        act.armed = true;
        if (c.from == From::FirstPicture) ASSERT_EQ(Play(c.kind, w, servers[1], draw, &act), 0);
        ReturnsOrEnd([&] { return act.done.load(); }, "the end from the callback", servers, 2);
        EXPECT_EQ(act.result.load(), 0);
        ExpectUnloadedOnce(unloadsBefore, callsBefore);
        EXPECT_EQ(m_plugin.unloadsOnOwnThread(), ownBefore) << "the plug-in was unloaded on its own thread";

        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        PlaysAgain(c.kind, w);
        if (c.from == From::FirstPicture) EXPECT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, nullptr, nullptr), 0);
        for (ClipServer& s : servers) s.Stop();
    }
    unsetenv("VPLUG_TEST_OWN_THREAD");
}

// A host thread's query of a window is caught inside the plug-in (a player stuck in a call) while
// another host thread ends the SDK or closes that window: the end and the close come back within
// the end's own bound, the player is closed once the query is let out, and nothing reaches the
// plug-in after its unload.
TEST_F(EndInsideCallback, TheEndAndACloseBesideAStuckPlayerCallKeepTheirBound) {
    const struct {
        Kind kind;
        bool end;  // the SDK's end, else the window's close
    } cases[] = {{Kind::Recorded, true}, {Kind::Live, true}, {Kind::Recorded, false}, {Kind::Live, false}};
    uintptr_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind == Kind::Recorded ? "recorded, " : "live, ") + (c.end ? "the end" : "a close"));
        const VmsWindowHandle w = Window(400 + ++n);
        ClipServer server;
        ASSERT_EQ(Play(c.kind, w, server, &NoDraw, nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return HasPicture(w); }, kHangMs));
        const int unloadsBefore = m_plugin.unloads();
        const int callsBefore = m_plugin.callsAfterUnload();
        m_plugin.hold(1);
        std::atomic<bool> queried{false};
        std::thread query([&] {
            int width = 0, height = 0;
            VMS(ROZediv_SDK_GetPictureResolution)(w, &width, &height);
            queried = true;
        });
        ASSERT_TRUE(WaitFor([&] { return m_plugin.held() == 1; }, kHangMs));
        std::atomic<int> result{-12345};
        std::thread closer([&] { result = c.end ? VMS(ROZediv_SDK_UnInit)() : Stop(c.kind, w); });
        // The end's bound, with room for a loaded machine.
        const bool returned = WaitFor([&] { return result.load() != -12345; }, kEndWaitMs + 3000);
        m_plugin.release();
        closer.join();
        query.join();
        EXPECT_TRUE(returned) << (c.end ? "the end" : "the close") << " waited for the stuck call";
        EXPECT_EQ(result.load(), 0);
        if (c.end) {
            ExpectUnloadedOnce(unloadsBefore, callsBefore);
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        }
        PlaysAgain(c.kind, w);
        server.Stop();
    }
}

// Queries of two windows are caught inside the plug-in while a host thread ends the SDK: the end's
// wait for them is one bound in all, not one per window.
TEST_F(EndInsideCallback, TheEndBesideStuckCallsOnTwoWindowsKeepsOneBound) {
    for (const Kind kind : {Kind::Recorded, Kind::Live}) {
        SCOPED_TRACE(kind == Kind::Recorded ? "recorded" : "live");
        const VmsWindowHandle windows[] = {Window(500 + 2 * int(kind)), Window(501 + 2 * int(kind))};
        ClipServer servers[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(Play(kind, windows[i], servers[i], &NoDraw, nullptr), 0);
            ASSERT_TRUE(WaitFor([&] { return HasPicture(windows[i]); }, kHangMs));
        }
        const int unloadsBefore = m_plugin.unloads();
        const int callsBefore = m_plugin.callsAfterUnload();
        m_plugin.hold(2);
        std::thread queries[2];
        for (int i = 0; i < 2; ++i)
            queries[i] = std::thread([&, i] {
                int width = 0, height = 0;
                VMS(ROZediv_SDK_GetPictureResolution)(windows[i], &width, &height);
            });
        ASSERT_TRUE(WaitFor([&] { return m_plugin.held() == 2; }, kHangMs));
        std::atomic<int> result{-12345};
        std::thread ender([&] { result = VMS(ROZediv_SDK_UnInit)(); });
        // One end's bound, with room for a loaded machine, and less than two of them.
        const bool returned = WaitFor([&] { return result.load() != -12345; }, kEndWaitMs + 3000);
        m_plugin.release();
        ender.join();
        for (std::thread& q : queries) q.join();
        EXPECT_TRUE(returned) << "the end waited for each stuck call in turn";
        EXPECT_EQ(result.load(), 0);
        ExpectUnloadedOnce(unloadsBefore, callsBefore);
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        for (ClipServer& s : servers) s.Stop();
    }
}

// A stop or close from a window's own draw while another host thread ends the SDK: the end's close
// of that window waits for the callback, so the callback's call does not wait for the end.
TEST_F(EndInsideCallback, AStopFromTheCallbackWhileTheEndClosesTheWindowAnswersAtOnce) {
    uintptr_t n = 0;
    for (const Kind kind : {Kind::Recorded, Kind::Live})
      for (const bool another : {false, true}) {
        SCOPED_TRACE(std::string(kind == Kind::Recorded ? "recorded" : "live") +
                     (another ? ", a stop of another window" : ", a stop of the window"));
        const VmsWindowHandle w = Window(200 + ++n);
        const VmsWindowHandle stopped = another ? Window(250 + n) : w;
        ClipServer server, otherServer;
        Act act;
        std::chrono::steady_clock::duration took{};
        act.call = [&] {
            const auto start = std::chrono::steady_clock::now();
            const int rc = Stop(kind, stopped);
            took = std::chrono::steady_clock::now() - start;
            return rc;
        };
        // The end closes the windows in the order they opened: the callback's first.
        ASSERT_EQ(Play(kind, w, server, &ActFromDraw, &act), 0);
        ASSERT_TRUE(WaitFor([&] { return HasPicture(w); }, kHangMs));
        if (another) {
            ASSERT_EQ(Play(kind, stopped, otherServer, &NoDraw, nullptr), 0);
            ASSERT_TRUE(WaitFor([&] { return HasPicture(stopped); }, kHangMs));
        }
        act.armed = true;
        ASSERT_TRUE(WaitFor([&] { return act.entered.load(); }, kHangMs)) << "no callback came";
        std::atomic<bool> ended{false};
        int endResult = -12345;
        std::thread end([&] {
            act.go = true;
            endResult = VMS(ROZediv_SDK_UnInit)();
            ended = true;
        });
        ReturnsOrEnd([&] { return act.done.load() && ended.load(); }, "the stop or the end", &server, 1);
        end.join();
        EXPECT_EQ(endResult, 0);
        EXPECT_EQ(act.result.load(), 0);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), kEndWaitMs * 4 / 5)
            << "the callback's stop waited for the end";
        server.Stop();
        otherServer.Stop();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
      }
}

// The SDK ended from inside a draw of the plug-in's own thread leaves the plug-in's Unload to a thread
// of its own, and that Unload is slower than a start waits for it. A start meanwhile leaves that
// plug-in out (a play answers that no plug-in takes it) rather than start it again under the unload;
// no player call reaches it after the unload, and once the unload is over the SDK plays again.
TEST_F(EndInsideCallback, AStartWhileAPlugInStillUnloadsLeavesItOut) {
    ASSERT_EQ(setenv("VPLUG_TEST_OWN_THREAD", "1", 1), 0);
    ASSERT_EQ(setenv("VPLUG_TEST_UNLOAD_MS", "7000", 1), 0);
    const VmsWindowHandle w = Window(401);
    ClipServer unused;
    Act act;
    act.call = [] { return VMS(ROZediv_SDK_UnInit)(); };
    act.go = true;
    const int unloadsBefore = m_plugin.unloads();
    const int callsBefore = m_plugin.callsAfterUnload();
    act.armed = true;
    ASSERT_EQ(Play(Kind::Recorded, w, unused, &ActFromDraw, &act), 0);
    ReturnsOrEnd([&] { return act.done.load(); }, "the end from the draw");
    EXPECT_EQ(act.result.load(), 0);
    // Room for the draw to return, whose end lets the plug-in's unload start.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    const int played = VMS(ROZediv_SDK_PlayRecord)(w, s_clip.c_str(), &NoDraw, nullptr);
    if (played == 0) HasPicture(w);
    EXPECT_NE(played, 0) << "a plug-in still unloading was started again";
    ExpectUnloadedOnce(unloadsBefore, callsBefore);
    unsetenv("VPLUG_TEST_UNLOAD_MS");
    // A player call now, had it been started again, reaches an unloaded plug-in.
    HasPicture(w);
    EXPECT_EQ(m_plugin.callsAfterUnload(), callsBefore) << "a player call came after the plug-in was unloaded";
    ASSERT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    PlaysAgain(Kind::Recorded, w);
    unsetenv("VPLUG_TEST_OWN_THREAD");
}

}  // namespace end_inside
}  // namespace
