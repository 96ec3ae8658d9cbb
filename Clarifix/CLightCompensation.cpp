/*
 * Derives a gamma from the record's strength and leaves the pixel work to GammaCorrect, passing
 * mode through.
 */
#include "CLightCompensation.h"

#include "GammaCorrection.h"

namespace qelvar::Clarifix {

double CLightCompensation::GammaOf(double strength) {
    // Strength 5 gives 1 - 0.5 = 0.5; the formula also yields 0.7 at 0. The gamma reaches 0 at
    // strength 17.5.
    return strength == 0 ? 0.7 : 1 - ((strength - 1) * 0.04 + 0.34);
}

bool CLightCompensation::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int mode, JYR_IET_PARAM params) {
    m_logger.Log(kNotice,
                 "LNOTICE:(CLightCompensation::HandleData:)lightCompensation algorithm start working...\n");
    m_gamma = GammaOf(params.lightCompensation);
    GammaCorrect(src, dst, mode, m_gamma);
    m_logger.Log(kNotice, "LNOTICE:(CLightCompensation::HandleData:)lightCompensation algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
