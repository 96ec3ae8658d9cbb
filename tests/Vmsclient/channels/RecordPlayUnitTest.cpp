// Record-part channels against a scripted server library: the download speed commands, play
// commands and slice stops the server refuses. The decoder is the test plug-in from the build's
// module folder.
#include "VmsclientError.h"
#include "channels/PlayRecordChannel.h"
#include "channels/StreamChannels.h"
#include "modules/DeviceSDK.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace VMSCLIENT;

namespace {
std::vector<std::array<int, 3>> g_commands;
int g_playCtrlResult = 0;
int g_closes = 0;

int FakePlayCtrl(int, const void* control) {
    const int* c = static_cast<const int*>(control);
    g_commands.push_back({c[0], c[1], c[2]});
    return g_playCtrlResult;
}
// An MPEG-4 recording (the test plug-in decodes 16) on stream 7.
int FakeOpen(const char*, int, int* stream, SSStreamPacketCallback, void*, void* info) {
    VODSStreamInfo vi{};
    vi.count = 1;
    vi.entries[0] = {1, 16, {320, 240, 25}};
    std::memcpy(info, &vi, sizeof vi);
    *stream = 7;
    return 0;
}
int FakeClose(int) {
    ++g_closes;
    return 0;
}

ServerLibrary ScriptedLibrary() {
    ServerLibrary lib;
    lib.VODSPlayCtrl = &FakePlayCtrl;
    lib.VODSOpen = &FakeOpen;
    lib.VODSClose = &FakeClose;
    return lib;
}

void DummyDecoded(int, const char*, int, const void*, const int*, void*, int) {}

bool LoadTestPlugin() {
    static bool loaded = [] {
        const std::string path = std::string(ZV_TEST_BIN_DIR) + "/Vplug_0Test/libVplug_Test.so";
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return false;
        GetDeviceSDKManager()->LoadPlugin(module, path);
        return GetDeviceSDKManager()->FindByStreamType(16) != nullptr;
    }();
    return loaded;
}
}  // namespace

// The server is assumed at 16 times from the start; each step doubles or halves it.
TEST(RecordPlayChannel, DownloadSpeedCommands) {
    struct Case {
        std::vector<int> before;  // settings made first, their commands not checked
        int target;
        std::vector<int> commands;  // 8 fast, 128 slow
        int result, multiple;
    };
    const Case cases[] = {
        {{}, 1, {128, 128, 128, 128}, 0, 1},
        {{2}, 16, {8, 8, 8}, 0, 16},
        {{}, 3, {}, 1, 16},
        {{4}, 3, {}, 1, 16},
        {{}, 16, {}, 0, 16},
        {{8}, 2, {128, 128}, 0, 2},
        {{}, 0, {}, 1, 16},
    };
    ServerLibrary lib = ScriptedLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target);
        CPlayRecordChannel ch(nullptr, lib);
        for (int b : c.before) ch.SetDownloadSpeed(b);
        g_commands.clear();
        EXPECT_EQ(ch.SetDownloadSpeed(c.target), c.result);
        std::vector<int> sent;
        for (const auto& cmd : g_commands) {
            EXPECT_EQ(cmd[1], 0);
            EXPECT_EQ(cmd[2], 0);
            sent.push_back(cmd[0]);
        }
        EXPECT_EQ(sent, c.commands);
        EXPECT_EQ(ch.DownloadSpeedMultiple(), c.multiple);
    }
}

// A refused play command gives the server's mapped code and leaves no stream open.
TEST(RecordPlayChannel, RefusedPlayCommandGivesTheMappedCode) {
    if (!LoadTestPlugin()) GTEST_SKIP() << "the test plug-in is needed";
    ServerLibrary lib = ScriptedLibrary();
    g_playCtrlResult = 9;
    const int mapped = MapServerError(9);
    {
        CPlayRecordChannel playback(reinterpret_cast<VmsWindowHandle>(0x77), lib);
        g_closes = 0;
        EXPECT_EQ(playback.Open("rec", nullptr, nullptr), mapped);
        EXPECT_EQ(playback.StreamHandle(), 0);
        EXPECT_EQ(g_closes, 1);
    }
    {
        CRecordStreamChannel stream(lib);
        int handle = 0;
        g_closes = 0;
        EXPECT_EQ(stream.Open("rec", &handle, &DummyDecoded, nullptr), mapped);
        EXPECT_EQ(handle, 0);
        EXPECT_EQ(stream.StreamHandle(), 0);
        EXPECT_EQ(g_closes, 1);
    }
    g_playCtrlResult = 0;
    CPlayRecordChannel playback(reinterpret_cast<VmsWindowHandle>(0x78), lib);
    EXPECT_EQ(playback.Open("rec", nullptr, nullptr), 0);
    EXPECT_EQ(playback.StreamHandle(), 7);
    EXPECT_EQ(playback.PlayCtrl(2, nullptr, 0), 0);
}

namespace {
int g_closeResult = 0;
int RefusingClose(int) {
    return g_closeResult;
}
}  // namespace

// A stop the server refuses keeps the slices started: the stop and every new start answer 1
// until a stop goes through.
TEST(SliceChannelRules, RefusedStopKeepsTheSlicesStarted) {
    if (!LoadTestPlugin()) GTEST_SKIP() << "the test plug-in is needed";
    zvtest::TempDir dir;
    const std::string prefix = dir.File("slices/");
    ServerLibrary lib = ScriptedLibrary();
    lib.VODSClose = &RefusingClose;
    CSliceChannel slice(lib);
    EXPECT_EQ(slice.SetPoint(5), CSliceChannel::SLICE_NOT_STARTED);
    g_closeResult = 0;
    ASSERT_EQ(slice.Start(prefix.c_str(), "rec"), 0);
    EXPECT_EQ(slice.StreamHandle(), 7);
    g_closeResult = 9;
    EXPECT_EQ(slice.Stop(), 1);
    EXPECT_TRUE(slice.Started());
    EXPECT_EQ(slice.Start(prefix.c_str(), "rec"), 1);
    g_closeResult = 0;
    EXPECT_EQ(slice.Stop(), 0);
    EXPECT_FALSE(slice.Started());
    EXPECT_EQ(slice.StreamHandle(), 0);
    EXPECT_EQ(slice.Stop(), 0);
}
