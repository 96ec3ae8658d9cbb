// The key-frame index: reading, refusing damaged trailers and repairing files in place.
#include "QrfFormat.h"
#include "RecordFileIndex.h"
#include "RecordFileWriter.h"
#include "RecordingRegistry.h"
#include "RecordsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using rectest::SynthFrame;

namespace {

// Builds a group of three frames per key: a key frame, a P-frame and audio. Key payloads grow by
// one byte each, so the groups are not evenly spaced: the first keys start at 40, 226 and 413.
std::vector<SynthFrame> Frames(int keys) {
    std::vector<SynthFrame> f;
    for (int k = 0; k < keys; ++k) {
        const uint32_t t = 100 + 10 * uint32_t(k);
        f.push_back({qrf::kFrameVideo, true, t, std::string(100 + k, 'K')});
        f.push_back({qrf::kFrameVideo, false, t + 1, std::string(30, 'P')});
        f.push_back({qrf::kFrameAudio, false, t + 1, std::string(20, 'A')});
    }
    return f;
}

// Fixture with the two ways to get an index: ReadOnly accepts an intact one or reports 0, while
// Load may also scan the frames and change the file.
class IndexTest : public ::testing::Test {
protected:
    void SetUp() override { rectest::OpenTestLog(); }

    // Runs LoadOrRepair on a fresh "rb+" handle; the file position must survive it.
    int Load(const std::string& path, CRecordFileIndex& index) {
        // Opened for reading and writing because a repair cuts off torn bytes and appends an index
        // through this handle.
        FILE* f = fopen(path.c_str(), "rb+");
        if (!f) return -1;
        // An arbitrary position that is neither the start nor the end, so a forgotten restore
        // shows up below.
        fseek(f, 17, SEEK_SET);
        int r = index.LoadOrRepair(f);
        EXPECT_EQ(ftell(f), 17);
        fclose(f);
        return r;
    }
    int ReadOnly(const std::string& path, CRecordFileIndex& index) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return -1;
        int r = index.ReadIndex(f);
        fclose(f);
        return r;
    }
    // Turns the entries into the form ParseQrf returns, so the index in memory can be compared
    // with the one read back from the file.
    static std::vector<std::pair<uint32_t, uint32_t>> Pairs(const CRecordFileIndex& index) {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (const auto& e : index.Entries()) v.push_back({e.time, e.offset});
        return v;
    }

    zvtest::TempDir dir;
};

TEST_F(IndexTest, TruncatedTrailerIsRepairedOnceThenLeftAlone) {
    const std::string file = dir.File("cut7.qrf");
    zvtest::WriteFile(file, rectest::BuildQrf(Frames(4), true));
    const std::string original = rectest::Md5(file);
    // The file ends with a 4-byte offset and "qied". Cutting 7 bytes leaves one byte of the
    // offset, so the index cannot be found from the end.
    ASSERT_EQ(zvtest::RunProcess({"truncate", "-s", "-7", file}).exitCode, 0);

    CRecordFileIndex index;
    ASSERT_EQ(Load(file, index), 1);
    EXPECT_EQ(index.Count(), 4u);
    // The scan stops at the old index frame; the fresh index is the same bytes as before.
    EXPECT_EQ(rectest::Md5(file), original);
    auto q = rectest::ParseQrf(file);
    ASSERT_TRUE(q.ok) << q.error;
    EXPECT_EQ(Pairs(index), q.index);

    CRecordFileIndex again;
    ASSERT_EQ(Load(file, again), 1);
    EXPECT_EQ(rectest::Md5(file), original);
    EXPECT_EQ(Pairs(again), q.index);
}

TEST_F(IndexTest, RecordingCutInsideAFrameLosesThatFrameAndGetsAnIndex) {
    const std::string file = dir.File("power-loss.qrf");
    zvtest::WriteFile(file, rectest::BuildQrf(Frames(3), false));
    // Leaves 15 of the 20 payload bytes the frame header announces.
    ASSERT_EQ(zvtest::RunProcess({"truncate", "-s", "-5", file}).exitCode, 0);  // inside the last audio frame
    CRecordFileIndex index;
    ASSERT_EQ(Load(file, index), 1);
    auto q = rectest::ParseQrf(file);
    ASSERT_TRUE(q.ok) << q.error;
    ASSERT_TRUE(q.hasIndex);
    EXPECT_EQ(q.index.size(), 3u);
    EXPECT_EQ(q.frames.size(), 3u * 3 - 1 + 1);  // last audio frame gone, index frame added
    const std::string repaired = rectest::Md5(file);
    CRecordFileIndex again;
    ASSERT_EQ(Load(file, again), 1);
    // The second call finds a valid index and must not append another.
    EXPECT_EQ(rectest::Md5(file), repaired);
}

