#pragma once
// Cell helpers shared by the report lists with in-place editors and cell tips.
#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVAfxCtrl.h"

// The cell of a report list under a client point: the visible rows (from the top row to the top
// row plus a page, below the row count) are searched for the one whose bounds hold the point,
// then its columns in index order from the row's left edge by their widths. *span gets the
// column's span on that row, its right edge clipped to the client area. False when no cell.
bool ListCellFromPoint(const CListCtrl& list, CPoint point, int* row, int* col, CRect* span);

// The label rectangle of a cell; column 0 ends at its own width rather than the row's end.
CRect ListCellLabelRect(const CListCtrl& list, int row, int col);

// The first item of a combo box that begins with text, without regard to case; -1 when none does.
// An empty text begins nothing: an editor opened over an empty cell has no choice made for it.
int FindChoiceByPrefix(const CComboBox& combo, const CStringW& text);

// The decimal number a cell text starts with, 0 when it starts with none.
int CellTextToInt(const CStringW& text);
