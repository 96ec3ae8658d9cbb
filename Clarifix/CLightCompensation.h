#pragma once
// Type 2: a gamma below 1 lifts the dark tones.
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

class CLightCompensation : public IAlgorithm {
public:
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;
    // 0.7 for strength 0, else 1 - ((b - 1) x 0.04 + 0.34).
    static double GammaOf(double strength);

private:
    double m_gamma = 0;
};

}  // namespace qelvar::Clarifix