TEST_F(IndexTest, FramesWithoutKeyFrameGiveAnEmptyIndexAndNoIndexFrame) {
    const std::string file = dir.File("nokey.qrf");
    std::string bytes =
        rectest::BuildQrf({{qrf::kFrameVideo, false, 1, "pp"}, {qrf::kFrameAudio, false, 1, "aa"}}, false);
    zvtest::WriteFile(file, bytes + "MfrQ\x01");  // a torn frame header at the end
    CRecordFileIndex index;
    // A file without key frames still counts as a success: the result is 1 with no entries, not an
    // error.
    ASSERT_EQ(Load(file, index), 1);
    EXPECT_EQ(index.Count(), 0u);
    // The 5 torn bytes are gone and nothing was put in their place.
    EXPECT_EQ(zvtest::ReadFile(file), bytes);
}

TEST_F(IndexTest, DamagedTrailersAreRefusedAndRepaired) {
    const std::string good = rectest::BuildQrf(Frames(4), true);
    const size_t size = good.size();
    uint32_t begin = 0;
    // The 4 bytes before the closing "qied" hold the offset of "qibg". From there the entries
    // start at begin + 4, 8 bytes each with the time first, and the index frame's own header
    // starts at begin - 12.
    memcpy(&begin, good.data() + size - 8, 4);
    auto put32 = [](std::string& s, size_t at, uint32_t v) { memcpy(s.data() + at, &v, 4); };
    // Each case breaks one rule of the index: the offset must lead to "qibg", entries must ascend
    // and point at frames between the file header and the index, and the sizes must add up. The
    // offset 0xFFFFFFF0 also catches 32-bit sums that wrap, as adding 16 gives 0.
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"qibg offset past the end", [&](std::string& s) { put32(s, size - 8, uint32_t(size + 100)); }},
        {"qibg offset huge", [&](std::string& s) { put32(s, size - 8, 0xFFFFFFF0u); }},
        {"qibg offset zero", [&](std::string& s) { put32(s, size - 8, 0); }},
        {"qibg offset at other bytes", [&](std::string& s) { put32(s, size - 8, begin - 20); }},
        {"descending entries",
         [&](std::string& s) {
             // Swaps the offsets of the first two entries and leaves their times, so both offsets
             // are still real frames and only the order is wrong.
             uint32_t a, b;
             memcpy(&a, s.data() + begin + 4 + 4, 4);
             memcpy(&b, s.data() + begin + 4 + 12, 4);
             put32(s, begin + 4 + 4, b);
             put32(s, begin + 4 + 12, a);
         }},
        {"entry inside the index frame", [&](std::string& s) { put32(s, begin + 4 + 8 * 3 + 4, begin - 8); }},
        {"entry past the end",
         [&](std::string& s) { put32(s, begin + 4 + 8 * 3 + 4, uint32_t(size + 1000)); }},
        {"entry inside the file header", [&](std::string& s) { put32(s, begin + 4 + 4, 3); }},
        {"area not whole entries",
         [&](std::string& s) {
             // Puts 3 bytes between the entries and the trailer. The area becomes 4 * 8 + 3 = 35
             // bytes, which is not a multiple of 8, while the trailer itself stays intact.
             std::string tail = s.substr(size - 8);
             s.resize(size - 8);
             s += "xyz";
             s += tail;
         }},
        {"index frame length wrong",
         [&](std::string& s) { put32(s, begin - 8, qrf::FrameWord(8, false, 4)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        c.damage(bad);
        const std::string file = dir.File("damaged.qrf");
        zvtest::WriteFile(file, bad);
        CRecordFileIndex index;
        // Reading alone refuses the index and leaves no half-read entries behind. It runs before
        // Load, which would repair the file.
        EXPECT_EQ(ReadOnly(file, index), 0);
        EXPECT_EQ(index.Count(), 0u);
        ASSERT_EQ(Load(file, index), 1);
        auto q = rectest::ParseQrf(file);
        ASSERT_TRUE(q.ok) << q.error;
        EXPECT_EQ(q.index.size(), 4u);
        EXPECT_EQ(Pairs(index), q.index);
    }
}

TEST_F(IndexTest, ShortOrForeignFilesAreNotIndexes) {
    for (const std::string& bytes :
         {std::string(), std::string(47, 'q'), std::string(200, '\0'), std::string(100, 'x') + "qied"}) {
        const std::string file = dir.File("short.qrf");
        zvtest::WriteFile(file, bytes);
        CRecordFileIndex index;
        EXPECT_EQ(ReadOnly(file, index), 0);
    }
    const std::string file = dir.File("tiny.qrf");
    // One byte short of the file header, so even a repair has nothing to work on and must leave
    // the file as it is.
    zvtest::WriteFile(file, std::string(39, 'x'));
    CRecordFileIndex index;
    EXPECT_EQ(Load(file, index), 0);  // no 40-byte header to scan
    EXPECT_EQ(zvtest::ReadFile(file).size(), 39u);
}

TEST_F(IndexTest, FileBeingRecordedIsScannedButNeverChanged) {
    const std::string file = dir.File("live.qrf");
    FILE* w = fopen(file.c_str(), "wb+");
    ASSERT_NE(w, nullptr);
    // Load opens the file through a handle of its own, so the registry has to recognise the file
    // and not just this pointer.
    RegisterRecordingFile(w);
    std::string bytes = rectest::BuildQrf(Frames(2), false);
    bytes += "MfrQ";  // a frame header half written
    fwrite(bytes.data(), 1, bytes.size(), w);
    // Without the flush the bytes could still sit in this handle's buffer, unseen by the handle
    // that Load opens.
    fflush(w);

    CRecordFileIndex index;
    EXPECT_EQ(Load(file, index), 1);
    EXPECT_EQ(index.Count(), 2u);
    EXPECT_EQ(zvtest::ReadFile(file), bytes);
    EXPECT_TRUE(IsRecordingPath(file.c_str()));

    // Unregistered while the handle is still open, as the pointer must not be used after fclose.
    // From here on Load may cut off the torn header and add the index.
    UnregisterRecordingFile(w);
    fclose(w);
    EXPECT_FALSE(IsRecordingPath(file.c_str()));
    ASSERT_EQ(Load(file, index), 1);
    EXPECT_TRUE(rectest::ParseQrf(file).ok);
}

TEST_F(IndexTest, WriteIndexLayout) {
    const std::string file = dir.File("layout.qrf");
    FILE* f = fopen(file.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    // Ten bytes in front make the stored offset differ from a position inside the index: "qibg"
    // lands at 10 + 12 = 22.
    fwrite("0123456789", 1, 10, f);
    CRecordFileIndex index;
    EXPECT_EQ(index.WriteIndex(f), 1);  // nothing to write
    index.Add(7, 1);
    index.Add(9, 5);
    EXPECT_EQ(index.AppendIndex(f), 1);
    // Appending hands the entries to the file and empties the index in memory.
    EXPECT_EQ(index.Count(), 0u);
    // Closing writes out the buffered bytes before python opens the file.
    fclose(f);
    // Checked with python's struct: header, tags, entries, offset of "qibg".
    auto r = zvtest::RunProcess({zvtest::Python(), "-c",
                                 "import struct,sys;d=open(sys.argv[1],'rb').read()[10:];"
                                 "print(struct.unpack('<4sII4sIIIII4s',d))",
                                 file});
    // The length 28 is 4 bytes of "qibg", two entries of 8 and 8 of trailer; the 8 shifted left by
    // 25 is the type of an index frame.
    EXPECT_EQ(r.out,
              "(b'MfrQ', " + std::to_string((8u << 25) | 28u) + ", 0, b'qibg', 7, 1, 9, 5, 22, b'qied')\n");
}

}  // namespace
