// The exports in-process: the checks of a request in their order, the last error, the log lines
// a request writes and what OpenCV's failures become.
#include "CAlgorithmFactory.h"
#include "ClarifixTestSupport.h"
#include "JYR_IET_SDK.h"
#include "logging/LoggerRegistry.h"
#include "picture_targets.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <memory>

using clarifixtest::CaptureAppender;
using clarifixtest::kTimePrefixLength;
using clarifixtest::Param;

namespace {

// One appender on the library's logger for the whole program (loggers keep their appenders).
CaptureAppender& LibraryLog() {
    // The lambda runs on the first call only. An appender added per test would store each line
    // several times, since the logger keeps them; for the same reason the object is not deleted.
    static CaptureAppender* capture = [] {
        auto* c = new CaptureAppender;
        qelvar::logging::LoggerRegistry::Instance().GetLogger(qelvar::Clarifix::kLoggerName)->AddAppender(c);
        return c;
    }();
    return *capture;
}

class ClarifixApi : public ::testing::Test {
protected:
    // Lines left by an earlier test are dropped and Init clears the last error. The picture is 64
    // wide and 48 high, and the regions in the tests count on that size.
    void SetUp() override {
        LibraryLog().Take();
        ASSERT_EQ(JYR_IET_Init(0, ""), IET_OK);
        picture = dir.File("in.png");
        ASSERT_TRUE(cv::imwrite(picture, clarifixtest::Pattern(48, 64)));
    }
    // The lines logged since the last call, without their time prefix; "N:" is the level.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        // Take empties the capture, so a line is returned once and a bare call to Lines() discards
        // what has been logged.
        for (const auto& l : LibraryLog().Take()) {
            EXPECT_TRUE(clarifixtest::HasTimePrefix(l.text)) << l.text;
            out.push_back(std::to_string(l.level) + ":" + l.text.substr(kTimePrefixLength));
        }
        return out;
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    zvtest::TempDir dir;
    std::string picture;
};

}  // namespace

