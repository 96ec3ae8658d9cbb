// Every path that writes a user's file, run against an earlier file at its target: a full disk (a
// file-size limit in a child) and a write-protected target leave the earlier file byte-identical
// and no other file beside it; a run that succeeds replaces it keeping its owner, group and mode.
// Downloads take their address from the platform simulator, as a host's do.
#include "AviTestMedia.h"
#include "Clipcut/Clipcut.h"
#include "QrfFormat.h"
#include "ROZediv_SDK.h"
#include "records/DownloadRecord.h"
#include "MediaFiles/MediaTarget.h"
#include "Recaster/Recaster.h"
#include "RecordsTestSupport.h"
#include "limited_child.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Waits for a progress callback's end: the call with 100 or with an error.
struct EndWait {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    int error = 0;
    void End(int percent, int e, bool final) {
        std::lock_guard<std::mutex> g(mu);
        if (ended) return;
        if (percent == 100 || e != 0 || final) {
            ended = true;
            error = e;
            cv.notify_all();
        }
    }
    bool Wait() {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, std::chrono::seconds(120), [&] { return ended; });
    }
};

int Convert(const std::string& source, const std::string& target) {
    if (ZVFV_Init() != ZVFV_OK) return -1;
    EndWait end;
    const ZVFV_CONVERT_PARAM param{source.c_str(), target.c_str(), nullptr};
    CConvertTask* task = nullptr;
    int rc = ZVFV_Start(
        &param,
        [](CConvertTask*, int percent, int error, void* user) {
            static_cast<EndWait*>(user)->End(percent, error, false);
            return 0;
        },
        &end, &task);
    if (rc == ZVFV_OK) {
        rc = end.Wait() ? end.error : -2;
        ZVFV_Stop(task);
    }
    ZVFV_CleanUp();
    return rc;
}

// The H.264 clip through the writer the codec picks: by access units, or in blocks of `block`
// bytes as a host relays a stream it reads.
int Write(const std::string& target, int codec, size_t block = 0) {
    if (ZVFV_Init() != ZVFV_OK) return -1;
    CIFileReader* writer = nullptr;
    int rc = ZVFV_WriteOpen(target.c_str(), codec, &writer);
    if (rc == ZVFV_OK) {
        const std::string clip = zvtest::ReadFile(rectest::H264Clip());
        std::vector<rectest::AccessUnit> units;
        if (!block) units = rectest::SplitAccessUnits(clip);
        for (size_t at = 0; block && at < clip.size(); at += block)
            units.push_back({clip.substr(at, block), at == 0});
        for (const auto& u : units) {
            const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, codec, 160, 120, 25, u.key ? 1 : 0, 0};
            std::string bytes = u.bytes;
            const int w = ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()),
                                          &info);
            if (w != ZVFV_OK && rc == ZVFV_OK) rc = w;
        }
        const int closed = ZVFV_WriteClose(writer);
        if (rc == ZVFV_OK) rc = closed;
    }
    ZVFV_CleanUp();
    return rc;
}

int Merge(const std::string& first, const std::string& second, const std::string& target) {
    if (Clipcut_Init() != CLIPCUT_OK) return -1;
    const ClipcutMergeParam param{first.c_str(), second.c_str(), target.c_str()};
    CIClipcut* editor = nullptr;
    int rc = Clipcut_Merge(&param, &editor);
    if (rc == CLIPCUT_OK) {
        EndWait end;
        rc = Clipcut_Start(
            editor,
            [](CIClipcut*, int progress, int status, void* user) {
                static_cast<EndWait*>(user)->End(progress == 100 && status == 0 ? 100 : 0,
                                                 status == CLIPCUT_ENDED_EARLY ? CLIPCUT_ENDED_EARLY : 0,
                                                 status == CLIPCUT_ENDED_EARLY || status == CLIPCUT_CODEC_DIFFERS);
                return 0;
            },
            &end);
        if (rc == CLIPCUT_OK) rc = end.Wait() ? end.error : -2;
        const int stopped = Clipcut_Stop(editor);
        if (rc == CLIPCUT_OK) rc = stopped;
        Clipcut_Release(editor);
    }
    Clipcut_CleanUp();
    return rc;
}

void* Sdk() {
    static void* module = dlopen(ZV_TEST_BIN_DIR "/libVmsclient.so", RTLD_NOW | RTLD_LOCAL);
    return module;
}
template <class F>
F Export(const char* name) {
    return reinterpret_cast<F>(Sdk() ? dlsym(Sdk(), name) : nullptr);
}
#define VMS(name) Export<decltype(&name)>(#name)

