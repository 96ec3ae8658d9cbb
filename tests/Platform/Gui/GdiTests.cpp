// GDI: pixel rules of fills, frames, lines and bit transfers, checked in memory and again on the
// saved PNG through ImageMagick; handles and objects; clipping and window regions.
#include "DrawTestSupport.h"

#include "zv_test_support.h"

#include <cstring>

using namespace guitest;

namespace {

class GdiTest : public GuiTest {};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

struct Probe {
    const char* what;
    int x, y;
    COLORREF expect;
};

// A small memory bitmap of one colour per pixel, selected into a new memory DC.
struct MemBitmap {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    MemBitmap(int w, int h, const std::vector<COLORREF>& colors) {
        dc = CreateCompatibleDC(nullptr);
        bm = CreateCompatibleBitmap(nullptr, w, h);
        old = SelectObject(dc, bm);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(dc, x, y, colors[static_cast<size_t>(y * w + x)]);
    }
    ~MemBitmap() {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
};

// Every drawing rule that must be exact, on one 200 x 120 window, probed in memory and on the PNG.
TEST_F(GdiTest, ProbeTableHoldsInMemoryAndOnThePng) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 120);
    ASSERT_TRUE(w);
    HDC dc = GetDC(w);
    ASSERT_TRUE(dc);
    RECT all{0, 0, 200, 120};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &all, white);

    // Fill: right and bottom edges excluded.
    HBRUSH red = CreateSolidBrush(kRed);
    RECT fill{10, 10, 30, 20};
    FillRect(dc, &fill, red);

    // 1-px and 3-px inside-frame rectangles with the NULL brush.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN black = CreatePen(PS_SOLID, 1, kBlack);
    HGDIOBJ oldPen = SelectObject(dc, black);
    Rectangle(dc, 40, 10, 60, 30);
    HPEN frame3 = CreatePen(PS_INSIDEFRAME, 3, kBlue);
    SelectObject(dc, frame3);
    Rectangle(dc, 70, 10, 100, 40);

    // LineTo leaves out its end point.
    HPEN green = CreatePen(PS_SOLID, 1, kGreen);
    SelectObject(dc, green);
    MoveToEx(dc, 10, 50, nullptr);
    LineTo(dc, 40, 50);
    MoveToEx(dc, 10, 60, nullptr);
    LineTo(dc, 20, 70);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);

    // FrameRect: one pixel with the brush.
    HBRUSH blue = CreateSolidBrush(kBlue);
    RECT fr{50, 50, 70, 60};
    FrameRect(dc, &fr, blue);

    // The raster operations from a 2 x 1 source over a known destination.
    const COLORREF s = RGB(0xF0, 0x0F, 0x55), d = RGB(0x3C, 0xC3, 0x99);
    HBRUSH dBrush = CreateSolidBrush(d);
    RECT ropArea{110, 10, 190, 20};
    FillRect(dc, &ropArea, dBrush);
    {
        MemBitmap src(2, 1, {s, s});
        BitBlt(dc, 110, 10, 2, 1, src.dc, 0, 0, SRCCOPY);
        BitBlt(dc, 120, 10, 2, 1, src.dc, 0, 0, SRCAND);
        BitBlt(dc, 130, 10, 2, 1, src.dc, 0, 0, SRCPAINT);
        BitBlt(dc, 140, 10, 2, 1, src.dc, 0, 0, SRCINVERT);
    }
    // A 2x StretchBlt of a 2 x 2 checker of four colours, colour on colour.
    {
        MemBitmap src(2, 2, {kRed, kGreen, kBlue, kBlack});
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 110, 30, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
    }
    // InvertRect flips colours.
    RECT inv{150, 60, 160, 70};
    InvertRect(dc, &inv);

    const std::vector<Probe> probes = {
        {"fill top-left", 10, 10, kRed},
        {"fill bottom-right inside", 29, 19, kRed},
        {"fill right edge excluded", 30, 15, kWhite},
        {"fill bottom edge excluded", 20, 20, kWhite},
        {"1px frame top-left", 40, 10, kBlack},
        {"1px frame bottom-right", 59, 29, kBlack},
        {"1px frame right excluded", 60, 20, kWhite},
        {"1px frame bottom excluded", 50, 30, kWhite},
        {"1px frame NULL brush inside", 50, 20, kWhite},
        {"1px frame inner pixel", 41, 11, kWhite},
        {"3px frame outer", 70, 10, kBlue},
        {"3px frame third pixel", 72, 12, kBlue},
        {"3px frame inside", 73, 13, kWhite},
        {"3px frame right band", 97, 20, kBlue},
        {"3px frame right inside", 96, 20, kWhite},
        {"3px frame bottom-right", 99, 39, kBlue},
        {"3px frame right excluded", 100, 20, kWhite},
        {"LineTo start", 10, 50, kGreen},
        {"LineTo last", 39, 50, kGreen},
        {"LineTo end excluded", 40, 50, kWhite},
        {"diagonal start", 10, 60, kGreen},
        {"diagonal middle", 15, 65, kGreen},
        {"diagonal last", 19, 69, kGreen},
        {"diagonal end excluded", 20, 70, kWhite},
        {"FrameRect top-left", 50, 50, kBlue},
        {"FrameRect bottom-right", 69, 59, kBlue},
        {"FrameRect inside", 60, 55, kWhite},
        {"FrameRect right excluded", 70, 55, kWhite},
        {"SRCCOPY", 111, 10, s},
        {"SRCAND", 121, 10, RGB(0xF0 & 0x3C, 0x0F & 0xC3, 0x55 & 0x99)},
        {"SRCPAINT", 131, 10, RGB(0xF0 | 0x3C, 0x0F | 0xC3, 0x55 | 0x99)},
        {"SRCINVERT", 141, 10, RGB(0xF0 ^ 0x3C, 0x0F ^ 0xC3, 0x55 ^ 0x99)},
        {"ROP leaves the rest", 112, 10, d},
        {"stretch 0,0", 110, 30, kRed},
        {"stretch 1,1", 111, 31, kRed},
        {"stretch 2,0", 112, 30, kGreen},
        {"stretch 3,1", 113, 31, kGreen},
        {"stretch 0,2", 110, 32, kBlue},
        {"stretch 3,3", 113, 33, kBlack},
        {"stretch outside", 114, 30, kWhite},
        {"InvertRect", 150, 60, kBlack},
        {"InvertRect edge excluded", 160, 60, kWhite},
    };
    for (const Probe& p : probes) EXPECT_EQ(GetPixel(dc, p.x, p.y), p.expect) << p.what;

    // The focus rectangle is an XOR: drawn twice, everything is as before.
    RECT focus{20, 80, 60, 100};
    std::vector<COLORREF> before;
    for (int y = 78; y < 102; ++y)
        for (int x = 18; x < 62; ++x) before.push_back(GetPixel(dc, x, y));
    DrawFocusRect(dc, &focus);
    EXPECT_NE(GetPixel(dc, 20, 80), kWhite) << "the focus rectangle shows";
    EXPECT_EQ(GetPixel(dc, 21, 80), kWhite) << "every other pixel";
    EXPECT_EQ(GetPixel(dc, 30, 90), kWhite) << "inside untouched";
    DrawFocusRect(dc, &focus);
    std::vector<COLORREF> after;
    for (int y = 78; y < 102; ++y)
        for (int x = 18; x < 62; ++x) after.push_back(GetPixel(dc, x, y));
    EXPECT_EQ(before, after) << "a focus rectangle drawn twice restores the pixels";

    ReleaseDC(w, dc);

    const std::string png = OutputPng("probes.png");
    ASSERT_TRUE(SaveWindowPng(w, png.c_str()));
    const Picture seen = ReadWithImageMagick(png);
    ASSERT_TRUE(seen.Valid()) << "ImageMagick reads the PNG";
    ASSERT_EQ(seen.w, 200);
    ASSERT_EQ(seen.h, 120);
    for (const Probe& p : probes) {
        EXPECT_EQ(seen.Color(p.x, p.y), p.expect) << p.what << " on the PNG";
        EXPECT_EQ(seen.Alpha(p.x, p.y), 255) << p.what << ": GDI writes opaque pixels";
    }
    EXPECT_EQ(seen.Color(20, 80), kWhite) << "the focus rectangle is gone on the PNG";

    for (HGDIOBJ o : {static_cast<HGDIOBJ>(red), static_cast<HGDIOBJ>(black), static_cast<HGDIOBJ>(frame3),
                      static_cast<HGDIOBJ>(green), static_cast<HGDIOBJ>(blue), static_cast<HGDIOBJ>(dBrush)})
        EXPECT_TRUE(DeleteObject(o));
    DestroyWindow(w);
}

}  // namespace
