// Recordings through the deliverable's exports, served by the VOD stand-in from clip files and
// decoded by the test plug-in: playback in a window and downloads into QRF files.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "channels/VideoChannel.h"
#include "records/DownloadRecord.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ChannelTestSupport.h"
#include "ZVGuiUser.h"

namespace {

using Clock = std::chrono::steady_clock;

// The picture hashes of a file's first video stream, decoded by ffmpeg.
std::vector<std::string> FrameHashes(const std::vector<std::string>& input) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-map", "0:v:0", "-f", "framemd5", "-"});
    const auto r = zvtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> hashes;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

struct PlaySeen {
    std::atomic<int> draws{0};
    std::atomic<int> firstPictures{0};
};
void OnPlayDraw(VmsWindowHandle, void*, void* user) {
    ++static_cast<PlaySeen*>(user)->draws;
}
void OnPlayFirstPicture(int, void* user) {
    ++static_cast<PlaySeen*>(user)->firstPictures;
}

// The next recording of a window, played with its sound from inside the window's end-of-recording
// notice, as a playlist does.
struct NextInNotice {
    VmsWindowHandle window = nullptr;
    std::string clip;
    std::atomic<bool> armed{false};
    std::atomic<int> playRc{-1}, listenRc{-1};
};
NextInNotice* g_next = nullptr;

void NoPlayDraw(VmsWindowHandle, void*, void*) {}

void PlayNextInNotice(int, int, int, VmsWindowHandle window, void*) {
    NextInNotice* next = g_next;
    if (!next || window != next->window || !next->armed.exchange(false)) return;
    next->playRc = VMS(ROZediv_SDK_PlayRecord)(window, next->clip.c_str(), &NoPlayDraw, nullptr);
    next->listenRc = VMS(ROZediv_SDK_VoiceListening)(window, 1, 2);
}

// Bytes the sound output has written to the files of folder.
long long SoundBytes(const std::string& folder) {
    long long total = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) total += static_cast<long long>(e.file_size(ec));
    return total;
}

class RecordPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) return;
        s_ready = zvtest::FfmpegHasEncoder("libx264");
    }
    // The suite's 3 s clips at 320 x 240, each copied when a test first asks for it from the build
    // tree's, made by the first test that played it.
    static std::string Clip(const std::string& name) {
        const std::string path = s_dir->File(name);
        if (access(path.c_str(), R_OK) == 0) return path;
        std::vector<std::string> codec;
        if (name == "h264.mp4") {
            codec = {"-c:v", "libx264", "-g", "25"};
        } else if (name == "mpeg4.mp4") {
            codec = {"-c:v", "mpeg4", "-bf", "0", "-g", "25"};
        } else if (name == "aac.mp4") {
            codec = {"-f", "lavfi", "-i",  "sine=duration=3", "-c:v", "mpeg4", "-bf",
                     "0",  "-c:a",  "aac", "-shortest"};
        } else {
            ADD_FAILURE() << "no clip " << name;
            return path;
        }
        // Copied beside its name and renamed: a clip that failed half way is not found by a later test.
        const std::string part = s_dir->File("part-" + name);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=25"};
        args.insert(args.end(), codec.begin(), codec.end());
        args.insert(args.end(), {"-pix_fmt", "yuv420p"});
        std::string error;
        const bool made = zvtest::CopyCachedMedia(args, part, &error);
        EXPECT_TRUE(made) << name << ": " << error;
        if (made) {
            EXPECT_EQ(rename(part.c_str(), path.c_str()), 0) << name;
        }
        return path;
    }
    // A relay of the MPEG-4 clip that takes a connection and sends its first bytes only after
    // holdMs, as a server slow to answer a recording's open does; its port, 0 when it did not start.
    static int StartHeldRelay(zvtest::ChildProcess& relay, int holdMs) {
        const std::string ts = s_dir->File("held-" + std::to_string(holdMs) + ".ts");
        EXPECT_EQ(zvtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", Clip("mpeg4.mp4"),
                                      "-c", "copy", "-f", "mpegts", ts})
                      .exitCode,
                  0);
        if (!relay.Start({zvtest::Python(), zvtest::SourceDir() + "/tests/support/ts_relay.py", ts,
                          "--hold-ms", std::to_string(holdMs)}))
            return 0;
        std::string line;
        if (!relay.ReadLine(line, zvtest::kPeerStartMs) || line.rfind("PORT ", 0) != 0) return 0;
        return std::stoi(line.substr(5));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!s_ready) GTEST_SKIP() << "ffmpeg with libx264 and ffprobe are needed";
        ASSERT_NE(Vms(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    }
    void TearDown() override {
        if (!s_ready) return;
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    }
    // Waits until the download's time stamp answers other than 0 or reads 100: that answer, and the
    // stamp in *stamp; -1 when neither came.
    static int WaitForDownloadEnd(int handle, int* stamp) {
        int state = 0;
        const bool ended = WaitFor(
            [&] {
                state = VMS(ROZediv_SDK_GetRecordDownloadTimeStamp)(handle, stamp);
                return state != 0 || *stamp == 100;
            },
            30000);
        return ended ? state : -1;
    }
    static DownloadRecord Download(const std::string& url, const std::string& path, int speed) {
        return DownloadOf(url, path, speed);
    }

    static zvtest::TempDir* s_dir;
    static bool s_ready;
};
zvtest::TempDir* RecordPlay::s_dir = nullptr;
bool RecordPlay::s_ready = false;

TEST_F(RecordPlay, PlaybackDrawsPicturesAndSpeedStopsAtTheLimit) {
    PlaySeen seen;
    const VmsWindowHandle w = Window(1);
    const std::string clip = Clip("mpeg4.mp4");
    // The first-picture notice can only be asked for once the playback runs; a picture decoded
    // before it (as a loaded machine may) is reported by the registration, once.
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(w, clip.c_str(), &OnPlayDraw, &seen), 0);
    ASSERT_TRUE(WaitFor([&] { return seen.draws.load() >= 5; }, 10000)) << seen.draws.load();
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnPlayFirstPicture, &seen), 0);
    EXPECT_EQ(seen.firstPictures.load(), 1);
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnPlayFirstPicture, &seen), 0);
    const int drawn = seen.draws.load();
    ASSERT_TRUE(WaitFor([&] { return seen.draws.load() >= drawn + 5; }, 10000)) << seen.draws.load();
    EXPECT_EQ(seen.firstPictures.load(), 1);
    int width = 0, height = 0;
    EXPECT_NE(VMS(ROZediv_SDK_GetPictureResolution)(w, &width, &height), 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    for (int step = 0; step < 4; ++step) EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(w, 8, 0, 0), 0) << step;
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(w, 8, 0, 0), 10068);
    // A second recording on the same window replaces the first.
    PlaySeen again;
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(w, clip.c_str(), &OnPlayDraw, &again), 0);
    ASSERT_TRUE(WaitFor([&] { return again.draws.load() >= 2; }, 10000));
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0), 0);
    const int draws = again.draws.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(again.draws.load(), draws) << "no picture after stop";
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(Window(99), 1, 0, 0), 15);
}

// No audio plug-in is loaded: the recording's AAC sound is dropped and its video plays.
TEST_F(RecordPlay, AacRecordingWithoutAudioPluginPlaysItsVideo) {
    PlaySeen seen;
    const VmsWindowHandle w = Window(3);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(w, Clip("aac.mp4").c_str(), &OnPlayDraw, &seen), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_VoiceListening)(w, 1, 2), 0);
    ASSERT_TRUE(WaitFor([&] { return seen.draws.load() >= 5; }, 10000)) << seen.draws.load();
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0), 0);
}

// A playlist's host plays the window's next recording, with its sound on, from inside the window's
// end-of-recording notice: the next recording sounds (the end's tidy-up of the recording that ended
// is over before the host hears of it, and leaves the next one's sound alone).
TEST_F(RecordPlay, TheNextRecordingPlayedFromTheEndNoticeKeepsItsSound) {
    // The SDK's sound goes to a file: the test reads how much was written.
    const std::string sound = s_dir->File("sound");
    std::filesystem::create_directories(sound);
    ASSERT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (sound + "/out").c_str(), 1);
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    static NextInNotice next;  // outlives a notice still under way
    next.window = Window(5);
    next.clip = Clip("aac.mp4");
    g_next = &next;
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&PlayNextInNotice, nullptr), 0);
    next.armed = true;
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(next.window, next.clip.c_str(), &NoPlayDraw, nullptr), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_VoiceListening)(next.window, 1, 2), 0);
    ASSERT_TRUE(WaitFor([&] { return next.listenRc.load() != -1; }, 20000))
        << "no end of the first recording";
    EXPECT_EQ(next.playRc.load(), 0);
    EXPECT_EQ(next.listenRc.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long before = SoundBytes(sound);
    // Half a second of 48 kHz stereo 16-bit sound is about 96,000 bytes; the silent fault writes none.
    EXPECT_TRUE(WaitFor([&] { return SoundBytes(sound) - before > 20000; }, 2000))
        << "the next recording is silent: " << SoundBytes(sound) - before << " bytes of sound";
    // The stop of a recording that may have ended meanwhile.
    VMS(ROZediv_SDK_PlayRecordCtrl)(next.window, 2, 0, 0);
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
    g_next = nullptr;
}

TEST_F(RecordPlay, RecordingsThatCannotPlay) {
    PlaySeen seen;
    // H.264 recordings look for a plug-in of 4105: the camera plug-in, not the test plug-in, plays them.
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecord)(Window(2), Clip("h264.mp4").c_str(), &OnPlayDraw, &seen), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(Window(2), 2, 0, 0), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecord)(Window(2), s_dir->File("missing.mp4").c_str(), &OnPlayDraw, &seen),
              10038);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecord)(nullptr, Clip("mpeg4.mp4").c_str(), &OnPlayDraw, &seen), 10013);
}

