#pragma once
// CRealPlayStatic: the video surface of a live pane. The player draws the video into it; it turns
// the mouse into pane focus, dragging a video onto another pane, the digital-zoom selection and
// AR label points, carries out the pane's menu commands and draws its overlay (zoom selection,
// record marks, AR drawing) into every frame through DrawOverlay on the player's thread.
#include <atomic>
#include <mutex>
#include <vector>

#include "common_ui/VideoPlayStatic.h"
#include "common_ui/ZoomSelection.h"

namespace ZV_Live_Moudle {

class CRealPlayDlg;
class CRealPlaySubDlg;

// Commands of the live pane's menus that the surface carries out.
enum LiveSurfaceCommand : UINT {
    ID_CLOSE_VIDEO = 32773,
    ID_CLOSE_ALL_VIDEO = 32799,
    ID_EXIT_FULL_SCREEN = 32774,
    ID_CAPTURE = 32801,
    ID_LOCAL_RECORD = 32803,
    ID_PTZ_KEEP_WATCH = 32814,
    ID_INSTANT_REPLAY = 32844,
    ID_MANUAL_ALARM = 32848,
    ID_ADD_POINT_LABEL = 32819,
    ID_ADD_VECTOR_LABEL = 32821,
    ID_ADD_REGION_LABEL = 32823,
    ID_QUERY_LABEL = 32812,
    ID_CANCEL_LABEL = 32825,
};

constexpr int kMaxRegionPoints = 20;

// What the overlay draws, copied under the surface's lock for one frame.
struct SurfaceOverlaySnapshot {
    bool localRecordMark = false;
    bool serverRecordMark = false;
    bool arMode = false;
    bool lineMode = false;
    bool regionMode = false;
    bool active = false;  // display state not idle
    CPoint lineStart;
    CPoint lineEnd;
    std::vector<CPoint> regionPoints;
    CRect client;
};

// The modal label editor of the AR labels, reached through this seam until it is built: kind 0
// point, 1 vector; points in label space. Answers IDOK or IDCANCEL.
typedef int (*LabelEditorFn)(CRealPlaySubDlg* pane, int kind, const std::vector<CPoint>& points, void* user);
void SetLabelEditor(LabelEditorFn editor, void* user);

class CRealPlayStatic : public ZV_Common_Ui::CVideoPlayStatic, public ZV_Common_Ui::IZoomOwner {
public:
    CRealPlayStatic();
    ~CRealPlayStatic() override;

    void DrawOverlay(HDC hdc) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // ---- IZoomOwner ----
    void OnZoomRefused() override;
    void OnZoomForcedOff() override;

    // The tool bar's zoom button (WM_ZV_TOGGLE_ZOOM through the pane).
    void ToggleZoom() { m_zoom.SwitchOff(false); }
    // The pane closes its video.
    void EndZoom() { m_zoom.Reset(); }
    ZV_Common_Ui::CZoomSelection& Zoom() { return m_zoom; }
    // A command as its menu item runs it.
    void RunCommand(UINT id);

    SurfaceOverlaySnapshot Snapshot() const;
    int RegionPointCount() const;

    // ---- state (names as the pane uses them) ----
    int m_labelX[kMaxRegionPoints] = {};
    int m_labelY[kMaxRegionPoints] = {};
    int m_nLabelPointCount = 0;
    bool m_bLineMode = false;
    bool m_bRegionMode = false;
    CPoint m_ptLineStart;
    CPoint m_ptLineEnd;
    bool m_bLinePressed = false;
    bool m_bDragCandidate = false;
    bool m_bDragArmed = false;
    bool m_bMouseTracked = false;
    bool m_bMouseInside = false;
    bool m_bKeepWatchOn = false;
    CRealPlaySubDlg* m_pPaneDlg = nullptr;  // the pane, set when it makes the surface

    // The "L" and "S" marks, set by the pane; read by DrawOverlay.
    std::atomic<bool> m_bLocalRecordMark{false};
    std::atomic<bool> m_bServerRecordMark{false};

protected:
    void PreSubclassWindow() override;

private:
    CRealPlaySubDlg* Pane() const;
    CRealPlayDlg* Container() const;
    bool Locked() const;
    bool Playing() const { return GetState() == ZV_Common_Ui::SURFACE_PLAYING; }
    void PostToPane(UINT message, WPARAM wParam, LPARAM lParam);
    CSize ClientSize() const;
    void CaptureAndClip();
    void ReleaseCaptureAndClip();

    void OnLButtonDown(CPoint pt);
    void OnMouseMove(CPoint pt);
    void OnLButtonUp(CPoint pt);
    void OnLButtonDblClk(CPoint pt);
    void OnRButtonDown(CPoint pt);
    void OnMouseWheel(short delta);
    void OnMouseLeave();

    void ManualAlarm();
    void OpenLabelEditor(int kind, const std::vector<CPoint>& points);
    void ResetLabels();

    ZV_Common_Ui::CZoomSelection m_zoom;
    mutable std::mutex m_lock;  // what DrawOverlay reads: label modes, line and region points
    std::vector<CPoint> m_regionPoints;
    bool m_bDragImageOn = false;
};

}  // namespace ZV_Live_Moudle
