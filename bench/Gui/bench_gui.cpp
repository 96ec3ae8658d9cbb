// A 1920 x 1080 desktop as the live view shows it: a frame with 3 x 3 panes, each with a 704 x 576
// picture drawn by StretchDIBits, a translucent tool bar of four buttons and a per-pixel overlay.
// Composing it, and redrawing the nine pictures then composing, are measured beside the anchor:
// one cairo OVER paint of a 1920 x 1080 ARGB image. The counter "x_anchor" is each one's time in
// anchors (targets: compose <= 4, redraw and compose <= 8).
#include "ZVGdi.h"
#include "ZVGuiDriver.h"

#include <cairo.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;
// Larger than the 636 x 356 inside of a pane, so each picture is scaled down when drawn.
constexpr int kFrameW = 704, kFrameH = 576;

// Seconds per plain cairo OVER paint of a screen-sized opaque picture, measured once per run.
double AnchorSeconds() {
    // Measured on the first call and kept. Report makes that call after a benchmark's loop has
    // ended, so the measurement does not fall into anyone's timing.
    static const double seconds = [] {
        cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
        cairo_t* s = cairo_create(src);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, kW, kH);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.1, 0.3, 0.6);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.8, 0.5, 0.2);
        cairo_set_source(s, g);
        cairo_paint(s);
        cairo_pattern_destroy(g);
        cairo_destroy(s);
        cairo_t* cr = cairo_create(dst);
        auto once = [&] {
            cairo_set_source_surface(cr, src, 0, 0);
            cairo_paint(cr);
            cairo_surface_flush(dst);
        };
        // Unmeasured paints first, so that first-touch page faults and cold caches are not charged
        // to the anchor.
        for (int i = 0; i < 5; ++i) once();
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i) once();
            // Keeps the lowest mean of five rounds of 20 paints, since other load on the machine
            // can only make a round slower.
            best = std::min(
                best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(src);
        cairo_surface_destroy(dst);
        return best;
    }();
    return seconds;
}

// Has no painting of its own, so what the windows show comes from the explicit drawing calls in
// Desktop.
LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

// Builds the whole window tree once. The picture and its header must be filled in before the pane
// loop, because DrawPicture reads both.
struct Desktop {
    HWND frame = nullptr;
    std::vector<HWND> panes;
    std::vector<uint8_t> picture;
    BITMAPINFO bmi{};

    Desktop() {
        ZVGui_SetScreenSize(kW, kH);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Plain;
        wc.lpszClassName = L"BenchPlain";
        RegisterClassExW(&wc);
        frame = CreateWindowExW(0, L"BenchPlain", L"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr,
                                nullptr, nullptr);
        Fill(frame, RGB(10, 10, 10));
        // A row is 704 * 3 = 2112 bytes, already a multiple of 4 as DIB rows must be. A width
        // without that property would need padding here and in the index below.
        picture.resize(static_cast<size_t>(kFrameW) * kFrameH * 3);
        for (int y = 0; y < kFrameH; ++y)
            for (int x = 0; x < kFrameW; ++x) {
                uint8_t* p = &picture[(static_cast<size_t>(y) * kFrameW + x) * 3];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(x + y);
            }
        // The positive height means a bottom-up DIB: the first row in memory is the lowest one on
        // screen.
        bmi.bmiHeader =
            BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kFrameW, kFrameH, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        const int pw = kW / 3, ph = kH / 3;
        for (int i = 0; i < 9; ++i) {
            // Column is i % 3 and row is i / 3 in cells of 640 x 360. For i = 5 the cell starts at
            // (1280, 360), and the pane, inset by 2 on each side, at (1282, 362).
            const int x = (i % 3) * pw, y = (i / 3) * ph;
            HWND pane = CreateWindowExW(0, L"BenchPlain", L"", WS_CHILD | WS_VISIBLE, x + 2, y + 2, pw - 4,
                                        ph - 4, frame, nullptr, nullptr, nullptr);
            panes.push_back(pane);
            DrawPicture(pane);
            // A translucent tool bar of four buttons along the bottom.
            HWND bar =
                CreateWindowExW(WS_EX_LAYERED, L"BenchPlain", L"", WS_CHILD | WS_VISIBLE, (pw - 4 - 160) / 2,
                                ph - 4 - 40, 160, 34, pane, nullptr, nullptr, nullptr);
            Fill(bar, RGB(0, 0, 0));
            // A constant alpha of 140 out of 255 makes the bar about 55 percent opaque.
            SetLayeredWindowAttributes(bar, 0, 140, LWA_ALPHA);
            // Buttons start at x = 8, 46, 84 and 122. The last ends at 150, inside the bar's width
            // of 160.
            for (int b = 0; b < 4; ++b) {
                HWND button = CreateWindowExW(0, L"BenchPlain", L"", WS_CHILD | WS_VISIBLE, 8 + b * 38, 4, 28,
                                              26, bar, nullptr, nullptr, nullptr);
                Fill(button, RGB(60 + b * 40, 120, 200));
            }
            // A per-pixel overlay over the picture: transparent, with a label box and a mark.
            HWND overlay = CreateWindowExW(WS_EX_LAYERED, L"BenchPlain", L"", WS_CHILD | WS_VISIBLE, 0, 0,
                                           pw - 4, ph - 4 - 50, pane, nullptr, nullptr, nullptr);
            // The overlay is 306 high and the bar starts at 316, so the two translucent windows do
            // not overlap.
            Overlay(overlay, pw - 4, ph - 4 - 50);
        }
        // Handles messages left over from creating the windows before any benchmark starts its
        // clock.
        ZVGui_PumpMessages();
    }

