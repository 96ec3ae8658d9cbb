// The tour editors' report list driven by injected mouse and keys on the manual clock: editors
// opened by a second click, their commits, the fill handle, row drags with automatic scrolling,
// cell tips and row colours read back from a PNG.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "DrawTestSupport.h"
#include "ListTestSupport.h"
#include "MonideskTestUtil.h"
#include "ZVWin32CodePage.h"
#include "common_ui/ListCells.h"
#include "common_ui/ListCtrlEx.h"
#include "common_ui/WndMessages.h"

namespace {

using listtest::CellCentre;
using listtest::CellRect;
using listtest::ChildrenWithId;
using listtest::ClickCell;
using listtest::CursorCount;
using listtest::Host;
using listtest::ListTest;
using listtest::WindowText;

// Drives a CListCtrlEx through injected input and checks what the user and the parent window would
// notice. A test builds a TourList, fills in the list's public settings, injects clicks, moves or
// keys, pumps the messages, and then reads cell texts, child windows, capture, cursor and clip
// state. The list's reports to its parent are read back from the host with PostsOf; their wParam
// is this control id and their lParam packs rows or a cell. Time moves by ZVWin32_AdvanceClock, so
// limits such as 59 against 60 ms are exact.
constexpr UINT kListId = 1201;

// A host with a tour list of four columns and `rows` rows ("通道<n>" in column 0).
struct TourList {
    // The default size leaves blank space under 12 rows, which the tests that press or drag below
    // the last row depend on; 40 rows overflow it, so those lists can scroll.
    explicit TourList(int rows = 12, int height = 290) : host(100, 100, 420, height + 30) {
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(10, 10, 400, 10 + height),
                    &host, kListId);
        list.InsertColumn(0, L"通道名称", LVCFMT_LEFT, 100);
        list.InsertColumn(1, L"画面", LVCFMT_LEFT, 80);
        list.InsertColumn(2, L"预置位", LVCFMT_LEFT, 80);
        list.InsertColumn(3, L"屏幕", LVCFMT_LEFT, 90);
        for (int i = 0; i < rows; ++i) list.InsertItem(i, (L"通道" + std::to_wstring(i)).c_str());
    }
    std::wstring Text(int row, int col) { return list.GetItemText(row, col).GetString(); }
    CRect Window() {
        CRect r;
        list.GetWindowRect(&r);
        return r;
    }
    // Declared before the list, so the host is built first and destroyed last; the list needs its
    // parent window while it is created and torn down.
    Host host;
    CListCtrlEx list;
};

void Move(CListCtrl& list, CPoint p) {
    ctltest::MoveTo(list.m_hWnd, p.x, p.y);
    ctltest::Pump();
}

// Two ordinary clicks on a cell, the second `gap` ms after the first.
void TwoClicks(CListCtrl& list, int row, int col, DWORD gap = 600) {
    // Puts the first click far outside the 1500 ms window of an earlier click, so only `gap`
    // decides whether the second one opens an editor.
    ZVWin32_AdvanceClock(5000);
    ClickCell(list, row, col);
    ZVWin32_AdvanceClock(gap);
    ClickCell(list, row, col);
}

// Returns null when no editor is open. A hidden box from an earlier commit must not count: the
// 1501 ms case below expects null although two earlier cases have already opened an editor.
HWND OpenEdit(CListCtrlEx& list) {
    const std::vector<HWND> edits = ChildrenWithId(list, CListCtrlEx::kEditId);
    return edits.empty() ? nullptr : edits[0];
}

