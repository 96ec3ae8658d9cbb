#pragma once
// CVideoPlaySubBaseDlg: the base of every pane of a split-screen container. A pane holds one
// video surface, a tool bar made by the derived pane, an optional AR overlay, two close popups
// and its display record. The base shows the hover controls while the mouse is over playing
// video, keeps the picture's aspect ratio, drives PTZ from clicks on the pane's edges, reports
// clicks to the container and runs the burst-capture timer. GUI thread only, except the display
// record, which stream callbacks read and write under its lock.
#include <cstdint>
#include <string>

#include "ZVAfx.h"
#include "ZVAfxMenu.h"
#include "MonideskBase/LockObject.h"

namespace ZV_Common_Ui {

class CVideoPlayBaseDlg;
class CVideoPlayStatic;
class CVideoToolBar;
class CCloseVideoDlg;

constexpr UINT_PTR kBurstCaptureTimer = 1252;

// Who asked for a pane's video, reported as "videoReqType". The host's requests (ZV_Live_ReqVideo)
// carry the first two.
enum VideoReqType {
    VIDEO_REQ_HOST = 0,     // the host or a drop on the pane
    VIDEO_REQ_KEPT = 1,     // replaced only by another request of this type
    VIDEO_REQ_POLLING = 3,  // a tour's step
    VIDEO_REQ_NONE = 6,     // a cleared pane
};
constexpr int kPtzSpeed = 7;

// The pane's display record. Every field is read and written under m_lock.
struct SDispWndInfo {
    SDispWndInfo();
    char szHead[260];     // filled and read by the derived panes
    int nStreamType = 0;  // 1 main, 2 sub stream
    int nReserved = 0;
    int nLocalRecord = 0;    // reported as "localRecord"
    int nReplayFlag = 0;     // instant replay shown
    int videoReqType = VIDEO_REQ_NONE;
    int nSpare1 = 6;         // kept for the derived panes
    int channelAbility = 0;  // channel-option flag (SetPaneChannelAbility)
    int nSpare2 = 0;         // kept for the derived panes
    uint8_t lockStatus = 0;  // reported as "nLockStatus"
    uint8_t soundOn = 0;
    int playState = 0;   // the display status copy (SurfaceState)
    std::string nodeId;  // reported as "szNodeID"
    CLockObject m_lock;

    std::string GetNodeID();
    int GetVideoReqType();
    int GetPlayState();
    // A cleared pane: head and node id emptied, stream type 1, request type VIDEO_REQ_NONE, the rest 0.
    void Reset();
};

class CVideoPlaySubBaseDlg : public CDialog {
    DECLARE_DYNAMIC(CVideoPlaySubBaseDlg)
public:
    explicit CVideoPlaySubBaseDlg(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CVideoPlaySubBaseDlg() override;

    // ---- the derived pane's part ----
    virtual void OnPaneHook() = 0;
    // Creates the video surface and stores it in m_pSurface.
    virtual void CreateVideoStatic() = 0;
    virtual int IsReplaySubDlg() = 0;
    // The host's window style: 0 hides and blocks the hover controls. 0.
    virtual int SetToolBarEnable(int enable);

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // ---- layout of the surface and the hover controls ----
    void ResizeVideo(int cx, int cy);
    void ShowToolBar();
    void ShowCloseButton();
    void HidePipClosePopup();
    void RepositionCloseButton() { HidePipClosePopup(); }
    void HideToolBarIfOutside(int force);
    void HideToolBar();
    void SetToolBarRegion(int flag);
    void PlaceAROverlay();
    void HideAROverlay();
    // The pane's instant-replay window, when a derived pane has one.
    virtual void ShowInstantReplayWnd();
    void ShowPopupTip() { ShowInstantReplayWnd(); }
    virtual void HideInstantReplay();
    // Edge cursor over playing video; called by the live surface on every mouse move.
    void OnMouseMove(int x, int y);

    // ---- burst capture (the tool bars' button) ----
    void StartBurstCapture();
    void BurstCaptureOnce() { StartBurstCapture(); }
    void StopBurstCapture();

    std::string GetNodeID() { return m_info.GetNodeID(); }
    std::string GetWndAttribute() const { return m_strWndAttribute; }
    // The container's full-screen state decides the z-order band of the popups.
    const CWnd* TopmostRule() const;

    // ---- state (names as the derived panes use them) ----
    std::string m_strWndAttribute;               // "szWndAttribute"
    int m_bSplite = 0;                           // bSplite of the host rectangle this pane was laid out from
    int m_nLayoutExtra = 0;                      // cleared with m_bSplite by the fixed layouts
    bool m_bFullWidthToolBar = false;            // the tool bar covers the bottom 50 px
    CVideoToolBar* m_pToolBar = nullptr;         // owned; made by the derived pane
    CVideoPlayStatic* m_pSurface = nullptr;      // owned; made by CreateVideoStatic
    CWnd* m_pAROverlay = nullptr;                // owned; made by the derived pane
    CCloseVideoDlg* m_pClosePopup = nullptr;     // owned; top-right close button
    CCloseVideoDlg* m_pPipClosePopup = nullptr;  // owned; close button of the picture-in-picture
    SDispWndInfo m_info;
    bool m_bHoverShown = false;  // tool bar and close button shown
    int m_nPaneIndex = 0;        // 1-based; set before the window is created and by SwapPane
    int m_nUiEnabled = 1;
    int m_nPicWidth = 1;
    int m_nPicHeight = 1;
    bool m_bKeepRatio = false;
    bool m_bAROn = false;
    CVideoPlayBaseDlg* m_pContainer = nullptr;
    bool m_bCreated = false;
    int m_nMarginX = 0;
    int m_nMarginY = 0;
    int m_nVideoX = 0;
    int m_nVideoY = 0;
    int m_nVideoW = 0;
    int m_nVideoH = 0;
    bool m_bReplayOn = false;     // instant replay shown (derived pane)
    bool m_bReplayReady = false;  // its window is initialised
    CWnd* m_pReplayDlg = nullptr;
    bool m_bPipOn = false;  // picture-in-picture shown (derived pane)
    int m_nPipValue = 0;
    CWnd* m_pPipWnd = nullptr;
    std::string m_strBurstName;  // the current burst-capture folder (ANSI code page)
    CMenu m_menu;                // the pane's menu, destroyed with the pane
    int m_nSSLoginHandle = 0;    // stream-server login of the pane's stream
    int m_nSpare = 0;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

    // The rectangle the cursor must stay in for the hover controls: the client area, less the
    // margins while the ratio is kept.
    CRect HoverRect() const;
    void PlacePopup(CWnd* popup, const CRect& screenRect);
    // SetWindowPos with the popup's rectangle and 0x79B; without insertAfter the z-order stays.
    static void HidePopup(CWnd* popup, const CWnd* insertAfter = nullptr);
    int EdgePtz(int x, int y, int action);

    DECLARE_MESSAGE_MAP()
};

}  // namespace ZV_Common_Ui
