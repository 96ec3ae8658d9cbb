#pragma once
// CARBaseViewDlg: the transparent AR overlay that live and playback panes lay over their video:
// a layered dialog whose whole picture is pushed with per-pixel alpha, so that fully transparent
// pixels let the mouse through to the video below. Holds the shared label image set while it
// lives, and draws a list of items (fixed items and labels) for both overlays.
#include <atomic>
#include <vector>

#include "ZVAfx.h"
#include "ZVLiveMoudle/ARLabel/ARLabelModel.h"

namespace ZV_Common_Ui {

enum ARDialogId : UINT {
    IDD_AR_BASE_VIEW = 1075,
    IDD_AR_LIVE_VIEW = 1076,
    IDD_AR_LABEL_CONFIG = 1104,
    IDD_AR_LABEL_QUERY = 1111,
    IDD_AR_RECORD_VIEW = 1112,
};
// Registers the AR dialogs' templates (once).
void RegisterARTemplates();

// How one overlay draws its items.
struct ARDrawStyle {
    bool live = true;          // live: box before leader and marker; playback: leader and marker first
    bool hide = false;         // skip what lies in the linked-video area
    RECT area{0, 0, 0, 0};     // that area, client pixels
    POINT headingCentre{0, 0};  // the needle turns about it
};

class CARBaseViewDlg : public CDialog {
    DECLARE_DYNAMIC(CARBaseViewDlg)
public:
    CARBaseViewDlg(UINT nIDTemplate, CWnd* pParent);
    ~CARBaseViewDlg() override;
    BOOL OnInitDialog() override;

    virtual void CalcLabelPos(ZV_Live_Moudle::LabelPointF points[3], int x, int y);
    virtual void LoadLabelImage();

    // Draws the items into a w x h picture and makes it the window's (UI thread). Stores the
    // label boxes' hit rectangles in the items.
    void DrawLabelItems(std::vector<ZV_Live_Moudle::SARLabelItem>& items, int w, int h, const ARDrawStyle& style);
    // Any thread: asks the GUI thread for WM_ZV_AR_REDRAW. Requests made while one is pending are
    // one redraw, so callbacks faster than the drawing cannot flood the queue.
    void PostRedraw();
    // GUI thread, on WM_ZV_AR_REDRAW: the next request posts again.
    void RedrawTaken() { m_redrawPending = false; }

protected:
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

    BLENDFUNCTION m_blend{};
    bool m_bImageRef = false;
    bool m_bPushing = false;  // a layered update moves the window: no redraw from inside it
    std::atomic<bool> m_redrawPending{false};
};

}  // namespace ZV_Common_Ui
