// The readers and writers through the direct exports: what the QRF and AVI readers deliver, the
// AVI writer's header, the QRF writer's index, and the exports' answers without a handle.
#include "AviTestMedia.h"
#include "AvimuxTestSupport.h"
#include "QrfFormat.h"
#include "RecasterTestSupport.h"
#include "avilib.h"

#include "../ManualClockCall.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace rctest;
using rectest::SynthFrame;

namespace {

using RecasterFiles = RecasterFixture;

std::string Payload(char c, size_t n) {
    return std::string(n, c);
}

// A header with the descriptors given, in place of BuildQrf's one.
std::string WithStreams(const std::string& qrfFile, const std::vector<qrf::QrfStreamDesc>& streams) {
    std::string out = qrfFile.substr(0, 24);
    out[7] = char(streams.size());
    const uint16_t length = uint16_t(24 + 16 * streams.size());
    memcpy(out.data() + 4, &length, 2);
    for (const auto& s : streams) out.append(reinterpret_cast<const char*>(&s), sizeof s);
    return out + qrfFile.substr(40);
}

TEST_F(RecasterFiles, QrfReaderDeliversTheFramesOfTheChosenStreamAndEndsOnce) {
    using namespace qrf;
    const std::vector<SynthFrame> plain = {{kFrameVideo, true, 10, Payload('a', 300)},
                                           {kFrameVideo, false, 10, Payload('b', 200)},
                                           {kFrameAudio, false, 10, Payload('s', 50)},
                                           {kFrameVideo, false, 11, Payload('c', 200)}};
    const std::string good = rectest::BuildQrf(plain, true);
    std::string damaged = rectest::BuildQrf(plain, false);
    damaged.replace(40 + (12 + 300) + (12 + 200) + (12 + 50), 4, "XXXX");  // the fourth frame's marker
    std::string unknownType = rectest::BuildQrf(plain, false);
    unknownType[40 + 12 + 300 + 7] = char(5 << 1);  // the second frame becomes type 5
    std::string junkFirst = good.substr(0, 40) + std::string(20000, 'j') + good.substr(40);
    std::string badMagic = good;
    badMagic[0] = 0;
    std::string version2 = good;
    version2[6] = 2;
    const std::string audioThenVideo =
        WithStreams(good, {{kStreamAudio, 779, 0, 0, 0, 0, 0}, {kStreamVideo, 17, 320, 240, 30, 0, 0}});
    const std::string otherStream = WithStreams(good, {{3, 17, 0, 0, 0, 0, 0}});
    const std::string big = Payload('x', 6 << 20);
    const std::vector<int> v3i = {1, 1, 1, 8};
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> types;
        int codec, width, height, rate;
        Progress end;
    } cases[] = {
        {"plain", good, v3i, 17, 0, 0, 25, {100, 0}},
        {"unknown codec read as H.264", rectest::BuildQrf(plain, true, 99), v3i, 17, 0, 0, 25, {100, 0}},
        {"maker's codec kept", rectest::BuildQrf(plain, true, 4865), v3i, 4865, 0, 0, 25, {100, 0}},
        {"last video descriptor wins", audioThenVideo, v3i, 17, 320, 240, 30, {100, 0}},
        {"first frame past the first window", junkFirst, v3i, 17, 0, 0, 25, {100, 0}},
        {"unknown frame type passed over", unknownType, {1, 1}, 17, 0, 0, 25, {100, 0}},
        {"only audio",
         rectest::BuildQrf({{kFrameAudio, false, 1, "s"}, {kFrameAudio, false, 2, "t"}}, false),
         {},
         0,
         0,
         0,
         0,
         {100, 0}},
        {"one frame without index",
         rectest::BuildQrf({{kFrameVideo, true, 1, "v"}}, false),
         {1},
         17,
         0,
         0,
         25,
         {100, 0}},
        {"6 MiB frame",
         rectest::BuildQrf({{kFrameVideo, true, 1, big}}, true),
         {1, 8},
         17,
         0,
         0,
         25,
         {100, 0}},
        {"damaged header in mid-file", damaged, {1, 1}, 17, 0, 0, 25, {0, ZVFV_E_SOURCE}},
        {"bad magic", badMagic, {}, 0, 0, 0, 0, {0, ZVFV_E_SOURCE}},
        {"version 2", version2, {}, 0, 0, 0, 0, {0, ZVFV_E_SOURCE}},
        {"header only", good.substr(0, 40), {}, 0, 0, 0, 0, {0, ZVFV_E_SOURCE}},
        {"stream of type 3", otherStream, {}, 0, 0, 0, 0, {0, ZVFV_E_UNSUPPORTED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int opened = -1;
        const std::vector<Delivery> calls = ReadFile(Put("in.qrf", c.bytes), &opened);
        ASSERT_EQ(opened, ZVFV_OK);
        ASSERT_FALSE(calls.empty());
        std::vector<int> types;
        int lastPercent = -1;
        for (size_t i = 0; i + 1 < calls.size(); ++i) {
            const Delivery& d = calls[i];
            ASSERT_TRUE(d.frame);
            types.push_back(d.info.frameType);
            EXPECT_EQ(d.info.codecId, c.codec);
            EXPECT_EQ(d.info.width, c.width);
            EXPECT_EQ(d.info.height, c.height);
            EXPECT_EQ(d.info.frameRate, c.rate);
            // Rising whole percentages, -1 when unchanged; 100 belongs to the end call.
            if (d.percent != -1) {
                EXPECT_GT(d.percent, lastPercent);
                EXPECT_LT(d.percent, 100);
                lastPercent = d.percent;
            }
        }
        EXPECT_EQ(types, c.types);
        const Delivery& end = calls.back();
        EXPECT_FALSE(end.frame);
        EXPECT_EQ(end.percent, c.end.percent);
        EXPECT_EQ(end.error, c.end.error);
        if (c.name == std::string("6 MiB frame")) {
            EXPECT_EQ(calls[0].data.size(), big.size());
            EXPECT_EQ(calls[0].data, big);
        }
        if (c.name == std::string("plain")) {
            EXPECT_EQ(calls[0].info.keyFrame, 1);
            EXPECT_EQ(calls[1].info.keyFrame, 0);
            EXPECT_EQ(calls[2].info.timeStamp, 11u);
            EXPECT_EQ(calls[2].data, Payload('c', 200));
        }
    }
}

TEST_F(RecasterFiles, AviReaderCountsPercentPerFrameAndStampsFromTheFileTime) {
    const std::string path = work.File("in.avi");
    avi_t* avi = AVI_open_output_file(path.c_str());
    ASSERT_NE(avi, nullptr);
    ASSERT_EQ(AVI_set_video(avi, 320, 240, 25, "avc1"), 0);
    constexpr int kDropped = 10;  // a chunk of 0 bytes: nothing to hand on
    for (int i = 0; i < 51; ++i) {
        const std::string frame = i == kDropped ? "" : "frame " + std::to_string(i);
        ASSERT_EQ(AVI_write_frame(avi, frame.data(), long(frame.size()), i % 25 == 0), 0);
    }
    ASSERT_EQ(AVI_close(avi), 0);
    const time_t modified = 1700000000;
    const struct utimbuf times { modified, modified };
    ASSERT_EQ(utime(path.c_str(), &times), 0);

    const std::vector<Delivery> calls = ReadFile(path);
    ASSERT_EQ(calls.size(), 50u);  // the last frame carries the 100: no end call
    int sent = 0;
    for (int k = 0; k < 50; ++k) {
        const int i = k < kDropped ? k : k + 1;  // the frame's number in the file
        const Delivery& d = calls[size_t(k)];
        ASSERT_TRUE(d.frame);
        EXPECT_EQ(d.data, "frame " + std::to_string(i));
        EXPECT_EQ(d.info.frameType, ZVFV_FRAME_VIDEO);
        EXPECT_EQ(d.info.codecId, 17);
        EXPECT_EQ(d.info.width, 320);
        EXPECT_EQ(d.info.height, 240);
        EXPECT_EQ(d.info.frameRate, 25);
        EXPECT_EQ(d.info.keyFrame, i % 25 == 0 ? 1 : 0);
        // 40 ms a frame from the file's time, the dropped one's too: the second changes every 25 frames.
        EXPECT_EQ(d.info.timeStamp, uint32_t(modified + (i + 1) * 40 / 1000)) << i;
        const int percent = 100 * (i + 1) / 51;
        EXPECT_EQ(d.percent, percent == sent ? -1 : percent) << i;
        if (d.percent != -1) sent = d.percent;
        EXPECT_EQ(d.error, 0);
    }
    EXPECT_EQ(calls.back().percent, 100);
}

// The pictures' time stamps follow the file's exact rate, not whole milliseconds of its whole part:
// 60 pictures a second are a second, and 30000/1001 reach each second after 29.97 of them.
TEST_F(RecasterFiles, AviReaderStampsPicturesAtTheFilesExactRate) {
    // A dropped frame (an empty chunk) keeps the time it stands for.
    const struct {
        double rate;
        int dropFrom, dropTo;
    } cases[] = {{60.0, 0, 0}, {30000.0 / 1001, 0, 0}, {24000.0 / 1001, 0, 0}, {25.0, 100, 150}};
    for (const auto& c : cases) {
        const double rate = c.rate;
        SCOPED_TRACE(rate);
        const std::string path = work.File("rate.avi");
        avi_t* avi = AVI_open_output_file(path.c_str());
        ASSERT_NE(avi, nullptr);
        ASSERT_EQ(AVI_set_video(avi, 320, 240, rate, "avc1"), 0);
        constexpr int kPictures = 600;
        std::vector<int> slots;  // of the pictures written
        for (int i = 0; i < kPictures; ++i) {
            const bool dropped = i >= c.dropFrom && i < c.dropTo;
            const std::string frame = dropped ? std::string() : "frame " + std::to_string(i);
            ASSERT_EQ(AVI_write_frame(avi, frame.data(), long(frame.size()), i % 25 == 0), 0);
            if (!dropped) slots.push_back(i);
        }
        ASSERT_EQ(AVI_close(avi), 0);
        const time_t modified = 1700000000;
        const struct utimbuf times { modified, modified };
        ASSERT_EQ(utime(path.c_str(), &times), 0);

        const std::vector<Delivery> calls = ReadFile(path);
        ASSERT_EQ(calls.size(), slots.size());
        std::vector<uint32_t> stamps, expected;
        for (size_t k = 0; k < slots.size(); ++k) {
            stamps.push_back(calls[k].info.timeStamp);
            expected.push_back(uint32_t(modified + int64_t((slots[k] + 1) / rate + 1e-9)));
        }
        EXPECT_EQ(stamps, expected);
    }
}

TEST_F(RecasterFiles, AviReaderRefusesOtherVideoThroughTheCallback) {
    const std::string path = work.File("xvid.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "5", "-c:v", "mpeg4",
                     "-vtag", "XVID", path});
    int opened = -1;
    const std::vector<Delivery> calls = ReadFile(path, &opened);
    EXPECT_EQ(opened, ZVFV_OK);  // refused by the thread, not by the open
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].frame);
    EXPECT_EQ(calls[0].percent, 0);
    EXPECT_EQ(calls[0].error, ZVFV_E_UNSUPPORTED);
}

