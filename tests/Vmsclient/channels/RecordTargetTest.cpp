// One target, one writer: a local recording, a download, an instant-replay save, a local cut, a
// conversion or a picture of a path that another running writer of the process makes is refused
// with its code, by any spelling of the path, and the running writer goes on to make its file. Through the deliverable's exports,
// with live streams served by ffmpeg on 127.0.0.1 and downloads of clips on disk.
#include "ROZediv_SDK.h"
#include "VmsclientError.h"
#include "RecordsTestSupport.h"
#include "QrfFormat.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> g_draws[2];
void OnTargetDraw(VmsWindowHandle, void*, void* user) {
    ++g_draws[reinterpret_cast<intptr_t>(user)];
}

// The results of the replay's save notices.
struct SaveNotices {
    std::mutex lock;
    std::vector<int> results;
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return results.size();
    }
    int Last() {
        std::lock_guard<std::mutex> g(lock);
        return results.empty() ? -1 : results.back();
    }
};
SaveNotices g_saves;
void OnTargetReplay(int kind, int a, int, int, void*) {
    if (kind != 4) return;
    std::lock_guard<std::mutex> g(g_saves.lock);
    g_saves.results.push_back(a);
}

// The reports of conversions; while held, a report waits in the converter's thread (a host slow in
// its callback), so that a conversion runs as long as a test needs it.
struct ConvertReports {
    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;
    int endStatus = -2;  // -2 until a report of the end
    int inside = 0;      // reports in the callback now
    void Hold() {
        std::lock_guard<std::mutex> g(lock);
        hold = true;
        endStatus = -2;
    }
    void Release() {
        std::lock_guard<std::mutex> g(lock);
        hold = false;
        changed.notify_all();
    }
};
ConvertReports g_converts;
// Its user value is &g_converts for the conversion that is held.
void OnTargetConvert(int, int progress, int status, void* user) {
    if (user != &g_converts) return;
    std::unique_lock<std::mutex> g(g_converts.lock);
    if (progress == 100 || status != 0) g_converts.endStatus = status;
    ++g_converts.inside;
    g_converts.changed.notify_all();
    g_converts.changed.wait_for(g, std::chrono::seconds(60), [] { return !g_converts.hold; });
    --g_converts.inside;
}

DownloadRecord Download(const std::string& url, const std::string& path) {
    return DownloadOf(url, path, 16);
}

// The width of the pictures of a QRF file's video, by ffprobe; 0 when it has none.
int PictureWidth(const std::string& qrf, const std::string& video) {
    const rectest::QrfSummary q = rectest::ParseQrf(qrf, video);
    if (!q.ok) return 0;
    const auto probe = zvtest::RunProcess(
        {"ffprobe", "-v", "error", "-f", "h264", "-show_entries", "stream=width", "-of", "csv=p=0", video});
    return probe.exitCode == 0 ? std::atoi(probe.out.c_str()) : 0;
}

class RecordTarget : public ::testing::Test {
protected:
    const VmsWindowHandle kHolder = Window(40), kOther = Window(41), kReplay = Window(42);