TEST_F(ClarifixApi, RequestChecksRunInOrderAndEachFailureSaysWhy) {
    const std::string out = dir.File("out.png");
    // The name ends in .png but the bytes do not decode, so the reader fails on the content, not
    // on the path.
    zvtest::WriteFile(dir.File("text.png"), "not a picture");
    struct Case {
        const char* name;
        int type;
        const char* in;
        const char* out;
        int x, y, w, h;
        // The message for the caller and the log line are worded apart: some differ in punctuation
        // or carry the offending value, so both are spelled out.
        const char* error;
        const char* line;  // the ERROR line, after "3:ERROR:(JYR_IET_ImageDetect:)"
    } cases[] = {
        // Each case also breaks every later check: the earliest one speaks.
        {"type 10", 10, nullptr, nullptr, 0, 0, 1921, 1081,
         "Algorithm type are beyond the scope of effective.",
         "Algorithm type are beyond the scope of effective,Algorithm type=10\n"},
        {"type -1", -1, nullptr, nullptr, 0, 0, 0, 0, "Algorithm type are beyond the scope of effective.",
         "Algorithm type are beyond the scope of effective,Algorithm type=-1\n"},
        {"1921 wide", 8, nullptr, nullptr, 0, 0, 1921, 1080, "Image size non support greater than 1080P!",
         "Image size non support greater than 1080P!\n"},
        {"1081 high", 8, nullptr, nullptr, 0, 0, 1920, 1081, "Image size non support greater than 1080P!",
         "Image size non support greater than 1080P!\n"},
        {"null input", 8, nullptr, nullptr, -1, 0, 0, 0, "Invalid Input Path.",
         "Invalid Input Path=(null)\n"},
        {"missing file", 8, "missing.png", nullptr, -1, 0, 0, 0, "imread image fail", "imread image fail!\n"},
        {"not a picture", 8, "text.png", nullptr, -1, 0, 0, 0, "imread image fail", "imread image fail!\n"},
        {"past the right edge", 8, "in.png", nullptr, 1, 0, 64, 48, "SubImage size is not right!",
         "SubImage size is not right\n"},
        {"past the bottom edge", 8, "in.png", nullptr, 0, 1, 64, 48, "SubImage size is not right!",
         "SubImage size is not right\n"},
        {"negative x", 8, "in.png", nullptr, -1, 0, 10, 10, "SubImage size is not right!",
         "SubImage size is not right\n"},
        {"zero width", 8, "in.png", nullptr, 0, 0, 0, 10, "SubImage size is not right!",
         "SubImage size is not right\n"},
        {"unwritable output", 8, "in.png", "no/such/folder/out.png", 0, 0, 64, 48, "imwrite image fail",
         "imwrite image fail!\n"},
        {"null output", 8, "in.png", nullptr, 0, 0, 64, 48, "Invalid Output Path",
         "Invalid Output Path=(null)\n"},
    };
    for (const Case& c : cases) {
        // The strings must outlive the call, as only their c_str() is passed. A null in the table
        // goes through as a null pointer, not as an empty path.
        const std::string in = c.in ? dir.File(c.in) : std::string();
        const std::string target = c.out ? dir.File(c.out) : std::string();
        EXPECT_EQ(JYR_IET_ImageDetect(c.in ? in.c_str() : nullptr, c.out ? target.c_str() : nullptr, c.x, c.y,
                                      c.w, c.h, 3, Param(c.type)),
                  IET_ERR_PARAM)
            << c.name;
        EXPECT_STREQ(JYR_IET_GetLastErrorMsg(), c.error) << c.name;
        EXPECT_EQ(JYR_IET_GetLastErrorCode(), IET_ERR_PARAM) << c.name;
        const auto lines = Lines();
        // front() and back() need at least one line. The start line comes first even when the type
        // is refused, and the reason comes last.
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.front(),
                  "1:LNOTICE:(JYR_IET_ImageDetect:)ImageDetect start parameter verification...\n");
        EXPECT_EQ(lines.back(), std::string("3:ERROR:(JYR_IET_ImageDetect:)") + c.line) << c.name;
        if (c.out) {
            EXPECT_FALSE(Exists(target)) << c.name;
        }
    }
    // The folder in the unwritable case is not created to make the path work.
    EXPECT_FALSE(Exists(dir.File("no")));
}

// A result replaces a file at its path only once it is complete, also when that file is the
// picture it was made from; a path that cannot take it is refused.
TEST_F(ClarifixApi, AResultLeavesTheFileAtItsPathAsItWasUnlessComplete) {
    const auto detect = [](const std::string& in, const std::string& out) {
        // The region is the whole 64 x 48 picture, so the paths alone decide whether this
        // succeeds.
        return JYR_IET_ImageDetect(in.c_str(), out.c_str(), 0, 0, 64, 48, 3, Param(IET_ALG_EQHIST)) == IET_OK;
    };
    for (const char* name : {"result.png", "result.jpg"}) {
        SCOPED_TRACE(name);
        zvtest::ExpectPictureTargetsKept(dir.File(std::string("targets-") + name), name,
                                         [&](const std::string& p) { return detect(picture, p); });
    }
    // Input and output are one path here, so a write that began by emptying the target would
    // destroy its own source.
    const auto overItsSource = [&](const std::string& p) { return detect(p, p); };
    const std::string result = dir.File("result.png");
    // This finished result gives the size for the limit below and the bytes the last comparison
    // expects.
    ASSERT_TRUE(detect(picture, result));
    const std::string source = dir.File("source.png");
    std::filesystem::copy_file(picture, source);
    const std::string before = zvtest::ReadFile(source);
    // Half the size of the finished file is too little to write it, so the run must fail (0) and
    // the source must still hold its old bytes. The run without the limit succeeds (1) and
    // replaces it.
    EXPECT_EQ(zvtest::PictureWriteInChild(overItsSource, source, std::filesystem::file_size(result) / 2), 0)
        << "a full disk";
    EXPECT_TRUE(zvtest::ReadFile(source) == before) << "the source changed";
    EXPECT_EQ(zvtest::PictureWriteInChild(overItsSource, source), 1);
    EXPECT_TRUE(zvtest::ReadFile(source) == zvtest::ReadFile(result));
    // No entry beginning with a dot may remain after the failed or the complete run.
    for (const std::string& name : zvtest::PictureFolderEntries(dir.path())) EXPECT_NE(name[0], '.') << name;
}

