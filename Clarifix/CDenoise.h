#pragma once
// Types 4 and 8: a second-order low-pass filter in the frequency domain (4) or a 3 x 3 Gaussian
// smoothing (8).
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

class CDenoise : public IAlgorithm {
public:
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;
    // Cut-off radius: 65 for strength 0, else 60 - (x - 1) x 5; only its magnitude counts.
    static double CutOffOf(double strength);
    // Low-pass filters one 8-bit plane in place and spreads the result over 0..255. A constant
    // plane, or a cut-off of 0, leaves the plane as it is.
    void FilterPlane(cv::Mat& plane) const;

private:
    double m_d0 = 0;
};

}  // namespace qelvar::Clarifix