TEST_F(ListTest, ASecondClickWithinTheWindowOpensTheEditorAndADoubleClickDoesNot) {
    TourList t;
    // Row -1 is a wildcard: column 2 is editable in each row, while the next entry makes just the
    // one cell (5, 0) editable.
    t.list.m_editableCells.push_back({-1, 2});
    t.list.m_editableCells.push_back({5, 0});
    for (int i = 0; i < 12; ++i) t.list.SetItemText(i, 2, std::to_wstring(i * 10).c_str());
    struct Case {
        const char* name;
        int row;
        int col;
        DWORD gap;
        bool opens;
    };
    // The window's upper end is inclusive: 1500 ms still opens, 1501 ms does not. The last case
    // has to open an editor in column 0, because the width check after the loop looks at that box.
    const Case cases[] = {
        {"a double click", 1, 2, 100, false},
        {"a second click after 600 ms", 2, 2, 600, true},
        {"a second click after 1500 ms", 3, 2, 1500, true},
        {"a second click after 1501 ms", 4, 2, 1501, false},
        {"a cell that is not editable", 4, 1, 600, false},
        {"column 0 of an editable row", 5, 0, 600, true},
    };
    for (const Case& c : cases) {
        TwoClicks(t.list, c.row, c.col, c.gap);
        HWND edit = OpenEdit(t.list);
        EXPECT_EQ(edit != nullptr, c.opens) << c.name;
        if (!edit) continue;
        EXPECT_EQ(GetFocus(), edit) << c.name;
        EXPECT_EQ(WindowText(edit), t.Text(c.row, c.col)) << c.name;
        DWORD from = 0, to = 0;
        // Selecting the whole text on opening means that typing replaces the old value; the range
        // must run from 0 to the text length.
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, 0u);
        EXPECT_EQ(to, static_cast<DWORD>(t.Text(c.row, c.col).size())) << "the whole text is selected";
        CRect at;
        ::GetWindowRect(edit, &at);
        t.list.ScreenToClient(&at);
        EXPECT_EQ(at, ListCellLabelRect(t.list, c.row, c.col)) << c.name;
        EXPECT_EQ(t.list.GetEditRow(), c.row);
        EXPECT_EQ(t.list.GetEditColumn(), c.col);
    }
    // Column 0's editor ends at the column's edge, not the row's.
    ASSERT_NE(t.list.GetEditBox(), nullptr);
    CRect zero;
    t.list.GetEditBox()->GetWindowRect(&zero);
    t.list.ScreenToClient(&zero);
    // Column 0 is 100 pixels wide in TourList, while the row runs on to 350 (100 + 80 + 80 + 90),
    // so a rectangle taken from the whole row would show here.
    EXPECT_EQ(zero.right, 100);

    // A press below the last row only focuses the list.
    ZVWin32_AdvanceClock(5000);
    // Item -1 addresses all rows, which clears what the clicks above selected; row 2 is then the
    // only selection, and the press below must leave it alone. The focus goes to the host first so
    // that its return to the list can be seen.
    t.list.SetItemState(-1, 0, LVIS_SELECTED);
    t.list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetFocus(t.host.m_hWnd);
    const CRect last = CellRect(t.list, 11, 1);
    ctltest::ClickAt(t.list.m_hWnd, 50, last.bottom + 20);
    ctltest::Pump();
    EXPECT_EQ(GetFocus(), t.list.m_hWnd);
    EXPECT_EQ(t.list.GetSelectedIndex(), 2);
    EXPECT_EQ(t.list.GetSelectedCount(), 1u);
}

TEST_F(ListTest, TheEditBoxWritesTheWholeTextBackAndPostsItsCell) {
    TourList t(40);
    t.list.m_editableCells.push_back({-1, 2});
    // 300 characters would expose a load or a write-back that goes through a shorter buffer.
    const std::wstring longText(300, L'长');
    t.list.SetItemText(3, 2, longText.c_str());
    TwoClicks(t.list, 3, 2);
    HWND edit = OpenEdit(t.list);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetWindowTextLengthW(edit), 300) << "the cell's whole text is loaded";
    // The editor opens with its text selected, so End must drop the selection first; otherwise the
    // 9 would replace the 300 characters instead of following them.
    ctltest::Key(VK_END);
    ZVGui_InjectText("9");
    ctltest::Pump();
    ZVWin32_AdvanceClock(5000);
    // Cell (7, 1) is not editable, so the click takes the focus away without opening another
    // editor, and the hidden box can still be examined.
    ClickCell(t.list, 7, 1);  // elsewhere: the box loses the focus
    EXPECT_EQ(t.Text(3, 2), longText + L"9");
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_TRUE(IsWindow(edit)) << "a hidden editor stays until the next one replaces it";
    ctltest::Pump();
    auto commits = t.host.PostsOf(WM_ZV_EDIT_CELL_COMMIT);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].wParam, kListId);
    // Row 3, column 2 gives 3 * 100 + 2 = 302; the second commit further down, from row 4, gives
    // 402.
    EXPECT_EQ(commits[0].lParam, 302) << "row x 100 + column";

    // A scroll message takes the focus first, which commits the open box.
    TwoClicks(t.list, 4, 2);
    HWND second = OpenEdit(t.list);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(edit)) << "the old box was replaced";
    ZVGui_InjectText("77");
    ctltest::Pump();
    // The scroll must still take effect after the commit: the top index checked below moves from 0
    // to 1.
    t.list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    ctltest::Pump();
    EXPECT_EQ(t.Text(4, 2), L"77");
    EXPECT_EQ(GetFocus(), t.list.m_hWnd);
    commits = t.host.PostsOf(WM_ZV_EDIT_CELL_COMMIT);
    // PostsOf returns the earlier commit as well, so the new one is the second element.
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[1].lParam, 402);
    EXPECT_EQ(t.list.GetTopIndex(), 1);
}

