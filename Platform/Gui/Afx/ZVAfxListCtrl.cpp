// CHeaderCtrl and CListCtrl: thin layers over the report list's messages.
#include "ZVAfxCmn.h"

#include "ZVAfxInternal.h"
#include "ZVWin32CodePage.h"

// Turns method calls on list view and header windows into window messages sent to m_hWnd, so the
// items, columns and selection live in the control rather than in these objects. The window must
// therefore exist before the calls mean anything. The convenience overloads fill an LVITEMW or
// LVCOLUMNW and pass it to the overload that sends the message, and several narrow-text overloads
// convert to wide text first. Image lists come back as temporary wrappers, while a drag image is a
// new object the caller owns. Owner drawing arrives the other way, through OnChildNotify, which
// hands it to DrawItem.
IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)

int CHeaderCtrl::GetItemCount() const {
    return static_cast<int>(::SendMessageW(m_hWnd, HDM_GETITEMCOUNT, 0, 0));
}

BOOL CHeaderCtrl::GetItemRect(int nIndex, LPRECT lpRect) const {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, HDM_GETITEMRECT, static_cast<WPARAM>(nIndex),
                                            reinterpret_cast<LPARAM>(lpRect)));
}

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(WC_LISTVIEWW, nullptr, dwStyle, rect, pParentWnd, nID);
}

// WS_CHILD is added here, so callers may leave it out of dwStyle.
BOOL CListCtrl::CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::CreateEx(dwExStyle, WC_LISTVIEWW, nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMNW* pColumn) {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol),
                                           reinterpret_cast<LPARAM>(pColumn)));
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMNA* pColumn) {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTCOLUMNA, static_cast<WPARAM>(nCol),
                                           reinterpret_cast<LPARAM>(pColumn)));
}

// Builds the column structure from separate arguments. A width or subitem of -1 means "not given":
// its mask bit stays clear and the control ignores the field.
int CListCtrl::InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_FMT;
    // The structure's text pointer is not const because it also serves for reading; on insertion
    // the control just reads it.
    col.pszText = const_cast<LPWSTR>(lpszColumnHeading);
    col.fmt = nFormat;
    // With nWidth 80 the mask gains LVCF_WIDTH and cx is 80; with -1 the mask stays at text and
    // format.
    if (nWidth != -1) {
        col.mask |= LVCF_WIDTH;
        col.cx = nWidth;
    }
    if (nSubItem != -1) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &col);
}

// A NULL heading becomes an empty one. The converted text is a local that lives until the message
// has returned.
int CListCtrl::InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem) {
    const std::wstring text = zvafx::Wide(lpszColumnHeading);
    return InsertColumn(nCol, text.c_str(), nFormat, nWidth, nSubItem);
}

BOOL CListCtrl::DeleteColumn(int nCol) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETECOLUMN, static_cast<WPARAM>(nCol), 0));
}

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMNW* pColumn) const {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_GETCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
}

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMNA* pColumn) const {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_GETCOLUMNA, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
}

BOOL CListCtrl::SetColumn(int nCol, const LVCOLUMNW* pColumn) {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_SETCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
}

BOOL CListCtrl::SetColumn(int nCol, const LVCOLUMNA* pColumn) {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_SETCOLUMNA, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
}

int CListCtrl::GetColumnWidth(int nCol) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol), 0));
}

// The width travels in the low 16 bits of the parameter, so LVSCW_AUTOSIZE (-1) is sent as 0xFFFF.
BOOL CListCtrl::SetColumnWidth(int nCol, int cx) {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(cx, 0)));
}

// Prefers an object the program has attached to the header window; otherwise lends the member
// m_header. Either way the caller does not own the result.
CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
    HWND header = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, LVM_GETHEADER, 0, 0));
    if (!header) return nullptr;
    // The cast is unchecked, so an object attached to the header window must be a CHeaderCtrl or
    // derive from it.
    if (CWnd* attached = CWnd::FromHandlePermanent(header)) return static_cast<CHeaderCtrl*>(attached);
    // The handle is refreshed on each such call, so m_header follows the list's current header
    // window. Being changed in a const method, it is a cache rather than part of the list's state.
    m_header.m_hWnd = header;
    return &m_header;
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

// For an ordinary list this just reserves room for items to come; for an LVS_OWNERDATA list it
// sets the number of items shown.
BOOL CListCtrl::SetItemCount(int nItems) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(nItems), 0));
}

