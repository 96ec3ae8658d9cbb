/*
 * Declares the state behind a report-style list: columns, rows, focus, scroll position, image
 * lists and colours, with rows and columns addressed by plain indexes. Messages come in through
 * Proc, while Paint reads the same state back through geometry helpers such as PartsOf,
 * SubItemRect and ColumnLeft. The header is painted by a friend function that places its sections
 * with the same ColumnLeft and ColumnWidth, which keeps captions above their cells while the list
 * scrolls sideways.
 */
#pragma once
// The report list's model, shared by its message handling and its painting.
#include "ZVGuiControlsInternal.h"

#include <utility>
#include <vector>

namespace zvgui {

class ListModel : public ControlModel {
public:
    ListModel(HWND h, const CREATESTRUCTW* cs);
    ~ListModel() override;
    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    // There is no range check: col must lie in 0 to ColumnCount() - 1, since a negative value
    // turns into a huge index.
    int ColumnWidth(int col) const { return columns_[static_cast<size_t>(col)].width; }
    int ColumnLeft(int col) const;  // client x, after horizontal scrolling
    int OriginX() const { return originX_; }

private:
    struct Column {
        std::wstring text;
        int width = 0;
        int fmt = LVCFMT_LEFT;
        int image = -1;
    };
    struct Item {
        std::vector<std::wstring> texts;  // [0] the item, then its sub-items
        int image = 0;
        LPARAM param = 0;
        // LVIS_ bits. Bits 12 to 15 hold a one-based state image number, so 0x2000 selects image 1
        // of the state list and 0 means no state image.
        UINT state = 0;
        int indent = 0;
    };
    struct ItemArgs {
        UINT mask = 0;
        int item = 0;
        int sub = 0;
        UINT state = 0;
        UINT stateMask = 0;
        std::wstring text;
        int image = 0;
        LPARAM param = 0;
        int indent = 0;
    };
    // The parts of column 0 of a row, in client coordinates.
    struct Parts {
        RECT bounds{};
        RECT state{};
        RECT icon{};
        RECT label{};
    };

    int Count() const { return static_cast<int>(items_.size()); }
    // Also turns away -1, the value the index fields use for no row. Paint asks again after each
    // notification, because a row index may have gone stale by then.
    bool Valid(int i) const { return i >= 0 && i < Count(); }
    int RowHeight() const;
    int HeaderHeight() const;
    HIMAGELIST StateImages() const;
    RECT Client() const;
    int CountPerPage() const;
    int TotalWidth() const;
    int RowTop(int item) const;
    Parts PartsOf(int item) const;
    RECT SubItemRect(int item, int sub, int code) const;
    int HitTest(POINT pt, UINT* flags, int* sub) const;
    const std::wstring& Text(int item, int sub) const;

    LRESULT ItemNotify(UINT code, int item, UINT oldState, UINT newState, UINT changed);
    bool SetState(int item, UINT state, UINT mask);
    void ApplyStates(const std::vector<std::pair<int, UINT>>& changes, UINT mask);
    void SelectOnly(int item, bool focus);
    void SelectRange(int from, int to, bool keepOthers);
    void MoveFocus(int item);
    void ToggleCheck(int item);
    void InvalidateRow(int item);
    void SetTop(int top);
    void SetOriginX(int x);
    bool EnsureVisible(int item, bool partialOk);
    void UpdateScrollBars();
    void LayoutHeader();
    int InsertItem(const ItemArgs& a);
    bool DeleteItem(int item);
    bool DeleteAll();
    bool SetItem(const ItemArgs& a);
    void FillItem(int item, LVITEMW* out, bool ansi) const;
    int NextItem(int start, UINT flags) const;
    void Press(UINT msg, POINT pt);
    void FinishPress(bool drag, bool right, int item, int sub, POINT pt);
    LRESULT SendClick(UINT code, int item, int sub, POINT pt);
    void Key(UINT vk);
    void TypeAhead(wchar_t ch);
    void Scroll(int dx, int dy);
    void OnScroll(bool vertical, UINT code, int thumb);
    int InsertColumn(int index, const LVCOLUMNW& c, bool ansi);
    int AutoWidth(int col, bool useHeader) const;
    void SetExStyle(DWORD mask, DWORD value);
    static ItemArgs ArgsOf(const LVITEMW& it, bool ansi);
    HIMAGELIST CreateDragImage(int item, POINT* origin);

    // Painting (ZVGuiListViewPaint.cpp).
    void Paint();
    void DrawDragImage(HIMAGELIST il, int item, const RECT& r);
    friend void PaintHeader(HWND header, ListModel* list);

    DWORD style_;
    DWORD exStyle_ = 0;
    std::vector<Column> columns_;
    std::vector<Item> items_;
    // Indexed by the LVSIL_ constants; painting takes the row icons from images_[LVSIL_SMALL].
    HIMAGELIST images_[3] = {};
    HIMAGELIST ownStateImages_ = nullptr;
    HWND header_ = nullptr;
    HFONT font_ = nullptr;
    // Index of the first row painted, counted in rows and not in pixels.
    int top_ = 0;
    int originX_ = 0;
    // -1 equals no row index, so no row is drawn with a focus rectangle.
    int focus_ = -1;
    int mark_ = -1;
    int hot_ = -1;
    COLORREF bkColor_ = RGB(255, 255, 255);
    COLORREF textColor_ = RGB(0, 0, 0);
    // Handed to the parent as each row's starting clrTextBk; CLR_NONE or CLR_DEFAULT there leaves
    // the cell background unfilled.
    COLORREF textBkColor_ = RGB(255, 255, 255);
    bool inScrollUpdate_ = false;
    // A press whose release or drag comes with later input.
    bool pressed_ = false;
    bool pressRight_ = false;
    int pressItem_ = -1;
    int pressSub_ = -1;
    POINT pressPt_{};
    std::wstring typed_;
    DWORD typedAt_ = 0;
};

void PaintHeader(HWND header, ListModel* list);

}  // namespace zvgui
