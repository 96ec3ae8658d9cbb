// The local player's tool bar and the instant replay window end to end: Deskhost with the real
// client core. An ffmpeg-made AVI plays in a playback pane whose bar is clicked faster and slower
// and read back from the screen; a live pane (a relay of an ffmpeg clip from the platform
// simulator) replays its buffer, captures a JPEG that ffprobe reads and saves a QRF clip that the
// independent reader parses and ffmpeg decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "DeskTree.h"
#include "VmsclientError.h"
#include "qrf_build.h"
#include "tests/Monidesk/RelayProbe.h"

namespace playback_bars_deskhost {

struct Rect {
    int l = 0, t = 0, r = 0, b = 0;
    int cx() const { return (l + r) / 2; }
    int cy() const { return (t + b) / 2; }
};

// "ctl l t r b text" of the control of that id around (x, y); text is the rest of the line.
bool Control(DeskHost& host, int x, int y, int id, Rect* rect, std::string* text = nullptr) {
    const std::string reply = host.Ask("ctl " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(id));
    std::istringstream in(reply);
    std::string word;
    if (!(in >> word >> rect->l >> rect->t >> rect->r >> rect->b)) return false;
    if (text) {
        std::getline(in >> std::ws, *text);
    }
    return true;
}

std::string TextOf(DeskHost& host, int x, int y, int id) {
    Rect r;
    std::string text;
    return Control(host, x, y, id, &r, &text) ? text : "?";
}

// Seconds of "hh:mm:ss" or "mm:ss"; -1 otherwise.
long Seconds(const std::string& text) {
    int a = 0, b = 0, c = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d", &a, &b, &c) == 3) return a * 3600L + b * 60 + c;
    if (std::sscanf(text.c_str(), "%d:%d", &a, &b) == 2) return a * 60L + b;
    return -1;
}

void Click(DeskHost& host, const Rect& r) {
    host.Ask("mouse move " + std::to_string(r.cx()) + " " + std::to_string(r.cy()));
    host.Ask("click " + std::to_string(r.cx()) + " " + std::to_string(r.cy()));
}

int Channel(const std::string& hex, int shift) {
    return static_cast<int>((std::strtol(hex.c_str(), nullptr, 16) >> shift) & 255);
}

// Each channel of got within tolerance of want.
bool Near(const std::string& got, const int want[3], int tolerance) {
    if (got.size() != 6) return false;
    for (int i = 0; i < 3; ++i)
        if (std::abs(Channel(got, 16 - 8 * i) - want[i]) > tolerance) return false;
    return true;
}

std::string Find(const std::string& folder, const std::string& pattern) {
    const zvtest::ProcessResult r = zvtest::RunProcess({"find", folder, "-name", pattern});
    std::istringstream in(r.out);
    std::string first;
    std::getline(in, first);
    return first;
}

// Starts the platform simulator with one device and logs the host in to it.
void StartAndLogIn(zvtest::ChildProcess& sim, DeskHost& host) {
    const int port = relayprobe::StartPeer(
        sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py", "--devices", "1"});
    ASSERT_GT(port, 0);
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
}

// Closes pane 201 and ends the host and the simulator; on a failure the host's notices are shown.
void ClosePaneAndHost(DeskHost& host, zvtest::ChildProcess& sim, const std::string& data) {
    EXPECT_EQ(host.Ask("rec-close 201"), "rec-close 0");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    if (::testing::Test::HasFailure()) ADD_FAILURE() << zvtest::ReadFile(data + "/notify.log");
    sim.Stop();
}

TEST(MonideskPlaybackBarsDeskhost, LocalBarChangesThePaceAndShowsOverThePicture) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // x2 decodes and draws 50 pictures a second; a sanitizer build of the player does not keep up.
    GTEST_SKIP() << "paced in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string avi = data + "/solid.avi";
    const zvtest::ProcessResult made =
        zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "color=c=0xC08040:size=320x240:rate=25:duration=120", "-c:v", "mpeg4", "-q:v", "2",
                            "-bf", "0", avi});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    zvtest::ChildProcess sim;
    DeskHost host(tree, data + "/notify.log");
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(sim, host));
    ASSERT_EQ(host.Ask("rec-open 1 4"), "rec-open 201");
    ASSERT_EQ(host.Ask("rec-local 201 " + avi + " 1"), "rec-local 0");
    ASSERT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");

    // The mouse over the picture shows the bar along the pane's bottom.
    host.Ask("mouse move 250 120");
    host.Ask("wait none 0.3");
    Rect slider, faster, slower;
    ASSERT_TRUE(Control(host, 250, 120, 1042, &slider));
    // The bar's own controls from a point on it (the pane's close button shares an id).
    ASSERT_TRUE(Control(host, slider.cx(), slider.cy(), 1038, &faster));
    ASSERT_TRUE(Control(host, faster.cx(), faster.cy(), 1267, &slower));
    const Rect bar{slider.l - 4, slider.t - 2, slider.r + 4, slider.t - 2 + 50};

    // The pace: the bar's played seconds per wall second at x1 and at x2, each measured by this test
    // between two changes of the current-time text some four seconds apart. The text follows the
    // player once a second on two timers of fixed phase, so reading it just after a change leaves
    // that lag out of the difference, and the wall time is the test's own, whatever the waits took
    // on a loaded machine. x2 (half the pictures a second of x4) is the speed measured, and the
    // margin asks only that it runs well ahead of x1, so a busy machine that decodes and draws more
    // slowly does not fail it. The player's time goes by the file's bytes: about 0.8 s a second at x1
    // for this clip.
    using Clock = std::chrono::steady_clock;
    auto nextChange = [&](long* seconds, Clock::time_point* at) {
        const long from = Seconds(TextOf(host, faster.cx(), faster.cy(), 1051));
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
            host.Ask("wait none 0.05");
            const long now = Seconds(TextOf(host, faster.cx(), faster.cy(), 1051));
            if (now >= 0 && now != from) {
                *seconds = now;
                *at = Clock::now();
                return true;
            }
        }
        return false;
    };
    auto pace = [&] {
        long a = 0, b = 0;
        Clock::time_point ta, tb;
        if (!nextChange(&a, &ta)) return -1.0;
        host.Ask("wait none 3.5");
        if (!nextChange(&b, &tb)) return -1.0;
        return double(b - a) / std::chrono::duration<double>(tb - ta).count();
    };
    host.Ask("wait none 1.2");
    const double normal = pace();
    EXPECT_GT(normal, 0.5);
    EXPECT_LT(normal, 1.5);
    Click(host, faster);
    EXPECT_EQ(TextOf(host, faster.cx(), faster.cy(), 1041), "× 2");
    host.Ask("wait none 1.2");
    const double fast = pace();
    EXPECT_GT(fast, 1.4 * normal) << "x1 " << normal << ", x2 " << fast << " played s per s";
    Click(host, faster);
    EXPECT_EQ(TextOf(host, faster.cx(), faster.cy(), 1041), "× 4");
    Click(host, slower);
    Click(host, slower);
    EXPECT_EQ(TextOf(host, faster.cx(), faster.cy(), 1041), "× 1");

    // The bar at alpha 200 over the picture, and the thumb, while the mouse hovers the slider, where
    // the played part ends.
    host.Ask("mouse move " + std::to_string(slider.cx()) + " " + std::to_string(slider.cy()));
    host.Ask("wait none 0.3");
    host.Ask("mouse move " + std::to_string(slider.cx() + 1) + " " + std::to_string(slider.cy()));
    host.Ask("wait none 0.3");
    const std::string png = data + "/local.png";
    ASSERT_EQ(host.Ask("screen-png " + png), "screen-png ok " + png);
    std::vector<std::pair<int, int>> points = {{250, 100}, {bar.l + 100, bar.t + 27}};
    for (int x = slider.l; x < slider.r; ++x) points.push_back({x, slider.cy()});
    const std::vector<std::string> seen = relayprobe::Pixels(png, points);
    ASSERT_EQ(seen.size(), points.size());
    const int picture[3] = {Channel(seen[0], 16), Channel(seen[0], 8), Channel(seen[0], 0)};
    const int clip[3] = {0xC0, 0x80, 0x40};
    EXPECT_TRUE(Near(seen[0], clip, 12)) << seen[0];
    const int under[3] = {picture[0] * 55 / 255, picture[1] * 55 / 255, picture[2] * 55 / 255};
    EXPECT_TRUE(Near(seen[1], under, 3)) << seen[1];
    auto blend = [&](int r, int g, int b, int out[3]) {
        const int c[3] = {r, g, b};
        for (int i = 0; i < 3; ++i) out[i] = (c[i] * 200 + picture[i] * 55) / 255;
    };
    int knob[3], played[3], rest[3];
    blend(240, 240, 240, knob);
    blend(0x01, 0xAC, 0xFE, played);
    blend(0x2C, 0x33, 0x3B, rest);
    int knobAt = -1;
    for (size_t i = 2; i < seen.size() && knobAt < 0; ++i)
        if (Near(seen[i], knob, 6)) knobAt = static_cast<int>(i) - 2;
    ASSERT_GE(knobAt, 0) << "no thumb on the slider";
    // Left of the thumb the played part, right of it the channel.
    if (knobAt > 8) {
        EXPECT_TRUE(Near(seen[2 + knobAt - 6], played, 6)) << seen[2 + knobAt - 6];
    }
    EXPECT_TRUE(Near(seen[2 + knobAt + 14], rest, 6)) << seen[2 + knobAt + 14];
    const std::string kept = std::string(ZV_TEST_BUILD_DIR) + "/test-data/monidesk";
    zvtest::RunProcess({"mkdir", "-p", kept});
    zvtest::RunProcess({"cp", png, kept + "/local_player_bar.png"});

    ClosePaneAndHost(host, sim, data);
}

