// Vplug_Hik through its table, against the recording stand-ins of the maker's player and network
// library: the calls each entry makes, the blocking input's retries, decoded pictures against
// ffmpeg's, snapshots and voice talk with the fake device.
#include "HCNetSDK.h"
#include "HikPlayHandle.h"
#include "PlayCtrl.h"
#include "PlayWindow.h"
#include "PluginHarness.h"
#include "VendorMedia.h"
#include "picture_targets.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace vendortest;

namespace {

class HikTest : public PluginTest<HikPlayHandle> {
protected:
    HikTest() : PluginTest("Vplug_Hik", "libPlayCtrl.so", "PlayCtrl", "libHCNetSDK.so", "HCNet") {}
    // A stream header of 40 bytes for 352x288 at 25 pictures a second. The tests that pass a bare
    // 40 as length rely on that size, and the 25 comes back later as the decoded pictures'
    // frameRate.
    const std::string header = StreamHeader(352, 288, 25);
};

TEST_F(HikTest, TableHoldsTheTypeTheVersionAndOnlyThisPluginsEntries) {
    EXPECT_EQ(t().typeCode, 3);
    EXPECT_EQ(static_cast<uint32_t>(t().version), PlayM4_GetSdkVersion());
    // The casts to void* bring entries of different signatures into one array, so one loop can
    // check them. An entry this plug-in starts to offer has to leave the list.
    const void* unset[] = {reinterpret_cast<void*>(t().StartDecodeCallback),
                           reinterpret_cast<void*>(t().Replay),
                           reinterpret_cast<void*>(t().GetBufferedAmount),
                           reinterpret_cast<void*>(t().QueryInfo),
                           reinterpret_cast<void*>(t().Redraw),
                           reinterpret_cast<void*>(t().Unload),
                           reinterpret_cast<void*>(t().SetARLabelCallback),
                           reinterpret_cast<void*>(t().EnableAR),
                           reinterpret_cast<void*>(t().QueryARLabel),
                           reinterpret_cast<void*>(t().AudioOpen),
                           reinterpret_cast<void*>(t().AudioCaptureOpen),
                           reinterpret_cast<void*>(t().AudioClose)};
    for (const void* e : unset) EXPECT_EQ(e, nullptr);
    // 4863 and 4869 lie just outside the accepted values, so a range that is one too wide at
    // either end fails here.
    const struct {
        int type;
        bool supported;
    } types[] = {{4863, false}, {4864, true},  {4866, true}, {4868, true},
                 {4869, false}, {5120, false}, {17, false}};
    for (const auto& c : types) EXPECT_EQ(t().IsSupported(c.type) != 0, c.supported) << c.type;
}

TEST_F(HikTest, EveryEntryRefusesANullHandleWithoutTouchingThePlayer) {
    const auto results = CallHandleEntries(t(), 0);
    // The count guards the loop below: if the helper skipped an entry, the loop alone would still
    // pass.
    EXPECT_EQ(results.size(), 23u);
    for (const auto& [entry, result] : results) EXPECT_EQ(result, 0) << entry;
    // An empty record shows that the handle is checked before the player is called, which a zero
    // result alone would not show.
    EXPECT_TRUE(player.Calls().empty());
}

// One display handle goes through its whole life. The steps share that handle and its state, so
// their order matters: moving or removing one can change the calls expected of those after it.
TEST_F(HikTest, DisplayHandleCallsThePlayerInOrder) {
    // Record mode shows in two numbers: the stream open mode is 1 and the stream buffer 1048576.
    // Handles opened with null options get 0 and 614400 in the tests below. The draw callback is
    // what adds PlayM4_RegisterDrawFun.
    VplugOpenOptions options{PictureSink::OnDraw, &sink, VPLUG_MODE_RECORD};
    const VplugHandle h = t().OpenPlay(kWindow, &options);
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    const int p = PortOf(h);
    // Take hands over the recorded calls and starts a new record, so each comparison covers only
    // what happened since the last one. WithPort puts the handle's port in place of {p}.
    EXPECT_EQ(player.Take(), WithPort({"PlayM4_GetPort()", "PlayM4_SetStreamOpenMode({p},1)"}, p));
    int state = 0, brightness = 0, contrast = 0, saturation = 0, hue = 0, six[6] = {}, w = 0, hh = 0;
    VplugRect rect{1, 2, 3, 4};
    const std::string data(100, '\x5a');
    auto input = [&](int type, const std::string& bytes) {
        return int(t().InputDataBlocking(h, kWindow, type, bytes.data(), static_cast<int>(bytes.size())));
    };
    // Each step holds a name, an action, its expected result and the exact player calls. Several
    // depend on the state left before them. Pause(h, 0) after a pause gives PlayM4_Pause({p},0),
    // but on a handle already playing it gives PlayM4_Play. ResumeNormal after a frame step resets
    // the source buffer and plays; called again it does nothing; after a pause it resets the
    // buffer and lifts the pause. An empty call list means the handle answers from its own state.
    const std::vector<Step> steps = {
        {"Ex callback",
         [&] { return t().SetDecodeCallbackEx(h, PictureSink::OnFrameEx, &sink); },
         1,
         {"PlayM4_SetDecCallBackExMend({p},0,0," + Ptr(&sink) + ")"}},
        {"stream header opens the stream",
         [&] { return input(VPLUG_DATA_HEADER, header); },
         1,
         {"PlayM4_OpenStream({p},40,1048576)", "PlayM4_RegisterDrawFun({p})", "PlayM4_Play({p},0x1000)"}},
        {"a second header is data",
         [&] { return input(VPLUG_DATA_HEADER, header); },
         1,
         {"PlayM4_InputData({p},40)"}},
        {"data", [&] { return input(VPLUG_DATA_STREAM, data); }, 1, {"PlayM4_InputData({p},100)"}},
        {"sound on", [&] { return t().SoundOn(h); }, 1, {"PlayM4_PlaySoundShare({p})"}},
        {"volume", [&] { return t().SetVolume(h, 77); }, 1, {"PlayM4_SetVolume({p},77)"}},
        {"sound off", [&] { return t().SoundOff(h); }, 1, {"PlayM4_StopSoundShare({p})"}},
        {"fast", [&] { return t().Fast(h); }, 1, {"PlayM4_Fast({p})"}},
        {"slow", [&] { return t().Slow(h); }, 1, {"PlayM4_Slow({p})"}},
        {"pause", [&] { return t().Pause(h, 1); }, 1, {"PlayM4_Pause({p},1)"}},
        {"resume a paused handle", [&] { return t().Pause(h, 0); }, 1, {"PlayM4_Pause({p},0)"}},
        {"resume a playing handle", [&] { return t().Pause(h, 0); }, 1, {"PlayM4_Play({p},0x1000)"}},
        {"step", [&] { return t().StepFrame(h); }, 1, {"PlayM4_OneByOne({p})"}},
        {"state stepping",
         [&] { return t().GetPlayState(h, &state) && state == VPLUG_STATE_STEPPING; },
         1,
         {}},
        {"normal speed",
         [&] { return t().ResumeNormal(h); },
         1,
         {"PlayM4_ResetSourceBuffer({p})", "PlayM4_Play({p},0x1000)"}},
        {"normal speed again", [&] { return t().ResumeNormal(h); }, 1, {}},
        {"normal speed from pause",
         [&] { return t().Pause(h, 1) && t().ResumeNormal(h); },
         1,
         {"PlayM4_Pause({p},1)", "PlayM4_ResetSourceBuffer({p})", "PlayM4_Pause({p},0)"}},
        {"state normal", [&] { return t().GetPlayState(h, &state) && state == VPLUG_STATE_NORMAL; }, 1, {}},
        {"display region",
         [&] { return t().SetDisplayRegion(h, 1, &rect, kWindow2, 1); },
         1,
         {"PlayM4_SetDisplayRegion({p},1," + Ptr(&rect) + ",0x2000,1)"}},
        {"colour",
         [&] { return t().SetColor(h, 0, 10, 20, 30, 40); },
         1,
         {"PlayM4_SetColor({p},0,10,20,30,40)"}},
        {"colour back",
         [&] {
             // The four values are those the colour step before it has set. They all differ, so
             // two swapped output parameters would be noticed.
             return t().GetColor(h, 0, &brightness, &contrast, &saturation, &hue) && brightness == 10 &&
                    contrast == 20 && saturation == 30 && hue == 40;
         },
         1,
         {"PlayM4_GetColor({p},0)"}},
        {"refresh", [&] { return t().RefreshPlay(h, 2); }, 1, {"PlayM4_RefreshPlayEx({p},2)"}},
        {"no picture yet: size",
         [&] { return t().GetPictureSize(h, &w, &hh); },
         0,
         {"PlayM4_GetPictureSize({p})"}},
        {"no picture yet: time",
         [&] { return t().GetPictureTime(h, six); },
         0,
         {"PlayM4_GetSystemTime({p})"}},
        {"reset", [&] { return t().ResetBuffer(h); }, 1, {"PlayM4_ResetSourceBuffer({p})"}},
        {"closing", [&] { return t().MarkClosing(h); }, 1, {}},
        {"close",
         [&] { return t().Close(h); },
         1,
         {"PlayM4_Stop({p})", "PlayM4_CloseStream({p})", "PlayM4_FreePort({p})"}},
    };
    RunSteps(player, steps, p);
}

// A decode handle has no window. Its stream opens only when the first header arrives, and the
// callback chosen by the host is reached through one the plug-in sets on the player with the
// handle's record as user data.
TEST_F(HikTest, DecodeHandleOpensItsStreamForTheDecodeBridge) {
    const VplugHandle h = t().OpenDecode();
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    const int p = PortOf(h);
    EXPECT_EQ(Record(h)->playState, 0);
    EXPECT_EQ(player.Take(), WithPort({"PlayM4_GetPort()", "PlayM4_SetStreamOpenMode({p},0)"}, p));
    EXPECT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &sink), 1);
    // Setting the callback only stores it in the handle. The player hears of it when the header
    // opens the stream.
    EXPECT_TRUE(player.Take().empty());
    EXPECT_EQ(t().InputData(h, VPLUG_DATA_HEADER, header.data(), 40, nullptr, nullptr), 1);
    // The decode callback is in place before PlayM4_Play starts the stream, so the first picture
    // cannot be missed.
    EXPECT_EQ(player.Take(), WithPort({"PlayM4_OpenStream({p},40,614400)", "PlayM4_SetDecCBStream({p},1)",
                                       "PlayM4_SetDecodeFrameType({p},0)",
                                       "PlayM4_SetDecCallBackMend({p}," + Ptr(Record(h)) + ")",
                                       std::string("PlayM4_Play({p},") + kNoWindow + ")"},
                                      p));
    // Once the stream is open, a header goes to the player as ordinary data and does not open it a
    // second time.
    EXPECT_EQ(t().InputData(h, VPLUG_DATA_HEADER, header.data(), 40, nullptr, nullptr), 1);
    EXPECT_EQ(player.Take(), WithPort({"PlayM4_InputData({p},40)"}, p));
    // One try only: a full player drops the block.
    player.Set("inputDepth", 0);
    EXPECT_EQ(t().InputData(h, VPLUG_DATA_STREAM, header.data(), 40, nullptr, nullptr), 0);
    EXPECT_EQ(player.Take(), WithPort({"PlayM4_InputData({p},40)"}, p));
    // No sleep was asked for: waiting for room belongs to InputDataBlocking, while InputData
    // reports the full player at once.
    EXPECT_EQ(sleepseam::Calls(), 0);
    EXPECT_EQ(t().Close(h), 1);
}

