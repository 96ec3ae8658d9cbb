// CDialog and dialog data exchange.
#include "ZVAfxDialog.h"

#include "ZVAfxInternal.h"
#include "ZVGuiDriver.h"
#include "ZVWin32CodePage.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwchar>

namespace {

// Acts only on WM_INITDIALOG and leaves everything else to the default handling. The CDialog must
// already be in the permanent handle map by then, which is why CreateFromTemplate sets the
// creation hook first. The result of OnInitDialog decides whether the system sets the initial
// focus.
INT_PTR CALLBACK AfxDlgProc(HWND hDlg, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hDlg));
    return dlg ? dlg->OnInitDialog() : TRUE;
}

HWND OwnerFor(CWnd* parent) {
    // A parent without a window counts as none, and the main window steps in. The result is the
    // topmost ancestor, because a child window cannot own a dialog and disabling it alone would
    // leave the rest of its frame usable.
    HWND h = parent ? parent->GetSafeHwnd() : nullptr;
    if (!h) {
        if (CWnd* main = AfxGetMainWnd()) h = main->GetSafeHwnd();
    }
    return h ? GetAncestor(h, GA_ROOT) : nullptr;
}

// Parses the whole text as a number; false when anything but spaces remains.
bool ParseLong(const CStringW& text, long long* out) {
    const wchar_t* p = text.GetString();
    wchar_t* end = nullptr;
    // The parser sets errno only on failure, so an old ERANGE has to be cleared first.
    errno = 0;
    const long long v = wcstoll(p, &end, 10);
    // end == p means that no digits were found, as in an empty field. "12 " passes, while "12.5"
    // stops at the point and is refused below.
    if (end == p || errno == ERANGE) return false;
    while (*end == L' ') ++end;
    if (*end) return false;
    *out = v;
    return true;
}

bool ParseDouble(const CStringW& text, double* out) {
    const wchar_t* p = text.GetString();
    wchar_t* end = nullptr;
    errno = 0;
    const double v = wcstod(p, &end);
    // wcstod also reads "inf" and "nan", which isfinite turns away; "1e999" is caught by ERANGE.
    if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
    while (*end == L' ') ++end;
    if (*end) return false;
    *out = v;
    return true;
}

void Refuse(CDataExchange* pDX, const wchar_t* text) {
    // The box is captioned by the application of the dialog's module.
    auto* dlg = dynamic_cast<CDialog*>(pDX->m_pDlgWnd);
    CWinApp* app = dlg ? CWinApp::ForModule(dlg->m_hResource) : nullptr;
    AfxMessageBoxFor(app ? app : CWinApp::ForModule(nullptr), text, MB_ICONEXCLAMATION);
    // Comes after the box, which takes the focus while it is open. Fail throws, so Refuse does not
    // return and callers may go on as if the value were valid.
    pDX->Fail();
}

CStringW ControlText(HWND ctl) {
    CWnd* w = CWnd::FromHandle(ctl);
    CStringW s;
    if (w) w->GetWindowText(s);
    return s;
}

}  // namespace

// CDataExchange.

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND ctl = ::GetDlgItem(zvafx::HwndOf(m_pDlgWnd), nIDC);
    // Remembered for Fail and for a DDV check, so a check must directly follow the DDX call of its
    // own control.
    m_hWndLastControl = ctl;
    m_bEditLastControl = FALSE;
    return ctl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND ctl = PrepareCtrl(nIDC);
    // Has to come after PrepareCtrl, which clears the flag.
    m_bEditLastControl = TRUE;
    return ctl;
}

