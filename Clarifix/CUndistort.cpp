/*
 * Corrects lens distortion by building a camera matrix and a coefficient row from the record and
 * handing both to OpenCV. The region supplies just its size, since src is already cropped to it.
 */
#include "CUndistort.h"

#include <opencv2/calib3d.hpp>

#include <cstdint>

namespace qelvar::Clarifix {

cv::Mat CUndistort::CameraMatrixOf(int focalFactor, int width, int height) {
    // Widened to 64 bits before the multiplication, so a large factor cannot overflow int.
    const float f = focalFactor == 0 ? 10.0f : float(int64_t(focalFactor) * 10);
    return (cv::Mat_<float>(3, 3) << f, 0, float(width / 2), 0, f, float(height / 2), 0, 0, 1);
}

cv::Mat CUndistort::DistortionOf(const float raw[4]) {
    // A raw 250 gives -0.5 and 300 gives 0; a raw 0 means no k1 term, not -3.
    const float k1 = raw[0] == 0 ? 0.0f : raw[0] * 0.01f - 3.0f;
    return (cv::Mat_<float>(1, 4) << k1, raw[1] * 0.01f, raw[2] * 0.1f, raw[3] * 0.1f);
}

void JyrLensUndistort(const cv::Mat& src, cv::Mat& dst, const cv::Mat& cameraMatrix,
                      const cv::Mat& distortion, const cv::Mat& newCameraMatrix) {
    // A mismatch throws cv::Exception, which JYR_IET_ImageDetect turns into an error result.
    CV_Assert(src.size() == dst.size() && src.type() == dst.type());
    cv::undistort(src, dst, cameraMatrix, distortion, newCameraMatrix);
}

bool CUndistort::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int, JYR_IET_PARAM params) {
    m_logger.Log(kNotice,
                 "LNOTICE:(CUndistort::HandleData:)Distortion correction algorithm start working...\n");
    // The copy gives dst the size and type asserted later and a separate buffer, as cv::undistort
    // cannot work in place.
    src.copyTo(*dst);
    m_cameraMatrix = CameraMatrixOf(params.focalFactor, region.width, region.height);
    m_distortion = DistortionOf(params.lensCoefficients);
    m_logger.Log(kNotice,
                 "LNOTICE:(CUndistort::HandleData:)Distortion correction algorithm Initial finish！\n");
    JyrLensUndistort(src, *dst, m_cameraMatrix, m_distortion);
    m_logger.Log(kNotice,
                 "LNOTICE:(CUndistort::HandleData:)Distortion correction algorithm process finish！\n");
    return true;
}

}  // namespace qelvar::Clarifix
