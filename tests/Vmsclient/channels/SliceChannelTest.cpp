// Time slices of a recording through the deliverable's exports: the VOD stand-in delivers the key
// frames at the slice points, the test plug-in decodes them and the worker writes the pictures.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "channels/StreamChannels.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The page record as the export copies it out.
struct Slice {
    int32_t index;
    int32_t timeStamp;
    char path[260];
};
static_assert(sizeof(Slice) == 268);

std::string Probe(const std::string& path) {
    const auto r = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=codec_name,width,height", "-of", "csv=p=0", path});
    return r.exitCode == 0 ? r.out : r.err;
}

int CountJpegs(const std::string& folder) {
    int n = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".JPG") ++n;
    return n;
}

class SliceChannel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) return;
        // A key frame every half second, so that each whole second has one.
        s_ready = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                      "-i", "testsrc=duration=4.5:size=320x240:rate=10", "-c:v", "mpeg4", "-bf",
                                      "0", "-g", "5", "-pix_fmt", "yuv420p", "-y", s_dir->File("clip.mp4")})
                      .exitCode == 0;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!s_ready) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        ASSERT_NE(Vms(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    }
    void TearDown() override {
        if (!s_ready) return;
        EXPECT_EQ(VMS(ROZediv_SDK_StopRecordSlice)(), 0);
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    }

    static zvtest::TempDir* s_dir;
    static bool s_ready;
};
zvtest::TempDir* SliceChannel::s_dir = nullptr;
bool SliceChannel::s_ready = false;

TEST_F(SliceChannel, FiveSlicesThenTheEndOfTheRecording) {
    const std::string folder = s_dir->File("slices/a");
    const std::string prefix = folder + "/";
    ASSERT_EQ(VMS(ROZediv_SDK_StartRecordSlice)(s_dir->File("clip.mp4").c_str(), prefix.c_str()), 0);
    Slice page[5] = {};
    int count = 0;
    // A call waits for its page a few seconds at most; a loaded machine may take longer to make
    // the pictures, and a host's page asks again, as the test does, until the state it checks.
    const auto askUntil = [&](int first, int size, const std::function<bool(int result)>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int result = 0;
        do {
            count = -1;
            result = VMS(ROZediv_SDK_GetSliceImgByPage)(first, size, 1, page, &count);
        } while (!done(result) && std::chrono::steady_clock::now() < until);
        return result;
    };
    // The five pictures fill the first page. On a loaded machine a call can run out of time before
    // they come and the next one asks the server again; the end of the recording can then be known
    // by the time the page is whole, and the page is also the last.
    const int firstPage = askUntil(1, 5, [&](int result) { return result != 0 || count >= 5; });
    EXPECT_TRUE(firstPage == 0 || firstPage == VMS_SLICE_FINISHED) << firstPage;
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page[i].index, i + 1);
        const std::string thumb = page[i].path;
        ASSERT_EQ(thumb.rfind(prefix + std::to_string(i) + "_", 0), 0u) << thumb;
        EXPECT_EQ(Probe(thumb), "mjpeg,176,144\n");
        const std::string picture = thumb.substr(0, thumb.size() - std::string("_small.JPG").size()) + ".JPG";
        EXPECT_EQ(Probe(picture), "mjpeg,320,240\n");
    }
    EXPECT_EQ(CountJpegs(folder), 10);

    // A page the worker holds is served without asking the server for more pictures.
    count = 0;
    const int held = VMS(ROZediv_SDK_GetSliceImgByPage)(2, 3, 1, page, &count);
    EXPECT_TRUE(held == 0 || held == VMS_SLICE_FINISHED) << held;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(page[0].index, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(CountJpegs(folder), 10);

    // The next slice points lie past the end of the recording.
    EXPECT_EQ(askUntil(6, 5, [&](int result) { return result != 0; }), 10032);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(VMS(ROZediv_SDK_GetSliceImgByPage)(1, 5, 1, page, &count), 10032);
    EXPECT_EQ(count, 5);

    ASSERT_EQ(VMS(ROZediv_SDK_StopRecordSlice)(), 0);
    EXPECT_EQ(CountJpegs(folder), 0) << "Stop deletes the pictures";
}

TEST_F(SliceChannel, TimePointRestartsThePictureList) {
    EXPECT_EQ(VMS(ROZediv_SDK_RecordSliceSetPoint)(2), 10034);
    const std::string folder = s_dir->File("slices/b");
    ASSERT_EQ(VMS(ROZediv_SDK_StartRecordSlice)(s_dir->File("clip.mp4").c_str(), (folder + "/").c_str()), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_RecordSliceSetPoint)(2), 0);
    Slice page[2] = {};
    int count = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_GetSliceImgByPage)(1, 2, 1, page, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(page[0].index, 1);
    EXPECT_EQ(VMS(ROZediv_SDK_GetSliceImgByPage)(1, 2, 1, nullptr, &count), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_GetSliceImgByPage)(0, 2, 1, page, &count), 10013);
    // A new start stops the previous run first.
    ASSERT_EQ(VMS(ROZediv_SDK_StartRecordSlice)(s_dir->File("clip.mp4").c_str(), (folder + "/").c_str()), 0);
    EXPECT_EQ(CountJpegs(folder), 0);
}

