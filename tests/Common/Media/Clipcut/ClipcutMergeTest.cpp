// Merges through the library's exports: inputs made by ffmpeg (and QRF files of their pictures),
// outputs judged by ffprobe, ffmpeg and python's QRF reader; the start refusals, the statuses of
// a merge and its end, stopping, and the log beside the host's executable.
#include "AviTestMedia.h"
#include "Clipcut.h"
#include "ClipcutTestSupport.h"
#include "QrfFormat.h"
#include "RecordsTestSupport.h"
#include "VplugInterface.h"
#include "zv_test_support.h"

#include "../ManualClockCall.h"

#include <gtest/gtest.h>

#include <glob.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <map>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

using namespace cctest;

namespace {

struct Report {
    int progress;
    int status;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "(" << r.progress << ", " << r.status << ")";
}

// What a merge reported, until its end: 100 with status 0, an early end (2) or a codec change (8).
class Reports {
public:
    static int Callback(CIClipcut* editor, int progress, int status, void* user) {
        auto* self = static_cast<Reports*>(user);
        bool inside = false;
        {
            std::lock_guard<std::mutex> g(self->mu_);
            self->reports_.push_back({progress, status});
            if ((progress == 100 && status == 0) || status == CLIPCUT_ENDED_EARLY ||
                status == CLIPCUT_CODEC_DIFFERS)
                self->ended_ = true;
            inside = self->stopInside;
            self->stopInside = false;
            self->cv_.notify_all();
        }
        if (inside) {
            // The merge is this callback's caller: waiting for it from here is refused.
            self->insideResults = {Clipcut_Stop(editor), Clipcut_Release(editor)};
        }
        if (self->delay.count()) std::this_thread::sleep_for(self->delay);
        return 0;
    }
    bool WaitEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> g(mu_);
        return cv_.wait_for(g, limit, [&] { return ended_; });
    }
    bool WaitCount(size_t n) {
        std::unique_lock<std::mutex> g(mu_);
        return cv_.wait_for(g, std::chrono::seconds(60), [&] { return reports_.size() >= n; });
    }
    std::vector<Report> All() {
        std::lock_guard<std::mutex> g(mu_);
        return reports_;
    }
    size_t Count(int status) {
        size_t n = 0;
        for (const Report& r : All()) n += r.status == status;
        return n;
    }

    std::chrono::milliseconds delay{0};
    bool stopInside = false;
    std::pair<int, int> insideResults{-1, -1};

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Report> reports_;
    bool ended_ = false;
};

// The log files this process wrote beside its executable.
std::vector<std::string> OwnLogFiles() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string pattern(exe, size_t(n));
    pattern.resize(pattern.rfind('/') + 1);
    pattern += "log/log*/Clipcut_*." + std::to_string(getpid());
    std::vector<std::string> files;
    glob_t found{};
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
        files.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    globfree(&found);
    return files;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class ClipcutMerge : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Clipcut_Init(), CLIPCUT_OK); }
    void TearDown() override {
        EXPECT_EQ(Clipcut_CleanUp(), CLIPCUT_OK);
        for (const std::string& file : OwnLogFiles()) unlink(file.c_str());
    }

    std::string Put(const std::string& name, const std::string& bytes) {
        zvtest::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    }
    // A QRF file of an H.264 clip's pictures, after a stream header when one is given.
    std::string QrfClip(const std::string& name, int pictures, const QrfStream& stream = {},
                        const std::string& streamHeader = "") {
        std::vector<QrfPiece> frames;
        if (!streamHeader.empty()) frames.push_back({qrf::kFrameStreamHeader, false, 999, streamHeader});
        for (QrfPiece& p : QrfPictures(H264Units("160x120", pictures))) frames.push_back(std::move(p));
        return Put(name, QrfFile({stream}, frames, true));
    }

    // The editor of Clipcut_Merge; NULL (and a failure) when it refused.
    static CIClipcut* Editor(const std::string& first, const std::string& second, const std::string& output) {
        const ClipcutMergeParam param{first.c_str(), second.c_str(), output.c_str()};
        CIClipcut* editor = nullptr;
        EXPECT_EQ(Clipcut_Merge(&param, &editor), CLIPCUT_OK);
        return editor;
    }

    // Clipcut_Merge, Clipcut_Start, the wait for the end, Clipcut_Stop and Clipcut_Release; the
    // reports go to *reports. Returns Clipcut_Start's result.
    int Merge(const std::string& first, const std::string& second, const std::string& output,
              Reports* reports = nullptr) {
        Reports own;
        if (!reports) reports = &own;
        CIClipcut* editor = Editor(first, second, output);
        if (!editor) return -1;
        const int started = Clipcut_Start(editor, &Reports::Callback, reports);
        if (started == CLIPCUT_OK) {
            EXPECT_TRUE(reports->WaitEnd()) << first << " + " << second;
        }
        EXPECT_EQ(Clipcut_Stop(editor), CLIPCUT_OK);
        EXPECT_EQ(Clipcut_Release(editor), CLIPCUT_OK);
        return started;
    }

    // A merge that runs to its end (started, its last report 100 with status 0): its reports.
    std::vector<Report> MergeWhole(const std::string& first, const std::string& second,
                                   const std::string& output) {
        Reports reports;
        EXPECT_EQ(Merge(first, second, output, &reports), CLIPCUT_OK);
        const std::vector<Report> all = reports.All();
        EXPECT_TRUE(!all.empty() && all.back() == (Report{100, 0})) << first << " + " << second;
        return all;
    }

    zvtest::TempDir dir;
};

size_t CountOf(const std::vector<Report>& reports, int status) {
    return size_t(
        std::count_if(reports.begin(), reports.end(), [&](const Report& r) { return r.status == status; }));
}

void ExpectRisingTo100(const std::vector<Report>& reports) {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (Report{100, 0}));
    bool saw50 = false;
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].status, 0) << i;
        if (i) {
            EXPECT_GT(reports[i].progress, reports[i - 1].progress) << i;
        }
        saw50 |= reports[i].progress == 50;
    }
    EXPECT_TRUE(saw50);  // the first input ends at half way
}

TEST_F(ClipcutMerge, HundredAndFiftyPicturesRunOnOneClockOfWholeSeconds) {
    const std::string first = Clip({"160x120", 100});
    const std::string second = Clip({"160x120", 50});
    const std::vector<std::string> packets = [&] {
        std::vector<std::string> all = avitest::PacketMd5s(first);
        for (const std::string& md5 : avitest::PacketMd5s(second)) all.push_back(md5);
        return all;
    }();
    const std::vector<bool> keys = [&] {
        std::vector<bool> all = avitest::KeyFlags(first);
        for (bool k : avitest::KeyFlags(second)) all.push_back(k);
        return all;
    }();

    Reports toAvi;
    ASSERT_EQ(Merge(first, second, dir.File("out.avi"), &toAvi), CLIPCUT_OK);
    ExpectRisingTo100(toAvi.All());
    const auto probe = avitest::ProbeVideo(dir.File("out.avi"), true);  // decodes every picture
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("width"), "160");
    EXPECT_EQ(probe.at("nb_read_frames"), "150");
    EXPECT_EQ(avitest::PacketMd5s(dir.File("out.avi")), packets);
    EXPECT_EQ(avitest::KeyFlags(dir.File("out.avi")), keys);

    Reports toQrf;
    ASSERT_EQ(Merge(first, second, dir.File("out.qrf"), &toQrf), CLIPCUT_OK);
    ExpectRisingTo100(toQrf.All());
    const rectest::QrfSummary s = rectest::ParseQrf(dir.File("out.qrf"), dir.File("video.h264"));
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.codec, 17u);
    EXPECT_EQ(s.frameRate, 25);
    ASSERT_EQ(s.frames.size(), 151u);  // and the index
    for (size_t i = 0; i < 150; ++i) {
        EXPECT_EQ(s.frames[i].type, 1);
        EXPECT_EQ(s.frames[i].time, i / 25) << i;  // 0 to 5, each on 25 pictures
        EXPECT_EQ(s.frames[i].key, keys[i]) << i;
    }
    EXPECT_TRUE(s.hasIndex);
    // ffmpeg decodes the pictures as they lie in the output, and they are the inputs' packets.
    EXPECT_EQ(avitest::PictureMd5s(dir.File("video.h264")).size(), 150u);
    EXPECT_EQ(avitest::PacketMd5s(dir.File("video.h264")), packets);
}

