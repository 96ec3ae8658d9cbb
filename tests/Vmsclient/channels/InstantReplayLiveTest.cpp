// Instant replay through the deliverable's exports: a live window fed by ffmpeg serving a clip on
// 127.0.0.1 buffers its frames; the replay plays into a second window and is saved as a QRF clip.
#include "ROZediv_SDK.h"
#include "RecordsTestSupport.h"
#include "VmsclientError.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

using zvtest::ThreadCount;

struct LiveReplaySeen {
    std::mutex lock;
    std::vector<std::vector<int>> calls;
    // Set to make the next frame's callback stop the replay through the export.
    std::atomic<bool> stopInside{false};
    std::atomic<int> stopResult{-1};
    // Set to make the next frame's (kind 1) or saved clip's (kind 4) callback release the replay
    // through the export.
    std::atomic<int> releaseInside{0};
    std::atomic<int> releaseResult{-1};
    VmsWindowHandle live = nullptr;
    size_t Count(int kind) {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (auto& c : calls) n += c[0] == kind;
        return n;
    }
};
void OnLiveReplay(int kind, int a, int b, int c, void* user) {
    auto* s = static_cast<LiveReplaySeen*>(user);
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->calls.push_back({kind, a, b, c});
    }
    // The tool bar's stop, from inside the replay's own callback.
    if (kind == 1 && s->stopInside.exchange(false))
        s->stopResult = VMS(ROZediv_SDK_InstantReplayOperator)(s->live, 1, 2, 0, nullptr, nullptr);
    int release = kind;
    if ((kind == 1 || kind == 4) && s->releaseInside.compare_exchange_strong(release, 0))
        s->releaseResult = VMS(ROZediv_SDK_UnInitInstantReplay)(s->live);
}
// Asks to play the replay into target until a second is buffered (1: not yet); the result.
int PlayReplayWhenBuffered(VmsWindowHandle live, VmsWindowHandle target) {
    int played = 1;
    for (int i = 0; i < 200 && played == 1; ++i) {
        played = VMS(ROZediv_SDK_InstantReplayOperator)(live, 0, 0, 0, "", target);
        if (played == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return played;
}
// The window the test plug-in was last asked to play into.
VmsWindowHandle LastPlayWindow() {
    void* plugin = dlopen(ZV_TEST_BIN_DIR "/Vplug_0Test/libVplug_Test.so", RTLD_NOW | RTLD_NOLOAD);
    if (!plugin) return nullptr;
    auto fn = reinterpret_cast<VmsWindowHandle (*)()>(dlsym(plugin, "VplugTest_LastPlayWindow"));
    VmsWindowHandle w = fn ? fn() : nullptr;
    dlclose(plugin);
    return w;
}

// The SDK started and ffmpeg serving a clip of `source` as a live stream on 127.0.0.1, with the
// process's thread count taken before any stream. Skips without ffmpeg and libx264.
struct ServedClip {
    zvtest::TempDir dir;
    zvtest::HeldPort held;
    zvtest::ChildProcess server;
    std::string url;
    int threadsBefore = 0;
};
void ServeClip(ServedClip& s, const char* source) {
    setenv("XDG_DATA_HOME", s.dir.path().c_str(), 1);
    setenv("HOME", s.dir.path().c_str(), 1);
    const std::string clip = s.dir.File("clip.mp4");
    const auto made = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f",
                                          "lavfi", "-i", source, "-c:v", "libx264", "-g", "25", "-pix_fmt",
                                          "yuv420p", "-y", clip});
    if (made.exitCode != 0) GTEST_SKIP() << "ffmpeg with libx264 is needed";
    ASSERT_NE(Vms(), nullptr) << dlerror();
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    s.threadsBefore = ThreadCount();
    s.url = "tcp://127.0.0.1:" + std::to_string(s.held.port());
    ASSERT_TRUE(s.server.Start({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-i", clip,
                                "-c", "copy", "-f", "mpegts", "-listen", "1", s.url}));
    ASSERT_TRUE(s.server.WaitListening(s.held.port()));
}

