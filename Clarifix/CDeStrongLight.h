#pragma once
// Type 7: a gamma above 1 pulls the bright tones down.
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

class CDeStrongLight : public IAlgorithm {
public:
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;
    // 1.0 for strength 0, else ((s - 1) x 2 + 7) x 0.2.
    static double GammaOf(double strength);

private:
    double m_gamma = 0;
};

}  // namespace qelvar::Clarifix