// A QRF output's clock runs with its pictures alone, at the rate they last by: sound read between
// them, however it is chunked, and the stream headers take the clock as it stands, and a rate that is
// not a whole number is not cut to its whole part.
TEST_F(ClipcutMerge, AQrfOutputsClockRunsWithItsPicturesAtTheirExactRate) {
    QrfStream ntsc, whole;
    ntsc.rate = 29;
    ntsc.fraction = 97;
    whole.rate = 30;
    const std::string ntscQrf = QrfClip("ntsc.qrf", 90, ntsc, "HEADER"), wholeQrf = QrfClip("whole.qrf", 90, whole);
    // Ten pictures, one in two seconds.
    const std::string slowAvi = dir.File("slow.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=1/2", "-t", "20", "-c:v", "libx264", "-preset",
                        "ultrafast", "-bf", "0", slowAvi});
    // Ten pictures, one in two seconds, of a QRF whose rate byte says nothing: its time stamps tell.
    QrfStream noRate;
    noRate.rate = 0;
    std::vector<QrfPiece> slowPictures = QrfPictures(H264Units("160x120", 10));
    for (size_t i = 0; i < slowPictures.size(); ++i) slowPictures[i].time = uint32_t(2 * i);
    const std::string slowQrf = Put("slow.qrf", QrfFile({noRate}, slowPictures, true));
    // 1200 pictures at 300 a second, more than a rate byte holds.
    const std::string fastAvi = dir.File("fast.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=300", "-frames:v", "1200", "-c:v", "libx264",
                        "-preset", "ultrafast", "-bf", "0", fastAvi});
    const std::string pcm = Clip({"160x120", 100, 25, false, true}), aac = Clip({"160x120", 100, 25, false, true, "aac"});
    // Each input's pictures last one frame at that input's own rate; the output's rate byte is the
    // first input's whole rate, or 0 where the byte cannot hold it.
    const struct {
        const char* name;
        std::string first, second;
        size_t firstPictures;
        double firstRate, secondRate;
        int rateByte;
    } cases[] = {
        {"AVI with PCM sound", pcm, pcm, 100, 25, 25, 25},
        {"AVI with AAC sound", aac, aac, 100, 25, 25, 25},
        {"QRF of 29.97 with a stream header", ntscQrf, ntscQrf, 90, 30000.0 / 1001, 30000.0 / 1001, 29},
        {"QRF of 30, then QRF of 29.97", wholeQrf, ntscQrf, 90, 30, 30000.0 / 1001, 30},
        {"QRF of 29.97, then QRF of 30", ntscQrf, wholeQrf, 90, 30000.0 / 1001, 30, 29},
        {"AVI of 25, then AVI of one picture in two seconds", pcm, slowAvi, 100, 25, 0.5, 25},
        {"QRF of one picture in two seconds, rate byte 0, then QRF of 30", slowQrf, wholeQrf, 10, 0.5, 30, 0},
        {"AVI of 300, then QRF of 30", fastAvi, wholeQrf, 1200, 300, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.File("clock.qrf");
        ASSERT_EQ(Merge(c.first, c.second, output), CLIPCUT_OK);
        const rectest::QrfSummary s = rectest::ParseQrf(output);
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.frameRate, c.rateByte);
        std::vector<uint32_t> times;
        for (const rectest::QrfFrame& f : s.frames)
            if (f.type == qrf::kFrameVideo) times.push_back(f.time);
        ASSERT_GT(times.size(), c.firstPictures);
        // Each picture's frame in its input (an AVI's empty chunks, as ffmpeg writes them at the
        // start of AAC sound, count as frames), and the frames of the whole input.
        auto frames = [](const std::string& path, size_t pictures) {
            std::vector<int64_t> slots;
            if (path.ends_with(".qrf")) {
                for (size_t i = 0; i < pictures; ++i) slots.push_back(int64_t(i));
                return std::make_pair(slots, int64_t(pictures));
            }
            const zvtest::ProcessResult r = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                                "-show_entries", "packet=dts", "-of", "csv=p=0", path});
            std::istringstream in(r.out);
            for (std::string line; std::getline(in, line);) slots.push_back(int64_t(std::stoll(line)));
            return std::make_pair(slots, int64_t(std::stoll(avitest::ProbeVideo(path).at("nb_frames"))));
        };
        const auto [firstSlots, firstFrames] = frames(c.first, c.firstPictures);
        const auto [secondSlots, secondFrames] = frames(c.second, times.size() - c.firstPictures);
        ASSERT_EQ(firstSlots.size() + secondSlots.size(), times.size());
        std::vector<uint32_t> expected;
        const double firstSpan = double(firstFrames) / c.firstRate;
        for (int64_t slot : firstSlots) expected.push_back(uint32_t(double(slot) / c.firstRate + 1e-9));
        for (int64_t slot : secondSlots) expected.push_back(uint32_t(firstSpan + double(slot) / c.secondRate + 1e-9));
        EXPECT_EQ(times, expected);
    }
}

TEST_F(ClipcutMerge, QrfInputsKeepTheFirstStreamHeaderAndTheLastKnownRate) {
    // Descriptors with rate 0: the clock stays at 25 a second.
    QrfStream noRate;
    noRate.rate = 0;
    const std::string first = QrfClip("first.qrf", 50, noRate, "FIRST-HEADER");
    const std::string second = QrfClip("second.qrf", 50, noRate, "SECOND-HEADER");
    Reports reports;
    ASSERT_EQ(Merge(first, second, dir.File("out.qrf"), &reports), CLIPCUT_OK);
    ExpectRisingTo100(reports.All());

    const rectest::QrfSummary s = rectest::ParseQrf(dir.File("out.qrf"));
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_EQ(s.frames.size(), 1u + 100u + 1u);
    EXPECT_EQ(s.frames[0].type, qrf::kFrameStreamHeader);
    const std::string out = zvtest::ReadFile(dir.File("out.qrf"));
    EXPECT_EQ(out.substr(s.frames[0].offset + 12, 12), "FIRST-HEADER");
    EXPECT_EQ(out.find("SECOND-HEADER"), std::string::npos);
    // The pictures run the clock; the header takes it as it stands.
    std::vector<uint32_t> times;
    for (size_t i = 0; i < 101; ++i) times.push_back(s.frames[i].time);
    std::vector<uint32_t> expected{0};
    for (uint32_t count = 0; count < 100; ++count) expected.push_back(count / 25);
    EXPECT_EQ(times, expected);
}

TEST_F(ClipcutMerge, StartRefusesBeforeAnyThreadRuns) {
    const std::string h264 = Clip({"160x120", 30});
    const std::string xvid = Clip({"160x120", 30, 25, true});
    QrfStream hik;
    hik.codec = 4865;
    const std::string qrf17 = QrfClip("a.qrf", 30);
    const std::string qrf4865 = QrfClip("hik.qrf", 30, hik);
    std::string illegal = zvtest::ReadFile(qrf17);
    illegal[6] = 2;  // version 2
    const std::string plainFile = Put("plain", "x");
    const struct {
        const char* name;
        std::string first, second, output;
        int result;
    } cases[] = {
        {"H.264 and XVID", h264, xvid, dir.File("out.avi"), CLIPCUT_E_CODEC},
        {"QRF of H.264 and of the first maker", qrf17, qrf4865, dir.File("out.qrf"), CLIPCUT_E_CODEC},
        {"first input missing", dir.File("missing.avi"), h264, dir.File("out.avi"), CLIPCUT_E_INPUT},
        {"second input of no kind", h264, Put("clip.mp4", "x"), dir.File("out.avi"), CLIPCUT_E_INPUT},
        {"kind by the last extension only", h264, Put("clip.avi.bak", "x"), dir.File("out.avi"),
         CLIPCUT_E_INPUT},
        {"illegal QRF header", qrf17, Put("v2.qrf", illegal), dir.File("out.qrf"), CLIPCUT_E_FAIL},
        {"output of no kind", h264, h264, dir.File("out.mp4"), CLIPCUT_E_OUTPUT},
        {"output not creatable", h264, h264, plainFile + "/out.avi", CLIPCUT_E_OUTPUT},
        {"output that is a folder", h264, h264, dir.File("folder.avi"), CLIPCUT_E_OUTPUT},
    };
    ASSERT_EQ(mkdir(dir.File("folder.avi").c_str(), 0755), 0);
    const int threads = zvtest::ThreadCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        EXPECT_EQ(Merge(c.first, c.second, c.output, &reports), c.result);
        EXPECT_TRUE(reports.All().empty());
        EXPECT_FALSE(Exists(dir.File("out.avi")) || Exists(dir.File("out.qrf")));
        EXPECT_EQ(zvtest::ThreadCount(), threads);
    }

    // The merge request itself: missing or overlong paths, no place for the editor.
    const std::string longPath = dir.File(std::string(CLIPCUT_MAX_PATH, 'n') + ".avi");
    const ClipcutMergeParam params[] = {
        {nullptr, h264.c_str(), "o.avi"},
        {h264.c_str(), nullptr, "o.avi"},
        {h264.c_str(), h264.c_str(), nullptr},
        {h264.c_str(), h264.c_str(), longPath.c_str()},
    };
    for (const ClipcutMergeParam& p : params) {
        CIClipcut* editor = nullptr;
        EXPECT_EQ(Clipcut_Merge(&p, &editor), CLIPCUT_E_FAIL);
        EXPECT_EQ(editor, nullptr);
    }
    CIClipcut* editor = nullptr;
    EXPECT_EQ(Clipcut_Merge(nullptr, &editor), CLIPCUT_E_FAIL);
    EXPECT_EQ(Clipcut_Merge(&params[0], nullptr), CLIPCUT_E_FAIL);
    EXPECT_EQ(Clipcut_Start(nullptr, &Reports::Callback, nullptr), CLIPCUT_E_FAIL);
    EXPECT_EQ(Clipcut_Stop(nullptr), CLIPCUT_E_FAIL);
    EXPECT_EQ(Clipcut_Release(nullptr), CLIPCUT_E_FAIL);

    // An editor merges once.
    editor = Editor(h264, h264, dir.File("twice.avi"));
    ASSERT_NE(editor, nullptr);
    Reports reports;
    ASSERT_EQ(Clipcut_Start(editor, &Reports::Callback, &reports), CLIPCUT_OK);
    EXPECT_EQ(Clipcut_Start(editor, &Reports::Callback, &reports), CLIPCUT_E_FAIL);
    EXPECT_TRUE(reports.WaitEnd());
    EXPECT_EQ(Clipcut_Start(editor, &Reports::Callback, &reports), CLIPCUT_E_FAIL);
    EXPECT_EQ(Clipcut_Stop(editor), CLIPCUT_OK);
    EXPECT_EQ(Clipcut_Release(editor), CLIPCUT_OK);
    EXPECT_EQ(reports.All().back(), (Report{100, 0}));
}

