/*
 * Routes one surface's window messages to the zoom selection, the AR label drawing, the drag
 * between panes and the menu commands, and paints the overlay. Button and move messages are
 * dropped while the container is locked; afterwards the base class still gets them. The GUI
 * handlers write the label modes and points, and DrawOverlay reads them on the player's thread
 * through Snapshot, so both sides go through m_lock. A finished vector or a point command leads to
 * OpenLabelEditor, which ends in ResetLabels. Label points go to the editor in label space, while
 * the overlay draws in client pixels.
 */
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"

#include <algorithm>
#include <cstdio>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVLiveMoudle/ARLabel/ARLabelConfig.h"
#include "ZVLiveMoudle/ARLabel/ARLabelModel.h"
#include "ZVLiveMoudle/LiveMonitor/LiveVideoToolBar.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/DigitalZoom.h"
#include "common_ui/MousePoint.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

namespace {

// The lock covers fn and user as a pair, so an opener can't combine one editor's function with
// another's user pointer.
struct LabelEditorSeam {
    std::mutex lock;
    LabelEditorFn fn = RunAddLabelEditor;
    void* user = nullptr;
};

// Built on first use and never deleted, so no static destructor can take it away from a surface
// still in use at process exit.
LabelEditorSeam& Editor() {
    static auto* seam = new LabelEditorSeam;
    return *seam;
}

}  // namespace

// A null editor is accepted: OpenLabelEditor then acts as if the user had cancelled. An editor
// already open keeps the pair it was started with.
void SetLabelEditor(LabelEditorFn editor, void* user) {
    LabelEditorSeam& seam = Editor();
    std::lock_guard<std::mutex> guard(seam.lock);
    seam.fn = editor;
    seam.user = user;
}

CRealPlayStatic::CRealPlayStatic() : m_zoom(this, this) {}

CRealPlayStatic::~CRealPlayStatic() = default;

CRealPlaySubDlg* CRealPlayStatic::Pane() const {
    return m_pPaneDlg;
}

// Null until the pane has set m_pPaneDlg, so callers check the result before use.
CRealPlayDlg* CRealPlayStatic::Container() const {
    return m_pPaneDlg ? m_pPaneDlg->Container() : nullptr;
}

// A surface without a container counts as unlocked.
bool CRealPlayStatic::Locked() const {
    const CRealPlayDlg* c = Container();
    return c && c->m_nSysLock != 0;
}

// Posts instead of sending, so the surface's handler finishes before the pane reacts. Does nothing
// while the pane has no window.
void CRealPlayStatic::PostToPane(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pPaneDlg && m_pPaneDlg->GetSafeHwnd()) m_pPaneDlg->PostMessage(message, wParam, lParam);
}

CSize CRealPlayStatic::ClientSize() const {
    CRect rc;
    if (m_hWnd) GetClientRect(&rc);
    return CSize(rc.Width(), rc.Height());
}

void CRealPlayStatic::PreSubclassWindow() {
    // Without SS_NOTIFY a static control is transparent to hit testing, and its clicks would go to
    // the parent window instead.
    ModifyStyle(0, SS_NOTIFY);
    CVideoPlayStatic::PreSubclassWindow();
}

BOOL CRealPlayStatic::PreTranslateMessage(MSG* pMsg) {
    return CWnd::PreTranslateMessage(pMsg);
}

// ---- zoom owner ----

void CRealPlayStatic::OnZoomForcedOff() {
    // The pane holds its bar by a base type; a bar of another kind is left alone. Only the flag is
    // cleared, so this doesn't call back into the zoom selection.
    if (m_pPaneDlg && m_pPaneDlg->m_pToolBar)
        if (auto* bar = dynamic_cast<CLiveVideoToolBar*>(m_pPaneDlg->m_pToolBar)) bar->m_bZoomOn = false;
}

void CRealPlayStatic::OnZoomRefused() {
    if (m_pPaneDlg) m_pPaneDlg->NotifyOcxMessage(MD_DEVICE_UNSUPPORTED, "该设备不支持！");
}

