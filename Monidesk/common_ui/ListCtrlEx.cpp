/*
 * A report list with cells edited in place, rows that can be dragged, and number columns filled
 * from a corner handle. A second quick click on a cell opens an edit box or drop-down over it,
 * which writes its text back through CommitEditText when it loses the focus. The mouse, timer and
 * capture handlers share m_state, which tells whether the cursor is on a fill handle or a drag is
 * running; AbandonDrag ends either drag and gives back mouse capture, cursor clip and cursor. The
 * parent learns of results by posted messages.
 */
#include "common_ui/ListCtrlEx.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"
#include "common_ui/ListCells.h"
#include "common_ui/WndMessages.h"

namespace {

constexpr int kScrollZone = 20;       // pixels at each edge where a drag scrolls the list
constexpr int kHandleSize = 8;        // the fill handle: a square at the cell's bottom-right corner
constexpr int kFillBottomMargin = 5;  // a fill drag stays this far above the list's bottom edge
constexpr int kDragImageSize = 32;
constexpr int kDragHotSpot = 16;
// AutoScroll counts these ticks. With the cursor at the edge it scrolls on every second one, so a
// row drag moves a line each 100 ms and a fill drag a line each 200 ms.
constexpr UINT kRowDragTickMs = 50;
constexpr UINT kFillDragTickMs = 100;
// Row 2, column 3 gives (2 << 10 | 3) + 1 = 2052. The 1 added keeps cell 0, 0 apart from id 0,
// which OnToolTipText turns away.
constexpr int kCellIdBits = 10;  // tip ids: (row << 10 | column) + 1
constexpr int kTipChars = 79;
constexpr COLORREF kImageKey = RGB(255, 0, 255);
constexpr COLORREF kImageInk = RGB(0, 0, 128);

// A -1 in the stored entry covers every row or column. A -1 in the cell asked about is no
// wildcard: entry (5, 2) does not match cell (-1, 2).
bool Matches(int item, int subItem, int row, int col) {
    return (item == row || item == -1) && (subItem == col || subItem == -1);
}

// The drag images: a square while the cursor is on the dragged row, an arrow up while it is
// above it and down while below.
void DrawDragImage(CDC& dc, int image) {
    // The whole square gets the key colour first; MakeDragImages passes the same colour as the
    // mask, so what stays uncovered is transparent.
    dc.FillSolidRect(0, 0, kDragImageSize, kDragImageSize, kImageKey);
    if (image == 0) {
        dc.FillSolidRect(10, 10, 12, 12, kImageInk);
        return;
    }
    const bool up = image == 1;
    for (int i = 0; i < 11; ++i) {
        // The head widens by two pixels a line. The up arrow goes from 1 pixel at y 4 to 21 at y
        // 14, with its shaft at y 15 to 24; the down arrow has its tip at y 27, its widest line at
        // y 17 and its shaft at y 7 to 16.
        const int y = up ? 4 + i : 27 - i;
        dc.FillSolidRect(kDragHotSpot - i, y, 2 * i + 1, 1, kImageInk);
    }
    dc.FillSolidRect(13, up ? 15 : 7, 7, 10, kImageInk);
}

}  // namespace

// The editors.

BEGIN_MESSAGE_MAP(CEditEx, CEdit)
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

void CEditEx::OnKillFocus(CWnd* pNewWnd) {
    CEdit::OnKillFocus(pNewWnd);
    CStringW text;
    GetWindowText(text);
    // The text is in the list before the parent is told, so the parent can read the new value from
    // the cell. The box is hidden rather than deleted because its own handler is still running;
    // OpenEditEditor or the list's destructor deletes it later.
    const LPARAM cell = m_pList->CommitEditText(text);
    ShowWindow(SW_HIDE);
    m_pList->ReportCommit(WM_ZV_EDIT_CELL_COMMIT, cell);
}

BEGIN_MESSAGE_MAP(CComboBoxExt, CComboBox)
ON_CONTROL_REFLECT(CBN_SELCHANGE, &CComboBoxExt::OnSelChange)
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

