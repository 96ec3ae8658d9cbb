// Vplug_Dahua through its table, against the recording stand-ins of the maker's player and
// network library (both imported by ordinal): the calls each entry makes, the input's retries,
// decoded pictures against ffmpeg's with their picture time, and voice talk with the fake device.
#include "DahuaPlayHandle.h"
#include "PlayWindow.h"
#include "PluginHarness.h"
#include "VendorMedia.h"
#include "dhnetsdk.h"
#include "dhplay.h"
#include "picture_targets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace vendortest;

namespace {

class DahuaTest : public PluginTest<DahuaPlayHandle> {
protected:
    DahuaTest() : PluginTest("Vplug_Dahua", "libdhplay.so", "Dhplay", "libdhnetsdk.so", "Dhnet") {}
};

// Pins which table entries this plug-in leaves null, so filling one in by accident fails here, and
// checks the list of stream types it accepts.
TEST_F(DahuaTest, TableHoldsTheTypeAndOnlyThisPluginsEntries) {
    EXPECT_EQ(t().typeCode, 10);
    EXPECT_EQ(t().version, 0);
    const void* unset[] = {
        reinterpret_cast<void*>(t().RefreshPlay),      reinterpret_cast<void*>(t().ResetBuffer),
        reinterpret_cast<void*>(t().MarkClosing),      reinterpret_cast<void*>(t().Redraw),
        reinterpret_cast<void*>(t().Unload),           reinterpret_cast<void*>(t().SetARParamCallback),
        reinterpret_cast<void*>(t().ConvertXY),        reinterpret_cast<void*>(t().GetFreeARId),
        reinterpret_cast<void*>(t().AudioInputData),   reinterpret_cast<void*>(t().AudioSetVolume),
        reinterpret_cast<void*>(t().AudioCaptureClose)};
    for (const void* e : unset) EXPECT_EQ(e, nullptr);
    // The accepted types are a list and not a range: 5120, 5121 and 5124 are taken, while 5122 and
    // 5123 between them are refused, as are the neighbours 5119 and 5125.
    const struct {
        int type;
        bool supported;
    } types[] = {{5119, false}, {5120, true}, {5121, true},  {5122, false},
                 {5123, false}, {5124, true}, {5125, false}, {4864, false}};
    for (const auto& c : types) EXPECT_EQ(t().IsSupported(c.type) != 0, c.supported) << c.type;
}

// CallHandleEntries calls the handle-taking entries with the given handle and returns each name
// with its result. The count of 24 is pinned so that an entry dropped from that sweep does not go
// unnoticed.
TEST_F(DahuaTest, EveryEntryRefusesANullHandleWithoutTouchingThePlayer) {
    const auto results = CallHandleEntries(t(), 0);
    EXPECT_EQ(results.size(), 24u);
    for (const auto& [entry, result] : results) EXPECT_EQ(result, 0) << entry;
    // A record without a port counts as none too.
    DahuaPlayHandle portless;
    // The record lives on the stack, so no entry may free it. It passes a non-null test, which
    // means the entries must look at the port as well as the pointer.
    for (const auto& [entry, result] : CallHandleEntries(t(), reinterpret_cast<VplugHandle>(&portless)))
        EXPECT_EQ(result, 0) << entry;
    // Checked once at the end, so it covers both sweeps: neither the null handle nor the portless
    // record may lead to a single player call.
    EXPECT_TRUE(player.Calls().empty());
}

// Walks one handle through its life and compares the exact player calls after each step. The steps
// depend on each other, because the calls an entry makes follow from the play state the earlier
// ones left.
TEST_F(DahuaTest, DisplayHandleCallsThePlayerInOrder) {
    zvtest::TempDir dir;
    // Record mode is what makes the expected DHP_SetStreamOpenMode argument 1; opens without
    // options, as in the failed-open test, expect 0. The draw callback is why DHP_RegisterDrawFun
    // appears before DHP_Play.
    VplugOpenOptions options{PictureSink::OnDraw, &sink, VPLUG_MODE_RECORD};
    const VplugHandle h = t().OpenPlay(kWindow, &options);
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    const int p = PortOf(h);
    // Take hands over the recorded calls and empties the record, so the steps below start clean.
    // WithPort puts the real port in place of {p}, as the number is not known beforehand.
    EXPECT_EQ(player.Take(), WithPort({"DHP_GetFreePort()", "DHP_SetStreamOpenMode({p},1)",
                                       "DHP_OpenStream({p},0,0,2073600)",
                                       "DHP_RegisterDrawFun({p}," + Ptr(&sink) + ")", "DHP_Play({p},0x1000)"},
                                      p));
    // These outlive the steps because the lambdas capture them by reference and a later step may
    // read what an earlier one wrote.
    int state = 0, brightness = 0, contrast = 0, saturation = 0, hue = 0, w = 0, hh = 0, six[6] = {}, got = 0;
    char buffer[24];
    VplugRect rect{1, 2, 3, 4};
    const std::string data(100, '\x5a');
    const std::string snap = dir.File("snap.jpg");
    auto decoded = reinterpret_cast<void*>(PictureSink::OnFrameEx);
    // Each step holds a name, the call, its expected result and the exact player calls. Resuming
    // shows why order counts: Pause(h, 0) on a handle that is not paused plays again in the first
    // window, 0x1000, but after Pause(h, 1) it only lifts the pause.
    const std::vector<Step> steps = {
        {"Ex callback",
         [&] { return t().SetDecodeCallbackEx(h, PictureSink::OnFrameEx, &sink); },
         1,
         {"DHP_SetVisibleDecodeCallBack({p}," + Ptr(&sink) + ")"}},
        {"data",
         [&] { return int(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, data.data(), 100)); },
         1,
         {"DHP_InputData({p},100)"}},
        {"replay elsewhere",
         [&] { return t().Replay(h, kWindow2); },
         1,
         {"DHP_Stop({p})", "DHP_Play({p},0x2000)"}},
        {"resume plays in the first window", [&] { return t().Pause(h, 0); }, 1, {"DHP_Play({p},0x1000)"}},
        {"pause", [&] { return t().Pause(h, 1); }, 1, {"DHP_Pause({p},1)"}},
        {"resume", [&] { return t().Pause(h, 0); }, 1, {"DHP_Pause({p},0)"}},
        {"step", [&] { return t().StepFrame(h); }, 1, {"DHP_OneByOne({p})"}},
        {"state stepping",
         [&] { return t().GetPlayState(h, &state) && state == VPLUG_STATE_STEPPING; },
         1,
         {}},
        {"normal speed",
         [&] { return t().ResumeNormal(h); },
         1,
         {"DHP_ResetSourceBuffer({p})", "DHP_ResetBuffer({p},3)", "DHP_Play({p},0x1000)"}},
        {"normal speed again", [&] { return t().ResumeNormal(h); }, 1, {}},
        {"normal speed after a failed reset",
         [&] {
             // Pausing first is needed: the step before shows that ResumeNormal on a normally
             // playing handle returns 1 without any player call, so the reset would never be
             // reached.
             t().Pause(h, 1);
             // Only the next DHP_ResetBuffer fails. ResumeNormal must then return 0 and leave out
             // the DHP_Play that ends its successful run.
             player.Fail("DHP_ResetBuffer", 1);
             return t().ResumeNormal(h);
         },
         0,
         {"DHP_Pause({p},1)", "DHP_ResetSourceBuffer({p})", "DHP_ResetBuffer({p},3)"}},
        {"fast", [&] { return t().Fast(h); }, 1, {"DHP_Fast({p})"}},
        {"slow", [&] { return t().Slow(h); }, 1, {"DHP_Slow({p})"}},
        {"sound on", [&] { return t().SoundOn(h); }, 1, {"DHP_PlaySound({p})"}},
        {"volume", [&] { return t().SetVolume(h, 77); }, 1, {"DHP_SetVolume({p},77)"}},
        {"sound off", [&] { return t().SoundOff(h); }, 1, {"DHP_StopSound({p})"}},
        {"buffered",
         [&] { return t().GetBufferedAmount(h) >= 0; },
         1,
         {"DHP_GetSourceBufferRemain({p})", "DHP_GetBufferValue({p},3)"}},
        {"display region",
         [&] { return t().SetDisplayRegion(h, 1, &rect, kWindow2, 1); },
         1,
         {"DHP_SetDisplayRegion({p},1," + Ptr(&rect) + ",0x2000,1)"}},
        {"colour",
         [&] { return t().SetColor(h, 0, 10, 20, 30, 40); },
         1,
         {"DHP_SetColor({p},0,10,20,30,40)"}},
        {"colour back",
         [&] {
             // Reads back the first and last of the four values set one step earlier, 10 and 40,
             // which would show the arguments being passed on in the wrong order.
             return t().GetColor(h, 0, &brightness, &contrast, &saturation, &hue) && brightness == 10 &&
                    hue == 40;
         },
         1,
         {"DHP_GetColor({p},0)"}},
        {"no picture yet: size",
         [&] { return t().GetPictureSize(h, &w, &hh); },
         0,
         {"DHP_GetPictureSize({p})"}},
        {"no picture yet: time", [&] { return t().GetPictureTime(h, six); }, 0, {"DHP_QueryInfo({p},1,24)"}},
        {"no picture yet: query",
         [&] { return t().QueryInfo(h, 1, buffer, 24, &got); },
         0,
         {"DHP_QueryInfo({p},1,24)"}},
        {"no picture yet: snapshot",
         [&] { return t().Snapshot(h, snap.c_str()); },
         0,
         {"DHP_CatchPicture({p}," + snap + ",1)"}},
        {"vendor decode callback",
         [&] { return t().StartDecodeCallback(h, decoded, &sink); },
         1,
         {"DHP_Stop({p})", "DHP_ResetSourceBuffer({p})", "DHP_ResetBuffer({p},3)",
          "DHP_SetDecodeStream({p},1)", "DHP_SetDecodeCallBack({p}," + Ptr(&sink) + ")",
          std::string("DHP_Play({p},") + kNoWindow + ")"}},
        {"decoded-frame callback",
         [&] { return t().SetDecodeCallback(h, PictureSink::OnDecoded, &sink); },
         1,
         {"DHP_SetDecodeStream({p},1)", "DHP_SetDecodeCallBack({p}," + Ptr(&sink) + ")",
          std::string("DHP_Play({p},") + kNoWindow + ")"}},
        {"close",
         [&] { return t().Close(h); },
         1,
         {"DHP_Stop({p})", "DHP_CloseStream({p})", "DHP_ReleasePort({p})"}},
    };
    RunSteps(player, steps, p);
}

