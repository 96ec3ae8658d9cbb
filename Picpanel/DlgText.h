#pragma once
// CDlgText: the text dialog. The user types a text, may pick its font and colour and whether it
// has a background; the viewer then draws it on the picture.
#include "Picpanel.h"

#include "ZVAfxDialog.h"
#include "ZVAfxGdi.h"

#include <memory>

class CDlgText : public CDialog {
public:
    explicit CDlgText(CWnd* pParent = nullptr);
    // Declares the dialog's template (once per process).
    static void RegisterTemplate();

    CString m_text;  // up to ZVIMG_TEXT_MAX - 1 bytes
    BOOL m_background = FALSE;
    LOGFONTA m_font{};    // lfHeight in pixels
    int m_pointSize = 0;  // tenths of a point
    COLORREF m_color = RGB(0, 0, 0);
    COLORREF m_backColor = RGB(255, 255, 255);

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    afx_msg void OnFont();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void ApplyFont();
    std::unique_ptr<CFont> m_editFont;
    CBrush m_white;
};
