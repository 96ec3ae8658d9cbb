// Painting of the tree: dotted lines, plus and minus buttons, state images, icons and labels,
// with the custom-draw protocol (the tree's pre-paint, each item's when asked).
#include "ZVGuiControlsPaint.h"
#include "ZVGuiImageListPixels.h"
#include "ZVGuiTreeViewInternal.h"

#include <algorithm>

namespace zvgui {

namespace {

// The side is odd so that a one-pixel stroke has an exact centre, with 9 / 2 = 4 pixels on either
// side of it.
constexpr int kButton = 9;  // side of the plus and minus boxes

// Dotted lines: every other pixel, on even coordinates so that lines of rows meet.
void DottedV(HDC dc, int x, int y0, int y1, COLORREF c) {
    // The start moves down one pixel when x and y0 differ in parity, so x + y is even at each dot:
    // x = 5, y0 = 10 starts at 11. DottedH uses the same rule, which keeps crossing lines in
    // phase.
    for (int y = y0 + ((y0 & 1) ^ (x & 1)); y < y1; y += 2) SetPixelV(dc, x, y, c);
}

void DottedH(HDC dc, int x0, int x1, int y, COLORREF c) {
    for (int x = x0 + ((x0 & 1) ^ (y & 1)); x < x1; x += 2) SetPixelV(dc, x, y, c);
}

}  // namespace

// Runs the custom-draw exchange around the default drawing: the parent's answer to the first
// notification decides whether items are announced and whether a closing one is sent. A
// notification runs the parent's code, so Dead() is tested before work goes on.
void TreeModel::Paint() {
    PaintScope paint(hwnd);
    HDC dc = paint.dc();
    const RECT client = Client();
    FontScope font(dc, font_);
    const COLORREF bk = ColorOrSys(bkColor_, COLOR_WINDOW);
    NMTVCUSTOMDRAW cd{};
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = client;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    const LRESULT pre = SendCustomDraw(hwnd, &cd.nmcd);
    if (Dead()) return;
    Fill(dc, client, bk);
    if (pre & CDRF_SKIPDEFAULT) return;
    const bool hasFocus = GetFocus() == hwnd;
    // Without this extra column, top-level items have no room for lines or buttons, and the tests
    // below leave both out for level 0.
    const bool rootColumn = (style_ & TVS_LINESATROOT) && (style_ & (TVS_HASLINES | TVS_HASBUTTONS));
    const int h = ItemHeight();
    const COLORREF lineColor = GetSysColor(COLOR_GRAYTEXT);
    // The centre of the line and button column of items at a level.
    auto column = [&](int level) {
        // With indent 19, no scrolling and a root column, level 0 gives 19 - 9 = 10 and level 1
        // gives 29. Without a root column level 0 would give -9, left of the client area.
        return -originX_ + (level + (rootColumn ? 1 : 0)) * indent_ - indent_ / 2;
    };
    auto isLast = [&](Node* n) {
        const std::vector<Node*>& sib = SiblingsOf(n);
        return !sib.empty() && sib.back() == n;
    };
    const std::vector<Node*> rows = Visible();  // a copy: the parent may change the tree
    for (int row = top_; row < static_cast<int>(rows.size()) && !Dead(); ++row) {
        Node* n = rows[static_cast<size_t>(row)];
        if (nodes_.find(n->id) == nodes_.end()) break;
        const Parts p = PartsOf(n);
        if (p.row.top >= client.bottom) break;
        const int mid = p.row.top + h / 2;
        const bool selected = (n->state & TVIS_SELECTED) != 0;
        const bool dropped = n == dropHilite_;
        NMTVCUSTOMDRAW icd{};
        icd.nmcd.hdc = dc;
        icd.nmcd.rc = p.row;
        icd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(n->id);
        icd.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | (n == caret_ && hasFocus ? CDIS_FOCUS : 0);
        icd.nmcd.lItemlParam = n->param;
        // These colours are defaults that the parent may overwrite in its item notification; they
        // are read back when the label is drawn.
        icd.clrText = ColorOrSys(textColor_, COLOR_WINDOWTEXT);
        icd.clrTextBk = bk;
        icd.iLevel = n->level;
        LRESULT answer = CDRF_DODEFAULT;
        if (pre & CDRF_NOTIFYITEMDRAW) {
            icd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            answer = SendCustomDraw(hwnd, &icd.nmcd);
            if (Dead() || nodes_.find(n->id) == nodes_.end()) break;
        }
        if (!(answer & CDRF_SKIPDEFAULT)) {
            if ((style_ & TVS_HASLINES) && (n->level > 0 || rootColumn)) {
                const int x = column(n->level);
                const bool first = !n->parent && roots_.front() == n;
                // The first top-level item has nothing above it, so its line starts at the middle.
                // A last sibling's ends there, with + 1 because the end is excluded: a row from 0
                // to 16 is dotted over 0 to 8.
                DottedV(dc, x, first ? mid : p.row.top, isLast(n) ? mid + 1 : p.row.bottom, lineColor);
                DottedH(dc, x, x + indent_ / 2 + 1, mid, lineColor);
                // An ancestor with later siblings has its line running through this row; a last
                // sibling's line already ended at its own row.
                for (Node* a = n->parent; a; a = a->parent) {
                    if ((a->level > 0 || rootColumn) && !isLast(a))
                        DottedV(dc, column(a->level), p.row.top, p.row.bottom, lineColor);
                }
            }
            // Drawn after the lines, so that the box's fill covers the dots crossing it.
            if ((style_ & TVS_HASBUTTONS) && HasButton(n) && (n->level > 0 || rootColumn)) {
                const int x = column(n->level);
                // For x = 10 and mid = 8 the box is 6, 4, 15, 13, centred on the point where the
                // lines meet.
                RECT box{x - kButton / 2, mid - kButton / 2, x - kButton / 2 + kButton,
                         mid - kButton / 2 + kButton};
                Fill(dc, box, GetSysColor(COLOR_WINDOW));
                Frame(dc, box, GetSysColor(COLOR_BTNSHADOW));
                const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
                Fill(dc, RECT{box.left + 2, mid, box.right - 2, mid + 1}, ink);
                // The upright stroke turns the minus into a plus for a collapsed item.
                if (!Expanded(n)) Fill(dc, RECT{x, box.top + 2, x + 1, box.bottom - 2}, ink);
            }
            if (HIMAGELIST st = StateImages()) {
                int sx = 0, sy = 0;
                ImageList_GetIconSize(st, &sx, &sy);
                // State index 0 means that the item has no state image.
                if (StateIndex(n) > 0)
                    ImageList_Draw(st, StateIndex(n), dc, p.state.left, p.row.top + (h - sy) / 2,
                                   ILD_TRANSPARENT);
            }
            if (images_[0]) {
                int ix = 0, iy = 0;
                ImageList_GetIconSize(images_[0], &ix, &iy);
                ImageList_Draw(images_[0], selected ? n->selectedImage : n->image, dc, p.icon.left,
                               p.row.top + (h - iy) / 2, ILD_TRANSPARENT);
            }
            // The parent can suppress the selection's highlight by clearing CDIS_SELECTED in its
            // answer; a drop target is highlighted regardless of that and of the focus.
            const bool highlight = (selected && (icd.nmcd.uItemState & CDIS_SELECTED) &&
                                    (hasFocus || (style_ & TVS_SHOWSELALWAYS))) ||
                                   dropped;
            const bool active = hasFocus || dropped;
            COLORREF ink = icd.clrText;
            if (highlight) {
                Fill(dc, p.label, GetSysColor(active ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
                ink = GetSysColor(active ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
            } else if (icd.clrTextBk != bk) {
                // The whole client area already has the bk colour, so only a background changed by
                // the parent needs filling.
                Fill(dc, p.label, icd.clrTextBk);
            }
            RECT text = p.label;
            text.left += 2;
            PaintText(dc, n->text, text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, ink);
            // This comes last because it inverts pixels: a later fill or text would damage the
            // dotted frame.
            if (n == caret_ && hasFocus) DrawFocusRect(dc, &p.label);
        }
        // Tested outside the default drawing, so a parent that skipped it and drew the item itself
        // can still get this notification.
        if (answer & CDRF_NOTIFYPOSTPAINT) {
            icd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            SendCustomDraw(hwnd, &icd.nmcd);
        }
    }
    if (!Dead() && (pre & CDRF_NOTIFYPOSTPAINT)) {
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        SendCustomDraw(hwnd, &cd.nmcd);
    }
}

// Draws the item's icon and label for dragging, without lines, button or highlight. PartsOf
// answers in client coordinates, so r's left edge is subtracted: an icon at 40 with r.left = 38
// lands at 2.
void TreeModel::DrawDragImage(HIMAGELIST il, const Node* n, const RECT& r) {
    if (!il || !n) return;
    const Parts p = PartsOf(n);
    PaintIntoImage(il, 0, [&](HDC dc) {
        FontScope font(dc, font_);
        const RECT all{0, 0, r.right - r.left, r.bottom - r.top};
        Fill(dc, all, ColorOrSys(bkColor_, COLOR_WINDOW));
        if (images_[0]) {
            int ix = 0, iy = 0;
            ImageList_GetIconSize(images_[0], &ix, &iy);
            ImageList_Draw(images_[0], n->image, dc, p.icon.left - r.left, (all.bottom - iy) / 2,
                           ILD_TRANSPARENT);
        }
        RECT text{p.label.left - r.left + 2, 0, all.right, all.bottom};
        PaintText(dc, n->text, text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
                  ColorOrSys(textColor_, COLOR_WINDOWTEXT));
    });
}

}  // namespace zvgui
