/*
 * Turns the wall's split text into the screen map that the scenario editor shows, and answers
 * clicks on it. ParseSplitScreens reads the records, BuildScreenCells scales them into pixel cells
 * on the heap, and CreateWndCells divides each cell into captioned windows. Painting, framing and
 * hit tests then work on that list until DestroyScreenCells frees it. The functions keep no state
 * of their own: flags, the split and the frame state live in the cells. FindCell goes by list
 * position while hit tests report the record's screen id, so the two must agree.
 */
#include "ZVMatrixMoudle/MatrixScenario/ScenarioSplitGrid.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "XMLNode.h"
#include "ZVAfxGdi.h"
#include "ZVMatrixMoudle/MatrixData/MatrixText.h"
#include "ZVMatrixMoudle/MatrixScenario/ScenarioConfigDlg.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/WndMessages.h"

namespace {

// The first child element whose name matches, in any case.
XMLNode ChildNoCase(const XMLNode& parent, const char* name) {
    for (int i = 0, n = parent.nChildNode(); i < n; ++i) {
        XMLNode child = parent.getChildNode(i);
        const char* childName = child.getName();
        if (childName && strcasecmp(childName, name) == 0) return child;
    }
    // No match gives an empty node, which callers test with isEmpty.
    return XMLNode();
}

// Works in long long so that the difference of two extreme int coordinates cannot overflow. With
// no records the spans stay at -1000000, so a test for <= 0 also catches an empty list.
struct Bounds {
    long long minX = 1000000, maxX = 0, minY = 1000000, maxY = 0;
    long long SpanX() const { return maxX - minX; }
    long long SpanY() const { return maxY - minY; }
};

// Both ends of a record feed the minimum and the maximum, so one whose end lies before its begin
// is measured as well.
Bounds BoundsOf(const std::vector<ScenarioScreenRecord>& screens) {
    Bounds b;
    for (const ScenarioScreenRecord& s : screens) {
        b.minX = std::min<long long>({b.minX, s.xBegin, s.xEnd});
        b.maxX = std::max<long long>({b.maxX, s.xBegin, s.xEnd});
        b.minY = std::min<long long>({b.minY, s.yBegin, s.yEnd});
        b.maxY = std::max<long long>({b.maxY, s.yBegin, s.yEnd});
    }
    return b;
}

// Windows are numbered row by row and shrunk by one pixel on each side, so the cell's fill shows
// between them. In a 2x2 cell covering 0..100 both ways, index 3 is column 1, row 1: x and y are
// 50, and the rectangle is 51..99. Pixels left over by the integer division stay at the right and
// bottom.
void PlaceWndCell(SSplitScreenCell* w, const RECT& cell, int rows, int cols, int index) {
    const int width = (cell.right - cell.left) / cols;
    const int height = (cell.bottom - cell.top) / rows;
    const int x = cell.left + (index % cols) * width;
    const int y = cell.top + (index / cols) * height;
    w->rect = RECT{x + 1, y + 1, x + width - 1, y + height - 1};
}

CStringW Caption(int screenId, int index) {
    wchar_t text[32];
    swprintf(text, 32, L"%d-%d", screenId, index);
    return CStringW(text);
}

}  // namespace

// The list is emptied first and again when the bounds fail, so a false result leaves no records
// behind.
bool ParseSplitScreens(const char* xml, std::vector<ScenarioScreenRecord>& screens) {
    screens.clear();
    if (!xml) return false;
    XMLResults results{};
    const XMLNode top = XMLNode::parseString(xml, &results);
    if (results.error != eXMLErrorNone) {
        CLIENT_TRACE(1, ZV_A("电视墙分屏配置解析失败,错误[%d]"), static_cast<int>(results.error));
        return false;
    }
    const XMLNode num = ChildNoCase(top, "NUM");
    if (num.isEmpty()) return false;
    const char* text = num.getText();
    const int count = text ? LeadingInt(text) : 0;

    // SCREEN1 .. SCREEN<count> in that order, the first element of each number. The children are
    // walked once: the count is the platform's and may be huge.
    std::map<int, XMLNode> entries;
    for (int c = 0, children = top.nChildNode(); c < children; ++c) {
        const XMLNode child = top.getChildNode(c);
        int number = 0;
        if (NumberedName(child.getName(), "SCREEN", number) && number <= count) entries.emplace(number, child);
    }
    // The map hands the entries out by ascending number, whatever their order in the text. A
    // missing number is skipped, not filled with an empty record.
    for (const auto& [number, node] : entries) {
        const XMLNode config = ChildNoCase(node, "CONFIG");
        ScenarioScreenRecord s;
        s.screenId = IntAttribute(config, "SCREENID");
        s.wndNum = IntAttribute(config, "WNDNUM");
        s.screenId2 = s.screenId;
        s.xBegin = IntAttribute(config, "XBEGIN");
        s.yBegin = IntAttribute(config, "YBEGIN");
        s.xEnd = IntAttribute(config, "XEND");
        s.yEnd = IntAttribute(config, "YEND");
        // The subtraction is widened because the coordinates come from the text and could overflow
        // an int. Records read before this one are kept.
        if (static_cast<long long>(s.xEnd) - s.xBegin == 1) break;
        screens.push_back(s);
    }
    if (screens.empty()) return false;
    const Bounds b = BoundsOf(screens);
    if (b.SpanX() <= 0 || b.SpanY() <= 0) {
        CLIENT_TRACE(1, ZV_A("电视墙分屏配置无效,屏幕区域宽或高为0"));
        screens.clear();
        return false;
    }
    return true;
}