TEST_F(ListTest, ComboCellsJoinTheirChoicesAndCommitTheSelection) {
    TourList t;
    // Entries are matched in list order. Row 4's entry does not cover the wildcard row -1, so the
    // next call appends a second entry instead of replacing this one.
    t.list.SetComboCell(4, 3, {L"甲", L"乙"});
    t.list.SetComboCell(-1, 3, {L"屏幕1", L"屏幕2", L"屏幕3"});
    ASSERT_EQ(t.list.m_comboCells.size(), 2u);
    EXPECT_EQ(t.list.m_comboCells[1].choices, CStringW(L"屏幕1$屏幕2$屏幕3"));
    // A cell's entry replaces the first entry that covers the cell, a wildcard one too.
    t.list.SetComboCell(2, 3, {L"x", L"", L"y"});
    ASSERT_EQ(t.list.m_comboCells.size(), 2u);
    EXPECT_EQ(t.list.m_comboCells[0].item, 4);
    EXPECT_EQ(t.list.m_comboCells[1].item, 2);
    // Joining keeps the empty choice as two adjacent separators, but SplitChoices drops empty
    // parts, so an empty choice does not come back out.
    EXPECT_EQ(t.list.m_comboCells[1].choices, CStringW(L"x$$y"));
    EXPECT_EQ(CListCtrlEx::SplitChoices(L"x$$y"), (std::vector<CStringW>{L"x", L"y"}));
    EXPECT_EQ(CListCtrlEx::SplitChoices(L"$a$"), (std::vector<CStringW>{L"a"}));
    t.list.SetComboCell(8, 3, {L"Alpha", L"beta"});
    // The wildcard is added after row 8's entry on purpose. In the other order the call for row 8
    // would have replaced the wildcard, as the call for row 2 did above; now row 8 finds its own
    // entry first.
    t.list.SetComboCell(-1, 3, {L"屏幕1", L"屏幕2", L"屏幕3"});
    t.list.SetItemText(6, 3, L"未知屏幕");
    t.list.SetItemText(7, 3, L"屏幕");
    t.list.SetItemText(8, 3, L"BE");

    struct Case {
        int row;
        std::vector<std::wstring> items;
        int selected;
    };
    // The order matters: opening each next combo box takes the focus from the one before, which
    // commits it, and row 6 must come last because its box is still open for the key press after
    // the loop.
    const Case cases[] = {
        {7, {L"屏幕1", L"屏幕2", L"屏幕3"}, 0},               // the first choice the text begins
        {8, {L"Alpha", L"beta"}, 1},                          // without regard to case
        {6, {L"屏幕1", L"屏幕2", L"屏幕3", L"未知屏幕"}, 3},  // an unknown text is added and chosen
    };
    for (const Case& c : cases) {
        TwoClicks(t.list, c.row, 3);
        CComboBoxExt* combo = t.list.GetComboBox();
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->IsWindowVisible());
        EXPECT_EQ(combo->GetDlgCtrlID(), static_cast<int>(CListCtrlEx::kComboId));
        EXPECT_EQ(GetFocus(), combo->m_hWnd);
        std::vector<std::wstring> items;
        for (int i = 0; i < combo->GetCount(); ++i) {
            CStringW s;
            combo->GetLBText(i, s);
            items.push_back(s.GetString());
        }
        EXPECT_EQ(items, c.items) << "row " << c.row;
        EXPECT_EQ(combo->GetCurSel(), c.selected) << "row " << c.row;
    }
    // A changed selection is written and posted; leaving without one writes without a post.
    ctltest::Key(VK_UP);
    ctltest::Pump();
    EXPECT_EQ(t.Text(6, 3), L"屏幕3");
    EXPECT_FALSE(t.list.GetComboBox()->IsWindowVisible());
    auto commits = t.host.PostsOf(WM_ZV_COMBO_CELL_COMMIT);
    // Rows 7 and 8 were left without a changed selection, so only row 6 posts. Their cells were
    // still rewritten with the full choice: the partial text in row 7 became its first choice and
    // BE became beta.
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].wParam, kListId);
    EXPECT_EQ(commits[0].lParam, 603);
    EXPECT_EQ(t.Text(7, 3), L"屏幕1");
    EXPECT_EQ(t.Text(8, 3), L"beta");
    EXPECT_TRUE(t.host.PostsOf(WM_ZV_EDIT_CELL_COMMIT).empty());

    // A right press makes its cell the edit cell without opening anything: what the hidden combo
    // box commits next lands there.
    const CPoint right = CellCentre(t.list, 10, 1);
    ctltest::PressAt(t.list.m_hWnd, right.x, right.y, VK_RBUTTON);
    ctltest::ReleaseAt(t.list.m_hWnd, right.x, right.y, VK_RBUTTON);
    ctltest::Pump();
    EXPECT_EQ(t.list.GetEditRow(), 10);
    EXPECT_EQ(t.list.GetEditColumn(), 1);
    EXPECT_FALSE(t.list.GetComboBox()->IsWindowVisible());
    EXPECT_EQ(OpenEdit(t.list), nullptr);
    // SetCurSel sends no selection-change notification, so the commit has to come from the box
    // losing the focus: it is given the focus here and the list takes it back on the next line.
    // The box still holds the choices of row 6.
    t.list.GetComboBox()->SetCurSel(0);
    t.list.GetComboBox()->SetFocus();
    t.list.SetFocus();
    EXPECT_EQ(t.Text(10, 1), L"屏幕1");
    EXPECT_EQ(t.Text(6, 3), L"屏幕3") << "the cell edited before keeps its text";

    // With combo editing off a combo cell opens nothing, even when it is also editable.
    t.list.m_comboEditing = false;
    t.list.m_editableCells.push_back({9, 3});
    TwoClicks(t.list, 9, 3);
    EXPECT_FALSE(t.list.GetComboBox()->IsWindowVisible());
    EXPECT_EQ(OpenEdit(t.list), nullptr);
}

// Fill drags over column 1 of 12 rows: hover the handle of the anchor, press, visit the rows of
// `path` one move each, release.
struct FillCase {
    const char* name;
    int anchor;
    const wchar_t* value;
    int maxValue;
    bool wrap;
    std::vector<int> path;
    const wchar_t* column;  // rows 0..11 afterwards, "|" between them
    // The largest row index reached goes in the high word and the smallest in the low word,
    // whichever way the drag went. Dragging up from 6 to 2 gives (6 << 16) | 2, and rows that were
    // left again still count.
    LPARAM post;            // -1: none
};