    void SetUp() override {
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
        setenv("HOME", m_dir.path().c_str(), 1);
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg is needed";
        const struct {
            const char* source;
            std::string* path;
        } clips[] = {{"testsrc=duration=60:size=320x240:rate=25", &m_liveA},
                     {"testsrc2=duration=60:size=176x144:rate=25", &m_liveB},
                     {"testsrc=duration=3:size=352x288:rate=25", &m_download}};
        int n = 0;
        for (const auto& c : clips) {
            *c.path = m_dir.File("clip" + std::to_string(n++) + ".mp4");
            const auto made = zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f",
                                                  "lavfi", "-i", c.source, "-c:v", "libx264", "-g", "25", "-pix_fmt",
                                                  "yuv420p", "-y", *c.path});
            if (made.exitCode != 0) GTEST_SKIP() << "ffmpeg with libx264 is needed";
        }
        // A conversion's source: the download's clip as AVI.
        m_avi = m_dir.File("clip.avi");
        ASSERT_EQ(zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", m_download,
                                      "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-y", m_avi})
                      .exitCode,
                  0);
        // The cut's source: ten seconds, a key frame each second, at times 1000 to 1009.
        std::vector<rectest::SynthFrame> frames;
        for (uint32_t t = 1000; t < 1010; ++t) {
            frames.push_back({qrf::kFrameVideo, true, t, std::string(2000, char('a' + t % 26))});
            frames.push_back({qrf::kFrameVideo, false, t, std::string(1000, 'p')});
        }
        m_cutSource = m_dir.File("source.qrf");
        zvtest::WriteFile(m_cutSource, rectest::BuildQrf(frames, true));
        // A second cut's own source: a source that a running cut reads is refused for that.
        m_otherCutSource = m_dir.File("other.qrf");
        zvtest::WriteFile(m_otherCutSource, rectest::BuildQrf(frames, true));

        ASSERT_NE(Vms(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        m_init = true;
        g_draws[0] = g_draws[1] = 0;
        ASSERT_TRUE(m_serverA.Start(m_liveA));
        ASSERT_TRUE(m_serverB.Start(m_liveB));
        ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(kHolder, m_serverA.Url().c_str(), &OnTargetDraw,
                                                 reinterpret_cast<void*>(intptr_t(0))),
                  0);
        ASSERT_EQ(VMS(ROZediv_SDK_PlayRealVideo)(kOther, m_serverB.Url().c_str(), &OnTargetDraw,
                                                 reinterpret_cast<void*>(intptr_t(1))),
                  0);
        ASSERT_TRUE(WaitFor([] { return g_draws[0].load() > 0 && g_draws[1].load() > 0; }, 10000));
        // The other window's replay is played once, so that a save has frames to write.
        ASSERT_EQ(VMS(ROZediv_SDK_InitInstantReplay)(kOther, 10, &OnTargetReplay, nullptr), 0);
        int played = 1;
        for (int i = 0; i < 200 && played == 1; ++i) {
            played = VMS(ROZediv_SDK_InstantReplayOperator)(kOther, 0, 0, 0, "", kReplay);
            if (played == 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(played, 0);
    }
    void TearDown() override {
        if (m_init) EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
        m_serverA.Stop();
        m_serverB.Stop();
    }

    zvtest::TempDir m_dir;
    std::string m_liveA, m_liveB, m_download, m_avi, m_cutSource, m_otherCutSource;
    ClipServer m_serverA, m_serverB;
    bool m_init = false;
};

// The second writer's start on a target another writer makes; what it answered, once it ended (a
// start that went through is ended again at once).
struct Writer {
    const char* what;
    int busy;  // the code of a refused start
    std::function<int(const std::string& path)> start;
};

TEST_F(RecordTarget, ATargetAnotherWriterMakesIsRefusedAndTheRunningOneMakesItsFile) {
    const std::string folder = m_dir.File("records");
    fs::create_directories(folder);
    const std::string target = folder + "/same.qrf";
    fs::create_directory_symlink(folder, m_dir.File("linked"));
    // A link to a folder inside the target's folder, in another folder: "alias/.." is the target's
    // folder to the system, not "links".
    fs::create_directories(folder + "/sub");
    fs::create_directories(m_dir.File("links"));
    fs::create_directory_symlink(folder + "/sub", m_dir.File("links/alias"));

    const Writer seconds[] = {
        {"a local recording of another window", VMS_RECORD_TARGET_BUSY,
         [&](const std::string& path) {
             const int rc = VMS(ROZediv_SDK_StartLocalRecord)(kOther, 1, 2, 3, 5, 101, path.c_str(), nullptr);
             if (rc == 0) VMS(ROZediv_SDK_StopLocalRecord)(kOther);
             return rc;
         }},
        {"a download", VMS_RECORD_TARGET_BUSY,
         [&](const std::string& path) {
             int handle = 0;
             const int rc = VMS(ROZediv_SDK_StartDownload)(Download(m_download, path), nullptr, &handle);
             if (rc == 0) VMS(ROZediv_SDK_StopDownload)(handle, "2026-01-02 03:04:08");
             return rc;
         }},
        {"an instant-replay save", VMS_RECORD_TARGET_BUSY,
         [&](const std::string& path) {
             const size_t before = g_saves.Count();
             const int rc = VMS(ROZediv_SDK_InstantReplayOperator)(kOther, 3, 0, 0, path.c_str(), nullptr);
             if (rc != 0) return rc;
             // The save runs on its own thread: its notice carries its result.
             if (!WaitFor([&] { return g_saves.Count() > before; }, 10000)) return -1;
             return g_saves.Last();
         }},
        {"a local cut", VMS_CUT_TARGET_BUSY,
         [&](const std::string& path) {
             int handle = 0;
             const int rc =
                 VMS(ROZediv_SDK_StartDownloadLocalRecord)(path.c_str(), m_otherCutSource.c_str(), 1000, 1009,
                                                          &handle);
             if (rc == 0) VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle);
             return rc;
         }},
        {"a conversion", VMS_RECORD_TARGET_BUSY,
         [&](const std::string& path) {
             ZVFV_CONVERT_PARAM task{m_avi.c_str(), path.c_str(), nullptr};
             int id = 0;
             const int rc = VMS(ROZediv_SDK_ConvertStart)(&task, &id, &OnTargetConvert, nullptr);
             if (rc == 0) VMS(ROZediv_SDK_ConvertStop)(id);
             return rc;
         }},
        {"a picture of a live window", VMS_BAD_ARGUMENT,
         [&](const std::string& path) { return VMS(ROZediv_SDK_StreamCapture)(kOther, path.c_str()); }},
    };

    // The running writer: its start, and its end once the others were refused, with what its file
    // must hold.
    int download = 0, cut = 0, conversion = 0;
    const struct {
        const char* what;
        std::function<int()> start;
        std::function<int()> stop;
        std::function<bool()> madeIt;
        bool temporaryKnown = true;  // the converter names its temporary file itself
    } firsts[] = {
        {"a local recording",
         [&] { return VMS(ROZediv_SDK_StartLocalRecord)(kHolder, 1, 2, 3, 4, 101, target.c_str(), nullptr); },
         [&] {
             // A key frame a second: the recording holds a picture.
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             return VMS(ROZediv_SDK_StopLocalRecord)(kHolder);
         },
         [&] { return PictureWidth(target, m_dir.File("holder.h264")) == 320; }},
        {"a download",
         [&] { return VMS(ROZediv_SDK_StartDownload)(Download(m_download, target), nullptr, &download); },
         [&] {
             int stamp = 0;
             WaitFor([&] { return VMS(ROZediv_SDK_GetRecordDownloadTimeStamp)(download, &stamp) != 0 || stamp == 100; },
                     30000);
             return VMS(ROZediv_SDK_StopDownload)(download, "2026-01-02 03:04:08");
         },
         [&] { return PictureWidth(target, m_dir.File("holder.h264")) == 352; }},
        {"a local cut",
         [&] {
             return VMS(ROZediv_SDK_StartDownloadLocalRecord)(target.c_str(), m_cutSource.c_str(), 1000, 1009, &cut);
         },
         [&] {
             int pos = 0;
             WaitFor([&] { return VMS(ROZediv_SDK_GetDownloadLocalRecordPos)(cut, &pos) != 0 || pos == 100; }, 10000);
             return VMS(ROZediv_SDK_StopDownloadLocalRecord)(cut);
         },
         [&] {
             const rectest::QrfSummary q = rectest::ParseQrf(target);
             return q.ok && !q.frames.empty() && q.frames.front().time >= 1000 && q.frames.back().time <= 1009;
         }},
        {"a conversion",
         [&] {
             g_converts.Hold();
             ZVFV_CONVERT_PARAM task{m_avi.c_str(), target.c_str(), nullptr};
             const int rc = VMS(ROZediv_SDK_ConvertStart)(&task, &conversion, &OnTargetConvert, &g_converts);
             if (rc != 0) g_converts.Release();
             return rc;
         },
         [&] {
             g_converts.Release();
             std::unique_lock<std::mutex> g(g_converts.lock);
             g_converts.changed.wait_for(g, std::chrono::seconds(30), [] { return g_converts.endStatus != -2; });
             const int status = g_converts.endStatus;
             g.unlock();
             const int stopped = VMS(ROZediv_SDK_ConvertStop)(conversion);
             return status != 0 ? status : stopped;
         },
         [&] { return PictureWidth(target, m_dir.File("holder.h264")) == 352; },
         false},
    };

    for (const auto& first : firsts) {
        SCOPED_TRACE(first.what);
        zvtest::WriteFile(target, "an earlier recording");
        fs::remove(m_dir.File("to-target.qrf"));
        fs::create_symlink(target, m_dir.File("to-target.qrf"));
        ASSERT_EQ(first.start(), 0);
        std::string temporary;
        WaitFor(
            [&] {
                for (const auto& e : fs::directory_iterator(folder))
                    if (e.is_regular_file() && e.path() != target) temporary = e.path().string();
                return !temporary.empty();
            },
            10000);
        ASSERT_FALSE(temporary.empty()) << "the running writer's temporary file";

        const struct {
            const char* what;
            std::string path;
        } spellings[] = {
            {"the same path", target},
            {"with a . step", folder + "/./same.qrf"},
            {"through a link to its folder", m_dir.File("linked/same.qrf")},
            {"a link to the file", m_dir.File("to-target.qrf")},
            {"after a link to a folder and a .. step", m_dir.File("links/alias/../same.qrf")},
            {"the running writer's temporary file", temporary},
        };
        for (const Writer& second : seconds) {
            for (const auto& s : spellings) {
                if (!first.temporaryKnown && s.path == temporary) continue;
                SCOPED_TRACE(std::string(second.what) + ", " + s.what);
                EXPECT_EQ(second.start(s.path), second.busy);
            }
        }
        EXPECT_EQ(first.stop(), 0);
        EXPECT_TRUE(first.madeIt()) << "the running writer's file";
        size_t others = 0;
        for (const auto& e : fs::directory_iterator(folder)) others += e.is_regular_file() && e.path() != target ? 1 : 0;
        EXPECT_EQ(others, 0u) << "a temporary file is left";
    }
}