// Connections this process holds to a port of 127.0.0.1 (the client side of its streams).
int ConnectionsTo(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    int n = 0;
    while (std::getline(tcp, line)) {
        std::istringstream in(line);
        std::string slot, local, peer, state;
        in >> slot >> local >> peer >> state;
        if (peer == remote && state == "01") ++n;
    }
    return n;
}

// A host stops a window's recording while the server is still being asked for it (the stream's relay
// is slow to answer): the stop answers at once, and the open, when it lands, plays nothing and says so.
TEST_F(RecordPlay, AStopWhileTheRecordingIsStillAskedForLeavesNothingPlaying) {
    zvtest::ChildProcess relay;
    const int relayPort = StartHeldRelay(relay, 3000);
    ASSERT_GT(relayPort, 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(relayPort);
    const VmsWindowHandle w = Window(3);
    PlaySeen seen;
    std::atomic<int> opened{-1};
    std::thread opener([&] { opened = VMS(ROZediv_SDK_PlayRecord)(w, url.c_str(), &OnPlayDraw, &seen); });
    // The open is out once the relay holds its connection.
    EXPECT_TRUE(WaitFor([&] { return ConnectionsTo(relayPort) > 0; }, 10000));
    const auto asked = Clock::now();
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(), 1000);
    opener.join();
    EXPECT_EQ(opened.load(), VMSCLIENT::CHANNEL_OPEN_FAILED);
    // Past the relay's first bytes: no picture, and the stream went.
    EXPECT_TRUE(WaitFor([&] { return ConnectionsTo(relayPort) == 0; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(seen.draws.load(), 0);
    // The window plays the next recording as usual.
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(w, Clip("mpeg4.mp4").c_str(), &OnPlayDraw, &seen), 0);
    EXPECT_TRUE(WaitFor([&] { return seen.draws.load() >= 2; }, 10000));
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0), 0);
}

// A server that takes a window's recording but answers only much later: the window stopped meanwhile
// plays its next recording at once, not after the stopped open's wait for the server.
TEST_F(RecordPlay, AWindowStoppedWhileItsRecordingIsAskedForPlaysTheNextAtOnce) {
    zvtest::ChildProcess relay;
    const int relayPort = StartHeldRelay(relay, 30000);
    ASSERT_GT(relayPort, 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(relayPort);
    const VmsWindowHandle w = Window(4);
    PlaySeen seen;
    std::atomic<int> opened{-1};
    std::thread opener([&] { opened = VMS(ROZediv_SDK_PlayRecord)(w, url.c_str(), &OnPlayDraw, &seen); });
    EXPECT_TRUE(WaitFor([&] { return ConnectionsTo(relayPort) > 0; }, 10000));
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0), 0);
    const auto asked = Clock::now();
    ASSERT_EQ(VMS(ROZediv_SDK_PlayRecord)(w, Clip("mpeg4.mp4").c_str(), &OnPlayDraw, &seen), 0);
    // The server's own time-out is 10 s; loaded cores take their time too.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(), 3000);
    opener.join();
    EXPECT_EQ(opened.load(), VMSCLIENT::CHANNEL_OPEN_FAILED);
    EXPECT_TRUE(WaitFor([&] { return seen.draws.load() >= 2; }, 10000));
    EXPECT_EQ(VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return ConnectionsTo(relayPort) == 0; }, 10000))
        << "the stopped open's connection";
}

TEST_F(RecordPlay, DownloadWritesTheSourcesPictures) {
    const std::string clip = Clip("h264.mp4");
    const std::string path = s_dir->File("downloads/a/rec.qrf");
    int handle = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(clip, path, 16), nullptr, &handle), 0);
    ASSERT_NE(handle, 0);
    // The end of the recording breaks its stream: the time stamp reads 100 from then on.
    // A loaded run under the thread sanitizer took over 10 s for the 3 s clip.
    int stamp = 0, state = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            state = VMS(ROZediv_SDK_GetRecordDownloadTimeStamp)(handle, &stamp);
            return state == 0 && stamp == 100;
        },
        30000))
        << stamp << " " << state;
    // The speed thread counts each second's bytes.
    int speed = 0;
    ASSERT_TRUE(WaitFor(
        [&] { return VMS(ROZediv_SDK_GetRecordDownloadSpeed)(handle, &speed) == 0 && speed > 0; }, 3000));
    ASSERT_EQ(VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08"), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08"), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_GetRecordDownloadTimeStamp)(handle, &stamp), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_GetRecordDownloadSpeed)(handle, &speed), 10013);

    const std::string video = s_dir->File("rec.h264");
    const auto parse = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", path, video});
    ASSERT_EQ(parse.exitCode, 0) << parse.err;
    const auto source = FrameHashes({"-i", clip});
    ASSERT_EQ(source.size(), 75u);
    EXPECT_EQ(FrameHashes({"-f", "h264", "-i", video}), source);
}

TEST_F(RecordPlay, DownloadsThatDoNotStart) {
    int handle = 0;
    const std::string path = s_dir->File("downloads/b.qrf");
    EXPECT_EQ(VMS(ROZediv_SDK_StartDownload)(Download("", path, 16), nullptr, &handle), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(Clip("h264.mp4"), "", 16), nullptr, &handle), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(s_dir->File("none.mp4"), path, 16), nullptr, &handle),
              10038);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(VMS(ROZediv_SDK_StopDownload)(0, "2026-01-02 03:04:08"), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_SetRecordDownloadTimesSpeed)(12345, 2), 10013);
}

// A download whose stream breaks before the recording's end (the peer resets the connection half
// way) makes no file: the earlier file stays, and both the time stamp and the stop say why.
TEST_F(RecordPlay, ADownloadWhoseStreamBreaksKeepsTheEarlierFile) {
    const std::string ts = s_dir->File("h264.ts");
    ASSERT_EQ(zvtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", Clip("h264.mp4"), "-c",
                                  "copy", "-f", "mpegts", ts})
                  .exitCode,
              0);
    // Half the stream, a pause the download reads it in, then a reset.
    zvtest::ChildProcess peer;
    const int port = peer.StartServer(
        {zvtest::Python(), "-c",
         "import socket, struct, sys, time\n"
         "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1); print(s.getsockname()[1], flush=True)\n"
         "c, _ = s.accept(); data = open(sys.argv[1], 'rb').read(); c.sendall(data[:len(data) // 2])\n"
         "time.sleep(1)\n"
         "c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0)); c.close()\n",
         ts});
    ASSERT_GT(port, 0);
    const std::string path = s_dir->File("downloads/broken.qrf");
    std::filesystem::create_directories(s_dir->File("downloads"));
    zvtest::WriteFile(path, "an earlier recording");
    int handle = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download("tcp://127.0.0.1:" + std::to_string(port), path, 16),
                                             nullptr, &handle),
              0);
    int stamp = 0;
    ASSERT_TRUE(
        WaitFor([&] { return VMS(ROZediv_SDK_GetRecordDownloadTimeStamp)(handle, &stamp) != 0; }, 20000))
        << stamp;
    EXPECT_EQ(VMS(ROZediv_SDK_GetRecordDownloadTimeStamp)(handle, &stamp), 10093);
    EXPECT_EQ(VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08"), 10093);
    EXPECT_EQ(zvtest::ReadFile(path), "an earlier recording");
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(s_dir->File("downloads")))
        entries += e.path().filename().string().find("broken") != std::string::npos ? 1 : 0;
    EXPECT_EQ(entries, 1u);
}

// The platform's media link closes in order (FIN) part-way through a recording whose length its
// stream announced: the download is incomplete, at the time stamp and at the stop, and the
// earlier file stays. The whole recording over the same link still makes its file.
// Where a link must close for the pictures it carried to end `seconds` before the clip's last
// picture ends: at the first byte of the first picture shown from then on.
std::string CutShortBy(const std::string& clip, double seconds) {
    const auto r = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "packet=pts_time,duration_time,pos", "-of", "csv=p=0", clip});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::tuple<double, double, long long>> packets;  // start, length, position
    std::istringstream in(r.out);
    std::string line;
    double end = 0;
    while (std::getline(in, line)) {
        double pts = 0, length = 0;
        long long pos = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lld", &pts, &length, &pos) != 3) continue;
        packets.emplace_back(pts, length, pos);
        end = std::max(end, pts + length);
    }
    long long cut = -1;
    for (const auto& [pts, length, pos] : packets)
        if (pts + 1e-6 >= end - seconds && (cut < 0 || pos < cut)) cut = pos;
    EXPECT_GT(cut, 0) << clip;
    return std::to_string(cut);
}

