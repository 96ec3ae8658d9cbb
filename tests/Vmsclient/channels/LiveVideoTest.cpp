// Live video through the deliverable's exports, on the build's module folder (the stream server
// stand-in and the test plug-in beside libVmsclient.so), fed by ffmpeg serving a clip on 127.0.0.1.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "channels/VideoChannel.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Observed {
    std::atomic<int> firstPictures{0};
    std::atomic<int> draws{0};
    std::atomic<int> exceptions{0};
    std::mutex lock;
    int exceptionStream = 0, exceptionSource = -1;
    void* exceptionWindow = nullptr;
};

void OnLiveDraw(VmsWindowHandle, void*, void* user) {
    ++static_cast<Observed*>(user)->draws;
}
void OnLiveFirstPicture(int zero, void* user) {
    EXPECT_EQ(zero, 0);
    ++static_cast<Observed*>(user)->firstPictures;
}
Observed* g_exceptionSink = nullptr;
void OnLiveException(int stream, int source, int, VmsWindowHandle window, void*) {
    Observed* o = g_exceptionSink;
    if (!o) return;
    std::lock_guard<std::mutex> g(o->lock);
    o->exceptionStream = stream;
    o->exceptionSource = source;
    o->exceptionWindow = window;
    ++o->exceptions;
}

VmsWindowHandle LiveWindow(uintptr_t n) {
    return reinterpret_cast<VmsWindowHandle>(0x5000 + n);
}

class LiveVideo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) return;
        const auto r = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                           "-i", "testsrc=duration=3:size=320x240:rate=25", "-c:v", "libx264", "-g",
                                           "25", "-pix_fmt", "yuv420p", "-y", s_dir->File("clip.mp4")});
        if (r.exitCode == 0) s_clip = s_dir->File("clip.mp4");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (s_clip.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
        ASSERT_NE(Vms(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        g_exceptionSink = &m_seen;
        ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&OnLiveException, nullptr), 0);
    }
    void TearDown() override {
        if (s_clip.empty()) return;
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
        g_exceptionSink = nullptr;
    }
    // Opens the window on a fresh server and installs the first-picture callback.
    void Play(ClipServer& server, VmsWindowHandle window, Observed& seen) {
        ASSERT_TRUE(server.Start(s_clip));
        ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(window, server.Url().c_str(), &OnLiveDraw, &seen), 0);
        ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(window, &OnLiveFirstPicture, &seen), 0);
    }

    static zvtest::TempDir* s_dir;
    static std::string s_clip;
    Observed m_seen;
};
zvtest::TempDir* LiveVideo::s_dir = nullptr;
std::string LiveVideo::s_clip;

TEST_F(LiveVideo, FirstPictureOnceThenPicturesOfTheClipsSize) {
    ClipServer server;
    const VmsWindowHandle w = LiveWindow(1);
    Play(server, w, m_seen);
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() >= 25; }, 10000)) << m_seen.draws.load();
    EXPECT_EQ(m_seen.firstPictures.load(), 1);
    int width = 0, height = 0;
    EXPECT_NE(VMS(ROZediv_SDK_GetPictureResolution)(w, &width, &height), 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(w), 0);
    const int draws = m_seen.draws.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_seen.draws.load(), draws) << "no picture after close";
    EXPECT_EQ(m_seen.firstPictures.load(), 1);
    EXPECT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(LiveWindow(99)), 15);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(w, "tcp://127.0.0.1:1", &OnLiveDraw, &m_seen), 10038);
}

// The callback can only be installed once the open returned, and a loaded machine may decode the
// first picture before that: the picture is then reported at the registration, once.
TEST_F(LiveVideo, AFirstPictureBeforeTheCallbackIsReportedOnceAtItsRegistration) {
    ClipServer server;
    const VmsWindowHandle w = LiveWindow(5);
    ASSERT_TRUE(server.Start(s_clip));
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(w, server.Url().c_str(), &OnLiveDraw, &m_seen), 0);
    // The plug-in reports a decoded picture before drawing it.
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() > 0; }, 10000));
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnLiveFirstPicture, &m_seen), 0);
    EXPECT_EQ(m_seen.firstPictures.load(), 1) << "reported by the registration itself";
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnLiveFirstPicture, &m_seen), 0);
    const int draws = m_seen.draws.load();
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() >= draws + 10; }, 10000));
    EXPECT_EQ(m_seen.firstPictures.load(), 1) << "once for the stream";
    // A new stream in the window has a first picture of its own.
    ASSERT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(w), 0);
    server.Stop();
    m_seen.draws = 0;
    ASSERT_TRUE(server.Start(s_clip));
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(w, server.Url().c_str(), &OnLiveDraw, &m_seen), 0);
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() > 0; }, 10000));
    EXPECT_EQ(m_seen.firstPictures.load(), 1) << "the close dropped the callback";
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnLiveFirstPicture, &m_seen), 0);
    EXPECT_EQ(m_seen.firstPictures.load(), 2);
}

