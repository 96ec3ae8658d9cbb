// Each enhancement algorithm on a 1920 x 1080 region beside the nearest OpenCV (or FFTW) call on
// the same picture in the same run: the anchor shows what the work itself costs on this machine.
//   Gaussian denoise (8)   ~ cv::GaussianBlur       sharpening (6)       ~ cv::filter2D
//   undistortion (3)       ~ cv::undistort          fog removal (0)      ~ CLAHE apply per plane
//   deblurring (9)         ~ FFTW forward + backward of the 1920 x 1920 square, 4 threads
//   frequency denoise (4)  ~ cv::dft forward + inverse per plane
//   stretch (1)            ~ HSV round trip + equalizeHist of V
//   gamma (2, 7)           ~ cv::LUT                brightness (5)       ~ HSV round trip
#include "CBrightAdjust.h"
#include "CDeStrongLight.h"
#include "CDenoise.h"
#include "CEqhist.h"
#include "CImageSharp.h"
#include "CLightCompensation.h"
#include "CUndistort.h"
#include "ImageRestore.h"
#include "RemoveFog.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>
#include <vector>

using namespace qelvar::Clarifix;

namespace {

// The FFTW anchor below also uses kWidth for both sides of its square, so widening the picture
// makes that anchor grow with the square of the width.
constexpr int kWidth = 1920, kHeight = 1080;

// A picture with gradients, edges and grain, made once.
const cv::Mat& Region() {
    // The lambda runs on the first call and every later call returns the same picture. A const
    // cv::Mat does not stop a copied header from writing to the shared pixels, so a callee that
    // may change its input has to be given a clone.
    static const cv::Mat region = [] {
        cv::Mat noise(kHeight, kWidth, CV_8UC3);
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
        // Size(0, 0) lets OpenCV derive the kernel from the sigma of 2.0. The blur turns
        // independent random bytes into soft grain.
        cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
        cv::Mat out(kHeight, kWidth, CV_8UC3);
        for (int i = 0; i < kHeight; ++i)
            for (int j = 0; j < kWidth; ++j) {
                const cv::Vec3b n = noise.at<cv::Vec3b>(i, j);
                // A diagonal ramp of 0 to 159, plus 60 on every other tile of a checkerboard of
                // 120 rows by 160 columns. At i = 130, j = 10 the ramp is 43 + 2 = 45 and the tile
                // sum is 1 + 0, which is odd, so base is 105.
                const int base = (i / 3 + j / 5) % 160 + ((i / 120 + j / 160) % 2) * 60;
                // Base reaches 219 and the grain adds at most 63. The sum of 282 does not fit a
                // byte, so the saturating cast holds it at 255 instead of letting it wrap to a
                // dark pixel.
                for (int c = 0; c < 3; ++c)
                    out.at<cv::Vec3b>(i, j)[c] = cv::saturate_cast<uchar>(base + n[c] / 4);
            }
        return out;
    }();
    return region;
}

JYR_IET_PARAM Param(int type) {
    JYR_IET_PARAM p;
    // Fields a benchmark does not set reach the algorithm as zero rather than as stack garbage.
    memset(&p, 0, sizeof p);
    p.type = type;
    return p;
}

// Every iteration gets its own source copy, cleared destination and algorithm object, made while
// the clock is stopped, so no pass inherits state from the one before. The destructors run at the
// end of the loop body, when the clock is running again.
template <class Algorithm>
void RunAlgorithm(benchmark::State& state, const JYR_IET_PARAM& p) {
    const cv::Mat& region = Region();
    for (auto _ : state) {
        state.PauseTiming();
        // A plain cv::Mat assignment would share the pixels of Region(), which every other
        // benchmark reads. The clone keeps them unchanged whatever HandleData does to its source.
        cv::Mat src = region.clone();
        cv::Mat dst = cv::Mat::zeros(region.size(), region.type());
        Algorithm algorithm;
        state.ResumeTiming();
        // The rectangle covers the whole picture, so the time stands for all 1920 x 1080 pixels. A
        // false return marks the benchmark as failed.
        if (!algorithm.HandleData(src, &dst, cv::Rect(0, 0, kWidth, kHeight), 3, p))
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_Clarifix_GaussianDenoise(benchmark::State& state) {
    // CDenoise serves two benchmarks. This type and IET_ALG_DENOISE in the frequency one differ in
    // the parameter block, not in the class.
    RunAlgorithm<CDenoise>(state, Param(IET_ALG_DENOISE_B));
}
void BM_OpenCV_GaussianBlur(benchmark::State& state) {
    // With dst declared outside the loop, OpenCV allocates it once and reuses it while size and
    // type stay the same.
    cv::Mat dst;
    for (auto _ : state) cv::GaussianBlur(Region(), dst, cv::Size(3, 3), 0, 0);
}

void BM_Clarifix_Sharpen(benchmark::State& state) {
    RunAlgorithm<CImageSharp>(state, Param(IET_ALG_IMAGE_SHARP));
}
void BM_OpenCV_filter2D(benchmark::State& state) {
    // The weights add up to 1, so flat areas keep their level: 5 * 100 - 4 * 100 = 100. Only
    // differences between neighbours are amplified.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat dst;
    for (auto _ : state) cv::filter2D(Region(), dst, -1, kernel);
}

// Shared by the algorithm and its anchor, so that both correct the same lens.
JYR_IET_PARAM LensParam() {
    JYR_IET_PARAM p = Param(IET_ALG_UNDISTORT);
    p.focalFactor = 150;
    const float raw[4] = {310, 5, 0.01f, -0.02f};
    // Copies four floats, so lensCoefficients must have room for at least that many.
    memcpy(p.lensCoefficients, raw, sizeof raw);
    return p;
}
void BM_Clarifix_Undistort(benchmark::State& state) {
    RunAlgorithm<CUndistort>(state, LensParam());
}
void BM_OpenCV_undistort(benchmark::State& state) {
    const JYR_IET_PARAM p = LensParam();
    // Both matrices come from the static helpers of CUndistort and are built before the loop,
    // leaving cv::undistort as the only timed work.
    const cv::Mat camera = CUndistort::CameraMatrixOf(p.focalFactor, kWidth, kHeight);
    const cv::Mat distortion = CUndistort::DistortionOf(p.lensCoefficients);
    cv::Mat dst;
    for (auto _ : state) cv::undistort(Region(), dst, camera, distortion);
}

void BM_Clarifix_RemoveFog(benchmark::State& state) {
    RunAlgorithm<RemoveFog>(state, Param(IET_ALG_REMOVE_FOG));
}
void BM_OpenCV_CLAHE_apply(benchmark::State& state) {
    // The CLAHE object and the split planes are prepared once. An iteration is three apply calls,
    // one for each colour plane.
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(3, 3));
    std::vector<cv::Mat> planes;
    cv::split(Region(), planes);
    cv::Mat out;
    for (auto _ : state)
        for (const cv::Mat& plane : planes) clahe->apply(plane, out);
}

void BM_Clarifix_Deblur(benchmark::State& state) {
    JYR_IET_PARAM p = Param(IET_ALG_DEBLUR);
    p.blurLength = 9;
    p.blurAngle = 30;
    RunAlgorithm<ImageRestore>(state, p);
}
void BM_FFTW_ForwardBackward1920(benchmark::State& state) {
    const int n = kWidth;
    // The cast comes first so that the product is computed in size_t. The square has 3,686,400
    // elements, at 16 bytes each about 59 MB per buffer.
    const size_t count = size_t(n) * n;
    auto* in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * count));
    auto* spectrum = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * count));
    for (size_t k = 0; k < count; ++k) {
        in[k][0] = double(k % 251);
        in[k][1] = 0;
    }
    fftw_init_threads();
    // The thread count applies only to plans made after this call, so it has to stand between
    // fftw_init_threads and the two planners.
    fftw_plan_with_nthreads(4);
    // FFTW_ESTIMATE plans without touching the arrays, which is why the input can be filled
    // beforehand. FFTW_MEASURE would overwrite it.
    fftw_plan forward = fftw_plan_dft_2d(n, n, in, spectrum, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_plan backward = fftw_plan_dft_2d(n, n, spectrum, in, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        fftw_execute(forward);
        fftw_execute(backward);
    }
    // Plans refer to both buffers, so they go first. Memory from fftw_malloc must be released with
    // fftw_free.
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
    fftw_free(in);
    fftw_free(spectrum);
}

