// Qsvdec over the Media SDK double (libmfx.so.1 from the doubles' folder, which decodes with
// libavcodec), checked against ffmpeg's own decoding of the same clips.
#include "DecoderTestSupport.h"
#include "MockControl.h"
#include "Qsvdec.h"
#include "ZVWin32Base.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <mfxvideo.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using dectest::HostHeap;
using dectest::Picture;

using dectest::Handle;

class QsvdecTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        ASSERT_EQ(IMS_Init(&HostHeap::Alloc, &HostHeap::Free, 8), 0);
    }
    void TearDown() override { EXPECT_EQ(HostHeap::Live(), 0u) << "host blocks left after the handles went"; }

    Handle Create() {
        IXStreamDec* decoder = nullptr;
        EXPECT_EQ(IMS_CreateStreamDecHandle(0, &dectest::CollectPicture, &pictures_, &decoder), 0);
        return Handle(decoder);
    }

    // The stream in pieces of `piece` bytes, then the end-of-stream NAL that closes its last picture.
    static void Feed(IXStreamDec* decoder, const std::string& stream, size_t piece) {
        for (size_t at = 0; at < stream.size(); at += piece) {
            const std::string part = stream.substr(at, piece);
            ASSERT_EQ(decoder->Decode(reinterpret_cast<const unsigned char*>(part.data()),
                                      static_cast<int>(part.size())),
                      0);
        }
        const std::string& end = dectest::EndOfStream();
        ASSERT_EQ(
            decoder->Decode(reinterpret_cast<const unsigned char*>(end.data()), static_cast<int>(end.size())),
            0);
    }

    std::vector<std::string> Md5s() const { return dectest::Md5s(pictures_); }

    zvtest::TempDir dir_;
    std::vector<Picture> pictures_;
};

struct ClipCase {
    const char* size;
    int width;
    int height;
    size_t piece;
};

class QsvdecClipTest : public QsvdecTest, public ::testing::WithParamInterface<ClipCase> {};

// Surfaces are wider than the picture (rows at a 32-aligned pitch) and 1366 is cropped from 1376.
// Pieces stay large enough for the first picture to come within 50 calls.
TEST_P(QsvdecClipTest, PicturesEqualFfmpegs) {
    const ClipCase& c = GetParam();
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", c.size, 16);
    const auto expected = dectest::FrameMd5s(clip);
    ASSERT_EQ(expected.size(), 16u);
    {
        Handle decoder = Create();
        ASSERT_TRUE(decoder);
        Feed(decoder.get(), zvtest::ReadFile(clip), c.piece);
    }
    EXPECT_EQ(Md5s(), expected);
    for (const Picture& p : pictures_) {
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_TRUE(p.planesAt1024);
        EXPECT_EQ(p.formatCode, STREAMDEC_FORMAT_I420);
        EXPECT_EQ(p.flag, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, QsvdecClipTest,
                         ::testing::Values(ClipCase{"720x576", 720, 576, 4096},
                                           ClipCase{"1366x768", 1366, 768, 20000},
                                           ClipCase{"1366x768", 1366, 768, 1 << 20}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "_piece" +
                                    std::to_string(info.param.piece);
                         });

// A larger sequence mid-stream sets the decoder up again and gets a larger picture buffer; the
// pictures the old sequence holds back for reordering (B pictures) come out first.
TEST_F(QsvdecTest, SizeIncreaseMidStream) {
    struct Case {
        const char* what;
        std::vector<std::string> encoder;
    };
    const Case cases[] = {{"no B pictures", {}}, {"B pictures", {"-bf", "2"}}};
    for (const Case& c : cases) {
        pictures_.clear();
        const std::string small = dectest::MakeClip(dir_.path(), "small", "352x288", 12, c.encoder);
        const std::string large = dectest::MakeClip(dir_.path(), "large", "1280x720", 12, c.encoder);
        auto expected = dectest::FrameMd5s(small);
        const auto second = dectest::FrameMd5s(large);
        expected.insert(expected.end(), second.begin(), second.end());
        ASSERT_EQ(expected.size(), 24u) << c.what;
        {
            Handle decoder = Create();
            ASSERT_TRUE(decoder);
            Feed(decoder.get(), zvtest::ReadFile(small) + zvtest::ReadFile(large), 3000);
        }
        EXPECT_EQ(Md5s(), expected) << c.what;
        ASSERT_EQ(pictures_.size(), 24u) << c.what;
        EXPECT_EQ(pictures_.back().width, 1280) << c.what;
        EXPECT_EQ(pictures_.back().height, 720) << c.what;
    }
}

TEST_F(QsvdecTest, DataBeforeTheFirstSpsIsDropped) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 4);
    const std::string stream = zvtest::ReadFile(clip);
    // The slices of the clip without its SPS and PPS: nothing to set the decoder up with.
    const std::string slices = stream.substr(stream.find(std::string("\x00\x00\x01\x65", 4)));
    Handle decoder = Create();
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->Decode(reinterpret_cast<const unsigned char*>(slices.data()),
                              static_cast<int>(slices.size())),
              0);
    EXPECT_TRUE(pictures_.empty());
    Feed(decoder.get(), stream, 2048);
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(clip));
}

