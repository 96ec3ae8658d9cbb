// The recording writer: files checked by an independent python struct reader, ffmpeg and sqlite3.
#include "DBStorage.h"
#include "RecordFileWriter.h"
#include "RecordsTestSupport.h"
#include "SdkLog.h"
#include "VmsclientError.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Fixture that puts the database and the recordings of a test in one temp folder. Tests build a
// record with Record, feed packets through Put, then check the closed file with ParseQrf and the
// database row with Row.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        rectest::OpenTestLog();
        // Must come before db.Open, which places ZV_PlatSDK.db under this folder; Row reads it
        // from there.
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ASSERT_EQ(db.Open(), 0);
    }
    void TearDown() override { db.Close(); }

    // The struct starts zeroed, so fields not set here are 0 and the path stays terminated:
    // strncpy copies at most one byte less than the array holds.
    DownloadRecord Record(const std::string& file) {
        DownloadRecord r{};
        r.iPlatformID = 1;
        r.iDeviceID = 7;
        r.iChannelID = 1;
        strncpy(r.szLocalPath, file.c_str(), sizeof r.szLocalPath - 1);
        strcpy(r.szStartTime, "2024-03-05 09:07:02");
        r.iRecordType = -1;
        r.iRecordFromType = 2;
        return r;
    }
    // The kinds used in these tests are 0 for a stream header, 1 for a key frame, 2 for another
    // video frame and 3 for audio. The default type 17 is what ParseQrf later reports as the
    // codec.
    static RecordPacketInfo Info(int kind, uint32_t time, int rate = 25, int type = 17) {
        return RecordPacketInfo{kind, rate, int32_t(time), 0, type, 0};
    }
    void Put(CRecordFileWriter& w, int kind, uint32_t time, const std::string& bytes, int rate = 25) {
        RecordPacketInfo info = Info(kind, time, rate);
        w.InputPacket(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), &info);
    }
    // There is no WHERE clause, so the result has one line for every recording the test has
    // opened, with the columns joined by "|".
    std::string Row(const std::string& cols) {
        return rectest::Sqlite(dir.File("ZV_PlatSDK.db"), "SELECT " + cols + " FROM ZVLocalRecordFileIndex;");
    }
    // A missing file gives -1, which turns into a huge number in the unsigned comparison of the
    // round trip test and so cannot pass for a real size.
    static off_t SizeOf(const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
    }

    // Declared before db so that it is destroyed after it: the folder must outlive the database
    // inside it.
    zvtest::TempDir dir;
    VMSCLIENT::CDBStorage db;
};