TEST_F(ListTest, FillDragsWriteTheRunningNumberAndReportTheRowsReached) {
    // clang-format off
    const FillCase cases[] = {
        {"down from 1 with wrap", 2, L"1", 4, true, {3, 4, 5, 6, 7}, L"||1|2|3|4|1|2||||", (7 << 16) | 2},
        {"down from 1 without wrap", 2, L"1", 4, false, {3, 4, 5, 6, 7}, L"||1|2|3|4|-1|1||||", (7 << 16) | 2},
        {"up from 3 with wrap", 6, L"3", 4, true, {5, 4, 3, 2}, L"||3|4|1|2|3|||||", (6 << 16) | 2},
        {"up from 3 without wrap", 6, L"3", 4, false, {5, 4, 3, 2}, L"||-1|-1|1|2|3|||||", (6 << 16) | 2},
        {"out and back to the anchor", 2, L"1", 4, true, {3, 4, 5, 4, 3, 2}, L"||1|-1|-1|-1||||||", (5 << 16) | 2},
        {"never leaving the anchor", 4, L"2", 4, true, {}, L"||||2|||||||", -1},
        // One move may cross several rows and the anchor: each row is treated as if visited.
        {"jumps across the anchor", 5, L"1", 4, true, {8, 2}, L"||2|3|4|1|-1|-1|-1|||", (8 << 16) | 2},
        {"a text that is no number counts 0", 9, L"abc", 4, false, {10, 11}, L"|||||||||abc|1|2", (11 << 16) | 9},
        // Values at the int limits follow the same rules instead of wrapping round.
        {"up from the lowest int without wrap", 6, L"-2147483648", 4, false, {5, 4}, L"||||-1|-1|-2147483648|||||", (6 << 16) | 4},
        {"up from the lowest int with wrap", 6, L"-2147483648", 4, true, {5, 4}, L"||||3|4|-2147483648|||||", (6 << 16) | 4},
        {"down from the highest int", 2, L"2147483647", INT_MAX, false, {3, 4}, L"||2147483647|-1|1|||||||", (4 << 16) | 2},
    };
    // clang-format on
    for (const FillCase& c : cases) {
        TourList t;
        t.list.SetIncreaseColumn(1, c.maxValue, c.wrap);
        t.list.SetItemText(c.anchor, 1, c.value);
        const CRect cell = CellRect(t.list, c.anchor, 1);
        // The handle sits in the lower right corner of the cell. Three pixels in from both edges
        // hits it; ten pixels in from the right edge misses it, as the next test shows.
        const CPoint handle(cell.right - 3, cell.bottom - 3);
        // The hover comes before the press because the cross cursor is set while the mouse moves.
        Move(t.list, handle);
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_CROSS)) << c.name << ": the handle shows the cross";
        ctltest::PressAt(t.list.m_hWnd, handle.x, handle.y);
        ctltest::Pump();
        EXPECT_EQ(GetCapture(), t.list.m_hWnd) << c.name;
        CRect clip, screenCell = cell, window = t.Window(), header;
        t.list.ClientToScreen(&screenCell);
        t.list.GetHeaderCtrl()->GetWindowRect(&header);
        GetClipCursor(&clip);
        // During the drag the cursor is confined to the anchor's column, from below the header to
        // 5 pixels above the window's bottom, so the fill cannot wander into another column.
        EXPECT_EQ(clip, CRect(screenCell.left, header.bottom, screenCell.right, window.bottom - 5)) << c.name;
        // With an empty path the button is released right on the handle; the drag must still end
        // cleanly, show the arrow and post nothing.
        CPoint at = handle;
        for (int row : c.path) {
            at = CellCentre(t.list, row, 1);
            Move(t.list, at);
        }
        ctltest::ReleaseAt(t.list.m_hWnd, at.x, at.y);
        ctltest::Pump();
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        GetClipCursor(&clip);
        // A clip rectangle equal to the whole screen means the cursor is free again.
        EXPECT_EQ(clip, CRect(listtest::ScreenRect())) << c.name;
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW)) << c.name;
        std::vector<std::wstring> column;
        for (int row = 0; row < 12; ++row) column.push_back(t.Text(row, 1));
        std::wstring joined;
        for (size_t row = 0; row < column.size(); ++row) joined += (row ? L"|" : L"") + column[row];
        EXPECT_EQ(joined, c.column) << c.name;
        const auto reports = t.host.PostsOf(WM_ZV_LIST_FILL_DRAG);
        if (c.post < 0) {
            EXPECT_TRUE(reports.empty()) << c.name;
        } else {
            ASSERT_EQ(reports.size(), 1u) << c.name;
            EXPECT_EQ(reports[0].wParam, kListId);
            EXPECT_EQ(reports[0].lParam, c.post) << c.name;
        }
    }
}

