/*
 * Draws a button from GDI+ pictures and maps mouse messages to one of the states 1 to 4, which
 * select the picture. The mouse handlers change m_state and call Redraw, which invalidates both
 * the parent's area and the button; Windows then asks for DrawItem, which reads the state, the
 * picture set and the caption members afresh. The first mouse move requests hover and leave
 * messages, and the leave message arms that request again. The tip member sees each message in
 * PreTranslateMessage before the keys are filtered.
 */
#include "common_ui/PngButton.h"

namespace {

constexpr int kHoverTimeMs = 10;
constexpr int kTipDelayMs = 2000;

}  // namespace

BEGIN_MESSAGE_MAP(CPngButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSEHOVER()
ON_WM_MOUSELEAVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPngButton::CPngButton() = default;

// The button frees the pictures, brushes, font and format it holds, so a caller must hand over
// objects made with new and not share them between buttons. They must go before GDI+ is shut down.
CPngButton::~CPngButton() {
    for (Gdiplus::Image*& image : m_images) {
        delete image;
        image = nullptr;
    }
    for (Gdiplus::Brush*& brush : m_stateBrush) {
        delete brush;
        brush = nullptr;
    }
    delete m_captionFont;
    delete m_captionFormat;
    delete m_captionBrush;
    m_tip.Destroy();
}

void CPngButton::SetSlot(int slot, const wchar_t* path) {
    // The old picture is freed first, so a pointer to it must not be kept across a call; deleting
    // an empty slot does nothing.
    delete m_images[slot];
    m_images[slot] = LoadImageFile(path);
}

void CPngButton::SetNormalImage(const wchar_t* path) {
    SetSlot(kSlotNormal, path);
}
void CPngButton::SetHoverImage(const wchar_t* path) {
    SetSlot(kSlotHover, path);
}
void CPngButton::SetPressedImage(const wchar_t* path) {
    SetSlot(kSlotPressed, path);
}
void CPngButton::SetAltNormalImage(const wchar_t* path) {
    // The second set starts at index 4: its hover picture lands in 4 + 1 = 5, where DrawItem looks
    // for it as 4 + kHover - 1.
    SetSlot(4 + kSlotNormal, path);
}
void CPngButton::SetAltHoverImage(const wchar_t* path) {
    SetSlot(4 + kSlotHover, path);
}
void CPngButton::SetAltPressedImage(const wchar_t* path) {
    SetSlot(4 + kSlotPressed, path);
}

void CPngButton::SetToolTipText(const CStringW& text, BOOL activate) {
    m_tip.SetText(this, text, activate, kTipDelayMs);
}

void CPngButton::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    // Without the owner-draw type Windows would paint the button itself and DrawItem would not be
    // called.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW | WS_CLIPSIBLINGS);
}

void CPngButton::SetState(int state) {
    if (state == m_state) return;
    m_state = state;
    Redraw();
}

// The parent's background under the button is painted again first, so transparent parts of the
// picture show what lies behind.
void CPngButton::Redraw() {
    // Before the window exists only the members change; the first paint picks them up.
    if (!GetSafeHwnd()) return;
    if (CWnd* parent = GetParent()) {
        CRect r;
        GetWindowRect(&r);
        parent->ScreenToClient(&r);
        parent->InvalidateRect(&r, TRUE);
    }
    Invalidate(FALSE);
}

void CPngButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CRect c;
    GetClientRect(&c);
    Gdiplus::Graphics g(lpDrawItemStruct->hDC);
    // Disabled is decided at paint time and m_state is left alone, so GetDrawState does not report
    // it and enabling the window brings the earlier state back.
    const int state = IsWindowEnabled() ? m_state : kDisabled;
    const int set = m_useAltImages ? 4 : 0;

    if (m_fillBackground) {
        Gdiplus::SolidBrush back(Gdiplus::Color(0xFF484D50u));
        g.FillRectangle(&back, c.left, c.top, c.Width(), c.Height());
    }
    Gdiplus::Image* normal = m_images[set + kSlotNormal];
    CRect imageRect;
    if (normal) {
        const int w = static_cast<int>(normal->GetWidth());
        const int h = static_cast<int>(normal->GetHeight());
        const int left = m_fillBackground ? 10 : 0;
        // Centred when the picture is lower than the button: 24 px in a height of 40 starts at 8.
        // A taller one starts at 0 and is cut off below.
        const int top = h < c.Height() ? (c.Height() - h) / 2 : 0;
        imageRect = CRect(left, top, left + w, top + h);
    }
    // Painted before the picture, which would otherwise be covered by this opaque fill.
    if (state == kHover && m_fillBackground) {
        Gdiplus::SolidBrush hover(Gdiplus::Color(0xFF666A6Eu));
        g.FillRectangle(&hover, c.left, c.top, c.Width(), c.Height());
    }
    // States count from 1 and slots from 0: pressed in the second set is 4 + 3 - 1 = 6.
    Gdiplus::Image* image = m_images[set + state - 1];
    // The normal picture sets place and size for all states, so without it no other picture is
    // drawn either.
    if (image && normal) {
        g.DrawImage(image, imageRect.left, imageRect.top, imageRect.Width(), imageRect.Height());
    }
    if (Gdiplus::Brush* brush = m_stateBrush[state - 1]) {
        g.FillRectangle(brush, c.left, c.top, c.Width(), c.Height());
    }
    if (!m_caption.IsEmpty() && m_captionFont && m_captionBrush) {
        // With a picture the caption gets the room to its right: a 24 px picture at left 10 in a
        // 100 px button leaves 66 px, at the picture's height.
        const Gdiplus::RectF area =
            normal ? Gdiplus::RectF(static_cast<Gdiplus::REAL>(imageRect.right),
                                    static_cast<Gdiplus::REAL>(imageRect.top),
                                    static_cast<Gdiplus::REAL>(c.right - imageRect.right),
                                    static_cast<Gdiplus::REAL>(imageRect.Height()))
                   : Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(c.Width()),
                                    static_cast<Gdiplus::REAL>(c.Height()));
        g.DrawString(m_caption.GetString(), m_caption.GetLength(), m_captionFont, area, m_captionFormat,
                     m_captionBrush);
    }
    if (state == kHover && m_hoverBorder) {
        Gdiplus::Pen frame(Gdiplus::Color(0xFFB4B4B4u));
        // DrawRectangle also draws the line at x + width and y + height, so one less keeps the
        // frame inside the client area.
        g.DrawRectangle(&frame, c.left, c.top, c.Width() - 1, c.Height() - 1);
    }
}

BOOL CPngButton::PreTranslateMessage(MSG* pMsg) {
    m_tip.Relay(pMsg);
    if (pMsg->message == WM_KEYDOWN) {
        // Return is swallowed, so it reaches neither the button nor a dialog's default button.
        if (pMsg->wParam == VK_RETURN) return TRUE;
        if (pMsg->wParam == VK_ESCAPE) {
            // Escape is passed straight to the parent and ends here whatever the parent answers.
            if (CWnd* parent = GetParent()) parent->PreTranslateMessage(pMsg);
            return TRUE;
        }
    }
    return CButton::PreTranslateMessage(pMsg);
}

void CPngButton::OnMouseMove(UINT nFlags, CPoint point) {
    // One request serves one visit of the pointer. Windows drops it after the leave message, so
    // OnMouseLeave clears the flag; a failed request leaves it false and the next move tries
    // again.
    if (!m_tracking) {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_LEAVE | TME_HOVER;
        tme.hwndTrack = GetSafeHwnd();
        tme.dwHoverTime = kHoverTimeMs;
        m_tracking = TrackMouseEvent(&tme) != FALSE;
    }
    CButton::OnMouseMove(nFlags, point);
}

// The tip is made again on every hover, with the text it had.
void CPngButton::OnMouseHover(UINT, CPoint) {
    SetState(kHover);
    // Read before Destroy, because the new tip is built from it.
    const CStringW text = m_tip.Text();
    m_tip.Destroy();
    SetToolTipText(text, TRUE);
    if (CToolTipCtrl* tip = m_tip.Control()) tip->Update();
}

void CPngButton::OnMouseLeave() {
    m_tracking = false;
    // Set directly instead of through SetState, so leaving repaints even when the state was
    // already normal.
    m_state = kNormal;
    Redraw();
}

void CPngButton::OnLButtonDown(UINT nFlags, CPoint point) {
    SetState(kPressed);
    // With m_passClicks off the picture still changes, but CButton never sees the press and so
    // sends no click to the parent.
    if (m_passClicks) CButton::OnLButtonDown(nFlags, point);
}

void CPngButton::OnLButtonUp(UINT nFlags, CPoint point) {
    SetState(kHover);
    if (m_passClicks) CButton::OnLButtonUp(nFlags, point);
}

void CPngButton::OnSetFocus(CWnd* pOldWnd) {
    CButton::OnSetFocus(pOldWnd);
    Redraw();
}

void CPngButton::OnKillFocus(CWnd* pNewWnd) {
    CButton::OnKillFocus(pNewWnd);
    Redraw();
}

BOOL CPngButton::OnEraseBkgnd(CDC*) {
    // Reports the background as done, so Windows does not paint over what the parent drew there.
    return TRUE;
}
