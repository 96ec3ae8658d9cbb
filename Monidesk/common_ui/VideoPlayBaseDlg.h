#pragma once
// CVideoPlayBaseDlg: the base of every split-screen video window (the live window and the
// playback window). It owns panes 1..maxPanes, lays them out in a fixed split, a custom grid or the
// host's rectangles, tracks the focused pane, switches between the split view, one enlarged pane
// and full screen over the desktop, answers the host's layout queries as JSON and relays keys from
// the host's pump to the focused pane. Everything runs on the GUI thread; only the pane vector is
// read from other threads, under m_paneLock.
#include <set>
#include <string>
#include <vector>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "MonideskBase/RWLockObject.h"
#include "common_ui/SplitLayout.h"
#include "common_ui/WndEvent.h"

namespace ZV_Common_Ui {

class CVideoPlaySubBaseDlg;

// Display modes.
enum DispMode {
    DISP_SPLIT = 0,         // the split view
    DISP_ENLARGED = 1,      // one pane enlarged inside the container
    DISP_FULL_SPLIT = 2,    // full screen entered from the split view
    DISP_FULL_ENLARGED = 3  // full screen entered from mode 1, or a pane enlarged inside full screen
};

constexpr int kCustomSplit = 1000;  // splitCount while a custom grid is shown

class CVideoPlayBaseDlg : public CDialog {
    DECLARE_DYNAMIC(CVideoPlayBaseDlg)
public:
    CVideoPlayBaseDlg();
    ~CVideoPlayBaseDlg() override;

    // ---- the derived window's part ----
    // Creates panes 1..count as child windows, sets each pane's index and stores them in
    // m_vecPanes under the write lock.
    virtual void CreateSubDlg(int count) = 0;
    // May count panes be shown now.
    virtual bool IsSubDlgReady(int count) = 0;
    // 1..maxPanes only: moves the focus frame to the pane. The base ignores notify.
    virtual void SetFocusIndex(int index, int notify);

    // ---- layout and display mode (0 unless said otherwise) ----
    // 1, 4, 6, 8, 9, 13, 16; 0 full screen; -1 leaves full screen. Other counts change nothing.
    int ChangeDispSplit(int count);
    // rows and cols 1..9 with rows x cols panes ready.
    int CustomDispSplit(int rows, int cols);
    // The host's layout request (ZV_Live_DispWndByLayer); 1 for a text that is not an object with
    // "arguments"."dispMode", a mode-1 request without "column" and "row", or host rectangles
    // that are refused (the layout shown stays).
    int DispWndByLayer(const char* json);
    // Lays the panes out from m_layerLayout; 1 when the rectangles do not fit or the reference
    // rectangle has no width or height (nothing changes then).
    int ApplyLayerLayout();
    // A double click on pane index: split -> enlarged -> full screen -> back.
    void OnPaneDblClick(int index);
    void ExitFullScreen();
    // Exchanges pane index with the focused pane when both are visible; the focus follows.
    void SwapPane(int index);
    // While a pane's video is dragged: the focus follows the pane under the screen point.
    void TrackDragOverPane(int sourceIndex, POINT screenPoint);
    // Every pane's SetToolBarEnable(style).
    int SetWindowStyle(int style);
    // A system lock was set: hover controls and AR overlays of the panes go.
    void OnSysLock();
    // Invalidates (without erasing) the four bands of width w around pane index.
    void DrawFocusFrame(int index, int w);

    // ---- queries ----
    // The pane whose video surface window is handle (the client SDK's play handle); 0 for none.
    int FindPaneByPlayHandle(HWND handle);
    void GetPlayingPanes(std::set<int>& out);
    // index < 1: the focused pane; above maxPanes: 20006. *out gets a malloc'd text.
    int GetDispWndInfo(int index, char** out);
    // 0 when the text fits buf with its terminator, else 1 and nothing copied.
    int GetVideoScreenInfo(char* buf, unsigned int len);
    // "DBClickCurWndDisp" to the host in modes 0 and 1.
    void NotifyDblClickDisp(std::string ocxId);
    // The node id shown in pane index, read under the pane vector's read lock; empty for none.
    std::string& GetNodeIDByIndex(unsigned int index, std::string& out);
    // The pane object (not owned by the caller), or null.
    CVideoPlaySubBaseDlg* GetSubDlg(int index);