// Each part makes one player call fail and checks that what was taken before it is given back, in
// reverse order, and that the handle or port can be used again.
TEST_F(HikTest, FailedStepsReleaseWhatTheyTook) {
    // A refused open mode frees the port again.
    player.Fail("PlayM4_SetStreamOpenMode", 1);
    EXPECT_EQ(t().OpenPlay(kWindow, nullptr), VPLUG_INVALID_HANDLE);
    std::vector<std::string> calls = player.Take();
    // This has to stop the test on a wrong count, because the next line reads calls[1].
    ASSERT_EQ(calls.size(), 3u);
    // No handle came back, so the port is read from the recorded text. From
    // "PlayM4_SetStreamOpenMode(5,0)" the substring is "5,0)", and stoi stops at the comma and
    // gives 5.
    const int refused = std::stoi(calls[1].substr(calls[1].find('(') + 1));
    EXPECT_EQ(calls, WithPort({"PlayM4_GetPort()", "PlayM4_SetStreamOpenMode({p},0)", "PlayM4_FreePort({p})"},
                              refused));
    player.Fail("PlayM4_GetPort", 1);
    EXPECT_EQ(t().OpenDecode(), VPLUG_INVALID_HANDLE);
    // No PlayM4_FreePort follows, since no port was taken.
    EXPECT_EQ(player.Take(), std::vector<std::string>{"PlayM4_GetPort()"});

    // A header whose play fails leaves the stream closed; the next header opens it.
    const VplugHandle h = t().OpenPlay(kWindow, nullptr);
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    const int p = PortOf(h);
    EXPECT_EQ(p, refused);  // the refused port was free again
    player.Take();
    // The 1 makes a single call fail, so the second header below meets a player that works again.
    player.Fail("PlayM4_Play", 1);
    EXPECT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_HEADER, header.data(), 40), 0);
    EXPECT_EQ(player.Take(), WithPort({"PlayM4_OpenStream({p},40,614400)", "PlayM4_Play({p},0x1000)",
                                       "PlayM4_CloseStream({p})"},
                                      p));
    // Had the handle still counted its stream as open, this header would have gone to
    // PlayM4_InputData and playback would never have started.
    EXPECT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_HEADER, header.data(), 40), 1);
    EXPECT_EQ(player.Take(), WithPort({"PlayM4_OpenStream({p},40,614400)", "PlayM4_Play({p},0x1000)"}, p));
    EXPECT_EQ(t().Close(h), 1);

    // A decode handle whose callback cannot be set asks for the error and closes the stream.
    const VplugHandle d = t().OpenDecode();
    ASSERT_NE(d, VPLUG_INVALID_HANDLE);
    const int q = PortOf(d);
    // Drops the calls of the previous handle's close together with those of this opening.
    player.Take();
    player.Fail("PlayM4_SetDecCallBackMend", 1);
    EXPECT_EQ(t().InputData(d, VPLUG_DATA_HEADER, header.data(), 40, nullptr, nullptr), 0);
    // The sequence ends at the failed step, so there is no PlayM4_Play. The error is asked for
    // before the stream is closed, while it still belongs to the callback call.
    EXPECT_EQ(player.Take(), WithPort({"PlayM4_OpenStream({p},40,614400)", "PlayM4_SetDecCBStream({p},1)",
                                       "PlayM4_SetDecodeFrameType({p},0)",
                                       "PlayM4_SetDecCallBackMend({p}," + Ptr(Record(d)) + ")",
                                       "PlayM4_GetLastError({p})", "PlayM4_CloseStream({p})"},
                                      q));
    // Closing a handle whose stream never opened still frees the port.
    EXPECT_EQ(t().Close(d), 1);
    // With no stream open, the stop and the close of the stream both fail and each is followed by
    // a request for the error. Neither keeps the port from being freed or changes the result of 1.
    EXPECT_EQ(player.Take(),
              WithPort({"PlayM4_Stop({p})", "PlayM4_GetLastError({p})", "PlayM4_CloseStream({p})",
                        "PlayM4_GetLastError({p})", "PlayM4_FreePort({p})"},
                       q));
}

