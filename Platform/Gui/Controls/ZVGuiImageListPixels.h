#pragma once
// The image lists' side of the drawing layer: pixels in and out of bitmaps and icons, drawing an
// image into a DC, and the drag image's picture.
#include "ZVGuiControlsInternal.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zvgui {

// Cuts a bitmap into images of the list's width and appends them; the mask bitmap (white:
// transparent) or, with useColor, the colour key marks what is transparent. The first new index
// or -1.
int AddBitmapStrip(HIMAGELIST himl, HBITMAP image, HBITMAP mask, COLORREF key, bool useColor);
// An icon's picture scaled to cx x cy, premultiplied.
bool IconPixels(HICON icon, int cx, int cy, std::vector<uint32_t>* out);
HICON IconFromPixels(const uint32_t* pixels, int cx, int cy);
// Draws an image (stretched to dx x dy) with ILD_* style; bk is painted under it unless CLR_NONE.
bool DrawPixels(HDC hdc, int x, int y, int dx, int dy, const uint32_t* pixels, int cx, int cy, COLORREF bk,
                COLORREF fg, UINT style);
HBITMAP LoadResourceBitmap(HINSTANCE module, LPCWSTR name);
void BitmapSize(HBITMAP bmp, int* width, int* height);
void FreeResourceBitmap(HBITMAP bmp);
// Puts the image into the drag window's picture.
void ShowDragPicture(HWND window, HIMAGELIST image);
// Paints image index of the list anew: paint draws into a DC of the image's size (transparent at
// first).
void PaintIntoImage(HIMAGELIST himl, int index, const std::function<void(HDC)>& paint);
// Replaces the list's images with the pictures of an unchecked and a checked box (after a blank
// one with blankFirst), for the check boxes of report lists and trees.
void FillCheckBoxImages(HIMAGELIST himl, bool blankFirst);

}  // namespace zvgui
