// Painting of the report list and its header.
#include "ZVGuiListViewInternal.h"

namespace zvgui {

void ListModel::Paint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    NMCUSTOMDRAW cd{};
    cd.dwDrawStage = CDDS_PREPAINT;
    cd.hdc = hdc;
    cd.rc = Client();
    (void)cd;
    EndPaint(hwnd, &ps);
}

void ListModel::DrawDragImage(HIMAGELIST, int, const RECT&) {}

void PaintHeader(HWND header, ListModel*) {
    PAINTSTRUCT ps;
    BeginPaint(header, &ps);
    EndPaint(header, &ps);
}

}  // namespace zvgui
