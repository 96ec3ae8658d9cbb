/*
 * Runs one split-screen pane: fits the video surface into the client area, floats the close
 * buttons, tool bar and AR overlay over it, and turns edge clicks into PTZ commands. OnCreate
 * finds the container, runs the derived pane's hook and then lets it create the surface.
 * ShowToolBar and HideToolBarIfOutside work as a pair around m_bHoverShown and move windows
 * through PlacePopup and HidePopup. Placement relies on the margins ResizeVideo last stored, so a
 * new size has to pass through it first. Play state and node id come from the locked record
 * m_info.
 */
#include "common_ui/VideoPlaySubBaseDlg.h"

#include <cstdio>
#include <cstring>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"
#include "common_ui/BurstExport.h"
#include "common_ui/CloseVideoDlg.h"
#include "common_ui/CommonAskDlg.h"
#include "common_ui/SplitLayout.h"
#include "common_ui/UiResource.h"
#include "common_ui/VideoPlayBaseDlg.h"
#include "common_ui/VideoPlayStatic.h"
#include "common_ui/VideoToolBar.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Common_Ui {

namespace {

// No size, no move, no redraw, no activation, hide, no copy bits, no owner z-order, no changing.
constexpr UINT kHidePopupFlags = 0x79B;
// SWP_NOZORDER is deliberately absent from the value: HidePopup adds it only when the caller names
// no window to insert after.
static_assert(kHidePopupFlags == (SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_HIDEWINDOW |
                                  SWP_NOCOPYBITS | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING));

struct BandInfo {
    UINT cursor;
    int command;
};

// Maps an edge band to its cursor resource and the command number passed to SDK_PTZControl.
// Callers filter out EDGE_NONE first, so the zero pair is only a fallback.
BandInfo BandOf(EdgeBand band) {
    switch (band) {
        case EDGE_TOP:
            return {IDC_PTZ_UP, 9};
        case EDGE_BOTTOM:
            return {IDC_PTZ_DOWN, 10};
        case EDGE_LEFT:
            return {IDC_PTZ_LEFT, 11};
        case EDGE_RIGHT:
            return {IDC_PTZ_RIGHT, 12};
        default:
            return {0, 0};
    }
}

}  // namespace

// ---- the display record ----

SDispWndInfo::SDispWndInfo() {
    memset(szHead, 0, sizeof(szHead));
}

// Returns a copy made under the lock, so the caller's string stays valid when a stream callback
// replaces nodeId.
std::string SDispWndInfo::GetNodeID() {
    CAutoMutex guard(&m_lock);
    return nodeId;
}

int SDispWndInfo::GetVideoReqType() {
    CAutoMutex guard(&m_lock);
    return videoReqType;
}

int SDispWndInfo::GetPlayState() {
    CAutoMutex guard(&m_lock);
    return playState;
}

// Clears the fields under a single lock, so no reader that takes the lock sees a half-cleared
// record. The result differs from a new record: nSpare1 starts at 6 but becomes 0 here.
void SDispWndInfo::Reset() {
    CAutoMutex guard(&m_lock);
    memset(szHead, 0, sizeof(szHead));
    nStreamType = 1;
    nReserved = 0;
    nLocalRecord = 0;
    nReplayFlag = 0;
    videoReqType = VIDEO_REQ_NONE;
    nSpare1 = 0;
    channelAbility = 0;
    nSpare2 = 0;
    lockStatus = 0;
    soundOn = 0;
    playState = 0;
    nodeId.clear();
}

// ---- the pane ----

IMPLEMENT_DYNAMIC(CVideoPlaySubBaseDlg, CDialog)

BEGIN_MESSAGE_MAP(CVideoPlaySubBaseDlg, CDialog)
ON_WM_SIZE()
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CVideoPlaySubBaseDlg::CVideoPlaySubBaseDlg(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent) {
    RegisterUiTemplates();
}