// ---- overlay ----

SurfaceOverlaySnapshot CRealPlayStatic::Snapshot() const {
    SurfaceOverlaySnapshot s;
    s.localRecordMark = m_bLocalRecordMark.load();
    s.serverRecordMark = m_bServerRecordMark.load();
    s.arMode = m_bModeFlag;
    s.active = GetState() != ZV_Common_Ui::SURFACE_IDLE;
    // The lock is taken only for the line and region data. The record marks above are atomics and
    // need none.
    std::lock_guard<std::mutex> guard(m_lock);
    s.lineMode = m_bLineMode;
    s.regionMode = m_bRegionMode;
    s.lineStart = m_ptLineStart;
    s.lineEnd = m_ptLineEnd;
    s.regionPoints = m_regionPoints;
    return s;
}

int CRealPlayStatic::RegionPointCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_regionPoints.size());
}

void CRealPlayStatic::DrawOverlay(HDC hdc) {
    if (!hdc) return;
    m_zoom.DrawSelection(hdc);
    // One copy serves the whole frame: the GUI thread may add or clear points while this frame is
    // drawn, and m_lock isn't held during the GDI calls.
    const SurfaceOverlaySnapshot s = Snapshot();
    RECT rc{};
    ::GetClientRect(m_hWnd, &rc);
    // Record marks end the overlay here, so AR drawing appears only in frames without a mark.
    if (s.localRecordMark || s.serverRecordMark) {
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        HGDIOBJ oldPen = SelectObject(hdc, pen);
        HGDIOBJ oldBrush = SelectObject(hdc, brush);
        // A dot 15 wide and 14 high near the bottom left: in a client area 300 high it spans y 250
        // to 264, with the text starting at y 250, right of it.
        Ellipse(hdc, rc.left + 4, rc.bottom - 50, rc.left + 19, rc.bottom - 36);
        // The old objects go back into the DC first, because GDI objects must not be deleted while
        // selected.
        SelectObject(hdc, oldBrush);
        SelectObject(hdc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
        const wchar_t* text = s.localRecordMark && s.serverRecordMark ? L"L\\S" : s.localRecordMark ? L"L" : L"S";
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, RGB(255, 0, 0));
        TextOutW(hdc, rc.left + 25, rc.bottom - 50, text, static_cast<int>(wcslen(text)));
        return;
    }
    if (!s.arMode) return;
    // The vector label as the overlay will show it: the label arrow, opaque green.
    if (s.lineMode && s.active && s.lineStart.x != 0 && s.lineStart.y != 0)
        DrawArrow(0xFF00FF00, hdc, s.lineStart.x, s.lineStart.y, s.lineEnd.x, s.lineEnd.y);
    if (s.regionMode && !s.regionPoints.empty()) {
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        HGDIOBJ oldPen = SelectObject(hdc, pen);
        HGDIOBJ oldBrush = SelectObject(hdc, brush);
        const std::vector<CPoint>& p = s.regionPoints;
        // Each point gets a dot reaching 3 pixels each way, so (50, 40) fills 47..53 by 37..43,
        // and a line back to the point before it.
        for (size_t i = 0; i < p.size(); ++i) {
            Ellipse(hdc, p[i].x - 3, p[i].y - 3, p[i].x + 3, p[i].y + 3);
            if (i > 0) {
                MoveToEx(hdc, p[i - 1].x, p[i - 1].y, nullptr);
                LineTo(hdc, p[i].x, p[i].y);
            }
        }
        // The closing edge needs three points; with two it would only retrace the line already
        // drawn.
        if (p.size() >= 3) {
            MoveToEx(hdc, p.back().x, p.back().y, nullptr);
            LineTo(hdc, p.front().x, p.front().y);
        }
        SelectObject(hdc, oldBrush);
        SelectObject(hdc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
    }
}

// ---- mouse ----

void CRealPlayStatic::CaptureAndClip() {
    // Capture keeps the moves and the release coming here; the clip keeps the pointer itself
    // inside the surface. ClipCursor takes screen coordinates, hence GetWindowRect. The clip
    // applies to the whole desktop, so it must be paired with ReleaseCaptureAndClip.
    SetCapture();
    CRect rc;
    GetWindowRect(&rc);
    ::ClipCursor(&rc);
}

void CRealPlayStatic::ReleaseCaptureAndClip() {
    // Capture held by another window is left alone, but the clip is lifted in either case.
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    ::ClipCursor(nullptr);
}

void CRealPlayStatic::OnLButtonDown(CPoint pt) {
    SetFocus();
    if (CRealPlayDlg* c = Container()) c->SetFocusIndex(m_nPaneIndex, 1);
    // Only a playing video can be dragged. Every such press arms the drag, even if it turns out to
    // be a plain click.
    m_bDragCandidate = m_bDragArmed = Playing();
    // When the zoom selection takes the press, the drag is disarmed; otherwise the next move would
    // drag the video while the selection is drawn.
    if (m_zoom.Press(pt, Playing())) {
        m_bDragArmed = false;
        SetCapture();
    }
    if (m_zoom.IsActive()) {
        if (m_zoom.PressInside(pt)) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    } else if (m_bModeFlag) {
        if (m_bLineMode) {
            {
                // Both ends start at the press, so the line has no length until the first move.
                std::lock_guard<std::mutex> guard(m_lock);
                m_ptLineStart = m_ptLineEnd = pt;
            }
            m_bLinePressed = true;
            CaptureAndClip();
        } else if (m_bRegionMode) {
            CaptureAndClip();
            // Checked before the arrays are written: with 20 points stored, the next index would
            // be 20, one past the last slot.
            if (m_nLabelPointCount >= kMaxRegionPoints) {
                ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"区域标签最多20个点", L"标签配置", MB_OK);
                return;
            }
            const CSize client = ClientSize();
            // Each point is kept twice: in label space in the arrays, and as the raw client pixel
            // in m_regionPoints for the overlay.
            const CPoint label = ZV_Common_Ui::LabelSpacePoint(pt, client.cx, client.cy);
            m_labelX[m_nLabelPointCount] = label.x;
            m_labelY[m_nLabelPointCount] = label.y;
            ++m_nLabelPointCount;
            std::lock_guard<std::mutex> guard(m_lock);
            m_regionPoints.push_back(pt);
        }
    }
    PostToPane(WM_LBUTTONDOWN, 0, MAKELPARAM(pt.x, pt.y));
}

