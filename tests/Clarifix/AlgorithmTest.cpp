// The algorithms on pictures made here: the constants they derive from the record and the edge
// cases where the result is known without a reference.
#include "CBrightAdjust.h"
#include "CDeStrongLight.h"
#include "CDenoise.h"
#include "CEqhist.h"
#include "CImageSharp.h"
#include "CLightCompensation.h"
#include "CUndistort.h"
#include "ClarifixTestSupport.h"
#include "ImageRestore.h"
#include "RemoveFog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using clarifixtest::MaxDifference;
using clarifixtest::Param;
using clarifixtest::Pattern;
using namespace qelvar::Clarifix;

namespace {

// src through the algorithm as a request hands it over: dst starts as zeros of src's size and type.
cv::Mat Enhance(IAlgorithm& algorithm, const cv::Mat& src, const JYR_IET_PARAM& p, int mode = 3) {
    // The clone protects src, which the tests compare with afterwards. The zeros matter too: where
    // an algorithm writes nothing, the result is black.
    cv::Mat dst = cv::Mat::zeros(src.size(), src.type());
    EXPECT_TRUE(algorithm.HandleData(src.clone(), &dst, cv::Rect(0, 0, src.cols, src.rows), mode, p));
    return dst;
}

// The three values differ so that mixed-up channels would show; a one-channel type takes just the
// 90.
cv::Mat Uniform(int rows, int cols, int type = CV_8UC3) {
    return cv::Mat(rows, cols, type, cv::Scalar(90, 140, 200));
}

}  // namespace

// The rows fit simple lines. Gain: 1 at level 0, 1.05 + 0.05 * level above it and 1.1 + 0.1 *
// level below, so 2 gives 1.15 and -5 gives 0.6. Light compensation: 0.7 - 0.04 * value. Strong
// light: 1 + 0.4 * value. Cut-off: 65 - 5 * value, which is 0 at 13 and -85 at 30.
TEST(ClarifixAlgorithms, ToneConstantsFromTheRecord) {
    struct Case {
        double (*of)(double);
        double value, expected;
    } cases[] = {
        {CBrightAdjust::GainOf, 0, 1.0},       {CBrightAdjust::GainOf, 0.0001, 1.050005},
        {CBrightAdjust::GainOf, 1, 1.1},       {CBrightAdjust::GainOf, 2, 1.15},
        {CBrightAdjust::GainOf, -1, 1.0},      {CBrightAdjust::GainOf, -5, 0.6},
        {CLightCompensation::GammaOf, 0, 0.7}, {CLightCompensation::GammaOf, 0.3, 0.688},
        {CDeStrongLight::GammaOf, 0, 1.0},     {CDeStrongLight::GammaOf, 3.0, 2.2},
        {CDenoise::CutOffOf, 0, 65},           {CDenoise::CutOffOf, 1, 60},
        {CDenoise::CutOffOf, 13, 0},           {CDenoise::CutOffOf, 30, -85},
        {CDenoise::CutOffOf, -4, 85},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.of(c.value), c.expected, 1e-12) << c.value;
}