// Makes each call of the opening sequence fail in turn. The expected lists stop at the failing
// call and go straight to DHP_ReleasePort, with no DHP_CloseStream even when the stream had been
// opened.
TEST_F(DahuaTest, FailedOpensReleaseThePort) {
    const struct {
        const char* failing;
        std::vector<std::string> calls;
    } cases[] = {
        {"DHP_SetStreamOpenMode",
         {"DHP_GetFreePort()", "DHP_SetStreamOpenMode({p},0)", "DHP_ReleasePort({p})"}},
        {"DHP_OpenStream",
         {"DHP_GetFreePort()", "DHP_SetStreamOpenMode({p},0)", "DHP_OpenStream({p},0,0,2073600)",
          "DHP_ReleasePort({p})"}},
        {"DHP_Play",
         {"DHP_GetFreePort()", "DHP_SetStreamOpenMode({p},0)", "DHP_OpenStream({p},0,0,2073600)",
          "DHP_Play({p},0x1000)", "DHP_ReleasePort({p})"}},
    };
    for (const auto& c : cases) {
        // The failure is armed for one call only, so the OpenDecode further down goes through the
        // same player functions without failing.
        player.Fail(c.failing, 1);
        EXPECT_EQ(t().OpenPlay(kWindow, nullptr), VPLUG_INVALID_HANDLE) << c.failing;
        const std::vector<std::string> calls = player.Take();
        // Guards the calls[1] below; with fewer than two recorded calls there would be no port to
        // read.
        ASSERT_GE(calls.size(), 2u);
        // A failed open returns no handle to ask, so the port is read from the record. In a call
        // such as "DHP_SetStreamOpenMode(3,0)" the text after the bracket is "3,0)", and stoi
        // stops at the comma and gives 3.
        const int port = std::stoi(calls[1].substr(calls[1].find('(') + 1));
        EXPECT_EQ(calls, WithPort(c.calls, port)) << c.failing;
        // The port is free again: the next handle gets it.
        const VplugHandle h = t().OpenDecode();
        // A decode handle opens the stream but does not play yet: the expected calls end at
        // DHP_OpenStream. Playing starts when a decode callback is set.
        ASSERT_NE(h, VPLUG_INVALID_HANDLE);
        EXPECT_EQ(PortOf(h), port);
        EXPECT_EQ(player.Take(), WithPort({"DHP_GetFreePort()", "DHP_SetStreamOpenMode({p},0)",
                                           "DHP_OpenStream({p},0,0,2073600)"},
                                          port));
        EXPECT_EQ(t().Close(h), 1);
        // Drops the calls made by Close, so that the next case's record begins with its own
        // DHP_GetFreePort and calls[1] is again the one with the port.
        player.Take();
    }
}

