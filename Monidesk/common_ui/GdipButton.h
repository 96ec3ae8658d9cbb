#pragma once
// Two buttons that draw PNG resources instead of the system face.
//
// CGdipButton: bound to a dialog's button through data exchange; the dialog gives it its picture
// in OnInitDialog. The picture is drawn over the whole button, and, when asked, the button's
// caption over the picture (pictures that do not say what the button does).
//
// CImageButton: the buttons of the live and playback tool bars. It keeps a shown flag that the
// tool bar's layout reads, a tooltip, a picture and a pressed look (the second picture when one
// is given, else the picture moved one pixel right and down), and posts
// WM_ZV_IMAGE_BUTTON_LEAVE to its parent when the cursor leaves it.
#include "ZVAfx.h"
#include "ZVAfxCtrl.h"
#include "ZVGdiPlus.h"
#include "common_ui/ButtonImages.h"

class CGdipButton : public CButton {
public:
    CGdipButton() = default;
    ~CGdipButton() override;
    // Monidesk's PNG resource; FALSE (and no picture) when it is missing.
    BOOL SetImage(UINT pngResourceId);
    bool HasImage() const { return m_image != nullptr; }
    // Draws the window text, centred in 12 px, over the picture in that colour.
    void ShowCaption(COLORREF color);
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    void PreSubclassWindow() override;
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    Gdiplus::Image* m_image = nullptr;
    bool m_bCaption = false;
    COLORREF m_captionColor = 0;
};

class CImageButton : public CButton {
public:
    CImageButton() = default;
    ~CImageButton() override;
    // The picture and, optionally, the picture of the pressed look (0: none).
    BOOL SetImage(UINT pngResourceId, UINT pressedPngResourceId = 0);
    void SetToolTipText(const CStringW& text);
    const CStringW& GetToolTipText() const { return m_tip.Text(); }
    CToolTipCtrl* GetToolTip() const { return m_tip.Control(); }
    void SetPressed(BOOL pressed);
    BOOL IsPressed() const { return m_pressed; }

    BOOL m_bShow = TRUE;  // read by the tool bar's layout

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    Gdiplus::Image* m_image = nullptr;
    Gdiplus::Image* m_pressedImage = nullptr;
    BOOL m_pressed = FALSE;
    bool m_tracking = false;
    CButtonTip m_tip;
};