// A full player is tried once, then again after each sleep of 10 ms, up to 1000 sleeps: 1000 x 10
// ms is ten seconds, with 1001 inputs in all. The time is checked by counting the sleeps and their
// lengths.
TEST_F(HikTest, BlockingInputRetriesAFullPlayerForTenSecondsUnlessClosingOrReset) {
    sleepseam::Reset(false);
    // Taken on the fourth try: three inputs fail, a sleep follows each, the fourth succeeds, so 4
    // inputs and 3 sleeps. The reset and closing flags are looked at only after a failed input,
    // hence one input and no sleep. They differ in the result: a reset gives 0, closing gives 1
    // although the player did not take the block.
    const struct {
        const char* what;
        int fullFor;  // failed inputs before one is taken; -1: always full
        bool abort, closing;
        int result, inputs, sleeps;
    } cases[] = {
        {"full throughout", -1, false, false, 0, 1001, 1000},
        {"taken on the fourth try", 3, false, false, 1, 4, 3},
        {"an earlier reset is consumed by the next failure", -1, true, false, 0, 1, 0},
        {"closing", -1, false, true, 1, 1, 0},
    };
    for (const auto& c : cases) {
        const VplugHandle h = t().OpenPlay(kWindow, nullptr);
        ASSERT_NE(h, VPLUG_INVALID_HANDLE);
        // The header goes in before the player is made full and before the flags are set, so the
        // input under test is plain stream data on an open stream.
        ASSERT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_HEADER, header.data(), 40), 1);
        if (c.abort) t().ResetBuffer(h);
        if (c.closing) t().MarkClosing(h);
        // A depth of 0 refuses every input until it is changed, while Fail refuses a fixed number
        // and then lets the next one through.
        if (c.fullFor < 0)
            player.Set("inputDepth", 0);
        else
            player.Fail("PlayM4_InputData", c.fullFor);
        player.Take();
        // Clears the sleep count so that the figures below belong to the one input under test, as
        // Take did for the player calls.
        sleepseam::Reset(false);
        EXPECT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, header.data(), 40), c.result)
            << c.what;
        EXPECT_EQ(CountCalls(player.Take(), "PlayM4_InputData"), c.inputs) << c.what;
        EXPECT_EQ(sleepseam::Calls(), c.sleeps) << c.what;
        EXPECT_TRUE(sleepseam::AllWere(10)) << c.what;
        // The abort flag must not outlive the input, or the next full player would end a later
        // input without a wait.
        EXPECT_EQ(Record(h)->abort.load(), 0) << c.what;
        if (c.abort) {  // the reset was used up: the next full input waits the whole time again
            // The player is still full here, so only the abort flag could cut this input short.
            // The full 1001 tries prove it is gone.
            EXPECT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, header.data(), 40), 0);
            EXPECT_EQ(CountCalls(player.Take(), "PlayM4_InputData"), 1001);
        }
        // The next case needs a player that takes input again.
        player.Reset();
        EXPECT_EQ(t().Close(h), 1);
    }
}