// A live stream gives up a block at once when the player is full, while a recorded one sleeps and
// tries again up to a limit. The sleeps go through sleepseam, which counts them and notes their
// length.
TEST_F(DahuaTest, OnlyRecordedStreamsWaitForAFullPlayer) {
    sleepseam::Reset(false);
    const std::string block(64, '\1');
    // The limit is 3000 sleeps, and with the first try that makes 3001 inputs. With fullFor 2 the
    // first two inputs fail and the third is taken, so there are 3 inputs and 2 sleeps. Length 0
    // returns 0 without reaching the player.
    const struct {
        const char* what;
        int mode;
        int fullFor;  // failed inputs before one is taken; -1: always full
        int length;
        int result, inputs, sleeps;
    } cases[] = {
        {"live, full", VPLUG_MODE_LIVE, -1, 64, 0, 1, 0},
        {"recorded, full throughout", VPLUG_MODE_RECORD, -1, 64, 0, 3001, 3000},
        {"recorded, taken on the third try", VPLUG_MODE_RECORD, 2, 64, 1, 3, 2},
        {"length 0", VPLUG_MODE_RECORD, -1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        VplugOpenOptions options{nullptr, nullptr, c.mode};
        const VplugHandle h = t().OpenPlay(kWindow, &options);
        ASSERT_NE(h, VPLUG_INVALID_HANDLE);
        // Two ways to be full: a depth of 0 refuses every input until Reset, while Fail refuses a
        // set number and then lets the next through.
        if (c.fullFor < 0)
            player.Set("inputDepth", 0);
        else
            player.Fail("DHP_InputData", c.fullFor);
        player.Take();
        // Reset again for each case, after the open, so that only the sleeps of this one input are
        // counted.
        sleepseam::Reset(false);
        EXPECT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, block.data(), c.length), c.result)
            << c.what;
        EXPECT_EQ(CountCalls(player.Take(), "DHP_InputData"), c.inputs) << c.what;
        EXPECT_EQ(sleepseam::Calls(), c.sleeps) << c.what;
        // Holds for the cases without any sleep too; for the others it pins the length of each
        // wait as well as their number.
        EXPECT_TRUE(sleepseam::AllWere(5)) << c.what;
        // Lifts the zero depth before the next case, which would otherwise find the player full
        // whatever its own setting says.
        player.Reset();
        EXPECT_EQ(t().Close(h), 1);
    }
}