TEST_F(LiveVideo, CaptureWritesAJpegOfTheClipsSize) {
    ClipServer server;
    const VmsWindowHandle w = LiveWindow(2);
    Play(server, w, m_seen);
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() >= 2; }, 10000));
    const std::string path = s_dir->File("shots/a/capture.jpg");
    ASSERT_EQ(VMS(ROZediv_SDK_StreamCapture)(w, path.c_str()), 0);
    const auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=codec_name,width,height", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out, "mjpeg,320,240\n");
    EXPECT_EQ(VMS(ROZediv_SDK_StreamCapture)(w, "capture.jpg"), 10013);
}

TEST_F(LiveVideo, LocalRecordingDecodesAndUpdatesItsRow) {
    ClipServer server;
    const VmsWindowHandle w = LiveWindow(3);
    Play(server, w, m_seen);
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() > 0; }, 10000));
    const std::string path = s_dir->File("records/live.qrf");
    ASSERT_EQ(VMS(ROZediv_SDK_StartLocalRecord)(w, 1, 2, 3, 4, 101, path.c_str(), nullptr), 0);
    const std::string other = s_dir->File("records/second.qrf");
    EXPECT_EQ(VMS(ROZediv_SDK_StartLocalRecord)(w, 1, 2, 3, 4, 101, other.c_str(), nullptr), 0);
    // The clip is served once at its own pace: by its end the recording holds its later key frames,
    // however late a loaded machine began it.
    ASSERT_TRUE(WaitFor([&] { return m_seen.exceptions.load() > 0; }, 20000));
    ASSERT_EQ(VMS(ROZediv_SDK_StopLocalRecord)(w), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_StopLocalRecord)(w), 0);
    EXPECT_FALSE(fs::exists(other)) << "the second start keeps the first file";

    const std::string video = s_dir->File("live.h264");
    const auto parse = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", path, video});
    ASSERT_EQ(parse.exitCode, 0) << parse.err;
    const auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-show_entries",
                                           "stream=width,height,nb_read_frames", "-of", "csv=p=0", video});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    int width = 0, height = 0, frames = 0;
    ASSERT_EQ(std::sscanf(probe.out.c_str(), "%d,%d,%d", &width, &height, &frames), 3) << probe.out;
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_GE(frames, 20);

    std::string db;
    for (const auto& e : fs::recursive_directory_iterator(s_dir->path()))
        if (e.path().filename() == "ZV_PlatSDK.db") db = e.path().string();
    ASSERT_FALSE(db.empty());
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h,
                                 "SELECT nPlatID, nDeviceID, nChannelID, uiFileSize, szEndTime >= szStartTime, "
                                 "nRecordType, nRecordFromType FROM ZVLocalRecordFileIndex WHERE szFileName = ?",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    EXPECT_EQ(sqlite3_column_int(st, 1), 3);
    EXPECT_EQ(sqlite3_column_int(st, 2), 4);
    // The row counts the frames; the key-frame index follows them in the file.
    EXPECT_GT(sqlite3_column_int64(st, 3), 1000);
    EXPECT_LE(sqlite3_column_int64(st, 3), int64_t(fs::file_size(path)));
    EXPECT_EQ(sqlite3_column_int(st, 4), 1);
    EXPECT_EQ(sqlite3_column_int(st, 5), -1);
    EXPECT_EQ(sqlite3_column_int(st, 6), 2);
    sqlite3_finalize(st);
    sqlite3_close(h);
}

// A host that starts a local recording from the window's first-picture notice: the picture it was told of
// came with a time, so the start succeeds. The clip has no frame delay, so that picture is decoded and told
// while its packet is still being handed to the decoder.
struct RecordAtFirst {
    VmsWindowHandle window = nullptr;
    std::string path;
    std::atomic<int> told{0};
    std::atomic<int> answer{-1};
};
void OnFirstPictureRecord(int, void* user) {
    auto* r = static_cast<RecordAtFirst*>(user);
    r->answer = VMS(ROZediv_SDK_StartLocalRecord)(r->window, 1, 2, 3, 4, 101, r->path.c_str(), nullptr);
    ++r->told;
}

