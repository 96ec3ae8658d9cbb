// Vplug_Cam and Vplug_Render, opened from their sub-folders as Vmsclient opens them, against the
// player stand-ins they link (Lumaplay in zvipc/, Ravenplay beside Vplug_Render) and, for voice
// talk, Camlink and the fake JYRH camera.
#include "CameraTestUtil.h"
#include "PlayWindow.h"
#include "PluginHarness.h"
#include "VendorMedia.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace vendortest;

// Camlink's NET_Init, counted on its way: this program exports it, so Vplug_Cam's call comes
// here first.
namespace {
std::atomic<int> g_netInits{0};
}

extern "C" __attribute__((visibility("default"))) int NET_Init(const void* param) {
    ++g_netInits;
    void* camlink = dlopen((BinDir() + "libCamlink.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto real = camlink ? reinterpret_cast<int (*)(const void*)>(dlsym(camlink, "NET_Init")) : nullptr;
    if (camlink) dlclose(camlink);
    return real ? real(param) : 0;
}

namespace {

struct Flavour {
    const char* plugin;
    const char* player;  // the stand-in's path below the module folder
    int typeCode;
};
void PrintTo(const Flavour& f, std::ostream* os) {
    *os << f.plugin;
}
const Flavour kCam{"Vplug_Cam", "zvipc/libLumaplay.so", 14};
const Flavour kRender{"Vplug_Render", "Vplug_Render/libRavenplay.so", 22};

// Access units of an H.264 clip without B-frames, each behind the 12-byte JYRH prefix, and
// ffmpeg's md5 of each picture.
struct Clip {
    std::vector<std::string> frames;
    std::vector<std::string> md5s;
};

Clip MakeClip(const zvtest::TempDir& dir) {
    const std::string h264 = dir.File("clip.h264"), cut = dir.File("units.bin");
    EXPECT_EQ(0, zvtest::RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                     "testsrc=size=176x144:rate=25", "-frames:v", "12", "-c:v", "libx264", "-bf",
                                     "0", "-g", "6", "-threads", "1", "-pix_fmt", "yuv420p", "-f", "h264", h264})
                     .exitCode);
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import jyrh_camera as j\n"
        "units = j.h264_frames(open(sys.argv[2], 'rb').read())\n"
        "open(sys.argv[3], 'wb').write(b''.join(len(u).to_bytes(4, 'little') + u for u in units))\n";
    EXPECT_EQ(0, zvtest::RunProcess({zvtest::Python(), "-c", script, zvtest::SourceDir() + "/tests/support", h264, cut})
                     .exitCode);
    Clip clip;
    const std::string all = zvtest::ReadFile(cut);
    for (size_t at = 0; at + 4 <= all.size();) {
        uint32_t length;
        std::memcpy(&length, all.data() + at, 4);
        const uint32_t stamp = uint32_t(clip.frames.size() * 40);
        std::string frame = "JYRH";
        frame.append(reinterpret_cast<const char*>(&stamp), 4).append(reinterpret_cast<const char*>(&stamp), 4);
        clip.frames.push_back(frame + all.substr(at + 4, length));
        at += 4 + length;
    }
    clip.md5s = FrameMd5s(h264);
    return clip;
}

class XPlayerTest : public ::testing::TestWithParam<Flavour> {
protected:
    XPlayerTest() : plugin(GetParam().plugin), player(GetParam().player, "Lumaplay") {}
    void SetUp() override {
        ASSERT_TRUE(plugin.Loaded());
        player.Reset();
        sleepseam::Reset(true);
    }
    const DEVICE_SDK_INTERFACE& t() const { return plugin.T(); }
    // The stand-in decodes what the handle's player holds, its last picture too.
    void Drain(VplugHandle h) {
        ASSERT_EQ(player.Sym<int (*)(int, int)>("LumaplayTest_Drain")(int(h), 10000), 1);
    }

    Plugin plugin;
    StandIn player;
    PictureSink sink;
    zvtest::TempDir dir;
};

// The table: type code, stream types, and which entries each flavour leaves empty.
TEST_P(XPlayerTest, Table) {
    EXPECT_EQ(t().typeCode, GetParam().typeCode);
    EXPECT_EQ(t().version, 0);
    const bool cam = GetParam().typeCode == kCam.typeCode;
    for (int type : {16, 17, 1024, 1025, 4104, 4105, 4106, 4107, 4108, 4109, 4864}) {
        const bool supported = cam ? (type == 17 || type == 1024 || type == 4105 || type == 4106)
                                   : (type == 4107 || type == 4108);
        EXPECT_EQ(t().IsSupported(type) != 0, supported) << type;
    }
    const void* empty[] = {reinterpret_cast<const void*>(t().StartDecodeCallback),
                           reinterpret_cast<const void*>(t().Replay),
                           reinterpret_cast<const void*>(t().GetBufferedAmount),
                           reinterpret_cast<const void*>(t().SetVolume),
                           reinterpret_cast<const void*>(t().SetTalkVolume),
                           reinterpret_cast<const void*>(t().GetPlayState),
                           reinterpret_cast<const void*>(t().GetPictureTime),
                           reinterpret_cast<const void*>(t().QueryInfo),
                           reinterpret_cast<const void*>(t().RefreshPlay),
                           reinterpret_cast<const void*>(t().ResetBuffer),
                           reinterpret_cast<const void*>(t().MarkClosing)};
    for (const void* entry : empty) EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(t().StartTalk != nullptr, cam);
    EXPECT_EQ(t().StopTalk != nullptr, cam);
    EXPECT_EQ(t().AudioOpen != nullptr, !cam);
    EXPECT_EQ(t().AudioCaptureOpen != nullptr, !cam);
    EXPECT_EQ(t().AudioClose != nullptr, !cam);
}

// Every entry given the invalid handle answers 0 without reaching the player.
TEST_P(XPlayerTest, InvalidHandleAnswersZero) {
    for (const auto& [name, result] : CallHandleEntries(t(), VPLUG_INVALID_HANDLE)) EXPECT_EQ(result, 0) << name;
    int a = 0;
    EXPECT_EQ(t().SetARParamCallback(VPLUG_INVALID_HANDLE, nullptr, nullptr), 0);
    EXPECT_EQ(t().SetARLabelCallback(VPLUG_INVALID_HANDLE, nullptr, nullptr), 0);
    EXPECT_EQ(t().GetFreeARId(VPLUG_INVALID_HANDLE, &a), 0);
    EXPECT_EQ(t().ConvertXY(VPLUG_INVALID_HANDLE, 1, 2, &a, &a), 0);
    EXPECT_EQ(t().EnableAR(VPLUG_INVALID_HANDLE, 1), 0);
    EXPECT_EQ(t().QueryARLabel(VPLUG_INVALID_HANDLE, nullptr, &a), 0);
    EXPECT_TRUE(player.Take().empty());
}

// A decode-only handle hands every picture of the clip to the decoded-frame callback as ffmpeg
// decodes it, with the user value, frame rate 25 and no picture time; a snapshot is a JPEG.
TEST_P(XPlayerTest, DecodedPicturesAreFfmpegs) {
    const Clip clip = MakeClip(dir);
    ASSERT_EQ(clip.md5s.size(), 12u);
    const VplugHandle h = t().OpenDecode();
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    EXPECT_EQ(t().Snapshot(h, dir.File("early.jpg").c_str()), 0) << "no picture yet: the player's result";
    ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &sink), 1);
    for (const std::string& f : clip.frames)
        ASSERT_TRUE(t().InputDataBlocking(h, nullptr, VPLUG_DATA_STREAM, f.data(), int(f.size())));
    Drain(h);
    const std::vector<Picture> pictures = sink.Pictures();
    ASSERT_EQ(pictures.size(), clip.md5s.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        EXPECT_EQ(p.port, int(h));
        EXPECT_EQ(p.user, &sink);
        EXPECT_EQ(p.width, 176);
        EXPECT_EQ(p.frameRate, 25);
        EXPECT_FALSE(p.timed);
        EXPECT_EQ(Md5Hex(Yv12ToI420(p.data.data(), 176, 144).data(), 176 * 144 * 3 / 2), clip.md5s[i]) << i;
    }
    int width = 0, height = 0;
    EXPECT_EQ(t().GetPictureSize(h, &width, &height), 1);
    EXPECT_EQ(width * 1000 + height, 176144);
    const std::string jpeg = dir.File("shot.jpg");
    EXPECT_EQ(t().Snapshot(h, jpeg.c_str()), 1);
    EXPECT_EQ(zvtest::ReadFile(jpeg).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(t().Close(h), 1);
}

