// Report lists: columns, items with sub-item texts, images, data and states, the header child,
// selection by mouse and keys (single, Ctrl and Shift), check boxes, hot item, scrolling by whole
// rows, hit tests and rectangles from the layout metrics, and the LVN_* / NM_* notifications.
// Row height: the font's height plus 4, or the small or state image's height plus 1 when taller.
#include "ZVGuiListViewInternal.h"
#include "ZVGuiImageListPixels.h"

#include "ZVWin32Base.h"

#include <algorithm>
#include <cwctype>

namespace zvgui {

// Without creation data the style falls back to a plain report list. Later style changes arrive
// through WM_STYLECHANGED, which reads the window's style again.
ListModel::ListModel(HWND h, const CREATESTRUCTW* cs) : ControlModel(h) {
    style_ = cs ? static_cast<DWORD>(cs->style) : LVS_REPORT;
}

ListModel::~ListModel() {
    // Image lists go with the list unless they are shared, as on Windows.
    if (!(style_ & LVS_SHAREIMAGELISTS)) {
        // One image list set in two slots does no harm: handle values are not reused, so the
        // second destroy finds nothing and returns FALSE.
        for (HIMAGELIST il : images_) {
            if (il) ImageList_Destroy(il);
        }
    }
    // The check box images were made by SetExStyle and belong to this list whatever
    // LVS_SHAREIMAGELISTS says.
    if (ownStateImages_) ImageList_Destroy(ownStateImages_);
}

// With a 14-pixel font the row is 18 high; a 16-pixel small image needs 17 and changes nothing,
// while a 32-pixel one makes it 33. It is worked out on each call, so a new font or image list
// takes effect at once.
int ListModel::RowHeight() const {
    int h = FontHeight(font_) + 4;
    int cx = 0, cy = 0;
    if (images_[LVSIL_SMALL] && ImageList_GetIconSize(images_[LVSIL_SMALL], &cx, &cy))
        h = std::max(h, cy + 1);
    if (StateImages() && ImageList_GetIconSize(StateImages(), &cx, &cy)) h = std::max(h, cy + 1);
    return h;
}

int ListModel::HeaderHeight() const {
    if (!header_ || !IsWindowVisible(header_)) return 0;
    return FontHeight(font_) + 7;
}

// A state list set by the application goes before the list's own check box images.
HIMAGELIST ListModel::StateImages() const {
    return images_[LVSIL_STATE] ? images_[LVSIL_STATE] : ownStateImages_;
}

RECT ListModel::Client() const {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

// Counts whole rows: a client height of 200 with a 23-pixel header and 20-pixel rows gives 177 /
// 20 = 8. It can be 0 in a tiny window, so callers that page or scroll raise it to 1.
int ListModel::CountPerPage() const {
    const RECT c = Client();
    return std::max(0, (static_cast<int>(c.bottom) - HeaderHeight()) / RowHeight());
}

int ListModel::TotalWidth() const {
    int w = 0;
    for (const Column& c : columns_) w += c.width;
    return w;
}

// In client coordinates, so scrolling to the right makes it negative. With widths 100 and 60 and
// originX_ = 30, column 1 starts at 70, and column 2, past the end, gives the right end at 130.
int ListModel::ColumnLeft(int col) const {
    int x = -originX_;
    for (int c = 0; c < col && c < static_cast<int>(columns_.size()); ++c)
        x += columns_[static_cast<size_t>(c)].width;
    return x;
}

// Rows above top_ get positions above the header's lower edge; callers that care test the item
// against top_.
int ListModel::RowTop(int item) const {
    return HeaderHeight() + (item - top_) * RowHeight();
}

// Lays out column 0 from left to right: indent, state image, icon, label. With column 0 at 0 and
// 100 wide, an indent of 1 and 16-pixel images, the state is at 16 to 32, the icon at 32 to 48 and
// the label at 48 to 100. Missing images give empty rectangles, so the next part moves left. An
// invalid item is allowed and has no indent, which AutoWidth needs for an empty list.
ListModel::Parts ListModel::PartsOf(int item) const {
    Parts p;
    const int top = RowTop(item);
    const int bottom = top + RowHeight();
    const int right0 = ColumnLeft(0) + (columns_.empty() ? 0 : columns_[0].width);
    int x = ColumnLeft(0);
    int cx = 0, cy = 0;
    if (images_[LVSIL_SMALL] && ImageList_GetIconSize(images_[LVSIL_SMALL], &cx, &cy))
        x += Valid(item) ? items_[static_cast<size_t>(item)].indent * cx : 0;
    p.bounds = RECT{ColumnLeft(0), top, ColumnLeft(0) + TotalWidth(), bottom};
    int sx = 0, sy = 0;
    if (StateImages() && ImageList_GetIconSize(StateImages(), &sx, &sy)) {
        p.state = RECT{x, top, x + sx, bottom};
        x += sx;
    } else {
        p.state = RECT{x, top, x, bottom};
    }
    int ix = 0, iy = 0;
    if (images_[LVSIL_SMALL] && ImageList_GetIconSize(images_[LVSIL_SMALL], &ix, &iy)) {
        p.icon = RECT{x, top, x + ix, bottom};
        x += ix;
    } else {
        p.icon = RECT{x, top, x, bottom};
    }
    // In a column too narrow for its images the label becomes empty instead of ending left of its
    // start.
    p.label = RECT{x, top, std::max(x, right0), bottom};
    return p;
}

RECT ListModel::SubItemRect(int item, int sub, int code) const {
    if (sub == 0) {
        const Parts p = PartsOf(item);
        switch (code) {
            case LVIR_ICON:
                return p.icon;
            case LVIR_LABEL:
                return p.label;
            // The selection covers icon and label but not the state image, unless full-row
            // selection widens it to all columns.
            case LVIR_SELECTBOUNDS: {
                if (exStyle_ & LVS_EX_FULLROWSELECT) return p.bounds;
                RECT r = p.icon;
                r.right = p.label.right;
                return r;
            }
            default:
                return p.bounds;  // sub-item 0 answers the whole row, as on Windows
        }
    }
    const int left = ColumnLeft(sub);
    // A sub-item beyond the last column gets an empty width.
    const int width = sub < static_cast<int>(columns_.size()) ? columns_[static_cast<size_t>(sub)].width : 0;
    const int top = RowTop(item);
    // Sub-items carry no images of their own, so their icon rectangle is empty at the cell's left
    // edge.
    if (code == LVIR_ICON) return RECT{left, top, left, top + RowHeight()};
    return RECT{left, top, left + width, top + RowHeight()};
}

// Points outside the rows are sorted out first: header, below, left, right. Then the row follows
// from the height and the column from the widths. The column is stored in sub even when the answer
// is -1, so a point in column 2 without full-row selection gives no item but sub = 2.
int ListModel::HitTest(POINT pt, UINT* flags, int* sub) const {
    const RECT c = Client();
    if (sub) *sub = -1;
    auto answer = [&](UINT f, int item) {
        if (flags) *flags = f;
        return item;
    };
    if (pt.y < HeaderHeight()) return answer(pt.y < 0 ? LVHT_ABOVE : LVHT_NOWHERE, -1);
    if (pt.y >= c.bottom) return answer(LVHT_BELOW, -1);
    if (pt.x < 0) return answer(LVHT_TOLEFT, -1);
    if (pt.x >= c.right) return answer(LVHT_TORIGHT, -1);
    // With a 23-pixel header, 20-pixel rows and top_ = 5, y = 70 gives 5 + 47 / 20 = row 7.
    const int item = top_ + (pt.y - HeaderHeight()) / RowHeight();
    if (!Valid(item)) return answer(LVHT_NOWHERE, -1);
    int col = -1;
    for (int k = 0; k < static_cast<int>(columns_.size()); ++k) {
        const int left = ColumnLeft(k);
        if (pt.x >= left && pt.x < left + columns_[static_cast<size_t>(k)].width) {
            col = k;
            break;
        }
    }
    if (sub) *sub = col;
    const Parts p = PartsOf(item);
    if (col == 0) {
        // The state rectangle counts only with state images present.
        if (PtInRect(&p.state, pt) && StateImages()) return answer(LVHT_ONITEMSTATEICON, item);
        if (PtInRect(&p.icon, pt)) return answer(LVHT_ONITEMICON, item);
        if (PtInRect(&p.label, pt)) return answer(LVHT_ONITEMLABEL, item);
    }
    // With full-row selection any column counts as the label, including the indent in column 0. To
    // the right of the last column col is -1, so nothing is hit there even then.
    if (col >= 0 && (exStyle_ & LVS_EX_FULLROWSELECT)) return answer(LVHT_ONITEMLABEL, item);
    return answer(LVHT_NOWHERE, -1);
}

// Shared by the notifications about one item. An index that is not valid, such as the -1 of
// LVN_DELETEALLITEMS, is sent with lParam 0. The result matters to callers that let the parent
// refuse.
LRESULT ListModel::ItemNotify(UINT code, int item, UINT oldState, UINT newState, UINT changed) {
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    nm.uChanged = changed;
    nm.ptAction = POINT{-1, -1};
    if (Valid(item)) nm.lParam = items_[static_cast<size_t>(item)].param;
    return SendNotify(hwnd, code, &nm.hdr);
}

// The one place where selection, focus and check states of existing items change with
// notifications. It returns false for a bad index, a refused change or a list destroyed by a
// handler, and true without any notification when nothing would change. It does not take the focus
// or selection from other items; callers do that.
bool ListModel::SetState(int item, UINT state, UINT mask) {
    if (!Valid(item)) return false;
    Item& it = items_[static_cast<size_t>(item)];
    // Bits outside the mask keep their value: a selected and focused item (3) with state 0 and
    // mask LVIS_SELECTED (2) becomes 1, still focused.
    const UINT newState = (it.state & ~mask) | (state & mask);
    if (newState == it.state) return true;
    const UINT oldState = it.state;
    // A non-zero answer to LVN_ITEMCHANGING refuses the change.
    if (ItemNotify(LVN_ITEMCHANGING, item, oldState, newState, LVIF_STATE)) return false;
    if (Dead() || !Valid(item)) return false;
    // Looks the item up again, as the handler may have inserted or deleted items and moved the
    // vector's storage.
    Item& again = items_[static_cast<size_t>(item)];
    again.state = newState;
    // Keeps focus_ in step with the LVIS_FOCUSED bit. Losing the bit clears focus_ only if it
    // still names this item, so the order in which two items swap the focus does not matter.
    if ((newState & LVIS_FOCUSED) && !(oldState & LVIS_FOCUSED)) focus_ = item;
    if (!(newState & LVIS_FOCUSED) && focus_ == item) focus_ = -1;
    InvalidateRow(item);
    ItemNotify(LVN_ITEMCHANGED, item, oldState, newState, LVIF_STATE);
    return true;
}

// Applies new states to many items: those losing states first, in index order, then the others.
void ListModel::ApplyStates(const std::vector<std::pair<int, UINT>>& changes, UINT mask) {
    // When the selection moves from row 5 to row 2, row 5 is reported first although its index is
    // higher, so the parent sees the old selection go before the new one comes.
    for (int pass = 0; pass < 2 && !Dead(); ++pass) {
        for (const auto& [item, state] : changes) {
            if (Dead()) return;
            // The list of changes was made before any handler ran, so each index is checked again
            // before use.
            if (!Valid(item)) continue;
            const UINT old = items_[static_cast<size_t>(item)].state & mask;
            // Losing means that bits go and none come. An item that both loses and gains bits
            // waits for the second pass.
            const bool losing = (old & ~state) != 0 && (state & ~old) == 0;
            if ((pass == 0) == losing) SetState(item, state, mask);
        }
    }
}

// An index that matches no row, such as -1, clears the selection everywhere. Rows already in the
// wanted state are left out, so selecting the selected and focused row again sends nothing.
void ListModel::SelectOnly(int item, bool focus) {
    std::vector<std::pair<int, UINT>> changes;
    for (int i = 0; i < Count(); ++i) {
        UINT s = items_[static_cast<size_t>(i)].state & (LVIS_SELECTED | LVIS_FOCUSED);
        UINT want = s & ~LVIS_SELECTED;
        if (focus) want &= ~LVIS_FOCUSED;
        if (i == item) want |= LVIS_SELECTED | (focus ? LVIS_FOCUSED : 0);
        if (want != s) changes.emplace_back(i, want);
    }
    ApplyStates(changes, LVIS_SELECTED | LVIS_FOCUSED);
}

// The ends may come in either order, and the focus goes to the end named by to: from 5 to 2
// selects rows 2 to 5 and focuses 2. The anchor in mark_ is left alone, so a further Shift press
// stretches the range from the same row.
void ListModel::SelectRange(int from, int to, bool keepOthers) {
    const int lo = std::min(from, to), hi = std::max(from, to);
    std::vector<std::pair<int, UINT>> changes;
    for (int i = 0; i < Count(); ++i) {
        const UINT s = items_[static_cast<size_t>(i)].state & (LVIS_SELECTED | LVIS_FOCUSED);
        UINT want = s & ~LVIS_FOCUSED;
        if (i >= lo && i <= hi) {
            want |= LVIS_SELECTED;
        } else if (!keepOthers) {
            want &= ~LVIS_SELECTED;
        }
        if (i == to) want |= LVIS_FOCUSED;
        if (want != s) changes.emplace_back(i, want);
    }
    ApplyStates(changes, LVIS_SELECTED | LVIS_FOCUSED);
}

void ListModel::MoveFocus(int item) {
    std::vector<std::pair<int, UINT>> changes;
    // Both entries carry the item's present selection along, because the mask covers it too;
    // leaving it out would deselect the item.
    if (Valid(focus_) && focus_ != item)
        changes.emplace_back(focus_, items_[static_cast<size_t>(focus_)].state & LVIS_SELECTED);
    if (Valid(item))
        changes.emplace_back(item, (items_[static_cast<size_t>(item)].state & LVIS_SELECTED) | LVIS_FOCUSED);
    ApplyStates(changes, LVIS_SELECTED | LVIS_FOCUSED);
}

// State image 2 is the checked box. Index 2 goes to 1 and anything else, including an item with no
// state image, goes to 2; the index sits in bits 12 to 15, so checked is 0x2000.
void ListModel::ToggleCheck(int item) {
    if (!Valid(item)) return;
    const UINT index = (items_[static_cast<size_t>(item)].state & LVIS_STATEIMAGEMASK) >> 12;
    SetState(item, INDEXTOSTATEIMAGEMASK(index == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

void ListModel::InvalidateRow(int item) {
    // Lets through one row more than the page, for the partly visible row at the bottom. The -1
    // used for no hot or focused row lies below top_ and returns here.
    if (item < top_ || item > top_ + CountPerPage()) return;
    RECT r = Client();
    r.top = RowTop(item);
    r.bottom = r.top + RowHeight();
    InvalidateRect(hwnd, &r, TRUE);
}

void ListModel::SetTop(int top) {
    // The last page stays full: 100 items at 8 per page allow a top_ of at most 92.
    const int maxTop = std::max(0, Count() - std::max(1, CountPerPage()));
    top = std::clamp(top, 0, maxTop);
    if (top == top_) return;
    top_ = top;
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateScrollBars();
}

void ListModel::SetOriginX(int x) {
    const RECT c = Client();
    x = std::clamp(x, 0, std::max(0, TotalWidth() - static_cast<int>(c.right)));
    if (x == originX_) return;
    originX_ = x;
    // The header is a child window of its own and has to be moved along with the columns.
    LayoutHeader();
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateScrollBars();
}

// Scrolls as little as possible: a row above becomes the top row, a row below the last one. With 8
// rows per page, item 20 needs top_ = 20 - 8 + 1 = 13.
bool ListModel::EnsureVisible(int item, bool partialOk) {
    if (!Valid(item)) return false;
    const int page = std::max(1, CountPerPage());
    if (item < top_) {
        SetTop(item);
    } else if (item >= top_ + page) {
        // A row partly shown at the bottom is enough when the caller allows it.
        const RECT c = Client();
        const bool partlyShown = RowTop(item) < c.bottom;
        if (!(partialOk && partlyShown)) SetTop(item - page + 1);
    }
    return true;
}

void ListModel::UpdateScrollBars() {
    // Showing or hiding a bar resizes the client area and brings WM_SIZE back into this method;
    // the flag stops that recursion.
    if (inScrollUpdate_ || (style_ & LVS_NOSCROLL)) return;
    inScrollUpdate_ = true;
    // A bar that appears in the first round takes space from the other direction, so a second
    // round computes both pages from the new client size.
    for (int round = 0; round < 2; ++round) {
        const RECT c = Client();
        SCROLLINFO v{sizeof(v),
                     SIF_RANGE | SIF_PAGE | SIF_POS,
                     0,
                     std::max(0, Count() - 1),
                     static_cast<UINT>(std::max(1, CountPerPage())),
                     top_,
                     0};
        // The range's end is inclusive, hence Count() - 1. With 100 items and a page of 8 the bar
        // stops at 92, the same limit as in SetTop.
        SetScrollInfo(hwnd, SB_VERT, &v, TRUE);
        SCROLLINFO hz{sizeof(hz),
                      SIF_RANGE | SIF_PAGE | SIF_POS,
                      0,
                      std::max(0, TotalWidth() - 1),
                      static_cast<UINT>(std::max(0, static_cast<int>(c.right))),
                      originX_,
                      0};
        SetScrollInfo(hwnd, SB_HORZ, &hz, TRUE);
    }
    inScrollUpdate_ = false;
}

void ListModel::LayoutHeader() {
    if (!header_) return;
    const bool show = (style_ & LVS_TYPEMASK) == LVS_REPORT && !(style_ & LVS_NOCOLUMNHEADER);
    const RECT c = Client();
    // The formula is repeated instead of calling HeaderHeight, which answers 0 while the header is
    // hidden, as it is before it is first shown here.
    const int h = FontHeight(font_) + 7;
    // The header window itself is shifted left by the horizontal scroll, so its own coordinates
    // start at column 0. The originX_ added to the width makes up for the shift, and the header
    // still reaches the client's right edge.
    SetWindowPos(header_, nullptr, -originX_, 0,
                 std::max(TotalWidth() + originX_, static_cast<int>(c.right)) + originX_, h,
                 SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// Adds the row, moves the remembered indexes, tells the parent, and only then applies selection
// and focus. Returns the place where the item really went.
int ListModel::InsertItem(const ItemArgs& a) {
    int index = a.item;
    // A negative index or one past the end appends.
    if (index < 0 || index > Count()) index = Count();
    std::wstring text = (a.mask & LVIF_TEXT) ? a.text : std::wstring();
    // In a sorted list the requested index is ignored. The walk passes equal texts, so a new item
    // lands after those with the same text; the comparison is by character code and is
    // case-sensitive.
    if (style_ & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        index = 0;
        while (index < Count()) {
            const std::wstring& t = Text(index, 0);
            const bool before = (style_ & LVS_SORTASCENDING) ? t.compare(text) <= 0 : t.compare(text) >= 0;
            if (!before) break;
            ++index;
        }
    }
    Item it;
    it.texts.push_back(text);
    if (a.mask & LVIF_IMAGE) it.image = a.image;
    if (a.mask & LVIF_PARAM) it.param = a.param;
    if (a.mask & LVIF_INDENT) it.indent = a.indent;
    // Selection and focus are held back here, since set directly they would skip the notifications
    // and leave focus_ wrong.
    if (a.mask & LVIF_STATE) it.state = a.state & a.stateMask & ~(LVIS_SELECTED | LVIS_FOCUSED);
    // With check boxes on, a new item without a state image starts as unchecked.
    if ((exStyle_ & LVS_EX_CHECKBOXES) && !(it.state & LVIS_STATEIMAGEMASK))
        it.state |= INDEXTOSTATEIMAGEMASK(1);
    items_.insert(items_.begin() + index, std::move(it));
    // Focus, anchor and hot row at or below the insertion point move down with their items; -1
    // stays, because index is at least 0.
    for (int* v : {&focus_, &mark_, &hot_}) {
        if (*v >= index) ++*v;
    }
    NMLISTVIEW nm{};
    nm.iItem = index;
    nm.lParam = items_[static_cast<size_t>(index)].param;
    nm.ptAction = POINT{-1, -1};
    SendNotify(hwnd, LVN_INSERTITEM, &nm.hdr);
    if (Dead()) return index;
    // Selection and focus given at insertion go through the notifications.
    if ((a.mask & LVIF_STATE) && (a.state & a.stateMask & (LVIS_SELECTED | LVIS_FOCUSED)))
        SetState(index, a.state, a.stateMask & (LVIS_SELECTED | LVIS_FOCUSED));
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateScrollBars();
    return index;
}

bool ListModel::DeleteItem(int item) {
    if (!Valid(item)) return false;
    // Sent while the item is still there, so the parent can read its data and free what lParam
    // points to.
    ItemNotify(LVN_DELETEITEM, item, 0, 0, 0);
    // The handler may have destroyed the list or removed rows, so the index is tested once more.
    if (Dead() || !Valid(item)) return false;
    items_.erase(items_.begin() + item);
    for (int* v : {&focus_, &mark_, &hot_}) {
        if (*v == item) {
            *v = -1;
        } else if (*v > item) {
            --*v;
        }
    }
    // Fewer rows may leave top_ past the last full page: with 8 per page and 20 rows down to 19,
    // the limit drops from 12 to 11.
    top_ = std::clamp(top_, 0, std::max(0, Count() - std::max(1, CountPerPage())));
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateScrollBars();
    return true;
}

bool ListModel::DeleteAll() {
    if (items_.empty()) return true;
    // A non-zero answer means the parent does not want one LVN_DELETEITEM per row, which saves
    // many messages on a long list.
    const bool quiet = ItemNotify(LVN_DELETEALLITEMS, -1, 0, 0, 0) != 0;
    if (Dead()) return false;
    if (!quiet) {
        for (int i = 0; i < Count() && !Dead(); ++i) ItemNotify(LVN_DELETEITEM, i, 0, 0, 0);
        if (Dead()) return false;
    }
    items_.clear();
    focus_ = mark_ = hot_ = -1;
    top_ = 0;
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateScrollBars();
    return true;
}

// Returns a reference, for a missing row or text to a shared empty string. It holds until the
// items change, so copy the text before anything that can run a handler.
const std::wstring& ListModel::Text(int item, int sub) const {
    static const std::wstring empty;
    if (!Valid(item) || sub < 0) return empty;
    const auto& texts = items_[static_cast<size_t>(item)].texts;
    return sub < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(sub)] : empty;
}

// Texts belong to any sub-item, while image, param, indent and state belong to the row and are
// taken only with sub-item 0. What really changed goes out in a single LVN_ITEMCHANGED.
bool ListModel::SetItem(const ItemArgs& a) {
    if (!Valid(a.item) || a.sub < 0) return false;
    Item& it = items_[static_cast<size_t>(a.item)];
    UINT changed = 0;
    if (a.mask & LVIF_TEXT) {
        // Texts are stored just as far as they were set; writing sub-item 3 of a row that has one
        // text adds empty ones between.
        if (static_cast<int>(it.texts.size()) <= a.sub) it.texts.resize(static_cast<size_t>(a.sub) + 1);
        if (it.texts[static_cast<size_t>(a.sub)] != a.text) {
            it.texts[static_cast<size_t>(a.sub)] = a.text;
            changed |= LVIF_TEXT;
        }
    }
    if (a.sub == 0) {
        if ((a.mask & LVIF_IMAGE) && it.image != a.image) {
            it.image = a.image;
            changed |= LVIF_IMAGE;
        }
        if ((a.mask & LVIF_PARAM) && it.param != a.param) {
            it.param = a.param;
            changed |= LVIF_PARAM;
        }
        if (a.mask & LVIF_INDENT) it.indent = a.indent;
    }
    if (changed) {
        InvalidateRow(a.item);
        ItemNotify(LVN_ITEMCHANGED, a.item, 0, 0, changed);
    }
    // The state goes through SetState, so the parent can refuse it, and the index is checked there
    // again after the notification above. A refusal does not change this method's result.
    if (!Dead() && (a.mask & LVIF_STATE) && a.sub == 0) SetState(a.item, a.state, a.stateMask);
    return true;
}

// The caller must have checked the index. Only the fields named in the mask are written, and the
// state is cut down to the bits asked for in stateMask.
void ListModel::FillItem(int item, LVITEMW* out, bool ansi) const {
    const Item& it = items_[static_cast<size_t>(item)];
    if (out->mask & LVIF_TEXT) {
        CopyOut(Text(item, out->iSubItem), out->pszText, out->cchTextMax, ansi);
    }
    if (out->mask & LVIF_IMAGE) out->iImage = it.image;
    if (out->mask & LVIF_PARAM) out->lParam = it.param;
    if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
    if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
}

// Finds the nearest row that has all the wanted states, leaving out the start row itself. Starting
// at -1 with LVNI_SELECTED gives the first selected row; without state flags it simply gives the
// neighbour. -1 ends the walk.
int ListModel::NextItem(int start, UINT flags) const {
    const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT | LVNI_DROPHILITED);
    auto matches = [&](int i) {
        const UINT s = items_[static_cast<size_t>(i)].state;
        if ((want & LVNI_SELECTED) && !(s & LVIS_SELECTED)) return false;
        if ((want & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) return false;
        if ((want & LVNI_CUT) && !(s & LVIS_CUT)) return false;
        if ((want & LVNI_DROPHILITED) && !(s & LVIS_DROPHILITED)) return false;
        return true;
    };
    if (flags & LVNI_ABOVE) {
        for (int i = std::min(start, Count()) - 1; i >= 0; --i) {
            if (matches(i)) return i;
        }
        return -1;
    }
    for (int i = std::max(-1, start) + 1; i < Count(); ++i) {
        if (matches(i)) return i;
    }
    return -1;
}

void ListModel::Press(UINT msg, POINT pt) {
    // Taking the focus sends messages to the parent, whose handler may destroy the list, hence the
    // Dead check that follows.
    if (GetFocus() != hwnd) SetFocus(hwnd);
    if (Dead()) return;
    const bool right = msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK;
    const bool dbl = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
    UINT flags = 0;
    int sub = -1;
    const int item = HitTest(pt, &flags, &sub);
    // In a single-selection list the Ctrl and Shift keys are ignored for presses, so each press
    // there selects exactly as a plain one.
    const bool ctrl = KeyDown(VK_CONTROL) && !(style_ & LVS_SINGLESEL);
    const bool shift = KeyDown(VK_SHIFT) && !(style_ & LVS_SINGLESEL);
    bool stateIcon = false;
    // The index has to be tested as well, because LVHT_ABOVE shares its value with
    // LVHT_ONITEMSTATEICON. A press on the check box leaves the selection alone, and the second
    // press of a double-click does not toggle it back.
    if (!right && item >= 0 && (flags & LVHT_ONITEMSTATEICON) && (exStyle_ & LVS_EX_CHECKBOXES)) {
        stateIcon = true;
        if (!dbl) ToggleCheck(item);
    } else if (item >= 0) {
        const bool selected = (items_[static_cast<size_t>(item)].state & LVIS_SELECTED) != 0;
        if (right) {
            // A right press on a selected row keeps the whole selection, so a context menu can act
            // on all of it.
            if (!selected)
                SelectOnly(item, true);
            else
                MoveFocus(item);
        } else if (ctrl && !shift) {
            SetState(item, selected ? 0 : LVIS_SELECTED, LVIS_SELECTED);
            if (!Dead()) MoveFocus(item);
            // The anchor for later Shift presses is the row pressed last with Ctrl or with no key;
            // a Shift press does not move it.
            mark_ = item;
        } else if (shift) {
            // Ctrl together with Shift adds the range to the present selection; Shift alone
            // replaces it. Without an anchor the range starts at row 0.
            SelectRange(Valid(mark_) ? mark_ : 0, item, ctrl);
        } else {
            SelectOnly(item, true);
            mark_ = item;
        }
    } else if (!ctrl && !shift) {
        // A press on empty space clears the selection.
        std::vector<std::pair<int, UINT>> changes;
        for (int i = 0; i < Count(); ++i) {
            const UINT s = items_[static_cast<size_t>(i)].state & (LVIS_SELECTED | LVIS_FOCUSED);
            // Only the selection bit goes; the row with the focus keeps it.
            if (s & LVIS_SELECTED) changes.emplace_back(i, s & ~LVIS_SELECTED);
        }
        ApplyStates(changes, LVIS_SELECTED | LVIS_FOCUSED);
    }
    if (Dead()) return;
    if (item >= 0) EnsureVisible(item, true);
    if (dbl) {
        SendClick(right ? NM_RDBLCLK : NM_DBLCLK, item, sub, pt);
        return;
    }
    (void)stateIcon;
    POINT at{};
    const Gesture g = DetectDrag(hwnd, pt, right ? WM_RBUTTONUP : WM_LBUTTONUP, &at);
    if (Dead()) return;
    // Neither a drag nor a click is certain yet. The press is remembered and the mouse captured,
    // and WM_MOUSEMOVE, the button's release or WM_CAPTURECHANGED settles it later.
    if (g == Gesture::kPending) {
        pressed_ = true;
        pressRight_ = right;
        pressItem_ = item;
        pressSub_ = sub;
        pressPt_ = pt;
        SetCapture(hwnd);
        return;
    }
    FinishPress(g == Gesture::kDrag, right, item, sub, pt);
}

// Ends a press that Press started, either at once or from the later mouse messages. A drag that
// began on empty space reports nothing.
void ListModel::FinishPress(bool drag, bool right, int item, int sub, POINT pt) {
    if (drag) {
        if (item >= 0) {
            NMLISTVIEW nm{};
            nm.iItem = item;
            nm.ptAction = pt;
            // The item is checked again, because rows may have gone between the press and this
            // call.
            nm.lParam = Valid(item) ? items_[static_cast<size_t>(item)].param : 0;
            SendNotify(hwnd, right ? LVN_BEGINRDRAG : LVN_BEGINDRAG, &nm.hdr);
        }
        return;
    }
    SendClick(right ? NM_RCLICK : NM_CLICK, item, sub, pt);
    if (Dead() || !right) return;
    POINT screen = pt;
    ClientToScreen(hwnd, &screen);
    // The right button's release is answered here and not passed to DefWindowProc, which would
    // otherwise send the context menu message, so the list sends it itself, in screen coordinates.
    SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(screen.x, screen.y));
}

LRESULT ListModel::SendClick(UINT code, int item, int sub, POINT pt) {
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    // A click outside the columns has sub = -1 and is reported as sub-item 0; iItem still tells by
    // -1 that no row was hit.
    nm.iSubItem = std::max(0, sub);
    nm.ptAction = pt;
    if (Valid(item)) nm.lParam = items_[static_cast<size_t>(item)].param;
    if (KeyDown(VK_CONTROL)) nm.uKeyFlags |= LVKF_CONTROL;
    if (KeyDown(VK_SHIFT)) nm.uKeyFlags |= LVKF_SHIFT;
    if (KeyDown(VK_MENU)) nm.uKeyFlags |= LVKF_ALT;
    return SendNotify(hwnd, code, &nm.hdr);
}

void ListModel::Key(UINT vk) {
    NMLVKEYDOWN kd{};
    kd.wVKey = static_cast<WORD>(vk);
    SendNotify(hwnd, LVN_KEYDOWN, &kd.hdr);
    // Tested after the notification, as the parent's handler may have emptied or destroyed the
    // list.
    if (Dead() || Count() == 0) return;
    const bool ctrl = KeyDown(VK_CONTROL);
    const bool shift = KeyDown(VK_SHIFT) && !(style_ & LVS_SINGLESEL);
    const int from = Valid(focus_) ? focus_ : -1;
    const int page = std::max(1, CountPerPage());
    int to = from;
    switch (vk) {
        case VK_UP:
            // With no focused row the first arrow key goes to row 0.
            to = from < 0 ? 0 : std::max(0, from - 1);
            break;
        case VK_DOWN:
            to = from < 0 ? 0 : std::min(Count() - 1, from + 1);
            break;
        case VK_PRIOR:
            // The first Page Up goes to the top visible row, the next one a page further: with 8
            // rows per page and top_ = 20, row 25 goes to 20 and then to 13.
            to = from <= top_ ? std::max(0, from - page + 1) : top_;
            to = std::max(0, to);
            break;
        case VK_NEXT: {
            const int bottom = top_ + page - 1;
            // The mirror image of Page Up: with top_ = 20 and 8 rows, row 22 goes to 27 and then
            // to 34, limited by the last row.
            to = from >= bottom ? std::min(Count() - 1, from + page - 1) : std::min(Count() - 1, bottom);
            break;
        }
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = Count() - 1;
            break;
        case VK_SPACE: {
            const int target = Valid(focus_) ? focus_ : 0;
            // With check boxes Space toggles the box and leaves the selection alone. Otherwise
            // Ctrl+Space toggles the row's selection and plain Space selects just that row.
            if (exStyle_ & LVS_EX_CHECKBOXES && !ctrl) {
                ToggleCheck(target);
            } else if (ctrl && !(style_ & LVS_SINGLESEL)) {
                const bool selected = (items_[static_cast<size_t>(target)].state & LVIS_SELECTED) != 0;
                SetState(target, selected ? 0 : LVIS_SELECTED, LVIS_SELECTED);
                mark_ = target;
            } else {
                SelectOnly(target, true);
                mark_ = target;
            }
            return;
        }
        default:
            return;
    }
    if (to < 0) return;
    // Ctrl moves the focus without selecting, so that Ctrl+Space can then pick single rows.
    if (ctrl && !shift) {
        MoveFocus(to);
    } else if (shift) {
        // Shift selects from the anchor to the new row; lacking an anchor, just the new row.
        SelectRange(Valid(mark_) ? mark_ : to, to, ctrl);
    } else {
        SelectOnly(to, true);
        mark_ = to;
    }
    if (!Dead()) EnsureVisible(to, false);
}

void ListModel::TypeAhead(wchar_t ch) {
    const DWORD now = GetTickCount();
    // The unsigned subtraction stays right when the tick counter wraps around. After a longer
    // pause the typed prefix starts afresh.
    if (now - typedAt_ > kTypeAheadMs) typed_.clear();
    typedAt_ = now;
    typed_ += ch;
    const int n = Count();
    const int start = Valid(focus_) ? focus_ : 0;
    // A new search starts below the focus; a longer prefix may stay on it.
    const int first = typed_.size() == 1 ? start + 1 : start;
    for (int k = 0; k < n; ++k) {
        // Wraps around past the last row. With the focus on row 3 of 10, a first letter tries rows
        // 4 to 9, then 0 to 3, so typing the same letter after a pause steps through the matches.
        // An empty list skips the loop, and with it the division by n.
        const int i = (first + k) % n;
        if (StartsWithNoCase(Text(i, 0), typed_)) {
            SelectOnly(i, true);
            mark_ = i;
            if (!Dead()) EnsureVisible(i, false);
            return;
        }
    }
}

void ListModel::Scroll(int dx, int dy) {
    if (dy) {
        // The list scrolls by whole rows, so a part of a row is rounded away from zero: at 20
        // pixels per row, 30 gives 2 rows and -5 gives -1. The horizontal part stays in pixels.
        const int rows = dy / RowHeight() + (dy % RowHeight() != 0 ? (dy > 0 ? 1 : -1) : 0);
        SetTop(top_ + rows);
    }
    if (dx) SetOriginX(originX_ + dx);
}

void ListModel::OnScroll(bool vertical, UINT code, int thumb) {
    // The thumb's place while it is dragged is the bar's track position.
    SCROLLINFO si{sizeof(si), SIF_TRACKPOS, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &si);
    // The message carries the position in 16 bits only, which is too little for long lists; the
    // bar's track position has the full 32.
    if (code == SB_THUMBTRACK) thumb = si.nTrackPos;
    int target = 0;
    if (vertical) {
        // Vertical positions are rows and horizontal ones pixels. The target may lie outside the
        // range, since SetTop and SetOriginX clamp it.
        if (ScrollTarget(code, top_, 1, std::max(1, CountPerPage()), thumb, &target)) SetTop(target);
    } else if (ScrollTarget(code, originX_, 10, static_cast<int>(Client().right), thumb, &target)) {
        SetOriginX(target);
    }
}

int ListModel::InsertColumn(int index, const LVCOLUMNW& c, bool ansi) {
    if (index < 0) return -1;
    // An index past the end appends the column, while a negative one was refused above.
    index = std::min(index, static_cast<int>(columns_.size()));
    Column col;
    if (c.mask & LVCF_TEXT) col.text = ArgText(c.pszText, ansi);
    if (c.mask & LVCF_WIDTH) col.width = std::max(0, c.cx);
    if (c.mask & LVCF_FMT) col.fmt = c.fmt;
    if (c.mask & LVCF_IMAGE) col.image = c.iImage;
    columns_.insert(columns_.begin() + index, col);
    LayoutHeader();
    InvalidateRect(hwnd, nullptr, TRUE);
    if (header_) InvalidateRect(header_, nullptr, TRUE);
    UpdateScrollBars();
    return index;
}

// The widest text plus 12 pixels of padding. Column 0 also needs the room in front of its label,
// measured on row 0 as the distance from the column's left edge to the label.
int ListModel::AutoWidth(int col, bool useHeader) const {
    int w = 0;
    for (int i = 0; i < Count(); ++i) w = std::max(w, TextWidth(font_, Text(i, col)));
    w += 12;
    if (col == 0) {
        const Parts p = PartsOf(0);
        w += (p.label.left - ColumnLeft(0));
    }
    if (useHeader) {
        w = std::max(w, TextWidth(font_, columns_[static_cast<size_t>(col)].text) + 12);
        // The last column fills what is left of the client area.
        if (col == static_cast<int>(columns_.size()) - 1) {
            const RECT c = Client();
            // Adding originX_ undoes the scroll, so the width does not depend on the scroll
            // position: in a client 300 wide, a last column starting at 220 gets at least 80.
            w = std::max(w, static_cast<int>(c.right) - (ColumnLeft(col) + originX_));
        }
    }
    return w;
}

void ListModel::SetExStyle(DWORD mask, DWORD value) {
    // A mask of 0 means that value replaces all the bits.
    if (!mask) mask = 0xFFFFFFFFu;
    const DWORD old = exStyle_;
    exStyle_ = (exStyle_ & ~mask) | (value & mask);
    // Acts just when check boxes are switched on, not on each call that repeats the flag.
    if ((exStyle_ & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
        // Check boxes bring their own state images: 1 unchecked, 2 checked.
        if (!ownStateImages_) ownStateImages_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
        if (ownStateImages_) FillCheckBoxImages(ownStateImages_, false);
        for (Item& it : items_) {
            // Rows that already have a state image keep it, so states set before the style was
            // switched on survive.
            if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
        }
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT ListModel::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            // The header finds its columns through its parent window, so it must be a direct child
            // of this list.
            header_ = CreateWindowExW(0, WC_HEADERW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd,
                                      nullptr, nullptr, nullptr);
            LayoutHeader();
            UpdateScrollBars();
            return 0;
        case WM_SIZE:
            LayoutHeader();
            // A taller window shows more rows, so top_ may now be beyond the last full page and
            // has to come back.
            top_ = std::clamp(top_, 0, std::max(0, Count() - std::max(1, CountPerPage())));
            UpdateScrollBars();
            return 0;
        case WM_STYLECHANGED:
            style_ = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
            LayoutHeader();
            return 0;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            // The header measures and paints its texts itself and has to know the font too; the
            // layout follows, as both row and header heights depend on it.
            if (header_) SendMessageW(header_, WM_SETFONT, wParam, lParam);
            LayoutHeader();
            UpdateScrollBars();
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_GETDLGCODE:
            // Lets a dialog pass arrow keys and characters to the list instead of using them to
            // move between controls.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            SendBareNotify(hwnd, NM_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            SendBareNotify(hwnd, NM_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            Press(msg, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_MOUSEMOVE: {
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The drag is reported with the point where the button went down, not the present one,
            // so that the picture is taken hold of where the user pressed.
            if (pressed_ && BeyondDragDistance(pressPt_, pt)) {
                pressed_ = false;
                if (GetCapture() == hwnd) ReleaseCapture();
                FinishPress(true, pressRight_, pressItem_, pressSub_, pressPt_);
                return 0;
            }
            if (exStyle_ & LVS_EX_TRACKSELECT) {
                const int item = HitTest(pt, nullptr, nullptr);
                if (item != hot_) {
                    // Repaints the row that stops being hot and the one that becomes it.
                    InvalidateRow(hot_);
                    hot_ = item;
                    InvalidateRow(hot_);
                }
            }
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // Only the button that started the press ends it; the release of the other one is
            // ignored.
            if (pressed_ && (msg == WM_RBUTTONUP) == pressRight_) {
                pressed_ = false;
                if (GetCapture() == hwnd) ReleaseCapture();
                FinishPress(false, pressRight_, pressItem_, pressSub_, pressPt_);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the mouse, or the capture was released, so the pending press is
            // neither a click nor a drag any more.
            if (reinterpret_cast<HWND>(lParam) != hwnd) pressed_ = false;
            return 0;
        case WM_KEYDOWN:
            Key(static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            // Leaves out Space and control characters; Space is handled as a key and must not
            // start a search.
            if (wParam > 0x20) TypeAhead(static_cast<wchar_t>(wParam));
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL:
            OnScroll(msg == WM_VSCROLL, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)));
            return 0;
        case WM_MOUSEWHEEL:
            // Three rows per wheel notch: a delta of 120 moves up by 3, -240 moves down by 6.
            SetTop(top_ - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
            return 0;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            // A click on a header item goes to the list's parent as LVN_COLUMNCLICK, unless
            // LVS_NOSORTHEADER is set. The list does not sort by itself.
            if (hdr && hdr->hwndFrom == header_ && hdr->code == HDN_ITEMCLICK &&
                !(style_ & LVS_NOSORTHEADER)) {
                NMLISTVIEW nm{};
                nm.iItem = -1;
                nm.iSubItem = reinterpret_cast<const NMHEADERW*>(hdr)->iItem;
                SendNotify(hwnd, LVN_COLUMNCLICK, &nm.hdr);
            }
            return 0;
        }
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            // Says the background is done, which avoids a flash of the background colour before
            // Paint.
            return TRUE;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;

        case LVM_GETITEMCOUNT:
            return Count();
        case LVM_SETITEMCOUNT:
            // Only reserves room for that many rows; the number of items does not change.
            items_.reserve(static_cast<size_t>(wParam));
            return TRUE;
        case LVM_INSERTITEMW:
        case LVM_INSERTITEMA: {
            // The ANSI and wide structures have the same layout and differ just in what the text
            // pointer points to, so both are read as LVITEMW and a flag tells how to read the
            // text.
            const auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it) return -1;
            ItemArgs a = ArgsOf(*it, msg == LVM_INSERTITEMA);
            return InsertItem(a);
        }
        case LVM_SETITEMW:
        case LVM_SETITEMA: {
            const auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it) return FALSE;
            return SetItem(ArgsOf(*it, msg == LVM_SETITEMA)) ? TRUE : FALSE;
        }
        case LVM_GETITEMW:
        case LVM_GETITEMA: {
            auto* it = reinterpret_cast<LVITEMW*>(lParam);
            if (!it || !Valid(it->iItem)) return FALSE;
            FillItem(it->iItem, it, msg == LVM_GETITEMA);
            return TRUE;
        }
        case LVM_SETITEMTEXTW:
        case LVM_SETITEMTEXTA: {
            const auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it) return FALSE;
            ItemArgs a;
            a.mask = LVIF_TEXT;
            a.item = static_cast<int>(wParam);
            a.sub = it->iSubItem;
            a.text = ArgText(it->pszText, msg == LVM_SETITEMTEXTA);
            return SetItem(a) ? TRUE : FALSE;
        }
        case LVM_GETITEMTEXTW:
        case LVM_GETITEMTEXTA: {
            auto* it = reinterpret_cast<LVITEMW*>(lParam);
            if (!it) return 0;
            return CopyOut(Text(static_cast<int>(wParam), it->iSubItem), it->pszText, it->cchTextMax,
                           msg == LVM_GETITEMTEXTA);
        }
        case LVM_DELETEITEM:
            return DeleteItem(static_cast<int>(wParam)) ? TRUE : FALSE;
        case LVM_DELETEALLITEMS:
            return DeleteAll() ? TRUE : FALSE;
        case LVM_SETITEMSTATE: {
            const auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it) return FALSE;
            const int item = static_cast<int>(static_cast<LONG_PTR>(wParam));
            if (item == -1) {
                std::vector<std::pair<int, UINT>> changes;
                // Index -1 gives the state to all rows, through ApplyStates and so with a
                // notification for each row that changes.
                for (int i = 0; i < Count(); ++i) changes.emplace_back(i, it->state);
                ApplyStates(changes, it->stateMask);
                return TRUE;
            }
            if (!Valid(item)) return FALSE;
            // One selected item at most in a single-selection list.
            if ((style_ & LVS_SINGLESEL) && (it->stateMask & it->state & LVIS_SELECTED)) {
                std::vector<std::pair<int, UINT>> changes;
                for (int i = 0; i < Count(); ++i) {
                    const UINT s = items_[static_cast<size_t>(i)].state & it->stateMask;
                    const UINT want = i == item ? (it->state & it->stateMask) : (s & ~LVIS_SELECTED);
                    if (want != s) changes.emplace_back(i, want);
                }
                ApplyStates(changes, it->stateMask);
                return TRUE;
            }
            // One focused item at most.
            if (it->stateMask & it->state & LVIS_FOCUSED) {
                // SetState does not take the focus bit from other rows, so the old one is cleared
                // first.
                if (Valid(focus_) && focus_ != item) SetState(focus_, 0, LVIS_FOCUSED);
            }
            return SetState(item, it->state, it->stateMask) ? TRUE : FALSE;
        }
        case LVM_GETITEMSTATE:
            return Valid(static_cast<int>(wParam)) ? items_[wParam].state & static_cast<UINT>(lParam) : 0;
        case LVM_GETNEXTITEM:
            return NextItem(static_cast<int>(static_cast<LONG_PTR>(wParam)),
                            static_cast<UINT>(LOWORD(lParam)));
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(items_.begin(), items_.end(),
                                 [](const Item& it) { return it.state & LVIS_SELECTED; });
        case LVM_GETSELECTIONMARK:
            return mark_;
        case LVM_SETSELECTIONMARK: {
            const int old = mark_;
            // Stored as given, even if there is no such row; Press and Key check the anchor before
            // they use it.
            mark_ = static_cast<int>(lParam);
            return old;
        }
        case LVM_FINDITEMW:
        case LVM_FINDITEMA: {
            const auto* fi = reinterpret_cast<const LVFINDINFOW*>(lParam);
            if (!fi) return -1;
            const std::wstring s = (fi->flags & (LVFI_STRING | LVFI_PARTIAL))
                                       ? ArgText(fi->psz, msg == LVM_FINDITEMA)
                                       : std::wstring();
            const int start = static_cast<int>(static_cast<LONG_PTR>(wParam));
            const int n = Count();
            for (int k = 0; k < n; ++k) {
                // The search begins after the start row, so -1 begins at row 0. With 5 rows and
                // start 3 it tries row 4, and with LVFI_WRAP then 0, 1, 2 and 3.
                const int i = start + 1 + k;
                if (i >= n && !(fi->flags & LVFI_WRAP)) break;
                const int idx = i % n;
                bool ok = true;
                // The param and the text conditions must both hold when both are asked for. A
                // partial search goes before an exact one.
                if ((fi->flags & LVFI_PARAM) && items_[static_cast<size_t>(idx)].param != fi->lParam)
                    ok = false;
                if (ok && (fi->flags & LVFI_PARTIAL))
                    ok = StartsWithNoCase(Text(idx, 0), s);
                else if (ok && (fi->flags & LVFI_STRING))
                    ok = EqualsNoCase(Text(idx, 0), s);
                if (ok) return idx;
            }
            return -1;
        }
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            const int item = static_cast<int>(wParam);
            if (!r || !Valid(item)) return FALSE;
            *r = SubItemRect(item, 0, r->left);
            return TRUE;
        }
        case LVM_GETSUBITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            const int item = static_cast<int>(static_cast<LONG_PTR>(wParam));
            // On entry the rectangle's top holds the sub-item and its left the part code, both
            // read before the answer overwrites them. Sub-item 0 is accepted even without columns.
            if (!r || !Valid(item) || r->top < 0 ||
                r->top >= static_cast<LONG>(std::max<size_t>(1, columns_.size())))
                return FALSE;
            *r = SubItemRect(item, r->top, r->left);
            return TRUE;
        }
        case LVM_HITTEST: {
            auto* ht = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (!ht) return -1;
            ht->iItem = HitTest(ht->pt, &ht->flags, nullptr);
            ht->iSubItem = 0;
            return ht->iItem;
        }
        case LVM_SUBITEMHITTEST: {
            auto* ht = reinterpret_cast<LVHITTESTINFO*>(lParam);
            if (!ht) return -1;
            int sub = -1;
            UINT flags = 0;
            const bool fullRow = (exStyle_ & LVS_EX_FULLROWSELECT) != 0;
            // The flag is changed directly and put back after the test, since SetExStyle would
            // repaint the list.
            exStyle_ |= LVS_EX_FULLROWSELECT;  // any column of a row is a hit here
            int item = HitTest(ht->pt, &flags, &sub);
            if (!fullRow) exStyle_ &= ~LVS_EX_FULLROWSELECT;
            if (sub < 0) item = -1;
            ht->iItem = item;
            ht->iSubItem = item >= 0 ? sub : -1;
            ht->flags = item >= 0 ? flags : (flags ? flags : LVHT_NOWHERE);
            return item;
        }
        case LVM_ENSUREVISIBLE:
            return EnsureVisible(static_cast<int>(wParam), lParam != 0) ? TRUE : FALSE;
        case LVM_SCROLL:
            Scroll(static_cast<int>(static_cast<LONG_PTR>(wParam)), static_cast<int>(lParam));
            return TRUE;
        case LVM_GETTOPINDEX:
            return top_;
        case LVM_GETCOUNTPERPAGE:
            return CountPerPage();
        case LVM_GETORIGIN:
            return FALSE;
        case LVM_GETVIEWRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return FALSE;
            *r =
                RECT{-originX_, -top_ * RowHeight(), TotalWidth() - originX_, (Count() - top_) * RowHeight()};
            return TRUE;
        }
        case LVM_REDRAWITEMS:
        case LVM_UPDATE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case LVM_SETHOTITEM: {
            const int old = hot_;
            hot_ = static_cast<int>(static_cast<LONG_PTR>(wParam));
            InvalidateRow(old);
            InvalidateRow(hot_);
            return old;
        }
        case LVM_GETHOTITEM:
            return hot_;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD old = exStyle_;
            SetExStyle(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
            UpdateScrollBars();
            return static_cast<LRESULT>(old);
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return static_cast<LRESULT>(exStyle_);
        case LVM_SETIMAGELIST: {
            const int which = static_cast<int>(wParam);
            if (which < 0 || which > LVSIL_STATE) return 0;
            // The previous list goes back to the caller, who has to destroy it now, as the
            // destructor sees just the lists still set.
            HIMAGELIST old = images_[which];
            images_[which] = reinterpret_cast<HIMAGELIST>(lParam);
            UpdateScrollBars();
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST: {
            const int which = static_cast<int>(wParam);
            if (which < 0 || which > LVSIL_STATE) return 0;
            // For the state images this gives the list's own check box images when the application
            // set none.
            return reinterpret_cast<LRESULT>(which == LVSIL_STATE ? StateImages() : images_[which]);
        }
        case LVM_INSERTCOLUMNW:
        case LVM_INSERTCOLUMNA: {
            const auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!c) return -1;
            return InsertColumn(static_cast<int>(wParam), *c, msg == LVM_INSERTCOLUMNA);
        }
        case LVM_SETCOLUMNW:
        case LVM_SETCOLUMNA: {
            const auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
            const int col = static_cast<int>(wParam);
            if (!c || col < 0 || col >= static_cast<int>(columns_.size())) return FALSE;
            Column& k = columns_[static_cast<size_t>(col)];
            if (c->mask & LVCF_TEXT) k.text = ArgText(c->pszText, msg == LVM_SETCOLUMNA);
            if (c->mask & LVCF_WIDTH) k.width = std::max(0, c->cx);
            if (c->mask & LVCF_FMT) k.fmt = c->fmt;
            if (c->mask & LVCF_IMAGE) k.image = c->iImage;
            LayoutHeader();
            InvalidateRect(hwnd, nullptr, TRUE);
            if (header_) InvalidateRect(header_, nullptr, TRUE);
            UpdateScrollBars();
            return TRUE;
        }
        case LVM_GETCOLUMNW:
        case LVM_GETCOLUMNA: {
            auto* c = reinterpret_cast<LVCOLUMNW*>(lParam);
            const int col = static_cast<int>(wParam);
            if (!c || col < 0 || col >= static_cast<int>(columns_.size())) return FALSE;
            const Column& k = columns_[static_cast<size_t>(col)];
            if (c->mask & LVCF_TEXT) CopyOut(k.text, c->pszText, c->cchTextMax, msg == LVM_GETCOLUMNA);
            if (c->mask & LVCF_WIDTH) c->cx = k.width;
            if (c->mask & LVCF_FMT) c->fmt = k.fmt;
            if (c->mask & LVCF_IMAGE) c->iImage = k.image;
            // Columns keep no separate order or sub-item number, so both are the index.
            if (c->mask & LVCF_SUBITEM) c->iSubItem = col;
            if (c->mask & LVCF_ORDER) c->iOrder = col;
            return TRUE;
        }
        case LVM_DELETECOLUMN: {
            const int col = static_cast<int>(wParam);
            if (col < 0 || col >= static_cast<int>(columns_.size())) return FALSE;
            columns_.erase(columns_.begin() + col);
            for (Item& it : items_) {
                // The texts to the right move with their columns: without column 1, text 2 becomes
                // text 1. Text 0 is the item's own and stays when column 0 goes.
                if (col > 0 && col < static_cast<int>(it.texts.size()))
                    it.texts.erase(it.texts.begin() + col);
            }
            LayoutHeader();
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateScrollBars();
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: {
            const int col = static_cast<int>(wParam);
            return (col >= 0 && col < static_cast<int>(columns_.size()))
                       ? columns_[static_cast<size_t>(col)].width
                       : 0;
        }
        case LVM_SETCOLUMNWIDTH: {
            const int col = static_cast<int>(wParam);
            if (col < 0 || col >= static_cast<int>(columns_.size())) return FALSE;
            // The cast through SHORT keeps the sign of the special widths: a low word of 0xFFFF
            // has to become -1, LVSCW_AUTOSIZE, and not 65535.
            const int cx = static_cast<int>(static_cast<SHORT>(LOWORD(lParam)));
            columns_[static_cast<size_t>(col)].width = cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER
                                                           ? AutoWidth(col, cx == LVSCW_AUTOSIZE_USEHEADER)
                                                           : std::max(0, cx);
            LayoutHeader();
            InvalidateRect(hwnd, nullptr, TRUE);
            if (header_) InvalidateRect(header_, nullptr, TRUE);
            UpdateScrollBars();
            return TRUE;
        }
        case LVM_GETHEADER:
            return reinterpret_cast<LRESULT>(header_);
        case LVM_GETSTRINGWIDTHW:
        case LVM_GETSTRINGWIDTHA:
            return TextWidth(font_,
                             ArgText(reinterpret_cast<const void*>(lParam), msg == LVM_GETSTRINGWIDTHA));
        case LVM_SORTITEMS: {
            auto compare = reinterpret_cast<int(CALLBACK*)(LPARAM, LPARAM, LPARAM)>(lParam);
            if (!compare) return FALSE;
            const LPARAM sortParam = static_cast<LPARAM>(wParam);
            // The comparison gets the items' params, not their indexes. Being stable, the sort
            // keeps equal rows in their order, so sorting by one column and then by another nests
            // the two.
            std::stable_sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
                return compare(a.param, b.param, sortParam) < 0;
            });
            // The rows have moved, so the old indexes mean nothing. The focus is found again by
            // its bit in the item's state; the anchor is dropped.
            focus_ = mark_ = -1;
            for (int i = 0; i < Count(); ++i) {
                if (items_[static_cast<size_t>(i)].state & LVIS_FOCUSED) focus_ = i;
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case LVM_SETBKCOLOR:
            bkColor_ = static_cast<COLORREF>(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETBKCOLOR:
            return bkColor_;
        case LVM_SETTEXTCOLOR:
            textColor_ = static_cast<COLORREF>(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETTEXTCOLOR:
            return textColor_;
        case LVM_SETTEXTBKCOLOR:
            textBkColor_ = static_cast<COLORREF>(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETTEXTBKCOLOR:
            return textBkColor_;
        case LVM_CREATEDRAGIMAGE:
            return reinterpret_cast<LRESULT>(
                CreateDragImage(static_cast<int>(wParam), reinterpret_cast<POINT*>(lParam)));
        case LVM_SETTOOLTIPS:
        case LVM_GETTOOLTIPS:
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

ListModel::ItemArgs ListModel::ArgsOf(const LVITEMW& it, bool ansi) {
    ItemArgs a;
    a.mask = it.mask;
    a.item = it.iItem;
    a.sub = it.iSubItem;
    a.state = it.state;
    a.stateMask = it.stateMask;
    // The callback marker is no real pointer and must not be read; such an item gets an empty
    // text.
    if ((it.mask & LVIF_TEXT) && it.pszText != LPSTR_TEXTCALLBACKW) a.text = ArgText(it.pszText, ansi);
    a.image = it.iImage;
    a.param = it.lParam;
    a.indent = it.iIndent;
    return a;
}

// Makes a one-image list the size of the row's selected part; the caller owns it and has to
// destroy it. The origin is that part's top-left corner in client coordinates, from which a caller
// can work out the hot spot.
HIMAGELIST ListModel::CreateDragImage(int item, POINT* origin) {
    if (!Valid(item)) return nullptr;
    const RECT r = SubItemRect(item, 0, (exStyle_ & LVS_EX_FULLROWSELECT) ? LVIR_BOUNDS : LVIR_SELECTBOUNDS);
    if (origin) *origin = POINT{r.left, r.top};
    HIMAGELIST il =
        ImageList_Create(std::max(1, static_cast<int>(r.right - r.left)),
                         std::max(1, static_cast<int>(r.bottom - r.top)), ILC_COLOR32 | ILC_MASK, 1, 0);
    // A new list holds no images, so a transparent image 0 is added for the drawing.
    if (il) ImageList_SetImageCount(il, 1);
    DrawDragImage(il, item, r);
    return il;
}

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ModelProc<ListModel>(h, msg, wParam, lParam);
}

// The header: its items are the list's columns.
namespace {

ListModel* ListOf(HWND header) {
    HWND parent = GetParent(header);
    wchar_t cls[32] = {};
    // The class name is compared before the cast, because a header may sit in some other parent,
    // whose model is no ListModel. The header messages then act as if there were no columns.
    if (!parent || !GetClassNameW(parent, cls, 32) || std::wstring(cls) != WC_LISTVIEWW) return nullptr;
    return static_cast<ListModel*>(ModelOf(parent));
}

}  // namespace

LRESULT CALLBACK HeaderProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListModel* list = ListOf(h);
    switch (msg) {
        case HDM_GETITEMCOUNT:
            return list ? list->ColumnCount() : 0;
        case HDM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!list || !r || i < 0 || i >= list->ColumnCount()) return FALSE;
            RECT c{};
            GetClientRect(h, &c);
            // ColumnLeft takes the scroll off, but the header window is itself shifted by it, so
            // it is added back: in header coordinates column 0 starts at 0.
            const int left = list->ColumnLeft(i) + list->OriginX();
            *r = RECT{left, 0, left + list->ColumnWidth(i), c.bottom};
            return TRUE;
        }
        case HDM_HITTEST: {
            auto* ht = reinterpret_cast<HDHITTESTINFO*>(lParam);
            if (!list || !ht) return -1;
            ht->iItem = -1;
            ht->flags = HHT_NOWHERE;
            int x = 0;
            for (int i = 0; i < list->ColumnCount(); ++i) {
                const int w = list->ColumnWidth(i);
                if (ht->pt.x >= x && ht->pt.x < x + w) {
                    ht->iItem = i;
                    // The last 4 pixels of a column count as its divider: with a width of 100
                    // these are 96 to 99.
                    ht->flags = (ht->pt.x >= x + w - 4) ? HHT_ONDIVIDER : HHT_ONHEADER;
                    return i;
                }
                x += w;
            }
            // Right of the last column is told apart from the left side, which keeps HHT_NOWHERE.
            if (ht->pt.x >= x) ht->flags = HHT_TORIGHT;
            return -1;
        }
        case WM_LBUTTONDOWN: {
            HDHITTESTINFO ht{POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0, -1};
            // The click is reported on the press itself and not on the release; a press on a
            // divider or outside the columns does nothing.
            if (SendMessageW(h, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht)) >= 0 &&
                (ht.flags & HHT_ONHEADER)) {
                NMHEADERW nm{};
                nm.iItem = ht.iItem;
                SendNotify(h, HDN_ITEMCLICK, &nm.hdr);
            }
            return 0;
        }
        case WM_SETFONT:
            // The font is kept in the window's extra bytes at offset 0, so the class must be
            // registered with room there for a pointer.
            SetWindowLongPtrW(h, 0, static_cast<LONG_PTR>(wParam));
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtrW(h, 0);
        case WM_PAINT:
            PaintHeader(h, list);
            return 0;
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace zvgui