void CComboBoxExt::OnSelChange() {
    CStringW text;
    GetWindowText(text);
    // A picked choice is stored and reported at once, without waiting for the focus to leave.
    const LPARAM cell = m_pList->CommitEditText(text);
    ShowWindow(SW_HIDE);
    m_pList->ReportCommit(WM_ZV_COMBO_CELL_COMMIT, cell);
}

void CComboBoxExt::OnKillFocus(CWnd* pNewWnd) {
    CComboBox::OnKillFocus(pNewWnd);
    CStringW text;
    GetWindowText(text);
    // Leaving the drop-down stores its text again but posts nothing; the commit message belongs to
    // a change of selection.
    m_pList->CommitEditText(text);
    ShowWindow(SW_HIDE);
}

// The list.

IMPLEMENT_DYNAMIC(CListCtrlEx, CListCtrl)

BEGIN_MESSAGE_MAP(CListCtrlEx, CListCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_TIMER()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_CAPTURECHANGED()
ON_WM_DESTROY()
ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CListCtrlEx::OnBeginDrag)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CListCtrlEx::OnCustomDraw)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CListCtrlEx::OnToolTipText)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFF, &CListCtrlEx::OnToolTipText)
END_MESSAGE_MAP()

CListCtrlEx::CListCtrlEx() = default;

CListCtrlEx::~CListCtrlEx() {
    // The window goes first, so that an open editor still finds its list when it loses the focus.
    if (::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
    delete m_pEdit;
    delete m_pCombo;
}

// MFC calls this both for a window it creates and for a dialog control it subclasses, so the
// images and tips are set up either way.
void CListCtrlEx::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    MakeDragImages();
    EnableToolTips(TRUE);
}

void CListCtrlEx::MakeDragImages() {
    if (m_dragImages.GetSafeHandle()) return;
    if (!m_dragImages.Create(kDragImageSize, kDragImageSize, ILC_COLOR32 | ILC_MASK, 3, 1)) return;
    CDC mem;
    if (!mem.CreateCompatibleDC(nullptr)) return;
    for (int image = 0; image < 3; ++image) {
        CBitmap bmp;
        if (!bmp.CreateCompatibleBitmap(&mem, kDragImageSize, kDragImageSize)) return;
        CBitmap* old = mem.SelectObject(&bmp);
        DrawDragImage(mem, image);
        // The bitmap must be out of the device context before the image list can take it.
        mem.SelectObject(old);
        m_dragImages.Add(&bmp, kImageKey);
    }
}

BOOL CListCtrlEx::DestroyWindow() {
    m_dragImages.DeleteImageList();
    return CListCtrl::DestroyWindow();
}

void CListCtrlEx::OnDestroy() {
    // A window destroyed in mid-drag would otherwise leave the cursor clipped or hidden for the
    // whole desktop session.
    AbandonDrag();
    CListCtrl::OnDestroy();
}

// Tables.

void CListCtrlEx::SetComboCell(int item, int subItem, const std::vector<CStringW>& choices) {
    // The choices are kept as one string joined with '$', which SplitChoices cuts again when the
    // drop-down opens. A choice must therefore not contain '$' itself.
    CStringW joined;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) joined += L'$';
        joined += choices[i];
    }
    for (auto it = m_comboCells.begin(); it != m_comboCells.end(); ++it) {
        if (Matches(it->item, it->subItem, item, subItem)) {
            m_comboCells.erase(it);
            break;
        }
    }
    m_comboCells.push_back(SComboCell{item, subItem, joined});
}

void CListCtrlEx::SetIncreaseColumn(int column, int maxValue, bool wrap) {
    if (maxValue < 1) return;
    const IncreaseColum entry{column, 1, maxValue, -1, wrap, true};
    // An existing entry is overwritten in its place, so an index held in m_fillEntry still points
    // at the same column. This also makes a disabled column active again.
    for (IncreaseColum& e : m_increaseColumns) {
        if (e.column == column) {
            e = entry;
            return;
        }
    }
    m_increaseColumns.push_back(entry);
}

void CListCtrlEx::DisableIncreaseColumn(int column) {
    for (IncreaseColum& e : m_increaseColumns) {
        if (e.column == column) {
            // The entry is switched off and not erased, which keeps the indices of the entries
            // behind it.
            e.active = false;
            return;
        }
    }
}

