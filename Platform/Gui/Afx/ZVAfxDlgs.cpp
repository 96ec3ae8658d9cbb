// The common dialogs' classes.
#include "ZVAfxDlgs.h"

namespace {

// The custom colours shared by every colour dialog of the process, as in MFC (white at first).
COLORREF g_customColors[16] = {
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
};

}  // namespace

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CColorDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFontDialog, CCommonDialog)

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd), m_cc{} {
    m_cc.lStructSize = sizeof(m_cc);
    m_cc.lpCustColors = g_customColors;
    m_cc.Flags = dwFlags | CC_ENABLEHOOK;
    // A colour of 0 (black) leaves CC_RGBINIT out, so RGB(0, 0, 0) is not announced as an initial
    // choice, while RGB(1, 0, 0), value 1, is.
    if ((m_cc.rgbResult = clrInit) != 0) m_cc.Flags |= CC_RGBINIT;
}

// Hands out the live array itself, so a write through the pointer changes the colours of later
// colour dialogs too.
COLORREF* CColorDialog::GetSavedCustomColors() {
    return g_customColors;
}

namespace {

// Falls back to the main window when there is no parent or the parent has no window yet; null when
// neither has one.
HWND OwnerOf(CWnd* parent) {
    HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    if (!owner) {
        if (CWnd* main = AfxGetMainWnd()) owner = main->GetSafeHwnd();
    }
    return owner;
}

}  // namespace

// The owner is resolved at each call, not in the constructor, as windows may be created in
// between. Failure and cancel both answer IDCANCEL.
INT_PTR CColorDialog::DoModal() {
    m_cc.hwndOwner = OwnerOf(m_pParentWnd);
    return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}

CFontDialog::CFontDialog(const LOGFONTW* lplfInitial, DWORD dwFlags, CDC*, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd), m_cf{}, m_lf{} {
    m_cf.lStructSize = sizeof(m_cf);
    m_cf.lpLogFont = &m_lf;
    m_cf.Flags = dwFlags | CF_ENABLEHOOK;
    if (lplfInitial) {
        m_lf = *lplfInitial;
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
}

CFontDialog::CFontDialog(const LOGFONTA* lplfInitial, DWORD dwFlags, CDC* pdcPrinter, CWnd* pParentWnd)
    : CFontDialog(static_cast<const LOGFONTW*>(nullptr), dwFlags, pdcPrinter, pParentWnd) {
    // The delegated constructor got a null font, so converting the caller's font and raising the
    // flag are left to this block.
    if (lplfInitial) {
        ::ZVGui_LogFontToWide(lplfInitial, &m_lf);
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
}

INT_PTR CFontDialog::DoModal() {
    m_cf.hwndOwner = OwnerOf(m_pParentWnd);
    // m_cf is public, so the pointer is set again here: the accessors read the chosen font from
    // m_lf.
    m_cf.lpLogFont = &m_lf;
    return ::ChooseFontW(&m_cf) ? IDOK : IDCANCEL;
}

void CFontDialog::GetCurrentFont(LOGFONTW* lplf) const {
    if (lplf) *lplf = m_lf;
}

void CFontDialog::GetCurrentFont(LOGFONTA* lplf) const {
    ::ZVGui_LogFontToAnsi(&m_lf, lplf);
}