TEST(ClarifixAlgorithms, BrightnessAndGammaEdges) {
    const cv::Mat src = Pattern(20, 30);
    JYR_IET_PARAM p = Param(IET_ALG_BRIGHT_ADJUST);
    // By the gain table -11 gives about 0 and -40 gives -2.9. The negative products must end as 0,
    // not wrap around to bright bytes.
    for (double level : {-11.0, -40.0}) {
        p.brightness = level;  // a gain of 0 or below
        CBrightAdjust bright;
        EXPECT_EQ(cv::countNonZero(Enhance(bright, src, p).reshape(1)), 0) << level;
    }

    CDeStrongLight identity;  // strength 0: gamma 1
    EXPECT_EQ(MaxDifference(Enhance(identity, src, Param(IET_ALG_DE_STRONG_LIGHT)), src), 0);

    JYR_IET_PARAM light = Param(IET_ALG_LIGHT_COMPENSATION);
    light.lightCompensation = 0.3;
    CLightCompensation lift;
    const cv::Mat grey(4, 5, CV_8UC3, cv::Scalar::all(128));
    const cv::Mat lifted = Enhance(lift, grey, light);
    // Value 0.3 gives gamma 0.688, so 128 becomes 255 * 0.50196^0.688 = 158.7, rounded to 159. The
    // byte read is the last channel of the last pixel, so a pass that stopped early would show.
    EXPECT_EQ(lifted.at<cv::Vec3b>(3, 4)[2], uchar(std::lround(255 * std::pow(128 / 255.0, 0.688))));

    // mode 1: one channel, the first w bytes of each row; mode 2: nothing.
    const cv::Mat one = Enhance(lift, src, light, 1);
    ASSERT_EQ(one.type(), CV_8UC1);
    ASSERT_EQ(one.size(), src.size());
    const cv::Mat all = Enhance(lift, src, light, 3);
    // Each of the 30 columns of src has three bytes, so the 30 bytes compared are those of the
    // first ten pixels with their channels interleaved, not one channel across the row.
    for (int j = 0; j < src.cols; ++j) EXPECT_EQ(one.at<uchar>(7, j), all.ptr<uchar>(7)[j]) << j;
    const cv::Mat none = Enhance(lift, src, light, 2);
    EXPECT_EQ(none.size(), src.size());
    EXPECT_EQ(cv::countNonZero(none.reshape(1)), 0);
}

TEST(ClarifixAlgorithms, HistogramStretchEdges) {
    CEqhist stretch;
    const cv::Mat flat(10, 12, CV_8UC1, cv::Scalar(77));
    // One level means a span of 0 to stretch, and the picture comes back as it was.
    EXPECT_EQ(MaxDifference(Enhance(stretch, flat, Param(IET_ALG_EQHIST)), flat), 0);

    // Levels 100 to 120, evenly: the span widens by 10 on both sides.
    cv::Mat span(21, 20, CV_8UC1);
    // Row i holds level 100 + i. Stretching 100..120 onto 90..130 doubles each distance from the
    // middle: 100 goes to 90, 120 to 130, and 110 in row 10 stays.
    for (int i = 0; i < span.rows; ++i) span.row(i).setTo(100 + i);
    const cv::Mat out = Enhance(stretch, span, Param(IET_ALG_EQHIST));
    double low = 0, high = 0;
    cv::minMaxLoc(out, &low, &high);
    EXPECT_EQ(low, 90);
    EXPECT_EQ(high, 130);
    EXPECT_EQ(out.at<uchar>(10, 0), 110);
}

TEST(ClarifixAlgorithms, FogRemovalWalksTheRegionsItCovers) {
    RemoveFog fog;
    const cv::Mat uniform = Uniform(90, 120);
    EXPECT_EQ(MaxDifference(Enhance(fog, uniform, Param(IET_ALG_REMOVE_FOG)), uniform), 0);

    // cv::Size is width first and Pattern takes rows first, hence the swap below. Pictures this
    // thin come back unchanged.
    for (const cv::Size size : {cv::Size(2, 40), cv::Size(40, 2), cv::Size(1, 1)}) {
        const cv::Mat thin = Pattern(size.height, size.width);
        EXPECT_EQ(MaxDifference(Enhance(fog, thin, Param(IET_ALG_REMOVE_FOG)), thin), 0) << size;
    }

    // 300 x 300: every row and column is reached. 301 wide: the last column keeps its values.
    for (const int cols : {300, 301}) {
        const cv::Mat plane = Pattern(300, cols, CV_8UC1);
        const cv::Mat out = Enhance(fog, plane, Param(IET_ALG_REMOVE_FOG));
        // The mask is 255 where a byte changed. Reducing by maximum gives one value per row and
        // one per column, so a row counts as reached with a single changed pixel.
        const cv::Mat changed = out != plane;
        cv::Mat rowChanged, colChanged;
        cv::reduce(changed, rowChanged, 1, cv::REDUCE_MAX);
        cv::reduce(changed, colChanged, 0, cv::REDUCE_MAX);
        EXPECT_EQ(cv::countNonZero(rowChanged), 300) << cols;
        EXPECT_EQ(cv::countNonZero(colChanged.colRange(0, 300)), 300) << cols;
        if (cols == 301) {
            EXPECT_EQ(cv::countNonZero(changed.col(300)), 0);
        }
        // Settings are reset by every request: the same object gives the same result again.
        EXPECT_EQ(MaxDifference(Enhance(fog, plane, Param(IET_ALG_REMOVE_FOG)), out), 0) << cols;
    }
}

