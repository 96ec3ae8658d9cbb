/*
 * Derives a gamma from the record's strength and leaves the pixel work to GammaCorrect, passing
 * mode through.
 */
#include "CDeStrongLight.h"

#include "GammaCorrection.h"

namespace qelvar::Clarifix {

double CDeStrongLight::GammaOf(double strength) {
    // Strength 1 gives 7 x 0.2 = 1.4 and strength 3 gives 2.2; the special case for 0 equals what
    // the formula yields there.
    return strength == 0 ? 1.0 : ((strength - 1) * 2 + 7) * 0.2;
}

bool CDeStrongLight::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int mode, JYR_IET_PARAM params) {
    m_logger.Log(kNotice, "LNOTICE:(CDeStrongLight::HandleData:)destrongLight algorithm start working...\n");
    m_gamma = GammaOf(params.deStrongLight);
    GammaCorrect(src, dst, mode, m_gamma);
    m_logger.Log(kNotice, "LNOTICE:(CDeStrongLight::HandleData:)destrongLight algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