// A length of 0 and a null buffer are refused by both input entries, and a null window by the
// blocking one. The refusal comes before the player is called, so no retry or sleep starts.
TEST_F(HikTest, EmptyOrIncompleteBlocksAreRefusedAtOnce) {
    const VplugHandle h = t().OpenPlay(kWindow, nullptr);
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    player.Take();
    sleepseam::Reset(false);
    EXPECT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, header.data(), 0), 0);
    EXPECT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, nullptr, 40), 0);
    EXPECT_EQ(t().InputDataBlocking(h, nullptr, VPLUG_DATA_STREAM, header.data(), 40), 0);
    EXPECT_EQ(t().InputData(h, VPLUG_DATA_STREAM, header.data(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(t().InputData(h, VPLUG_DATA_STREAM, nullptr, 40, nullptr, nullptr), 0);
    EXPECT_TRUE(player.Take().empty());
    EXPECT_EQ(sleepseam::Calls(), 0);
    EXPECT_EQ(t().Close(h), 1);
}

// The same two flags, now set while the input is already waiting. The fifth sleep is held at a
// gate until the other thread has set its flag, which makes the counts exact rather than a matter
// of timing.
TEST_F(HikTest, MarkClosingOrResetFromAnotherThreadEndsABlockedInput) {
    const struct {
        const char* what;
        bool closing;
        int result;
    } cases[] = {{"closing", true, 1}, {"reset", false, 0}};
    for (const auto& c : cases) {
        const VplugHandle h = t().OpenPlay(kWindow, nullptr);
        ASSERT_NE(h, VPLUG_INVALID_HANDLE);
        ASSERT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_HEADER, header.data(), 40), 1);
        player.Set("inputDepth", 0);
        player.Take();
        sleepseam::Reset(false);
        // The gate has to be set before the input starts, or the fifth sleep could pass before the
        // other thread is waiting for it.
        sleepseam::GateAt(5);
        std::thread other([&] {
            ASSERT_TRUE(sleepseam::WaitGate());
            EXPECT_EQ(c.closing ? t().MarkClosing(h) : t().ResetBuffer(h), 1);
            // The input goes on only after this, so the flag is certain to be set before its sixth
            // try.
            sleepseam::Release();
        });
        EXPECT_EQ(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, header.data(), 40), c.result)
            << c.what;
        other.join();
        // Five failed inputs with a sleep after each, then a sixth that fails and finds the flag:
        // 6 inputs and 5 sleeps, for closing as for reset.
        EXPECT_EQ(CountCalls(player.Take(), "PlayM4_InputData"), 6) << c.what;
        EXPECT_EQ(sleepseam::Calls(), 5) << c.what;
        EXPECT_EQ(Record(h)->abort.load(), 0) << c.what;
        player.Reset();
        EXPECT_EQ(t().Close(h), 1);
    }
}

