// The handle table, stream to AVI (mode 0) against ffprobe and ffmpeg, and the exported SPS search.
#include "AviTestMedia.h"
#include "AvimuxTestSupport.h"
#include "ZVWin32Base.h"
#include "avilib.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>

namespace {

using muxtest::Handle;

// The free handles behave as a queue: Create takes the index at the front and Release puts one at
// the back. The expected 0, 1 and 2 hold only while that queue is in its first order, so the test
// relies on no earlier test in the same process having taken a handle.
TEST(AvimuxHandles, TakenInOrderAndFreedOnesLast) {
    int a = -1, b = -1, c = -1;
    ASSERT_EQ(JyrTrans_Create(&a, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
    ASSERT_EQ(JyrTrans_Create(&b, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    ASSERT_EQ(JyrTrans_Release(a), JYR_TRANS_OK);
    ASSERT_EQ(JyrTrans_Create(&c, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
    EXPECT_EQ(c, 2);
    // Take the rest: 0 comes back only after every other index.
    std::vector<int> taken;
    for (int h = 0; JyrTrans_Create(&h, JYR_TRANS_PARA{28}) == JYR_TRANS_OK;) taken.push_back(h);
    // Of the 100 indexes, b still holds 1 and c holds 2, which leaves 98: 3 to 99, then the
    // released 0 at the back of the queue.
    ASSERT_EQ(taken.size(), 98u);
    EXPECT_EQ(taken.front(), 3);
    EXPECT_EQ(taken.back(), 0);
    // The 101st handle is refused; a NULL pointer too.
    int refused = 77;
    EXPECT_EQ(JyrTrans_Create(&refused, JYR_TRANS_PARA{28}), JYR_TRANS_E_FAIL);
    // The 77 is a marker: a refused Create must leave the caller's variable as it was.
    EXPECT_EQ(refused, 77);
    EXPECT_EQ(JyrTrans_Create(nullptr, JYR_TRANS_PARA{28}), JYR_TRANS_E_FAIL);
    // Released handles come back in the order they were freed.
    ASSERT_EQ(JyrTrans_Release(50), JYR_TRANS_OK);
    ASSERT_EQ(JyrTrans_Release(7), JYR_TRANS_OK);
    int next = -1;
    ASSERT_EQ(JyrTrans_Create(&next, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
    EXPECT_EQ(next, 50);
    ASSERT_EQ(JyrTrans_Create(&next, JYR_TRANS_PARA{28}), JYR_TRANS_OK);
    EXPECT_EQ(next, 7);
    // Releasing in ascending order puts the free queue back to 0 to 99, and leaves the whole pool
    // free for the tests that follow.
    for (int h = 0; h < JYR_TRANS_MAX_HANDLES; ++h) EXPECT_EQ(JyrTrans_Release(h), JYR_TRANS_OK) << h;
}

TEST(AvimuxHandles, BadAndFreeHandlesAreRefused) {
    unsigned char data[200] = {};
    unsigned long length = sizeof data;
    // Each entry point is wrapped so that the handle is its one open argument, which lets a single
    // loop try them all. The lambdas that pass data capture by reference, because GetOneFrame
    // takes the address of length.
    const std::vector<std::pair<const char*, std::function<long(int)>>> calls = {
        {"SetDecFrmCB", [](int h) { return JyrTrans_SetDecFrmCB(h, muxtest::FrameLog::Callback, 0); }},
        {"SetProgressCB", [](int h) { return JyrTrans_SetProgressCB(h, muxtest::ProgressLog::Callback, 0); }},
        {"Start", [](int h) { return JyrTrans_Start(h, nullptr, nullptr); }},
        {"InputData", [&](int h) { return JyrTrans_InputData(h, JYR_DATA_TYPE_STREAM, data, length); }},
        {"DealData_AVI", [&](int h) { return JyrTrans_DealData_AVI(h, JYR_DATA_TYPE_STREAM, data, length); }},
        {"WriteAVI", [&](int h) { return JyrTrans_WriteAVI(h, data, length); }},
        {"CreateStream",
         [](int h) {
             return JyrTrans_CreateStream(h, FrmInfo{352, 288, 25});
         }},
        {"GetFrmType", [&](int h) { return JyrTrans_GetFrmType(h, data, length); }},
        {"GetOneFrame", [&](int h) { return JyrTrans_GetOneFrame(h, data, &length); }},
        {"DealData_H264",
         [&](int h) { return JyrTrans_DealData_H264(h, JYR_DATA_TYPE_STREAM, data, length); }},
        {"Stop", [](int h) { return JyrTrans_Stop(h); }},
        {"Stop_AVI", [](int h) { return JyrTrans_Stop_AVI(h); }},
        {"Release", [](int h) { return JyrTrans_Release(h); }},
    };
    for (const auto& [name, call] : calls) {
        // -1 and 100 lie just outside the valid range of 0 to 99, while 5 is a valid index that is
        // free at this point.
        for (int h : {-1, 100, 5}) {  // 5 was never taken
            EXPECT_EQ(call(h), JYR_TRANS_E_FAIL) << name << " " << h;
        }
    }
    // Callback setters refuse NULL.
    Handle handle;
    EXPECT_EQ(JyrTrans_SetDecFrmCB(handle.get(), nullptr, 0), JYR_TRANS_E_FAIL);
    EXPECT_EQ(JyrTrans_SetProgressCB(handle.get(), nullptr, 0), JYR_TRANS_E_FAIL);
    // A source without a target is refused; so is an output that cannot be created.
    EXPECT_EQ(JyrTrans_Start(handle.get(), "/etc/hostname", nullptr), JYR_TRANS_E_FAIL);
    EXPECT_EQ(JyrTrans_Start(handle.get(), nullptr, "/nonexistent/dir/out.avi"), JYR_TRANS_E_FAIL);
}

// Clips of access units, written in mode 0 one unit per call.
class AvimuxStreamToAvi : public ::testing::Test {
protected:
    // Encoding is slow next to the tests, so the 30-frame clip is made once for the suite. Its
    // path and its access units then serve several tests, which must not change them.
    static void SetUpTestSuite() {
        dir_ = new zvtest::TempDir;
        small_ = avitest::MakeH264Clip(dir_->path(), "small", "352x288", 30);
        smallUnits_ = avitest::AccessUnits(small_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Marks the units that hold an IDR slice, found by the bytes 00 00 01 65. The pattern also
    // matches inside a four-byte start code. The explicit length of 4 is needed because the
    // literal begins with NUL bytes and would otherwise give an empty string.
    static std::vector<bool> IdrFlags(const std::vector<std::string>& units) {
        std::vector<bool> flags;
        for (const std::string& unit : units)
            flags.push_back(unit.find(std::string("\0\0\1\x65", 4)) != std::string::npos);
        return flags;
    }
    // Feeds the buffers into a fresh handle writing `path`; returns the results.
    static std::vector<long> Convert(const std::string& path, const std::vector<std::string>& buffers) {
        // The checks here are EXPECT, since gtest's ASSERT macros cannot be used in a function
        // that returns a value. Stop comes before the return, so callers open the AVI after
        // writing has ended, and the results stand in the same order as the buffers.
        Handle handle;
        EXPECT_EQ(JyrTrans_Start(handle.get(), nullptr, path.c_str()), JYR_TRANS_OK);
        std::vector<long> results;
        for (const std::string& buffer : buffers) results.push_back(handle.Input(buffer));
        EXPECT_EQ(JyrTrans_Stop(handle.get()), JYR_TRANS_OK);
        return results;
    }

    static zvtest::TempDir* dir_;
    static std::string small_;
    static std::vector<std::string> smallUnits_;
    // Unlike the static members, this directory belongs to one test, because gtest builds a new
    // fixture object for each. Tests can therefore reuse file names without meeting each other's
    // output.
    zvtest::TempDir out_;
};
zvtest::TempDir* AvimuxStreamToAvi::dir_ = nullptr;
std::string AvimuxStreamToAvi::small_;
std::vector<std::string> AvimuxStreamToAvi::smallUnits_;

TEST_F(AvimuxStreamToAvi, LibX264ClipsDecodeAsTheSource) {
    // Width and height are text because ffprobe's values are compared as strings; they are turned
    // into numbers further down for the header checks.
    struct Case {
        const char* size;
        const char* width;
        const char* height;  // 1080 is coded as 1088
        int frames;
    };
    for (const Case& c : {Case{"352x288", "352", "288", 30}, Case{"1920x1080", "1920", "1080", 12}}) {
        SCOPED_TRACE(c.size);
        const std::string clip = avitest::MakeH264Clip(out_.path(), "clip", c.size, c.frames);
        const std::vector<std::string> units = avitest::AccessUnits(clip);
        const std::string avi = out_.File("clip.avi");
        for (long rc : Convert(avi, units)) EXPECT_EQ(rc, JYR_TRANS_OK);
        const auto probe = avitest::ProbeVideo(avi, true);
        EXPECT_EQ(probe.at("codec_name"), "h264");
        EXPECT_EQ(probe.at("codec_tag_string"), "H264");
        EXPECT_EQ(probe.at("width"), c.width);
        EXPECT_EQ(probe.at("height"), c.height);
        EXPECT_EQ(probe.at("r_frame_rate"), "25/1");
        // nb_frames is the count the container states and nb_read_frames the count ffprobe reaches
        // by reading the stream. Checking both catches an index that disagrees with the data.
        EXPECT_EQ(probe.at("nb_frames"), std::to_string(c.frames));
        EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(c.frames));
        EXPECT_EQ(avitest::PictureMd5s(avi), avitest::PictureMd5s(clip));
        // Only IDR pictures are key frames in the index.
        EXPECT_EQ(avitest::KeyFlags(avi), IdrFlags(units));
        // The stream header and format as the transform makes them.
        EXPECT_EQ(probe.at("TAG:title").rfind("VideoStream", 0), 0u);
        avitest::StoredVideoHeader header;
        ASSERT_TRUE(avitest::ReadVideoHeader(avi, &header));
        // For 352x288 the product is 101376, so the suggested buffer size must be 405504 (4 bytes
        // a pixel) and sizeImage 202752 (2 bytes a pixel, in line with the bit count of 16).
        const uint32_t w = std::stoul(c.width), h = std::stoul(c.height);
        EXPECT_EQ(header.handler, "h264");
        EXPECT_EQ(header.flags, 0u);
        EXPECT_EQ(header.scale, 1u);
        EXPECT_EQ(header.rate, 25u);
        EXPECT_EQ(header.start, 0u);
        EXPECT_EQ(header.suggestedBufferSize, w * h * 4);
        // All bits set is -1, which in an AVI stream header stands for the default quality.
        EXPECT_EQ(header.quality, 0xFFFFFFFFu);
        EXPECT_EQ(header.sampleSize, 0u);
        // The frame rectangle is left, top, right, bottom in 16-bit fields, so indexes 2 and 3
        // carry the width and height.
        EXPECT_EQ(header.frame[2], static_cast<int16_t>(w));
        EXPECT_EQ(header.frame[3], static_cast<int16_t>(h));
        // 40 bytes is a bare BITMAPINFOHEADER, with no codec data after it.
        EXPECT_EQ(header.formatSize, 40u);
        EXPECT_EQ(header.width, static_cast<int32_t>(w));
        EXPECT_EQ(header.height, static_cast<int32_t>(h));
        EXPECT_EQ(header.planes, 1);
        EXPECT_EQ(header.bitCount, 16);
        EXPECT_EQ(header.compression, "H264");
        EXPECT_EQ(header.sizeImage, w * h * 2);
    }
}

TEST_F(AvimuxStreamToAvi, EachFramingGivesTheSameFrames) {
    // A framing turns an access unit and its index into the buffer that is fed in. The index
    // drives the time stamps at 25 frames a second: 40 per frame in JYRH, and 3600 per frame in
    // the pack, which is 40 ms of a 90 kHz clock.
    struct Framing {
        const char* name;
        std::function<std::string(const std::string&, size_t)> wrap;
    };
    const std::vector<Framing> framings = {
        {"raw", [](const std::string& unit, size_t) { return unit; }},
        {"junk before the start code", [](const std::string& unit, size_t) { return "\x17\x2A" + unit; }},
        {"JYRH", [](const std::string& unit, size_t i) { return muxtest::JyrhFrame(unit, 40 * i, i); }},
        {"program stream with audio",
         [](const std::string& unit, size_t i) {
             // The system header goes just into packs that carry an IDR picture, so the parser
             // meets packs with and without one.
             return muxtest::PsPack(3600 * i, unit.find(std::string("\0\0\1\x65", 4)) != std::string::npos,
                                    unit, std::string(320, '\x55'));
         }},
    };
    for (const Framing& framing : framings) {
        SCOPED_TRACE(framing.name);
        std::vector<std::string> buffers;
        for (size_t i = 0; i < smallUnits_.size(); ++i) buffers.push_back(framing.wrap(smallUnits_[i], i));
        const std::string avi = out_.File("framing.avi");
        Convert(avi, buffers);
        // Every unit, the short B pictures too, whatever its framing.
        std::vector<std::string> expected;
        // The expected sums are of the bare units, so a packet that kept its junk bytes, JYRH
        // header, pack headers or audio would fail here.
        for (const std::string& unit : smallUnits_) expected.push_back(avitest::Md5(unit));
        EXPECT_EQ(avitest::PacketMd5s(avi), expected);
    }
}

TEST_F(AvimuxStreamToAvi, ShortBuffersAndFramesBeforeTheFirstSps) {
    // Start in the middle of a group: the P pictures before the next SPS are dropped. Short junk
    // is dropped and told; a short picture is written.
    std::vector<std::string> buffers(smallUnits_.begin() + 5, smallUnits_.end());
    const std::vector<std::string> junk = {std::string(99, '\x41'), "JYR", "JYRH" + std::string(8, '\0'),
                                           std::string(3, '\0') + "\1"};
    // The four junk buffers land at indexes 2 to 5, between P pictures that are themselves
    // dropped. Those pictures still return JYR_TRANS_OK, because waiting for an SPS is not an
    // error, whereas the junk returns JYR_TRANS_E_NO_DATA.
    buffers.insert(buffers.begin() + 2, junk.begin(), junk.end());
    const std::string avi = out_.File("late.avi");
    const std::vector<long> results = Convert(avi, buffers);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], i >= 2 && i < 2 + junk.size() ? JYR_TRANS_E_NO_DATA : JYR_TRANS_OK) << i;
    std::vector<std::string> expected;
    // Unit 12 is the first one after the starting point that brings an SPS, so units 5 to 11 are
    // missing from the file and 12 to 29 are in it.
    for (size_t i = 12; i < smallUnits_.size(); ++i) expected.push_back(avitest::Md5(smallUnits_[i]));
    EXPECT_EQ(avitest::PacketMd5s(avi), expected);
}

// The P pictures of a still scene are a few dozen bytes each: every one is written, in every
// framing.
TEST_F(AvimuxStreamToAvi, StillSceneKeepsEveryPicture) {
    const std::string clip = out_.File("still.h264");
    avitest::MakeMedia({"-f", "lavfi", "-i", "color=c=gray:size=1280x720:rate=25", "-frames:v", "100", "-c:v",
                     "libx264", "-preset", "ultrafast", "-f", "h264", clip});
    const std::vector<std::string> units = avitest::AccessUnits(clip);
    ASSERT_EQ(units.size(), 100u);
    size_t tiny = 0;
    for (const std::string& unit : units) tiny += unit.size() < 100;
    // Guards the premise: unless nearly all of the pictures are under 100 bytes, the clip would
    // not exercise the handling of short buffers.
    ASSERT_GT(tiny, 90u);
    for (bool jyrh : {false, true}) {
        SCOPED_TRACE(jyrh ? "JYRH" : "raw");
        std::vector<std::string> buffers;
        for (size_t i = 0; i < units.size(); ++i)
            buffers.push_back(jyrh ? muxtest::JyrhFrame(units[i], 40 * i, i) : units[i]);
        const std::string avi = out_.File("still.avi");
        for (long rc : Convert(avi, buffers)) EXPECT_EQ(rc, JYR_TRANS_OK);
        const auto probe = avitest::ProbeVideo(avi, true);
        EXPECT_EQ(probe.at("nb_frames"), "100");
        EXPECT_EQ(probe.at("nb_read_frames"), "100");
        std::vector<std::string> expected;
        for (const std::string& unit : units) expected.push_back(avitest::Md5(unit));
        EXPECT_EQ(avitest::PacketMd5s(avi), expected);
    }
}

// A stream whose SPS is cut inside its VUI (ffmpeg plays it, warning "Overread VUI") is written
// with the SPS's picture size.
TEST_F(AvimuxStreamToAvi, SpsCutInsideItsVuiStillMakesTheStream) {
    // The HRD settings make x264 write a VUI with HRD fields near its end, so cutting the tail
    // leaves the picture size, which comes earlier in the SPS, intact.
    const std::string clip = avitest::MakeH264Clip(out_.path(), "hrd", "640x360", 12,
                                                   {"-x264-params", "nal-hrd=vbr", "-maxrate", "1M", "-bufsize", "2M"});
    std::vector<std::string> units = avitest::AccessUnits(clip);
    ASSERT_EQ(units.size(), 12u);
    // The SPS of every unit that has one loses its last four bytes (its VUI's tail).
    size_t cut = 0;
    for (std::string& unit : units) {
        const size_t sps = unit.find(std::string("\0\0\1\x67", 4));
        if (sps == std::string::npos) continue;
        const size_t next = unit.find(std::string("\0\0\1", 3), sps + 4);
        ASSERT_NE(next, std::string::npos);
        // The search finds the three-byte form 00 00 01. If the byte before it is zero, it is the
        // first byte of a four-byte start code and not part of the SPS, which cannot end in a zero
        // byte. The end then moves back by one, so that the four erased bytes all belong to the
        // SPS.
        const size_t end = unit[next - 1] == 0 ? next - 1 : next;
        unit.erase(end - 4, 4);
        ++cut;
    }
    // Without this check the test would pass on an unaltered clip if the SPS pattern never
    // matched.
    ASSERT_GE(cut, 1u);
    const std::string avi = out_.File("cut.avi");
    for (long rc : Convert(avi, units)) EXPECT_EQ(rc, JYR_TRANS_OK);
    const auto probe = avitest::ProbeVideo(avi, true);
    EXPECT_EQ(probe.at("width"), "640");
    EXPECT_EQ(probe.at("height"), "360");
    EXPECT_EQ(probe.at("nb_read_frames"), "12");
    avitest::StoredVideoHeader header;
    ASSERT_TRUE(avitest::ReadVideoHeader(avi, &header));
    EXPECT_EQ(header.width, 640);
    // 360 is not a multiple of 16: the coded height is 23 macroblock rows, 368 lines, and the SPS
    // cropping brings it back to 360.
    EXPECT_EQ(header.height, 360);  // the size the pictures decode to, not the coded 368
}

TEST_F(AvimuxStreamToAvi, StreamSizeAndRateFromTheSps) {
    struct Case {
        const char* name;
        std::string sps;
        int width, height;
        double fps;
    };
    // The rate is the time scale divided by twice the tick: 60 / (2 * 1) = 30, 60000 / (2 * 1001)
    // = 29.97 and 50 / (2 * 2) = 12.5. Missing timing or a zero tick gives 25. In the first case
    // 68 rows make 1088 lines with no cropping in the SPS, yet 1080 is expected.
    const std::vector<Case> cases = {
        {"1920x1088 without timing", muxtest::Sps(120, 68, false), 1920, 1080, 25},
        {"tick of 0", muxtest::Sps(22, 18, true, 0, 50), 352, 288, 25},
        {"30 fps", muxtest::Sps(40, 30, true, 1, 60), 640, 480, 30},
        {"29.97 exactly", muxtest::Sps(40, 30, true, 1001, 60000), 640, 480, 30000.0 / 1001},
        {"12.5 exactly", muxtest::Sps(40, 30, true, 2, 50), 640, 480, 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string avi = out_.File("sps.avi");
        // The first slice comes before any SPS and is dropped. The second buffer brings the SPS
        // and starts the stream, and the third adds to it, hence two frames below.
        Convert(avi, {muxtest::Slice(1, 200), c.sps + muxtest::Slice(5, 300), muxtest::Slice(1, 150)});
        avi_t* in = AVI_open_input_file(avi.c_str(), 1);
        ASSERT_NE(in, nullptr) << AVI_strerror();
        EXPECT_EQ(AVI_video_width(in), c.width);
        EXPECT_EQ(AVI_video_height(in), c.height);
        // The comparison allows just a few units in the last place, so a rate rounded to, say,
        // 29.97 would fail.
        EXPECT_DOUBLE_EQ(AVI_frame_rate(in), c.fps);
        EXPECT_EQ(AVI_video_frames(in), 2);
        AVI_close(in);
    }
}

TEST_F(AvimuxStreamToAvi, StreamMadeByTheCaller) {
    const std::string avi = out_.File("made.avi");
    {
        Handle handle;
        ASSERT_EQ(JyrTrans_Start(handle.get(), nullptr, avi.c_str()), JYR_TRANS_OK);
        // The caller asks for 30 frames a second while the clip's own SPS says 25. The probe below
        // must show 30, so an SPS that arrives later does not replace a stream already made. A
        // second CreateStream is refused.
        ASSERT_EQ(JyrTrans_CreateStream(handle.get(), FrmInfo{352, 288, 30}), JYR_TRANS_OK);
        EXPECT_EQ(JyrTrans_CreateStream(handle.get(), FrmInfo{352, 288, 30}), JYR_TRANS_E_FAIL);
        for (const std::string& unit : smallUnits_) EXPECT_EQ(handle.Input(unit), JYR_TRANS_OK);
        EXPECT_EQ(JyrTrans_Stop(handle.get()), JYR_TRANS_OK);
    }
    const auto probe = avitest::ProbeVideo(avi);
    EXPECT_EQ(probe.at("r_frame_rate"), "30/1");
    std::vector<std::string> expected;
    for (const std::string& unit : smallUnits_) expected.push_back(avitest::Md5(unit));
    EXPECT_EQ(avitest::PacketMd5s(avi), expected);
}

// Collects debug output. Sink is static so that it fits a plain function pointer and finds its
// object through the user pointer; the lock allows lines to arrive from different threads.
struct DebugText {
    std::mutex mu;
    std::string text;
    static void Sink(const char* line, void* user) {
        auto* self = static_cast<DebugText*>(user);
        std::lock_guard<std::mutex> lock(self->mu);
        self->text += line;
    }
};

TEST_F(AvimuxStreamToAvi, BadBuffers) {
    DebugText debug;
    ZVWin32_SetDebugSink(&DebugText::Sink, &debug);
    const std::string& key = smallUnits_[0];
    const std::string pack = muxtest::PsPack(0, true, key);
    const std::vector<std::string> buffers = {
        pack.substr(0, pack.size() - 10),                         // the video packet runs past the buffer
        std::string(150, '\x42'),                                 // no start code
        "JYRH" + std::string(8, '\0') + std::string(90, '\x42'),  // no SPS yet: dropped
        pack + std::string(7, '\x33'),                            // trailing bytes: written all the same
        std::string(500, '\0'),                                   // zeros, no NAL unit
    };
    const std::string avi = out_.File("bad.avi");
    const std::vector<long> results = Convert(avi, buffers);
    // The sink is removed before debug goes out of scope, since it holds a pointer to that local
    // object.
    ZVWin32_SetDebugSink(nullptr, nullptr);
    EXPECT_EQ(results, (std::vector<long>{JYR_TRANS_E_TOO_LARGE, JYR_TRANS_E_NO_DATA, JYR_TRANS_OK,
                                          JYR_TRANS_OK, JYR_TRANS_E_NO_DATA}));
    EXPECT_NE(debug.text.find("data error !\n"), std::string::npos);
    // One packet is expected, from the fourth buffer, and its sum is that of the bare key unit, so
    // the seven trailing bytes are not stored. The third buffer returned JYR_TRANS_OK but left
    // nothing in the file.
    EXPECT_EQ(avitest::PacketMd5s(avi), std::vector<std::string>{avitest::Md5(key)});

    Handle handle;
    ASSERT_EQ(JyrTrans_Start(handle.get(), nullptr, out_.File("null.avi").c_str()), JYR_TRANS_OK);
    // The two entry points report a null buffer differently: InputData has its own code,
    // JYR_TRANS_E_NULL, while WriteAVI gives the general failure for both a null pointer and a
    // zero length.
    EXPECT_EQ(JyrTrans_InputData(handle.get(), JYR_DATA_TYPE_STREAM, nullptr, 200), JYR_TRANS_E_NULL);
    EXPECT_EQ(JyrTrans_WriteAVI(handle.get(), nullptr, 200), JYR_TRANS_E_FAIL);
    EXPECT_EQ(
        JyrTrans_WriteAVI(handle.get(), reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())), 0),
        JYR_TRANS_E_FAIL);
    // After Stop, input is taken and does nothing.
    EXPECT_EQ(JyrTrans_Stop(handle.get()), JYR_TRANS_OK);
    EXPECT_EQ(handle.Input(key), JYR_TRANS_OK);
}

TEST(AvimuxFindData, CopiesTheUnitWithABound) {
    const std::string sps = muxtest::Sps(22, 18, true, 1, 50);
    const std::string pps("\0\0\0\1\x68\xCE\x38\x80", 8);
    // result is the return value and copied the number of bytes put in the output. They differ on
    // purpose: a unit that runs to the end of the data is copied but returns 0, as does one cut at
    // 512 bytes, so 0 alone does not mean that nothing was found.
    struct Case {
        const char* name;
        std::string data;
        int nalType;
        unsigned mask;
        int result;
        size_t copied;
    };
    // The unit is 701 bytes with its header byte, beyond the 512-byte bound, and the 0x11 filler
    // cannot form a start code.
    const std::string longUnit = std::string("\0\0\0\1\x67", 5) + std::string(700, '\x11') + pps;
    const std::vector<Case> cases = {
        {"whole SPS", "\x09\x10" + sps + pps, 7, 31, static_cast<int>(sps.size() - 4), sps.size() - 4},
        {"SPS at the end", sps, 7, 31, 0, sps.size() - 4},
        {"masked with 0xFF", sps + pps, 0x67, 0xFF, static_cast<int>(sps.size() - 4), sps.size() - 4},
        {"no such type", sps + pps, 5, 31, 0, 0},
        {"longer than the buffer", longUnit, 7, 31, 0, 512},
        {"too short", std::string("\0\0\0\1", 4), 7, 31, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is larger than the bound and filled with 0x7F, so that a write past the
        // copied bytes shows up.
        std::vector<char> out(600, '\x7F');
        int consumed = 5;
        EXPECT_EQ(JyrTrans_FindData(c.data.data(), static_cast<unsigned>(c.data.size()), c.nalType, c.mask,
                                    out.data(), &consumed),
                  c.result);
        // The unit begins after the four-byte start code. In the first case two bytes come before
        // that code, so start is 6.
        const size_t start = c.data.find(std::string("\0\0\0\1", 4)) + 4;
        if (c.copied) {
            EXPECT_EQ(std::string(out.data(), c.copied), c.data.substr(start, c.copied));
        }
        // Nothing beyond the 512 bytes is touched.
        EXPECT_EQ(out[c.copied], '\x7F');
        EXPECT_EQ(out[512], '\x7F');
        EXPECT_GE(consumed, 5);
    }
}

}  // namespace