TEST_F(RecasterFiles, AviWriterTakesItsHeaderFromTheFirstPicture) {
    const std::string idr = muxtest::Slice(5, 200);
    const std::string p = muxtest::Slice(1, 100);
    struct Case {
        const char* name;
        int codec;
        int width, height;                                // of the frame records
        std::vector<std::pair<int, std::string>> frames;  // type, bytes
        const char* fourcc;
        int wantWidth, wantHeight;
    } cases[] = {
        {"SPS of 1920x1088", 17, 0, 0, {{1, muxtest::Sps(120, 68, false) + idr}, {1, p}}, "H264", 1920, 1080},
        {"SPS of 112x112", 17, 0, 0, {{1, muxtest::Sps(7, 7, false) + idr}}, "H264", 112, 112},
        {"a stream that starts between key frames",
         17,
         0,
         0,
         {{1, p}, {1, muxtest::Sps(20, 15, false) + idr}, {1, p}},
         "H264",
         320,
         240},
        {"no size anywhere", 16, 0, 0, {{1, "mpeg4 picture"}}, "MP4 ", 704, 576},
        {"MPEG-4 of 160x120", 16, 160, 120, {{1, "mpeg4 picture"}}, "MP4 ", 160, 120},
        // Sizes whose product overflows an int (to 1280x720 when wrapped) are no sizes: the
        // record's stand.
        {"SPS height past an int",
         17,
         352,
         288,
         {{1, muxtest::Sps(80, (1 << 28) + 45, false) + idr}},
         "H264",
         352,
         288},
        {"SPS width past an int",
         17,
         352,
         288,
         {{1, muxtest::Sps((1 << 28) + 80, 45, false) + idr}},
         "H264",
         352,
         288},
        {"stream header first",
         17,
         0,
         0,
         {{64, VendorHeader(160, 120)}, {1, muxtest::Sps(20, 15, false) + idr}},
         "H264",
         320,
         240},
        {"MPEG-4", 16, 640, 480, {{1, "mpeg4 picture"}}, "MP4 ", 640, 480},
        {"other video kind", 18, 352, 288, {{1, "picture"}}, "SAVC", 352, 288},
        {"raw pictures", 1538, 176, 144, {{1, "picture"}}, "I420", 176, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = work.File("sub/out.avi");
        CIFileReader* writer = nullptr;
        ASSERT_EQ(ZVFV_WriteOpen(path.c_str(), c.codec, &writer), ZVFV_OK);
        for (const auto& [type, bytes] : c.frames) {
            const ZVFV_FRAME_INFO info{type, c.codec, c.width, c.height, 25, type == 1, 0};
            std::string copy = bytes;
            EXPECT_EQ(ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(copy.data()), int(copy.size()),
                                      &info),
                      ZVFV_OK);
        }
        ASSERT_EQ(ZVFV_WriteClose(writer), ZVFV_OK);
        avitest::StoredVideoHeader h;
        ASSERT_TRUE(avitest::ReadVideoHeader(path, &h));
        EXPECT_EQ(h.compression, c.fourcc);
        EXPECT_EQ(h.width, c.wantWidth);
        EXPECT_EQ(h.height, c.wantHeight);
        int pictures = 0;
        for (const auto& f : c.frames) pictures += f.first == 1;
        EXPECT_EQ(h.length, uint32_t(pictures));
    }
    CIFileReader* writer = reinterpret_cast<CIFileReader*>(1);
    EXPECT_EQ(ZVFV_WriteOpen(work.File("x.avi").c_str(), 99, &writer), ZVFV_E_UNSUPPORTED);
}

