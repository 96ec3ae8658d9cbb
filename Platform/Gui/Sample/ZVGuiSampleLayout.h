#pragma once
// Where the sample's windows are, in desktop (screen) coordinates, and the ids its event lines
// name. Its tests aim their input with these.
#include "ZVGuiTypes.h"

namespace zvsample {

// The frame's client area; the frame is placed so that it lands exactly here.
constexpr RECT kClient{4, 26, 1916, 1076};
constexpr POINT kClientOrigin{kClient.left, kClient.top};

constexpr RECT ToScreen(const RECT& r) {
    return RECT{r.left + kClientOrigin.x, r.top + kClientOrigin.y, r.right + kClientOrigin.x,
                r.bottom + kClientOrigin.y};
}

// The 3 x 3 pane grid (client coordinates): pane i is at column i % 3, row i / 3.
constexpr int kPanes = 9;
constexpr int kPaneLeft = 8, kPaneTop = 8, kPaneCx = 480, kPaneCy = 270;
constexpr int kPaneFrame = 2;     // the frame's width, drawn in the pane's own colour
constexpr int kAnimatedPane = 4;  // drawn by a worker thread through GetDC
constexpr RECT PaneClientRect(int i) {
    return RECT{kPaneLeft + (i % 3) * kPaneCx, kPaneTop + (i / 3) * kPaneCy,
                kPaneLeft + (i % 3 + 1) * kPaneCx, kPaneTop + (i / 3 + 1) * kPaneCy};
}
constexpr RECT PaneScreenRect(int i) {
    return ToScreen(PaneClientRect(i));
}
constexpr COLORREF PaneFill(int i) {
    return static_cast<COLORREF>((40 + 6 * i) | ((50 + 9 * i) << 8) | ((70 + 12 * i) << 16));
}
constexpr COLORREF PaneFrameColor(int i) {
    return static_cast<COLORREF>((90 + 18 * i) | (200 << 8) | ((230 - 20 * i) << 16));
}

// Controls beside the grid (client coordinates).
constexpr int kApplyId = 1001, kEditId = 1002, kComboId = 1003, kListId = 1004, kStatusId = 1005;
constexpr RECT kEditRect{1460, 8, 1904, 32};
constexpr RECT kComboRect{1460, 42, 1904, 242};  // with its dropped list
constexpr RECT kApplyRect{1460, 76, 1580, 104};
constexpr RECT kListRect{1460, 116, 1904, 818};
constexpr RECT kStatusRect{8, 830, 1448, 854};
constexpr int kListRows = 60;

// The context menu of the list; the first item is the one the tests pick.
constexpr UINT kMenuFullScreen = 32775, kMenuSnapshot = 32771, kMenuRecord = 32772, kMenuOverlay = 32773,
               kMenuProperties = 32774;

// The floating tool bar (screen coordinates of its window at start): a grip that drags it
// (HTCAPTION), then icon buttons with tips.
constexpr int kToolButtons = 4, kToolFirstId = 2001, kToolAboutId = 2004;
constexpr int kToolGrip = 14, kToolButton = 32, kToolGap = 4;
constexpr RECT kToolBarStart{600, 900, 600 + 2 + kToolGrip + kToolGap + kToolButtons*(kToolButton + kToolGap),
                             900 + 2 + kToolButton + 2 * kToolGap};

// The per-pixel overlay over pane 0 (screen coordinates): a band of one colour at alpha
// kOverlayAlpha inside a fully transparent margin, with an opaque label at its left.
constexpr RECT kOverlayRect{140, 200, 400, 264};
constexpr int kOverlayMargin = 10;
constexpr int kOverlayLabel = 60;  // the label's width at the band's left
constexpr BYTE kOverlayAlpha = 128;
constexpr COLORREF kOverlayColor = static_cast<COLORREF>(220 | (40 << 8) | (30 << 16));

}  // namespace zvsample