int CListCtrlEx::GetSelectedIndex() const {
    return GetNextItem(-1, LVNI_SELECTED);
}

bool CListCtrlEx::IsEditableCell(int row, int col) const {
    return std::any_of(m_editableCells.begin(), m_editableCells.end(),
                       [&](const SEditableCell& c) { return Matches(c.item, c.subItem, row, col); });
}

bool CListCtrlEx::FindComboCell(int row, int col, CStringW* choices) const {
    for (const SComboCell& c : m_comboCells) {
        if (Matches(c.item, c.subItem, row, col)) {
            if (choices) *choices = c.choices;
            return true;
        }
    }
    return false;
}

std::vector<CStringW> CListCtrlEx::SplitChoices(const CStringW& joined) {
    std::vector<CStringW> pieces;
    int start = 0;
    while (start <= joined.GetLength()) {
        int end = joined.Find(L'$', start);
        if (end < 0) end = joined.GetLength();
        // Empty pieces are dropped: "a$$b$" gives "a" and "b".
        if (end > start) pieces.push_back(joined.Mid(start, end - start));
        start = end + 1;
    }
    return pieces;
}

int CListCtrlEx::FindIncreaseColumn(int column) const {
    for (size_t i = 0; i < m_increaseColumns.size(); ++i) {
        if (m_increaseColumns[i].column == column)
            return m_increaseColumns[i].active ? static_cast<int>(i) : -1;
    }
    return -1;
}

// Editors.

LPARAM CListCtrlEx::CommitEditText(const CStringW& text) {
    // Nothing is stored while no cell has been chosen or once the list's window is gone.
    if (m_editRow < 0 || m_editCol < 0 || !::IsWindow(m_hWnd)) return 0;
    SetItemText(m_editRow, m_editCol, text.GetString());
    // Row 3, column 2 is reported as 302, which can be taken apart again as long as the column is
    // below 100.
    return static_cast<LPARAM>(m_editRow) * 100 + m_editCol;
}

void CListCtrlEx::ReportCommit(UINT message, LPARAM cell) {
    HWND parent = ::GetParent(m_hWnd);
    // Posted, not sent: the parent acts after the focus or mouse handler has returned, so it may
    // open a dialog or delete the editor without pulling it from under running code.
    if (parent) ::PostMessage(parent, message, static_cast<WPARAM>(GetDlgCtrlID()), cell);
}

void CListCtrlEx::OnLButtonDown(UINT nFlags, CPoint point) {
    LVHITTESTINFO ht{};
    ht.pt = point;
    SubItemHitTest(&ht);
    if (ht.iItem < 0 || ht.iSubItem < 0) {
        // A click beside the cells still takes the focus, which makes an open editor store its
        // text and hide.
        SetFocus();
        return;
    }
    if (m_state == State::kFillReady) {
        int row = -1, col = -1;
        // m_state dates from the last mouse move, so the handle is tested again at the point
        // pressed. If it is not there, the press goes on as an ordinary click.
        if (OnFillHandle(point, &row, &col)) {
            BeginFillDrag(row, col);
            return;
        }
        m_state = State::kIdle;
    }
    const DWORD now = GetTickCount();
    if (ht.iItem == m_lastClickRow && ht.iSubItem == m_lastClickCol &&
        now - m_lastClickTick <= kEditClickMs) {
        // The base handler notifies the parent, which may destroy the list. The handle is kept in
        // a local so that the test afterwards does not read a member of an object that may be
        // gone.
        const HWND self = m_hWnd;
        CListCtrl::OnLButtonDown(nFlags, point);
        if (::IsWindow(self)) OpenEditor(ht.iItem, ht.iSubItem);
        return;
    }
    m_lastClickRow = ht.iItem;
    m_lastClickCol = ht.iSubItem;
    m_lastClickTick = now;
    CListCtrl::OnLButtonDown(nFlags, point);
}

