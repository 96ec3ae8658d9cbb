#include "common_ui/JyListCtrl.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "ZVAfxDlgs.h"
#include "ZVWin32Base.h"
#include "common_ui/ListCells.h"
#include "common_ui/LibraryModal.h"

namespace {

constexpr int kMinEditWidth = 5;     // a narrower column opens no edit cell
constexpr int kEditInset = 4;        // the edit cell starts this far into its column
constexpr int kWidenMargin = 5;      // room after the text when the edit cell widens
constexpr int kComboRows = 31;       // the combo cell's height, in rows, holds its open list
constexpr int kTimeExtraHeight = 7;  // the time cell is this much taller than its row
constexpr int kTabLastColumn = 2;    // Tab leaves the row after this column

bool KeyHeld(int vk) {
    return (::GetKeyState(vk) & 0x8000) != 0;
}

// Creates an in-place cell; on failure the object is deleted here, as its window never made it
// to the end of its creation.
template <class Cell, class MakeWindow>
Cell* Place(Cell* cell, MakeWindow make) {
    if (!make(cell) || !cell->GetSafeHwnd()) {
        delete cell;
        return nullptr;
    }
    cell->m_bAutoDelete = true;
    return cell;
}

}  // namespace

// Text to time.

int DigitsToInt(const wchar_t* text, int length) {
    if (!text || length < 1 || length > 9) return 0;
    int value = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return 0;
        value = value * 10 + (text[i] - L'0');
    }
    return value;
}

bool ParseDateTimeText(const CStringW& text, SYSTEMTIME* out) {
    const wchar_t* s = text.GetString();
    const int n = text.GetLength();
    if (n < 5 || s[4] != L'-') return false;
    // Fields after the year, each ended by its separator (the last by the end of the text).
    static constexpr wchar_t kEnds[5] = {L'-', L' ', L':', L':', 0};
    int values[6] = {DigitsToInt(s, 4), 0, 0, 0, 0, 0};
    int pos = 5;
    for (int f = 0; f < 5; ++f) {
        int end = pos;
        while (end < n && (kEnds[f] == 0 || s[end] != kEnds[f])) ++end;
        const int length = end - pos;
        if (length < 1 || length > 2) return false;
        if (kEnds[f] != 0 && end >= n) return false;
        values[f + 1] = DigitsToInt(s + pos, length);
        pos = end + 1;
    }
    static constexpr int kLow[6] = {1990, 1, 1, 0, 0, 0};
    static constexpr int kHigh[6] = {2030, 12, 31, 23, 59, 59};
    for (int f = 0; f < 6; ++f) {
        if (values[f] < kLow[f] || values[f] > kHigh[f]) return false;
    }
    using namespace std::chrono;
    const year_month_day date{year{values[0]}, month{static_cast<unsigned>(values[1])},
                              day{static_cast<unsigned>(values[2])}};
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(values[0]);
    st.wMonth = static_cast<WORD>(values[1]);
    st.wDay = static_cast<WORD>(values[2]);
    st.wDayOfWeek = date.ok() ? static_cast<WORD>(weekday{sys_days{date}}.c_encoding()) : 0;
    st.wHour = static_cast<WORD>(values[3]);
    st.wMinute = static_cast<WORD>(values[4]);
    st.wSecond = static_cast<WORD>(values[5]);
    *out = st;
    return true;
}

SYSTEMTIME TextToDateTime(const CStringW& text) {
    SYSTEMTIME st{};
    if (!ParseDateTimeText(text, &st)) ::GetLocalTime(&st);
    return st;
}

// The numeric edit cell.

BEGIN_MESSAGE_MAP(CJyEditCell, CEdit)
ON_WM_CREATE()
ON_WM_KILLFOCUS()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

CJyEditCell::CJyEditCell(CJyListCtrl* list, int row, int col, const CStringW& text)
    : m_pList(list), m_nRow(row), m_nCol(col), m_strInitText(text) {}

void CJyEditCell::PostNcDestroy() {
    if (m_bAutoDelete) delete this;
}

int CJyEditCell::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CEdit::OnCreate(lpCreateStruct) == -1) return -1;
    SetFont(m_pList->GetFont());
    SetWindowText(m_strInitText.GetString());
    SetFocus();
    SetSel(0, -1);
    SendMessage(EM_SCROLLCARET);
    return 0;
}