// Two clips of different size go through one handle without a new header between them, so the
// picture buffer has to grow while the stream is open. Each picture is compared with ffmpeg's
// frame by its MD5, which leaves no tolerance for a wrong byte.
TEST_F(HikTest, DecodedPicturesAreTheClipsInI420AndTheBufferGrowsWithThePicture) {
    zvtest::TempDir dir;
    const std::string small = MakeH264(dir, "cif.h264", 352, 288, 30);
    const std::string large = MakeH264(dir, "d1.h264", 704, 576, 14);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    const std::vector<std::string> smallMd5 = FrameMd5s(small), largeMd5 = FrameMd5s(large);
    ASSERT_EQ(smallMd5.size(), 30u);
    ASSERT_EQ(largeMd5.size(), 14u);

    const VplugHandle h = t().OpenDecode();
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &sink), 1);
    ASSERT_EQ(t().InputData(h, VPLUG_DATA_HEADER, header.data(), 40, nullptr, nullptr), 1);
    FeedDecodeOnly(t(), h, zvtest::ReadFile(small));
    // Decoding goes on after the input returns, so the buffer size and the pictures may be read
    // only once the player has drained.
    ASSERT_TRUE(PlayCtrlTest_Drain(20000));
    // One byte more than the picture: 352 x 288 x 3 / 2 = 152064. For the larger clip, 704 x 576 x
    // 3 / 2 = 608256 gives 608257.
    EXPECT_EQ(Record(h)->i420Size, 152065);
    FeedDecodeOnly(t(), h, zvtest::ReadFile(large));
    ASSERT_TRUE(PlayCtrlTest_Drain(20000));
    EXPECT_EQ(Record(h)->i420Size, 608257);

    const std::vector<Picture> pictures = sink.Pictures();
    ASSERT_EQ(pictures.size(), smallMd5.size() + largeMd5.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Pictures 0 to 29 belong to the small clip and 30 to 43 to the large one, so picture 30
        // is compared with largeMd5[0].
        const bool first = i < smallMd5.size();
        const Picture& p = pictures[i];
        EXPECT_EQ(p.width, first ? 352 : 704) << i;
        EXPECT_EQ(p.height, first ? 288 : 576) << i;
        // The host is given the size of the picture itself, 152064 for the small clip, not the
        // buffer's size with its extra byte.
        EXPECT_EQ(p.size, p.width * p.height * 3 / 2) << i;
        EXPECT_EQ(p.frameRate, 25) << i;
        EXPECT_FALSE(p.timed) << i;
        EXPECT_EQ(p.user, &sink) << i;
        EXPECT_EQ(Md5Hex(p.data.data(), p.data.size()), first ? smallMd5[i] : largeMd5[i - smallMd5.size()])
            << i;
    }
    EXPECT_EQ(t().Close(h), 1);
}