int Cut(const std::string& source, const std::string& target) {
    if (!Sdk() || VMS(ROZediv_SDK_Init)() != 0) return -1;
    int handle = 0, pos = 0;
    int rc = VMS(ROZediv_SDK_StartDownloadLocalRecord)(target.c_str(), source.c_str(), 1000, 1009, &handle);
    if (rc == 0) {
        int progress = 0;
        for (int i = 0; i < 4000 && progress == 0 && pos != 100; ++i) {
            progress = VMS(ROZediv_SDK_GetDownloadLocalRecordPos)(handle, &pos);
            if (progress == 0 && pos != 100) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        rc = VMS(ROZediv_SDK_StopDownloadLocalRecord)(handle);
        if (rc == 0) rc = progress;
    }
    VMS(ROZediv_SDK_UnInit)();
    return rc;
}

// A platform recording downloaded to the target: the address comes from the platform, the
// download runs until its time stamp reads 100 (its stream's end) or it reports a failure.
int Download(int port, const std::string& target) {
    if (!Sdk() || VMS(ROZediv_SDK_Init)() != 0) return -1;
    void* login = nullptr;
    int rc = VMS(ROZediv_SDK_Login)(&login, "127.0.0.1", port, "user", "pass", 0);
    if (rc == 0) {
        RecordURLParam param{};
        param.iRequestType = 1;
        param.iDstPlatformID = 3;
        std::snprintf(param.szFileName, sizeof param.szFileName, "3_2_1_201701130830.qrf");
        char url[512] = {};
        int length = sizeof url;
        rc = VMS(ROZediv_SDK_GetRecordURLByBMS)(login, NodeRecord{3, 1, 2, 1, 101}, param, url, &length);
        if (rc == 0) {
            DownloadRecord record{};
            record.iPlatformID = 3;
            record.iDeviceID = 2;
            record.iChannelID = 1;
            std::snprintf(record.szURL, sizeof record.szURL, "%s", url);
            std::snprintf(record.szLocalPath, sizeof record.szLocalPath, "%s", target.c_str());
            std::snprintf(record.szStartTime, sizeof record.szStartTime, "2017-01-13 08:30:00");
            record.iRecordType = 1;
            record.iRecordFromType = 1;
            record.iDownloadSpeed = 16;
            int handle = 0;
            rc = VMS(ROZediv_SDK_StartDownload)(record, nullptr, &handle);
            if (rc == 0) {
                int stamp = 0, state = 0;
                for (int i = 0; i < 6000; ++i) {
                    state = VMS(ROZediv_SDK_GetRecordDownloadTimeStamp)(handle, &stamp);
                    if (state != 0 || stamp == 100) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                rc = VMS(ROZediv_SDK_StopDownload)(handle, "2017-01-13 08:30:03");
                if (rc == 0) rc = state;
            }
        }
        VMS(ROZediv_SDK_Logout)(login);
    }
    VMS(ROZediv_SDK_UnInit)();
    return rc;
}

// The call's result in a child; with a limit, the child's files may not grow past it (a full
// disk). -1 when the child did not end by itself.
int InChild(rlim_t limit, const std::function<int()>& call) {
    return zvtest::RunInLimitedChild(
        [&] {
            const int rc = call();
            return rc == 0 ? 0 : 1 + (rc & 0x3F);
        },
        limit, 180000);
}

struct FileState {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    std::string md5;
};
FileState StateOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), rectest::Md5(path)};
}

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(MediaTargets, EveryWriterKeepsTheEarlierFileOnFailureAndItsOwnerOnSuccess) {
    zvtest::TempDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    ASSERT_EQ(mkdir(dir.File("in").c_str(), 0755), 0);
    const std::string qrf = dir.File("in/clip.qrf");
    {
        const auto units = rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
        std::vector<rectest::SynthFrame> frames;
        for (size_t i = 0; i < units.size(); ++i)
            frames.push_back({qrf::kFrameVideo, units[i].key, uint32_t(1000 + i / 25), units[i].bytes});
        zvtest::WriteFile(qrf, rectest::BuildQrf(frames, true));
    }
    const std::string avi = dir.File("in/clip.avi");
    avitest::Ffmpeg({"-r", "25", "-i", rectest::H264Clip(), "-c", "copy", avi});
    const std::string recording = dir.File("in/rec.qrf");
    {
        std::vector<rectest::SynthFrame> frames;
        for (uint32_t s = 0; s < 10; ++s) {
            frames.push_back({qrf::kFrameVideo, s % 2 == 0, 1000 + s, std::string(3000, char('a' + s))});
            frames.push_back({qrf::kFrameVideo, false, 1000 + s, std::string(1500, 'p')});
        }
        zvtest::WriteFile(recording, rectest::BuildQrf(frames, true));
    }
    // The platform's download address of every recording is the AVI clip, served by the VOD
    // library.
    zvtest::ChildProcess platform;
    const std::string scenario = dir.File("scenario.json");
    zvtest::WriteFile(scenario, "{\"record_urls\": {\"#_#_#_#_#\": \"" + avi + "\"}}");
    const int port = platform.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                           "--platform-id", "3", "--scenario", scenario});
    ASSERT_GT(port, 0);
    // The recordings database exists before the full disk, as on a host that has recorded before:
    // the limit then falls on the download's file.
    ASSERT_EQ(InChild(0, [&] { return Download(port, dir.File("in/first.qrf")); }), 0);
    const struct {
        const char* name;
        const char* target;
        std::function<int(const std::string&)> run;
    } paths[] = {
        {"conversion to AVI", "out.avi", [&](const std::string& t) { return Convert(qrf, t); }},
        {"conversion to QRF", "out.qrf", [&](const std::string& t) { return Convert(avi, t); }},
        {"writer", "written.avi", [&](const std::string& t) { return Write(t, 17); }},
        {"second maker's writer", "written.dav", [&](const std::string& t) { return Write(t, 5120, 16384); }},
        {"transform writer", "transformed.avi", [&](const std::string& t) { return Write(t, 4096); }},
        {"merge", "merged.avi", [&](const std::string& t) { return Merge(avi, avi, t); }},
        {"cut", "cut.qrf", [&](const std::string& t) { return Cut(recording, t); }},
        {"download", "download.qrf", [&](const std::string& t) { return Download(port, t); }},
    };
    const std::string earlier = "an earlier file of the target's name";
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        const std::string folder = dir.File(std::string("out-") + p.target);
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        const std::string target = folder + "/" + p.target;
        zvtest::WriteFile(target, earlier);
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        const FileState before = StateOf(target);

        EXPECT_NE(InChild(12000, [&] { return p.run(target); }), 0) << "a full disk";
        EXPECT_EQ(StateOf(target).md5, before.md5) << "after a full disk";
        EXPECT_EQ(Entries(folder), std::set<std::string>{p.target});

        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        EXPECT_NE(InChild(0, [&] { return p.run(target); }), 0) << "a write-protected target";
        EXPECT_EQ(StateOf(target).md5, before.md5) << "after a write-protected target";
        EXPECT_EQ(Entries(folder), std::set<std::string>{p.target});

        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        EXPECT_EQ(InChild(0, [&] { return p.run(target); }), 0) << "a run that succeeds";
        const FileState after = StateOf(target);
        EXPECT_NE(after.md5, before.md5);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(Entries(folder), std::set<std::string>{p.target});

        // A target that is not a regular file, or a link to none, is refused and stays as it was.
        const std::string special = folder + "/special-" + p.target;
        const struct {
            const char* what;
            std::function<int()> make;
            mode_t type;
        } specials[] = {{"a FIFO", [&] { return mkfifo(special.c_str(), 0644); }, S_IFIFO},
                        {"a dangling link", [&] { return symlink((folder + "/gone").c_str(), special.c_str()); },
                         S_IFLNK}};
        for (const auto& k : specials) {
            SCOPED_TRACE(k.what);
            ASSERT_EQ(k.make(), 0);
            EXPECT_NE(InChild(0, [&] { return p.run(special); }), 0);
            struct stat st {};
            ASSERT_EQ(lstat(special.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, k.type);
            ASSERT_EQ(unlink(special.c_str()), 0);
            EXPECT_EQ(Entries(folder), std::set<std::string>{p.target});
        }
    }
    platform.Stop();
}

