/*
 * Gives the common controls a C++ face: window controls through the handle held by CWnd, image
 * lists through an HIMAGELIST of their own. Text comes in wide and narrow overloads that name
 * their W or A records outright, so the exported signatures do not depend on how the including
 * code is built. What does depend on the caller, the unsuffixed record names, the CString getters
 * and the lookup of the calling module, is settled in the header, in the caller's own compilation.
 * A control object has to be created or attached before its methods can reach a window.
 */
#pragma once
// The common controls' classes: CImageList, CHeaderCtrl, CListCtrl, CTreeCtrl, CSliderCtrl,
// CDateTimeCtrl and CToolTipCtrl. Records with text (LVITEM, TVITEM, ...) are taken in either
// width; getters that answer a CString are inline, so they take the caller's width.
#include "ZVAfxWnd.h"
#include "ZVGuiCommCtrl.h"

#if defined(_UNICODE) || defined(UNICODE)
// These names follow the width of the including file. The classes below do not use them in their
// exported signatures, since a narrow caller and a wide library would then disagree on the symbol.
typedef LVITEMW LVITEM;
typedef LVCOLUMNW LVCOLUMN;
typedef LVFINDINFOW LVFINDINFO;
typedef TVITEMW TVITEM;
typedef TVINSERTSTRUCTW TVINSERTSTRUCT;
typedef NMLVDISPINFOW NMLVDISPINFO;
typedef NMTTDISPINFOW NMTTDISPINFO;
typedef TOOLTIPTEXTW TOOLTIPTEXT;
#else
// The narrow half has to list the same names as the wide one, or code using a name would build in
// one width only.
typedef LVITEMA LVITEM;
typedef LVCOLUMNA LVCOLUMN;
typedef LVFINDINFOA LVFINDINFO;
typedef TVITEMA TVITEM;
typedef TVINSERTSTRUCTA TVINSERTSTRUCT;
typedef NMLVDISPINFOA NMLVDISPINFO;
typedef NMTTDISPINFOA NMTTDISPINFO;
typedef TOOLTIPTEXTA TOOLTIPTEXT;
#endif
typedef LVITEM* LPLVITEM;
typedef LVHITTESTINFO* LPLVHITTESTINFO;
typedef TVINSERTSTRUCT* LPTVINSERTSTRUCT;
// The first two arguments are the item data of the two rows, not their indices; the third is the
// dwData given to SortItems. A negative result puts the first row before the second, a positive
// one after it.
typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// A position in a list of selected items (GetFirstSelectedItemPosition): the index + 1.
struct ZVPOSITION__;
// The type has no definition here, as the pointer is a number in disguise and must not be
// dereferenced. The offset of 1 keeps index 0 apart from NULL, which means the end: index 4
// travels as 5.
typedef ZVPOSITION__* POSITION;

class CBitmap;

