// Opens on host threads beside the SDK's end: each host thread keeps opening its window's live video
// or recording while the main thread ends the SDK and starts it again. An open that runs into the end
// is cut or refused; no window keeps a channel past the end (its close after the next Init answers as
// for a window never opened), and the SDK that comes up again runs and ends cleanly.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "channels/VideoChannel.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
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
using CloseFn = int (*)(VmsWindowHandle);

int CloseLive(VmsWindowHandle window) {
    return VMS(ROZediv_SDK_CloseRealVideo)(window);
}
int StopRecord(VmsWindowHandle window) {
    return VMS(ROZediv_SDK_PlayRecordCtrl)(window, 2, 0, 0);
}
// The SDK's one slice channel, started from the recording into a folder of the suite's.
std::string g_slicePrefix;
int StartSlice(VmsWindowHandle, const char* url, DrawCallback, void*) {
    return VMS(ROZediv_SDK_StartRecordSlice)(url, g_slicePrefix.c_str());
}
int StopSlice(VmsWindowHandle) {
    return VMS(ROZediv_SDK_StopRecordSlice)();
}

class LiveEndRace : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg")) return;
        // Live video in H.264 for the camera plug-in; the recording in MPEG-4, which the test
        // plug-in plays in a window. The long clips, in MPEG-4 for the test plug-in to decode for a
        // windowless stream (Matroska over the network, MP4 from a file), keep a stream delivering
        // while an end is held up on another one.
        const struct {
            const char* name;
            const char* format;
            int seconds;
            std::vector<std::string> codec;
        } clips[] = {{"clip.ts", "mpegts", 2, {"-c:v", "libx264", "-g", "25"}},
                     {"record.ts", "mpegts", 2, {"-c:v", "mpeg4", "-bf", "0", "-g", "25"}},
                     {"long.mkv", "matroska", 30, {"-c:v", "mpeg4", "-bf", "0", "-g", "25"}},
                     {"long.mp4", "mp4", 30, {"-c:v", "mpeg4", "-bf", "0", "-g", "25"}}};
        for (const auto& clip : clips) {
            const std::string source =
                "testsrc=duration=" + std::to_string(clip.seconds) + ":size=320x240:rate=25";
            std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                             "-f",     "lavfi",    "-i",           source};
            argv.insert(argv.end(), clip.codec.begin(), clip.codec.end());
            argv.insert(argv.end(), {"-pix_fmt", "yuv420p", "-f", clip.format, "-y", s_dir->File(clip.name)});
            if (zvtest::RunProcess(argv).exitCode != 0) return;
        }
        s_clip = s_dir->File("clip.ts");
        s_record = s_dir->File("record.ts");
        g_slicePrefix = s_dir->File("slices/");
        s_liveLong = s_dir->File("long.mkv");
        s_recordLong = s_dir->File("long.mp4");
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
    static std::string s_record;
    static std::string s_liveLong;
    static std::string s_recordLong;
};
zvtest::TempDir* LiveEndRace::s_dir = nullptr;
std::string LiveEndRace::s_clip;
std::string LiveEndRace::s_record;
std::string LiveEndRace::s_liveLong;
std::string LiveEndRace::s_recordLong;

