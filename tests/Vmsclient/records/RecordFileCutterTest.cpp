// The local record cutter: start key frame, end of the copy, codes, and clips that ffmpeg decodes.
#include "DBStorage.h"
#include "QrfFormat.h"
#include "RecordFileCutter.h"
#include "RecordFileWriter.h"
#include "RecordsTestSupport.h"
#include "VmsclientError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using rectest::SynthFrame;

namespace {

// Video frames at 100..139 (key frames at 100, 110, 120, 130), each followed by audio stamped +1.
std::vector<SynthFrame> Source(uint32_t codec = 17) {
    std::vector<SynthFrame> f;
    // Sources with a codec from 4864 to 4868 begin with a stream header frame of 10 payload bytes,
    // stamped before the first video frame.
    if (codec >= 4864 && codec <= 4868) f.push_back({qrf::kFrameStreamHeader, false, 99, "HIK-HEADER"});
    for (uint32_t t = 100; t < 140; ++t) {
        f.push_back({qrf::kFrameVideo, t % 10 == 0, t, "v" + std::to_string(t)});
        // The audio runs one ahead of its video, so a cut that judged its end by audio stamps
        // would stop too early.
        f.push_back({qrf::kFrameAudio, false, t + 1, "a" + std::to_string(t + 1)});
    }
    return f;
}

// Fixture with a fresh indexed source per test. Tests call Start, wait for the background copy
// with WaitDone, call Stop, and parse the target after that.
class CutterTest : public ::testing::Test {
protected:
    void SetUp() override {
        rectest::OpenTestLog();
        source = dir.File("source.qrf");
        // Nothing here creates the "out" folder, so Start has to.
        target = dir.File("out/cut.qrf");
        zvtest::WriteFile(source, rectest::BuildQrf(Source(), true));
    }
    // Polls up to 5000 times with a 1 ms sleep, so a copy that hangs fails the test instead of
    // blocking it. The ASSERT leaves only this function; the calling test carries on.
    static void WaitDone(const CRecordFileCutter& c) {
        for (int i = 0; i < 5000 && c.IsCopying(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(c.IsCopying());
    }
    // Returns 0 when no key frame has this time. That cannot be mistaken for a real offset, as
    // frames start at 40 or later.
    uint64_t OffsetOfKey(uint32_t time) {
        auto q = rectest::ParseQrf(source);
        for (const auto& f : q.frames) {
            if (f.type == 1 && f.key && f.time == time) return f.offset;
        }
        return 0;
    }

    zvtest::TempDir dir;
    std::string source, target;
};

TEST_F(CutterTest, StartPicksTheKeyFrameAtOrBeforeTheStart) {
    // A start before the first key frame (95) moves forward to 100; 115 and 129 move back to 110
    // and 120. A start at or after the last key frame, 130, is refused with 39.
    const struct {
        uint32_t start;
        int code;
        uint32_t key;
    } cases[] = {{110, 0, 110}, {115, 0, 110}, {95, 0, 100}, {100, 0, 100},
                 {129, 0, 120}, {130, 39, 0},  {200, 39, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        CRecordFileCutter cutter;
        int handle = 0;
        // The end of 300 lies beyond the source, so the start alone decides the result.
        ASSERT_EQ(cutter.Start(target.c_str(), source.c_str(), c.start, 300, &handle), c.code);
        if (c.code != 0) continue;
        EXPECT_GT(handle, 0);
        EXPECT_EQ(cutter.StartOffset(), OffsetOfKey(c.key));
        WaitDone(cutter);
        EXPECT_EQ(cutter.Stop(), 0);
        auto q = rectest::ParseQrf(target);
        ASSERT_TRUE(q.ok) << q.error;
        ASSERT_FALSE(q.frames.empty());
        EXPECT_EQ(q.frames[0].time, c.key);
        EXPECT_TRUE(q.frames[0].key);
    }
}

// A cut that holds no picture would be a file that no player opens: none is made, and Stop says
// so.
TEST_F(CutterTest, ACutStoppedBeforeItsFirstKeyFrameLeavesNoFile) {
    // The key frame at 110 is broken (no payload): the copy ends there with nothing copied.
    const std::string broken = dir.File("broken.qrf");
    // The key frame at 120 is needed: without it 110 would be the last one and Start would refuse
    // the cut instead of beginning a copy.
    zvtest::WriteFile(broken, rectest::BuildQrf({{qrf::kFrameVideo, true, 100, "k100"},
                                                 {qrf::kFrameVideo, true, 110, ""},
                                                 {qrf::kFrameVideo, false, 111, "p111"},
                                                 {qrf::kFrameVideo, true, 120, "k120"}},
                                                true));
    CRecordFileCutter cutter;
    int handle = 0;
    ASSERT_EQ(cutter.Start(target.c_str(), broken.c_str(), 110, 130, &handle), 0);
    WaitDone(cutter);
    EXPECT_EQ(cutter.Stop(), VMS_TOO_FEW_KEY_FRAMES);
    struct stat st {};
    EXPECT_NE(stat(target.c_str(), &st), 0) << "a header-only target was left behind";

    // Stopped at once, racing its copy: the target is gone and Stop says so, or a clip with its
    // index.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Removes the clip of the previous round, so that the stat below tells about this round
        // only.
        std::remove(target.c_str());
        // The same cutter is started again after each Stop, so Stop must leave it ready for
        // another cut.
        ASSERT_EQ(cutter.Start(target.c_str(), source.c_str(), 100, 139, &handle), 0);
        const int rc = cutter.Stop();
        // Either outcome of the race is accepted, but file and code must agree: no file goes with
        // VMS_CUT_INCOMPLETE, and a file goes with 0, an index and a leading key frame.
        if (stat(target.c_str(), &st) != 0) {
            EXPECT_EQ(rc, VMS_CUT_INCOMPLETE);
            continue;
        }
        EXPECT_EQ(rc, 0);
        auto q = rectest::ParseQrf(target);
        ASSERT_TRUE(q.ok) << q.error;
        EXPECT_TRUE(q.hasIndex);
        ASSERT_FALSE(q.frames.empty());
        EXPECT_TRUE(q.frames[0].key);
    }
}

TEST_F(CutterTest, CopyEndsAtTheFirstVideoFrameAfterTheEnd) {
    CRecordFileCutter cutter;
    int handle = 0;
    ASSERT_EQ(cutter.Start(target.c_str(), source.c_str(), 110, 125, &handle), 0);
    WaitDone(cutter);
    EXPECT_EQ(cutter.GetPos(), 100);
    // The position reported is the requested end, 125, and not the stamp of the last audio frame,
    // 126.
    EXPECT_EQ(cutter.GetTimeStamp(), 125u) << "a complete cut is at its end";
    ASSERT_EQ(cutter.Stop(), 0);
    auto q = rectest::ParseQrf(target);
    ASSERT_TRUE(q.ok) << q.error;
    // Video 110..125 and their audio (the last stamped 126), then the index of 110 and 120.
    ASSERT_EQ(q.frames.size(), 16u * 2 + 1);
    // The index frame is the last one, so the last copied frame is the one before it. This is the
    // audio of video 125, kept because only a later video frame ends the copy.
    EXPECT_EQ(q.frames[q.frames.size() - 2].type, 2);
    EXPECT_EQ(q.frames[q.frames.size() - 2].time, 126u);
    ASSERT_EQ(q.index.size(), 2u);
    // Offsets are those of the new file: the key frame at 110 now starts directly behind the
    // 40-byte header, wherever it was in the source.
    EXPECT_EQ(q.index[0], std::make_pair(110u, 40u));
    EXPECT_EQ(q.index[1].first, 120u);
}

TEST_F(CutterTest, ProgressAndHandles) {
    CRecordFileCutter a, b;
    int ha = 0, hb = 0;
    ASSERT_EQ(a.Start(target.c_str(), source.c_str(), 100, 139, &ha), 0);
    ASSERT_EQ(b.Start(dir.File("b.qrf").c_str(), source.c_str(), 100, 139, &hb), 0);
    // Handles count up from one cutter to the next and wrap after 1001: 5 is followed by 6, and
    // 1001 by 1001 % 1001 + 1 = 1.
    EXPECT_EQ(hb, ha % 1001 + 1);
    WaitDone(a);
    EXPECT_EQ(a.GetPos(), 100);  // the source's index ends the copy
    a.Stop();
    b.Stop();
    // Stop clears the handle and the progress, so GetPos has to be read before it.
    EXPECT_EQ(a.Handle(), 0);
    EXPECT_EQ(a.GetPos(), 0);
}

TEST_F(CutterTest, StartCodes) {
    // A source with a single key frame, which gives the code 10075 below.
    const std::string one = dir.File("one.qrf");
    zvtest::WriteFile(
        one,
        rectest::BuildQrf({{qrf::kFrameVideo, true, 100, "k"}, {qrf::kFrameVideo, false, 101, "p"}}, true));
    const std::string text = dir.File("text.qrf");
    zvtest::WriteFile(text, std::string(500, 'x'));
    const std::string audioOnly = dir.File("audio.qrf");
    std::string a = rectest::BuildQrf(Source(), true);
    // Changes one byte of the file header and leaves the frames alone, so the refusal must come
    // from what the header says about the streams.
    a[24] = 2;  // the only stream is audio
    zvtest::WriteFile(audioOnly, a);
    zvtest::WriteFile(dir.File("blocker"), "x");
    // The rows cover an empty and a reversed range, unusable targets, unusable sources and a
    // source with too few key frames. The other arguments of each row are usable, so the code can
    // be traced to one cause.
    const struct {
        std::string target, source;
        uint32_t start, end;
        int code;
    } cases[] = {
        {target, source, 120, 120, 39},
        {target, source, 121, 120, 39},
        {"no_extension", source, 100, 120, 10013},
        {dir.File("blocker/x/cut.qrf"), source, 100, 120, 10022},
        {target, dir.File("missing.qrf"), 100, 120, 10073},
        {target, text, 100, 120, 10073},
        {target, audioOnly, 100, 120, 10073},
        {target, one, 100, 120, 10075},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        CRecordFileCutter cutter;
        // An unlikely start value, to show that a refused Start leaves the caller's handle as it
        // was.
        int handle = -5;
        EXPECT_EQ(cutter.Start(c.target.c_str(), c.source.c_str(), c.start, c.end, &handle), c.code);
        EXPECT_EQ(handle, -5);
        EXPECT_FALSE(cutter.IsCopying());
    }
}

TEST_F(CutterTest, CutIntoItsOwnSourceIsRefused) {
    const std::string before = rectest::Md5(source);
    CRecordFileCutter cutter;
    int handle = 0;
    EXPECT_EQ(cutter.Start(source.c_str(), source.c_str(), 100, 120, &handle), 10013);
    // Another spelling of the source's path. Comparing the two strings would not catch it; the
    // paths have to be resolved to the same file.
    const std::string other = dir.File("./sub/../source.qrf");
    // The folder must exist, or "sub/.." would not resolve and the path would not lead to the
    // source.
    mkdir(dir.File("sub").c_str(), 0755);
    EXPECT_EQ(cutter.Start(other.c_str(), source.c_str(), 100, 120, &handle), 10013);
    EXPECT_EQ(rectest::Md5(source), before);
}

TEST_F(CutterTest, UnindexedSourceIsRepairedFirst) {
    // No index, and 4 bytes of a 12-byte frame header at the end, as if recording had broken off.
    zvtest::WriteFile(source, rectest::BuildQrf(Source(), false) + "MfrQ");
    CRecordFileCutter cutter;
    int handle = 0;
    ASSERT_EQ(cutter.Start(target.c_str(), source.c_str(), 120, 135, &handle), 0);
    WaitDone(cutter);
    cutter.Stop();
    auto s = rectest::ParseQrf(source);
    ASSERT_TRUE(s.ok) << s.error;
    // Start has changed the source itself: it now parses and has an index of the key frames at
    // 100, 110, 120 and 130.
    EXPECT_EQ(s.index.size(), 4u);
    auto t = rectest::ParseQrf(target);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.frames[0].time, 120u);
}

TEST_F(CutterTest, HikvisionTargetStartsWithTheStreamHeader) {
    zvtest::WriteFile(source, rectest::BuildQrf(Source(4866), true, 4866));
    CRecordFileCutter cutter;
    int handle = 0;
    ASSERT_EQ(cutter.Start(target.c_str(), source.c_str(), 120, 125, &handle), 0);
    WaitDone(cutter);
    cutter.Stop();
    auto q = rectest::ParseQrf(target);
    ASSERT_TRUE(q.ok) << q.error;
    EXPECT_EQ(q.codec, 4866u);
    ASSERT_GE(q.frames.size(), 3u);
    EXPECT_EQ(q.frames[0].type, 64);
    EXPECT_EQ(q.frames[0].offset, 40u);
    EXPECT_EQ(q.frames[1].type, 1);
    EXPECT_EQ(q.frames[1].time, 120u);
    // The key frame follows the copied header frame: 40 bytes of file header, 12 of frame header
    // and the 10 of "HIK-HEADER" put it at 62.
    EXPECT_EQ(q.index[0].second, 40u + 12 + 10);
}

// md5 column of each framemd5 line of a decode.
std::vector<std::string> DecodedMd5s(const std::string& h264) {
    auto r = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-nostdin", "-f", "h264", "-i", h264, "-f", "framemd5", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> md5s;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // Lines starting with "#" are the preamble that framemd5 prints before its rows, one row
        // per decoded picture.
        if (line.empty() || line[0] == '#') continue;
        // Keeps the text after the last comma, including a leading space; it is harmless because
        // both sides of a comparison are made here.
        md5s.push_back(line.substr(line.rfind(',') + 1));
    }
    return md5s;
}

// A local recording of an H.264 stream's access units, written as the recorder writes one, five
// pictures a second from 1000; their count, 0 when it could not be made.
size_t RecordOf(const std::string& h264, const std::string& qrf, const std::string& home) {
    // Set before Open, so that the database is created under the given folder.
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    VMSCLIENT::CDBStorage db;
    EXPECT_EQ(db.Open(), 0);
    const auto units = rectest::SplitAccessUnits(zvtest::ReadFile(h264));
    DownloadRecord rec{};
    snprintf(rec.szLocalPath, sizeof rec.szLocalPath, "%s", qrf.c_str());
    CRecordFileWriter w(&db);
    if (w.OpenRecord("", rec) != 0) return 0;
    for (size_t i = 0; i < units.size(); ++i) {
        // The time is that of the unit's group of five: units 0 to 4 get 1000, unit 29 gets 1000 +
        // 29 / 5 = 1005.
        RecordPacketInfo info{units[i].key ? 1 : 2, 25, int32_t(1000 + i / 5), 0, 17, 0};
        w.InputPacket(reinterpret_cast<const uint8_t*>(units[i].bytes.data()), int(units[i].bytes.size()),
                      &info);
    }
    return w.CloseRecord("") == 0 ? units.size() : 0;
}

TEST_F(CutterTest, CutOfAnH264RecordingDecodes) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    ASSERT_EQ(RecordOf(rectest::H264Clip(), dir.File("clip.qrf"), dir.path()), 50u);