TEST_F(RecordPlay, ADownloadWhoseLinkClosesEarlyKeepsTheEarlierFile) {
    // Moved to the front, each recording's index (and length) reaches the reader first.
    auto make = [](const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> command{"ffmpeg", "-nostdin", "-v", "error", "-y"};
        command.insert(command.end(), args.begin(), args.end());
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp4") == 0)
            command.insert(command.end(), {"-movflags", "+faststart"});
        command.push_back(s_dir->File(name));
        EXPECT_EQ(zvtest::RunProcess(command).exitCode, 0) << name;
        return s_dir->File(name);
    };
    const std::vector<std::string> x264{"-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p"};
    auto video = [&](const char* rate, const char* seconds) {
        std::vector<std::string> args{
            "-f", "lavfi", "-i", std::string("testsrc=duration=") + seconds + ":size=320x240:rate=" + rate};
        args.insert(args.end(), x264.begin(), x264.end());
        return args;
    };
    // Six seconds at 25 frames a second.
    const std::string clip = make("faststart.mp4", video("25", "6"));
    // One frame a second, for eight seconds.
    const std::string slow = make("slow.mp4", video("1", "8"));
    // Tracks the stream leaves out run past the pictures: a second sound track, or subtitles.
    std::vector<std::string> tracks{"-f",   "lavfi", "-i",   "testsrc=duration=6:size=320x240:rate=25",
                                    "-f",   "lavfi", "-i",   "sine=frequency=440:duration=5.7",
                                    "-f",   "lavfi", "-i",   "sine=frequency=1000:duration=8",
                                    "-map", "0",     "-map", "1",
                                    "-map", "2",     "-c:a", "aac"};
    tracks.insert(tracks.end(), x264.begin(), x264.end());
    const std::string twoSounds = make("two_sounds.mp4", tracks);
    zvtest::WriteFile(s_dir->File("words.srt"), "1\n00:00:00,000 --> 00:00:09,000\nhello\n");
    const std::string subtitled =
        make("subtitled.mp4", {"-i", clip, "-i", s_dir->File("words.srt"), "-map", "0", "-map", "1", "-c:v",
                               "copy", "-c:s", "mov_text"});
    // Time stamps that start at one and a half seconds.
    const std::string late = make("late.mp4", {"-itsoffset", "1.5", "-i", clip, "-c", "copy"});
    const std::string lateMkv = make("late.mkv", {"-itsoffset", "1.5", "-i", clip, "-c", "copy"});
    const auto size = std::filesystem::file_size(clip);
    struct Case {
        const char* name;
        std::string clip;
        std::string bytes;  // what the link carries before it closes
        int result;
    };
    const Case cases[] = {
        {"half", clip, std::to_string(size / 2), VMS_RECORD_INCOMPLETE},
        {"most", clip, std::to_string(size * 3 / 4), VMS_RECORD_INCOMPLETE},
        {"three frames short", clip, CutShortBy(clip, 0.12), VMS_RECORD_INCOMPLETE},
        {"one byte short", clip, std::to_string(size - 1), VMS_RECORD_INCOMPLETE},
        {"whole", clip, "null", 0},
        {"slow, a frame short", slow, CutShortBy(slow, 1), VMS_RECORD_INCOMPLETE},
        {"slow, whole", slow, "null", 0},
        {"a longer sound track left out", twoSounds, "null", 0},
        {"longer subtitles", subtitled, "null", 0},
        {"late start", late, "null", 0},
        {"late start, Matroska", lateMkv, "null", 0},
        {"late start, three frames short", late, CutShortBy(late, 0.12), VMS_RECORD_INCOMPLETE},
    };
    std::filesystem::create_directories(s_dir->File("downloads"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string id = "link_" + std::to_string(i);
        const std::string scenario = s_dir->File(id + ".json");
        zvtest::WriteFile(scenario, "{\"record_media\": {\"#_#_#_#_#\": {\"path\": \"" + c.clip +
                                        "\", \"bytes\": " + c.bytes + "}}}");
        zvtest::ChildProcess sim;
        const int port =
            sim.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                             "--platform-id", "3", "--scenario", scenario});
        ASSERT_GT(port, 0);
        void* login = nullptr;
        ASSERT_EQ(VMS(ROZediv_SDK_Login)(&login, "127.0.0.1", port, "user", "pass", 0), 0);
        RecordURLParam param{};
        param.iRequestType = 1;
        param.iDstPlatformID = 3;
        std::snprintf(param.szFileName, sizeof param.szFileName, "3_2_1_201701130830.qrf");
        char url[512] = {};
        int length = sizeof url;
        ASSERT_EQ(VMS(ROZediv_SDK_GetRecordURLByBMS)(login, NodeRecord{3, 1, 2, 1, 101}, param, url, &length),
                  0);

        const std::string path = s_dir->File("downloads/" + id + ".qrf");
        zvtest::WriteFile(path, "an earlier recording");
        int handle = 0;
        ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(url, path, 16), nullptr, &handle), 0);
        int stamp = 0;
        EXPECT_EQ(WaitForDownloadEnd(handle, &stamp), c.result) << stamp;
        EXPECT_EQ(VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08"), c.result);
        VMS(ROZediv_SDK_Logout)(login);
        sim.Stop();
        if (c.result != 0) {
            EXPECT_TRUE(zvtest::ReadFile(path) == "an earlier recording");
        } else {
            const std::string video = s_dir->File("link.h264");
            const auto parse = zvtest::RunProcess(
                {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", path,
                 video});
            EXPECT_EQ(parse.exitCode, 0) << parse.err;
            if (parse.exitCode == 0)
                EXPECT_EQ(FrameHashes({"-f", "h264", "-i", video}), FrameHashes({"-i", c.clip}));
        }
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(s_dir->File("downloads")))
            entries += e.path().filename().string().find(id + ".qrf") != std::string::npos ? 1 : 0;
        EXPECT_EQ(entries, 1u);
    }
}

// A download still running at UnInit is closed with it.
TEST_F(RecordPlay, UnInitClosesARunningDownload) {
    int handle = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(Clip("h264.mp4"), s_dir->File("downloads/c.qrf"), 1),
                                             nullptr, &handle),
              0);
    EXPECT_EQ(VMS(ROZediv_SDK_SetRecordDownloadTimesSpeed)(handle, 2), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_SetRecordDownloadTimesSpeed)(handle, 3), 1);
}

// A download running with a picture written, for the stop races below.
int StartRunningDownload(const DownloadRecord& record) {
    int handle = 0;
    EXPECT_EQ(VMS(ROZediv_SDK_StartDownload)(record, nullptr, &handle), 0);
    int stamp = 0;
    EXPECT_TRUE(WaitFor(
        [&] { return VMS(ROZediv_SDK_GetRecordDownloadTimeStamp)(handle, &stamp) == 0 && stamp != 0; },
        30000));
    return handle;
}

// Two host threads stop one download at once: one stop ends it, the other waits for it and answers
// as it did (or, looking only after it ended, finds no such download); neither answers before the file
// is there.
TEST_F(RecordPlay, TwoStopsOfOneDownloadEndItOnce) {
    const std::string path = s_dir->File("downloads/twice.qrf");
    for (int round = 0; round < 12; ++round) {
        std::filesystem::remove(path);
        const int handle = StartRunningDownload(Download(Clip("h264.mp4"), path, 1));
        ASSERT_NE(handle, 0) << round;
        std::atomic<int> ready{0};
        int rc[2] = {-1, -1};
        bool fileAtAnswer[2] = {false, false};
        auto stop = [&](int i) {
            ++ready;
            while (ready.load() < 2) {
            }
            rc[i] = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
            fileAtAnswer[i] = std::filesystem::exists(path);
        };
        std::thread a(stop, 0), b(stop, 1);
        a.join();
        b.join();
        // A stop that looks for the download only after the other one ended it finds no such handle.
        EXPECT_TRUE(rc[0] == 0 || rc[1] == 0) << round << ": " << rc[0] << " " << rc[1];
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(rc[i] == 0 || rc[i] == VMS_BAD_ARGUMENT) << round << ": " << rc[i];
            EXPECT_TRUE(fileAtAnswer[i])
                << round << ": stop " << i << " answered " << rc[i] << " before the file";
        }
    }
}

// A host with two UI threads forwards the download's end notice to its second thread and waits until
// that thread has handled it. The first thread stops the download (its stop waits for that notice to
// return), and the second, before it handles the notice, stops the same download too: the second stop
// does not wait for the first for ever, the notice is handled, and the first stop makes the file.
struct ForwardedEnd {
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<int> download{0};
    bool posted = false, handled = false, gaveUp = false;
};
ForwardedEnd* g_forwardedEnd = nullptr;
void ForwardEndNotice(int stream, int, int, VmsWindowHandle, void*) {
    ForwardedEnd* f = g_forwardedEnd;
    if (!f || stream == 0 || stream != f->download.load()) return;
    std::unique_lock<std::mutex> l(f->lock);
    if (f->posted) return;
    f->posted = true;
    f->changed.notify_all();
    // As SendMessage to the other thread; bounded here only so that a deadlock fails the test.
    if (!f->changed.wait_for(l, std::chrono::seconds(20), [&] { return f->handled; })) f->gaveUp = true;
}

TEST_F(RecordPlay, ASecondStopFromTheThreadTheEndNoticeIsForwardedToDoesNotDeadlock) {
    ForwardedEnd f;
    g_forwardedEnd = &f;
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&ForwardEndNotice, nullptr), 0);
    const std::string path = s_dir->File("downloads/forwarded.qrf");
    int handle = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(Clip("h264.mp4"), path, 16), nullptr, &handle), 0);
    f.download = handle;
    int second = -1;
    std::thread other([&] {
        {
            std::unique_lock<std::mutex> l(f.lock);
            f.changed.wait(l, [&] { return f.posted; });
        }
        // The first thread is in its stop by now, most often.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        second = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
        std::lock_guard<std::mutex> l(f.lock);
        f.handled = true;
        f.changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> l(f.lock);
        ASSERT_TRUE(f.changed.wait_for(l, std::chrono::seconds(30), [&] { return f.posted; }));
    }
    const int first = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
    other.join();
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
    g_forwardedEnd = nullptr;
    EXPECT_FALSE(f.gaveUp) << "the stops and the forwarded notice waited on each other";
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(second == 0 || second == VMS_BAD_ARGUMENT) << second;
    EXPECT_TRUE(std::filesystem::exists(path));
}