// The stream's own clock against the test's: clips whose pictures show their frame number as twelve
// black and white cells (bit i in cell i, four to a row), at 29.97, 23.976, 12.5 and 25 frames a
// second, as AVI files and as QRF files (23.976 is 23.98 in a QRF's rate bytes), all eight playing at
// once in a nine-split. The screen is read some fifty times over sixteen seconds; each reading is
// timed by this test's clock around the host's one composition of the screen, and one that took long
// is left out. The played frames per second of each pane is the median of the slopes between
// readings at least five seconds apart, so a picture read while it was drawn or a late reading does
// not move it; it must be the file's rate within 1 %.
TEST(MonideskPlaybackBarsDeskhost, EveryRatePlaysOnTheStreamsOwnClock) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "eight files decoded and drawn in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const struct Rate {
        const char* name;
        const char* ffmpeg;
        double fps;
        uint8_t qrfRate, qrfFraction;
    } rates[] = {{"29.97", "30000/1001", 30000.0 / 1001, 29, 97},
                 {"23.976", "24000/1001", 24000.0 / 1001, 23, 98},
                 {"12.5", "25/2", 12.5, 12, 5},
                 {"25", "25", 25.0, 25, 0}};
    // The AVI files in panes 1-4, their video in QRF files in panes 5-8.
    std::vector<std::string> files(8);
    std::vector<double> fps(8);
    for (size_t i = 0; i < 4; ++i) {
        const Rate& r = rates[i];
        files[i] = data + "/clip" + std::to_string(i) + ".avi";
        files[i + 4] = data + "/clip" + std::to_string(i) + ".qrf";
        fps[i] = fps[i + 4] = r.fps;
        std::string error;
        const std::string avi = zvtest::CachedMedia(
            {"-f", "lavfi", "-i",
             std::string("color=c=black:size=192x144:duration=36:rate=") + r.ffmpeg +
                 ",format=gray,geq=lum='255*mod(floor(N/pow(2,floor(X/48)+4*floor(Y/48))),2)'",
             "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-q:v", "3", "-g", "25", "-bf", "0"},
            "avi", &error);
        ASSERT_FALSE(avi.empty()) << error;
        ASSERT_TRUE(std::filesystem::copy_file(avi, files[i], std::filesystem::copy_options::overwrite_existing));
        const std::string m4v = zvtest::CachedMedia({"-i", avi, "-c", "copy", "-f", "m4v"}, "m4v", &error);
        ASSERT_FALSE(m4v.empty()) << error;
        std::vector<qrfbuild::Frame> all{
            {qrf::kFrameStreamHeader, false, 1000, qrfbuild::StreamHeader(192, 144)}};
        const std::vector<qrfbuild::Frame> frames = qrfbuild::SplitM4v(zvtest::ReadFile(m4v), r.fps);
        ASSERT_GT(frames.size(), 400u);
        all.insert(all.end(), frames.begin(), frames.end());
        zvtest::WriteFile(files[i + 4],
                          qrfbuild::BuildQrf(all, true, {16, 192, 144, r.qrfRate, r.qrfFraction}));
    }
    zvtest::ChildProcess sim;
    DeskHost host(tree, data + "/notify.log");
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(sim, host));
    ASSERT_EQ(host.Ask("rec-open 9 9"), "rec-open 201");
    // The surfaces of panes 1-8 of the nine-split: a third of the window each way.
    std::vector<Rect> surfaces;
    for (size_t i = 0; i < files.size(); ++i) {
        const int x = 1000 * int(i % 3) / 3 + 166, y = 600 * int(i / 3) / 3 + 100;
        ASSERT_EQ(host.Ask("rec-local 201 " + files[i] + " " + std::to_string(i + 1)), "rec-local 0")
            << files[i];
        Rect surface;
        ASSERT_TRUE(Control(host, x, y, 1107, &surface)) << i;
        surfaces.push_back(surface);
    }
    std::string ask = "pixels";
    for (const Rect& s : surfaces)
        for (int cell = 0; cell < 12; ++cell)
            ask += " " + std::to_string(s.l + (s.r - s.l) * (2 * (cell % 4) + 1) / 8) + " " +
                   std::to_string(s.t + (s.b - s.t) * (2 * (cell / 4) + 1) / 6);
    // The frame number each pane shows.
    auto read = [&](const std::string& reply) {
        std::istringstream in(reply);
        std::string word;
        in >> word;
        std::vector<long> frames;
        for (size_t pane = 0; pane < files.size(); ++pane) {
            long frame = 0;
            for (int bit = 0; bit < 12; ++bit) {
                in >> word;
                const long v = std::strtol(word.c_str(), nullptr, 16);
                const int grey = int(((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255)) / 3;
                if (grey > 128) frame |= 1L << bit;
            }
            frames.push_back(frame);
        }
        return frames;
    };
    // Every pane shows its pictures (a frame number on the screen), then the players have two
    // seconds to settle.
    using Clock = std::chrono::steady_clock;
    bool showing = false;
    const Clock::time_point shown = Clock::now() + std::chrono::seconds(30);
    while (!showing && Clock::now() < shown) {
        host.Ask("wait none 0.2");
        const std::vector<long> frames = read(host.Ask(ask));
        showing = std::all_of(frames.begin(), frames.end(), [](long f) { return f > 0; });
    }
    ASSERT_TRUE(showing) << host.Ask(ask);
    struct Reading {
        double at;  // s
        long frame;
    };
    std::vector<std::vector<Reading>> seen(files.size());
    host.Ask("wait none 2");
    const Clock::time_point begin = Clock::now();
    int late = 0;
    // Sixteen seconds and forty readings in time, while the files last.
    for (size_t good = 0; (Clock::now() - begin < std::chrono::seconds(16) || good < 40) &&
                          Clock::now() - begin < std::chrono::seconds(28);
         good = seen[0].size()) {
        host.Ask("wait none 0.25");
        const Clock::time_point before = Clock::now();
        const std::string reply = host.Ask(ask);
        const Clock::time_point after = Clock::now();
        if (after - before > std::chrono::milliseconds(60)) {
            ++late;
            continue;
        }
        const double at = std::chrono::duration<double>(before - begin).count() +
                          std::chrono::duration<double>(after - before).count() / 2;
        const std::vector<long> frames = read(reply);
        for (size_t pane = 0; pane < files.size(); ++pane) seen[pane].push_back({at, frames[pane]});
    }
    for (size_t pane = 0; pane < files.size(); ++pane) {
        SCOPED_TRACE(files[pane]);
        std::vector<double> slopes;
        const std::vector<Reading>& r = seen[pane];
        for (size_t a = 0; a < r.size(); ++a)
            for (size_t b = a + 1; b < r.size(); ++b)
                if (r[b].at - r[a].at >= 5)
                    slopes.push_back(double(r[b].frame - r[a].frame) / (r[b].at - r[a].at));
        ASSERT_GE(slopes.size(), 20u) << r.size() << " readings, " << late << " late";
        std::nth_element(slopes.begin(), slopes.begin() + long(slopes.size() / 2), slopes.end());
        const double played = slopes[slopes.size() / 2];
        EXPECT_NEAR(played / fps[pane], 1.0, 0.01)
            << played << " frames a second played of " << fps[pane] << "; first " << r.front().frame
            << ", last " << r.back().frame;
    }

    ClosePaneAndHost(host, sim, data);
}

