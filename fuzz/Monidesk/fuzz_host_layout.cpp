// Feeds arbitrary texts to the split-screen container's host requests: the layout request of
// ZV_Live_DispWndByLayer and the channel and AR ability texts of a pane. Whatever the text, the
// container stays in the host, its screen report is JSON of one of the three layout kinds, and no
// pane shown is given a negative size.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZVAfx.h"
#include "ZVGuiDialog.h"
#include "ZVGuiDriver.h"
#include "ZVJson.h"
#include "ZVWin32Base.h"
#include "common_ui/UiResource.h"
#include "common_ui/VideoPlayBaseDlg.h"
#include "common_ui/VideoPlayStatic.h"
#include "common_ui/VideoPlaySubBaseDlg.h"
#include "fuzz_quiet_log.h"

namespace {

using ZV_Common_Ui::CVideoPlayBaseDlg;
using ZV_Common_Ui::CVideoPlayStatic;
using ZV_Common_Ui::CVideoPlaySubBaseDlg;

constexpr UINT kPaneTemplate = 9101;
constexpr int kPanes = 16;

class Surface : public CVideoPlayStatic {
public:
    void DrawOverlay(HDC) override {}
};

class Pane : public CVideoPlaySubBaseDlg {
public:
    Pane() : CVideoPlaySubBaseDlg(kPaneTemplate) {}
    void OnPaneHook() override {}
    void CreateVideoStatic() override {
        auto* surface = new Surface;
        surface->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this,
                        static_cast<UINT>(m_nPaneIndex * 4 + 80000));
        m_pSurface = surface;
    }
    int IsReplaySubDlg() override { return 0; }
};

// Every pane exists from the start, so every count up to kPanes is ready.
class Container : public CVideoPlayBaseDlg {
public:
    void CreateSubDlg(int count) override {
        std::vector<CVideoPlaySubBaseDlg*> panes(static_cast<size_t>(count) + 1, nullptr);
        for (int i = 1; i <= count; ++i) {
            panes[static_cast<size_t>(i)] = new Pane;
            panes[static_cast<size_t>(i)]->m_nPaneIndex = i;
            panes[static_cast<size_t>(i)]->Create(kPaneTemplate, this);
        }
        CAutoRWMutex guard(&m_paneLock, 1);
        m_vecPanes.swap(panes);
    }
    bool IsSubDlgReady(int count) override { return count <= m_nMaxPanes; }
    BOOL OnInitDialog() override {
        CVideoPlayBaseDlg::OnInitDialog();
        CreateSubDlg(m_nMaxPanes);
        return TRUE;
    }
};

Container* TheContainer() {
    static Container* const container = [] {
        QuietTraces();
        ZVWin32_SetManualClock(TRUE, 1000000, nullptr);
        ZVGui_SetScreenSize(1920, 1080);
        static const ZVDLGTEMPLATE pane{DS_SETFONT | WS_CHILD, 0, 0,       0, 100, 60, L"",
                                        L"MS Shell Dlg",       8, nullptr, 0};
        AfxRegisterDialogTemplate(kPaneTemplate, pane);
        static CWnd host;
        host.Attach(CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 50, 1000, 600, nullptr,
                                    nullptr, nullptr, nullptr));
        auto* c = new Container;
        c->m_nMaxPanes = kPanes;
        c->m_nSplitCount = 9;
        if (!c->Create(ZV_Common_Ui::IDD_VIDEOPLAY_BASE, &host)) abort();
        c->m_pHostWnd = &host;
        host.GetClientRect(&c->m_rcRestore);
        c->MoveWindow(&c->m_rcRestore);
        c->ShowWindow(SW_SHOW);
        ZVGui_PumpMessages();
        return c;
    }();
    return container;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Container* c = TheContainer();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int result = c->DispWndByLayer(text.c_str());
    if (result != 0 && result != 1) abort();
    c->SetPaneChannelAbility(text.c_str(), 1);
    c->SetPaneARAbility(text.c_str(), 2);
    ZVGui_PumpMessages();

    for (int i = 1; i <= kPanes; ++i) {
        CVideoPlaySubBaseDlg* pane = c->GetSubDlg(i);
        if (!pane || !pane->IsWindowVisible()) continue;
        CRect r;
        pane->GetWindowRect(&r);
        if (r.Width() < 0 || r.Height() < 0) abort();
    }
    static std::vector<char> buf(1 << 20);
    if (c->GetVideoScreenInfo(buf.data(), static_cast<unsigned>(buf.size())) != 0) abort();
    Json::Value reply;
    if (!ReadJsonText(buf.data(), reply)) abort();
    const int mode = reply["data"]["dispMode"].asInt();
    if (mode < 0 || mode > 2) abort();

    // A request for full screen (count 0) leaves it for the next text.
    c->ExitFullScreen();
    ZVGui_PumpMessages();
    if (::GetParent(c->m_hWnd) != c->m_pHostWnd->m_hWnd) abort();
    return 0;
}