BOOL CJyEditCell::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        const UINT vk = static_cast<UINT>(pMsg->wParam);
        // The cell's own keys, past the dialog's key handling.
        if (vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_UP || vk == VK_DOWN ||
            vk == VK_DELETE || KeyHeld(VK_CONTROL)) {
            ::TranslateMessage(pMsg);
            ::DispatchMessage(pMsg);
            return TRUE;  // the cell may be gone: nothing of it is touched here
        }
    }
    if (pMsg->message == WM_MOUSEWHEEL) return TRUE;
    return CEdit::PreTranslateMessage(pMsg);
}

UINT CJyEditCell::OnGetDlgCode() {
    return CEdit::OnGetDlgCode() | DLGC_WANTARROWS | DLGC_WANTTAB;
}

// Opening another cell moves the focus, so this one commits and closes: nothing of it is touched
// after the call.
void CJyEditCell::OpenNeighbour(int col, int row) {
    m_pList->OpenEditCell(col, row);
}

void CJyEditCell::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    const int last = m_pList->GetItemCount() - 1;
    switch (nChar) {
        case VK_TAB:
            if (KeyHeld(VK_SHIFT)) {
                if (m_nCol > 0) {
                    OpenNeighbour(m_nCol - 1, m_nRow);
                } else if (m_nRow > 0) {
                    OpenNeighbour(kTabLastColumn, m_nRow - 1);
                }
            } else if (m_nCol >= kTabLastColumn) {
                OpenNeighbour(0, m_nRow + 1);
            } else {
                OpenNeighbour(m_nCol + 1, m_nRow);
            }
            return;
        case VK_RETURN: {
            // Enter leaves the cell as losing the focus does: only a value in range is sent.
            if (!CheckRange()) return;
            const HWND self = m_hWnd;
            CJyListCtrl* list = m_pList;
            const int row = m_nRow;
            m_bSent = true;
            SendEndEdit();
            if (!::IsWindow(self)) return;  // the parent closed the grid
            list->OpenEditCell(0, row + 1);
            // No next row: the cell is done all the same.
            if (::IsWindow(self) && ::GetFocus() == self) list->SetFocus();
            return;
        }
        case VK_ESCAPE:
            m_bCancelled = true;
            m_pList->SetFocus();
            return;
        case VK_HOME:
        case VK_END:
            if (KeyHeld(VK_CONTROL)) {
                OpenNeighbour(m_nCol, nChar == VK_HOME ? 0 : last);
                return;
            }
            break;
        case VK_UP:
        case VK_DOWN:
            if (m_pList->m_arrowMovesRow) {
                if (nChar == VK_DOWN) {
                    OpenNeighbour(m_nCol, m_nRow + 1);
                } else if (m_nRow > 0) {
                    OpenNeighbour(m_nCol, m_nRow - 1);
                }
                return;
            }
            break;
        default:
            break;
    }
    CEdit::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CJyEditCell::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (nChar == VK_PRIOR || nChar == VK_NEXT) {
        const int page = m_pList->GetCountPerPage();
        const int last = m_pList->GetItemCount() - 1;
        OpenNeighbour(m_nCol, nChar == VK_PRIOR ? std::max(0, m_nRow - page) : std::min(last, m_nRow + page));
        return;
    }
    CEdit::OnKeyUp(nChar, nRepCnt, nFlags);
}

void CJyEditCell::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
    const wchar_t ch = static_cast<wchar_t>(nChar);
    if (ch == L'.') {
        // One decimal point: a second one is dropped unless it replaces the first.
        CStringW text;
        GetWindowText(text);
        int start = 0, end = 0;
        GetSel(start, end);
        const CStringW kept = text.Left(start) + text.Mid(end);
        if (kept.Find(L'.') >= 0) return;
    } else if (ch != VK_BACK && (ch < L'0' || ch > L'9')) {
        return;
    }
    CEdit::OnChar(nChar, nRepCnt, nFlags);
    // Widen to the text, up to the list's right edge.
    CStringW text;
    GetWindowText(text);
    CClientDC dc(this);
    CFont* font = GetFont();
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    const int want = dc.GetTextExtent(text).cx + kWidenMargin;
    if (old) dc.SelectObject(old);
    CRect rect;
    GetWindowRect(&rect);
    m_pList->ScreenToClient(&rect);
    if (rect.Width() >= want) return;
    CRect client;
    m_pList->GetClientRect(&client);
    rect.right = std::min<LONG>(rect.left + want, client.right);
    if (rect.right > rect.left)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, rect.Width(), rect.Height(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CJyEditCell::CheckRange() {
    CStringW text;
    GetWindowText(text);
    const int value = CellTextToInt(text);
    if (value >= m_nMin && value <= m_nMax) return true;
    // No box while the list is gone from view (its window is being torn down): the cell just stays.
    if (::IsWindowVisible(m_pList->GetSafeHwnd())) {
        CStringW message;
        message.Format(L"输入无效，请重新输入，范围[%d,%d]!", m_nMin, m_nMax);
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, message.GetString(), L"提示", MB_OK | MB_ICONWARNING);
    }
    return false;
}