class ZV_AFX_API CImageList : public CObject {
    DECLARE_DYNAMIC(CImageList)
public:
    CImageList() = default;
    ~CImageList() override;
    // A copy would hold the same HIMAGELIST as its source with nothing to say which of them owns
    // it, so copying is barred.
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Null while there is no image list. The member is public, so code can change it without
    // passing through Attach or Detach.
    HIMAGELIST m_hImageList = nullptr;
    // Lets the object stand where an HIMAGELIST is asked for. It reads through this, so it must
    // not be applied to a null CImageList pointer.
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const;
    // A temporary object of the calling thread for the handle.
    static CImageList* FromHandle(HIMAGELIST hImageList);
    BOOL Attach(HIMAGELIST hImageList);
    HIMAGELIST Detach();

    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    // A bitmap resource of the calling module cut into cx-wide images.
    BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
        // Inline on purpose: the call is compiled into the including module, so the bitmap is
        // looked up there and not in the library's own resources.
        return CreateFromModule(ZVGuiThisModule(), nBitmapID, cx, nGrow, crMask);
    }
    // Takes the module outright, for a bitmap that lives in another module than the caller's.
    BOOL CreateFromModule(HINSTANCE module, UINT nBitmapID, int cx, int nGrow, COLORREF crMask);
    BOOL DeleteImageList();
    int GetImageCount() const;
    BOOL SetImageCount(UINT uNewCount);
    int Add(HICON hIcon);
    int Add(HBITMAP hbmImage, HBITMAP hbmMask);
    // The colour marks the transparent pixels in place of a separate mask bitmap.
    int Add(HBITMAP hbmImage, COLORREF crMask);
    int Add(CBitmap* pbmImage, CBitmap* pbmMask);
    int Add(CBitmap* pbmImage, COLORREF crMask);
    // Answers an image index and not a BOOL as the bitmap overloads do, so 0 is the first image
    // and a success; -1 means failure.
    int Replace(int nImage, HICON hIcon);
    BOOL Replace(int nImage, HBITMAP hbmImage, HBITMAP hbmMask);
    BOOL Replace(int nImage, CBitmap* pbmImage, CBitmap* pbmMask);
    BOOL Remove(int nImage);
    COLORREF SetBkColor(COLORREF cr);
    COLORREF GetBkColor() const;
    BOOL GetImageInfo(int nImage, IMAGEINFO* pImageInfo) const;
    // The icon is a new one, and the caller must destroy it.
    HICON ExtractIcon(int nImage);
    BOOL Draw(HDC hdc, int nImage, POINT pt, UINT nStyle);
    BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle);
    BOOL DrawEx(HDC hdc, int nImage, POINT pt, SIZE sz, COLORREF clrBk, COLORREF clrFg, UINT nStyle);
    BOOL DrawEx(CDC* pDC, int nImage, POINT pt, SIZE sz, COLORREF clrBk, COLORREF clrFg, UINT nStyle);

    // Dragging (one drag image per process).
    BOOL BeginDrag(int nImage, CPoint ptHotSpot);
    // These are static because the drag image belongs to the process and not to one list. A drag
    // runs BeginDrag, DragEnter, then DragMove for each mouse move, DragLeave and EndDrag.
    static void EndDrag();
    static BOOL DragEnter(CWnd* pWndLock, CPoint point);
    static BOOL DragLeave(CWnd* pWndLock);
    static BOOL DragMove(CPoint pt);
    // Hide the image before painting beneath it and show it again afterwards, or the drag leaves
    // traces on the window.
    static BOOL DragShowNolock(BOOL bShow);
    BOOL SetDragCursorImage(int nDrag, CPoint ptHotSpot);
    static CImageList* GetDragImage(LPPOINT lpPoint, LPPOINT lpPointHotSpot);
};

// The column header of a report list, reached through CListCtrl::GetHeaderCtrl. It declares no
// Create of its own.
class ZV_AFX_API CHeaderCtrl : public CWnd {
    DECLARE_DYNAMIC(CHeaderCtrl)
public:
    int GetItemCount() const;
    BOOL GetItemRect(int nIndex, LPRECT lpRect) const;
};

