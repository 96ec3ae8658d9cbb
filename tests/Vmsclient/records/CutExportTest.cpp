// The local record cutter as a host drives it, through ROZediv_SDK_*DownloadLocalRecord of the
// deliverable: the first path is the file made, an earlier file at the target stays as it was
// after every failure (a failed start, a range without pictures, a full disk), and a failed write
// is told to the host.
#include "QrfFormat.h"
#include "ROZediv_SDK.h"
#include "RecordsTestSupport.h"
#include "VmsclientError.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void* Sdk() {
    static void* module = dlopen(ZV_TEST_BIN_DIR "/libVmsclient.so", RTLD_NOW | RTLD_LOCAL);
    return module;
}
template <class F>
F Export(const char* name) {
    void* p = Sdk() ? dlsym(Sdk(), name) : nullptr;
    if (!p) ADD_FAILURE() << "missing export " << name;
    return reinterpret_cast<F>(p);
}
#define VMS(name) Export<decltype(&name)>(#name)

// Key frames at 1000, 1002, ... 1008, two other pictures after each; big enough payloads that a
// small file-size limit is reached inside the copy.
std::string Recording(uint32_t first, int seconds, size_t payload) {
    std::vector<rectest::SynthFrame> frames;
    for (int s = 0; s < seconds; ++s) {
        const uint32_t t = first + uint32_t(s);
        frames.push_back({qrf::kFrameVideo, s % 2 == 0, t, std::string(payload, char('a' + s % 26))});
        frames.push_back({qrf::kFrameVideo, false, t, std::string(payload / 2, 'p')});
        frames.push_back({qrf::kFrameVideo, false, t, std::string(payload / 2, 'q')});
    }
    return rectest::BuildQrf(frames, true);
}

// Three pictures a second from `first`, a key frame every other second, and `heavy` large
// pictures in the second `slow`: the copy spends long there while the host polls.
std::string SlowSecondRecording(uint32_t first, int seconds, uint32_t slow, int heavy) {
    std::vector<rectest::SynthFrame> frames;
    for (int s = 0; s < seconds; ++s) {
        const uint32_t t = first + uint32_t(s);
        frames.push_back({qrf::kFrameVideo, s % 2 == 0, t, std::string(2000, char('a' + s % 26))});
        frames.push_back({qrf::kFrameVideo, false, t, std::string(1000, 'p')});
        if (t == slow)
            for (int i = 0; i < heavy; ++i) frames.push_back({qrf::kFrameVideo, false, t, std::string(200000, 'F')});
    }
    return rectest::BuildQrf(frames, true);
}

class CutExport : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        setenv("HOME", dir.path().c_str(), 1);
        ASSERT_NE(Sdk(), nullptr) << dlerror();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        source = dir.File("rec.qrf");
        zvtest::WriteFile(source, Recording(1000, 10, 2000));
        earlier = dir.File("clip.qrf");
        zvtest::WriteFile(earlier, Recording(5000, 4, 100));
    }
    void TearDown() override { EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0); }

    // Waits for the copy's end: progress 100, or a failure told by the position's result.
    static int WaitCopied(int handle) {
        int pos = 0, rc = 0;
        for (int i = 0; i < 4000; ++i) {
            rc = VMS(ROZediv_SDK_GetDownloadLocalRecordPos)(handle, &pos);
            if (rc != 0 || pos == 100) return rc;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the cut neither ended nor failed; position " << pos;
        return rc;
    }

    zvtest::TempDir dir;
    std::string source, earlier;
};

// The headers name the parameters in the order the export takes them: the file made first.
TEST_F(CutExport, TheFirstPathIsTheFileMadeAndTheHeadersSaySo) {
    const std::string before = rectest::Md5(source);
    int handle = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), source.c_str(), 1002, 1005, &handle), 0);
    EXPECT_EQ(WaitCopied(handle), 0);
    EXPECT_EQ(VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle), 0);
    EXPECT_EQ(rectest::Md5(source), before);
    const rectest::QrfSummary cut = rectest::ParseQrf(earlier);
    ASSERT_TRUE(cut.ok) << cut.error;
    ASSERT_FALSE(cut.index.empty());
    EXPECT_EQ(cut.index.front().first, 1002u);
    // A cut of a file into itself is refused, by any spelling of its path.
    for (const std::string& target : {source, dir.path() + "/./rec.qrf"}) {
        EXPECT_NE(VMS(ROZediv_SDK_StartDownloadLocalRecord)(target.c_str(), source.c_str(), 1002, 1005, &handle), 0);
        EXPECT_EQ(rectest::Md5(source), before);
    }
    for (const char* header : {"Vmsclient/ROZediv_SDK.h", "Monidesk/Exports/MonideskApi.h"}) {
        SCOPED_TRACE(header);
        std::string text = zvtest::ReadFile(std::string(ZV_TEST_SOURCE_DIR) + "/" + header);
        for (char& c : text)
            if (c == '\n') c = ' ';
        EXPECT_NE(text.find("StartDownloadLocalRecord(const char* targetPath, const char* sourcePath,"),
                  std::string::npos);
    }
}

