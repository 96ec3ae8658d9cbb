// The instant-replay buffer in process: the ring fed with the packets of an ffmpeg H.264 clip,
// replayed into the test plug-in (loaded from the build's module folder) and saved as a QRF clip
// that ffprobe and ffmpeg read.
#include "RecordsTestSupport.h"
#include "channels/InstantReplay.h"
#include "modules/DeviceSDK.h"
#include "records/DBStorage.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

using VMSCLIENT::CInstantReplay;
using Clock = std::chrono::steady_clock;

using zvtest::ThreadCount;

RecordPacketInfo Info(int kind, uint32_t time) {
    return RecordPacketInfo{kind, 25, int32_t(time), 0, 17, 0};
}

struct ReplaySeen {
    std::mutex lock;
    std::vector<std::vector<int>> calls;
    std::vector<Clock::time_point> fedAt;  // when each frame was fed (kind 1)
    std::vector<Clock::time_point> Fed() {
        std::lock_guard<std::mutex> g(lock);
        return fedAt;
    }
    size_t Count(int kind) {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (auto& c : calls) n += c[0] == kind;
        return n;
    }
    std::vector<int> Last(int kind) {
        std::lock_guard<std::mutex> g(lock);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if ((*it)[0] == kind) return *it;
        return {};
    }
};
void OnReplay(int kind, int a, int b, int c, void* user) {
    auto* s = static_cast<ReplaySeen*>(user);
    std::lock_guard<std::mutex> g(s->lock);
    s->calls.push_back({kind, a, b, c});
    if (kind == 1) s->fedAt.push_back(Clock::now());
}

class InstantReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        rectest::OpenTestLog();
        VMSCLIENT::GetDBStorage()->Open();
        VMSCLIENT::GetDeviceSDKManager()->LoadPlugins(ZV_TEST_BIN_DIR);
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) return;
        const std::string& clip = rectest::H264Clip();
        if (!clip.empty()) s_units = rectest::SplitAccessUnits(zvtest::ReadFile(clip));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    // The clip's stream header and access units, as the live channel hands them on.
    static void FeedClip(CInstantReplay& r) {
        const int32_t h[11] = {0, 44, 17, 160, 120, 25, -1, 0, 0, 0, 0};
        std::string header(reinterpret_cast<const char*>(h), sizeof h);
        std::memcpy(header.data(), "ZVSH", 4);
        r.Input(header.data(), int(header.size()), Info(0, 1000));
        for (size_t i = 0; i < s_units.size(); ++i)
            r.Input(s_units[i].bytes.data(), int(s_units[i].bytes.size()),
                    Info(s_units[i].key ? 1 : 2, uint32_t(1000 + i / 25)));
    }

    static zvtest::TempDir* s_dir;
    static std::vector<rectest::AccessUnit> s_units;
};
zvtest::TempDir* InstantReplay::s_dir = nullptr;
std::vector<rectest::AccessUnit> InstantReplay::s_units;

TEST_F(InstantReplay, TheFrameAfterTenSecondsEvictsTheOldestGroupOfPictures) {
    CInstantReplay r(17);
    EXPECT_EQ(r.InitReplay(10, nullptr, nullptr), 1);
    const std::string payload(100, 'x');
    // Frames before the first key frame and audio never enter the ring.
    r.Input(payload.data(), int(payload.size()), Info(2, 999));
    r.Input(payload.data(), int(payload.size()), Info(3, 999));
    EXPECT_EQ(r.RingFrames(), 0u);
    for (int i = 0; i < 250; ++i)
        r.Input(payload.data(), int(payload.size()), Info(i % 25 == 0 ? 1 : 2, 1000));
    EXPECT_EQ(r.RingFrames(), 250u);
    r.Input(payload.data(), int(payload.size()), Info(1, 1010));
    EXPECT_EQ(r.RingFrames(), 250u - 25u + 1u);
    // A frame too large for a pool block comes from the heap.
    const std::string big(200000, 'y');
    r.Input(big.data(), int(big.size()), Info(2, 1010));
    EXPECT_EQ(r.RingFrames(), 227u);
}

