// Text: Chinese through the wide and the ANSI (GBK) forms, measurement, alignment and the font
// mapping of the private font set.
#include "DrawTestSupport.h"

#include "ZVWin32CodePage.h"

using namespace guitest;

namespace {

// Draws and measures Chinese text through GDI and checks the outcome as pixels or as metrics. Song
// makes the fonts, which its caller must delete, and DrawOnWhite runs a drawing callback on a
// temporary window and returns the composed picture. The first test compares two such pictures,
// one per text form; the second works on a memory DC and needs no window.
class TextTest : public GuiTest {};

HFONT Song(int height, int weight = FW_NORMAL) {
    return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
}

// Draws with `draw` on a white 200 x 60 window and returns what the compositor shows.
Picture DrawOnWhite(const std::function<void(HDC)>& draw, const char* png = nullptr) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 300, 300, 200, 60);
    HDC dc = GetDC(w);
    RECT all{0, 0, 200, 60};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    draw(dc);
    ReleaseDC(w, dc);
    // The picture and the optional PNG both need the live window, so they come before
    // DestroyWindow.
    Picture p = ComposeWindow(w);
    if (png) SaveWindowPng(w, OutputPng(png).c_str());
    DestroyWindow(w);
    return p;
}

TEST_F(TextTest, ChineseByWideAndGbkFormsDrawsTheSameInkCentredInTheBox) {
    // DrawTextA decodes its bytes through the ANSI code page; under another one the GBK bytes
    // would stand for different characters.
    if (GetACP() != CP_GBK) GTEST_SKIP() << "the ANSI code page is not GBK";
    const RECT box{20, 10, 180, 50};
    auto draw = [&](bool wide) {
        return DrawOnWhite(
            [&](HDC dc) {
                HFONT f = Song(-16);
                HGDIOBJ old = SelectObject(dc, f);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(0, 0, 0));
                // DrawText takes a writable rectangle, so it gets a copy and box stays intact for
                // the checks below.
                RECT rc = box;
                const UINT fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
                if (wide) {
                    EXPECT_GT(DrawTextW(dc, L"中文测试", -1, &rc, fmt), 0);
                } else {
                    EXPECT_GT(DrawTextA(dc, "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", -1, &rc, fmt), 0);
                }
                // A font must not be deleted while it is selected into a DC.
                SelectObject(dc, old);
                DeleteObject(f);
            },
            wide ? "text-wide.png" : "text-gbk.png");
    };
    const Picture wide = draw(true);
    const Picture gbk = draw(false);
    ASSERT_TRUE(wide.Valid() && gbk.Valid());
    EXPECT_EQ(wide.px, gbk.px) << "the same ink from both forms";
    const RECT ink = wide.Ink(kWhite);
    ASSERT_GT(ink.right, ink.left) << "text was drawn";
    EXPECT_GE(ink.left, box.left);
    EXPECT_LE(ink.right, box.right);
    EXPECT_GE(ink.top, box.top);
    EXPECT_LE(ink.bottom, box.bottom);
    // The box centre is (20 + 180) / 2 = 100 across and (10 + 50) / 2 = 30 down; the tolerance
    // allows for glyphs that don't fill their cells evenly.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, (box.left + box.right) / 2.0, 2.0) << "centred across";
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (box.top + box.bottom) / 2.0, 2.0) << "centred down";
}

TEST_F(TextTest, MeasurementsFollowTheFontHeight) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f12 = Song(-12);
    HGDIOBJ old = SelectObject(dc, f12);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, L"中文测试", 4, &size));
    // Each full-width character is about as wide as the em height: 4 x 12 = 48.
    EXPECT_NEAR(size.cx, 48, 2) << "four Chinese characters at height -12";
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(size.cy, tm.tmHeight);
    EXPECT_GE(tm.tmHeight, 12);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    SIZE narrow{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "\xD6\xD0", 2, &narrow));
    if (GetACP() == CP_GBK) {
        EXPECT_NEAR(narrow.cx, 12, 1) << "one character through the code page";
    }

    // A positive height is the cell height.
    HFONT cell = Song(20);
    SelectObject(dc, cell);
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_NEAR(tm.tmHeight, 20, 1);

    // DT_CALCRECT gives the text's box without drawing.
    SelectObject(dc, f12);
    // Starts empty at (5, 5); the calculation moves only the right and bottom edges, so right ends
    // near 5 + 48 = 53.
    RECT rc{5, 5, 5, 5};
    const int h = DrawTextW(dc, L"中文测试", -1, &rc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(rc.left, 5);
    EXPECT_NEAR(rc.right - rc.left, 48, 2);
    EXPECT_EQ(rc.bottom - rc.top, h);
    SelectObject(dc, old);
    DeleteObject(f12);
    DeleteObject(cell);
    DeleteDC(dc);
}

}  // namespace
