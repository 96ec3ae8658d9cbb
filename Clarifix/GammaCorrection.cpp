#include "GammaCorrection.h"

#include <cmath>

namespace qelvar::Clarifix {

void GammaCorrect(const cv::Mat& src, cv::Mat* dst, int mode, double gamma) {
    // The curve depends on the byte alone: one table gives what a per-pixel double picture
    // converted to 8 bits (rounded to nearest) would.
    cv::Mat table(1, 256, CV_8UC1);
    for (int b = 0; b < 256; ++b) {
        double v = 255 * std::pow(b * 0.00392156862745098, gamma);
        if (v > 255) v = 255;
        if (!(v > 0)) v = 0;
        table.at<uchar>(b) = cv::saturate_cast<uchar>(v);
    }
    if (mode == 1) {
        // The bytes of each row as they lie, whatever the channel count.
        const cv::Mat bytes(src.rows, src.cols, CV_8UC1, src.data, src.step);
        cv::LUT(bytes, table, *dst);
    } else if (mode == 3 && src.channels() == 3) {
        cv::LUT(src, table, *dst);
    }
}

}  // namespace qelvar::Clarifix