TEST_F(LiveVideo, ALocalRecordingStartedAtTheFirstPictureStarts) {
    const auto made = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                          "-i", "testsrc=duration=3:size=320x240:rate=25", "-c:v", "libx264", "-tune",
                                          "zerolatency", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-y",
                                          s_dir->File("nodelay.mp4")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ClipServer server;
        ASSERT_TRUE(server.Start(s_dir->File("nodelay.mp4")));
        RecordAtFirst rec;
        Observed seen;
        rec.window = LiveWindow(20 + run);
        rec.path = s_dir->File("records/first" + std::to_string(run) + ".qrf");
        ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(rec.window, server.Url().c_str(), &OnLiveDraw, &seen), 0);
        ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(rec.window, &OnFirstPictureRecord, &rec), 0);
        ASSERT_TRUE(WaitFor([&] { return rec.told.load() > 0; }, 10000));
        EXPECT_EQ(rec.answer.load(), 0);
        // The clip is served once: by its end the recording holds its later key frames, however late a
        // loaded machine told the first picture.
        ASSERT_TRUE(WaitFor([&] { return m_seen.exceptions.load() > run; }, 20000));
        EXPECT_EQ(VMS(ROZediv_SDK_StopLocalRecord)(rec.window), 0);
        EXPECT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(rec.window), 0);
        if (rec.answer.load() == 0) {
            const auto parse = zvtest::RunProcess({zvtest::Python(),
                                                   zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py",
                                                   rec.path, s_dir->File("first.h264")});
            EXPECT_EQ(parse.exitCode, 0) << parse.err;
        }
    }
}

// Host threads stop a window's local recording, close another window and end its replay buffer while the
// SDK's end runs: each stop answers that it stopped (the recording's file is there by then) or that the SDK is not running,
// never that the window is unknown nor that a write failed.
TEST_F(LiveVideo, StopsBesideTheEndAnswerThatTheyStoppedOrThatTheSdkEnded) {
    const std::string path = s_dir->File("records/beside.qrf");
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        std::filesystem::remove(path);
        ClipServer one, two;
        Observed seenOne, seenTwo;
        const VmsWindowHandle recording = LiveWindow(40), other = LiveWindow(41);
        Play(one, recording, seenOne);
        ASSERT_TRUE(WaitFor([&] { return seenOne.draws.load() > 0; }, 10000));
        ASSERT_EQ(VMS(ROZediv_SDK_StartLocalRecord)(recording, 1, 2, 3, 4, 101, path.c_str(), nullptr), 0);
        Play(two, other, seenTwo);
        ASSERT_TRUE(WaitFor([&] { return seenTwo.draws.load() > 0; }, 10000));
        ASSERT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(other, 5, nullptr, nullptr), 0);
        // The clips are served once at their own pace: once both have ended, the recording holds
        // their later key frames, and the windows stay open.
        ASSERT_TRUE(WaitFor([&] { return m_seen.exceptions.load() >= 2 * (round + 1); }, 20000));
        std::atomic<int> ready{0};
        const auto go = [&] {
            ++ready;
            while (ready.load() < 4) {
            }
        };
        int stopped = -1, closed = -1, ended = -1, replayEnded = -1;
        bool fileAtAnswer = false;
        std::thread a([&] {
            go();
            stopped = VMS(ROZediv_SDK_StopLocalRecord)(recording);
            fileAtAnswer = fs::exists(path);
        });
        std::thread b([&] {
            go();
            closed = VMS(ROZediv_SDK_CloseRealVideo)(other);
        });
        std::thread c([&] {
            go();
            ended = VMS(ROZediv_SDK_UnInit)();
        });
        std::thread d([&] {
            go();
            replayEnded = VMS(ROZediv_SDK_UnInitInstantReplay)(other);
        });
        a.join();
        b.join();
        c.join();
        d.join();
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(stopped == 0 || stopped == VMS_NOT_INITIALISED) << stopped;
        if (stopped == 0) EXPECT_TRUE(fileAtAnswer);
        EXPECT_TRUE(closed == 0 || closed == VMS_NOT_INITIALISED) << closed;
        EXPECT_TRUE(replayEnded == 0 || replayEnded == VMS_NOT_INITIALISED) << replayEnded;
    }
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
}