void CRealPlayStatic::OnMouseMove(CPoint pt) {
    if (m_zoom.Engaged()) {
        if (m_zoom.InsideSelection(pt)) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        m_zoom.Move(pt, Playing());
    }
    m_bMouseInside = true;
    if (m_bDragArmed && !m_bLineMode && !m_bRegionMode) {
        // With the capture held, the release arrives here even when the button goes up over
        // another pane.
        if (::GetCapture() != m_hWnd) SetCapture();
        if (!(m_zoom.IsActive() && m_zoom.InsideSelection(pt))) {
            // The pointer may be over another pane with a different client origin, so the
            // container is given screen coordinates.
            CPoint screen = pt;
            ClientToScreen(&screen);
            m_bDragImageOn = true;
            if (CRealPlayDlg* c = Container()) c->TrackDragOverPane(m_nPaneIndex, screen);
        }
    }
    if (m_bLineMode && m_bModeFlag && m_bLinePressed) {
        // DrawOverlay may be copying the end point on the player's thread at this moment.
        std::lock_guard<std::mutex> guard(m_lock);
        m_ptLineEnd = pt;
    }
    if (CRealPlaySubDlg* pane = Pane()) {
        pane->ShowToolBar();
        pane->OnMouseMove(pt.x, pt.y);
    }
    // A tracking request is used up by the leave message it produces, so it is made once per
    // visit; OnMouseLeave clears the flag and the next move asks again.
    if (!m_bMouseTracked) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
        ::TrackMouseEvent(&tme);
        m_bMouseTracked = true;
    }
    if (!m_bModeFlag) PostToPane(WM_MOUSEMOVE, static_cast<WPARAM>(pt.x), pt.y);
}

