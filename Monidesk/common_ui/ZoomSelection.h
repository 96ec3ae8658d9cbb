#pragma once
// The digital-zoom selection of a video surface, shared by the live and playback surfaces: the
// operator draws a rectangle over playing video, the client SDK renders that region of the
// picture into a CDigitalZoom window, the selection can then be moved and the zoom factor changed
// from the zoom window. The surface forwards its input and the zoom window's messages here and
// draws the selection into every frame with DrawSelection (player thread).
#include <mutex>

#include "ZVAfx.h"

namespace ZV_Common_Ui {

class CDigitalZoom;

// ---- geometry (pure) ----
// A client point in the 1920 x 1080 label space; (0, 0) for an empty client area.
CPoint LabelSpacePoint(CPoint client, int clientWidth, int clientHeight);
// A client rectangle in picture pixels, per edge, normalised.
CRect PictureRect(const CRect& client, int clientWidth, int clientHeight, int picWidth, int picHeight);
// The region shown for zoom factor n >= 2: each side moved in by trunc(trunc(w/5)*n/2) (and the
// same of the height), normalised and widened to at least 2 pixels. Factor 1 keeps the rectangle.
CRect ZoomFactorRect(const CRect& picRect, int factor);
// The selection moved by (dx, dy): an edge pushed past the client area is held at the border with
// the size kept, then the rectangle is normalised and clipped to the client area.
CRect MoveSelection(const CRect& sel, int dx, int dy, int clientWidth, int clientHeight);
// The zoom window's size for a region of w x h picture pixels on a screen of screenW x screenH.
CSize ZoomWindowSize(int w, int h, int screenW, int screenH);

// What the selection asks of its surface.
class IZoomOwner {
public:
    virtual ~IZoomOwner() = default;
    // The SDK refused the picture size or the region: the surface's tool bar leaves zoom and the
    // host is told the device does not support it.
    virtual void OnZoomRefused() = 0;
    // A forced switch-off clears the tool bar's zoom button.
    virtual void OnZoomForcedOff() = 0;
};

class CZoomSelection {
public:
    // The smallest horizontal extent of a selection, in client pixels.
    static constexpr int kMinSelection = 20;
    // A region this narrow or narrower (picture pixels) ends the zoom.
    static constexpr int kMinPictureWidth = 5;

    // surface: the window that plays the video and owns the zoom window.
    CZoomSelection(CWnd* surface, IZoomOwner* owner);
    ~CZoomSelection();
    CZoomSelection(const CZoomSelection&) = delete;
    CZoomSelection& operator=(const CZoomSelection&) = delete;

    // ---- input of the surface (GUI thread) ----
    bool Selecting() const { return m_bArmed || m_bShift; }
    bool Engaged() const { return m_bArmed || m_bShift || m_bActive; }
    // A left press: true when it starts a selection (the surface then captures and drops its drag).
    bool Press(CPoint pt, bool playing);
    // A left press while a region is shown: true when it lies in the selection, which starts moving.
    bool PressInside(CPoint pt);
    bool InsideSelection(CPoint pt) const;
    // Mouse move: moves a held selection, else stretches the rubber band.
    void Move(CPoint pt, bool playing);
    // Left release: ends a move; ends a selection (true then: the surface releases its capture).
    bool Release(CPoint pt);
    // WM_ZV_KEY_SHIFTDOWN and WM_ZV_KEY_RELEASE.
    void ShiftDown(bool playing);
    void KeyRelease(WPARAM which);
    // A double click: drops a selection being drawn and closes the zoom window.
    void DoubleClick();
    // The surface's new client size: a selection made at another size no longer matches the
    // picture, so a shown region and a selection being drawn end; the zoom stays armed.
    void OnResize(int cx, int cy);
    // WM_ZV_ZOOM_FACTOR and WM_ZV_ZOOM_END.
    void OnFactor(int factor);
    void OnZoomEnd();
    // WM_ZV_ZOOM_FACTOR, WM_ZV_ZOOM_END, WM_ZV_KEY_SHIFTDOWN and WM_ZV_KEY_RELEASE to the surface;
    // false for any other message.
    bool OnSurfaceMessage(UINT message, WPARAM wParam, bool playing);
    // The tool bar's toggle (not forced) or a failure (forced).
    void SwitchOff(bool forced);
    // The pane closes its video: every zoom state goes and the zoom window closes.
    void Reset();

    // ---- drawing (player thread) ----
    // The selection as a 1-pixel red frame while any zoom state holds.
    void DrawSelection(HDC hdc);

    // ---- state, for the surface and tests ----
    bool IsArmed() const { return m_bArmed; }
    bool IsShift() const { return m_bShift; }
    bool IsActive() const { return m_bActive; }
    bool IsPressed() const { return m_bPressed; }
    CRect SelRect() const;
    CRect PicRect() const { return m_rcPic; }
    CDigitalZoom* ZoomWindow() const { return m_pZoomWnd; }

private:
    CSize ClientSize() const;
    void SetSel(const CRect& rc);
    void PostZoomEnd();
    void EndNow();
    // Asks the SDK to render region; sized: the zoom window is sized and shown.
    void ApplyRegion(const CRect& region, bool sized);
    void Refuse();
    void CancelWindow();
    // Ends a press: the capture the surface took for it goes too.
    void DropPress();

    CWnd* m_pSurface;
    IZoomOwner* m_pOwner;
    bool m_bArmed = false;
    bool m_bShift = false;
    bool m_bPressed = false;
    bool m_bActive = false;
    bool m_bMoving = false;
    CPoint m_ptStart;
    CPoint m_ptLastMove;
    CRect m_rcPic;
    int m_nPicWidth = 0;
    int m_nPicHeight = 0;
    CSize m_selClient;  // the surface's client size when the selection began
    CDigitalZoom* m_pZoomWnd = nullptr;  // owned; made at the first zoom

    // What DrawSelection reads on the player thread.
    mutable std::mutex m_drawLock;
    CRect m_rcSel;
    bool m_bDraw = false;
};

}  // namespace ZV_Common_Ui