// A display handle draws into its window with the draw callback's overlay on top; after Replay
// into a second window the pictures go there and no longer into the first.
TEST_F(DahuaTest, DisplayHandleDrawsIntoItsWindowAndReplayMovesIt) {
    // The clip has 5 pictures of four quarters, which makes a misplaced or wrongly scaled picture
    // visible in the window.
    zvtest::TempDir dir;
    const std::string clip = zvtest::ReadFile(MakeQuarters(dir, "clip.h264", 320, 240, 5));
    ASSERT_FALSE(clip.empty());
    PlayWindow window(160, 120), second(120, 90);
    VplugOpenOptions options{PictureSink::OnDraw, &sink, VPLUG_MODE_LIVE};
    const VplugHandle h = t().OpenPlay(window.Handle(), &options);
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    // In live mode a full player refuses a block without a retry, so each block is asserted: one
    // lost here would make the picture counts below wrong.
    for (const std::string& b : Blocks(clip))
        ASSERT_EQ(t().InputDataBlocking(h, window.Handle(), VPLUG_DATA_STREAM, b.data(), int(b.size())), 1);
    // Decoding runs on after the input returns. The draws may be counted and the window looked at
    // only once the player has worked off what it was given.
    ASSERT_TRUE(DhplayTest_Drain(20000));
    EXPECT_EQ(sink.Draws(), 5);
    EXPECT_TRUE(ShowsQuartersAndMark(window));

    ASSERT_EQ(t().Replay(h, second.Handle()), 1);
    window.Destroy();  // nothing may reach it any more
    for (const std::string& b : Blocks(clip))
        ASSERT_EQ(t().InputDataBlocking(h, second.Handle(), VPLUG_DATA_STREAM, b.data(), int(b.size())), 1);
    ASSERT_TRUE(DhplayTest_Drain(20000));
    // The sink's count runs on from the first window: 5 draws there and 5 more here.
    EXPECT_EQ(sink.Draws(), 10);
    EXPECT_TRUE(ShowsQuartersAndMark(second));
    EXPECT_EQ(t().Close(h), 1);
}

