/*
 * Widens the tonal range of a picture through a lookup table built from its own histogram. A
 * colour picture goes through HSV so that just its V plane is stretched; a grey one is stretched
 * directly.
 */
#include "CEqhist.h"

#include "HistStretch.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace qelvar::Clarifix {

void CEqhist::StretchPlane(const cv::Mat& in, cv::Mat& out) {
    uint32_t counts[256] = {};
    for (int i = 0; i < in.rows; ++i) {
        const uchar* s = in.ptr<uchar>(i);
        for (int j = 0; j < in.cols; ++j) ++counts[s[j]];
    }
    // Needs at least one pixel, or the fractions become 0 / 0; Detect refuses empty regions.
    const float pixels = float(in.rows) * float(in.cols);
    float fractions[256];
    for (int m = 0; m < 256; ++m) fractions[m] = float(counts[m]) / pixels;
    int table[256];
    HistStretchTable(fractions, 0.01f, 1.0f, table);
    // For in-place use this keeps the buffer, and the histogram is already complete before the
    // first pixel changes.
    out.create(in.size(), CV_8UC1);
    for (int i = 0; i < in.rows; ++i) {
        const uchar* s = in.ptr<uchar>(i);
        uchar* d = out.ptr<uchar>(i);
        for (int j = 0; j < in.cols; ++j) d[j] = uchar(table[s[j]]);
    }
}

bool CEqhist::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int, JYR_IET_PARAM) {
    m_logger.Log(kNotice, "LNOTICE:(CEqhist::HandleData:)Eqhist algorithm start working...\n");
    if (src.channels() == 3) {
        // The by-value Mat shares its pixels with the caller, whose 8-bit picture therefore holds
        // HSV from here on.
        cv::cvtColor(src, src, cv::COLOR_BGR2HSV);
        std::vector<cv::Mat> planes;
        cv::split(src, planes);
        StretchPlane(planes[2], planes[2]);
        cv::merge(planes, *dst);
        cv::cvtColor(*dst, *dst, cv::COLOR_HSV2BGR);
    } else if (src.channels() == 1) {
        StretchPlane(src, *dst);
    }
    m_logger.Log(kNotice, "LNOTICE:(CEqhist::HandleData:)Eqhist algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
