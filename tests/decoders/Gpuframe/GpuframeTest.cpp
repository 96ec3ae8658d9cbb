// Gpuframe over the CUDA driver and video decoder doubles (libcuda.so.1, libnvcuvid.so.1 from the
// doubles' folder, decoding with libavcodec), checked against ffmpeg's own decoding.
#include "DecoderTestSupport.h"
#include "Gpuframe.h"
#include "MockControl.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <vector>

namespace {

using dectest::HostHeap;
using dectest::Picture;

using dectest::Handle;

template <typename T>
T Mock(const char* library, const char* symbol) {
    return reinterpret_cast<T>(dectest::LoadedSymbol(library, symbol));
}

int Decode(IXStreamDec* decoder, const std::string& bytes) {
    return decoder->Decode(reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size()));
}

class GpuframeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        ASSERT_EQ(NVD_Init(&HostHeap::Alloc, &HostHeap::Free, 4), 0);
        IXStreamDec* decoder = nullptr;
        ASSERT_EQ(NVD_CreateStreamDecHandle(0, &dectest::CollectPicture, &pictures_, &decoder), 0);
        decoder_.reset(decoder);
        log_ = Mock<MockCudaLogFn>("libcuda.so.1", "MockCuda_Log");
        clearLog_ = Mock<MockCudaClearLogFn>("libcuda.so.1", "MockCuda_ClearLog");
        fail_ = Mock<MockCudaFailFn>("libcuda.so.1", "MockCuda_Fail");
        ASSERT_TRUE(log_ && clearLog_ && fail_) << "the driver double is not the loaded libcuda.so.1";
        clearLog_();
    }
    void TearDown() override {
        decoder_.reset();
        if (fail_) {
            for (const char* function : {"cuvidCreateDecoder", "cuStreamCreate"}) fail_(function, 0);
        }
        EXPECT_EQ(HostHeap::Live(), 0u) << "host blocks left after the handle went";
        auto copyFaults = Mock<MockCudaCopyFaultsFn>("libcuda.so.1", "MockCuda_CopyFaults");
        if (copyFaults) {
            EXPECT_EQ(copyFaults(), 0) << "a host copy went past the page-locked buffers";
        }
    }

    std::vector<std::string> Md5s() const { return dectest::Md5s(pictures_); }

    zvtest::TempDir dir_;
    std::vector<Picture> pictures_;
    Handle decoder_;
    MockCudaLogFn log_ = nullptr;
    MockCudaClearLogFn clearLog_ = nullptr;
    MockCudaFailFn fail_ = nullptr;
};

struct SizeCase {
    const char* size;
    int width;
    int height;
    int surfaces;
};

class GpuframeSizeTest : public GpuframeTest, public ::testing::WithParamInterface<SizeCase> {};

// One Decode of 30 pictures, more than the display queue (20) and the surfaces hold: all 30 come
// back, in order, as ffmpeg decodes them, and the caller's thread keeps no context.
TEST_P(GpuframeSizeTest, OneDecodeDeliversEveryPicture) {
    const SizeCase& c = GetParam();
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", c.size, 30);
    const auto expected = dectest::FrameMd5s(clip);
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_EQ(Decode(decoder_.get(), zvtest::ReadFile(clip) + dectest::EndOfStream()), 0);
    EXPECT_EQ(Md5s(), expected);
    for (const Picture& p : pictures_) {
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_TRUE(p.planesAt1024);
        EXPECT_EQ(p.formatCode, 0);
        EXPECT_EQ(p.flag, 0);
    }
    const std::string log = log_();
    EXPECT_NE(log.find("cuvidCreateDecoder width=" + std::to_string(c.width) +
                       " height=" + std::to_string(c.height == 1080 ? 1088 : c.height) +
                       " surfaces=" + std::to_string(c.surfaces) + " flags=0 format=0 deinterlace=2"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("cuvidCreateVideoParser codec=4 max_surfaces=" + std::to_string(c.surfaces) +
                       " display_delay=1"),
              std::string::npos);
    EXPECT_NE(log.find("cuCtxCreate_v2 flags=4"), std::string::npos);
    auto depth = Mock<MockCudaContextDepthFn>("libcuda.so.1", "MockCuda_ContextDepth");
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GpuframeSizeTest,
                         ::testing::Values(SizeCase{"1920x1080", 1920, 1080, 8},
                                           SizeCase{"704x576", 704, 576, 20}),
                         [](const auto& info) { return std::to_string(info.param.width); });

// Pictures with B pictures between them, whose output the decoder holds back for reordering:
// the stream's end (its end-of-stream NAL unit) brings them all out.
TEST_F(GpuframeTest, TheStreamsEndBringsOutThePicturesHeldForReordering) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 12, {"-bf", "3"});
    const auto expected = dectest::FrameMd5s(clip);
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(Decode(decoder_.get(), zvtest::ReadFile(clip) + dectest::EndOfStream()), 0);
    EXPECT_EQ(Md5s(), expected);
}