// The AVI headers name the size the pictures decode to: the SPS's size less its cropping (640x360
// is coded as 640x368), small and large sizes alike, through the AVI writer and the stream
// transform, from records that name no size as the client SDK's recordings do.
TEST_F(RecasterFiles, AviHeadersNameTheSizeThePicturesDecodeTo) {
    for (const char* size : {"640x360", "320x180", "160x120", "4096x2160"}) {
        const std::string clip =
            avitest::MakeH264Clip(work.path(), std::string("size") + size, size, 3, {"-preset", "ultrafast"});
        const std::vector<std::string> units = avitest::AccessUnits(clip);
        for (int codec : {17, 4096}) {
            SCOPED_TRACE(std::string(size) + " codec " + std::to_string(codec));
            const std::string path = work.File("sized.avi");
            CIFileReader* writer = nullptr;
            ASSERT_EQ(ZVFV_WriteOpen(path.c_str(), codec, &writer), ZVFV_OK);
            for (size_t i = 0; i < units.size(); ++i) {
                const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, codec, 0, 0, 25, i == 0, uint32_t(i * 40)};
                std::string unit = units[i];
                EXPECT_EQ(ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(unit.data()), int(unit.size()),
                                          &info),
                          ZVFV_OK);
            }
            ASSERT_EQ(ZVFV_WriteClose(writer), ZVFV_OK);
            const auto probe = avitest::ProbeVideo(path);
            avitest::StoredVideoHeader h;
            ASSERT_TRUE(avitest::ReadVideoHeader(path, &h));
            EXPECT_EQ(std::to_string(h.width) + "x" + std::to_string(h.height), size);
            EXPECT_EQ(probe.at("width") + "x" + probe.at("height"), size);
        }
    }
}