// An output that is one of the inputs (by its name, another path or a link) is refused before
// anything is written, and the inputs stay as they were.
TEST_F(ClipcutMerge, AnOutputThatIsAnInputIsRefusedAndTheInputsStay) {
    const std::string qrf = QrfClip("a.qrf", 30);
    const std::string avi = Put("b.avi", zvtest::ReadFile(Clip({"160x120", 30})));
    ASSERT_EQ(symlink(qrf.c_str(), dir.File("link.qrf").c_str()), 0);
    ASSERT_EQ(link(avi.c_str(), dir.File("hard.avi").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    const std::string qrfMd5 = rectest::Md5(qrf), aviMd5 = rectest::Md5(avi);
    const struct {
        const char* name;
        std::string first, second, output;
    } cases[] = {
        {"the first input", qrf, qrf, qrf},
        {"the second input by another path", qrf, qrf, dir.File("sub/../a.qrf")},
        {"a symbolic link to an input", qrf, qrf, dir.File("link.qrf")},
        {"the second AVI input", avi, avi, avi},
        {"a hard link to an input", avi, avi, dir.File("hard.avi")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        EXPECT_EQ(Merge(c.first, c.second, c.output, &reports), CLIPCUT_E_OUTPUT);
        EXPECT_TRUE(reports.All().empty());
        EXPECT_EQ(rectest::Md5(qrf), qrfMd5);
        EXPECT_EQ(rectest::Md5(avi), aviMd5);
        EXPECT_TRUE(Exists(qrf) && Exists(avi));
    }
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.qrf", "b.avi", "link.qrf", "hard.avi", "sub"}));
}

// An AVI input whose sound chunk is too large to be read whole, where its index still gives the
// chunk's old small size, is a read error of the merge: the input is refused at the start, or the
// error is reported and the merge does not come to 100; an earlier file at the output stays.
TEST_F(ClipcutMerge, AnInputWithASoundChunkTooLargeToReadIsAnErrorAndTheEarlierOutputStays) {
    const std::string good = dir.File("good.avi");
    avitest::MakeAacClip(good);
    // "lie": the chunk holds what its header claims, the index keeps its old size (refused at the
    // open); "backed": the header claims more than the index, and the bytes read past the chunk
    // are there, so the file fails under the read. The bad file first or second.
    for (const char* mode : {"lie", "backed"})
    for (bool badFirst : {true, false}) {
        SCOPED_TRACE(std::string(mode) + (badFirst ? " first" : " second"));
        const std::string bad = dir.File(std::string(mode) + ".avi");
        std::filesystem::copy_file(good, bad, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(avitest::GrowSoundChunk(bad, mode, 100LL << 20));
        const std::string output = Put("out.avi", "an earlier file");
        Reports reports;
        const int started = badFirst ? Merge(bad, good, output, &reports) : Merge(good, bad, output, &reports);
        if (started != CLIPCUT_OK) {
            EXPECT_EQ(started, CLIPCUT_E_INPUT);
            EXPECT_TRUE(reports.All().empty());
        } else {
            EXPECT_EQ(reports.Count(CLIPCUT_READ_FAILED), 1u) << reports.All().size() << " reports";
        }
        EXPECT_TRUE(zvtest::ReadFile(output) == "an earlier file") << "the output was replaced";
    }
}

TEST_F(ClipcutMerge, SizeAndRateChangesAreReportedOnceAndTheMergeGoesOn) {
    const std::string first = QrfClip("first.qrf", 40);
    const struct {
        const char* name;
        QrfStream second;
        size_t sizeReports, rateReports;
    } cases[] = {
        {"same", {1, 17, 160, 120, 25, 0}, 0, 0},
        {"other size", {1, 17, 320, 240, 25, 0}, 1, 0},
        {"other height", {1, 17, 160, 240, 25, 0}, 1, 0},
        {"other rate", {1, 17, 160, 120, 30, 0}, 0, 1},
        {"other size and rate", {1, 17, 320, 240, 30, 0}, 0, 1},  // one report, of the rate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string second = QrfClip("second.qrf", 40, c.second);
        Reports reports;
        ASSERT_EQ(Merge(first, second, dir.File("out.qrf"), &reports), CLIPCUT_OK);
        EXPECT_EQ(reports.Count(CLIPCUT_SIZE_CHANGED), c.sizeReports);
        EXPECT_EQ(reports.Count(CLIPCUT_RATE_CHANGED), c.rateReports);
        EXPECT_EQ(reports.All().back(), (Report{100, 0}));
        for (const Report& r : reports.All()) {
            EXPECT_TRUE(r.status == 0 || r.status == CLIPCUT_SIZE_CHANGED || r.status == CLIPCUT_RATE_CHANGED)
                << r;
        }
        const rectest::QrfSummary s = rectest::ParseQrf(dir.File("out.qrf"));
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.frames.size(), 81u);
        // The second input's pictures go on at its own rate.
        EXPECT_EQ(s.frames[79].time, (40 + 39) / c.second.rate);
    }
}

// The failed merge's output goes at Stop; it was written under a name of its own, so a file that
// had the output's name stays as it was. Inputs of only empty picture frames (dropped frames, four
// seconds of them by their stamps) hold no picture: they fail as inputs of too few pictures do.
TEST_F(ClipcutMerge, UnderTwoSecondsOfPicturesFailsOnItsTimeStampsAndStopDeletesTheOutput) {
    std::vector<QrfPiece> dropped;
    for (uint32_t i = 0; i < 100; ++i) dropped.push_back({qrf::kFrameVideo, false, 1000 + i / 25, ""});
    const struct {
        const char* name;
        std::string input;
        const char* output;
    } cases[] = {
        {"under two seconds of pictures", Clip({"160x120", 20}), "out.avi"},
        {"only empty frames into an AVI", Put("dropped.qrf", QrfFile({QrfStream{}}, dropped, false)), "out.avi"},
        {"only empty frames into a QRF", dir.File("dropped.qrf"), "out.qrf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.File(c.output);
        const std::string earlier = "an earlier file of the output's name";
        zvtest::WriteFile(output, earlier);
        CIClipcut* editor = Editor(c.input, c.input, output);
        ASSERT_NE(editor, nullptr);
        Reports reports;
        ASSERT_EQ(Clipcut_Start(editor, &Reports::Callback, &reports), CLIPCUT_OK);
        ASSERT_TRUE(reports.WaitEnd());
        const std::vector<Report> all = reports.All();
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[all.size() - 2], (Report{99, CLIPCUT_BAD_TIMESTAMPS}));
        EXPECT_EQ(all.back(), (Report{99, CLIPCUT_ENDED_EARLY}));
        EXPECT_EQ(reports.Count(CLIPCUT_BAD_TIMESTAMPS), 1u);
        EXPECT_EQ(Clipcut_Stop(editor), CLIPCUT_OK);
        EXPECT_TRUE(zvtest::ReadFile(output) == earlier) << "the earlier file was replaced";
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            entries += e.path() != output && e.path() != cases[0].input && e.path() != cases[1].input;
        EXPECT_EQ(entries, 0u) << "a file under another name was left";
        EXPECT_EQ(Clipcut_Release(editor), CLIPCUT_OK);
        EXPECT_EQ(reports.All().size(), all.size());
        std::filesystem::remove(output);
    }
}

TEST_F(ClipcutMerge, AnInputThatCannotBeReadEndsTheMergeOrIsCutShort) {
    const std::string good = QrfClip("good.qrf", 50);
    const std::string bytes = zvtest::ReadFile(good);
    // A recording cut inside its first frame: the header is legal, but no frame can be found.
    const std::string noFrame = Put("cut-early.qrf", bytes.substr(0, 40 + 30));
    Reports failed;
    ASSERT_EQ(Merge(good, noFrame, dir.File("failed.qrf"), &failed), CLIPCUT_OK);
    EXPECT_EQ(failed.All().back(), (Report{50, CLIPCUT_ENDED_EARLY}));
    EXPECT_EQ(failed.Count(CLIPCUT_READ_FAILED), 1u);
    EXPECT_EQ(failed.All()[failed.All().size() - 2], (Report{50, CLIPCUT_READ_FAILED}));
    EXPECT_FALSE(Exists(dir.File("failed.qrf")));

    // A recording cut in the middle ends early, and the merge goes on with the second input; cut
    // as the second input, it is the merge's end. Either way the merge comes to its end (100), and
    // its output, which replaces an earlier file, holds what was read.
    size_t at = 0;
    for (int i = 0; i < 30; ++i) at = bytes.find("MfrQ", at + 1);
    const std::string half = Put("cut-late.qrf", bytes.substr(0, at + 20));
    for (const bool cutFirst : {true, false}) {
        SCOPED_TRACE(cutFirst ? "cut first" : "cut second");
        const std::string output = Put("cut.qrf", "an earlier file");
        Reports cut;
        ASSERT_EQ(Merge(cutFirst ? half : good, cutFirst ? good : half, output, &cut), CLIPCUT_OK);
        EXPECT_EQ(cut.All().back(), (Report{100, 0}));
        EXPECT_EQ(cut.Count(CLIPCUT_ENDED_EARLY), 0u);
        const rectest::QrfSummary s = rectest::ParseQrf(output);
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.frames.size(), 29u + 50u + 1u);
    }
}

// A merge stopped before its end leaves no output: an earlier file of the output's name (an
// ffmpeg AVI readable by its owner only) stays as it was, and no file is left under another name.
TEST_F(ClipcutMerge, StopEndsARunningMergeAndTheEarlierFileStays) {
    const std::string first = Clip({"160x120", 100});
    const std::string output = Put("out.avi", zvtest::ReadFile(Clip({"160x120", 30})));
    ASSERT_EQ(chmod(output.c_str(), 0600), 0);
    const std::string before = rectest::Md5(output);
    CIClipcut* editor = Editor(first, first, output);
    ASSERT_NE(editor, nullptr);
    Reports reports;
    reports.delay = std::chrono::milliseconds(20);
    reports.stopInside = true;  // the first report tries to end the merge from inside
    ASSERT_EQ(Clipcut_Start(editor, &Reports::Callback, &reports), CLIPCUT_OK);
    EXPECT_TRUE(reports.WaitCount(3));  // the stop comes either way: the reports are this scope's
    EXPECT_EQ(Clipcut_Stop(editor), CLIPCUT_OK);
    EXPECT_EQ(reports.insideResults, std::make_pair(int(CLIPCUT_E_FAIL), int(CLIPCUT_E_FAIL)));
    const size_t count = reports.All().size();
    if (count) EXPECT_LT(reports.All().back().progress, 100);
    for (const Report& r : reports.All()) EXPECT_EQ(r.status, 0) << r;  // a stop is no early end
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reports.All().size(), count);
    EXPECT_EQ(Clipcut_Release(editor), CLIPCUT_OK);
    EXPECT_EQ(rectest::Md5(output), before);
    struct stat st {};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path() != output;
    EXPECT_EQ(entries, 0u) << "a file under another name was left";
}

// A stop swept across the merge's end, from the host's thread and from another merge's report:
// either the stop came first, and an earlier file of the output's name stays as it was with no 100
// reported, or the output was completed and replaced it, and its end (100) was the last report; a
// stop from the host's thread returns only once that end has been reported.
TEST_F(ClipcutMerge, AStopAsTheMergeEndsKeepsTheEarlierFileOrReportsTheEnd) {
    const std::string first = Clip({"160x120", 60});
    // Ten large pictures (lossless, each a key frame): writing the last one takes a while.
    const std::string second = dir.File("large.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v", "10", "-c:v", "libx264",
                        "-preset", "ultrafast", "-qp", "0", "-g", "1", "-bf", "0", second});
    const std::string otherInput = Clip({"160x120", 300});
    const std::string output = dir.File("out.avi");
    using Clock = std::chrono::steady_clock;
    // The merge under test: its reports, and when it came near its end (the report of the second
    // input's ninth picture, 95) and to it.
    struct Run {
        Reports reports;
        std::atomic<bool> near{false};
        std::atomic<Clock::rep> nearAt{0}, endAt{0};
        static int Callback(CIClipcut* editor, int progress, int status, void* user) {
            auto* run = static_cast<Run*>(user);
            const Clock::rep now = Clock::now().time_since_epoch().count();
            if (progress >= 95 && !run->near.exchange(true)) run->nearAt = now;
            if (progress == 100) run->endAt = now;
            return Reports::Callback(editor, progress, status, &run->reports);
        }
    };
    // Once near the end, the stop waits `delay`, then comes; both waits are busy, to land within
    // microseconds.
    const auto stopAfter = [](Run& run, Clock::duration delay, CIClipcut* editor) {
        const auto limit = Clock::now() + std::chrono::seconds(20);
        while (!run.near && Clock::now() < limit) {
        }
        const auto at = Clock::now() + delay;
        while (Clock::now() < at) {
        }
        return Clipcut_Stop(editor);
    };
    // How long the end takes after the merge came near it, unstopped.
    Clock::duration span{};
    {
        Run run;
        CIClipcut* editor = Editor(first, second, output);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(Clipcut_Start(editor, &Run::Callback, &run), CLIPCUT_OK);
        ASSERT_TRUE(run.reports.WaitEnd());
        EXPECT_EQ(Clipcut_Stop(editor), CLIPCUT_OK);
        EXPECT_EQ(Clipcut_Release(editor), CLIPCUT_OK);
        ASSERT_EQ(run.reports.All().back(), (Report{100, 0}));
        span = Clock::duration(run.endAt - run.nearAt);
    }
    for (const bool fromReport : {false, true}) {
        const int runs = fromReport ? 60 : 100;
        int replaced = 0, kept = 0;
        for (int i = 0; i < runs; ++i) {
            SCOPED_TRACE(std::string(fromReport ? "from another merge's report" : "from the host") + ", run " +
                         std::to_string(i));
            const std::string earlier = "an earlier file of the output's name, run " + std::to_string(i);
            zvtest::WriteFile(output, earlier);
            // The early runs stop before the end, the late ones after it, some as it is made.
            const auto delay = span * 3 / 2 * i / runs;
            Run run;
            CIClipcut* editor = Editor(first, second, output);
            ASSERT_NE(editor, nullptr);
            std::vector<Report> seenAtStop;
            if (!fromReport) {
                ASSERT_EQ(Clipcut_Start(editor, &Run::Callback, &run), CLIPCUT_OK);
                EXPECT_EQ(stopAfter(run, delay, editor), CLIPCUT_OK);
                seenAtStop = run.reports.All();
            } else {
                struct Other {
                    Run* run;
                    CIClipcut* editor;
                    Clock::duration delay;
                    std::function<int(Run&, Clock::duration, CIClipcut*)> stop;
                    std::atomic<int> reports{0};
                    std::atomic<int> stopResult{-1};
                    std::atomic<bool> done{false};
                } other{&run, editor, delay, stopAfter};
                auto onOther = [](CIClipcut*, int, int, void* user) -> int {
                    auto* o = static_cast<Other*>(user);
                    if (o->reports++ != 0) return 0;
                    o->stopResult = o->stop(*o->run, o->delay, o->editor);
                    o->done = true;
                    return 0;
                };
                CIClipcut* otherEditor = Editor(otherInput, otherInput, dir.File("other.avi"));
                ASSERT_NE(otherEditor, nullptr);
                ASSERT_EQ(Clipcut_Start(otherEditor, onOther, &other), CLIPCUT_OK);
                ASSERT_EQ(Clipcut_Start(editor, &Run::Callback, &run), CLIPCUT_OK);
                zvtest::WaitOrEnd([&] { return other.done.load(); }, std::chrono::seconds(30), "the other merge's stop");
                EXPECT_EQ(other.stopResult.load(), CLIPCUT_OK);
                EXPECT_EQ(Clipcut_Stop(otherEditor), CLIPCUT_OK);
                EXPECT_EQ(Clipcut_Release(otherEditor), CLIPCUT_OK);
                // The host's own stop completes the output or deletes it.
                EXPECT_EQ(Clipcut_Stop(editor), CLIPCUT_OK);
                seenAtStop = run.reports.All();
            }
            EXPECT_EQ(Clipcut_Release(editor), CLIPCUT_OK);
            EXPECT_EQ(run.reports.All().size(), seenAtStop.size()) << "a report came after the stop returned";
            const bool ended = !seenAtStop.empty() && seenAtStop.back() == (Report{100, 0});
            if (zvtest::ReadFile(output) != earlier) {
                ++replaced;
                EXPECT_TRUE(ended) << "the earlier file was replaced, and no end was reported";
            } else {
                ++kept;
                for (const Report& r : seenAtStop) EXPECT_LT(r.progress, 100) << "the end was reported, and the earlier file stayed";
            }
        }
        RecordProperty(std::string(fromReport ? "report" : "host") + "_replaced", replaced);
        RecordProperty(std::string(fromReport ? "report" : "host") + "_kept", kept);
    }
}

