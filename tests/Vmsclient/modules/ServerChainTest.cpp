// The real chain below a live channel: the module host binds the stream/VOD server stand-in and
// the test decoder plug-in from a module folder, a clip that ffmpeg serves over TCP is opened
// through SSOpen and fed packet by packet into the plug-in that IsSupported picked, and every
// picture of the clip comes out.
#include "ModuleTree.h"
#include "ZVServerSDK.h"
#include "modules/DeviceSDK.h"
#include "modules/ServerLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <type_traits>

using namespace VMSCLIENT;

// The stand-in delivers the records the binding declares: same sizes, same field offsets.
static_assert(sizeof(SS_LOGIN_INFO) == sizeof(SSLoginRecord) &&
              offsetof(SS_LOGIN_INFO, wPort) == offsetof(SSLoginRecord, port) &&
              offsetof(SS_LOGIN_INFO, szUserName) == offsetof(SSLoginRecord, user) &&
              offsetof(SS_LOGIN_INFO, szPassword) == offsetof(SSLoginRecord, password));
static_assert(sizeof(SS_URL_REQUEST) == sizeof(SSURLRequest) &&
              offsetof(SS_URL_REQUEST, wDevicePort) == offsetof(SSURLRequest, value132) &&
              offsetof(SS_URL_REQUEST, iChannel) == offsetof(SSURLRequest, value136) &&
              offsetof(SS_URL_REQUEST, iDeviceType) == offsetof(SSURLRequest, value204) &&
              offsetof(SS_URL_REQUEST, szReserved) == offsetof(SSURLRequest, text240));
static_assert(sizeof(SS_TALK_INFO) == sizeof(SSTalkRecord) &&
              offsetof(SS_TALK_INFO, iDevicePort) == offsetof(SSTalkRecord, value132) &&
              offsetof(SS_TALK_INFO, szUserName) == offsetof(SSTalkRecord, text140) &&
              offsetof(SS_TALK_INFO, iDeviceType) == offsetof(SSTalkRecord, value204) &&
              offsetof(SS_TALK_INFO, szReserved) == offsetof(SSTalkRecord, text240));
static_assert(sizeof(SS_TALK_CODEC) == sizeof(SSTalkCodec) && offsetof(SS_TALK_CODEC, iCodec) == 0);
static_assert(sizeof(SS_PACKET_INFO) == sizeof(SSPacketInfo) &&
              offsetof(SS_PACKET_INFO, iKind) == offsetof(SSPacketInfo, kind) &&
              offsetof(SS_PACKET_INFO, iTime) == offsetof(SSPacketInfo, timeSec) &&
              offsetof(SS_PACKET_INFO, iStreamType) == offsetof(SSPacketInfo, streamType));
static_assert(int{SS_PACKET_HEADER} == SS_KIND_HEADER && int{SS_PACKET_KEY_VIDEO} == SS_KIND_KEY_VIDEO &&
              int{SS_PACKET_VIDEO} == SS_KIND_VIDEO && int{SS_PACKET_AUDIO} == SS_KIND_AUDIO);
static_assert(sizeof(VODS_STREAM_INFO) == sizeof(VODSStreamInfo) && sizeof(VODS_STREAM_ENTRY) == sizeof(VODSStreamEntry) &&
              offsetof(VODS_STREAM_INFO, entries) == offsetof(VODSStreamInfo, entries) &&
              offsetof(VODS_STREAM_ENTRY, iCodec) == offsetof(VODSStreamEntry, codec));
static_assert(sizeof(VODS_PLAY_CTRL) == 12, "three ints {command, parameter 1, parameter 2}");
// Both declare the exception callback; the talk callbacks are one type.
static_assert(std::is_same_v<::TalkAudioCallback, SSTalkAudioCallback>);