void CRealPlayStatic::OnLButtonUp(CPoint pt) {
    if (m_zoom.IsActive() && m_zoom.InsideSelection(pt)) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    CRealPlayDlg* c = Container();
    // Disarmed before anything else is called, so a move handled during the swap can't continue
    // the drag. A plain click on a playing video takes this path too, since the press alone arms
    // it.
    if (m_bDragArmed) {
        m_bDragArmed = false;
        if (::GetCapture() == m_hWnd) ::ReleaseCapture();
        m_bDragImageOn = false;
        if (c) c->SwapPane(m_nPaneIndex);
        if (CRealPlaySubDlg* pane = Pane()) pane->NotifySelDisp();
        // The swap gave this surface's pane the focused pane's index.
        if (c) c->SetFocusIndex(m_nPaneIndex, 1);
    }
    if (m_zoom.Release(pt) && ::GetCapture() == m_hWnd) ::ReleaseCapture();
    // A drag announced through the container, separate from the pane drag above; the surface where
    // the button goes up receives it.
    if (c && c->m_bDragPending) {
        c->DropOnPane(m_nPaneIndex);
        if (CRealPlaySubDlg* pane = Pane()) pane->NotifySelDisp();
    }
    if (m_bLineMode && m_bModeFlag) {
        // Has to come before the editor opens, or the pointer would stay confined to the surface
        // while the user needs the dialog.
        ReleaseCaptureAndClip();
        m_bLinePressed = false;
        CPoint start;
        {
            // The lock ends with this block. OpenLabelEditor finishes in ResetLabels, which takes
            // the same non-recursive mutex, and the player's thread needs it while the editor is
            // open.
            std::lock_guard<std::mutex> guard(m_lock);
            m_ptLineEnd = pt;
            start = m_ptLineStart;
        }
        const CSize client = ClientSize();
        OpenLabelEditor(1, {ZV_Common_Ui::LabelSpacePoint(start, client.cx, client.cy),
                            ZV_Common_Ui::LabelSpacePoint(pt, client.cx, client.cy)});
    }
    PostToPane(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

void CRealPlayStatic::OnLButtonDblClk(CPoint) {
    if (CRealPlayDlg* c = Container()) {
        c->OnPaneDblClick(m_nPaneIndex);
        c->NotifyDblClickDisp(c->m_strOcxId);
    }
    m_zoom.DoubleClick();
}

void CRealPlayStatic::OnRButtonDown(CPoint pt) {
    // Slot 0 holds the position for the point label command. While a region is being drawn it
    // holds the first corner, so a right click must not overwrite it.
    if (m_bLineMode || m_bRegionMode) return;
    const CSize client = ClientSize();
    const CPoint label = ZV_Common_Ui::LabelSpacePoint(pt, client.cx, client.cy);
    m_labelX[0] = label.x;
    m_labelY[0] = label.y;
}

void CRealPlayStatic::OnMouseWheel(short delta) {
    CRealPlaySubDlg* pane = Pane();
    if (!pane || !m_bModeFlag) return;
    // One notch forward is a delta of 120, which gives 1 and command 3; one notch back gives -1
    // and command 4.
    const int command = delta / WHEEL_DELTA > 0 ? 3 : 4;
    m_nPtzCommand = command;
    pane->PTZControl(1, command);
    // Blocks this thread for 100 ms between the two PTZ calls, so each wheel message costs at
    // least that long. m_nPtzCommand names the command meanwhile.
    Sleep(100);
    pane->PTZControl(0, command);
    m_nPtzCommand = 0;
}

void CRealPlayStatic::OnMouseLeave() {
    m_bMouseTracked = false;
    m_bMouseInside = false;
    if (CRealPlaySubDlg* pane = Pane()) pane->HideToolBarIfOutside(0);
}

BOOL CRealPlayStatic::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_LBUTTONDOWN:
            if (!Locked()) OnLButtonDown(PointOf(lParam));
            break;
        case WM_MOUSEMOVE:
            if (!Locked()) OnMouseMove(PointOf(lParam));
            break;
        case WM_LBUTTONUP:
            if (!Locked()) OnLButtonUp(PointOf(lParam));
            break;
        case WM_LBUTTONDBLCLK:
            if (!Locked()) OnLButtonDblClk(PointOf(lParam));
            break;
        case WM_RBUTTONDOWN:
            if (!Locked()) OnRButtonDown(PointOf(lParam));
            break;
        case WM_SIZE:
            m_zoom.OnResize(LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_MOUSEWHEEL:
            OnMouseWheel(static_cast<short>(HIWORD(wParam)));
            break;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            break;
        case WM_ZV_ZOOM_FACTOR:
            m_zoom.OnFactor(static_cast<int>(wParam));
            break;
        case WM_ZV_ZOOM_END:
            m_zoom.OnZoomEnd();
            break;
        case WM_ZV_CLOSE_PANE_VIDEO:
            // Takes the same path as the menu item, so the host gets the same StopRealVideo event.
            RunCommand(ID_CLOSE_VIDEO);
            break;
        case WM_ZV_KEY_SHIFTDOWN:
            m_zoom.ShiftDown(Playing());
            break;
        case WM_ZV_KEY_RELEASE:
            m_zoom.KeyRelease(wParam);
            break;
        default:
            break;
    }
    return CVideoPlayStatic::OnWndMsg(message, wParam, lParam, pResult);
}

// ---- commands ----

BOOL CRealPlayStatic::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The id is in the low word; the notification code in the high word is ignored. Ids not listed
    // go on to the base class.
    switch (LOWORD(wParam)) {
        case ID_CLOSE_VIDEO:
        case ID_CLOSE_ALL_VIDEO:
        case ID_EXIT_FULL_SCREEN:
        case ID_CAPTURE:
        case ID_LOCAL_RECORD:
        case ID_PTZ_KEEP_WATCH:
        case ID_INSTANT_REPLAY:
        case ID_MANUAL_ALARM:
        case ID_ADD_POINT_LABEL:
        case ID_ADD_VECTOR_LABEL:
        case ID_ADD_REGION_LABEL:
        case ID_QUERY_LABEL:
        case ID_CANCEL_LABEL:
            RunCommand(LOWORD(wParam));
            return TRUE;
        default:
            return CVideoPlayStatic::OnCommand(wParam, lParam);
    }
}