int CListCtrl::InsertItem(const LVITEMW* pItem) {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
}

int CListCtrl::InsertItem(const LVITEMA* pItem) {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(pItem)));
}

// The mask names the text alone, so the zeros passed for state, image and data are ignored.
int CListCtrl::InsertItem(int nItem, LPCWSTR lpszItem) {
    return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem) {
    const std::wstring text = zvafx::Wide(lpszItem);
    return InsertItem(nItem, text.c_str());
}

int CListCtrl::InsertItem(int nItem, LPCWSTR lpszItem, int nImage) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0);
}

int CListCtrl::InsertItem(int nItem, LPCSTR lpszItem, int nImage) {
    const std::wstring text = zvafx::Wide(lpszItem);
    return InsertItem(nItem, text.c_str(), nImage);
}

// The other separate-argument overloads end here. nMask decides which arguments count, and
// iSubItem stays 0 because an insertion makes a whole item. Use the returned index rather than
// nItem afterwards, since a sorting list may place the item elsewhere; -1 means failure.
int CListCtrl::InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, UINT nState, UINT nStateMask, int nImage,
                          LPARAM lParam) {
    LVITEMW it{};
    it.mask = nMask;
    it.iItem = nItem;
    it.pszText = const_cast<LPWSTR>(lpszItem);
    it.state = nState;
    it.stateMask = nStateMask;
    it.iImage = nImage;
    it.lParam = lParam;
    return InsertItem(&it);
}

BOOL CListCtrl::DeleteItem(int nItem) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(nItem), 0));
}

BOOL CListCtrl::DeleteAllItems() {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0));
}

BOOL CListCtrl::GetItem(LVITEMW* pItem) const {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
}

BOOL CListCtrl::GetItem(LVITEMA* pItem) const {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(pItem)));
}

BOOL CListCtrl::SetItem(const LVITEMW* pItem) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
}

BOOL CListCtrl::SetItem(const LVITEMA* pItem) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(pItem)));
}

// Changes just the fields named in nMask, so the remaining arguments may be dummies, as in
// SetItemData. For LVIF_STATE, nStateMask further limits which state bits change.
BOOL CListCtrl::SetItem(int nItem, int nSubItem, UINT nMask, LPCWSTR lpszItem, int nImage, UINT nState,
                        UINT nStateMask, LPARAM lParam) {
    LVITEMW it{};
    it.mask = nMask;
    it.iItem = nItem;
    it.iSubItem = nSubItem;
    it.pszText = const_cast<LPWSTR>(lpszItem);
    it.iImage = nImage;
    it.state = nState;
    it.stateMask = nStateMask;
    it.lParam = lParam;
    return SetItem(&it);
}

// The item index goes in the message's first parameter, so the structure needs no iItem and no
// mask, unlike with SetItem.
BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCWSTR lpszText) {
    LVITEMW it{};
    it.iSubItem = nSubItem;
    it.pszText = const_cast<LPWSTR>(lpszText);
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&it)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCSTR lpszText) {
    const std::wstring text = zvafx::Wide(lpszText);
    return SetItemText(nItem, nSubItem, text.c_str());
}

// nLen counts characters including the terminator, so longer text is cut to nLen - 1. The result
// is the number of characters copied, without the terminator.
int CListCtrl::GetItemText(int nItem, int nSubItem, LPWSTR lpszText, int nLen) const {
    LVITEMW it{};
    it.iSubItem = nSubItem;
    it.pszText = lpszText;
    it.cchTextMax = nLen;
    return static_cast<int>(
        ::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&it)));
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPSTR lpszText, int nLen) const {
    LVITEMA it{};
    it.iSubItem = nSubItem;
    it.pszText = lpszText;
    it.cchTextMax = nLen;
    return static_cast<int>(
        ::SendMessageW(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&it)));
}

void CListCtrl::GetItemText(int nItem, int nSubItem, CStringW& text) const {
    // Grows the buffer until the text fits.
    for (int size = 256;; size *= 4) {
        const int n = GetItemText(nItem, nSubItem, text.GetBuffer(size), size);
        text.ReleaseBuffer(n);
        // A result of size - 1 may mean the text was cut, so it is read again with four times the
        // room: 255 characters fill the 256 buffer, and the pass with 1024 confirms them. The
        // second test ends the loop at the first size above 1048576, which is 4194304, and keeps
        // what was read.
        if (n < size - 1 || size > (1 << 20)) return;
    }
}

