#pragma once
// Type 3: lens undistortion with a pinhole camera centred on the region and four distortion
// coefficients taken from the record.
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

class CUndistort : public IAlgorithm {
public:
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;
    // [[f, 0, w/2], [0, f, h/2], [0, 0, 1]] (single precision), f = 10 x focal factor or 10.
    static cv::Mat CameraMatrixOf(int focalFactor, int width, int height);
    // (k1, k2, p1, p2) from the raw values: k1 = raw x 0.01 - 3 (0 for a raw 0), k2 = raw x 0.01,
    // p1 and p2 = raw x 0.1, in single precision.
    static cv::Mat DistortionOf(const float raw[4]);

private:
    cv::Mat m_cameraMatrix;
    cv::Mat m_distortion;
};

// Undistorts src into dst, which must have src's size and type and a buffer of its own.
void JyrLensUndistort(const cv::Mat& src, cv::Mat& dst, const cv::Mat& cameraMatrix,
                      const cv::Mat& distortion, const cv::Mat& newCameraMatrix = cv::Mat());

}  // namespace qelvar::Clarifix