void CListCtrlEx::OnRButtonDown(UINT nFlags, CPoint point) {
    const HWND self = m_hWnd;
    // The base handler goes first: if it takes the focus, an open editor still stores its text in
    // the former cell before m_editRow and m_editCol move to the new one.
    CListCtrl::OnRButtonDown(nFlags, point);
    if (!::IsWindow(self)) return;
    LVHITTESTINFO ht{};
    ht.pt = point;
    SubItemHitTest(&ht);
    if (ht.iItem >= 0 && ht.iSubItem >= 0) {
        m_editRow = ht.iItem;
        m_editCol = ht.iSubItem;
    }
}

void CListCtrlEx::OpenEditor(int row, int col) {
    const CRect rect = ListCellLabelRect(*this, row, col);
    m_editRow = row;
    m_editCol = col;
    CStringW choices;
    // Choices win over a plain editable entry. With m_comboEditing off, a cell that has choices
    // opens no editor at all, not even the edit box.
    if (FindComboCell(row, col, &choices)) {
        OpenComboEditor(rect, choices);
    } else if (IsEditableCell(row, col)) {
        OpenEditEditor(rect);
    }
}

void CListCtrlEx::OpenEditEditor(const CRect& rect) {
    if (m_pEdit) {
        // Taking the focus first lets the old box's kill-focus handler run while its object still
        // exists. The same order is kept in OpenComboEditor.
        SetFocus();
        delete m_pEdit;
        m_pEdit = nullptr;
    }
    auto* edit = new CEditEx(this);
    if (!edit->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, rect, this, kEditId)) {
        delete edit;
        return;
    }
    m_pEdit = edit;
    edit->ShowWindow(SW_SHOW);
    CStringW text;
    GetItemText(m_editRow, m_editCol, text);
    edit->SetFont(GetFont());
    edit->SetWindowText(text.GetString());
    edit->SetSel(0, -1);
    edit->SendMessage(EM_SCROLLCARET);
    edit->SetFocus();
}

void CListCtrlEx::OpenComboEditor(const CRect& rect, const CStringW& choices) {
    if (!m_comboEditing) return;
    if (m_pCombo) {
        SetFocus();
        delete m_pCombo;
        m_pCombo = nullptr;
    }
    CRect dropped = rect;
    dropped.bottom += 100;  // the room of the open list
    auto* combo = new CComboBoxExt(this);
    if (!combo->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
                       dropped, this, kComboId)) {
        delete combo;
        return;
    }
    m_pCombo = combo;
    for (const CStringW& piece : SplitChoices(choices)) combo->AddString(piece.GetString());
    combo->SetFont(GetFont());
    combo->SetFocus();
    CStringW text;
    GetItemText(m_editRow, m_editCol, text);
    int index = FindChoiceByPrefix(*combo, text);
    // Text that begins no choice, empty text included, is added as an item of its own. Opening the
    // drop-down and leaving it without a pick thus keeps the cell as it was.
    if (index < 0) index = combo->AddString(text.GetString());
    combo->SetCurSel(index);
}

void CListCtrlEx::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    // The focus comes back to the list before it scrolls, so an open editor stores its text and
    // hides instead of staying put while its cell moves away.
    if (::GetFocus() != m_hWnd) SetFocus();
    CListCtrl::OnVScroll(nSBCode, nPos, pScrollBar);
}

void CListCtrlEx::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    if (::GetFocus() != m_hWnd) SetFocus();
    CListCtrl::OnHScroll(nSBCode, nPos, pScrollBar);
}

// Row colours and cell tips.

void CListCtrlEx::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    switch (cd->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            *pResult = CDRF_NOTIFYITEMDRAW;
            break;
        case CDDS_ITEMPREPAINT: {
            const int row = static_cast<int>(cd->nmcd.dwItemSpec);
            // Rows without an entry are drawn black on white whatever the system colours are.
            cd->clrText = RGB(0, 0, 0);
            cd->clrTextBk = RGB(255, 255, 255);
            // The search does not stop at a hit, so the last entry for a row decides its colours.
            for (const SColoredRow& c : m_coloredRows) {
                if (c.row == row) {
                    cd->clrText = c.textColor;
                    cd->clrTextBk = c.backColor;
                }
            }
            *pResult = CDRF_NOTIFYSUBITEMDRAW;
            break;
        }
        default:
            break;
    }
}