// A clip of that many seconds at 25 frames a second whose pictures show their frame number as twelve
// black and white cells (bit i in cell i, four to a row): an AVI file, and its video as the frames
// of a QRF file (stream header first).
struct NumberedClip {
    std::string avi;
    std::vector<qrfbuild::Frame> frames;
};

bool MakeNumberedClip(const std::string& avi, int seconds, NumberedClip* clip) {
    const std::string made = zvtest::CachedMedia(
        {"-f", "lavfi", "-i",
         "color=c=black:size=192x144:rate=25:duration=" + std::to_string(seconds) +
             ",format=gray,geq=lum='255*mod(floor(N/pow(2,floor(X/48)+4*floor(Y/48))),2)'",
         "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-q:v", "3", "-g", "25", "-bf", "0"},
        "avi");
    std::error_code copied;
    if (made.empty() ||
        !std::filesystem::copy_file(made, avi, std::filesystem::copy_options::overwrite_existing, copied))
        return false;
    const std::string m4v = zvtest::CachedMedia({"-i", made, "-c", "copy", "-f", "m4v"}, "m4v");
    if (m4v.empty()) return false;
    clip->avi = avi;
    clip->frames = {{qrf::kFrameStreamHeader, false, 1000, qrfbuild::StreamHeader(192, 144)}};
    const std::vector<qrfbuild::Frame> video = qrfbuild::SplitM4v(zvtest::ReadFile(m4v));
    clip->frames.insert(clip->frames.end(), video.begin(), video.end());
    return video.size() == size_t(seconds) * 25;
}