// Compares each decoded picture with ffmpeg's by checksum, then checks the time attached to it,
// the case where no time is to be had, and the snapshot of the current picture.
TEST_F(DahuaTest, DecodedPicturesAreTheClipsWithTheirPictureTime) {
    zvtest::TempDir dir;
    const std::string clip = MakeH264(dir, "cif.h264", 352, 288, 30);
    ASSERT_FALSE(clip.empty());
    const std::vector<std::string> md5s = FrameMd5s(clip);
    ASSERT_EQ(md5s.size(), 30u);
    // Fixes the time of the first picture, so that the expected times can be written down. It is
    // given as local time, since the callback reports local date and time fields.
    player.Set("baseTime", LocalEpoch(2022, 11, 30, 23, 59, 58));

    const VplugHandle h = t().OpenDecode();
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    // Nothing plays on a decode handle until a callback is set, which is why the callback has to
    // come before the data.
    EXPECT_EQ(Record(h)->playState, 0);
    ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &sink), 1);
    FeedDecodeOnly(t(), h, zvtest::ReadFile(clip));
    ASSERT_TRUE(DhplayTest_Drain(20000));
    const std::vector<Picture> pictures = sink.Pictures();
    // Asserted and not merely expected, because the loop below uses the picture's index to look up
    // its checksum.
    ASSERT_EQ(pictures.size(), md5s.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        EXPECT_EQ(p.width, 352);
        EXPECT_EQ(p.height, 288);
        EXPECT_EQ(p.frameRate, 25);
        EXPECT_EQ(p.user, &sink);
        // The player's own layout is passed on: YV12.
        const std::string i420 = Yv12ToI420(p.data.data(), 352, 288);
        EXPECT_EQ(Md5Hex(i420.data(), i420.size()), md5s[i]) << i;
        ASSERT_TRUE(p.timed) << i;
        // 25 pictures a second from 23:59:58.
        const int second = 58 + static_cast<int>(i) / 25;
        EXPECT_EQ(std::vector<int>(p.time, p.time + 6), (std::vector<int>{2022, 11, 30, 23, 59, second}))
            << i;
    }

    // A failed time query leaves the picture without a time.
    PictureSink untimed;
    // The same handle goes on with a new sink, so the untimed pictures are counted apart from the
    // 30 already in the first one.
    ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &untimed), 1);
    // A count of -1 makes the query fail until Reset, so not one picture of this run can get a
    // time. The pictures themselves must still arrive in full.
    player.Fail("DHP_QueryInfo", -1);
    FeedDecodeOnly(t(), h, zvtest::ReadFile(clip));
    ASSERT_TRUE(DhplayTest_Drain(20000));
    ASSERT_EQ(untimed.Count(), md5s.size());
    for (const Picture& p : untimed.Pictures()) EXPECT_FALSE(p.timed);
    player.Reset();

    // The current picture as a JPEG file.
    const std::string jpeg = dir.File("snap.jpg");
    EXPECT_EQ(t().Snapshot(h, jpeg.c_str()), 1);
    // An outside program reads the file, which shows that it is a real JPEG of the clip's size and
    // not just that Snapshot returned 1.
    auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-show_entries",
                                     "stream=codec_name,width,height", "-of", "csv=p=0", jpeg});
    EXPECT_EQ(probe.out, "mjpeg,352,288\n") << probe.err;
    // A file at the target stays as it was unless the snapshot is complete.
    zvtest::ExpectPictureTargetsKept(dir.File("targets"), "snap.jpg",
                                     [&](const std::string& p) { return t().Snapshot(h, p.c_str()) == 1; });
    EXPECT_EQ(t().Close(h), 1);
}

// The rate the player reports is passed on from 1 to 60 and replaced by 25 outside that range. The
// cases sit on both edges: 60 stays 60, 61 becomes 25.
TEST_F(DahuaTest, FrameRatesOutsideOneToSixtyReachTheCallbackAsTwentyFive) {
    zvtest::TempDir dir;
    const std::string clip = zvtest::ReadFile(MakeH264(dir, "clip.h264", 352, 288, 4));
    ASSERT_FALSE(clip.empty());
    const struct { int player, reported; } cases[] = {{0, 25}, {1, 1}, {60, 60}, {61, 25}, {75, 25}};
    for (const auto& c : cases) {
        player.Set("frameRate", c.player);
        // A new sink for each case keeps the count at this case's 4 pictures. It is declared
        // before the handle is opened and is still there when Close returns, so a callback cannot
        // find it gone.
        PictureSink pictures;
        const VplugHandle h = t().OpenDecode();
        ASSERT_NE(h, VPLUG_INVALID_HANDLE);
        ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &pictures), 1);
        FeedDecodeOnly(t(), h, clip);
        ASSERT_TRUE(DhplayTest_Drain(20000));
        EXPECT_EQ(t().Close(h), 1);
        const auto got = pictures.Pictures();
        ASSERT_EQ(got.size(), 4u) << c.player;
        for (const Picture& p : got) EXPECT_EQ(p.frameRate, c.reported) << c.player;
    }
}