// Rows and columns are addressed by index from 0, and subitem 0 is the row's own label. Inserting,
// deleting or sorting shifts indices, so keep the item data and not the index to recognise a row
// later.
class ZV_AFX_API CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    CListCtrl() = default;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    BOOL CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    // Columns.
    int InsertColumn(int nCol, const LVCOLUMNW* pColumn);
    int InsertColumn(int nCol, const LVCOLUMNA* pColumn);
    // The -1 defaults mean that no width or subitem was given; neither is a usable value for a new
    // column.
    int InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    int InsertColumn(int nCol, LPCSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1);
    BOOL DeleteColumn(int nCol);
    // The mask in the record says what to fetch. For the heading the caller also supplies the
    // buffer and its size.
    BOOL GetColumn(int nCol, LVCOLUMNW* pColumn) const;
    BOOL GetColumn(int nCol, LVCOLUMNA* pColumn) const;
    BOOL SetColumn(int nCol, const LVCOLUMNW* pColumn);
    BOOL SetColumn(int nCol, const LVCOLUMNA* pColumn);
    int GetColumnWidth(int nCol) const;
    // Besides a width in pixels, cx may be LVSCW_AUTOSIZE or LVSCW_AUTOSIZE_USEHEADER, which fit
    // the column to its contents.
    BOOL SetColumnWidth(int nCol, int cx);
    CHeaderCtrl* GetHeaderCtrl() const;

    // Items.
    int GetItemCount() const;
    // In an LVS_OWNERDATA list this sets the number of rows; in an ordinary list it just reserves
    // room for them.
    BOOL SetItemCount(int nItems);
    // Answers the index the row really got, or -1. A sorting list may place it elsewhere than
    // asked, so use the answer when setting the other columns.
    int InsertItem(const LVITEMW* pItem);
    int InsertItem(const LVITEMA* pItem);
    int InsertItem(int nItem, LPCWSTR lpszItem);
    int InsertItem(int nItem, LPCSTR lpszItem);
    int InsertItem(int nItem, LPCWSTR lpszItem, int nImage);
    int InsertItem(int nItem, LPCSTR lpszItem, int nImage);
    // nMask decides which of the arguments count: with LVIF_TEXT | LVIF_PARAM the text and lParam
    // are stored, and nImage and nState are ignored.
    int InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, UINT nState, UINT nStateMask, int nImage,
                   LPARAM lParam);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    BOOL GetItem(LVITEMW* pItem) const;
    BOOL GetItem(LVITEMA* pItem) const;
    BOOL SetItem(const LVITEMW* pItem);
    BOOL SetItem(const LVITEMA* pItem);
    BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCWSTR lpszItem, int nImage, UINT nState,
                 UINT nStateMask, LPARAM lParam);
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText);
    BOOL SetItemText(int nItem, int nSubItem, LPCSTR lpszText);
    // nLen is the buffer's size in characters, terminator included.
    int GetItemText(int nItem, int nSubItem, LPWSTR lpszText, int nLen) const;
    int GetItemText(int nItem, int nSubItem, LPSTR lpszText, int nLen) const;
    void GetItemText(int nItem, int nSubItem, CStringW& text) const;
    void GetItemText(int nItem, int nSubItem, CStringA& text) const;
    // The type of s picks the CStringW or the CStringA overload, so no conversion happens here.
    CString GetItemText(int nItem, int nSubItem) const {
        CString s;
        GetItemText(nItem, nSubItem, s);
        return s;
    }
    // This is the value that SortItems later hands to the compare function.
    BOOL SetItemData(int nItem, DWORD_PTR dwData);
    DWORD_PTR GetItemData(int nItem) const;
    // Only the bits in nMask change. State LVIS_SELECTED with mask LVIS_SELECTED | LVIS_FOCUSED
    // selects the row and takes the focus mark away.
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    BOOL SetItemState(int nItem, LVITEMW* pItem);
    UINT GetItemState(int nItem, UINT nMask) const;
    BOOL GetCheck(int nItem) const;
    BOOL SetCheck(int nItem, BOOL fCheck = TRUE);
    // The search begins after nStart, which is itself left out; -1 searches from the first row. To
    // find the next match, pass the last result.
    int FindItem(LVFINDINFOW* pFindInfo, int nStart = -1) const;
    int FindItem(LVFINDINFOA* pFindInfo, int nStart = -1) const;
    // Rows need telling item data before this call, because the compare function sees nothing else
    // of them.
    BOOL SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData);

    // Selection.
    int GetNextItem(int nItem, int nFlags) const;
    UINT GetSelectedCount() const;
    POSITION GetFirstSelectedItemPosition() const;
    // Returns the row pos stands for and moves pos on to the next selected one. With rows 2 and 5
    // selected, pos starts as 3; the first call gives 2 and sets 6, the second gives 5 and sets
    // NULL.
    int GetNextSelectedItem(POSITION& pos) const;
    int GetSelectionMark() const;
    int SetSelectionMark(int iIndex);
    int SetHotItem(int iIndex);
    int GetHotItem() const;

    // Geometry and scrolling.
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    DWORD GetExtendedStyle() const;
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const;
    BOOL GetSubItemRect(int iItem, int iSubItem, int nArea, CRect& ref) const;
    // The point is in client coordinates; -1 means that no item lies there. pFlags may be null.
    int HitTest(CPoint pt, UINT* pFlags = nullptr) const;
    int HitTest(LVHITTESTINFO* pHitTestInfo) const;
    int SubItemHitTest(LPLVHITTESTINFO pInfo);
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL Scroll(CSize size);
    BOOL RedrawItems(int nFirst, int nLast);
    BOOL Update(int nItem);
    int GetStringWidth(LPCWSTR lpsz) const;
    int GetStringWidth(LPCSTR lpsz) const;

    // Looks.
    CImageList* SetImageList(CImageList* pImageList, int nImageListType);
    CImageList* GetImageList(int nImageList) const;
    BOOL SetBkColor(COLORREF cr);
    COLORREF GetBkColor() const;
    BOOL SetTextColor(COLORREF cr);
    COLORREF GetTextColor() const;
    BOOL SetTextBkColor(COLORREF cr);
    COLORREF GetTextBkColor() const;
    // The item's picture as a new image list (the caller deletes it).
    CImageList* CreateDragImage(int nItem, LPPOINT lpPoint);

    // LVS_OWNERDRAWFIXED.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    // Windows sends WM_DRAWITEM to the parent of an owner-drawn control, so the list learns of it
    // only when the parent passes it back here.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    // Mutable so that const methods of the list can change it and give out a non-const pointer. It
    // is held by value and ends with the list object.
    mutable CHeaderCtrl m_header;
};