// A recording stopped before its first key frame is incomplete; once the window plays a video again, a
// stop with nothing recording answers 0, not what that earlier recording's stop answered.
TEST_F(LiveVideo, AStopWithNothingRecordingAfterTheWindowPlaysAgainAnswersZero) {
    const VmsWindowHandle w = LiveWindow(50);
    const std::string path = s_dir->File("records/short.qrf");
    ClipServer first;
    Play(first, w, m_seen);
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() > 0; }, 10000));
    ASSERT_EQ(VMS(ROZediv_SDK_StartLocalRecord)(w, 1, 2, 3, 4, 101, path.c_str(), nullptr), 0);
    const int shortStop = VMS(ROZediv_SDK_StopLocalRecord)(w);
    EXPECT_TRUE(shortStop == 0 || shortStop == VMS_RECORD_INCOMPLETE) << shortStop;
    EXPECT_EQ(VMS(ROZediv_SDK_StopLocalRecord)(w), shortStop) << "a second stop answers as the first";
    ASSERT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(w), 0);
    ClipServer second;
    Play(second, w, m_seen);
    EXPECT_EQ(VMS(ROZediv_SDK_StopLocalRecord)(w), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(w), 0);
}

// A local recording is written beside its path and replaces an earlier file only at its stop: a
// write-protected earlier file refuses the start and stays as it was, and nothing is left beside it.
TEST_F(LiveVideo, LocalRecordingReplacesAnEarlierFileOnlyAtItsStop) {
    ClipServer server;
    const VmsWindowHandle w = LiveWindow(6);
    Play(server, w, m_seen);
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() > 0; }, 10000));
    const std::string folder = s_dir->File("kept");
    fs::create_directories(folder);
    const std::string path = folder + "/live.qrf";
    zvtest::WriteFile(path, "an earlier recording");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_StartLocalRecord)(w, 1, 2, 3, 4, 101, path.c_str(), nullptr), 10064);
    EXPECT_EQ(zvtest::ReadFile(path), "an earlier recording");

    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_StartLocalRecord)(w, 1, 2, 3, 4, 101, path.c_str(), nullptr), 0);
    EXPECT_EQ(zvtest::ReadFile(path), "an earlier recording") << "replaced before its stop";
    // The clip is served once: by its end the recording holds its later key frames.
    ASSERT_TRUE(WaitFor([&] { return m_seen.exceptions.load() > 0; }, 20000));
    ASSERT_EQ(VMS(ROZediv_SDK_StopLocalRecord)(w), 0);
    const auto parse = zvtest::RunProcess({zvtest::Python(),
                                           zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", path,
                                           s_dir->File("kept.h264")});
    EXPECT_EQ(parse.exitCode, 0) << parse.err;
    EXPECT_NE(zvtest::ReadFile(path), "an earlier recording");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) entries += e.path() != path ? 1 : 0;
    EXPECT_EQ(entries, 0u);
}

TEST_F(LiveVideo, ALostStreamIsReportedWithItsWindow) {
    ClipServer server;
    const VmsWindowHandle w = LiveWindow(4);
    Play(server, w, m_seen);
    ASSERT_TRUE(WaitFor([&] { return m_seen.draws.load() > 0; }, 10000));
    server.Stop();
    ASSERT_TRUE(WaitFor([&] { return m_seen.exceptions.load() > 0; }, 15000));
    std::lock_guard<std::mutex> g(m_seen.lock);
    EXPECT_EQ(m_seen.exceptionSource, 0);
    EXPECT_EQ(m_seen.exceptionWindow, w);
    EXPECT_NE(m_seen.exceptionStream, 0);
}

// Streams closed while their packets and exceptions arrive, and UnInit with streams open.
TEST_F(LiveVideo, ClosingWhilePacketsAndExceptionsArrive) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ClipServer a, b;
        Observed seenA, seenB;
        Play(a, LiveWindow(10), seenA);
        Play(b, LiveWindow(11), seenB);
        ASSERT_TRUE(WaitFor([&] { return seenA.draws.load() > 0 && seenB.draws.load() > 0; }, 10000));
        std::thread killer([&] { a.Stop(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
        EXPECT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(LiveWindow(10)), 0);
        killer.join();
        if (round == 2) {
            // The other window still streams: UnInit closes it.
            EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        } else {
            EXPECT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(LiveWindow(11)), 0);
        }
    }
    // A new stream on a window whose channel went at UnInit.
    ClipServer server;
    Observed seen;
    Play(server, LiveWindow(10), seen);
    EXPECT_TRUE(WaitFor([&] { return seen.firstPictures.load() == 1; }, 10000));
    // Its callbacks write into `seen`: closed before it goes.
    EXPECT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(LiveWindow(10)), 0);
}

