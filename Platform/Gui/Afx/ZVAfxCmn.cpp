// CSliderCtrl, CDateTimeCtrl and CToolTipCtrl: thin layers over the controls' messages.
#include "ZVAfxCmn.h"

#include "ZVAfxInternal.h"
#include "ZVWin32CodePage.h"

// CSliderCtrl.

IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)

BOOL CSliderCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(TRACKBAR_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CSliderCtrl::GetRangeMin() const {
    return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETRANGEMIN, 0, 0));
}

int CSliderCtrl::GetRangeMax() const {
    return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETRANGEMAX, 0, 0));
}

// The two ends are fetched by separate messages, minimum first; both references are always
// written.
void CSliderCtrl::GetRange(int& nMin, int& nMax) const {
    nMin = GetRangeMin();
    nMax = GetRangeMax();
}

void CSliderCtrl::SetRangeMin(int nMin, BOOL bRedraw) {
    ::SendMessageW(m_hWnd, TBM_SETRANGEMIN, bRedraw, nMin);
}

void CSliderCtrl::SetRangeMax(int nMax, BOOL bRedraw) {
    ::SendMessageW(m_hWnd, TBM_SETRANGEMAX, bRedraw, nMax);
}

void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw) {
    // The first message goes out with redraw FALSE, so the slider is not painted with the new
    // minimum and the old maximum; only the second follows bRedraw.
    SetRangeMin(nMin, FALSE);
    SetRangeMax(nMax, bRedraw);
}

int CSliderCtrl::GetPos() const {
    return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETPOS, 0, 0));
}

void CSliderCtrl::SetPos(int nPos) {
    ::SendMessageW(m_hWnd, TBM_SETPOS, TRUE, nPos);
}

int CSliderCtrl::GetPageSize() const {
    return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETPAGESIZE, 0, 0));
}

// Returns the previous page size, which is what TBM_SETPAGESIZE answers, so a caller can put it
// back later.
int CSliderCtrl::SetPageSize(int nSize) {
    return static_cast<int>(::SendMessageW(m_hWnd, TBM_SETPAGESIZE, 0, nSize));
}

int CSliderCtrl::GetLineSize() const {
    return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETLINESIZE, 0, 0));
}

int CSliderCtrl::SetLineSize(int nSize) {
    return static_cast<int>(::SendMessageW(m_hWnd, TBM_SETLINESIZE, 0, nSize));
}

void CSliderCtrl::GetChannelRect(LPRECT lprc) const {
    ::SendMessageW(m_hWnd, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(lprc));
}

void CSliderCtrl::GetThumbRect(LPRECT lprc) const {
    ::SendMessageW(m_hWnd, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(lprc));
}

// A frequency of 5 on the range 0..20 puts tics at every fifth position. The control heeds it only
// with the style TBS_AUTOTICKS.
void CSliderCtrl::SetTicFreq(int nFreq) {
    ::SendMessageW(m_hWnd, TBM_SETTICFREQ, static_cast<WPARAM>(nFreq), 0);
}

UINT CSliderCtrl::GetNumTics() const {
    return static_cast<UINT>(::SendMessageW(m_hWnd, TBM_GETNUMTICS, 0, 0));
}

void CSliderCtrl::ClearTics(BOOL bRedraw) {
    ::SendMessageW(m_hWnd, TBM_CLEARTICS, bRedraw, 0);
}

void CSliderCtrl::SetThumbLength(int nLength) {
    ::SendMessageW(m_hWnd, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(nLength), 0);
}

int CSliderCtrl::GetThumbLength() const {
    return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETTHUMBLENGTH, 0, 0));
}

// CDateTimeCtrl.

IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)

BOOL CDateTimeCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(DATETIMEPICK_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Only with the answer GDT_VALID does pTimeDest hold a date; check the result before using it.
DWORD CDateTimeCtrl::GetTime(LPSYSTEMTIME pTimeDest) const {
    return static_cast<DWORD>(
        ::SendMessageW(m_hWnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(pTimeDest)));
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* pTimeNew) {
    // wParam tells the control whether lParam points to a date, so GDT_NONE must go together with
    // the null pointer.
    return static_cast<BOOL>(::SendMessageW(m_hWnd, DTM_SETSYSTEMTIME, pTimeNew ? GDT_VALID : GDT_NONE,
                                            reinterpret_cast<LPARAM>(pTimeNew)));
}

// A null format brings back the control's default display.
BOOL CDateTimeCtrl::SetFormat(LPCWSTR pstrFormat) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(pstrFormat)));
}