// Items are addressed by HTREEITEM handle, and a null handle means no item. Unlike a list's
// indices, a handle keeps its meaning when other items are added or sorted, until its own item is
// deleted.
class ZV_AFX_API CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    CTreeCtrl() = default;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    BOOL CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    HTREEITEM InsertItem(const TVINSERTSTRUCTW* lpInsertStruct);
    HTREEITEM InsertItem(const TVINSERTSTRUCTA* lpInsertStruct);
    // As in the list, nMask decides which arguments are stored; the others may hold anything.
    HTREEITEM InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                         UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
    HTREEITEM InsertItem(LPCWSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCWSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST);
    HTREEITEM InsertItem(LPCSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST);
    // The whole branch goes, so handles to the item's descendants become invalid too.
    BOOL DeleteItem(HTREEITEM hItem);
    BOOL DeleteAllItems();
    BOOL Expand(HTREEITEM hItem, UINT nCode);
    // FALSE when the item is not visible, for example under a collapsed parent; lpRect is then not
    // usable.
    BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const;
    UINT GetCount() const;
    UINT GetIndent() const;
    void SetIndent(UINT nIndent);
    CImageList* GetImageList(int nImageList) const;
    CImageList* SetImageList(CImageList* pImageList, int nImageListType);

    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const;
    // To walk a branch, take the first child here and follow GetNextSiblingItem until it answers
    // null.
    HTREEITEM GetChildItem(HTREEITEM hItem) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const;
    HTREEITEM GetParentItem(HTREEITEM hItem) const;
    HTREEITEM GetFirstVisibleItem() const;
    HTREEITEM GetNextVisibleItem(HTREEITEM hItem) const;
    HTREEITEM GetPrevVisibleItem(HTREEITEM hItem) const;
    HTREEITEM GetLastVisibleItem() const;
    HTREEITEM GetSelectedItem() const;
    HTREEITEM GetDropHilightItem() const;
    HTREEITEM GetRootItem() const;
    BOOL ItemHasChildren(HTREEITEM hItem) const;
    // nCode chooses what moves: TVGN_CARET the selection, TVGN_DROPHILITE the drop highlight,
    // TVGN_FIRSTVISIBLE the scroll position.
    BOOL Select(HTREEITEM hItem, UINT nCode);
    // A null item leaves the tree with no selection.
    BOOL SelectItem(HTREEITEM hItem);
    BOOL SelectDropTarget(HTREEITEM hItem);
    BOOL SelectSetFirstVisible(HTREEITEM hItem);

    BOOL GetItem(TVITEMW* pItem) const;
    BOOL GetItem(TVITEMA* pItem) const;
    BOOL SetItem(const TVITEMW* pItem);
    BOOL SetItem(const TVITEMA* pItem);
    BOOL SetItem(HTREEITEM hItem, UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                 UINT nStateMask, LPARAM lParam);
    void GetItemText(HTREEITEM hItem, CStringW& text) const;
    void GetItemText(HTREEITEM hItem, CStringA& text) const;
    // The inline body is compiled in the caller, where CString is one of the two string classes
    // and so selects the matching overload.
    CString GetItemText(HTREEITEM hItem) const {
        CString s;
        GetItemText(hItem, s);
        return s;
    }
    BOOL SetItemText(HTREEITEM hItem, LPCWSTR lpszItem);
    BOOL SetItemText(HTREEITEM hItem, LPCSTR lpszItem);
    BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const;
    BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage);
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const;
    BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask);
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
    // The box of a TVS_CHECKBOXES tree is a state image, whose index sits in bits 12 to 15 of the
    // item state: 0x1000 (image 1) is unchecked, 0x2000 (image 2) checked.
    BOOL GetCheck(HTREEITEM hItem) const;
    BOOL SetCheck(HTREEITEM hItem, BOOL fCheck = TRUE);

    UINT GetVisibleCount() const;
    HTREEITEM HitTest(CPoint pt, UINT* pFlags = nullptr) const;
    // Fill in pt before the call; the control writes the flags and the item into the same record.
    HTREEITEM HitTest(TVHITTESTINFO* pHitTestInfo) const;
    BOOL EnsureVisible(HTREEITEM hItem);
    BOOL SortChildren(HTREEITEM hItem);
    // Returns the previous height. Without the style TVS_NONEVENHEIGHT an odd height is rounded
    // down, so 19 becomes 18.
    SHORT SetItemHeight(SHORT cyHeight);
    SHORT GetItemHeight() const;
    // Answers the previous colour, where the list's method of the same name answers a BOOL.
    COLORREF SetBkColor(COLORREF clr);
    COLORREF GetBkColor() const;
    COLORREF SetTextColor(COLORREF clr);
    COLORREF GetTextColor() const;
    // The item's picture as a new image list (the caller deletes it).
    CImageList* CreateDragImage(HTREEITEM hItem);
};

