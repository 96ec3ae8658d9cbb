/*
 * Handles the mouse, key and command input of the video window in a playback pane.
 * PreSubclassWindow finds the pane and the window set above it, and the handlers test these two
 * pointers before use. OnWndMsg swallows button and move messages while the window set is locked;
 * otherwise they drive the zoom selection in m_zoom and then go on to the base class. A press also
 * moves the pane focus, and a move brings up the pane's tool bar. Menu commands and the close
 * message both end in RunCommand.
 */
#include "ZVRecordMoudle/RecordStaticExt.h"

#include "MonideskError.h"
#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "ZVRecordMoudle/RecordToolBar.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "common_ui/MousePoint.h"
#include "common_ui/WndMessages.h"

namespace ZV_Record_Moudle {

// The surface is its own zoom owner, so m_zoom reports back through OnZoomRefused and
// OnZoomForcedOff below.
CRecordStaticExt::CRecordStaticExt() : m_zoom(this, this) {
    m_nKind = ZV_Common_Ui::SURFACE_KIND_PLAYBACK;
}

CRecordStaticExt::~CRecordStaticExt() = default;

void CRecordStaticExt::PreSubclassWindow() {
    // A static control without SS_NOTIFY lets mouse input fall through to its parent, and clicks
    // would not arrive here.
    ModifyStyle(0, WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_NOTIFY);
    CWnd* parent = GetParent();
    pane = dynamic_cast<CRecordPlaySubDlg*>(parent);
    // The window set is the grandparent: surface, pane, window set. A parent of another class
    // leaves the pointer null, and the handlers skip what needs it.
    windowSet = parent ? dynamic_cast<CRecordPlaybackDlg*>(parent->GetParent()) : nullptr;
    CVideoPlayStatic::PreSubclassWindow();
}

bool CRecordStaticExt::Locked() const {
    return windowSet && windowSet->m_nSysLock != 0;
}

// ---- zoom owner ----

void CRecordStaticExt::OnZoomForcedOff() {
    // The bar flips zoomOn itself on a click, so it must be told when the zoom ends another way;
    // otherwise the next click would count as switching off. The cast passes over tool bars of
    // other classes.
    if (pane)
        if (auto* bar = dynamic_cast<CRecordToolBar*>(pane->m_pToolBar)) bar->zoomOn = false;
}

void CRecordStaticExt::OnZoomRefused() {
    if (pane) pane->NotifyOcxMessage("该设备不支持！", "OcxMessage", MD_DEVICE_UNSUPPORTED);
}

// ---- overlay (player thread) ----

void CRecordStaticExt::DrawOverlay(HDC hdc) {
    if (hdc) m_zoom.DrawSelection(hdc);
}

// ---- mouse ----

void CRecordStaticExt::OnLButtonDown(CPoint pt) {
    SetFocus();
    if (!windowSet) return;
    const int index = pane ? pane->m_nPaneIndex : m_nPaneIndex;
    // Read before the focus change below, so that a click on the pane already in focus sends no
    // selection notice.
    const int noted = windowSet->m_nFocusIndex;
    // The base's focus change only: the window set's own would report every click.
    windowSet->CVideoPlayBaseDlg::SetFocusIndex(index, 1);
    if (noted != index) windowSet->SendSelDispInfo(index);
    // Capture keeps the moves and the release coming here when a drag leaves the window.
    if (m_zoom.Press(pt, pane && pane->m_nReplayState != REPLAY_IDLE)) SetCapture();
    if (m_zoom.IsActive() && m_zoom.PressInside(pt)) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
}

void CRecordStaticExt::OnMouseMove(CPoint pt) {
    mouseInside = true;
    if (m_zoom.Engaged()) {
        if (m_zoom.InsideSelection(pt)) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        m_zoom.Move(pt, Playing());
    }
    if (pane) pane->ShowToolBar();
    if (!mouseTracked) {
        // One WM_MOUSELEAVE uses up the request, so OnMouseLeave clears mouseTracked and the next
        // move asks again. A failed call leaves the flag false, which also makes the next move
        // retry.
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
        mouseTracked = ::TrackMouseEvent(&tme) != FALSE;
    }
}

void CRecordStaticExt::OnLButtonUp(CPoint pt) {
    if (m_zoom.IsActive() && m_zoom.InsideSelection(pt)) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    // Gives up the capture only while this window still holds it, so another window's capture is
    // left alone.
    if (m_zoom.Release(pt) && ::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CRecordStaticExt::OnMouseLeave() {
    mouseTracked = false;
    mouseInside = false;
    if (pane) pane->HideToolBarIfOutside(0);
}

BOOL CRecordStaticExt::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE && windowSet) {
        windowSet->ExitFullScreen();
        // TRUE ends the key here, before normal dispatch. With no window set, Escape goes to the
        // base class like other keys.
        return TRUE;
    }
    return CVideoPlayStatic::PreTranslateMessage(pMsg);
}

BOOL CRecordStaticExt::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_LBUTTONDOWN:
            // Without a window set the press stops here, default processing included.
            if (Locked()) return TRUE;
            OnLButtonDown(PointOf(lParam));
            if (!windowSet) return TRUE;
            break;
        case WM_MOUSEMOVE:
            if (Locked()) return TRUE;
            OnMouseMove(PointOf(lParam));
            break;
        case WM_LBUTTONUP:
            if (Locked()) return TRUE;
            OnLButtonUp(PointOf(lParam));
            break;
        case WM_MOUSELEAVE:
            // Not subject to the lock, so the hover flags are reset even when the lock came while
            // the mouse was inside.
            OnMouseLeave();
            break;
        case WM_SIZE:
            m_zoom.OnResize(LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_ZV_CLOSE_PANE_VIDEO:
            RunCommand(ID_RECORD_CLOSE_VIDEO);
            break;
        default:
            m_zoom.OnSurfaceMessage(message, wParam, Playing());
            break;
    }
    return CVideoPlayStatic::OnWndMsg(message, wParam, lParam, pResult);
}

// ---- commands ----

BOOL CRecordStaticExt::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case ID_RECORD_CLOSE_VIDEO:
        case ID_RECORD_CLOSE_ALL_VIDEO:
        case ID_RECORD_EXIT_FULL_SCREEN:
        case ID_RECORD_CAPTURE:
            RunCommand(LOWORD(wParam));
            return TRUE;
        default:
            return CVideoPlayStatic::OnCommand(wParam, lParam);
    }
}

void CRecordStaticExt::RunCommand(UINT id) {
    const int index = pane ? pane->m_nPaneIndex : m_nPaneIndex;
    switch (id) {
        case ID_RECORD_CLOSE_VIDEO:
            // Through ReplayCtrl, so a synchronous replay stops every pane.
            if (windowSet) windowSet->ReplayCtrl(index, 9, 0);
            break;
        case ID_RECORD_CLOSE_ALL_VIDEO:
            if (windowSet) windowSet->CloseAllReplayVideo();
            break;
        case ID_RECORD_EXIT_FULL_SCREEN:
            if (windowSet) windowSet->ExitFullScreen();
            break;
        case ID_RECORD_CAPTURE:
            // Posted, so the capture starts after this command has returned.
            if (pane && pane->GetSafeHwnd()) pane->PostMessage(WM_ZV_CAPTURE_REQ, 0, 0);
            break;
        default:
            break;
    }
}

}  // namespace ZV_Record_Moudle