TEST_F(WriterTest, H264ClipRoundTripsThroughQrf) {
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("sqlite3"))
        GTEST_SKIP() << "ffmpeg/sqlite3 missing";
    const std::string clip = rectest::H264Clip();
    ASSERT_FALSE(clip.empty());
    const auto units = rectest::SplitAccessUnits(zvtest::ReadFile(clip));
    ASSERT_EQ(units.size(), 50u);
    ASSERT_TRUE(units[0].key);

    const std::string file = dir.File("sub/dir/clip.qrf");
    CRecordFileWriter w(&db);
    ASSERT_EQ(w.OpenRecord("", Record(file)), 0);
    const std::string vendorHeader = "VENDOR-STREAM-HEADER";
    RecordPacketInfo hi = Info(0, 999);
    // The header arrives after OpenRecord but before the first key frame, so it still goes into
    // this file, as frame 0 with its own time 999.
    w.SetStreamHeader(reinterpret_cast<const uint8_t*>(vendorHeader.data()), int(vendorHeader.size()), &hi);
    // Before the first key frame everything is dropped.
    Put(w, 2, 998, "p-frame before key");
    Put(w, 3, 998, "audio before key");
    size_t keys = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        // Integer division stamps units 0 to 24 with 1000 and units 25 to 49 with 1001.
        Put(w, units[i].key ? 1 : 2, uint32_t(1000 + i / 25), units[i].bytes);
        // One audio packet follows every fifth unit, which makes 10 for the 50 units.
        if (i % 5 == 4) Put(w, 3, uint32_t(1000 + i / 25), "aac");
        keys += units[i].key;
    }
    // Read before CloseRecord, because closing appends the index and the row is expected to hold
    // the size without it.
    const uint64_t written = w.BytesWritten();
    ASSERT_EQ(w.CloseRecord("2024-03-05 09:07:04"), 0);

    const std::string video = dir.File("video.h264");
    rectest::QrfSummary q = rectest::ParseQrf(file, video);
    ASSERT_TRUE(q.ok) << q.error;
    EXPECT_EQ(q.codec, 17u);
    EXPECT_EQ(q.frameRate, 25);
    ASSERT_GE(q.frames.size(), 3u);
    // The file header takes 40 bytes, so the first frame starts right behind it.
    EXPECT_EQ(q.frames[0].offset, 40u);
    EXPECT_EQ(q.frames[0].type, 64);
    EXPECT_FALSE(q.frames[0].key);
    EXPECT_EQ(q.frames[0].time, 999u);
    EXPECT_EQ(q.frames[0].length, vendorHeader.size());
    EXPECT_EQ(q.frames[1].type, 1);
    EXPECT_TRUE(q.frames[1].key);
    EXPECT_EQ(q.frames[1].time, 1000u);
    ASSERT_TRUE(q.hasIndex);
    EXPECT_EQ(q.index.size(), keys);
    // One stream header, 50 video frames, 10 audio frames and one index frame make 62. The two
    // packets sent before the key frame would make it 64.
    EXPECT_EQ(q.frames.size(), 1 + units.size() + units.size() / 5 + 1);

    // The payloads are the clip, byte for byte and frame for frame.
    EXPECT_EQ(rectest::Md5(video), rectest::Md5(clip));
    // Decoding both files compares the pictures themselves, on top of the comparison of the raw
    // bytes.
    auto a = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-nostdin", "-f", "h264", "-i", clip, "-f", "framemd5", "-"});
    auto b = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-nostdin", "-f", "h264", "-i", video, "-f", "framemd5", "-"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(a.out, b.out);

    // The row holds the file's size before the index and the end time.
    EXPECT_EQ(Row("uiFileSize, szStartTime, szEndTime, nDomainID, nMediaType"),
              std::to_string(written) + "|2024-03-05 09:07:02|2024-03-05 09:07:04|-1|2\n");
    // The index adds a 12-byte frame header, the 4-byte "qibg" tag, 8 bytes per key frame (time
    // and offset) and 8 bytes of trailer. Five key frames would add 12 + 4 + 40 + 8 = 64 bytes.
    EXPECT_EQ(uint64_t(SizeOf(file)), written + 12 + 4 + 8 * keys + 8);
}

TEST_F(WriterTest, FrameRateOutsideOneToSixtyBecomesTwentyFive) {
    // Both limits are tested from inside and outside: 1 and 60 are kept, while 0, 61 and -3 are
    // stored as 25.
    const struct {
        int given;
        int stored;
    } cases[] = {{0, 25}, {61, 25}, {1, 1}, {60, 60}, {-3, 25}};
    for (const auto& c : cases) {
        const std::string file = dir.File("rate" + std::to_string(c.given) + ".qrf");
        CRecordFileWriter w(&db);
        ASSERT_EQ(w.OpenRecord("", Record(file)), 0);
        // One key frame is needed here, since a recording without a picture leaves no file to
        // inspect.
        Put(w, 1, 5, "key", c.given);
        ASSERT_EQ(w.CloseRecord(""), 0);
        std::string bytes = zvtest::ReadFile(file);
        // Guards the byte accesses below, which reach up to offset 36 of the 40-byte header.
        ASSERT_GT(bytes.size(), 40u);
        EXPECT_EQ(uint8_t(bytes[36]), c.stored) << c.given;
        // The creation time is at most 14 characters: bytes 22 and 23 stay zero.
        EXPECT_EQ(bytes[22], 0);
        EXPECT_EQ(bytes[23], 0);
    }
    // The search runs over the log as a whole, so one message from the rates 0, 61 or -3 is enough
    // to pass.
    EXPECT_NE(rectest::LogText().find(AcpText("帧率不合理,强制置为25帧")), std::string::npos);
}

