// CStatic, CButton, CEdit, CComboBox and CScrollBar: thin layers over the controls' messages.
#include "ZVAfxCtrl.h"

#include "ZVAfxInternal.h"
#include "ZVWin32CodePage.h"

#include <vector>

namespace {

// Owner draw and measure reach the control itself.
template <class T>
BOOL DrawItemNotify(T* self, UINT message, LPARAM lParam) {
    // Only WM_DRAWITEM is taken here; FALSE tells the calling OnChildNotify to hand the message on
    // to CWnd.
    if (message == WM_DRAWITEM) {
        // DrawItem is virtual in both CStatic and CButton, so this lands in a derived class's
        // painting code even though T is the base class. The message is tested first because
        // lParam points to a DRAWITEMSTRUCT only for WM_DRAWITEM.
        self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// CStatic.

IMPLEMENT_DYNAMIC(CStatic, CWnd)

BOOL CStatic::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(L"STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
}

BOOL CStatic::Create(LPCSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // The converted copy has to stay alive until the wide Create returns, since that call works on
    // a pointer into it.
    const std::wstring text = zvafx::Wide(lpszText);
    // A null text stays null instead of becoming a converted string. Both arms of the choice are
    // wide pointers, so the wide overload is picked and not this one again.
    return Create(lpszText ? text.c_str() : nullptr, dwStyle, rect, pParentWnd, nID);
}

HICON CStatic::SetIcon(HICON hIcon) {
    // The answer is the icon shown before, or null. Nothing here destroys either icon, so the
    // caller has to keep track of both handles.
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0));
}

HICON CStatic::GetIcon() const {
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, STM_GETICON, 0, 0));
}

HBITMAP CStatic::SetBitmap(HBITMAP hBitmap) {
    // wParam tells the control how to read lParam: 0 means a bitmap handle. As with SetIcon, the
    // previous handle comes back and is not freed here.
    return reinterpret_cast<HBITMAP>(
        ::SendMessageW(m_hWnd, STM_SETIMAGE, 0 /* IMAGE_BITMAP */, reinterpret_cast<LPARAM>(hBitmap)));
}

HBITMAP CStatic::GetBitmap() const {
    // The image type 0 matches the one SetBitmap sends; an icon is asked for through GetIcon
    // instead.
    return reinterpret_cast<HBITMAP>(::SendMessageW(m_hWnd, STM_GETIMAGE, 0, 0));
}

// With the owner-draw style and no override the control paints nothing, yet OnChildNotify still
// reports the message as handled.
void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (DrawItemNotify(this, message, lParam)) {
        // TRUE goes out twice: through pResult as the answer to the message, if the caller wants
        // one, and as the return value to say that the message was handled.
        if (pResult) *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

// CButton.

IMPLEMENT_DYNAMIC(CButton, CWnd)

BOOL CButton::Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(L"BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
}

BOOL CButton::Create(LPCSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    const std::wstring text = zvafx::Wide(lpszCaption);
    // A null caption is passed on as null, and the wide pointer type selects the other overload.
    return Create(lpszCaption ? text.c_str() : nullptr, dwStyle, rect, pParentWnd, nID);
}

UINT CButton::GetState() const {
    // The check state sits in the low two bits, next to the pushed and focus flags. A checked box
    // that has the focus gives 1 + 8 = 9, so callers must mask the value or use GetCheck.
    return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0));
}

// Changes only the pushed look; the check state stays as it is and the parent gets no click.
void CButton::SetState(BOOL bHighlight) {
    ::SendMessageW(m_hWnd, BM_SETSTATE, bHighlight, 0);
}

int CButton::GetCheck() const {
    // 0 is unchecked, 1 checked and 2 the indeterminate state of a three-state box.
    return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0));
}

// Setting the state by code sends no BN_CLICKED, so work done in a click handler has to be started
// separately. Other radio buttons of the group are not cleared either.
void CButton::SetCheck(int nCheck) {
    ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0);
}

UINT CButton::GetButtonStyle() const {
    // The low word holds the button's own style bits and the high word the general window styles.
    // A visible child check box with a tab stop, 0x50010003, gives 0x0003.
    return static_cast<UINT>(::GetWindowLongW(m_hWnd, GWL_STYLE)) & 0xFFFF;
}