INT_PTR CListCtrlEx::OnToolHitTest(CPoint point, TTTOOLINFOW* pTI) const {
    int row = -1, col = -1;
    CRect span;
    if (!ListCellFromPoint(*this, point, &row, &col, &span)) return -1;
    // Each cell has its own id, so moving to a neighbour counts as another tool and brings up a
    // new tip. The mask keeps the column within its 10 bits.
    const UINT_PTR id =
        (static_cast<UINT_PTR>(row) << kCellIdBits | (static_cast<UINT_PTR>(col) & 0x3FF)) + 1;
    if (pTI) {
        pTI->hwnd = m_hWnd;
        pTI->uId = id;
        // The text is not fetched here; the tip asks for it through OnToolTipText, which works the
        // cell out from the id.
        pTI->lpszText = LPSTR_TEXTCALLBACKW;
        pTI->rect = span;
    }
    return static_cast<INT_PTR>(id);
}

BOOL CListCtrlEx::OnToolTipText(UINT, NMHDR* pNMHDR, LRESULT* pResult) {
    const UINT_PTR id = pNMHDR->idFrom;
    if (id == 0) return FALSE;
    const int row = static_cast<int>((id - 1) >> kCellIdBits);
    const int col = static_cast<int>((id - 1) & 0x3FF);
    CStringW text;
    GetItemText(row, col, text);
    text = text.Left(kTipChars);
    if (pNMHDR->code == TTN_NEEDTEXTW) {
        auto* tip = reinterpret_cast<NMTTDISPINFOW*>(pNMHDR);
        wcsncpy(tip->szText, text.GetString(), kTipChars);
        tip->szText[kTipChars] = 0;
    } else {
        // Whole characters of the ANSI code page, as many as the 80-byte field holds.
        auto* tip = reinterpret_cast<NMTTDISPINFOA*>(pNMHDR);
        std::string ansi;
        for (int i = 0; i < text.GetLength(); ++i) {
            const std::string ch = ZVWideToAnsi(std::wstring_view(text.GetString() + i, 1));
            // The limit is in bytes and leaves one for the terminator. With characters of two
            // bytes each, 39 fit (78 bytes) and the 40th is left out whole.
            if (ansi.size() + ch.size() > static_cast<size_t>(kTipChars)) break;
            ansi += ch;
        }
        std::copy(ansi.begin(), ansi.end(), tip->szText);
        tip->szText[ansi.size()] = 0;
    }
    *pResult = 0;
    return TRUE;
}

// Drags.

int CListCtrlEx::CellValue(int row, int col) const {
    CStringW text;
    GetItemText(row, col, text);
    return CellTextToInt(text);
}

void CListCtrlEx::SetCellValue(int row, int col, int value) {
    CStringW text;
    text.Format(L"%d", value);
    SetItemText(row, col, text.GetString());
}

bool CListCtrlEx::OnFillHandle(CPoint point, int* row, int* col) {
    LVHITTESTINFO ht{};
    ht.pt = point;
    SubItemHitTest(&ht);
    // A handle exists just in columns with an active fill entry; elsewhere the corner behaves like
    // the rest of the cell.
    if (ht.iItem < 0 || ht.iSubItem < 0 || FindIncreaseColumn(ht.iSubItem) < 0) return false;
    const CRect cell = ListCellLabelRect(*this, ht.iItem, ht.iSubItem);
    // For a cell ending at right 100 and bottom 40 the handle covers x 92 to 99 and y 32 to 39,
    // since PtInRect leaves out the right and bottom edges.
    const CRect handle(cell.right - kHandleSize, cell.bottom - kHandleSize, cell.right, cell.bottom);
    if (!handle.PtInRect(point)) return false;
    *row = ht.iItem;
    *col = ht.iSubItem;
    return true;
}

