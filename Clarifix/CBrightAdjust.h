#pragma once
// Type 5: multiplies the brightness (HSV value) by a gain taken from the brightness level.
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

class CBrightAdjust : public IAlgorithm {
public:
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;
    // 1.0 for level 0; 1.1 + 0.05 (e - 1) above it; 1.1 + 0.1 e below it.
    static double GainOf(double level);

private:
    double m_gain = 0;
};

}  // namespace qelvar::Clarifix