// Two host threads stop one conversion while its progress report is in the host's callback (a host
// that hands it to its GUI thread): the second stop returns only once the first has, after that
// report, and the target stays refused to other writers until the conversion has stopped.
TEST_F(RecordTarget, ASecondStopOfAConversionWaitsForTheFirst) {
    const std::string target = m_dir.File("stopped/conversion.qrf");
    std::filesystem::create_directories(m_dir.File("stopped"));
    g_converts.Hold();
    ZVFV_CONVERT_PARAM task{m_avi.c_str(), target.c_str(), nullptr};
    int conversion = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_ConvertStart)(&task, &conversion, &OnTargetConvert, &g_converts), 0);
    {
        std::unique_lock<std::mutex> g(g_converts.lock);
        ASSERT_TRUE(g_converts.changed.wait_for(g, std::chrono::seconds(30), [] { return g_converts.inside > 0; }));
    }
    std::atomic<int> first{-1};
    std::thread stopper([&] { first = VMS(ROZediv_SDK_ConvertStop)(conversion); });
    // The first stop waits for the report by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int other = 0;
    ZVFV_CONVERT_PARAM again{m_avi.c_str(), target.c_str(), nullptr};
    const int refused = VMS(ROZediv_SDK_ConvertStart)(&again, &other, nullptr, nullptr);
    EXPECT_EQ(refused, VMS_RECORD_TARGET_BUSY) << "a second writer of a target the stopping conversion writes";
    if (refused == 0) VMS(ROZediv_SDK_ConvertStop)(other);
    // The host's GUI thread lets the report go a moment after the second stop began.
    std::thread gui([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        g_converts.Release();
    });
    const int second = VMS(ROZediv_SDK_ConvertStop)(conversion);
    int inside = 0;
    {
        std::lock_guard<std::mutex> g(g_converts.lock);
        inside = g_converts.inside;
    }
    gui.join();
    stopper.join();
    EXPECT_EQ(inside, 0) << "the second stop returned while a report still ran";
    EXPECT_EQ(second, 0);
    EXPECT_EQ(first.load(), 0);
}