// The pictures of a recording forwarded to the host's other thread, which the callback waits for (as
// SendMessage to a window of that thread does).
struct ForwardedPictures {
    std::mutex lock;
    std::condition_variable changed;
    bool posted = false, handled = false, gaveUp = false;
    std::atomic<int> pictures{0};
};
ForwardedPictures* g_forwardedPictures = nullptr;
void ForwardPicture() {
    ForwardedPictures* f = g_forwardedPictures;
    if (!f) return;
    ++f->pictures;
    std::unique_lock<std::mutex> l(f->lock);
    if (f->handled) return;
    f->posted = true;
    f->changed.notify_all();
    // Bounded here only so that a deadlock fails the test.
    if (!f->changed.wait_for(l, std::chrono::seconds(20), [&] { return f->handled; })) f->gaveUp = true;
}
void ForwardDraw(VmsWindowHandle, void*, void*) {
    ForwardPicture();
}
void ForwardFrame(int, const char*, int, const void*, const int*, void*, int) {
    ForwardPicture();
}

// One thread stops a recording while its picture callback waits for the host's other thread, which
// stops the recording too or plays the window again: that call waits for the stop only within a
// bound, then both end.
TEST_F(RecordPlay, ASecondStopFromTheThreadThePicturesAreForwardedToDoesNotDeadlock) {
    const VmsWindowHandle w = Window(9);
    int stream = 0;
    ClipServer live;
    const auto playRecording = [&] {
        return VMS(ROZediv_SDK_PlayRecord)(w, Clip("mpeg4.mp4").c_str(), &ForwardDraw, nullptr);
    };
    const auto stopRecording = [&] { return VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0); };
    const auto playLive = [&] {
        live.Stop();
        if (!live.Start(Clip("h264.mp4"))) return -1;
        return VMS(ROZediv_SDK_PlayRealVideo)(w, live.Url().c_str(), &ForwardDraw, nullptr);
    };
    const auto closeLive = [&] { return VMS(ROZediv_SDK_CloseRealVideo)(w); };
    // again: what the other thread does (a second stop, or the window's next play).
    const struct {
        const char* what;
        std::function<int()> play, stop, again;
    } cases[] = {
        {"a playback window", playRecording, stopRecording, stopRecording},
        {"a playback window played again", playRecording, stopRecording, playRecording},
        {"a live window", playLive, closeLive, closeLive},
        {"a live window played again", playLive, closeLive, playLive},
        {"a windowless recording stream",
         [&] {
             return VMS(ROZediv_SDK_OpenRecordStream)(Clip("mpeg4.mp4").c_str(), &stream, &ForwardFrame,
                                                      nullptr);
         },
         [&] { return VMS(ROZediv_SDK_RecordStreamCtrl)(stream, 2, 0, 0); },
         [&] { return VMS(ROZediv_SDK_RecordStreamCtrl)(stream, 2, 0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForwardedPictures f;
        g_forwardedPictures = &f;
        ASSERT_EQ(c.play(), 0);
        int second = -1;
        std::thread other([&] {
            {
                std::unique_lock<std::mutex> l(f.lock);
                f.changed.wait_for(l, std::chrono::seconds(30), [&] { return f.posted; });
            }
            // The first thread is in its stop by now, waiting for the picture's callback.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            second = c.again();
            std::lock_guard<std::mutex> l(f.lock);
            f.handled = true;
            f.changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> l(f.lock);
            ASSERT_TRUE(f.changed.wait_for(l, std::chrono::seconds(30), [&] { return f.posted; }));
        }
        const int first = c.stop();
        other.join();
        g_forwardedPictures = nullptr;
        EXPECT_FALSE(f.gaveUp) << "the stops and the forwarded picture waited on each other";
        EXPECT_EQ(first, 0);
        // Given up on while the first was still waiting for the host's thread, or after it.
        EXPECT_TRUE(second == 0 || second == VMS_TASK_BUSY) << second;
        // A play that went through after the stop is stopped again.
        if (second == 0) c.stop();
    }
    live.Stop();
}

// A window's next play first closes the stream the window shows, which waits here for the picture
// the host forwards to its other thread. A stop of the window meanwhile, from that thread or a third
// one, stops the window: it answers 0 without waiting for the next play's server (which answers only
// after 3 s), and that play opens nothing.
TEST_F(RecordPlay, AStopWhileTheNextPlayStillClosesTheEarlierStreamLeavesNothingPlaying) {
    constexpr int kHoldMs = 3000;
    ClipServer live;
    const struct {
        const char* what;
        bool liveWindow;
        bool fromPicturesThread;
    } cases[] = {
        {"a playback window stopped from the thread its pictures are forwarded to", false, true},
        {"a playback window stopped from a third thread", false, false},
        {"a live window stopped from the thread its pictures are forwarded to", true, true},
        {"a live window stopped from a third thread", true, false},
    };
    int window = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VmsWindowHandle w = Window(window++);
        const auto play = [&](const std::string& url) {
            return c.liveWindow ? VMS(ROZediv_SDK_PlayRealVideo)(w, url.c_str(), &ForwardDraw, nullptr)
                                : VMS(ROZediv_SDK_PlayRecord)(w, url.c_str(), &ForwardDraw, nullptr);
        };
        const auto stop = [&] {
            return c.liveWindow ? VMS(ROZediv_SDK_CloseRealVideo)(w)
                                : VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0);
        };
        zvtest::ChildProcess relay;
        const int relayPort = StartHeldRelay(relay, kHoldMs);
        ASSERT_GT(relayPort, 0);
        std::string first = Clip("mpeg4.mp4");
        if (c.liveWindow) {
            live.Stop();
            ASSERT_TRUE(live.Start(Clip("h264.mp4")));
            first = live.Url();
        }
        ForwardedPictures f;
        g_forwardedPictures = &f;
        ASSERT_EQ(play(first), 0);
        {
            std::unique_lock<std::mutex> l(f.lock);
            ASSERT_TRUE(f.changed.wait_for(l, std::chrono::seconds(30), [&] { return f.posted; }));
        }
        std::atomic<int> played{-1}, stopped{-1};
        std::atomic<long long> stopMs{-1};
        const auto timedStop = [&] {
            const auto asked = Clock::now();
            stopped = stop();
            stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
        };
        std::thread next([&] { played = play("tcp://127.0.0.1:" + std::to_string(relayPort)); });
        std::thread third;
        // The next play is in its close of the earlier stream by now, waiting for the picture's callback.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.fromPicturesThread) {
            timedStop();
        } else {
            third = std::thread(timedStop);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        {
            std::lock_guard<std::mutex> l(f.lock);
            f.handled = true;
            f.changed.notify_all();
        }
        next.join();
        if (third.joinable()) third.join();
        const int pictures = f.pictures.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_FALSE(f.gaveUp) << "the stop, the play and the forwarded picture waited on each other";
        EXPECT_EQ(stopped.load(), 0);
        EXPECT_LT(stopMs.load(), kHoldMs - 500) << "the stop waited for the next play's server";
        EXPECT_EQ(played.load(), VMSCLIENT::CHANNEL_OPEN_FAILED);
        EXPECT_EQ(f.pictures.load(), pictures) << "pictures after the stop and the play returned";
        stop();
        g_forwardedPictures = nullptr;
    }
    live.Stop();
}

// A host's UI thread with a window of its own, to which the SDK's callbacks forward the pictures of
// a stream with SendMessage, as a Windows host's picture callback does to draw them.
class HostUiThread {
public:
    static constexpr UINT kPicture = WM_APP + 1;  // a forwarded picture
    static constexpr UINT kRun = WM_APP + 2;      // lParam: a std::function<void()> to run on the thread
    static constexpr UINT kQuit = WM_APP + 3;

    HostUiThread() {
        s_current = this;
        m_thread = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> l(m_lock);
        m_ready.wait(l, [&] { return m_started; });
    }
    ~HostUiThread() {
        if (m_window) PostMessageW(m_window, kQuit, 0, 0);
        m_thread.join();
        s_current = nullptr;
    }
    bool Ready() const { return m_window != nullptr; }
    // Runs fn on the UI thread, from its message loop.
    void Post(std::function<void()>* fn) { PostMessageW(m_window, kRun, 0, reinterpret_cast<LPARAM>(fn)); }
    // From a callback of the SDK: the picture goes to the UI thread, which handles it before this returns.
    static void Forward() {
        HostUiThread* ui = s_current;
        if (!ui || !ui->m_forward.load()) return;
        ++ui->sending;
        SendMessageW(ui->m_window, kPicture, 0, 0);
    }
    std::atomic<bool> m_forward{true};
    std::function<void()> onPicture;  // the host's handling of a picture; set before pictures come
    std::atomic<int> sending{0};      // pictures sent to the UI thread
    std::atomic<int> handled{0};      // pictures it handled

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        HostUiThread* ui = s_current;
        switch (message) {
            case kPicture:
                if (ui) ++ui->handled;
                if (ui && ui->onPicture) ui->onPicture();
                return 0;
            case kRun:
                (*reinterpret_cast<std::function<void()>*>(lParam))();
                return 0;
            case kQuit:
                DestroyWindow(hwnd);
                PostQuitMessage(0);
                return 0;
            default:
                return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }
    void Run() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &HostUiThread::Proc;
        wc.lpszClassName = L"RecordPlayHostUi";
        RegisterClassExW(&wc);  // a second UI thread finds the class registered
        HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_window = window;
            m_started = true;
        }
        m_ready.notify_all();
        if (!window) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }

    static inline HostUiThread* s_current = nullptr;
    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_started = false;
    std::atomic<HWND> m_window{nullptr};
    std::thread m_thread;
};
void SendDrawToUi(VmsWindowHandle, void*, void*) {
    HostUiThread::Forward();
}
void SendFrameToUi(int, const char*, int, const void*, const int*, void*, int) {
    HostUiThread::Forward();
}