TEST_F(RecasterFiles, QrfWriterIndexesItsKeyFramesAndPassesTheChecker) {
    // The QRF writer is the converter's for QRF targets: fed here from QRF files.
    for (bool keys : {true, false}) {
        SCOPED_TRACE(keys);
        std::vector<SynthFrame> frames = {{qrf::kFrameStreamHeader, false, 7, VendorHeader(352, 288)}};
        for (uint32_t i = 0; i < 60; ++i)
            frames.push_back(
                {qrf::kFrameVideo, keys && i % 25 == 0, 100 + i / 25, "picture " + std::to_string(i)});
        frames.push_back({qrf::kFrameAudio, false, 102, "sound"});
        const std::string path = work.File(keys ? "keys.qrf" : "nokeys.qrf");
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(Put("source.qrf", rectest::BuildQrf(frames, true, 4105)), path, &reports), ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().percent, 100);
        EXPECT_EQ(reports.back().error, 0);  // the stream header is not stored, and that is no error

        const rectest::QrfSummary s = rectest::ParseQrf(path);
        ASSERT_TRUE(s.ok) << s.error;
        EXPECT_EQ(s.codec, 4105u);
        EXPECT_EQ(s.frameRate, 25);
        ASSERT_EQ(s.frames.size(), keys ? 61u : 60u);  // audio is not read
        EXPECT_EQ(s.hasIndex, keys);
        if (keys) {
            ASSERT_EQ(s.index.size(), 3u);
            EXPECT_EQ(s.index[1], (std::pair<uint32_t, uint32_t>{101, uint32_t(s.frames[25].offset)}));
        }
        const std::string bytes = zvtest::ReadFile(path);
        EXPECT_EQ(bytes.substr(8, 16), std::string(16, '\0'));  // no creation time
    }
}