// A source without its index is repaired in place as it is cut. When the disk fills up during that
// repair, no torn index is left in the source: it keeps its pictures as they were, and the cut goes on.
TEST_F(CutExport, ARepairOfTheSourceOnAFullDiskLeavesNoTornIndex) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not follow a fork of a process with threads";
#endif
    std::vector<rectest::SynthFrame> frames;
    for (int s = 0; s < 10; ++s)
        frames.push_back({qrf::kFrameVideo, s % 2 == 0, 1000u + uint32_t(s), std::string(2000, char('a' + s))});
    const std::string unindexed = rectest::BuildQrf(frames, false);
    zvtest::WriteFile(source, unindexed);
    const std::string target = dir.File("cut.qrf");
    ASSERT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for a few bytes more than the source: the index appended to it is cut short.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(unindexed.size() + 20), rlim_t(unindexed.size() + 20)};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (VMS(ROZediv_SDK_Init)() != 0) _exit(12);
        int handle = 0;
        if (VMS(ROZediv_SDK_StartDownloadLocalRecord)(target.c_str(), source.c_str(), 1002, 1005, &handle) != 0)
            _exit(10);
        const int rc = WaitCopied(handle);
        const int stop = VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle);
        VMS(ROZediv_SDK_UnInit)();
        _exit(rc == 0 && stop == 0 ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the start failed; 11: the cut failed; 12: no SDK";
    EXPECT_EQ(zvtest::ReadFile(source), unindexed) << "a torn index was left in the source";
    const rectest::QrfSummary cut = rectest::ParseQrf(target);
    ASSERT_TRUE(cut.ok) << cut.error;
    ASSERT_FALSE(cut.index.empty());
    EXPECT_EQ(cut.index.front().first, 1002u);
}

// Starts that fail and ranges without a picture leave the earlier file byte for byte.
TEST_F(CutExport, AFailedOrEmptyCutKeepsTheEarlierFile) {
    const std::string one = dir.File("one.qrf");
    zvtest::WriteFile(one, Recording(1000, 1, 100));
    const std::string before = rectest::Md5(earlier);
    const struct {
        const char* name;
        std::string source;
        int start, end;
    } cases[] = {
        {"a start after the last key frame", source, 1009, 1020},
        {"a range before the first frame", source, 100, 200},
        {"one key frame", one, 1000, 1001},
        {"no source", dir.File("none.qrf"), 1000, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int handle = 0;
        const int rc =
            VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), c.source.c_str(), c.start, c.end, &handle);
        if (rc == 0) {
            WaitCopied(handle);
            EXPECT_NE(VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle), 0) << "no picture, no success";
        }
        EXPECT_EQ(rectest::Md5(earlier), before);
    }
    // A read-only file is not replaced, though the caller could.
    ASSERT_EQ(chmod(earlier.c_str(), 0444), 0);
    int handle = 0;
    EXPECT_NE(VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), source.c_str(), 1002, 1005, &handle), 0);
    EXPECT_EQ(rectest::Md5(earlier), before);
}