TEST(InstantReplayLive, LiveFramesReplayIntoASecondWindowAndSaveAsAClip) {
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg is needed";
    ServedClip served;
    ServeClip(served, "testsrc=duration=20:size=320x240:rate=25");
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    zvtest::TempDir& dir = served.dir;
    zvtest::ChildProcess& server = served.server;
    const std::string& url = served.url;
    const int before = served.threadsBefore;

    const auto live = reinterpret_cast<VmsWindowHandle>(0x6100);
    // A handle that needs all 64 bits.
    const auto target = reinterpret_cast<VmsWindowHandle>(uintptr_t(0x100006101));
    LiveReplaySeen seen, other;
    seen.live = live;
    EXPECT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 0, 0, 0, "", target), 15) << "no live channel";
    EXPECT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(nullptr, 0, 0, 0, "", target), 10013);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(live, url.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 0, 0, 0, "", target), 1) << "no replay buffer yet";
    // The buffer is made once the stream runs, after its header went by: the replay and the
    // clip must still start with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnLiveReplay, &seen), 0);
    // A buffer that exists is kept as it is, callback included.
    EXPECT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 5, &OnLiveReplay, &other), 0);
    // Less than a second buffered is refused (1) and buffering goes on: ask until it is there
    // (the stream's pace decides when, not a first picture that may come before anyone listens).
    // The buffer starts at a key frame (one a second), so the clip runs long enough for a slow
    // start to still leave a full second behind the key frame it waited for.
    ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
    EXPECT_EQ(LastPlayWindow(), target);
    ASSERT_TRUE(WaitFor([&] { return seen.Count(1) >= 25; }, 10000)) << seen.Count(1);
    EXPECT_EQ(other.Count(1), 0u);

    const std::string path = dir.File("replay/clip.qrf");
    ASSERT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 3, 0, 0, path.c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return seen.Count(4) == 1; }, 10000));
    const std::string video = dir.File("replay.h264");
    const rectest::QrfSummary q = rectest::ParseQrf(path, video);
    ASSERT_TRUE(q.ok) << q.error;
    ASSERT_GE(q.frames.size(), 26u);
    EXPECT_EQ(q.frames[0].type, 64) << "the stream header first";
    EXPECT_TRUE(q.frames[1].type == 1 && q.frames[1].key) << "then a key frame";
    for (const auto& f : q.frames) EXPECT_NE(f.type, 2) << "no audio";
    const auto decode = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-nostdin", "-f", "h264", "-i", video, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;

    // A callback that stops its own replay: the play thread ends without joining itself.
    ASSERT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 1, 512, 0, nullptr, nullptr), 0)
        << "back to the start";
    seen.stopInside = true;
    ASSERT_TRUE(WaitFor([&] { return seen.stopResult.load() != -1; }, 10000));
    EXPECT_EQ(seen.stopResult.load(), 0);
    const size_t frames = seen.Count(1);
    EXPECT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 1, 1, 0, nullptr, nullptr), 0)
        << "resume: nothing left";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(seen.Count(1), frames) << "frames after the stop";
    EXPECT_EQ(VMS(ROZediv_SDK_UnInitInstantReplay)(live), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 1, 2, 0, nullptr, nullptr), 1) << "released";
    const std::string log = zvtest::ReadFile(ZV_TEST_BIN_DIR "/Log/VMSCLIENT/VMSCLIENT.log");
    EXPECT_NE(log.find(zvtest::Gbk("释放即时回放资源")), std::string::npos);

    // A callback that releases its own replay: the channel lets go of it there, so its playing
    // thread is the last owner and ends it without joining itself.
    EXPECT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnLiveReplay, &seen), 0);
    ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
    seen.releaseInside = 1;
    ASSERT_TRUE(WaitFor([&] { return seen.releaseResult.load() != -1; }, 10000));
    EXPECT_EQ(seen.releaseResult.load(), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 1, 2, 0, nullptr, nullptr), 1) << "released";
    // The same from the saving thread, once its clip is written.
    seen.releaseResult = -1;
    EXPECT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnLiveReplay, &seen), 0);
    ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
    seen.releaseInside = 4;
    ASSERT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 3, 0, 0, dir.File("replay/second.qrf").c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return seen.releaseResult.load() != -1; }, 10000));
    EXPECT_EQ(seen.releaseResult.load(), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_InstantReplayOperator)(live, 1, 2, 0, nullptr, nullptr), 1) << "released";

    // UnInit with the live stream open and a new replay buffer.
    EXPECT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnLiveReplay, &seen), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    server.Stop();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; }, 3000)) << ThreadCount() << " > " << before;
}