TEST_F(ListTest, AFillHandleNeedsAnActiveColumn) {
    TourList t;
    t.list.SetIncreaseColumn(1, 0, true);
    EXPECT_TRUE(t.list.m_increaseColumns.empty()) << "a maximum below 1 is ignored";
    t.list.SetIncreaseColumn(1, 4, false);
    // A second call for the same column updates its entry rather than adding another, so the
    // values checked below are those of this call.
    t.list.SetIncreaseColumn(1, 6, true);
    ASSERT_EQ(t.list.m_increaseColumns.size(), 1u);
    const IncreaseColum& e = t.list.m_increaseColumns[0];
    EXPECT_EQ(e.minValue, 1);
    EXPECT_EQ(e.maxValue, 6);
    EXPECT_EQ(e.blankValue, -1);
    EXPECT_TRUE(e.wrap);
    // Disabling keeps the entry and only clears its active flag; the later SetIncreaseColumn call
    // switches the handle on again.
    t.list.DisableIncreaseColumn(1);
    EXPECT_FALSE(t.list.m_increaseColumns[0].active);
    t.list.SetItemText(3, 1, L"1");
    const CRect cell = CellRect(t.list, 3, 1);
    const CPoint handle(cell.right - 3, cell.bottom - 3);
    Move(t.list, handle);
    EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_CROSS));
    ctltest::PressAt(t.list.m_hWnd, handle.x, handle.y);
    ctltest::Pump();
    // Goes through a whole drag gesture on the inactive column: had a fill begun, row 4 would hold
    // a number and a report would have been posted.
    Move(t.list, CellCentre(t.list, 3, 1) + CPoint(0, 1));
    const CPoint below = CellCentre(t.list, 5, 1);
    ctltest::ReleaseAt(t.list.m_hWnd, below.x, below.y);
    ctltest::Pump();
    EXPECT_EQ(t.Text(4, 1), L"");
    EXPECT_TRUE(t.host.PostsOf(WM_ZV_LIST_FILL_DRAG).empty());
    // Just off the handle, an active column shows no cross either.
    t.list.SetIncreaseColumn(1, 4, false);
    Move(t.list, CPoint(cell.right - 10, cell.bottom - 3));
    EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_CROSS));
    Move(t.list, handle);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_CROSS));
}

// Which drag image shows: 0 the square (on the dragged row), 1 the arrow up, 2 the arrow down.
int DragImageShape() {
    HIMAGELIST il = ImageList_GetDragImage(nullptr, nullptr);
    if (!il) return -1;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(&dc, 32, 32);
    CBitmap* old = dc.SelectObject(&bmp);
    dc.FillSolidRect(0, 0, 32, 32, RGB(255, 255, 255));
    ImageList_Draw(il, 0, dc.m_hDC, 0, 0, ILD_TRANSPARENT);
    auto ink = [&](int x, int y) { return dc.GetPixel(x, y) != RGB(255, 255, 255); };
    const int shape = ink(16, 5) ? 1 : ink(16, 26) ? 2 : ink(16, 16) ? 0 : -1;
    // Takes the bitmap out of the DC before the locals are destroyed; bmp goes first, and a bitmap
    // should not be deleted while it is still selected.
    dc.SelectObject(old);
    return shape;
}

TEST_F(ListTest, RowDragsReportSourceAndTargetOnlyOntoAnotherRow) {
    struct Case {
        const char* name;
        bool enabled;
        DWORD hold;  // between the press and the first move
        int source;
        std::vector<int> path;  // -1: below the last row
        int shape;              // the drag image at the end of the path
        LPARAM post;            // -1: none
        bool drags;
    };
    // A hold of 60 ms before the first move starts a drag here and 59 ms does not, even though
    // more moves follow. A report carries the target row in the high word and the source in the
    // low word, so row 1 dropped on row 4 gives (4 << 16) | 1. The shape is not read in the cases
    // that do not drag.
    const Case cases[] = {
        {"down onto row 4", true, 60, 1, {2, 3, 4}, 2, (4 << 16) | 1, true},
        {"up onto row 0", true, 300, 3, {2, 1, 0}, 1, (0 << 16) | 3, true},
        {"back onto itself", true, 60, 2, {3, 4, 2}, 0, -1, true},
        {"below the last row", true, 60, 10, {11, -1}, 0, -1, true},
        {"59 ms after its press", true, 59, 1, {2, 3, 4}, -1, -1, false},
        {"with row drags off", false, 500, 1, {2, 3, 4}, -1, -1, false},
    };
    for (const Case& c : cases) {
        TourList t;
        t.list.m_rowDragging = c.enabled;
        ZVWin32_AdvanceClock(5000);
        const CPoint press = CellCentre(t.list, c.source, 0);
        ctltest::PressAt(t.list.m_hWnd, press.x, press.y);
        ctltest::Pump();
        ZVWin32_AdvanceClock(c.hold);
        CPoint at = press;
        for (int row : c.path) {
            // Path entry -1 becomes a point 20 pixels under row 11, the last one, where no row can
            // be a target.
            at = row < 0 ? CPoint(press.x, CellRect(t.list, 11, 0).bottom + 20) : CellCentre(t.list, row, 0);
            Move(t.list, at);
        }
        EXPECT_EQ(GetCapture() == t.list.m_hWnd, c.drags) << c.name;
        if (c.drags) {
            // The display count drops from 0 to -1, which hides the cursor while the drag image
            // stands in for it. It must be back at 0 after the release, since an unbalanced count
            // would leave the cursor hidden.
            EXPECT_EQ(CursorCount(), -1) << c.name << ": the cursor is hidden";
            CRect clip;
            GetClipCursor(&clip);
            EXPECT_EQ(clip, t.Window()) << c.name;
            POINT image{};
            EXPECT_NE(ZVGui_GetDragImageWindow(&image), nullptr) << c.name;
            CPoint cursor = at;
            t.list.ClientToScreen(&cursor);
            // The image is placed 16 pixels up and left of the cursor, which centres a 32 pixel
            // image on it.
            EXPECT_EQ(image.x, cursor.x - 16);
            EXPECT_EQ(image.y, cursor.y - 16);
            EXPECT_EQ(DragImageShape(), c.shape) << c.name;
            const int target = c.path.back();
            // The selection follows the target during the drag; below the last row the target is
            // -1 and nothing is selected.
            EXPECT_EQ(t.list.GetSelectedIndex(), target) << c.name;
            if (target >= 0) {
                EXPECT_EQ(t.list.GetHotItem(), target) << c.name;
            }
        }
        ctltest::ReleaseAt(t.list.m_hWnd, at.x, at.y);
        ctltest::Pump();
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        EXPECT_EQ(CursorCount(), 0) << c.name;
        CRect clip;
        GetClipCursor(&clip);
        EXPECT_EQ(clip, CRect(listtest::ScreenRect())) << c.name;
        EXPECT_EQ(ZVGui_GetDragImageWindow(nullptr), nullptr) << c.name;
        const auto moves = t.host.PostsOf(WM_ZV_LIST_ROW_MOVED);
        if (c.post < 0) {
            EXPECT_TRUE(moves.empty()) << c.name;
        } else {
            ASSERT_EQ(moves.size(), 1u) << c.name;
            EXPECT_EQ(moves[0].wParam, kListId);
            EXPECT_EQ(moves[0].lParam, c.post) << c.name;
        }
    }
}

