// The VOD side on files: stream information, pacing and the play-control commands.
#include "MediaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <thread>

using namespace sstest;

namespace {

bool IsVideo(const Delivered& d) {
    return d.info.iKind == SS_PACKET_KEY_VIDEO || d.info.iKind == SS_PACKET_VIDEO;
}

std::vector<Delivered> Video(const std::vector<Delivered>& all) {
    std::vector<Delivered> v;
    for (auto& d : all)
        if (IsVideo(d)) v.push_back(d);
    return v;
}

// Rounds to the nearest millisecond: 0.0416 s gives 42, where a plain cast would give 41.
int Ms(double seconds) {
    return static_cast<int>(std::lround(seconds * 1000));
}

// Gives each test its own 3 s clip, ffprobe's packet list of it as the reference, and the times of
// its key frames. The clip has 75 pictures with key frames at most 12 apart, so at least 7 are
// expected and the check for 5 leaves some margin.
class VodStream : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg missing";
        ASSERT_EQ(VODSInit(), SS_OK);
        // This registration names no stream, so the end of a stream is reported to rec even when a
        // test collects that stream's packets in a Recorder of its own.
        ASSERT_EQ(VODSSetExceptionCallback(&Recorder::OnException, &rec), SS_OK);
        clip = MakeH264Clip(dir, 3);
        probe = ProbePackets(clip);
        for (auto& p : probe)
            if (p.kind == SS_PACKET_KEY_VIDEO) keyTimes.push_back(p.pts);
        ASSERT_GE(keyTimes.size(), 5u);
    }
    void TearDown() override { VODSUninit(); }

    // The address of r becomes the callback's user, so r has to live until the stream is closed or
    // the library is shut down. A failed open is recorded as a failure and the returned number is
    // whatever the open left, starting from 0.
    int Open(Recorder& r, int mode = VODS_MODE_PLAYBACK, VODS_STREAM_INFO* info = nullptr) {
        int stream = 0;
        EXPECT_EQ(VODSOpen(clip.c_str(), mode, &stream, &Recorder::OnPacket, &r, info), SS_OK);
        return stream;
    }
    static int Ctrl(int stream, int command, int p1 = 0, int p2 = 0) {
        VODS_PLAY_CTRL c{command, p1, p2};
        return VODSPlayCtrl(stream, &c);
    }

    zvtest::TempDir dir;
    Recorder rec;
    std::string clip;
    std::vector<ProbePacket> probe;
    std::vector<double> keyTimes;
};

TEST_F(VodStream, OpensPausedWithStreamInfoAndDownloadDeliversEveryPacketThenEnds) {
    VODS_STREAM_INFO info;
    // The structure is filled with a non-zero pattern first, so a field that the open leaves
    // untouched cannot pass for one of the values expected below.
    std::memset(&info, 0x7f, sizeof info);
    const int stream = Open(rec, VODS_MODE_DOWNLOAD, &info);
    ASSERT_GT(stream, 0);
    ASSERT_EQ(info.iCount, 2);
    EXPECT_EQ(info.entries[0].iKind, 1);
    EXPECT_EQ(info.entries[0].iCodec, 17);
    EXPECT_EQ(info.entries[0].iValue1, 320);
    EXPECT_EQ(info.entries[0].iValue2, 240);
    EXPECT_EQ(info.entries[0].iValue3, 25);
    EXPECT_EQ(info.entries[1].iKind, 2);
    EXPECT_EQ(info.entries[1].iCodec, 779);
    EXPECT_EQ(info.entries[1].iValue1, 44100);  // lavfi's sine default rate
    EXPECT_EQ(info.entries[1].iValue3, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.PacketCount(), 0u) << "nothing before the play command";

    // A download runs at 16 times the pace: 3 s of recording in well under 3 s.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_PLAY), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.Exceptions().empty(); }));
    // At 16 times the pace 3 s take about 190 ms. The 2 s limit leaves room for a slow machine,
    // yet delivery at the normal pace would break it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    auto all = rec.Packets();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].info.iKind, SS_PACKET_HEADER);
    auto media = Media(all);
    ASSERT_EQ(media.size(), probe.size());
    for (size_t i = 0; i < media.size(); ++i) {
        EXPECT_EQ(media[i].info.iKind, probe[i].kind) << i;
        // Packets that ffprobe places before zero, as encoder delay can do to the first AAC
        // packet, are compared by kind alone.
        if (probe[i].pts >= 0) {
            EXPECT_NEAR(media[i].info.iMediaTimeMs, Ms(probe[i].pts), 1) << i;
        }
    }
    // A second end notice would arrive during this pause and make the exact comparison of the list
    // fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.Exceptions(),
              (std::vector<std::pair<int, int>>{{VODS_EXCEPTION_STREAM_END, SS_EXCEPTION_END_OF_DATA}}));
    EXPECT_EQ(rec.ExceptionStreams(), std::vector<int>{stream});
    EXPECT_EQ(VODSClose(stream), SS_OK);
    EXPECT_EQ(VODSClose(stream), SS_ERR_HANDLE);
}