void CJyEditCell::SendEndEdit() {
    GetWindowText(m_strFinalText);
    m_pList->SendEndLabelEdit(kId, m_nRow, m_nCol, m_bCancelled ? nullptr : m_strFinalText.GetString(),
                              m_strFinalText.GetLength());
}

void CJyEditCell::OnKillFocus(CWnd* pNewWnd) {
    CEdit::OnKillFocus(pNewWnd);
    if (m_bSent) {
        m_pList->CloseCell(m_hWnd, kId, m_nRow, m_nCol, nullptr, false);
        return;
    }
    // A cancel is no value: it needs no range, and the cell always goes.
    if (!m_bCancelled && !CheckRange()) return;
    GetWindowText(m_strFinalText);
    m_pList->CloseCell(m_hWnd, kId, m_nRow, m_nCol, &m_strFinalText, m_bCancelled);
}

// The drop-down cell.

BEGIN_MESSAGE_MAP(CJyComboCell, CComboBox)
ON_WM_CREATE()
ON_WM_KILLFOCUS()
ON_CONTROL_REFLECT(CBN_CLOSEUP, &CJyComboCell::OnCloseUp)
END_MESSAGE_MAP()

CJyComboCell::CJyComboCell(CJyListCtrl* list, int row, int col, std::vector<CStringW> choices)
    : m_pList(list), m_choices(std::move(choices)), m_nRow(row), m_nCol(col) {}

void CJyComboCell::PostNcDestroy() {
    if (m_bAutoDelete) delete this;
}

int CJyComboCell::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CComboBox::OnCreate(lpCreateStruct) == -1) return -1;
    SetFont(m_pList->GetFont());
    for (const CStringW& choice : m_choices) AddString(choice.GetString());
    SetFocus();
    return 0;
}

BOOL CJyComboCell::PreTranslateMessage(MSG* pMsg) {
    if (m_pList->LeaveCellByKey(pMsg, &m_bCancelled)) return TRUE;  // the cell is gone
    return CComboBox::PreTranslateMessage(pMsg);
}

void CJyComboCell::OnCloseUp() {
    if (::GetFocus() == m_hWnd) m_pList->SetFocus();
}

void CJyComboCell::OnKillFocus(CWnd* pNewWnd) {
    CComboBox::OnKillFocus(pNewWnd);
    const int sel = GetCurSel();
    CStringW text;
    if (sel >= 0) GetLBText(sel, text);
    m_pList->CloseCell(m_hWnd, kId, m_nRow, m_nCol, sel >= 0 ? &text : nullptr, m_bCancelled);
}

// The time cell.

BEGIN_MESSAGE_MAP(CJyDateTimeCell, CDateTimeCtrl)
ON_WM_CREATE()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CJyDateTimeCell::CJyDateTimeCell(CJyListCtrl* list, int row, int col, const CStringW& text)
    : m_pList(list), m_strText(text), m_nRow(row), m_nCol(col), m_initial(TextToDateTime(text)) {}

void CJyDateTimeCell::PostNcDestroy() {
    if (m_bAutoDelete) delete this;
}

int CJyDateTimeCell::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDateTimeCtrl::OnCreate(lpCreateStruct) == -1) return -1;
    SetFont(m_pList->GetFont());
    SetFormat(L"HH:mm:ss");
    SetTime(&m_initial);
    SetFocus();
    return 0;
}

BOOL CJyDateTimeCell::PreTranslateMessage(MSG* pMsg) {
    if (m_pList->LeaveCellByKey(pMsg, &m_bCancelled)) return TRUE;  // the cell is gone
    return CDateTimeCtrl::PreTranslateMessage(pMsg);
}

void CJyDateTimeCell::OnKillFocus(CWnd* pNewWnd) {
    CDateTimeCtrl::OnKillFocus(pNewWnd);
    CStringW text;
    GetWindowText(text);
    m_pList->CloseCell(m_hWnd, kId, m_nRow, m_nCol, &text, m_bCancelled);
}