// A save stopped while it still makes its file (another client process of the user holds the
// recordings database a moment) makes no file: the earlier one stays and the notice says why.
TEST(InstantReplayLive, ASaveStoppedWhileItOpensItsFileMakesNoFile) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    ServedClip served;
    ServeClip(served, "testsrc=duration=30:size=320x240:rate=25");
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    const auto live = reinterpret_cast<VmsWindowHandle>(0x6300);
    const auto target = reinterpret_cast<VmsWindowHandle>(0x6301);
    const auto op = VMS(ROZediv_SDK_InstantReplayOperator);
    LiveReplaySeen seen;
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(live, served.url.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnLiveReplay, &seen), 0);
    ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
    const std::string database = served.dir.File("ZV_PlatSDK.db");
    ASSERT_EQ(access(database.c_str(), F_OK), 0) << database;
    const std::string path = served.dir.File("replay/held.qrf");
    std::filesystem::create_directories(served.dir.File("replay"));
    zvtest::WriteFile(path, "an earlier recording");
    zvtest::ChildProcess holder;
    ASSERT_TRUE(holder.Start({zvtest::Python(), "-c",
                              "import sqlite3, sys, time\n"
                              "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                              "c.execute('BEGIN EXCLUSIVE')\n"
                              "print('HELD', flush=True)\n"
                              "time.sleep(1.5)\n"
                              "c.execute('COMMIT')\n",
                              database}));
    std::string line;
    ASSERT_TRUE(holder.ReadLine(line, zvtest::kPeerStartMs) && line == "HELD") << line;
    ASSERT_EQ(op(live, 3, 0, 0, path.c_str(), nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(op(live, 1, 2, 0, nullptr, nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return seen.Count(4) == 1; }, 10000));
    {
        std::lock_guard<std::mutex> g(seen.lock);
        for (const auto& c : seen.calls)
            if (c[0] == 4) EXPECT_EQ(c[1], VMS_RECORD_INCOMPLETE);
    }
    EXPECT_TRUE(zvtest::ReadFile(path) == "an earlier recording") << "the stopped save replaced the file";
    holder.Stop();
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    served.server.Stop();
}

// What a host thread does to the replay in the races below.
enum class Act { Play, Save, Stop, Release };
const char* ActName(Act a) {
    switch (a) {
        case Act::Play: return "play";
        case Act::Save: return "save";
        case Act::Stop: return "stop";
        case Act::Release: return "release";
    }
    return "?";
}