void CDataExchange::Fail() {
    if (!m_bSaveAndValidate) {
        // Filling controls never fails in MFC: nothing to put the focus on.
    } else if (m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        // 0 to -1 selects the whole text, so the user can type over the refused input.
        if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    AfxThrowUserException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CStringW& value) {
    HWND ctl = pDX->PrepareEditCtrl(nIDC);
    if (!ctl) return;
    if (pDX->m_bSaveAndValidate) {
        value = ControlText(ctl);
    } else {
        ::SetWindowTextW(ctl, value.GetString());
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CStringA& value) {
    CStringW wide(value);
    DDX_Text(pDX, nIDC, wide);
    // When filling the control the caller's string is left alone; only saving writes back.
    if (pDX->m_bSaveAndValidate) value = wide;
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    HWND ctl = pDX->PrepareEditCtrl(nIDC);
    if (!ctl) return;
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        // The parser works in 64 bits, so "2147483648" parses and is then refused by the range
        // test instead of wrapping.
        if (!ParseLong(ControlText(ctl), &v) || v < INT32_MIN || v > INT32_MAX)
            Refuse(pDX, L"请输入一个整数。");
        value = static_cast<int>(v);
    } else {
        ::SetWindowTextW(ctl, std::to_wstring(value).c_str());
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    HWND ctl = pDX->PrepareEditCtrl(nIDC);
    if (!ctl) return;
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        // Accepts 0 to 4294967295; "-1" parses as a signed number and is refused here.
        if (!ParseLong(ControlText(ctl), &v) || v < 0 || v > UINT32_MAX) Refuse(pDX, L"请输入一个正整数。");
        value = static_cast<UINT>(v);
    } else {
        ::SetWindowTextW(ctl, std::to_wstring(value).c_str());
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    HWND ctl = pDX->PrepareEditCtrl(nIDC);
    if (!ctl) return;
    if (pDX->m_bSaveAndValidate) {
        double v = 0;
        if (!ParseDouble(ControlText(ctl), &v)) Refuse(pDX, L"请输入一个数字。");
        value = v;
    } else {
        CStringW s;
        // 15 significant digits show 0.1 as "0.1" and hide the binary rounding further down.
        s.Format(L"%.15g", value);
        ::SetWindowTextW(ctl, s.GetString());
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, float& value) {
    double v = value;
    DDX_Text(pDX, nIDC, v);
    if (pDX->m_bSaveAndValidate) value = static_cast<float>(v);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND ctl = pDX->PrepareCtrl(nIDC);
    if (!ctl) return;
    if (pDX->m_bSaveAndValidate) {
        value = static_cast<int>(::SendMessageW(ctl, BM_GETCHECK, 0, 0));
    } else {
        ::SendMessageW(ctl, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    HWND ctl = pDX->PrepareCtrl(nIDC);
    if (!ctl) return;
    // -1 stays as the answer when no button of the group is checked.
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    // The group runs from the first button to the next control that starts a group.
    for (HWND h = ctl; h; h = ::GetWindow(h, GW_HWNDNEXT), ++index) {
        // The first button carries WS_GROUP itself, so only later controls end the run. The index
        // follows the window order: with the second of three buttons checked, value becomes 1. In
        // the other direction, -1 unchecks them all.
        if (h != ctl && (GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // The exchange runs again on each UpdateData, but a control can be subclassed only once, so
    // later passes leave here.
    if (rControl.GetSafeHwnd()) return;
    HWND ctl = pDX->PrepareCtrl(nIDC);
    if (!ctl || !rControl.SubclassWindow(ctl)) AfxThrowUserException();
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    // Runs only when saving; a value out of range may still be shown. Both bounds are allowed
    // values.
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CStringW text;
    text.Format(L"请输入一个介于 %d 和 %d 之间的整数。", minVal, maxVal);
    Refuse(pDX, text.GetString());
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CStringW text;
    text.Format(L"请输入一个介于 %u 和 %u 之间的整数。", minVal, maxVal);
    Refuse(pDX, text.GetString());
}

void DDV_MinMaxDouble(CDataExchange* pDX, double const& value, double minVal, double maxVal) {
    // Written as a test for being inside, so a NaN, which compares false with both bounds, is
    // refused.
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
    CStringW text;
    text.Format(L"请输入一个介于 %g 和 %g 之间的数字。", minVal, maxVal);
    Refuse(pDX, text.GetString());
}

void DDV_MinMaxFloat(CDataExchange* pDX, float const& value, float minVal, float maxVal) {
    // Value and bounds are widened alike, so a float equal to its bound still passes.
    const double v = value;
    DDV_MinMaxDouble(pDX, v, minVal, maxVal);
}

void DDV_MaxChars(CDataExchange* pDX, CStringW const& value, int nChars) {
    if (!pDX->m_bSaveAndValidate) {
        // While filling, the limit goes to the edit that the preceding DDX_Text prepared, so the
        // user cannot type more in the first place.
        if (pDX->m_hWndLastControl && pDX->m_bEditLastControl)
            ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        return;
    }
    if (value.GetLength() <= nChars) return;
    CStringW text;
    text.Format(L"请输入不超过 %d 个字符。", nChars);
    Refuse(pDX, text.GetString());
}

void DDV_MaxChars(CDataExchange* pDX, CStringA const& value, int nChars) {
    // The count is taken after widening, so a double-byte character counts once.
    DDV_MaxChars(pDX, CStringW(value), nChars);
}

// CDialog.

IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {
void CallOnOK(CDialog* d) {
    d->OnOK();
}
void CallOnCancel(CDialog* d) {
    d->OnCancel();
}
}  // namespace

// Esc and Enter arrive here too: dialog keyboard handling turns them into WM_COMMAND with IDCANCEL
// and with the default button's ID.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ZVAFX_ENTRY(WM_COMMAND, BN_CLICKED, IDOK, IDOK, CallOnOK(p_); return TRUE;)
ZVAFX_ENTRY(WM_COMMAND, BN_CLICKED, IDCANCEL, IDCANCEL, CallOnCancel(p_); return TRUE;)
END_MESSAGE_MAP()

CDialog::~CDialog() {
    // The window is destroyed only if the handle map still ties it to this very object.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

BOOL CDialog::CreateFromTemplate(const ZVDLGTEMPLATE* tmpl, HWND hParent) {
    if (!tmpl || m_hWnd) return FALSE;
    AfxHookWindowCreate(this);
    HWND h = CreateDialogIndirectParamW(m_hResource, tmpl, hParent, AfxDlgProc, 0);
    // Must follow at once, even after a failure, so that the hook does not catch the next window
    // created.
    AfxUnhookWindowCreate();
    if (!h) {
        // Creation can fail after the hook has attached the handle. Dropping the dead handle lets
        // a later call get past the m_hWnd test above.
        if (m_hWnd && !IsWindow(m_hWnd)) Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDHelp = nIDTemplate;
    // A null parent keeps the one already stored in the dialog.
    if (pParentWnd) m_pParentWnd = pParentWnd;
    const ZVDLGTEMPLATE* tmpl = ZVGui_FindDialogTemplate(m_hResource, nIDTemplate);
    if (!tmpl) return FALSE;
    HWND parent = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    return CreateFromTemplate(tmpl, parent);
}

BOOL CDialog::CreateIndirect(const ZVDLGTEMPLATE* lpDialogTemplate, CWnd* pParentWnd) {
    if (pParentWnd) m_pParentWnd = pParentWnd;
    return CreateFromTemplate(lpDialogTemplate, m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr);
}

INT_PTR CDialog::DoModal() {
    const ZVDLGTEMPLATE* tmpl =
        m_lpDialogTemplate ? m_lpDialogTemplate : ZVGui_FindDialogTemplate(m_hResource, m_nIDHelp);
    if (!tmpl) return -1;
    HWND owner = OwnerFor(m_pParentWnd);
    // An owner that was already disabled, for example by an outer modal dialog, is left so and not
    // enabled at the end.
    const bool enableOwner = owner && ::IsWindowEnabled(owner);
    if (enableOwner) ::EnableWindow(owner, FALSE);
    // A modal dialog is a top-level window whatever its template says.
    ZVDLGTEMPLATE modal = *tmpl;
    // Works on a copy, so the template stays unchanged. WS_VISIBLE is removed so that the dialog
    // appears only after OnInitDialog has filled it.
    modal.style = (modal.style & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP;
    // Set before creation, so a dialog that cannot be created returns -1.
    m_nModalResult = -1;
    if (CreateFromTemplate(&modal, owner)) {
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
        m_nModalResult = ZVGui_RunModalDialog(m_hWnd, static_cast<int>(m_nIDHelp));
    }
    // The owner is enabled before the dialog goes away; otherwise the system could not activate it
    // and might bring another window forward. It may have been destroyed meanwhile, hence
    // IsWindow.
    if (enableOwner && IsWindow(owner)) ::EnableWindow(owner, TRUE);
    if (m_hWnd) DestroyWindow();
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
    if (!UpdateData(FALSE)) return FALSE;
    return TRUE;
}

void CDialog::OnOK() {
    // When validation fails the dialog stays open with the focus on the refused control.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    // The controls are not read, so the members keep their values.
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    // The tool tips of the framework see the message first.
    if (CWnd::PreTranslateMessage(pMsg)) return TRUE;
    // Only keyboard and mouse messages go to IsDialogMessageW; timers, painting and the like take
    // the normal path.
    const bool input = (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) ||
                       (pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST);
    return input && m_hWnd && ::IsDialogMessageW(m_hWnd, pMsg);
}

void CDialog::MapDialogRect(LPRECT lpRect) const {
    ::MapDialogRect(m_hWnd, lpRect);
}

void CDialog::NextDlgCtrl() const {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}

// The 1 in lParam marks wParam as a window handle; with 0, as in NextDlgCtrl and PrevDlgCtrl, it
// is a direction.
void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(zvafx::HwndOf(pWndCtrl)), 1);
}

void CDialog::SetDefID(UINT nID) {
    ::SendMessageW(m_hWnd, DM_SETDEFID, nID, 0);
}

DWORD CDialog::GetDefID() const {
    // The ID is in the low word; the high word holds DC_HASDEFID when there is one, so take LOWORD
    // before comparing.
    return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0));
}
