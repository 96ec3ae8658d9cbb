/*
 * Stretches contrast region by region, one channel at a time. ProcessPlane first turns the
 * histograms of nine regions into stretch tables, then rewrites the pixels in 4 x 4 blocks that
 * run between region centres. The two passes must stay apart, or later histograms would count
 * pixels already changed. HandleData calls Initialize first, because a new object has both levels
 * at 0 and ProcessPlane would refuse it.
 */
#include "RemoveFog.h"

#include "HistStretch.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace qelvar::Clarifix {

namespace {

constexpr unsigned kRegions = 3;

// One block of subX x subY pixels at p, between the tables of its four nearest region centres.
void InterpolateBlock(uint8_t* p, unsigned xres, const uint32_t* lu, const uint32_t* ru, const uint32_t* lb,
                      const uint32_t* rb, unsigned subX, unsigned subY, const uint8_t* level) {
    const unsigned num = subX * subY;
    // A region side below 2 halves to an empty edge block, which must not reach the division.
    if (num == 0) return;
    for (unsigned yc = 0; yc < subY; ++yc, p += xres - subX) {
        const unsigned yInv = subY - yc;
        for (unsigned xc = 0; xc < subX; ++xc, ++p) {
            // The weights add up to num, so the result is an average of the four entries. In a 10
            // x 10 block, xc 5 and yc 0 take half of lu and half of ru.
            const unsigned xInv = subX - xc;
            const uint8_t g = level[*p];
            *p = uint8_t((yInv * (xInv * lu[g] + xc * ru[g]) + yc * (xInv * lb[g] + xc * rb[g])) / num);
        }
    }
}

// Block size and the two region indices of block b (0 to 3) along one axis.
void BlockAxis(unsigned b, unsigned regionSize, unsigned& size, unsigned& first, unsigned& second) {
    // Edge blocks are half a region and name the same region twice, so nothing is blended along
    // that axis. A region size of 100 gives blocks of 50, 100, 100 and 50.
    if (b == 0) {
        size = regionSize >> 1;
        first = second = 0;
    } else if (b == kRegions) {
        size = regionSize >> 1;
        first = second = kRegions - 1;
    } else {
        size = regionSize;
        first = b - 1;
        second = b;
    }
}

}  // namespace

bool RemoveFog::Initialize(int) {
    m_minLevel = 0;
    m_maxLevel = 255;
    m_bins = 256;
    return true;
}

int RemoveFog::ProcessPlane(uint8_t* pixels, unsigned xres, unsigned yres) {
    if (m_minLevel >= m_maxLevel) return -6;
    const unsigned bins = m_bins ? m_bins : 128;
    // Each table is turned into a stretch table over all 256 levels.
    const unsigned tableSize = bins < 256 ? 256 : bins;
    std::unique_ptr<uint32_t[]> tables(new (std::nothrow) uint32_t[kRegions * kRegions * tableSize]);
    if (!tables) return -8;

    const unsigned xSize = xres / kRegions, ySize = yres / kRegions;
    uint8_t level[256] = {};
    // 256 bins give 1 + 255 / 256 = 1, and level is the identity; 128 bins would give 2 and pair
    // the levels.
    const uint8_t binSize = uint8_t(1 + (m_maxLevel - m_minLevel) / bins);
    // i is wider than a byte on purpose: a uint8_t would wrap at 255 and never end the loop.
    for (unsigned i = m_minLevel; i <= m_maxLevel; ++i) level[i] = uint8_t((i - m_minLevel) / binSize);

    // Every region row starts at the start of a pixel row, whatever xres mod 3 is.
    for (unsigned ry = 0; ry < kRegions; ++ry)
        for (unsigned rx = 0; rx < kRegions; ++rx) {
            uint32_t* hist = &tables[(ry * kRegions + rx) * tableSize];
            std::fill(hist, hist + tableSize, 0u);
            const uint8_t* p = pixels + size_t(ry) * ySize * xres + size_t(rx) * xSize;
            for (unsigned y = 0; y < ySize; ++y, p += xres)
                for (unsigned x = 0; x < xSize; ++x) ++hist[level[p[x]]];
            // Built aside, since the finished table overwrites the counts it is computed from.
            int table[256];
            HistStretchTable(hist, 0.01f, 1.0f, table);
            for (unsigned m = 0; m < 256; ++m) hist[m] = uint32_t(table[m]);
        }

    unsigned top = 0;
    for (unsigned by = 0; by <= kRegions; ++by) {
        unsigned subY, upper, lower;
        BlockAxis(by, ySize, subY, upper, lower);
        unsigned left = 0;
        for (unsigned bx = 0; bx <= kRegions; ++bx) {
            unsigned subX, l, r;
            BlockAxis(bx, xSize, subX, l, r);
            const auto at = [&](unsigned ry, unsigned rx) {
                return &tables[(ry * kRegions + rx) * tableSize];
            };
            InterpolateBlock(pixels + size_t(top) * xres + left, xres, at(upper, l), at(upper, r),
                             at(lower, l), at(lower, r), subX, subY, level);
            left += subX;
        }
        top += subY;
    }
    return 0;
}

bool RemoveFog::HandleData(cv::Mat src, cv::Mat* dst, cv::Rect, int, JYR_IET_PARAM) {
    m_logger.Log(kNotice, "LNOTICE:(RemoveFog::HandleData:)clahe algorithm start working...\n");
    Initialize(0);
    if (!src.isContinuous()) src = src.clone();  // the plane routine walks rows of width bytes
    if (src.channels() == 1) {
        *dst = src;
        // Assigning a Mat shares its pixels, so a continuous grey src is itself changed here;
        // colour planes are copies made by split.
        ProcessPlane(dst->data, unsigned(dst->cols), unsigned(dst->rows));
    } else if (src.channels() == 3) {
        std::vector<cv::Mat> planes;
        cv::split(src, planes);
        for (cv::Mat& plane : planes) ProcessPlane(plane.data, unsigned(plane.cols), unsigned(plane.rows));
        cv::merge(planes, *dst);
    }
    m_logger.Log(kNotice, "LNOTICE:(RemoveFog::HandleData:)clahe algorithm finish!\n");
    return true;
}

}  // namespace qelvar::Clarifix
