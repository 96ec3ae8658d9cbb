// An AR overlay redraw: 32 labels (boxes, leaders, markers, arrows and polygons) with the fixed
// items drawn into a 1920 x 1080 premultiplied bitmap and pushed to the layered window, beside a
// plain fill of the same bitmap pushed the same way.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchRatios.h"
#include "ZVAfx.h"
#include "ZVGuiDriver.h"
#include "ZVLiveMoudle/ARLabel/ARBaseViewDlg.h"

namespace {

using namespace ZV_Live_Moudle;
// Compares two ways of filling the same layered window with a full-screen bitmap. One Overlay
// object, built on first use, owns the host window, the view and a finished list of label items.
// The anchor benchmark fills a bitmap with one colour and hands it to UpdateLayeredWindow, while
// the other asks the view to draw the prepared items. The main function pairs the two by name for
// the ratio.
constexpr int kW = 1920, kH = 1080;

struct Overlay {
    Overlay() {
        ZVGui_SetScreenSize(kW, kH);
        host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr, nullptr,
                               nullptr);
        // The view takes hostWnd as its parent, so the handle has to be attached before the view
        // is constructed and created.
        hostWnd.Attach(host);
        view = new ZV_Common_Ui::CARBaseViewDlg(ZV_Common_Ui::IDD_AR_BASE_VIEW, &hostWnd);
        view->Create(ZV_Common_Ui::IDD_AR_BASE_VIEW, &hostWnd);
        view->SetWindowPos(nullptr, 0, 0, kW, kH, SWP_NOZORDER | SWP_SHOWWINDOW);
        // The fixed items go in first, the 32 labels are appended, and the whole list is arranged
        // once, so arranging stays outside the timed loops.
        items = FixedLabelItems(AR_ITEM_PTZ_DISC);
        std::vector<SARLabelInfo> labels(32);
        for (int i = 0; i < 32; ++i) {
            SARLabelInfo& l = labels[static_cast<size_t>(i)];
            std::memset(&l, 0, sizeof l);
            l.enType = i % 3;
            l.iLableID = i;
            // Eight columns by four rows: label 31 starts at x = 1660, y = 810, and its far corner
            // at 1810, 960 is still inside the screen.
            const int x = 120 + (i % 8) * 220, y = 120 + (i / 8) * 230;
            // Type 2 uses all four points, type 1 two and type 0 one; the points beyond iPosNum
            // are filled in anyway.
            l.iPosNum = l.enType == 2 ? 4 : (l.enType == 1 ? 2 : 1);
            l.points[0] = ARLabelPoint{x, y};
            l.points[1] = ARLabelPoint{x + 150, y + 60};
            l.points[2] = ARLabelPoint{x + 150, y + 150};
            l.points[3] = ARLabelPoint{x, y + 150};
            std::snprintf(l.szContent, sizeof l.szContent, "Label %d", i);
        }
        AppendLabelItems(items, labels.data(), 32, LabelImage(IDB_AR_MARKER));
        ArrangeLabelItems(items, kW, kH);
        style.headingCentre = POINT{65, kH - 65};
    }
    HWND host = nullptr;
    CWnd hostWnd;
    ZV_Common_Ui::CARBaseViewDlg* view = nullptr;
    std::vector<SARLabelItem> items;
    ZV_Common_Ui::ARDrawStyle style;
};

Overlay& TheOverlay() {
    static Overlay* overlay = new Overlay;
    return *overlay;
}

void BM_AnchorFillAndLayeredUpdate(benchmark::State& state) {
    Overlay& o = TheOverlay();
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kW, kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The DC, bitmap and brush are made anew in each pass, so their creation and release count
    // towards the anchor's time.
    for (auto _ : state) {
        void* bits = nullptr;
        HDC mem = CreateCompatibleDC(nullptr);
        HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mem, dib);
        RECT rc{0, 0, kW, kH};
        HBRUSH brush = CreateSolidBrush(RGB(20, 40, 80));
        FillRect(mem, &rc, brush);
        DeleteObject(brush);
        POINT dst{0, 0}, src{0, 0};
        SIZE size{kW, kH};
        UpdateLayeredWindow(o.view->GetSafeHwnd(), nullptr, &dst, &size, mem, &src, 0, &blend, ULW_ALPHA);
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(mem, old);
        DeleteObject(dib);
        DeleteDC(mem);
    }
}
BENCHMARK(BM_AnchorFillAndLayeredUpdate)->Unit(benchmark::kMillisecond);

void BM_DrawThirtyTwoLabels(benchmark::State& state) {
    Overlay& o = TheOverlay();
    for (auto _ : state) o.view->DrawLabelItems(o.items, kW, kH, o.style);
}
BENCHMARK(BM_DrawThirtyTwoLabels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, {{"BM_DrawThirtyTwoLabels", "BM_AnchorFillAndLayeredUpdate"}});
}