TEST_F(ClarifixApi, RegionMayTouchThePicturesEdgesAndTheLargestIsAccepted) {
    const std::string out = dir.File("out.png");
    // 14 + 50 = 64 and 8 + 40 = 48: the region ends exactly at the right and bottom edges, which
    // is allowed. The result has the region's size, not the picture's.
    ASSERT_EQ(JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 14, 8, 50, 40, 3, Param(IET_ALG_DENOISE_B)),
              IET_OK);
    cv::Mat written = cv::imread(out, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(written.cols, 50);
    EXPECT_EQ(written.rows, 40);
    EXPECT_EQ(written.channels(), 3);

    // 1920 x 1080 in a larger picture passes the size check.
    const std::string large = dir.File("large.png");
    // The picture itself is over 1920 x 1080, so the limit must apply to the region: 2 + 1920 =
    // 1922 and 1 + 1080 = 1081 fit exactly. Its single colour passes through sharpening unchanged,
    // which allows an exact comparison.
    ASSERT_TRUE(cv::imwrite(large, cv::Mat(1081, 1922, CV_8UC3, cv::Scalar(40, 80, 120))));
    ASSERT_EQ(
        JYR_IET_ImageDetect(large.c_str(), out.c_str(), 2, 1, 1920, 1080, 3, Param(IET_ALG_IMAGE_SHARP)),
        IET_OK);
    written = cv::imread(out, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(written.size(), cv::Size(1920, 1080));
    EXPECT_EQ(clarifixtest::MaxDifference(written, cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(40, 80, 120))), 0);
}

TEST_F(ClarifixApi, SuccessKeepsTheLastErrorAndLogsEachStep) {
    const std::string out = dir.File("out.png");
    // A width of 0 plants an error to be kept. Its log lines are then discarded, so that the list
    // below holds those of the good request alone.
    ASSERT_EQ(JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 0, 0, 0, 10, 3, Param(IET_ALG_EQHIST)),
              IET_ERR_PARAM);
    Lines();
    ASSERT_EQ(JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 0, 0, 16, 10, 3, Param(IET_ALG_EQHIST)),
              IET_OK);
    // Success does not reset the last error, so it says nothing about the latest call; the return
    // value does.
    EXPECT_STREQ(JYR_IET_GetLastErrorMsg(), "SubImage size is not right!");
    EXPECT_EQ(JYR_IET_GetLastErrorCode(), IET_ERR_PARAM);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "1:LNOTICE:(JYR_IET_ImageDetect:)ImageDetect start parameter verification...\n",
                           "1:LNOTICE:(JYR_IET_ImageDetect:)ImageDetect start working...\n",
                           "1:LNOTICE:(CEqhist::HandleData:)Eqhist algorithm start working...\n",
                           "1:LNOTICE:(CEqhist::HandleData:)Eqhist algorithm finish!\n",
                           "1:LNOTICE:(JYR_IET_ImageDetect:)algorithm process finish!\n",
                       }));
    EXPECT_TRUE(Exists(out));

    // Init clears it.
    EXPECT_EQ(JYR_IET_Init(7, nullptr), IET_OK);
    EXPECT_STREQ(JYR_IET_GetLastErrorMsg(), "");
    EXPECT_EQ(JYR_IET_GetLastErrorCode(), IET_OK);
}