TEST(InstantReplayLive, TwoHostThreadsDriveOneReplayAtOnce) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    ServedClip served;
    ServeClip(served, "testsrc=duration=150:size=160x120:rate=25");
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    zvtest::TempDir& dir = served.dir;
    zvtest::ChildProcess& server = served.server;
    const std::string& url = served.url;
    const int before = served.threadsBefore;
    const auto live = reinterpret_cast<VmsWindowHandle>(0x6200);
    const auto target = reinterpret_cast<VmsWindowHandle>(0x6201);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(live, url.c_str(), nullptr, nullptr), 0);
    const auto play = VMS(ROZediv_SDK_InstantReplayOperator);
    const auto uninit = VMS(ROZediv_SDK_UnInitInstantReplay);

    // Each pair runs while a replay plays (so a play thread is there to be stopped or replaced)
    // and a clip may be saving; every call must return within its bound with an answer of its own.
    // stopInside: the replay's own callback asks for a stop meanwhile, on the play thread that the
    // host threads stop or replace.
    const struct {
        Act first, second;
        bool stopInside;
    } pairs[] = {
        {Act::Play, Act::Play, false},      {Act::Save, Act::Save, false},   {Act::Play, Act::Stop, false},
        {Act::Save, Act::Stop, false},      {Act::Play, Act::Save, false},   {Act::Save, Act::Release, false},
        {Act::Play, Act::Release, false},   {Act::Release, Act::Release, false},
        {Act::Play, Act::Stop, true},       {Act::Play, Act::Play, true},
    };
    const std::set<int> answers[] = {
        {0, 1},                  // play: 1 when less than a second is buffered, or the buffer is gone
        {0, VMS_TASK_BUSY, 1},   // save: 1 once the buffer is gone
        {0, 1},                  // stop
        {0},                     // release
    };
    constexpr int kRounds = 3;
    int clipNo = 0;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(ActName(pair.first)) + "+" + ActName(pair.second));
        LiveReplaySeen seen;
        seen.live = live;
        std::atomic<int> savesStarted{0};
        bool buffered = false;
        for (int round = 0; round < kRounds; ++round) {
            if (!buffered) {
                ASSERT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnLiveReplay, &seen), 0);
            }
            buffered = true;
            ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
            // A pair that leaves the buffer in place races again on it.
            const bool consumes = pair.first == Act::Play || pair.second == Act::Play ||
                                  pair.first == Act::Release || pair.second == Act::Release;
            for (int race = 0; race < (consumes ? 1 : 8); ++race) {
                const Act acts[2] = {pair.first, pair.second};
                std::string paths[2];
                for (auto& p : paths) p = dir.File("replay/clip" + std::to_string(++clipNo) + ".qrf");
                std::atomic<int> ready{0}, done{0};
                std::atomic<bool> go{false};
                int results[2] = {-1, -1};
                std::vector<std::thread> hosts;
                for (int i = 0; i < 2; ++i)
                    hosts.emplace_back([&, i] {
                        ++ready;
                        while (!go.load()) std::this_thread::yield();
                        switch (acts[i]) {
                            case Act::Play:
                                results[i] = play(live, 0, 0, 0, "", target);
                                break;
                            case Act::Save:
                                results[i] = play(live, 3, 0, 0, paths[i].c_str(), nullptr);
                                if (results[i] == 0) ++savesStarted;
                                break;
                            case Act::Stop:
                                results[i] = play(live, 1, 2, 0, nullptr, nullptr);
                                break;
                            case Act::Release:
                                results[i] = uninit(live);
                                break;
                        }
                        ++done;
                    });
                while (ready.load() < 2) std::this_thread::yield();
                seen.stopResult = -1;
                seen.stopInside = pair.stopInside;
                go = true;
                if (!WaitFor([&] { return done.load() == 2; }, 20000)) {
                    // A call that hangs cannot be taken back: say which and end here.
                    ADD_FAILURE() << ActName(pair.first) << "+" << ActName(pair.second) << " round " << round
                                  << ": a call did not return";
                    std::fflush(nullptr);
                    _exit(1);
                }
                for (auto& h : hosts) h.join();
                seen.stopInside = false;
                EXPECT_TRUE(seen.stopResult.load() == -1 || seen.stopResult.load() == 0)
                    << seen.stopResult.load();
                for (int i = 0; i < 2; ++i)
                    EXPECT_EQ(answers[int(acts[i])].count(results[i]), 1u)
                        << ActName(acts[i]) << ": " << results[i];
            }
            if (pair.first == Act::Release || pair.second == Act::Release) {
                buffered = false;
                EXPECT_EQ(play(live, 1, 2, 0, nullptr, nullptr), 1) << "released";
            }
        }
        // Every save that started tells how it ended, once.
        EXPECT_TRUE(WaitFor([&] { return seen.Count(4) == size_t(savesStarted.load()); }, 10000))
            << seen.Count(4) << " notices for " << savesStarted.load() << " saves";
        EXPECT_EQ(uninit(live), 0);
        EXPECT_EQ(seen.Count(4), size_t(savesStarted.load()));
    }
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    server.Stop();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; }, 3000)) << ThreadCount() << " > " << before;
}