TEST_F(InstantReplay, LessThanOneSecondIsRefusedAndBufferingGoesOn) {
    CInstantReplay r(17);
    r.InitReplay(10, nullptr, nullptr);
    const std::string payload(100, 'x');
    for (int i = 0; i < 20; ++i) r.Input(payload.data(), int(payload.size()), Info(i == 0 ? 1 : 2, 1000));
    EXPECT_EQ(r.Operate(nullptr, 0, 0, 0, reinterpret_cast<VmsWindowHandle>(0x9001)), 1);
    r.Input(payload.data(), int(payload.size()), Info(2, 1000));
    EXPECT_EQ(r.RingFrames(), 21u);
    EXPECT_EQ(r.Operate(nullptr, 1, 64, 0, nullptr), 10013) << "no key frame to step back to";
    CInstantReplay other(12345);
    other.InitReplay(10, nullptr, nullptr);
    EXPECT_EQ(other.Operate(nullptr, 0, 0, 0, reinterpret_cast<VmsWindowHandle>(0x9001)), 10067);
}

TEST_F(InstantReplay, ReplayPlaysStepsBackSeeksAndSavesAClipThatFfmpegDecodes) {
    if (s_units.size() != 50) GTEST_SKIP() << "ffmpeg with libx264 is needed";
    std::vector<int> keys;
    for (size_t i = 0; i < s_units.size(); ++i)
        if (s_units[i].key) keys.push_back(int(i));
    ASSERT_GE(keys.size(), 3u);
    const int before = ThreadCount();
    ReplaySeen seen;
    auto r = std::make_unique<CInstantReplay>(17);
    r->InitReplay(10, &OnReplay, &seen);
    FeedClip(*r);
    ASSERT_EQ(r->Operate(nullptr, 0, 0, 0, reinterpret_cast<VmsWindowHandle>(0x9002)), 0);
    EXPECT_EQ(r->RingFrames(), 0u) << "the ring starts again at the next key frame";
    EXPECT_EQ(r->ReplayFrames(), 50u);
    ASSERT_TRUE(WaitFor([&] { return seen.Count(1) == 50; }, 5000)) << seen.Count(1);
    EXPECT_EQ(seen.Last(1), (std::vector<int>{1, 25, 50, 50}));
    // Step back from the end: the last key frame, then the one before it.
    EXPECT_EQ(r->Operate(nullptr, 1, 64, 0, nullptr), 0);
    EXPECT_EQ(r->PlayPosition(), keys.back());
    EXPECT_EQ(r->Operate(nullptr, 1, 64, 0, nullptr), 0);
    EXPECT_EQ(r->PlayPosition(), keys[keys.size() - 2]);
    EXPECT_EQ(r->State(), 5);
    // Step: one frame on.
    EXPECT_EQ(r->Operate(nullptr, 1, 32, 0, nullptr), 0);
    EXPECT_EQ(r->PlayPosition(), keys[keys.size() - 2] + 1);
    // Seek to 1 s: the last key frame at or before frame 25.
    EXPECT_EQ(r->Operate(nullptr, 1, 4, 0, nullptr), 0);
    const size_t fed = seen.Count(1);
    EXPECT_EQ(r->Operate(nullptr, 1, 512, 1, nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return seen.Count(1) > fed; }, 2000));
    int expected = 0;
    for (int k : keys)
        if (k <= 25) expected = k;
    {
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_EQ(seen.calls[fed][2], expected + 1) << "the first frame fed after the seek";
    }

    const std::string path = s_dir->File("saved/replay.qrf");
    ASSERT_EQ(r->Operate(path.c_str(), 3, 0, 0, nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return seen.Count(4) == 1; }, 5000));
    EXPECT_EQ(seen.Last(4), (std::vector<int>{4, 0, 0, 0}));
    EXPECT_EQ(r->Operate("", 3, 0, 0, nullptr), 10013);
    EXPECT_EQ(r->Operate("replay.qrf", 2, 0, 0, nullptr), 10013);

    const std::string video = s_dir->File("replay.h264");
    const rectest::QrfSummary q = rectest::ParseQrf(path, video);
    ASSERT_TRUE(q.ok) << q.error;
    ASSERT_GE(q.frames.size(), 2u);
    EXPECT_EQ(q.frames[0].type, 64);
    EXPECT_EQ(q.frames[1].type, 1);
    EXPECT_TRUE(q.frames[1].key);
    const auto probe =
        zvtest::RunProcess({"ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-show_entries",
                            "stream=width,height,nb_read_frames", "-of", "csv=p=0", video});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out, "160,120,50\n");
    const auto decode = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-nostdin", "-f", "h264", "-i", video, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(decode.err, "");

    EXPECT_EQ(r->Operate(nullptr, 1, 2, 0, nullptr), 0);
    EXPECT_EQ(r->State(), 4);
    EXPECT_EQ(r->ReplayFrames(), 0u);
    // Playing again takes a new snapshot; a second play stops the first one's thread.
    FeedClip(*r);
    ASSERT_EQ(r->Operate(nullptr, 0, 0, 0, reinterpret_cast<VmsWindowHandle>(0x9002)), 0);
    FeedClip(*r);
    ASSERT_EQ(r->Operate(nullptr, 0, 0, 0, reinterpret_cast<VmsWindowHandle>(0x9002)), 0);
    EXPECT_EQ(r->ReplayFrames(), 50u);
    r.reset();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; }, 2000)) << ThreadCount() << " > " << before;
}