// The list.

IMPLEMENT_DYNAMIC(CJyListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CJyListCtrl, CListCtrl)
ON_WM_LBUTTONDBLCLK()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CJyListCtrl::OnCustomDraw)
ON_NOTIFY_REFLECT(LVN_ENDLABELEDITW, &CJyListCtrl::OnEndLabelEdit)
END_MESSAGE_MAP()

CJyListCtrl::~CJyListCtrl() {
    // The window goes while the object is whole: open cells still find their list as they close.
    if (::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

bool CJyListCtrl::HitTestCell(CPoint point, int* row, int* col) const {
    if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT) return false;
    return ListCellFromPoint(*this, point, row, col, nullptr);
}

void CJyListCtrl::OnLButtonDblClk(UINT nFlags, CPoint point) {
    const HWND self = m_hWnd;
    CListCtrl::OnLButtonDblClk(nFlags, point);
    if (!::IsWindow(self)) return;
    int row = -1, col = -1;
    if (!HitTestCell(point, &row, &col) || col < 0 || col >= kMaxColumns || GetItemCount() == 0) return;
    switch (m_columnTypes[static_cast<size_t>(col)]) {
        case kJyCellEdit:
            OpenEditCell(col, row);
            break;
        case kJyCellCombo:
            OpenComboCell(col, row);
            break;
        case kJyCellColor:
            OpenColorCell(col, row);
            break;
        case kJyCellTime:
            OpenTimeCell(col, row);
            break;
        default:
            break;
    }
}

CJyEditCell* CJyListCtrl::OpenEditCell(int col, int row) {
    if (row == -1 || col == -1 || col >= kMaxColumns || !EnsureVisible(row, TRUE)) return nullptr;
    const CHeaderCtrl* header = GetHeaderCtrl();
    if (col < 0 || !header || col >= header->GetItemCount() || GetColumnWidth(col) < kMinEditWidth)
        return nullptr;
    int offset = 0;
    for (int c = 0; c < col; ++c) offset += GetColumnWidth(c);
    CRect bounds, client;
    GetItemRect(row, &bounds, LVIR_BOUNDS);
    GetClientRect(&client);
    const int left = bounds.left + offset;
    if (left < client.left || left > client.right) {
        Scroll(CSize(left - client.left, 0));
        GetItemRect(row, &bounds, LVIR_BOUNDS);
    }
    CRect rect(bounds.left + offset + kEditInset, bounds.top, bounds.left + offset + GetColumnWidth(col) + 1,
               bounds.bottom);
    rect.right = std::min(rect.right, client.right);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT;
    GetColumn(col, &column);
    DWORD align = ES_LEFT;
    if ((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) align = ES_RIGHT;
    if ((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) align = ES_CENTER;
    CStringW text;
    GetItemText(row, col, text);
    return Place(new CJyEditCell(this, row, col, text), [&](CJyEditCell* cell) {
        return cell->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | align, rect, this,
                            CJyEditCell::kId);
    });
}

bool CJyListCtrl::PlaceDropCell(int col, int row, CRect* rect) {
    CRect cell, client;
    if (!GetSubItemRect(row, col, LVIR_BOUNDS, cell)) return false;
    GetClientRect(&client);
    if (cell.left < client.left || cell.left > client.right) {
        Scroll(CSize(cell.left - client.left, 0));
        GetSubItemRect(row, col, LVIR_BOUNDS, cell);
    }
    cell.right = std::min<LONG>(cell.left + GetColumnWidth(col), client.right);
    *rect = cell;
    return true;
}

CJyComboCell* CJyListCtrl::OpenComboCell(int col, int row) {
    if (row == -1 || col == -1 || col >= kMaxColumns || !EnsureVisible(row, TRUE)) return nullptr;
    CRect rect;
    if (col < 0 || !PlaceDropCell(col, row, &rect)) return nullptr;
    rect.bottom = rect.top + kComboRows * rect.Height();
    CJyComboCell* cell = Place(
        new CJyComboCell(this, row, col, m_columnChoices[static_cast<size_t>(col)]), [&](CJyComboCell* c) {
            return c->CreateEx(WS_EX_CLIENTEDGE, WC_COMBOBOXW, nullptr,
                               WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | CBS_DISABLENOSCROLL,
                               rect, this, CJyComboCell::kId);
        });
    if (!cell) return nullptr;
    cell->ShowDropDown(TRUE);
    CStringW text;
    GetItemText(row, col, text);
    const int index = FindChoiceByPrefix(*cell, text);
    if (index >= 0) cell->SetCurSel(index);
    return cell;
}

CJyDateTimeCell* CJyListCtrl::OpenTimeCell(int col, int row) {
    if (row == -1 || col == -1 || col >= kMaxColumns || !EnsureVisible(row, TRUE)) return nullptr;
    CRect rect;
    if (col < 0 || !PlaceDropCell(col, row, &rect)) return nullptr;
    rect.bottom += kTimeExtraHeight;
    CStringW text;
    GetItemText(row, col, text);
    return Place(new CJyDateTimeCell(this, row, col, text), [&](CJyDateTimeCell* cell) {
        return cell->Create(WS_CHILD | WS_VISIBLE | DTS_UPDOWN | DTS_TIMEFORMAT, rect, this,
                            CJyDateTimeCell::kId);
    });
}

void CJyListCtrl::OpenColorCell(int col, int row) {
    CColorDialog dlg(RGB(0, 0, 0), 0, this);
    if (ZV_Common_Ui::RunLibraryModal(dlg) != IDOK || !::IsWindow(m_hWnd)) return;
    CStringW text;
    text.Format(L"%u", static_cast<unsigned>(dlg.GetColor()));
    SetItemText(row, col, text.GetString());
}

void CJyListCtrl::SendEndLabelEdit(UINT senderId, int row, int col, const wchar_t* text, int length) {
    HWND parent = ::GetParent(m_hWnd);
    if (!parent) return;
    NMLVDISPINFOW info{};
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = senderId;
    info.hdr.code = LVN_ENDLABELEDITW;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = row;
    info.item.iSubItem = col;
    info.item.pszText = const_cast<LPWSTR>(text);
    info.item.cchTextMax = length;
    ::SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&info));
}

