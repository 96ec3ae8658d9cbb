#pragma once
// The client point a mouse message carries in its lParam (signed, for points left of or above
// the window while it holds the capture).
#include "ZVAfxCore.h"

inline CPoint PointOf(LPARAM lParam) {
    return CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}