// Takes button style bits only, the same low word that GetButtonStyle returns.
void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw) {
    ::SendMessageW(m_hWnd, BM_SETSTYLE, nStyle, bRedraw);
}

HICON CButton::SetIcon(HICON hIcon) {
    return reinterpret_cast<HICON>(
        ::SendMessageW(m_hWnd, BM_SETIMAGE, 1 /* IMAGE_ICON */, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CButton::GetIcon() const {
    // Type 1 asks for the icon, matching SetIcon; GetBitmap sends 0 for the other kind.
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, BM_GETIMAGE, 1, 0));
}

HBITMAP CButton::SetBitmap(HBITMAP hBitmap) {
    return reinterpret_cast<HBITMAP>(
        ::SendMessageW(m_hWnd, BM_SETIMAGE, 0, reinterpret_cast<LPARAM>(hBitmap)));
}

HBITMAP CButton::GetBitmap() const {
    return reinterpret_cast<HBITMAP>(::SendMessageW(m_hWnd, BM_GETIMAGE, 0, 0));
}

// Does nothing by default, so a button with BS_OWNERDRAW stays blank until a derived class
// overrides this.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The drawing request is finished here and does not reach CWnd::OnChildNotify; other
    // notifications do.
    if (DrawItemNotify(this, message, lParam)) {
        if (pResult) *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

// CEdit.

IMPLEMENT_DYNAMIC(CEdit, CWnd)

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // An edit control starts out empty here; the text is set afterwards through the window text.
    return CWnd::Create(L"EDIT", nullptr, dwStyle, rect, pParentWnd, nID);
}

// The range is 0 to -1 for the whole text, and a start of -1 removes the selection. The cast keeps
// -1 as all bits set when it is widened to WPARAM.
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL bNoScroll) {
    ::SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
    // EM_SETSEL by itself does not bring the caret into view, so this second message has to come
    // after it.
    if (!bNoScroll) ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
}

void CEdit::SetSel(DWORD dwSelection, BOOL bNoScroll) {
    // The halves are sign-extended so that 0xFFFF still means -1: 0xFFFF0000 becomes start 0 and
    // end -1, which selects everything. Positions above 32767 do not fit this form and need the
    // overload with two ints.
    SetSel(static_cast<int>(static_cast<SHORT>(LOWORD(dwSelection))),
           static_cast<int>(static_cast<SHORT>(HIWORD(dwSelection))), bNoScroll);
}

DWORD CEdit::GetSel() const {
    // Start is in the low word and end in the high word, so a selection from 3 to 7 gives
    // 0x00070003. Longer texts need the overload with two references, which is not limited to 16
    // bits.
    return static_cast<DWORD>(::SendMessageW(m_hWnd, EM_GETSEL, 0, 0));
}

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
    // The control fills two 32-bit values through the pointers. They start at 0, so the results
    // are defined even if the message is not answered.
    DWORD a = 0, b = 0;
    ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    nStartChar = static_cast<int>(a);
    nEndChar = static_cast<int>(b);
}

// With an empty selection the text is inserted at the caret. bCanUndo decides whether Undo can
// take the change back.
void CEdit::ReplaceSel(LPCWSTR lpszNewText, BOOL bCanUndo) {
    ::SendMessageW(m_hWnd, EM_REPLACESEL, bCanUndo, reinterpret_cast<LPARAM>(lpszNewText));
}

void CEdit::ReplaceSel(LPCSTR lpszNewText, BOOL bCanUndo) {
    const std::wstring text = zvafx::Wide(lpszNewText);
    ReplaceSel(text.c_str(), bCanUndo);
}

// A limit of 0 asks for the control's largest size and does not forbid input. The limit concerns
// what the user enters; text already there is not cut.
void CEdit::LimitText(int nChars) {
    ::SendMessageW(m_hWnd, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
}

void CEdit::SetLimitText(UINT nMax) {
    ::SendMessageW(m_hWnd, EM_SETLIMITTEXT, nMax, 0);
}

UINT CEdit::GetLimitText() const {
    return static_cast<UINT>(::SendMessageW(m_hWnd, EM_GETLIMITTEXT, 0, 0));
}

BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
    // The answer tells whether the change worked, not the earlier read-only state.
    return static_cast<BOOL>(::SendMessageW(m_hWnd, EM_SETREADONLY, bReadOnly, 0));
}

