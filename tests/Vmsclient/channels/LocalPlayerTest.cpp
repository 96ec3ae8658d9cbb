// Local file players through the deliverable's exports on the build's module folder: QRF files
// built from an ffmpeg MPEG-4 clip and ffmpeg-made AVI files, played into the test plug-in.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "channels/PlayRecordFileBase.h"
#include "qrf_build.h"
#include "QrfFormat.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The QRF play time reads 100 once the file has been played to its end.
bool WaitForEnd(VmsWindowHandle w, int ms) {
    return WaitFor(
        [&] {
            int stamp = 0;
            return VMS(ROZediv_SDK_GetPlayLocalRecordStamp)(w, &stamp) == 0 && stamp == 100;
        },
        ms);
}

using zvtest::ThreadCount;

// ---- QRF building ----------------------------------------------------------------------------

using qrfbuild::BuildQrf;
using qrfbuild::Frame;
using qrfbuild::SplitM4v;
using qrfbuild::StreamHeader;

struct Progress {
    std::mutex lock;
    std::vector<int> values;
    std::vector<VmsWindowHandle> windows;
    std::vector<Clock::time_point> times;  // when each report came
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        values.clear();
        windows.clear();
        times.clear();
    }
    // Milliseconds from report `from` to report `to`; -1 when there are not that many.
    long long Between(size_t from, size_t to) {
        std::lock_guard<std::mutex> g(lock);
        if (to >= times.size()) return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(times[to] - times[from]).count();
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return values.size();
    }
    int Last() {
        std::lock_guard<std::mutex> g(lock);
        return values.empty() ? -1 : values.back();
    }
    std::vector<int> Values() {
        std::lock_guard<std::mutex> g(lock);
        return values;
    }
};
Progress g_progress;
void OnProgress(VmsWindowHandle window, int percent, void*) {
    std::lock_guard<std::mutex> g(g_progress.lock);
    g_progress.values.push_back(percent);
    g_progress.windows.push_back(window);
    g_progress.times.push_back(Clock::now());
}
std::atomic<int> g_firstPictures{0};
void OnLocalFirstPicture(int, void*) {
    ++g_firstPictures;
}

class LocalPlayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) return;
        const std::string m4v = s_dir->File("clip.m4v");
        auto r = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f",
                                     "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=25", "-c:v",
                                     "mpeg4", "-g", "10", "-bf", "0", "-f", "m4v", "-y", m4v});
        if (r.exitCode != 0) return;
        s_frames = SplitM4v(zvtest::ReadFile(m4v));
        s_packets = Packets(m4v);
        std::vector<Frame> all{{qrf::kFrameStreamHeader, false, 1000, StreamHeader(160, 120)}};
        all.insert(all.end(), s_frames.begin(), s_frames.end());
        s_qrf = s_dir->File("clip.qrf");
        zvtest::WriteFile(s_qrf, BuildQrf(all, true));
        s_keyFrames = 0;
        for (const Frame& f : s_frames) s_keyFrames += f.key;
        s_avi = s_dir->File("clip30.avi");
        r = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                "-i", "testsrc=duration=3:size=160x120:rate=30", "-c:v", "mpeg4", "-r", "30",
                                "-y", s_avi});
        if (r.exitCode != 0) s_avi.clear();
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static int Packets(const std::string& path) {
        const auto p =
            zvtest::RunProcess({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
        return p.exitCode == 0 ? std::atoi(p.out.c_str()) : -1;
    }
    void SetUp() override {
        if (s_frames.empty()) GTEST_SKIP() << "ffmpeg with the MPEG-4 encoder is needed";
        ASSERT_NE(Vms(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        ASSERT_EQ(VMS(ROZediv_SDK_SetPlayLoacalProgress)(&OnProgress, nullptr), 0);
        g_progress.Clear();
        g_firstPictures = 0;
    }
    void TearDown() override {
        if (s_frames.empty()) return;
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    }
    // A copy of the clip's QRF under a new name.
    static std::string CopyQrf(const std::string& name) {
        const std::string path = s_dir->File(name);
        fs::copy_file(s_qrf, path, fs::copy_options::overwrite_existing);
        return path;
    }

    static zvtest::TempDir* s_dir;
    static std::vector<Frame> s_frames;
    static int s_packets;
    static int s_keyFrames;
    static std::string s_qrf;
    static std::string s_avi;
};
zvtest::TempDir* LocalPlayer::s_dir = nullptr;
std::vector<Frame> LocalPlayer::s_frames;
int LocalPlayer::s_packets = 0;
int LocalPlayer::s_keyFrames = 0;
std::string LocalPlayer::s_qrf;
std::string LocalPlayer::s_avi;

TEST_F(LocalPlayer, QrfPlaysEveryFrameWithProgressFromZeroToHundred) {
    ASSERT_EQ(int(s_frames.size()), s_packets) << "the clip splits into ffprobe's packets";
    const VmsWindowHandle w = Window(1);
    int times[2] = {-1, -1};
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), times), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnLocalFirstPicture, nullptr), 0);
    EXPECT_EQ(times[0], 1000);
    EXPECT_EQ(times[1], int(s_frames.back().time));
    // Header frame, every video frame, index frame: one progress report each.
    // The play time reads 100 once the thread has handed on the file's last frame.
    ASSERT_TRUE(WaitForEnd(w, 60000)) << g_progress.Count();
    const std::vector<int> values = g_progress.Values();
    EXPECT_EQ(values.size(), size_t(s_packets) + 2);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 100);
    for (size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i - 1], values[i]);
    EXPECT_EQ(g_firstPictures.load(), 1);
    int stamp = 0;
    EXPECT_EQ(VMS(ROZediv_SDK_GetPlayLocalRecordStamp)(w, &stamp), 0);
    EXPECT_EQ(stamp, 100) << "the end of the file";
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
}

TEST_F(LocalPlayer, AviPlaysEveryPacketAtItsOwnFrameRate) {
    if (s_avi.empty()) GTEST_SKIP() << "no AVI made";
    const int packets = Packets(s_avi);
    ASSERT_EQ(packets, 90);
    const VmsWindowHandle w = Window(2);
    int times[2] = {-1, -1};
    const Clock::time_point played = Clock::now();
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_avi.c_str(), times), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnLocalFirstPicture, nullptr), 0);
    EXPECT_EQ(times[0], 0);
    EXPECT_EQ(times[1], 3);
    // One report per packet and one at the end of the file.
    ASSERT_TRUE(
        WaitFor([&] { return g_progress.Last() == 100 && g_progress.Count() >= size_t(packets) + 1; }, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_progress.Count(), size_t(packets) + 1);
    // Paced by the file's 30 frames a second: no packet ahead of it, the last one 89 frames after
    // the play began. A loaded machine only makes packets late, so the wall clock bounds the pace
    // from below only (the next test tells a file's own rate from 25 where the two differ enough
    // for a loaded machine not to blur them).
    Clock::time_point last;
    {
        std::lock_guard<std::mutex> g(g_progress.lock);
        last = g_progress.times[size_t(packets) - 1];
    }
    EXPECT_GE(last - played, std::chrono::milliseconds((packets - 1) * 1000 / 30 - 5));
    int stamp = 0;
    EXPECT_EQ(VMS(ROZediv_SDK_GetPlayLocalRecordStamp)(w, &stamp), 0);
    EXPECT_EQ(stamp, 3);
    EXPECT_EQ(g_firstPictures.load(), 1) << "the MPEG-4 plug-in decodes the file's video";
}

// Rates outside the ordinary still pace the AVI player by the file's own clock: 120 frames a second,
// and one picture every two seconds (25 frames a second would play them 4.8 times slower and 50
// times faster): no packet ahead of the file's clock, and none as late as a pace of 25 makes them.
TEST_F(LocalPlayer, AviPlaysAtItsOwnRateAboveNinetyNineAndBelowOne) {
    const struct {
        const char* rate;
        int duration;  // seconds
        int packets;
        double ms;  // from the first packet to the last
        bool slowerAt25;
    } cases[] = {{"120", 2, 240, 239 * 1000.0 / 120, true}, {"1/2", 6, 3, 4000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string avi = s_dir->File("rate.avi");
        const auto made = zvtest::FfmpegMade(
            {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             std::string("testsrc=size=160x120:duration=") + std::to_string(c.duration) + ":rate=" + c.rate, "-c:v",
             "mpeg4", "-r", c.rate, "-y", avi});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ASSERT_EQ(Packets(avi), c.packets);
        g_progress.Clear();
        const VmsWindowHandle w = Window(41);
        const Clock::time_point played = Clock::now();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, avi.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return g_progress.Last() == 100 && g_progress.Count() >= size_t(c.packets); },
                            int(c.ms * 10) + 60000));
        // No packet ahead of the file's clock, counted from the play (a loaded machine only makes
        // them late).
        Clock::time_point last;
        {
            std::lock_guard<std::mutex> g(g_progress.lock);
            last = g_progress.times[size_t(c.packets) - 1];
        }
        EXPECT_GE(last - played, std::chrono::milliseconds(int64_t(c.ms) - 5));
        // Not at 25 either where that is slower: 4.8 times the file's own time, which even a
        // loaded machine does not stretch it to.
        if (c.slowerAt25) {
            EXPECT_LT(g_progress.Between(0, size_t(c.packets) - 1), c.ms * 4);
        }
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
}