void CListCtrlEx::OnMouseMove(UINT nFlags, CPoint point) {
    switch (m_state) {
        case State::kRowDrag:
            RowDragMove(point);
            return;
        case State::kFillDrag: {
            LVHITTESTINFO ht{};
            ht.pt = point;
            SubItemHitTest(&ht);
            // Points outside the rows or in another column are ignored, so the fill stays where it
            // last was.
            if (ht.iItem >= 0 && ht.iSubItem == m_fillColumn) FillTo(ht.iItem);
            return;
        }
        default:
            break;
    }
    int row = -1, col = -1;
    if (OnFillHandle(point, &row, &col)) {
        m_state = State::kFillReady;
        ::SetCursor(::LoadCursor(nullptr, IDC_CROSS));
    } else {
        if (m_state == State::kFillReady) ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
        m_state = State::kIdle;
    }
    CListCtrl::OnMouseMove(nFlags, point);
}

BOOL CListCtrlEx::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    // Without this the default handling would put the ordinary cursor back over the cross at the
    // next move.
    if (m_state == State::kFillReady || m_state == State::kFillDrag) {
        ::SetCursor(::LoadCursor(nullptr, IDC_CROSS));
        return TRUE;
    }
    return CListCtrl::OnSetCursor(pWnd, nHitTest, message);
}

void CListCtrlEx::OnLButtonUp(UINT nFlags, CPoint point) {
    switch (m_state) {
        case State::kRowDrag:
            EndRowDrag();
            return;
        case State::kFillDrag:
            EndFillDrag();
            return;
        default:
            CListCtrl::OnLButtonUp(nFlags, point);
    }
}

void CListCtrlEx::OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const auto* nm = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    if (!m_rowDragging || m_state == State::kFillDrag || m_state == State::kRowDrag) return;
    // A drag that starts too soon after the recorded click is dropped, so a slight shake of the
    // hand while clicking does not pick up the row.
    if (GetTickCount() - m_lastClickTick < kRowDragGuardMs) return;
    if (nm->iItem < 0 || nm->iItem >= GetItemCount()) return;
    m_dragSource = m_dragTarget = nm->iItem;
    m_dragImage = 0;
    m_scrollTick = -1;
    m_state = State::kRowDrag;
    SetCapture();
    ::GetClipCursor(&m_savedClip);
    CRect window;
    GetWindowRect(&window);
    ::ClipCursor(&window);
    m_dragImages.BeginDrag(0, CPoint(kDragHotSpot, kDragHotSpot));
    CPoint cursor;
    ::GetCursorPos(&cursor);
    CImageList::DragEnter(nullptr, cursor);
    ::ShowCursor(FALSE);
    // ShowCursor keeps a count, so each hide needs exactly one show. The flag lets AbandonDrag
    // give back just the one taken here.
    m_cursorHidden = true;
    SetTimer(kRowDragTimer, kRowDragTickMs, nullptr);
}

void CListCtrlEx::RowDragMove(CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    CImageList::DragMove(screen);
    // Off the rows this is -1: no row is marked, the square is shown, and letting go there reports
    // nothing.
    const int row = HitTest(point);
    if (row != m_dragTarget) {
        const int old = m_dragTarget;
        m_dragTarget = row;
        if (old >= 0) SetItemState(old, 0, LVIS_SELECTED | LVIS_FOCUSED);
        if (row >= 0) {
            SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            SetHotItem(row);
        }
    }
    if (m_state != State::kRowDrag) return;  // the parent ended it while hearing of the states
    const int image =
        m_dragTarget < 0 || m_dragTarget == m_dragSource ? 0 : (m_dragTarget > m_dragSource ? 2 : 1);
    // m_dragImage changes only when the new image was accepted, so a failed change is tried again
    // at the next move.
    if (image != m_dragImage && m_dragImages.SetDragCursorImage(image, CPoint(kDragHotSpot, kDragHotSpot)))
        m_dragImage = image;
}

void CListCtrlEx::EndRowDrag() {
    const int source = m_dragSource, target = m_dragTarget;
    // The drag is fully undone before the report. The list moves no row itself; the parent gets
    // the target in the high word and the source in the low one, so row 2 dropped on row 5 gives 5
    // << 16 | 2 = 327682.
    AbandonDrag();
    if (target >= 0 && target != source)
        ReportCommit(WM_ZV_LIST_ROW_MOVED, static_cast<LPARAM>((target << 16) | (source & 0xFFFF)));
}