class ZV_AFX_API CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)
public:
    CSliderCtrl() = default;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetRangeMin() const;
    int GetRangeMax() const;
    void GetRange(int& nMin, int& nMax) const;
    // Redraw is off by default, so several settings can be changed in a row and shown by the last
    // one.
    void SetRangeMin(int nMin, BOOL bRedraw = FALSE);
    void SetRangeMax(int nMax, BOOL bRedraw = FALSE);
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    int GetPos() const;
    void SetPos(int nPos);
    int GetPageSize() const;
    int SetPageSize(int nSize);
    int GetLineSize() const;
    int SetLineSize(int nSize);
    void GetChannelRect(LPRECT lprc) const;
    void GetThumbRect(LPRECT lprc) const;
    void SetTicFreq(int nFreq);
    UINT GetNumTics() const;
    void ClearTics(BOOL bRedraw = FALSE);
    void SetThumbLength(int nLength);
    int GetThumbLength() const;
};

class ZV_AFX_API CDateTimeCtrl : public CWnd {
    DECLARE_DYNAMIC(CDateTimeCtrl)
public:
    CDateTimeCtrl() = default;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // GDT_VALID, GDT_NONE or GDT_ERROR.
    DWORD GetTime(LPSYSTEMTIME pTimeDest) const;
    BOOL SetTime(const SYSTEMTIME* pTimeNew = nullptr);  // NULL: no date (DTS_SHOWNONE)
    BOOL SetFormat(LPCWSTR pstrFormat);
    BOOL SetFormat(LPCSTR pstrFormat);
    DWORD GetRange(LPSYSTEMTIME pMinRange, LPSYSTEMTIME pMaxRange) const;
    BOOL SetRange(const SYSTEMTIME* pMinRange, const SYSTEMTIME* pMaxRange);
};

// A tool is known by the pair of pWnd and nIDTool, so the methods that change, read or remove it
// must get the pair used in AddTool. Create the control first: every method here sends to its
// window.
class ZV_AFX_API CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    CToolTipCtrl() = default;
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    BOOL CreateEx(CWnd* pParentWnd, DWORD dwStyle = 0, DWORD dwStyleEx = 0);
    void Activate(BOOL bActivate);
    // A tool of pWnd: its whole window (nIDTool 0) or the rectangle with that id; its mouse messages
    // reach the tip by themselves. The text may be LPSTR_TEXTCALLBACK.
    BOOL AddTool(CWnd* pWnd, LPCWSTR lpszText = LPSTR_TEXTCALLBACKW, LPCRECT lpRectTool = nullptr,
                 UINT_PTR nIDTool = 0);
    // The narrow text has no default, so AddTool(pWnd) can only mean the wide overload with its
    // callback text.
    BOOL AddTool(CWnd* pWnd, LPCSTR lpszText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
    BOOL AddTool(const TTTOOLINFOW* pToolInfo);
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void GetText(CStringW& str, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
    void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
    int GetToolCount() const;
    // TTDT_AUTOMATIC.
    void SetDelayTime(UINT nDelay);
    void SetDelayTime(DWORD dwDuration, int iTime);
    int GetDelayTime(DWORD dwDuration) const;
    void RelayEvent(LPMSG lpMsg);
    void Pop();
    void Update();
    int SetMaxTipWidth(int iWidth);
    void SetTipBkColor(COLORREF clr);
    void SetTipTextColor(COLORREF clr);

private:
    // Static, as it needs nothing of the control. It fills in just the tool's identity; callers
    // add text, rectangle and further flags.
    static void FillInToolInfo(TTTOOLINFOW& ti, CWnd* pWnd, UINT_PTR nIDTool);
};