// A host thread pauses the replay while it holds a lock of its own that the replay's frame callback
// takes, and another host thread stops the replay meanwhile: the stop waits for the play thread,
// whose callback waits for the pausing thread. The pause must not wait for the stop.
std::mutex g_hostLock;
std::atomic<bool> g_callbackTakesHostLock{false};
void OnFrameTakingTheHostLock(int kind, int, int, int, void*) {
    if (kind == 1 && g_callbackTakesHostLock) std::lock_guard<std::mutex> g(g_hostLock);
}

TEST(InstantReplayLive, APauseDoesNotWaitForAStopWhoseCallbackWaitsForThePausingThread) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    ServedClip served;
    ServeClip(served, "testsrc=duration=60:size=160x120:rate=25");
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    const auto live = reinterpret_cast<VmsWindowHandle>(0x6300);
    const auto target = reinterpret_cast<VmsWindowHandle>(0x6301);
    const auto op = VMS(ROZediv_SDK_InstantReplayOperator);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(live, served.url.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnFrameTakingTheHostLock, nullptr), 0);
    ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
    g_callbackTakesHostLock = true;
    std::atomic<bool> held{false}, paused{false}, stopped{false};
    std::atomic<int> pauseResult{-1}, stopResult{-1};
    std::thread pauser([&] {
        std::lock_guard<std::mutex> g(g_hostLock);
        held = true;
        // The next frame's callback now waits for this lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pauseResult = op(live, 1, 4, 0, nullptr, nullptr);
        paused = true;
    });
    std::thread stopper([&] {
        while (!held) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopResult = op(live, 1, 2, 0, nullptr, nullptr);
        stopped = true;
    });
    if (!WaitFor([&] { return paused && stopped; }, 20000)) {
        ADD_FAILURE() << "paused " << paused << ", stopped " << stopped << ": a call did not return";
        std::fflush(nullptr);
        _exit(1);
    }
    pauser.join();
    stopper.join();
    g_callbackTakesHostLock = false;
    EXPECT_EQ(pauseResult, 0);
    EXPECT_EQ(stopResult, 0);
    EXPECT_EQ(VMS(ROZediv_SDK_UnInitInstantReplay)(live), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    served.server.Stop();
}

// The replay's frame callback closes the live window it replays while a host thread closes the
// same window: the host's close ends the replay and waits for its play thread, where the callback
// runs. Both closes return.
std::atomic<bool> g_closeInside{false};
std::atomic<bool> g_inClosingCallback{false};
std::atomic<int> g_insideCloseResult{-1};
VmsWindowHandle g_closedLive = nullptr;
void OnFrameClosingItsWindow(int kind, int, int, int, void*) {
    if (kind != 1 || !g_closeInside.exchange(false)) return;
    g_inClosingCallback = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    g_insideCloseResult = VMS(ROZediv_SDK_CloseRealVideo)(g_closedLive);
}

TEST(InstantReplayLive, ACallbackClosingItsLiveWindowWhileTheHostClosesItToo) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    ServedClip served;
    ServeClip(served, "testsrc=duration=60:size=160x120:rate=25");
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    const auto live = reinterpret_cast<VmsWindowHandle>(0x6400);
    const auto target = reinterpret_cast<VmsWindowHandle>(0x6401);
    g_closedLive = live;
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(live, served.url.c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnFrameClosingItsWindow, nullptr), 0);
    ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
    g_closeInside = true;
    std::atomic<int> hostResult{-1};
    std::thread host([&] {
        while (!g_inClosingCallback) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hostResult = VMS(ROZediv_SDK_CloseRealVideo)(live);
    });
    if (!WaitFor([&] { return hostResult.load() != -1 && g_insideCloseResult.load() != -1; }, 20000)) {
        ADD_FAILURE() << "host " << hostResult.load() << ", callback " << g_insideCloseResult.load()
                      << ": a close did not return";
        std::fflush(nullptr);
        _exit(1);
    }
    host.join();
    EXPECT_EQ(hostResult.load(), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    served.server.Stop();
}