// A QRF whose rate byte is 0 says nothing of its rate (slower than a picture a second, or faster
// than the byte holds): its pictures are paced at the rate their time stamps tell, one every two
// seconds or ten a second here, not at 25 (50 times too fast, or 2.5 times).
TEST_F(LocalPlayer, AQrfWhoseRateByteSaysNothingPlaysAtTheRateOfItsTimeStamps) {
    const struct {
        const char* what;
        size_t pictures;
        double secondsEach;  // between two pictures' stamps
    } cases[] = {{"one every two seconds", 4, 2}, {"ten a second", 50, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(s_frames.size(), c.pictures);
        std::vector<Frame> frames(s_frames.begin(), s_frames.begin() + std::ptrdiff_t(c.pictures));
        for (size_t i = 0; i < frames.size(); ++i) frames[i].time = uint32_t(1000 + double(i) * c.secondsEach + 1e-9);
        qrfbuild::Stream stream;
        stream.frameRate = 0;
        const std::string path = s_dir->File("rate0.qrf");
        zvtest::WriteFile(path, BuildQrf(frames, true, stream));
        g_progress.Clear();
        const VmsWindowHandle w = Window(42);
        const Clock::time_point played = Clock::now();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, path.c_str(), nullptr), 0);
        const double ms = double(c.pictures - 1) * c.secondsEach * 1000;
        ASSERT_TRUE(WaitForEnd(w, int(ms * 10) + 60000));
        ASSERT_GE(g_progress.Count(), c.pictures);
        // The last picture is no earlier than the stamps' clock puts it (a loaded machine only
        // makes pictures late).
        Clock::time_point last;
        {
            std::lock_guard<std::mutex> g(g_progress.lock);
            last = g_progress.times[c.pictures - 1];
        }
        EXPECT_GE(last - played, std::chrono::milliseconds(int64_t(ms) - 5));
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
}

// A file made immutable while this lives, which refuses a write open to root as well: a recording
// the caller may only read. Made() is false where the file system or the caller cannot.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
        made_ = fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0 &&
                (flags_ |= FS_IMMUTABLE_FL, ioctl(fd_, FS_IOC_SETFLAGS, &flags_) == 0);
    }
    ~ImmutableFile() {
        if (made_) {
            flags_ &= ~FS_IMMUTABLE_FL;
            EXPECT_EQ(ioctl(fd_, FS_IOC_SETFLAGS, &flags_), 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool Made() const { return made_; }

private:
    int fd_;
    int flags_ = 0;
    bool made_ = false;
};

// A recording cut short in its last frame, whose rate byte says nothing, played as it is (the
// caller may only read it): the cut frame is no picture, and its time stamp, before the pictures'
// own, is no part of the rate they are paced at. 700 pictures at 300 a second play in 2.3 s, not in
// the 28 s of 25 a second.
TEST_F(LocalPlayer, AQrfCutInItsLastFramePlaysAtTheRateOfTheTimeStampsOfItsWholeFrames) {
    ASSERT_FALSE(s_frames.empty());
    const size_t pictures = 700;
    std::vector<Frame> frames;
    for (size_t i = 0; i < pictures; ++i) {
        frames.push_back(s_frames[i % s_frames.size()]);
        frames.back().time = uint32_t(1000 + i / 300);
    }
    qrfbuild::Stream stream;
    stream.frameRate = 0;
    std::string bytes = BuildQrf(frames, false, stream);
    qrfbuild::Append(bytes, qrf::QrfFrameHeader{qrf::kFrameMarker, qrf::FrameWord(qrf::kFrameVideo, false, 4000), 1000});
    bytes += std::string(100, 'x');
    const std::string path = s_dir->File("cut300.qrf");
    zvtest::WriteFile(path, bytes);
    {
        const ImmutableFile readOnly(path);
        if (!readOnly.Made()) GTEST_SKIP() << "the file system or the caller cannot make a file immutable";
        g_progress.Clear();
        const VmsWindowHandle w = Window(44);
        const Clock::time_point played = Clock::now();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, path.c_str(), nullptr), 0);
        const double ms = double(pictures - 1) * 1000 / 300;
        ASSERT_TRUE(WaitForEnd(w, 60000));
        ASSERT_GE(g_progress.Count(), pictures);
        Clock::time_point last;
        {
            std::lock_guard<std::mutex> g(g_progress.lock);
            last = g_progress.times[pictures - 1];
        }
        EXPECT_GE(last - played, std::chrono::milliseconds(int64_t(ms) - 5));
        // Not at 25 a second: twelve times the file's own time, which even a loaded machine does not
        // stretch it to.
        EXPECT_LT(g_progress.Between(0, pictures - 1), int64_t(ms * 4));
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
    EXPECT_TRUE(zvtest::ReadFile(path) == bytes) << "the file was changed";
    fs::remove(path);
}

// The notice can only be asked for once the play started; a picture decoded before (as on a loaded
// machine) is reported by the registration, once for the playback.
TEST_F(LocalPlayer, AFirstPictureBeforeTheCallbackIsReportedOnceAtItsRegistration) {
    std::vector<std::string> files{s_qrf};
    if (!s_avi.empty()) files.push_back(s_avi);
    const VmsWindowHandle w = Window(23);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        g_firstPictures = 0;
        g_progress.Clear();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, file.c_str(), nullptr), 0);
        // Progress follows each frame the plug-in took, and it decodes as it takes them.
        ASSERT_TRUE(WaitFor([&] { return g_progress.Count() >= 10; }, 30000)) << g_progress.Count();
        ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnLocalFirstPicture, nullptr), 0);
        EXPECT_EQ(g_firstPictures.load(), 1) << "reported by the registration itself";
        ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnLocalFirstPicture, nullptr), 0);
        const size_t seen = g_progress.Count();
        ASSERT_TRUE(WaitFor([&] { return g_progress.Count() >= seen + 10; }, 30000));
        EXPECT_EQ(g_firstPictures.load(), 1) << "once for the playback";
        // A stopped playback has nothing left to report.
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
        ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, nullptr, nullptr), 0);
        ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &OnLocalFirstPicture, nullptr), 0);
        EXPECT_EQ(g_firstPictures.load(), 1);
        ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, nullptr, nullptr), 0);
    }
}

TEST_F(LocalPlayer, StepStepBackAndSeekMoveByFramesAndKeyFrames) {
    const VmsWindowHandle w = Window(3);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return g_progress.Count() >= 30; }, 30000));
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 4, 0, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const size_t paused = g_progress.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(g_progress.Count(), paused) << "paused";
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 32, 0, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return g_progress.Count() == paused + size_t(i); }, 30000));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(g_progress.Count(), paused + size_t(i)) << "one frame per step";
    }
    // Each step back shows one key frame earlier; the position is key frames passed / all.
    int last = g_progress.Last();
    for (int i = 0; i < 2; ++i) {
        const size_t before = g_progress.Count();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 64, 0, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return g_progress.Count() == before + 1; }, 30000));
        EXPECT_LT(g_progress.Last(), last);
        last = g_progress.Last();
    }
    // Seek to 0: from the header frame again, to the end.
    g_progress.Clear();
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 512, 0, 0), 0);
    ASSERT_TRUE(WaitForEnd(w, 30000));
    EXPECT_EQ(g_progress.Values().front(), 0);
    EXPECT_EQ(g_progress.Count(), size_t(s_packets) + 2);
}

TEST_F(LocalPlayer, SeekToFiftyPercentStartsAtTheMiddleKeyFrame) {
    const VmsWindowHandle w = Window(4);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 4, 0, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_progress.Clear();
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 512, 50, 0), 0);
    ASSERT_TRUE(WaitForEnd(w, 30000));
    const size_t keyIndex = size_t(s_keyFrames) * 50 / 100;
    size_t fromKey = 0, seen = 0;
    for (const Frame& f : s_frames) {
        if (f.key) ++seen;
        if (seen > keyIndex) ++fromKey;
    }
    EXPECT_EQ(g_progress.Count(), fromKey + 1) << "frames from that key frame, then the index frame";
    EXPECT_EQ(g_progress.Values().front(), int((keyIndex + 1) * 100 / size_t(s_keyFrames)));
}

TEST_F(LocalPlayer, FourGiBOpensAndOneByteMoreIsRefused) {
    for (const auto& [size, expected] :
         std::vector<std::pair<uint64_t, int>>{{4294967296ULL, 0}, {4294967297ULL, 10077}}) {
        SCOPED_TRACE(size);
        const std::string path = CopyQrf("big.qrf");
        ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(5), path.c_str(), nullptr), expected);
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(Window(5), 2, 0, 0), 0);
        fs::remove(path);
    }
}

