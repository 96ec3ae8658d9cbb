#pragma once
// CListCtrlEx: the report list of the tour editors. Its owner switches on, through public tables
// and flags, in-place editing of chosen cells (an edit box or a drop-down list), row colours, a tip
// per cell with the cell's full text, dragging a row onto another row, and a fill handle that
// writes a running number up or down a column. The list keeps nothing but the cell texts: every
// edit is written into the cell, and the owner hears of it by a message posted to the list's
// parent (WndMessages.h: wParam the list's id, lParam a packed number, never a heap payload).
#include <cstdint>
#include <vector>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVAfxCtrl.h"

class CListCtrlEx;

// A cell that opens an edit box; -1 in either field means any row or any column.
struct SEditableCell {
    int32_t item;
    int32_t subItem;
};

// The colours of one row.
struct SColoredRow {
    int32_t row;
    COLORREF textColor;
    COLORREF backColor;
};

// A cell that opens a drop-down list; choices holds the choice texts joined with "$".
struct SComboCell {
    int32_t item;
    int32_t subItem;
    CStringW choices;
};

// A column with a fill handle; minValue is always 1 and blankValue always -1.
struct IncreaseColum {
    int32_t column;
    int32_t minValue;
    int32_t maxValue;
    int32_t blankValue;
    bool wrap;
    bool active;
};

// The edit box of a cell: on losing the focus it writes its text into the cell, hides and posts
// WM_ZV_EDIT_CELL_COMMIT.
class CEditEx : public CEdit {
public:
    explicit CEditEx(CListCtrlEx* list) : m_pList(list) {}

protected:
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    DECLARE_MESSAGE_MAP()

private:
    CListCtrlEx* m_pList;
};

// The drop-down list of a cell: a changed selection is written into the cell and posted as
// WM_ZV_COMBO_CELL_COMMIT; losing the focus writes the cell without a post.
class CComboBoxExt : public CComboBox {
public:
    explicit CComboBoxExt(CListCtrlEx* list) : m_pList(list) {}

protected:
    afx_msg void OnSelChange();
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    DECLARE_MESSAGE_MAP()

private:
    CListCtrlEx* m_pList;
};

class CListCtrlEx : public CListCtrl {
    DECLARE_DYNAMIC(CListCtrlEx)
public:
    CListCtrlEx();
    ~CListCtrlEx() override;

    // Ids of the in-place editors, children of the list.
    static constexpr UINT kEditId = 100;
    static constexpr UINT kComboId = 110;
    // Timers of the row drag and the fill drag (automatic scrolling).
    static constexpr UINT_PTR kRowDragTimer = 222;
    static constexpr UINT_PTR kFillDragTimer = 223;
    // A second click on the same cell within this time opens its editor.
    static constexpr DWORD kEditClickMs = 1500;
    // A row drag starts only this long after the last ordinary click.
    static constexpr DWORD kRowDragGuardMs = 60;

    std::vector<SEditableCell> m_editableCells;
    std::vector<SColoredRow> m_coloredRows;
    std::vector<SComboCell> m_comboCells;
    std::vector<IncreaseColum> m_increaseColumns;
    bool m_comboEditing = true;  // false keeps combo cells closed
    bool m_rowDragging = false;  // true allows row drags

    // Joins the choices with "$"; replaces the first entry matching (item, subItem).
    void SetComboCell(int item, int subItem, const std::vector<CStringW>& choices);
    // A fill handle on the column, counting 1..maxValue (ignored when maxValue < 1).
    void SetIncreaseColumn(int column, int maxValue, bool wrap);
    void DisableIncreaseColumn(int column);
    int GetSelectedIndex() const;

    bool IsEditableCell(int row, int col) const;
    // The choices of the first combo entry matching the cell; false when none does.
    bool FindComboCell(int row, int col, CStringW* choices) const;
    // The pieces of a "$"-joined text, empty pieces skipped.
    static std::vector<CStringW> SplitChoices(const CStringW& joined);

    // The cell the editors write into.
    int GetEditRow() const { return m_editRow; }
    int GetEditColumn() const { return m_editCol; }
    // The editors made so far (NULL until the first of their kind opens).
    CEditEx* GetEditBox() const { return m_pEdit; }
    CComboBoxExt* GetComboBox() const { return m_pCombo; }

    BOOL DestroyWindow() override;
    INT_PTR OnToolHitTest(CPoint point, TTTOOLINFOW* pTI) const override;

    // Called by the editors: writes their text into the edit cell; answers the packed cell.
    LPARAM CommitEditText(const CStringW& text);
    void ReportCommit(UINT message, LPARAM cell);

protected:
    void PreSubclassWindow() override;

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnCaptureChanged(CWnd* pWnd);
    afx_msg void OnDestroy();
    afx_msg void OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg BOOL OnToolTipText(UINT id, NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    enum class State { kIdle, kRowDrag, kFillReady, kFillDrag };

    void OpenEditor(int row, int col);
    void OpenEditEditor(const CRect& rect);
    void OpenComboEditor(const CRect& rect, const CStringW& choices);
    int FindIncreaseColumn(int column) const;  // index of the column's active entry, -1 none
    bool OnFillHandle(CPoint point, int* row, int* col);
    void BeginFillDrag(int row, int col);
    void FillTo(int row);
    void EndFillDrag();
    void RowDragMove(CPoint point);
    void EndRowDrag();
    // Leaves a drag without reporting it: capture, clip, cursor, timer and drag image back.
    void AbandonDrag();
    void AutoScroll(int top, int bottom);
    int FillTop(const CRect& window) const;
    void MakeDragImages();
    int CellValue(int row, int col) const;
    void SetCellValue(int row, int col, int value);

    CEditEx* m_pEdit = nullptr;
    CComboBoxExt* m_pCombo = nullptr;
    int m_editRow = -1;
    int m_editCol = -1;
    int m_lastClickRow = -1;
    int m_lastClickCol = -1;
    DWORD m_lastClickTick = 0;
    State m_state = State::kIdle;
    int m_dragSource = -1;
    int m_dragTarget = -1;
    int m_dragImage = 0;
    CRect m_savedClip;
    bool m_cursorHidden = false;
    CImageList m_dragImages;
    int m_fillAnchor = -1;
    int m_fillColumn = -1;
    int m_fillCurrent = -1;
    int m_fillValue = 0;
    int m_fillEntry = -1;
    int m_fillLowest = -1;
    int m_fillHighest = -1;
    int m_scrollTick = -1;
};