// Swaps the callback's target from a second thread while pictures are being decoded. It matters
// that no picture is lost or delivered twice, not which sink gets it.
TEST_F(DahuaTest, DecodeCallbacksChangeWhilePicturesFlow) {
    zvtest::TempDir dir;
    const std::string clip = zvtest::ReadFile(MakeH264(dir, "clip.h264", 352, 288, 24));
    ASSERT_FALSE(clip.empty());
    PictureSink other;
    const VplugHandle h = t().OpenDecode();
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &sink), 1);
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        // Alternates between the two sinks, starting with the other one as the handle already has
        // the first. The short sleep leaves room for pictures between two swaps.
        for (int i = 0; !done; ++i) {
            t().SetDecodeCallback(h, PictureSink::OnDecoded, i % 2 ? &sink : &other);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int round = 0; round < 3; ++round) FeedDecodeOnly(t(), h, clip);
    // The order here is needed: drain while the swaps still go on, then end the thread, and close
    // only after the join, because the thread uses the handle.
    EXPECT_TRUE(DhplayTest_Drain(20000));
    done = true;
    switcher.join();
    EXPECT_EQ(t().Close(h), 1);
    // Three rounds of 24 pictures make 72. How they split between the sinks depends on timing, so
    // only the sum can be checked.
    EXPECT_EQ(sink.Count() + other.Count(), 72u);
}

// The talks share one library start and one microphone, while each has its own login and talk.
// Stopping one may end only its own part; the shared part goes with the last.
TEST_F(DahuaTest, TwoTalksEchoAndStoppingOneLeavesTheOtherRunning) {
    zvtest::TempDir dir;
    const std::string pcm = MakePcm(dir, "mic.pcm", 2);
    FakeDevice device("admin", "s3cret");
    ASSERT_GT(device.Port(), 0);
    // Set before the first StartTalk, since that call already starts the capture that reads this
    // file.
    net.SetText("captureFile", pcm);

    int loginA = 0, loginB = 0;
    const int talkA = t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &loginA);
    ASSERT_GT(talkA, 0);
    ASSERT_GT(loginA, 0);
    const std::string where = "127.0.0.1," + std::to_string(device.Port()) + ",admin";
    const std::vector<std::string> started = net.Take();
    // At least seven and not exactly seven: once the capture runs, calls that carry sound may be
    // recorded behind the starting sequence. Only the first seven are compared for that reason.
    ASSERT_GE(started.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(started.begin(), started.begin() + 7),
              (std::vector<std::string>{"DHN_Init(0)", "DHN_Login(" + where + ")", "DHN_GetLastError()",
                                        "DHN_SetDeviceMode(" + std::to_string(loginA) + ",2)",
                                        "DHN_StartTalk(" + std::to_string(loginA) + ",0)",
                                        "DHN_SetTalkVolume(" + std::to_string(talkA) + ",65535)",
                                        "DHN_StartCapture()"}));
    const int talkB = t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &loginB);
    ASSERT_GT(talkB, 0);
    ASSERT_NE(loginB, loginA);

    // The captured sound goes out through the plug-in and comes back to be played.
    const std::string mic = zvtest::ReadFile(pcm);
    // Waits at most 500 times 20 ms, about 10 seconds, for the sound to make its way to the device
    // and back, and goes on as soon as enough has been played.
    for (int i = 0; i < 500 && DhnetTest_Played(nullptr, 0) < 6400; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string played(320, '\0');
    ASSERT_GE(DhnetTest_Played(played.data(), 320), 6400);
    // The microphone loops its file and the first pieces may go before a talk listens: what is
    // played is a run of the looped file, from wherever the capture stood.
    EXPECT_NE((mic + mic).find(played), std::string::npos);
    const std::vector<std::string> flowing = net.Take();
    EXPECT_GT(CountCalls(flowing, "DHN_SendTalkData"), 0);
    EXPECT_GT(CountCalls(flowing, "DHN_PlayTalkAudio"), 0);

    // Stopping the first talk ends its talk and login only.
    EXPECT_EQ(t().StopTalk(talkA, loginA), 1);
    const std::vector<std::string> stopA = net.Take();
    EXPECT_EQ(CountCalls(stopA, "DHN_StopCapture"), 0);
    EXPECT_EQ(CountCalls(stopA, "DHN_Cleanup"), 0);
    EXPECT_EQ(CountCalls(stopA, "DHN_StopTalk"), 1);
    EXPECT_EQ(CountCalls(stopA, "DHN_Logout"), 1);
    // The played amount is a running total, so the second talk is shown to be alive only by growth
    // beyond this mark.
    const int before = DhnetTest_Played(nullptr, 0);
    for (int i = 0; i < 500 && DhnetTest_Played(nullptr, 0) < before + 3200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(DhnetTest_Played(nullptr, 0), before + 3200) << "the second talk stopped too";

    // The last one also stops the microphone and cleans the library up.
    EXPECT_EQ(t().StopTalk(talkB, loginB), 1);
    std::vector<std::string> stopB;
    // Sound calls come at times of their own and are filtered out, which leaves the stopping calls
    // in an exact order: microphone first, then the talk, its login and at last the library.
    for (const std::string& c : net.Take())
        if (c.rfind("DHN_SendTalkData", 0) != 0 && c.rfind("DHN_PlayTalkAudio", 0) != 0) stopB.push_back(c);
    EXPECT_EQ(stopB,
              (std::vector<std::string>{"DHN_StopCapture()", "DHN_StopTalk(" + std::to_string(talkB) + ")",
                                        "DHN_Logout(" + std::to_string(loginB) + ")", "DHN_Cleanup()"}));
    std::vector<std::string> events;
    // An empty event means that nothing came within the 2 seconds, and that ends the loop. The
    // device itself must have seen both logouts, whatever the recorder says.
    for (std::string e; !(e = device.NextEvent(2000)).empty();) events.push_back(e);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("logout ", 0) == 0; }),
              2);
}

