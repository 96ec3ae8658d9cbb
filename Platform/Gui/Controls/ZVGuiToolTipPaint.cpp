// Painting of the tool tip.
#include "ZVGuiToolTipInternal.h"

namespace zvgui {

void ToolTipModel::Paint() {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
}

}  // namespace zvgui
