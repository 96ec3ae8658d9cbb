// Conversions through ZVFV_Start: the result table, the end report, AVI to QRF with the start
// time of the extra text, the camera makers' writers checked with ffprobe, and stopping.
#include "AviTestMedia.h"
#include "QrfFormat.h"
#include "RecasterTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace rctest;

namespace {

class RecasterConvert : public RecasterFixture {
protected:
    // The clip as an AVI file made by ffmpeg.
    std::string ClipAvi() {
        const std::string path = work.File("clip.avi");
        avitest::Ffmpeg({"-r", "25", "-i", rectest::H264Clip(), "-c", "copy", path});
        return path;
    }
};

// Exactly one end report, and it is the last.
void ExpectOneEnd(const std::vector<Progress>& reports, Progress end) {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().percent, end.percent);
    EXPECT_EQ(reports.back().error, end.error);
    int ends = 0;
    for (const Progress& p : reports) ends += p.percent == 100 || p.error != 0;
    EXPECT_EQ(ends, 1);
}

TEST_F(RecasterConvert, ResultTable) {
    using namespace qrf;
    const std::string clipQrf = Put("clip.qrf", ClipQrf(17));
    std::string damaged = zvtest::ReadFile(clipQrf);
    size_t marker = 0;
    for (int i = 0; i < 25; ++i) marker = damaged.find("MfrQ", marker + 1);
    damaged.replace(marker, 4, "XXXX");  // the 25th frame's header
    // The clip's first picture grown past 6 MiB by a filler unit.
    const std::string sixMiB = rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()))[0].bytes +
                               std::string("\0\0\0\1\x0c", 5) + std::string(6 << 20, '\xff') + "\x80";
    const std::string xvid = work.File("xvid.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "5", "-c:v", "mpeg4",
                     "-vtag", "XVID", xvid});
    const std::string aFile = Put("plain-file", "x");
    const std::string longName = work.File(std::string(300, 'n') + ".avi");
    struct Case {
        const char* name;
        std::string source, target;
        const char* extra;
        int start;     // ZVFV_Start's result
        Progress end;  // the last report, when started
    } cases[] = {
        {"empty source", Put("empty.qrf", ""), work.File("out.avi"), nullptr, ZVFV_E_SOURCE, {}},
        {"missing source", work.File("missing.qrf"), work.File("out.avi"), nullptr, ZVFV_E_SOURCE, {}},
        {"source kind by extension only",
         Put("clip.qrf.bak", "x"),
         work.File("out.avi"),
         nullptr,
         ZVFV_E_UNSUPPORTED,
         {}},
        {"unknown target kind", clipQrf, work.File("out.mp4"), nullptr, ZVFV_E_UNSUPPORTED, {}},
        {"path of 300 characters", clipQrf, longName, nullptr, ZVFV_E_PATH, {}},
        {"extra of 24 characters",
         clipQrf,
         work.File("out.avi"),
         "2024-03-05 09:07:02.0000",
         ZVFV_E_FAIL,
         {}},
        {"unwritable QRF target", ClipAvi(), aFile + "/out.qrf", nullptr, ZVFV_E_PATH, {}},
        {"unwritable AVI target", clipQrf, aFile + "/out.avi", nullptr, ZVFV_OK, {100, ZVFV_E_PATH}},
        {"XVID AVI", xvid, work.File("out.qrf"), nullptr, ZVFV_OK, {0, ZVFV_E_UNSUPPORTED}},
        {"unknown codec",
         Put("audio.qrf", rectest::BuildQrf({{kFrameVideo, true, 1, "v"}}, true, 779)),
         work.File("out.avi"),
         nullptr,
         ZVFV_OK,
         {100, ZVFV_E_UNSUPPORTED}},
        {"nothing to write",
         Put("onlyaudio.qrf", rectest::BuildQrf({{kFrameAudio, false, 1, "a"}}, false)),
         work.File("out.avi"),
         nullptr,
         ZVFV_OK,
         {100, ZVFV_E_SOURCE}},
        {"damaged header in mid-file",
         Put("damaged.qrf", damaged),
         work.File("out.avi"),
         nullptr,
         ZVFV_OK,
         {0, ZVFV_E_SOURCE}},
        {"6 MiB frame",
         Put("big.qrf", rectest::BuildQrf({{kFrameVideo, true, 1, sixMiB}}, true)),
         work.File("big.avi"),
         nullptr,
         ZVFV_OK,
         {100, 0}},
        {"dotted folder, AVI file", clipQrf, work.File("x.qrf.d/a.avi"), nullptr, ZVFV_OK, {100, 0}},
    };
    // Every audio descriptor's codec passes unchanged, and 779 is no picture.
    std::string audio = zvtest::ReadFile(cases[9].source);
    audio[24] = char(kStreamAudio);
    zvtest::WriteFile(cases[9].source, audio);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(c.source, c.target, &reports, c.extra), c.start);
        if (c.start != ZVFV_OK) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ExpectOneEnd(reports, c.end);
    }
    const std::vector<std::string> md5 = avitest::PacketMd5s(work.File("big.avi"));
    ASSERT_EQ(md5.size(), 1u);
    EXPECT_EQ(md5[0], avitest::Md5(sixMiB));
    EXPECT_EQ(avitest::PacketMd5s(work.File("x.qrf.d/a.avi")).size(), 50u);
}