// The narrow text goes out unconverted through the A message; the tip's narrow methods widen
// theirs first.
BOOL CDateTimeCtrl::SetFormat(LPCSTR pstrFormat) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(pstrFormat)));
}

DWORD CDateTimeCtrl::GetRange(LPSYSTEMTIME pMinRange, LPSYSTEMTIME pMaxRange) const {
    // Zeroed so that an end the control leaves unset reads as zeros; the returned GDTR_MIN and
    // GDTR_MAX bits tell which ends are real limits.
    SYSTEMTIME r[2]{};
    const DWORD flags =
        static_cast<DWORD>(::SendMessageW(m_hWnd, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(r)));
    // Either pointer may be null when the caller wants one end or just the flags.
    if (pMinRange) *pMinRange = r[0];
    if (pMaxRange) *pMaxRange = r[1];
    return flags;
}

// Each given end is copied to its fixed slot and flagged. With only pMaxRange, r[1] is filled,
// r[0] stays zero and the flags are GDTR_MAX alone, so the control does not take the zeros for a
// minimum.
BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* pMinRange, const SYSTEMTIME* pMaxRange) {
    SYSTEMTIME r[2]{};
    DWORD flags = 0;
    if (pMinRange) {
        r[0] = *pMinRange;
        flags |= GDTR_MIN;
    }
    if (pMaxRange) {
        r[1] = *pMaxRange;
        flags |= GDTR_MAX;
    }
    return static_cast<BOOL>(::SendMessageW(m_hWnd, DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(r)));
}

// CToolTipCtrl.

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
    return CreateEx(pParentWnd, dwStyle, 0);
}

BOOL CToolTipCtrl::CreateEx(CWnd* pParentWnd, DWORD dwStyle, DWORD dwStyleEx) {
    // WS_POPUP and WS_EX_TOPMOST are always added, so callers pass just the tip's own styles. Size
    // and place are zero because the control works them out each time it shows a tip.
    return CWnd::CreateEx(dwStyleEx | WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, 0, 0, 0, 0,
                          pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr, nullptr, nullptr);
}

void CToolTipCtrl::Activate(BOOL bActivate) {
    ::SendMessageW(m_hWnd, TTM_ACTIVATE, bActivate, 0);
}

// A tool of a window: the whole window (id 0: the window's parent names it by handle) or an
// id of the window itself.
void CToolTipCtrl::FillInToolInfo(TTTOOLINFOW& ti, CWnd* pWnd, UINT_PTR nIDTool) {
    // Callers pass an uninitialised record. Clearing it here gives them an empty rectangle, null
    // text and zero flags to build on.
    ti = TTTOOLINFOW{};
    // The control tells the record's layout by cbSize, so it must be set before any message.
    ti.cbSize = sizeof(ti);
    HWND hwnd = pWnd ? pWnd->GetSafeHwnd() : nullptr;
    if (nIDTool == 0) {
        // For a button in a dialog, ti.hwnd becomes the dialog and uId the button's handle. A
        // window without a parent stands in for its own parent.
        HWND parent = ::GetParent(hwnd);
        ti.hwnd = parent ? parent : hwnd;
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(hwnd);
    } else {
        // No flag is set here: uId is then read as a plain number, unique within hwnd, and not as
        // a window handle.
        ti.hwnd = hwnd;
        ti.uId = nIDTool;
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCWSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    TTTOOLINFOW ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    // The rectangle is in client coordinates of ti.hwnd, and counts only for a tool with an id;
    // with TTF_IDISHWND the control ignores it.
    if (lpRectTool) ti.rect = *lpRectTool;
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    // TTF_SUBCLASS makes the control watch the window's mouse messages itself. It has to be added
    // after FillInToolInfo, which resets the flags.
    ti.uFlags |= TTF_SUBCLASS;
    return AddTool(&ti);
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    // LPSTR_TEXTCALLBACK is a marker value and not the address of a string, so it must be caught
    // before Wide would read through it.
    if (reinterpret_cast<LPCWSTR>(lpszText) == LPSTR_TEXTCALLBACKW)
        return AddTool(pWnd, LPSTR_TEXTCALLBACKW, lpRectTool, nIDTool);
    // The wide copy lives until this method returns, and SendMessageW comes back only after the
    // control has handled the message.
    const std::wstring text = zvafx::Wide(lpszText);
    return AddTool(pWnd, text.c_str(), lpRectTool, nIDTool);
}

// The record is sent as it stands: the caller fills in cbSize and the flags, TTF_SUBCLASS
// included.
BOOL CToolTipCtrl::AddTool(const TTTOOLINFOW* pToolInfo) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(pToolInfo)));
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
    TTTOOLINFOW ti;
    // The tool is found by its hwnd and uId alone, so building the same pair as in AddTool is
    // enough; text and rectangle stay empty.
    FillInToolInfo(ti, pWnd, nIDTool);
    ::SendMessageW(m_hWnd, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
    TTTOOLINFOW ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    ::SendMessageW(m_hWnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
    const std::wstring text = zvafx::Wide(lpszText);
    UpdateTipText(text.c_str(), pWnd, nIDTool);
}

void CToolTipCtrl::GetText(CStringW& str, CWnd* pWnd, UINT_PTR nIDTool) const {
    TTTOOLINFOW ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    // The 256 here is also the limit given to the control in wParam, terminator included, so the
    // two must change together.
    ti.lpszText = str.GetBuffer(256);
    ::SendMessageW(m_hWnd, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&ti));
    // Sets the string's length from the terminator the control wrote; until then str must not be
    // used as a string.
    str.ReleaseBuffer();
}

