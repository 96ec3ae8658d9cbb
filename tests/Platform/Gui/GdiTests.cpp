// GDI: pixel rules of fills, frames, lines and bit transfers, checked in memory and again on the
// saved PNG through ImageMagick; handles and objects; clipping and window regions.
#include "DrawTestSupport.h"

#include "zv_test_support.h"

#include <array>
#include <cstring>

using namespace guitest;

namespace {

// Adds nothing to GuiTest but a name to group by. SetUp and TearDown of the base reset clock,
// screen and journal around each test, and a window left behind fails the test, so each one here
// destroys its own.
class GdiTest : public GuiTest {};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// One expected pixel. The same table is read from the DC and from the PNG, which works because a
// borderless popup has its client origin at the picture's origin.
struct Probe {
    const char* what;
    int x, y;
    COLORREF expect;
};

// A small memory bitmap of one colour per pixel, selected into a new memory DC.
struct MemBitmap {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    // The bitmap the new DC came with; it has to go back in before bm can be deleted.
    HGDIOBJ old = nullptr;
    // Takes the colours row by row from the top, so pixel (x, y) is entry y * w + x and the vector
    // needs at least w * h entries.
    MemBitmap(int w, int h, const std::vector<COLORREF>& colors) {
        dc = CreateCompatibleDC(nullptr);
        bm = CreateCompatibleBitmap(nullptr, w, h);
        old = SelectObject(dc, bm);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(dc, x, y, colors[static_cast<size_t>(y * w + x)]);
    }
    ~MemBitmap() {
        // A bitmap cannot be deleted while it is selected into a DC, so the order is deselect,
        // delete the bitmap, delete the DC.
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
    // The white ground is what the "excluded" and "inside" probes compare with: a pixel that no
    // later call touches must still read kWhite.
    FillRect(dc, &all, white);

    // Fill: right and bottom edges excluded.
    HBRUSH red = CreateSolidBrush(kRed);
    // Covers columns 10 to 29 and rows 10 to 19, so (29, 19) is the last red pixel and (30, 15) is
    // still white.
    RECT fill{10, 10, 30, 20};
    FillRect(dc, &fill, red);

    // 1-px and 3-px inside-frame rectangles with the NULL brush.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN black = CreatePen(PS_SOLID, 1, kBlack);
    HGDIOBJ oldPen = SelectObject(dc, black);
    // The pen runs along columns 40 and 59 and rows 10 and 29, because Rectangle also leaves out
    // its right and bottom coordinates.
    Rectangle(dc, 40, 10, 60, 30);
    // PS_INSIDEFRAME keeps the whole pen width within the rectangle: the bands are columns 70 to
    // 72 and 97 to 99, which leaves 73 and 96 white. A centred 3-px pen would spill a pixel
    // outside.
    HPEN frame3 = CreatePen(PS_INSIDEFRAME, 3, kBlue);
    SelectObject(dc, frame3);
    Rectangle(dc, 70, 10, 100, 40);

    // LineTo leaves out its end point.
    HPEN green = CreatePen(PS_SOLID, 1, kGreen);
    SelectObject(dc, green);
    MoveToEx(dc, 10, 50, nullptr);
    LineTo(dc, 40, 50);
    MoveToEx(dc, 10, 60, nullptr);
    // Ten diagonal steps from (10, 60) colour (10, 60) to (19, 69); the end point (20, 70) stays
    // white.
    LineTo(dc, 20, 70);
    // Takes the last test pen out of the DC, so that all three pens can be deleted at the end of
    // the test.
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
        // Both source pixels are s, so a probe on the second one also shows that the full width of
        // 2 was copied; x = 112 lies just past it and must keep d. The block frees the source DC
        // and bitmap as it ends.
        MemBitmap src(2, 1, {s, s});
        BitBlt(dc, 110, 10, 2, 1, src.dc, 0, 0, SRCCOPY);
        BitBlt(dc, 120, 10, 2, 1, src.dc, 0, 0, SRCAND);
        BitBlt(dc, 130, 10, 2, 1, src.dc, 0, 0, SRCPAINT);
        BitBlt(dc, 140, 10, 2, 1, src.dc, 0, 0, SRCINVERT);
    }
    // A 2x StretchBlt of a 2 x 2 checker of four colours, colour on colour.
    {
        MemBitmap src(2, 2, {kRed, kGreen, kBlue, kBlack});
        // COLORONCOLOR repeats source pixels and never blends them, so each one becomes an exact 2
        // x 2 block: target offset (3, 1) comes from source (1, 0), which is green.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 110, 30, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
    }
    // InvertRect flips colours.
    RECT inv{150, 60, 160, 70};
    InvertRect(dc, &inv);

