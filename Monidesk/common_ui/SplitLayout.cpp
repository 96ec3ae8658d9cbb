/*
 * Computes pane rectangles, tool bar edges and click bands from plain numbers, without touching a
 * window or keeping state. LayoutFixed passes the square counts on to LayoutGrid and places 6, 8
 * and 13 panes by hand around one large pane. LayoutLayer scales given rectangles instead. The
 * order of the returned vector is the pane order, so changing it renumbers the panes.
 */
#include "common_ui/SplitLayout.h"

#include <algorithm>
#include <climits>

namespace ZV_Common_Ui {

namespace {

PaneRect Rect(int x, int y, int cx, int cy) {
    // A container too small for its gaps yields panes of size 0, not negative ones.
    return PaneRect{x, y, std::max(cx, 0), std::max(cy, 0)};
}

// Host coordinates are outside input: scale in 64 bits and keep the result an int.
int Scale(int64_t value, int64_t size, int64_t full) {
    // The caller must make sure full is not 0.
    const int64_t r = value * size / full;
    return static_cast<int>(std::clamp<int64_t>(r, INT_MIN, INT_MAX));
}

}  // namespace

std::vector<PaneRect> LayoutGrid(int W, int H, int rows, int cols) {
    std::vector<PaneRect> out;
    if (rows < 1 || cols < 1) return out;
    // Gaps and margins take 2 * (cols + 1) pixels. For W 1000 and 3 columns 992 remain: c is 330
    // and rc is 2, so the panes start at 2, 336 and 668, and the last ends at 998.
    const int c = (W - 2 * cols - 2) / cols;
    const int rc = (W - 2 * cols - 2) % cols;
    const int d = (H - 2 * rows - 2) / rows;
    const int rd = (H - 2 * rows - 2) % rows;
    // Extra pixels of each column and row: the remainder, at most 2 to a cell, first cells first.
    std::vector<int> e(static_cast<size_t>(cols) + 1, 0);
    std::vector<int> f(static_cast<size_t>(rows) + 1, 0);
    // Index 0 stays unused because columns count from 1. A remainder of 3 over 4 columns gives 2,
    // 1, 0, 0; a negative one, from a tiny container, gives 0 throughout.
    for (int k = 1, left = rc; k <= cols; ++k) {
        e[k] = std::clamp(left, 0, 2);
        left -= e[k];
    }
    for (int i = 1, left = rd; i <= rows; ++i) {
        f[i] = std::clamp(left, 0, 2);
        left -= f[i];
    }
    out.reserve(static_cast<size_t>(rows) * cols);
    int extraY = 0;
    for (int i = 1; i <= rows; ++i) {
        int extraX = 0;
        for (int k = 1; k <= cols; ++k) {
            out.push_back(
                Rect(2 * k + c * (k - 1) + extraX, 2 * i + d * (i - 1) + extraY, c + e[k], d + f[i]));
            // Added after the pane is placed, so a widened column shifts only those to its right.
            extraX += e[k];
        }
        extraY += f[i];
    }
    return out;
}

std::vector<PaneRect> LayoutFixed(int W, int H, int count) {
    switch (count) {
        case 1:
            return {Rect(2, 2, W - 4, H - 4)};
        case 4:
            return LayoutGrid(W, H, 2, 2);
        case 9:
            return LayoutGrid(W, H, 3, 3);
        case 16:
            return LayoutGrid(W, H, 4, 4);
        case 6: {
            // A 3 x 3 grid whose first pane covers 2 x 2 cells. For W 608, K is 200: the large
            // pane is 402 wide and the right column runs from 406 to 606. The small panes go down
            // the right side, then leftwards along the bottom; the last column and row take the
            // remainders.
            const int K = (W - 8) / 3, Kh = (H - 8) / 3, rw = (W - 8) % 3, rh = (H - 8) % 3;
            return {Rect(2, 2, 2 * K + 2, 2 * Kh + 2),   Rect(2 * K + 6, 2, K + rw, Kh),
                    Rect(2 * K + 6, Kh + 4, K + rw, Kh), Rect(2 * K + 6, 2 * Kh + 6, K + rw, Kh + rh),
                    Rect(K + 4, 2 * Kh + 6, K, Kh + rh), Rect(2, 2 * Kh + 6, K, Kh + rh)};
        }
        case 8: {
            // The same scheme on a 4 x 4 grid with a 3 x 3 large pane: for W 810, K is 200, the
            // large pane is 604 wide and the right column starts at 608.
            const int K = (W - 10) / 4, Kh = (H - 10) / 4, rw = (W - 10) % 4, rh = (H - 10) % 4;
            const int bottomY = 3 * Kh + 8;
            return {Rect(2, 2, 3 * K + 4, 3 * Kh + 4),         Rect(3 * K + 8, 2, K + rw, Kh),
                    Rect(3 * K + 8, Kh + 4, K + rw, Kh),       Rect(3 * K + 8, 2 * Kh + 6, K + rw, Kh),
                    Rect(3 * K + 8, bottomY, K + rw, Kh + rh), Rect(2 * K + 6, bottomY, K, Kh + rh),
                    Rect(K + 4, bottomY, K, Kh + rh),          Rect(2, bottomY, K, Kh + rh)};
        }
        case 13: {
            const int K = (W - 10) / 4, Kh = (H - 10) / 4, rw = (W - 10) % 4, rh = (H - 10) % 4;
            const int rightX = 3 * K + 8, bottomY = 3 * Kh + 8;
            // Pane 1 is the 2 x 2 block in the middle, and the other twelve cells form a ring
            // around it.
            return {Rect(K + 4, Kh + 4, 2 * K + 2, 2 * Kh + 2),
                    // clockwise from the top-left corner
                    Rect(2, 2, K, Kh), Rect(K + 4, 2, K, Kh), Rect(2 * K + 6, 2, K, Kh),
                    Rect(rightX, 2, K + rw, Kh), Rect(rightX, Kh + 4, K + rw, Kh),
                    Rect(rightX, 2 * Kh + 6, K + rw, Kh), Rect(rightX, bottomY, K + rw, Kh + rh),
                    Rect(2 * K + 6, bottomY, K, Kh + rh), Rect(K + 4, bottomY, K, Kh + rh),
                    Rect(2, bottomY, K, Kh + rh), Rect(2, 2 * Kh + 6, K, Kh), Rect(2, Kh + 4, K, Kh)};
        }
        default:
            return {};
    }
}

std::vector<PaneRect> LayoutLayer(int W, int H, const LayerLayout& layout) {
    std::vector<PaneRect> out;
    // Widened before subtracting, since the difference of two ints may not fit an int.
    const int64_t FW = static_cast<int64_t>(layout.fullRight) - layout.fullLeft;
    const int64_t FH = static_cast<int64_t>(layout.fullBottom) - layout.fullTop;
    if (FW == 0 || FH == 0) return out;
    out.reserve(layout.rects.size());
    for (const LayerRect& r : layout.rects) {
        // The 2 px gap right of and below each pane is in pixels, after scaling: in reference
        // units it would grow with a small reference until the panes overlap.
        const int x = Scale(r.left, W, FW);
        const int y = Scale(r.top, H, FH);
        // A right edge of 960 in a reference 1920 wide scales to 480 for W 960, and the pane ends
        // at 478. In 64 bits the subtraction cannot overflow even at the clamped limit.
        const int64_t right = static_cast<int64_t>(Scale(r.right, W, FW)) - 2;
        const int64_t bottom = static_cast<int64_t>(Scale(r.bottom, H, FH)) - 2;
        out.push_back(PaneRect{x, y, static_cast<int>(std::clamp<int64_t>(right - x, 0, INT_MAX)),
                               static_cast<int>(std::clamp<int64_t>(bottom - y, 0, INT_MAX))});
    }
    return out;
}

ToolBarSpan ToolBarSpanFor(int W, int maxPanes, bool fullScreen, bool pscpFlag, bool replayPane) {
    // For W 400 and n 273 the bar runs from 63 to 336.
    auto centred = [W](int n) { return ToolBarSpan{(W - n) / 2, (W - n) / 2 + n}; };
    if (W > 273 && maxPanes > 1 && !fullScreen) return centred(pscpFlag ? 160 : 273);
    // A narrow pane leaves a seventh free on each side: W 210 gives 30 to 180. This applies in
    // full screen as well.
    if (W <= 273 && maxPanes > 1) return pscpFlag ? centred(160) : ToolBarSpan{W / 7, W - W / 7};
    // Reached by single-pane containers and by wide panes in full screen.
    return centred(replayPane ? 105 : 160);
}

EdgeBand EdgeBandAt(int x, int y, int right, int bottom) {
    // Top and bottom are tested first, so they win the corners: (10, 10) is top, not left. Each
    // band is 24 px deep; with bottom 300 the lower one covers 276 to 299.
    if (y >= 1 && y <= 24) return EDGE_TOP;
    if (y > bottom - 25 && y < bottom) return EDGE_BOTTOM;
    if (x >= 1 && x <= 24) return EDGE_LEFT;
    if (x > right - 25 && x < right) return EDGE_RIGHT;
    return EDGE_NONE;
}

}  // namespace ZV_Common_Ui
