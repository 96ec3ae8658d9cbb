/*
 * Gives C++ faces to five standard controls. The classes declare no data: calls go to the window
 * handle inherited from CWnd, so the state lives in the control and an object needs a window, from
 * Create or from subclassing as in DDX_Control, before its other methods are useful. Narrow-text
 * overloads convert and then call their wide twins. For owner drawing, OnChildNotify catches the
 * reflected message and calls the virtual DrawItem.
 */
#pragma once
// The basic controls' classes: CStatic, CButton, CEdit, CComboBox and CScrollBar. Texts go in
// either width; text getters that answer a CString are inline, so they take the caller's width.
// Owner-drawn controls get WM_DRAWITEM back from their parent as DrawItem (reflection).
#include "ZVAfxWnd.h"
#include "ZVGuiCommCtrl.h"

// Shows a text, an icon or a bitmap. The style given to Create decides which, so SetIcon and
// SetBitmap need a control made for that kind of image.
class ZV_AFX_API CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    CStatic() = default;
    // The default ID 0xffff is the usual one for labels that are never looked up. A static used in
    // data exchange needs an ID of its own, since GetDlgItem searches by it.
    BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff);
    BOOL Create(LPCSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xffff);
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
    // SS_OWNERDRAW.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    // An override must call this version for messages it does not handle, or DrawItem is no longer
    // reached.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Covers push buttons, check boxes and radio buttons alike, with the button style telling them
// apart. Check states mean something only for the last two.
class ZV_AFX_API CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    CButton() = default;
    BOOL Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    BOOL Create(LPCSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    UINT GetState() const;
    void SetState(BOOL bHighlight);
    int GetCheck() const;
    void SetCheck(int nCheck);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
    // BS_OWNERDRAW.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// Positions count characters from 0, and a selection's end is the position behind its last
// character. The two-int selection methods are the ones to use for long texts.
class ZV_AFX_API CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    CEdit() = default;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    void SetSel(DWORD dwSelection, BOOL bNoScroll = FALSE);
    DWORD GetSel() const;
    void GetSel(int& nStartChar, int& nEndChar) const;
    // By default the replacement cannot be undone; pass TRUE when the user should be able to take
    // it back.
    void ReplaceSel(LPCWSTR lpszNewText, BOOL bCanUndo = FALSE);
    void ReplaceSel(LPCSTR lpszNewText, BOOL bCanUndo = FALSE);
    void LimitText(int nChars = 0);
    void SetLimitText(UINT nMax);
    UINT GetLimitText() const;
    BOOL SetReadOnly(BOOL bReadOnly = TRUE);
    BOOL GetModify() const;
    void SetModify(BOOL bModified = TRUE);
    int GetLineCount() const;
    int LineIndex(int nLine = -1) const;
    // Takes a character position despite the name; -1 asks for the unselected characters on the
    // lines the selection touches.
    int LineLength(int nLine = -1) const;
    void SetPasswordChar(WCHAR ch);
    WCHAR GetPasswordChar() const;
    void Clear();
    void Copy();
    void Cut();
    void Paste();
    BOOL Undo();
};

// Entries are addressed by an index from 0 that shifts when others are inserted or deleted, so do
// not keep it across changes. Most int results use negative values for errors.
class ZV_AFX_API CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    CComboBox() = default;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    int AddString(LPCWSTR lpszString);
    int AddString(LPCSTR lpszString);
    int InsertString(int nIndex, LPCWSTR lpszString);
    int InsertString(int nIndex, LPCSTR lpszString);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetLBText(int nIndex, LPWSTR lpszText) const;
    int GetLBText(int nIndex, LPSTR lpszText) const;
    // The CString forms return nothing; a bad index shows only as an empty string.
    void GetLBText(int nIndex, CStringW& rString) const;
    void GetLBText(int nIndex, CStringA& rString) const;
    int GetLBTextLen(int nIndex) const;
    int FindString(int nStartAfter, LPCWSTR lpszString) const;
    int FindString(int nStartAfter, LPCSTR lpszString) const;
    int FindStringExact(int nIndexStart, LPCWSTR lpszFind) const;
    int FindStringExact(int nIndexStart, LPCSTR lpszFind) const;
    int SelectString(int nStartAfter, LPCWSTR lpszString);
    int SelectString(int nStartAfter, LPCSTR lpszString);
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    void* GetItemDataPtr(int nIndex) const;
    int SetItemDataPtr(int nIndex, void* pData);
    void ShowDropDown(BOOL bShowIt = TRUE);
    BOOL GetDroppedState() const;
    void GetDroppedControlRect(LPRECT lprect) const;
    int SetItemHeight(int nIndex, UINT cyItemHeight);
    int GetItemHeight(int nIndex) const;
    int SetDroppedWidth(UINT nWidth);
    int GetDroppedWidth() const;
    int SetTopIndex(int nIndex);
    int GetTopIndex() const;
    int SetExtendedUI(BOOL bExtended = TRUE);
    BOOL LimitText(int nMaxChars);
    BOOL SetEditSel(int nStartChar, int nEndChar);
    DWORD GetEditSel() const;
};

// A scroll bar that is a window of its own. It does not move its thumb by itself: the parent
// handles the scroll messages and calls SetScrollPos or SetScrollInfo.
class ZV_AFX_API CScrollBar : public CWnd {
    DECLARE_DYNAMIC(CScrollBar)
public:
    CScrollBar() = default;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetScrollPos() const;
    int SetScrollPos(int nPos, BOOL bRedraw = TRUE);
    void GetScrollRange(int* lpMinPos, int* lpMaxPos) const;
    void SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw = TRUE);
    BOOL SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE);
    BOOL GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL);
    int GetScrollLimit();
    void ShowScrollBar(BOOL bShow = TRUE);
    BOOL EnableScrollBar(UINT nArrowFlags = ESB_ENABLE_BOTH);
};