    // ---- pane data set by the live window ----
    void SetPaneChannelAbility(const char* json, int index);
    void SetPaneARAbility(const char* json, int index);

    // ---- keys from the host's pump (registry); always 0 ----
    int OnKeyMessage(int key, int message);

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;

    bool IsFullScreen() const { return m_nDispMode == DISP_FULL_SPLIT || m_nDispMode == DISP_FULL_ENLARGED; }

    // ---- state (names as the derived windows use them) ----
    int m_nLastSplit = 4;   // not read by the base
    int m_nSplitCount = 4;  // 1, 4, 6, 8, 9, 13, 16 or kCustomSplit
    int m_nPrevDispMode = DISP_SPLIT;
    int m_nDispMode = DISP_SPLIT;
    int m_nMaxPanes = 32;
    int m_nCustomRows = 0;
    int m_nCustomCols = 0;
    int m_nFocusIndex = 1;
    CRect m_rcClient;   // client rectangle at the last relayout
    CRect m_rcRestore;  // host client rectangle, where the container lives outside full screen
    int m_nFullScreenX = 0;
    int m_nFullScreenY = 0;
    int m_nFullScreenCx = 0;
    int m_nFullScreenCy = 0;
    std::string m_strDragNodeId;  // a node dropped from the host's tree (live window)
    bool m_bDragPending = false;
    int m_nDragParam = 1;
    int m_nReserved = 0;
    bool m_bCustomSelecting = false;  // a custom-split selection runs: split requests are ignored
    LayerLayout m_layerLayout;
    bool m_bLayerActive = false;
    bool m_bModeLeft = false;  // the host's tab is left (ZV_ModeState 0): no replay window is shown
    std::set<int> m_spareSet;
    int m_nSysLock = 0;          // ZV_SysISLock: surfaces ignore the mouse, Shift is not relayed
    int m_nPscpEnableMenu = 0;   // ZV_Record_SetPscpEnableMenu
    int m_nPscpFlag = 0;         // ZV_Live_SetPscpFlag: pane tool bars 160 px wide
    int m_nITSAlarmPushBtn = 0;  // ZV_Live_EnableITSAlarmPushBtn
    std::vector<CVideoPlaySubBaseDlg*> m_vecPanes;  // slot 0 empty; owned
    CRWLockObject m_paneLock;
    WndEventCallBack m_pWndEventCallBack = nullptr;
    void* m_pWndEventUser = nullptr;
    CImageList* m_pDragImages = nullptr;  // owned: image 0 over the dragged pane, 1 over another
    CWnd* m_pHostWnd = nullptr;           // the host window the container lives in
    int m_nDragImage = -1;                // the drag image shown now (-1 none)

protected:
    // Pane index under the read lock for this step; null outside 1..maxPanes.
    CVideoPlaySubBaseDlg* PaneAt(int index);
    bool PaneVisible(int index);
    // Shows or hides pane i; clearFlags drops its layout flags (the fixed and custom layouts).
    void ShowPane(int index, bool clearFlags = true);
    void HidePane(int index, bool clearFlags = true);
    void SetPaneShown(int index, bool show, bool clearFlags);
    void MovePane(int index, const PaneRect& r);
    // The pane's rectangle in container coordinates (empty without a window).
    CRect PaneRectInContainer(int index);
    void EnterFullScreen(bool fromDblClick);
    void RelayoutPanes();
    void FocusFocusedSurface();
    void LayoutShown(const std::vector<PaneRect>& rects);

    // The gaps' colour over the client area and, with more than one pane, the focus frame.
    void PaintBackground(CDC* pDC);
    void PaintFocusFrame(CDC* pDC);

    afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);

    bool m_bMouseDown = false;  // the container holds the capture after a press on itself
    CPoint m_ptMouseDown;       // screen point of that press

    DECLARE_MESSAGE_MAP()
};

}  // namespace ZV_Common_Ui
