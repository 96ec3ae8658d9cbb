// Trees: items under checked handles (which fit 32 bits, never reused), expansion by buttons,
// double clicks and keys, the caret selection, check boxes as state images, hit tests and rects
// from the layout metrics, scrolling by whole rows, and the TVN_* / NM_* notifications.
// Item height: the font's height plus 3, or the tallest image; indent 19 or an image's width + 3.
#include "ZVGuiTreeViewInternal.h"
#include "ZVGuiImageListPixels.h"

#include "ZVWin32Base.h"

#include <algorithm>
#include <atomic>
#include <cwctype>

namespace zvgui {

namespace {

// Handles come from one counter, so a handle of a deleted item never names a new one.
std::atomic<uintptr_t> g_nextItem{1};

}  // namespace

// The check box images are made here alone, so they depend on the style at creation. Without a
// CREATESTRUCT the style starts as 0.
TreeModel::TreeModel(HWND h, const CREATESTRUCTW* cs) : ControlModel(h) {
    style_ = cs ? static_cast<DWORD>(cs->style) : 0;
    if (style_ & TVS_CHECKBOXES) {
        ownStateImages_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
        if (ownStateImages_) FillCheckBoxImages(ownStateImages_, true);
    }
}

TreeModel::~TreeModel() {
    // Image lists given to a tree stay its owner's; only the check boxes' own list goes.
    if (ownStateImages_) ImageList_Destroy(ownStateImages_);
}

// Turns a handle into its node, or null when the item is unknown or deleted. Code that calls out
// to the parent keeps the id and comes back through here, because a Node pointer may be dangling
// by then while an id never names another item.
TreeModel::Node* TreeModel::Find(HTREEITEM h) const {
    auto it = nodes_.find(reinterpret_cast<uintptr_t>(h));
    return it == nodes_.end() ? nullptr : it->second.get();
}

// The flag lets the application claim children it has not inserted yet: both 1 and
// I_CHILDRENCALLBACK count as yes, so such an item can be expanded and filled during
// TVN_ITEMEXPANDING.
bool TreeModel::HasChildren(const Node* n) {
    return !n->children.empty() || n->childrenFlag == 1 || n->childrenFlag == I_CHILDRENCALLBACK;
}

// A top level item has room for a button only with TVS_LINESATROOT.
bool TreeModel::HasButton(const Node* n) const {
    if (!(style_ & TVS_HASBUTTONS)) return false;
    if (!n->parent && !(style_ & TVS_LINESATROOT)) return false;
    return HasChildren(n);
}

// The rows in display order, rebuilt only after Dirty(). Visible means that all parents are
// expanded, not that the row lies inside the window. The reference is to the cache itself, so a
// rebuild changes what a caller holds.
const std::vector<TreeModel::Node*>& TreeModel::Visible() const {
    if (!visibleDirty_) return visible_;
    visible_.clear();
    std::vector<Node*> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        visible_.push_back(n);
        // Children are pushed last first, so that the first one is popped next. With A expanded
        // over B and C, followed by root D, the rows come out as A, B, C, D.
        if (Expanded(n)) stack.insert(stack.end(), n->children.rbegin(), n->children.rend());
    }
    visibleDirty_ = false;
    return visible_;
}

