// The common dialogs' classes.
#include "ZVAfxDlgs.h"

#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
    if ((m_cc.rgbResult = clrInit) != 0) m_cc.Flags |= CC_RGBINIT;
}

COLORREF* CColorDialog::GetSavedCustomColors() {
    return g_customColors;
}

namespace {

HWND OwnerOf(CWnd* parent) {
    HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    if (!owner) {
        if (CWnd* main = AfxGetMainWnd()) owner = main->GetSafeHwnd();
    }
    return owner;
}

void ToWide(const LOGFONTA& a, LOGFONTW* w) {
    memcpy(w, &a, offsetof(LOGFONTA, lfFaceName));
    const std::wstring face = ZVAnsiToWide(std::string(a.lfFaceName, strnlen(a.lfFaceName, LF_FACESIZE)));
    ZVSetFaceName(w, face.c_str());
}

}  // namespace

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
    if (lplfInitial) {
        ToWide(*lplfInitial, &m_lf);
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
}

INT_PTR CFontDialog::DoModal() {
    m_cf.hwndOwner = OwnerOf(m_pParentWnd);
    m_cf.lpLogFont = &m_lf;
    return ::ChooseFontW(&m_cf) ? IDOK : IDCANCEL;
}

void CFontDialog::GetCurrentFont(LOGFONTW* lplf) const {
    if (lplf) *lplf = m_lf;
}

void CFontDialog::GetCurrentFont(LOGFONTA* lplf) const {
    if (!lplf) return;
    memcpy(lplf, &m_lf, offsetof(LOGFONTA, lfFaceName));
    wchar_t face[LF_FACESIZE] = {};
    ZVGetFaceName(&m_lf, face, LF_FACESIZE);
    const std::string ansi = ZVWideToAnsi(face);
    // Cut at 31 bytes, never inside a two-byte character.
    size_t n = 0;
    while (n < ansi.size()) {
        const size_t step = static_cast<unsigned char>(ansi[n]) >= 0x81 ? 2 : 1;
        if (n + step > LF_FACESIZE - 1) break;
        n += step;
    }
    memset(lplf->lfFaceName, 0, sizeof(lplf->lfFaceName));
    memcpy(lplf->lfFaceName, ansi.data(), std::min(n, ansi.size()));
}
