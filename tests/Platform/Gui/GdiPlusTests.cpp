// GDI+: transforms, blending brushes, alternate fill, images, strings and the font families the
// private font set serves.
#include "DrawTestSupport.h"
#include "ZVGdiPlus.h"

#include <cmath>

using namespace guitest;
using namespace Gdiplus;

namespace {

// Exercises GDI+ drawing by painting into a short-lived window and checking single pixels of the
// composed result. Most checks go through WithGraphics, which hands a Graphics to the caller's
// lambda and returns a Picture that is read after the window is gone. Status codes are checked
// inside the lambda, while the Graphics exists, and colours afterwards. The image test also works
// on bitmaps directly, through locked bits and a GDI bitmap selected into a memory DC.
class GdiPlusTest : public GuiTest {};

// A white 100 x 100 window; `draw` paints with GDI+ on its DC, the compositor shows the result.
Picture WithGraphics(const std::function<void(Graphics&)>& draw, const char* png = nullptr) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 500, 100, 100, 100);
    HDC dc = GetDC(w);
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    {
        // The inner scope destroys the Graphics before ReleaseDC, since it must not outlive the DC
        // it was built on; the window is composed only after both are finished.
        Graphics g(dc);
        EXPECT_EQ(g.GetLastStatus(), Ok);
        draw(g);
    }
    ReleaseDC(w, dc);
    Picture p = ComposeWindow(w);
    if (png) SaveWindowPng(w, OutputPng(png).c_str());
    DestroyWindow(w);
    return p;
}

TEST_F(GdiPlusTest, RotationTurnsClockwiseAboutTheTranslatedOrigin) {
    struct Case {
        REAL angle;
        int x, y;        // a pixel the bar covers after turning
        int offX, offY;  // where it lay before turning (now empty)
    };
    // The probe follows the bar's point (15, 0). A quarter turn clockwise, with y pointing down,
    // maps (x, y) to (-y, x), giving (0, 15), and the translation puts it at (50, 65).
    const Case cases[] = {
        {0, 65, 50, 50, 65},
        {90, 50, 65, 65, 50},
        {180, 35, 50, 65, 50},
        {270, 50, 35, 50, 65},
    };
    for (const Case& c : cases) {
        const Picture p = WithGraphics(
            [&](Graphics& g) {
                // GDI+ prepends each transform by default, so points are rotated first and then
                // translated. With the two calls swapped, the offset itself would turn: at 90
                // degrees the origin would land at (-50, 50), outside the window.
                g.TranslateTransform(50, 50);
                g.RotateTransform(c.angle);
                SolidBrush red(Color(255, 255, 0, 0));
                // A bar from the origin along +x, 4 pixels thick.
                g.FillRectangle(&red, 0, -2, 30, 4);
                g.ResetTransform();
                SolidBrush blue(Color(255, 0, 0, 255));
                g.FillRectangle(&blue, 0, 0, 4, 4);  // after the reset: at the window's origin
            },
            c.angle == 90 ? "gdiplus-rotate90.png" : nullptr);
        EXPECT_EQ(p.Color(c.x, c.y), RGB(255, 0, 0)) << c.angle << " degrees";
        // At 0 degrees the bar has not moved, so there is no vacated place to check.
        if (c.angle != 0) {
            EXPECT_EQ(p.Color(c.offX, c.offY), kWhite) << c.angle << " degrees: moved away";
        }
        EXPECT_EQ(p.Color(1, 1), RGB(0, 0, 255)) << "ResetTransform";
    }
}

TEST_F(GdiPlusTest, BrushesBlendAndAlternateFillLeavesTheInnerPentagonEmpty) {
    const Picture p = WithGraphics([](Graphics& g) {
        SolidBrush half(Color(128, 255, 0, 0));
        g.FillRectangle(&half, 0, 0, 20, 20);
        // A five-pointed star drawn in one stroke: its middle is covered twice.
        PointF star[5];
        for (int i = 0; i < 5; ++i) {
            // Each step is 4π/5, or 144 degrees, so the stroke joins every second corner of a
            // pentagon. It starts at -90 degrees, which is the top point (60, 25).
            const double a = -M_PI / 2 + i * 4 * M_PI / 5;
            star[i] =
                PointF(static_cast<REAL>(60 + 35 * std::cos(a)), static_cast<REAL>(60 + 35 * std::sin(a)));
        }
        SolidBrush black(Color(255, 0, 0, 0));
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        // No fill mode is passed, so the default FillModeAlternate applies; winding fill would
        // paint the centre too.
        g.FillPolygon(&black, star, 5);
    });
    const COLORREF blended = p.Color(10, 10);
    EXPECT_NEAR(GetRValue(blended), 255, 1);
    EXPECT_NEAR(GetGValue(blended), 255 - 128, 1) << "source over: 255 x (255 - 128) / 255";
    EXPECT_NEAR(GetBValue(blended), 255 - 128, 1);
    EXPECT_EQ(p.Color(60, 62), kWhite) << "alternate fill: the centre stays empty";
    // Five pixels below the tip the star is about 3 pixels wide, enough for this pixel to be fully
    // black despite antialiasing.
    EXPECT_EQ(p.Color(60, 30), RGB(0, 0, 0)) << "a point of the star is filled";
}