// Starts a drag from the second visible row: a row drag, or a fill drag from its handle in column 1.
void StartDrag(TourList& t, bool fill) {
    ZVWin32_AdvanceClock(5000);
    // Counted from the top visible row, so that the helper also works on a list that has been
    // scrolled.
    const int row = t.list.GetTopIndex() + 1;
    if (fill) {
        t.list.SetIncreaseColumn(1, 4, true);
        const CRect cell = CellRect(t.list, row, 1);
        const CPoint handle(cell.right - 3, cell.bottom - 3);
        Move(t.list, handle);
        ctltest::PressAt(t.list.m_hWnd, handle.x, handle.y);
        ctltest::Pump();
        return;
    }
    t.list.m_rowDragging = true;
    const CPoint press = CellCentre(t.list, row, 0);
    ctltest::PressAt(t.list.m_hWnd, press.x, press.y);
    ctltest::Pump();
    // Just long enough for the move that follows to start the row drag.
    ZVWin32_AdvanceClock(60);
    Move(t.list, CellCentre(t.list, row + 1, 0));
}

// Releases the left button where the cursor is.
void ReleaseHere() {
    // Reads the position back instead of taking it as a parameter, because the tests move the
    // cursor in screen coordinates and the release must not move it again.
    CPoint cursor;
    GetCursorPos(&cursor);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, cursor.x, cursor.y);
    ctltest::Pump();
}

TEST_F(ListTest, DragsNearAnEdgeScrollFasterTheCloserTheCursorIs) {
    struct Case {
        const char* name;
        bool fill;
        bool top;          // the top edge (the list scrolled down first), else the bottom one
        int distance;      // from the edge, in pixels
        int ticksPerLine;  // 0: it never scrolls
    };
    // The expected pace is 2 + distance / 4 ticks per line, rounded down, for distances under 20
    // pixels: 3 gives 2, 4 gives 3, 19 gives 6, and 20 does not scroll. A tick lasts 50 ms for row
    // drags and 100 ms for fill drags, so a fill drag at its lowest point scrolls one line in 200
    // ms.
    const Case cases[] = {
        {"row drag at the bottom edge", false, false, 0, 2},
        {"row drag 3 px from the bottom", false, false, 3, 2},
        {"row drag 4 px from the bottom", false, false, 4, 3},
        {"row drag 19 px from the bottom", false, false, 19, 6},
        {"row drag 20 px from the bottom", false, false, 20, 0},
        {"row drag at the top edge", false, true, 2, 2},
        {"fill drag at its lowest point", true, false, 0, 2},
        {"fill drag 16 px above its lowest point", true, false, 16, 6},
        {"fill drag at the header", true, true, 0, 2},
    };
    for (const Case& c : cases) {
        TourList t(40);
        // Scrolls to the end first, since a list already at its top could not move up.
        if (c.top) t.list.EnsureVisible(39, FALSE);
        const int startTop = t.list.GetTopIndex();
        StartDrag(t, c.fill);
        ASSERT_EQ(GetCapture(), t.list.m_hWnd) << c.name;
        const CRect window = t.Window();
        CRect header;
        t.list.GetHeaderCtrl()->GetWindowRect(&header);
        // The edges are those of the area the cursor is clipped to: the whole window for a row
        // drag, from the header's bottom to 5 pixels above the window's bottom for a fill drag.
        const int top = c.fill ? header.bottom : window.top;
        const int bottom = c.fill ? window.bottom - 5 : window.bottom;
        // The bottom coordinate is exclusive, so distance 0 is the pixel just above it.
        const int y = c.top ? top + c.distance : bottom - 1 - c.distance;
        CPoint cursor;
        GetCursorPos(&cursor);
        ZVGui_InjectMouseMove(cursor.x, y);
        ctltest::Pump();
        const DWORD tick = c.fill ? 100 : 50;
        const int step = c.top ? -1 : 1;
        // Long enough to see two lines scroll, or twice the slowest pace of 6 ticks when nothing
        // should move.
        const int rounds = c.ticksPerLine ? 2 * c.ticksPerLine : 12;
        std::vector<int> tops;
        for (int i = 0; i < rounds; ++i) {
            ZVWin32_AdvanceClock(tick);
            ctltest::Pump();
            tops.push_back(t.list.GetTopIndex() - startTop);
        }
        std::vector<int> expected;
        // Checks the tick on which each line scrolls, not just the total: with 3 ticks per line
        // the offsets are 0, 0, 1, 1, 1, 2, negated at the top edge.
        for (int i = 1; i <= rounds; ++i)
            expected.push_back(c.ticksPerLine ? step * (i / c.ticksPerLine) : 0);
        EXPECT_EQ(tops, expected) << c.name;
        ReleaseHere();
    }
}