// The row of an item, or -1 when a parent is collapsed; that case is settled before the list is
// built or searched. n must not be null.
int TreeModel::VisibleIndex(const Node* n) const {
    for (const Node* p = n->parent; p; p = p->parent) {
        if (!Expanded(p)) return -1;
    }
    const auto& v = Visible();
    auto it = std::find(v.begin(), v.end(), n);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

int TreeModel::ItemHeight() const {
    // A height set through TVM_SETITEMHEIGHT wins over the font and images. Otherwise a font
    // height of 13 gives 16, and 32 pixel images raise that to 32.
    if (itemHeight_ > 0) return itemHeight_;
    int h = FontHeight(font_) + 3;
    int cx = 0, cy = 0;
    if (images_[0] && ImageList_GetIconSize(images_[0], &cx, &cy)) h = std::max(h, cy);
    if (StateImages() && ImageList_GetIconSize(StateImages(), &cx, &cy)) h = std::max(h, cy);
    return h;
}

RECT TreeModel::Client() const {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

// Counts whole rows: a client height of 100 with 16 pixel rows gives 6. It is 0 when not even one
// row fits, so callers that page or clamp raise it to 1.
int TreeModel::PageRows() const {
    return std::max(0, static_cast<int>(Client().bottom) / ItemHeight());
}

// Lays out one row from left to right, with x moving past each part that exists. A missing part
// becomes a rect of no width, which no point can hit and which keeps the next parts in place. The
// vertical positions mean something only for an item whose VisibleIndex is not negative.
TreeModel::Parts TreeModel::PartsOf(const Node* n) const {
    Parts p;
    const int row = VisibleIndex(n);
    const int top = (row - top_) * ItemHeight();
    const int bottom = top + ItemHeight();
    const RECT c = Client();
    p.row = RECT{0, top, c.right, bottom};
    const bool rootColumn = (style_ & TVS_LINESATROOT) && (style_ & (TVS_HASLINES | TVS_HASBUTTONS));
    // The button sits in the indent column just left of x. At level 1 with a root column, indent
    // 19 and no horizontal scrolling, x is 38 and the button spans 19 to 38.
    int x = -originX_ + (n->level + (rootColumn ? 1 : 0)) * indent_;
    p.button = HasButton(n) ? RECT{x - indent_, top, x, bottom} : RECT{x, top, x, bottom};
    int sx = 0, sy = 0;
    if (StateImages() && StateIndex(n) > 0 && ImageList_GetIconSize(StateImages(), &sx, &sy)) {
        p.state = RECT{x, top, x + sx, bottom};
        x += sx;
    } else {
        p.state = RECT{x, top, x, bottom};
    }
    int ix = 0, iy = 0;
    if (images_[0] && ImageList_GetIconSize(images_[0], &ix, &iy)) {
        p.icon = RECT{x, top, x + ix, bottom};
        x += ix;
    } else {
        p.icon = RECT{x, top, x, bottom};
    }
    p.label = RECT{x, top, x + TextWidth(font_, n->text) + 4, bottom};
    return p;
}

// Outside the client area the flags can combine, such as TVHT_ABOVE with TVHT_TOLEFT, and no item
// is returned. Inside it, a hit on the indent or right of the label still returns the row's item,
// so callers must look at the flags too. flags may be null.
TreeModel::Node* TreeModel::HitTest(POINT pt, UINT* flags) const {
    const RECT c = Client();
    UINT f = 0;
    if (pt.y < 0) f |= TVHT_ABOVE;
    if (pt.y >= c.bottom) f |= TVHT_BELOW;
    if (pt.x < 0) f |= TVHT_TOLEFT;
    if (pt.x >= c.right) f |= TVHT_TORIGHT;
    if (f) {
        if (flags) *flags = f;
        return nullptr;
    }
    // With top_ 5 and 16 pixel rows, y = 40 falls on row 5 + 2 = 7.
    const int row = top_ + pt.y / ItemHeight();
    const auto& v = Visible();
    if (row < 0 || row >= static_cast<int>(v.size())) {
        if (flags) *flags = TVHT_NOWHERE;
        return nullptr;
    }
    Node* n = v[static_cast<size_t>(row)];
    const Parts p = PartsOf(n);
    if (HasButton(n) && PtInRect(&p.button, pt)) {
        f = TVHT_ONITEMBUTTON;
    } else if (PtInRect(&p.state, pt)) {
        f = TVHT_ONITEMSTATEICON;
    } else if (PtInRect(&p.icon, pt)) {
        f = TVHT_ONITEMICON;
    } else if (PtInRect(&p.label, pt)) {
        f = TVHT_ONITEMLABEL;
    } else if (pt.x < p.state.left) {
        // p.state.left marks where the item's own parts begin even without a state image, since
        // the empty rect still stands at x.
        f = TVHT_ONITEMINDENT;
    } else {
        f = TVHT_ONITEMRIGHT;
    }
    if (flags) *flags = f;
    return n;
}

// A null node leaves the zeroed struct alone, which is how the parent sees that there is no old or
// new item.
void TreeModel::NotifyItem(TVITEMW* out, const Node* n) const {
    if (!n) return;
    out->mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    out->hItem = Handle(n);
    out->state = n->state;
    out->stateMask = 0xFFFF;
    out->lParam = n->param;
    out->iImage = n->image;
    out->iSelectedImage = n->selectedImage;
    // Any non-zero flag is reported as 1, I_CHILDRENCALLBACK included.
    out->cChildren = n->children.empty() ? (n->childrenFlag ? 1 : 0) : 1;
    // The text is lent for the call.
    out->pszText = const_cast<LPWSTR>(n->text.c_str());
}

// Returns the parent's answer, which the callers of the -ING codes treat as a veto when it is not
// zero. The handler may delete items or destroy the control, so after this call nodes need a fresh
// Find and Dead() a test.
LRESULT TreeModel::TreeNotify(UINT code, UINT action, const Node* oldNode, const Node* newNode, POINT pt) {
    NMTREEVIEWW nm{};
    nm.action = action;
    NotifyItem(&nm.itemOld, oldNode);
    NotifyItem(&nm.itemNew, newNode);
    nm.ptDrag = pt;
    return SendNotify(hwnd, code, &nm.hdr);
}

// Writes only the fields that the caller's mask names, and of the state only the bits in its
// stateMask.
void TreeModel::FillItem(const Node* n, TVITEMW* out, bool ansi) const {
    if (out->mask & TVIF_TEXT) CopyOut(n->text, out->pszText, out->cchTextMax, ansi);
    if (out->mask & TVIF_IMAGE) out->iImage = n->image;
    if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = n->selectedImage;
    if (out->mask & TVIF_STATE) out->state = n->state & out->stateMask;
    if (out->mask & TVIF_PARAM) out->lParam = n->param;
    if (out->mask & TVIF_CHILDREN) out->cChildren = n->children.empty() ? (n->childrenFlag == 1 ? 1 : 0) : 1;
}

// nodes_ owns each Node; roots_ and the children lists hold plain pointers to them. A null parent
// or TVI_ROOT means the top level, while an unknown parent handle fails the insert.
HTREEITEM TreeModel::Insert(const TVINSERTSTRUCTW& ins, bool ansi) {
    Node* parent = nullptr;
    if (ins.hParent && ins.hParent != TVI_ROOT) {
        parent = Find(ins.hParent);
        if (!parent) return nullptr;
    }
    auto owned = std::make_unique<Node>();
    Node* n = owned.get();
    n->id = g_nextItem.fetch_add(1);
    n->parent = parent;
    n->level = parent ? parent->level + 1 : 0;
    const TVITEMW& it = ins.item;
    // LPSTR_TEXTCALLBACKW is a marker and no pointer to text, so it must be caught before ArgText
    // reads it. Such an item gets empty text.
    if (it.mask & TVIF_TEXT)
        n->text = it.pszText == LPSTR_TEXTCALLBACKW ? std::wstring() : ArgText(it.pszText, ansi);
    if (it.mask & TVIF_IMAGE) n->image = it.iImage;
    if (it.mask & TVIF_SELECTEDIMAGE) n->selectedImage = it.iSelectedImage;
    if (it.mask & TVIF_PARAM) n->param = it.lParam;
    if (it.mask & TVIF_CHILDREN) n->childrenFlag = it.cChildren;
    // These two bits are not taken from the caller: Select keeps TVIS_SELECTED in step with
    // caret_, and Expand uses TVIS_EXPANDEDONCE to decide whether to notify.
    if (it.mask & TVIF_STATE) n->state = it.state & it.stateMask & ~(TVIS_SELECTED | TVIS_EXPANDEDONCE);
    // State image 1 is the unchecked box. A caller that passed its own state image keeps it.
    if ((style_ & TVS_CHECKBOXES) && !(n->state & TVIS_STATEIMAGEMASK)) n->state |= INDEXTOSTATEIMAGEMASK(1);
    std::vector<Node*>& siblings = parent ? parent->children : roots_;
    // The end is also the fallback when hInsertAfter names no item or one that is not a sibling
    // here.
    size_t at = siblings.size();
    if (ins.hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (ins.hInsertAfter == TVI_SORT) {
        // The new item goes after those with equal text. This gives sorted order only if the
        // siblings are sorted already: B put among a and c lands at index 1.
        at = 0;
        while (at < siblings.size() && CompareNoCase(siblings[at]->text, n->text) <= 0) ++at;
    } else if (ins.hInsertAfter && ins.hInsertAfter != TVI_LAST) {
        Node* after = Find(ins.hInsertAfter);
        auto pos = std::find(siblings.begin(), siblings.end(), after);
        if (pos != siblings.end()) at = static_cast<size_t>(pos - siblings.begin()) + 1;
    }
    siblings.insert(siblings.begin() + static_cast<long>(at), n);
    // Moving the unique_ptr does not move the Node, so the pointer just stored among the siblings
    // stays good.
    nodes_[n->id] = std::move(owned);
    // Must come before UpdateScrollBars, which counts the rows through Visible().
    Dirty();
    UpdateScrollBars();
    InvalidateRect(hwnd, nullptr, TRUE);
    return Handle(n);
}

// Deletes nothing itself. It collects the ids with children ahead of their parent, and Delete
// sends its notifications in that order.
void TreeModel::DeleteSubtree(Node* n, std::vector<uintptr_t>* gone) {
    for (Node* c : n->children) DeleteSubtree(c, gone);
    gone->push_back(n->id);
}

// A null n empties the tree. The ids are collected first, then the selection moves, TVN_DELETEITEM
// goes out for each item while all of them can still be looked up, and only then are the nodes
// unlinked and freed. The answer is false when the control or the item went away during a
// notification.
bool TreeModel::Delete(Node* n) {
    std::vector<uintptr_t> gone;
    if (n) {
        DeleteSubtree(n, &gone);
    } else {
        for (Node* r : roots_) DeleteSubtree(r, &gone);
    }
    // The selection moves off an item that goes: to its next sibling, else the previous, else
    // its parent.
    bool caretGoes = false;
    // A caret on any descendant counts as well, not just one on n itself.
    for (uintptr_t id : gone) caretGoes = caretGoes || (caret_ && caret_->id == id);
    if (caretGoes && n) {
        std::vector<Node*>& sib = SiblingsOf(n);
        auto pos = std::find(sib.begin(), sib.end(), n);
        Node* next = nullptr;
        if (pos != sib.end() && pos + 1 != sib.end()) {
            next = *(pos + 1);
        } else if (pos != sib.begin() && pos != sib.end()) {
            next = *(pos - 1);
        } else {
            next = n->parent;
        }
        // Taken before Select, whose notifications may already free n.
        const uintptr_t nid = n->id;
        Select(next, TVC_UNKNOWN);
        if (Dead() || !nodes_.count(nid)) return false;
    } else if (caretGoes) {
        // When the whole tree goes there is nowhere to move the selection, so it is dropped
        // without TVN_SELCHANGED.
        caret_ = nullptr;
    }
    for (uintptr_t id : gone) {
        Node* d = Find(reinterpret_cast<HTREEITEM>(id));
        // A handler may have deleted this item already.
        if (!d) continue;
        TreeNotify(TVN_DELETEITEM, 0, d, nullptr);
        if (Dead()) return false;
    }
    if (n) {
        if (!nodes_.count(n->id)) return false;
        std::vector<Node*>& sib = SiblingsOf(n);
        // Only the top of the subtree needs unlinking, as the lists below it vanish with their
        // nodes.
        sib.erase(std::remove(sib.begin(), sib.end(), n), sib.end());
        // A parent left without children loses its expanded state.
        if (n->parent && n->parent->children.empty() && !n->parent->childrenFlag)
            n->parent->state &= ~static_cast<UINT>(TVIS_EXPANDED);
    } else {
        roots_.clear();
        top_ = 0;
    }
    for (uintptr_t id : gone) {
        // The parent can refuse the move of the selection, so caret_ may still point into the
        // subtree. Both pointers must be cleared before the erase, which frees the node.
        if (caret_ && caret_->id == id) caret_ = nullptr;
        if (dropHilite_ && dropHilite_->id == id) dropHilite_ = nullptr;
        nodes_.erase(id);
    }
    Dirty();
    // Fewer rows may leave top_ too far down. SetTop would not do here: it returns early when the
    // row is unchanged, yet the bars and the window need updating either way.
    top_ = std::clamp(top_, 0, std::max(0, static_cast<int>(Visible().size()) - std::max(1, PageRows())));
    UpdateScrollBars();
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// With user set the parent is always notified; otherwise only while the item lacks
// TVIS_EXPANDEDONCE. True means the item is in the wanted state or the change was made, even if
// the item vanished in the last notification. False means a null item, nothing to expand, a veto,
// or a loss before the change.
bool TreeModel::Expand(Node* n, UINT code, bool user) {
    if (!n) return false;
    const bool expanded = Expanded(n);
    // The low two bits hold the action (collapse 1, expand 2, toggle 3); flags such as
    // TVE_COLLAPSERESET lie above them.
    UINT action = code & 3;
    if (action == TVE_TOGGLE) action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    if (action == TVE_EXPAND && !HasChildren(n)) return false;
    // Already as wanted when both sides agree, such as collapsing a collapsed item. A reset goes
    // on regardless, so that it can clear the expanded-once mark.
    if ((action == TVE_EXPAND) == expanded && !(code & TVE_COLLAPSERESET)) return true;
    const bool notify = user || !(n->state & TVIS_EXPANDEDONCE);
    const uintptr_t id = n->id;
    // Sent before the state changes, so the handler can insert the children now or refuse with a
    // non-zero answer.
    if (notify && TreeNotify(TVN_ITEMEXPANDINGW, action, nullptr, n)) return false;
    if (Dead() || !(n = Find(reinterpret_cast<HTREEITEM>(id)))) return false;
    if (action == TVE_EXPAND) {
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        n->state &= ~static_cast<UINT>(TVIS_EXPANDED);
        // Without the mark, the next expansion by message notifies the parent again.
        if (code & TVE_COLLAPSERESET) n->state &= ~static_cast<UINT>(TVIS_EXPANDEDONCE);
    }
    Dirty();
    const int rows = static_cast<int>(Visible().size());
    top_ = std::clamp(top_, 0, std::max(0, rows - std::max(1, PageRows())));
    UpdateScrollBars();
    InvalidateRect(hwnd, nullptr, TRUE);
    if (notify) TreeNotify(TVN_ITEMEXPANDEDW, action, nullptr, n);
    if (Dead() || !(n = Find(reinterpret_cast<HTREEITEM>(id)))) return true;
    // A selection hidden by the collapse moves to the collapsed item.
    if (action == TVE_COLLAPSE && caret_ && caret_ != n) {
        // Walks up from the selection to see whether the collapsed item is one of its parents; a
        // selection elsewhere stays put.
        for (Node* p = caret_->parent; p; p = p->parent) {
            if (p == n) {
                Select(n, TVC_UNKNOWN);
                break;
            }
        }
    }
    return true;
}

// Expands n first and reads its children afterwards, so items that the parent inserts during the
// notification are expanded too. The list is copied because the nested calls can change
// n->children during the loop.
void TreeModel::ExpandAll(Node* n) {
    const uintptr_t id = n->id;
    Expand(n, TVE_EXPAND, true);
    if (Dead() || !(n = Find(reinterpret_cast<HTREEITEM>(id)))) return;
    const std::vector<Node*> kids = n->children;
    for (Node* c : kids) {
        const uintptr_t cid = c->id;
        if (Node* again = Find(reinterpret_cast<HTREEITEM>(cid))) ExpandAll(again);
        if (Dead()) return;
    }
}

// Passing null clears the selection. The parent can refuse in TVN_SELCHANGING, before anything
// changes; TVN_SELCHANGED follows once caret_ and the state bits agree again.
bool TreeModel::Select(Node* n, UINT action) {
    // Selecting the current item again sends no notification and just brings it into view.
    if (n == caret_) {
        if (n) EnsureVisible(n);
        return true;
    }
    // Ids start at 1, so 0 can stand for no item.
    const uintptr_t newId = n ? n->id : 0;
    const uintptr_t oldId = caret_ ? caret_->id : 0;
    if (TreeNotify(TVN_SELCHANGINGW, action, caret_, n)) return false;
    if (Dead()) return false;
    // The old item may be gone by now. The change then goes on and TVN_SELCHANGED carries an empty
    // itemOld.
    Node* old = oldId ? Find(reinterpret_cast<HTREEITEM>(oldId)) : nullptr;
    n = newId ? Find(reinterpret_cast<HTREEITEM>(newId)) : nullptr;
    if (newId && !n) return false;
    if (old) {
        old->state &= ~static_cast<UINT>(TVIS_SELECTED);
        InvalidateNode(old);
    }
    caret_ = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        EnsureVisible(n);
        InvalidateNode(n);
    }
    // EnsureVisible may open parents and so notify, which is why this is tested once more.
    if (Dead()) return false;
    TreeNotify(TVN_SELCHANGEDW, action, old, n);
    return true;
}

// At most one item carries the drop mark, apart from the selection and without notifications. Null
// removes it.
void TreeModel::SetDropHilite(Node* n) {
    if (dropHilite_) {
        dropHilite_->state &= ~static_cast<UINT>(TVIS_DROPHILITED);
        InvalidateNode(dropHilite_);
    }
    dropHilite_ = n;
    if (n) {
        n->state |= TVIS_DROPHILITED;
        InvalidateNode(n);
    }
}

// Opens the collapsed parents, then scrolls by as few rows as possible. False when the item is
// null or vanishes, or when a parent stays closed.
bool TreeModel::EnsureVisible(Node* n) {
    if (!n) return false;
    const uintptr_t id = n->id;
    // The parents open first, top down.
    std::vector<uintptr_t> chain;
    for (Node* p = n->parent; p; p = p->parent) chain.push_back(p->id);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Passes false for user, so a parent that was open before is reopened silently. A refusal
        // leaves it closed, and the VisibleIndex test below then fails.
        if (Node* p = Find(reinterpret_cast<HTREEITEM>(*it)); p && !Expanded(p)) Expand(p, TVE_EXPAND, false);
        if (Dead()) return false;
    }
    n = Find(reinterpret_cast<HTREEITEM>(id));
    if (!n) return false;
    const int row = VisibleIndex(n);
    if (row < 0) return false;
    const int page = std::max(1, PageRows());
    if (row < top_) {
        SetTop(row);
    } else if (row >= top_ + page) {
        // Puts the item on the last whole row: row 10 with a page of 8 gives top 3, showing rows 3
        // to 10.
        SetTop(row - page + 1);
    }
    return true;
}

// Clamps so that the last page stays full: 20 rows with a page of 8 allow a top row of 0 to 12.
// When nothing moves it returns before touching the bars, so callers that changed the page or row
// count must call UpdateScrollBars themselves.
void TreeModel::SetTop(int row) {
    const int rows = static_cast<int>(Visible().size());
    row = std::clamp(row, 0, std::max(0, rows - std::max(1, PageRows())));
    if (row == top_) return;
    top_ = row;
    UpdateScrollBars();
    InvalidateRect(hwnd, nullptr, TRUE);
}

void TreeModel::SetOriginX(int x) {
    // No farther than the horizontal bar reaches.
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_HORZ, &si);
    // The range is inclusive, so the last position is nMax - nPage + 1: content 300 wide gives
    // nMax 299, and with a page of 200 the limit is 100.
    x = std::clamp(x, 0, std::max(0, si.nMax - static_cast<int>(si.nPage) + 1));
    if (x == originX_) return;
    originX_ = x;
    UpdateScrollBars();
    InvalidateRect(hwnd, nullptr, TRUE);
}

void TreeModel::UpdateScrollBars() {
    if (inScrollUpdate_ || (style_ & TVS_NOSCROLL)) return;
    // SetScrollInfo can show or hide a bar, which resizes the client area and brings WM_SIZE back
    // into this method. The flag stops that recursion.
    inScrollUpdate_ = true;
    // A bar that appears in the first round shrinks the client area for the other one, so the
    // second round measures again.
    for (int round = 0; round < 2; ++round) {
        const int rows = static_cast<int>(Visible().size());
        SCROLLINFO v{sizeof(v),
                     SIF_RANGE | SIF_PAGE | SIF_POS,
                     0,
                     std::max(0, rows - 1),
                     static_cast<UINT>(std::max(1, PageRows())),
                     top_,
                     0};
        SetScrollInfo(hwnd, SB_VERT, &v, TRUE);
        if (!(style_ & TVS_NOHSCROLL)) {
            int width = 0;
            // PartsOf gives positions already shifted by the scroll offset; adding originX_ back
            // yields the full content width.
            for (const Node* n : Visible())
                width = std::max(width, static_cast<int>(PartsOf(n).label.right) + originX_);
            const RECT c = Client();
            SCROLLINFO hz{sizeof(hz),
                          SIF_RANGE | SIF_PAGE | SIF_POS,
                          0,
                          std::max(0, width - 1),
                          static_cast<UINT>(std::max(0, static_cast<int>(c.right))),
                          originX_,
                          0};
            SetScrollInfo(hwnd, SB_HORZ, &hz, TRUE);
        }
    }
    inScrollUpdate_ = false;
}

// Null and hidden items are ignored, so callers can pass caret_ without a test.
void TreeModel::InvalidateNode(const Node* n) {
    if (!n || VisibleIndex(n) < 0) return;
    const RECT r = PartsOf(n).row;
    InvalidateRect(hwnd, &r, TRUE);
}

// Goes from 2 to 1 and from anything else to 2, leaving the other state bits alone. The parent is
// not notified.
void TreeModel::ToggleCheck(Node* n) {
    if (!n || !(style_ & TVS_CHECKBOXES)) return;
    const int index = StateIndex(n);
    n->state = (n->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(index == 2 ? 1 : 2);
    InvalidateNode(n);
}

// The first switch answers the codes that need no item; the second one starts from n. The visible
// codes follow the list of expanded rows, so they also reach items scrolled out of the window.
TreeModel::Node* TreeModel::NextItem(Node* n, UINT code) const {
    const auto& v = Visible();
    switch (code) {
        case TVGN_ROOT:
            return roots_.empty() ? nullptr : roots_.front();
        case TVGN_CARET:
            return caret_;
        case TVGN_DROPHILITE:
            return dropHilite_;
        case TVGN_FIRSTVISIBLE:
            return top_ < static_cast<int>(v.size()) ? v[static_cast<size_t>(top_)] : nullptr;
        case TVGN_LASTVISIBLE:
            // The last row of the whole expanded list, not the last one on screen.
            return v.empty() ? nullptr : v.back();
        default:
            break;
    }
    if (!n) {
        // NULL asks from the root for a child.
        if (code == TVGN_CHILD) return roots_.empty() ? nullptr : roots_.front();
        return nullptr;
    }
    switch (code) {
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            const std::vector<Node*>& sib = n->parent ? n->parent->children : roots_;
            auto pos = std::find(sib.begin(), sib.end(), n);
            if (pos == sib.end()) return nullptr;
            if (code == TVGN_NEXT) return pos + 1 == sib.end() ? nullptr : *(pos + 1);
            return pos == sib.begin() ? nullptr : *(pos - 1);
        }
        case TVGN_PARENT:
            return n->parent;
        case TVGN_CHILD:
            return n->children.empty() ? nullptr : n->children.front();
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
            const int row = VisibleIndex(n);
            if (row < 0) return nullptr;
            const int next = row + (code == TVGN_NEXTVISIBLE ? 1 : -1);
            return next >= 0 && next < static_cast<int>(v.size()) ? v[static_cast<size_t>(next)] : nullptr;
        }
        default:
            return nullptr;
    }
}