// The pixels command that reads the frame number of the surface, and the number from its reply.
std::string FrameAsk(const Rect& s) {
    std::string ask = "pixels";
    for (int cell = 0; cell < 12; ++cell)
        ask += " " + std::to_string(s.l + (s.r - s.l) * (2 * (cell % 4) + 1) / 8) + " " +
               std::to_string(s.t + (s.b - s.t) * (2 * (cell / 4) + 1) / 6);
    return ask;
}

long FrameOf(const std::string& reply) {
    std::istringstream in(reply);
    std::string word;
    in >> word;
    long frame = 0;
    for (int bit = 0; bit < 12 && in >> word; ++bit) {
        const long v = std::strtol(word.c_str(), nullptr, 16);
        if (int(((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255)) / 3 > 128) frame |= 1L << bit;
    }
    return frame;
}

// The "dispStatus" of a rec-info reply; -1 when it has none.
int DispStatusOf(const std::string& info) {
    const size_t at = info.find("\"dispStatus\":");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 13);
}

// A host logged in to the simulator with playback pane 201 open, and a numbered clip of that many
// seconds in its data folder: where the local file tests start.
struct LocalPaneDesk {
    explicit LocalPaneDesk(int seconds) : clipMade(MakeNumberedClip(data + "/clip.avi", seconds, &clip)) {}
    DeskTree tree;
    const std::string data = tree.DataFolder();
    NumberedClip clip;
    const bool clipMade;
    zvtest::ChildProcess sim;
    DeskHost host{tree, data + "/notify.log"};
};

void OpenLocalPane(LocalPaneDesk& d) {
    ASSERT_TRUE(d.clipMade);
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(d.sim, d.host));
    ASSERT_EQ(d.host.Ask("rec-open 1 4"), "rec-open 201");
}

