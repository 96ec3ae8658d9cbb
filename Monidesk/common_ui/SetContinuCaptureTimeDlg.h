#pragma once
// CSetContinuCaptureTimeDlg: the burst-capture interval, 0.2 to 3 seconds. The caller sets
// m_strInitialText, runs DoModal and on IDOK reads m_fValue (seconds).
#include "ZVAfx.h"
#include "common_ui/GdipButton.h"
#include "common_ui/PaintedDialog.h"

class CSetContinuCaptureTimeDlg : public CDialog {
    DECLARE_DYNAMIC(CSetContinuCaptureTimeDlg)
public:
    explicit CSetContinuCaptureTimeDlg(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    // Accepts 0.2 to 3; anything else keeps the dialog open with a message box.
    void OnOK() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CStringW m_strInitialText;
    float m_fValue = 0.0f;
    ZV_Common_Ui::PaintedDialogLayout m_layout;
    CGdipButton m_btnOK;
    CGdipButton m_btnCancel;

protected:
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()
};