// Handles a button going down: focus first, then a double click or a press on the expand button,
// and then the question whether this becomes a click or a drag. FinishPress carries out the
// result, either from here or later from Proc.
void TreeModel::Press(UINT msg, POINT pt) {
    if (GetFocus() != hwnd) SetFocus(hwnd);
    if (Dead()) return;
    const bool right = msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK;
    UINT flags = 0;
    Node* n = HitTest(pt, &flags);
    const uintptr_t id = n ? n->id : 0;
    if (msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK) {
        // A right double click ends with its notification. For the left button a non-zero answer
        // keeps the item from toggling.
        if (SendBareNotify(hwnd, right ? NM_RDBLCLK : NM_DBLCLK) || Dead() || right) return;
        n = id ? Find(reinterpret_cast<HTREEITEM>(id)) : nullptr;
        if (n && (flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON))) Expand(n, TVE_TOGGLE, true);
        return;
    }
    // The button acts on the press, not on the release. FinishPress still sends NM_CLICK
    // afterwards, but the flags keep it from selecting the item.
    if (!right && n && (flags & TVHT_ONITEMBUTTON)) {
        Expand(n, TVE_TOGGLE, true);
        if (Dead()) return;
        n = Find(reinterpret_cast<HTREEITEM>(id));
    }
    POINT at{};
    // TVHT_ONITEM covers the icon, label and state image, so a drag cannot start from the button,
    // the indent or the space to the right.
    const bool dragSource = n && (flags & TVHT_ONITEM) && !(style_ & TVS_DISABLEDRAGDROP);
    const Gesture g = DetectDrag(hwnd, pt, right ? WM_RBUTTONUP : WM_LBUTTONUP, &at);
    if (Dead()) return;
    n = id ? Find(reinterpret_cast<HTREEITEM>(id)) : nullptr;
    // Undecided yet: the press is kept and the mouse captured, and WM_MOUSEMOVE or the button's
    // release in Proc finishes it. The item is kept by id, as it may be deleted in between.
    if (g == Gesture::kPending) {
        pressed_ = true;
        pressRight_ = right;
        pressItem_ = id;
        pressFlags_ = flags;
        pressPt_ = pt;
        SetCapture(hwnd);
        return;
    }
    // A drag from a place that cannot be dragged is finished as a click.
    FinishPress(g == Gesture::kDrag && dragSource, right, n, flags, pt);
}