CVideoPlaySubBaseDlg::~CVideoPlaySubBaseDlg() {
    // The surface's window goes first, so that no frame reaches its overlay while the derived
    // surface is being destroyed.
    if (m_pSurface && m_pSurface->GetSafeHwnd()) m_pSurface->DestroyWindow();
    // Members never created are null, which delete ignores. m_pPipWnd and m_pReplayDlg are not
    // deleted here.
    delete m_pSurface;
    delete m_pToolBar;
    delete m_pClosePopup;
    delete m_pPipClosePopup;
    delete m_pAROverlay;
}

int CVideoPlaySubBaseDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
    m_bCreated = true;
    // Null when the parent is not a CVideoPlayBaseDlg or has no permanent MFC object, so each use
    // of m_pContainer tests it first.
    m_pContainer = dynamic_cast<CVideoPlayBaseDlg*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
    // The hook runs with the container known but before the surface is created here; m_nPaneIndex
    // must already be set, as it is copied to the surface below.
    OnPaneHook();
    CreateVideoStatic();
    if (m_pSurface) m_pSurface->m_nPaneIndex = m_nPaneIndex;
    return 0;
}

void CVideoPlaySubBaseDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(10, 10, 10));
}

void CVideoPlaySubBaseDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    if (!IsReplaySubDlg()) ResizeVideo(cx, cy);
}

BOOL CVideoPlaySubBaseDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_ZV_CUSTOM_SPLIT_REQ) {
        // Passes the surface's request one level up to the container. It is posted, so the
        // container handles it after this call has returned.
        if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageW(parent, WM_ZV_CUSTOM_SPLIT_REQ, 0, 0);
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

int CVideoPlaySubBaseDlg::SetToolBarEnable(int enable) {
    // The flag is cleared before hiding, so ShowToolBar refuses to bring the controls back. The
    // hide is forced because the cursor may still be over the pane.
    m_nUiEnabled = enable;
    if (m_pSurface) m_pSurface->SetToolBarEnable(enable);
    if (enable == 0 && m_pToolBar) HideToolBarIfOutside(1);
    return 0;
}

// ---- layout ----

void CVideoPlaySubBaseDlg::ResizeVideo(int cx, int cy) {
    if (m_nPicWidth == 0 || m_nPicHeight == 0) return;
    if (m_pSurface) {
        int w = cx, h = cy;
        if (m_bKeepRatio && cx > 0) {
            // Compares height-to-width ratios to find the limiting side. A 1920x1080 picture in an
            // 800x600 pane gives 0.5625 < 0.75, so the full width is kept, h = 450 and the top
            // margin is 75. In an 800x400 pane the height limits: w = 711 and the left margin is
            // 44. The 64-bit product keeps the multiplication from overflowing.
            if (static_cast<float>(m_nPicHeight) / static_cast<float>(m_nPicWidth) <
                static_cast<float>(cy) / static_cast<float>(cx)) {
                h = static_cast<int>(static_cast<int64_t>(m_nPicHeight) * cx / m_nPicWidth);
            } else {
                w = static_cast<int>(static_cast<int64_t>(m_nPicWidth) * cy / m_nPicHeight);
                h = cy;
            }
        }
        m_nMarginX = (cx - w) / 2;
        m_nMarginY = (cy - h) / 2;
        if (m_pSurface->GetSafeHwnd()) m_pSurface->MoveWindow(m_nMarginX, m_nMarginY, w, h, TRUE);
        // The picture-in-picture takes half the fitted width and height, a quarter of the
        // picture's area.
        if (m_pPipWnd && m_pPipWnd->GetSafeHwnd()) m_pPipWnd->MoveWindow(0, 0, w / 2, h / 2, TRUE);
        m_nVideoX = m_nMarginX;
        m_nVideoY = m_nMarginY;
        m_nVideoW = w;
        m_nVideoH = h;
    }
    // The popups still sit where the old size put them, so they are hidden until the next
    // ShowToolBar places them again.
    if (m_bHoverShown) HideToolBarIfOutside(1);
}

// A full-screen container needs its popups in the topmost band to stay above it; otherwise they go
// back to the normal band.
const CWnd* CVideoPlaySubBaseDlg::TopmostRule() const {
    return m_pContainer && m_pContainer->IsFullScreen() ? &CWnd::wndTopMost : &CWnd::wndNoTopMost;
}

// Takes a rectangle in this pane's client coordinates, converts it for the popup's parent, then
// shows the popup without taking the focus from the active window.
void CVideoPlaySubBaseDlg::PlacePopup(CWnd* popup, const CRect& clientRect) {
    if (!popup || !popup->GetSafeHwnd()) return;
    // The popups are top-level (screen coordinates); a derived pane may make its own a child.
    CRect r = clientRect;
    ::MapWindowPoints(m_hWnd, ::GetAncestor(popup->GetSafeHwnd(), GA_PARENT), reinterpret_cast<POINT*>(&r),
                      2);
    popup->SetWindowPos(TopmostRule(), r.left, r.top, r.Width(), r.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CVideoPlaySubBaseDlg::HidePopup(CWnd* popup, const CWnd* insertAfter) {
    if (!popup || !popup->GetSafeHwnd()) return;
    popup->SetWindowPos(insertAfter ? insertAfter : &CWnd::wndTop, 0, 0, 0, 0,
                        kHidePopupFlags | (insertAfter ? 0 : SWP_NOZORDER));
}

CRect CVideoPlaySubBaseDlg::HoverRect() const {
    CRect rc;
    GetClientRect(&rc);
    if (m_bKeepRatio) rc.DeflateRect(m_nMarginX, m_nMarginY);
    return rc;
}

// Repeated calls return at once while m_bHoverShown is set. Nothing appears unless the video is
// playing, nor during a tour's step.
void CVideoPlaySubBaseDlg::ShowToolBar() {
    if (!m_nUiEnabled || m_bHoverShown) return;
    int reqType = VIDEO_REQ_HOST, playState = SURFACE_IDLE;
    {
        // Both fields are read under one lock so that they belong together; the separate getters
        // would let a callback change the record in between.
        CAutoMutex guard(&m_info.m_lock);
        reqType = m_info.videoReqType;
        playState = m_info.playState;
    }
    if (reqType == VIDEO_REQ_POLLING || playState != SURFACE_PLAYING) return;
    m_bHoverShown = true;
    SetToolBarRegion(0);
    // Created on first use and afterwards only hidden and shown again.
    if (!m_pClosePopup) {
        m_pClosePopup = new CCloseVideoDlg(this, WM_ZV_CLOSE_PANE);
        m_pClosePopup->Create(IDD_CLOSE_VIDEO, this);
    }
    CRect rc;
    GetClientRect(&rc);
    const int right = rc.right - (m_bKeepRatio ? m_nMarginX : 0);
    const int top = rc.top + (m_bKeepRatio ? m_nMarginY : 0);
    // A 16x16 button inside the picture's top right corner. With an 800 px wide pane, no side
    // margin and a top margin of 75, it spans 770 to 786 across and 85 to 101 down.
    PlacePopup(m_pClosePopup, CRect(right - 30, top + 10, right - 14, top + 26));
    ShowCloseButton();
    if (m_bAROn) PlaceAROverlay();
}

void CVideoPlaySubBaseDlg::ShowCloseButton() {
    if (!m_bPipOn || !m_pPipWnd || !m_pPipWnd->GetSafeHwnd()) return;
    if (!m_pPipClosePopup) {
        m_pPipClosePopup = new CCloseVideoDlg(this, WM_ZV_CLOSE_PIP);
        m_pPipClosePopup->Create(IDD_CLOSE_VIDEO, this);
    }
    CRect rc;
    GetClientRect(&rc);
    const int half = rc.Width() / 2;
    PlacePopup(m_pPipClosePopup, CRect(half - 30, 10, half - 14, 26));
}

void CVideoPlaySubBaseDlg::HidePipClosePopup() {
    HidePopup(m_pPipClosePopup);
}

// With force 0 the controls stay while the cursor is inside HoverRect; any other value hides them
// wherever it is. The AR overlay is left alone.
void CVideoPlaySubBaseDlg::HideToolBarIfOutside(int force) {
    if (!m_bHoverShown) return;
    if (!force) {
        POINT pt{};
        ::GetCursorPos(&pt);
        ScreenToClient(&pt);
        if (HoverRect().PtInRect(pt)) return;
    }
    HidePopup(m_pClosePopup);
    HidePipClosePopup();
    HideToolBar();
}

void CVideoPlaySubBaseDlg::HideToolBar() {
    if (!m_pToolBar || !m_pToolBar->GetSafeHwnd()) return;
    m_bHoverShown = false;
    HidePopup(m_pToolBar);
}

// Places and shows the tool bar. The full-width form ignores flag; the rounded form is placed only
// for flag 0, 34 px high and ending at the picture's lower edge, for example 491 to 525 in a 600
// px pane with a margin of 75.
void CVideoPlaySubBaseDlg::SetToolBarRegion(int flag) {
    if (!m_pToolBar || !m_pToolBar->GetSafeHwnd()) return;
    CRect rc;
    GetClientRect(&rc);
    if (m_bFullWidthToolBar) {
        PlacePopup(m_pToolBar, CRect(0, rc.bottom - 50, rc.right, rc.bottom));
        return;
    }
    if (flag != 0) return;
    const int maxPanes = m_pContainer ? m_pContainer->m_nMaxPanes : 1;
    const bool fullScreen = m_pContainer && m_pContainer->IsFullScreen();
    const bool pscp = m_pContainer && m_pContainer->m_nPscpFlag != 0;
    const ToolBarSpan span = ToolBarSpanFor(rc.Width(), maxPanes, fullScreen, pscp, IsReplaySubDlg() != 0);
    const int bottom = rc.bottom - m_nMarginY;
    PlacePopup(m_pToolBar, CRect(span.left, bottom - 34, span.right, bottom));
    CRect bar;
    // Read after PlacePopup, because the rounded region must match the size the bar has just been
    // given.
    m_pToolBar->GetClientRect(&bar);
    // The window owns the region from here on.
    ::SetWindowRgn(m_pToolBar->m_hWnd, ::CreateRoundRectRgn(0, 0, bar.Width(), bar.Height(), 6, 6), TRUE);
}

void CVideoPlaySubBaseDlg::PlaceAROverlay() {
    if (!m_bAROn) return;
    CRect rc;
    GetClientRect(&rc);
    // A pane under 195 px in either direction hides the overlay, even one that is already shown.
    if (rc.Width() < 195 || rc.Height() < 195) {
        HideAROverlay();
        return;
    }
    if (!m_nUiEnabled || !m_pAROverlay || !m_pAROverlay->GetSafeHwnd()) return;
    if (m_info.GetVideoReqType() == VIDEO_REQ_POLLING || m_info.GetPlayState() != SURFACE_PLAYING) return;
    const CRect video =
        m_bKeepRatio ? CRect(m_nVideoX, m_nVideoY, m_nVideoX + m_nVideoW, m_nVideoY + m_nVideoH) : rc;
    PlacePopup(m_pAROverlay, video);
}

void CVideoPlaySubBaseDlg::HideAROverlay() {
    // Naming wndNoTopMost also takes the overlay out of the topmost band that full screen may have
    // put it in.
    HidePopup(m_pAROverlay, &CWnd::wndNoTopMost);
}

void CVideoPlaySubBaseDlg::ShowInstantReplayWnd() {
    if (!m_bReplayOn || !m_bReplayReady || !m_pReplayDlg || !m_pReplayDlg->GetSafeHwnd()) return;
    m_pReplayDlg->CenterWindow();
    m_pReplayDlg->ShowWindow(SW_SHOW);
}

void CVideoPlaySubBaseDlg::HideInstantReplay() {
    if (m_bReplayOn && m_pReplayDlg && m_pReplayDlg->GetSafeHwnd()) m_pReplayDlg->ShowWindow(SW_HIDE);
}

// ---- clicks and edge PTZ ----

int CVideoPlaySubBaseDlg::EdgePtz(int x, int y, int action) {
    CRect rc;
    GetClientRect(&rc);
    const EdgeBand band = EdgeBandAt(x, y, rc.right, rc.bottom);
    if (band == EDGE_NONE) return EDGE_NONE;
    if (action) ::SetCursor(LoadUiCursor(BandOf(band).cursor));
    CVideoSDKMgt::GetInstance()->SDK_PTZControl(GetNodeID().c_str(), action, BandOf(band).command, kPtzSpeed,
                                                "");
    return band;
}

void CVideoPlaySubBaseDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    if (HWND parent = ::GetParent(m_hWnd)) {
        ::PostMessageW(parent, WM_ZV_PANE_CLICKED, static_cast<WPARAM>(m_nPaneIndex), 0);
    }
    if (m_info.GetPlayState() == 2) EdgePtz(point.x, point.y, 0);
    CDialog::OnLButtonUp(nFlags, point);
}

void CVideoPlaySubBaseDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    if (CTreeDataMgt::GetInstance()->GetNodeIntAttr(GetNodeID()) != 0 && m_info.GetPlayState() == 2) {
        EdgePtz(point.x, point.y, 1);
    }
    CDialog::OnLButtonDown(nFlags, point);
}

// Uses the same band test as EdgePtz, so the cursor shown is the direction a click would send.
void CVideoPlaySubBaseDlg::OnMouseMove(int x, int y) {
    if (CTreeDataMgt::GetInstance()->GetNodeIntAttr(GetNodeID()) == 0 || m_info.GetPlayState() != 2) return;
    CRect rc;
    GetClientRect(&rc);
    const EdgeBand band = EdgeBandAt(x, y, rc.right, rc.bottom);
    ::SetCursor(band == EDGE_NONE ? ::LoadCursorW(nullptr, IDC_ARROW) : LoadUiCursor(BandOf(band).cursor));
}

// ---- burst capture ----

void CVideoPlaySubBaseDlg::StartBurstCapture() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "%04u%02u%02u_%02u%02u%02u_%u", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond, t.wMilliseconds);
    m_strBurstName = std::string(ZV_A("连续抓图")) + stamp;
    // An interval of zero or less falls back to 1000 ms.
    int interval = SClientIniConfig::GetInstance().nCaptureIntervalTime;
    if (interval <= 0) interval = 1000;
    SetTimer(kBurstCaptureTimer, static_cast<UINT>(interval));
}

void CVideoPlaySubBaseDlg::StopBurstCapture() {
    // Stopped before the question appears, since a modal dialog's message loop would go on
    // delivering timer messages.
    KillTimer(kBurstCaptureTimer);
    CCommonAskDlg ask(L"询问", L"确定导出连续抓图所抓的图片吗？", 1, this);
    if (ZV_Common_Ui::RunLibraryModal(ask) != IDOK) return;
    std::string folder;
    if (!BrowseForExportFolder(m_hWnd, folder)) return;
    // A failed export ends without a message; only success is reported. m_strBurstName keeps its
    // value on every path.
    if (!ExportBurstFolder(CZVConfigFile::GetInstance()->GetCaptureSavePath(), m_strBurstName, folder))
        return;
    CCommonAskDlg done(L"提示", L"导出成功", 0, this);
    ZV_Common_Ui::RunLibraryModal(done);
}

}  // namespace ZV_Common_Ui