// Frame rates outside 1 to 60 reach the callback as 25.
TEST_P(XPlayerTest, FrameRatesOutsideTheRangeBecome25) {
    const Clip clip = MakeClip(dir);
    for (auto [given, reported] : {std::pair{0, 25}, {-3, 25}, {75, 25}, {61, 25}, {1, 1}, {60, 60}}) {
        player.Set("frameRate", given);
        PictureSink one;
        const VplugHandle h = t().OpenDecode();
        ASSERT_EQ(t().SetDecodeCallback(h, PictureSink::OnDecoded, &one), 1);
        ASSERT_TRUE(t().InputData(h, VPLUG_DATA_STREAM, clip.frames[0].data(), int(clip.frames[0].size()), nullptr,
                                  nullptr));
        Drain(h);
        ASSERT_EQ(one.Count(), 1u);
        EXPECT_EQ(one.Pictures()[0].frameRate, reported) << given;
        t().Close(h);
    }
}

// Which player call each entry makes, in order, with its arguments and the result it gives.
TEST_P(XPlayerTest, EntriesCallThePlayer) {
    const VplugOpenOptions options{PictureSink::OnDraw, &sink, VPLUG_MODE_RECORD};
    const VplugOpenOptions noDraw{nullptr, &sink, VPLUG_MODE_LIVE};
    const VplugHandle h = t().OpenPlay(kWindow, &options);
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    const std::string id = std::to_string(h);
    const std::string draw = Ptr(reinterpret_cast<const void*>(&PictureSink::OnDraw));
    EXPECT_EQ(player.Take(), (std::vector<std::string>{"X_VideoOpen(29," + Ptr(kWindow) + ",1)",
                                                       "X_SetDrawFun(" + id + "," + draw + "," + Ptr(&sink) + ")"}));
    int b = 0, c = 0, s = 0, u = 0, freeId = 0, x = 0, y = 0, count = -1;
    VplugRect rect{1, 2, 3, 4};
    const std::vector<Step> steps = {
        {"Slow", [&] { return t().Slow(h); }, 1, {"X_Slow({p})", "X_Play({p})"}},
        {"Fast", [&] { return t().Fast(h); }, 1, {"X_Fast({p})"}},
        {"Pause", [&] { return t().Pause(h, 1); }, 1, {"X_Pause({p})"}},
        {"Pause off", [&] { return t().Pause(h, 0); }, 1, {"X_Play({p})"}},
        {"StepFrame", [&] { return t().StepFrame(h); }, 1, {"X_Play({p})"}},
        {"ResumeNormal", [&] { return t().ResumeNormal(h); }, 1, {"X_Play({p})"}},
        {"SoundOn", [&] { return t().SoundOn(h); }, 1, {"X_VideoCtrl({p},1)"}},
        {"SoundOff", [&] { return t().SoundOff(h); }, 1, {"X_VideoCtrl({p},0)"}},
        {"SetColor", [&] { return t().SetColor(h, 2, 10, 20, 30, 40); }, 1, {"X_SetColor({p},2,10,20,30,40)"}},
        {"GetColor", [&] { return t().GetColor(h, 2, &b, &c, &s, &u) && b + c + s + u == 100; }, 1,
         {"X_GetColor({p},2)"}},
        {"GetColor of region 16", [&] { return t().GetColor(h, 16, &b, &c, &s, &u); }, 0, {"X_GetColor({p},16)"}},
        {"SetDisplayRegion", [&] { return t().SetDisplayRegion(h, 1, &rect, kWindow2, 1); }, 1,
         {"X_SetDisplayRegion({p},1," + Ptr(kWindow2) + ",1)"}},
        {"GetPictureSize before a picture", [&] { return t().GetPictureSize(h, &b, &c); }, 0, {"X_GetVideoSize({p})"}},
        {"EnableAR", [&] { return t().EnableAR(h, 1); }, 1, {"X_EnableAR({p},1)"}},
        {"GetFreeARId", [&] { return t().GetFreeARId(h, &freeId) && freeId == 1; }, 1, {"X_GetFreeID({p})"}},
        {"ConvertXY", [&] { return t().ConvertXY(h, 7, 9, &x, &y) && x == 7 && y == 9; }, 1,
         {"X_XYConversion({p},7,9)"}},
        {"QueryARLabel", [&] { return t().QueryARLabel(h, &rect, &count) && count == 0; }, 1,
         {"X_LableEx_Query({p}," + Ptr(&rect) + ")"}},
        {"SetARParamCallback", [&] { return t().SetARParamCallback(h, nullptr, &sink); }, 1,
         {"X_SetARParamCallBack({p},0," + Ptr(&sink) + ")"}},
        {"SetARLabelCallback", [&] { return t().SetARLabelCallback(h, nullptr, &sink); }, 1,
         {"X_SetARLableExCallBack({p},0," + Ptr(&sink) + ")"}},
        {"SetDecodeCallbackEx", [&] { return t().SetDecodeCallbackEx(h, PictureSink::OnFrameEx, &sink); }, 1,
         {"X_SetVisibleDecCallBack({p}," + Ptr(reinterpret_cast<const void*>(&PictureSink::OnFrameEx)) + "," +
          Ptr(&sink) + ")"}},
        {"Snapshot without a path", [&] { return t().Snapshot(h, nullptr); }, 0, {}},
        {"Close", [&] { return t().Close(h); }, 1, {"X_VideoClose({p})"}},
        // The player's results pass through: the id is closed now.
        {"Slow on a closed id", [&] { return t().Slow(h); }, 0, {"X_Slow({p})", "X_Play({p})"}},
        {"SoundOn on a closed id", [&] { return t().SoundOn(h); }, 0, {"X_VideoCtrl({p},1)"}},
        {"Snapshot on a closed id", [&] { return t().Snapshot(h, "/tmp/none.jpg"); }, 0,
         {"X_Snapshot({p},/tmp/none.jpg)"}},
        {"OpenPlay with a null draw function", [&] { return int(t().OpenPlay(kWindow2, &noDraw) != -1); }, 1,
         {"X_VideoOpen(29," + Ptr(kWindow2) + ",1)", "X_SetDrawFun(" + id + ",0," + Ptr(&sink) + ")"}},
        {"OpenPlay without options", [&] { return int(t().OpenPlay(kWindow, nullptr) != -1); }, 1,
         {"X_VideoOpen(29," + Ptr(kWindow) + ",1)"}},
        {"OpenDecode", [&] { return int(t().OpenDecode() != -1); }, 1, {"X_VideoOpen(29,0,1)"}},
    };
    RunSteps(player, steps, int(h));
    // The two players opened last.
    for (VplugHandle open : {h, h + 1, h + 2}) t().Close(open);
}