// n, flags and pt describe where the press began, not where the mouse is now.
void TreeModel::FinishPress(bool drag, bool right, Node* n, UINT flags, POINT pt) {
    const uintptr_t id = n ? n->id : 0;
    if (drag) {
        if (n) TreeNotify(right ? TVN_BEGINRDRAGW : TVN_BEGINDRAGW, 0, nullptr, n, pt);
        return;
    }
    // A right click leaves the selection as it is. Unless NM_RCLICK is answered with non-zero,
    // WM_CONTEXTMENU follows in screen coordinates; Proc has no case for it, so DefWindowProcW
    // passes it up to the parent.
    if (right) {
        if (SendBareNotify(hwnd, NM_RCLICK) || Dead()) return;
        POINT screen = pt;
        ClientToScreen(hwnd, &screen);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(screen.x, screen.y));
        return;
    }
    // NM_CLICK comes before the default action, which a non-zero answer cancels.
    if (SendBareNotify(hwnd, NM_CLICK) || Dead()) return;
    n = id ? Find(reinterpret_cast<HTREEITEM>(id)) : nullptr;
    if (!n) return;
    // A click on the state image toggles the check without selecting the item.
    if (flags & TVHT_ONITEMSTATEICON) {
        ToggleCheck(n);
    } else if ((flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) ||
               ((style_ & TVS_FULLROWSELECT) && (flags & (TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT)))) {
        Select(n, TVC_BYMOUSE);
    }
}