// Plays the clip in pane 201 up to its first picture; with frameAsk, the pixels command that reads
// the frame number the pane shows.
void PlayLocalClip(LocalPaneDesk& d, std::string* frameAsk = nullptr) {
    ASSERT_EQ(d.host.Ask("rec-local 201 " + d.clip.avi + " 1"), "rec-local 0");
    ASSERT_EQ(d.host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");
    if (!frameAsk) return;
    Rect surface;
    ASSERT_TRUE(Control(d.host, 250, 120, 1107, &surface));
    *frameAsk = FrameAsk(surface);
}

// ZV_Record_ReplayCtrl of pane 201's first window; "rec-ctrl <its answer>".
std::string Ctrl(DeskHost& host, int ctrl, int value = 0) {
    return host.Ask("rec-ctrl 201 " + std::to_string(ctrl) + " " + std::to_string(value) + " 1");
}

void CloseLocalPane(LocalPaneDesk& d) { ClosePaneAndHost(d.host, d.sim, d.data); }

// Every way a local file can end before its last frame ends its playback as its last frame does:
// the player's end comes, and with it the pane's "录像播放完成".
TEST(MonideskPlaybackBarsDeskhost, ALocalFileThatEndsEarlyEndsItsPlayback) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paced in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    NumberedClip clip;
    ASSERT_TRUE(MakeNumberedClip(data + "/clip.avi", 10, &clip));
    const std::string qrfBytes = qrfbuild::BuildQrf(clip.frames, true);
    // Where the frame 40 % into the video begins.
    const size_t cutFrame = 1 + (clip.frames.size() - 1) * 40 / 100;
    const size_t cutAt =
        qrfbuild::BuildQrf({clip.frames.begin(), clip.frames.begin() + long(cutFrame)}, false).size();
    const std::string aviBytes = zvtest::ReadFile(clip.avi);
    const struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        size_t cutWhilePlaying;  // the file is cut to this size once it plays (0: not)
    } cases[] = {
        {"a QRF played to its end", "whole.qrf", qrfBytes, 0},
        {"a QRF with a bad frame header at 40 %", "bad.qrf",
         std::string(qrfBytes).replace(cutAt, 4, "BAD!"), 0},
        {"a QRF cut short while it plays", "cut.qrf", qrfBytes, cutAt},
        {"an AVI cut short while it plays", "cut.avi", aviBytes, aviBytes.size() * 40 / 100},
    };
    zvtest::ChildProcess sim;
    DeskHost host(tree, data + "/notify.log");
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(sim, host));
    ASSERT_EQ(host.Ask("rec-open 1 4"), "rec-open 201");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = data + "/" + c.name;
        zvtest::WriteFile(path, c.bytes);
        const std::string before = zvtest::ReadFile(data + "/notify.log");
        ASSERT_EQ(host.Ask("rec-local 201 " + path + " 1"), "rec-local 0");
        if (c.cutWhilePlaying) {
            ASSERT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");
            host.Ask("wait none 1");
            ASSERT_EQ(truncate(path.c_str(), off_t(c.cutWhilePlaying)), 0);
        }
        // Ten seconds of video: the end comes within them, and its notice two seconds later.
        EXPECT_EQ(host.Ask("wait OcxMessage 20"), "wait OcxMessage ok");
        const std::string said = zvtest::ReadFile(data + "/notify.log").substr(before.size());
        EXPECT_NE(said.find(zvtest::Gbk("录像播放完成")), std::string::npos) << said;
        EXPECT_EQ(Ctrl(host, 9), "rec-ctrl 0");
    }
    ClosePaneAndHost(host, sim, data);
}

// A speed asked for (ZV_Record_ReplayCtrl) while a local file is paused is taken and the pane stays
// paused, saying so (its "dispStatus" is 3 and the picture stands); the next "play" plays, at that
// speed.
TEST(MonideskPlaybackBarsDeskhost, ASpeedChosenWhilePausedWaitsForOnePlay) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paced in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    LocalPaneDesk d(30);
    ASSERT_NO_FATAL_FAILURE(OpenLocalPane(d));
    DeskHost& host = d.host;
    const struct Case {
        const char* what;
        int ctrl;          // ReplayCtrl's faster (2) or slower (3)
        int speed;         // the pane's speed after it
        double low, high;  // frames a second after the play, at 25 frames a second normal
    } cases[] = {{"faster", 2, 2, 35, 1000}, {"slower", 3, -2, 1, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ask;
        ASSERT_NO_FATAL_FAILURE(PlayLocalClip(d, &ask));
        host.Ask("wait none 0.5");
        EXPECT_EQ(Ctrl(host, 1), "rec-ctrl 0");  // pause
        host.Ask("wait none 0.5");
        const long paused = FrameOf(host.Ask(ask));
        EXPECT_EQ(Ctrl(host, c.ctrl), "rec-ctrl 0");
        host.Ask("wait none 1");
        EXPECT_EQ(FrameOf(host.Ask(ask)), paused) << "the picture stands";
        const std::string info = host.Ask("rec-info 201 1");
        EXPECT_EQ(DispStatusOf(info), 3) << info;
        EXPECT_NE(info.find("\"nCurPlaySpeed\":" + std::to_string(c.speed)), std::string::npos) << info;
        EXPECT_EQ(Ctrl(host, 0), "rec-ctrl 0");  // one play plays
        host.Ask("wait none 0.5");
        using Clock = std::chrono::steady_clock;
        const Clock::time_point a = Clock::now();
        const long from = FrameOf(host.Ask(ask));
        host.Ask("wait none 2");
        const long to = FrameOf(host.Ask(ask));
        const double fps = double(to - from) / std::chrono::duration<double>(Clock::now() - a).count();
        EXPECT_GT(fps, c.low) << from << " to " << to;
        EXPECT_LT(fps, c.high) << from << " to " << to;
        EXPECT_NE(DispStatusOf(host.Ask("rec-info 201 1")), 3);
        EXPECT_EQ(Ctrl(host, 9), "rec-ctrl 0");
    }
    CloseLocalPane(d);
}