TEST_F(VodStream, SeekLandsOnTheLastKeyFrameAtOrBeforeTheTime) {
    for (int seconds : {0, 1, 2, 3}) {
        SCOPED_TRACE(seconds);
        Recorder r;
        const int stream = Open(r);
        ASSERT_EQ(Ctrl(stream, VODS_CTRL_SEEK, 1, seconds), SS_OK);
        // A step delivers one picture without starting playback, so the first video packet shows
        // where the seek landed.
        ASSERT_EQ(Ctrl(stream, VODS_CTRL_STEP), SS_OK);
        ASSERT_TRUE(r.WaitFor([&] { return r.VideoCount() >= 1; }));
        const auto first = Video(r.Packets()).front();
        double expected = keyTimes.front();
        // The times ascend, so the last one that passes is the nearest at or before the target.
        // With key frames 0.48 s apart (12 pictures at 25 fps), 1 s expects 0.96 and 3 s expects
        // 2.88. The small tolerance absorbs rounding in the parsed times.
        for (double k : keyTimes)
            if (k <= seconds + 1e-6) expected = k;
        EXPECT_EQ(first.info.iKind, SS_PACKET_KEY_VIDEO);
        EXPECT_NEAR(first.info.iMediaTimeMs, Ms(expected), 1);
        EXPECT_EQ(VODSClose(stream), SS_OK);
    }
}

TEST_F(VodStream, PauseStopsDeliveryAndPlayResumesIt) {
    const int stream = Open(rec);
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_PLAY), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.VideoCount() >= 5; }));
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_PAUSE), SS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a callback in flight may finish
    const size_t paused = rec.PacketCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(rec.PacketCount(), paused);
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_PLAY), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.PacketCount() > paused + 5; }));
    // Resuming continues where it stopped: nothing is lost or repeated.
    auto media = Media(rec.Packets());
    // The sequence numbers count from 0 without the header, so a gap or a repeat at the pause
    // would show here.
    for (size_t i = 0; i < media.size(); ++i) EXPECT_EQ(media[i].info.iSequence, static_cast<int>(i));
    EXPECT_EQ(media.size() <= probe.size(), true);
    // Playback may still be running, so what has come so far is compared with the beginning of
    // ffprobe's list.
    for (size_t i = 0; i < media.size(); ++i) EXPECT_EQ(media[i].info.iKind, probe[i].kind) << i;
}

TEST_F(VodStream, FastAndSlowChangeThePace) {
    // Wall time to play the first 600 ms of the recording at each pace.
    auto measure = [&](int command, int multiple) {
        Recorder r;
        const int stream = Open(r);
        // A command of 0 stands for the normal pace: no pace command is sent before the play
        // command.
        if (command) {
            EXPECT_EQ(Ctrl(stream, command, multiple), SS_OK);
        }
        EXPECT_EQ(Ctrl(stream, VODS_CTRL_PLAY), SS_OK);
        auto reached = [&] {
            auto v = Video(r.Packets());
            return !v.empty() && v.back().info.iMediaTimeMs >= 600;
        };
        EXPECT_TRUE(r.WaitFor(reached));
        auto v = Video(r.Packets());
        VODSClose(stream);
        // The list only grows, so once reached has held, a picture at 600 ms or later is there to
        // be found. The result is the difference of two arrival times, which keeps the time spent
        // opening the stream out of the measurement.
        auto it =
            std::find_if(v.begin(), v.end(), [](const Delivered& d) { return d.info.iMediaTimeMs >= 600; });
        return std::chrono::duration<double>(it->at - v.front().at).count();
    };
    const double normal = measure(0, 0);
    const double fast = measure(VODS_CTRL_FAST, 4);
    const double slow = measure(VODS_CTRL_SLOW, 2);
    // The bounds are loose and mostly relative, to bear timer jitter. If the normal pace takes 0.6
    // s, the fast run must stay below 0.36 s and the slow one above 0.84 s; ideal runs would take
    // 0.15 s and 1.2 s.
    EXPECT_GT(normal, 0.4);
    EXPECT_LT(fast, normal * 0.6);
    EXPECT_GT(slow, normal * 1.4);
    EXPECT_EQ(Ctrl(12345, VODS_CTRL_FAST, 2), SS_ERR_HANDLE);
}