    CRecordFileCutter cutter;
    int handle = 0;
    // 1003 falls between the key frames at 1002 and 1004, so the copy starts at 1002. Unit 30,
    // stamped 1006, is the first after the end and is left out.
    ASSERT_EQ(cutter.Start(target.c_str(), dir.File("clip.qrf").c_str(), 1003, 1005, &handle), 0);
    WaitDone(cutter);
    cutter.Stop();
    const std::string video = dir.File("cut.h264");
    auto q = rectest::ParseQrf(target, video);
    ASSERT_TRUE(q.ok) << q.error;
    // Key frames every 10 units (2 s of stamps): the cut runs from unit 10 (1002) to unit 29 (1005).
    const auto all = DecodedMd5s(rectest::H264Clip());
    const auto cut = DecodedMd5s(video);
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(cut, std::vector<std::string>(all.begin() + 10, all.begin() + 30));
}

// A range that holds only pictures that depend on others (B- and P-frames between two key
// frames) is cut from the key frame before it: the clip decodes without an error, every picture a
// picture of the recording.
TEST_F(CutterTest, ARangeBetweenKeyFramesIsCutFromTheKeyFrameBeforeIt) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string h264 = dir.File("bframes.h264");
    ASSERT_TRUE(rectest::MakeH264(h264, 100, 25, 3));
    // Key frames (every 25 pictures) at 1000, 1005, 1010 and 1015.
    ASSERT_EQ(RecordOf(h264, dir.File("bframes.qrf"), dir.path()), 100u);
    const auto all = DecodedMd5s(h264);
    ASSERT_EQ(all.size(), 100u);

    // For 1006..1008 the key frame before is picture 25, at 1005, and the last picture stamped
    // 1008 is 44, which makes 20. The last case ends at picture 74, just before the key frame at
    // 1015.
    const struct {
        uint32_t start, end;
        size_t first, pictures;  // the pictures copied, in file order
    } cases[] = {{1006, 1008, 25, 20}, {1011, 1012, 50, 15}, {1011, 1014, 50, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        CRecordFileCutter cutter;
        int handle = 0;
        ASSERT_EQ(cutter.Start(target.c_str(), dir.File("bframes.qrf").c_str(), c.start, c.end, &handle), 0);
        WaitDone(cutter);
        ASSERT_EQ(cutter.Stop(), 0);
        const std::string video = dir.File("cut.h264");
        auto q = rectest::ParseQrf(target, video);
        ASSERT_TRUE(q.ok) << q.error;
        size_t pictures = 0;
        for (const auto& f : q.frames) pictures += f.type == 1;
        EXPECT_EQ(pictures, c.pictures);
        EXPECT_TRUE(q.frames[0].key);
        auto r = zvtest::RunProcess(
            {"ffmpeg", "-v", "error", "-nostdin", "-f", "h264", "-i", video, "-f", "framemd5", "-"});
        // ffmpeg can exit with 0 after reporting damaged pictures, so its error output has to be
        // empty as well.
        EXPECT_EQ(r.err, "") << "the clip does not decode cleanly";
        const auto cut = DecodedMd5s(video);
        // An empty result would let the loop below pass without checking a picture.
        EXPECT_FALSE(cut.empty());
        // Looks each picture up instead of comparing a range: with B-frames the decoder puts
        // pictures out in display order, which differs from the file order. The search starts at
        // the cut's key frame, so an earlier picture does not count.
        for (const std::string& md5 : cut)
            EXPECT_NE(std::find(all.begin() + long(c.first), all.end(), md5), all.end())
                << "a broken picture";
    }
}

}  // namespace