    // Edges are mostly probed in pairs, the last pixel inside and the first one outside, so an
    // error of one pixel in either direction fails. When a drawing call above moves, its rows here
    // must move with it.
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
    // EXPECT rather than ASSERT lets the loop go on, so one run names all the rows that are wrong.
    for (const Probe& p : probes) EXPECT_EQ(GetPixel(dc, p.x, p.y), p.expect) << p.what;

    // The focus rectangle is an XOR: drawn twice, everything is as before.
    RECT focus{20, 80, 60, 100};
    // The snapshot reaches two pixels beyond the focus rectangle on each side (columns 18 to 61,
    // rows 78 to 101), so dots drawn outside it and not taken back would show too.
    std::vector<COLORREF> before;
    for (int y = 78; y < 102; ++y)
        for (int x = 18; x < 62; ++x) before.push_back(GetPixel(dc, x, y));
    DrawFocusRect(dc, &focus);
    // These reads sit between the two drawings; without them a DrawFocusRect that does nothing
    // would pass the comparison below.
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
    // Size and validity are asserted before the loop, because the probes read the picture at fixed
    // coordinates up to column 160 and row 80.
    ASSERT_TRUE(seen.Valid()) << "ImageMagick reads the PNG";
    ASSERT_EQ(seen.w, 200);
    ASSERT_EQ(seen.h, 120);
    for (const Probe& p : probes) {
        EXPECT_EQ(seen.Color(p.x, p.y), p.expect) << p.what << " on the PNG";
        EXPECT_EQ(seen.Alpha(p.x, p.y), 255) << p.what << ": GDI writes opaque pixels";
    }
    EXPECT_EQ(seen.Color(20, 80), kWhite) << "the focus rectangle is gone on the PNG";

    // The casts give the list a single element type, as the handle types differ. Pens and brushes
    // have left the DC by now, so each deletion is expected to succeed.
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(red), static_cast<HGDIOBJ>(black), static_cast<HGDIOBJ>(frame3),
                      static_cast<HGDIOBJ>(green), static_cast<HGDIOBJ>(blue), static_cast<HGDIOBJ>(dBrush)})
        EXPECT_TRUE(DeleteObject(o));
    DestroyWindow(w);
}

