// The scenario editor's grid driven by injected mouse and keys on the manual clock: the in-place
// cells each column type opens, the numeric cell's range check, filter and keys, the drop-down,
// time and colour cells, and the end-of-edit notification the parent sees before the list.
#include <memory>
#include <string>
#include <vector>

#include "DrawTestSupport.h"
#include "ListTestSupport.h"
#include "ZVAfxCtrl.h"
#include "ZVGuiCommDlg.h"
#include "ZVWin32CodePage.h"
#include "common_ui/JyListCtrl.h"

namespace {

using listtest::CellCentre;
using listtest::CellRect;
using listtest::ChildrenWithId;
using listtest::ClickCell;
using listtest::DoubleClickAt;
using listtest::Host;
using listtest::ListTest;
using listtest::WindowText;

constexpr UINT kGridId = 1010;
constexpr int kRows = 20;
const wchar_t kRangeMessage[] = L"输入无效，请重新输入，范围[1,100]!";

// A host with a grid of 20 rows: three numeric columns (left, right and centred), a combo column of
// screen numbers, a time column, a colour column and a plain one.
struct Grid {
    // Opens the grid with values that each column's cell accepts, so a test has to change just the
    // text it is about. Column 0 holds the row numbers 1 to 20, which pass the numeric check of 1
    // to 100.
    Grid() : host(100, 100, 640, 270) {
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(10, 10, 610, 250), &host,
                    kGridId);
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        list.InsertColumn(0, L"序号", LVCFMT_LEFT, 60);
        list.InsertColumn(1, L"数量", LVCFMT_RIGHT, 80);
        list.InsertColumn(2, L"间隔", LVCFMT_CENTER, 80);
        list.InsertColumn(3, L"所属屏幕(双击修改)", LVCFMT_LEFT, 120);
        list.InsertColumn(4, L"时间", LVCFMT_LEFT, 90);
        list.InsertColumn(5, L"颜色", LVCFMT_LEFT, 70);
        list.InsertColumn(6, L"说明", LVCFMT_LEFT, 80);
        const uint8_t types[] = {kJyCellEdit, kJyCellEdit,  kJyCellEdit, kJyCellCombo,
                                 kJyCellTime, kJyCellColor, kJyCellNone};
        for (int c = 0; c < 7; ++c) list.m_columnTypes[static_cast<size_t>(c)] = types[c];
        // "1" and "10" share their beginning, which lets the combo test tell a match on the cell's
        // text from a match on its first digit.
        list.m_columnChoices[3] = {L"1", L"2", L"3", L"10"};
        for (int i = 0; i < kRows; ++i) {
            list.InsertItem(i, std::to_wstring(i + 1).c_str());
            list.SetItemText(i, 1, L"5");
            list.SetItemText(i, 2, L"50");
            list.SetItemText(i, 3, L"2");
            list.SetItemText(i, 4, L"2013-5-7 8:05:09");
            list.SetItemText(i, 5, L"255");
            list.SetItemText(i, 6, L"说明");
        }
    }
    std::wstring Text(int row, int col) { return list.GetItemText(row, col).GetString(); }
    // The end-of-edit notifications of one cell.
    std::vector<listtest::EndEdit> EndEditsOf(int row, int col) {
        std::vector<listtest::EndEdit> out;
        for (const auto& e : host.endEdits) {
            if (e.row == row && e.col == col) out.push_back(e);
        }
        return out;
    }
    // The host is declared before the list. Members are destroyed in reverse order, so the list
    // goes first, while its parent can still receive notifications.
    Host host;
    CJyListCtrl list;
};

// Null when nothing has the focus, when the focused window has no permanent framework object, or
// when it is another kind of control. Tests use it to find the cell that a key has moved to.
CJyEditCell* FocusedEditCell() {
    return dynamic_cast<CJyEditCell*>(CWnd::FromHandlePermanent(GetFocus()));
}

// The modifier is held down around the key so that the cell finds it pressed, and let go again so
// that it does not affect later keys.
void WithKey(UINT modifier, UINT vk) {
    ctltest::Hold(modifier, true);
    ctltest::Key(vk);
    ctltest::Hold(modifier, false);
    ctltest::Pump();
}

// Unlike the count, the returned list leaves out entries that could not be read.
std::vector<ZVGuiModalRecord> ModalLog() {
    std::vector<ZVGuiModalRecord> out;
    for (int i = 0; i < ZVGui_GetModalLogCount(); ++i) {
        ZVGuiModalRecord r{};
        if (ZVGui_GetModalLogEntry(i, &r)) out.push_back(r);
    }
    return out;
}