void BM_Clarifix_FrequencyDenoise(benchmark::State& state) {
    JYR_IET_PARAM p = Param(IET_ALG_DENOISE);
    p.denoise = 30;
    RunAlgorithm<CDenoise>(state, p);
}
void BM_OpenCV_dftForwardInverse(benchmark::State& state) {
    std::vector<cv::Mat> planes;
    cv::split(Region(), planes);
    std::vector<cv::Mat> complexPlanes(3);
    for (int c = 0; c < 3; ++c) {
        cv::Mat parts[] = {cv::Mat(), cv::Mat::zeros(kHeight, kWidth, CV_64FC1)};
        // cv::merge needs parts of equal depth, so the byte plane is converted to double before
        // being paired with a zero imaginary part. All of this stays outside the timing.
        planes[c].convertTo(parts[0], CV_64F);
        cv::merge(parts, 2, complexPlanes[c]);
    }
    cv::Mat spectrum, back;
    for (auto _ : state)
        for (const cv::Mat& plane : complexPlanes) {
            cv::dft(plane, spectrum);
            // The inverse is written to back and not to the plane, so every pass transforms the
            // same input. Without DFT_SCALE the result is left unnormalised, which does not matter
            // because nothing reads it.
            cv::dft(spectrum, back, cv::DFT_INVERSE);
        }
}