void KeepReplay(int, int, int, int, void*) {}
// An instant replay's notice of the kind asked for (1: a frame, 4: a saved clip), or a local
// playback's progress, goes to the UI thread.
std::atomic<int> g_replayKindToUi{1};
void SendReplayNoticeToUi(int kind, int, int, int, void*) {
    if (kind == g_replayKindToUi.load()) HostUiThread::Forward();
}
void SendProgressToUi(VmsWindowHandle, int, void*) {
    HostUiThread::Forward();
}

// The kinds of stream whose pictures a host sends to its UI thread, each with its play and its stop
// (and what the host does just before, if anything), on clip's files: window w for the windowed ones, stream
// for the windowless ones, live serving the live clip.
struct UiStreamKind {
    const char* what;
    std::function<int()> play, stop, before;
};
std::vector<UiStreamKind> UiStreamKinds(std::string (*clip)(const std::string&), VmsWindowHandle w,
                                        int& stream, ClipServer& live, bool withReleasedReplay) {
    const auto startLive = [clip, &live] {
        live.Stop();
        return live.Start(clip("h264.mp4"));
    };
    const auto playLive = [w, startLive, &live] {
        if (!startLive()) return -1;
        return VMS(ROZediv_SDK_PlayRealVideo)(w, live.Url().c_str(), &SendDrawToUi, nullptr);
    };
    std::vector<UiStreamKind> kinds = {
        {"a playback window",
         [clip, w] {
             return VMS(ROZediv_SDK_PlayRecord)(w, clip("mpeg4.mp4").c_str(), &SendDrawToUi, nullptr);
         },
         [w] { return VMS(ROZediv_SDK_PlayRecordCtrl)(w, 2, 0, 0); }, nullptr},
        {"a live window", playLive, [w] { return VMS(ROZediv_SDK_CloseRealVideo)(w); }, nullptr},
        {"a windowless recording stream",
         [clip, &stream] {
             return VMS(ROZediv_SDK_OpenRecordStream)(clip("mpeg4.mp4").c_str(), &stream, &SendFrameToUi,
                                                      nullptr);
         },
         [&stream] { return VMS(ROZediv_SDK_RecordStreamCtrl)(stream, 2, 0, 0); }, nullptr},
        {"a windowless live stream",
         [startLive, &live, &stream] {
             if (!startLive()) return -1;
             return VMS(ROZediv_SDK_OpenRealTimeStream)(live.Url().c_str(), &stream, &SendFrameToUi, nullptr);
         },
         [&stream] { return VMS(ROZediv_SDK_CloseRealTimeStream)(stream); }, nullptr},
    };
    if (withReleasedReplay)
        kinds.insert(kinds.begin() + 2, {"a live window whose instant replay was released",
                                         [w, playLive] {
                                             const int played = playLive();
                                             if (played != 0) return played;
                                             return VMS(ROZediv_SDK_InitInstantReplay)(w, 10, &KeepReplay,
                                                                                       nullptr);
                                         },
                                         [w] { return VMS(ROZediv_SDK_CloseRealVideo)(w); },
                                         [w] { return VMS(ROZediv_SDK_UnInitInstantReplay)(w); }});
    return kinds;
}

// A host's thread stops a stream whose pictures go to the host's UI thread with SendMessage, while
// that UI thread, before it handles the picture, ends the SDK: the end serves the picture sent to
// its thread, the stop ends, and so does the end; no picture comes after it.
TEST_F(RecordPlay, TheEndOnTheThreadThePicturesAreSentToBesideAStopReturns) {
    const VmsWindowHandle w = Window(30);
    int stream = 0;
    ClipServer live;
    const std::vector<UiStreamKind> cases = UiStreamKinds(&Clip, w, stream, live, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostUiThread ui;
        ASSERT_TRUE(ui.Ready());
        ASSERT_EQ(c.play(), 0);
        ASSERT_TRUE(WaitFor([&] { return ui.handled.load() >= 3; }, 10000)) << ui.handled.load();
        std::atomic<bool> stopNow{false}, ended{false};
        std::atomic<int> stopped{-1}, endRc{-1};
        std::atomic<long long> endMs{-1};
        std::function<void()> end = [&] {
            // A picture waits to be sent to this thread, which is busy here.
            const int sent = ui.sending.load();
            WaitFor([&] { return ui.sending.load() > sent; }, 10000);
            stopNow = true;
            // The stop waits for that picture by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto asked = Clock::now();
            endRc = VMS(ROZediv_SDK_UnInit)();
            endMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
            ended = true;
        };
        std::thread stopper([&] {
            while (!stopNow.load() && !ended.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = c.stop();
        });
        ui.Post(&end);
        // Neither the stop nor the end can be cut short from here: a deadlock ends the test program.
        if (!WaitFor([&] { return ended.load() && stopped.load() != -1; }, 60000)) {
            std::fprintf(stderr,
                         "%s: the end, the stop and the picture sent to the UI thread wait on each other\n",
                         c.what);
            std::_Exit(1);
        }
        stopper.join();
        EXPECT_EQ(endRc.load(), 0);
        EXPECT_LT(endMs.load(), 10000);
        EXPECT_EQ(stopped.load(), 0);
        const int handled = ui.handled.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(ui.handled.load(), handled) << "pictures after the end returned";
        ui.m_forward = false;
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    }
    live.Stop();
}

// As above for a download, whose end notice the host forwards to its UI thread: the UI thread ends the
// SDK while another thread stops the download, which waits for that notice. The stop makes its file.
std::atomic<int> g_noticeDownload{0};
void SendEndNoticeToUi(int stream, int, int, VmsWindowHandle, void*) {
    if (stream != 0 && stream == g_noticeDownload.load()) HostUiThread::Forward();
}

TEST_F(RecordPlay, TheEndOnTheThreadADownloadsEndNoticeIsSentToBesideItsStopReturns) {
    HostUiThread ui;
    ASSERT_TRUE(ui.Ready());
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&SendEndNoticeToUi, nullptr), 0);
    const std::string path = s_dir->File("downloads/ui-end.qrf");
    int handle = 0;
    std::atomic<bool> stopNow{false}, ended{false};
    std::atomic<int> stopped{-1}, endRc{-1};
    bool fileAtAnswer = false;
    std::function<void()> end = [&] {
        // The end notice waits to be sent to this thread, which is busy here.
        WaitFor([&] { return ui.sending.load() > 0; }, 30000);
        stopNow = true;
        // The stop waits for that notice by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        endRc = VMS(ROZediv_SDK_UnInit)();
        ended = true;
    };
    ui.Post(&end);
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(Clip("h264.mp4"), path, 16), nullptr, &handle), 0);
    g_noticeDownload = handle;
    std::thread stopper([&] {
        while (!stopNow.load() && !ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
        fileAtAnswer = std::filesystem::exists(path);
    });
    // Neither the stop nor the end can be cut short from here: a deadlock ends the test program.
    if (!WaitFor([&] { return ended.load() && stopped.load() != -1; }, 60000)) {
        std::fprintf(
            stderr, "the end, the download's stop and the notice sent to the UI thread wait on each other\n");
        std::_Exit(1);
    }
    stopper.join();
    g_noticeDownload = 0;
    ui.m_forward = false;
    EXPECT_EQ(endRc.load(), 0);
    EXPECT_GT(ui.sending.load(), 0) << "no end notice came";
    EXPECT_EQ(stopped.load(), 0);
    EXPECT_TRUE(fileAtAnswer);
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
}

// A download's end notice, on the stream's own thread, ends the SDK while another host thread's stop
// of that download waits for the notice: the end does not wait for that stop, which makes its file.
std::atomic<bool> g_noticeBegun{false}, g_stopAsked{false};
std::atomic<int> g_endFromNotice{-99};
void EndFromEndNotice(int stream, int, int, VmsWindowHandle, void*) {
    if (stream == 0 || g_noticeDownload.exchange(0) != stream) return;
    g_noticeBegun = true;
    WaitFor([] { return g_stopAsked.load(); }, 30000);
    // The stop waits for this notice by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_endFromNotice = VMS(ROZediv_SDK_UnInit)();
}

TEST_F(RecordPlay, AnEndFromADownloadsEndNoticeBesideAnotherThreadsStopReturns) {
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&EndFromEndNotice, nullptr), 0);
    const std::string path = s_dir->File("downloads/notice-end.qrf");
    int handle = 0;
    std::atomic<int> stopped{-1};
    bool fileAtAnswer = false;
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(Clip("h264.mp4"), path, 16), nullptr, &handle), 0);
    g_noticeDownload = handle;
    std::thread stopper([&] {
        WaitFor([] { return g_noticeBegun.load(); }, 30000);
        g_stopAsked = true;
        stopped = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
        fileAtAnswer = std::filesystem::exists(path);
    });
    if (!WaitFor([&] { return stopped.load() != -1 && g_endFromNotice.load() != -99; }, 40000)) {
        std::fprintf(stderr, "the end in a download's end notice and the stop that waits for it wait on each other\n");
        std::_Exit(1);
    }
    stopper.join();
    EXPECT_TRUE(g_noticeBegun.load());
    EXPECT_EQ(g_endFromNotice.load(), 0);
    EXPECT_EQ(stopped.load(), 0);
    EXPECT_TRUE(fileAtAnswer);
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
}