// A device that takes a connection and never answers it, until Hang() closes the connection.
class SilentDevice {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. A
    // failure is reported with ADD_FAILURE because the fatal assertions return from the function,
    // which a constructor does not allow.
    SilentDevice() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(a.sin_port);
    }
    ~SilentDevice() {
        Hang();
        close(fd_);
    }
    int Port() const { return port_; }
    // Takes the waiting connection and holds it.
    bool Take() {
        // Waits up to 10 seconds for a connection before accepting, so a client that never
        // connects gives false instead of blocking the test in accept.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) return false;
        conn_ = accept(fd_, nullptr, nullptr);
        return conn_ >= 0;
    }
    // May be called more than once: conn_ goes back to -1, so the destructor's call after a test's
    // own does not close the same descriptor again.
    void Hang() {
        if (conn_ >= 0) close(conn_);
        conn_ = -1;
    }

private:
    int fd_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

// The last talk stops while another is being started: the network library is not cleaned up
// under the login being made. Should that start fail, it does the clean-up the stop left to it.
TEST_F(DahuaTest, StoppingTheLastTalkWhileAnotherStartsLeavesTheLibraryUp) {
    FakeDevice device("admin", "s3cret");
    ASSERT_GT(device.Port(), 0);
    int loginA = 0;
    const int talkA = t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &loginA);
    ASSERT_GT(talkA, 0);

    SilentDevice silent;
    int loginB = 0;
    int talkB = 0;
    // Started on its own thread because the login blocks until the device answers, and this device
    // does not.
    std::thread starting([&] { talkB = t().StartTalk("127.0.0.1", silent.Port(), "admin", "s3cret", &loginB); });
    // Once the connection is taken, the second start is known to be in the middle of its login,
    // which is the moment the stop below has to meet.
    ASSERT_TRUE(silent.Take()) << "the second start did not connect";
    // Drops the calls of both starts so far, so that what is counted next belongs to the stop.
    net.Take();
    EXPECT_EQ(t().StopTalk(talkA, loginA), 1);
    const std::vector<std::string> stopA = net.Take();
    EXPECT_EQ(CountCalls(stopA, "DHN_Logout"), 1);
    EXPECT_EQ(CountCalls(stopA, "DHN_Cleanup"), 0) << "cleaned up under the login being made";
    EXPECT_EQ(CountCalls(stopA, "DHN_StopCapture"), 0);

    // Must come before the join: the login ends only when the connection closes, and the join
    // would wait for it. talkB and loginB are read after the join, when the thread no longer
    // writes them.
    silent.Hang();  // the second login fails
    starting.join();
    EXPECT_EQ(talkB, -1);
    EXPECT_EQ(loginB, -1);
    std::vector<std::string> end;
    for (const std::string& c : net.Take())
        if (c.rfind("DHN_SendTalkData", 0) != 0 && c.rfind("DHN_PlayTalkAudio", 0) != 0) end.push_back(c);
    // The failed start finds no talk left, so after asking for the login's error it stops the
    // microphone that the first talk had started and then cleans up.
    EXPECT_EQ(end, (std::vector<std::string>{"DHN_GetLastError()", "DHN_StopCapture()", "DHN_Cleanup()"}));
}