// A live open asked while the SDK's end runs, here from the draw callback of a stream that end is
// closing (the end waits for that callback, its live streams already taken or about to be): the
// open is refused with 10001 instead of starting a stream the end no longer closes.
struct EndBesideDraw {
    std::atomic<bool> armed{false}, entered{false};
    std::atomic<int> answer{-12345};
    std::string url;
};
void OpenOnceTheEndBegan(VmsWindowHandle, void*, void* user) {
    auto* s = static_cast<EndBesideDraw*>(user);
    if (!s->armed.load() || s->entered.exchange(true)) return;
    // The logins refuse a call once the end has begun.
    const bool began = WaitFor([] { return VMS(ROZediv_SDK_Logout)(nullptr) == VMS_NOT_INITIALISED; }, 10000);
    s->answer = began ? VMS(ROZediv_SDK_PlayRealVideo)(LiveWindow(21), s->url.c_str(), nullptr, nullptr) : -1;
}

TEST_F(LiveVideo, AnOpenAskedWhileTheEndRunsIsRefused) {
    ClipServer first, second;
    ASSERT_TRUE(first.Start(s_clip));
    ASSERT_TRUE(second.Start(s_clip));
    EndBesideDraw state;
    state.url = second.Url();
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(LiveWindow(20), first.Url().c_str(), &OpenOnceTheEndBegan, &state), 0);
    state.armed = true;
    ASSERT_TRUE(WaitFor([&] { return state.entered.load(); }, 10000)) << "no picture drawn";
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    EXPECT_TRUE(WaitFor([&] { return state.answer.load() != -12345; }, 10000));
    EXPECT_EQ(state.answer.load(), VMS_NOT_INITIALISED);
}

// The window closed or played again from inside its draw callback, on the stream's thread, while
// another host thread opens the window's next stream (which closes the stream of that callback
// first): nothing hangs.
struct ActInsideDraw {
    VmsWindowHandle window = nullptr;
    std::string url;
    bool playAgain = false;
    std::atomic<bool> armed{false}, entered{false}, opening{false}, acted{false};
    std::atomic<int> result{-12345};
};
void ActFromDraw(VmsWindowHandle, void*, void* user) {
    auto* s = static_cast<ActInsideDraw*>(user);
    if (!s->armed.exchange(false)) return;
    s->entered = true;
    // The host's callback takes its time: meanwhile the other thread's open is well under way.
    WaitFor([&] { return s->opening.load(); }, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s->result = s->playAgain ? VMS(ROZediv_SDK_PlayRealVideo)(s->window, s->url.c_str(), nullptr, nullptr)
                             : VMS(ROZediv_SDK_CloseRealVideo)(s->window);
    s->acted = true;
}

TEST_F(LiveVideo, CloseOrPlayFromADrawBesideTheNextOpenOfTheWindow) {
    const VmsWindowHandle w = LiveWindow(30);
    for (const bool playAgain : {false, true}) {
        SCOPED_TRACE(playAgain ? "play again" : "close");
        ClipServer first, next, again;
        ASSERT_TRUE(first.Start(s_clip));
        ASSERT_TRUE(next.Start(s_clip));
        ASSERT_TRUE(again.Start(s_clip));
        ActInsideDraw act;
        act.window = w;
        act.url = again.Url();
        act.playAgain = playAgain;
        ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(w, first.Url().c_str(), &ActFromDraw, &act), 0);
        act.armed = true;
        ASSERT_TRUE(WaitFor([&] { return act.entered.load(); }, 10000)) << "no picture drawn";
        std::atomic<bool> opened{false};
        int openResult = -12345;
        std::thread other([&] {
            act.opening = true;
            openResult = VMS(ROZediv_SDK_PlayRealVideo)(w, next.Url().c_str(), &OnLiveDraw, &m_seen);
            opened = true;
        });
        // A call that hangs cannot be taken back: say which and end here.
        if (!WaitFor([&] { return opened.load() && act.acted.load(); }, 20000)) {
            ADD_FAILURE() << (opened.load() ? "the callback's call" : "the next open") << " did not return";
            std::fflush(nullptr);
            // Its servers go first: nothing else stops them after this.
            first.Stop();
            next.Stop();
            again.Stop();
            _exit(1);
        }
        other.join();
        // A close from the callback of a stream another open is replacing stops the window: that open,
        // met while it still closes the stream, opens nothing. An open from the callback either
        // replaces the window's stream or finds it being replaced.
        if (playAgain) {
            EXPECT_EQ(openResult, 0);
            EXPECT_TRUE(act.result == 0 || act.result == VMSCLIENT::CHANNEL_OPEN_FAILED) << act.result;
        } else {
            EXPECT_TRUE(openResult == 0 || openResult == VMSCLIENT::CHANNEL_OPEN_FAILED) << openResult;
            EXPECT_EQ(act.result.load(), 0);
        }
        EXPECT_EQ(VMS(ROZediv_SDK_CloseRealVideo)(w), 0);
    }
}

}  // namespace
