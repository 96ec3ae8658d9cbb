#include "common_ui/ZoomSelection.h"

#include <algorithm>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "common_ui/DigitalZoom.h"
#include "common_ui/WndMessages.h"

namespace ZV_Common_Ui {

// ---- geometry ----

CPoint LabelSpacePoint(CPoint client, int clientWidth, int clientHeight) {
    if (clientWidth <= 0 || clientHeight <= 0) return CPoint(0, 0);
    return CPoint(client.x * 1920 / clientWidth, client.y * 1080 / clientHeight);
}

CRect PictureRect(const CRect& client, int clientWidth, int clientHeight, int picWidth, int picHeight) {
    if (clientWidth <= 0 || clientHeight <= 0) return CRect(0, 0, 0, 0);
    // 64-bit products: a picture and a client area of a few thousand pixels each stay in range anyway.
    auto sx = [&](int x) { return static_cast<int>(static_cast<long long>(x) * picWidth / clientWidth); };
    auto sy = [&](int y) { return static_cast<int>(static_cast<long long>(y) * picHeight / clientHeight); };
    CRect r(sx(client.left), sy(client.top), sx(client.right), sy(client.bottom));
    r.NormalizeRect();
    return r;
}

CRect ZoomFactorRect(const CRect& picRect, int factor) {
    if (factor <= 1) return picRect;
    const int dx = picRect.Width() / 5 * factor / 2;
    const int dy = picRect.Height() / 5 * factor / 2;
    CRect r(picRect.left + dx, picRect.top + dy, picRect.right - dx, picRect.bottom - dy);
    r.NormalizeRect();
    if (r.Width() < 2) r.right = r.left + 2;
    if (r.Height() < 2) r.bottom = r.top + 2;
    return r;
}

CRect MoveSelection(const CRect& sel, int dx, int dy, int clientWidth, int clientHeight) {
    CRect r = sel;
    r.OffsetRect(dx, dy);
    const int w = sel.Width(), h = sel.Height();
    if (r.left < 0) {
        r.left = 0;
        r.right = w;
    }
    if (r.top < 0) {
        r.top = 0;
        r.bottom = h;
    }
    if (r.right > clientWidth) {
        r.right = clientWidth;
        r.left = clientWidth - w;
    }
    if (r.bottom > clientHeight) {
        r.bottom = clientHeight;
        r.top = clientHeight - h;
    }
    r.NormalizeRect();
    r.IntersectRect(&r, CRect(0, 0, clientWidth, clientHeight));
    return r;
}

CSize ZoomWindowSize(int w, int h, int screenW, int screenH) {
    int k = 1;
    if (w < 100 && h < 100)
        k = 4;
    else if (w < 150 || h < 150)
        k = 3;
    else if (w < 250 || h < 250)
        k = 2;
    long long W = static_cast<long long>(w) * k, H = static_cast<long long>(h) * k;
    if (screenW > 0 && screenH > 0 && W > 0 && H > 0 && (W / screenW > 0 || H / screenH > 0)) {
        if (H / screenH < W / screenW) {
            const long long oldW = W;
            W = screenW - 200;
            H = H * (screenW - 200) / oldW;
        } else {
            const long long oldH = H;
            H = screenH - 100;
            W = W * (screenH - 100) / oldH;
        }
    }
    return CSize(static_cast<int>(W), static_cast<int>(H));
}

// ---- the selection ----

CZoomSelection::CZoomSelection(CWnd* surface, IZoomOwner* owner) : m_pSurface(surface), m_pOwner(owner) {}

CZoomSelection::~CZoomSelection() {
    delete m_pZoomWnd;
}

bool CZoomSelection::OnSurfaceMessage(UINT message, WPARAM wParam, bool playing) {
    switch (message) {
        case WM_ZV_ZOOM_FACTOR:
            OnFactor(static_cast<int>(wParam));
            return true;
        case WM_ZV_ZOOM_END:
            OnZoomEnd();
            return true;
        case WM_ZV_KEY_SHIFTDOWN:
            ShiftDown(playing);
            return true;
        case WM_ZV_KEY_RELEASE:
            KeyRelease(wParam);
            return true;
        default:
            return false;
    }
}

CSize CZoomSelection::ClientSize() const {
    CRect rc;
    if (m_pSurface && m_pSurface->GetSafeHwnd()) m_pSurface->GetClientRect(&rc);
    return CSize(rc.Width(), rc.Height());
}

CRect CZoomSelection::SelRect() const {
    std::lock_guard<std::mutex> guard(m_drawLock);
    return m_rcSel;
}

void CZoomSelection::SetSel(const CRect& rc) {
    std::lock_guard<std::mutex> guard(m_drawLock);
    m_rcSel = rc;
    m_bDraw = m_bArmed || m_bShift || m_bActive;
}

bool CZoomSelection::InsideSelection(CPoint pt) const {
    return SelRect().PtInRect(pt) != FALSE;
}

bool CZoomSelection::Press(CPoint pt, bool playing) {
    if (!Selecting() || !playing || m_bActive) return false;
    m_ptStart = pt;
    m_bPressed = true;
    m_selClient = ClientSize();
    return true;
}

bool CZoomSelection::PressInside(CPoint pt) {
    if (!m_bActive || !InsideSelection(pt)) return false;
    m_bMoving = true;
    m_ptLastMove = pt;
    return true;
}

void CZoomSelection::Move(CPoint pt, bool playing) {
    if (m_bMoving && m_bActive) {
        const CSize client = ClientSize();
        SetSel(MoveSelection(SelRect(), pt.x - m_ptLastMove.x, pt.y - m_ptLastMove.y, client.cx, client.cy));
        m_ptLastMove = pt;
        m_rcPic = PictureRect(SelRect(), client.cx, client.cy, m_nPicWidth, m_nPicHeight);
        if (m_rcPic.Width() <= kMinPictureWidth)
            EndNow();
        else
            ApplyRegion(m_rcPic, false);
        return;
    }
    if (Selecting() && m_bPressed && playing && !m_bActive) {
        CRect band(m_ptStart, pt);
        band.NormalizeRect();
        SetSel(band);
    }
}

bool CZoomSelection::Release(CPoint pt) {
    m_bMoving = false;
    if (!Selecting() || !m_bPressed) return false;
    m_bPressed = false;
    if (m_bActive) return true;
    CRect sel(m_ptStart, pt);
    sel.NormalizeRect();
    SetSel(sel);
    if (sel.Width() < kMinSelection) {
        EndNow();
        return true;
    }
    const CSize client = ClientSize();
    sel.IntersectRect(&sel, CRect(0, 0, client.cx, client.cy));
    SetSel(sel);
    int w = 0, h = 0;
    // The player answers non-zero with the size.
    const HWND window = m_pSurface ? m_pSurface->GetSafeHwnd() : nullptr;
    if (ROZediv_SDK_GetPictureResolution(window, &w, &h) == 0 || w <= 0 || h <= 0) {
        EndNow();
        SwitchOff(true);
        if (m_pOwner) m_pOwner->OnZoomRefused();
        return true;
    }
    m_nPicWidth = w;
    m_nPicHeight = h;
    m_rcPic = PictureRect(sel, client.cx, client.cy, w, h);
    if (m_rcPic.Width() > kMinPictureWidth) {
        m_bActive = true;
        SetSel(sel);
        ApplyRegion(m_rcPic, true);
    } else {
        EndNow();
    }
    return true;
}

void CZoomSelection::ApplyRegion(const CRect& region, bool sized) {
    if (!m_bActive || !m_pSurface) return;
    if (!m_pZoomWnd) {
        m_pZoomWnd = new CDigitalZoom(m_pSurface);
        m_pZoomWnd->CreateZoomWindow();
    }
    RECT rc = region;
    const int rc0 = ROZediv_SDK_SetDisplayRegion(m_pSurface->GetSafeHwnd(), 1, &rc, m_pZoomWnd->PictureWindow(), 1);
    if (rc0 == 0) {
        if (sized) m_pZoomWnd->InitWndSize(region);
        return;
    }
    Refuse();
}

void CZoomSelection::Refuse() {
    PostZoomEnd();
    if (m_pOwner) m_pOwner->OnZoomForcedOff();
    m_bArmed = false;
    CancelWindow();
    m_bActive = false;
    m_bShift = false;
    SetSel(SelRect());
    if (m_pOwner) m_pOwner->OnZoomRefused();
}

void CZoomSelection::PostZoomEnd() {
    if (m_pSurface && m_pSurface->GetSafeHwnd()) m_pSurface->PostMessage(WM_ZV_ZOOM_END, 0, 0);
}

void CZoomSelection::EndNow() {
    // What WM_ZV_ZOOM_END sent to the surface itself does.
    OnZoomEnd();
}

void CZoomSelection::CancelWindow() {
    if (m_pZoomWnd && m_pZoomWnd->GetSafeHwnd()) m_pZoomWnd->OnCancel();
}

void CZoomSelection::ShiftDown(bool playing) {
    if (!m_bShift && !m_bArmed && playing) {
        m_bShift = true;
        SetSel(SelRect());
    }
}

void CZoomSelection::KeyRelease(WPARAM which) {
    if (which != 0) {
        m_bShift = false;
        SetSel(SelRect());
        return;
    }
    if (m_bActive && m_pZoomWnd) CancelWindow();
}

void CZoomSelection::DoubleClick() {
    if ((m_bArmed || m_bShift || m_bActive) && m_pZoomWnd) {
        DropPress();
        CancelWindow();
    }
}

void CZoomSelection::DropPress() {
    if (m_bPressed && m_pSurface && ::GetCapture() == m_pSurface->GetSafeHwnd()) ::ReleaseCapture();
    m_bPressed = false;
    m_bMoving = false;
}

void CZoomSelection::OnResize(int cx, int cy) {
    if (!m_bPressed && !m_bActive) return;
    if (m_selClient == CSize(cx, cy)) return;
    DropPress();
    CancelWindow();
    m_bActive = false;
    SetSel(CRect(0, 0, 0, 0));
}

void CZoomSelection::OnFactor(int factor) {
    if (factor < 0) return;
    ApplyRegion(ZoomFactorRect(m_rcPic, factor), false);
}

void CZoomSelection::OnZoomEnd() {
    m_bActive = false;
    SetSel(CRect(0, 0, 0, 0));
}

void CZoomSelection::SwitchOff(bool forced) {
    if (forced) {
        if (m_pOwner) m_pOwner->OnZoomForcedOff();
        m_bArmed = false;
    } else {
        m_bArmed = !m_bArmed;
    }
    CancelWindow();
    m_bActive = false;
    m_bShift = false;
    SetSel(SelRect());
}

void CZoomSelection::Reset() {
    m_bArmed = false;
    m_bShift = false;
    DropPress();
    CancelWindow();
    m_bActive = false;
    SetSel(CRect(0, 0, 0, 0));
}

void CZoomSelection::DrawSelection(HDC hdc) {
    CRect sel;
    {
        std::lock_guard<std::mutex> guard(m_drawLock);
        if (!m_bDraw) return;
        sel = m_rcSel;
    }
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, sel.left, sel.top, sel.right, sel.bottom);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}

}  // namespace ZV_Common_Ui