void BuildScreenCells(ScenarioCellList& cells, const std::vector<ScenarioScreenRecord>& screens,
                      CScenarioConfigDlg* dialog, int l, int t, int r, int b) {
    if (screens.empty()) return;
    const Bounds bounds = BoundsOf(screens);
    const long long spanX = bounds.SpanX(), spanY = bounds.SpanY();
    if (spanX <= 0 || spanY <= 0) return;
    const long long width = r - l, height = b - t;
    for (const ScenarioScreenRecord& s : screens) {
        const auto scaleX = [&](long long x) { return static_cast<int>(width * (x - bounds.minX) / spanX); };
        const auto scaleY = [&](long long y) { return static_cast<int>(height * (y - bounds.minY) / spanY); };
        const int x1 = scaleX(s.xBegin), x2 = scaleX(s.xEnd);
        const int y1 = scaleY(s.yBegin), y2 = scaleY(s.yEnd);
        // Ordering the scaled ends here makes a reversed record give a normal rectangle.
        int left = std::min(x1, x2), right = std::max(x1, x2);
        int top = std::min(y1, y2), bottom = std::max(y1, y2);
        // Cells on the outer left and top edge move in by 3 pixels, which leaves room for the
        // frame drawn one pixel outside the cell. The 2 pixels taken off the right and bottom keep
        // the frames of neighbours from overlapping.
        if (left == 0) left = 3;
        if (top == 0) top = 3;
        auto* cell = new ScenarioScreenCell;
        cell->rect = RECT{l + left, t + top, l + right - 2, t + bottom - 2};
        cell->dialog = dialog;
        cell->screen = s;
        // From here the cell knows only pixels; a rebuild for another area has to start from the
        // wall records again.
        cell->screen.xBegin = cell->rect.left;
        cell->screen.yBegin = cell->rect.top;
        cell->screen.xEnd = cell->rect.right;
        cell->screen.yEnd = cell->rect.bottom;
        cell->wndCount = s.wndNum;
        CreateWndCells(cell);
        cells.push_back(cell);
    }
}

// Only a WNDNUM of 4 gives a 2x2 grid; every other value gives a single window. Windows are
// appended, so this is meant to run once per cell.
void CreateWndCells(ScenarioScreenCell* cell) {
    if (!cell) return;
    const int n = cell->screen.wndNum == 4 ? 2 : 1;
    cell->rows = cell->cols = n;
    for (int k = 0; k < n * n; ++k) {
        auto* w = new SSplitScreenCell;
        PlaceWndCell(w, cell->rect, n, n, k);
        w->screenId = cell->screen.screenId;
        w->wndIndex = k + 1;
        w->dialog = cell->dialog;
        w->caption = Caption(w->screenId, w->wndIndex);
        cell->wndCells.push_back(w);
    }
}

// Windows outside the grid are not deleted but get an inverted rectangle, which PaintScreenCell
// skips. Going back from 1 to 4 therefore only needs another layout.
void LayoutWndCells(ScenarioScreenCell* cell) {
    if (!cell) return;
    const int shown = cell->rows * cell->cols;
    for (int k = 0; k < static_cast<int>(cell->wndCells.size()); ++k) {
        if (k < shown)
            PlaceWndCell(cell->wndCells[size_t(k)], cell->rect, cell->rows, cell->cols, k);
        else
            cell->wndCells[size_t(k)]->rect = RECT{1, 1, -1, -1};
    }
}

// Nothing is repainted here; the new grid shows once the cell is invalidated or painted.
void SetCellSplit(ScenarioScreenCell* cell, int n) {
    if (!cell || n <= 0 || n > cell->screen.wndNum) return;
    cell->wndCount = n;
    if (n == 1 || n == 4) {
        cell->rows = cell->cols = n == 4 ? 2 : 1;
        LayoutWndCells(cell);
    }
}

// Screen 3 is cells[2]. The range is tested before the subtraction, so 0, negative ids and ids
// past the end give null. The cell's own screenId is not compared.
ScenarioScreenCell* FindCell(int screenId, const ScenarioCellList& cells) {
    if (screenId < 1 || static_cast<size_t>(screenId) > cells.size()) return nullptr;
    return cells[size_t(screenId) - 1];
}

int GetCellSplit(int screenId, const ScenarioCellList& cells) {
    const ScenarioScreenCell* cell = FindCell(screenId, cells);
    return cell ? cell->wndCount : 0;
}