TEST(ClarifixAlgorithms, NeighbourhoodFiltersKeepUniformPictures) {
    const cv::Mat uniform = Uniform(17, 23);
    CImageSharp sharp;
    EXPECT_EQ(MaxDifference(Enhance(sharp, uniform, Param(IET_ALG_IMAGE_SHARP)), uniform), 0);
    CDenoise gauss;
    EXPECT_EQ(MaxDifference(Enhance(gauss, uniform, Param(IET_ALG_DENOISE_B)), uniform), 0);

    // The frequency filter spreads every plane over 0..255, except where there is nothing to
    // spread (a constant plane) or no filter (cut-off 0).
    CDenoise lowPass;
    JYR_IET_PARAM p = Param(IET_ALG_DENOISE);
    // By the cut-off table 30 gives -85, a working filter, while the 13 set further down gives 65
    // - 65 = 0, which switches it off.
    p.denoise = 30;
    EXPECT_EQ(MaxDifference(Enhance(lowPass, uniform, p), uniform), 0);
    const cv::Mat pattern = Pattern(17, 23);
    const cv::Mat filtered = Enhance(lowPass, pattern, p);
    cv::Mat planes[3];
    cv::split(filtered, planes);
    for (const cv::Mat& plane : planes) {
        double low = 0, high = 0;
        cv::minMaxLoc(plane, &low, &high);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 255);
    }
    p.denoise = 13;
    EXPECT_EQ(MaxDifference(Enhance(lowPass, pattern, p), pattern), 0);
}

TEST(ClarifixAlgorithms, UndistortionModel) {
    const cv::Mat camera = CUndistort::CameraMatrixOf(0, 101, 51);
    // The centre is ((101 - 1) / 2, (51 - 1) / 2) = (50, 25). The focal value 0 gives 10, and the
    // 7 below gives 70, ten times the number.
    EXPECT_EQ(MaxDifference(camera, (cv::Mat_<float>(3, 3) << 10, 0, 50, 0, 10, 25, 0, 0, 1)), 0);
    EXPECT_EQ(CUndistort::CameraMatrixOf(7, 10, 10).at<float>(1, 1), 70.0f);
    const float raw[4] = {300, 2, 3, -4};
    const cv::Mat d = CUndistort::DistortionOf(raw);
    // 2 becomes 0.02, a hundredth, while 3 and -4 become tenths of themselves; 300 in the first
    // place comes out as 0.
    EXPECT_EQ(d.at<float>(0), 0.0f);
    EXPECT_FLOAT_EQ(d.at<float>(1), 0.02f);
    EXPECT_FLOAT_EQ(d.at<float>(2), 0.3f);
    EXPECT_FLOAT_EQ(d.at<float>(3), -0.4f);

    CUndistort none;  // no distortion: every pixel maps onto itself
    const cv::Mat src = Pattern(33, 47);
    EXPECT_EQ(MaxDifference(Enhance(none, src, Param(IET_ALG_UNDISTORT)), src), 0);
}