// The two failures treat the caller's login differently: a refused login sets it to -1, while a
// library that does not initialise leaves it untouched. The 7 is there only to make an overwrite
// show.
TEST_F(DahuaTest, TalkFailures) {
    FakeDevice device("admin", "s3cret");
    ASSERT_GT(device.Port(), 0);
    // The device refuses the password: the stand-in's error, and no login.
    int login = 0;
    EXPECT_EQ(t().StartTalk("127.0.0.1", device.Port(), "admin", "wrong", &login), -1);
    EXPECT_EQ(login, -1);
    EXPECT_EQ(DHN_GetLastError(), static_cast<uint32_t>(DHNET_ERR_PASSWORD));
    EXPECT_EQ(device.NextEvent(), "refused admin");
    // The library does not initialise: the login is left as it was.
    login = 7;
    net.Fail("DHN_Init", 1);
    EXPECT_EQ(t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &login), -1);
    EXPECT_EQ(login, 7);
}

// A talk that fails to start after its login (the client SDK never stops such a start) ends that
// login itself and counts for nothing: with another talk running it leaves that one alone, and
// the running talk's stop, the last, stops the microphone and cleans the library up; alone, it
// cleans up at once.
TEST_F(DahuaTest, ATalkThatFailsAfterItsLoginLeavesNothingRunning) {
    FakeDevice device("admin", "s3cret");
    ASSERT_GT(device.Port(), 0);
    // The device's logins and logouts, its talk events passed over.
    auto nextLogin = [&] {
        // Returns the next event that is not about a talk, or an empty string after 2 seconds
        // without one, which then fails the caller's comparison.
        std::string e;
        while (!(e = device.NextEvent(2000)).empty() && e.rfind("talk ", 0) == 0) {
        }
        return e;
    };
    int loginA = 0;
    const int talkA = t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &loginA);
    ASSERT_GT(talkA, 0);
    // Takes the first talk's login off the queue, so that the next one read is the failing
    // start's.
    ASSERT_EQ(nextLogin().rfind("login ", 0), 0u);
    net.Take();

    // Armed only after the first talk is up, so the single failure hits the second start, past its
    // login.
    net.Fail("DHN_StartTalk", 1);
    int loginB = 0;
    EXPECT_EQ(t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &loginB), -1);
    EXPECT_EQ(loginB, -1);  // nothing for a StopTalk
    const std::string loggedIn = nextLogin();
    ASSERT_EQ(loggedIn.rfind("login ", 0), 0u);
    // The logout must name the same login. For an event such as "login 12 admin" the number starts
    // at 6 and the next space is at 8, so two characters are taken and "logout 12" is expected.
    EXPECT_EQ(nextLogin(), "logout " + loggedIn.substr(6, loggedIn.find(' ', 6) - 6));
    std::vector<std::string> failed;
    // The first talk is still sending and playing, so its sound calls are left out here as well.
    for (const std::string& c : net.Take())
        if (c.rfind("DHN_SendTalkData", 0) != 0 && c.rfind("DHN_PlayTalkAudio", 0) != 0) failed.push_back(c);
    EXPECT_EQ(CountCalls(failed, "DHN_Logout"), 1);
    EXPECT_EQ(CountCalls(failed, "DHN_StartCapture"), 0);
    EXPECT_EQ(CountCalls(failed, "DHN_StopCapture"), 0) << "the running talk's microphone stopped";
    EXPECT_EQ(CountCalls(failed, "DHN_Cleanup"), 0) << "cleaned up under the running talk";

    EXPECT_EQ(t().StopTalk(talkA, loginA), 1);
    std::vector<std::string> stopA;
    for (const std::string& c : net.Take())
        if (c.rfind("DHN_SendTalkData", 0) != 0 && c.rfind("DHN_PlayTalkAudio", 0) != 0) stopA.push_back(c);
    // The full clean-up happens at this stop, which shows that the failed start was not left in
    // the count of running talks; otherwise the microphone and the library would stay up.
    EXPECT_EQ(stopA,
              (std::vector<std::string>{"DHN_StopCapture()", "DHN_StopTalk(" + std::to_string(talkA) + ")",
                                        "DHN_Logout(" + std::to_string(loginA) + ")", "DHN_Cleanup()"}));
    EXPECT_EQ(nextLogin().rfind("logout ", 0), 0u);

    // Alone, the failed start leaves the library as it found it.
    net.Fail("DHN_StartTalk", 1);
    EXPECT_EQ(t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &loginB), -1);
    // With no other talk the failed start is itself the last user: it ends its login and cleans up
    // at once, and the capture, which comes after a successful talk start, is not begun.
    const std::vector<std::string> alone = net.Take();
    EXPECT_EQ(CountCalls(alone, "DHN_Logout"), 1);
    EXPECT_EQ(CountCalls(alone, "DHN_StartCapture"), 0);
    EXPECT_EQ(CountCalls(alone, "DHN_Cleanup"), 1);
}

}  // namespace