// A failed open gives -1 and sets no draw function.
TEST_P(XPlayerTest, FailedOpen) {
    player.Fail("X_VideoOpen", 2);
    const VplugOpenOptions options{PictureSink::OnDraw, &sink, VPLUG_MODE_LIVE};
    EXPECT_EQ(t().OpenPlay(kWindow, &options), VPLUG_INVALID_HANDLE);
    EXPECT_EQ(t().OpenDecode(), VPLUG_INVALID_HANDLE);
    EXPECT_EQ(CountCalls(player.Calls(), "X_SetDrawFun"), 0);
}

// A display handle draws each picture into its window, the draw callback's overlay on top, from
// prefixed frames (the camera's) and from the stream server's header and plain access units (a
// plain H.264 stream, type 17).
TEST_P(XPlayerTest, DisplayHandleDrawsIntoItsWindow) {
    const std::vector<std::string> units = AccessUnits(zvtest::ReadFile(MakeQuarters(dir, "q.h264", 320, 240, 5)));
    ASSERT_EQ(units.size(), 5u);
    std::string serverHeader(44, '\0');
    const int32_t fields[11] = {0, 44, 17, 320, 240, 25, 0, 0, 0, 0, 0};
    std::memcpy(serverHeader.data(), fields, sizeof fields);
    std::memcpy(serverHeader.data(), "ZVSH", 4);
    for (const bool prefixed : {true, false}) {
        SCOPED_TRACE(prefixed ? "prefixed frames" : "a plain stream");
        PlayWindow window(160, 120);
        PictureSink drawn;
        const VplugOpenOptions options{PictureSink::OnDraw, &drawn, VPLUG_MODE_LIVE};
        const VplugHandle h = t().OpenPlay(window.Handle(), &options);
        ASSERT_NE(h, VPLUG_INVALID_HANDLE);
        if (!prefixed) {
            ASSERT_TRUE(t().InputDataBlocking(h, window.Handle(), VPLUG_DATA_HEADER, serverHeader.data(),
                                              int(serverHeader.size())));
        }
        for (size_t i = 0; i < units.size(); ++i) {
            std::string block = units[i];
            if (prefixed) {
                const uint32_t stamp = uint32_t(i * 40);
                block = std::string("JYRH") + std::string(reinterpret_cast<const char*>(&stamp), 4) +
                        std::string(reinterpret_cast<const char*>(&stamp), 4) + block;
            }
            ASSERT_TRUE(t().InputDataBlocking(h, window.Handle(), VPLUG_DATA_STREAM, block.data(), int(block.size())));
        }
        Drain(h);
        EXPECT_EQ(drawn.Draws(), 5);
        EXPECT_TRUE(ShowsQuartersAndMark(window));
        EXPECT_EQ(t().Close(h), 1);
    }
}

