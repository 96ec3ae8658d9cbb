/*
 * Sharpens with one fixed kernel; neither mode nor the record has any effect.
 */
#include "CImageSharp.h"

#include <opencv2/imgproc.hpp>

namespace qelvar::Clarifix {

bool CImageSharp::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int, JYR_IET_PARAM) {
    m_logger.Log(kNotice, "LNOTICE:(CImageSharp::HandleData:)imageSharp algorithm start working...\n");
    // The weights sum to 1, so flat areas stay: a 110 among 100s becomes 550 - 400 = 150.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::filter2D(src, *dst, src.depth(), kernel, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
    m_logger.Log(kNotice, "LNOTICE:(CImageSharp::HandleData:)imageSharp algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