TEST_F(GdiTest, ClipsComeFromTheUpdateRectangleTheDcAndTheWindowRegion) {
    // The painter captures this by reference and reads it at paint time. Setting it before an
    // invalidation therefore chooses the colour of the next repaint, and it has to outlive the
    // window.
    COLORREF color = kWhite;
    HWND w = MakePainted(WS_POPUP | WS_VISIBLE, 0, 200, 200, 100, 100, nullptr, [&](HDC dc, const RECT& rc) {
        HBRUSH b = CreateSolidBrush(color);
        FillRect(dc, &rc, b);  // the whole client area: BeginPaint's clip keeps it to the update
        DeleteObject(b);
    });
    // Paints the window white and uses up the initial update area. Otherwise the later
    // UpdateWindow would paint everything blue, not just the invalidated part.
    UpdateWindow(w);
    color = kBlue;
    const RECT part{10, 10, 30, 30};
    InvalidateRect(w, &part, FALSE);
    UpdateWindow(w);
    Picture p = ComposeWindow(w);
    EXPECT_EQ(p.Color(15, 15), kBlue) << "inside the update rectangle";
    EXPECT_EQ(p.Color(50, 50), kWhite) << "outside it";

    HDC dc = GetDC(w);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{0, 0, 100, 100};
    // Keeps the unclipped state, so that RestoreDC can drop both clip changes in one call.
    const int saved = SaveDC(dc);
    EXPECT_EQ(IntersectClipRect(dc, 40, 40, 60, 60), SIMPLEREGION);
    // Cuts a hole out of the 40 to 59 square. The region becomes complex, but its bounding box,
    // which GetClipBox reports, stays (40, 40, 60, 60).
    EXPECT_EQ(ExcludeClipRect(dc, 45, 45, 50, 50), COMPLEXREGION);
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    // The one-element array supplies a RECT to point at; the temporary lives until the end of the
    // full expression, which is long enough for the call.
    EXPECT_TRUE(EqualRect(&box, std::array<RECT, 1>{{{40, 40, 60, 60}}}.data()));
    // Asks for the whole client area, so only the clip can keep the red out of the hole and the
    // surroundings.
    FillRect(dc, &all, red);
    EXPECT_EQ(GetPixel(dc, 41, 41), kRed);
    // GetPixel reports CLR_INVALID outside the clip, so whether the hole stayed white can only be
    // read after RestoreDC.
    EXPECT_EQ(GetPixel(dc, 46, 46), CLR_INVALID) << "excluded: outside the clip";
    ASSERT_TRUE(RestoreDC(dc, saved));
    EXPECT_EQ(GetPixel(dc, 46, 46), kWhite) << "the clip is back to the window";
    EXPECT_EQ(GetPixel(dc, 30, 70), kWhite);
    // The viewport origin moves drawing, not the clip.
    SetViewportOrgEx(dc, 70, 70, nullptr);
    RECT small{0, 0, 5, 5};
    FillRect(dc, &small, red);
    // Reset before reading, since GetPixel takes logical coordinates as well: with the origin
    // still at (70, 70), (72, 72) would mean (142, 142), outside the window. The small square
    // covers 70 to 74.
    SetViewportOrgEx(dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(dc, 72, 72), kRed);

    // A window region clips drawing, composing and hit tests.
    HWND below = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 200, 100, 100);
    // The window below was created later at the same place, so the painter is raised explicitly;
    // otherwise it would not be the one that takes the centre click.
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    color = kWhite;  // what the repaint after the region change brings
    // After success the system owns the region, so the test must neither use nor delete that
    // handle again. TRUE asks for a redraw, which turns the red left at (50, 50) by the clip test
    // white.
    ASSERT_TRUE(SetWindowRgn(w, CreateEllipticRgn(0, 0, 100, 100), TRUE));
    HDC after = GetDC(w);
    EXPECT_EQ(GetPixel(after, 2, 2), CLR_INVALID) << "a new DC is clipped to the region";
    EXPECT_NE(GetPixel(after, 50, 50), CLR_INVALID);
    ReleaseDC(w, after);
    p = ComposeScreen(RECT{200, 200, 300, 300});
    EXPECT_EQ(p.Color(2, 2), GetSysColor(COLOR_BACKGROUND)) << "outside the ellipse the desktop shows";
    EXPECT_EQ(p.Color(50, 50), kWhite);
    // GetWindowRgn copies into a region that already exists, hence the empty one. Unlike the
    // region handed to SetWindowRgn, this copy is the test's to delete.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(w, copy), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 50, 2));
    EXPECT_FALSE(PtInRegion(copy, 2, 2));
    DeleteObject(copy);
    // Delivers what the window changes queued before the journal is emptied, so that only the two
    // clicks are recorded afterwards.
    ZVGui_PumpMessages();
    TheJournal().Clear();
    // Clicks are in screen coordinates: (202, 202) is the window's corner pixel (2, 2), outside
    // the ellipse, and (250, 250) is its centre.
    ZVGui_InjectClick(202, 202);
    ZVGui_InjectClick(250, 250);
    ZVGui_PumpMessages();
    const auto downs = TheJournal().Only({WM_LBUTTONDOWN});
    ASSERT_EQ(downs.size(), 1u) << "the corner click goes to the recorder below; the centre to the painter";
    EXPECT_EQ(downs[0].hwnd, below);
    ReleaseDC(w, dc);
    DeleteObject(red);
    DestroyWindow(below);
    DestroyWindow(w);
}