TEST_F(GpuframeTest, NothingReachesTheDriverBeforeTheFirstSps) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 5);
    const std::string stream = zvtest::ReadFile(clip);
    const std::string slices = stream.substr(stream.find(std::string("\x00\x00\x01\x65", 4)));
    EXPECT_EQ(Decode(decoder_.get(), slices), 0);
    EXPECT_EQ(std::string(log_()), "");
    EXPECT_TRUE(pictures_.empty());
    EXPECT_EQ(Decode(decoder_.get(), stream + dectest::EndOfStream()), 0);
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(clip));
}

TEST_F(GpuframeTest, AnSpsOverFiveHundredTwelveBytesIsRefused) {
    const std::string stream = zvtest::ReadFile(dectest::MakeClip(dir_.path(), "clip", "352x288", 2));
    const size_t pps = stream.find(std::string("\x00\x00\x00\x01\x68", 5));
    ASSERT_NE(pps, std::string::npos);
    // Bytes after the SPS's stop bit, before the next start code: the SPS NAL grows to 600 bytes.
    const std::string padded = stream.substr(0, pps) + std::string(600, '\x55') + stream.substr(pps);
    EXPECT_EQ(Decode(decoder_.get(), padded), 0);
    EXPECT_EQ(std::string(log_()), "");
    EXPECT_TRUE(pictures_.empty());
}

// An SPS that lost the tail of its VUI (ffmpeg decodes it, warning "Overread VUI") still gives the
// picture size the card is set up with.
TEST_F(GpuframeTest, SpsCutInsideItsVuiStillStartsTheDecoder) {
    std::string stream = zvtest::ReadFile(dectest::MakeClip(
        dir_.path(), "clip", "704x576", 4, {"-x264-params", "nal-hrd=vbr", "-maxrate", "1M", "-bufsize", "2M"}));
    const size_t sps = stream.find(std::string("\x00\x00\x01\x67", 4));
    ASSERT_NE(sps, std::string::npos);
    const size_t next = stream.find(std::string("\x00\x00\x01", 3), sps + 4);
    ASSERT_NE(next, std::string::npos);
    stream.erase((stream[next - 1] == 0 ? next - 1 : next) - 4, 4);
    const std::string cut = dir_.File("cut.h264");
    zvtest::WriteFile(cut, stream);
    const auto expected = dectest::FrameMd5s(cut);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(Decode(decoder_.get(), stream + dectest::EndOfStream()), 0);
    EXPECT_EQ(Md5s(), expected);
    ASSERT_EQ(pictures_.size(), 4u);
    EXPECT_EQ(pictures_[0].width, 704);
    EXPECT_EQ(pictures_[0].height, 576);
}

// The second sequence's size differs: the sequence callback refuses it and nothing follows.
TEST_F(GpuframeTest, SizeChangeIsRefused) {
    const std::string first = dectest::MakeClip(dir_.path(), "first", "704x576", 4);
    const std::string second = dectest::MakeClip(dir_.path(), "second", "352x288", 4);
    EXPECT_EQ(Decode(decoder_.get(), zvtest::ReadFile(first) + zvtest::ReadFile(second)), 0);
    EXPECT_EQ(Decode(decoder_.get(), zvtest::ReadFile(second) + dectest::EndOfStream()), 0);
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(first));
    const std::string log = log_();
    EXPECT_NE(log.find("sequence width=352 height=288 result=0"), std::string::npos) << log;
    EXPECT_EQ(log.find("cuvidCreateDecoder", log.find("result=0")), std::string::npos);
}

