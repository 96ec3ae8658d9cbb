// The live video surface draws its overlay into every rendered frame on the player's thread. This
// measures DrawOverlay on a 1920 x 1080 frame (a zoom selection with the record mark; the twenty
// points of a region label) beside the player's blit of the same frame alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatios.h"
#include "ZVAfx.h"
#include "ZVAfxGdi.h"
#include "ZVGuiDriver.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"

namespace {

// Times the overlay drawing of a live video surface against a plain blit of one frame to that
// surface. All three benchmarks share a single Frame, which holds the host window, the surface and
// the pixels. The two overlay runs therefore put the surface into the state they need before
// timing and undo it afterwards, so that nothing carries over into the next run.
constexpr int kW = 1920, kH = 1080;

struct Frame {
    Frame() {
        ZVGui_SetScreenSize(kW, kH);
        host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr, nullptr,
                               nullptr);
        hostWnd.Attach(host);
        surface.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, kW, kH), &hostWnd, 80004);
        surface.SetState(ZV_Common_Ui::SURFACE_PLAYING);
        pixels.assign(static_cast<size_t>(kW) * kH, 0xFF204060u);
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = kW;
        // A negative height makes the bitmap top-down, so the first row in pixels is the top row
        // of the picture.
        bmi.bmiHeader.biHeight = -kH;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
    }
    ~Frame() {
        surface.DestroyWindow();
        hostWnd.Detach();
        DestroyWindow(host);
    }
    void Blit(HDC dc) {
        StretchDIBits(dc, 0, 0, kW, kH, 0, 0, kW, kH, pixels.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
    }
    HWND host = nullptr;
    CWnd hostWnd;
    ZV_Live_Moudle::CRealPlayStatic surface;
    std::vector<uint32_t> pixels;
    BITMAPINFO bmi{};
};

Frame& TheFrame() {
    static Frame* frame = new Frame;
    return *frame;
}

void BM_AnchorPlayerBlit(benchmark::State& state) {
    Frame& f = TheFrame();
    // The DC is fetched once outside the loop, so only the blit itself is timed.
    HDC dc = GetDC(f.surface.m_hWnd);
    for (auto _ : state) f.Blit(dc);
    ReleaseDC(f.surface.m_hWnd, dc);
}
BENCHMARK(BM_AnchorPlayerBlit)->Unit(benchmark::kMicrosecond);

void BM_DrawOverlaySelectionAndMark(benchmark::State& state) {
    Frame& f = TheFrame();
    f.surface.ToggleZoom();
    f.surface.Zoom().Press(CPoint(400, 300), true);
    // The drag is left without a release, so the selection from 400, 300 to 1400, 800 is still
    // open while the overlay is drawn.
    f.surface.Zoom().Move(CPoint(1400, 800), true);
    f.surface.m_bLocalRecordMark = true;
    HDC dc = GetDC(f.surface.m_hWnd);
    // The frame is not blitted again between passes, so the time is that of the overlay alone.
    for (auto _ : state) f.surface.DrawOverlay(dc);
    ReleaseDC(f.surface.m_hWnd, dc);
    f.surface.m_bLocalRecordMark = false;
    f.surface.EndZoom();
}
BENCHMARK(BM_DrawOverlaySelectionAndMark)->Unit(benchmark::kMicrosecond);

void BM_DrawOverlayRegionLabel(benchmark::State& state) {
    Frame& f = TheFrame();
    f.surface.m_bModeFlag = true;
    f.surface.RunCommand(ZV_Live_Moudle::ID_ADD_REGION_LABEL);
    for (int i = 0; i < ZV_Live_Moudle::kMaxRegionPoints; ++i) {
        // The points step right by 70 and cycle through five heights, which gives a zigzag: point
        // 7 lies at x = 690, y = 440.
        const int x = 200 + i * 70, y = 200 + (i % 5) * 120;
        // SendMessage returns only after the surface has handled the click, so all the points are
        // in place before timing starts.
        f.surface.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        f.surface.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    HDC dc = GetDC(f.surface.m_hWnd);
    for (auto _ : state) f.surface.DrawOverlay(dc);
    ReleaseDC(f.surface.m_hWnd, dc);
    f.surface.RunCommand(ZV_Live_Moudle::ID_CANCEL_LABEL);
    f.surface.m_bModeFlag = false;
}
BENCHMARK(BM_DrawOverlayRegionLabel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Both overlay cases are set against the same blit, so each ratio reads as a share of one
    // frame's blit.
    return benchratio::Main(argc, argv,
                           {{"BM_DrawOverlaySelectionAndMark", "BM_AnchorPlayerBlit"},
                            {"BM_DrawOverlayRegionLabel", "BM_AnchorPlayerBlit"}});
}