// A full disk (a file-size limit in a child): the copy fails, the host reads the failure from the
// position and the stop, and the earlier file stays.
TEST_F(CutExport, AFullDiskEndsTheCutAndKeepsTheEarlierFile) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not follow a fork of a process with threads";
#endif
    const std::string before = rectest::Md5(earlier);
    // The child starts the SDK on its own: no thread of the parent's SDK is forked half way.
    ASSERT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{12000, 12000};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (VMS(ROZediv_SDK_Init)() != 0) _exit(12);
        int handle = 0, pos = 0;
        if (VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), source.c_str(), 1000, 1009, &handle) != 0)
            _exit(10);
        int rc = 0;
        for (int i = 0; i < 4000 && rc == 0 && pos != 100; ++i) {
            rc = VMS(ROZediv_SDK_GetDownloadLocalRecordPos)(handle, &pos);
            if (rc == 0 && pos != 100) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const int stop = VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle);
        VMS(ROZediv_SDK_UnInit)();
        _exit(rc == VMS_FILE_WRITE_FAILED && stop == VMS_FILE_WRITE_FAILED ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the start failed; 11: the failure was not told; 12: no SDK";
    EXPECT_EQ(rectest::Md5(earlier), before);
}

// Position 100 means the cut is made: a host that stops at 100 gets the file, and the time stamp
// is then the end. The copy lingers in the end second, or in a second stamped 100 of a recording
// that counts from 0. A stop before the copy is complete makes no file and says so.
TEST_F(CutExport, PositionHundredOnlyOnceTheCutIsMade) {
    const struct {
        const char* what;
        uint32_t first, slow, start, end;
    } cases[] = {{"many pictures in the end second", 1000, 1005, 1002, 1005},
                 {"pictures stamped 100", 0, 100, 50, 150}};
    const std::string before = rectest::Md5(earlier);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zvtest::WriteFile(source, SlowSecondRecording(c.first, 200, c.slow, 150));
        int handle = 0, pos = 0, rc = 0;
        ASSERT_EQ(VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), source.c_str(), c.start, c.end, &handle), 0);
        for (int i = 0; i < 20000 && rc == 0 && pos != 100; ++i) {
            rc = VMS(ROZediv_SDK_GetDownloadLocalRecordPos)(handle, &pos);
            if (rc == 0 && pos != 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(pos, 100);
        unsigned stamp = 0;
        EXPECT_EQ(VMS(ROZediv_SDK_GetDownloadLocalRecordTimeStamp)(handle, &stamp), 0);
        EXPECT_EQ(stamp, c.end);
        EXPECT_EQ(VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle), 0);
        const rectest::QrfSummary cut = rectest::ParseQrf(earlier);
        ASSERT_TRUE(cut.ok) << cut.error;
        uint32_t last = 0;
        size_t heavy = 0;
        for (const auto& f : cut.frames) {
            if (f.type != int(qrf::kFrameVideo)) continue;
            last = f.time;
            heavy += f.time == c.slow && f.length >= 200000;
        }
        EXPECT_EQ(last, c.end);
        EXPECT_EQ(heavy, 150u) << "the slow second copied whole";

        // Stopped at once: the file is made and Stop answers 0, or it is not and Stop says so.
        zvtest::WriteFile(earlier, Recording(5000, 4, 100));
        ASSERT_EQ(VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), source.c_str(), c.start, c.end, &handle), 0);
        const int stop = VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle);
        if (rectest::Md5(earlier) == before)
            EXPECT_EQ(stop, VMS_CUT_INCOMPLETE);
        else
            EXPECT_EQ(stop, 0);
    }
}

// Two threads stop one cut at once: one stops it, the other waits for that stop and answers as it did
// (or, looking only after it was over, finds no cut).
TEST_F(CutExport, OneOfTwoStopsOfACutWins) {
    zvtest::WriteFile(source, SlowSecondRecording(1000, 10, 1005, 100));
    int same = 0;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        int handle = 0;
        ASSERT_EQ(VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), source.c_str(), 1000, 1009, &handle), 0);
        const auto stop = VMS(ROZediv_SDK_StopDownloadLocalRecord);
        std::atomic<bool> go{false};
        int rc[2] = {-1, -1};
        std::thread a([&] {
            while (!go) {}
            rc[0] = stop(handle);
        });
        std::thread b([&] {
            while (!go) {}
            rc[1] = stop(handle);
        });
        go = true;
        a.join();
        b.join();
        const int winner = rc[0] == VMS_NO_CHANNEL ? rc[1] : rc[0];
        EXPECT_TRUE(winner == 0 || winner == VMS_CUT_INCOMPLETE) << winner;
        EXPECT_TRUE(rc[0] == rc[1] || rc[0] == VMS_NO_CHANNEL || rc[1] == VMS_NO_CHANNEL) << rc[0] << " " << rc[1];
        same += rc[0] == rc[1] ? 1 : 0;
    }
    // The stops start together and a stop takes a while: most often the second finds the first's.
    EXPECT_GT(same, 0);
}