// Two merges whose first reports stop (and in a row also release) each other: neither waits for
// the other merge, which is in its own report stopping the first. Both stop, no report comes once
// the stop has returned, and neither leaves an output; the host's Release or the clean-up waits
// for what is left of them.
TEST_F(ClipcutMerge, MergesStoppedFromEachOthersReportsBothStop) {
    const std::string input = Clip({"160x120", 100});
    struct Row {
        const char* name;
        bool release;
    };
    for (const Row row : {Row{"stop", false}, Row{"stop and release", true}}) {
        SCOPED_TRACE(row.name);
        struct Pair {
            CIClipcut* editor[2] = {nullptr, nullptr};
            bool release = false;
            std::atomic<int> entered{0};
            std::atomic<int> done{0};
            std::atomic<int> reports[2] = {0, 0};
            std::atomic<bool> stopReturned[2] = {false, false};
            std::atomic<int> reportsAfterStop[2] = {0, 0};
            std::atomic<int> stopResult[2] = {-1, -1};
            std::atomic<int> releaseResult[2] = {-1, -1};
        } pair;
        pair.release = row.release;
        struct Side {
            Pair* pair;
            int index;
        } sides[2] = {{&pair, 0}, {&pair, 1}};
        auto callback = [](CIClipcut*, int, int, void* user) -> int {
            auto* side = static_cast<Side*>(user);
            Pair& p = *side->pair;
            const int self = side->index, other = 1 - side->index;
            if (p.stopReturned[self]) ++p.reportsAfterStop[self];
            if (p.reports[self]++ != 0) return 0;
            // Both are inside their first reports before either stops the other.
            ++p.entered;
            zvtest::WaitAtMost([&] { return p.entered.load() == 2; }, std::chrono::seconds(10));
            p.stopResult[self] = Clipcut_Stop(p.editor[other]);
            p.stopReturned[other] = true;
            if (p.release) p.releaseResult[self] = Clipcut_Release(p.editor[other]);
            // Neither returns before both have stopped: each stop is asked while the other runs.
            ++p.done;
            zvtest::WaitAtMost([&] { return p.done.load() == 2; }, std::chrono::seconds(10));
            return 0;
        };
        const std::string outputs[2] = {dir.File(std::string("crossed0-") + (row.release ? "r" : "s") + ".avi"),
                                        dir.File(std::string("crossed1-") + (row.release ? "r" : "s") + ".avi")};
        for (int i = 0; i < 2; ++i) {
            pair.editor[i] = Editor(input, input, outputs[i]);
            ASSERT_NE(pair.editor[i], nullptr);
        }
        for (int i = 0; i < 2; ++i) ASSERT_EQ(Clipcut_Start(pair.editor[i], callback, &sides[i]), CLIPCUT_OK);
        zvtest::WaitOrEnd([&] { return pair.done.load() == 2; }, std::chrono::seconds(20), "stopping each other");
        if (row.release) {
            EXPECT_EQ(Clipcut_CleanUp(), CLIPCUT_OK);  // waits for both merges to be gone
            ASSERT_EQ(Clipcut_Init(), CLIPCUT_OK);
        } else {
            for (CIClipcut* editor : pair.editor) EXPECT_EQ(Clipcut_Release(editor), CLIPCUT_OK);
        }
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pair.stopResult[i].load(), CLIPCUT_OK);
            if (row.release) {
                EXPECT_EQ(pair.releaseResult[i].load(), CLIPCUT_OK);
            }
            EXPECT_EQ(pair.reportsAfterStop[i].load(), 0);
            EXPECT_FALSE(Exists(outputs[i]));
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file under another name was left";
    }
}

// An ended merge stopped at once by the host and by another merge's report: one of the two stops
// closes its output, the other returns once it is closed, and both answer that all went well.
TEST_F(ClipcutMerge, AnEndedMergeStoppedByTheHostAndAnotherReportAtOnceClosesItsOutputOnce) {
    const std::string shortInput = Clip({"160x120", 12});
    const std::string longInput = Clip({"160x120", 300});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        struct State {
            CIClipcut* ended = nullptr;
            std::atomic<bool> endReported{false};
            std::atomic<bool> endSeen{false};  // by the running merge's report, within its bound
            std::atomic<int> reports{0};
            std::atomic<int> ready{0};
            std::atomic<int> reportStop{-1};
            std::atomic<bool> reportDone{false};
        } s;
        const std::string endedOutput = dir.File("ended" + std::to_string(round) + ".avi");
        s.ended = Editor(shortInput, shortInput, endedOutput);
        CIClipcut* running = Editor(longInput, longInput, dir.File("running" + std::to_string(round) + ".avi"));
        ASSERT_TRUE(s.ended && running);
        // Its last report: twice 12 pictures are under the two seconds a merge needs, so it ends on
        // its time stamps (99, then an early end) rather than at 100.
        auto onEnded = [](CIClipcut*, int progress, int status, void* user) -> int {
            if ((progress == 100 && status == CLIPCUT_OK) || status == CLIPCUT_ENDED_EARLY)
                static_cast<State*>(user)->endReported = true;
            return 0;
        };
        // The running merge's first report waits for the other's end, then stops it together with
        // the host.
        auto onRunning = [](CIClipcut*, int, int, void* user) -> int {
            auto* st = static_cast<State*>(user);
            if (st->reports++ != 0) return 0;
            st->endSeen = zvtest::WaitAtMost([&] { return st->endReported.load(); }, std::chrono::seconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its thread leaves
            ++st->ready;
            zvtest::WaitAtMost([&] { return st->ready.load() == 2; }, std::chrono::seconds(10));
            st->reportStop = Clipcut_Stop(st->ended);
            st->reportDone = true;
            return 0;
        };
        ASSERT_EQ(Clipcut_Start(s.ended, onEnded, &s), CLIPCUT_OK);
        ASSERT_EQ(Clipcut_Start(running, onRunning, &s), CLIPCUT_OK);
        zvtest::WaitOrEnd([&] { return s.ready.load() == 1; }, std::chrono::seconds(30), "the running merge's report");
        ++s.ready;
        EXPECT_EQ(Clipcut_Stop(s.ended), CLIPCUT_OK);
        zvtest::WaitOrEnd([&] { return s.reportDone.load(); }, std::chrono::seconds(30), "the report's stop");
        EXPECT_TRUE(s.endSeen.load()) << "the first merge never reported its end";
        EXPECT_EQ(s.reportStop.load(), CLIPCUT_OK);
        EXPECT_EQ(Clipcut_Stop(running), CLIPCUT_OK);
        EXPECT_EQ(Clipcut_Release(s.ended), CLIPCUT_OK);
        EXPECT_EQ(Clipcut_Release(running), CLIPCUT_OK);
    }
}