void CRealPlayStatic::RunCommand(UINT id) {
    CRealPlayDlg* c = Container();
    CRealPlaySubDlg* pane = Pane();
    switch (id) {
        case ID_CLOSE_VIDEO:
            // The surface doesn't stop the stream here; it reports the wish, and the pane index
            // says which video is meant.
            if (c) c->NotifyPaneEvent("StopRealVideo", m_nPaneIndex);
            break;
        case ID_CLOSE_ALL_VIDEO:
            if (c) c->NotifyPaneEvent("StopAllRealVideo", c->m_nFocusIndex);
            break;
        case ID_EXIT_FULL_SCREEN:
            if (c) c->ExitFullScreen();
            break;
        case ID_CAPTURE:
            if (pane) pane->CapturePicture(nullptr);
            break;
        case ID_LOCAL_RECORD:
            if (!pane) break;
            if (pane->IsLocalRecording())
                pane->StopLocalRecord();
            else
                pane->StartLocalRecord();
            break;
        case ID_PTZ_KEEP_WATCH:
            // Sends 3 while the flag is off and 2 while it is on, then flips it: the first use
            // sends 3, the second 2, the third 3 again.
            if (c) c->PTZKeepWatch(m_nPaneIndex, m_bKeepWatchOn ? 2 : 3);
            m_bKeepWatchOn = !m_bKeepWatchOn;
            break;
        case ID_INSTANT_REPLAY:
            if (pane) PostToPane(pane->IsReplayFlagSet() ? WM_ZV_LIVE_REPLAY_CLOSE : WM_ZV_LIVE_REPLAY_INIT, 0, 0);
            break;
        case ID_MANUAL_ALARM:
            ManualAlarm();
            break;
        case ID_ADD_POINT_LABEL:
            // Uses the position stored by the last right click, already in label space.
            OpenLabelEditor(0, {CPoint(m_labelX[0], m_labelY[0])});
            break;
        case ID_ADD_VECTOR_LABEL:
        case ID_ADD_REGION_LABEL: {
            // Both copies of the points are emptied, so a new drawing can't inherit corners from
            // an earlier one. The two ids differ, so exactly one mode is on afterwards.
            std::fill(std::begin(m_labelX), std::end(m_labelX), 0);
            std::fill(std::begin(m_labelY), std::end(m_labelY), 0);
            m_nLabelPointCount = 0;
            std::lock_guard<std::mutex> guard(m_lock);
            m_regionPoints.clear();
            m_bLineMode = id == ID_ADD_VECTOR_LABEL;
            m_bRegionMode = id == ID_ADD_REGION_LABEL;
            break;
        }
        case ID_QUERY_LABEL:
            if (pane) pane->QueryLabel();
            break;
        case ID_CANCEL_LABEL:
            ResetLabels();
            break;
        default:
            break;
    }
}

