#pragma once
// Shared by the drawing tests: windows that paint with a test's function, and pictures read back
// from the compositor or from a PNG through ImageMagick.
#include "GuiTestSupport.h"
#include "ZVGdi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace guitest {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A window of class "GuiTestPainter" whose WM_PAINT runs `paint` with BeginPaint's DC and the
// client rectangle. The function lives until the window is destroyed.
using Painter = std::function<void(HDC, const RECT&)>;
HWND MakePainted(DWORD style, DWORD exStyle, int x, int y, int cx, int cy, HWND parent, Painter paint);

// Straight (not premultiplied) RGBA pixels.
struct Picture {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> px;  // 0xAARRGGBB
    bool Valid() const { return w > 0 && h > 0; }
    uint32_t At(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    COLORREF Color(int x, int y) const {
        const uint32_t v = At(x, y);
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    int Alpha(int x, int y) const { return static_cast<int>(At(x, y) >> 24); }
    // Bounding box of the pixels that differ from `background` (empty when none).
    RECT Ink(COLORREF background) const;
};

// The window and its children as the compositor shows them.
Picture ComposeWindow(HWND hwnd);
// A desktop rectangle as seen.
Picture ComposeScreen(const RECT& area);
// A PNG as ImageMagick's `convert <file> txt:-` reads it.
Picture ReadWithImageMagick(const std::string& png);
// An opaque picture file as ImageMagick's `convert <file> rgb:-` gives it (faster than txt:).
Picture ReadRgbWithImageMagick(const std::string& file);
// ImageMagick's raw RGB (`convert <file> rgb:-`) of any picture file.
std::vector<uint8_t> ImageMagickRgb(const std::string& file, int* w, int* h);

// A path in build/test-data/gdi/ for a PNG that people may look at after the run.
std::string OutputPng(const std::string& name);

// Colour distance: the largest difference of the three channels.
int ColorDiff(COLORREF a, COLORREF b);

}  // namespace guitest