// A host's stop of a cut while the SDK's end stops it answers that the SDK ended, or as its own stop,
// never that there is no such cut.
TEST_F(CutExport, AStopOfACutBesideTheEndAnswersThatTheSdkEnded) {
    zvtest::WriteFile(source, SlowSecondRecording(1000, 10, 1005, 100));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        int handle = 0;
        ASSERT_EQ(VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), source.c_str(), 1000, 1009, &handle), 0);
        std::atomic<bool> go{false};
        int stopped = -1, ended = -1;
        std::thread a([&] {
            while (!go) {}
            stopped = VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle);
        });
        std::thread b([&] {
            while (!go) {}
            ended = VMS(ROZediv_SDK_UnInit)();
        });
        go = true;
        a.join();
        b.join();
        EXPECT_EQ(ended, 0);
        EXPECT_TRUE(stopped == 0 || stopped == VMS_CUT_INCOMPLETE || stopped == VMS_NOT_INITIALISED) << stopped;
    }
    ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
}

// A target that a running cut writes is refused to a second cut, by any spelling; a refused cut
// makes none of the target's folders.
TEST_F(CutExport, ARefusedCutLeavesTheTargetAndItsFoldersAlone) {
    zvtest::WriteFile(source, SlowSecondRecording(1000, 10, 1005, 100));
    const std::string other = dir.File("other.qrf");
    zvtest::WriteFile(other, Recording(2000, 10, 2000));
    int first = 0, second = 0;
    ASSERT_EQ(VMS(ROZediv_SDK_StartDownloadLocalRecord)(earlier.c_str(), source.c_str(), 1000, 1009, &first), 0);
    for (const std::string& target : {earlier, dir.path() + "/./clip.qrf"}) {
        EXPECT_EQ(VMS(ROZediv_SDK_StartDownloadLocalRecord)(target.c_str(), other.c_str(), 2000, 2009, &second),
                  VMS_CUT_TARGET_BUSY);
    }
    const int stop = VMS(ROZediv_SDK_StopDownloadLocalRecord)(first);
    EXPECT_TRUE(stop == 0 || stop == VMS_CUT_INCOMPLETE) << stop;

    const struct {
        const char* what;
        std::string source;
        uint32_t start, end;
    } refused[] = {{"a span after the recording", other, 3000, 3005},
                   {"a missing source", dir.File("none.qrf"), 2000, 2005}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        const std::string target = dir.File("new/sub/clip.qrf");
        EXPECT_NE(VMS(ROZediv_SDK_StartDownloadLocalRecord)(target.c_str(), r.source.c_str(), r.start, r.end, &second), 0);
        struct stat st {};
        EXPECT_NE(stat(dir.File("new").c_str(), &st), 0) << "a folder made for a refused cut";
    }
}

// Host threads start, read and stop cuts in loops while another ends the SDK and starts it again:
// a cut call that found its task before the end keeps using it safely, and the end's stop of a
// task never runs beside the host's (under the address checker, a freed task shows here).
TEST_F(CutExport, CutCallsBesideTheEndAndTheNextStart) {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> hosts;
    for (int i = 0; i < 2; ++i)
        hosts.emplace_back([&, i] {
            const std::string target = dir.File("loop" + std::to_string(i) + ".qrf");
            for (int n = 0; !stop.load(); ++n) {
                int handle = 0, position = 0;
                unsigned stamp = 0;
                if (VMS(ROZediv_SDK_StartDownloadLocalRecord)(target.c_str(), source.c_str(), 1000, 1004, &handle) != 0)
                    continue;
                ++started;
                VMS(ROZediv_SDK_GetDownloadLocalRecordPos)(handle, &position);
                VMS(ROZediv_SDK_GetDownloadLocalRecordTimeStamp)(handle, &stamp);
                if (n % 2 == 1) VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle);
            }
        });
    for (int round = 0; round < 30; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
        EXPECT_EQ(VMS(ROZediv_SDK_Init)(), 0);
    }
    stop = true;
    for (auto& h : hosts) h.join();
    EXPECT_GT(started.load(), 0);
}

}  // namespace