TEST_F(ListTest, ADoubleClickOpensTheCellOfTheColumnsType) {
    Grid g;
    struct Case {
        const char* name;
        int row;
        int col;
        UINT id;  // 0: nothing opens
        DWORD align;
    };
    const Case cases[] = {
        {"numeric, left", 1, 0, CJyEditCell::kId, ES_LEFT},
        {"numeric, right", 2, 1, CJyEditCell::kId, ES_RIGHT},
        {"numeric, centred", 3, 2, CJyEditCell::kId, ES_CENTER},
        {"combo", 4, 3, CJyComboCell::kId, 0},
        {"time", 5, 4, CJyDateTimeCell::kId, 0},
        {"type 0", 6, 6, 0, 0},
    };
    for (const Case& c : cases) {
        // Moves the manual clock on so that this double click does not join up with the clicks of
        // the case before.
        ZVWin32_AdvanceClock(2000);
        DoubleClickAt(g.list, CellCentre(g.list, c.row, c.col));
        // Looks for each of the three cell kinds, so a case also fails if a second, wrong cell
        // opens beside the right one.
        for (UINT id : {CJyEditCell::kId, CJyComboCell::kId, CJyDateTimeCell::kId}) {
            EXPECT_EQ(ChildrenWithId(g.list, id).size(), id == c.id ? 1u : 0u) << c.name << ", id " << id;
        }
        if (!c.id) continue;
        HWND cell = ChildrenWithId(g.list, c.id)[0];
        EXPECT_EQ(GetFocus(), cell) << c.name;
        if (c.id == CJyEditCell::kId) {
            EXPECT_EQ(WindowText(cell), g.Text(c.row, c.col));
            // ES_LEFT is 0 and cannot be tested as a bit. Masking with the right and centre bits
            // leaves 0 for a left-aligned column.
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(cell, GWL_STYLE)) & (ES_RIGHT | ES_CENTER), c.align)
                << c.name;
            const CRect column = CellRect(g.list, c.row, c.col);
            CRect at;
            ::GetWindowRect(cell, &at);
            g.list.ScreenToClient(&at);
            // The cell starts 4 pixels inside the column, which leaves the column's edge visible,
            // and runs one pixel past its right side. The window rectangle was turned into list
            // coordinates for this comparison.
            EXPECT_EQ(at, CRect(column.left + 4, column.top, column.right + 1, column.bottom)) << c.name;
        }
        // Esc cancels: the parent hears of the cell without a text.
        ctltest::Key(VK_ESCAPE);
        ctltest::Pump();
        EXPECT_FALSE(IsWindow(cell)) << c.name;
        const auto edits = g.EndEditsOf(c.row, c.col);
        // A cancel is still reported, exactly once, but as an item without text, so the parent can
        // tell it from an edit that ended with an empty text.
        ASSERT_EQ(edits.size(), 1u) << c.name;
        EXPECT_EQ(edits[0].from, g.list.m_hWnd);
        EXPECT_EQ(edits[0].idFrom, c.id);
        EXPECT_EQ(edits[0].mask, static_cast<UINT>(LVIF_TEXT));
        EXPECT_FALSE(edits[0].hasText) << c.name;
        EXPECT_EQ(edits[0].listAnswer, 0);
    }
    // Right of the last column nothing opens.
    ZVWin32_AdvanceClock(2000);
    // The seven columns add up to 60 + 80 + 80 + 120 + 90 + 70 + 80 = 580, so x = 590 is past the
    // last one and still inside the list, which is 600 wide.
    DoubleClickAt(g.list, CPoint(590, CellCentre(g.list, 1, 0).y));
    EXPECT_EQ(GetFocus(), g.list.m_hWnd);
    // Five of the six cases opened and cancelled a cell; the plain column and the click beside the
    // columns added nothing.
    EXPECT_EQ(g.host.endEdits.size(), 5u);

    // Column 63 is the last that can be edited; a grid without rows opens nothing.
    Host wide(100, 100, 700, 200);
    CJyListCtrl many;
    many.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 690, 190), &wide, 1011);
    // 66 columns of 10 pixels take 660 and fit into the width of 690, so columns 63 and 64 can be
    // clicked without scrolling.
    for (int c = 0; c < 66; ++c) many.InsertColumn(c, L"", LVCFMT_LEFT, 10);
    many.m_columnTypes.fill(kJyCellEdit);
    ZVWin32_AdvanceClock(2000);
    DoubleClickAt(many, CPoint(63 * 10 + 5, 30));
    EXPECT_TRUE(ChildrenWithId(many, CJyEditCell::kId).empty()) << "no rows";
    many.InsertItem(0, L"1");
    for (int c = 1; c < 66; ++c) many.SetItemText(0, c, L"9");
    ZVWin32_AdvanceClock(2000);
    // Column 64 is tried before 63 because the cell opened in 63 stays open and would be counted
    // here.
    DoubleClickAt(many, CellCentre(many, 0, 64));
    EXPECT_TRUE(ChildrenWithId(many, CJyEditCell::kId).empty()) << "column 64";
    ZVWin32_AdvanceClock(2000);
    DoubleClickAt(many, CellCentre(many, 0, 63));
    EXPECT_EQ(ChildrenWithId(many, CJyEditCell::kId).size(), 1u) << "column 63";
}