BOOL CEdit::GetModify() const {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, EM_GETMODIFY, 0, 0));
}

// Clearing the flag after loading or saving lets GetModify report only what is changed from then
// on.
void CEdit::SetModify(BOOL bModified) {
    ::SendMessageW(m_hWnd, EM_SETMODIFY, bModified, 0);
}

int CEdit::GetLineCount() const {
    // An empty multiline edit still counts as one line.
    return static_cast<int>(::SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0));
}

int CEdit::LineIndex(int nLine) const {
    return static_cast<int>(::SendMessageW(m_hWnd, EM_LINEINDEX, static_cast<WPARAM>(nLine), 0));
}

int CEdit::LineLength(int nLine) const {
    // EM_LINELENGTH reads its argument as a character position, not as a line number, whatever the
    // parameter is called. For the third line pass LineIndex(2).
    return static_cast<int>(::SendMessageW(m_hWnd, EM_LINELENGTH, static_cast<WPARAM>(nLine), 0));
}

// A character of 0 turns the masking off, so the text shows as typed.
void CEdit::SetPasswordChar(WCHAR ch) {
    ::SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, static_cast<WPARAM>(ch), 0);
}

WCHAR CEdit::GetPasswordChar() const {
    return static_cast<WCHAR>(::SendMessageW(m_hWnd, EM_GETPASSWORDCHAR, 0, 0));
}

// Deletes the selected text without touching the clipboard; Cut is the one that also copies it.
void CEdit::Clear() {
    ::SendMessageW(m_hWnd, WM_CLEAR, 0, 0);
}

void CEdit::Copy() {
    ::SendMessageW(m_hWnd, WM_COPY, 0, 0);
}

void CEdit::Cut() {
    ::SendMessageW(m_hWnd, WM_CUT, 0, 0);
}

void CEdit::Paste() {
    ::SendMessageW(m_hWnd, WM_PASTE, 0, 0);
}

BOOL CEdit::Undo() {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, EM_UNDO, 0, 0));
}

// CComboBox.

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // The entries are added after creation; the control gets no window text here.
    return CWnd::Create(WC_COMBOBOXW, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CComboBox::GetCount() const {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0));
}

int CComboBox::GetCurSel() const {
    // CB_ERR, which is -1, means that nothing is selected, so test it before using the value as an
    // index.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0));
}

int CComboBox::SetCurSel(int nSelect) {
    // An nSelect of -1 clears the selection, and the answer is then CB_ERR although nothing went
    // wrong. The parent gets no selection-change notification for a change made this way.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
}

int CComboBox::AddString(LPCWSTR lpszString) {
    // The answer is the index the entry landed on, which in a sorted list need not be the last.
    // Negative values are errors. Use this index for SetItemData.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
}

int CComboBox::AddString(LPCSTR lpszString) {
    const std::wstring text = zvafx::Wide(lpszString);
    return AddString(text.c_str());
}

int CComboBox::InsertString(int nIndex, LPCWSTR lpszString) {
    // An index of -1 appends. Unlike AddString, this does not apply the sort style, so the entry
    // stays where it was put.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                                           reinterpret_cast<LPARAM>(lpszString)));
}

int CComboBox::InsertString(int nIndex, LPCSTR lpszString) {
    const std::wstring text = zvafx::Wide(lpszString);
    return InsertString(nIndex, text.c_str());
}

int CComboBox::DeleteString(UINT nIndex) {
    // Entries behind the deleted one move down by one, so a loop that deletes several should run
    // from the highest index to the lowest.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_DELETESTRING, nIndex, 0));
}

void CComboBox::ResetContent() {
    ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0);
}

int CComboBox::GetLBText(int nIndex, LPWSTR lpszText) const {
    // The buffer must hold GetLBTextLen(nIndex) + 1 wide characters, because the message carries
    // no size that could limit the copy.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(nIndex),
                                           reinterpret_cast<LPARAM>(lpszText)));
}