// A download's end notice is sent to the UI thread; another host thread stops the download meanwhile,
// and that stop waits for the notice. The UI thread's handling of it stops the download again: the second stop finds it being ended and
// answers at once, without waiting for the first (which waits for that handling to return).
TEST_F(RecordPlay, ASecondStopFromTheHandlerOfTheEndNoticeAnotherThreadsStopWaitsForAnswers) {
    HostUiThread ui;
    ASSERT_TRUE(ui.Ready());
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&SendEndNoticeToUi, nullptr), 0);
    const std::string path = s_dir->File("downloads/ui-second-stop.qrf");
    int handle = 0;
    std::atomic<bool> stopping{false}, done{false};
    std::atomic<int> first{-1}, second{-99};
    std::atomic<long long> secondMs{-1};
    ui.onPicture = [&] {
        if (done.load()) return;
        // The other thread's stop begins while this notice is being handled, and waits for it.
        WaitFor([&] { return stopping.load(); }, 30000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto asked = Clock::now();
        second = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
        secondMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
        done = true;
    };
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(Clip("h264.mp4"), path, 16), nullptr, &handle), 0);
    g_noticeDownload = handle;
    std::thread stopper([&] {
        WaitFor([&] { return ui.sending.load() > 0; }, 30000);
        stopping = true;
        first = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
    });
    if (!WaitFor([&] { return first.load() != -1; }, 40000)) {
        std::fprintf(stderr, "the download's stop and the second stop in its notice's handler wait on each other\n");
        std::_Exit(1);
    }
    stopper.join();
    g_noticeDownload = 0;
    ui.m_forward = false;
    EXPECT_EQ(first.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(done.load()) << "no end notice came during the stop";
    EXPECT_EQ(second.load(), VMS_BAD_ARGUMENT);  // the download is being ended
    EXPECT_LT(secondMs.load(), 1000) << "the second stop waited for the first";
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
}

// The host's UI thread, to which a stream's pictures are sent, ends the SDK or stops the stream itself
// while a picture waits to be sent to it, and no other stop is under way: the wait for the stream's
// last picture serves the one sent to that thread, and the end (or the stop) returns; no picture
// comes after it. A live window whose instant replay was released just before ends the same way, and
// so does a local file's playback whose progress notices are sent to that thread.
TEST_F(RecordPlay, TheEndOrAStopOnTheThreadThePicturesAreSentToReturns) {
    const VmsWindowHandle w = Window(31), local = Window(37);
    int stream = 0;
    ClipServer live;
    std::vector<UiStreamKind> cases = UiStreamKinds(&Clip, w, stream, live, true);
    // A local file's playback, whose progress notices go to the UI thread.
    const std::string avi = s_dir->File("ui-progress.avi");
    ASSERT_EQ(zvtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", Clip("mpeg4.mp4"), "-c", "copy",
                                  avi})
                  .exitCode,
              0);
    cases.push_back({"a local file's playback",
                     [local, avi] {
                         const int rc = VMS(ROZediv_SDK_SetPlayLoacalProgress)(&SendProgressToUi, nullptr);
                         return rc != 0 ? rc : VMS(ROZediv_SDK_PlayLocalRecord)(local, avi.c_str(), nullptr);
                     },
                     [local] { return VMS(ROZediv_SDK_PlayLocalRecordCtrl)(local, 2, 0, 0); }, nullptr});
    for (const auto& c : cases) {
        for (const bool byEnd : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (byEnd ? ", the end" : ", the stop"));
            HostUiThread ui;
            ASSERT_TRUE(ui.Ready());
            ASSERT_EQ(c.play(), 0);
            ASSERT_TRUE(WaitFor([&] { return ui.handled.load() >= 3; }, 10000)) << ui.handled.load();
            std::atomic<bool> done{false};
            std::atomic<int> before{-1}, rc{-1};
            std::function<void()> run = [&] {
                if (c.before) before = c.before();
                // A picture waits to be sent to this thread, which is busy here.
                const int sent = ui.sending.load();
                WaitFor([&] { return ui.sending.load() > sent; }, 10000);
                rc = byEnd ? VMS(ROZediv_SDK_UnInit)() : c.stop();
                done = true;
            };
            ui.Post(&run);
            // The call cannot be cut short from here: one that waits for its own thread ends the program.
            if (!WaitFor([&] { return done.load(); }, 20000)) {
                std::fprintf(stderr,
                             "%s: the %s on the UI thread waits for the picture sent to that thread\n",
                             c.what, byEnd ? "end" : "stop");
                std::_Exit(1);
            }
            if (c.before) {
                EXPECT_EQ(before.load(), 0);
            }
            EXPECT_EQ(rc.load(), 0);
            const int handled = ui.handled.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(ui.handled.load(), handled) << "pictures after the call returned";
            ui.m_forward = false;
            if (byEnd) {
                ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
            }
        }
    }
    VMS(ROZediv_SDK_SetPlayLoacalProgress)(nullptr, nullptr);
    live.Stop();
}

// The host's picture handler stops its stream while UnInit, or the host's own stop, on the UI thread
// the pictures are sent to, serves that picture: the handler's stop answers at once (as one of a
// stream the end is closing, or as a second stop beside the one under way), and neither the end nor
// the stop waits for its own close.
TEST_F(RecordPlay, AStopFromAPictureTheEndOrAStopServesDoesNotHoldIt) {
    const VmsWindowHandle w = Window(32);
    int stream = 0;
    ClipServer live;
    const std::vector<UiStreamKind> cases = UiStreamKinds(&Clip, w, stream, live, false);
    for (const auto& c : cases) {
        for (const bool byEnd : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (byEnd ? ", the end" : ", the stop"));
            HostUiThread ui;
            ASSERT_TRUE(ui.Ready());
            std::atomic<bool> inEnd{false}, done{false};
            std::atomic<int> stops{0}, stopped{-1}, endRc{-1};
            std::atomic<long long> endMs{-1};
            ui.onPicture = [&] {
                if (!inEnd.load() || stops.exchange(1) != 0) return;
                stopped = c.stop();
            };
            ASSERT_EQ(c.play(), 0);
            ASSERT_TRUE(WaitFor([&] { return ui.handled.load() >= 3; }, 10000)) << ui.handled.load();
            std::function<void()> end = [&] {
                const int sent = ui.sending.load();
                WaitFor([&] { return ui.sending.load() > sent; }, 10000);
                inEnd = true;
                const auto asked = Clock::now();
                endRc = byEnd ? VMS(ROZediv_SDK_UnInit)() : c.stop();
                endMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
                inEnd = false;
                done = true;
            };
            ui.Post(&end);
            if (!WaitFor([&] { return done.load(); }, 30000)) {
                std::fprintf(stderr,
                             "%s: the %s on the UI thread waits for the picture sent to that thread\n",
                             c.what, byEnd ? "end" : "stop");
                std::_Exit(1);
            }
            EXPECT_EQ(endRc.load(), 0);
            EXPECT_EQ(stops.load(), 1) << "no picture was served inside the call";
            if (byEnd) {
                EXPECT_EQ(stopped.load(), 0);
            } else {
                EXPECT_TRUE(stopped.load() == 0 || stopped.load() == VMS_TASK_BUSY) << stopped.load();
            }
            EXPECT_LT(endMs.load(), 1500) << "the call waited for the stop that waited for it";
            ui.m_forward = false;
            if (byEnd) {
                ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
            }
        }
    }
    live.Stop();
}