TEST_F(ListTest, TheNumericCellSendsOnlyValuesFrom1To100ByFocusLossAndByEnter) {
    struct Case {
        const wchar_t* text;
        bool enter;
        bool accepted;
    };
    // Both limits belong to the range, and fractions such as 7.5 pass. The empty text and "abc"
    // are refused like a number that is out of range.
    const Case cases[] = {
        {L"0", false, false},  {L"101", false, false}, {L"", false, false},   {L"abc", false, false},
        {L"1", false, true},   {L"100", false, true},  {L"7.5", false, true}, {L"0", true, false},
        {L"101", true, false}, {L"100", true, true},
    };
    for (const Case& c : cases) {
        // A fresh grid for each case, since a refused value leaves its cell open and would disturb
        // the next one.
        Grid g;
        const std::string name = ZVWideToUtf8(c.text) + (c.enter ? " by Enter" : " by focus loss");
        // The text goes in through the list, and the cell takes it over on opening. Typing could
        // not produce "abc", because the cell's key filter drops letters.
        g.list.SetItemText(3, 1, c.text);
        // The cell openers take the column first and the row second, the reverse of SetItemText
        // and EndEditsOf.
        CJyEditCell* cell = g.list.OpenEditCell(1, 3);
        ASSERT_NE(cell, nullptr);
        // The window handle is kept because a closed cell's object must not be touched any more;
        // IsWindow on the handle still answers.
        const HWND h = cell->m_hWnd;
        ZVGui_ClearModalLog();
        if (c.enter) {
            ctltest::Key(VK_RETURN);
            ctltest::Pump();
        } else {
            // Column 6 has no cell type, so the click does nothing but take the focus away from
            // the open cell.
            ClickCell(g.list, 8, 6);
        }
        const auto edits = g.EndEditsOf(3, 1);
        const auto boxes = ModalLog();
        if (c.accepted) {
            EXPECT_FALSE(IsWindow(h)) << name;
            ASSERT_FALSE(edits.empty()) << name;
            EXPECT_TRUE(edits[0].hasText);
            EXPECT_EQ(edits[0].text, c.text) << name;
            EXPECT_EQ(edits[0].idFrom, CJyEditCell::kId);
            EXPECT_TRUE(boxes.empty()) << name;
            if (c.enter) {
                ASSERT_NE(FocusedEditCell(), nullptr) << name;
                // The edit was in row 3 and column 1. Enter does not stay in the column: it opens
                // row 4 at column 0.
                EXPECT_EQ(FocusedEditCell()->GetRow(), 4);
                EXPECT_EQ(FocusedEditCell()->GetColumn(), 0) << "Enter goes on to column 0 of the next row";
            }
            continue;
        }
        EXPECT_TRUE(IsWindow(h)) << name << ": the cell stays open";
        EXPECT_EQ(WindowText(h), c.text) << name;
        EXPECT_TRUE(edits.empty()) << name;
        // A refusal shows one warning box, keeps the cell with its text and tells the parent
        // nothing. The number of boxes also shows that the box taking the focus does not start a
        // second check.
        ASSERT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(boxes[0].kind, ZVGUI_MODAL_MESSAGEBOX);
        EXPECT_EQ(std::string(boxes[0].caption), "提示");
        EXPECT_EQ(std::string(boxes[0].text), ZVWideToUtf8(kRangeMessage)) << name;
        EXPECT_EQ(boxes[0].flags & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
        if (c.enter) {
            EXPECT_EQ(GetFocus(), h) << name << ": Enter stays in the cell";
        }
    }
}

TEST_F(ListTest, EscCancelsTheNumericCellWithoutTheRangeCheckAndEnterSendsOnce) {
    Grid g;
    // Esc over a value out of range: no box, the cell goes, and the parent hears of a cancel.
    g.list.SetItemText(3, 1, L"0");
    CJyEditCell* cell = g.list.OpenEditCell(1, 3);
    ASSERT_NE(cell, nullptr);
    HWND h = cell->m_hWnd;
    ZVGui_ClearModalLog();
    ctltest::Key(VK_ESCAPE);
    ctltest::Pump();
    EXPECT_TRUE(ModalLog().empty()) << "no range message for a cancel";
    EXPECT_FALSE(IsWindow(h));
    auto edits = g.EndEditsOf(3, 1);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_FALSE(edits[0].hasText);
    // The list keeps its old text, because a cancelled edit carries none to store.
    EXPECT_EQ(g.Text(3, 1), L"0");
    // A value corrected after a refused focus loss is sent as typed.
    cell = g.list.OpenEditCell(1, 3);
    ASSERT_NE(cell, nullptr);
    h = cell->m_hWnd;
    ClickCell(g.list, 8, 6);
    ASSERT_TRUE(IsWindow(h)) << "0 is out of range";
    ::SetFocus(h);
    ::SendMessageW(h, EM_SETSEL, 0, -1);
    // The whole text was selected just before, so 42 replaces the 0 and does not join it.
    ZVGui_InjectText("42");
    ctltest::Pump();
    ClickCell(g.list, 8, 6);
    EXPECT_FALSE(IsWindow(h));
    edits = g.EndEditsOf(3, 1);
    // The first is the cancel from the Esc above. The refused focus loss sent nothing, so the
    // corrected value is the second.
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_TRUE(edits[1].hasText);
    EXPECT_EQ(edits[1].text, L"42");

    // Enter sends once, also when the next row's cell takes the focus and when there is no next row.
    for (const int row : {5, kRows - 1}) {
        g.list.SetItemText(row, 2, L"77");
        cell = g.list.OpenEditCell(2, row);
        ASSERT_NE(cell, nullptr);
        h = cell->m_hWnd;
        ctltest::Key(VK_RETURN);
        ctltest::Pump();
        EXPECT_FALSE(IsWindow(h)) << row;
        if (row + 1 < kRows) {
            ASSERT_NE(FocusedEditCell(), nullptr);
            EXPECT_EQ(FocusedEditCell()->GetRow(), row + 1);
            ctltest::Key(VK_ESCAPE);
            ctltest::Pump();
        } else {
            EXPECT_EQ(GetFocus(), g.list.m_hWnd) << "no next row: back to the list";
        }
        // One more change of focus after the cell has gone; a value sent late would show up as a
        // second notification.
        ClickCell(g.list, 2, 6);
        edits = g.EndEditsOf(row, 2);
        ASSERT_EQ(edits.size(), 1u) << row;
        EXPECT_EQ(edits[0].text, L"77");
    }
}

TEST_F(ListTest, TheNumericCellMovesByItsKeys) {
    enum Gesture { kTab, kShiftTab, kCtrlHome, kCtrlEnd, kUp, kDown, kPageUp, kPageDown };
    struct Case {
        const char* name;
        int row;
        int col;
        Gesture key;
        int toRow;  // -1: the cell stays where it is
        int toCol;
        bool arrowsMove;
    };
    // The rows per page depend on the header and row heights, so the number is taken from a
    // throwaway grid of the same size.
    const int page = Grid().list.GetCountPerPage();
    // Tab runs through columns 0 to 2. From column 2 or a later one it goes to column 0 of the
    // next row, and Shift+Tab from column 0 goes back to column 2 of the row before. Page Down
    // from row 18 would pass the end and stops at row 19; Page Up from row 3 stops at row 0.
    const Case cases[] = {
        {"Tab", 1, 0, kTab, 1, 1, true},
        {"Tab after column 2", 1, 2, kTab, 2, 0, true},
        {"Tab after a later column", 1, 3, kTab, 2, 0, true},
        {"Shift+Tab", 1, 1, kShiftTab, 1, 0, true},
        {"Shift+Tab from column 0", 3, 0, kShiftTab, 2, 2, true},
        {"Shift+Tab in the first cell", 0, 0, kShiftTab, -1, 0, true},
        {"Ctrl+Home", 5, 1, kCtrlHome, 0, 1, true},
        {"Ctrl+End", 5, 1, kCtrlEnd, kRows - 1, 1, true},
        {"Up", 5, 1, kUp, 4, 1, true},
        {"Up in row 0", 0, 1, kUp, -1, 0, true},
        {"Down", 5, 1, kDown, 6, 1, true},
        {"Down in the last row", kRows - 1, 1, kDown, -1, 0, true},
        {"Down with the arrows off", 5, 1, kDown, -1, 0, false},
        {"Page Down", 2, 1, kPageDown, 2 + page, 1, true},
        {"Page Down near the end", kRows - 2, 1, kPageDown, kRows - 1, 1, true},
        {"Page Up", 3, 1, kPageUp, 0, 1, true},
    };
    for (const Case& c : cases) {
        Grid g;
        g.list.m_arrowMovesRow = c.arrowsMove;
        // OpenEditCell can be called for a column of another type: one case starts in combo column
        // 3, whose text "2" passes the numeric check.
        CJyEditCell* start = g.list.OpenEditCell(c.col, c.row);
        ASSERT_NE(start, nullptr) << c.name;
        const HWND h = start->m_hWnd;
        switch (c.key) {
            case kTab:
                ctltest::Key(VK_TAB);
                ctltest::Pump();
                break;
            case kShiftTab:
                WithKey(VK_SHIFT, VK_TAB);
                break;
            case kCtrlHome:
                WithKey(VK_CONTROL, VK_HOME);
                break;
            case kCtrlEnd:
                WithKey(VK_CONTROL, VK_END);
                break;
            case kUp:
            case kDown:
                ctltest::Key(c.key == kUp ? VK_UP : VK_DOWN);
                ctltest::Pump();
                break;
            case kPageUp:
            case kPageDown: {
                // The page keys act when they are let go.
                const UINT vk = c.key == kPageUp ? VK_PRIOR : VK_NEXT;
                ZVGui_InjectKey(vk, TRUE);
                ctltest::Pump();
                // The key has gone down but not up, so the same cell must still have the focus.
                EXPECT_EQ(GetFocus(), h) << c.name << " (pressed only)";
                ZVGui_InjectKey(vk, FALSE);
                ctltest::Pump();
                break;
            }
        }
        const auto cells = ChildrenWithId(g.list, CJyEditCell::kId);
        // One cell after every key: either the old one stayed, or it closed when the new one
        // opened.
        EXPECT_EQ(cells.size(), 1u) << c.name;
        // A key with nowhere to go must not end the edit, so the focus stays and the parent hears
        // nothing.
        if (c.toRow < 0) {
            EXPECT_EQ(GetFocus(), h) << c.name;
            EXPECT_TRUE(g.host.endEdits.empty()) << c.name;
            continue;
        }
        CJyEditCell* now = FocusedEditCell();
        ASSERT_NE(now, nullptr) << c.name;
        EXPECT_EQ(now->GetRow(), c.toRow) << c.name;
        EXPECT_EQ(now->GetColumn(), c.toCol) << c.name;
        EXPECT_FALSE(IsWindow(h)) << c.name << ": the cell left behind closed";
        const auto edits = g.EndEditsOf(c.row, c.col);
        // Moving on is a loss of focus, so the cell left behind goes through the same check and
        // notification as after a click elsewhere.
        ASSERT_FALSE(edits.empty()) << c.name << ": and sent its text";
        EXPECT_EQ(edits[0].text, g.Text(c.row, c.col));
    }
}

TEST_F(ListTest, TheNumericCellTakesDigitsAndOnePointAndWidensToItsText) {
    Grid g;
    g.list.SetItemText(2, 1, L"");
    CJyEditCell* cell = g.list.OpenEditCell(1, 2);
    ASSERT_NE(cell, nullptr);
    const HWND h = cell->m_hWnd;
    // Taken key by key: 1 stays, a goes, 2, the point and 3 stay, the second point goes, 4 stays,
    // and the minus, x and blank go. That leaves 12.34.
    ZVGui_InjectText("1a2.3.4-x ");
    ctltest::Pump();
    EXPECT_EQ(WindowText(h), L"12.34");
    ctltest::Key(VK_BACK);
    ctltest::Pump();
    EXPECT_EQ(WindowText(h), L"12.3");
    // A point that replaces the selected one is taken.
    SendMessageW(h, EM_SETSEL, 2, 3);
    ZVGui_InjectText(".");
    ctltest::Pump();
    EXPECT_EQ(WindowText(h), L"12.3");
    CRect before;
    ::GetWindowRect(h, &before);
    ZVGui_InjectText("1234567890123456789012345678901234567890");
    ctltest::Pump();
    CRect after, client;
    ::GetWindowRect(h, &after);
    // The list's client area is moved to screen coordinates to compare with the cell's window
    // rectangle. The box grows to the right only, its left edge stays, and it stops at the edge of
    // the list.
    g.list.GetClientRect(&client);
    g.list.ClientToScreen(&client);
    EXPECT_GT(after.Width(), before.Width()) << "the box widens to its text";
    EXPECT_EQ(after.left, before.left);
    EXPECT_LE(after.right, client.right);
    // The wheel is swallowed: the grid does not scroll under the cell.
    const CPoint over = CellCentre(g.list, 2, 1);
    const POINT screen = ctltest::ScreenOf(g.list.m_hWnd, over.x, over.y);
    // One notch towards the user, which would otherwise scroll a grid with more rows than fit.
    ZVGui_InjectWheel(screen.x, screen.y, -120);
    ctltest::Pump();
    EXPECT_EQ(g.list.GetTopIndex(), 0);
    // Torn down with a value out of range: no box on the way out, and the cell goes with the grid.
    ZVGui_ClearModalLog();
    // The long number is far above 100, so an ordinary loss of focus would bring up the range
    // message. During destruction the cell has to skip it, as a modal box would then open over a
    // dying window.
    g.host.DestroyWindow();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(ZVGui_GetModalLogCount(), 0);
}

TEST_F(ListTest, TheComboCellSendsTheChosenScreenAndEscSendsNoText) {
    Grid g;
    g.list.SetItemText(2, 3, L"10");
    // An empty text matches no choice, so the combo in row 4 opens with nothing selected; a later
    // case relies on that.
    g.list.SetItemText(4, 3, L"");
    g.list.SetItemText(5, 3, L"3");
    CJyComboCell* combo = g.list.OpenComboCell(3, 2);
    ASSERT_NE(combo, nullptr);
    const HWND h = combo->m_hWnd;
    EXPECT_EQ(GetFocus(), h);
    EXPECT_TRUE(combo->GetDroppedState());
    // "1" comes earlier in the list but does not begin with "10", so the search goes on to index
    // 3.
    EXPECT_EQ(combo->GetCurSel(), 3) << "the first choice beginning with the text";
    EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    CRect dropped;
    combo->GetDroppedControlRect(&dropped);
    EXPECT_EQ(dropped.Height(), 31 * CellRect(g.list, 2, 3).Height());
    // Pick "2" in the open list with the mouse.
    HWND popup = nullptr;
    // The open list of a combo box is a window of its own with the class ComboLBox, not a child of
    // the grid. The callback returns FALSE at the first visible one, which ends the search.
    EnumWindows(
        [](HWND w, LPARAM l) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (std::wstring(cls) != L"ComboLBox" || !IsWindowVisible(w)) return TRUE;
            *reinterpret_cast<HWND*>(l) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&popup));
    ASSERT_NE(popup, nullptr);
    CRect list;
    ::GetWindowRect(popup, &list);
    const int itemHeight = combo->GetItemHeight(0);
    // One pixel for the border, one whole item and half of the next lead to the middle of the
    // second item. With items 16 high that is 1 + 16 + 8 = 25, in the item that runs from 17 to
    // 33.
    ZVGui_InjectClick(list.left + 5, list.top + 1 + itemHeight + itemHeight / 2);
    ctltest::Pump();
    // The mouse choice alone commits and closes the cell; no Enter is needed.
    EXPECT_FALSE(IsWindow(h));
    auto edits = g.EndEditsOf(2, 3);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].idFrom, CJyComboCell::kId);
    EXPECT_EQ(edits[0].text, L"2");
    EXPECT_EQ(g.Text(2, 3), L"2");

    struct Case {
        const char* name;
        int row;
        std::vector<UINT> keys;
        bool sends;
        bool hasText;
        const wchar_t* text;
        int length;  // the choice's length, cancelled or not
    };
    // Row 3 holds "2", so Esc reports a cancel without text but with the length 1 of the current
    // choice. Row 4 has no choice and sends nothing. In row 5, Down moves from "3" at index 2 to
    // "10" at index 3, and Enter sends that with length 2.
    const Case cases[] = {
        {"Esc with a choice made", 3, {VK_ESCAPE}, true, false, L"", 1},
        {"Esc over an empty cell", 4, {VK_ESCAPE}, false, false, L"", 0},
        {"Enter after a key moved the choice", 5, {VK_DOWN, VK_RETURN}, true, true, L"10", 2},
    };
    for (const Case& c : cases) {
        CJyComboCell* cell = g.list.OpenComboCell(3, c.row);
        ASSERT_NE(cell, nullptr) << c.name;
        const HWND ch = cell->m_hWnd;
        for (UINT vk : c.keys) {
            ctltest::Key(vk);
            ctltest::Pump();
        }
        EXPECT_FALSE(IsWindow(ch)) << c.name;
        edits = g.EndEditsOf(c.row, 3);
        ASSERT_EQ(edits.size(), c.sends ? 1u : 0u) << c.name;
        if (!c.sends) continue;
        EXPECT_EQ(edits[0].hasText, c.hasText) << c.name;
        EXPECT_EQ(edits[0].text, c.text) << c.name;
        EXPECT_EQ(edits[0].length, c.length) << c.name;
    }
    EXPECT_EQ(g.Text(3, 3), L"2") << "a cancelled choice leaves the cell";
}