TEST_F(GdiPlusTest, ImagesDrawScaledAndBitmapsRoundTrip) {
    Bitmap quad(2, 2, PixelFormat32bppARGB);
    ASSERT_EQ(quad.GetLastStatus(), Ok);
    quad.SetPixel(0, 0, Color(255, 255, 0, 0));
    quad.SetPixel(1, 0, Color(255, 0, 255, 0));
    quad.SetPixel(0, 1, Color(255, 0, 0, 255));
    quad.SetPixel(1, 1, Color(255, 0, 0, 0));
    const Picture p = WithGraphics([&](Graphics& g) {
        // Nearest neighbour keeps the four colours unmixed. Scaling 2 pixels to 40 gives each a
        // 20-pixel block, so (49, 29) is the last column and row of the green one.
        g.SetInterpolationMode(InterpolationModeNearestNeighbor);
        EXPECT_EQ(g.DrawImage(&quad, 10, 10, 40, 40), Ok);
        EXPECT_EQ(g.DrawImage(&quad, 60, 60), Ok);
        EXPECT_EQ(g.DrawImage(nullptr, 0, 0), InvalidParameter) << "a null image is refused";
    });
    EXPECT_EQ(p.Color(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(p.Color(49, 29), RGB(0, 255, 0));
    EXPECT_EQ(p.Color(29, 49), RGB(0, 0, 255));
    EXPECT_EQ(p.Color(49, 49), RGB(0, 0, 0));
    EXPECT_EQ(p.Color(50, 10), kWhite) << "the scaled image ends at its rectangle";
    EXPECT_EQ(p.Color(61, 60), RGB(0, 255, 0)) << "natural size, whole pixels";
    EXPECT_EQ(p.Color(62, 60), kWhite);

    // Straight alpha in, straight alpha out; a GDI bitmap of it over a background.
    Bitmap b(3, 1, PixelFormat32bppARGB);
    BitmapData data{};
    Rect all(0, 0, 3, 1);
    // The pixels at Scan0 may be written only until UnlockBits, which commits them to the bitmap.
    // With a single row, the stride does not matter.
    ASSERT_EQ(b.LockBits(&all, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    auto* px = static_cast<ARGB*>(data.Scan0);
    px[0] = 0xFF102030u;
    px[1] = 0x80FF0000u;
    px[2] = 0x00000000u;
    ASSERT_EQ(b.UnlockBits(&data), Ok);
    Color c;
    b.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetA(), 0x80);
    EXPECT_NEAR(c.GetR(), 0xFF, 2);
    HBITMAP gdi = nullptr;
    // The colour passed is the background that alpha is blended onto: for the middle pixel, green
    // becomes 255 x (255 - 128) / 255 = 127.
    ASSERT_EQ(b.GetHBITMAP(Color(255, 255, 255, 255), &gdi), Ok);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, gdi);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(GetPixel(mem, 2, 0), RGB(255, 255, 255)) << "transparent shows the background";
    EXPECT_NEAR(GetGValue(GetPixel(mem, 1, 0)), 127, 1) << "half red over white";
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first. The
    // caller owns the HBITMAP from GetHBITMAP and must delete it.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(gdi);

    // GDI+ constructors report failure through the object's status, so a failed Image can still be
    // queried and gives a width of 0.
    Image missing(L"/nonexistent/picture.png");
    EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
    EXPECT_EQ(missing.GetWidth(), 0u);
}

TEST_F(GdiPlusTest, StringsMeasureAndDrawInsideTheirRectangle) {
    FontFamily song(L"宋体");
    EXPECT_TRUE(song.IsAvailable());
    EXPECT_EQ(song.GetLastStatus(), Ok);
    FontFamily unknown(L"No Such Face");
    EXPECT_FALSE(unknown.IsAvailable()) << "only the faces the font set serves";
    EXPECT_EQ(unknown.GetLastStatus(), FontFamilyNotFound);
    EXPECT_TRUE(FontFamily::GenericSansSerif()->IsAvailable());

    // UnitPixel makes the em 12 pixels whatever the DPI, which is what lets the width check below
    // count 4 x 12 = 48.
    Font font(&song, 12, FontStyleRegular, UnitPixel);
    ASSERT_EQ(font.GetLastStatus(), Ok);
    RectF box;
    const Picture p = WithGraphics(
        [&](Graphics& g) {
            EXPECT_EQ(g.MeasureString(L"中文测试", -1, &font, PointF(0, 0), &box), Ok);
            StringFormat centred;
            centred.SetAlignment(StringAlignmentCenter);
            centred.SetLineAlignment(StringAlignmentCenter);
            SolidBrush black(Color(255, 0, 0, 0));
            EXPECT_EQ(g.DrawString(L"中文测试", -1, &font, RectF(10, 30, 80, 40), &centred, &black), Ok);
            Font bad(&unknown, 12);
            EXPECT_NE(g.DrawString(L"x", -1, &bad, PointF(0, 0), &black), Ok) << "a font without a family";
        },
        "gdiplus-string.png");
    EXPECT_NEAR(box.Width, 48 + 4, 3) << "four characters and GDI+'s padding";
    EXPECT_GE(box.Height, 12);
    const RECT ink = p.Ink(kWhite);
    // Stops here if nothing was drawn, as the bounds below would then mean nothing. The layout
    // rectangle spans 10 to 90 across and 30 to 70 down, so centred text has its middle near (50,
    // 50).
    ASSERT_GT(ink.right, ink.left);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 90);
    EXPECT_GE(ink.top, 30);
    EXPECT_LE(ink.bottom, 70);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 50, 2);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 50, 2);
}

}  // namespace