// The temporary file holds the recording while it is written: it is never open to more readers
// than the target it replaces, and a new target's gets what a new file gets.
// A writer in a child that has begun its output and waits, holding it: its pid once the output
// has pictures, -1 when it did not get there.
pid_t StartHeldWriter(const std::string& target) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(ready[0]);
        CIFileReader* writer = nullptr;
        if (ZVFV_Init() != ZVFV_OK || ZVFV_WriteOpen(target.c_str(), 17, &writer) != ZVFV_OK) _exit(1);
        const auto units = rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
        for (size_t i = 0; i < units.size() && i < 10; ++i) {
            const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, 17, 160, 120, 25, units[i].key ? 1 : 0, 0};
            std::string bytes = units[i].bytes;
            if (ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()), &info) !=
                ZVFV_OK)
                _exit(1);
        }
        if (write(ready[1], "w", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    const bool started = poll(&p, 1, 60000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!started) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

void KillChild(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A host killed while it writes leaves its temporary file; the next write to the same target
// removes it, and leaves the temporary file of a writer still at work.
TEST(MediaTargets, TheNextWriteRemovesTheTemporaryFileOfAWriterThatDied) {
    zvtest::TempDir dir;
    const std::string folder = dir.File("out");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string target = folder + "/written.avi";
    zvtest::WriteFile(target, "an earlier file of the target's name");
    // Another target's temporary file in the same folder is none of this target's business.
    const std::string other = folder + "/other.avi";
    const pid_t otherWriter = StartHeldWriter(other);
    ASSERT_GT(otherWriter, 0);
    KillChild(otherWriter);

    const pid_t live = StartHeldWriter(target);
    ASSERT_GT(live, 0);
    const pid_t killed = StartHeldWriter(target);
    ASSERT_GT(killed, 0);
    KillChild(killed);
    // A dead writer's number may name a live process here (a writer that ran in another PID
    // namespace, or a number used again): its free lock alone tells that it is gone.
    const std::string reused[] = {folder + "/.written.avi." + std::to_string(getpid()) + ".0.0000abcd.part",
                                  folder + "/.written.avi.1.0.0000abcd.part"};
    for (const auto& path : reused) zvtest::WriteFile(path, "left by a writer that died");
    const std::set<std::string> before = Entries(folder);
    ASSERT_EQ(before.size(), 6u);  // the target and five temporary files

    ASSERT_EQ(InChild(0, [&] { return Write(target, 17); }), 0);
    std::set<std::string> after = Entries(folder);
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after.count("written.avi"), 1u);
    // What stays beside the target was there before: the live writer's file and the other target's.
    for (const auto& name : after) EXPECT_EQ(before.count(name), 1u) << name;
    size_t others = 0;
    for (const auto& name : after) others += name.rfind(".other.avi.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(others, 1u);

    KillChild(live);
    ASSERT_EQ(InChild(0, [&] { return Write(target, 17); }), 0);
    after = Entries(folder);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.count("written.avi"), 1u);
    EXPECT_EQ(avitest::ProbeVideo(target)["codec_name"], "h264");
}

// Writers in one process begin on one target at once: each one's clean-up leaves the others'
// temporary files, also one made a moment ago and not locked yet.
TEST(MediaTargets, WritersBeginningAtOnceKeepEachOthersTemporaryFiles) {
    zvtest::TempDir dir;
    const std::string target = dir.File("busy.qrf");
    std::atomic<int> lost{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&] {
            for (int round = 0; round < 400; ++round) {
                media::TargetFile file;
                if (!file.Begin(target.c_str())) {
                    ++lost;
                    continue;
                }
                std::this_thread::yield();
                struct stat st {};
                if (stat(file.Path().c_str(), &st) != 0) ++lost;
                file.Discard();
            }
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(lost.load(), 0);
    EXPECT_TRUE(Entries(dir.path()).empty());
}

TEST(MediaTargets, TheTemporaryFileIsNoMoreOpenThanItsTarget) {
    zvtest::TempDir dir;
    const mode_t mask = umask(022);
    const struct {
        const char* name;
        int mode;  // -1: no earlier file
        mode_t temp;
    } cases[] = {{"private", 0600, 0600},
                 {"group", 0640, 0640},
                 {"open", 0666, 0644},
                 {"write-only", 0200, 0600},  // read back by the writer as well
                 {"new", -1, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.File(std::string(c.name) + ".qrf");
        if (c.mode >= 0) {
            zvtest::WriteFile(target, "an earlier file");
            ASSERT_EQ(chmod(target.c_str(), mode_t(c.mode)), 0);
        }
        media::TargetFile file;
        ASSERT_TRUE(file.Begin(target.c_str()));
        struct stat st {};
        ASSERT_EQ(stat(file.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.temp);
        file.Discard();
    }
    umask(mask);
}

}  // namespace