// The second merge's first report, once the first merge is inside its own: stops and releases the
// first merge from there. S holds editor[2], reports[2], entered and released.
template <class S>
int ReleaseTheFirst(CIClipcut*, int, int, void* user) {
    auto* s = static_cast<S*>(user);
    if (s->reports[1]++ != 0) return 0;
    zvtest::WaitAtMost([&] { return s->entered.load(); }, std::chrono::seconds(10));
    EXPECT_EQ(Clipcut_Stop(s->editor[0]), CLIPCUT_OK);
    EXPECT_EQ(Clipcut_Release(s->editor[0]), CLIPCUT_OK);
    s->released = true;
    return 0;
}

// A report of a merge that another merge's report released cleans the library up: the clean-up
// waits for released merges, but not for the one whose report is calling it, which ends only once
// the report has returned.
TEST_F(ClipcutMerge, CleanUpFromTheReportOfAReleasedMergeDoesNotWaitForIt) {
    const std::string input = Clip({"160x120", 100});
    struct State {
        CIClipcut* editor[2] = {nullptr, nullptr};
        std::atomic<int> reports[2] = {0, 0};
        std::atomic<bool> entered{false};
        std::atomic<bool> released{false};
        std::atomic<int64_t> cleanUpMs{-1};
    } state;
    // The first merge's first report waits until the second's has released it, then cleans up.
    auto released = [](CIClipcut*, int, int, void* user) -> int {
        auto* s = static_cast<State*>(user);
        if (s->reports[0]++ != 0) return 0;
        s->entered = true;
        zvtest::WaitAtMost([&] { return s->released.load(); }, std::chrono::seconds(30));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Clipcut_CleanUp(), CLIPCUT_OK);
        s->cleanUpMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return 0;
    };
    state.editor[0] = Editor(input, input, dir.File("released.avi"));
    state.editor[1] = Editor(input, input, dir.File("releasing.avi"));
    ASSERT_TRUE(state.editor[0] && state.editor[1]);
    ASSERT_EQ(Clipcut_Start(state.editor[0], released, &state), CLIPCUT_OK);
    ASSERT_EQ(Clipcut_Start(state.editor[1], &ReleaseTheFirst<State>, &state), CLIPCUT_OK);
    zvtest::WaitOrEnd([&] { return state.cleanUpMs.load() >= 0; }, std::chrono::seconds(20), "the clean-up");
    EXPECT_LT(state.cleanUpMs.load(), 10000);  // the library's own bound for its wait is 30 s
    ASSERT_EQ(Clipcut_Init(), CLIPCUT_OK);
    EXPECT_EQ(Clipcut_Stop(state.editor[1]), CLIPCUT_OK);
    EXPECT_EQ(Clipcut_Release(state.editor[1]), CLIPCUT_OK);
    EXPECT_EQ(Clipcut_CleanUp(), CLIPCUT_OK);  // now waits for the released merge
    EXPECT_EQ(state.reports[0].load(), 1);
    EXPECT_FALSE(Exists(dir.File("released.avi")));
    ASSERT_EQ(Clipcut_Init(), CLIPCUT_OK);
}

// A merge released from another merge's report while its own report is still running (a host
// that holds it) outlasts the clean-up's wait of 30 s, which runs on the manual clock here: the
// clean-up says so, and the library stays open for that merge, whose log lines still land. Once
// the report returns and the merge has ended, a clean-up succeeds and no output is left.
TEST_F(ClipcutMerge, CleanUpThatOutwaitsAReleasedMergeSaysSoAndALaterOneSucceeds) {
    const std::string input = Clip({"160x120", 100});
    struct State {
        CIClipcut* editor[2] = {nullptr, nullptr};
        std::atomic<int> reports[2] = {0, 0};
        std::atomic<bool> entered{false};
        std::atomic<bool> released{false};
        std::atomic<bool> letGo{false};
        std::atomic<bool> heldReturned{false};
    } state;
    auto held = [](CIClipcut*, int, int, void* user) -> int {
        auto* s = static_cast<State*>(user);
        if (s->reports[0]++ != 0) return 0;
        s->entered = true;
        zvtest::WaitAtMost([&] { return s->letGo.load(); }, std::chrono::seconds(120));
        s->heldReturned = true;
        return 0;
    };
    state.editor[0] = Editor(input, input, dir.File("held.avi"));
    state.editor[1] = Editor(input, input, dir.File("releasing.avi"));
    ASSERT_TRUE(state.editor[0] && state.editor[1]);
    ASSERT_EQ(Clipcut_Start(state.editor[0], held, &state), CLIPCUT_OK);
    ASSERT_EQ(Clipcut_Start(state.editor[1], &ReleaseTheFirst<State>, &state), CLIPCUT_OK);
    zvtest::WaitOrEnd([&] { return state.released.load(); }, std::chrono::seconds(20), "the release");
    EXPECT_EQ(Clipcut_Stop(state.editor[1]), CLIPCUT_OK);
    EXPECT_EQ(Clipcut_Release(state.editor[1]), CLIPCUT_OK);

    // The wait of the clean-up ends after 30 s of the clock.
    EXPECT_EQ(mediatest::CallOnManualClock(Clipcut_CleanUp, "the clean-up"), CLIPCUT_E_RUNNING);
    EXPECT_FALSE(state.heldReturned.load());
    EXPECT_EQ(Clipcut_Init(), CLIPCUT_OK);  // still open: nothing to do

    state.letGo = true;
    EXPECT_EQ(Clipcut_CleanUp(), CLIPCUT_OK);  // waits for the merge to end
    EXPECT_TRUE(state.heldReturned.load());
    EXPECT_EQ(state.reports[0].load(), 1);
    EXPECT_FALSE(Exists(dir.File("held.avi")));
    std::string text;
    for (const std::string& file : OwnLogFiles()) text += zvtest::ReadFile(file);
    EXPECT_NE(text.find("clean up: a released merge has not ended"), std::string::npos) << text;
    ASSERT_EQ(Clipcut_Init(), CLIPCUT_OK);  // for TearDown
}

// A recording as the client SDK writes it names no picture size (0 x 0 in its stream record, after
// the camera's stream header): merged into an AVI, the output takes the size its pictures' SPS
// gives (cropped as the decoder crops it) and holds all its pictures; into a QRF as before.
TEST_F(ClipcutMerge, ClientSdkRecordingsWithoutAPictureSizeMergeIntoAnAviOfTheirStreamsSize) {
    for (const auto& [size, width, height] : {std::tuple<const char*, const char*, const char*>{"160x120", "160", "120"},
                                              {"352x288", "352", "288"}}) {
        SCOPED_TRACE(size);
        std::vector<rectest::SynthFrame> frames{{qrf::kFrameStreamHeader, false, 0, "the camera's stream header"}};
        for (const QrfPiece& p : QrfPictures(H264Units(size, 50), 25, 0))
            frames.push_back({p.type, p.key, p.time, p.payload});
        const std::string recording = Put(std::string("sdk-") + size + ".qrf", rectest::BuildQrf(frames, true));

        const std::string avi = dir.File(std::string("out-") + size + ".avi");
        MergeWhole(recording, recording, avi);
        const auto probe = avitest::ProbeVideo(avi, true);
        EXPECT_EQ(probe.count("width") ? probe.at("width") : "", width);
        EXPECT_EQ(probe.count("height") ? probe.at("height") : "", height);
        EXPECT_EQ(probe.count("nb_read_frames") ? probe.at("nb_read_frames") : "", "100");
        avitest::StoredVideoHeader stored;
        ASSERT_TRUE(avitest::ReadVideoHeader(avi, &stored));
        EXPECT_EQ(std::to_string(stored.width), width);
        EXPECT_EQ(std::to_string(stored.height), height);

        const std::string qrf = dir.File(std::string("out-") + size + ".qrf");
        MergeWhole(recording, recording, qrf);
        const rectest::QrfSummary s = rectest::ParseQrf(qrf);
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.frames.size(), 1u + 100u + 1u);  // the first stream header, the pictures, the index
    }
}

// A merge that fails at its first picture (a camera maker's own stream kind, which an AVI output
// cannot name) reports its error and its early end at progress 0, not below.
TEST_F(ClipcutMerge, AMergeThatFailsAtItsFirstPictureReportsProgressZero) {
    QrfStream maker;
    maker.codec = STREAM_HIK_FIRST;
    const std::string recording = QrfClip("maker.qrf", 50, maker);
    const std::string output = Put("out.avi", "an earlier file");
    Reports reports;
    ASSERT_EQ(Merge(recording, recording, output, &reports), CLIPCUT_OK);
    EXPECT_EQ(reports.All(), (std::vector<Report>{{0, CLIPCUT_WRITE_NO_FOURCC}, {0, CLIPCUT_ENDED_EARLY}}));
    EXPECT_EQ(zvtest::ReadFile(output), "an earlier file");
}

// A merge that reaches its end replaces an earlier file and keeps its mode; names as long as the
// folder takes are written (the temporary name fits it too), given relative to the working folder.
TEST_F(ClipcutMerge, AnOutputKeepsTheEarlierModeAndMayHaveTheLongestName) {
    const std::string clip = Clip({"160x120", 60});
    const std::string output = Put("out.avi", "an earlier file");
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    ASSERT_EQ(Merge(clip, clip, output), CLIPCUT_OK);
    struct stat st {};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(avitest::ProbeVideo(output, true).at("nb_read_frames"), "120");

    struct InFolder {
        explicit InFolder(const std::string& path) {
            if (getcwd(previous, sizeof previous)) EXPECT_EQ(chdir(path.c_str()), 0);
        }
        ~InFolder() { EXPECT_EQ(chdir(previous), 0); }
        char previous[PATH_MAX] = {};
    } inFolder(dir.path());
    for (size_t length : {size_t{233}, size_t{254}}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".avi";
        MergeWhole(clip, clip, name);
        EXPECT_TRUE(Exists(dir.File(name)));
    }
}