TEST_F(ListTest, TimeTextsQualifyIn1990To2030AndAnythingElseIsNow) {
    // The fields run year, month, day of the week, day, so this is 5 March 2024, a Tuesday, at
    // 14:25:36.
    SYSTEMTIME now{2024, 3, 2, 5, 14, 25, 36, 0};
    // With the manual clock set to this moment, the fallback to the current time gives a value
    // that can be compared.
    ZVWin32_SetManualClock(TRUE, 1000000, &now);
    struct Case {
        const wchar_t* text;
        bool qualifies;
        WORD y, mo, d, h, mi, s;
    };
    // The year needs four digits and the other fields one or two, with nothing after the seconds.
    // Two blanks before the hour leave " 8", a field of two characters that is accepted; three
    // blanks make it three characters, and the text is refused. The first and last seconds of the
    // years 1990 to 2030 both qualify.
    const Case cases[] = {
        {L"2013-5-7 8:05:09", true, 2013, 5, 7, 8, 5, 9},
        {L"1990-01-01 00:00:00", true, 1990, 1, 1, 0, 0, 0},
        {L"2030-12-31 23:59:59", true, 2030, 12, 31, 23, 59, 59},
        {L"2013-5-7 8:5:9", true, 2013, 5, 7, 8, 5, 9},
        // A field of the right length that is no number counts 0: " 8" is hour 0.
        {L"2013-5-7  8:05:09", true, 2013, 5, 7, 0, 5, 9},
        {L"1989-12-31 23:59:59", false},
        {L"2031-01-01 00:00:00", false},
        {L"2013-13-01 08:05:09", false},
        {L"2013-5-0 08:05:09", false},
        {L"2013-5-7 24:00:00", false},
        {L"2013-5-7 8:60:00", false},
        {L"2013-5-7 8:05:60", false},
        {L"13-5-7 8:05:09", false},
        {L"2013-005-7 8:05:09", false},
        {L"2013-5-7   8:05:09", false},
        {L"2013/5/7 8:05:09", false},
        {L"2013-5-7 8:05:09 ", false},
        {L"2013-5-7", false},
        {L"8:05:09", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        const std::string name = ZVWideToUtf8(c.text);
        SYSTEMTIME parsed{};
        EXPECT_EQ(ParseDateTimeText(c.text, &parsed), c.qualifies) << name;
        // For a refused text this returns the current time, so callers that must know the
        // difference have to ask ParseDateTimeText.
        const SYSTEMTIME st = TextToDateTime(c.text);
        // The weekday is set to 0 here and left out of the comparison below, as are the
        // milliseconds.
        const SYSTEMTIME want = c.qualifies ? SYSTEMTIME{c.y, c.mo, 0, c.d, c.h, c.mi, c.s, 0} : now;
        EXPECT_EQ(
            std::vector<WORD>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
            std::vector<WORD>({want.wYear, want.wMonth, want.wDay, want.wHour, want.wMinute, want.wSecond}))
            << name;
    }
    // The weekday is not part of the text, so it has to be worked out from the date.
    EXPECT_EQ(TextToDateTime(L"2013-5-7 8:05:09").wDayOfWeek, 2) << "a Tuesday";
    struct Digits {
        const wchar_t* text;
        int value;
    };
    // Nine digits are the most that count, which keeps the result inside an int. The ten-digit
    // text gives 0 although this number would still fit.
    const Digits digits[] = {{L"7", 7}, {L"123456789", 123456789}, {L"1234567890", 0}, {L"", 0}, {L"12a", 0},
                             {L"-1", 0}};
    for (const Digits& d : digits) {
        EXPECT_EQ(DigitsToInt(d.text, static_cast<int>(wcslen(d.text))), d.value) << ZVWideToUtf8(d.text);
    }

    // The time cell starts from its text, or from now.
    Grid g;
    // A time without a date does not qualify, so the cell in row 3 must open with the clock's time
    // and not with 8:05:09.
    g.list.SetItemText(3, 4, L"8:05:09");
    CJyDateTimeCell* cell = g.list.OpenTimeCell(4, 2);
    ASSERT_NE(cell, nullptr);
    // The cell shows the time of day alone, with two-digit hours, while the date from the text
    // stays in the control, as the year and day below show.
    EXPECT_EQ(WindowText(cell->m_hWnd), L"08:05:09");
    CRect at;
    cell->GetWindowRect(&at);
    EXPECT_EQ(at.Height(), CellRect(g.list, 2, 4).Height() + 7);
    SYSTEMTIME shown{};
    cell->GetTime(&shown);
    EXPECT_EQ(shown.wYear, 2013);
    EXPECT_EQ(shown.wDay, 7);
    ctltest::Key(VK_RETURN);
    ctltest::Pump();
    auto edits = g.EndEditsOf(2, 4);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].idFrom, CJyDateTimeCell::kId);
    // What is sent is the text as shown, so the date does not come back with it.
    EXPECT_EQ(edits[0].text, L"08:05:09");
    cell = g.list.OpenTimeCell(4, 3);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(WindowText(cell->m_hWnd), L"14:25:36");
    ctltest::Key(VK_ESCAPE);
    ctltest::Pump();
    edits = g.EndEditsOf(3, 4);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_FALSE(edits[0].hasText);
}