// A 32-bit DIB copied at its own size (a player's picture at the window's size): every pixel of
// the source rectangle lands where it belongs, opaque whatever its fourth byte, in either row order;
// parts of the rectangle outside the DIB or the clip leave the window as it was.
TEST_F(GdiTest, SameSize32BitDibCopiesAreExactAndOpaque) {
    const int w = 5, h = 4;
    // Gives each pixel its own colour, so a shifted or flipped copy is noticed. With x up to 4 and
    // y up to 3 the channels stay between 10 and 250 and fit a byte.
    auto color = [](int x, int y) { return RGB(30 * x + 20, 50 * y + 10, 250 - 40 * x); };
    std::vector<uint32_t> topDown(size_t(w) * h), bottomUp(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = color(x, y);
            // COLORREF holds red in its low byte, a 32-bit DIB holds blue there, so the channels
            // are swapped: pixel (0, 0) is RGB(20, 10, 250) and becomes 0x00140AFA.
            const uint32_t v = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
            topDown[size_t(y) * w + x] = v;  // the fourth byte 0
            bottomUp[size_t(h - 1 - y) * w + x] = v;
        }
    BITMAPINFO down{}, up{};
    // A negative height declares the rows top-down, a positive one bottom-up.
    down.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    up.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HWND win = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 30, 20);
    HDC dc = GetDC(win);
    const RECT all{0, 0, 30, 20};
    // Marks untouched pixels: the red of the picture is never below 20, so (9, 9, 9) cannot come
    // from a copy.
    HBRUSH grey = CreateSolidBrush(RGB(9, 9, 9));
    FillRect(dc, &all, grey);
    DeleteObject(grey);
    // Rows 1 and 2 of the picture, columns 1 to 3, at (3, 2); the bottom-up DIB counts its source
    // rows from the bottom: rows 0 and 1 from there are picture rows 2 and 3.
    EXPECT_EQ(StretchDIBits(dc, 3, 2, 3, 2, 1, 1, 3, 2, topDown.data(), &down, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(StretchDIBits(dc, 10, 2, 3, 2, 1, 0, 3, 2, bottomUp.data(), &up, DIB_RGB_COLORS, SRCCOPY), 2);
    // Columns 3 to 6: the last two lie outside the DIB. Clipped at x = 21.
    IntersectClipRect(dc, 0, 0, 21, 20);
    // Column 3 lands at x = 18 and column 4 at 19. Column 5 would land at 20, which is inside the
    // clip but past the DIB, so that pixel must stay grey.
    EXPECT_EQ(StretchDIBits(dc, 18, 10, 4, 1, 3, 0, 4, 1, topDown.data(), &down, DIB_RGB_COLORS, SRCCOPY), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(GetPixel(dc, 3 + x, 2 + y), color(1 + x, 1 + y)) << x << "," << y << " top-down";
            EXPECT_EQ(GetPixel(dc, 10 + x, 2 + y), color(1 + x, 2 + y)) << x << "," << y << " bottom-up";
        }
    EXPECT_EQ(GetPixel(dc, 18, 10), color(3, 0));
    EXPECT_EQ(GetPixel(dc, 19, 10), color(4, 0));
    EXPECT_EQ(GetPixel(dc, 20, 10), RGB(9, 9, 9)) << "outside the DIB";
    EXPECT_EQ(GetPixel(dc, 6, 2), RGB(9, 9, 9));
    ReleaseDC(win, dc);
    // The composed picture is 30 pixels wide with a stride given in bytes. Entry 2 * 30 + 3 is the
    // first copied pixel, whose source had a fourth byte of 0, yet its alpha must be 255.
    std::vector<uint32_t> shown(30 * 20);
    ASSERT_TRUE(ZVGui_ComposeWindow(win, shown.data(), 30, 20, 30 * 4));
    EXPECT_EQ(shown[2 * 30 + 3] >> 24, 0xFFu) << "opaque";
    DestroyWindow(win);
}

// A picture drawn through a DIB in either layout lands the same, and DIB sections keep the
// caller's view of their bits.
TEST_F(GdiTest, DibLayoutsAreHonoured) {
    const int w = 4, h = 3;
    auto color = [](int x, int y) { return RGB(40 * x + 10, 60 * y + 5, 200 - 30 * x); };
    // 24-bit bottom-up and 32-bit top-down copies of one picture.
    std::vector<uint8_t> bottomUp(static_cast<size_t>(((w * 3 + 3) / 4) * 4) * h);
    std::vector<uint32_t> topDown(static_cast<size_t>(w) * h);
    // DIB rows are padded to a multiple of 4 bytes; four 24-bit pixels take exactly 12, so nothing
    // is added at this width.
    const int stride24 = ((w * 3 + 3) / 4) * 4;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const COLORREF c = color(x, y);
            // Picture row y is stored h - 1 - y rows into the buffer, and the bytes of a pixel run
            // blue, green, red.
            uint8_t* p = &bottomUp[static_cast<size_t>(h - 1 - y) * stride24 + x * 3];
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
            topDown[static_cast<size_t>(y) * w + x] =
                (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
        }
    }
    BITMAPINFO b24{}, b32{};
    b24.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    b32.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HWND win = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 40, 20);
    HDC dc = GetDC(win);
    SetStretchBltMode(dc, COLORONCOLOR);
    // The result counts source rows, so it is h = 3 although six rows of the window are drawn.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 6, 0, 0, w, h, bottomUp.data(), &b24, DIB_RGB_COLORS, SRCCOPY), h);
    EXPECT_EQ(StretchDIBits(dc, 20, 0, 8, 6, 0, 0, w, h, topDown.data(), &b32, DIB_RGB_COLORS, SRCCOPY), h);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Each source pixel fills a 2 x 2 block: window pixel (5, 3) must show source (2, 1),
            // which is RGB(90, 65, 140).
            EXPECT_EQ(GetPixel(dc, x, y), color(x / 2, y / 2)) << x << "," << y << " (24-bit bottom-up)";
            EXPECT_EQ(GetPixel(dc, 20 + x, y), color(x / 2, y / 2)) << x << "," << y << " (32-bit top-down)";
        }
    }
    ReleaseDC(win, dc);
    DestroyWindow(win);

    // Sections: drawing shows in the bits the caller holds, and the bits in the drawing.
    for (const bool bottom : {false, true}) {
        for (const int bpp : {24, 32}) {
            BITMAPINFO bi{};
            bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),
                                            w,
                                            bottom ? h : -h,
                                            1,
                                            static_cast<WORD>(bpp),
                                            BI_RGB,
                                            0,
                                            0,
                                            0,
                                            0,
                                            0};
            void* bits = nullptr;
            // The bits belong to the section: the pointer holds until the section is deleted and
            // must not be freed separately.
            HBITMAP section = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            ASSERT_TRUE(section && bits);
            HDC mem = CreateCompatibleDC(nullptr);
            HGDIOBJ old = SelectObject(mem, section);
            RECT topRow{0, 0, w, 1};
            HBRUSH red = CreateSolidBrush(kRed);
            FillRect(mem, &topRow, red);
            DeleteObject(red);
            // Rounds a row up to whole 32-bit units: 12 bytes at 24 bits per pixel and 16 at 32.
            const int stride = ((w * bpp + 31) / 32) * 4;
            // The top row of the picture comes first in a top-down section and last in a bottom-up
            // one; the bottom row further down is the mirror case.
            const auto* row0 = static_cast<const uint8_t*>(bits) + (bottom ? (h - 1) * stride : 0);
            EXPECT_EQ(row0[2], 255) << "red lands in the top row of the caller's bits" << bpp << bottom;
            EXPECT_EQ(row0[0], 0);
            auto* last = static_cast<uint8_t*>(bits) + (bottom ? 0 : (h - 1) * stride);
            last[0] = 0x33;  // blue
            last[1] = 0x22;
            last[2] = 0x11;
            // Only 32-bit pixels have a fourth byte; at 24 bits the same write would change the
            // blue of the next pixel.
            if (bpp == 32) last[3] = 0xFF;
            EXPECT_EQ(GetPixel(mem, 0, h - 1), RGB(0x11, 0x22, 0x33))
                << "bits written by the caller show" << bpp << bottom;
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(section);
        }
    }
}