int CComboBox::GetLBText(int nIndex, LPSTR lpszText) const {
    CStringW wide;
    GetLBText(nIndex, wide);
    // The CStringW overload returns nothing and gives an empty string for a bad index. Asking for
    // the length again tells that case from an entry that really is empty.
    if (GetLBTextLen(nIndex) < 0 || !lpszText) return CB_ERR;
    const std::string ansi = ZVWideToAnsi(wide.GetString());
    std::copy(ansi.begin(), ansi.end(), lpszText);
    // The caller's buffer needs room for all converted bytes plus this terminator. The byte count
    // can exceed GetLBTextLen, which counts wide characters: two Chinese characters take four
    // bytes in code page 936.
    lpszText[ansi.size()] = 0;
    return static_cast<int>(ansi.size());
}

void CComboBox::GetLBText(int nIndex, CStringW& rString) const {
    // The length is asked first since it both sizes the buffer and exposes a bad index, which
    // gives CB_ERR and leaves rString empty.
    const int len = GetLBTextLen(nIndex);
    if (len < 0) {
        rString.Empty();
        return;
    }
    // A length of 5 reserves 6 characters, the last for the terminator. ReleaseBuffer must follow
    // so that the string takes its length from what was written.
    GetLBText(nIndex, rString.GetBuffer(len + 1));
    rString.ReleaseBuffer();
}

void CComboBox::GetLBText(int nIndex, CStringA& rString) const {
    CStringW wide;
    GetLBText(nIndex, wide);
    rString = wide;
}

int CComboBox::GetLBTextLen(int nIndex) const {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0));
}

int CComboBox::FindString(int nStartAfter, LPCWSTR lpszString) const {
    // Matches the beginning of an entry without regard to case. The search starts behind
    // nStartAfter and wraps round, so -1 covers the list from the top.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_FINDSTRING, static_cast<WPARAM>(nStartAfter),
                                           reinterpret_cast<LPARAM>(lpszString)));
}

int CComboBox::FindString(int nStartAfter, LPCSTR lpszString) const {
    const std::wstring text = zvafx::Wide(lpszString);
    return FindString(nStartAfter, text.c_str());
}

int CComboBox::FindStringExact(int nIndexStart, LPCWSTR lpszFind) const {
    // Here the whole entry has to match, again ignoring case: "Ab" finds "ab" but not "abc".
    return static_cast<int>(::SendMessageW(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart),
                                           reinterpret_cast<LPARAM>(lpszFind)));
}

int CComboBox::FindStringExact(int nIndexStart, LPCSTR lpszFind) const {
    const std::wstring text = zvafx::Wide(lpszFind);
    return FindStringExact(nIndexStart, text.c_str());
}

int CComboBox::SelectString(int nStartAfter, LPCWSTR lpszString) {
    // Searches by prefix like FindString and also selects the hit; with no hit the answer is
    // CB_ERR and the selection stays.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter),
                                           reinterpret_cast<LPARAM>(lpszString)));
}

int CComboBox::SelectString(int nStartAfter, LPCSTR lpszString) {
    const std::wstring text = zvafx::Wide(lpszString);
    return SelectString(nStartAfter, text.c_str());
}

DWORD_PTR CComboBox::GetItemData(int nIndex) const {
    // A bad index gives CB_ERR widened to all bits set, which looks the same as a stored value of
    // -1.
    return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(nIndex), 0));
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return static_cast<int>(
        ::SendMessageW(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
}

void* CComboBox::GetItemDataPtr(int nIndex) const {
    // A bad index comes back as a pointer with all bits set and not as null, so check the index
    // beforehand.
    return reinterpret_cast<void*>(GetItemData(nIndex));
}

int CComboBox::SetItemDataPtr(int nIndex, void* pData) {
    // Only the pointer value is kept. DeleteString and ResetContent free nothing behind it, so the
    // caller must do that first.
    return SetItemData(nIndex, reinterpret_cast<DWORD_PTR>(pData));
}

void CComboBox::ShowDropDown(BOOL bShowIt) {
    ::SendMessageW(m_hWnd, CB_SHOWDROPDOWN, bShowIt, 0);
}

BOOL CComboBox::GetDroppedState() const {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, CB_GETDROPPEDSTATE, 0, 0));
}

void CComboBox::GetDroppedControlRect(LPRECT lprect) const {
    ::SendMessageW(m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(lprect));
}