TEST_F(QsvdecTest, RefusesAfterFiftyCallsWithoutPicture) {
    Handle decoder = Create();
    ASSERT_TRUE(decoder);
    const std::vector<unsigned char> junk(100, 0x11);
    for (int call = 1; call <= 50; ++call) ASSERT_EQ(decoder->Decode(junk.data(), 100), 0) << call;
    EXPECT_EQ(decoder->Decode(junk.data(), 100), STREAMDEC_E_REFUSED);
    const std::string clip = zvtest::ReadFile(dectest::MakeClip(dir_.path(), "clip", "352x288", 2));
    EXPECT_EQ(
        decoder->Decode(reinterpret_cast<const unsigned char*>(clip.data()), static_cast<int>(clip.size())),
        STREAMDEC_E_REFUSED);
    EXPECT_TRUE(pictures_.empty());
}

TEST_F(QsvdecTest, RefusesMoreThanTheBitstreamBufferHolds) {
    Handle decoder = Create();
    ASSERT_TRUE(decoder);
    const std::vector<unsigned char> big(2097152 + 1, 0);
    EXPECT_EQ(decoder->Decode(big.data(), static_cast<int>(big.size())), STREAMDEC_E_REFUSED);
    EXPECT_EQ(decoder->Decode(big.data(), 2097152), 0);
}

// The NAL units of an Annex B stream, each with its start code.
std::vector<std::string> NalUnits(const std::string& stream) {
    std::vector<size_t> starts;
    for (size_t at = stream.find(std::string("\0\0\1", 3)); at != std::string::npos;
         at = stream.find(std::string("\0\0\1", 3), at + 3))
        starts.push_back(at > 0 && stream[at - 1] == 0 ? at - 1 : at);
    std::vector<std::string> units;
    for (size_t i = 0; i < starts.size(); ++i)
        units.push_back(stream.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : stream.size()) - starts[i]));
    return units;
}

int Decode(IXStreamDec* decoder, const std::string& bytes) {
    return decoder->Decode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// One NAL unit per call, as a depacketizer hands them on: the SPS waits for its PPS, and every
// picture comes.
TEST_F(QsvdecTest, OneNalUnitPerCall) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 8);
    const std::vector<std::string> units = NalUnits(zvtest::ReadFile(clip));
    ASSERT_GT(units.size(), 9u);
    {
        Handle decoder = Create();
        ASSERT_TRUE(decoder);
        for (size_t i = 0; i < units.size(); ++i) ASSERT_EQ(Decode(decoder.get(), units[i]), 0) << i;
        ASSERT_EQ(Decode(decoder.get(), dectest::EndOfStream()), 0);
    }
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(clip));
}