TEST_F(ListTest, ColourCellsFillWithTheirColourAndAnEmptyOneTurnsWhite) {
    Grid g;
    // The number is a COLORREF with red in the lowest byte: 255 is pure red and 65280, which is
    // 255 * 256, pure green.
    g.list.SetItemText(0, 5, L"");
    g.list.SetItemText(1, 5, L"255");
    g.list.SetItemText(2, 5, L"65280");
    const std::string png = guitest::OutputPng("scenario_grid_colours.png");
    // Taking the picture makes the list paint; the check of row 0 further down relies on that
    // having happened.
    ASSERT_TRUE(SaveWindowPng(g.host.m_hWnd, png.c_str()));
    const guitest::Picture pic = guitest::ReadWithImageMagick(png);
    ASSERT_TRUE(pic.Valid());
    CPoint origin(0, 0);
    // Cell rectangles are relative to the list but the picture is of the host, so they are shifted
    // by the list's origin within the host.
    g.list.MapWindowPoints(&g.host, &origin, 1);
    struct Probe {
        int row;
        COLORREF fill;
    };
    for (const Probe& p :
         {Probe{0, RGB(255, 255, 255)}, Probe{1, RGB(255, 0, 0)}, Probe{2, RGB(0, 255, 0)}}) {
        // The outline runs inside the cell's bounds moved in by 1 at the left and up by 1 at the bottom
        // (the grid line takes the right edge); the colour fills what is inside it.
        const CRect cell = CellRect(g.list, p.row, 5) + origin;
        const CPoint c = cell.CenterPoint();
        // Points on the left, top and bottom lines of the outline must be black.
        for (const CPoint& at :
             {CPoint(cell.left + 1, c.y), CPoint(c.x, cell.top), CPoint(c.x, cell.bottom - 2)})
            EXPECT_EQ(pic.Color(at.x, at.y), RGB(0, 0, 0))
                << "row " << p.row << " at " << at.x << "," << at.y;
        // One pixel further in, the colour must already be there: left + 2 next to the line at
        // left + 1, and bottom - 3 above the line at bottom - 2.
        for (const CPoint& at : {CPoint(cell.left + 2, c.y), CPoint(cell.right - 2, c.y),
                                 CPoint(c.x, cell.top + 1), CPoint(c.x, cell.bottom - 3), c})
            EXPECT_EQ(pic.Color(at.x, at.y), p.fill) << "row " << p.row << " at " << at.x << "," << at.y;
    }
    // The empty text was replaced by white's number, 255 + 255 * 256 + 255 * 65536.
    EXPECT_EQ(g.Text(0, 5), L"16777215");

    // A double click asks the colour dialog, which starts black; OK writes the colour's number.
    struct Answer {
        int result;
        // Whether the responder picks a colour before it closes the dialog.
        bool pick;
    };
    // The responder holds a pointer to this object, so assigning a new value below changes its
    // next answer without setting the script again.
    Answer answer{IDOK, true};
    ZVGui_SetModalScript(
        [](const ZVGuiModalInfo* info, void* user) -> int {
            const auto* a = static_cast<const Answer*>(user);
            if (info->kind == ZVGUI_MODAL_COLOR && a->pick) ZVGui_AnswerColor(RGB(1, 2, 3));
            return a->result;
        },
        &answer);
    ZVWin32_AdvanceClock(2000);
    DoubleClickAt(g.list, CellCentre(g.list, 3, 5));
    // RGB(1, 2, 3) is 1 + 2 * 256 + 3 * 65536 = 197121.
    EXPECT_EQ(g.Text(3, 5), L"197121");
    answer = Answer{IDCANCEL, true};
    ZVWin32_AdvanceClock(2000);
    DoubleClickAt(g.list, CellCentre(g.list, 3, 5));
    // A colour was picked but the dialog was cancelled, so the cell keeps its number.
    EXPECT_EQ(g.Text(3, 5), L"197121");
    answer = Answer{IDOK, false};
    ZVWin32_AdvanceClock(2000);
    DoubleClickAt(g.list, CellCentre(g.list, 3, 5));
    // OK without a pick writes the dialog's starting black. The cell held 197121, so the dialog
    // does not start from the cell's colour.
    EXPECT_EQ(g.Text(3, 5), L"0");
    // The answer object is local to this test, so the responder is removed before it goes away.
    ZVGui_SetModalScript(nullptr, nullptr);
    const auto log = ModalLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, ZVGUI_MODAL_COLOR);
    EXPECT_EQ(std::string(log[0].text), "RGB(0,0,0)");
}

