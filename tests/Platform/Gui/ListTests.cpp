// The report list through its messages and injected input: selection by mouse and keys, the
// order of its notifications, check boxes, and hit tests and rectangles of a scrolled list.
#include "ControlTestSupport.h"

#include <set>
#include <string>

namespace {

using ctltest::ClickAt;
using ctltest::Hold;
using ctltest::Key;
using ctltest::NoteParent;
using ctltest::Order;
using ctltest::Pump;
using ctltest::SameOrder;
using guitest::GuiTest;

// The control ID that Make gives its list views.
constexpr int kListId = 1010;

// Fixture that builds a filled report list under a NoteParent and reads its state back through
// list-view messages. The tests drive the list with injected input or messages, pump, and then
// compare its state or the notifications the parent recorded.
class List : public GuiTest {
protected:
    // Returns a list with columns 120 and 80 pixels wide and the given number of rows. Row i
    // carries the texts "row i" and "sub i" and the data 1000 + i, numbers that the tests rely on.
    HWND Make(NoteParent& parent, DWORD style, DWORD exStyle, int rows, int cx = 300, int cy = 200) {
        // For a child window the menu parameter carries the control ID, hence the cast.
        HWND list = CreateWindowExW(
            0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 10, 10, cx, cy, parent.hwnd,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(kListId)), nullptr, nullptr);
        // The first exStyle is the mask and the second the value, so just these bits are switched
        // on and others stay as they were.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, exStyle, exStyle);
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<LPWSTR>(L"名称");
        col.cx = 120;
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
        col.pszText = const_cast<LPWSTR>(L"状态");
        col.cx = 80;
        SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
        for (int i = 0; i < rows; ++i) {
            const std::wstring text = L"row " + std::to_wstring(i);
            LVITEMW it{};
            it.mask = LVIF_TEXT | LVIF_PARAM;
            // Each row is inserted at the current end, so row numbers and indexes agree.
            it.iItem = i;
            it.pszText = const_cast<LPWSTR>(text.c_str());
            it.lParam = 1000 + i;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
            const std::wstring sub = L"sub " + std::to_wstring(i);
            it.iSubItem = 1;
            it.pszText = const_cast<LPWSTR>(sub.c_str());
            // This message takes the row from wParam; from the structure it uses the sub-item and
            // the text.
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        }
        // Pump first, then clear: notifications from the setup must have arrived before the record
        // is emptied, or tests that count them would see extra ones.
        Pump();
        parent.Clear();
        return list;
    }

    // The message reads the wanted part of the row from r.left and then overwrites the whole
    // rectangle with client coordinates.
    static RECT ItemRect(HWND list, int item, int code = LVIR_BOUNDS) {
        RECT r{};
        r.left = code;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // Scrolls a row into view and clicks the middle of its label.
    static void ClickRow(HWND list, int item) {
        // Scrolling has to come before the rectangle is read, because the row's position depends
        // on the scroll position.
        SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
        const RECT r = ItemRect(list, item, LVIR_LABEL);
        ClickAt(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    // The search starts after the given index, so -1 includes row 0, and a result of -1 ends the
    // loop. With rows 2 and 5 selected, i runs -1, 2, 5, -1.
    static std::set<int> Selected(HWND list) {
        std::set<int> out;
        for (int i = -1; (i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i),
                                                            LVNI_SELECTED))) >= 0;)
            out.insert(i);
        return out;
    }
    // Gives -1 when no row has the focus.
    static int Focused(HWND list) {
        return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }
};

