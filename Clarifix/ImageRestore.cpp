/*
 * Undoes linear motion blur by dividing the picture's spectrum by that of a modelled blur line.
 * HandleData pads the region to a square, has BuildKernel fill the member kernel, runs each
 * channel through one Deconvolver and crops the padding off again. The order matters: SetKernel
 * reads what BuildKernel stored, and Apply reads the kernel spectrum that SetKernel leaves behind.
 * The planner lock is held only while plans are made or destroyed, not while they run.
 */
#include "ImageRestore.h"

#include "FftwPlanner.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qelvar::Clarifix {

namespace {

constexpr int kTransformThreads = 4;
// Keeps the divisor above zero: a frequency at which the kernel's spectrum is 0 yields 0 instead
// of NaN.
constexpr double kRegularisation = 0.005;

// Memory from fftw_malloc has to go back through fftw_free; the default delete[] would not match
// it.
struct FftwFree {
    void operator()(fftw_complex* p) const { fftw_free(p); }
};
using FftwBuffer = std::unique_ptr<fftw_complex[], FftwFree>;

FftwBuffer Allocate(size_t n) {
    return FftwBuffer(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n)));
}

// Divides 8-bit n x n planes by the spectrum of a kernel. The six arrays and three plans serve
// every plane of a request, and the kernel's spectrum is computed once.
class Deconvolver {
public:
    explicit Deconvolver(int n)
        : m_n(n),
          m_count(size_t(n) * n),
          m_image(Allocate(m_count)),
          m_kernel(Allocate(m_count)),
          m_imageSpectrum(Allocate(m_count)),
          m_kernelSpectrum(Allocate(m_count)),
          m_resultSpectrum(Allocate(m_count)),
          m_result(Allocate(m_count)) {
        // After a failed allocation the plans stay null, which Ready reports, and the arrays that
        // were obtained free themselves.
        if (!m_image || !m_kernel || !m_imageSpectrum || !m_kernelSpectrum || !m_resultSpectrum || !m_result)
            return;
        FftwPlanner::Guard guard;
        m_imagePlan =
            FftwPlanner::Plan(n, m_image.get(), m_imageSpectrum.get(), FFTW_FORWARD, kTransformThreads);
        m_kernelPlan =
            FftwPlanner::Plan(n, m_kernel.get(), m_kernelSpectrum.get(), FFTW_FORWARD, kTransformThreads);
        m_inversePlan =
            FftwPlanner::Plan(n, m_resultSpectrum.get(), m_result.get(), FFTW_BACKWARD, kTransformThreads);
    }
    // The plans go in the body, before the member arrays are freed, so no plan outlives the memory
    // it points to. Destroy skips the null ones.
    ~Deconvolver() {
        FftwPlanner::Guard guard;
        FftwPlanner::Destroy(m_imagePlan);
        FftwPlanner::Destroy(m_kernelPlan);
        FftwPlanner::Destroy(m_inversePlan);
    }
    Deconvolver(const Deconvolver&) = delete;
    Deconvolver& operator=(const Deconvolver&) = delete;

    bool Ready() const { return m_imagePlan && m_kernelPlan && m_inversePlan; }

    // The kernel sits in the top-left corner of the square.
    void SetKernel(const ImageRestore& restore) {
        // fftw_malloc does not clear memory, and the kernel fills only a corner. HandleData passes
        // the same side to BuildKernel as its limit, so the loops below stay inside the square.
        for (size_t k = 0; k < m_count; ++k) m_kernel[k][0] = m_kernel[k][1] = 0;
        for (int i = 0; i < restore.KernelHeight(); ++i)
            for (int j = 0; j < restore.KernelWidth(); ++j)
                m_kernel[size_t(i) * m_n + j][0] = restore.Kernel(i, j);
        fftw_execute(m_kernelPlan);
    }

