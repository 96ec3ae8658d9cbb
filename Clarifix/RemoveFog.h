#pragma once
// Type 0: regional contrast stretch against haze. The plane is cut into 3 x 3 regions, each with
// its own stretch table, and every pixel is interpolated between the tables of the four nearest
// region centres.
#include "IAlgorithm.h"

#include <cstdint>

namespace qelvar::Clarifix {

class RemoveFog : public IAlgorithm {
public:
    // Resets the settings: levels 0 to 255, 256 bins.
    bool Initialize(int value) override;
    bool HandleData(cv::Mat src, cv::Mat* dst, cv::Rect region, int mode, JYR_IET_PARAM params) override;
    // In place on a plane whose row stride is its width: 0, -6 when the minimum level is not below
    // the maximum, -8 when the region tables cannot be had. Pixels beyond the 3 x 3 regions keep
    // their values.
    int ProcessPlane(uint8_t* pixels, unsigned xres, unsigned yres);

private:
    uint8_t m_minLevel = 0;
    uint8_t m_maxLevel = 0;
    uint32_t m_bins = 0;
};

}  // namespace qelvar::Clarifix
