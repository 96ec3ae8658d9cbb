#pragma once
// Type 6: a 3 x 3 sharpening convolution (centre 5, four neighbours -1).
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

class CImageSharp : public IAlgorithm {
public:
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;
};

}  // namespace qelvar::Clarifix