// A recording with no picture, or one stopped before it was complete, makes no file: an earlier
// file of its name stays as it was, nothing is left beside it, and its row is not finished.
TEST_F(WriterTest, ARecordingThatMakesNoFileKeepsTheEarlierOne) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
    // The first case is closed as complete but has had no key frame; the second has its key frame
    // but is closed with complete set to false. The two failures have different codes.
    const struct {
        const char* name;
        int kind;
        bool complete;
        int rc;
    } cases[] = {{"no key frame", 2, true, VMS_FILE_WRITE_FAILED}, {"not complete", 1, false, VMS_RECORD_INCOMPLETE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case (keep-2, keep-1), so the listing below sees only what this case left
        // behind.
        const std::string folder = dir.File(std::string("keep-") + std::to_string(c.kind));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string file = folder + "/rec.qrf";
        zvtest::WriteFile(file, "earlier");
        CRecordFileWriter w(&db);
        ASSERT_EQ(w.OpenRecord("", Record(file)), 0);
        Put(w, c.kind, 5, "p");
        Put(w, 3, 5, "a");
        EXPECT_EQ(w.CloseRecord("2024-03-05 09:08:00", c.complete), c.rc);
        EXPECT_EQ(zvtest::ReadFile(file), "earlier");
        size_t entries = 0;
        // Counts whatever is not the recording itself, which would reveal a partly written file
        // under another name.
        for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.path() != file ? 1 : 0;
        EXPECT_EQ(entries, 0u);
    }
    // One line per case. The size is still 0 and the end time still equals the start time,
    // although CloseRecord was given 09:08:00.
    EXPECT_EQ(Row("uiFileSize, szStartTime = szEndTime"), "0|1\n0|1\n");
}

TEST_F(WriterTest, StreamHeaderArrivingDuringARecordingGoesIntoTheNextFile) {
    CRecordFileWriter w(&db);
    const std::string first = dir.File("first.qrf"), second = dir.File("second.qrf");
    RecordPacketInfo hi = Info(0, 2);
    w.SetStreamHeader(reinterpret_cast<const uint8_t*>("OLD-HDR"), 7, &hi);
    ASSERT_EQ(w.OpenRecord("", Record(first)), 0);
    Put(w, 1, 1, "key-1");
    // The key frame has already been taken, so this header replaces the remembered one without
    // touching the open file.
    w.SetStreamHeader(reinterpret_cast<const uint8_t*>("HDR"), 3, &hi);
    Put(w, 2, 2, "p-2");
    ASSERT_EQ(w.CloseRecord(""), 0);
    EXPECT_TRUE(w.HasStreamHeader());  // it belongs to the stream, not to the file
    ASSERT_EQ(w.OpenRecord("", Record(second)), 0);
    Put(w, 1, 3, "key-3");
    ASSERT_EQ(w.CloseRecord(""), 0);

    auto a = rectest::ParseQrf(first), b = rectest::ParseQrf(second);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(a.frames.size(), 4u);  // the old header only, then key, P, index
    EXPECT_EQ(a.frames[0].length, 7u);
    for (size_t i = 1; i < a.frames.size(); ++i) EXPECT_NE(a.frames[i].type, 64);
    ASSERT_EQ(b.frames.size(), 3u);  // stream header, key frame, index
    EXPECT_EQ(b.frames[0].type, 64);
    EXPECT_EQ(b.frames[0].length, 3u);
    EXPECT_EQ(b.frames[1].type, 1);
    // The key frame of the second file starts after 40 bytes of file header, 12 of frame header
    // and the 3 bytes of "HDR": 40 + 12 + 3 = 55.
    EXPECT_EQ(b.index, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 55}}));
}