// A FIFO is no recording: it is refused at once under either extension, and neither the call nor a
// stop from another thread waits for a writer.
TEST_F(LocalPlayer, AFifoIsRefusedWithoutWaitingForAWriter) {
    for (const char* name : {"pipe.avi", "pipe.qrf"}) {
        SCOPED_TRACE(name);
        const std::string path = s_dir->File(name);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        std::atomic<int> rc{-1};
        std::atomic<bool> done{false};
        std::thread play([&] {
            rc = VMS(ROZediv_SDK_PlayLocalRecord)(Window(10), path.c_str(), nullptr);
            done = true;
        });
        const bool answered = WaitFor([&] { return done.load(); }, 5000);
        std::atomic<bool> stopped{false};
        std::thread stop([&] {
            VMS(ROZediv_SDK_PlayLocalRecordCtrl)(Window(10), 2, 0, 0);
            stopped = true;
        });
        const bool stopAnswered = WaitFor([&] { return stopped.load(); }, 5000);
        if (!answered || !stopAnswered) {
            // Let a blocked open go on: a writer comes and goes.
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        play.join();
        stop.join();
        EXPECT_TRUE(answered) << "the play waited for a writer";
        EXPECT_TRUE(stopAnswered) << "the stop waited for a writer";
        EXPECT_EQ(rc.load(), VMS_FILE_OPEN_FAILED);
        fs::remove(path);
    }
}

TEST_F(LocalPlayer, AnUnfinishedRecordingPlaysAfterItsIndexIsRebuilt) {
    // What a killed recorder leaves: no index, the last frame cut short.
    std::vector<Frame> all{{qrf::kFrameStreamHeader, false, 1000, StreamHeader(160, 120)}};
    all.insert(all.end(), s_frames.begin(), s_frames.end());
    std::string bytes = BuildQrf(all, false);
    bytes.resize(bytes.size() - s_frames.back().payload.size() / 2);
    const std::string path = s_dir->File("killed.qrf");
    zvtest::WriteFile(path, bytes);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(6), path.c_str(), nullptr), 0);
    ASSERT_TRUE(WaitForEnd(Window(6), 30000));
    // Header, the complete frames, the new index frame.
    EXPECT_EQ(g_progress.Count(), s_frames.size() - 1 + 2);
    EXPECT_NE(fs::file_size(path), bytes.size()) << "the index is written into the file";
}

// An unindexed recording whose frame length runs past its end: only a torn last frame is cut (and
// the index appended); a damaged length with frames behind it leaves the file as it is.
TEST_F(LocalPlayer, OnlyATornLastFrameIsCutFromAnUnindexedRecording) {
    std::vector<Frame> all{{qrf::kFrameStreamHeader, false, 1000, StreamHeader(160, 120)}};
    all.insert(all.end(), s_frames.begin(), s_frames.end());
    const struct {
        const char* what;
        size_t frame;  // whose length is damaged, of the file's frames
        bool kept;     // the file is left as it is
    } cases[] = {
        {"a frame inside the file", all.size() / 3, true},
        {"the last frame", all.size() - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = BuildQrf(all, false);
        size_t pos = sizeof(qrf::QrfFileHeader) + sizeof(qrf::QrfStreamDesc);  // one stream
        for (size_t i = 0; i < c.frame; ++i) {
            uint32_t word = 0;
            memcpy(&word, bytes.data() + pos + 4, 4);
            pos += sizeof(qrf::QrfFrameHeader) + qrf::FrameLength(word);
        }
        uint32_t word = 0;
        memcpy(&word, bytes.data() + pos + 4, 4);
        word |= 0x00F00000u;  // a length bit flipped: far past the end
        memcpy(bytes.data() + pos + 4, &word, 4);
        const std::string path = s_dir->File("damaged.qrf");
        zvtest::WriteFile(path, bytes);
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(6), path.c_str(), nullptr), 0);
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(Window(6), 2, 0, 0), 0);
        if (c.kept) {
            EXPECT_EQ(fs::file_size(path), bytes.size()) << "frames after the damage were cut";
            EXPECT_TRUE(zvtest::ReadFile(path) == bytes) << "the file was changed";
        } else {
            EXPECT_NE(fs::file_size(path), bytes.size()) << "the torn frame is cut and the index written";
            EXPECT_EQ(zvtest::ReadFile(path).compare(0, pos, bytes, 0, pos), 0) << "the frames before it stay";
        }
        fs::remove(path);
    }
}

// A recording the caller may only read plays as it is, its index built in memory. The file is made
// immutable, which refuses a write open to root as well; the attribute goes again at the end.
TEST_F(LocalPlayer, ARecordingTheCallerMayOnlyReadPlaysWithoutItsRepair) {
    std::vector<Frame> all{{qrf::kFrameStreamHeader, false, 1000, StreamHeader(160, 120)}};
    all.insert(all.end(), s_frames.begin(), s_frames.end());
    std::string killed = BuildQrf(all, false);
    killed.resize(killed.size() - s_frames.back().payload.size() / 2);
    const struct {
        const char* what;
        std::string bytes;
        size_t frames;  // the reports: header, the complete video frames, the file's index if it has one
    } cases[] = {
        {"indexed", BuildQrf(all, true), s_frames.size() + 2},
        {"unindexed, its last frame torn", killed, s_frames.size() - 1 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = s_dir->File("readonly.qrf");
        zvtest::WriteFile(path, c.bytes);
        {
            const ImmutableFile readOnly(path);
            if (!readOnly.Made()) GTEST_SKIP() << "the file system or the caller cannot make a file immutable";
            const int writable = open(path.c_str(), O_RDWR);
            EXPECT_LT(writable, 0) << "an immutable file opens for writing";
            if (writable >= 0) close(writable);
            g_progress.Clear();
            int times[2] = {-1, -1};
            EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(6), path.c_str(), times), 0);
            EXPECT_EQ(times[0], 1000);
            EXPECT_TRUE(WaitForEnd(Window(6), 30000));
            EXPECT_EQ(g_progress.Count(), c.frames);
            EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(Window(6), 2, 0, 0), 0);
        }
        EXPECT_TRUE(zvtest::ReadFile(path) == c.bytes) << "the file was changed";
        fs::remove(path);
    }
}

TEST_F(LocalPlayer, APayloadLargerThanTheReadBufferIsPlayed) {
    std::vector<Frame> all{{qrf::kFrameStreamHeader, false, 1000, StreamHeader(160, 120)},
                           s_frames[0],
                           {qrf::kFrameVideo, false, 1000, std::string(6 << 20, '\x5a')},
                           s_frames[1]};
    const std::string path = s_dir->File("large.qrf");
    zvtest::WriteFile(path, BuildQrf(all, true));
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(7), path.c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return g_progress.Count() == all.size() + 1; }, 30000)) << g_progress.Count();
    EXPECT_EQ(g_progress.Last(), 100);
}

TEST_F(LocalPlayer, TheExtensionPicksThePlayerAndEachWindowHasItsOwn) {
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(Window(8), 4, 0, 0), 15) << "never played";
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(nullptr, 4, 0, 0), 39);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(nullptr, s_qrf.c_str(), nullptr), 39);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(8), "", nullptr), 39);
    const std::string noDot = CopyQrf("nodot");
    fs::create_directories(s_dir->File("dotted.folder"));
    fs::copy_file(noDot, s_dir->File("dotted.folder/nodot"));
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(8), noDot.c_str(), nullptr), 10013);
    EXPECT_EQ(
        VMS(ROZediv_SDK_PlayLocalRecord)(Window(8), s_dir->File("dotted.folder/nodot").c_str(), nullptr),
        10013);
    // QrF is a QRF; the same bytes named .mp4 go to the AVI player, which finds no video in them.
    const std::string mixed = CopyQrf("mixed.QrF");
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(8), mixed.c_str(), nullptr), 0);
    const std::string mp4 = CopyQrf("qrf.mp4");
    EXPECT_NE(VMS(ROZediv_SDK_PlayLocalRecord)(Window(9), mp4.c_str(), nullptr), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(9), s_dir->File("missing.qrf").c_str(), nullptr),
              10022);
    if (!s_avi.empty()) {
        // The second window plays an AVI while the first still plays its QRF.
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(9), s_avi.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor(
            [&] {
                std::lock_guard<std::mutex> g(g_progress.lock);
                bool a = false, b = false;
                for (VmsWindowHandle h : g_progress.windows) {
                    a |= h == Window(8);
                    b |= h == Window(9);
                }
                return a && b;
            },
            4000));
    }
    // A QRF in the AVI window: its AVI player stops, the QRF player starts.
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(9), s_qrf.c_str(), nullptr), 0);
    const std::string shot = s_dir->File("shots/a/b.jpg");
    ASSERT_TRUE(WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(Window(9), shot.c_str()) == 0; }, 30000));
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_EQ(VMS(ROZediv_SDK_StreamCapture)(Window(9), "b.jpg"), 10013);
    EXPECT_EQ(VMS(ROZediv_SDK_StreamCapture)(Window(10), shot.c_str()), 15);
}