// Pictures of 16 slices (with B pictures, so the first picture comes out after three access
// units) fed one NAL unit per call: about 17 calls make one picture. Every picture comes: the
// handle's rule of 50 calls without a picture counts calls that complete an access unit.
TEST_F(QsvdecTest, SixteenSlicePicturesFedOneNalUnitPerCall) {
    const std::string clip =
        dectest::MakeClip(dir_.path(), "slices", "352x288", 12, {"-bf", "3", "-x264-params", "slices=16"});
    const std::vector<std::string> units = NalUnits(zvtest::ReadFile(clip));
    ASSERT_GT(units.size(), 12u * 16u);
    {
        Handle decoder = Create();
        ASSERT_TRUE(decoder);
        for (size_t i = 0; i < units.size(); ++i) ASSERT_EQ(Decode(decoder.get(), units[i]), 0) << i;
        ASSERT_EQ(Decode(decoder.get(), dectest::EndOfStream()), 0);
    }
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(clip));
}

// A stream that goes on after an end of stream without sending its SPS and PPS again (as sources
// that send them out of band do), the end of stream wherever it falls in a call: the decoder gives
// out the pictures it holds back there and goes on with the header it has. B pictures, so that
// pictures are held back at the end of stream.
TEST_F(QsvdecTest, StreamGoesOnAfterAnEndOfStreamWithoutItsHeader) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 24, {"-bf", "2"});
    const auto expected = dectest::FrameMd5s(clip);
    ASSERT_EQ(expected.size(), 24u);
    const std::vector<std::string> units = NalUnits(zvtest::ReadFile(clip));
    auto type = [&](size_t i) { return units[i][units[i][2] == 1 ? 3 : 4] & 0x1F; };
    // The second group of pictures starts at its IDR picture, with what precedes it in its access
    // unit (SEI, delimiter, SPS, PPS).
    size_t split = 0;
    bool predicted = false;
    for (size_t i = 0; i < units.size() && !split; ++i) {
        if (type(i) == 1) predicted = true;
        if (type(i) == 5 && predicted) split = i;
    }
    ASSERT_GT(split, 0u);
    while (split > 0 && (type(split - 1) == 6 || type(split - 1) == 7 || type(split - 1) == 8 || type(split - 1) == 9))
        --split;
    std::string first, second;
    for (size_t i = 0; i < units.size(); ++i) {
        if (i < split) {
            first += units[i];
        } else if (type(i) != 7 && type(i) != 8) {
            second += units[i];
        }
    }
    const std::string& end = dectest::EndOfStream();
    struct Case {
        const char* what;
        std::vector<std::string> calls;
    };
    std::vector<std::string> pieces;
    const std::string whole = first + end + second;
    for (size_t at = 0; at < whole.size(); at += 3000) pieces.push_back(whole.substr(at, 3000));
    pieces.push_back(end);
    const Case cases[] = {
        {"end of stream ends a call", {first + end, second, end}},
        {"end of stream inside a call", {first + end + second, end}},
        {"pieces of 3000 bytes", pieces},
    };
    for (const Case& c : cases) {
        pictures_.clear();
        {
            Handle decoder = Create();
            ASSERT_TRUE(decoder);
            for (const std::string& call : c.calls) ASSERT_EQ(Decode(decoder.get(), call), 0) << c.what;
        }
        EXPECT_EQ(Md5s(), expected) << c.what;
    }
}

class QsvdecDoubleTest : public QsvdecTest {
protected:
    void SetUp() override {
        QsvdecTest::SetUp();
        force_ = reinterpret_cast<MockMfxForceDecodeStatusFn>(
            dectest::LoadedSymbol("libmfx.so.1", "MockMfx_ForceDecodeStatus"));
        forceFor_ = reinterpret_cast<MockMfxForceDecodeStatusForFn>(
            dectest::LoadedSymbol("libmfx.so.1", "MockMfx_ForceDecodeStatusFor"));
        count_ = reinterpret_cast<MockMfxCallCountFn>(dectest::LoadedSymbol("libmfx.so.1", "MockMfx_CallCount"));
        ASSERT_TRUE(force_ && forceFor_ && count_) << "the Media SDK double is not the loaded libmfx.so.1";
    }
    void TearDown() override {
        if (force_) force_(MFX_ERR_NONE);
        QsvdecTest::TearDown();
    }
    int DecodeCalls() const { return count_("MFXVideoDECODE_DecodeFrameAsync"); }