// A sanitizer build on a loaded machine feeds fewer than 25 frames a second whatever the pace, so
// there a stream faster than that is held to its pace from below only; the plain build bounds it
// from above too.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kShortestFrameBoundedAboveMs = 40;
#else
constexpr double kShortestFrameBoundedAboveMs = 0;
#endif

// A stream faster than 99 or slower than 1 frame a second replays at its own pace, read from its
// frames' times (ms): the clip's pictures stamped at 120 frames a second (stated 120) and at one
// every two seconds (stated 1, the least whole rate).
TEST_F(InstantReplay, RatesAboveNinetyNineAndBelowOnePlayAtTheirOwnPace) {
    if (s_units.size() != 50) GTEST_SKIP() << "ffmpeg with libx264 is needed";
    const struct {
        const char* what;
        int stated;
        double frameMs;
        size_t clips;      // the clip fed that many times over (a replay needs a second of frames)
        size_t frames;     // frames whose pace is measured
        double low;        // seconds from the play to the last of them at least
        double high;       // seconds from the first of them to the last at most
    } cases[] = {
        {"120 frames a second", 120, 1000.0 / 120, 3, 150, 0.9, 4.0},  // 1.24 s; at 25: 5.96 s
        {"one frame every two seconds", 1, 2000.0, 1, 3, 3.5, 6.0},    // 4 s; at 1: 2 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplaySeen seen;
        auto r = std::make_unique<CInstantReplay>(17);
        r->InitReplay(120, &OnReplay, &seen);
        const int32_t h[11] = {0, 44, 17, 160, 120, c.stated, -1, 0, 0, 0, 0};
        std::string header(reinterpret_cast<const char*>(h), sizeof h);
        std::memcpy(header.data(), "ZVSH", 4);
        r->Input(header.data(), int(header.size()), RecordPacketInfo{0, c.stated, 1000, 0, 17, 0});
        for (size_t n = 0; n < c.clips * s_units.size(); ++n) {
            const rectest::AccessUnit& u = s_units[n % s_units.size()];
            const double ms = 1000000.0 + double(n) * c.frameMs;
            r->Input(u.bytes.data(), int(u.bytes.size()),
                     RecordPacketInfo{u.key ? 1 : 2, c.stated, int32_t(ms / 1000), int32_t(std::lround(ms)),
                                      17, 0});
        }
        const Clock::time_point played = Clock::now();
        ASSERT_EQ(r->Operate(nullptr, 0, 0, 0, reinterpret_cast<VmsWindowHandle>(0x9002)), 0);
        ASSERT_TRUE(WaitFor([&] { return seen.Fed().size() >= c.frames; }, 20000)) << seen.Fed().size();
        const std::vector<Clock::time_point> fed = seen.Fed();
        // Not ahead of the frames' clock, counted from the play: a first frame that a loaded machine
        // fed late lets the next ones catch up, so the span from it may be short.
        const double sincePlay = std::chrono::duration<double>(fed[c.frames - 1] - played).count();
        EXPECT_GT(sincePlay, c.low);
        const double span = std::chrono::duration<double>(fed[c.frames - 1] - fed[0]).count();
        if (c.frameMs >= kShortestFrameBoundedAboveMs) {
            EXPECT_LT(span, c.high);
        }
        EXPECT_EQ(r->Operate(nullptr, 1, 2, 0, nullptr), 0);
    }
}