TEST_F(ListTest, OpenCellsCommitOnScrollAndCloseWithTheirGrid) {
    // Held by pointer so that the test can destroy the grid while a cell is open and look at the
    // windows afterwards.
    auto g = std::make_unique<Grid>();
    // A scroll message takes the focus first: the open cell commits and closes.
    CJyEditCell* cell = g->list.OpenEditCell(1, 2);
    ASSERT_NE(cell, nullptr);
    HWND h = cell->m_hWnd;
    g->list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    ctltest::Pump();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(g->EndEditsOf(2, 1).size(), 1u);
    // The message still does its work after the commit: the list has moved down by one row.
    EXPECT_EQ(g->list.GetTopIndex(), 1);
    // A failed cell stays beside the next one opened.
    g->list.SetItemText(5, 1, L"0");
    CJyEditCell* failed = g->list.OpenEditCell(1, 5);
    ASSERT_NE(failed, nullptr);
    const HWND bad = failed->m_hWnd;
    // Opening this cell takes the focus from the one in row 5, whose 0 is refused. It brings up
    // the one message box counted below and stays open, so there are two cells.
    ASSERT_NE(g->list.OpenEditCell(2, 6), nullptr);
    EXPECT_TRUE(IsWindow(bad));
    EXPECT_EQ(ChildrenWithId(g->list, CJyEditCell::kId).size(), 2u);
    EXPECT_EQ(ZVGui_GetModalLogCount(), 1);
    // The grid goes with a cell open: the cell sends its value and goes too.
    ZVGui_ClearModalLog();
    h = GetFocus();
    // Both kinds of cell are open now, one with a valid value and one with a refused 0. Neither
    // may bring up a box or outlive the grid.
    g.reset();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindow(bad));
    EXPECT_EQ(ZVGui_GetModalLogCount(), 0);
    // Likewise with the drop-down and the time cell.
    g = std::make_unique<Grid>();
    ASSERT_NE(g->list.OpenComboCell(3, 1), nullptr);
    // Just the windows are destroyed here; the Grid object lives on, so the host's list of
    // notifications can still be read.
    g->host.DestroyWindow();
    EXPECT_EQ(g->EndEditsOf(1, 3).size(), 1u);
    g = std::make_unique<Grid>();
    ASSERT_NE(g->list.OpenTimeCell(4, 1), nullptr);
    // The host's record goes with the grid, so nothing can be compared afterwards: the teardown
    // with an open time cell simply has to run through.
    g.reset();
}

}  // namespace