TEST_F(ClipcutMerge, AudioOfAviInputsGoesIntoTheOutput) {
    const std::string first = Clip({"160x120", 40, 25, false, true});
    const std::string second = Clip({"160x120", 30, 25, false, true});
    auto pcm = [](const std::string& path) {
        const zvtest::ProcessResult r = zvtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", path,
                                                            "-map", "0:a", "-c", "copy", "-f", "s16le", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    ASSERT_EQ(Merge(first, second, dir.File("out.avi")), CLIPCUT_OK);
    // The first clip's sound ends a little before its 40 pictures (1.6 s at 8000 Hz, 16 bits):
    // silence fills up to them, so the second clip's sound starts under its own pictures.
    const std::string firstSound = pcm(first);
    ASSERT_LE(firstSound.size(), 25600u);
    const std::string expected = firstSound + std::string(25600 - firstSound.size(), '\0') + pcm(second);
    EXPECT_TRUE(pcm(dir.File("out.avi")) == expected) << "the merged sound differs";
    EXPECT_EQ(avitest::ProbeVideo(dir.File("out.avi"), true).at("nb_read_frames"), "70");

    // Into a QRF output the audio goes as audio frames, and only pictures are key frames.
    ASSERT_EQ(Merge(first, second, dir.File("out.qrf")), CLIPCUT_OK);
    const rectest::QrfSummary s = rectest::ParseQrf(dir.File("out.qrf"));
    ASSERT_TRUE(s.ok) << s.error;
    size_t pictures = 0, audio = 0;
    for (const rectest::QrfFrame& f : s.frames) {
        pictures += f.type == 1;
        audio += f.type == 2;
    }
    EXPECT_EQ(pictures, 70u);
    EXPECT_GT(audio, 0u);

    // Audio of another format than the first input's is left out; the pictures all go in.
    const std::string other = dir.File("other-audio.avi");
    avitest::MakeMedia({"-f",        "lavfi",     "-i",        "testsrc=size=160x120:rate=25",
                     "-f",        "lavfi",     "-i",        "sine=frequency=440:sample_rate=16000",
                     "-frames:v", "30",        "-c:v",      "libx264",
                     "-preset",   "ultrafast", "-g",        "25",
                     "-c:a",      "pcm_s16le", "-shortest", other});
    ASSERT_EQ(Merge(first, other, dir.File("mixed.avi")), CLIPCUT_OK);
    EXPECT_EQ(pcm(dir.File("mixed.avi")), pcm(first));
    EXPECT_EQ(avitest::ProbeVideo(dir.File("mixed.avi"), true).at("nb_read_frames"), "70");
}

// The audio frames of a QRF file, one after the other, in a file of their own beside it.
std::string QrfSound(const std::string& qrf) {
    const rectest::QrfSummary s = rectest::ParseQrf(qrf);
    EXPECT_TRUE(s.ok) << s.error;
    const std::string bytes = zvtest::ReadFile(qrf);
    std::string audio;
    for (const rectest::QrfFrame& f : s.frames)
        if (f.type == 2) audio += bytes.substr(f.offset + 12, f.length);
    zvtest::WriteFile(qrf + ".sound", audio);
    return qrf + ".sound";
}

// Decoded to signed 16 bits: silence is zeros whatever the stored sample format. A QRF file's audio
// frames are read as raw 8000 Hz mono of the codec's sample format.
std::string DecodedPcm(const std::string& path, const std::string& codec = "pcm_s16le") {
    if (!path.ends_with(".qrf")) return zvtest::DecodeAudio16(path).samples;
    return zvtest::DecodeAudio16(QrfSound(path), codec.substr(4).c_str(), "8000", "1").samples;
}

// AVI files as ffmpeg writes AAC into them (raw frames, the configuration in the stream format),
// at two bit rates: the merged audio decodes whole, every packet, into the AVI output and into the
// QRF output's audio frames.
TEST_F(ClipcutMerge, AacOfAviInputsDecodesWholeAfterTheMerge) {
    const std::string first = Clip({"160x120", 40, 25, false, true, "aac"});
    const std::string second = dir.File("second.avi");
    avitest::MakeMedia({"-f",        "lavfi",     "-i",        "testsrc=size=160x120:rate=25",
                     "-f",        "lavfi",     "-i",        "sine=frequency=880:sample_rate=8000",
                     "-frames:v", "30",        "-c:v",      "libx264",
                     "-preset",   "ultrafast", "-g",        "25",
                     "-bf",       "0",         "-c:a",      "aac",
                     "-b:a",      "24k",       "-shortest", second});
    const zvtest::DecodedAudio a = zvtest::DecodeAudio16(first), b = zvtest::DecodeAudio16(second);
    ASSERT_EQ(a.errors + b.errors, "");
    ASSERT_GT(a.samples.size(), 10000u);

    MergeWhole(first, second, dir.File("out.avi"));
    const zvtest::DecodedAudio merged = zvtest::DecodeAudio16(dir.File("out.avi"));
    EXPECT_EQ(merged.errors, "");
    // The first input's sound ends with the frame under its last picture: its frames' time, the
    // empty chunks ffmpeg writes for the sound's start among them (40 pictures and 2 dropped,
    // 13.1 frames of 1024 samples at 8000 Hz, two bytes each).
    const size_t slots = std::stoul(avitest::ProbeVideo(first).at("nb_frames"));
    const size_t underPictures = (slots * 8000 + 25 * 1024 - 1) / (25 * 1024) * 1024 * 2;
    ASSERT_GT(a.samples.size(), underPictures);
    EXPECT_EQ(merged.samples.size(), underPictures + b.samples.size());
    EXPECT_EQ(avitest::ProbeVideo(dir.File("out.avi"), true).at("nb_read_frames"), "70");

    // The QRF output's audio frames decode whole, cut as the AVI output's are.
    ASSERT_EQ(Merge(first, second, dir.File("out.qrf")), CLIPCUT_OK);
    const zvtest::DecodedAudio fromQrf = zvtest::DecodeAudio16(QrfSound(dir.File("out.qrf")), "aac");
    EXPECT_EQ(fromQrf.errors, "");
    EXPECT_EQ(fromQrf.samples.size(), underPictures + b.samples.size());

    // Raw AAC whose configuration is gone (the stream format's extra bytes said to be none) can
    // be carried by no output: the merge fails with a code, and an earlier output stays.
    std::string file = zvtest::ReadFile(first);
    const size_t format = file.find("strf", file.find("auds"));
    ASSERT_NE(format, std::string::npos);
    ASSERT_EQ(file[format + 8], '\xFF');                // WAVE_FORMAT tag of AAC
    file[format + 8 + 16] = file[format + 8 + 17] = 0;  // cbSize
    const std::string noConfig = Put("no-config.avi", file);
    const std::string earlier = Put("earlier.avi", "an earlier file of the output's name");
    Reports failed;
    ASSERT_EQ(Merge(noConfig, second, earlier, &failed), CLIPCUT_OK);
    EXPECT_EQ(failed.Count(CLIPCUT_READ_FAILED), 1u);
    EXPECT_EQ(failed.All().back().status, CLIPCUT_ENDED_EARLY);
    EXPECT_EQ(zvtest::ReadFile(earlier), "an earlier file of the output's name");
}

TEST_F(ClipcutMerge, LogsIntoLogBesideTheHostsExecutable) {
    const std::string h264 = Clip({"160x120", 30});
    const std::string xvid = Clip({"160x120", 30, 25, true});
    EXPECT_EQ(Merge(h264, xvid, dir.File("out.avi")), CLIPCUT_E_CODEC);
    EXPECT_EQ(Clipcut_CleanUp(), CLIPCUT_OK);  // closes the file

    std::string text;
    for (const std::string& file : OwnLogFiles()) text += zvtest::ReadFile(file);
    EXPECT_NE(text.find("recaster sdk init.  [Clipcut.cpp:"), std::string::npos) << text;
    // The line's own place is the one its text names, not the log helper's.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"( Clipcut\.cpp:(\d+)\] recaster sdk init\.  \[Clipcut\.cpp:\1\]\n)")))
        << text;
    EXPECT_EQ(text.find("ClipcutLog.cpp:"), std::string::npos);
    EXPECT_EQ(text.find("CLogLibraryEx.cpp:"), std::string::npos);
    EXPECT_NE(
        text.find("merge info, FirstInputFile: " + h264 + ", SecondInputFile : " + xvid + ", OutPutFile: "),
        std::string::npos);
    // The full-width comma is written in the ANSI code page.
    EXPECT_NE(
        text.find(zvtest::Gbk(" Video merge fail ，different Codec Id. ") + h264 + ": 17 ," + xvid + ":16"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Editor start fail!  [Clipcut.cpp:"), std::string::npos);
    EXPECT_NE(text.find("video edit stop.  [Clipcut.cpp:"), std::string::npos);
    ASSERT_EQ(Clipcut_Init(), CLIPCUT_OK);  // for TearDown
}

}  // namespace

namespace {

// Sound stays with its pictures: when the first input has less sound than pictures (none, or a
// second of it under three seconds of pictures), silence fills the output's sound up to the end of
// the first input's pictures; when it has more, its sound ends with its last picture. Either way
// the second input's tone plays under its own pictures.
TEST_F(ClipcutMerge, SilenceFillsTheFirstInputsSoundUpToItsPictures) {
    const std::string silent = Clip({"160x120", 75, 25, false, false});
    auto clip = [&](const std::string& name, const char* tone, const char* pictures, const char* codec) {
        const std::string path = dir.File(name);
        // The pictures end by their source's duration, not a frame count, which would cut the
        // sound at the last picture too.
        const std::string seconds = std::to_string(std::stoi(pictures) / 25);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + seconds,
                                         "-f", "lavfi", "-i", tone, "-c:v", "libx264", "-preset", "ultrafast",
                                         "-g", "25", "-bf", "0", "-c:a", codec};
        if (std::string(tone).find("duration") == std::string::npos) args.push_back("-shortest");
        args.push_back(path);
        avitest::MakeMedia(args);
        return path;
    };
    auto pcm = [](const std::string& path, const char* codec = "pcm_s16le") {
        return DecodedPcm(path, codec);
    };
    const size_t second = 8000 * 2;
    const struct {
        const char* name;
        const char* tone;  // none: pictures without sound
        const char* pictures;
        const char* codec;
    } cases[] = {{"pictures without sound", nullptr, "75", "pcm_s16le"},
                 {"a second of sound under three of pictures", "sine=frequency=440:sample_rate=8000:duration=1", "75",
                  "pcm_s16le"},
                 {"a second of unsigned 8-bit sound under three of pictures",
                  "sine=frequency=440:sample_rate=8000:duration=1", "75", "pcm_u8"},
                 {"three seconds of sound under two of pictures", "sine=frequency=440:sample_rate=8000:duration=3",
                  "50", "pcm_s16le"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(n++);
        const std::string first = c.tone ? clip("first-" + tag + ".avi", c.tone, c.pictures, c.codec) : silent;
        const std::string next = clip("second-" + tag + ".avi", "sine=frequency=1000:sample_rate=8000", "50", c.codec);
        const std::string secondSound = pcm(next);
        ASSERT_FALSE(secondSound.empty());
        const std::string firstSound = c.tone ? pcm(first) : std::string();
        const size_t pictures = size_t(std::stoi(c.pictures)) / 25 * second;
        ASSERT_NE(firstSound.size(), pictures) << "the first input's sound is as long as its pictures";
        const size_t kept = std::min(firstSound.size(), pictures);
        for (const char* name : {"joined.avi", "joined.qrf"}) {
            SCOPED_TRACE(name);
            const std::string out = dir.File(name);
            MergeWhole(first, next, out);
            const std::string merged = pcm(out, c.codec);
            ASSERT_EQ(merged.size(), pictures + secondSound.size());
            EXPECT_TRUE(merged.substr(0, kept) == firstSound.substr(0, kept))
                << "the first input's sound changed";
            EXPECT_TRUE(merged.substr(kept, pictures - kept) == std::string(pictures - kept, '\0'))
                << "no silence under the first input's last pictures";
            EXPECT_TRUE(merged.substr(pictures) == secondSound) << "the second input's sound moved";
        }
    }

    // A QRF first input gives no sound (its audio frames are not read): silence under all its
    // pictures, in either output.
    const std::string qrfFirst = QrfClip("pictures.qrf", 75);
    const std::string pcmSecond = dir.File("second-0.avi");
    for (const char* name : {"after-qrf.avi", "after-qrf.qrf"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Merge(qrfFirst, pcmSecond, dir.File(name)), CLIPCUT_OK);
        EXPECT_TRUE(pcm(dir.File(name), "pcm_s16le") == std::string(3 * second, '\0') + pcm(pcmSecond))
            << "the second input's sound moved";
    }

    // AAC has no silence to fill with: the second input's sound is left out, with a status.
    const std::string aacFirst = dir.File("short-aac.avi"), aacSecond = dir.File("second-aac.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=16000:duration=1", "-frames:v", "75", "-c:v", "libx264",
                     "-preset", "ultrafast", "-g", "25", "-bf", "0", "-c:a", "aac", "-ac", "1", aacFirst});
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=1000:sample_rate=16000", "-frames:v", "50", "-c:v", "libx264", "-preset",
                     "ultrafast", "-g", "25", "-bf", "0", "-c:a", "aac", "-ac", "1", "-shortest", aacSecond});
    for (const char* name : {"aac.avi", "aac.qrf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CountOf(MergeWhole(aacFirst, aacSecond, dir.File(name)), CLIPCUT_AUDIO_LEFT_OUT), 1u);
        const std::string merged = std::string(name).ends_with(".qrf")
                                       ? zvtest::DecodeAudio16(QrfSound(dir.File(name)), "aac").samples
                                       : pcm(dir.File(name));
        EXPECT_TRUE(merged == pcm(aacFirst)) << "only the first input's sound";
    }
}

// Frames dropped in the first input (empty chunks, as ffmpeg writes them for a gap in the pictures'
// times) keep their time: the first input's four seconds of sound stay whole under its hundred
// frames of which fifty are dropped, the second input's sound follows at four seconds, and an AVI
// output keeps the dropped frames as such.
TEST_F(ClipcutMerge, DroppedFramesOfTheFirstInputKeepTheirTimeUnderItsSound) {
    const std::string first = dir.File("dropped.avi"), second = dir.File("tone.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=8000:duration=4", "-vf", "select='not(between(n,25,74))'",
                        "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0",
                        "-c:a", "pcm_s16le", first});
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=1000:sample_rate=8000", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                        "-bf", "0", "-c:a", "pcm_s16le", "-shortest", second});
    ASSERT_EQ(avitest::ProbeVideo(first, true).at("nb_read_frames"), "50");
    ASSERT_EQ(avitest::ProbeVideo(first).at("nb_frames"), "100") << "fifty frames dropped";
    auto pcm = [](const std::string& path) { return DecodedPcm(path); };
    const std::string firstSound = pcm(first), secondSound = pcm(second);
    ASSERT_EQ(firstSound.size(), 4u * 8000 * 2);
    ASSERT_FALSE(secondSound.empty());
    for (const char* name : {"joined.avi", "joined.qrf"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.File(name);
        MergeWhole(first, second, out);
        const std::string merged = pcm(out);
        ASSERT_EQ(merged.size(), firstSound.size() + secondSound.size());
        EXPECT_TRUE(merged.substr(0, firstSound.size()) == firstSound) << "the first input's sound was cut";
        EXPECT_TRUE(merged.substr(firstSound.size()) == secondSound) << "the second input's sound moved";
    }
    // The AVI output: 150 frames of six seconds, 50 of them dropped.
    const auto probe = avitest::ProbeVideo(dir.File("joined.avi"), true);
    EXPECT_EQ(probe.at("nb_frames"), "150");
    EXPECT_EQ(probe.at("nb_read_frames"), "100");
    // The QRF output: the second input's first picture at four seconds.
    const rectest::QrfSummary s = rectest::ParseQrf(dir.File("joined.qrf"));
    ASSERT_TRUE(s.ok) << s.error;
    std::vector<uint32_t> times;
    for (const rectest::QrfFrame& f : s.frames)
        if (f.type == qrf::kFrameVideo) times.push_back(f.time);
    ASSERT_EQ(times.size(), 100u);
    EXPECT_EQ(times[25], 3u) << "the first picture after the dropped ones";
    EXPECT_EQ(times[50], 4u);
}

// A second input whose sound runs minutes past its last picture (read in pieces, not at once)
// keeps all of it, in order, after the first input's; the first input's long sound ends with its
// pictures.
TEST_F(ClipcutMerge, SoundFarPastTheLastPictureGoesInWholeAndInOrder) {
    auto pcm = [](const std::string& path) {
        const zvtest::ProcessResult r = zvtest::RunProcess(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    const std::string shortClip = Clip({"160x120", 50, 25, false, true});
    const std::string longClip = dir.File("long-sound.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=1000:sample_rate=8000:duration=150", "-c:v", "libx264", "-preset",
                     "ultrafast", "-g", "25", "-c:a", "pcm_s16le", longClip});
    const std::string shortSound = pcm(shortClip), longSound = pcm(longClip);
    ASSERT_GT(longSound.size(), 2u << 20);
    const size_t twoSeconds = 2 * 8000 * 2;
    ASSERT_LE(shortSound.size(), twoSeconds);
    const std::string padded = shortSound + std::string(twoSeconds - shortSound.size(), '\0');

    ASSERT_EQ(Merge(shortClip, longClip, dir.File("long-last.avi")), CLIPCUT_OK);
    EXPECT_TRUE(pcm(dir.File("long-last.avi")) == padded + longSound) << "the second input's sound changed";
    ASSERT_EQ(Merge(longClip, shortClip, dir.File("long-first.avi")), CLIPCUT_OK);
    EXPECT_TRUE(pcm(dir.File("long-first.avi")) == longSound.substr(0, twoSeconds) + shortSound)
        << "the first input's sound does not end with its pictures";
    EXPECT_EQ(avitest::ProbeVideo(dir.File("long-first.avi"), true).at("nb_read_frames"), "100");
}

// AAC of the first input that runs on past its last picture is cut at it, in whole frames: the
// second input's sound starts under its own first picture, not as late as the first's sound ran.
TEST_F(ClipcutMerge, AacPastTheFirstInputsPicturesIsCutThere) {
    auto samples = [](const std::string& path) {
        const zvtest::ProcessResult r = zvtest::RunProcess(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-f", "s16le", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return long(r.out.size() / 2);
    };
    const std::string first = dir.File("long-aac.avi"), second = dir.File("next-aac.avi");
    // Two seconds of pictures under four of sound.
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=16000:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
                     "-g", "25", "-bf", "0", "-c:a", "aac", "-ac", "1", first});
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=1000:sample_rate=16000", "-frames:v", "50", "-c:v", "libx264", "-preset",
                     "ultrafast", "-g", "25", "-bf", "0", "-c:a", "aac", "-ac", "1", "-shortest", second});
    ASSERT_GT(samples(first), 3 * 16000);
    // The frames that begin under the first input's two seconds of pictures (and the empty chunks
    // ffmpeg writes for the sound's start), then the second's.
    const long slots = std::stol(avitest::ProbeVideo(first).at("nb_frames"));
    const long kept = (slots * 16000 + 25 * 1024 - 1) / (25 * 1024) * 1024;
    for (const char* name : {"joined-aac.avi", "joined-aac.qrf"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.File(name);
        EXPECT_EQ(CountOf(MergeWhole(first, second, out), CLIPCUT_AUDIO_LEFT_OUT), 0u);
        const long merged = std::string(name).ends_with(".qrf")
                                ? long(zvtest::DecodeAudio16(QrfSound(out), "aac").samples.size() / 2)
                                : samples(out);
        EXPECT_EQ(merged, kept + samples(second));
    }
}

// ADTS sound stored in chunks that do not follow its frames, most of it after the last picture and
// read in pieces: each piece still begins with a frame, so the merge reads all of it whichever
// input it is.
TEST_F(ClipcutMerge, AdtsInChunksCutAcrossItsFramesIsReadWhole) {
    const std::vector<std::string> pictures = avitest::AccessUnits(
        avitest::MakeH264Clip(dir.path(), "pictures", "160x120", 50, {"-g", "25", "-bf", "0"}));
    avitest::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=40", "-ac", "2", "-c:a",
                     "aac", "-b:a", "256k", "-f", "adts", dir.File("sound.aac")});
    const std::string adts = zvtest::ReadFile(dir.File("sound.aac"));
    ASSERT_GT(adts.size(), 1u << 20);
    // An ADTS frame with each picture, the rest after the last in chunks of 4000 bytes.
    std::vector<std::string> withPictures;
    size_t at = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const size_t n = size_t(uint8_t(adts[at + 3]) & 3) << 11 | size_t(uint8_t(adts[at + 4])) << 3 |
                         uint8_t(adts[at + 5]) >> 5;
        withPictures.push_back(adts.substr(at, n));
        at += n;
    }
    const std::string tail = dir.File("adts-tail.avi");
    avitest::WriteAviWithSoundAfter(tail, pictures, 0xFF, 2, 48000, 0, withPictures, adts.substr(at), 4000);
    const zvtest::DecodedAudio whole = zvtest::DecodeAudio16(dir.File("sound.aac"), "aac");
    ASSERT_EQ(whole.errors, "");

    // As the first input its sound is cut at its pictures; as the second all of it goes in.
    for (const char* name : {"twice.avi", "twice.qrf"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.File(name);
        const std::vector<Report> reports = MergeWhole(tail, tail, out);
        EXPECT_EQ(CountOf(reports, CLIPCUT_READ_FAILED), 0u);
        EXPECT_EQ(CountOf(reports, CLIPCUT_AUDIO_LEFT_OUT), 0u);
        const zvtest::DecodedAudio merged = std::string(name).ends_with(".qrf")
                                                ? zvtest::DecodeAudio16(QrfSound(out), "aac")
                                                : zvtest::DecodeAudio16(out);
        EXPECT_EQ(merged.errors, "");
        EXPECT_GT(merged.samples.size(), whole.samples.size()) << "the second input's sound is not all there";
    }
}

}  // namespace

