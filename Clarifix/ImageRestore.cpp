#include "ImageRestore.h"

#include "FftwPlanner.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qelvar::Clarifix {

namespace {

constexpr int kTransformThreads = 4;
constexpr double kRegularisation = 0.005;

struct FftwFree {
    void operator()(fftw_complex* p) const { fftw_free(p); }
};
using FftwBuffer = std::unique_ptr<fftw_complex[], FftwFree>;

FftwBuffer Allocate(size_t n) {
    return FftwBuffer(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n)));
}

// The three plans of one plane, destroyed under the planner lock.
struct Plans {
    fftw_plan image = nullptr, kernel = nullptr, inverse = nullptr;
    Plans() = default;
    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;
    ~Plans() {
        FftwPlanner::Guard guard;
        FftwPlanner::Destroy(image);
        FftwPlanner::Destroy(kernel);
        FftwPlanner::Destroy(inverse);
    }
};

}  // namespace

bool ImageRestore::BuildKernel(double length, double angle, int limit) {
    m_width = m_height = 0;
    m_kernel.clear();
    if (!(length >= 0) || !std::isfinite(length) || !std::isfinite(angle)) return false;
    const float len = float(length);
    // Folded into [0, 180): a negative sine would leave no row at all.
    double theta = std::fmod(angle, 180.0);
    if (theta < 0) theta += 180.0;
    const double phi = theta * 0.005555555555555556 * 3.1415926;
    const double c = std::cos(phi), s = std::sin(phi);
    const double width = len * std::fabs(c) + 1.5, height = len * s + 1.5;
    if (!(width < limit + 1.0) || !(height < limit + 1.0)) return false;
    m_width = int(width);
    m_height = int(height);
    m_kernel.assign(size_t(m_width) * m_height, 0.0);
    double sum = 0;
    for (int i = 0; i < m_height; ++i)
        for (int j = 0; j < m_width; ++j) {
            double v = std::fabs(c) * i - j * s;
            if (std::sqrt(double(i * i + j * j)) >= len && std::fabs(v) <= 1) {
                const int x = int(len - std::fabs((v * s + j) / c));
                v = std::sqrt(double(x) * x + v * v);
            }
            v = 1 - std::fabs(v);
            if (v < 0) v = 0;
            m_kernel[size_t(i) * m_width + j] = v;
            sum += v;
        }
    const double scale = 1 / sum;
    for (double& v : m_kernel) v *= scale;
    return true;
}

cv::Mat ImageRestore::Deconvolve(const cv::Mat& plane) const {
    const int n = plane.rows;
    const size_t count = size_t(n) * n;
    FftwBuffer image = Allocate(count), kernel = Allocate(count), imageSpectrum = Allocate(count),
               kernelSpectrum = Allocate(count), resultSpectrum = Allocate(count), result = Allocate(count);
    if (!image || !kernel || !imageSpectrum || !kernelSpectrum || !resultSpectrum || !result) return {};

    for (int i = 0; i < n; ++i) {
        const uchar* p = plane.ptr<uchar>(i);
        for (int j = 0; j < n; ++j) {
            image[size_t(i) * n + j][0] = p[j];
            image[size_t(i) * n + j][1] = 0;
        }
    }
    // The kernel sits in the top-left corner.
    for (size_t k = 0; k < count; ++k) kernel[k][0] = kernel[k][1] = 0;
    for (int i = 0; i < m_height; ++i)
        for (int j = 0; j < m_width; ++j) kernel[size_t(i) * n + j][0] = Kernel(i, j);

    Plans plans;
    {
        FftwPlanner::Guard guard;
        plans.image = FftwPlanner::Plan(n, image.get(), imageSpectrum.get(), FFTW_FORWARD, kTransformThreads);
        plans.kernel =
            FftwPlanner::Plan(n, kernel.get(), kernelSpectrum.get(), FFTW_FORWARD, kTransformThreads);
        plans.inverse =
            FftwPlanner::Plan(n, resultSpectrum.get(), result.get(), FFTW_BACKWARD, kTransformThreads);
    }
    if (!plans.image || !plans.kernel || !plans.inverse) return {};
    fftw_execute(plans.image);
    fftw_execute(plans.kernel);
    for (size_t k = 0; k < count; ++k) {
        const double gre = imageSpectrum[k][0], gim = imageSpectrum[k][1];
        const double kre = kernelSpectrum[k][0], kim = kernelSpectrum[k][1];
        const double d = kre * kre + kim * kim + kRegularisation;
        resultSpectrum[k][0] = (kre * gre + kim * gim) / d;
        resultSpectrum[k][1] = (kre * gim - kim * gre) / d;
    }
    fftw_execute(plans.inverse);

    cv::Mat out(n, n, CV_8UC1);
    const double scale = 1.0 / double(count);
    for (int i = 0; i < n; ++i) {
        uchar* o = out.ptr<uchar>(i);
        for (int j = 0; j < n; ++j) {
            double v = result[size_t(i) * n + j][0] * scale;
            if (v > 255) v = 255;
            if (!(v > 0)) v = 0;
            o[j] = uchar(v);
        }
    }
    return out;
}

bool ImageRestore::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int, JYR_IET_PARAM params) {
    m_logger.Log(kNotice, "LNOTICE:(ImageRestore::HandleData:)deblur algorithm start working...\n");
    const int rows = src.rows, cols = src.cols, side = std::max(rows, cols);
    int top = 0, left = 0;
    cv::Mat square = src;
    if (rows != cols) {
        top = (side - rows) / 2;
        left = (side - cols) / 2;
        cv::copyMakeBorder(src, square, top, side - rows - top, left, side - cols - left,
                           cv::BORDER_REPLICATE);
    }
    if (!BuildKernel(params.blurLength, params.blurAngle, side)) {
        m_logger.Log(
            kError, "ERROR:(ImageRestore::HandleData:)blur length or angle out of range,length=%f,angle=%f\n",
            params.blurLength, params.blurAngle);
        SetError("Blur length or angle out of range.", IET_ERR_PARAM);
        return false;
    }
    cv::Mat restored;
    if (square.channels() == 3 || square.channels() == 1) {
        std::vector<cv::Mat> planes;
        cv::split(square, planes);
        for (cv::Mat& plane : planes) {
            plane = Deconvolve(plane);
            if (plane.empty()) {
                m_logger.Log(kError, "ERROR:(ImageRestore::HandleData:)fftw memory or plan fail,size=%d\n",
                             side);
                SetError("fftw_malloc fail.", IET_ERR_PARAM);
                return false;
            }
        }
        cv::merge(planes, restored);
        *dst = restored(cv::Rect(left, top, cols, rows));
    }
    m_logger.Log(kNotice, "LNOTICE:(ImageRestore::HandleData:)deblur algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
