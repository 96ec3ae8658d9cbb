#pragma once
// Pieces shared by the image buttons: GDI+ images from picture files, and the tooltip
// of one button (created on demand, one tool over the button's client area).
#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVGdiPlus.h"

// The picture file as a GDI+ image; a relative path is taken from the folder of this library's
// module. NULL when it is missing or does not decode.
Gdiplus::Image* LoadImageFile(const wchar_t* path);

class CButtonTip {
public:
    CButtonTip() = default;
    ~CButtonTip() { Destroy(); }
    CButtonTip(const CButtonTip&) = delete;
    CButtonTip& operator=(const CButtonTip&) = delete;

    // Creates the tip when absent (always-tip, activated), adds the client area of `button` as
    // tool 1 when the tip has no tool yet and sets its text; an empty text changes nothing.
    void SetText(CWnd* button, const CStringW& text, BOOL activate, int autoDelayMs);
    void Relay(MSG* msg);
    void Destroy();
    CToolTipCtrl* Control() const { return m_tip; }
    const CStringW& Text() const { return m_text; }

private:
    CToolTipCtrl* m_tip = nullptr;
    CStringW m_text;
};