TEST_F(LiveEndRace, OpensBesideTheEndLeaveNoChannelBehind) {
    // The network loop stays from the first end on: threads are counted after one.
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    const int threadsBefore = zvtest::ThreadCount();

    zvtest::ChildProcess livePeer;
    const int livePort = livePeer.StartServer({"/usr/bin/python3", "-c", kClipPeer, s_clip});
    ASSERT_GT(livePort, 0);
    const std::string liveUrl = "tcp://127.0.0.1:" + std::to_string(livePort);
    zvtest::ChildProcess recordPeer;
    const int recordPort = recordPeer.StartServer({"/usr/bin/python3", "-c", kClipPeer, s_record});
    ASSERT_GT(recordPort, 0);
    const std::string recordUrl = "tcp://127.0.0.1:" + std::to_string(recordPort);

    // Both live opens, the recording's and the slice's start, each on windows of its own, two host
    // threads apiece. After the next Init, a close answers as for nothing opened.
    const struct {
        const char* name;
        PlayFn play;
        CloseFn close;
        const std::string& url;
        int nothingOpen;
    } opens[] = {
        {"PlayRealVideoEx", VMS(ROZediv_SDK_PlayRealVideoEx), &CloseLive, liveUrl, VMS_NO_CHANNEL},
        {"PlayRealVideo", VMS(ROZediv_SDK_PlayRealVideo), &CloseLive, liveUrl, VMS_NO_CHANNEL},
        {"PlayRecord", VMS(ROZediv_SDK_PlayRecord), &StopRecord, recordUrl, VMS_NO_CHANNEL},
        {"StartRecordSlice", &StartSlice, &StopSlice, recordUrl, 0},
    };
    constexpr int kThreadsPerOpen = 2;
    auto init = VMS(ROZediv_SDK_Init);
    auto uninit = VMS(ROZediv_SDK_UnInit);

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
                hosts.emplace_back([&, window, o = &open] {
                    while (!stop.load()) {
                        const int rc = o->play(window, o->url.c_str(), &NoDraw, nullptr);
                        // Played, refused at the end, or cut by it: an open that went on past its
                        // channel's close finds no window to decode into, or no stream to start.
                        if (rc != 0 && rc != VMS_NOT_INITIALISED && rc != VMSCLIENT::CHANNEL_OPEN_FAILED)
                            ADD_FAILURE() << o->name << " answered " << rc << " beside the end";
                        ++answered;
                        // A refusal comes at once: the loop leaves the counter to the waiting thread too.
                        if (rc != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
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
            const auto& open = opens[i / kThreadsPerOpen];
            EXPECT_EQ(open.close(windows[i]), open.nothingOpen)
                << open.name << ": the window's channel outlived the end";
        }
        ASSERT_EQ(uninit(), 0);
    }
    livePeer.Stop();
    recordPeer.Stop();
    EXPECT_TRUE(WaitFor([&] { return zvtest::ThreadCount() <= threadsBefore; }, kSettleMs))
        << zvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

// A windowless stream's frames as its host counts them. The held stream's callback waits at its gate,
// which keeps the end in that stream's close; the other one notes frames after its close returned.
struct FrameCounter {
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    std::atomic<bool> closeReturned{false};
    std::atomic<bool> hold{false};
    std::atomic<bool> released{false};
};

void OnFrame(int, const char*, int, const void*, const int*, void* user, int) {
    auto* c = static_cast<FrameCounter*>(user);
    if (c->closeReturned.load()) ++c->late;
    ++c->calls;
    if (c->hold.load()) WaitFor([c] { return c->released.load(); }, kSettleMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

using OpenStreamFn = decltype(&ROZediv_SDK_OpenRealTimeStream);
int CloseRecordStream(int handle) {
    return VMS(ROZediv_SDK_RecordStreamCtrl)(handle, 2, 0, 0);
}

TEST_F(LiveEndRace, StreamClosedBesideTheEndGetsNoFrameAfterItsCloseReturned) {
    zvtest::ChildProcess peer;
    const int port = peer.StartServer({"/usr/bin/python3", "-c", kClipPeer, s_liveLong});
    ASSERT_GT(port, 0);
    const std::string liveUrl = "tcp://127.0.0.1:" + std::to_string(port);
    const struct {
        const char* name;
        OpenStreamFn open;
        int (*close)(int);
        std::string source;
    } streams[] = {
        {"real-time stream", VMS(ROZediv_SDK_OpenRealTimeStream), VMS(ROZediv_SDK_CloseRealTimeStream),
         liveUrl},
        {"record stream", VMS(ROZediv_SDK_OpenRecordStream), &CloseRecordStream, s_recordLong},
    };
    auto init = VMS(ROZediv_SDK_Init);
    auto uninit = VMS(ROZediv_SDK_UnInit);
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        ASSERT_EQ(init(), 0);
        // The held stream is opened first: the end closes it first and stays in its close.
        FrameCounter held, closed;
        held.hold = true;
        int heldHandle = 0;
        int closedHandle = 0;
        ASSERT_EQ(stream.open(stream.source.c_str(), &heldHandle, &OnFrame, &held), 0);
        ASSERT_EQ(stream.open(stream.source.c_str(), &closedHandle, &OnFrame, &closed), 0);
        ASSERT_TRUE(WaitFor([&] { return held.calls.load() > 0 && closed.calls.load() > 0; }, kSettleMs));

        std::thread end([&] { EXPECT_EQ(uninit(), 0); });
        // Once opens are refused the end has begun and takes the streams from its lists at once.
        int probe = 0;
        EXPECT_TRUE(WaitFor(
            [&] {
                return stream.open(stream.source.c_str(), &probe, &OnFrame, &closed) == VMS_NOT_INITIALISED;
            },
            kSettleMs));
        std::atomic<int> rc{-1};
        std::thread closer([&] {
            rc = stream.close(closedHandle);
            closed.closeReturned = true;
        });
        // The end is let go once the closed stream got a frame after its close returned, or after a
        // while for a close that waits for the end, as it should.
        const int before = closed.calls.load();
        WaitFor([&] { return closed.closeReturned.load() && closed.calls.load() > before + 1; }, 500);
        held.released = true;
        closer.join();
        end.join();
        EXPECT_EQ(rc.load(), 0) << "the close beside the end answered";
        EXPECT_EQ(closed.late.load(), 0) << "frames after the close beside the end returned";
    }
    peer.Stop();
}

TEST_F(LiveEndRace, PlayerCommandsBesideTheEndOnThePlayedWindow) {
    zvtest::ChildProcess peer;
    const int port = peer.StartServer({"/usr/bin/python3", "-c", kClipPeer, s_record});
    ASSERT_GT(port, 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
    // Every player command, and a new play of the window, which stops the one before.
    const struct {
        int control;
        int value;
    } commands[] = {{4, 0}, {1, 0}, {8, 0}, {128, 0}, {32, 0}, {64, 0}, {512, 1}, {2, 0}};
    auto init = VMS(ROZediv_SDK_Init);
    auto uninit = VMS(ROZediv_SDK_UnInit);
    auto play = VMS(ROZediv_SDK_PlayRecord);
    auto control = VMS(ROZediv_SDK_PlayRecordCtrl);
    // The window's other player exports: picture, colour, sound and marks.
    auto capture = VMS(ROZediv_SDK_StreamCapture);
    auto pictureSize = VMS(ROZediv_SDK_GetPictureResolution);
    auto refresh = VMS(ROZediv_SDK_RefreshPlay);
    auto redraw = VMS(ROZediv_SDK_Refresh);
    auto setColour = VMS(ROZediv_SDK_SetLocalDevColor);
    auto getColour = VMS(ROZediv_SDK_GetLocalDevColor);
    auto listen = VMS(ROZediv_SDK_VoiceListening);
    auto volume = VMS(ROZediv_SDK_SetListeningVolumn);
    auto freeMark = VMS(ROZediv_SDK_GetFreeARLabelID);
    auto convert = VMS(ROZediv_SDK_ARXYConversion);
    auto marks = VMS(ROZediv_SDK_AREnabel);
    const std::string picture = s_dir->File("end-race-capture.jpg");
    const std::function<void(VmsWindowHandle)> others[] = {
        [&](VmsWindowHandle w) { capture(w, picture.c_str()); },
        [&](VmsWindowHandle w) {
            int width = 0, height = 0;
            pictureSize(w, &width, &height);
        },
        [&](VmsWindowHandle w) { refresh(w, 0); },
        [&](VmsWindowHandle w) { redraw(w); },
        [&](VmsWindowHandle w) { setColour(w, 0, 50, 50, 50, 50, 0, 1, 1, 1, 1, 101, ""); },
        [&](VmsWindowHandle w) {
            char colour[64] = {};
            getColour(w, 1, 1, 1, 1, 101, 0, 0, "", colour, sizeof colour);
        },
        [&](VmsWindowHandle w) { listen(w, 1, 2); },
        [&](VmsWindowHandle w) { volume(w, 60); },
        [&](VmsWindowHandle w) {
            int id = 0, x = 0, y = 0;
            freeMark(w, &id);
            convert(w, 10, 10, &x, &y);
            marks(w, 1);
        },
    };
    constexpr int kWindows = 3;
    std::mt19937 random(20241216);
    for (int round = 0; round < 6 && !HasFatalFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(init(), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0}, exported{0};
        std::vector<std::thread> hosts;
        for (int w = 0; w < kWindows; ++w) {
            const VmsWindowHandle window = Window(200 + w);
            const int rc = play(window, url.c_str(), &NoDraw, nullptr);
            ASSERT_EQ(rc, 0) << "the window's playback";
            // Host threads on the window: one commands the player, one per other export, and one plays
            // the window anew.
            hosts.emplace_back([&, window] {
                for (size_t i = 0; !stop.load(); ++i) {
                    const auto& c = commands[i % std::size(commands)];
                    if (control(window, c.control, 0, c.value) != 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    ++answered;
                }
            });
            for (const auto& call : others)
                hosts.emplace_back([&, window] {
                    while (!stop.load()) {
                        call(window);
                        ++exported;
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    }
                });
            hosts.emplace_back([&, window] {
                while (!stop.load()) {
                    const int rc = play(window, url.c_str(), &NoDraw, nullptr);
                    if (rc != 0 && rc != VMS_NOT_INITIALISED && rc != VMSCLIENT::CHANNEL_OPEN_FAILED)
                        ADD_FAILURE() << "PlayRecord answered " << rc << " beside the end";
                    ++answered;
                }
            });
        }
        // The exports meet the window's stops and new plays many times before the end.
        EXPECT_TRUE(WaitFor([&] { return answered.load() >= 4 * kWindows && exported.load() >= 300 * kWindows; },
                            kSettleMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        EXPECT_EQ(uninit(), 0);
        // After the end, every command finds the SDK ended.
        const int after = answered.load();
        EXPECT_TRUE(WaitFor([&] { return answered.load() >= after + 2 * kWindows; }, kSettleMs));
        stop = true;
        for (auto& t : hosts) t.join();
        for (int w = 0; w < kWindows; ++w) EXPECT_EQ(control(Window(200 + w), 4, 0, 0), VMS_NOT_INITIALISED);
    }
    peer.Stop();
}

}  // namespace live_end_race
}  // namespace
