#pragma once
// The common dialogs' classes. DoModal goes through the modal responder (see ZVGuiCommDlg.h):
// unscripted, the colour dialog answers IDOK with its initial colour.
#include "ZVAfxDialog.h"
#include "ZVGuiCommDlg.h"

class ZV_AFX_API CCommonDialog : public CDialog {
    DECLARE_DYNAMIC(CCommonDialog)
public:
    explicit CCommonDialog(CWnd* pParentWnd = nullptr) : CDialog(0, pParentWnd) {}
};

class ZV_AFX_API CColorDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CColorDialog)
public:
    explicit CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);
    INT_PTR DoModal() override;
    COLORREF GetColor() const { return m_cc.rgbResult; }
    void SetCurrentColor(COLORREF clr) { m_cc.rgbResult = clr; }
    static COLORREF* GetSavedCustomColors();
    CHOOSECOLORW m_cc;
};