// A seek (ZV_Record_ReplayCtrl) while a local file is paused keeps the pane paused where it was sought
// to, as its "dispStatus" 3 says; the next "play" plays from there.
TEST(MonideskPlaybackBarsDeskhost, ASeekWhilePausedStaysPaused) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paced in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    LocalPaneDesk d(30);
    ASSERT_NO_FATAL_FAILURE(OpenLocalPane(d));
    DeskHost& host = d.host;
    std::string ask;
    ASSERT_NO_FATAL_FAILURE(PlayLocalClip(d, &ask));
    host.Ask("wait none 0.5");
    EXPECT_EQ(Ctrl(host, 1), "rec-ctrl 0");      // pause
    EXPECT_EQ(Ctrl(host, 7, 50), "rec-ctrl 0");  // seek to 50 %
    host.Ask("wait none 1");
    const long sought = FrameOf(host.Ask(ask));
    const std::string info = host.Ask("rec-info 201 1");
    EXPECT_EQ(DispStatusOf(info), 3) << info;
    host.Ask("wait none 1");
    EXPECT_EQ(FrameOf(host.Ask(ask)), sought) << "the picture stands";
    EXPECT_EQ(Ctrl(host, 0), "rec-ctrl 0");  // one play plays
    long frame = sought;
    for (int i = 0; i < 40 && frame < 375; ++i) {
        host.Ask("wait none 0.1");
        frame = FrameOf(host.Ask(ask));
    }
    EXPECT_GE(frame, 375) << "played from where it was sought";
    EXPECT_NE(DispStatusOf(host.Ask("rec-info 201 1")), 3);
    EXPECT_EQ(Ctrl(host, 9), "rec-ctrl 0");
    CloseLocalPane(d);
}

// Once a local file has played to its end, every command of ZV_Record_ReplayCtrl but the stop
// answers that nothing plays (and says so in its "ReplayCtrl" notice) and leaves the pane as it is;
// a stop of the stopped pane answers 0.
TEST(MonideskPlaybackBarsDeskhost, CommandsOnAnEndedLocalFileAnswerThatNothingPlays) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paced in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    LocalPaneDesk d(2);
    ASSERT_NO_FATAL_FAILURE(OpenLocalPane(d));
    DeskHost& host = d.host;
    const std::string& data = d.data;
    const NumberedClip& clip = d.clip;
    ASSERT_EQ(host.Ask("rec-local 201 " + clip.avi + " 1"), "rec-local 0");
    ASSERT_EQ(host.Ask("wait OcxMessage 20"), "wait OcxMessage ok");
    const std::string ended = host.Ask("rec-info 201 1");
    const int status = DispStatusOf(ended);
    const struct {
        int ctrl, value;
        const char* what;
    } commands[] = {{7, 50, "seek to 50 %"},
                    {8, 100, "seek to the end"},
                    {0, 0, "play"},
                    {1, 0, "pause"},
                    {2, 0, "faster"},
                    {3, 0, "slower"},
                    {4, 0, "step"},
                    {10, 0, "step back"},
                    {512, 30, "seek by its code"}};
    const std::string code = std::to_string(VMS_NO_PLAYBACK);
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        const size_t before = zvtest::ReadFile(data + "/notify.log").size();
        EXPECT_EQ(Ctrl(host, c.ctrl, c.value), "rec-ctrl " + code);
        EXPECT_EQ(host.Ask("rec-info 201 1"), ended) << "the pane is as it was";
        const std::string said = zvtest::ReadFile(data + "/notify.log").substr(before);
        EXPECT_NE(said.find("\"ReplayCtrl\""), std::string::npos) << said;
        EXPECT_NE(said.find(code), std::string::npos) << said;
    }
    host.Ask("wait none 0.5");
    EXPECT_EQ(host.Ask("rec-info 201 1"), ended);
    EXPECT_EQ(DispStatusOf(host.Ask("rec-info 201 1")), status);
    EXPECT_EQ(Ctrl(host, 9), "rec-ctrl 0");
    if (HasFailure()) ADD_FAILURE() << ended;
    CloseLocalPane(d);
}

