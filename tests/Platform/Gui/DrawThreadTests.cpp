// A player thread draws frames through GetDC / StretchDIBits while the GUI thread resizes,
// composes and destroys the window: nothing breaks, and a dead window gives no DC.
#include "DrawTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace guitest;

namespace {

class DrawThreadTest : public GuiTest {};

// Waits (bounded) until pred holds.
template <typename P>
bool WaitFor(P pred) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(DrawThreadTest, PlayerThreadDrawsWhileTheWindowIsResizedAndDestroyed) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 600);
    HWND pane = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 352, 288, parent, 5);
    ASSERT_TRUE(pane);

    // A 704 x 576 frame, 24-bit bottom-up, as a decoder hands it over.
    const int fw = 704, fh = 576;
    std::vector<uint8_t> frame(static_cast<size_t>(fw) * fh * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = fw;
    bmi.bmiHeader.biHeight = fh;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;

    std::atomic<int> frames{0};
    std::atomic<bool> sawNull{false};
    std::atomic<bool> stop{false};
    HDC held = GetDC(pane);  // a DC kept across the window's end
    std::thread player([&] {
        while (!stop.load()) {
            HDC dc = GetDC(pane);
            if (!dc) {
                sawNull = true;
                break;
            }
            RECT rc{};
            GetClientRect(pane, &rc);
            SetStretchBltMode(dc, frames.load() % 2 ? HALFTONE : COLORONCOLOR);
            StretchDIBits(dc, 0, 0, rc.right, rc.bottom, 0, 0, fw, fh, frame.data(), &bmi, DIB_RGB_COLORS,
                          SRCCOPY);
            HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
            HGDIOBJ old = SelectObject(dc, red);
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, 5, 5, 60, 40);
            SelectObject(dc, old);
            DeleteObject(red);
            ReleaseDC(pane, dc);
            ++frames;
        }
    });
    ASSERT_TRUE(WaitFor([&] { return frames.load() >= 3; }));
    std::vector<uint32_t> screen(static_cast<size_t>(400) * 300);
    for (int i = 0; i < 40; ++i) {
        MoveWindow(pane, 10 + i, 10, 200 + (i * 37) % 300, 150 + (i * 23) % 200, TRUE);
        ZVGui_PumpMessages();
        const RECT area{0, 0, 400, 300};
        ZVGui_ComposeScreen(&area, screen.data(), 400 * 4);
    }
    const int before = frames.load();
    ASSERT_TRUE(WaitFor([&] { return frames.load() >= before + 2; })) << "the player keeps drawing";
    DestroyWindow(pane);
    ASSERT_TRUE(WaitFor([&] { return sawNull.load(); })) << "GetDC of the destroyed window gives NULL";
    player.join();
    EXPECT_EQ(GetDC(pane), nullptr);
    // The DC taken before still works on nothing.
    RECT r{0, 0, 10, 10};
    EXPECT_TRUE(FillRect(held, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_EQ(ReleaseDC(pane, held), 1);
    DestroyWindow(parent);
}

TEST_F(DrawThreadTest, StaleAndWrongKindHandlesFail) {
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HBRUSH brush = CreateSolidBrush(0);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    ASSERT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen)) << "deleted twice";
    EXPECT_EQ(SelectObject(dc, pen), nullptr) << "a stale pen";
    EXPECT_EQ(GetObjectType(pen), 0u);
    RECT r{0, 0, 1, 1};
    EXPECT_FALSE(FillRect(dc, &r, reinterpret_cast<HBRUSH>(pen))) << "a pen is no brush";
    EXPECT_FALSE(FillRect(reinterpret_cast<HDC>(brush), &r, brush)) << "a brush is no DC";
    EXPECT_FALSE(DeleteObject(dc)) << "DCs go with DeleteDC";
    // Stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(NULL_BRUSH)), OBJ_BRUSH);
    EXPECT_EQ(GetStockObject(HOLLOW_BRUSH), GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    DeleteObject(brush);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00010123))), nullptr) << "no such window";
}

// A thread that ends with its windows still up takes them with it, drawing layers and regions
// included; a fresh thread is needed so that the window system's per-thread state is made in
// the order a plain worker makes it.
TEST_F(DrawThreadTest, AThreadEndingWithDrawnWindowsFreesThem) {
    HWND left = nullptr;
    std::thread worker([&left] {
        HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 64, 48);
        HDC dc = GetDC(w);
        RECT r{0, 0, 64, 48};
        HBRUSH brush = CreateSolidBrush(RGB(200, 10, 10));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        ReleaseDC(w, dc);
        SetWindowRgn(w, CreateRectRgn(0, 0, 32, 24), FALSE);
        left = w;
    });
    worker.join();
    ASSERT_TRUE(left);
    EXPECT_FALSE(IsWindow(left));
}

}  // namespace