// Interlaced pictures with a repeated first field map three fields; the copies stay inside the
// two host buffers (the double counts any that does not) and buffer 0 still gives the picture.
TEST_F(GpuframeTest, RepeatedFirstFieldStaysInsideTheHostBuffers) {
    auto force = Mock<MockNvcuvidForceDisplayFn>("libnvcuvid.so.1", "MockNvcuvid_ForceDisplay");
    ASSERT_TRUE(force);
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 4);
    force(0, 1);
    EXPECT_EQ(Decode(decoder_.get(), zvtest::ReadFile(clip) + dectest::EndOfStream()), 0);
    force(-1, -1);
    EXPECT_EQ(Md5s(), dectest::FrameMd5s(clip));
    const std::string log = log_();
    EXPECT_NE(log.find("second_field=2 progressive=0 unpaired=0"), std::string::npos) << log;
}

TEST_F(GpuframeTest, PrintsOfTheSetUp) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 2);
    const auto printed = dectest::Capture([&] { Decode(decoder_.get(), zvtest::ReadFile(clip)); });
    const std::regex expected(
        "fun = h264dec_seq_parameter_set line = \\d+ \n"
        "fun = de_emulation_prevention line = \\d+ ptr->buf_size=\\d+ \n"
        "(fun = h264dec_seq_parameter_set line = \\d+ \n){4,5}"
        "fun = h264_get_height line = \\d+ sps_ptr->frame_mbs_only_flag=1 \n"
        "> VideoDecoder::cudaVideoCreateFlags = <0>Default \\(VP\\)\n\n");
    EXPECT_TRUE(std::regex_match(printed.out, expected)) << printed.out;
    EXPECT_EQ(printed.err, "");
}

TEST_F(GpuframeTest, FailedDecoderCreationSkipsEveryPicture) {
    const std::string clip = dectest::MakeClip(dir_.path(), "clip", "352x288", 3);
    fail_("cuvidCreateDecoder", 2);
    const auto printed =
        dectest::Capture([&] { Decode(decoder_.get(), zvtest::ReadFile(clip) + dectest::EndOfStream()); });
    EXPECT_NE(printed.out.find("create failed, code=2\n"), std::string::npos) << printed.out;
    // Each of the 3 pictures: once from the decode callback, once from the mapping.
    size_t count = 0;
    for (size_t at = printed.out.find("oDecoder_ is NULL\n"); at != std::string::npos;
         at = printed.out.find("oDecoder_ is NULL\n", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 6u);
    EXPECT_TRUE(pictures_.empty());
}

TEST_F(GpuframeTest, FailedDriverCallIsPrintedAndStopsTheHandle) {
    const std::string clip = zvtest::ReadFile(dectest::MakeClip(dir_.path(), "clip", "352x288", 3));
    fail_("cuStreamCreate", 2);
    const auto printed = dectest::Capture([&] { Decode(decoder_.get(), clip); });
    fail_("cuStreamCreate", 0);
    const std::regex line(
        "checkCudaErrors\\(\\) Driver API error = 0002 \"CUDA_ERROR_OUT_OF_MEMORY\" from file "
        "<CNVDCudaStreamDecode.cpp>, line \\d+.\n");
    EXPECT_TRUE(std::regex_match(printed.err, line)) << printed.err;
    clearLog_();
    EXPECT_EQ(Decode(decoder_.get(), clip + dectest::EndOfStream()), 0);
    EXPECT_TRUE(pictures_.empty());
    EXPECT_EQ(std::string(log_()), "");
}

TEST_F(GpuframeTest, HandleLimit) {
    ASSERT_EQ(NVD_Init(&HostHeap::Alloc, &HostHeap::Free, 1), 0);
    EXPECT_EQ(NVD_CreateStreamDecHandle(0, nullptr, nullptr, nullptr), STREAMDEC_E_NULL_OUT);
    IXStreamDec* second = reinterpret_cast<IXStreamDec*>(0x1);
    EXPECT_EQ(NVD_CreateStreamDecHandle(0, nullptr, nullptr, &second), STREAMDEC_E_LIMIT);
    EXPECT_EQ(second, nullptr);
    decoder_.reset();
    EXPECT_EQ(NVD_CreateStreamDecHandle(0, nullptr, nullptr, &second), 0);
    delete second;
}

}  // namespace