// A picture is never taken over a recording a local player plays, the window's own or another
// window's, by any name of the file: the capture is refused and the recording stays as it was.
TEST_F(LocalPlayer, ACaptureOverAPlayedRecordingIsRefusedAndLeavesIt) {
    const std::string first = CopyQrf("played-first.qrf");
    const std::string second = CopyQrf("played-second.qrf");
    const std::string linked = s_dir->File("played-link.qrf");
    ASSERT_EQ(link(first.c_str(), linked.c_str()), 0);
    const std::string before = zvtest::ReadFile(first);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(20), first.c_str(), nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(21), second.c_str(), nullptr), 0);
    const std::string shot = s_dir->File("played-shot.jpg");
    ASSERT_TRUE(WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(Window(20), shot.c_str()) == 0; }, 30000));
    for (const std::string& target : {first, linked, second}) {
        EXPECT_EQ(VMS(ROZediv_SDK_StreamCapture)(Window(20), target.c_str()), VMS_BAD_ARGUMENT) << target;
        EXPECT_TRUE(zvtest::ReadFile(target) == before) << target;
    }
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(Window(20), 2, 0, 0), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(Window(21), 2, 0, 0), 0);
    fs::remove(linked);
}

TEST_F(LocalPlayer, UnInitWithPlayersRunningLeavesNoThreadOfThem) {
    const int before = ThreadCount();
    const std::string second = CopyQrf("second.qrf");
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(11), s_qrf.c_str(), nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(12), second.c_str(), nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(Window(12), 4, 0, 0), 0);
    if (!s_avi.empty()) {
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(Window(13), s_avi.c_str(), nullptr), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return g_progress.Count() > 5; }, 30000));
    EXPECT_GE(ThreadCount(), before + 2);
    EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; }, 30000)) << ThreadCount() << " > " << before;
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
}

// ×2, ×½ and ×¼ of a 10 s clip, played at once in three windows: none hands on more of the stream
// than its speed allows (a report comes with every frame, 40 ms of the stream at 25 frames per
// second).
TEST_F(LocalPlayer, EachSpeedPlaysTheStreamNoFasterThanItsRate) {
    const std::string m4v = s_dir->File("ten.m4v");
    const auto made = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                          "-i", "testsrc=duration=10:size=160x120:rate=25", "-c:v", "mpeg4", "-g",
                                          "25", "-bf", "0", "-f", "m4v", "-y", m4v});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::vector<Frame> all{{qrf::kFrameStreamHeader, false, 1000, StreamHeader(160, 120)}};
    const std::vector<Frame> frames = SplitM4v(zvtest::ReadFile(m4v));
    ASSERT_EQ(frames.size(), 250u);
    all.insert(all.end(), frames.begin(), frames.end());
    const std::string ten = s_dir->File("ten.qrf");
    zvtest::WriteFile(ten, BuildQrf(all, true));

    struct Speed {
        const char* name;
        std::vector<int> codes;  // faster (8) and slower (128) steps from normal speed
        double rate;
        int measureMs;
    } speeds[] = {{"x2", {8}, 2.0, 2000}, {"x1/2", {128}, 0.5, 2000}, {"x1/4", {128, 128}, 0.25, 2800}};
    Clock::time_point stepped[std::size(speeds)];
    for (size_t i = 0; i < std::size(speeds); ++i) {
        const VmsWindowHandle w = Window(30 + i);
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, ten.c_str(), nullptr), 0);
        for (int code : speeds[i].codes) ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, code, 0, 0), 0);
        stepped[i] = Clock::now();
    }
    // A speed step starts the stream's clock again from the frame it lets go, so from the moment
    // the last step returned no window hands on more frames than its speed allows (a loaded
    // machine only makes frames late; the speeds' own clock is FramesAreDueOnTheStreamsClock...).
    const auto window = std::chrono::milliseconds(speeds[2].measureMs);
    ASSERT_TRUE(WaitFor([&] { return Clock::now() - stepped[2] > window; }, 60000));
    std::vector<VmsWindowHandle> windows;
    std::vector<Clock::time_point> times;
    {
        std::lock_guard<std::mutex> g(g_progress.lock);
        windows = g_progress.windows;
        times = g_progress.times;
    }
    for (size_t i = 0; i < std::size(speeds); ++i) {
        SCOPED_TRACE(speeds[i].name);
        const VmsWindowHandle w = Window(30 + i);
        size_t seen = 0;
        for (size_t k = 0; k < windows.size(); ++k)
            if (windows[k] == w && times[k] >= stepped[i] && times[k] - stepped[i] <= window) ++seen;
        // The frame let go at the step (and one handed on before it, its report late), then one
        // every 40 ms of the stream divided by the speed.
        const size_t most = size_t(double(window.count()) * speeds[i].rate / 40.0) + 2;
        EXPECT_LE(seen, most);
        EXPECT_GE(seen, 1u);
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
}

// A seek moves the playback or answers why it cannot: to 100 % it ends the file at once (its end
// of 100 comes, with no more frames from before it), beyond 100 % it is refused, and once the file
// has ended, or the player stopped, there is nothing left to move until the next play.
TEST_F(LocalPlayer, ASeekMovesOrFailsAndASeekToTheEndEnds) {
    const std::string m4v = s_dir->File("seek.m4v");
    const auto made = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                          "-i", "testsrc=duration=10:size=160x120:rate=25", "-c:v", "mpeg4", "-g",
                                          "25", "-bf", "0", "-f", "m4v", "-y", m4v});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::vector<Frame> all{{qrf::kFrameStreamHeader, false, 1000, StreamHeader(160, 120)}};
    const std::vector<Frame> frames = SplitM4v(zvtest::ReadFile(m4v));
    all.insert(all.end(), frames.begin(), frames.end());
    const std::string qrfPath = s_dir->File("seek.qrf");
    zvtest::WriteFile(qrfPath, BuildQrf(all, true));
    std::vector<std::string> files{qrfPath};
    if (!s_avi.empty()) files.push_back(s_avi);
    const VmsWindowHandle w = Window(40);
    auto ctrl = [&](int code, int parameter) { return VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, code, parameter, 0); };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        g_progress.Clear();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, file.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return g_progress.Count() >= 5; }, 30000));
        ASSERT_EQ(ctrl(4, 0), 0);
        EXPECT_EQ(ctrl(512, 101), VMS_BAD_ARGUMENT);
        const size_t before = g_progress.Count();
        EXPECT_EQ(ctrl(512, 100), 0);
        ASSERT_TRUE(WaitFor([&] { return g_progress.Last() == 100; }, 30000)) << g_progress.Last();
        EXPECT_LE(g_progress.Count() - before, 2u) << "frames played after the seek to the end";
        // Ended: a seek has nothing to move.
        EXPECT_EQ(ctrl(512, 50), VMS_NO_PLAYBACK);
        // The next play plays, and seeks, again.
        g_progress.Clear();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, file.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return g_progress.Count() >= 3; }, 30000));
        EXPECT_EQ(ctrl(512, 0), 0);
        ASSERT_EQ(ctrl(2, 0), 0);
        EXPECT_EQ(ctrl(512, 50), VMS_NO_PLAYBACK) << "stopped";
    }
    // A recording without a key frame has no point to seek to but its start and its end.
    std::vector<Frame> noKey = all;
    for (Frame& f : noKey) f.key = false;
    const std::string noKeyPath = s_dir->File("nokey.qrf");
    zvtest::WriteFile(noKeyPath, BuildQrf(noKey, true));
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, noKeyPath.c_str(), nullptr), 0);
    EXPECT_EQ(ctrl(512, 50), VMS_TOO_FEW_KEY_FRAMES);
    EXPECT_EQ(ctrl(512, 0), 0);
    ASSERT_EQ(ctrl(2, 0), 0);
}