TEST_F(SliceChannel, SlicesThatDoNotStart) {
    const std::string prefix = s_dir->File("slices/c/");
    EXPECT_EQ(VMS(ROZediv_SDK_StartRecordSlice)("", prefix.c_str()), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_StartRecordSlice)(s_dir->File("none.mp4").c_str(), prefix.c_str()), 10038);
    Slice page[1] = {};
    int count = 0;
    EXPECT_EQ(VMS(ROZediv_SDK_GetSliceImgByPage)(1, 1, 1, page, &count), 10011);
    EXPECT_EQ(VMS(ROZediv_SDK_RecordSliceSetPoint)(2), 10034);
}

// Two host threads starting, stopping and moving the slicing at once: each call returns within its
// bound, and once the last stop returns no slicing thread is left behind.
TEST_F(SliceChannel, TwoHostThreadsStartStopAndSetThePointAtOnce) {
    enum class Act { Start, Stop, SetPoint };
    const struct {
        Act first, second;
    } pairs[] = {
        {Act::Start, Act::Stop},  {Act::Stop, Act::Start},       {Act::SetPoint, Act::Stop},
        {Act::Stop, Act::SetPoint}, {Act::SetPoint, Act::Start}, {Act::Start, Act::SetPoint},
        {Act::Start, Act::Start}, {Act::SetPoint, Act::SetPoint},
    };
    const std::string clip = s_dir->File("clip.mp4");
    const std::string prefix = s_dir->File("slices/race/");
    const int idle = zvtest::ThreadCount();
    for (const auto& pair : pairs) {
        // The second call comes a little later each round, so that it meets the first at each of
        // its steps.
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("pair " + std::to_string(&pair - pairs) + " round " + std::to_string(round));
            ASSERT_EQ(VMS(ROZediv_SDK_StartRecordSlice)(clip.c_str(), prefix.c_str()), 0);
            const Act acts[2] = {pair.first, pair.second};
            int results[2] = {-1, -1};
            std::atomic<int> ready{0}, done{0};
            std::atomic<bool> go{false};
            std::vector<std::thread> hosts;
            for (int i = 0; i < 2; ++i)
                hosts.emplace_back([&, i] {
                    ++ready;
                    while (!go.load()) std::this_thread::yield();
                    if (i == 1) std::this_thread::sleep_for(std::chrono::microseconds(400 * round));
                    switch (acts[i]) {
                        case Act::Start:
                            results[i] = VMS(ROZediv_SDK_StartRecordSlice)(clip.c_str(), prefix.c_str());
                            break;
                        case Act::Stop: results[i] = VMS(ROZediv_SDK_StopRecordSlice)(); break;
                        case Act::SetPoint: results[i] = VMS(ROZediv_SDK_RecordSliceSetPoint)(1); break;
                    }
                    ++done;
                });
            while (ready.load() < 2) std::this_thread::yield();
            go = true;
            if (!WaitFor([&] { return done.load() == 2; }, 20000)) {
                ADD_FAILURE() << "a call did not return";
                std::fflush(nullptr);
                _exit(1);
            }
            for (auto& h : hosts) h.join();
            for (int i = 0; i < 2; ++i) {
                if (acts[i] == Act::SetPoint)
                    EXPECT_TRUE(results[i] == 0 || results[i] == VMSCLIENT::CSliceChannel::SLICE_NOT_STARTED)
                        << results[i];
                else
                    EXPECT_EQ(results[i], 0);
            }
            ASSERT_EQ(VMS(ROZediv_SDK_StopRecordSlice)(), 0);
            EXPECT_TRUE(WaitFor([&] { return zvtest::ThreadCount() <= idle; }, 5000))
                << zvtest::ThreadCount() << " threads after the stop, " << idle << " before the start";
        }
    }
}

// The host's notice of the recording's end comes on the stream's thread; it stops the slicing, or
// asks for a new time point, while a host thread stops it. The host thread's stop waits in the
// server library for the stream's thread, so the notice's call must not wait for that stop: both
// return, and the stream's thread ends.
std::atomic<int> g_noticeAct{0};  // 1: stop, 2: a new time point, 3: the SDK's end
std::atomic<bool> g_inNotice{false};
std::atomic<int> g_noticeResult{-1};
void OnSliceEndNotice(int, int, int, VmsWindowHandle, void*) {
    const int act = g_noticeAct.exchange(0);
    if (act == 0) return;
    g_inNotice = true;
    // The host thread's stop is under way by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_noticeResult = act == 1   ? VMS(ROZediv_SDK_StopRecordSlice)()
                     : act == 2 ? VMS(ROZediv_SDK_RecordSliceSetPoint)(1)
                                : VMS(ROZediv_SDK_UnInit)();
}