// An AVI source whose sound chunk is too large to be read whole, where its index still gives the
// chunk's old small size, is a read error of the conversion (the source refused at the start, or
// the error at the end), and an earlier file at the target stays as it was.
TEST_F(RecasterConvert, ASourceWithASoundChunkTooLargeToReadIsAnErrorAndTheEarlierTargetStays) {
    const std::string avi = work.File("sound.avi");
    avitest::MakeAacClip(avi);
    // "lie": the chunk holds what its header claims, the index keeps its old size (refused at the
    // open); "backed": the header claims more than the index, and the bytes read past the chunk
    // are there, so the file fails under the read.
    for (const char* mode : {"lie", "backed"})
    for (const char* name : {"out.qrf", "out.avi"}) {
        SCOPED_TRACE(std::string(mode) + " " + name);
        const std::string source = work.File(std::string(mode) + ".avi");
        std::filesystem::copy_file(avi, source, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(avitest::GrowSoundChunk(source, mode, 100LL << 20));
        const std::string target = work.File(name);
        zvtest::WriteFile(target, "an earlier file");
        std::vector<Progress> reports;
        const int started = Convert(source, target, &reports);
        if (started != ZVFV_OK) {
            EXPECT_EQ(started, ZVFV_E_SOURCE);
            EXPECT_TRUE(reports.empty());
        } else {
            EXPECT_TRUE(!reports.empty() && reports.back().error != 0) << "reports: " << reports.size();
        }
        EXPECT_TRUE(zvtest::ReadFile(target) == "an earlier file") << "the target was replaced";
    }
}

TEST_F(RecasterConvert, AviToQrfStampsFramesFromTheExtraStartAndPassesTheChecker) {
    const std::string avi = ClipAvi();
    const std::string qrfPath = work.File("deep/er/clip.qrf");
    std::vector<Progress> reports;
    ASSERT_EQ(Convert(avi, qrfPath, &reports, "2024-03-05 09:07:02"), ZVFV_OK);
    ExpectOneEnd(reports, {100, 0});
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].percent, reports[i - 1].percent);

    const rectest::QrfSummary s = rectest::ParseQrf(qrfPath, work.File("video.h264"));
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.codec, 17u);
    EXPECT_EQ(s.frameRate, 25);
    ASSERT_EQ(s.frames.size(), 51u);  // 50 pictures and the index
    const int64_t start = LocalEpoch(2024, 3, 5, 9, 7, 2);
    const std::vector<bool> keys = avitest::KeyFlags(avi);
    size_t keyCount = 0;
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(s.frames[i].type, 1);
        EXPECT_EQ(s.frames[i].time, uint32_t(start + int64_t(i + 1) * 40 / 1000)) << i;
        EXPECT_EQ(s.frames[i].key, keys[i]) << i;
        keyCount += keys[i];
    }
    EXPECT_EQ(s.index.size(), keyCount);
    // The pictures are the clip's, byte for byte.
    EXPECT_EQ(avitest::PacketMd5s(work.File("video.h264")), avitest::PacketMd5s(rectest::H264Clip()));
}

