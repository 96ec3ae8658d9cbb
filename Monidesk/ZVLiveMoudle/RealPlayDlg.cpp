/*
 * Registers the dialog templates that the video windows and panes are created from, and fills a
 * container with panes that show no video. The templates must be registered before
 * CreateEmptyPanes, which creates each pane from one of them.
 */
#include "ZVLiveMoudle/RealPlayDlg.h"

#include <mutex>

#include "common_ui/VideoPlayStatic.h"

namespace ZV_Live_Moudle {

void RegisterVideoWndTemplates() {
    static std::once_flag once;
    // Repeated or concurrent calls register once. The templates are static because their addresses
    // are handed over.
    std::call_once(once, [] {
        const HINSTANCE module = ZVGuiThisModule();
        static const ZVDLGTEMPLATE container{DS_SETFONT | WS_CHILD, 0, 0,       0, 320, 200, L"",
                                             L"MS Shell Dlg",       9, nullptr, 0};
        static const ZVDLGTEMPLATE pane{DS_SETFONT | WS_CHILD, 0, 0,       0, 100, 60, L"",
                                        L"MS Shell Dlg",       8, nullptr, 0};
        ZVGui_RegisterDialogTemplate(module, IDD_REALPLAY, &container);
        ZVGui_RegisterDialogTemplate(module, IDD_RECORDPLAY, &container);
        ZVGui_RegisterDialogTemplate(module, IDD_EMPTY_PANE, &pane);
    });
}

namespace {

// A surface with nothing drawn over the video.
class CEmptySurface : public ZV_Common_Ui::CVideoPlayStatic {
public:
    void DrawOverlay(HDC) override {}
};

}  // namespace

void CEmptyPaneDlg::CreateVideoStatic() {
    auto* surface = new CEmptySurface;
    surface->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this,
                    static_cast<UINT>(m_nPaneIndex * 4 + 80000));
    m_pSurface = surface;
}

void CreateEmptyPanes(ZV_Common_Ui::CVideoPlayBaseDlg* container, int count, bool replay) {
    // Panes count from 1, so slot 0 stays null and four panes need five slots.
    std::vector<ZV_Common_Ui::CVideoPlaySubBaseDlg*> panes(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 1; i <= count; ++i) {
        auto* pane = new CEmptyPaneDlg(replay);
        pane->m_nPaneIndex = i;
        pane->Create(IDD_EMPTY_PANE, container);
        panes[static_cast<size_t>(i)] = pane;
    }
    // Windows are created before the lock is taken; the swap then publishes the finished list in
    // one step.
    CAutoRWMutex guard(&container->m_paneLock, 1);
    container->m_vecPanes.swap(panes);
}

bool EmptyPanesReady(ZV_Common_Ui::CVideoPlayBaseDlg* container, int count) {
    // More panes than the container allows are never ready.
    if (count > container->m_nMaxPanes) return false;
    CAutoRWMutex guard(&container->m_paneLock, 0);
    for (int i = 1; i <= count; ++i) {
        if (static_cast<size_t>(i) >= container->m_vecPanes.size() ||
            !container->m_vecPanes[static_cast<size_t>(i)])
            return false;
    }
    return true;
}

}  // namespace ZV_Live_Moudle