// A step's notice runs on the host thread that asked for the step. Releasing the replay from
// another host thread meanwhile returns only once that notice has returned (the host may free
// what its callback uses as soon as the release returns), also when two release at once; a
// release from inside the notice itself returns at once.
std::atomic<std::thread::id> g_stepper{};
std::atomic<bool> g_inStepNotice{false}, g_stepNoticeDone{false}, g_releaseInStep{false};
std::atomic<int> g_releaseInStepResult{-1};
VmsWindowHandle g_stepLive = nullptr;
void OnStepNotice(int kind, int, int, int, void*) {
    if (kind != 1 || g_stepper.load() != std::this_thread::get_id()) return;
    g_inStepNotice = true;
    if (g_releaseInStep) {
        g_releaseInStepResult = VMS(ROZediv_SDK_UnInitInstantReplay)(g_stepLive);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    g_stepNoticeDone = true;
}

TEST(InstantReplayLive, AReleaseReturnsOnlyOnceAStepNoticeOnAnotherThreadHasReturned) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    ServedClip served;
    ServeClip(served, "testsrc=duration=60:size=160x120:rate=25");
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
    const auto live = reinterpret_cast<VmsWindowHandle>(0x6500);
    const auto target = reinterpret_cast<VmsWindowHandle>(0x6501);
    const auto op = VMS(ROZediv_SDK_InstantReplayOperator);
    g_stepLive = live;
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(live, served.url.c_str(), nullptr, nullptr), 0);
    for (const bool fromInside : {false, true}) {
        SCOPED_TRACE(fromInside ? "released from the step's own notice" : "released by another thread");
        g_inStepNotice = false;
        g_stepNoticeDone = false;
        g_releaseInStep = fromInside;
        g_releaseInStepResult = -1;
        ASSERT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnStepNotice, nullptr), 0);
        ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
        ASSERT_EQ(op(live, 1, 4, 0, nullptr, nullptr), 0);  // pause
        std::atomic<int> stepResult{-1};
        std::thread stepper([&] {
            g_stepper = std::this_thread::get_id();
            stepResult = op(live, 1, 32, 0, nullptr, nullptr);
        });
        if (fromInside) {
            ASSERT_TRUE(WaitFor([&] { return stepResult.load() != -1; }, 20000)) << "the step did not return";
            stepper.join();
            EXPECT_EQ(g_releaseInStepResult.load(), 0);
            EXPECT_TRUE(g_stepNoticeDone.load());
        } else {
            ASSERT_TRUE(WaitFor([&] { return g_inStepNotice.load(); }, 20000)) << "no step notice";
            EXPECT_EQ(VMS(ROZediv_SDK_UnInitInstantReplay)(live), 0);
            const bool doneAtReturn = g_stepNoticeDone.load();
            stepper.join();
            EXPECT_TRUE(doneAtReturn) << "the release returned while the step's notice still ran";
        }
        EXPECT_EQ(stepResult.load(), 0);
        g_stepper = std::thread::id();
    }
    // Two host threads release at once: the second finds the first's release under way, and
    // neither returns before the notice has.
    {
        SCOPED_TRACE("released by two other threads at once");
        g_inStepNotice = false;
        g_stepNoticeDone = false;
        g_releaseInStep = false;
        ASSERT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(live, 10, &OnStepNotice, nullptr), 0);
        ASSERT_EQ(PlayReplayWhenBuffered(live, target), 0);
        ASSERT_EQ(op(live, 1, 4, 0, nullptr, nullptr), 0);
        std::thread stepper([&] {
            g_stepper = std::this_thread::get_id();
            op(live, 1, 32, 0, nullptr, nullptr);
        });
        ASSERT_TRUE(WaitFor([&] { return g_inStepNotice.load(); }, 20000)) << "no step notice";
        std::atomic<bool> doneAtReturn[2] = {false, false};
        std::thread releasers[2];
        for (int i = 0; i < 2; ++i)
            releasers[i] = std::thread([&, i] {
                EXPECT_EQ(VMS(ROZediv_SDK_UnInitInstantReplay)(live), 0);
                doneAtReturn[i] = g_stepNoticeDone.load();
            });
        for (std::thread& t : releasers) t.join();
        stepper.join();
        EXPECT_TRUE(doneAtReturn[0].load() && doneAtReturn[1].load())
            << "a release returned while the step's notice still ran";
        g_stepper = std::thread::id();
    }
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    served.server.Stop();
}

}  // namespace
