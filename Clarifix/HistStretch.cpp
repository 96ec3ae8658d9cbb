/*
 * Builds a 256-entry grey table from a histogram by finding the occupied range, then the levels
 * where the sum from either end reaches the cut, and joining the two ranges with a straight line.
 */
#include "HistStretch.h"

namespace qelvar::Clarifix {

namespace {

template <class Sum, class Bin>
void Stretch(const Bin* hist, float cut, float widening, int table[256]) {
    Sum total = 0;
    for (int m = 0; m < 256; ++m) total += Sum(hist[m]);
    int lowest = 0, highest = 255;
    for (int m = 0; m < 256; ++m)
        if (hist[m] != 0) {
            lowest = m;
            break;
        }
    for (int m = 255; m >= 0; --m)
        if (hist[m] != 0) {
            highest = m;
            break;
        }
    // An empty histogram gives threshold 0, met at once from both ends: low is 0, high 255.
    const Sum threshold = Sum(cut) * total;
    int low = 0, high = 255;
    Sum sum = 0;
    for (int m = 0; m < 256; ++m) {
        sum += Sum(hist[m]);
        if (sum >= threshold) {
            low = m;
            break;
        }
    }
    sum = 0;
    for (int m = 255; m >= 0; --m) {
        sum += Sum(hist[m]);
        if (sum >= threshold) {
            high = m;
            break;
        }
    }
    // Levels 100 to 140 with widening 1 give widen 20, so the output runs from 80 to 160.
    const int widen = int(float(highest - lowest) * widening * 0.5f);
    const int newMin = lowest - widen < 0 ? 0 : lowest - widen;
    const int newMax = highest + widen > 255 ? 255 : highest + widen;
    for (int m = 0; m < 256; ++m) {
        // Equal cuts would divide by zero below; a flat plane of 90 simply stays 90.
        if (low == high)
            table[m] = high;
        else if (m < low)
            table[m] = newMin;
        else if (m > high)
            table[m] = newMax;
        else
            table[m] = newMin + ((newMax - newMin) * (m - low)) / (high - low);
    }
}

}  // namespace

void HistStretchTable(const float* fractions, float cut, float widening, int table[256]) {
    Stretch<double>(fractions, cut, widening, table);
}

void HistStretchTable(const uint32_t* counts, float cut, float widening, int table[256]) {
    Stretch<float>(counts, cut, widening, table);
}

}  // namespace qelvar::Clarifix