// The same inside the two seconds between the player's end and the pane's finish notice: a local
// file sought to 100 % has ended, and a command sent at once or a moment later answers that nothing
// plays, leaves the pane as it is and the finish notice comes.
TEST(MonideskPlaybackBarsDeskhost, CommandsRightAfterTheEndAnswerThatNothingPlays) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paced in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    LocalPaneDesk d(10);
    ASSERT_NO_FATAL_FAILURE(OpenLocalPane(d));
    const struct {
        int ctrl, value;
        const char* after;  // seconds after the seek to the end
        const char* what;
    } commands[] = {{1, 0, "0", "pause at once"},     {1, 0, "0.3", "pause 0.3 s later"},
                    {2, 0, "0", "faster at once"},    {4, 0, "0.3", "step 0.3 s later"},
                    {0, 0, "0", "play at once"},      {7, 50, "0", "seek to 50 % at once"}};
    const std::string code = std::to_string(VMS_NO_PLAYBACK);
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PlayLocalClip(d));
        const size_t before = zvtest::ReadFile(d.data + "/notify.log").size();
        EXPECT_EQ(Ctrl(d.host, 7, 100), "rec-ctrl 0");
        if (std::string(c.after) != "0") d.host.Ask(std::string("wait none ") + c.after);
        const int status = DispStatusOf(d.host.Ask("rec-info 201 1"));
        EXPECT_EQ(Ctrl(d.host, c.ctrl, c.value), "rec-ctrl " + code);
        EXPECT_EQ(DispStatusOf(d.host.Ask("rec-info 201 1")), status) << "the pane is as it was";
        EXPECT_EQ(d.host.Ask("wait OcxMessage 20"), "wait OcxMessage ok");
        const std::string said = zvtest::ReadFile(d.data + "/notify.log").substr(before);
        EXPECT_NE(said.find(zvtest::Gbk("录像播放完成")), std::string::npos) << said;
        EXPECT_EQ(Ctrl(d.host, 9), "rec-ctrl 0");
    }
    CloseLocalPane(d);
}

// The local bar's thumb dragged and let go outside the slider is let go there, as on the slider: the
// file is sought to where the thumb stands, past the right end to its end.
TEST(MonideskPlaybackBarsDeskhost, AThumbLetGoOutsideTheSliderSeeksThere) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paced in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    LocalPaneDesk d(30);
    ASSERT_NO_FATAL_FAILURE(OpenLocalPane(d));
    DeskHost& host = d.host;
    const std::string& data = d.data;
    const struct {
        const char* what;
        int percent;  // where the thumb is dragged to, of the slider's width
        int below;    // how far below the slider it is let go
        long least;   // the least frame of the 750 shown afterwards; 0: the file ends
    } drops[] = {
        {"at 60 %, below the slider", 60, 15, 375},
        {"past the right end, on the slider", 130, 0, 0},
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.what);
        const std::string before = zvtest::ReadFile(data + "/notify.log");
        std::string ask;
        ASSERT_NO_FATAL_FAILURE(PlayLocalClip(d, &ask));
        Rect slider;
        host.Ask("mouse move 250 120");
        host.Ask("wait none 0.3");
        ASSERT_TRUE(Control(host, 250, 120, 1042, &slider));
        // The thumb near the start: pressed on it, dragged across and out of the slider, let go.
        const int y = slider.cy(), x = slider.l + 8;
        const int toX = slider.l + (slider.r - slider.l) * drop.percent / 100, toY = slider.b + drop.below;
        host.Ask("mouse move " + std::to_string(x) + " " + std::to_string(y));
        host.Ask("wait none 0.3");
        host.Ask("mouse down " + std::to_string(x) + " " + std::to_string(y));
        host.Ask("mouse move " + std::to_string(toX) + " " + std::to_string(y));
        host.Ask("mouse move " + std::to_string(toX) + " " + std::to_string(toY));
        host.Ask("mouse up " + std::to_string(toX) + " " + std::to_string(toY));
        if (drop.least == 0) {
            // From 100 % the end comes at once (its notice two seconds later); from where the thumb
            // was pressed, after more than twenty seconds.
            bool ended = false;
            for (int i = 0; i < 100 && !ended; ++i) {
                host.Ask("wait none 0.1");
                ended = zvtest::ReadFile(data + "/notify.log").find(zvtest::Gbk("录像播放完成"), before.size()) !=
                        std::string::npos;
            }
            EXPECT_TRUE(ended) << "not sought to the end";
        } else {
            long frame = 0;
            for (int i = 0; i < 30 && frame < drop.least; ++i) {
                host.Ask("wait none 0.1");
                frame = FrameOf(host.Ask(ask));
            }
            EXPECT_GE(frame, drop.least) << "not sought there";
        }
        EXPECT_EQ(Ctrl(host, 9), "rec-ctrl 0");
    }
    CloseLocalPane(d);
}

