// Layered windows and alpha: premultiplied pictures and constant alpha blend with what lies below
// as source + destination x (255 - alpha) / 255; transparent pixels let the mouse through.
#include "DrawTestSupport.h"

using namespace guitest;

namespace {

class LayeredTest : public GuiTest {};

// ExpectBlend takes this colour as the destination, so a sampled window must lie over, or be drawn
// on, an area filled with it. The three channels differ, so a swapped channel would show.
constexpr COLORREF kBelow = RGB(40, 200, 90);

// Paints straight to the window's DC, not through WM_PAINT. A null part means the whole client
// area; otherwise part is in client coordinates, its right and bottom edges excluded.
void Fill(HWND w, COLORREF c, const RECT* part = nullptr) {
    HDC dc = GetDC(w);
    RECT rc{};
    GetClientRect(w, &rc);
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, part ? part : &rc, b);
    DeleteObject(b);
    ReleaseDC(w, dc);
}

// A 32-bit top-down DIB section in a memory DC; pixels are written premultiplied.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    // The bitmap the DC was created with. It has to go back into the DC before bm can be deleted.
    HGDIOBJ old = nullptr;
    // Points into memory that belongs to bm and is valid only as long as bm exists.
    uint32_t* bits = nullptr;
    int w, h;
    Dib(int width, int height) : w(width), h(height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height puts row 0 at the top. Rows of 32-bit pixels need no padding, so Set
        // can index with y * w + x.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bm);
    }
    ~Dib() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);
    }
    // Straight colour c at alpha a, stored premultiplied.
    void Set(int x, int y, COLORREF c, int a) {
        // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. Alpha
        // 0 gives 0 and alpha 255 leaves v as it is.
        auto pm = [a](int v) { return static_cast<uint32_t>((v * a + 127) / 255); };
        // The DIB keeps blue in the lowest byte while COLORREF keeps red there, so the channels
        // are placed one by one. Alpha is made unsigned first, because 255 << 24 does not fit an
        // int.
        bits[y * w + x] = (static_cast<uint32_t>(a) << 24) | (pm(GetRValue(c)) << 16) |
                          (pm(GetGValue(c)) << 8) | pm(GetBValue(c));
    }
    void FillAll(COLORREF c, int a) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, c, a);
    }
};

// One channel of the blend, with the division truncated: source 100 over 40 at alpha 128 is 100 +
// 5080 / 255 = 119.
int Expected(int srcPremultiplied, int dst, int alpha) {
    return srcPremultiplied + dst * (255 - alpha) / 255;
}

// Takes the straight colour and premultiplies it with the same rounding as Dib::Set. The tolerance
// of 1 allows for a blend that rounds where Expected truncates. RGB(200, 100, 20) at 128 over
// kBelow should come out near (119, 149, 54).
void ExpectBlend(const Picture& seen, int x, int y, COLORREF srcStraight, int alpha, const char* what) {
    const COLORREF got = seen.Color(x, y);
    auto pm = [alpha](int v) { return (v * alpha + 127) / 255; };
    EXPECT_NEAR(GetRValue(got), Expected(pm(GetRValue(srcStraight)), GetRValue(kBelow), alpha), 1) << what;
    EXPECT_NEAR(GetGValue(got), Expected(pm(GetGValue(srcStraight)), GetGValue(kBelow), alpha), 1) << what;
    EXPECT_NEAR(GetBValue(got), Expected(pm(GetBValue(srcStraight)), GetBValue(kBelow), alpha), 1) << what;
}

TEST_F(LayeredTest, PremultipliedPictureAtAlpha128BlendsOverTheWindowBelow) {
    HWND below = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 200, 100, 80);
    Fill(below, kBelow);
    HWND overlay = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 200, 100, 80, nullptr, 0, true, WS_EX_LAYERED);
    const COLORREF src = RGB(200, 100, 20);
    Dib pic(100, 80);
    pic.FillAll(src, 128);
    POINT at{200, 200}, from{0, 0};
    SIZE size{100, 80};
    // A constant alpha of 255 leaves the per-pixel alpha as the only one at work.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(overlay, nullptr, &at, &size, pic.dc, &from, 0, &blend, ULW_ALPHA));

    // The same arithmetic through AlphaBlend into a window.
    HWND target = MakeWindow(WS_POPUP | WS_VISIBLE, 400, 200, 50, 50);
    Fill(target, kBelow);
    HDC dc = GetDC(target);
    // Source and destination are both 20 by 20, so nothing is stretched and each pixel is a plain
    // blend.
    ASSERT_TRUE(AlphaBlend(dc, 0, 0, 20, 20, pic.dc, 0, 0, 20, 20, blend));
    ReleaseDC(target, dc);

    // The picture starts at the screen's origin, so the points below are screen coordinates too.
    const Picture seen = ComposeScreen(RECT{0, 0, 600, 400});
    ASSERT_TRUE(seen.Valid());
    ExpectBlend(seen, 250, 240, src, 128, "layered picture");
    ExpectBlend(seen, 410, 210, src, 128, "AlphaBlend");
    // This point is inside the 50 by 50 target but outside the 20 by 20 blend.
    EXPECT_EQ(seen.Color(430, 230), kBelow) << "AlphaBlend stays inside its rectangle";
    SaveScreenPng(nullptr, OutputPng("layered-alpha.png").c_str());
    DestroyWindow(target);
    DestroyWindow(overlay);
    DestroyWindow(below);
}