// A control sent while the play thread waits out a long frame (an AVI of one picture every four
// seconds) is seen at once: a seek plays the sought frame now, and never the frame read before it;
// a pause holds the frame that was waiting until the play; a faster speed hands it on now.
TEST_F(LocalPlayer, AControlDuringALongFrameIsSeenAtOnce) {
    const std::string avi = s_dir->File("slow.avi");
    const auto made = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                          "-i", "testsrc=size=160x120:duration=12:rate=1/4", "-c:v", "mpeg4", "-g",
                                          "1", "-r", "1/4", "-y", avi});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(Packets(avi), 3);
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> codes;  // sent 500 ms into the wait for the second packet
        int pausedMs;                            // then, if paused, this long before the play
    } cases[] = {
        {"seek to the start", {{512, 0}}, 0},
        {"pause, then play", {{4, 0}}, 1500},
        {"pause and play at once", {{4, 0}, {1, 0}}, 0},
        {"faster", {{8, 0}}, 0},
    };
    // The old schedule hands the second packet on 3.5 s after the command.
    const auto bound = std::chrono::milliseconds(2000);
    const VmsWindowHandle w = Window(42);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_progress.Clear();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, avi.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return g_progress.Count() >= 1; }, 30000));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(g_progress.Count(), 1u) << "the command falls inside the wait for the second packet";
        for (const auto& [code, parameter] : c.codes)
            EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, code, parameter, 0), 0);
        if (c.pausedMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pausedMs));
            EXPECT_EQ(g_progress.Count(), 1u) << "a packet handed on while paused";
            EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 1, 0, 0), 0);
        }
        const Clock::time_point sent = Clock::now();
        EXPECT_TRUE(WaitFor([&] { return g_progress.Count() >= 2; }, 30000));
        std::vector<Clock::time_point> times;
        {
            std::lock_guard<std::mutex> g(g_progress.lock);
            times = g_progress.times;
        }
        if (times.size() >= 2) {
            EXPECT_LT(times[1] - sent, bound);
        }
        if (c.codes.front().first == 512) {
            // From the start again: its three packets and the end, none read before the seek.
            ASSERT_TRUE(WaitFor([&] { return g_progress.Last() == 100; }, 30000));
            EXPECT_EQ(g_progress.Count(), 1u + 3u + 1u);
        }
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
}

// ---- seeks while the play thread hands a frame on ------------------------------------------------

// What a host's progress callback saw: when it came, its percent and the play time asked inside it.
// One notice may hold the callback for a while, or seek from inside it.
struct Notice {
    Clock::time_point at;
    int percent;
    int stamp;
};
struct NoticeLog {
    std::mutex lock;
    std::vector<Notice> notices;
    std::atomic<int> holdAt{-1};  // the notice (counted from 1) whose callback blocks holdMs
    std::atomic<int> holdMs{0};
    std::atomic<bool> holding{false};
    std::atomic<int> seekAt{-1};  // the notice whose callback seeks to 0
    std::atomic<int> seekResult{-99};
    std::atomic<int> pausePlayAt{-1};  // the notice whose callback pauses and plays again at once
    Clock::time_point sought;  // when that seek (or pause and play) returned (written before seekResult)
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        notices.clear();
        holdAt = -1;
        holdMs = 0;
        holding = false;
        seekAt = -1;
        seekResult = -99;
        pausePlayAt = -1;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return notices.size();
    }
    Notice At(size_t i) {
        std::lock_guard<std::mutex> g(lock);
        return notices.at(i);
    }
};
NoticeLog g_notices;

void LogNotice(VmsWindowHandle window, int percent, void*) {
    const Clock::time_point at = Clock::now();
    int stamp = -1;
    VMS(ROZediv_SDK_GetPlayLocalRecordStamp)(window, &stamp);
    size_t n;
    {
        std::lock_guard<std::mutex> g(g_notices.lock);
        g_notices.notices.push_back({at, percent, stamp});
        n = g_notices.notices.size();
    }
    if (int(n) == g_notices.holdAt.load()) {
        g_notices.holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_notices.holdMs.load()));
        g_notices.holding = false;
    }
    if (int(n) == g_notices.seekAt.load()) {
        const int rc = VMS(ROZediv_SDK_PlayLocalRecordCtrl)(window, 512, 0, 0);
        g_notices.sought = Clock::now();
        g_notices.seekResult = rc;
    }
    if (int(n) == g_notices.pausePlayAt.load()) {
        const int paused = VMS(ROZediv_SDK_PlayLocalRecordCtrl)(window, 4, 0, 0);
        const int played = VMS(ROZediv_SDK_PlayLocalRecordCtrl)(window, 1, 0, 0);
        g_notices.sought = Clock::now();
        g_notices.seekResult = paused != 0 ? paused : played;
    }
}

class LocalPlayerSeek : public LocalPlayer {
protected:
    void SetUp() override {
        LocalPlayer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_notices.Clear();
        ASSERT_EQ(VMS(ROZediv_SDK_SetPlayLoacalProgress)(&LogNotice, nullptr), 0);
    }
    // An MPEG-4 clip of the given rate and length, every gop-th frame a key frame.
    static std::string Clip(const std::string& name, const char* rate, int seconds, int gop) {
        const std::string m4v = s_dir->File(name);
        const auto made = zvtest::FfmpegMade(
            {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             std::string("testsrc=size=160x120:duration=") + std::to_string(seconds) + ":rate=" + rate, "-c:v",
             "mpeg4", "-g", std::to_string(gop), "-bf", "0", "-f", "m4v", "-y", m4v});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return zvtest::ReadFile(m4v);
    }
    // A QRF of the clip at frameRate, frame i stamped 1000 + i; with or without a stream header frame.
    static std::string Qrf(const std::string& name, const std::string& clip, int frameRate, bool header) {
        std::vector<Frame> all;
        if (header) all.push_back({qrf::kFrameStreamHeader, false, 1000, StreamHeader(160, 120)});
        const std::vector<Frame> frames = SplitM4v(clip, 1);
        all.insert(all.end(), frames.begin(), frames.end());
        qrfbuild::Stream stream;
        stream.frameRate = uint8_t(frameRate);
        const std::string path = s_dir->File(name);
        zvtest::WriteFile(path, BuildQrf(all, true, stream));
        return path;
    }
    static std::string Avi(const std::string& name, const char* rate, int seconds) {
        const std::string path = s_dir->File(name);
        const auto made = zvtest::FfmpegMade(
            {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
             std::string("testsrc=size=160x120:duration=") + std::to_string(seconds) + ":rate=" + rate, "-c:v",
             "mpeg4", "-g", "10", "-r", rate, "-y", path});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return path;
    }
};

// Seeks to random places a few ms apart, many of them back to the start: once a seek to the start
// returned, the next notice is of the start (the percent and play time of the file's second
// frame at most), never of a frame read before the seek.
TEST_F(LocalPlayerSeek, NoFrameReadBeforeASeekIsReportedAfterIt) {
    const std::string qrfPath = Qrf("denseNH.qrf", Clip("dense.m4v", "25", 10, 10), 25, false);
    const std::string aviPath = Avi("dense.avi", "25", 10);
    const VmsWindowHandle w = Window(43);
    for (const std::string& file : {qrfPath, aviPath}) {
        SCOPED_TRACE(file);
        g_notices.Clear();
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, file.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return g_notices.Count() >= 2; }, 30000));
        const Notice second = g_notices.At(1);
        std::mt19937 rng(7);
        int late = 0;
        for (int i = 0; i < 300; ++i) {
            const int percent = rng() % 2 ? 0 : int(rng() % 60);
            const size_t before = g_notices.Count();
            const int rc = VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 512, percent, 0);
            const Clock::time_point returned = Clock::now();
            ASSERT_EQ(rc, 0) << i;
            if (percent == 0) {
                ASSERT_TRUE(WaitFor([&] { return g_notices.Count() > before; }, 30000)) << i;
                std::vector<Notice> after;
                {
                    std::lock_guard<std::mutex> g(g_notices.lock);
                    after.assign(g_notices.notices.begin() + long(before), g_notices.notices.end());
                }
                for (const Notice& n : after) {
                    if (n.at < returned) continue;  // began before the seek returned
                    if (n.percent > second.percent || n.stamp > second.stamp) {
                        ++late;
                        ADD_FAILURE() << "seek " << i << ": then " << n.percent << " % at " << n.stamp;
                    }
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 3));
        }
        EXPECT_EQ(late, 0);
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
}

// A seek while the play thread is inside the host's progress callback, from another thread or from
// that callback itself: the frame at the start goes as soon as the callback returned, not a frame's
// time later (1 s for the QRF, 4 s for the AVI), and the stream's clock runs on from it.
TEST_F(LocalPlayerSeek, AFrameAfterASeekDuringAProgressCallbackGoesAtOnce) {
    const std::string qrfPath = Qrf("slowNH.qrf", Clip("slow.m4v", "1", 8, 1), 1, false);
    const std::string aviPath = Avi("slow4.avi", "1/4", 16);
    const struct {
        const std::string& file;
        bool fromCallback;
        int boundMs;  // the frame's time is 1000 / 4000 ms
    } cases[] = {{qrfPath, false, 600}, {qrfPath, true, 600}, {aviPath, false, 2000}, {aviPath, true, 2000}};
    const VmsWindowHandle w = Window(44);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (c.fromCallback ? " from the callback" : " from another thread"));
        g_notices.Clear();
        Clock::time_point sought;
        if (c.fromCallback) {
            g_notices.seekAt = 2;
            ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, c.file.c_str(), nullptr), 0);
            ASSERT_TRUE(WaitFor([&] { return g_notices.seekResult.load() != -99; }, 30000));
            EXPECT_EQ(g_notices.seekResult.load(), 0);
            sought = g_notices.sought;
        } else {
            g_notices.holdMs = 150;
            g_notices.holdAt = 2;
            ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, c.file.c_str(), nullptr), 0);
            ASSERT_TRUE(WaitFor([&] { return g_notices.holding.load(); }, 30000));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 512, 0, 0), 0);
            sought = Clock::now();
        }
        ASSERT_TRUE(WaitFor([&] { return g_notices.Count() >= 3; }, 30000));
        const Notice next = g_notices.At(2);
        EXPECT_LT(next.at - sought, std::chrono::milliseconds(c.boundMs));
        const Notice first = g_notices.At(0);
        EXPECT_EQ(next.percent, first.percent) << "the first frame again";
        EXPECT_EQ(next.stamp, first.stamp);
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
}

