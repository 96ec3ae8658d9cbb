// Windowless streams through the deliverable's exports: a live stream (served over TCP) and a
// recording, each decoded by the test plug-in and handed picture by picture to the caller.
#include "ROZediv_SDK.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pictures {
    std::atomic<int> count{0};
    std::mutex lock;
    std::vector<std::string> problems;
};

void OnPicture(int, const char* frame, int size, const void* frameInfo, const int*, void* user, int) {
    auto* p = static_cast<Pictures*>(user);
    int wh[2] = {};
    if (frameInfo) std::memcpy(wh, frameInfo, sizeof wh);
    if (!frame || wh[0] != 320 || wh[1] != 240 || size != 320 * 240 * 3 / 2) {
        std::lock_guard<std::mutex> g(p->lock);
        p->problems.push_back(std::to_string(wh[0]) + "x" + std::to_string(wh[1]) + " " + std::to_string(size));
    }
    ++p->count;
}

class StreamChannel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg")) return;
        auto make = [&](const std::string& name, const std::string& codec) {
            return zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "testsrc=duration=2:size=320x240:rate=25", "-c:v", codec, "-pix_fmt",
                                       "yuv420p", "-y", s_dir->File(name)})
                       .exitCode == 0;
        };
        s_ready = make("mpeg4.mp4", "mpeg4") && make("h264.mp4", "libx264");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!s_ready) GTEST_SKIP() << "ffmpeg with libx264 is needed";
        ASSERT_NE(Vms(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    }
    void TearDown() override {
        if (!s_ready) return;
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    }
    // A live stream comes from the network: ffmpeg serves the file once over TCP (Matroska, which
    // describes MPEG-4 pictures up front) at its own pace, and the stream is opened as soon as it
    // listens.
    int OpenServed(const std::string& name, int* handle, Pictures* p) {
        ports.emplace_back(std::make_unique<zvtest::HeldPort>());
        const int port = ports.back()->port();
        const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
        servers.emplace_back(std::make_unique<zvtest::ChildProcess>());
        if (!servers.back()->Start({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", s_dir->File(name), "-c",
                                    "copy", "-f", "matroska", "-listen", "1", url}) ||
            !servers.back()->WaitListening(port))
            return -1;
        return VMS(ROZediv_SDK_OpenRealTimeStream)(url.c_str(), handle, &OnPicture, p);
    }
    static void ExpectPictures(Pictures& p, int atLeast) {
        ASSERT_TRUE(WaitFor([&] { return p.count.load() >= atLeast; }, 10000)) << p.count.load();
        std::lock_guard<std::mutex> g(p.lock);
        EXPECT_TRUE(p.problems.empty()) << p.problems.front();
    }

    static zvtest::TempDir* s_dir;
    static bool s_ready;
    std::vector<std::unique_ptr<zvtest::HeldPort>> ports;
    std::vector<std::unique_ptr<zvtest::ChildProcess>> servers;
};
zvtest::TempDir* StreamChannel::s_dir = nullptr;
bool StreamChannel::s_ready = false;

TEST_F(StreamChannel, RealTimeStreamDeliversYv12PicturesOfTheSourcesSize) {
    Pictures p;
    int handle = 0;
    ASSERT_EQ(OpenServed("mpeg4.mp4", &handle, &p), 0);
    ASSERT_NE(handle, 0);
    ExpectPictures(p, 25);
    EXPECT_EQ(VMS(ROZediv_SDK_CloseRealTimeStream)(handle), 0);
    const int count = p.count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(p.count.load(), count) << "no picture after close";
    EXPECT_EQ(VMS(ROZediv_SDK_CloseRealTimeStream)(handle), 10013);
}

// An H.264 stream without a window looks for a plug-in of 4105: the camera plug-in, not the test
// plug-in, takes it, and its decode bridge hands every picture to the caller's callback as any
// decoder does, until the stream is closed or stopped.
TEST_F(StreamChannel, H264StreamsDecodeThroughTheCameraPlugin) {
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "record");
        Pictures p;
        int handle = 0;
        if (live)
            ASSERT_EQ(OpenServed("h264.mp4", &handle, &p), 0);
        else
            ASSERT_EQ(VMS(ROZediv_SDK_OpenRecordStream)(s_dir->File("h264.mp4").c_str(), &handle, &OnPicture, &p), 0);
        ExpectPictures(p, 1);
        if (live)
            EXPECT_EQ(VMS(ROZediv_SDK_CloseRealTimeStream)(handle), 0);
        else
            EXPECT_EQ(VMS(ROZediv_SDK_RecordStreamCtrl)(handle, 2, 0, 0), 0);
        const int count = p.count.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(p.count.load(), count) << "no picture after the end";
    }
}

TEST_F(StreamChannel, StreamsThatDoNotOpen) {
    Pictures p;
    int handle = 0;
    // A live stream is a network stream: a file, even one that exists, does not open as one.
    EXPECT_EQ(VMS(ROZediv_SDK_OpenRealTimeStream)(s_dir->File("mpeg4.mp4").c_str(), &handle, &OnPicture, &p), 10038);
    EXPECT_EQ(VMS(ROZediv_SDK_OpenRecordStream)(s_dir->File("none.mp4").c_str(), &handle, &OnPicture, &p), 10038);
    EXPECT_EQ(VMS(ROZediv_SDK_OpenRealTimeStream)(s_dir->File("mpeg4.mp4").c_str(), &handle, nullptr, &p), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_OpenRecordStream)("", &handle, &OnPicture, &p), 10013);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(p.count.load(), 0);
}

TEST_F(StreamChannel, RecordStreamPlaysUntilItsStopCommand) {
    Pictures p;
    int handle = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_OpenRecordStream)(s_dir->File("mpeg4.mp4").c_str(), &handle, &OnPicture, &p), 0);
    ASSERT_NE(handle, 0);
    ExpectPictures(p, 5);
    int stamp = -1;
    EXPECT_EQ(VMS(ROZediv_SDK_GetRecordStreamStamp)(handle, &stamp), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_RecordStreamCtrl)(handle, 4, 0, 0), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_RecordStreamCtrl)(handle, 2, 0, 0), 0);
    const int count = p.count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(p.count.load(), count) << "no picture after stop";
    EXPECT_EQ(VMS(ROZediv_SDK_RecordStreamCtrl)(handle, 1, 0, 0), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_GetRecordStreamStamp)(handle, &stamp), 10013);
}

// Streams still open at UnInit are closed with it.
TEST_F(StreamChannel, UnInitClosesOpenStreams) {
    Pictures live, recorded;
    int a = 0, b = 0;
    ASSERT_EQ(OpenServed("mpeg4.mp4", &a, &live), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_OpenRecordStream)(s_dir->File("mpeg4.mp4").c_str(), &b, &OnPicture, &recorded), 0);
    ExpectPictures(recorded, 1);
    // Here, so that the pictures' counters outlive the streams.
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    const int counted = live.count.load() + recorded.count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(live.count.load() + recorded.count.load(), counted) << "no picture after UnInit";
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
}

}  // namespace