// Reads through the wide overload to share its growing buffer, then lets the string assignment
// convert the text.
void CListCtrl::GetItemText(int nItem, int nSubItem, CStringA& text) const {
    CStringW wide;
    GetItemText(nItem, nSubItem, wide);
    text = wide;
}

// LVIF_PARAM alone is set, so the null text and the zeros leave the item's text, image and state
// as they are.
BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
    return SetItem(nItem, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(dwData));
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = nItem;
    // The result is not checked. The structure starts zeroed, so a bad index gives 0, the same as
    // an item whose data is 0.
    GetItem(&it);
    return static_cast<DWORD_PTR>(it.lParam);
}

// Bits outside nMask keep their value. For example, nState 0 with nMask LVIS_SELECTED deselects
// the item without touching its focus. An index of -1 applies the change to all items.
BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEMW it{};
    it.state = nState;
    it.stateMask = nMask;
    return SetItemState(nItem, &it);
}

BOOL CListCtrl::SetItemState(int nItem, LVITEMW* pItem) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem),
                                            reinterpret_cast<LPARAM>(pItem)));
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask));
}

// A check box is a state image whose index sits in bits 12 to 15: 1 is the empty box, 2 the ticked
// one. State 0x1000 gives 1 - 1 = 0, so FALSE; 0x2000 gives 2 - 1 = 1, so TRUE.
BOOL CListCtrl::GetCheck(int nItem) const {
    return ((GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12) - 1) != 0 ? TRUE : FALSE;
}

BOOL CListCtrl::SetCheck(int nItem, BOOL fCheck) {
    // The macro shifts the image index up by 12 bits: 2 becomes 0x2000 for checked, 1 becomes
    // 0x1000 for unchecked. The mask leaves selection and focus alone.
    return SetItemState(nItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// The search begins after nStart, so -1 covers the list from its first item. The result is -1 when
// nothing matches.
int CListCtrl::FindItem(LVFINDINFOW* pFindInfo, int nStart) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_FINDITEMW, static_cast<WPARAM>(nStart),
                                           reinterpret_cast<LPARAM>(pFindInfo)));
}

int CListCtrl::FindItem(LVFINDINFOA* pFindInfo, int nStart) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_FINDITEMA, static_cast<WPARAM>(nStart),
                                           reinterpret_cast<LPARAM>(pFindInfo)));
}

// The comparison function receives the two items' data values, not their indexes, so set item data
// before sorting. dwData reaches it as the third argument.
BOOL CListCtrl::SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SORTITEMS, static_cast<WPARAM>(dwData),
                                            reinterpret_cast<LPARAM>(pfnCompare)));
}

// nItem itself is left out of the search, so -1 starts at the first item. The result is -1 when no
// further item has the flags.
int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    return static_cast<int>(
        ::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), MAKELPARAM(nFlags, 0)));
}

UINT CListCtrl::GetSelectedCount() const {
    return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0));
}

// A position is the item index plus one, so that index 0 differs from the null position. Item 0
// gives 1, and "none selected" (-1) gives null.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    const int first = GetNextItem(-1, LVNI_SELECTED);
    return reinterpret_cast<POSITION>(static_cast<intptr_t>(first + 1));
}

// Returns the item the position stands for and moves on to the next selected one. With items 2 and
// 5 selected the position starts at 3; the first call returns 2 and leaves 6, the second returns 5
// and leaves null. Stop at null, because a further call would return -1 and start over. Positions
// are plain indexes, so deleting or inserting items between calls makes them point at other rows.
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    const int item = static_cast<int>(reinterpret_cast<intptr_t>(pos)) - 1;
    pos = reinterpret_cast<POSITION>(static_cast<intptr_t>(GetNextItem(item, LVNI_SELECTED) + 1));
    return item;
}

int CListCtrl::GetSelectionMark() const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETSELECTIONMARK, 0, 0));
}

int CListCtrl::SetSelectionMark(int iIndex) {
    // The index goes in the second parameter here, whereas SetHotItem sends it in the first.
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_SETSELECTIONMARK, 0, iIndex));
}

int CListCtrl::SetHotItem(int iIndex) {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_SETHOTITEM, static_cast<WPARAM>(iIndex), 0));
}

int CListCtrl::GetHotItem() const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETHOTITEM, 0, 0));
}

// The zero mask makes the new value replace the whole extended style. To add one bit, combine it
// with GetExtendedStyle first. Returns the previous style.
DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, dwNewStyle));
}