    static void Fill(HWND w, COLORREF c) {
        HDC dc = GetDC(w);
        RECT rc{};
        GetClientRect(w, &rc);
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &rc, b);
        DeleteObject(b);
        ReleaseDC(w, dc);
    }

    static void Overlay(HWND w, int width, int height) {
        BITMAPINFO bi{};
        // The negative height makes the DIB top-down, so y * width + x below addresses row y from
        // the top.
        bi.bmiHeader =
            BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, dib);
        auto* px = static_cast<uint32_t*>(bits);
        // Colours are premultiplied, as AC_SRC_ALPHA requires: 0x20, 0x50 and 0x80 all stay below
        // the alpha of 0xB0. Pixels outside the two shapes are left as the section was created,
        // zero and thus fully transparent.
        for (int y = 40; y < 90; ++y)
            for (int x = 60; x < 240; ++x) px[y * width + x] = 0xB0205080u;  // a label box
        for (int y = 100; y < 110; ++y)
            for (int x = 100; x < 110; ++x) px[y * width + x] = 0xFFFFFF00u;
        POINT from{0, 0};
        SIZE size{width, height};
        // The constant alpha of 255 adds no fading, so only the alpha of each pixel counts.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        UpdateLayeredWindow(w, nullptr, nullptr, &size, mem, &from, 0, &blend, ULW_ALPHA);
        // A bitmap cannot be deleted while it is selected into a DC, so the old object goes back
        // first.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(dib);
    }

    void DrawPicture(HWND pane) const {
        HDC dc = GetDC(pane);
        RECT rc{};
        GetClientRect(pane, &rc);
        // COLORONCOLOR drops surplus rows and columns instead of averaging them, the cheap way to
        // shrink. It is set on every call because the DC is obtained anew each time.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, 0, 0, rc.right, rc.bottom, 0, 0, kFrameW, kFrameH, picture.data(), &bmi,
                      DIB_RGB_COLORS, SRCCOPY);
        ReleaseDC(pane, dc);
    }
};

Desktop& TheDesktop() {
    // Created on first use and deliberately not deleted, so the windows are shared by both compose
    // benchmarks and no destructor runs at exit.
    static Desktop* d = new Desktop;
    return *d;
}

// Time per iteration in anchors (a rate of anchor-seconds, inverted).
void Report(benchmark::State& state) {
    // The rate is anchor * iterations / elapsed, and inverting it gives the time per iteration in
    // anchors. With an anchor of 2 ms, 100 iterations in 0.6 s give 0.2 / 0.6, inverted to 3.
    state.counters["x_anchor"] =
        benchmark::Counter(AnchorSeconds() * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times the same kind of paint as AnchorSeconds, so its x_anchor should come out near 1. A value
// far from that means the machine was disturbed and the other ratios are doubtful too.
void BM_AnchorCairoOverPaint(benchmark::State& state) {
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* s = cairo_create(src);
    cairo_set_source_rgb(s, 0.2, 0.4, 0.6);
    cairo_paint(s);
    cairo_destroy(s);
    cairo_t* cr = cairo_create(dst);
    for (auto _ : state) {
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(dst);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(src);
    cairo_surface_destroy(dst);
    Report(state);
}
BENCHMARK(BM_AnchorCairoOverPaint)->Unit(benchmark::kMillisecond);

void BM_Compose(benchmark::State& state) {
    // Called for its effect alone: the windows must exist before the loop, or building them would
    // be timed. ZVGui_ComposeScreen takes no desktop argument.
    TheDesktop();
    std::vector<uint32_t> screen(static_cast<size_t>(kW) * kH);
    const RECT all{0, 0, kW, kH};
    for (auto _ : state) {
        // The last argument is the row pitch in bytes, 1920 * 4 = 7680, and must match the width
        // of the screen buffer.
        ZVGui_ComposeScreen(&all, screen.data(), kW * 4);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMillisecond);

void BM_RedrawPanesAndCompose(benchmark::State& state) {
    Desktop& d = TheDesktop();
    std::vector<uint32_t> screen(static_cast<size_t>(kW) * kH);
    const RECT all{0, 0, kW, kH};
    for (auto _ : state) {
        // Redraws just the nine pictures. Bars, buttons and overlays keep the content they were
        // given in the constructor, and the compose after it covers the full screen.
        for (HWND pane : d.panes) d.DrawPicture(pane);
        ZVGui_ComposeScreen(&all, screen.data(), kW * 4);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_RedrawPanesAndCompose)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
