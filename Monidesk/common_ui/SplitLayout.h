#pragma once
// The geometry of the split-screen container, apart from its windows: the fixed layouts, the
// rows x columns grid and the host's free layout, each as the rectangles of panes 1..n in the
// container's client area. Every layout keeps a 2 px margin and 2 px gaps.
#include <cstdint>
#include <vector>

namespace ZV_Common_Ui {

struct PaneRect {
    int x;
    int y;
    int cx;
    int cy;
};

// One rectangle of the host's free layout, in the host's reference coordinates.
struct LayerRect {
    int left;
    int top;
    int right;
    int bottom;
    uint8_t bSplite;
};
static_assert(sizeof(LayerRect) == 20, "a layer rectangle is 20 bytes");

struct LayerLayout {
    std::vector<LayerRect> rects;
    int fullLeft = 0;  // the reference rectangle the rectangles are given in
    int fullTop = 0;
    int fullRight = 0;
    int fullBottom = 0;
};

// rows x cols cells of a W x H client area, row by row; the remainders go 2 px at a time to the
// first columns and rows. Empty for rows or cols below 1.
std::vector<PaneRect> LayoutGrid(int W, int H, int rows, int cols);

// The fixed layout of count panes (1, 4, 6, 8, 9, 13 or 16); empty for any other count.
std::vector<PaneRect> LayoutFixed(int W, int H, int count);

// The host's rectangles scaled from the reference rectangle to W x H, each less a 2 px gap on its
// right and bottom; empty when the reference rectangle has no width or no height. Sizes never go
// below 0.
std::vector<PaneRect> LayoutLayer(int W, int H, const LayerLayout& layout);

// The tool bar's left and right edges in a pane W px wide (see the pane base).
struct ToolBarSpan {
    int left;
    int right;
};
ToolBarSpan ToolBarSpanFor(int W, int maxPanes, bool fullScreen, bool pscpFlag, bool replayPane);

// Edge bands of a pane for PTZ by clicking, tested in this order on the client rectangle
// (0, 0, right, bottom).
enum EdgeBand {
    EDGE_NONE = 0,
    EDGE_TOP = 1,
    EDGE_BOTTOM = 2,
    EDGE_LEFT = 3,
    EDGE_RIGHT = 4,
};
EdgeBand EdgeBandAt(int x, int y, int right, int bottom);

}  // namespace ZV_Common_Ui