// A file a window plays by a relative path stays that file when the host changes its working
// folder afterwards: a picture to it by its full path is refused and it is kept.
TEST_F(RecordTarget, APlayedFileIsKeptFromAPictureAfterTheHostChangesItsWorkingFolder) {
    const std::string played = m_dir.File("played"), elsewhere = m_dir.File("elsewhere");
    fs::create_directories(played);
    fs::create_directories(elsewhere);
    fs::copy_file(m_avi, played + "/rec.avi");
    const std::string earlier = zvtest::ReadFile(played + "/rec.avi");
    const VmsWindowHandle w = Window(43);

    // The working folder is the process's: put back before anything else can fail.
    const fs::path before = fs::current_path();
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{before};
    fs::current_path(played);
    int times[2] = {-1, -1};
    ASSERT_EQ(VMS(ROZediv_SDK_PlayLocalRecord)(w, "rec.avi", times), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fs::current_path(elsewhere);
    EXPECT_EQ(VMS(ROZediv_SDK_StreamCapture)(w, (played + "/rec.avi").c_str()), VMS_BAD_ARGUMENT);
    fs::current_path(before);
    EXPECT_EQ(VMS(ROZediv_SDK_PlayLocalRecordCtrl)(w, 2, 0, 0), 0);
    EXPECT_TRUE(zvtest::ReadFile(played + "/rec.avi") == earlier) << "the played file changed";
}

}  // namespace