TEST_F(RecasterFiles, ExportsAnswerMissingHandlesAndUnknownFiles) {
    unsigned char data[8] = {};
    const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, 17, 0, 0, 25, 0, 0};
    EXPECT_EQ(ZVFV_WriteInput(nullptr, data, 0, &info), ZVFV_OK);  // nothing to write comes first
    EXPECT_EQ(ZVFV_WriteInput(nullptr, data, 8, &info), ZVFV_E_FAIL);
    EXPECT_EQ(ZVFV_WriteClose(nullptr), ZVFV_E_FAIL);
    EXPECT_EQ(ZVFV_ReadClose(nullptr), ZVFV_E_FAIL);
    EXPECT_EQ(ZVFV_Stop(nullptr), ZVFV_OK);

    ZVFV_FORMAT_LIST list;
    ASSERT_EQ(ZVFV_GetSupportFormat(&list, false), ZVFV_OK);
    EXPECT_EQ(list.count, 2);
    EXPECT_STREQ(list.names[0], "avi");
    EXPECT_STREQ(list.names[1], "qrf");

    const std::string qrfFile = rectest::BuildQrf({{qrf::kFrameVideo, true, 1, "v"}}, true);
    const struct {
        std::string path;
        int result;
    } opens[] = {
        {Put("clip.mp4", "x"), ZVFV_E_UNSUPPORTED},
        {Put("clip.QRF.bak", qrfFile), ZVFV_E_UNSUPPORTED},  // the extension decides
        {work.File("missing.qrf"), ZVFV_E_SOURCE},
        {work.File("missing.avi"), ZVFV_E_SOURCE},
        {work.File(std::string(300, 'p') + ".qrf"), ZVFV_E_PATH},
    };
    for (const auto& o : opens) {
        CIFileReader* reader = reinterpret_cast<CIFileReader*>(1);
        EXPECT_EQ(ZVFV_ReadOpen(o.path.c_str(), &ReadLog::Callback, nullptr, &reader), o.result) << o.path;
        EXPECT_EQ(reader, nullptr) << o.path;
    }
    // A dotted folder is no extension; an upper-case one is.
    EXPECT_EQ(ReadFile(Put("CLIP.QRF", qrfFile)).size(), 3u);
}