TEST_F(VodStream, StepsForwardAndBackOneFrameInDecodingOrder) {
    const int stream = Open(rec);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Ctrl(stream, VODS_CTRL_STEP), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.VideoCount() >= 3; }));
    // The pause gives a stream that wrongly kept running time to deliver a fourth picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto v = Video(rec.Packets());
    ASSERT_EQ(v.size(), 3u) << "each step gives one picture, then it rests";
    // The times stay in ffprobe's demuxing order and must not be sorted: with B-frames the
    // presentation times do not ascend in decoding order.
    std::vector<int> decodeOrder;
    for (auto& p : probe)
        if (p.kind != SS_PACKET_AUDIO) decodeOrder.push_back(Ms(p.pts));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i].info.iMediaTimeMs, decodeOrder[i], 1);

    // Back one: from the key frame up to the second picture, so that a decoder can rebuild it.
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_STEP_BACK), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.VideoCount() >= 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    v = Video(rec.Packets());
    // The three earlier pictures are followed by two more: the key frame at index 3 and the second
    // picture at index 4.
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[3].info.iKind, SS_PACKET_KEY_VIDEO);
    EXPECT_NEAR(v[4].info.iMediaTimeMs, decodeOrder[1], 1);
    // Forward again gives the third picture once more.
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_STEP), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.VideoCount() >= 6; }));
    EXPECT_NEAR(Video(rec.Packets())[5].info.iMediaTimeMs, decodeOrder[2], 1);
}

TEST_F(VodStream, SlicePicturesAreKeyFramesAtTheIntervalThenTheEndIsRaised) {
    const int stream = Open(rec);
    // The slice starts from this position. Two pictures 1 s apart then have the targets 1 s and 2
    // s, which with key frames 0.48 s apart fall on 0.96 and 1.92.
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_SEEK, 1, 1), SS_OK);
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_SLICE, 2, 1), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.VideoCount() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto all = rec.Packets();
    EXPECT_EQ(all.front().info.iKind, SS_PACKET_HEADER);
    auto v = Video(all);
    ASSERT_EQ(v.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        double expected = 0;
        for (double k : keyTimes)
            if (k <= 1 + i + 1e-6) expected = k;
        EXPECT_EQ(v[i].info.iKind, SS_PACKET_KEY_VIDEO);
        EXPECT_NEAR(v[i].info.iMediaTimeMs, Ms(expected), 1);
    }
    // A page that fits in the recording must not raise the end.
    EXPECT_TRUE(rec.Exceptions().empty());
    // The next page runs past the end of the recording.
    ASSERT_EQ(Ctrl(stream, VODS_CTRL_SLICE, 4, 1), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.Exceptions().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The pause above lets a repeated end notice arrive, so this also checks that the end is
    // raised once.
    EXPECT_EQ(rec.Exceptions().size(), 1u);
    EXPECT_EQ(rec.Exceptions()[0].first, VODS_EXCEPTION_STREAM_END);
}

// Tells the refusals apart: an unknown command is unsupported, a value out of range or a null
// pointer is a bad argument, and a file that cannot be opened has its own code. The stream is
// never told to play, so no packet may arrive.
TEST_F(VodStream, BadCommandsAreRefused) {
    const int stream = Open(rec);
    EXPECT_EQ(Ctrl(stream, 3), SS_ERR_UNSUPPORTED);
    EXPECT_EQ(Ctrl(stream, VODS_CTRL_SEEK, 1, -5), SS_ERR_ARGUMENT);
    EXPECT_EQ(Ctrl(stream, VODS_CTRL_FAST, 17), SS_ERR_ARGUMENT);
    EXPECT_EQ(Ctrl(stream, VODS_CTRL_SLOW, -1), SS_ERR_ARGUMENT);
    EXPECT_EQ(Ctrl(stream, VODS_CTRL_SLICE, 0, 1), SS_ERR_ARGUMENT);
    EXPECT_EQ(VODSPlayCtrl(stream, nullptr), SS_ERR_ARGUMENT);
    int other = 0;
    EXPECT_EQ(VODSOpen(clip.c_str(), 3, &other, &Recorder::OnPacket, &rec, nullptr), SS_ERR_ARGUMENT);
    EXPECT_EQ(SSClose(stream), SS_ERR_HANDLE) << "a VOD stream is not the live side's";
    const std::string missing = dir.File("none.mp4");
    EXPECT_EQ(VODSOpen(missing.c_str(), 1, &other, &Recorder::OnPacket, &rec, nullptr), SS_ERR_OPEN);
    EXPECT_EQ(rec.PacketCount(), 0u);
}

}  // namespace