// TVN_KEYDOWN goes out first and its answer is ignored. The keys that move then settle on one
// target item and share the Select at the end; the others act and return.
void TreeModel::Key(UINT vk) {
    NMTVKEYDOWN kd{};
    kd.wVKey = static_cast<WORD>(vk);
    SendNotify(hwnd, TVN_KEYDOWN, &kd.hdr);
    if (Dead()) return;
    // Fetched after the notification, since its handler may have changed the tree.
    const auto& v = Visible();
    if (v.empty()) return;
    Node* c = caret_;
    Node* to = nullptr;
    // The row is -1 without a selection, and Up and Down then go to the first row.
    const int row = c ? VisibleIndex(c) : -1;
    const int page = std::max(1, PageRows());
    switch (vk) {
        case VK_UP:
            to = row <= 0 ? v.front() : v[static_cast<size_t>(row - 1)];
            break;
        case VK_DOWN:
            to = row < 0 ? v.front()
                         : v[static_cast<size_t>(std::min(row + 1, static_cast<int>(v.size()) - 1))];
            break;
        case VK_PRIOR:
            // Pages overlap by one row: from row 10 with a page of 8, Page Up goes to row 3 and
            // Page Down to row 17, within the ends of the list.
            to = v[static_cast<size_t>(std::max(0, row - page + 1))];
            break;
        case VK_NEXT:
            to = v[static_cast<size_t>(std::clamp(row + page - 1, 0, static_cast<int>(v.size()) - 1))];
            break;
        case VK_HOME:
            to = v.front();
            break;
        case VK_END:
            to = v.back();
            break;
        case VK_LEFT:
            if (!c) return;
            // The first press closes an open item; the next one moves to its parent. A closed root
            // has no parent, so nothing happens.
            if (Expanded(c) && !c->children.empty()) {
                Expand(c, TVE_COLLAPSE, true);
                return;
            }
            to = c->parent;
            break;
        case VK_RIGHT:
            if (!c) return;
            // The mirror of Left: open first, and step to the first child on the next press.
            if (!Expanded(c) && HasChildren(c)) {
                Expand(c, TVE_EXPAND, true);
                return;
            }
            to = c->children.empty() ? nullptr : c->children.front();
            break;
        case VK_ADD:
            if (c) Expand(c, TVE_EXPAND, true);
            return;
        case VK_SUBTRACT:
            if (c) Expand(c, TVE_COLLAPSE, true);
            return;
        case VK_MULTIPLY:
            if (c) ExpandAll(c);
            return;
        case VK_SPACE:
            if (c && (style_ & TVS_CHECKBOXES)) ToggleCheck(c);
            return;
        case VK_RETURN:
            SendBareNotify(hwnd, NM_RETURN);
            return;
        default:
            return;
    }
    if (to) Select(to, TVC_BYKEYBOARD);
}