TEST_F(RecasterFiles, AReaderClosedFromItsOwnCallbackStopsThere) {
    std::vector<SynthFrame> frames;
    for (uint32_t i = 0; i < 200; ++i)
        frames.push_back({qrf::kFrameVideo, i % 10 == 0, i, Payload('f', 1000)});
    const std::string path = Put("long.qrf", rectest::BuildQrf(frames, true));
    ReadLog log;
    log.closeFromCallback = true;
    CIFileReader* reader = nullptr;
    ASSERT_EQ(ZVFV_ReadOpen(path.c_str(), &ReadLog::Callback, &log, &reader), ZVFV_OK);
    EXPECT_TRUE(log.WaitEnd());  // the clean-up comes either way: the log is this scope's
    // ZVFV_CleanUp (TearDown) waits for the released thread; nothing more is delivered.
    EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);
    EXPECT_EQ(log.Calls().size(), 1u);
    ASSERT_EQ(ZVFV_Init(), ZVFV_OK);
}

// Two readers whose callbacks close each other, both from inside their first calls: neither
// close waits for the other's thread, and neither reader is called once its close has returned.
TEST_F(RecasterFiles, ReadersClosedFromEachOthersCallbacksBothStop) {
    std::vector<SynthFrame> frames;
    for (uint32_t i = 0; i < 200; ++i)
        frames.push_back({qrf::kFrameVideo, i % 10 == 0, i, Payload('f', 1000)});
    const std::string path = Put("long.qrf", rectest::BuildQrf(frames, true));
    struct Pair {
        std::atomic<CIFileReader*> reader[2] = {nullptr, nullptr};
        std::atomic<int> entered{0};
        std::atomic<int> closed{0};
        std::atomic<int> calls[2] = {0, 0};
        std::atomic<bool> closeReturned[2] = {false, false};
        std::atomic<int> callsAfterClose[2] = {0, 0};
    } pair;
    struct Side {
        Pair* pair;
        int index;
    } sides[2] = {{&pair, 0}, {&pair, 1}};
    auto callback = [](CIFileReader*, unsigned char*, int, ZVFV_FRAME_INFO*, int, int, void* user) -> int {
        auto* side = static_cast<Side*>(user);
        Pair& p = *side->pair;
        if (p.closeReturned[side->index]) ++p.callsAfterClose[side->index];
        if (p.calls[side->index]++ != 0) return 0;
        // Both are inside their first calls before either closes the other.
        ++p.entered;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((p.entered.load() < 2 || !p.reader[1 - side->index].load()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (CIFileReader* other = p.reader[1 - side->index].load()) {
            EXPECT_EQ(ZVFV_ReadClose(other), ZVFV_OK);
        }
        p.closeReturned[1 - side->index] = true;
        // Neither returns before both have closed: a call past its reader's check when the close
        // came would otherwise count as one after it.
        ++p.closed;
        zvtest::WaitAtMost([&] { return p.closed.load() == 2; }, std::chrono::seconds(10));
        return 0;
    };
    for (int i = 0; i < 2; ++i) {
        CIFileReader* reader = nullptr;
        ASSERT_EQ(ZVFV_ReadOpen(path.c_str(), callback, &sides[i], &reader), ZVFV_OK);
        pair.reader[i] = reader;
    }
    zvtest::WaitOrEnd([&] { return pair.closed.load() == 2; }, std::chrono::seconds(20), "closing each other");
    EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);  // waits for both threads to delete their readers
    EXPECT_EQ(pair.callsAfterClose[0].load(), 0);
    EXPECT_EQ(pair.callsAfterClose[1].load(), 0);
    ASSERT_EQ(ZVFV_Init(), ZVFV_OK);
}

// A callback that closes its own reader and then cleans the library up: the clean-up does not wait
// for the calling thread, which ends only once the callback has returned.
TEST_F(RecasterFiles, CleanUpFromTheCallbackThatClosedItsReaderDoesNotWaitForItself) {
    std::vector<SynthFrame> frames;
    for (uint32_t i = 0; i < 200; ++i)
        frames.push_back({qrf::kFrameVideo, i % 10 == 0, i, Payload('f', 1000)});
    const std::string path = Put("long.qrf", rectest::BuildQrf(frames, true));
    struct State {
        std::atomic<CIFileReader*> reader{nullptr};
        std::atomic<int> calls{0};
        std::atomic<int64_t> cleanUpMs{-1};
    } state;
    auto callback = [](CIFileReader* reader, unsigned char*, int, ZVFV_FRAME_INFO*, int, int, void* user) -> int {
        auto* s = static_cast<State*>(user);
        if (s->calls++ != 0) return 0;
        EXPECT_EQ(ZVFV_ReadClose(reader), ZVFV_OK);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);
        s->cleanUpMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                           .count();
        return 0;
    };
    CIFileReader* reader = nullptr;
    ASSERT_EQ(ZVFV_ReadOpen(path.c_str(), callback, &state, &reader), ZVFV_OK);
    zvtest::WaitOrEnd([&] { return state.cleanUpMs.load() >= 0; }, std::chrono::seconds(60), "the clean-up");
    EXPECT_LT(state.cleanUpMs.load(), 10000);  // the library's own bound for its wait is 30 s
    EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);  // now waits for the reader's thread
    EXPECT_EQ(state.calls.load(), 1);
    ASSERT_EQ(ZVFV_Init(), ZVFV_OK);
}

