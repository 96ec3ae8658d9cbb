// Painting of the report list and its header, with the custom-draw protocol: the list's
// pre-paint, each row's, and each cell's when asked, each answer honoured (colours, new font,
// skip-default, post-paint).
#include "ZVGuiControlsPaint.h"
#include "ZVGuiImageListPixels.h"
#include "ZVGuiListViewInternal.h"

#include <algorithm>

namespace zvgui {

namespace {

// Header captions use the same inset, so a left-aligned caption starts at the same x as the
// sub-item text below it.
constexpr int kCellMargin = 6;   // text inset of a cell
constexpr int kLabelMargin = 2;  // text inset of column 0's label

// The mask is needed because fmt can carry other LVCFMT_ bits, such as image flags, next to the
// alignment. Anything that is neither right nor centre falls back to left.
UINT AlignOf(int fmt) {
    switch (fmt & LVCFMT_JUSTIFYMASK) {
        case LVCFMT_RIGHT:
            return DT_RIGHT;
        case LVCFMT_CENTER:
            return DT_CENTER;
        default:
            return DT_LEFT;
    }
}

// DT_VCENTER only works together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand in the
// data from turning into an underline.
constexpr UINT kCellText = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

}  // namespace

// Each SendCustomDraw gives the parent a chance to destroy the window or change the rows, so
// Dead() and Valid(item) are tested again before the model is used after a call. Keep that pattern
// when adding a notification.
void ListModel::Paint() {
    PaintScope paint(hwnd);
    HDC dc = paint.dc();
    const RECT client = Client();
    FontScope font(dc, font_);
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = client;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    // This one answer steers the whole pass: whether rows are announced, whether default drawing
    // happens at all and whether a final post-paint is sent.
    const LRESULT pre = SendCustomDraw(hwnd, &cd.nmcd);
    if (Dead()) return;
    RECT body = client;
    body.top = HeaderHeight();
    // The fill comes before the skip-default test, so a parent that draws the rows itself still
    // gets a cleared body. With CLR_NONE the background is left as it is.
    if (bkColor_ != CLR_NONE) Fill(dc, body, ColorOrSys(bkColor_, COLOR_WINDOW));
    if (!(pre & CDRF_SKIPDEFAULT)) {
        const bool hasFocus = GetFocus() == hwnd;
        // The extra row covers one that is cut off at the bottom edge. With top_ 10 and 5 rows per
        // page, rows 10 to 15 are tried, as far as the list has them.
        const int last = std::min(Count(), top_ + CountPerPage() + 1);
        for (int item = top_; item < last && !Dead(); ++item) {
            if (RowTop(item) >= client.bottom) break;
            // The limit was computed before the loop, and a notification for an earlier row may
            // have shortened the list since.
            if (!Valid(item)) break;
            const Item row = items_[static_cast<size_t>(item)];  // a copy: the parent may change the list
            const bool selected = (row.state & LVIS_SELECTED) != 0;
            const bool showSelection =
                selected && (hasFocus || (style_ & LVS_SHOWSELALWAYS) || (row.state & LVIS_DROPHILITED));
            const Parts parts = PartsOf(item);
            NMLVCUSTOMDRAW icd{};
            icd.nmcd.hdc = dc;
            icd.nmcd.rc = parts.bounds;
            icd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
            icd.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) |
                                  (item == focus_ && hasFocus ? CDIS_FOCUS : 0) |
                                  (item == hot_ ? CDIS_HOT : 0);
            icd.nmcd.lItemlParam = row.param;
            icd.clrText = textColor_;
            icd.clrTextBk = textBkColor_;
            LRESULT itemAnswer = CDRF_DODEFAULT;
            // If the parent did not ask for row notifications, itemAnswer stays CDRF_DODEFAULT and
            // icd keeps the list's own colours and state.
            if (pre & CDRF_NOTIFYITEMDRAW) {
                icd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
                itemAnswer = SendCustomDraw(hwnd, &icd.nmcd);
                if (Dead() || !Valid(item)) break;
            }
            // Selection colours, unless the parent took the selected state away.
            const bool highlight = showSelection && (icd.nmcd.uItemState & CDIS_SELECTED);
            const COLORREF selBk = GetSysColor(hasFocus ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
            const COLORREF selText = GetSysColor(hasFocus ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
            const bool fullRow = (exStyle_ & LVS_EX_FULLROWSELECT) != 0;
            RECT focusRect = parts.bounds;
            if (!(itemAnswer & CDRF_SKIPDEFAULT)) {
                for (int sub = 0; sub < ColumnCount() && !Dead() && Valid(item); ++sub) {
                    const RECT cell = SubItemRect(item, sub, LVIR_BOUNDS);
                    RECT cellRect = cell;
                    // The standard control reports the whole row as the LVIR_BOUNDS of sub-item 0,
                    // so the right edge is set to that of the column. With column 0 at x -20 and
                    // 100 wide, the cell ends at 80.
                    if (sub == 0) cellRect.right = ColumnLeft(0) + ColumnWidth(0);
                    if (cellRect.right <= client.left || cellRect.left >= client.right) continue;
                    // Each cell starts from a copy of the row's answer: colours set for the row
                    // reach all its cells, while a change made for one cell does not leak into the
                    // next.
                    NMLVCUSTOMDRAW scd = icd;
                    scd.iSubItem = sub;
                    scd.nmcd.rc = cellRect;
                    LRESULT subAnswer = CDRF_DODEFAULT;
                    // Read before the cell is announced, because the parent may select another
                    // font into dc while it answers.
                    const HGDIOBJ ownFont = GetCurrentObject(dc, OBJ_FONT);
                    if (itemAnswer & CDRF_NOTIFYSUBITEMDRAW) {
                        scd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                        subAnswer = SendCustomDraw(hwnd, &scd.nmcd);
                        if (Dead() || !Valid(item)) break;
                        if (subAnswer & CDRF_SKIPDEFAULT) continue;
                    }
                    const std::wstring text = Text(item, sub);
                    const COLORREF ink = ColorOrSys(scd.clrText, COLOR_WINDOWTEXT);
                    const COLORREF bk = scd.clrTextBk;
                    // Without full-row selection only column 0 shows the highlight.
                    const bool cellHighlight = highlight && (fullRow || sub == 0);
                    if (sub == 0) {
                        RECT back = cellRect;
                        if (bk != CLR_NONE && bk != CLR_DEFAULT) Fill(dc, back, bk);
                        if (HIMAGELIST st = StateImages()) {
                            // The stored number is one-based and image lists are zero-based:
                            // 0x2000 gives 2, which draws image 1. Zero draws nothing.
                            const int index = static_cast<int>((row.state & LVIS_STATEIMAGEMASK) >> 12);
                            int sx = 0, sy = 0;
                            ImageList_GetIconSize(st, &sx, &sy);
                            if (index > 0)
                                ImageList_Draw(
                                    st, index - 1, dc, parts.state.left,
                                    parts.state.top + (parts.state.bottom - parts.state.top - sy) / 2,
                                    ILD_TRANSPARENT);
                        }
                        if (HIMAGELIST small = images_[LVSIL_SMALL]) {
                            int ix = 0, iy = 0;
                            ImageList_GetIconSize(small, &ix, &iy);
                            // Icons are centred in the row's height; a 16 pixel icon in a 20 pixel
                            // part starts 2 pixels down.
                            ImageList_Draw(small, row.image, dc, parts.icon.left,
                                           parts.icon.top + (parts.icon.bottom - parts.icon.top - iy) / 2,
                                           ILD_TRANSPARENT | (cellHighlight ? ILD_SELECTED : 0));
                        }
                        RECT label = parts.label;
                        if (cellHighlight) {
                            // The full-row mark starts at the label, so the state image and icon
                            // keep the cell background behind them.
                            RECT mark = fullRow ? RECT{parts.label.left, cellRect.top, cellRect.right,
                                                       cellRect.bottom}
                                                : label;
                            if (!fullRow) {
                                // The mark hugs the text: a 50 pixel wide text gives a mark of 54,
                                // cut at the label's right edge. The focus rectangle then follows
                                // the mark instead of the row bounds.
                                mark.right = std::min<LONG>(
                                    label.right, label.left + TextWidth(font_, text) + 2 * kLabelMargin);
                                focusRect = mark;
                            }
                            Fill(dc, mark, selBk);
                        }
                        label.left += kLabelMargin;
                        label.right -= kLabelMargin;
                        // Column 0 is drawn left-aligned whatever its fmt says; the other columns
                        // follow theirs.
                        PaintText(dc, text, label, AlignOf(LVCFMT_LEFT) | kCellText,
                                  cellHighlight ? selText : ink);
                    } else {
                        // The highlight covers the whole cell here, so it replaces the parent's
                        // background. In column 0 it covers only a part and is laid over that
                        // background.
                        if (cellHighlight) {
                            Fill(dc, cellRect, selBk);
                        } else if (bk != CLR_NONE && bk != CLR_DEFAULT) {
                            Fill(dc, cellRect, bk);
                        }
                        RECT box = cellRect;
                        box.left += kCellMargin;
                        box.right -= kCellMargin;
                        PaintText(dc, text, box, AlignOf(columns_[static_cast<size_t>(sub)].fmt) | kCellText,
                                  cellHighlight ? selText : ink);
                    }
                    // A font the parent selected for the cell (CDRF_NEWFONT) is for that cell only.
                    if ((subAnswer | itemAnswer) & CDRF_NEWFONT) SelectObject(dc, ownFont);
                    if (subAnswer & CDRF_NOTIFYPOSTPAINT) {
                        scd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
                        SendCustomDraw(hwnd, &scd.nmcd);
                    }
                }
                // The cell loop also ends when the window died or the row vanished, so both are
                // tested again before the focus rectangle is drawn.
                if (Dead() || !Valid(item)) break;
                if (item == focus_ && hasFocus) DrawFocusRect(dc, &focusRect);
            }
            // Sent even when the parent skipped the default drawing of the row.
            if (itemAnswer & CDRF_NOTIFYPOSTPAINT) {
                icd.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
                SendCustomDraw(hwnd, &icd.nmcd);
                if (Dead()) return;
            }
        }
        if (Dead()) return;
        if (exStyle_ & LVS_EX_GRIDLINES) {
            // Grid lines run through the whole body, below the last row as well.
            const COLORREF grid = GetSysColor(COLOR_BTNFACE);
            // Each line takes the bottom pixel row of a list row. With the first row at 20 and a
            // height of 18, lines fall at 37, 55 and so on. RowHeight() must be positive or this
            // loop never ends.
            for (int y = RowTop(top_) + RowHeight() - 1; y < client.bottom; y += RowHeight())
                Fill(dc, RECT{client.left, y, client.right, y + 1}, grid);
            for (int c = 0; c < ColumnCount(); ++c) {
                const int x = ColumnLeft(c) + ColumnWidth(c) - 1;
                Fill(dc, RECT{x, body.top, x + 1, client.bottom}, grid);
            }
        }
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.dwDrawStage = CDDS_POSTPAINT;
        SendCustomDraw(hwnd, &cd.nmcd);
    }
}

// r is the image's area in client coordinates, so r.left is subtracted from each part. With the
// label at 40 and r.left at 10, the text starts at 32, margin included. A null image list or a
// stale row draws nothing.
void ListModel::DrawDragImage(HIMAGELIST il, int item, const RECT& r) {
    if (!il || !Valid(item)) return;
    const Parts parts = PartsOf(item);
    const std::wstring text = Text(item, 0);
    const int image = items_[static_cast<size_t>(item)].image;
    PaintIntoImage(il, 0, [&](HDC dc) {
        FontScope font(dc, font_);
        const RECT all{0, 0, r.right - r.left, r.bottom - r.top};
        Fill(dc, all, ColorOrSys(bkColor_, COLOR_WINDOW));
        if (HIMAGELIST small = images_[LVSIL_SMALL]) {
            int ix = 0, iy = 0;
            ImageList_GetIconSize(small, &ix, &iy);
            ImageList_Draw(small, image, dc, parts.icon.left - r.left, (all.bottom - iy) / 2,
                           ILD_TRANSPARENT);
        }
        RECT label{parts.label.left - r.left + kLabelMargin, 0, all.right - kLabelMargin, all.bottom};
        PaintText(dc, text, label, DT_LEFT | kCellText, ColorOrSys(textColor_, COLOR_WINDOWTEXT));
    });
}

void PaintHeader(HWND header, ListModel* list) {
    PaintScope paint(header);
    HDC dc = paint.dc();
    RECT rc{};
    GetClientRect(header, &rc);
    Fill(dc, rc, GetSysColor(COLOR_BTNFACE));
    // Without a model the header is just its background.
    if (!list) return;
    // The font handle is read from the window's extra bytes at offset 0, so the header's class
    // must reserve room for a pointer there.
    FontScope font(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(header, 0)));
    int right = 0;
    for (int i = 0; i < list->ColumnCount(); ++i) {
        const int left = list->ColumnLeft(i);
        RECT item{left, rc.top, left + list->ColumnWidth(i), rc.bottom};
        // Updated before the visibility test, so columns scrolled out on the left still count.
        // With no columns it stays 0 and the raised filler below spans the whole header.
        right = item.right;
        if (item.right <= rc.left || item.left >= rc.right) continue;
        RECT edge = item;
        DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT | BF_SOFT);
        RECT box{item.left + kCellMargin, item.top, item.right - kCellMargin, item.bottom};
        const auto& col = list->columns_[static_cast<size_t>(i)];
        PaintText(dc, col.text, box, AlignOf(col.fmt) | kCellText, GetSysColor(COLOR_BTNTEXT));
    }
    if (right < rc.right) {
        RECT rest{right, rc.top, rc.right, rc.bottom};
        DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT | BF_SOFT);
    }
}

}  // namespace zvgui