void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect) {
    TTTOOLINFOW ti;
    FillInToolInfo(ti, pWnd, nIDTool);
    // A null rectangle sends the zeros left by FillInToolInfo, which is an empty area.
    if (lpRect) ti.rect = *lpRect;
    ::SendMessageW(m_hWnd, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
}

int CToolTipCtrl::GetToolCount() const {
    return static_cast<int>(::SendMessageW(m_hWnd, TTM_GETTOOLCOUNT, 0, 0));
}

// TTDT_AUTOMATIC derives all three delays from the initial one: 500 ms gives 5000 ms of display
// and 100 ms between neighbouring tools. MAKELPARAM carries just the low 16 bits of nDelay.
void CToolTipCtrl::SetDelayTime(UINT nDelay) {
    ::SendMessageW(m_hWnd, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(nDelay, 0));
}

// Despite its name, dwDuration says which delay is meant (a TTDT_ value); iTime is the time in
// milliseconds.
void CToolTipCtrl::SetDelayTime(DWORD dwDuration, int iTime) {
    ::SendMessageW(m_hWnd, TTM_SETDELAYTIME, dwDuration, MAKELPARAM(iTime, 0));
}

int CToolTipCtrl::GetDelayTime(DWORD dwDuration) const {
    return static_cast<int>(::SendMessageW(m_hWnd, TTM_GETDELAYTIME, dwDuration, 0));
}

// Needed only for tools whose record lacks TTF_SUBCLASS, which can come in through the AddTool
// that takes a ready record.
void CToolTipCtrl::RelayEvent(LPMSG lpMsg) {
    ::SendMessageW(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg));
}

void CToolTipCtrl::Pop() {
    ::SendMessageW(m_hWnd, TTM_POP, 0, 0);
}

void CToolTipCtrl::Update() {
    ::SendMessageW(m_hWnd, TTM_UPDATE, 0, 0);
}

// Returns the previous width. A width of -1 means no limit; setting a width also lets the text
// break into several lines.
int CToolTipCtrl::SetMaxTipWidth(int iWidth) {
    return static_cast<int>(::SendMessageW(m_hWnd, TTM_SETMAXTIPWIDTH, 0, iWidth));
}

void CToolTipCtrl::SetTipBkColor(COLORREF clr) {
    ::SendMessageW(m_hWnd, TTM_SETTIPBKCOLOR, clr, 0);
}

void CToolTipCtrl::SetTipTextColor(COLORREF clr) {
    ::SendMessageW(m_hWnd, TTM_SETTIPTEXTCOLOR, clr, 0);
}
