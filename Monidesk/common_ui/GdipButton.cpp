#include "common_ui/GdipButton.h"

#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"

namespace {

void DrawScaled(HDC hdc, Gdiplus::Image* image, const CRect& r) {
    if (!image) return;
    Gdiplus::Graphics g(hdc);
    g.DrawImage(image, r.left, r.top, r.Width(), r.Height());
}

}  // namespace

BEGIN_MESSAGE_MAP(CGdipButton, CButton)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CGdipButton::~CGdipButton() {
    delete m_image;
}

BOOL CGdipButton::SetImage(UINT pngResourceId) {
    delete m_image;
    m_image = LoadPngResource(pngResourceId);
    if (GetSafeHwnd()) Invalidate(FALSE);
    return m_image != nullptr;
}

void CGdipButton::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

void CGdipButton::ShowCaption(COLORREF color) {
    m_bCaption = true;
    m_captionColor = color;
    if (GetSafeHwnd()) Invalidate(FALSE);
}

void CGdipButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    const CRect r(lpDrawItemStruct->rcItem);
    DrawScaled(lpDrawItemStruct->hDC, m_image, r);
    if (!m_bCaption) return;
    CStringW caption;
    GetWindowText(caption);
    if (caption.IsEmpty()) return;
    using namespace Gdiplus;
    Graphics g(lpDrawItemStruct->hDC);
    g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    FontFamily yahei(L"微软雅黑"), roman(L"Times New Roman");
    Font font(yahei.IsAvailable() ? &yahei : &roman, 12.0f, FontStyleRegular, UnitPixel);
    SolidBrush ink(Color(GetRValue(m_captionColor), GetGValue(m_captionColor), GetBValue(m_captionColor)));
    StringFormat format;
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    // Pressed, the caption moves one pixel right and down as a pushed face does.
    const REAL shift = (lpDrawItemStruct->itemState & ODS_SELECTED) ? 1.0f : 0.0f;
    g.DrawString(caption.GetString(), -1, &font,
                 RectF(static_cast<REAL>(r.left) + shift, static_cast<REAL>(r.top) + shift,
                       static_cast<REAL>(r.Width()), static_cast<REAL>(r.Height())),
                 &format, &ink);
}

BOOL CGdipButton::OnEraseBkgnd(CDC*) {
    return TRUE;
}

BEGIN_MESSAGE_MAP(CImageButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CImageButton::~CImageButton() {
    delete m_image;
    delete m_pressedImage;
    m_tip.Destroy();
}

BOOL CImageButton::SetImage(UINT pngResourceId, UINT pressedPngResourceId) {
    delete m_image;
    delete m_pressedImage;
    m_image = LoadPngResource(pngResourceId);
    m_pressedImage = pressedPngResourceId ? LoadPngResource(pressedPngResourceId) : nullptr;
    if (GetSafeHwnd()) Invalidate(FALSE);
    return m_image != nullptr;
}

void CImageButton::SetToolTipText(const CStringW& text) {
    m_tip.SetText(this, text, TRUE, -1);
}

void CImageButton::SetPressed(BOOL pressed) {
    if (m_pressed == pressed) return;
    m_pressed = pressed;
    if (GetSafeHwnd()) Invalidate(FALSE);
}

void CImageButton::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

void CImageButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CRect r(lpDrawItemStruct->rcItem);
    const bool pressed = m_pressed || (lpDrawItemStruct->itemState & ODS_SELECTED);
    if (pressed && m_pressedImage) {
        DrawScaled(lpDrawItemStruct->hDC, m_pressedImage, r);
        return;
    }
    if (pressed) r.OffsetRect(1, 1);
    DrawScaled(lpDrawItemStruct->hDC, m_image, r);
}

BOOL CImageButton::PreTranslateMessage(MSG* pMsg) {
    m_tip.Relay(pMsg);
    return CButton::PreTranslateMessage(pMsg);
}

void CImageButton::OnMouseMove(UINT nFlags, CPoint point) {
    if (!m_tracking) {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = GetSafeHwnd();
        m_tracking = TrackMouseEvent(&tme) != FALSE;
    }
    CButton::OnMouseMove(nFlags, point);
}

void CImageButton::OnMouseLeave() {
    m_tracking = false;
    if (CWnd* parent = GetParent()) parent->PostMessage(WM_ZV_IMAGE_BUTTON_LEAVE, 0, 0);
    CButton::OnMouseLeave();
}

BOOL CImageButton::OnEraseBkgnd(CDC*) {
    return TRUE;
}