TEST_F(SliceChannel, TheEndNoticeStopsOrMovesTheSlicingWhileAHostThreadStopsIt) {
    const std::string prefix = s_dir->File("slices/notice") + "/";
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&OnSliceEndNotice, nullptr), 0);
    const int idle = zvtest::ThreadCount();
    TestPlugin plugin;
    ASSERT_TRUE(plugin.Load()) << "the test plug-in is not loaded";
    for (const int act : {1, 2, 3}) {
        SCOPED_TRACE(act == 1 ? "stop in the notice" : act == 2 ? "new time point in the notice" : "end in the notice");
        const int callsAfterUnload = plugin.callsAfterUnload();
        g_inNotice = false;
        g_noticeResult = -1;
        ASSERT_EQ(VMS(ROZediv_SDK_StartRecordSlice)(s_dir->File("clip.mp4").c_str(), prefix.c_str()), 0);
        g_noticeAct = act;
        std::atomic<int> hostStop{-1};
        std::atomic<bool> quit{false};
        std::thread stopper([&] {
            while (!g_inNotice && !quit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!quit) hostStop = VMS(ROZediv_SDK_StopRecordSlice)();
        });
        // Pages up to the recording's end, which raises the notice.
        Slice page[5] = {};
        int first = 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!g_inNotice && std::chrono::steady_clock::now() < until) {
            int count = 0;
            const int rc = VMS(ROZediv_SDK_GetSliceImgByPage)(first, 5, 1, page, &count);
            if (rc == 0 && count == 5) first += 5;
            if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!g_inNotice) {
            quit = true;
            stopper.join();
            GTEST_SKIP() << "the recording's end raised no notice";
        }
        if (!WaitFor([&] { return hostStop.load() != -1 && g_noticeResult.load() != -1; }, 20000)) {
            ADD_FAILURE() << "host stop " << hostStop.load() << ", notice's call " << g_noticeResult.load()
                          << ": a call did not return";
            std::fflush(nullptr);
            _exit(1);
        }
        stopper.join();
        EXPECT_EQ(hostStop.load(), 0);
        EXPECT_TRUE(g_noticeResult.load() == 0 || g_noticeResult.load() == VMSCLIENT::CSliceChannel::SLICE_NOT_STARTED)
            << g_noticeResult.load();
        // The host thread's stop still closes its decoder after the end from the notice: the plug-in
        // goes after it.
        EXPECT_EQ(plugin.callsAfterUnload(), callsAfterUnload) << "a call came after the plug-in was unloaded";
        if (act == 3) {
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
            ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&OnSliceEndNotice, nullptr), 0);
        }
        EXPECT_EQ(VMS(ROZediv_SDK_StopRecordSlice)(), 0);
        EXPECT_TRUE(WaitFor([&] { return zvtest::ThreadCount() <= idle; }, 5000))
            << zvtest::ThreadCount() << " > " << idle;
    }
}

// A host that slices recordings one after another starts the next run from inside the end notice of
// the one before: the new run gives its slices, it is not taken for ended by the old run's tail.
std::atomic<bool> g_nextStarted{false};
std::atomic<int> g_nextStart{-1};
std::string g_nextClip, g_nextPrefix;
void StartNextInNotice(int, int, int, VmsWindowHandle, void*) {
    if (g_nextStarted.exchange(true)) return;
    g_nextStart = VMS(ROZediv_SDK_StartRecordSlice)(g_nextClip.c_str(), g_nextPrefix.c_str());
}

TEST_F(SliceChannel, TheNextRunStartedFromTheEndNoticeGivesItsSlices) {
    g_nextClip = s_dir->File("clip.mp4");
    g_nextPrefix = s_dir->File("slices/next") + "/";
    g_nextStarted = false;
    g_nextStart = -1;
    ASSERT_EQ(VMS(ROZediv_SDK_SetExceptionEventNotify)(&StartNextInNotice, nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_StartRecordSlice)(g_nextClip.c_str(), (s_dir->File("slices/first") + "/").c_str()), 0);
    // Pages up to the first run's end, which raises the notice.
    Slice page[5] = {};
    int first = 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (g_nextStart.load() == -1 && std::chrono::steady_clock::now() < until) {
        int count = 0;
        const int rc = VMS(ROZediv_SDK_GetSliceImgByPage)(first, 5, 1, page, &count);
        if (rc == 0 && count == 5) first += 5;
        if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!g_nextStarted.load()) GTEST_SKIP() << "the recording's end raised no notice";
    ASSERT_TRUE(WaitFor([&] { return g_nextStart.load() != -1; }, 20000));
    ASSERT_EQ(g_nextStart.load(), 0);
    int count = 0;
    EXPECT_EQ(VMS(ROZediv_SDK_GetSliceImgByPage)(1, 2, 1, page, &count), 0);
    EXPECT_EQ(count, 2) << "the new run was taken for ended";
    EXPECT_EQ(VMS(ROZediv_SDK_StopRecordSlice)(), 0);
    VMS(ROZediv_SDK_SetExceptionEventNotify)(nullptr, nullptr);
}

}  // namespace