namespace {

struct Feed {
    CDeviceSDK sdk;
    std::atomic<int> pictures{0};
    std::atomic<int> refused{0};
    std::atomic<int> ended{0};
};

// The kinds as the channels hand them on: header 64, video 1, audio 2.
void OnPacket(int, SSPacketInfo info, const char* data, int length, void* user) {
    auto* f = static_cast<Feed*>(user);
    const int type = info.kind == SS_KIND_HEADER  ? VPLUG_DATA_HEADER
                     : info.kind == SS_KIND_AUDIO ? VPLUG_DATA_AUDIO
                                                  : VPLUG_DATA_STREAM;
    // The picture callback rides on InputData, as the windowless channels pass it.
    if (!f->sdk.InputData(type, data, length, [](int, const char*, int size, const void*, const int*, void* u,
                                                 int) { static_cast<Feed*>(u)->pictures += size > 0; },
                          f))
        ++f->refused;
}

void OnException(int, int, int, void* user) {
    ++static_cast<Feed*>(user)->ended;
}

}  // namespace

TEST(ServerChain, StreamThroughSSOpenIsDecodedByThePluginIsSupportedPicked) {
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    ModuleTree tree;
    tree.Put(ZV_TEST_BIN_DIR "/libZVServerSDK.so", "libZVServerSDK.so");
    ModuleTree::LoadLinkedLibraries(ZV_TEST_BIN_DIR "/Vplug_0Test/libVplug_Test.so");
    tree.Put(ZV_TEST_BIN_DIR "/Vplug_0Test/libVplug_Test.so", "Vplug_Test/libVplug_Test.so");
    const std::string clip = tree.Folder() + "clip.mp4";
    auto made = zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=duration=2:size=320x240:rate=25", "-c:v", "libx264",
                                    // The plug-in gets no end-of-stream: B-frames would keep the
                                    // decoder's last pictures back.
                                    "-bf", "0", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", clip});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const int clipFrames = std::stoi(probe.out);
    ASSERT_EQ(clipFrames, 50);

    ServerLibrary lib;
    // No analyzer in this folder: the load reports it, the server entries stay usable.
    EXPECT_NE(LoadServerLibrary(lib, tree.Folder()), 0);
    EXPECT_FALSE(lib.loaded);
    ASSERT_NE(lib.serverModule, nullptr);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<void*>(lib.SSOpen)), tree.Folder() + "libZVServerSDK.so");
    CDeviceSDKManager plugins;
    plugins.LoadPlugins(tree.Folder());
    ASSERT_EQ(plugins.Count(), 1u);

    Feed feed;
    ASSERT_EQ(lib.SSSetExceptionCallback(&OnException, &feed), 0);
    // Live streams come from the network: ffmpeg serves the clip once, at its own pace.
    const zvtest::HeldPort held;
    const int port = held.port();
    const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
    zvtest::ChildProcess server;
    ASSERT_TRUE(server.Start({"ffmpeg", "-v", "error", "-re", "-i", clip, "-c", "copy", "-f", "mpegts", "-listen",
                              "1", url}));
    ASSERT_TRUE(server.WaitListening(port));
    int stream = 0, streamType = 0;
    ASSERT_EQ(lib.SSOpen(url.c_str(), &stream, &OnPacket, &feed, &streamType, 0, 0), 0);
    EXPECT_NE(stream, 0);
    EXPECT_EQ(streamType, STREAM_H264);
    feed.sdk.table = plugins.FindByStreamType(streamType);
    ASSERT_NE(feed.sdk.table, nullptr);
    EXPECT_EQ(ModuleFileOf(reinterpret_cast<void*>(feed.sdk.table->IsSupported)),
              tree.Folder() + "Vplug_Test/libVplug_Test.so");
    EXPECT_EQ(plugins.FindByStreamType(STREAM_AAC), nullptr);
    feed.sdk.handle = feed.sdk.table->OpenDecode();
    ASSERT_NE(feed.sdk.handle, VPLUG_INVALID_HANDLE);

    ASSERT_EQ(lib.SSPlay(stream), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!feed.ended && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(feed.ended, 1) << "end of the file reported once";
    // The plug-in's handle goes first so that no input is left waiting, as a channel closes.
    if (feed.sdk.table->MarkClosing) feed.sdk.table->MarkClosing(feed.sdk.handle);
    EXPECT_EQ(lib.SSClose(stream), 0);
    EXPECT_EQ(feed.sdk.Close(), 1);
    UnInitServerLibrary(lib);

    EXPECT_EQ(feed.refused, 0);
    EXPECT_EQ(feed.pictures, clipFrames);
}
