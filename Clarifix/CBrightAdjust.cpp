/*
 * Brightens or darkens a picture by one factor. HandleData turns the level into a gain and applies
 * it to the V plane of a colour picture, which leaves hue and saturation alone, or straight to a
 * grey one.
 */
#include "CBrightAdjust.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace qelvar::Clarifix {

namespace {

// v x gain clamped to 0..255 and truncated; a NaN product counts as 0.
void ScalePlane(const cv::Mat& in, cv::Mat& out, double gain) {
    // Each pixel is read before it is written, so in and out may be the same plane; out must
    // already be allocated.
    for (int i = 0; i < in.rows; ++i) {
        const uchar* s = in.ptr<uchar>(i);
        uchar* d = out.ptr<uchar>(i);
        for (int j = 0; j < in.cols; ++j) {
            const double p = s[j] * gain;
            d[j] = p >= 255 ? 255 : p > 0 ? uchar(p) : 0;
        }
    }
}

}  // namespace

double CBrightAdjust::GainOf(double level) {
    if (level == 0) return 1.0;
    if (level > 0) return 1.1 + 0.05 * (level - 1);
    // Level -3 gives 1.1 - 0.3 = 0.8, while level 3 gives 1.1 + 0.1 = 1.2. A NaN level also ends
    // here, and ScalePlane then writes zeros.
    return 1.1 - level * (-0.1);
}

bool CBrightAdjust::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int, JYR_IET_PARAM params) {
    m_logger.Log(kNotice, "LNOTICE:(CBrightAdjust::HandleData:)bright adjust algorithm start working...\n");
    m_gain = GainOf(params.brightness);
    if (src.channels() == 3) {
        cv::Mat hsv;
        cv::cvtColor(src, hsv, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> planes;
        cv::split(hsv, planes);
        ScalePlane(planes[2], planes[2], m_gain);
        cv::merge(planes, *dst);
        cv::cvtColor(*dst, *dst, cv::COLOR_HSV2BGR);
    } else if (src.channels() == 1) {
        dst->create(src.size(), CV_8UC1);
        ScalePlane(src, *dst, m_gain);
    }
    m_logger.Log(kNotice, "LNOTICE:(CBrightAdjust::HandleData:)bright adjust algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