    MockMfxForceDecodeStatusFn force_ = nullptr;
    MockMfxForceDecodeStatusForFn forceFor_ = nullptr;
    MockMfxCallCountFn count_ = nullptr;
};

// A device that is busy for a moment is asked again after a short wait, with the same data.
TEST_F(QsvdecDoubleTest, ABusyDeviceIsWaitedFor) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 4);
    {
        Handle decoder = Create();
        ASSERT_TRUE(decoder);
        forceFor_(MFX_WRN_DEVICE_BUSY, 200);
        const int before = DecodeCalls();
        ASSERT_EQ(Decode(decoder.get(), zvtest::ReadFile(clip) + dectest::EndOfStream()), 0);
        EXPECT_GT(DecodeCalls() - before, 200);
    }
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(clip));
}

// A device that stays busy (here for the injectable clock's two seconds) is a failure the caller
// sees; the data stays and is decoded by the next call.
TEST_F(QsvdecDoubleTest, ADeviceThatStaysBusyIsAFailureAndKeepsTheData) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 4);
    {
        Handle decoder = Create();
        ASSERT_TRUE(decoder);
        ZVWin32_SetManualClock(TRUE, 1000, nullptr);
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                ZVWin32_AdvanceClock(100);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        force_(MFX_WRN_DEVICE_BUSY);
        const int result = Decode(decoder.get(), zvtest::ReadFile(clip));
        done = true;
        clock.join();
        ZVWin32_SetManualClock(FALSE, 0, nullptr);
        EXPECT_EQ(result, MFX_ERR_DEVICE_FAILED);
        EXPECT_TRUE(pictures_.empty());
        force_(MFX_ERR_NONE);
        ASSERT_EQ(Decode(decoder.get(), dectest::EndOfStream()), 0);
    }
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(clip));
}

// A failure of the device is returned at once, not taken for success; the refused data goes.
TEST_F(QsvdecDoubleTest, ADeviceFailureIsReturned) {
    const std::string clip = zvtest::ReadFile(dectest::MakeClip(dir_.path(), "clip", "352x288", 2));
    Handle decoder = Create();
    ASSERT_TRUE(decoder);
    force_(MFX_ERR_DEVICE_FAILED);
    const int before = DecodeCalls();
    EXPECT_EQ(Decode(decoder.get(), clip), MFX_ERR_DEVICE_FAILED);
    EXPECT_EQ(DecodeCalls() - before, 1);
    force_(MFX_ERR_NONE);
    EXPECT_EQ(Decode(decoder.get(), dectest::EndOfStream()), 0);
    EXPECT_TRUE(pictures_.empty());
}

// A warning without a picture, again and again, ends in a failure after a bounded number of tries.
TEST_F(QsvdecDoubleTest, RepeatedWarningsAreBounded) {
    const std::string clip = zvtest::ReadFile(dectest::MakeClip(dir_.path(), "clip", "352x288", 2));
    Handle decoder = Create();
    ASSERT_TRUE(decoder);
    force_(MFX_WRN_VIDEO_PARAM_CHANGED);
    const int before = DecodeCalls();
    EXPECT_EQ(Decode(decoder.get(), clip), MFX_ERR_UNDEFINED_BEHAVIOR);
    const int calls = DecodeCalls() - before;
    EXPECT_GT(calls, 1);
    EXPECT_LE(calls, 100);
    EXPECT_TRUE(pictures_.empty());
}