DWORD CListCtrl::GetExtendedStyle() const {
    return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    // The rectangle is input as well as output: its left field tells the control which part of the
    // item to measure, so lpRect must not be NULL.
    lpRect->left = static_cast<LONG>(nCode);
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(nItem),
                                            reinterpret_cast<LPARAM>(lpRect)));
}

// As in GetItemRect, the request travels inside the rectangle: the subitem in top and the wanted
// area in left, both overwritten by the answer.
BOOL CListCtrl::GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const {
    ref.top = iSubItem;
    ref.left = nArea;
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(iItem),
                                            reinterpret_cast<LPARAM>(&ref)));
}

// The point is in the list's client coordinates. The result is -1 when no item is hit, and the
// flags then tell where the point lies.
int CListCtrl::HitTest(CPoint pt, UINT* pFlags) const {
    LVHITTESTINFO ht{};
    ht.pt = pt;
    const int item = HitTest(&ht);
    if (pFlags) *pFlags = ht.flags;
    return item;
}

int CListCtrl::HitTest(LVHITTESTINFO* pHitTestInfo) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
}

// Besides the item, the control writes the column hit into the structure's iSubItem, which HitTest
// is not meant for.
int CListCtrl::SubItemHitTest(LPLVHITTESTINFO pInfo) {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(pInfo)));
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK) {
    return static_cast<BOOL>(
        ::SendMessageW(m_hWnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
}

int CListCtrl::GetTopIndex() const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETTOPINDEX, 0, 0));
}

int CListCtrl::GetCountPerPage() const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0));
}

BOOL CListCtrl::Scroll(CSize size) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy));
}

// Marks the rows for repainting; the drawing itself waits for the next paint message.
BOOL CListCtrl::RedrawItems(int nFirst, int nLast) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_REDRAWITEMS, static_cast<WPARAM>(nFirst), nLast));
}

BOOL CListCtrl::Update(int nItem) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_UPDATE, static_cast<WPARAM>(nItem), 0));
}

int CListCtrl::GetStringWidth(LPCWSTR lpsz) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(lpsz)));
}

int CListCtrl::GetStringWidth(LPCSTR lpsz) const {
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(lpsz)));
}

// Returns a temporary wrapper for the list that was set before, or NULL if there was none. Unless
// the control has LVS_SHAREIMAGELISTS it destroys its image lists along with itself, so without
// that style the CImageList passed in must give up its handle.
CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        ::SendMessageW(m_hWnd, LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                       reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
}

CImageList* CListCtrl::GetImageList(int nImageList) const {
    return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
        ::SendMessageW(m_hWnd, LVM_GETIMAGELIST, static_cast<WPARAM>(nImageList), 0)));
}

BOOL CListCtrl::SetBkColor(COLORREF cr) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(cr)));
}

COLORREF CListCtrl::GetBkColor() const {
    return static_cast<COLORREF>(::SendMessageW(m_hWnd, LVM_GETBKCOLOR, 0, 0));
}

BOOL CListCtrl::SetTextColor(COLORREF cr) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(cr)));
}

COLORREF CListCtrl::GetTextColor() const {
    return static_cast<COLORREF>(::SendMessageW(m_hWnd, LVM_GETTEXTCOLOR, 0, 0));
}

BOOL CListCtrl::SetTextBkColor(COLORREF cr) {
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(cr)));
}

COLORREF CListCtrl::GetTextBkColor() const {
    return static_cast<COLORREF>(::SendMessageW(m_hWnd, LVM_GETTEXTBKCOLOR, 0, 0));
}

// Unlike GetImageList, this returns a new object that the caller must delete, which also destroys
// the image list. lpPoint receives the image's starting upper left corner.
CImageList* CListCtrl::CreateDragImage(int nItem, LPPOINT lpPoint) {
    HIMAGELIST h = reinterpret_cast<HIMAGELIST>(::SendMessageW(
        m_hWnd, LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpPoint)));
    if (!h) return nullptr;
    auto* list = new CImageList;
    // Attach cannot refuse here: the object is new and the handle was checked above.
    list->Attach(h);
    return list;
}

// Draws nothing by default; a class for an owner-drawn list overrides it.
void CListCtrl::DrawItem(LPDRAWITEMSTRUCT) {}

// Handles an owner-draw request for this control by calling DrawItem and reporting it done, even
// if DrawItem is not overridden. Other messages go to the base class.
BOOL CListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (pResult) *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}
