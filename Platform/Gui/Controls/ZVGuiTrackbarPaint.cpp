// Painting of the trackbar.
#include "ZVGuiTrackbarInternal.h"

namespace zvgui {

void TrackbarModel::Paint() {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
}

}  // namespace zvgui