// A control sent while the play thread waits out a long gap between two frames is seen at once,
// also when the gate opens again straight away (a seek, a pause and resume, a step and resume):
// the frame it leads to goes within a fraction of the gap, and the pacing runs on from that frame.
// Every frame a key frame, stated at 1 a second and stamped gapMs apart.
TEST_F(InstantReplay, AControlDuringALongPaceWaitIsSeenAtOnce) {
    const struct {
        const char* what;
        int gapMs;
        int frames;
        int atFrame;   // the command follows the report of this frame
        int atMs;      // that long after it
        int command;   // then 1 (play) right after it, for a pause or a step
        int seconds;   // for a seek
        int position;  // the position the first frame fed after it reports; -1: none is fed
    } cases[] = {
        {"seek at 1 s into a 5 s gap", 5000, 12, 1, 1000, 512, 6, 7},
        {"seek right after a frame", 5000, 12, 1, 0, 512, 8, 9},
        {"seek back into a one-minute gap", 60000, 5, 1, 2000, 512, 0, 1},
        {"pause and play", 5000, 12, 1, 1000, 4, 0, 2},
        {"step and play", 5000, 12, 1, 1000, 32, 0, 3},
        {"seek back once the last frame went", 4000, 2, 2, 500, 512, 0, 1},
        {"stop", 60000, 5, 1, 1000, 2, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old schedule feeds the next frame gapMs - atMs after the command, 3.5 s or more.
        const int boundMs = (c.gapMs - c.atMs) * 2 / 3;
        ReplaySeen seen;
        auto r = std::make_shared<CInstantReplay>(17);
        r->InitReplay(600, &OnReplay, &seen);
        const int32_t h[11] = {0, 44, 17, 160, 120, 1, -1, 0, 0, 0, 0};
        std::string header(reinterpret_cast<const char*>(h), sizeof h);
        std::memcpy(header.data(), "ZVSH", 4);
        r->Input(header.data(), int(header.size()), RecordPacketInfo{0, 1, 1000, 0, 17, 0});
        const std::string payload(100, 'x');
        for (int i = 0; i < c.frames; ++i) {
            const int64_t ms = 1000000 + int64_t(i) * c.gapMs;
            r->Input(payload.data(), int(payload.size()),
                     RecordPacketInfo{1, 1, int32_t(ms / 1000), int32_t(ms), 17, 0});
        }
        ASSERT_EQ(r->Operate(nullptr, 0, 0, 0, reinterpret_cast<VmsWindowHandle>(0x9002)), 0);
        ASSERT_TRUE(WaitFor([&] { return seen.Count(1) >= size_t(c.atFrame); }, c.gapMs + 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.atMs));
        const size_t before = seen.Count(1);
        ASSERT_EQ(before, size_t(c.atFrame)) << "the command falls inside the wait after that frame";
        const Clock::time_point sent = Clock::now();
        EXPECT_EQ(r->Operate(nullptr, 1, c.command, c.seconds, nullptr), 0);
        if (c.command == 4 || c.command == 32) {
            EXPECT_EQ(r->Operate(nullptr, 1, 1, 0, nullptr), 0);
        }
        if (c.position < 0) {
            EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(boundMs));
            EXPECT_EQ(seen.Count(1), before);
            continue;
        }
        // A step feeds its frame itself; the frame after it is the one the play goes on with.
        const size_t want = before + (c.command == 32 ? 2 : 1);
        if (!WaitFor([&] { return seen.Count(1) >= want; }, c.gapMs + 10000)) {
            ADD_FAILURE() << "no frame fed after the command";
            EXPECT_EQ(r->Operate(nullptr, 1, 2, 0, nullptr), 0);
            continue;
        }
        std::vector<Clock::time_point> fed = seen.Fed();
        EXPECT_LT(fed[want - 1] - sent, std::chrono::milliseconds(boundMs));
        {
            std::lock_guard<std::mutex> g(seen.lock);
            size_t n = 0;
            for (const auto& call : seen.calls) {
                if (call[0] == 1 && ++n == want) {
                    EXPECT_EQ(call[2], c.position);
                }
            }
        }
        // After a seek the pacing starts again from the sought frame: the next one is a whole gap
        // later, not due at once to make up the old schedule. Counted from the command, as the
        // sought frame itself may be fed late on a loaded machine and the next one still on time.
        if (c.command == 512 && c.gapMs <= 5000) {
            ASSERT_TRUE(WaitFor([&] { return seen.Count(1) > want; }, c.gapMs + 10000));
            fed = seen.Fed();
            EXPECT_GT(fed[want] - sent, std::chrono::milliseconds(c.gapMs * 9 / 10));
        }
        EXPECT_EQ(r->Operate(nullptr, 1, 2, 0, nullptr), 0);
    }
}

