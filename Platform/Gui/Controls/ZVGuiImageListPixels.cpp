// The image lists' pixels through the drawing layer.
#include "ZVGuiImageListPixels.h"

namespace zvgui {

int AddBitmapStrip(HIMAGELIST, HBITMAP, HBITMAP, COLORREF, bool) {
    return -1;
}

bool IconPixels(HICON icon, int cx, int cy, std::vector<uint32_t>* out) {
    if (!icon) return false;
    out->assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
    return true;
}

HICON IconFromPixels(const uint32_t*, int, int) {
    return nullptr;
}

bool DrawPixels(HDC, int, int, int, int, const uint32_t*, int, int, COLORREF, COLORREF, UINT) {
    return false;
}

HBITMAP LoadResourceBitmap(HINSTANCE, LPCWSTR) {
    return nullptr;
}

void BitmapSize(HBITMAP, int* width, int* height) {
    *width = *height = 0;
}

void FreeResourceBitmap(HBITMAP) {}

void ShowDragPicture(HWND, HIMAGELIST) {}

}  // namespace zvgui