// A pause and play at once from the host's progress callback, before the play thread is back at its
// gate, is seen as one during the wait for the next frame: that frame goes at once (not a frame's
// time of 1 s / 4 s later) and the stream's clock runs on from it.
TEST_F(LocalPlayerSeek, APauseAndPlayFromAProgressCallbackLetsTheNextFrameGoAtOnce) {
    const std::string qrfPath = Qrf("slowPP.qrf", Clip("slowPP.m4v", "1", 8, 1), 1, false);
    const std::string aviPath = Avi("slowPP.avi", "1/4", 16);
    const struct {
        const std::string& file;
        int frameMs;
    } cases[] = {{qrfPath, 1000}, {aviPath, 4000}};
    const VmsWindowHandle w = Window(45);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        g_notices.Clear();
        g_notices.pausePlayAt = 2;
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, c.file.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return g_notices.seekResult.load() != -99; }, 30000));
        EXPECT_EQ(g_notices.seekResult.load(), 0);
        const Clock::time_point sent = g_notices.sought;
        ASSERT_TRUE(WaitFor([&] { return g_notices.Count() >= 4; }, 30000));
        EXPECT_LT(g_notices.At(2).at - sent, std::chrono::milliseconds(c.frameMs * 3 / 5));
        EXPECT_GT(g_notices.At(2).stamp, g_notices.At(1).stamp) << "the next frame, not one again";
        // The clock runs on from that frame: the one after it keeps its time.
        EXPECT_GT(g_notices.At(3).at - g_notices.At(2).at, std::chrono::milliseconds(c.frameMs * 4 / 5));
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
}

// A QRF seek to the start: the play time is the first frame's at once, and the first picture comes
// with the stream header frame, not a frame's time (1 s) behind it, as at the start of the play.
TEST_F(LocalPlayerSeek, AQrfSeekToTheStartSetsThePlayTimeAndThePictureFollowsTheHeaderAtOnce) {
    const std::string path = Qrf("slow.qrf", Clip("slowh.m4v", "1", 8, 1), 1, true);
    const VmsWindowHandle w = Window(45);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, path.c_str(), nullptr), 0);
    // The header, frames 1000 to 1002.
    ASSERT_TRUE(WaitFor([&] { return g_notices.Count() >= 4; }, 30000));
    EXPECT_EQ(g_notices.At(3).stamp, 1002);
    const auto bound = std::chrono::milliseconds(600);
    EXPECT_LT(g_notices.At(1).at - g_notices.At(0).at, bound) << "the first picture after the header";
    const size_t before = g_notices.Count();
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 512, 0, 0), 0);
    int stamp = -1;
    EXPECT_EQ(VMS(ROZediv_SDK_GetPlayLocalRecordStamp)(w, &stamp), 0);
    // The thread may already have handed on the start and read the next frame, whose time the
    // play time shows while it waits; never a frame from before the seek.
    EXPECT_GE(stamp, 1000) << "the play time of the start";
    EXPECT_LE(stamp, 1001) << "the play time of the start";
    ASSERT_TRUE(WaitFor([&] { return g_notices.Count() >= before + 2; }, 30000));
    const Notice header = g_notices.At(before), picture = g_notices.At(before + 1);
    EXPECT_EQ(picture.stamp, 1000);
    EXPECT_LT(picture.at - header.at, bound) << "the first picture after the header";
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
}

// ---- callbacks that call back into the SDK, as the tool bars do ---------------------------------

// Runs fn on a thread of its own; a call that never returns (a deadlock) ends the test program.
void FinishesWithin(const char* what, const std::function<void()>& fn, int ms) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([fn, done] {
        fn();
        *done = true;
    });
    if (!WaitFor([&] { return done->load(); }, ms)) {
        ADD_FAILURE() << what << " did not return: deadlock";
        fflush(nullptr);
        _exit(1);
    }
    t.join();
}

struct Reentry {
    VmsWindowHandle window = nullptr;
    std::atomic<bool> stopAtEnd{false};
    std::atomic<int> stopResult{-1};
    // The next progress callback waits inside until the caller stops, then asks for the time.
    std::atomic<bool> askTime{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> stopping{false};
    std::atomic<int> timeResult{-1};
    std::atomic<int> unregistered{0};
};
Reentry g_reentry;

void StopAtHundred(VmsWindowHandle window, int percent, void*) {
    if (percent == 100 && g_reentry.stopAtEnd.exchange(false))
        g_reentry.stopResult = VMS(ROZediv_SDK_PlayLocalRecordCtrl)(window, 2, 0, 0);
    if (g_reentry.askTime.exchange(false)) {
        g_reentry.inside = true;
        WaitFor([] { return g_reentry.stopping.load(); }, 5000);
        // Give the stop the time to take whatever it takes before this thread asks.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int stamp = 0;
        g_reentry.timeResult = VMS(ROZediv_SDK_GetPlayLocalRecordStamp)(window, &stamp);
    }
}

void UnregisterItself(int, void*) {
    VMS(ROZediv_SDK_SetImageFrameNotify)(g_reentry.window, nullptr, nullptr);
    ++g_reentry.unregistered;
}

TEST_F(LocalPlayer, AProgressCallbackStopsItsOwnPlaybackAtTheEnd) {
    ASSERT_EQ(VMS(ROZediv_SDK_SetPlayLoacalProgress)(&StopAtHundred, nullptr), 0);
    std::vector<std::string> files{s_qrf};
    if (!s_avi.empty()) files.push_back(s_avi);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const VmsWindowHandle w = Window(20);
        g_reentry.stopResult = -1;
        g_reentry.stopAtEnd = true;
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, file.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return g_reentry.stopResult.load() != -1; }, 20000));
        EXPECT_EQ(g_reentry.stopResult.load(), 0);
        // Stopped: the QRF play time is cleared, the AVI player has no file.
        int stamp = -1;
        const int rc = VMS(ROZediv_SDK_GetPlayLocalRecordStamp)(w, &stamp);
        if (file == s_qrf) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(stamp, 0);
        } else {
            EXPECT_EQ(rc, 10011);
        }
        // The stopped thread is reaped by the next play, which runs to its end again.
        g_reentry.stopAtEnd = true;
        g_reentry.stopResult = -1;
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, file.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return g_reentry.stopResult.load() != -1; }, 20000));
        EXPECT_EQ(g_reentry.stopResult.load(), 0);
    }
}

TEST_F(LocalPlayer, AProgressCallbackAsksForThePlayTimeWhileTheCallerStops) {
    ASSERT_EQ(VMS(ROZediv_SDK_SetPlayLoacalProgress)(&StopAtHundred, nullptr), 0);
    const VmsWindowHandle w = Window(21);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
    g_reentry.askTime = true;
    ASSERT_TRUE(WaitFor([&] { return g_reentry.inside.load(); }, 30000));
    g_reentry.stopping = true;
    FinishesWithin(
        "the stop", [&] { EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0); }, 20000);
    EXPECT_EQ(g_reentry.timeResult.load(), 0);
}

TEST_F(LocalPlayer, AFirstPictureCallbackUnregistersItself) {
    const VmsWindowHandle w = Window(22);
    g_reentry.window = w;
    g_reentry.unregistered = 0;
    // Registered before the play starts (the window has its player from a first play).
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_SetImageFrameNotify)(w, &UnregisterItself, nullptr), 0);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return g_reentry.unregistered.load() == 1; }, 30000));
    // The decoder thread went on: the stop that closes the plug-in does not wait for ever.
    FinishesWithin(
        "the stop", [&] { EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0); }, 20000);
    // Unregistered: a second play reports no first picture.
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
    ASSERT_TRUE(WaitForEnd(w, 20000));
    EXPECT_EQ(g_reentry.unregistered.load(), 1);
}

// ---- in-process: speed steps and pacing ---------------------------------------------------------

class StatePlayer : public VMSCLIENT::CPlayRecordFileBase {
public:
    bool StepBack() override { return false; }
    void SetState(int s) { m_state = s; }
};

