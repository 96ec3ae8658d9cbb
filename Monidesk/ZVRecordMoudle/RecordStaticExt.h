#pragma once
// CRecordStaticExt: the video surface of a playback pane. The player renders the recording into
// it; it turns clicks into pane focus, runs the drag-rectangle digital zoom (shared with the live
// surface), carries out the pane's close, close-all, leave-full-screen and capture commands and
// draws the zoom selection into every rendered frame (player thread).
#include "common_ui/VideoPlayStatic.h"
#include "common_ui/ZoomSelection.h"

class CRecordPlaybackDlg;

namespace ZV_Record_Moudle {

class CRecordPlaySubDlg;

// Commands of the pane's menus that the surface carries out.
enum RecordSurfaceCommand : UINT {
    ID_RECORD_CLOSE_VIDEO = 32773,
    ID_RECORD_CLOSE_ALL_VIDEO = 32799,
    ID_RECORD_EXIT_FULL_SCREEN = 32774,
    ID_RECORD_CAPTURE = 32801,
};

class CRecordStaticExt : public ZV_Common_Ui::CVideoPlayStatic, public ZV_Common_Ui::IZoomOwner {
public:
    CRecordStaticExt();
    ~CRecordStaticExt() override;

    void DrawOverlay(HDC hdc) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // ---- IZoomOwner ----
    void OnZoomRefused() override;
    void OnZoomForcedOff() override;

    // The pane's WM_ZV_TOGGLE_ZOOM (whatever its lParam).
    void ToggleZoom() { m_zoom.SwitchOff(false); }
    ZV_Common_Ui::CZoomSelection& Zoom() { return m_zoom; }
    // A command as its menu item runs it.
    void RunCommand(UINT id);

    CRecordPlaySubDlg* pane = nullptr;
    CRecordPlaybackDlg* windowSet = nullptr;
    bool mouseTracked = false;
    bool mouseInside = false;

protected:
    void PreSubclassWindow() override;

private:
    bool Locked() const;
    bool Playing() const { return GetState() == ZV_Common_Ui::SURFACE_PLAYING; }
    void OnLButtonDown(CPoint pt);
    void OnMouseMove(CPoint pt);
    void OnLButtonUp(CPoint pt);
    void OnMouseLeave();

    ZV_Common_Ui::CZoomSelection m_zoom;
};

}  // namespace ZV_Record_Moudle