// What the stand-in paints itself: captions, borders and scroll bars, the desktop, and windows
// that wait to paint when the picture is taken.
TEST_F(GdiTest, TheScreenShowsFramesCaptionsScrollBarsAndPendingPaints) {
    HWND inactive = MakeWindow(WS_OVERLAPPED | WS_SYSMENU | WS_VISIBLE, 20, 20, 200, 120);
    HWND active = MakeWindow(WS_OVERLAPPED | WS_SYSMENU | WS_VSCROLL | WS_VISIBLE, 260, 20, 200, 120, nullptr,
                             0, true, WS_EX_CLIENTEDGE);
    // Its WM_PAINT is left pending on purpose: nothing updates the window or pumps messages before
    // the picture is saved.
    HWND painted =
        MakePainted(WS_POPUP | WS_VISIBLE, 0, 40, 180, 80, 40, nullptr, [](HDC dc, const RECT& rc) {
            HBRUSH b = CreateSolidBrush(RGB(0, 128, 128));
            FillRect(dc, &rc, b);
            DeleteObject(b);
        });
    // Overlaps the painted window, so pixel (110, 200) belongs to both and shows which of them is
    // on top.
    HWND tip = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 190, 60, 20, nullptr, 0, true,
                          WS_EX_TOPMOST | WS_EX_NOACTIVATE);
    SetActiveWindow(active);
    SetWindowTextW(active, L"电视墙 Wall");
    SetWindowTextW(inactive, L"回放");
    HDC dc = GetDC(tip);
    RECT all{0, 0, 60, 20};
    // A system colour index plus one, cast to HBRUSH, stands for that colour's brush, and there is
    // nothing to delete.
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_INFOBK + 1)));
    ReleaseDC(tip, dc);

    const std::string png = OutputPng("screen.png");
    // The saved rectangle starts at the screen's origin, so the probes below can use screen
    // coordinates directly.
    ASSERT_TRUE(SaveScreenPng(std::array<RECT, 1>{{{0, 0, 500, 260}}}.data(), png.c_str()));
    const Picture p = ReadRgbWithImageMagick(png);
    ASSERT_TRUE(p.Valid());
    EXPECT_EQ(p.Color(480, 250), GetSysColor(COLOR_BACKGROUND)) << "the desktop";
    EXPECT_EQ(p.Color(150, 30), GetSysColor(COLOR_INACTIVECAPTION)) << "an inactive caption";
    EXPECT_EQ(p.Color(400, 30), GetSysColor(COLOR_ACTIVECAPTION)) << "the active caption";
    // One pixel of the exact text colour in row 34 is enough, which keeps the check independent of
    // font and glyph shapes.
    bool captionText = false;
    for (int x = 262; x < 330; ++x)
        captionText = captionText || p.Color(x, 34) == GetSysColor(COLOR_CAPTIONTEXT);
    EXPECT_TRUE(captionText) << "the title is written in the caption";
    EXPECT_EQ(p.Color(20, 80), GetSysColor(COLOR_3DLIGHT)) << "the raised frame's outer light edge";
    EXPECT_EQ(p.Color(21, 80), GetSysColor(COLOR_BTNHIGHLIGHT)) << "its inner one";
    EXPECT_EQ(p.Color(219, 80), GetSysColor(COLOR_3DDKSHADOW)) << "its outer shadow";
    RECT client{};
    GetClientRect(active, &client);
    // Three pixels right of the client area lies on the scroll bar. Going through ClientToScreen
    // avoids fixed numbers for the border and client edge.
    POINT o{client.right + 3, 60};
    ClientToScreen(active, &o);
    EXPECT_EQ(p.Color(o.x, o.y), GetSysColor(COLOR_SCROLLBAR)) << "the vertical scroll bar's track";
    EXPECT_EQ(p.Color(60, 200), RGB(0, 128, 128)) << "a window waiting for WM_PAINT is painted first";
    EXPECT_EQ(p.Color(110, 200), GetSysColor(COLOR_INFOBK)) << "a topmost popup shows above";
    DestroyWindow(tip);
    DestroyWindow(painted);
    DestroyWindow(active);
    DestroyWindow(inactive);
}