// A block the player never takes is offered 1001 times with 10 ms between the tries; a block it
// takes returns at once. Null data and the invalid handle fail without a try.
TEST_P(XPlayerTest, BlockingInputRetries) {
    sleepseam::Reset(false);
    const VplugHandle h = t().OpenPlay(kWindow, nullptr);
    const std::string refused = "not a prefixed frame";
    EXPECT_FALSE(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, refused.data(), int(refused.size())));
    EXPECT_EQ(sleepseam::Calls(), 1000);
    EXPECT_TRUE(sleepseam::AllWere(10));
    sleepseam::Reset(false);
    const Clip clip = MakeClip(dir);
    EXPECT_TRUE(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, clip.frames[0].data(),
                                      int(clip.frames[0].size())));
    EXPECT_FALSE(t().InputDataBlocking(h, kWindow, VPLUG_DATA_STREAM, nullptr, 10));
    EXPECT_FALSE(t().InputData(h, VPLUG_DATA_STREAM, nullptr, 10, nullptr, nullptr));
    EXPECT_EQ(sleepseam::Calls(), 0);
    t().Close(h);
}

INSTANTIATE_TEST_SUITE_P(Players, XPlayerTest, ::testing::Values(kCam, kRender),
                         [](const auto& info) { return std::string(info.param.plugin); });