TEST_F(RecasterConvert, MakersWritersProduceFilesFfprobeReads) {
    const struct {
        const char* name;
        uint32_t codec;
    } makers[] = {{"first maker", 4865}, {"second maker", 5121}, {"own cameras", 4105}};
    for (const auto& m : makers) {
        SCOPED_TRACE(m.name);
        const std::string source = Put("maker.qrf", ClipQrf(m.codec, VendorHeader(160, 120)));
        const std::string target = work.File(std::string(m.name) + "/out.avi");
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(source, target, &reports), ZVFV_OK);
        ExpectOneEnd(reports, {100, 0});
        const auto probe = avitest::ProbeVideo(target, true);
        EXPECT_EQ(probe.at("codec_name"), "h264");
        EXPECT_EQ(probe.at("width"), "160");
        EXPECT_EQ(probe.at("height"), "120");
        EXPECT_EQ(probe.at("nb_read_frames"), "50");
    }
    // The first maker's writer needs the stream header before anything else.
    CIFileReader* writer = nullptr;
    ASSERT_EQ(ZVFV_WriteOpen(work.File("hik.avi").c_str(), 4865, &writer), ZVFV_OK);
    unsigned char picture[200] = {0, 0, 0, 1, 0x65};
    const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, 4865, 160, 120, 25, 1, 0};
    EXPECT_EQ(ZVFV_WriteInput(writer, picture, sizeof picture, &info), ZVFV_E_FAIL);
    EXPECT_EQ(ZVFV_WriteClose(writer), ZVFV_E_SOURCE);  // no picture, as every writer says
    struct stat st {};
    EXPECT_NE(stat(work.File("hik.avi").c_str(), &st), 0);
}

// Recordings of the maker's own cameras (4105) go through the stream transform whole: a still
// scene whose P pictures are a dozen bytes each (with a frame of junk among them, which is passed
// over), and a stream whose SPS lost the tail of its VUI.
TEST_F(RecasterConvert, MakersCameraRecordingsKeepEveryPicture) {
    const std::string still = work.File("still.h264");
    avitest::MakeMedia({"-f", "lavfi", "-i", "color=c=gray:size=1280x720:rate=25", "-frames:v", "100", "-c:v",
                     "libx264", "-preset", "ultrafast", "-f", "h264", still});
    std::vector<std::string> cutSps = avitest::AccessUnits(avitest::MakeH264Clip(
        work.path(), "hrd", "640x360", 12, {"-x264-params", "nal-hrd=vbr", "-maxrate", "1M", "-bufsize", "2M"}));
    for (std::string& unit : cutSps) {
        const size_t sps = unit.find(std::string("\0\0\1\x67", 4));
        if (sps == std::string::npos) continue;
        const size_t next = unit.find(std::string("\0\0\1", 3), sps + 4);
        ASSERT_NE(next, std::string::npos);
        unit.erase((unit[next - 1] == 0 ? next - 1 : next) - 4, 4);
    }
    const struct {
        const char* name;
        std::vector<std::string> units;
        const char* width;
        const char* height;
    } cases[] = {{"still scene", avitest::AccessUnits(still), "1280", "720"},
                 {"SPS cut in its VUI", cutSps, "640", "360"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rectest::SynthFrame> frames{
            {qrf::kFrameStreamHeader, false, 1000, VendorHeader(std::stoi(c.width), std::stoi(c.height))}};
        for (size_t i = 0; i < c.units.size(); ++i) {
            const bool key = c.units[i].find(std::string("\0\0\1\x65", 4)) != std::string::npos;
            frames.push_back({qrf::kFrameVideo, key, uint32_t(1000 + i / 25), c.units[i]});
            if (i == 50) frames.push_back({qrf::kFrameVideo, false, 1002, std::string(20, '\x41')});
        }
        const std::string source = Put("camera.qrf", rectest::BuildQrf(frames, true, 4105));
        const std::string target = work.File("camera.avi");
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(source, target, &reports), ZVFV_OK);
        ExpectOneEnd(reports, {100, 0});
        const auto probe = avitest::ProbeVideo(target, true);
        EXPECT_EQ(probe.at("width"), c.width);
        EXPECT_EQ(probe.at("height"), c.height);
        EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(c.units.size()));
        std::vector<std::string> expected;
        for (const std::string& unit : c.units) expected.push_back(avitest::Md5(unit));
        EXPECT_EQ(avitest::PacketMd5s(target), expected);
    }
}