// The host's window procedure that handles a picture the stream's callback sent to it stops that
// very stream, or ends the SDK: the stream's delivery waits for that procedure, so the call does not
// wait for the delivery; it answers, the delivery ends once the procedure returns, and no picture
// comes after that. A live window whose instant replay the procedure released just before ends the
// same way. So does the procedure's stop while another thread of the host is stopping the stream:
// that stop returns once the procedure has.
TEST_F(RecordPlay, AStopOrTheEndFromTheHandlerOfTheStreamsOwnPictureAnswers) {
    const VmsWindowHandle w = Window(33);
    int stream = 0;
    ClipServer live;
    const std::vector<UiStreamKind> cases = UiStreamKinds(&Clip, w, stream, live, true);
    enum class Call { Stop, End, StopBesideAnotherThreadsStop };
    for (const auto& c : cases) {
        for (const Call call : {Call::Stop, Call::End, Call::StopBesideAnotherThreadsStop}) {
            const bool byEnd = call == Call::End;
            const bool beside = call == Call::StopBesideAnotherThreadsStop;
            SCOPED_TRACE(std::string(c.what) + (byEnd ? ", the end" : beside ? ", a stop beside another" : ", the stop"));
            HostUiThread ui;
            ASSERT_TRUE(ui.Ready());
            std::atomic<bool> armed{false}, done{false}, otherDone{false};
            std::atomic<int> rc{-1}, otherRc{-1}, handledAtAnswer{-1};
            std::atomic<long long> callMs{-1};
            std::thread other;
            ui.onPicture = [&] {
                if (!armed.exchange(false)) return;
                const int before = c.before ? c.before() : 0;
                if (beside && before == 0) {
                    // Another thread's stop takes the stream first and waits for this picture's delivery.
                    other = std::thread([&] {
                        otherRc = c.stop();
                        otherDone = true;
                    });
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
                const auto asked = std::chrono::steady_clock::now();
                rc = before != 0 ? before : byEnd ? VMS(ROZediv_SDK_UnInit)() : c.stop();
                callMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
                             .count();
                handledAtAnswer = ui.handled.load();
                done = true;
            };
            ASSERT_EQ(c.play(), 0);
            ASSERT_TRUE(WaitFor([&] { return ui.handled.load() >= 3; }, 10000)) << ui.handled.load();
            armed = true;
            // The call cannot be cut short from here: one that waits for its own thread ends the program.
            if (!WaitFor([&] { return done.load() && (!beside || otherDone.load()); }, 20000)) {
                std::fprintf(stderr,
                             "%s: the %s in the handler of the stream's picture waits for its delivery\n",
                             c.what, byEnd ? "end" : beside ? "stop beside another thread's" : "stop");
                std::_Exit(1);
            }
            if (other.joinable()) other.join();
            // Beside another thread's stop, the stream ends once both stops have answered.
            if (beside) handledAtAnswer = ui.handled.load();
            if (beside) {
                // One of the two stops ends the stream; the other answers that one is under way.
                EXPECT_TRUE(rc.load() == 0 || rc.load() == VMS_TASK_BUSY) << rc.load();
                EXPECT_TRUE(otherRc.load() == 0 || otherRc.load() == VMS_TASK_BUSY) << otherRc.load();
                EXPECT_TRUE(rc.load() == 0 || otherRc.load() == 0);
            } else {
                EXPECT_EQ(rc.load(), 0);
            }
            // Nothing it waits for is held up by more than the picture's handler itself.
            EXPECT_LT(callMs.load(), 2000) << "the call waited for the delivery it was called from";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(ui.handled.load(), handledAtAnswer.load()) << "pictures after the call answered";
            ui.m_forward = false;
            if (byEnd) {
                ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
            }
        }
    }
    live.Stop();
}

// As above for a download, whose end notice the host forwards to its UI thread: that thread ends the
// SDK or stops the download while the notice waits to be sent to it. The stop makes its file.
TEST_F(RecordPlay, TheEndOrAStopOnTheThreadADownloadsEndNoticeIsSentToReturns) {
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&SendEndNoticeToUi, nullptr), 0);
    enum class Call { End, Stop, StopStoppedAgainFromTheNotice };
    for (const Call call : {Call::End, Call::Stop, Call::StopStoppedAgainFromTheNotice}) {
        const bool byEnd = call == Call::End;
        SCOPED_TRACE(byEnd ? "the end" : call == Call::Stop ? "the stop" : "the stop, stopped again");
        HostUiThread ui;
        ASSERT_TRUE(ui.Ready());
        const std::string path =
            s_dir->File(byEnd ? "downloads/ui-own-end.qrf" : "downloads/ui-own-stop.qrf");
        int handle = 0;
        std::atomic<bool> done{false}, inCall{false};
        std::atomic<int> rc{-1}, again{-99};
        std::atomic<long long> againMs{-1};
        bool fileAtAnswer = false;
        // The host's handling of the end notice stops the download again, inside its own stop: that
        // second stop answers at once (the first one on this thread ends the download).
        if (call == Call::StopStoppedAgainFromTheNotice) {
            ui.onPicture = [&] {
                if (!inCall.load() || again.load() != -99) return;
                const auto start = std::chrono::steady_clock::now();
                again = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
                againMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
            };
        }
        std::function<void()> run = [&] {
            // The end notice waits to be sent to this thread, which is busy here.
            WaitFor([&] { return ui.sending.load() > 0; }, 30000);
            inCall = true;
            rc = byEnd ? VMS(ROZediv_SDK_UnInit)()
                       : VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
            inCall = false;
            fileAtAnswer = std::filesystem::exists(path);
            done = true;
        };
        ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(Clip("h264.mp4"), path, 16), nullptr, &handle), 0);
        g_noticeDownload = handle;
        ui.Post(&run);
        // The call cannot be cut short from here: one that waits for its own thread ends the program.
        if (!WaitFor([&] { return done.load(); }, 40000)) {
            std::fprintf(stderr, "the %s on the UI thread waits for the end notice sent to that thread\n",
                         byEnd ? "end" : "stop");
            std::_Exit(1);
        }
        g_noticeDownload = 0;
        ui.m_forward = false;
        EXPECT_EQ(rc.load(), 0);
        EXPECT_GT(ui.sending.load(), 0) << "no end notice came";
        if (!byEnd) {
            EXPECT_TRUE(fileAtAnswer);
        }
        if (call == Call::StopStoppedAgainFromTheNotice) {
            EXPECT_EQ(again.load(), VMS_BAD_ARGUMENT);  // the download is being ended
            EXPECT_LT(againMs.load(), 1000);
        }
        if (byEnd) {
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
            ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&SendEndNoticeToUi, nullptr), 0);
        }
    }
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
}

// A host whose handling of a download's end notice takes a while (it is not sent to the UI thread).
// The UI thread stops the download, or ends the SDK, once that notice has begun; meanwhile another
// host thread sends the UI thread a message whose handling ends the SDK, or stops the download, in
// turn. The call on the UI thread serves that message while it waits for the notice, and both return.
// An end inside the stop returns with nothing of the SDK left running, and the stop, asked first,
// makes its file; a stop inside the end answers at once that the SDK is not running, and the end
// makes no file.
std::atomic<bool> g_slowNoticeBegun{false};
void SlowEndNotice(int stream, int, int, VmsWindowHandle, void*) {
    if (stream == 0 || stream != g_noticeDownload.load()) return;
    g_slowNoticeBegun = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

TEST_F(RecordPlay, AnEndInsideTheUiThreadsStopOfADownloadOrAStopInsideItsEndReturns) {
    const std::string clip = Clip("h264.mp4");
    for (const bool outerStop : {true, false}) {
        SCOPED_TRACE(outerStop ? "the end inside the stop" : "the stop inside the end");
        const std::string path = s_dir->File("downloads/nested.qrf");
        std::filesystem::remove(path);
        HostUiThread ui;
        ASSERT_TRUE(ui.Ready());
        // The process's threads without the SDK's, this test's sender thread counted.
        ASSERT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
        const int threadsWithoutSdk = zvtest::ThreadCount() + 1;
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        g_slowNoticeBegun = false;
        ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&SlowEndNotice, nullptr), 0);
        int handle = 0;
        std::atomic<bool> inCall{false}, done{false};
        std::atomic<int> rc{-1}, innerRc{-99}, innerCalls{0}, threadsAfterEnd{-1};
        std::atomic<long long> innerMs{-1};
        bool fileAtAnswer = false;
        ui.onPicture = [&] {
            if (!inCall.load() || innerCalls.exchange(1) != 0) return;
            const auto asked = Clock::now();
            innerRc = outerStop ? VMS(ROZediv_SDK_UnInit)()
                                : VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
            innerMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
            if (outerStop) {
                // The stop is still under way further out on this thread; a thread just joined may
                // stay listed for a moment.
                WaitFor([&] { return zvtest::ThreadCount() <= threadsWithoutSdk; }, 2000);
                threadsAfterEnd = zvtest::ThreadCount();
            }
        };
        std::function<void()> run = [&] {
            WaitFor([&] { return g_slowNoticeBegun.load(); }, 30000);
            inCall = true;
            rc = outerStop ? VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08")
                           : VMS(ROZediv_SDK_UnInit)();
            inCall = false;
            fileAtAnswer = std::filesystem::exists(path);
            done = true;
        };
        ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(clip, path, 16), nullptr, &handle), 0);
        g_noticeDownload = handle;
        ui.Post(&run);
        // The other host thread: its message waits until the UI thread serves it.
        std::thread sender([&] {
            if (WaitFor([&] { return inCall.load() || done.load(); }, 40000)) HostUiThread::Forward();
        });
        // The call cannot be cut short from here: one that waits for itself ends the program.
        if (!WaitFor([&] { return done.load(); }, 40000)) {
            std::fprintf(stderr, "the %s on the UI thread waits for the %s it serves\n",
                         outerStop ? "stop of a download" : "end", outerStop ? "end" : "download's stop");
            std::_Exit(1);
        }
        sender.join();
        g_noticeDownload = 0;
        ui.m_forward = false;
        ASSERT_EQ(innerCalls.load(), 1) << "the message was not served inside the call";
        if (outerStop) {
            EXPECT_EQ(innerRc.load(), 0);
            EXPECT_LT(innerMs.load(), 3000);
            EXPECT_EQ(threadsAfterEnd.load(), threadsWithoutSdk) << "the SDK ran on after its end returned";
            EXPECT_EQ(rc.load(), 0);
            EXPECT_TRUE(fileAtAnswer);
            const std::string video = s_dir->File("nested.h264");
            const auto parse = zvtest::RunProcess(
                {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", path,
                 video});
            ASSERT_EQ(parse.exitCode, 0) << parse.err;
            EXPECT_EQ(FrameHashes({"-f", "h264", "-i", video}), FrameHashes({"-i", clip}));
        } else {
            EXPECT_EQ(innerRc.load(), VMS_NOT_INITIALISED);
            EXPECT_LT(innerMs.load(), 1000);
            EXPECT_EQ(rc.load(), 0);
            EXPECT_FALSE(fileAtAnswer);
        }
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    }
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
}

