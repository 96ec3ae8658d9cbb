// Painting of the tool tip: its colours, a one-pixel frame and the text, wrapped at the maximum
// width when one is set.
#include "ZVGuiControlsPaint.h"
#include "ZVGuiToolTipInternal.h"

namespace zvgui {

void ToolTipModel::Paint() {
    PaintScope paint(hwnd);
    HDC dc = paint.dc();
    RECT rc{};
    GetClientRect(hwnd, &rc);
    Fill(dc, rc, bkColor_);
    if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_BORDER)) Frame(dc, rc, GetSysColor(COLOR_INFOTEXT));
    FontScope font(dc, font_);
    RECT text{rc.left + 5, rc.top + 3, rc.right - 5, rc.bottom - 1};
    PaintText(dc, shownText_, text, DT_LEFT | DT_NOPREFIX | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE),
              textColor_);
}

}  // namespace zvgui