TEST(LocalPlayerSpeed, FastAndSlowStepToTheirLimits) {
    struct Step {
        bool fast;
        bool result;
        int speed;
    };
    const std::vector<std::pair<const char*, std::vector<Step>>> table{
        {"fast", {{true, true, 2}, {true, true, 4}, {true, true, 8}, {true, true, 16}, {true, false, 16}}},
        {"slow",
         {{false, true, -2}, {false, true, -4}, {false, true, -8}, {false, true, -16}, {false, false, -16}}},
        {"back", {{false, true, -2}, {true, true, 1}, {true, true, 2}, {false, true, 1}, {false, true, -2}}},
    };
    for (const auto& [name, steps] : table) {
        SCOPED_TRACE(name);
        StatePlayer p;
        p.SetState(VMSCLIENT::PLAY_STATE_PLAYING);
        for (const Step& s : steps) {
            EXPECT_EQ(s.fast ? p.Fast() : p.Slow(), s.result);
            EXPECT_EQ(p.Speed(), s.speed);
        }
    }
    StatePlayer stopped;
    EXPECT_FALSE(stopped.Fast());
    EXPECT_FALSE(stopped.Slow());
    StatePlayer stepBack;
    stepBack.SetState(VMSCLIENT::PLAY_STATE_STEP_BACK);
    EXPECT_FALSE(stepBack.Fast());
}

TEST(LocalPlayerSpeed, FramesAreDueOnTheStreamsClockScaledByTheSpeed) {
    struct Frame {
        uint32_t now;
        bool audio;
        int speed;
        int wait;
    };
    const std::vector<std::pair<const char*, std::vector<Frame>>> table{
        {"one frame of the stream apart, a late one made up",
         {{5000, false, 1, 0}, {5000, false, 1, 40}, {5041, false, 1, 39}, {5100, false, 1, 20},
          {5130, true, 1, 0}, {5200, false, 1, 0}, {5200, false, 1, 0}, {5200, false, 1, 40}}},
        {"faster and slower, from the change of speed on",
         {{0, false, 1, 0}, {10, false, 2, 0}, {10, false, 2, 20}, {30, false, 2, 20}, {50, false, -16, 0},
          {50, false, -16, 640}, {690, false, -16, 640}}},
        {"the tick count wraps", {{0xFFFFFFF0u, false, 4, 0}, {0xFFFFFFF0u, false, 4, 10}, {2, false, 4, 2}}},
        {"more than a second late: the clock starts again", {{0, false, 1, 0}, {1500, false, 1, 0},
                                                              {1500, false, 1, 40}}},
    };
    for (const auto& [what, frames] : table) {
        SCOPED_TRACE(what);
        VMSCLIENT::CFramePacer pacer;
        pacer.Start(25);
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(pacer.NextAt(frames[i].now, frames[i].audio, frames[i].speed), frames[i].wait) << i;
    }
    // 30 frames per second: a third of a millisecond is not lost on every frame.
    VMSCLIENT::CFramePacer pacer;
    pacer.Start(30);
    std::vector<int> waits;
    for (int i = 0; i < 4; ++i) waits.push_back(pacer.NextAt(100, false, 1));
    EXPECT_EQ(waits, (std::vector<int>{0, 33, 67, 100}));
    pacer.Restart();
    EXPECT_EQ(pacer.NextAt(100, false, 1), 0) << "after a hold";
}

// The four rates of ordinary video, each at every speed, on a clock the test drives: the play thread
// waits what the pacer says, then spends a few ms of its own (reading, decoding) before it asks
// again, and an audio frame comes now and then. Twenty seconds of the stream must take twenty
// seconds of the clock, divided by the speed: within 1 % at x1, 3 % at the other speeds.
TEST(LocalPlayerSpeed, EveryRateKeepsTheStreamsClockAtEverySpeed) {
    const struct {
        const char* name;
        VMSCLIENT::StreamRate rate;
    } rates[] = {{"29.97", {30000, 1001}},
                 {"23.976", {24000, 1001}},
                 {"12.5", VMSCLIENT::QrfDescriptorRate(12, 5)},
                 {"25", VMSCLIENT::QrfDescriptorRate(25, 0)}};
    for (const auto& r : rates) {
        for (int speed : {1, 2, 4, 8, 16, -2, -4, -8, -16}) {
            SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(speed));
            VMSCLIENT::CFramePacer pacer;
            pacer.Start(r.rate);
            const double frameMs = 1000.0 * double(r.rate.den) / double(r.rate.num);
            const int frames = int(20000.0 / frameMs);
            uint32_t now = 0xFFFF0000u;  // the tick count wraps on the way
            uint32_t first = 0, last = 0;
            for (int i = 0; i < frames; ++i) {
                if (i % 7 == 3) now += uint32_t(pacer.NextAt(now, true, speed));
                now += uint32_t(pacer.NextAt(now, false, speed));
                (i == 0 ? first : last) = now;
                now += uint32_t(i % 5);
            }
            const double wallMs = double(uint32_t(last - first));
            const double factor = speed > 0 ? double(speed) : 1.0 / double(-speed);
            const double played = double(frames - 1) * frameMs / wallMs / factor;
            EXPECT_NEAR(played, 1.0, speed == 1 ? 0.01 : 0.03) << frames << " frames in " << wallMs << " ms";
        }
    }
}

// The frame-rate byte of a QRF stream and the digits of its fraction byte.
TEST(LocalPlayerSpeed, AQrfStreamsRateIsItsByteAndTheDigitsOfItsFraction) {
    const struct {
        uint8_t rate, fraction;
        double want;
    } table[] = {{29, 97, 29.97}, {23, 98, 23.98}, {12, 5, 12.5}, {25, 0, 25.0}, {30, 1, 30.1},
                 {30, 10, 30.1},  {7, 255, 7.255}, {0, 50, 25.0}};
    for (const auto& t : table) {
        const VMSCLIENT::StreamRate r = VMSCLIENT::QrfDescriptorRate(t.rate, t.fraction);
        EXPECT_NEAR(double(r.num) / double(r.den), t.want, 1e-9) << int(t.rate) << "," << int(t.fraction);
    }
}

}  // namespace

namespace {
// The SDK ended from the progress callback of a playback (on the playback's own thread), while
// another host thread stops that playback, plays it again or has a capture of another playback
// caught inside the plug-in, or with nothing beside: nothing waits for itself or for the held call,
// the playback's player is closed before its plug-in goes, and no progress is told after the end.
struct EndInProgress {
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> go{false};
    std::atomic<bool> ended{false};
    std::atomic<int> late{0};  // progress told after the end returned
    std::atomic<int> result{-12345};
};
EndInProgress g_endInProgress;
void EndFromProgress(VmsWindowHandle, int, void*) {
    if (g_endInProgress.ended.load()) ++g_endInProgress.late;
    if (!g_endInProgress.armed.exchange(false)) return;
    g_endInProgress.entered = true;
    WaitFor([] { return g_endInProgress.go.load(); }, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_endInProgress.result = VMS(ROZediv_SDK_UnInit)();
    g_endInProgress.ended = true;
}
}  // namespace

// A host thread's capture of a local playback is caught inside the plug-in (a player stuck in a call)
// while another host thread stops that playback or ends the SDK: the stop and the end come back
// within the end's own bound, the stuck call finishes the stop once it returns, and nothing reaches
// the plug-in after its unload.
TEST_F(LocalPlayer, TheEndAndAStopBesideAStuckCaptureKeepTheirBound) {
    // The end's wait for calls under way, and room for a loaded machine.
    constexpr int kBoundMs = 5000 + 3000;
    TestPlugin plugin;
    ASSERT_TRUE(plugin.Load());
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "the end" : "a stop");
        const VmsWindowHandle w = Window(42);
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("c.jpg").c_str()) == 0; },
                            20000));
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 4, 0, 0), 0);  // paused: it stays to the end
        const int unloads = plugin.unloads();
        const int callsAfterUnload = plugin.callsAfterUnload();
        plugin.hold(1);
        std::atomic<int> captured{-12345};
        std::thread capture([&] { captured = VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("held.jpg").c_str()); });
        ASSERT_TRUE(WaitFor([&] { return plugin.held() == 1; }, 20000));
        std::atomic<int> result{-12345};
        std::thread closer([&] { result = end ? VMS(ROZediv_SDK_UnInit)() : VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0); });
        const bool returned = WaitFor([&] { return result.load() != -12345; }, kBoundMs);
        plugin.release();
        closer.join();
        capture.join();
        EXPECT_TRUE(returned) << (end ? "the end" : "the stop") << " waited for the stuck capture";
        EXPECT_EQ(result.load(), 0);
        if (end) {
            EXPECT_TRUE(WaitFor([&] { return plugin.unloads() == unloads + 1; }, 20000))
                << plugin.unloads() - unloads << " unloads";
            EXPECT_EQ(plugin.callsAfterUnload(), callsAfterUnload) << "a call came after the plug-in was unloaded";
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        }
        // The window plays again.
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
        EXPECT_TRUE(WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("d.jpg").c_str()) == 0; },
                            20000));
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    }
}

namespace {
// A stop asked from the playback's own progress callback, once armed.
struct StopInProgress {
    std::atomic<bool> armed{false};
    std::atomic<int> result{-12345};
};
StopInProgress g_stopInProgress;
void StopFromProgress(VmsWindowHandle w, int percent, void* user) {
    OnProgress(w, percent, user);
    if (g_stopInProgress.armed.exchange(false)) g_stopInProgress.result = VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0);
}
}  // namespace

