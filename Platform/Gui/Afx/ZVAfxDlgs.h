#pragma once
// The common dialogs' classes. DoModal goes through the modal responder (see ZVGuiCommDlg.h):
// unscripted, the colour and font dialogs answer IDOK with their initial values.
#include "ZVAfxDialog.h"
#include "ZVAfxString.h"
#include "ZVGdi.h"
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

// The font dialog keeps its record and font in the wide form whatever the caller's width; the
// accessors answer in both.
class ZV_AFX_API CFontDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CFontDialog)
public:
    CFontDialog() : CFontDialog(static_cast<const LOGFONTW*>(nullptr)) {}
    explicit CFontDialog(const LOGFONTW* lplfInitial, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
                         CDC* pdcPrinter = nullptr, CWnd* pParentWnd = nullptr);
    explicit CFontDialog(const LOGFONTA* lplfInitial, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
                         CDC* pdcPrinter = nullptr, CWnd* pParentWnd = nullptr);
    INT_PTR DoModal() override;

    void GetCurrentFont(LOGFONTW* lplf) const;
    void GetCurrentFont(LOGFONTA* lplf) const;
    CString GetFaceName() const {
        wchar_t face[LF_FACESIZE] = {};
        ZVGetFaceName(&m_lf, face, LF_FACESIZE);
        return CString(face);
    }
    int GetSize() const { return m_cf.iPointSize; }  // tenths of a point
    COLORREF GetColor() const { return m_cf.rgbColors; }
    int GetWeight() const { return m_lf.lfWeight; }
    BOOL IsBold() const { return m_lf.lfWeight >= FW_SEMIBOLD; }
    BOOL IsItalic() const { return m_lf.lfItalic ? TRUE : FALSE; }
    BOOL IsUnderline() const { return m_lf.lfUnderline ? TRUE : FALSE; }
    BOOL IsStrikeOut() const { return m_lf.lfStrikeOut ? TRUE : FALSE; }

    CHOOSEFONTW m_cf;
    LOGFONTW m_lf;
};
