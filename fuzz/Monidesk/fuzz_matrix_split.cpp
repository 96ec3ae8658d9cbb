// Feeds arbitrary texts to the wall dialog's split-configuration parser (the platform's
// SplitScreen XML), which builds screens and windows in a dialog on the headless window system.
// Whatever the text, a parse builds screens only when it reports success, one per layout record,
// each inside the dialog's client area, and a window never gets a negative size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZVAfx.h"
#include "ZVGuiDriver.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSlaveDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "fuzz_quiet_log.h"

namespace {

HWND g_host = nullptr;

// The windows of the last input go when the thread ends, before the window system's own thread
// state (made earlier, so it goes later), which frees the windows still there without a message:
// their controls' state, freed at WM_NCDESTROY, would then be left to the leak checker.
struct Teardown {
    ZV_Matrix_Moudle::CMatrixSlaveDlg* wall = nullptr;
    ~Teardown() {
        wall->DestroyScreens();
        DestroyWindow(g_host);
    }
};

ZV_Matrix_Moudle::CMatrixSlaveDlg* Wall() {
    static ZV_Matrix_Moudle::CMatrixSlaveDlg* wall = [] {
        g_host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr, nullptr,
                                 nullptr, nullptr);
        auto* w = new ZV_Matrix_Moudle::CMatrixSlaveDlg;
        if (w->InitMainWnd(g_host, 1) != 0) abort();
        static thread_local Teardown teardown;
        teardown.wall = w;
        return w;
    }();
    return wall;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    ZV_Matrix_Moudle::CMatrixSlaveDlg* wall = Wall();
    wall->DestroyScreens();
    wall->m_layout.clear();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool parsed = wall->ParseSplitScreenCfg(text, true);
    const int screens = wall->GetScreenCount();
    if (!parsed && screens != 0) abort();
    if (parsed && screens != static_cast<int>(wall->m_layout.size())) abort();
    for (CMatrixScreen* screen : wall->m_screens) {
        const RECT r = screen->GetRect();
        if (r.left < 0 || r.top < 0 || r.left > 640 || r.top > 360 || r.right > 640 || r.bottom > 360)
            abort();
        for (int k = 1; k <= screen->GetCreatedCount(); ++k) {
            RECT w{};
            GetWindowRect(screen->Wnd(k)->m_hWnd, &w);
            if (w.right < w.left || w.bottom < w.top) abort();
        }
    }
    ZVGui_PumpMessages();
    return 0;
}