// A local playback stopped beside a capture caught inside the plug-in, from a host thread (which
// gives up waiting) or from the playback's own progress callback (which cannot wait): while the
// capture is stuck, a pause and a new play of that window answer busy within the same bound instead
// of waiting for it; once it returns, it has made the stop, once (no call reaches a closed player),
// and the window's next play plays on.
TEST_F(LocalPlayer, CallsBesideALeftStopKeepTheBoundAndTheNextPlayPlays) {
    constexpr int kBoundMs = 5000 + 3000;
    TestPlugin plugin;
    ASSERT_TRUE(plugin.Load());
    for (const bool fromCallback : {false, true}) {
        SCOPED_TRACE(fromCallback ? "a stop from the progress callback" : "a stop from a host thread");
        const VmsWindowHandle w = Window(43);
        ASSERT_EQ(VMS(ROZediv_SDK_SetPlayLoacalProgress)(&StopFromProgress, nullptr), 0);
        g_stopInProgress.armed = false;
        g_stopInProgress.result = -12345;
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
        ASSERT_TRUE(WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("c.jpg").c_str()) == 0; },
                            20000));
        const int unknownHandleCalls = plugin.unknownHandleCalls();
        plugin.hold(1);
        std::atomic<int> captured{-12345};
        std::thread capture([&] { captured = VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("held.jpg").c_str()); });
        ASSERT_TRUE(WaitFor([&] { return plugin.held() == 1; }, 20000));
        if (fromCallback) {
            g_stopInProgress.armed = true;
            EXPECT_TRUE(WaitFor([] { return g_stopInProgress.result.load() != -12345; }, kBoundMs));
            EXPECT_EQ(g_stopInProgress.result.load(), 0);
        } else {
            std::atomic<int> stopped{-12345};
            std::thread stopper([&] { stopped = VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0); });
            EXPECT_TRUE(WaitFor([&] { return stopped.load() != -12345; }, kBoundMs)) << "the stop waited";
            if (stopped.load() == -12345) plugin.release();
            stopper.join();
            EXPECT_EQ(stopped.load(), 0);
        }
        // Still stuck: the pause and the play give up within the bound.
        std::atomic<int> paused{-12345};
        std::atomic<int> played{-12345};
        std::thread pauser([&] { paused = VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 4, 0, 0); });
        std::thread player([&] { played = VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr); });
        const bool answered =
            WaitFor([&] { return paused.load() != -12345 && played.load() != -12345; }, kBoundMs);
        const bool stillHeld = plugin.held() == 1;
        plugin.release();
        pauser.join();
        player.join();
        capture.join();
        EXPECT_TRUE(answered) << "a call beside the stuck capture waited for it";
        EXPECT_TRUE(stillHeld);
        EXPECT_EQ(paused.load(), VMS_TASK_BUSY);
        EXPECT_EQ(played.load(), VMS_TASK_BUSY);
        // The capture made the stop as it returned: the window's player is closed, and closed once.
        EXPECT_EQ(VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("after.jpg").c_str()), VMS_SNAPSHOT_FAILED);
        EXPECT_EQ(plugin.unknownHandleCalls(), unknownHandleCalls) << "a call reached a closed player";
        // The next play plays, and goes on playing after it returned.
        ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
        const size_t reported = g_progress.Count();
        EXPECT_TRUE(WaitFor([&] { return g_progress.Count() > reported + 2; }, 20000)) << "the next play does not play";
        EXPECT_TRUE(WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("d.jpg").c_str()) == 0; },
                            20000));
        EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
        EXPECT_EQ(plugin.unknownHandleCalls(), unknownHandleCalls) << "a call reached a closed player";
    }
}

// A play on a window that still plays, beside a call stuck in the plug-in: the last playback's stop
// and the play share one bound; the play answers busy, and once the call is out the window plays.
TEST_F(LocalPlayer, APlayOnAPlayingWindowBesideAStuckCallKeepsOneBound) {
    constexpr int kBoundMs = 5000 + 2500;
    TestPlugin plugin;
    ASSERT_TRUE(plugin.Load());
    const VmsWindowHandle w = Window(44);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
    ASSERT_TRUE(
        WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("e.jpg").c_str()) == 0; }, 20000));
    plugin.hold(1);
    std::atomic<int> captured{-12345};
    std::thread capture([&] { captured = VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("held2.jpg").c_str()); });
    ASSERT_TRUE(WaitFor([&] { return plugin.held() == 1; }, 20000));
    std::atomic<int> played{-12345};
    const auto start = std::chrono::steady_clock::now();
    std::thread player([&] { played = VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr); });
    const bool answered = WaitFor([&] { return played.load() != -12345; }, 3 * kBoundMs);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    plugin.release();
    player.join();
    capture.join();
    EXPECT_TRUE(answered);
    EXPECT_LT(took.count(), kBoundMs) << "the stop and the play each waited for the stuck call";
    EXPECT_EQ(played.load(), VMS_TASK_BUSY);
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, s_qrf.c_str(), nullptr), 0);
    EXPECT_TRUE(
        WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(w, s_dir->File("f.jpg").c_str()) == 0; }, 20000));
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
}

TEST_F(LocalPlayer, TheEndFromAProgressCallbackBesideHostCalls) {
    TestPlugin plugin;
    ASSERT_TRUE(plugin.Load());
    enum class Beside { Nothing, Stop, PlayAgain, HeldCaptureOfAnother };
    std::vector<std::string> files{s_qrf};
    if (!s_avi.empty()) files.push_back(s_avi);
    for (const Beside beside : {Beside::Nothing, Beside::Stop, Beside::PlayAgain, Beside::HeldCaptureOfAnother}) {
        for (const std::string& file : files) {
            const char* names[] = {"nothing beside", "a host stop", "the next play", "a capture of another held"};
            SCOPED_TRACE(file + ", " + names[int(beside)]);
            const VmsWindowHandle w = Window(40);
            const VmsWindowHandle other = Window(41);
            const int callsAfterUnload = plugin.callsAfterUnload();
            const int unloads = plugin.unloads();
            ASSERT_EQ(VMS(ROZediv_SDK_SetPlayLoacalProgress)(&EndFromProgress, nullptr), 0);
            g_endInProgress.entered = false;
            g_endInProgress.go = false;
            g_endInProgress.ended = false;
            g_endInProgress.late = 0;
            g_endInProgress.result = -12345;
            if (beside == Beside::HeldCaptureOfAnother) {
                ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(other, s_qrf.c_str(), nullptr), 0);
                ASSERT_TRUE(WaitFor([&] { return VMS(ROZediv_SDK_StreamCapture)(other, s_dir->File("b.jpg").c_str()) == 0; },
                                    20000));
                ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(other, 4, 0, 0), 0);  // paused: it stays to the end
            }
            g_endInProgress.armed = true;
            ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, file.c_str(), nullptr), 0);
            ASSERT_TRUE(WaitFor([] { return g_endInProgress.entered.load(); }, 20000));
            std::atomic<int> besideResult{-12345};
            std::thread call;
            switch (beside) {
                case Beside::Nothing:
                    besideResult = 0;
                    g_endInProgress.go = true;
                    break;
                case Beside::Stop:
                case Beside::PlayAgain:
                    call = std::thread([&] {
                        g_endInProgress.go = true;
                        besideResult = beside == Beside::Stop
                                           ? VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0)
                                           : VMS(ROZediv_SDK_PlayLocalRecord)(w, file.c_str(), nullptr);
                    });
                    break;
                case Beside::HeldCaptureOfAnother:
                    plugin.hold(1);
                    call = std::thread(
                        [&] { besideResult = VMS(ROZediv_SDK_StreamCapture)(other, s_dir->File("held.jpg").c_str()); });
                    ASSERT_TRUE(WaitFor([&] { return plugin.held() == 1; }, 20000));
                    g_endInProgress.go = true;
                    break;
            }
            const bool ended = WaitFor([] { return g_endInProgress.result.load() != -12345; }, 20000);
            plugin.release();
            if (!ended || !WaitFor([&] { return besideResult.load() != -12345; }, 20000)) {
                ADD_FAILURE() << "the end or the host's call did not return";
                std::fflush(nullptr);
                _exit(1);
            }
            if (call.joinable()) call.join();
            EXPECT_EQ(g_endInProgress.result.load(), 0);
            // Whatever the next play answered, no playback is left running outside the SDK: none tells
            // progress after the end, and every player is closed before the plug-in goes.
            // The playbacks' players are closed, and the plug-in goes after them, once.
            EXPECT_TRUE(WaitFor([&] { return plugin.unloads() == unloads + 1; }, 20000))
                << plugin.unloads() - unloads << " unloads";
            EXPECT_EQ(plugin.callsAfterUnload(), callsAfterUnload) << "a call came after the plug-in was unloaded";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(g_endInProgress.late.load(), 0) << "progress told after the end";
            ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        }
    }
}