    // G conj(K) / (|K|^2 + 0.005), back in the picture domain, scaled by 1/N, clamped and truncated.
    cv::Mat Apply(const cv::Mat& plane) {
        for (int i = 0; i < m_n; ++i) {
            const uchar* p = plane.ptr<uchar>(i);
            fftw_complex* row = m_image.get() + size_t(i) * m_n;
            for (int j = 0; j < m_n; ++j) {
                row[j][0] = p[j];
                row[j][1] = 0;
            }
        }
        fftw_execute(m_imagePlan);
        for (size_t k = 0; k < m_count; ++k) {
            const double gre = m_imageSpectrum[k][0], gim = m_imageSpectrum[k][1];
            const double kre = m_kernelSpectrum[k][0], kim = m_kernelSpectrum[k][1];
            // A flat plane of 200 has only its zero frequency, where a kernel of sum 1 has the
            // value 1. The gain there is 1 / 1.005, so 200 comes back as about 199.005 and is
            // stored as 199.
            const double d = kre * kre + kim * kim + kRegularisation;
            m_resultSpectrum[k][0] = (kre * gre + kim * gim) / d;
            m_resultSpectrum[k][1] = (kre * gim - kim * gre) / d;
        }
        fftw_execute(m_inversePlan);
        // A new picture for each call, because HandleData keeps the results of all channels until
        // it merges them.
        cv::Mat out(m_n, m_n, CV_8UC1);
        // FFTW does not normalise: a forward and a backward transform together multiply by n x n.
        const double scale = 1.0 / double(m_count);
        for (int i = 0; i < m_n; ++i) {
            uchar* o = out.ptr<uchar>(i);
            const fftw_complex* row = m_result.get() + size_t(i) * m_n;
            for (int j = 0; j < m_n; ++j) {
                double v = row[j][0] * scale;
                if (v > 255) v = 255;
                // The negated test also turns NaN into 0 before the cast.
                if (!(v > 0)) v = 0;
                o[j] = uchar(v);
            }
        }
        return out;
    }

private:
    const int m_n;
    // Declared ahead of the arrays, whose initialisers read it; members are initialised in
    // declaration order.
    const size_t m_count;
    FftwBuffer m_image, m_kernel, m_imageSpectrum, m_kernelSpectrum, m_resultSpectrum, m_result;
    fftw_plan m_imagePlan = nullptr, m_kernelPlan = nullptr, m_inversePlan = nullptr;
};

}  // namespace

bool ImageRestore::BuildKernel(double length, double angle, int limit) {
    m_width = m_height = 0;
    m_kernel.clear();
    if (!(length >= 0) || !std::isfinite(length) || !std::isfinite(angle)) return false;
    const float len = float(length);
    // Folded into [0, 180): a negative sine would leave no row at all.
    double theta = std::fmod(angle, 180.0);
    // fmod keeps the sign of the angle: -30 stays -30 and becomes 150 here.
    if (theta < 0) theta += 180.0;
    const double phi = theta * 0.005555555555555556 * 3.1415926;
    const double c = std::cos(phi), s = std::sin(phi);
    // Length 10 at 30 degrees gives 8.66 + 1.5 and 5 + 1.5, cut to 10 columns and 6 rows. Length 0
    // still gives one cell.
    const double width = len * std::fabs(c) + 1.5, height = len * s + 1.5;
    // Compared as doubles before the casts, so a huge length is refused instead of overflowing
    // int.
    if (!(width < limit + 1.0) || !(height < limit + 1.0)) return false;
    m_width = int(width);
    m_height = int(height);
    m_kernel.assign(size_t(m_width) * m_height, 0.0);
    double sum = 0;
    for (int i = 0; i < m_height; ++i)
        for (int j = 0; j < m_width; ++j) {
            // Signed distance of the cell from a line through the top-left corner; the weight
            // falls from 1 on the line to 0 one pixel away.
            double v = std::fabs(c) * i - j * s;
            if (std::sqrt(double(i * i + j * j)) >= len && std::fabs(v) <= 1) {
                // The quotient is the cell's distance along the line, so x is what remains to the
                // end point, in whole pixels. v then becomes the distance to that end point, which
                // rounds off the tip.
                const int x = int(len - std::fabs((v * s + j) / c));
                v = std::sqrt(double(x) * x + v * v);
            }
            v = 1 - std::fabs(v);
            if (v < 0) v = 0;
            m_kernel[size_t(i) * m_width + j] = v;
            sum += v;
        }
    // The corner cell has weight 1, so sum is at least 1. Length 3 at angle 0 gives four cells of
    // weight 1, each scaled to 0.25.
    const double scale = 1 / sum;
    for (double& v : m_kernel) v *= scale;
    return true;
}

bool ImageRestore::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int, JYR_IET_PARAM params) {
    m_logger.Log(kNotice, "LNOTICE:(ImageRestore::HandleData:)deblur algorithm start working...\n");
    const int rows = src.rows, cols = src.cols, side = std::max(rows, cols);
    int top = 0, left = 0;
    cv::Mat square = src;
    if (rows != cols) {
        // An odd difference puts the extra line at the bottom or right: 101 rows in a side of 200
        // get 49 above and 50 below.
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
    if (square.channels() == 3 || square.channels() == 1) {
        Deconvolver deconvolver(side);
        if (!deconvolver.Ready()) {
            m_logger.Log(kError, "ERROR:(ImageRestore::HandleData:)fftw memory or plan fail,size=%d\n", side);
            SetError("fftw_malloc fail.", IET_ERR_PARAM);
            return false;
        }
        deconvolver.SetKernel(*this);
        std::vector<cv::Mat> planes;
        cv::split(square, planes);
        for (cv::Mat& plane : planes) plane = deconvolver.Apply(plane);
        // *dst becomes a view into this picture, kept alive by its reference count, so the rows of
        // *dst need not be contiguous.
        cv::Mat restored;
        cv::merge(planes, restored);
        *dst = restored(cv::Rect(left, top, cols, rows));
    }
    m_logger.Log(kNotice, "LNOTICE:(ImageRestore::HandleData:)deblur algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