// Odd sizes: the player's chroma planes are rounded up ((w + 1) / 2 x (h + 1) / 2), and the host is
// handed exactly the I420 picture the plug-in wrote (its callback reads all of it). A flat colour
// coded at full chroma lets each plane be checked against ffmpeg's own conversion of that colour.
TEST_F(HikTest, OddSizedPicturesKeepTheirRoundedUpChromaPlanes) {
    zvtest::TempDir dir;
    // For 17x17 the planes hold 289 + 81 + 81 = 451 bytes, where w * h * 3 / 2 would give 433. For
    // 1x1 they hold 3 bytes against 1. The even side in 17x18 and 18x17 shows which dimension went
    // wrong.
    const struct {
        int w, h;
    } sizes[] = {{17, 17}, {17, 18}, {18, 17}, {33, 31}, {1, 1}};
    // One handle takes all the sizes in turn, so the last step also goes down, from 33x31 to 1x1,
    // in a buffer that was made for more.
    const VplugHandle h = t().OpenDecode();
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &sink), 1);
    ASSERT_EQ(t().InputData(h, VPLUG_DATA_HEADER, header.data(), 40, nullptr, nullptr), 1);
    for (const auto& c : sizes) {
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(size);
        const std::string clip = dir.File(size + ".h264");
        // The colour source itself rounds sizes to even; a crop of it does not.
        const std::string colour = "color=c=0x2080C0:size=512x512:rate=25,format=yuv444p,crop=" +
                                   std::to_string(c.w) + ":" + std::to_string(c.h) + ":0:0";
        // The clip is coded as yuv444p because libx264 refuses odd sizes with 4:2:0 chroma. With
        // -qp 0 the coding is lossless, so any difference comes from the conversion to I420.
        auto made = zvtest::RunProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", colour, "-frames:v", "2",
                                        "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv444p", "-f", "h264", clip});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // One reference frame is enough, since the colour is flat and both coded frames look the
        // same.
        auto want = zvtest::RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", colour, "-frames:v", "1",
                                        "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
        const size_t luma = static_cast<size_t>(c.w) * c.h;
        const size_t chroma = static_cast<size_t>((c.w + 1) / 2) * ((c.h + 1) / 2);
        // Confirms that ffmpeg rounds the chroma planes up in the same way, and keeps the byte
        // loop below within the reference.
        ASSERT_EQ(want.out.size(), luma + 2 * chroma) << want.err;
        // The sink keeps the pictures of earlier sizes, so this clip's two are found by counting
        // from here.
        const size_t before = sink.Pictures().size();
        FeedDecodeOnly(t(), h, zvtest::ReadFile(clip));
        ASSERT_TRUE(PlayCtrlTest_Drain(20000));
        const std::vector<Picture> pictures = sink.Pictures();
        ASSERT_EQ(pictures.size(), before + 2);
        const Picture& p = pictures.back();
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
        ASSERT_EQ(p.size, static_cast<int>(luma + 2 * chroma));
        // Y, then U, then V: each byte near the reference's (the decoder's and ffmpeg's scalers round
        // apart by one at most).
        const char* planes[] = {"Y", "U", "V"};
        // Three planes need four offsets, the last being the end of V. For 17x17 they are 0, 289,
        // 370 and 451.
        const size_t starts[] = {0, luma, luma + chroma, luma + 2 * chroma};
        for (int plane = 0; plane < 3; ++plane) {
            for (size_t i = starts[plane]; i < starts[plane + 1]; ++i) {
                // The bytes go through uint8_t because char may be signed: 200 would otherwise
                // read as -56 and spoil the difference to a value below 128.
                const int got = static_cast<uint8_t>(p.data[i]), ref = static_cast<uint8_t>(want.out[i]);
                ASSERT_LE(std::abs(got - ref), 2) << planes[plane] << " byte " << i - starts[plane];
            }
        }
    }
    EXPECT_EQ(t().Close(h), 1);
}

TEST_F(HikTest, FrameRatesOutsideOneToSixtyReachTheCallbackAsTwentyFive) {
    zvtest::TempDir dir;
    const std::string clip = zvtest::ReadFile(MakeH264(dir, "clip.h264", 352, 288, 4));
    ASSERT_FALSE(clip.empty());
    // The pairs sit on both sides of each limit: 1 and 60 pass unchanged, while 0 and 61 become
    // 25. The clip stays the same and only the rate in the stream header varies.
    const struct { int stream, reported; } cases[] = {{0, 25}, {1, 1}, {60, 60}, {61, 25}, {75, 25}};
    for (const auto& c : cases) {
        // A sink for each case keeps the count of four free of earlier pictures. It is declared
        // before the handle and outlives it, as the callback writes to it until the close.
        PictureSink pictures;
        const VplugHandle h = t().OpenDecode();
        ASSERT_NE(h, VPLUG_INVALID_HANDLE);
        ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &pictures), 1);
        const std::string rated = StreamHeader(352, 288, c.stream);
        ASSERT_EQ(t().InputData(h, VPLUG_DATA_HEADER, rated.data(), 40, nullptr, nullptr), 1);
        FeedDecodeOnly(t(), h, clip);
        ASSERT_TRUE(PlayCtrlTest_Drain(20000));
        EXPECT_EQ(t().Close(h), 1);
        const auto got = pictures.Pictures();
        // Also makes sure the loop below has pictures to check; with none it would pass without
        // testing a rate.
        ASSERT_EQ(got.size(), 4u) << c.stream;
        for (const Picture& p : got) EXPECT_EQ(p.frameRate, c.reported) << c.stream;
    }
}

