#pragma once
// The gamma curve shared by light compensation (exponent below 1) and strong-light suppression
// (above 1).
#include <opencv2/core.hpp>

namespace qelvar::Clarifix {

// 255 x (byte / 255)^gamma, clamped and rounded. mode 1: the first cols bytes of every row of
// src into one channel; mode 3: every byte of a three-channel src; any other mode (or a mode 3
// request on a picture of another channel count) leaves *dst as it is.
void GammaCorrect(const cv::Mat& src, cv::Mat* dst, int mode, double gamma);

}  // namespace qelvar::Clarifix