// Changes only the flag; the window colour follows at the next paint.
void SetCellHasCameras(int screenId, const ScenarioCellList& cells, bool flag) {
    if (ScenarioScreenCell* cell = FindCell(screenId, cells)) cell->hasCameras = flag;
}

void CollectCameraScreens(std::vector<int>& ids, const ScenarioCellList& cells, int* count) {
    ids.clear();
    for (const ScenarioScreenCell* cell : cells)
        if (cell->hasCameras) ids.push_back(cell->screen.screenId);
    if (count) *count = static_cast<int>(ids.size());
}

// On a miss the outputs are left untouched; either may be null. PtInRect leaves out the right and
// bottom edges, and a point in the gap between cells hits nothing.
bool HitTestCells(const ScenarioCellList& cells, POINT pt, RECT* rect, int* screenId) {
    for (const ScenarioScreenCell* cell : cells) {
        if (!PtInRect(&cell->rect, pt)) continue;
        if (rect) *rect = cell->rect;
        if (screenId) *screenId = cell->screen.screenId;
        return true;
    }
    return false;
}

// A click on the selected screen returns early, since toggling would erase its frame. The old cell
// must already be framed, because the toggle goes by its flag.
void SelectCellAt(const ScenarioCellList& cells, CDC* dc, POINT pt, int* selected) {
    int screenId = 0;
    if (!selected || !HitTestCells(cells, pt, nullptr, &screenId) || screenId == *selected) return;
    if (ScenarioScreenCell* old = FindCell(*selected, cells)) ToggleCellFrame(old, dc);
    if (ScenarioScreenCell* cell = FindCell(screenId, cells)) ToggleCellFrame(cell, dc);
    *selected = screenId;
}

// The fill covers the inner half of the frame, so a selected cell needs DrawCellFrame after this.
void PaintScreenCell(ScenarioScreenCell* cell, CDC* dc) {
    if (!cell || !dc) return;
    dc->FillSolidRect(&cell->rect, kScenarioCellFill);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    for (SSplitScreenCell* w : cell->wndCells) {
        if (w->rect.right <= w->rect.left || w->rect.bottom <= w->rect.top) continue;
        dc->FillSolidRect(&w->rect, cell->hasCameras ? kScenarioWndWithCameras : kScenarioWndEmpty);
        if (w->screenId > 0 && w->wndIndex > 0) w->caption = Caption(w->screenId, w->wndIndex);
        RECT text = w->rect;
        dc->DrawText(w->caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    dc->SetBkMode(oldMode);
}

// Each bar is two pixels thick and straddles the cell's edge. The framed flag is not touched, so a
// repaint can draw the frame again without changing the state.
void DrawCellFrame(const ScenarioScreenCell* cell, CDC* dc, COLORREF colour) {
    if (!cell || !dc) return;
    const RECT& r = cell->rect;
    const RECT bars[4] = {{r.left - 1, r.top - 1, r.left + 1, r.bottom + 1},
                          {r.right - 1, r.top - 1, r.right + 1, r.bottom + 1},
                          {r.left, r.top - 1, r.right, r.top + 1},
                          {r.left, r.bottom - 1, r.right, r.bottom + 1}};
    for (const RECT& bar : bars) dc->FillSolidRect(&bar, colour);
}

void ToggleCellFrame(ScenarioScreenCell* cell, CDC* dc) {
    if (!cell) return;
    DrawCellFrame(cell, dc, cell->framed ? kScenarioFrameOff : kScenarioFrameOn);
    cell->framed = !cell->framed;
}

void InvalidateCell(const ScenarioScreenCell* cell) {
    if (!cell || !cell->dialog || !cell->dialog->m_hWnd) return;
    // Shrunk by one pixel, the area stays clear of the frame bars, so a repaint limited to it
    // leaves the frame alone.
    auto* rect = new RECT{cell->rect.left + 1, cell->rect.top + 1, cell->rect.right - 1, cell->rect.bottom - 1};
    // After a successful post the RECT goes with the message, and its handler has to free it. Only
    // a failed post leaves it to be deleted here.
    if (!::PostMessage(cell->dialog->m_hWnd, WM_ZV_SCENARIO_CELL_INVALIDATE, reinterpret_cast<WPARAM>(rect), 0))
        delete rect;
}

void InvalidateCellAt(int screenId, const ScenarioCellList& cells) {
    InvalidateCell(FindCell(screenId, cells));
}

void InvalidateAllCells(const ScenarioCellList& cells) {
    for (const ScenarioScreenCell* cell : cells) InvalidateCell(cell);
}

// The windows go before the cell that owns them. Clearing the list leaves no dangling pointers in
// it, but cells obtained earlier from FindCell are invalid afterwards.
void DestroyScreenCells(ScenarioCellList& cells) {
    for (ScenarioScreenCell* cell : cells) {
        for (SSplitScreenCell* w : cell->wndCells) delete w;
        delete cell;
    }
    cells.clear();
}
