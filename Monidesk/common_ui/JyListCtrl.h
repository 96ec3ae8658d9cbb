#pragma once
// CJyListCtrl: the grid of the TV-wall scenario editor. A double click edits a cell in place by its
// column's type: a numeric edit box, a drop-down list, the colour dialog or a time picker. The
// in-place controls report to the list's parent with LVN_ENDLABELEDITW (sent; the list as sender,
// the control's own id as idFrom, a null text when cancelled with Esc); the list stores nothing
// itself, so a parent that wants the cell changed handles the notification before the list sees
// it (the list's own answer is 0). Each in-place control deletes itself with its window.
#include <array>
#include <cstdint>
#include <vector>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVAfxCtrl.h"

class CJyListCtrl;

// Cell types of m_columnTypes.
enum JyCellType : uint8_t {
    kJyCellNone = 0,
    kJyCellEdit = 1,
    kJyCellCombo = 2,
    kJyCellColor = 3,
    kJyCellTime = 4,
};

// Year-month-day hour:minute:second: a 4-character year, "-" separators, one blank, ":" separators,
// 1 or 2 characters in every other field, each field read by DigitsToInt, in the ranges 1990-2030,
// 1-12, 1-31, 0-23, 0-59, 0-59. False (and *out untouched) when the text does not qualify.
bool ParseDateTimeText(const CStringW& text, SYSTEMTIME* out);
// The time a time cell starts at: the text's when it qualifies, else the current local time.
SYSTEMTIME TextToDateTime(const CStringW& text);
// A decimal number of 1 to 9 digits; anything else counts 0.
int DigitsToInt(const wchar_t* text, int length);

// The numeric edit cell: digits, one decimal point and backspace; its value must lie in 1..100.
class CJyEditCell : public CEdit {
public:
    static constexpr UINT kId = 1001;
    CJyEditCell(CJyListCtrl* list, int row, int col, const CStringW& text);

    BOOL PreTranslateMessage(MSG* pMsg) override;
    int GetRow() const { return m_nRow; }
    int GetColumn() const { return m_nCol; }
    bool m_bAutoDelete = false;  // set once the cell is made; until then its maker deletes it

protected:
    void PostNcDestroy() override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg UINT OnGetDlgCode();
    DECLARE_MESSAGE_MAP()

private:
    // The range check of leaving the cell: outside it the warning box, and false.
    bool CheckRange();
    void SendEndEdit();
    void OpenNeighbour(int col, int row);

    CJyListCtrl* m_pList;
    int m_nRow;
    int m_nCol;
    CStringW m_strInitText;
    bool m_bCancelled = false;
    bool m_bSent = false;  // Enter has sent the cell: losing the focus only closes it
    CStringW m_strFinalText;
    int m_nMin = 1;
    int m_nMax = 100;
};

// The drop-down cell over a combo column's choices.
class CJyComboCell : public CComboBox {
public:
    static constexpr UINT kId = 4661;
    CJyComboCell(CJyListCtrl* list, int row, int col, std::vector<CStringW> choices);

    BOOL PreTranslateMessage(MSG* pMsg) override;
    bool m_bAutoDelete = false;

protected:
    void PostNcDestroy() override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnCloseUp();
    DECLARE_MESSAGE_MAP()

private:
    CJyListCtrl* m_pList;
    std::vector<CStringW> m_choices;
    int m_nRow;
    int m_nCol;
    bool m_bCancelled = false;
};

// The time picker cell, "HH:mm:ss".
class CJyDateTimeCell : public CDateTimeCtrl {
public:
    static constexpr UINT kId = 4662;
    CJyDateTimeCell(CJyListCtrl* list, int row, int col, const CStringW& text);

    BOOL PreTranslateMessage(MSG* pMsg) override;
    bool m_bAutoDelete = false;

protected:
    void PostNcDestroy() override;
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    DECLARE_MESSAGE_MAP()

private:
    CJyListCtrl* m_pList;
    CStringW m_strText;
    int m_nRow;
    int m_nCol;
    bool m_bCancelled = false;
    SYSTEMTIME m_initial{};
};

class CJyListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CJyListCtrl)
public:
    static constexpr int kMaxColumns = 64;
    CJyListCtrl() = default;
    ~CJyListCtrl() override;

    std::array<uint8_t, kMaxColumns> m_columnTypes{};                // JyCellType per column
    std::array<std::vector<CStringW>, kMaxColumns> m_columnChoices;  // a combo column's choices
    bool m_arrowMovesRow = true;  // Up and Down in an edit cell move it to the next row

    // The in-place controls (NULL when the cell cannot be placed).
    CJyEditCell* OpenEditCell(int col, int row);
    CJyComboCell* OpenComboCell(int col, int row);
    CJyDateTimeCell* OpenTimeCell(int col, int row);
    // The cell under a client point (report view only); false when none.
    bool HitTestCell(CPoint point, int* row, int* col) const;

    // Sends LVN_ENDLABELEDITW for a cell to the list's parent; text NULL when cancelled.
    void SendEndLabelEdit(UINT senderId, int row, int col, const wchar_t* text, int length);
    // Closes an in-place cell after sending its text (nothing is sent when text is NULL); nothing of
    // the list is touched after the send.
    void CloseCell(HWND cell, UINT senderId, int row, int col, const CStringW* text, bool cancelled);
    // Esc (cancelling) and Enter take the focus from a drop-down or time cell back to the list.
    bool LeaveCellByKey(const MSG* pMsg, bool* cancelled);

protected:
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    void OpenColorCell(int col, int row);
    // The drop-down and time cells' rectangle: the cell's bounds, scrolled into the client area.
    bool PlaceDropCell(int col, int row, CRect* rect);
};