// Vplug_Render's audio entries go to Ravenplay: playback with the caller's 20-byte format, and
// capture with an all-zero format and the caller's callback.
TEST(VplugRenderAudio, EntriesGoToThePlayer) {
    Plugin plugin("Vplug_Render");
    ASSERT_TRUE(plugin.Loaded());
    StandIn ravenplay("Vplug_Render/libRavenplay.so", "Lumaplay");
    ravenplay.Reset();
    zvtest::TempDir dir;
    ravenplay.SetText("audioFile", dir.File("played.pcm"));
    const DEVICE_SDK_INTERFACE& t = plugin.T();
    const int playback = t.AudioOpen(1, 2, 8000, 16, 16000);
    ASSERT_GE(playback, 0);
    EXPECT_EQ(t.AudioInputData(playback, "abcd", 4), 0);
    EXPECT_EQ(t.AudioSetVolume(playback, 80), 1);
    EXPECT_EQ(t.AudioSetVolume(playback, 101), 0);
    EXPECT_EQ(t.AudioClose(playback), 0);
    EXPECT_EQ(t.AudioClose(playback), -1);
    EXPECT_EQ(zvtest::ReadFile(dir.File("played.pcm")), "abcd");

    struct Heard {
        std::mutex mu;
        std::vector<int> lengths;
    } heard;
    auto onCapture = [](const char*, int length, void* user) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> lock(h->mu);
        h->lengths.push_back(length);
    };
    const int capture = t.AudioCaptureOpen(44100, 2, 44100, 16, 176400, onCapture, &heard);
    ASSERT_GE(capture, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(heard.mu);
            if (heard.lengths.size() >= 2) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(t.AudioCaptureClose(capture), 0);
    EXPECT_EQ(heard.lengths[0], 640) << "the player's own block for an all-zero format (40 ms)";
    EXPECT_EQ(ravenplay.Calls(), (std::vector<std::string>{"X_AudioOpen(8000,16,16000)", "X_SetVolume(0,80)",
                                                           "X_SetVolume(0,101)", "X_AudioClose(0)",
                                                           "X_AudioClose(0)",
                                                           "X_AudioCaptureOpen(0,0,0," + Ptr(&heard) + ")",
                                                           "X_AudioCaptureClose(0)"}));
}

