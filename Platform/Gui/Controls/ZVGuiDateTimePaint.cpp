// Painting of the date-time picker.
#include "ZVGuiDateTimeInternal.h"

namespace zvgui {

void DateTimeModel::Paint() {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
}

}  // namespace zvgui