TEST(ClarifixAlgorithms, DeblurKernelFromLengthAndAngle) {
    struct Case {
        double length, angle;
        int width, height;
    } cases[] = {{0, 0, 1, 1}, {10, 0, 11, 1}, {10, 90, 1, 11}, {10, 30, 10, 6}, {10, 135, 8, 8}};
    // The sizes fit the blur's extent along each axis, rounded, plus one. At 30 degrees 10 * cos
    // is 8.66, so 9 + 1 = 10, and 10 * sin is 5, so 6; at 135 both extents are 7.07, so 8.
    for (const Case& c : cases) {
        ImageRestore restore;
        ASSERT_TRUE(restore.BuildKernel(c.length, c.angle, 64)) << c.angle;
        EXPECT_EQ(restore.KernelWidth(), c.width) << c.length << "/" << c.angle;
        EXPECT_EQ(restore.KernelHeight(), c.height) << c.length << "/" << c.angle;
        double sum = 0;
        for (int i = 0; i < c.height; ++i)
            for (int j = 0; j < c.width; ++j) sum += restore.Kernel(i, j);
        // Weights adding up to 1 keep the picture's brightness.
        EXPECT_NEAR(sum, 1.0, 1e-12);

        // Angles are taken modulo 180.
        for (double folded : {c.angle - 180, c.angle + 360}) {
            ImageRestore other;
            ASSERT_TRUE(other.BuildKernel(c.length, folded, 64));
            EXPECT_EQ(other.KernelWidth(), c.width) << folded;
            EXPECT_EQ(other.KernelHeight(), c.height) << folded;
        }
    }

    // Refused are a negative length, values that are not finite, and lengths whose kernel exceeds
    // the limit of 64: length 64 needs 65 cells, while 63, tried below, fills exactly 64. A
    // refusal leaves no kernel, so its width is 0.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const double refused[][2] = {{-1, 0},  {nan, 0}, {inf, 0}, {5, nan},
                                 {5, inf}, {64, 0},  {64, 90}, {1e300, 45}};
    for (const auto& r : refused) {
        ImageRestore restore;
        EXPECT_FALSE(restore.BuildKernel(r[0], r[1], 64)) << r[0] << "/" << r[1];
        EXPECT_EQ(restore.KernelWidth(), 0);
    }
    ImageRestore fits;
    EXPECT_TRUE(fits.BuildKernel(63, 0, 64));
    EXPECT_EQ(fits.KernelWidth(), 64);
}

TEST(ClarifixAlgorithms, DeblurWithoutBlurOnlyDarkensAndKeepsTheRegionsShape) {
    // Length 0: the kernel is 1, so each byte becomes byte / 1.005 (the transforms' rounding aside).
    const cv::Mat src = Pattern(60, 100);
    ImageRestore restore;
    const cv::Mat out = Enhance(restore, src, Param(IET_ALG_DEBLUR));
    ASSERT_EQ(out.size(), src.size());
    ASSERT_EQ(out.type(), src.type());
    cv::Mat expected;
    // Kept in double so the fraction survives: 200 / 1.005 is 199.005, the output byte is 199, and
    // the gap is 0.005.
    src.convertTo(expected, CV_64F, 1 / 1.005);
    cv::Mat outDouble;
    out.convertTo(outDouble, CV_64F);
    cv::Mat gap = expected - outDouble;  // truncation: 0 <= gap < 1, with some slack for rounding
    double low = 0, high = 0;
    cv::minMaxLoc(gap.reshape(1), &low, &high);
    EXPECT_GT(low, -1e-6);
    EXPECT_LT(high, 1 + 1e-6);

    // A one-channel square goes through without a border.
    const cv::Mat square = Pattern(32, 32, CV_8UC1);
    const cv::Mat grey = Enhance(restore, square, Param(IET_ALG_DEBLUR));
    ASSERT_EQ(grey.type(), CV_8UC1);
    // 255 / 1.005 is 253.7, cut to 253, so 2 is the largest drop to expect.
    EXPECT_LE(MaxDifference(grey, square), 2);
}