void BM_Clarifix_Stretch(benchmark::State& state) {
    RunAlgorithm<CEqhist>(state, Param(IET_ALG_EQHIST));
}
void BM_OpenCV_HsvEqualizeHist(benchmark::State& state) {
    cv::Mat hsv, out;
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        cv::cvtColor(Region(), hsv, cv::COLOR_BGR2HSV);
        // Converting and splitting again on each pass refills V from the original picture, so the
        // equalised plane of one pass is never the input of the next.
        cv::split(hsv, planes);
        cv::equalizeHist(planes[2], planes[2]);
        cv::merge(planes, hsv);
        cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR);
    }
}

void BM_Clarifix_LightCompensation(benchmark::State& state) {
    JYR_IET_PARAM p = Param(IET_ALG_LIGHT_COMPENSATION);
    p.lightCompensation = 0.3;
    RunAlgorithm<CLightCompensation>(state, p);
}
void BM_Clarifix_DeStrongLight(benchmark::State& state) {
    JYR_IET_PARAM p = Param(IET_ALG_DE_STRONG_LIGHT);
    p.deStrongLight = 3.0;
    RunAlgorithm<CDeStrongLight>(state, p);
}
void BM_OpenCV_LUT(benchmark::State& state) {
    cv::Mat table(1, 256, CV_8UC1), out;
    // An inverting table: 0 becomes 255 and 255 becomes 0. With one channel it is applied to all
    // three colours, and the cost of a lookup does not depend on the values stored.
    for (int b = 0; b < 256; ++b) table.at<uchar>(b) = uchar(255 - b);
    for (auto _ : state) cv::LUT(Region(), table, out);
}

void BM_Clarifix_Brightness(benchmark::State& state) {
    JYR_IET_PARAM p = Param(IET_ALG_BRIGHT_ADJUST);
    p.brightness = 3;
    RunAlgorithm<CBrightAdjust>(state, p);
}
void BM_OpenCV_HsvRoundTrip(benchmark::State& state) {
    cv::Mat hsv, out;
    for (auto _ : state) {
        cv::cvtColor(Region(), hsv, cv::COLOR_BGR2HSV);
        cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR);
    }
}

}  // namespace

// Benchmarks run in the order they are registered, which puts each algorithm right before its
// anchor. The two gamma algorithms share the one LUT row that follows them.
BENCHMARK(BM_Clarifix_GaussianDenoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_GaussianBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clarifix_Sharpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_filter2D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clarifix_Undistort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_undistort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clarifix_RemoveFog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_CLAHE_apply)->Unit(benchmark::kMillisecond);
// CPU time is by default that of the main thread and would miss work done on other threads. The
// FFTW anchor uses four, so both rows of this pair report wall time.
BENCHMARK(BM_Clarifix_Deblur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFTW_ForwardBackward1920)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Clarifix_FrequencyDenoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_dftForwardInverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clarifix_Stretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_HsvEqualizeHist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clarifix_LightCompensation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clarifix_DeStrongLight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_LUT)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clarifix_Brightness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_HsvRoundTrip)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