// Each step starts from the selection, focus and mark that the one before left behind, so steps
// cannot be reordered or removed on their own.
TEST_F(List, CtrlAndShiftSelectionByMouseAndKeys) {
    NoteParent parent(100, 100, 400, 300);
    HWND list = Make(parent, 0, LVS_EX_FULLROWSELECT, 20);
    struct Step {
        // Printed when a check fails; an empty name continues the step above it.
        const char* name;
        UINT modifier;  // 0, VK_CONTROL, VK_SHIFT, or both bits as VK_CONTROL | 0x100
        int row;        // a click on it, or -1 for the key
        UINT key;
        std::set<int> selected;
        int focused;
    };
    // The mark is the fixed end of a Shift range. Ctrl-click 3 sets it to 3, so Shift-click 7
    // selects 3 to 7, and Shift-click 1 then selects 1 to 3, because Shift-clicks leave the mark
    // alone. Likewise End sets it to 19, from where Shift+Home reaches up to row 0.
    const Step steps[] = {
        {"click 2", 0, 2, 0, {2}, 2},
        {"ctrl-click 5", VK_CONTROL, 5, 0, {2, 5}, 5},
        {"ctrl-click 2 again", VK_CONTROL, 2, 0, {5}, 2},
        {"ctrl-click 3", VK_CONTROL, 3, 0, {3, 5}, 3},
        {"shift-click 7 from the mark", VK_SHIFT, 7, 0, {3, 4, 5, 6, 7}, 7},
        {"shift-click 1 from the same mark", VK_SHIFT, 1, 0, {1, 2, 3}, 1},
        {"click 10", 0, 10, 0, {10}, 10},
        {"shift+down twice", VK_SHIFT, -1, VK_DOWN, {10, 11}, 11},
        {"", VK_SHIFT, -1, VK_DOWN, {10, 11, 12}, 12},
        {"ctrl+up moves only the focus", VK_CONTROL, -1, VK_UP, {10, 11, 12}, 11},
        {"", VK_CONTROL, -1, VK_UP, {10, 11, 12}, 10},
        {"", VK_CONTROL, -1, VK_UP, {10, 11, 12}, 9},
        {"ctrl+space adds the focus", VK_CONTROL, -1, VK_SPACE, {9, 10, 11, 12}, 9},
        {"down selects only the next", 0, -1, VK_DOWN, {10}, 10},
        {"end", 0, -1, VK_END, {19}, 19},
        {"shift+home",
         VK_SHIFT,
         -1,
         VK_HOME,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         0},
    };
    for (const Step& s : steps) {
        if (s.modifier) Hold(s.modifier, true);
        if (s.row >= 0) {
            ClickRow(list, s.row);
        } else {
            Key(s.key);
            // The key is pumped through before the modifier is released, so the list handles it
            // with the modifier still down.
            Pump();
        }
        if (s.modifier) Hold(s.modifier, false);
        Pump();
        EXPECT_EQ(Selected(list), s.selected) << s.name;
        EXPECT_EQ(Focused(list), s.focused) << s.name;
    }
    // A press below the last row clears the selection; a single-selection list ignores Ctrl.
    const RECT last = ItemRect(list, 19);
    SendMessageW(list, LVM_ENSUREVISIBLE, 19, FALSE);
    Pump();
    // Read again after scrolling, as the earlier rectangle may no longer match the row's place.
    const RECT shown = ItemRect(list, 19);
    RECT client{};
    GetClientRect(list, &client);
    // The click is made only if more than four pixels are free below row 19, so that it cannot
    // land on the row or outside the client area.
    if (shown.bottom + 4 < client.bottom) {
        ClickAt(list, 20, shown.bottom + 2);
        Pump();
        EXPECT_TRUE(Selected(list).empty());
    }
    (void)last;
    DestroyWindow(list);
    HWND single = Make(parent, LVS_SINGLESEL, LVS_EX_FULLROWSELECT, 5);
    ClickRow(single, 1);
    Hold(VK_CONTROL, true);
    // With several rows allowed this would add row 3 to row 1; here it has to replace it.
    ClickRow(single, 3);
    Hold(VK_CONTROL, false);
    Pump();
    EXPECT_EQ(Selected(single), (std::set<int>{3}));
}

