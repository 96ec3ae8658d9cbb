#pragma once
// CCloseVideoDlg: the small half-transparent close button over a pane's video (or over its
// picture-in-picture). A click posts its message id (wParam 0, lParam 1) to the owning pane.
#include "ZVAfx.h"
#include "ZVAfxCmn.h"

namespace ZV_Common_Ui {

// The close buttons' common start: the popup dialog becomes a child layered at constant alpha
// 140 and its button shows the close picture. Returns the picture (the caller deletes it), or
// null when the dialog has no such button or the picture is missing.
HBITMAP MakeLayeredCloseButton(CDialog* dialog, int buttonId);

class CCloseVideoDlg : public CDialog {
    DECLARE_DYNAMIC(CCloseVideoDlg)
public:
    // Created with Create(IDD_CLOSE_VIDEO, owner): a popup owned by the pane.
    explicit CCloseVideoDlg(CWnd* pOwner, UINT nMessageId);
    ~CCloseVideoDlg() override;
    BOOL OnInitDialog() override;

    CWnd* m_pOwnerPane;
    bool m_bInitialised = false;
    UINT m_nMessageId;  // WM_ZV_CLOSE_PANE unless set otherwise
    CToolTipCtrl m_tip;
    HBITMAP m_hImage = nullptr;  // the button's picture, owned

protected:
    afx_msg void OnClickClose();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()
};

}  // namespace ZV_Common_Ui