TEST(MonideskPlaybackBarsDeskhost, InstantReplayPlaysStepsCapturesAndSaves) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "paced in real time; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string clip = data + "/live.ts";
    zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-c:v",
         "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    zvtest::ChildProcess relay;
    const int relayPort = relayprobe::StartRelay(relay, clip);
    ASSERT_GT(relayPort, 0);
    zvtest::ChildProcess sim;
    const int port = relayprobe::StartSimulatorWithCamera1(sim, data, relayPort, 1);
    ASSERT_GT(port, 0);
    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    ASSERT_EQ(host.Ask("live-open 4 16"), "live-open 101");
    ASSERT_EQ(host.Ask("req 101 1 1_1_1_1_101 1 0"), "req 0");
    ASSERT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");

    ASSERT_EQ(host.Ask("pane-replay 250 150 init"), "pane-replay posted");
    host.Ask("wait none 3");
    std::string window = "window none";
    for (int i = 0; i < 20 && window == "window none"; ++i) {
        host.Ask("pane-replay 250 150 show");
        window = host.Ask("window 即时回放");
        if (window == "window none") host.Ask("wait none 0.5");
    }
    ASSERT_NE(window, "window none") << host.Ask("modal-log");
    host.Ask("modal-log");
    Rect w;
    std::istringstream(window.substr(7)) >> w.l >> w.t >> w.r >> w.b;
    const int x = w.cx(), y = w.b - 20;  // inside the replay tool bar
    Rect play, step, back, capture, save;
    ASSERT_TRUE(Control(host, x, y, 1268, &play));
    ASSERT_TRUE(Control(host, x, y, 1269, &step));
    ASSERT_TRUE(Control(host, x, y, 1267, &back));
    ASSERT_TRUE(Control(host, x, y, 1270, &capture));
    ASSERT_TRUE(Control(host, x, y, 1271, &save));

    // Playing: the "START" text moves; paused it stands; a step forward and back keep it paused.
    auto start = [&] { return Seconds(TextOf(host, x, y, 1053)); };
    host.Ask("wait none 1.5");
    const long a = start();
    host.Ask("wait none 1.5");
    const long b = start();
    EXPECT_GT(b, a) << "the replay does not play";
    Click(host, play);  // pause
    host.Ask("wait none 0.3");
    const long c = start();
    host.Ask("wait none 1.5");
    EXPECT_EQ(start(), c) << "paused, the replay went on";
    Click(host, step);
    Click(host, back);
    host.Ask("wait none 1");
    const long d = start();
    EXPECT_LE(std::labs(d - c), 1);
    host.Ask("wait none 1");
    EXPECT_EQ(start(), d) << "a step resumed the replay";
    const std::string png = data + "/replay.png";
    EXPECT_EQ(host.Ask("dlg-png 即时回放 " + png), "dlg-png ok");
    const std::string kept = std::string(ZV_TEST_BUILD_DIR) + "/test-data/monidesk";
    zvtest::RunProcess({"mkdir", "-p", kept});
    zvtest::RunProcess({"cp", png, kept + "/instant_replay.png"});
    Click(host, play);  // resume

    // Capture: a JPEG at the stream's size.
    Click(host, capture);
    EXPECT_EQ(host.Ask("modal-log"), "modal-log [提示|保存抓图成功]");
    const std::string jpg = Find(data, "1_1_1_1_101_*.jpg");
    ASSERT_FALSE(jpg.empty());
    const zvtest::ProcessResult probe = zvtest::RunProcess(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", jpg});
    EXPECT_EQ(probe.out, "mjpeg,320,240\n") << probe.err;

    // Save, and save again while it runs (a save may finish before the second click: then again).
    std::string log;
    for (int i = 0; i < 10 && log.find("正在保存录像,稍后再试") == std::string::npos; ++i) {
        host.Ask("mouse move " + std::to_string(save.cx()) + " " + std::to_string(save.cy()));
        host.Ask("mouse down " + std::to_string(save.cx()) + " " + std::to_string(save.cy()));
        host.Ask("mouse up " + std::to_string(save.cx()) + " " + std::to_string(save.cy()));
        host.Ask("mouse down " + std::to_string(save.cx()) + " " + std::to_string(save.cy()));
        host.Ask("mouse up " + std::to_string(save.cx()) + " " + std::to_string(save.cy()));
        host.Ask("wait none 1");
        log += host.Ask("modal-log");
    }
    EXPECT_NE(log.find("正在保存录像,稍后再试"), std::string::npos) << log;
    EXPECT_NE(log.find("保存本地录像完成"), std::string::npos) << log;
    const std::string qrf = Find(data, "1_1_1_1_101_*.qrf");
    ASSERT_FALSE(qrf.empty());
    const std::string video = data + "/replay.h264";
    const zvtest::ProcessResult parsed = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", qrf, video});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    const zvtest::ProcessResult frames =
        zvtest::RunProcess({"ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-show_entries",
                            "stream=codec_name,nb_read_frames", "-of", "csv=p=0", video});
    EXPECT_EQ(frames.exitCode, 0) << frames.err;
    EXPECT_EQ(frames.out.rfind("h264,", 0), 0u) << frames.out;
    EXPECT_GT(std::atoi(frames.out.c_str() + 5), 10) << frames.out;

    // Closing while a save runs asks first; Cancel keeps the window.
    EXPECT_EQ(host.Ask("modal-answer 2"), "modal-answer 2");
    log.clear();
    for (int i = 0; i < 10 && log.find("正在保存录像,确定退出?") == std::string::npos; ++i) {
        host.Ask("mouse down " + std::to_string(save.cx()) + " " + std::to_string(save.cy()));
        host.Ask("mouse up " + std::to_string(save.cx()) + " " + std::to_string(save.cy()));
        host.Ask("dlg-close 即时回放");
        host.Ask("wait none 1");
        log += host.Ask("modal-log");
    }
    EXPECT_NE(log.find("正在保存录像,确定退出?"), std::string::npos) << log;
    EXPECT_NE(host.Ask("window 即时回放"), "window none");
    EXPECT_EQ(host.Ask("modal-answer 0"), "modal-answer 0");
    EXPECT_EQ(host.Ask("dlg-close 即时回放"), "dlg-close ok");
    EXPECT_EQ(host.Ask("window 即时回放"), "window none");

    EXPECT_EQ(host.Ask("close 101 1"), "close 0");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    if (HasFailure()) ADD_FAILURE() << zvtest::ReadFile(data + "/notify.log");
    relay.Stop();
    sim.Stop();
}

}  // namespace playback_bars_deskhost
