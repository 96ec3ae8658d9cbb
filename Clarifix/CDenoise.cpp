/*
 * Smooths noise in one of two ways, chosen by the record's type. The blur runs on the whole
 * picture at once; the frequency filter takes a cut-off from the strength, stores it in m_d0 and
 * then runs plane by plane. FilterPlane reads that member, so HandleData has to set it first.
 */
#include "CDenoise.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace qelvar::Clarifix {

double CDenoise::CutOffOf(double strength) {
    // Strength 5 gives 40. Strength 13 gives 0, which switches the filter off.
    return strength == 0 ? 65 : 60 - (strength - 1) * 5;
}

void CDenoise::FilterPlane(cv::Mat& plane) const {
    if (m_d0 == 0 || std::isnan(m_d0)) return;
    double low = 0, high = 0;
    cv::minMaxLoc(plane, &low, &high);
    // Nothing to spread: the rescaling below would divide transform noise by almost zero.
    if (low == high) return;

    const int rows = plane.rows, cols = plane.cols;
    cv::Mat parts[] = {cv::Mat(), cv::Mat::zeros(rows, cols, CV_64FC1)};
    plane.convertTo(parts[0], CV_64F);
    cv::Mat spectrum;
    cv::merge(parts, 2, spectrum);
    cv::dft(spectrum, spectrum);

    // Distances to the nearest corner of the spectrum, where the zero frequency and its aliases lie.
    cv::Mat filter(rows, cols, CV_64FC2);
    // Indices past the middle stand for negative frequencies: with 8 rows, row 5 has distance 3.
    for (int i = 0; i < rows; ++i) {
        const double di = i <= rows / 2 ? i : rows - i;
        cv::Vec2d* h = filter.ptr<cv::Vec2d>(i);
        for (int j = 0; j < cols; ++j) {
            const double dj = j <= cols / 2 ? j : cols - j;
            double t = std::sqrt(di * di + dj * dj) / m_d0;
            // Squaring twice gives (d / d0)^4, so the gain is 1 at distance 0 and one half at the
            // cut-off; the sign of d0 drops out.
            t *= t;
            t *= t;
            h[j] = cv::Vec2d(1 / (1 + t), 0);
        }
    }
    cv::mulSpectrums(spectrum, filter, spectrum, cv::DFT_ROWS);
    // The inverse is not scaled by 1 / (rows x cols); the min-max rescaling below removes that
    // factor.
    cv::dft(spectrum, spectrum, cv::DFT_INVERSE);

    cv::Mat real;
    cv::extractChannel(spectrum, real, 0);
    cv::minMaxLoc(real, &low, &high);
    // A flat result would make the divisor zero; the plane then keeps its input.
    if (low == high) return;
    for (int i = 0; i < rows; ++i) {
        double* v = real.ptr<double>(i);
        for (int j = 0; j < cols; ++j) v[j] = (v[j] - low) / (high - low);
    }
    cv::Mat bytes;
    cv::convertScaleAbs(real, bytes, 255, 0);
    // Size and type match, so this writes into the plane's own buffer and headers sharing it see
    // the result.
    bytes.copyTo(plane);
}

bool CDenoise::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int, JYR_IET_PARAM params) {
    m_logger.Log(kNotice, "LNOTICE:(CDenoise::HandleData:)denoise algorithm start working...\n");
    if (params.type == IET_ALG_DENOISE_B) {
        cv::GaussianBlur(src, *dst, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    } else {
        m_d0 = CutOffOf(params.denoise);
        if (src.channels() == 1) {
            *dst = src;
            FilterPlane(*dst);
        } else if (src.channels() == 3) {
            std::vector<cv::Mat> planes;
            cv::split(src, planes);
            // Each channel is filtered and stretched by its own minimum and maximum.
            for (cv::Mat& plane : planes) FilterPlane(plane);
            cv::merge(planes, *dst);
        }
    }
    m_logger.Log(kNotice, "LNOTICE:(CDenoise::HandleData:)denoise algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
