#pragma once
// Shared by the AR tests: a label record, and a window painted in one colour as the video.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "ZVGdi.h"
#include "ZVLiveMoudle/ARLabel/ARLabelModel.h"

namespace artest {

// A label of the type with its points in label space and a name.
inline SARLabelInfo Label(int id, int type, std::initializer_list<std::pair<int, int>> points,
                          const char* name = "Label") {
    SARLabelInfo label;
    std::memset(&label, 0, sizeof label);
    label.enType = type;
    label.iLableID = id;
    label.iPosNum = static_cast<int32_t>(points.size());
    int i = 0;
    for (const auto& p : points) label.points[i++] = ARLabelPoint{p.first, p.second};
    std::strncpy(label.szContent, name, sizeof label.szContent - 1);
    return label;
}

// Fills the window's client area with the colour (what a player would have drawn).
inline void FillClient(HWND hwnd, COLORREF colour) {
    HDC dc = ::GetDC(hwnd);
    RECT rc;
    ::GetClientRect(hwnd, &rc);
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rc, brush);
    ::DeleteObject(brush);
    ::ReleaseDC(hwnd, dc);
}

}  // namespace artest