TEST_F(ListTest, CellTipsShowTheCellTextInBothWidths) {
    TourList t;
    const std::wstring longText(100, L'通');
    t.list.SetItemText(2, 1, longText.c_str());
    const CPoint over = CellCentre(t.list, 2, 1);
    Move(t.list, over);
    // The tip appears only after the cursor has rested on the cell, so the clock must advance
    // before the search for its window.
    ZVWin32_AdvanceClock(500);
    ctltest::Pump();
    HWND tip = nullptr;
    // A tooltip is a top-level window, not a child of the list, so it is looked for among the
    // visible windows of its class; returning FALSE stops at the first match.
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(h, cls, 32);
            if (std::wstring(cls) != TOOLTIPS_CLASSW || !IsWindowVisible(h)) return TRUE;
            *reinterpret_cast<HWND*>(l) = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&tip));
    ASSERT_NE(tip, nullptr);
    // The notification's text field holds 80 characters, one of them the terminator.
    EXPECT_EQ(WindowText(tip), longText.substr(0, 79)) << "at most 79 characters";

    // The tool id names the cell: (row << 10 | column) + 1; the ANSI request gets whole GBK
    // characters, as many as the field holds.
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    // Row 2, column 1 gives 2048 + 1 + 1 = 2050. The added 1 keeps cell (0, 0) from getting id 0,
    // which stands for no cell.
    EXPECT_EQ(t.list.OnToolHitTest(over, &info), static_cast<INT_PTR>(((2 << 10) | 1) + 1));
    EXPECT_EQ(CRect(info.rect), CellRect(t.list, 2, 1));
    NMTTDISPINFOA ansi{};
    ansi.hdr.hwndFrom = t.host.m_hWnd;
    ansi.hdr.idFrom = info.uId;
    ansi.hdr.code = TTN_NEEDTEXTA;
    t.list.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&ansi));
    // Each of these characters takes two bytes in GBK. 39 of them fill 78 of the 80 bytes and
    // leave room for the terminator; a 40th would leave none.
    EXPECT_EQ(std::string(ansi.szText), mdtest::Gbk(ZVWideToUtf8(longText.substr(0, 39)).c_str()));
    // Id 0 is no cell.
    NMTTDISPINFOW none{};
    none.hdr.hwndFrom = t.host.m_hWnd;
    none.hdr.code = TTN_NEEDTEXTW;
    // A marker that must survive, showing that the handler does not touch the text for id 0.
    none.szText[0] = L'?';
    t.list.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(none.szText[0], L'?');
    // Below the rows there is no tool.
    EXPECT_EQ(t.list.OnToolHitTest(CPoint(50, CellRect(t.list, 11, 0).bottom + 10), &info), -1);
}