// A stopped conversion leaves no target: a file of the target's name stays as it was.
TEST_F(RecasterConvert, StopWaitsForTheReaderAlsoFromItsOwnCallback) {
    const std::string source = Put("long.qrf", LongQrf());
    const ZVFV_CONVERT_PARAM param{source.c_str(), nullptr, nullptr};
    const std::string earlier = "an earlier file of the target's name";

    // From another thread while reports come slowly: nothing is reported once Stop returned.
    {
        const std::string target = work.File("a.avi");
        zvtest::WriteFile(target, earlier);
        ZVFV_CONVERT_PARAM p = param;
        p.target = target.c_str();
        ProgressLog log;
        log.delay = std::chrono::milliseconds(20);
        CConvertTask* task = nullptr;
        ASSERT_EQ(ZVFV_Start(&p, &ProgressLog::Callback, &log, &task), ZVFV_OK);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (log.Reports().size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(log.Reports().size(), 2u);  // the stop comes either way: the log is this scope's
        ASSERT_EQ(ZVFV_Stop(task), ZVFV_OK);
        // Stop waited for the reader's thread: what was reported is all there will be.
        const std::vector<Progress> seen = log.Reports();
        EXPECT_LT(seen.size(), 50u);
        ASSERT_FALSE(seen.empty());
        EXPECT_NE(seen.back().percent, 100);
        EXPECT_EQ(zvtest::ReadFile(target), earlier);
    }
    // From its own first report, as the client SDK's callers may.
    {
        const std::string target = work.File("b.qrf");
        ZVFV_CONVERT_PARAM p = param;
        p.target = target.c_str();
        ProgressLog log;
        log.stopFromCallback = true;
        log.delay = std::chrono::milliseconds(50);  // a slow report: its stop comes well after it
        CConvertTask* task = nullptr;
        ASSERT_EQ(ZVFV_Start(&p, &ProgressLog::Callback, &log, &task), ZVFV_OK);
        EXPECT_TRUE(log.WaitEnd());
        EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);  // waits for the task's thread to finish it
        EXPECT_EQ(log.Reports().size(), 1u);
        struct stat st {};
        EXPECT_NE(stat(target.c_str(), &st), 0);
        ASSERT_EQ(ZVFV_Init(), ZVFV_OK);
    }
}

// A stop from another thread right as the conversion ends: either the stop came first and a file of
// the target's name stays as it was, with no end reported, or the target was completed and its end
// (100, error 0) was reported before the stop returned. Never a replaced file that nobody was told of.
TEST_F(RecasterConvert, AStopAsTheConversionEndsKeepsTheEarlierFileOrReportsTheEnd) {
    // Long enough that completing the target (its index) takes a while.
    const std::string source = Put("long.qrf", LongQrf(8000));
    const std::string earlier = "an earlier file of the target's name";
    for (const char* kind : {"avi", "qrf"}) {
        int replaced = 0, kept = 0;
        for (int run = 0; run < 30; ++run) {
            SCOPED_TRACE(std::string(kind) + " run " + std::to_string(run));
            const std::string target = work.File(std::string("t.") + kind);
            zvtest::WriteFile(target, earlier);
            const ZVFV_CONVERT_PARAM p{source.c_str(), target.c_str(), nullptr};
            ProgressLog log;
            CConvertTask* task = nullptr;
            ASSERT_EQ(ZVFV_Start(&p, &ProgressLog::Callback, &log, &task), ZVFV_OK);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The stop comes a little later after the last report in each run: the early runs stop
            // before the end, the late ones after it, and some land as the target is completed.
            for (;;) {
                const std::vector<Progress> r = log.Reports();
                if ((!r.empty() && r.back().percent >= 99) || std::chrono::steady_clock::now() > deadline) break;
                std::this_thread::yield();
            }
            const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(60 * run);
            while (std::chrono::steady_clock::now() < at) std::this_thread::yield();
            ASSERT_EQ(ZVFV_Stop(task), ZVFV_OK);
            const std::vector<Progress> seen = log.Reports();
            const bool ended = !seen.empty() && seen.back().percent == 100 && seen.back().error == 0;
            if (zvtest::ReadFile(target) != earlier) {
                ++replaced;
                EXPECT_TRUE(ended) << "the earlier file was replaced, and no end was reported";
            } else {
                ++kept;
                EXPECT_FALSE(ended) << "the end was reported, and the earlier file stayed";
            }
        }
        RecordProperty(std::string(kind) + "_replaced", replaced);
        RecordProperty(std::string(kind) + "_kept", kept);
    }
}

