#pragma once
// CCommonAskDlg: the painted message and confirmation box of the video windows: a title, a text
// and OK with Cancel (twoButtons) or OK alone. DoModal answers IDOK or IDCANCEL.
#include <string>

#include "ZVAfx.h"
#include "common_ui/GdipButton.h"
#include "common_ui/PaintedDialog.h"

class CCommonAskDlg : public CDialog {
    DECLARE_DYNAMIC(CCommonAskDlg)
public:
    CCommonAskDlg(std::wstring title, std::wstring text, int twoButtons, CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    int m_nTwoButtons;
    std::wstring m_strTitle;
    std::wstring m_strText;
    ZV_Common_Ui::PaintedDialogLayout m_layout;
    CGdipButton m_btnOK;
    CGdipButton m_btnCancel;

protected:
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnPaint();

    DECLARE_MESSAGE_MAP()
};