void CListCtrlEx::BeginFillDrag(int row, int col) {
    // The pressed row is the anchor and its value the start of the series. Lowest and highest
    // begin there too, so a press without movement reports nothing.
    m_fillAnchor = m_fillCurrent = m_fillLowest = m_fillHighest = row;
    m_fillColumn = col;
    m_fillValue = CellValue(row, col);
    m_fillEntry = FindIncreaseColumn(col);
    m_scrollTick = -1;
    m_state = State::kFillDrag;
    SetCapture();
    ::GetClipCursor(&m_savedClip);
    CRect cell = ListCellLabelRect(*this, row, col);
    ClientToScreen(&cell);
    CRect window;
    GetWindowRect(&window);
    // The cursor is held inside the column's width, between the header and a margin above the
    // bottom edge, so the drag cannot stray into another column.
    const CRect clip(cell.left, FillTop(window), cell.right, window.bottom - kFillBottomMargin);
    ::ClipCursor(&clip);
    ::SetCursor(::LoadCursor(nullptr, IDC_CROSS));
    SetTimer(kFillDragTimer, kFillDragTickMs, nullptr);
}

// Each step to a neighbouring row follows the rules of its own side of the anchor: toward the
// anchor the row left behind is blanked and the value is read back; away from it the running
// value is written. A jump of several rows in one move thus fills as the same rows stepped one by
// one would.
void CListCtrlEx::FillTo(int row) {
    if (m_fillEntry < 0 || m_fillEntry >= static_cast<int>(m_increaseColumns.size())) return;
    // Copied, because writing a cell notifies the parent, and a parent that changes the table in
    // answer could leave a reference dangling. The loop tests m_state for the same reason: the
    // parent may end the drag.
    const IncreaseColum e = m_increaseColumns[static_cast<size_t>(m_fillEntry)];
    const int anchor = m_fillAnchor, col = m_fillColumn;
    // These two never shrink during the drag. Going from row 5 up to 3 and back to 5 still reports
    // rows 3 to 5, since rows 3 and 4 were written to.
    m_fillLowest = std::min(m_fillLowest, row);
    m_fillHighest = std::max(m_fillHighest, row);
    while (m_fillCurrent != row && m_state == State::kFillDrag) {
        if (row > m_fillCurrent) {
            const int step = m_fillCurrent + 1;
            if (step <= anchor) {
                // With 4 on anchor row 5, dragging up to row 3 writes 3 and 2. Stepping back to
                // row 4 reads its 3 again and sets row 3 to blankValue, which is written as a
                // number and not as empty text.
                m_fillValue = CellValue(step, col);
                SetCellValue(step - 1, col, e.blankValue);
            } else {
                // One past the int limit is past maxValue too: counted in 64 bits, the rules
                // bring it back into range instead of letting it wrap round.
                int64_t next = static_cast<int64_t>(m_fillValue) + 1;
                // With minValue 1, maxValue 3, blankValue -1 and 2 at the anchor, the rows below
                // get 3, 1, 2 when wrapping, else 3, -1, 1.
                if (next > e.maxValue) {
                    next = e.wrap ? e.minValue : e.blankValue;
                } else if (next < e.minValue) {
                    next = e.minValue;
                }
                const int v = static_cast<int>(next);
                SetCellValue(step, col, v);
                // After a blank row the running value is set so that one more still falls below
                // minValue, and the next row downward starts over at minValue.
                m_fillValue = v == e.blankValue ? e.minValue - 2 : v;
            }
            m_fillCurrent = step;
        } else {
            const int step = m_fillCurrent - 1;
            if (step >= anchor) {
                m_fillValue = CellValue(step, col);
                SetCellValue(step + 1, col, e.blankValue);
            } else {
                int64_t next = static_cast<int64_t>(m_fillValue) - 1;
                // Upward with the same limits and 2 at the anchor, the rows get 1, 3, 2 when
                // wrapping. Without wrapping they get 1 and then -1 on each further row, as the
                // running value stays below minValue.
                if (next < e.minValue) next = e.wrap ? e.maxValue : e.blankValue;
                const int v = static_cast<int>(next);
                SetCellValue(step, col, v);
                m_fillValue = v == e.blankValue ? e.blankValue - 2 : v;
            }
            m_fillCurrent = step;
        }
    }
}

