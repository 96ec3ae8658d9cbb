// Painting of the tree.
#include "ZVGuiTreeViewInternal.h"

namespace zvgui {

void TreeModel::Paint() {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
}

void TreeModel::DrawDragImage(HIMAGELIST, const Node*, const RECT&) {}

}  // namespace zvgui