// Keys that follow within kTypeAheadMs build up one prefix; a longer pause starts afresh.
void TreeModel::TypeAhead(wchar_t ch) {
    const DWORD now = GetTickCount();
    if (now - typedAt_ > kTypeAheadMs) typed_.clear();
    typedAt_ = now;
    typed_ += ch;
    const auto& v = Visible();
    const int n = static_cast<int>(v.size());
    if (n == 0) return;
    const int start = caret_ ? std::max(0, VisibleIndex(caret_)) : 0;
    // A first letter looks beyond the selection, so pressing it again after a pause steps through
    // the matches. Longer text begins at the selection, which may still match: from row 2 of 5, b
    // tries 3, 4, 0, 1, 2, and br then starts at the row just found.
    const int first = typed_.size() == 1 ? start + 1 : start;
    for (int k = 0; k < n; ++k) {
        Node* node = v[static_cast<size_t>((first + k) % n)];
        if (StartsWithNoCase(node->text, typed_)) {
            Select(node, TVC_BYKEYBOARD);
            return;
        }
    }
}

void TreeModel::OnScroll(bool vertical, UINT code) {
    // The track position is read from the bar because the scroll message itself carries only 16
    // bits of it.
    SCROLLINFO si{sizeof(si), SIF_TRACKPOS, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, vertical ? SB_VERT : SB_HORZ, &si);
    int pos = 0;
    if (vertical) {
        // Vertical positions count rows, horizontal ones pixels, with a line step of 10.
        if (ScrollTarget(code, top_, 1, std::max(1, PageRows()), si.nTrackPos, &pos)) SetTop(pos);
    } else if (ScrollTarget(code, originX_, 10, static_cast<int>(Client().right), si.nTrackPos, &pos)) {
        SetOriginX(pos);
    }
}