TEST_F(LayeredTest, ConstantAlpha140BlendsTheWindowWithItsChildren) {
    HWND below = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
    Fill(below, kBelow);
    HWND bar = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, 0, true, WS_EX_LAYERED);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 100, 20, 60, 40, bar, 7);
    const COLORREF barColor = RGB(0, 0, 0), childColor = RGB(250, 250, 250);
    // The parent goes first: it has no WS_CLIPCHILDREN, so filling it later would paint over the
    // child.
    Fill(bar, barColor);
    Fill(child, childColor);
    // The key 0 equals the bar's black, but it is ignored because LWA_COLORKEY is not set.
    ASSERT_TRUE(SetLayeredWindowAttributes(bar, 0, 140, LWA_ALPHA));
    const Picture seen = ComposeScreen(RECT{0, 0, 400, 300});
    ExpectBlend(seen, 110, 110, barColor, 140, "the bar");
    // The child covers screen x 200 to 260 and y 120 to 160. Its red is 137 + 40 * 115 / 255 =
    // 155.
    ExpectBlend(seen, 220, 130, childColor, 140, "its child");
    EXPECT_EQ(seen.Color(90, 90), GetSysColor(COLOR_BACKGROUND)) << "outside: the desktop";
    DestroyWindow(bar);
    DestroyWindow(below);
}

TEST_F(LayeredTest, TransparentPixelsLetTheMouseThrough) {
    struct Case {
        const char* what;
        std::function<void(HWND)> makeSeeThroughLeft;  // the left half becomes see-through
    };
    const Case cases[] = {
        {"per-pixel alpha 0",
         [](HWND w) {
             Dib pic(100, 60);
             // Columns 0 to 49 get alpha 0, which premultiplies the red to zero as well; columns
             // 50 to 99 are opaque red.
             for (int y = 0; y < 60; ++y)
                 for (int x = 0; x < 100; ++x) pic.Set(x, y, RGB(255, 0, 0), x < 50 ? 0 : 255);
             POINT from{0, 0};
             SIZE size{100, 60};
             BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
             // The null position leaves the window where MakeWindow put it, exactly over the one
             // below.
             EXPECT_TRUE(
                 UpdateLayeredWindow(w, nullptr, nullptr, &size, pic.dc, &from, 0, &blend, ULW_ALPHA));
         }},
        {"colour key",
         [](HWND w) {
             Fill(w, RGB(0, 0, 255));
             const RECT left{0, 0, 50, 60};
             Fill(w, RGB(255, 0, 255), &left);
             // The alpha argument 0 has no effect without LWA_ALPHA, so pixels that differ from
             // the key stay opaque.
             EXPECT_TRUE(SetLayeredWindowAttributes(w, RGB(255, 0, 255), 0, LWA_COLORKEY));
         }},
    };
    for (const Case& c : cases) {
        HWND below = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 300, 100, 60);
        Fill(below, kBelow);
        HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 300, 100, 60, nullptr, 0, true, WS_EX_LAYERED);
        c.makeSeeThroughLeft(top);
        // Messages left from creating the windows are drained before the journal is cleared, so
        // only the clicks are counted.
        ZVGui_PumpMessages();
        TheJournal().Clear();
        // The windows start at x 300, so the clicks land in columns 20 and 80, one in each half.
        ZVGui_InjectClick(320, 330);
        ZVGui_InjectClick(380, 330);
        ZVGui_PumpMessages();
        const auto downs = TheJournal().Only({WM_LBUTTONDOWN});
        // Stops here on a wrong count, since both entries are indexed next.
        ASSERT_EQ(downs.size(), 2u) << c.what;
        EXPECT_EQ(downs[0].hwnd, below)
            << c.what << ": a click on a see-through pixel reaches the window below";
        EXPECT_EQ(downs[1].hwnd, top) << c.what << ": an opaque pixel takes the click";
        // The picture starts at the windows' corner, so its point (10, 30) is screen (310, 330).
        const Picture seen = ComposeScreen(RECT{300, 300, 400, 360});
        EXPECT_EQ(seen.Color(10, 30), kBelow) << c.what << ": nothing shows on the left";
        EXPECT_NE(seen.Color(90, 30), kBelow) << c.what;
        DestroyWindow(top);
        DestroyWindow(below);
    }
}

}  // namespace