// MFX_ERR_MORE_SURFACE is the run time's routine request for another surface: the same data is
// decoded again into a free one, and every picture comes, in order.
TEST_F(QsvdecDoubleTest, MoreSurfaceTakesAnotherSurfaceWithTheSameData) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 12);
    const std::string stream = zvtest::ReadFile(clip);
    {
        Handle decoder = Create();
        ASSERT_TRUE(decoder);
        const size_t piece = stream.size() / 6 + 1;
        for (size_t at = 0, n = 0; at < stream.size(); at += piece, ++n) {
            if (n == 2) forceFor_(MFX_ERR_MORE_SURFACE, 1);
            if (n == 4) forceFor_(MFX_ERR_MORE_SURFACE, 3);
            const int before = DecodeCalls();
            ASSERT_EQ(Decode(decoder.get(), stream.substr(at, piece)), 0) << n;
            if (n == 2 || n == 4) {
                EXPECT_GT(DecodeCalls() - before, n == 2 ? 1 : 3);
            }
        }
        ASSERT_EQ(Decode(decoder.get(), dectest::EndOfStream()), 0);
    }
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(clip));
}

// Ends of stream in a long run, as one call: the pictures around them all come, and the run costs
// the decoder no more calls than one end of stream does.
TEST_F(QsvdecDoubleTest, ARunOfEndsOfStreamIsOneEnd) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 12, {"-bf", "2"});
    const std::string stream = zvtest::ReadFile(clip);
    const std::string& end = dectest::EndOfStream();
    const std::string shortEnd = std::string("\0\0\1", 3) + end.back();
    std::string run;
    for (int i = 0; i < 5000; ++i) run += i % 2 ? end : shortEnd;
    int oneEnd = 0;
    {
        Handle decoder = Create();
        ASSERT_TRUE(decoder);
        const int before = DecodeCalls();
        ASSERT_EQ(Decode(decoder.get(), stream + end + stream + end), 0);
        oneEnd = DecodeCalls() - before;
    }
    const auto once = dectest::FrameMd5s(clip);
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    ASSERT_EQ(Md5s(), expected);
    pictures_.clear();
    {
        Handle decoder = Create();
        ASSERT_TRUE(decoder);
        const int before = DecodeCalls();
        ASSERT_EQ(Decode(decoder.get(), stream + run + stream + run), 0);
        // A few more for the leftover of a part; not one or two per end of stream.
        EXPECT_LE(DecodeCalls() - before, oneEnd + 8);
        ASSERT_EQ(Decode(decoder.get(), run), 0);
        EXPECT_LE(DecodeCalls() - before, oneEnd + 16) << "a call of ends of stream only";
    }
    EXPECT_EQ(Md5s(), expected);
}

TEST_F(QsvdecTest, HandleLimitAndNullOut) {
    ASSERT_EQ(IMS_Init(&HostHeap::Alloc, &HostHeap::Free, 1), 0);
    EXPECT_EQ(IMS_CreateStreamDecHandle(0, nullptr, nullptr, nullptr), STREAMDEC_E_NULL_OUT);
    IXStreamDec* first = nullptr;
    ASSERT_EQ(IMS_CreateStreamDecHandle(0, nullptr, nullptr, &first), 0);
    ASSERT_NE(first, nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        IXStreamDec* second = reinterpret_cast<IXStreamDec*>(0x1);
        EXPECT_EQ(IMS_CreateStreamDecHandle(0, nullptr, nullptr, &second), STREAMDEC_E_LIMIT);
        EXPECT_EQ(second, nullptr);
    }
    delete first;
    IXStreamDec* third = nullptr;
    EXPECT_EQ(IMS_CreateStreamDecHandle(0, nullptr, nullptr, &third), 0);
    delete third;
}

TEST_F(QsvdecTest, ConcurrentCreationsKeepTheLimit) {
    ASSERT_EQ(IMS_Init(&HostHeap::Alloc, &HostHeap::Free, 3), 0);
    std::vector<IXStreamDec*> made(8, nullptr);
    std::atomic<int> created{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < made.size(); ++i) {
        threads.emplace_back([&, i] {
            if (IMS_CreateStreamDecHandle(0, nullptr, nullptr, &made[i]) == 0) ++created;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(created.load(), 3);
    for (IXStreamDec* decoder : made) delete decoder;
}

}  // namespace