TEST_F(List, NotificationsComeInWindowsOrder) {
    NoteParent parent(100, 100, 400, 300);
    HWND list = Make(parent, 0, LVS_EX_FULLROWSELECT, 10);
    // A second place for the keyboard focus, to the right of the list, so that the measured click
    // also has to bring the focus back.
    HWND other = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 320, 10, 60, 20, parent.hwnd,
                                 nullptr, nullptr, nullptr);
    SetFocus(other);
    ClickRow(list, 1);
    // The list keeps row 1 selected while the focus goes elsewhere. Everything up to here is setup
    // and is cleared from the record.
    SetFocus(other);
    Pump();
    parent.Clear();

    // A click on row 4 while row 1 is selected: focus, row 1 loses its state, row 4 gains it,
    // then NM_CLICK at the release.
    ClickRow(list, 4);
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kListClick), parent.Sequence(list)));
    const auto changed = parent.Only(WM_NOTIFY, LVN_ITEMCHANGED);
    // One change for each row involved; the count is asserted before the entries are indexed.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].item, 1);
    // Selection and focus leave row 1 in a single change, not in two.
    EXPECT_EQ(changed[0].oldState, static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(changed[0].newState, 0u);
    EXPECT_EQ(changed[1].item, 4);
    EXPECT_EQ(changed[1].newState, static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED));
    // The notification carries the row's own data, 1000 + 4 as set by Make.
    EXPECT_EQ(changed[1].lParam, 1004);
    const auto clicks = parent.Only(WM_NOTIFY, NM_CLICK);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].item, 4);

    // The second press of a double click keeps the selection and adds NM_DBLCLK.
    parent.Clear();
    // Moves the clock on so that the next press does not pair with the previous click as a double
    // click.
    ZVWin32_AdvanceClock(1000);
    const RECT r = ItemRect(list, 4, LVIR_LABEL);
    // Both clicks use the same point with no clock step between them, so the second press counts
    // as a double click.
    ClickAt(list, r.left + 5, r.top + 3);
    ClickAt(list, r.left + 5, r.top + 3);
    Pump();
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kListDoubleClick), parent.Sequence(list)));

    // A right click on another row selects it, then NM_RCLICK; the context menu request follows.
    parent.Clear();
    ZVWin32_AdvanceClock(1000);
    const RECT r6 = ItemRect(list, 6, LVIR_LABEL);
    // The injection functions take screen coordinates, while ItemRect gives client ones.
    const POINT p6 = ctltest::ScreenOf(list, r6.left + 5, r6.top + 3);
    ZVGui_InjectMouseMove(p6.x, p6.y);
    ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, p6.x, p6.y);
    ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, p6.x, p6.y);
    Pump();
    auto seq = parent.Sequence(list);
    ASSERT_FALSE(seq.empty());
    EXPECT_EQ(seq.back().message, static_cast<UINT>(WM_CONTEXTMENU));
    // The menu request is checked on its own and taken off, so that the rest can be compared with
    // the expected order.
    seq.pop_back();
    // Row 4 loses its state first, then row 6 gains it.
    auto expected = Order(zvgui_order::kListRightClick);
    // The extra pair at the front stands for the row that loses its state.
    expected.insert(expected.begin(), {{WM_NOTIFY, LVN_ITEMCHANGING}, {WM_NOTIFY, LVN_ITEMCHANGED}});
    EXPECT_TRUE(SameOrder(expected, seq));

    // A press that moves away begins a drag instead of a click.
    parent.Clear();
    ZVWin32_AdvanceClock(1000);
    const RECT r2 = ItemRect(list, 2, LVIR_LABEL);
    ctltest::PressAt(list, r2.left + 5, r2.top + 3);
    // Moves 35 pixels with the button down, well past the usual drag threshold of a few pixels.
    ctltest::MoveTo(list, r2.left + 5, r2.top + 40);
    ctltest::ReleaseAt(list, r2.left + 5, r2.top + 40);
    Pump();
    expected = Order(zvgui_order::kListBeginDrag);
    // Row 6 is still selected from the right click, so its loss again comes first.
    expected.insert(expected.begin(), {{WM_NOTIFY, LVN_ITEMCHANGING}, {WM_NOTIFY, LVN_ITEMCHANGED}});
    EXPECT_TRUE(SameOrder(expected, parent.Sequence(list)));
    const auto drags = parent.Only(WM_NOTIFY, LVN_BEGINDRAG);
    ASSERT_EQ(drags.size(), 1u);
    // The drag names the row that was pressed, not the one the pointer has reached.
    EXPECT_EQ(drags[0].item, 2);

    // A key: LVN_KEYDOWN, then the selection it moves (row 2 loses, row 3 gains).
    parent.Clear();
    Key(VK_DOWN);
    Pump();
    expected = Order(zvgui_order::kListKey);
    // Inserted at position 1, since the key notification has to stay in front of both changes.
    expected.insert(expected.begin() + 1, {{WM_NOTIFY, LVN_ITEMCHANGING}, {WM_NOTIFY, LVN_ITEMCHANGED}});
    EXPECT_TRUE(SameOrder(expected, parent.Sequence(list)));

    // A vetoed change does not happen.
    parent.handler = [](UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        // Answering TRUE to LVN_ITEMCHANGING refuses the change. The handled flag is set for this
        // notification only; for other messages it is left alone.
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_ITEMCHANGING) {
            *handled = true;
            return TRUE;
        }
        return 0;
    };
    Key(VK_DOWN);
    Pump();
    // Row 3 keeps its selection because its loss is refused as well as row 4's gain.
    EXPECT_EQ(Selected(list), (std::set<int>{3}));
    parent.handler = nullptr;
    DestroyWindow(other);
}