// A host may control the replay from its own notice of a frame, before the play thread is back at
// its gate: a seek, or a pause and play, made there is seen as one made during the wait, so the
// frame it leads to goes at once instead of a whole gap of the old schedule later.
TEST_F(InstantReplay, AControlFromAFramesOwnNoticeIsSeenAtOnce) {
    struct Host {
        ReplaySeen seen;
        CInstantReplay* replay = nullptr;
        std::vector<int> commands;  // sent from the notice of the first frame, each with seconds
        int seconds = 0;
        Clock::time_point sent;
    };
    const auto onReplay = [](int kind, int a, int b, int c, void* user) {
        auto* h = static_cast<Host*>(user);
        OnReplay(kind, a, b, c, &h->seen);
        if (kind != 1 || h->seen.Count(1) != 1) return;
        h->sent = Clock::now();
        for (int command : h->commands) EXPECT_EQ(h->replay->Operate(nullptr, 1, command, h->seconds, nullptr), 0);
    };
    const struct {
        const char* what;
        std::vector<int> commands;
        int seconds;
        int position;  // the position the next frame reports
    } cases[] = {
        {"seek", {512}, 6, 7},
        {"pause and play", {4, 1}, 0, 2},
    };
    constexpr int kGapMs = 5000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        host.commands = c.commands;
        host.seconds = c.seconds;
        auto r = std::make_shared<CInstantReplay>(17);
        host.replay = r.get();
        r->InitReplay(600, onReplay, &host);
        const int32_t h[11] = {0, 44, 17, 160, 120, 1, -1, 0, 0, 0, 0};
        std::string header(reinterpret_cast<const char*>(h), sizeof h);
        std::memcpy(header.data(), "ZVSH", 4);
        r->Input(header.data(), int(header.size()), RecordPacketInfo{0, 1, 1000, 0, 17, 0});
        const std::string payload(100, 'x');
        for (int i = 0; i < 12; ++i) {
            const int64_t ms = 1000000 + int64_t(i) * kGapMs;
            r->Input(payload.data(), int(payload.size()), RecordPacketInfo{1, 1, int32_t(ms / 1000), int32_t(ms), 17, 0});
        }
        ASSERT_EQ(r->Operate(nullptr, 0, 0, 0, reinterpret_cast<VmsWindowHandle>(0x9002)), 0);
        ASSERT_TRUE(WaitFor([&] { return host.seen.Count(1) >= 2; }, kGapMs + 10000));
        const std::vector<Clock::time_point> fed = host.seen.Fed();
        EXPECT_LT(fed[1] - host.sent, std::chrono::milliseconds(kGapMs * 2 / 3));
        {
            std::lock_guard<std::mutex> g(host.seen.lock);
            size_t n = 0;
            for (const auto& call : host.seen.calls) {
                if (call[0] == 1 && ++n == 2) {
                    EXPECT_EQ(call[2], c.position);
                }
            }
        }
        EXPECT_EQ(r->Operate(nullptr, 1, 2, 0, nullptr), 0);
    }
}