// The host's window procedure that handles a picture the instant replay's own play thread, or the
// local file player's, sent to it through their callbacks (or the replay's saved-clip notice, sent
// from its save thread) stops that replay or player, releases the replay, closes its live window or
// ends the SDK: the call answers without waiting for the thread that waits for the procedure, and
// nothing comes after it.
TEST_F(RecordPlay, AStopOrTheEndFromTheHandlerOfAReplaysOrLocalPlayersOwnPictureAnswers) {
    const VmsWindowHandle w = Window(34), target = Window(35), local = Window(36);
    ClipServer live;
    const std::string avi = s_dir->File("ui-local.avi");
    ASSERT_EQ(zvtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", Clip("mpeg4.mp4"), "-c", "copy",
                                  avi})
                  .exitCode,
              0);
    // The live window buffers, and its replay plays into target with a frame notice for each frame.
    const auto playReplay = [&] {
        live.Stop();
        if (!live.Start(Clip("h264.mp4"))) return -1;
        int rc = VMS(ROZediv_SDK_PlayRealVideo)(w, live.Url().c_str(), nullptr, nullptr);
        if (rc == 0) rc = VMS(ROZediv_SDK_InitInstantReplay)(w, 10, &SendReplayNoticeToUi, nullptr);
        if (rc != 0) return rc;
        // 1 until a second is buffered.
        rc = 1;
        for (int i = 0; i < 200 && rc == 1; ++i) {
            rc = VMS(ROZediv_SDK_InstantReplayOperator)(w, 0, 0, 0, "", target);
            if (rc == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return rc;
    };
    // The replay plays and is saved; only the saved clip's notice goes to the UI thread.
    const auto saveReplay = [&] {
        g_replayKindToUi = 0;
        const int rc = playReplay();
        g_replayKindToUi = 4;
        return rc != 0 ? rc
                       : VMS(ROZediv_SDK_InstantReplayOperator)(w, 3, 0, 0, s_dir->File("ui-replay.qrf").c_str(),
                                                                nullptr);
    };
    const auto playLocal = [&] {
        const int rc = VMS(ROZediv_SDK_SetPlayLoacalProgress)(&SendProgressToUi, nullptr);
        return rc != 0 ? rc : VMS(ROZediv_SDK_PlayLocalRecord)(local, avi.c_str(), nullptr);
    };
    const auto end = [] { return VMS(ROZediv_SDK_UnInit)(); };
    const auto closeLive = [w] { VMS(ROZediv_SDK_CloseRealVideo)(w); };
    const auto stopLocal = [local] { VMS(ROZediv_SDK_PlayLocalRecordCtrl)(local, 2, 0, 0); };
    struct Case {
        const char* what;
        std::function<int()> play, call;
        std::function<void()> after;  // from the test's thread once the call answered
        bool ends;
        int before = 3;  // pictures handled before the next one's handler makes the call
        // Asked next in the same handler, with its answer: a play cannot start while the thread
        // that waits for the handler has not ended.
        std::function<int()> again = nullptr;
        int againRc = 0;
    };
    const std::vector<Case> cases = {
        {"the replay's stop", playReplay,
         [w] { return VMS(ROZediv_SDK_InstantReplayOperator)(w, 1, 2, 0, nullptr, nullptr); }, closeLive, false},
        {"the replay's release", playReplay, [w] { return VMS(ROZediv_SDK_UnInitInstantReplay)(w); }, closeLive,
         false},
        {"the close of the replay's live window", playReplay, [w] { return VMS(ROZediv_SDK_CloseRealVideo)(w); },
         closeLive, false},
        {"the end beside a replay", playReplay, end, closeLive, true},
        {"the replay's release from its saved clip's notice", saveReplay,
         [w] { return VMS(ROZediv_SDK_UnInitInstantReplay)(w); }, closeLive, false, 0},
        {"the local player's stop", playLocal,
         [local] { return VMS(ROZediv_SDK_PlayLocalRecordCtrl)(local, 2, 0, 0); }, stopLocal, false, 3,
         [&] { return VMS(ROZediv_SDK_PlayLocalRecord)(local, avi.c_str(), nullptr); }, VMS_TASK_BUSY},
        {"the end beside the local player", playLocal, end, stopLocal, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostUiThread ui;
        ASSERT_TRUE(ui.Ready());
        std::atomic<bool> armed{false}, done{false};
        std::atomic<int> rc{-1}, againRc{-1}, handledAtAnswer{-1};
        std::atomic<long long> callMs{-1};
        ui.onPicture = [&] {
            if (!armed.exchange(false)) return;
            const auto asked = std::chrono::steady_clock::now();
            rc = c.call();
            callMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
            handledAtAnswer = ui.handled.load();
            if (c.again) againRc = c.again();
            done = true;
        };
        g_replayKindToUi = 1;
        armed = c.before == 0;
        ASSERT_EQ(c.play(), 0);
        ASSERT_TRUE(WaitFor([&] { return ui.handled.load() >= c.before; }, 10000)) << ui.handled.load();
        if (c.before > 0) armed = true;
        // The call cannot be cut short from here: one that waits for its own thread ends the program.
        if (!WaitFor([&] { return done.load(); }, 20000)) {
            std::fprintf(stderr, "%s in the handler of what its thread sent waits for that thread\n", c.what);
            std::_Exit(1);
        }
        EXPECT_EQ(rc.load(), 0);
        EXPECT_LT(callMs.load(), 2000) << "the call waited for the thread it was called from";
        if (c.again) {
            EXPECT_EQ(againRc.load(), c.againRc);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(ui.handled.load(), handledAtAnswer.load()) << "pictures after the call answered";
        ui.m_forward = false;
        if (c.ends) {
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        }
        c.after();
    }
    VMS(ROZediv_SDK_SetPlayLoacalProgress)(nullptr, nullptr);
    g_replayKindToUi = 1;
    live.Stop();
}

// The host's window procedure that handles a download's end notice, which the notice's callback sent
// to it, stops that download or ends the SDK: the call answers without waiting for the notice's
// thread, and the stop makes its file.
TEST_F(RecordPlay, AStopOrTheEndFromTheHandlerOfADownloadsEndNoticeAnswers) {
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&SendEndNoticeToUi, nullptr), 0);
    for (const bool byEnd : {false, true}) {
        SCOPED_TRACE(byEnd ? "the end" : "the stop");
        HostUiThread ui;
        ASSERT_TRUE(ui.Ready());
        const std::string path = s_dir->File(byEnd ? "downloads/ui-notice-end.qrf" : "downloads/ui-notice-stop.qrf");
        int handle = 0;
        std::atomic<bool> done{false};
        std::atomic<int> rc{-1};
        std::atomic<long long> callMs{-1};
        bool fileAtAnswer = false;
        ui.onPicture = [&] {
            if (done.load()) return;
            const auto asked = std::chrono::steady_clock::now();
            rc = byEnd ? VMS(ROZediv_SDK_UnInit)() : VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
            callMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
            fileAtAnswer = std::filesystem::exists(path);
            done = true;
        };
        ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(Clip("h264.mp4"), path, 16), nullptr, &handle), 0);
        g_noticeDownload = handle;
        // The call cannot be cut short from here: one that waits for its own thread ends the program.
        if (!WaitFor([&] { return done.load(); }, 40000)) {
            std::fprintf(stderr, "the %s in the handler of the download's end notice waits for the notice\n",
                         byEnd ? "end" : "stop");
            std::_Exit(1);
        }
        g_noticeDownload = 0;
        ui.m_forward = false;
        EXPECT_EQ(rc.load(), 0);
        EXPECT_LT(callMs.load(), 2000) << "the call waited for the notice it was called from";
        if (!byEnd) {
            EXPECT_TRUE(fileAtAnswer);
        }
        if (byEnd) {
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
            ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&SendEndNoticeToUi, nullptr), 0);
        }
    }
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
}

// A stop racing UnInit: one of them ends the download, neither touches a writer the other ended. The
// stop answers 0 with the file made, or that the SDK is not running (the end dropped the download).
TEST_F(RecordPlay, AStopRacingUnInitEndsTheDownloadOnce) {
    const std::string path = s_dir->File("downloads/uninit.qrf");
    for (int round = 0; round < 12; ++round) {
        if (round > 0) {
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        }
        const int handle = StartRunningDownload(Download(Clip("h264.mp4"), path, 1));
        ASSERT_NE(handle, 0) << round;
        std::atomic<int> ready{0};
        int stopped = -1, closed = -1;
        auto go = [&] {
            ++ready;
            while (ready.load() < 2) {
            }
        };
        bool fileAtAnswer = false;
        std::filesystem::remove(path);
        std::thread a([&] {
            go();
            stopped = VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
            fileAtAnswer = std::filesystem::exists(path);
        });
        std::thread b([&] {
            go();
            closed = VMS(ROZediv_SDK_UnInit)();
        });
        a.join();
        b.join();
        EXPECT_EQ(closed, 0) << round;
        EXPECT_TRUE(stopped == 0 || stopped == VMS_NOT_INITIALISED) << round << ": " << stopped;
        if (stopped == 0) EXPECT_TRUE(fileAtAnswer) << round;
    }
}

// A recording of sound alone holds no picture: once its stream has ended the time stamp says so,
// and so does the stop, and the earlier file stays. No write failed.
TEST_F(RecordPlay, ADownloadWithoutAPictureEndsIncomplete) {
    const std::string clip = s_dir->File("audio.avi");
    ASSERT_EQ(zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=duration=2", "-c:a", "pcm_mulaw", "-ar", "8000", clip})
                  .exitCode,
              0);
    const std::string path = s_dir->File("downloads/sound.qrf");
    std::filesystem::create_directories(s_dir->File("downloads"));
    zvtest::WriteFile(path, "an earlier recording");
    int handle = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownload)(Download(clip, path, 16), nullptr, &handle), 0);
    int stamp = 0;
    EXPECT_EQ(WaitForDownloadEnd(handle, &stamp), VMS_RECORD_INCOMPLETE) << stamp;
    EXPECT_EQ(VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08"), VMS_RECORD_INCOMPLETE);
    EXPECT_EQ(zvtest::ReadFile(path), "an earlier recording");
}

}  // namespace