TEST_F(ClarifixApi, AnAlgorithmsRefusalIsTheRequestsError) {
    JYR_IET_PARAM p = Param(IET_ALG_DEBLUR);
    p.blurLength = 200;  // a blur longer than the 64 x 64 square
    const std::string out = dir.File("out.png");
    EXPECT_EQ(JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 0, 0, 64, 48, 3, p), IET_ERR_PARAM);
    EXPECT_STREQ(JYR_IET_GetLastErrorMsg(), "Blur length or angle out of range.");
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    // rfind with start 0 matches at the beginning or not at all: a prefix test that lets the line
    // end in anything.
    EXPECT_EQ(lines.back().rfind("3:ERROR:(ImageRestore::HandleData:)blur length or angle out of range", 0),
              0u)
        << lines.back();
    EXPECT_FALSE(Exists(out));

    // The base class's own check.
    std::unique_ptr<qelvar::Clarifix::IAlgorithm> base(new qelvar::Clarifix::IAlgorithm);
    cv::Mat dst;
    // The base class refuses an empty source and accepts a filled one; with nothing overridden,
    // both answers come from its own code.
    EXPECT_FALSE(base->HandleData(cv::Mat(), &dst, cv::Rect(0, 0, 1, 1), 3, Param(1)));
    EXPECT_EQ(base->ErrorText(), "param is null.");
    EXPECT_EQ(base->ErrorCode(), IET_ERR_PARAM);
    EXPECT_TRUE(base->HandleData(cv::Mat(2, 2, CV_8UC3), &dst, cv::Rect(0, 0, 2, 2), 3, Param(9)));
    // Type 10 has no algorithm, and the factory answers with null. The unique_ptr would release an
    // object if one came back.
    EXPECT_EQ(std::unique_ptr<qelvar::Clarifix::IAlgorithm>(
                  qelvar::Clarifix::CAlgorithmFactory().CreateAlgorithm(Param(10))),
              nullptr);
}

TEST_F(ClarifixApi, OpenCvExceptionsBecomeAnErrorResult) {
    // No writer for the extension: OpenCV throws; the request reports it and writes nothing.
    const std::string out = dir.File("out.unknownext");
    // Input and region are valid, so the request gets as far as writing before OpenCV throws; the
    // exception ends up as a return code and a message starting with a fixed prefix.
    EXPECT_EQ(JYR_IET_ImageDetect(picture.c_str(), out.c_str(), 0, 0, 8, 8, 3, Param(IET_ALG_IMAGE_SHARP)),
              IET_ERR_PARAM);
    EXPECT_EQ(std::string(JYR_IET_GetLastErrorMsg()).rfind("OpenCV exception: ", 0), 0u)
        << JYR_IET_GetLastErrorMsg();
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("3:ERROR:(JYR_IET_ImageDetect:)OpenCV exception:", 0), 0u) << lines.back();
    EXPECT_FALSE(Exists(out));
}

TEST_F(ClarifixApi, VersionAndCleanUp) {
    int numeric = 0;
    // The number is written through the pointer; a null pointer is allowed and gives the same
    // text.
    EXPECT_STREQ(JYR_IET_GetVersion(&numeric), "2.0.0.0#19700101");
    EXPECT_EQ(numeric, 2000);
    EXPECT_STREQ(JYR_IET_GetVersion(nullptr), "2.0.0.0#19700101");

    // Deblurring sets FFTW's threads up again after a clean-up.
    JYR_IET_PARAM p = Param(IET_ALG_DEBLUR);
    p.blurLength = 3;
    const std::string first = dir.File("first.png"), second = dir.File("second.png");
    ASSERT_EQ(JYR_IET_ImageDetect(picture.c_str(), first.c_str(), 0, 0, 24, 20, 3, p), IET_OK);
    // Called twice because a clean-up with nothing left to release must also be harmless. The
    // second request must then give the same bytes as the first.
    JYR_IET_CleanUp();
    JYR_IET_CleanUp();
    ASSERT_EQ(JYR_IET_ImageDetect(picture.c_str(), second.c_str(), 0, 0, 24, 20, 3, p), IET_OK);
    EXPECT_EQ(zvtest::ReadFile(first), zvtest::ReadFile(second));
}