TEST_F(WriterTest, PayloadBeyondTwentyFourBitsIsRefusedNotMasked) {
    const std::string file = dir.File("big.qrf");
    CRecordFileWriter w(&db);
    ASSERT_EQ(w.OpenRecord("", Record(file)), 0);
    Put(w, 1, 1, "key");
    // One byte above the limit. A length of 16777216 cut down to 24 bits would read as 0, and a
    // reader would then look for the next frame header inside the payload.
    std::string huge(size_t(qrf::kMaxPayload) + 1, 'x');
    Put(w, 2, 1, huge);
    Put(w, 2, 1, "after");
    Put(w, 2, 1, "");  // zero-length packets never reach the file
    ASSERT_EQ(w.CloseRecord(""), 0);
    auto q = rectest::ParseQrf(file);
    ASSERT_TRUE(q.ok) << q.error;
    // Only "key", "after" and the index frame remain; a refused packet does not stop the ones
    // after it.
    ASSERT_EQ(q.frames.size(), 3u);
    EXPECT_EQ(q.frames[1].length, 5u);
    EXPECT_NE(rectest::LogText().find(AcpText("帧数据过长,丢掉数据,长度:")), std::string::npos);
}

TEST_F(WriterTest, FullDiskIsReportedAndTheRowIsNotMarkedFinished) {
    if (!zvtest::HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
    const std::string file = dir.File("full.qrf");
    zvtest::WriteFile(file, "earlier");
    CRecordFileWriter w(&db);
    ASSERT_EQ(w.OpenRecord("", Record(file)), 0);
    Put(w, 1, 1, std::string(65536, 'k'));
    // The disk fills: the file open for the recording takes no more.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Without this the signal would kill the child at the limit; ignored, it lets the write
        // fail with an error that the writer can report.
        signal(SIGXFSZ, SIG_IGN);
        // The key frame brings the file to 40 + 12 + 65536 = 65588 bytes, which fits under 70000.
        // The next frame would take it to 131136.
        const rlimit limit{70000, 70000};
        setrlimit(RLIMIT_FSIZE, &limit);
        Put(w, 2, 2, std::string(65536, 'p'));
        // _exit skips destructors and the test framework's shutdown, which belong to the parent.
        // The exit code carries the result, as the parent would not see a failed EXPECT in the
        // child.
        _exit(w.WriteFailed() && w.CloseRecord("2024-03-05 10:00:00") == VMS_FILE_WRITE_FAILED &&
                      zvtest::ReadFile(file) == "earlier"
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Row("uiFileSize, szStartTime = szEndTime"), "0|1\n");
}

TEST_F(WriterTest, OpenErrors) {
    CRecordFileWriter w(&db);
    EXPECT_EQ(w.OpenRecord("", Record("no_extension")), 10013);
    zvtest::WriteFile(dir.File("plainfile"), "x");
    // "plainfile" is a regular file, so the folder "plainfile/sub" cannot be created.
    EXPECT_EQ(w.OpenRecord("", Record(dir.File("plainfile/sub/a.qrf"))), 10022);
    mkdir(dir.File("a.dir").c_str(), 0755);
    // The name has an extension and passes that check, but it belongs to a folder.
    EXPECT_EQ(w.OpenRecord("", Record(dir.File("a.dir"))), 10064);
    // A device is not a recording: it is neither written nor replaced.
    ASSERT_EQ(symlink("/dev/null", dir.File("null.qrf").c_str()), 0);
    EXPECT_EQ(w.OpenRecord("", Record(dir.File("null.qrf"))), 10064);
    // TearDown closes the database again, so Close has to accept a second call.
    db.Close();
    EXPECT_EQ(w.OpenRecord("", Record(dir.File("closed.qrf"))), 10001);
    Put(w, 1, 1, "key");  // no file open: nothing happens
}

}  // namespace
