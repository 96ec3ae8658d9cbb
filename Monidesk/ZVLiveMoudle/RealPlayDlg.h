#pragma once
// The dialog templates of the video windows, the empty panes of the playback window, and the
// live container.
#include "ZVAfx.h"
#include "common_ui/VideoPlayBaseDlg.h"
#include "common_ui/VideoPlaySubBaseDlg.h"

namespace ZV_Live_Moudle {

// Dialog templates of the two video windows and of their panes.
constexpr UINT IDD_RECORDPLAY = 180;
constexpr UINT IDD_EMPTY_PANE = 132;
void RegisterVideoWndTemplates();

// A pane without video: its surface is the framework's static control.
class CEmptyPaneDlg : public ZV_Common_Ui::CVideoPlaySubBaseDlg {
public:
    explicit CEmptyPaneDlg(bool replay) : CVideoPlaySubBaseDlg(IDD_EMPTY_PANE), m_bReplay(replay) {}
    void OnPaneHook() override {}
    void CreateVideoStatic() override;
    int IsReplaySubDlg() override { return m_bReplay ? 1 : 0; }

private:
    bool m_bReplay;
};

// Creates panes 1..count of the container and stores them under its pane lock.
void CreateEmptyPanes(ZV_Common_Ui::CVideoPlayBaseDlg* container, int count, bool replay);
bool EmptyPanesReady(ZV_Common_Ui::CVideoPlayBaseDlg* container, int count);

}  // namespace ZV_Live_Moudle

#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