TEST_F(HikTest, DisplayHandleDrawsAndSnapshotsTheCurrentPicture) {
    zvtest::TempDir dir;
    // Each quarter of the picture has its own colour, so a few pixels tell which part of it a
    // window shows.
    const std::string clip = zvtest::ReadFile(MakeQuarters(dir, "clip.h264", 352, 288, 5));
    ASSERT_FALSE(clip.empty());
    // Sets the time the stream starts from. Five pictures at 25 a second cover a fifth of a
    // second, so the last one is still at 5:06:07.
    player.Set("baseTime", LocalEpoch(2021, 3, 4, 5, 6, 7));

    PlayWindow window(200, 150), zoom(100, 80);
    // The Ex callback gets its own sink, apart from the one used for drawing, so the test can tell
    // which callback a picture came through.
    PictureSink first;
    VplugOpenOptions options{PictureSink::OnDraw, &sink, VPLUG_MODE_LIVE};
    const VplugHandle h = t().OpenPlay(window.Handle(), &options);
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    ASSERT_EQ(t().SetDecodeCallbackEx(h, PictureSink::OnFrameEx, &first), 1);
    // Left 176 to right 352 over the full height of 288 is the right half of the picture.
    VplugRect right{176, 0, 352, 288};
    ASSERT_EQ(t().SetDisplayRegion(h, 1, &right, zoom.Handle(), 1), 1);
    ASSERT_EQ(t().InputDataBlocking(h, window.Handle(), VPLUG_DATA_HEADER, header.data(), 40), 1);
    for (const std::string& b : Blocks(clip))
        ASSERT_EQ(
            t().InputDataBlocking(h, window.Handle(), VPLUG_DATA_STREAM, b.data(), static_cast<int>(b.size())), 1);
    ASSERT_TRUE(PlayCtrlTest_Drain(20000));

    // Each picture fills the window, the draw callback's overlay on top; the region's window
    // shows the right half.
    EXPECT_EQ(sink.Draws(), 5);
    EXPECT_TRUE(ShowsQuartersAndMark(window));
    // In the 100x80 window, y 20 lies in the upper half and y 60 in the lower, so the two points
    // must show the top right and bottom right quarters.
    const std::vector<Rgb> half = zoom.Pixels({{50, 20}, {50, 60}});
    ASSERT_EQ(half.size(), 2u);
    EXPECT_TRUE(Near(half[0], kQuarters[1]));
    EXPECT_TRUE(Near(half[1], kQuarters[3]));
    ASSERT_EQ(first.Count(), 5u);
    EXPECT_EQ(first.Pictures()[0].width, 352);
    EXPECT_EQ(first.Pictures()[0].height, 288);
    EXPECT_EQ(sink.Count(), 0u);  // decoded pictures of display handles reach only the Ex callback
    int w = 0, hh = 0, six[6] = {};
    EXPECT_EQ(t().GetPictureSize(h, &w, &hh), 1);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(hh, 288);
    EXPECT_EQ(t().GetPictureTime(h, six), 1);
    EXPECT_EQ(std::vector<int>(six, six + 6), (std::vector<int>{2021, 3, 4, 5, 6, 7}));

    const std::string jpeg = dir.File("snap.jpg");
    EXPECT_EQ(t().Snapshot(h, jpeg.c_str()), 1);
    auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-show_entries",
                                     "stream=codec_name,width,height", "-of", "csv=p=0", jpeg});
    // The snapshot has the stream's 352x288, not the 200x150 of the window it is shown in.
    EXPECT_EQ(probe.out, "mjpeg,352,288\n") << probe.err;
    // A folder that does not exist: the file step fails, and so does the snapshot.
    EXPECT_EQ(t().Snapshot(h, dir.File("missing/snap.jpg").c_str()), 0);
    // A file at the target stays as it was unless the snapshot is complete.
    zvtest::ExpectPictureTargetsKept(dir.File("targets"), "snap.jpg",
                                     [&](const std::string& p) { return t().Snapshot(h, p.c_str()) == 1; });
    EXPECT_EQ(t().Close(h), 1);
}