// The image spans the icon and label at full row height, without button or state image. The model
// keeps no hold on the list, so whoever sent TVM_CREATEDRAGIMAGE has to destroy it.
HIMAGELIST TreeModel::CreateDragImage(Node* n) {
    if (!n) return nullptr;
    const Parts p = PartsOf(n);
    RECT r{p.icon.left, p.row.top, p.label.right, p.row.bottom};
    HIMAGELIST il =
        ImageList_Create(std::max(1, static_cast<int>(r.right - r.left)),
                         std::max(1, static_cast<int>(r.bottom - r.top)), ILC_COLOR32 | ILC_MASK, 1, 0);
    // Makes the one image slot that the drawing then fills.
    if (il) ImageList_SetImageCount(il, 1);
    DrawDragImage(il, n, r);
    return il;
}

LRESULT TreeModel::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            UpdateScrollBars();
            return 0;
        case WM_SIZE:
            // A taller window may leave top_ past the last full page, so it is clamped again. The
            // bars are updated separately because SetTop skips them when the row stays.
            SetTop(top_);
            UpdateScrollBars();
            return 0;
        case WM_STYLECHANGED:
            style_ = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
            Dirty();
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            UpdateScrollBars();
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_GETDLGCODE:
            // Keeps a dialog from using the arrow keys and characters for its own navigation.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            // Done ahead of the notification, whose handler may destroy the control.
            InvalidateNode(caret_);
            SendBareNotify(hwnd, NM_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateNode(caret_);
            SendBareNotify(hwnd, NM_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            Press(msg, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_MOUSEMOVE:
            // Ends a pending press once the mouse has gone far enough. pressed_ is cleared before
            // ReleaseCapture, which sends WM_CAPTURECHANGED straight back here, so the press is
            // finished only once.
            if (pressed_ && BeyondDragDistance(pressPt_, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
                pressed_ = false;
                if (GetCapture() == hwnd) ReleaseCapture();
                Node* n = Find(reinterpret_cast<HTREEITEM>(pressItem_));
                FinishPress(n && (pressFlags_ & TVHT_ONITEM) && !(style_ & TVS_DISABLEDRAGDROP), pressRight_,
                            n, pressFlags_, pressPt_);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // Only the button that began the press can finish it.
            if (pressed_ && (msg == WM_RBUTTONUP) == pressRight_) {
                pressed_ = false;
                if (GetCapture() == hwnd) ReleaseCapture();
                FinishPress(false, pressRight_, Find(reinterpret_cast<HTREEITEM>(pressItem_)), pressFlags_,
                            pressPt_);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window drops the press with neither click nor drag.
            if (reinterpret_cast<HWND>(lParam) != hwnd) pressed_ = false;
            return 0;
        case WM_KEYDOWN:
            Key(static_cast<UINT>(wParam));
            return 0;
        case WM_CHAR:
            // Space and the keypad's plus, minus and star already act in Key, so their characters
            // must not start a search.
            if (wParam > 0x20 && wParam != '+' && wParam != '-' && wParam != '*')
                TypeAhead(static_cast<wchar_t>(wParam));
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL:
            OnScroll(msg == WM_VSCROLL, LOWORD(wParam));
            return 0;
        case WM_MOUSEWHEEL:
            // One notch of 120 moves 3 rows; a delta of -240 moves 6 down. SetTop keeps the result
            // in range.
            SetTop(top_ - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3);
            return 0;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            // Tells Windows that nothing is left to erase, which leaves the background to Paint.
            return TRUE;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;

        case TVM_INSERTITEMW:
        case TVM_INSERTITEMA: {
            // The A and W structs have the same layout and differ in the type of the text pointer
            // alone, so one cast serves both and the flag says how to read the text.
            const auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
            return ins ? reinterpret_cast<LRESULT>(Insert(*ins, msg == TVM_INSERTITEMA)) : 0;
        }
        case TVM_DELETEITEM: {
            HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
            // Null and TVI_ROOT both empty the tree, whereas a stale handle fails below.
            if (!h || h == TVI_ROOT) return Delete(nullptr) ? TRUE : FALSE;
            Node* n = Find(h);
            return n && Delete(n) ? TRUE : FALSE;
        }
        case TVM_EXPAND:
            return Expand(Find(reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam), false)
                       ? TRUE
                       : FALSE;
        case TVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return FALSE;
            // On entry the start of the RECT holds the item's handle, so it must be read before
            // the rect is written over it.
            Node* n = Find(*reinterpret_cast<HTREEITEM*>(lParam));
            if (!n || VisibleIndex(n) < 0) return FALSE;
            const Parts p = PartsOf(n);
            *r = wParam ? p.label : p.row;
            return TRUE;
        }
        case TVM_GETCOUNT:
            return static_cast<LRESULT>(nodes_.size());
        case TVM_GETINDENT:
            return indent_;
        case TVM_SETINDENT:
            indent_ = std::max(static_cast<int>(wParam), 4);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == static_cast<WPARAM>(TVSIL_STATE) ? StateImages()
                                                                                        : images_[0]);
        case TVM_SETIMAGELIST: {
            const int which = wParam == static_cast<WPARAM>(TVSIL_STATE) ? 1 : 0;
            HIMAGELIST old = which ? StateImages() : images_[0];
            images_[which] = reinterpret_cast<HIMAGELIST>(lParam);
            int cx = 0, cy = 0;
            // The indent only grows: 16 pixel images leave 19 as it is, while 32 pixel ones make
            // it 35.
            if (which == 0 && images_[0] && ImageList_GetIconSize(images_[0], &cx, &cy))
                indent_ = std::max(indent_, cx + 3);
            UpdateScrollBars();
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case TVM_GETNEXTITEM: {
            Node* n = lParam ? Find(reinterpret_cast<HTREEITEM>(lParam)) : nullptr;
            // A stale handle must not pass for NULL, or TVGN_CHILD would answer with the first
            // root.
            if (lParam && !n) return 0;
            return reinterpret_cast<LRESULT>(Handle(NextItem(n, static_cast<UINT>(wParam))));
        }
        case TVM_SELECTITEM: {
            Node* n = lParam ? Find(reinterpret_cast<HTREEITEM>(lParam)) : nullptr;
            // Likewise, a stale handle must not clear the selection or the drop mark.
            if (lParam && !n) return FALSE;
            switch (wParam & 0xFF) {
                case TVGN_CARET:
                    return Select(n, TVC_UNKNOWN) ? TRUE : FALSE;
                case TVGN_DROPHILITE:
                    SetDropHilite(n);
                    return TRUE;
                case TVGN_FIRSTVISIBLE:
                    if (!n || !EnsureVisible(n)) return FALSE;
                    // SetTop clamps, so an item on the last page may end up below the top row.
                    SetTop(VisibleIndex(n));
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        case TVM_GETITEMW:
        case TVM_GETITEMA: {
            auto* it = reinterpret_cast<TVITEMW*>(lParam);
            Node* n = it ? Find(it->hItem) : nullptr;
            if (!n) return FALSE;
            FillItem(n, it, msg == TVM_GETITEMA);
            return TRUE;
        }
        case TVM_SETITEMW:
        case TVM_SETITEMA: {
            const auto* it = reinterpret_cast<const TVITEMW*>(lParam);
            Node* n = it ? Find(it->hItem) : nullptr;
            if (!n) return FALSE;
            if (it->mask & TVIF_TEXT) n->text = ArgText(it->pszText, msg == TVM_SETITEMA);
            if (it->mask & TVIF_IMAGE) n->image = it->iImage;
            if (it->mask & TVIF_SELECTEDIMAGE) n->selectedImage = it->iSelectedImage;
            if (it->mask & TVIF_PARAM) n->param = it->lParam;
            if (it->mask & TVIF_CHILDREN) n->childrenFlag = it->cChildren;
            if (it->mask & TVIF_STATE) {
                // Selection and expansion have their own paths; the rest is set here.
                const UINT mask = it->stateMask & ~static_cast<UINT>(TVIS_SELECTED);
                // Only bits in the mask change: state 0x1022 with mask 0xF000 and new state 0x2000
                // becomes 0x2022. TVIS_EXPANDED can still come in this way, without notifications,
                // so the row list has to be rebuilt.
                n->state = (n->state & ~mask) | (it->state & mask);
                Dirty();
                UpdateScrollBars();
            }
            InvalidateNode(n);
            return TRUE;
        }
        case TVM_GETITEMSTATE: {
            Node* n = Find(reinterpret_cast<HTREEITEM>(wParam));
            return n ? n->state & static_cast<UINT>(lParam) : 0;
        }
        case TVM_GETVISIBLECOUNT:
            return PageRows();
        case TVM_HITTEST: {
            auto* ht = reinterpret_cast<TVHITTESTINFO*>(lParam);
            if (!ht) return 0;
            ht->hItem = Handle(HitTest(ht->pt, &ht->flags));
            return reinterpret_cast<LRESULT>(ht->hItem);
        }
        case TVM_ENSUREVISIBLE:
            return EnsureVisible(Find(reinterpret_cast<HTREEITEM>(lParam))) ? TRUE : FALSE;
        case TVM_SORTCHILDREN: {
            Node* n = lParam && reinterpret_cast<HTREEITEM>(lParam) != TVI_ROOT
                          ? Find(reinterpret_cast<HTREEITEM>(lParam))
                          : nullptr;
            std::vector<Node*>& list = n ? n->children : roots_;
            // Sorts the direct children only, ignoring case. The stable sort keeps items with
            // equal text in their order.
            std::stable_sort(list.begin(), list.end(), [](const Node* a, const Node* b) {
                return CompareNoCase(a->text, b->text) < 0;
            });
            Dirty();
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case TVM_SETITEMHEIGHT: {
            const int old = ItemHeight();
            // Read as a signed word, so that -1 brings back the automatic height.
            int h = static_cast<int>(static_cast<SHORT>(LOWORD(wParam)));
            // Odd heights are rounded down, 17 to 16, unless the style allows them. A height of 1
            // becomes 0 and so also means automatic.
            if (h > 0 && !(style_ & TVS_NONEVENHEIGHT)) h &= ~1;
            itemHeight_ = h > 0 ? h : 0;
            SetTop(top_);
            UpdateScrollBars();
            InvalidateRect(hwnd, nullptr, TRUE);
            return old;
        }
        case TVM_GETITEMHEIGHT:
            return ItemHeight();
        case TVM_SETBKCOLOR: {
            const COLORREF old = bkColor_;
            bkColor_ = static_cast<COLORREF>(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            // A colour that was never set is reported as -1, not as the inner CLR_DEFAULT mark.
            return static_cast<LRESULT>(old == CLR_DEFAULT ? static_cast<COLORREF>(-1) : old);
        }
        case TVM_GETBKCOLOR:
            return static_cast<LRESULT>(bkColor_ == CLR_DEFAULT ? static_cast<COLORREF>(-1) : bkColor_);
        case TVM_SETTEXTCOLOR: {
            const COLORREF old = textColor_;
            textColor_ = static_cast<COLORREF>(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return static_cast<LRESULT>(old == CLR_DEFAULT ? static_cast<COLORREF>(-1) : old);
        }
        case TVM_GETTEXTCOLOR:
            return static_cast<LRESULT>(textColor_ == CLR_DEFAULT ? static_cast<COLORREF>(-1) : textColor_);
        case TVM_CREATEDRAGIMAGE:
            return reinterpret_cast<LRESULT>(CreateDragImage(Find(reinterpret_cast<HTREEITEM>(lParam))));
        case TVM_SETTOOLTIPS:
        case TVM_GETTOOLTIPS:
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK TreeViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ModelProc<TreeModel>(h, msg, wParam, lParam);
}

}  // namespace zvgui
