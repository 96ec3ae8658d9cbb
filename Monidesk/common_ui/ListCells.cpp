/*
 * Maps a client point to a list cell, a cell to the rectangle of its label, and cell text to a
 * combo box index or a number. The functions keep no state and work on the control they are given.
 * ListCellFromPoint treats a list outside report view as the single column 0 and takes null for
 * any result the caller does not need.
 */
#include "common_ui/ListCells.h"

#include <algorithm>
#include <climits>
#include <cwchar>

bool ListCellFromPoint(const CListCtrl& list, CPoint point, int* row, int* col, CRect* span) {
    const bool report = (list.GetStyle() & LVS_TYPEMASK) == LVS_REPORT;
    const int columns = report ? list.GetHeaderCtrl()->GetItemCount() : 1;
    const int count = list.GetItemCount();
    const int top = list.GetTopIndex();
    // A page counts whole rows, so top plus page takes in the row cut off at the bottom: top 10
    // and page 5 search rows 10 to 15. An empty list gives -1 and no pass.
    const int last = std::min(top + list.GetCountPerPage(), count - 1);
    CRect client;
    list.GetClientRect(&client);
    for (int r = top; r <= last; ++r) {
        CRect bounds;
        if (!list.GetItemRect(r, &bounds, LVIR_BOUNDS) || !bounds.PtInRect(point)) continue;
        int left = bounds.left;
        for (int c = 0; c < columns; ++c) {
            const int width = list.GetColumnWidth(c);
            if (point.x >= left && point.x < left + width) {
                if (row) *row = r;
                if (col) *col = c;
                if (span)
                    *span = CRect(left, bounds.top, std::min<int>(left + width, client.right), bounds.bottom);
                return true;
            }
            left += width;
        }
        return false;
    }
    return false;
}

CRect ListCellLabelRect(const CListCtrl& list, int row, int col) {
    CRect r;
    list.GetSubItemRect(row, col, LVIR_LABEL, r);
    if (col == 0) {
        CRect bounds;
        list.GetItemRect(row, &bounds, LVIR_BOUNDS);
        r.right = bounds.left + list.GetColumnWidth(0);
    }
    return r;
}

int FindChoiceByPrefix(const CComboBox& combo, const CStringW& text) {
    if (text.IsEmpty()) return -1;
    const int n = combo.GetCount();
    for (int i = 0; i < n; ++i) {
        CStringW item;
        combo.GetLBText(i, item);
        if (item.GetLength() >= text.GetLength() && item.Left(text.GetLength()).CompareNoCase(text) == 0)
            return i;
    }
    return -1;
}

int CellTextToInt(const CStringW& text) {
    // Read in 64 bits and clamped, so "99999999999" gives INT_MAX.
    const long long v = std::wcstoll(text.GetString(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}
