#pragma once
// CPngButton: an owner-drawn button painted with GDI+ from picture files, one per state (normal,
// hover, pressed, disabled) in two sets, the second used for toggles such as play and pause. It
// tracks hovering (10 ms) and shows a tooltip. It never erases its own background: a redraw
// invalidates the parent under it, so transparent parts of the pictures show the parent.
#include "ZVAfx.h"
#include "ZVAfxCtrl.h"
#include "ZVGdiPlus.h"
#include "common_ui/ButtonImages.h"

class CPngButton : public CButton {
public:
    enum State { kNormal = 1, kHover = 2, kPressed = 3, kDisabled = 4 };

    CPngButton();
    ~CPngButton() override;

    // Replace the slot's picture with the file's (a relative path is taken from the module's
    // folder); a file that is missing or does not decode leaves the slot empty.
    void SetNormalImage(const wchar_t* path);
    void SetHoverImage(const wchar_t* path);
    void SetPressedImage(const wchar_t* path);
    void SetAltNormalImage(const wchar_t* path);
    void SetAltHoverImage(const wchar_t* path);
    void SetAltPressedImage(const wchar_t* path);
    // An empty text changes nothing; the tip pops up after 2000 ms.
    void SetToolTipText(const CStringW& text, BOOL activate = TRUE);

    int GetDrawState() const { return m_state; }
    CToolTipCtrl* GetToolTip() const { return m_tip.Control(); }

    BOOL m_useAltImages = FALSE;  // draw from the second set
    BOOL m_passClicks = TRUE;     // presses and releases reach the button's default handling
    BOOL m_fillBackground = FALSE;
    BOOL m_hoverBorder = FALSE;
    CStringW m_caption;
    Gdiplus::Font* m_captionFont = nullptr;  // owned
    Gdiplus::StringFormat* m_captionFormat = nullptr;
    Gdiplus::Brush* m_captionBrush = nullptr;
    Gdiplus::Brush* m_stateBrush[4] = {};  // owned; filled over the picture of their state

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    enum Slot { kSlotNormal, kSlotHover, kSlotPressed, kSlotDisabled };
    void SetSlot(int slot, const wchar_t* path);
    void SetState(int state);
    void Redraw();

    Gdiplus::Image* m_images[8] = {};
    int m_state = kNormal;
    bool m_tracking = false;
    CButtonTip m_tip;
};