void CJyListCtrl::CloseCell(HWND cell, UINT senderId, int row, int col, const CStringW* text,
                            bool cancelled) {
    if (text) {
        const CStringW sent = *text;  // the cell may go while its parent hears of it
        SendEndLabelEdit(senderId, row, col, cancelled ? nullptr : sent.GetString(), sent.GetLength());
    }
    if (::IsWindow(cell)) ::DestroyWindow(cell);
}

bool CJyListCtrl::LeaveCellByKey(const MSG* pMsg, bool* cancelled) {
    if (pMsg->message != WM_KEYDOWN || (pMsg->wParam != VK_ESCAPE && pMsg->wParam != VK_RETURN)) return false;
    if (pMsg->wParam == VK_ESCAPE) *cancelled = true;
    SetFocus();
    return true;
}

void CJyListCtrl::OnEndLabelEdit(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
}

void CJyListCtrl::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    if (::GetFocus() != m_hWnd) SetFocus();
    CListCtrl::OnVScroll(nSBCode, nPos, pScrollBar);
}

void CJyListCtrl::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    if (::GetFocus() != m_hWnd) SetFocus();
    CListCtrl::OnHScroll(nSBCode, nPos, pScrollBar);
}

// Colour cells: the colour their text names, white (and the text 16777215) when empty.
void CJyListCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            *pResult = CDRF_NOTIFYITEMDRAW;
            return;
        case CDDS_ITEMPREPAINT:
            *pResult = CDRF_NOTIFYSUBITEMDRAW;
            return;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            break;
        default:
            return;
    }
    const int row = static_cast<int>(cd->nmcd.dwItemSpec);
    const int col = cd->iSubItem;
    if (col < 0 || col >= kMaxColumns || m_columnTypes[static_cast<size_t>(col)] != kJyCellColor || row < 0 ||
        row >= GetItemCount())
        return;
    CStringW text;
    GetItemText(row, col, text);
    COLORREF colour = RGB(255, 255, 255);
    if (text.IsEmpty()) {
        SetItemText(row, col, L"16777215");
    } else {
        colour = static_cast<COLORREF>(CellTextToInt(text));
    }
    CRect cell;
    GetSubItemRect(row, col, LVIR_BOUNDS, cell);
    if (col == 0) cell.right = cell.left + GetColumnWidth(0);
    cell.left += 1;
    cell.bottom -= 1;
    CDC* dc = CDC::FromHandle(cd->nmcd.hdc);
    dc->Rectangle(&cell);
    cell.DeflateRect(1, 1);
    dc->FillSolidRect(&cell, colour);
    *pResult = CDRF_SKIPDEFAULT;
}
