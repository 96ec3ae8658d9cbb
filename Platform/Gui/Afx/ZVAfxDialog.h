#pragma once
// CDialog over code-declared templates (registered under (module, id)), modal through the modal
// responder and modeless, with dialog data exchange.
#include "ZVAfxWnd.h"

class CDialog;

class ZV_AFX_API CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Puts the focus on the last prepared control and ends the exchange (UpdateData answers FALSE).
    [[noreturn]] void Fail();
    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
};

class ZV_AFX_API CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    // The template is looked up in the module of the code that constructs the dialog.
    CDialog() : m_hResource(ZVGuiThisModule()) {}
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd), m_hResource(ZVGuiThisModule()) {}
    ~CDialog() override;

    // Modeless.
    using CWnd::Create;
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(const ZVDLGTEMPLATE* lpDialogTemplate, CWnd* pParentWnd = nullptr);
    // Modal: never blocks; the modal responder answers while the dialog is live.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void MapDialogRect(LPRECT lpRect) const;
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* pWndCtrl);
    void SetDefID(UINT nID);
    DWORD GetDefID() const;

    UINT m_nIDHelp = 0;  // the template id
    CWnd* m_pParentWnd = nullptr;
    HINSTANCE m_hResource;
    const ZVDLGTEMPLATE* m_lpDialogTemplate = nullptr;
    INT_PTR m_nModalResult = -1;

protected:
    BOOL CreateFromTemplate(const ZVDLGTEMPLATE* tmpl, HWND hParent);

    DECLARE_MESSAGE_MAP()
};

// Dialog data exchange and validation.
ZV_AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, CStringW& value);
ZV_AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, CStringA& value);
ZV_AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
ZV_AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
ZV_AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, float& value);
ZV_AFX_API void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
ZV_AFX_API void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
ZV_AFX_API void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
ZV_AFX_API void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
ZV_AFX_API void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
ZV_AFX_API void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
ZV_AFX_API void DDV_MinMaxFloat(CDataExchange* pDX, float const& value, float minVal, float maxVal);
ZV_AFX_API void DDV_MinMaxDouble(CDataExchange* pDX, double const& value, double minVal, double maxVal);
ZV_AFX_API void DDV_MaxChars(CDataExchange* pDX, CStringW const& value, int nChars);
ZV_AFX_API void DDV_MaxChars(CDataExchange* pDX, CStringA const& value, int nChars);

// Registers a template of the calling module (the resource editor's job on Windows).
inline BOOL AfxRegisterDialogTemplate(UINT id, const ZVDLGTEMPLATE& tmpl) {
    return ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), id, &tmpl);
}