// A reader closed from its own callback, which a host then holds, outlasts the clean-up's wait of
// 30 s (on the manual clock here): the clean-up says so and the library stays open; once the
// callback returns, a clean-up succeeds.
TEST_F(RecasterFiles, CleanUpThatOutwaitsAReaderClosedFromItsCallbackSaysSo) {
    std::vector<SynthFrame> frames;
    for (uint32_t i = 0; i < 200; ++i)
        frames.push_back({qrf::kFrameVideo, i % 10 == 0, i, Payload('f', 1000)});
    const std::string path = Put("long.qrf", rectest::BuildQrf(frames, true));
    struct State {
        std::atomic<int> calls{0};
        std::atomic<bool> closed{false};
        std::atomic<bool> letGo{false};
        std::atomic<bool> returned{false};
    } state;
    auto callback = [](CIFileReader* reader, unsigned char*, int, ZVFV_FRAME_INFO*, int, int, void* user) -> int {
        auto* s = static_cast<State*>(user);
        if (s->calls++ != 0) return 0;
        EXPECT_EQ(ZVFV_ReadClose(reader), ZVFV_OK);
        s->closed = true;
        zvtest::WaitAtMost([&] { return s->letGo.load(); }, std::chrono::seconds(120));
        s->returned = true;
        return 0;
    };
    CIFileReader* reader = nullptr;
    ASSERT_EQ(ZVFV_ReadOpen(path.c_str(), callback, &state, &reader), ZVFV_OK);
    zvtest::WaitOrEnd([&] { return state.closed.load(); }, std::chrono::seconds(20), "the close");

    // The wait of the clean-up ends after 30 s of the clock.
    EXPECT_EQ(mediatest::CallOnManualClock(ZVFV_CleanUp, "the clean-up"), ZVFV_E_RUNNING);
    EXPECT_FALSE(state.returned.load());

    state.letGo = true;
    EXPECT_EQ(ZVFV_CleanUp(), ZVFV_OK);  // waits for the reader's thread
    EXPECT_TRUE(state.returned.load());
    EXPECT_EQ(state.calls.load(), 1);
    ASSERT_EQ(ZVFV_Init(), ZVFV_OK);
}

}  // namespace