void CRealPlayStatic::ManualAlarm() {
    if (!m_pPaneDlg) return;
    const std::string node = m_pPaneDlg->m_info.GetNodeID();
    // The braces give the record its starting values; ParseNodeID then gets the address of each
    // field to fill in from the pane's node id.
    NodeRecord rec{0, 0, 0, 0, 101};
    ParseNodeID(node.c_str(), &rec.iPlatformID, &rec.iDomainID, &rec.iDeviceID, &rec.iChannelID, &rec.iNodeType);
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    // The widths in the format are minimums: six WORDs of up to five digits, five separators and
    // the terminator need 36 bytes.
    char when[48];  // room for any WORD in each field
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    ROZediv_SDK_ClientManualAlarm(CVideoSDKMgt::GetInstance()->GetLoginHandle(), rec, when, ZV_A("手动告警"));
}

void CRealPlayStatic::OpenLabelEditor(int kind, const std::vector<CPoint>& points) {
    CRealPlaySubDlg* pane = Pane();
    // A modal editor keeps handling messages, so a second command could arrive while one is open;
    // the pane's flag turns it away. That early return leaves the label state as it is.
    if (!pane || pane->m_bLabelDlgOpen) return;
    LabelEditorFn fn;
    void* user;
    {
        LabelEditorSeam& seam = Editor();
        // The pair is copied and the lock released before the call, so SetLabelEditor doesn't wait
        // for the user to close the dialog.
        std::lock_guard<std::mutex> guard(seam.lock);
        fn = seam.fn;
        user = seam.user;
    }
    pane->m_bLabelDlgOpen = true;
    const int result = fn ? fn(pane, kind, points, user) : IDCANCEL;
    if (result == IDOK || result == IDCANCEL) {
        pane->ShowToolBar();
        if (auto* bar = dynamic_cast<CLiveVideoToolBar*>(pane->m_pToolBar)) bar->Layout();
    }
    pane->m_bLabelDlgOpen = false;
    // Runs whatever the editor answered, so a cancelled label also leaves drawing mode.
    ResetLabels();
}

// Ends any label drawing: modes, overlay points and label-space points go together, so the next
// frame shows none of it.
void CRealPlayStatic::ResetLabels() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ptLineStart = m_ptLineEnd = CPoint(0, 0);
        m_bLineMode = false;
        m_bRegionMode = false;
        m_regionPoints.clear();
    }
    std::fill(std::begin(m_labelX), std::end(m_labelX), 0);
    std::fill(std::begin(m_labelY), std::end(m_labelY), 0);
    m_nLabelPointCount = 0;
    m_bLinePressed = false;
    // Needed after a region above all: its presses clip the pointer, and letting the button go
    // doesn't lift that clip.
    ReleaseCaptureAndClip();
}

}  // namespace ZV_Live_Moudle