namespace {

// A full disk (a file-size limit in a child): the merge reports its failed write with a status of
// its own, not one that means something else (time stamps that do not advance), and ends early.
TEST_F(ClipcutMerge, AFailedWriteHasAStatusOfItsOwn) {
    const std::string first = Clip({"640x480", 50, 25});
    const std::string output = dir.File("full.qrf");
    zvtest::WriteFile(output, "an earlier file");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        Reports reports;
        const ClipcutMergeParam param{first.c_str(), first.c_str(), output.c_str()};
        CIClipcut* editor = nullptr;
        if (Clipcut_Merge(&param, &editor) != CLIPCUT_OK ||
            Clipcut_Start(editor, &Reports::Callback, &reports) != CLIPCUT_OK || !reports.WaitEnd())
            _exit(10);
        Clipcut_Stop(editor);
        Clipcut_Release(editor);
        const bool told = reports.Count(CLIPCUT_WRITE_FAILED) == 1 && reports.Count(CLIPCUT_ENDED_EARLY) == 1;
        _exit(!told ? 11 : reports.Count(CLIPCUT_BAD_TIMESTAMPS) != 0 ? 12 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11: the failed write was not told; 12: it read as bad time stamps";
    EXPECT_TRUE(zvtest::ReadFile(output) == "an earlier file") << "the output was replaced";
    // No status of the callback means two things.
    const std::set<int> statuses{CLIPCUT_PROGRESS,       CLIPCUT_ENDED_EARLY,  CLIPCUT_SIZE_CHANGED,
                                 CLIPCUT_RATE_CHANGED,   CLIPCUT_BAD_TIMESTAMPS, CLIPCUT_CODEC_DIFFERS,
                                 CLIPCUT_AUDIO_LEFT_OUT, CLIPCUT_READ_ILLEGAL, CLIPCUT_READ_FAILED,
                                 CLIPCUT_WRITE_CREATE,   CLIPCUT_WRITE_FAILED, CLIPCUT_WRITE_NO_FOURCC};
    EXPECT_EQ(statuses.size(), 12u);
}

}  // namespace

namespace {

// avg_frame_rate and duration of each stream of a file, by codec_type.
std::map<std::string, std::pair<std::string, double>> StreamTimes(const std::string& path) {
    const zvtest::ProcessResult r =
        zvtest::RunProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,avg_frame_rate,duration",
                            "-of", "compact=p=0:nk=1", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::pair<std::string, double>> times;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string type, rate, duration;
        std::getline(fields, type, '|');
        std::getline(fields, rate, '|');
        std::getline(fields, duration);
        times[type] = {rate, std::atof(duration.c_str())};
    }
    return times;
}

// A rate that is not a whole number stays: an AVI output has the first input's exact rate (so its
// pictures last as long as its sound), a QRF output its rate and fraction bytes; a QRF's fraction
// byte is read as the players read it (29 and 97: 29.97 a second).
TEST_F(ClipcutMerge, AFrameRateThatIsNotAWholeNumberStays) {
    auto aviAt = [&](const std::string& name, const char* rate) {
        const std::string path = dir.File(name);
        avitest::MakeMedia({"-f", "lavfi", "-i", std::string("testsrc=size=160x120:rate=") + rate, "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=8000", "-t", "4", "-c:v", "libx264", "-preset",
                         "ultrafast", "-g", "25", "-bf", "0", "-c:a", "pcm_s16le", path});
        return path;
    };
    QrfStream ntsc, whole;
    ntsc.rate = 29;
    ntsc.fraction = 97;
    whole.rate = 30;
    const std::string ntscQrf = QrfClip("ntsc.qrf", 90, ntsc), wholeQrf = QrfClip("whole.qrf", 90, whole);
    const std::string ntscAvi = aviAt("ntsc.avi", "30000/1001"), halfAvi = aviAt("half.avi", "25/2"),
                      slowAvi = aviAt("slow.avi", "1/2");
    // 1500 pictures at 300 a second (more than a rate byte holds: it says nothing) of a recording
    // cut short in its last frame, whose stamp, before the pictures' own, is no part of the rate.
    QrfStream noRate;
    noRate.rate = 0;
    std::string cut = QrfFile({noRate}, QrfPictures(H264Units("160x120", 1500), 300), false);
    const qrf::QrfFrameHeader cutHeader{qrf::kFrameMarker, qrf::FrameWord(qrf::kFrameVideo, false, 4000), 1002};
    cut.append(reinterpret_cast<const char*>(&cutHeader), sizeof cutHeader);
    cut += std::string(100, 'x');
    const std::string cutQrf = Put("cut.qrf", cut);
    const struct {
        const char* name;
        std::string input;
        const char* output;
        const char* rate;  // the output's avg_frame_rate, or its descriptor's "rate.fraction"
    } cases[] = {
        {"AVI at 30000/1001 with sound", ntscAvi, "ntsc-out.avi", "30000/1001"},
        {"AVI at 12.5 with sound", halfAvi, "half-out.avi", "25/2"},
        {"AVI at one picture in two seconds with sound", slowAvi, "slow-out.avi", "1/2"},
        {"QRF of 29 and 97 into AVI", ntscQrf, "ntsc-qrf.avi", "2997/100"},
        {"QRF of 29 and 97 into QRF", ntscQrf, "ntsc-out.qrf", "29.97"},
        {"QRF of 30 and 0 into QRF", wholeQrf, "whole-out.qrf", "30.0"},
        {"QRF of 30 and 0 into AVI", wholeQrf, "whole-qrf.avi", "30/1"},
        {"QRF of 300 cut in its last frame into AVI", cutQrf, "cut-qrf.avi", "300/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.File(c.output);
        ASSERT_EQ(Merge(c.input, c.input, output), CLIPCUT_OK);
        if (output.ends_with(".qrf")) {
            const std::string bytes = zvtest::ReadFile(output);
            const size_t desc = sizeof(qrf::QrfFileHeader);
            ASSERT_GT(bytes.size(), desc + sizeof(qrf::QrfStreamDesc));
            EXPECT_EQ(std::to_string(uint8_t(bytes[desc + offsetof(qrf::QrfStreamDesc, frameRate)])) + "." +
                          std::to_string(uint8_t(bytes[desc + offsetof(qrf::QrfStreamDesc, frameRateFraction)])),
                      c.rate);
            continue;
        }
        const auto times = StreamTimes(output);
        ASSERT_TRUE(times.count("video"));
        EXPECT_EQ(times.at("video").first, c.rate);
        if (c.input.ends_with(".avi")) {
            // The sound's length from its samples (8000 a second, mono, 16 bits).
            const zvtest::ProcessResult pcm = zvtest::RunProcess(
                {"ffmpeg", "-nostdin", "-v", "error", "-i", output, "-map", "0:a", "-f", "s16le", "-"});
            ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
            const size_t slash = std::string(c.rate).find('/');
            const double frame = std::atof(c.rate + slash + 1) / std::atof(c.rate);
            EXPECT_NEAR(times.at("video").second, pcm.out.size() / 16000.0, frame);
            EXPECT_NEAR(times.at("video").second, 8.0, 2 * frame);
        }
    }
}

}  // namespace

namespace {

// The audio streams of a file, as ffprobe lists them.
size_t AudioStreams(const std::string& path) {
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return size_t(std::count(r.out.begin(), r.out.end(), '\n'));
}

// A QRF input's audio frames name no format, so no output carries them: a merge that leaves such
// sound out says so once (CLIPCUT_AUDIO_LEFT_OUT, before its 100), whichever input it is and
// whatever the output; a merge that leaves nothing out does not, nor when the second input has no
// sound at all.
TEST_F(ClipcutMerge, SoundLeftOutIsReportedOnlyWhenThereWasSound) {
    std::vector<QrfPiece> frames;
    for (QrfPiece& p : QrfPictures(H264Units("160x120", 50))) {
        const uint32_t time = p.time;
        frames.push_back(std::move(p));
        frames.push_back({qrf::kFrameAudio, false, time, std::string(320, '\x55')});
    }
    const std::string qrfSound = Put("sound.qrf", QrfFile({QrfStream{}}, frames, true));
    const std::string qrfSilent = QrfClip("silent.qrf", 50);
    const std::string pcm = Clip({"160x120", 50, 25, false, true});
    const std::string silent = Clip({"160x120", 50, 25, false, false});
    const std::string aacShort = dir.File("aac-short.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=16000:duration=1", "-frames:v", "75", "-c:v", "libx264",
                     "-preset", "ultrafast", "-g", "25", "-bf", "0", "-c:a", "aac", "-ac", "1", aacShort});
    const struct {
        const char* name;
        std::string first, second;
        const char* output;
        size_t leftOut;
    } cases[] = {
        {"QRF with sound first, into AVI", qrfSound, pcm, "a.avi", 1},
        {"QRF with sound second, into AVI", pcm, qrfSound, "b.avi", 1},
        {"QRF with sound, into QRF", qrfSound, qrfSilent, "c.qrf", 1},
        {"both QRF with sound", qrfSound, qrfSound, "d.qrf", 1},
        {"QRF without sound", qrfSilent, pcm, "e.avi", 0},
        {"short AAC, then no sound", aacShort, silent, "f.avi", 0},
        {"short AAC, then a QRF without sound", aacShort, qrfSilent, "g.qrf", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Report> reports = MergeWhole(c.first, c.second, dir.File(c.output));
        EXPECT_EQ(CountOf(reports, CLIPCUT_AUDIO_LEFT_OUT), c.leftOut);
    }
    // The AVI inputs' sound still goes in, and only that.
    EXPECT_EQ(AudioStreams(dir.File("a.avi")), 1u);
    EXPECT_EQ(AudioStreams(dir.File("e.avi")), 1u);
    const rectest::QrfSummary s = rectest::ParseQrf(dir.File("c.qrf"));
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(std::count_if(s.frames.begin(), s.frames.end(), [](const rectest::QrfFrame& f) { return f.type == 2; }),
              0);
}

}  // namespace