// One thread feeds blocks while the other resets and then closes the handle. How many blocks get
// through depends on timing, so the test checks that the calls succeed and something was drawn,
// not exact counts.
TEST_F(HikTest, InputCloseAndResetFromTwoThreads) {
    zvtest::TempDir dir;
    const std::string clip = zvtest::ReadFile(MakeH264(dir, "clip.h264", 352, 288, 24));
    ASSERT_FALSE(clip.empty());
    player.Set("inputDepth", 2);  // the player fills up, so the retries run while decoding
    PictureSink first;
    PlayWindow window(160, 120);
    VplugOpenOptions options{PictureSink::OnDraw, &sink, VPLUG_MODE_RECORD};
    const VplugHandle h = t().OpenPlay(window.Handle(), &options);
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    ASSERT_EQ(t().SetDecodeCallbackEx(h, PictureSink::OnFrameEx, &first), 1);
    ASSERT_EQ(t().InputDataBlocking(h, window.Handle(), VPLUG_DATA_HEADER, header.data(), 40), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // The results are not checked, because a reset rightly ends a waiting input with 0. The 50
    // rounds limit the thread's life should stop never be set.
    std::thread feeder([&] {
        const auto all = Blocks(clip, 1024);
        for (int round = 0; round < 50 && !stop; ++round)
            for (const std::string& b : all) {
                t().InputDataBlocking(h, window.Handle(), VPLUG_DATA_STREAM, b.data(), static_cast<int>(b.size()));
                ++blocks;
            }
    });
    while (blocks < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The resets begin once 40 blocks have gone in and are spread out, so that they meet inputs in
    // different states.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t().ResetBuffer(h), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The channel's close: mark closing, end the stream thread, then close.
    EXPECT_EQ(t().MarkClosing(h), 1);
    // The flag is read only between rounds, so the rest of the current round is still sent. With
    // the handle marked closing, an input that finds the player full returns at once, and the join
    // below does not have to wait for retries.
    stop = true;
    // The join comes before Close, so no input can still be using the handle when it goes away.
    feeder.join();
    EXPECT_EQ(t().Close(h), 1);
    EXPECT_GT(sink.Draws(), 0);
}

TEST_F(HikTest, TalkLogsInAndTheDeviceSendsTheAudioBack) {
    zvtest::TempDir dir;
    const std::string pcm = MakePcm(dir, "mic.pcm", 1);
    FakeDevice device("admin", "s3cret");
    ASSERT_GT(device.Port(), 0);
    net.SetText("captureFile", pcm);
    // -2 is neither a valid login nor the -1 of a failed one, so the check below shows that
    // StartTalk has written the value.
    int login = -2;
    const int talk = t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &login);
    ASSERT_GE(talk, 0);
    ASSERT_GE(login, 0);
    const std::string where = "127.0.0.1," + std::to_string(device.Port()) + ",admin";
    // The login's number goes into the start of the talk, and the talk's own number into the
    // volume call. The volume is set to 65535 once the talk is running.
    EXPECT_EQ(net.Take(), (std::vector<std::string>{
                              "NET_DVR_Init()", "NET_DVR_Login_V30(" + where + ")", "NET_DVR_GetLastError()",
                              "NET_DVR_StartVoiceCom_V30(" + std::to_string(login) + ",1,1,0)",
                              "NET_DVR_SetVoiceComClientVolume(" + std::to_string(talk) + ",65535)"}));
    const std::string loggedIn = device.NextEvent(), talking = device.NextEvent();
    ASSERT_EQ(loggedIn.rfind("login ", 0), 0u);
    ASSERT_EQ(talking.rfind("talk ", 0), 0u);
    // Takes the word after "login ", as in "12" from "login 12 ...". The device's own number is
    // needed to recognise its logout event at the end.
    const std::string deviceLogin = loggedIn.substr(6, loggedIn.find(' ', 6) - 6);

    // What the microphone captured comes back from the device and is played.
    const std::string mic = zvtest::ReadFile(pcm);
    std::string played(3200, '\0');
    // Called with no buffer, HCNetTest_Played only tells how much has been played. The loop waits
    // at most 500 x 20 ms, ten seconds, for the first 3200 bytes.
    for (int i = 0; i < 500 && HCNetTest_Played(talk, nullptr, 0) < 3200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(HCNetTest_Played(talk, played.data(), 3200), 3200);
    // The comparison starts at the first byte of the file, so sound lost or added at the start of
    // the talk fails too.
    EXPECT_EQ(played, mic.substr(0, 3200));

    EXPECT_EQ(t().SetTalkVolume(talk, 100), 1);
    EXPECT_EQ(t().StopTalk(talk, login), 1);
    // The talk is stopped before its login ends, since it runs on that login.
    EXPECT_EQ(net.Take(),
              (std::vector<std::string>{"NET_DVR_SetVoiceComClientVolume(" + std::to_string(talk) + ",100)",
                                        "NET_DVR_StopVoiceCom(" + std::to_string(talk) + ")",
                                        "NET_DVR_Logout_V30(" + std::to_string(login) + ")"}));
    // The talk's event with its last word replaced by "stop", so the stop must name the same talk
    // that was started.
    EXPECT_EQ(device.NextEvent(), talking.substr(0, talking.rfind(' ')) + " stop");
    EXPECT_EQ(device.NextEvent(), "logout " + deviceLogin);
}

// A talk that does not start ends its own login (the client SDK never stops a failed start) and
// reports none.
TEST_F(HikTest, TalkFailuresLeaveNoLoginOpen) {
    FakeDevice device("admin", "s3cret");
    ASSERT_GT(device.Port(), 0);
    // 0 could be a real login, so finding -1 afterwards shows that the failed start has
    // overwritten it. It is set again before each attempt for the same reason.
    int login = 0;
    // The device refuses the password: the stand-in's error, and no login.
    EXPECT_EQ(t().StartTalk("127.0.0.1", device.Port(), "admin", "wrong", &login), -1);
    EXPECT_EQ(login, -1);
    EXPECT_EQ(NET_DVR_GetLastError(), static_cast<uint32_t>(HCNET_ERR_PASSWORD));
    EXPECT_EQ(device.NextEvent(), "refused admin");
    // The library does not initialise.
    login = 0;
    // The attempt before this one got past the initialisation, yet the failure still takes effect
    // here: StartTalk calls NET_DVR_Init again for a new talk.
    net.Fail("NET_DVR_Init", 1);
    EXPECT_EQ(t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &login), -1);
    EXPECT_EQ(login, -1);
    // The talk does not start: its login ends at once.
    net.Fail("NET_DVR_StartVoiceCom_V30", 1);
    login = 0;
    EXPECT_LT(t().StartTalk("127.0.0.1", device.Port(), "admin", "s3cret", &login), 0);
    EXPECT_EQ(login, -1);
    // The logout has to carry the number of the login just before it: "login 5 ..." must be
    // followed by "logout 5".
    const std::string loggedIn = device.NextEvent();
    ASSERT_EQ(loggedIn.rfind("login ", 0), 0u);
    EXPECT_EQ(device.NextEvent(), "logout " + loggedIn.substr(6, loggedIn.find(' ', 6) - 6));
}

}  // namespace