TEST_F(List, CheckBoxesToggleByStateIconAndSpace) {
    NoteParent parent(100, 100, 400, 300);
    HWND list = Make(parent, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, 4);
    // The state image index sits in bits 12 to 15: 1 is unchecked and 2 is checked, so a state of
    // 0x2000 gives 2.
    auto checkOf = [&](int i) {
        return (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) >> 12);
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(checkOf(i), 1) << "new rows start unchecked";
    RECT icon{};
    RECT bounds = ItemRect(list, 2, LVIR_ICON);
    icon = bounds;
    LVHITTESTINFO ht{};
    // Aims six pixels left of the icon area, where the check box is drawn. The hit test confirms
    // the point before it is clicked.
    ht.pt = POINT{icon.left - 6, (icon.top + icon.bottom) / 2};
    SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht));
    ASSERT_EQ(ht.iItem, 2);
    ASSERT_EQ(ht.flags, LVHT_ONITEMSTATEICON);
    ClickAt(list, ht.pt.x, ht.pt.y);
    Pump();
    EXPECT_EQ(checkOf(2), 2);
    EXPECT_TRUE(Selected(list).empty()) << "a check-box click leaves the selection";
    ClickAt(list, ht.pt.x, ht.pt.y + 100);  // no row there
    // Keeps the click on row 1 from being taken as part of a double click.
    ZVWin32_AdvanceClock(1000);
    ClickRow(list, 1);
    // Space acts on the focused row, which the label click has just made row 1.
    Key(VK_SPACE);
    Pump();
    EXPECT_EQ(checkOf(1), 2);
    Key(VK_SPACE);
    Pump();
    EXPECT_EQ(checkOf(1), 1);
    // Row 2 keeps its check while row 1 is switched on and off.
    EXPECT_EQ(checkOf(2), 2);
}

// Checks the scroll arithmetic against the geometry: row height, rows per page and the header's
// bottom edge are measured once, unscrolled, and the expected positions are computed from them.
TEST_F(List, HitTestsAndRectsAfterEnsureVisibleOnTenThousandRows) {
    NoteParent parent(0, 0, 500, 400);
    HWND list = Make(parent, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES, 10000);
    const int perPage = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(perPage, 3);
    RECT client{};
    GetClientRect(list, &client);
    // With the list unscrolled, the top of row 0 is the header's bottom edge. Later checks use it
    // as the place where the top row must begin.
    const RECT first = ItemRect(list, 0);
    const int rowH = first.bottom - first.top;
    // Integer division counts whole rows only; a row cut off at the bottom does not count.
    EXPECT_EQ(perPage, (client.bottom - first.top) / rowH);
    EXPECT_GT(GetWindowLongW(list, GWL_STYLE) & static_cast<LONG>(WS_VSCROLL), 0)
        << "rows beyond the page show a bar";
    SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    // The range holds row indexes, so its maximum is the last index and not the count of 10000.
    EXPECT_EQ(si.nMax, 9999);
    EXPECT_EQ(si.nPage, static_cast<UINT>(perPage));

    struct Case {
        int target;
        int top;  // expected top index afterwards
    };
    // Each case scrolls from where the last one stopped, so the order matters. With ten rows per
    // page, 7000 gives top 6991; 6990 is then just above and becomes the top; 6995 lies within
    // 6990 to 6999 and moves nothing; 9999 gives top 9990.
    const Case cases[] = {
        {7000, 7000 - perPage + 1},  // below: the row becomes the last whole row
        {6990, 6990},                // above: the row becomes the top
        {6995, 6990},                // already visible: nothing moves
        {9999, 10000 - perPage},
        {0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(c.target), FALSE));
        EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), c.top) << c.target;
        const RECT r = ItemRect(list, c.target);
        // A row lies one row height below the header for each row between it and the top: 6995
        // under top 6990 starts five rows down.
        EXPECT_EQ(r.top, first.top + (c.target - c.top) * rowH) << c.target;
        EXPECT_EQ(r.bottom - r.top, rowH);
        EXPECT_LE(r.bottom, client.bottom);
        // The middle of every column of the row hits that row and column.
        for (int sub = 0; sub < 2; ++sub) {
            RECT s{};
            // On input the top field names the sub-item and the left field the part wanted; the
            // message then overwrites both.
            s.top = sub;
            s.left = LVIR_BOUNDS;
            ASSERT_TRUE(SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(c.target),
                                     reinterpret_cast<LPARAM>(&s)));
            LVHITTESTINFO ht{};
            // Sub-item 0's rectangle spans both columns, so its middle is not that of column 0.
            // Half of the 120 pixel column, 60, is used instead.
            ht.pt = POINT{sub == 0 ? r.left + 60 : (s.left + s.right) / 2, (s.top + s.bottom) / 2};
            EXPECT_EQ(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&ht)), c.target);
            EXPECT_EQ(ht.iSubItem, sub);
        }
        // Rows above the top lie above the header; the row under the header's bottom edge is the top.
        LVHITTESTINFO top{};
        top.pt = POINT{30, first.top};
        EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&top)), c.top);
        // Row 0 has nothing above it to ask about.
        if (c.top > 0) {
            const RECT above = ItemRect(list, c.top - 1);
            // A row scrolled out of view still has a rectangle, and its bottom edge meets the top
            // row.
            EXPECT_EQ(above.bottom, first.top);
        }
    }
    // Sub-item 1's rectangle starts where column 0 ends; sub-item 0 answers the whole row.
    RECT s0{LVIR_BOUNDS, 0, 0, 0}, s1{LVIR_BOUNDS, 1, 0, 0};
    SendMessageW(list, LVM_GETSUBITEMRECT, 5, reinterpret_cast<LPARAM>(&s0));
    SendMessageW(list, LVM_GETSUBITEMRECT, 5, reinterpret_cast<LPARAM>(&s1));
    // The distances are the column widths given in Make: 120, 80 and their sum, 200.
    EXPECT_EQ(s1.left, s0.left + 120);
    EXPECT_EQ(s1.right, s1.left + 80);
    EXPECT_EQ(s0.right, s0.left + 200);
    // Scrolling by pixels moves by whole rows; the header stays.
    SendMessageW(list, LVM_SCROLL, 0, rowH * 3 + 1);
    // The last case left the list at row 0. Three row heights and one pixel give row 4, so a part
    // of a row is rounded up.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 4);
    // Keys keep the focused row in view.
    ClickRow(list, 4);
    Key(VK_NEXT);
    Pump();
    const int focus = Focused(list);
    const int topNow = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    EXPECT_GE(focus, topNow);
    EXPECT_LT(focus, topNow + perPage);
    // Page Down from the top row goes to the last whole row on the page: with ten rows per page,
    // from 4 to 13.
    EXPECT_EQ(focus, 4 + perPage - 1);
}