// Two conversions whose reports stop each other, both from inside their first reports: neither
// stop waits for the other's thread, and neither reports once its stop has returned.
TEST_F(RecasterConvert, ConversionsStoppedFromEachOthersReportsBothStop) {
    const std::string source = Put("long.qrf", LongQrf());
    struct Pair {
        std::atomic<CConvertTask*> task[2] = {nullptr, nullptr};
        std::atomic<int> entered{0};
        std::atomic<int> stopped{0};
        std::atomic<int> reports[2] = {0, 0};
        std::atomic<bool> stopReturned[2] = {false, false};
        std::atomic<int> reportsAfterStop[2] = {0, 0};
    } pair;
    struct Side {
        Pair* pair;
        int index;
    } sides[2] = {{&pair, 0}, {&pair, 1}};
    auto callback = [](CConvertTask*, int, int, void* user) -> int {
        auto* side = static_cast<Side*>(user);
        Pair& p = *side->pair;
        if (p.stopReturned[side->index]) ++p.reportsAfterStop[side->index];
        if (p.reports[side->index]++ != 0) return 0;
        ++p.entered;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((p.entered.load() < 2 || !p.task[1 - side->index].load()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (CConvertTask* other = p.task[1 - side->index].load()) {
            EXPECT_EQ(ZVFV_Stop(other), ZVFV_OK);
        }
        p.stopReturned[1 - side->index] = true;
        // Neither returns before both have stopped: a report past its task's check when the stop
        // came would otherwise count as one after it.
        ++p.stopped;
        zvtest::WaitAtMost([&] { return p.stopped.load() == 2; }, std::chrono::seconds(10));
        return 0;
    };
    const std::string targets[2] = {work.File("a.avi"), work.File("b.qrf")};
    for (int i = 0; i < 2; ++i) {
        const ZVFV_CONVERT_PARAM p{source.c_str(), targets[i].c_str(), nullptr};
        CConvertTask* task = nullptr;
        ASSERT_EQ(ZVFV_Start(&p, callback, &sides[i], &task), ZVFV_OK);
        pair.task[i] = task;
    }
    zvtest::WaitOrEnd([&] { return pair.stopped.load() == 2; }, std::chrono::seconds(20), "stopping each other");
    EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);  // waits for both threads to finish their tasks
    for (int i = 0; i < 2; ++i) EXPECT_EQ(pair.reportsAfterStop[i].load(), 0) << i;
    ASSERT_EQ(ZVFV_Init(), ZVFV_OK);
}

// A report that stops its own conversion and then cleans the library up: the clean-up does not
// wait for the calling thread, which finishes the task once the report has returned.
TEST_F(RecasterConvert, CleanUpFromTheReportThatStoppedItsTaskDoesNotWaitForItself) {
    const std::string source = Put("long.qrf", LongQrf());
    const std::string target = work.File("a.avi");
    struct State {
        std::atomic<int> reports{0};
        std::atomic<int64_t> cleanUpMs{-1};
    } state;
    auto callback = [](CConvertTask* task, int, int, void* user) -> int {
        auto* s = static_cast<State*>(user);
        if (s->reports++ != 0) return 0;
        EXPECT_EQ(ZVFV_Stop(task), ZVFV_OK);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);
        s->cleanUpMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                           .count();
        return 0;
    };
    const ZVFV_CONVERT_PARAM p{source.c_str(), target.c_str(), nullptr};
    CConvertTask* task = nullptr;
    ASSERT_EQ(ZVFV_Start(&p, callback, &state, &task), ZVFV_OK);
    zvtest::WaitOrEnd([&] { return state.cleanUpMs.load() >= 0; }, std::chrono::seconds(60), "the clean-up");
    EXPECT_LT(state.cleanUpMs.load(), 10000);  // the library's own bound for its wait is 30 s
    EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);  // now waits for the task's thread
    EXPECT_EQ(state.reports.load(), 1);
    struct stat st {};
    EXPECT_NE(stat(target.c_str(), &st), 0);
    ASSERT_EQ(ZVFV_Init(), ZVFV_OK);
}

}  // namespace