TEST_F(GdiTest, RegionsCombineFillAndFrame) {
    struct Case {
        int mode;
        int kind;
        // Expected membership of three points that tell the modes apart.
        bool in5, in15, in25;  // (5,5) only in the first, (15,15) in both, (25,25) only in the second
    };
    // The first region covers 0 to 19 and the second 10 to 29 both ways. Their overlap is a plain
    // square, hence SIMPLEREGION for AND; OR, XOR and DIFF leave shapes that are not one
    // rectangle. RGN_COPY takes the first and ignores the second.
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, false, true, false}, {RGN_OR, COMPLEXREGION, true, true, true},
        {RGN_XOR, COMPLEXREGION, true, false, true}, {RGN_DIFF, COMPLEXREGION, true, false, false},
        {RGN_COPY, SIMPLEREGION, true, true, false},
    };
    // CombineRgn writes into an existing region, so d starts empty and is overwritten by each
    // case.
    HRGN a = CreateRectRgn(0, 0, 20, 20), b = CreateRectRgn(10, 10, 30, 30), d = CreateRectRgn(0, 0, 0, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
        EXPECT_EQ(PtInRegion(d, 5, 5) != FALSE, c.in5) << c.mode;
        EXPECT_EQ(PtInRegion(d, 15, 15) != FALSE, c.in15) << c.mode;
        EXPECT_EQ(PtInRegion(d, 25, 25) != FALSE, c.in25) << c.mode;
    }
    HRGN ellipse = CreateEllipticRgn(0, 0, 20, 20);
    EXPECT_TRUE(PtInRegion(ellipse, 10, 10));
    EXPECT_FALSE(PtInRegion(ellipse, 0, 0));
    EXPECT_FALSE(PtInRegion(ellipse, 19, 19));

    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(nullptr, 80, 40);
    HGDIOBJ old = SelectObject(dc, bm);
    HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue);
    // d still holds the last case's copy of a, so the XOR is computed anew before filling.
    CombineRgn(d, a, b, RGN_XOR);
    EXPECT_TRUE(FillRgn(dc, d, red));
    EXPECT_EQ(GetPixel(dc, 5, 5), kRed);
    EXPECT_EQ(GetPixel(dc, 15, 15), kBlack) << "XOR left the overlap out";
    HRGN frame = CreateRectRgn(40, 0, 60, 20);
    EXPECT_TRUE(FrameRgn(dc, frame, blue, 1, 1));
    EXPECT_EQ(GetPixel(dc, 40, 0), kBlue);
    EXPECT_EQ(GetPixel(dc, 59, 19), kBlue);
    EXPECT_EQ(GetPixel(dc, 50, 10), kBlack) << "only the frame";
    EXPECT_FALSE(FillRgn(dc, reinterpret_cast<HRGN>(red), red)) << "a brush is no region";
    // Takes the bitmap out of the DC first, since the loop below expects its deletion to succeed.
    SelectObject(dc, old);
    for (HGDIOBJ o : std::initializer_list<HGDIOBJ>{a, b, d, ellipse, frame, bm, red, blue})
        EXPECT_TRUE(DeleteObject(o));
    DeleteDC(dc);
}