int CComboBox::SetItemHeight(int nIndex, UINT cyItemHeight) {
    // Index -1 addresses the selection field, while 0 and up address list entries; without a
    // variable-height style, index 0 sets the height for the whole list.
    return static_cast<int>(
        ::SendMessageW(m_hWnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(nIndex), cyItemHeight));
}

int CComboBox::GetItemHeight(int nIndex) const {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(nIndex), 0));
}

int CComboBox::SetDroppedWidth(UINT nWidth) {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SETDROPPEDWIDTH, nWidth, 0));
}

int CComboBox::GetDroppedWidth() const {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_GETDROPPEDWIDTH, 0, 0));
}

int CComboBox::SetTopIndex(int nIndex) {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SETTOPINDEX, static_cast<WPARAM>(nIndex), 0));
}

int CComboBox::GetTopIndex() const {
    return static_cast<int>(::SendMessageW(m_hWnd, CB_GETTOPINDEX, 0, 0));
}

int CComboBox::SetExtendedUI(BOOL bExtended) {
    // Success is CB_OKAY, which is 0, so the result must not be tested as a BOOL.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SETEXTENDEDUI, bExtended, 0));
}

BOOL CComboBox::LimitText(int nMaxChars) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, CB_LIMITTEXT, static_cast<WPARAM>(nMaxChars), 0));
}

BOOL CComboBox::SetEditSel(int nStartChar, int nEndChar) {
    // Both positions are packed into 16 bits each. SetEditSel(0, -1) sends 0xFFFF0000, which
    // selects the whole text.
    return static_cast<BOOL>(::SendMessageW(m_hWnd, CB_SETEDITSEL, 0, MAKELPARAM(nStartChar, nEndChar)));
}

DWORD CComboBox::GetEditSel() const {
    // Packed like CEdit::GetSel: start in the low word, end in the high word.
    return static_cast<DWORD>(::SendMessageW(m_hWnd, CB_GETEDITSEL, 0, 0));
}

// CScrollBar.

IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

BOOL CScrollBar::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_SCROLLBARW, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CScrollBar::GetScrollPos() const {
    // SB_CTL says that the window itself is the scroll bar, not a window with bars at its edges;
    // the calls below rely on the same flag.
    return ::GetScrollPos(m_hWnd, SB_CTL);
}

int CScrollBar::SetScrollPos(int nPos, BOOL bRedraw) {
    return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw);
}

void CScrollBar::GetScrollRange(int* lpMinPos, int* lpMaxPos) const {
    ::GetScrollRange(m_hWnd, SB_CTL, lpMinPos, lpMaxPos);
}

void CScrollBar::SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw) {
    ::SetScrollRange(m_hWnd, SB_CTL, nMinPos, nMaxPos, bRedraw);
}

BOOL CScrollBar::SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw) {
    // The size is written into the caller's structure, so the caller need not set it. fMask and
    // the fields it names remain the caller's job.
    lpScrollInfo->cbSize = sizeof(SCROLLINFO);
    ::SetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo, bRedraw);
    // The API answers with the thumb position, where 0 is a normal value, so it is not passed on
    // as success or failure.
    return TRUE;
}

BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask) {
    lpScrollInfo->cbSize = sizeof(SCROLLINFO);
    // nMask replaces whatever mask the caller had set; only the fields it names are filled.
    lpScrollInfo->fMask = nMask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo);
}

int CScrollBar::GetScrollLimit() {
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    // A bar that cannot be read gives 0, which is also a possible real limit.
    if (!::GetScrollInfo(m_hWnd, SB_CTL, &si)) return 0;
    // The thumb covers a page, so the last position is nMax - (nPage - 1): range 0 to 99 with page
    // 10 gives 90. Page 0 counts like page 1 and gives 99. A page larger than the range would go
    // below the start, so the result is held at nMin.
    return std::max(si.nMin, si.nMax - std::max(0, static_cast<int>(si.nPage) - 1));
}

void CScrollBar::ShowScrollBar(BOOL bShow) {
    ::ShowScrollBar(m_hWnd, SB_CTL, bShow);
}

BOOL CScrollBar::EnableScrollBar(UINT nArrowFlags) {
    // The flags name what to disable; ESB_ENABLE_BOTH, the default, turns both arrows on.
    return ::EnableScrollBar(m_hWnd, SB_CTL, nArrowFlags);
}
