#pragma once
// Type 9: removes linear motion blur. The blur is modelled as a line of the given length and
// angle and divided out in the Fourier domain with a constant regularisation term.
#include "IAlgorithm.h"

#include <vector>

namespace qelvar::Clarifix {

class ImageRestore : public IAlgorithm {
public:
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;

    // The point-spread function of a blur, normalised to sum 1; the angle is taken modulo 180.
    // False (and no kernel) for a negative or non-finite length or angle, or a kernel wider or
    // taller than limit.
    bool BuildKernel(double length, double angle, int limit);
    int KernelWidth() const { return m_width; }
    int KernelHeight() const { return m_height; }
    double Kernel(int row, int column) const { return m_kernel[size_t(row) * m_width + column]; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<double> m_kernel;
};

}  // namespace qelvar::Clarifix