// Both players export the same names. In a process that holds Lumaplay in its global scope (as a
// host linking Camlink does), Vplug_Render still calls its own Ravenplay. (The plug-in is bound
// when it loads: ctest runs this test in a process of its own.)
TEST(VplugRenderPlayer, StaysWithRavenplayBesideAGlobalLumaplay) {
    void* global = dlopen((BinDir() + "zvipc/libLumaplay.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(global, nullptr) << dlerror();
    StandIn lumaplay("zvipc/libLumaplay.so", "Lumaplay"), ravenplay("Vplug_Render/libRavenplay.so", "Lumaplay");
    lumaplay.Reset();
    ravenplay.Reset();
    Plugin plugin("Vplug_Render");
    ASSERT_TRUE(plugin.Loaded());
    const VplugHandle h = plugin.T().OpenDecode();
    ASSERT_NE(h, VPLUG_INVALID_HANDLE);
    plugin.T().Close(h);
    EXPECT_EQ(CountCalls(ravenplay.Calls(), "X_VideoOpen"), 1);
    EXPECT_EQ(CountCalls(lumaplay.Calls(), "X_VideoOpen"), 0);
}

// Vplug_Cam's talk through Camlink against the fake camera: Camlink is initialised once per
// process, each start logs in anew, and the microphone's PCM reaches the camera as talk data.
TEST(VplugCamTalk, TalkThroughCamlink) {
    Plugin plugin("Vplug_Cam");
    ASSERT_TRUE(plugin.Loaded());
    StandIn lumaplay("zvipc/libLumaplay.so", "Lumaplay");
    lumaplay.Reset();
    zvtest::TempDir dir;
    const std::string voice = zvtest::ReadFile(MakePcm(dir, "voice.pcm", 1));
    ASSERT_EQ(voice.size(), 16000u);
    lumaplay.SetText("captureFile", dir.File("voice.pcm"));
    const std::string heard = dir.File("heard.pcm");
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start({"--receive-timeout", "30000", "--answer-heartbeat", "--talk-file", heard}));
    const DEVICE_SDK_INTERFACE& t = plugin.T();

    int login = -2;
    const int talk = t.StartTalk("127.0.0.1", camera.port(), "admin", "", &login);
    ASSERT_GE(login, 0);
    ASSERT_GE(talk, 0);
    EXPECT_TRUE(camera.WaitRecords("talk", [](const auto& r) { return !r.empty(); }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (zvtest::ReadFile(heard).size() < voice.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the talk data never came";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(zvtest::ReadFile(heard).substr(0, voice.size()), voice);

    int second = -2;
    const int talk2 = t.StartTalk("127.0.0.1", camera.port(), "admin", "", &second);
    EXPECT_GE(talk2, 0);
    EXPECT_GE(second, 0);
    EXPECT_NE(second, login) << "each start logs in anew";
    EXPECT_EQ(t.StopTalk(talk2, second), 1);
    EXPECT_EQ(t.StopTalk(talk, login), 1);
    EXPECT_EQ(g_netInits.load(), 1) << "Camlink is initialised once per process";

    // A refused login: -1 and the login -1.
    int failed = -2;
    EXPECT_EQ(t.StartTalk("127.0.0.1", 1, "admin", "", &failed), -1);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(g_netInits.load(), 1);

    // A talk that does not start after its login (the camera's media port refuses) ends that
    // login and reports none: the client SDK never stops a failed start.
    camtest::FakeCamera mute;
    ASSERT_TRUE(mute.Start({"--no-media", "--answer-heartbeat"}));
    failed = -2;
    EXPECT_EQ(t.StartTalk("127.0.0.1", mute.port(), "admin", "", &failed), -1);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(mute.Records("login").size(), 1u);
    EXPECT_TRUE(mute.WaitRecords(
        "closed",
        [](const std::vector<std::string>& records) {
            return std::any_of(records.begin(), records.end(),
                               [](const std::string& r) { return camtest::Field(r, "conn") == "cmd"; });
        },
        5000))
        << "the login stayed open";
}

}  // namespace