// A popup of a class whose background is the button-face system colour (class GdiTestFace).
HWND FaceWindow(int cx, int cy) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    // The added one keeps colour index 0 apart from a null brush, which would mean no background.
    // DefWindowProcW erases with this brush, so the window needs no paint code.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = L"GdiTestFace";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, L"GdiTestFace", L"", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, nullptr, nullptr,
                           nullptr, nullptr);
}

TEST_F(GdiTest, ClassBackgroundsAndSystemColourBrushesErase) {
    HWND w = FaceWindow(30, 30);
    const Picture p = ComposeWindow(w);
    EXPECT_EQ(p.Color(15, 15), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200)) << "the fixed classic scheme";
    EXPECT_EQ(GetObjectType(GetSysColorBrush(COLOR_WINDOW)), OBJ_BRUSH);
    DestroyWindow(w);
    UnregisterClassW(L"GdiTestFace", nullptr);
}

// A window squeezed to no width or no height and grown again keeps drawing: its bitmap is empty in
// between and comes back the size of the window.
TEST_F(GdiTest, AWindowOfNoWidthOrHeightGrowsAgain) {
    HWND w = FaceWindow(0, 20);
    // Starts from no width and passes through no height and then neither, so growth is tested from
    // a one-sided and from a fully empty size.
    for (const auto& size : {std::array<int, 2>{30, 20}, {30, 0}, {0, 0}, {25, 15}}) {
        MoveWindow(w, 0, 0, size[0], size[1], TRUE);
        // An empty window has no pixels to compose; those steps only prepare the next growth.
        if (size[0] == 0 || size[1] == 0) continue;
        const Picture p = ComposeWindow(w);
        ASSERT_TRUE(p.Valid());
        EXPECT_EQ(p.w, size[0]);
        EXPECT_EQ(p.h, size[1]);
        // The last pixel shows that the background reaches the far corner of the new size.
        EXPECT_EQ(p.Color(size[0] - 1, size[1] - 1), GetSysColor(COLOR_BTNFACE));
    }
    DestroyWindow(w);
    UnregisterClassW(L"GdiTestFace", nullptr);
}

}  // namespace
