#pragma once
// Type 1: stretches the brightness histogram between its 1 % percentiles.
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

class CEqhist : public IAlgorithm {
public:
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;
    // One 8-bit plane through the stretch table of its own histogram (cut 0.01, widening 1).
    static void StretchPlane(const cv::Mat& in, cv::Mat& out);
};

}  // namespace qelvar::Clarifix