TEST_F(ListTest, RowColoursShowInThePictureTheLastMatchingEntryWinning) {
    TourList t(6, 160);
    // Each entry names the row, then the text colour, then the background. Row 1 has two entries
    // that differ in both colours, so the picture shows which one was used.
    t.list.m_coloredRows.push_back({1, RGB(255, 0, 0), RGB(255, 255, 0)});
    t.list.m_coloredRows.push_back({3, RGB(255, 255, 255), RGB(0, 128, 0)});
    t.list.m_coloredRows.push_back({1, RGB(0, 0, 255), RGB(0, 255, 255)});
    for (int i = 0; i < 6; ++i) t.list.SetItemText(i, 1, L"测试文字");
    const std::string png = guitest::OutputPng("tour_list_rows.png");
    ASSERT_TRUE(SaveWindowPng(t.host.m_hWnd, png.c_str()));
    const guitest::Picture pic = guitest::ReadWithImageMagick(png);
    ASSERT_TRUE(pic.Valid());
    CPoint origin(0, 0);
    // The picture is of the host, while cell rectangles are relative to the list, so they have to
    // be shifted by the list's position in the host.
    t.list.MapWindowPoints(&t.host, &origin, 1);
    // Samples column 2, which has no text in this test, near its right edge, so no glyph can cover
    // the background.
    auto background = [&](int row) {
        const CRect cell = CellRect(t.list, row, 2);
        return pic.Color(origin.x + cell.right - 4, origin.y + cell.CenterPoint().y);
    };
    EXPECT_EQ(background(0), RGB(255, 255, 255)) << "rows without an entry: white";
    EXPECT_EQ(background(1), RGB(0, 255, 255)) << "the last entry of row 1";
    EXPECT_EQ(background(3), RGB(0, 128, 0));
    // The text inks: black by default, the entry's colour otherwise.
    auto inkNear = [&](int row, COLORREF ink) {
        const CRect cell = CellRect(t.list, row, 1);
        for (int y = cell.top; y < cell.bottom; ++y) {
            for (int x = cell.left; x < cell.right; ++x) {
                if (guitest::ColorDiff(pic.Color(origin.x + x, origin.y + y), ink) < 40) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inkNear(0, RGB(0, 0, 0)));
    EXPECT_TRUE(inkNear(1, RGB(0, 0, 255)));
    EXPECT_FALSE(inkNear(1, RGB(255, 0, 0))) << "the first entry of row 1 lost";
    EXPECT_TRUE(inkNear(3, RGB(255, 255, 255)));
}

TEST_F(ListTest, EditorsMadeAndReplacedDuringDragsLeaveNothingBehind) {
    // Held by pointer so that the test can choose the moment of destruction, including the middle
    // of a drag.
    auto t = std::make_unique<TourList>(40);
    t->list.m_rowDragging = true;
    t->list.m_editableCells.push_back({-1, 0});
    t->list.SetComboCell(-1, 3, {L"1", L"2"});
    // A second click whose press turns into a row drag at once: the editor opens inside the drag.
    ZVWin32_AdvanceClock(5000);
    ClickCell(t->list, 1, 0);
    ZVWin32_AdvanceClock(600);
    const CPoint press = CellCentre(t->list, 1, 0);
    ctltest::PressAt(t->list.m_hWnd, press.x, press.y);
    // Follows the press without a pump in between, so the list handles the second click and the
    // start of the drag in one go.
    ctltest::MoveTo(t->list.m_hWnd, press.x, CellCentre(t->list, 3, 0).y);
    ctltest::Pump();
    ASSERT_EQ(GetCapture(), t->list.m_hWnd);
    HWND edit = OpenEdit(t->list);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetFocus(), edit);
    // Scrolling at the bottom edge takes the focus back: the editor commits inside the drag.
    const POINT edge = ctltest::ScreenOf(t->list.m_hWnd, press.x, 0);
    ZVGui_InjectMouseMove(edge.x, t->Window().bottom - 1);
    ctltest::Pump();
    // At the edge itself a row drag scrolls one line in two ticks of 50 ms, so two rounds are just
    // enough to cause the scroll that commits the editor.
    for (int tick = 0; tick < 2; ++tick) {
        ZVWin32_AdvanceClock(50);
        ctltest::Pump();
    }
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_EQ(t->host.PostsOf(WM_ZV_EDIT_CELL_COMMIT).size(), 1u);
    ReleaseHere();
    EXPECT_EQ(GetCapture(), nullptr);

    // A combo editor, then the window destroyed in the middle of a fill drag with both editors made.
    TwoClicks(t->list, t->list.GetTopIndex() + 1, 3);
    ASSERT_NE(t->list.GetComboBox(), nullptr);
    TwoClicks(t->list, t->list.GetTopIndex() + 2, 3);  // replaces the first combo box
    StartDrag(*t, true);
    ASSERT_EQ(GetCapture(), t->list.m_hWnd);
    // Destroying the parent takes the list with it in mid-drag; the capture and the clip rectangle
    // must be given back although no button release ever arrives.
    t->host.DestroyWindow();
    EXPECT_EQ(GetCapture(), nullptr);
    CRect clip;
    GetClipCursor(&clip);
    EXPECT_EQ(clip, CRect(listtest::ScreenRect()));
    // Covers ten fill ticks of 100 ms, so a timer that outlived its window would fire here, while
    // the C++ objects still exist.
    ZVWin32_AdvanceClock(1000);
    ctltest::Pump();
    t.reset();

    // And in the middle of a row drag, drag image shown and cursor hidden.
    t = std::make_unique<TourList>(40);
    t->list.m_editableCells.push_back({-1, 2});
    TwoClicks(t->list, 3, 2);
    StartDrag(*t, false);
    ASSERT_NE(ZVGui_GetDragImageWindow(nullptr), nullptr);
    // This time the destructors do the teardown with no DestroyWindow call before them, and the
    // drag image, the hidden cursor and the capture must be undone on that path too.
    t.reset();
    EXPECT_EQ(ZVGui_GetDragImageWindow(nullptr), nullptr);
    EXPECT_EQ(CursorCount(), 0);
    EXPECT_EQ(GetCapture(), nullptr);
    // Gives a leftover timer the chance to fire after the objects themselves are gone.
    ZVWin32_AdvanceClock(1000);
    ctltest::Pump();
}

}  // namespace