TEST_F(List, ItemsTextsDataAndColumnsRoundTrip) {
    NoteParent parent(0, 0, 500, 400);
    HWND list = Make(parent, 0, LVS_EX_FULLROWSELECT, 3);
    wchar_t buf[64] = {};
    LVITEMW it{};
    it.iSubItem = 1;
    it.pszText = buf;
    it.cchTextMax = 64;
    // The result is the number of characters copied, without the terminator: "sub 2" has 5.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&it)), 5);
    EXPECT_EQ(std::wstring(buf), L"sub 2");
    // ANSI text goes through the code page both ways.
    LVITEMA ia{};
    ia.iSubItem = 1;
    char gbk[] = "\xD6\xD0\xCE\xC4";  // 中文
    ia.pszText = gbk;
    SendMessageW(list, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&ia));
    // Uses the same structure again, so it still reads sub-item 1 into buf. The four bytes have
    // become two UTF-16 units.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&it)), 2);
    EXPECT_EQ(std::wstring(buf), L"中文");
    char out[8] = {};
    ia.pszText = out;
    ia.cchTextMax = 4;  // room for one two-byte character and the terminator only
    // The size counts bytes. One character and the terminator take 3 of the 4, and the second
    // character would need two more, so it is left out whole instead of being split.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&ia)), 2);
    EXPECT_EQ(std::string(out), "\xD6\xD0");
    // Data, find by data, delete in the middle.
    LVFINDINFOW fi{};
    fi.flags = LVFI_PARAM;
    fi.lParam = 1002;
    // Starting at -1 searches from row 0. The data 1002 belongs to row 2, and after row 1 is
    // deleted the same search finds it at index 1.
    EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&fi)), 2);
    EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 1, 0));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&fi)), 1);
    // Make cleared the record, so the single entry comes from the deletion above.
    EXPECT_EQ(parent.Only(WM_NOTIFY, LVN_DELETEITEM).size(), 1u);
    // The header reports the columns.
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(IsWindow(header));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
    RECT hr{};
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&hr));
    EXPECT_EQ(hr.left, 120);
    EXPECT_EQ(hr.right, 200);
    // A click on a header item reports the column.
    ClickAt(header, 150, 5);
    Pump();
    // The click at x 150 falls between 120 and 200, which is column 1.
    const auto cc = parent.Only(WM_NOTIFY, LVN_COLUMNCLICK);
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_EQ(cc[0].sub, 1);
    // Deleting all rows reports it once.
    parent.Clear();
    EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
    // Two rows are left at this point, yet the parent gets one LVN_DELETEALLITEMS for the whole
    // list.
    EXPECT_EQ(parent.Only(WM_NOTIFY, LVN_DELETEALLITEMS).size(), 1u);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

}  // namespace