void CListCtrlEx::EndFillDrag() {
    const int lowest = m_fillLowest, highest = m_fillHighest;
    AbandonDrag();
    // Row 3 to row 5 is reported as 5 << 16 | 3 = 327683. The cells already hold their new values
    // by then.
    if (lowest < highest)
        ReportCommit(WM_ZV_LIST_FILL_DRAG, static_cast<LPARAM>((highest << 16) | (lowest & 0xFFFF)));
}

void CListCtrlEx::AbandonDrag() {
    const State was = m_state;
    // The state goes idle before anything is released: ReleaseCapture sends WM_CAPTURECHANGED at
    // once, and OnCaptureChanged would otherwise call back into here.
    m_state = State::kIdle;
    if (was != State::kRowDrag && was != State::kFillDrag) return;
    KillTimer(was == State::kRowDrag ? kRowDragTimer : kFillDragTimer);
    // The capture is released only while the list holds it, so a window that has just taken it
    // keeps it.
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    ::ClipCursor(&m_savedClip);
    if (was == State::kRowDrag) {
        CImageList::DragLeave(nullptr);
        CImageList::EndDrag();
    } else {
        ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    }
    if (m_cursorHidden) {
        ::ShowCursor(TRUE);
        m_cursorHidden = false;
    }
}

void CListCtrlEx::OnCaptureChanged(CWnd* pWnd) {
    CListCtrl::OnCaptureChanged(pWnd);
    // Another window took the mouse: the drag ends where it is, unreported.
    if ((m_state == State::kRowDrag || m_state == State::kFillDrag) &&
        (pWnd ? pWnd->m_hWnd : nullptr) != m_hWnd)
        AbandonDrag();
}

// The top of a fill drag's room (screen): the header's bottom, the window's top without a header.
int CListCtrlEx::FillTop(const CRect& window) const {
    CHeaderCtrl* header = GetHeaderCtrl();
    if (!header || !::IsWindowVisible(header->m_hWnd)) return window.top;
    CRect rect;
    header->GetWindowRect(&rect);
    return rect.bottom;
}

void CListCtrlEx::OnTimer(UINT_PTR nIDEvent) {
    CRect window;
    GetWindowRect(&window);
    // The state is tested besides the id, because a tick already queued can still arrive after its
    // timer was killed.
    if (nIDEvent == kRowDragTimer && m_state == State::kRowDrag) {
        AutoScroll(window.top, window.bottom);
    } else if (nIDEvent == kFillDragTimer && m_state == State::kFillDrag) {
        AutoScroll(FillTop(window), window.bottom - kFillBottomMargin);
    } else {
        CListCtrl::OnTimer(nIDEvent);
    }
}

// One line toward the near edge once the tick counter passes a quarter of the cursor's distance
// to it: every second tick at the edge, every sixth 16 to 19 pixels from it.
void CListCtrlEx::AutoScroll(int top, int bottom) {
    // Counted away from the edges as well, so a cursor that comes into an edge zone after a longer
    // stay in the middle scrolls at the first tick there.
    ++m_scrollTick;
    CPoint cursor;
    ::GetCursorPos(&cursor);
    UINT code;
    int distance;
    if (cursor.y < top + kScrollZone) {
        code = SB_LINEUP;
        distance = cursor.y - top;
    } else if (cursor.y >= bottom - kScrollZone) {
        code = SB_LINEDOWN;
        distance = bottom - 1 - cursor.y;
    } else {
        return;
    }
    // A cursor past the edge gives a negative distance, taken as 0 and so as the fastest pace.
    if (m_scrollTick <= std::max(0, distance) / 4) return;
    m_scrollTick = -1;
    const bool image = m_state == State::kRowDrag;
    // The drag image is hidden while the rows move, or it would leave traces on the list. It comes
    // back only if the drag outlived the scrolling, which the parent may have used to end it.
    if (image) CImageList::DragShowNolock(FALSE);
    SendMessage(WM_VSCROLL, MAKEWPARAM(code, 0), 0);
    if (image && m_state == State::kRowDrag) CImageList::DragShowNolock(TRUE);
}