// The replay paces at the rate of the frames' times (the stream states whole frames a second:
// 13 for 12.5). Frames as {kind, ms}, key frames every gop frames, built from the true rate.
TEST(InstantReplayRate, TheRateComesFromTheTimesBetweenKeyFrames) {
    using Frames = std::vector<std::pair<int, int32_t>>;
    auto stream = [](double fps, int count, int gop, int32_t startMs, bool bFrames) {
        Frames f;
        for (int i = 0; i < count; ++i) {
            // With B-frames the frames between key frames come out of display order.
            int shown = i;
            if (bFrames && i % gop != 0) shown = i % 3 == 1 ? i + 1 : i % 3 == 2 ? i - 1 : i;
            f.emplace_back(i % gop == 0 ? 1 : 2, startMs + int32_t(std::lround(shown * 1000.0 / fps)));
        }
        return f;
    };
    Frames restarted = stream(12.5, 60, 12, 400000, false);
    for (size_t i = 30; i < restarted.size(); ++i) restarted[i].second -= 390000;  // the source restarted
    Frames noTimes = stream(25, 50, 10, 0, false);
    for (auto& f : noTimes) f.second = 0;
    const struct {
        const char* name;
        Frames frames;
        int stated;
        double want;
    } table[] = {
        {"12.5 stated as 13", stream(12.5, 100, 25, 1000, false), 13, 12.5},
        {"29.97 with B-frames", stream(30000.0 / 1001, 150, 30, 0, true), 30, 30000.0 / 1001},
        {"23.976, a header first",
         [&] {
             Frames f{{0, 0}};
             const Frames s = stream(24000.0 / 1001, 120, 24, 5000, false);
             f.insert(f.end(), s.begin(), s.end());
             return f;
         }(),
         24, 24000.0 / 1001},
        {"a restarted clock is left out", restarted, 13, 12.5},
        {"no times: the stated rate", noTimes, 25, 25.0},
        {"one group of pictures: the stated rate", stream(29.97, 20, 30, 0, false), 30, 30.0},
        {"120 a second", stream(120, 240, 24, 0, false), 120, 120.0},
        {"one picture every two seconds", stream(0.5, 12, 3, 0, false), 1, 0.5},
    };
    for (const auto& t : table) {
        const VMSCLIENT::StreamRate r = VMSCLIENT::RateOfFrameTimes(t.frames, t.stated);
        EXPECT_NEAR(double(r.num) / double(r.den) / t.want, 1.0, 0.002) << t.name;
    }
}

}  // namespace
