// The tree through its messages and injected input: expansion by button and keys, check boxes on
// state icons, the order of its notifications, hit tests with the state icon, and item handles.
#include "ControlTestSupport.h"

#include <cstring>
#include <string>

namespace {

using ctltest::ClickAt;
using ctltest::Key;
using ctltest::NoteParent;
using ctltest::Order;
using ctltest::Pump;
using ctltest::SameOrder;
using guitest::GuiTest;

class Tree : public GuiTest {
protected:
    HWND Make(NoteParent& parent, DWORD style) {
        HWND tree = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | style, 10, 10, 260, 200,
                                    parent.hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(1043)),
                                    nullptr, nullptr);
        root_ = Insert(tree, TVI_ROOT, L"区域");
        dev_ = Insert(tree, root_, L"设备");
        ch1_ = Insert(tree, dev_, L"通道1");
        ch2_ = Insert(tree, dev_, L"通道2");
        other_ = Insert(tree, root_, L"other");
        Pump();
        parent.Clear();
        return tree;
    }
    static HTREEITEM Insert(HWND tree, HTREEITEM parent, const wchar_t* text) {
        TVINSERTSTRUCTW ins{};
        ins.hParent = parent;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = const_cast<LPWSTR>(text);
        ins.item.lParam = 7;
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    }
    static RECT ItemRect(HWND tree, HTREEITEM item, BOOL textOnly) {
        RECT r{};
        memcpy(&r, &item, sizeof(item));
        if (!SendMessageW(tree, TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(&r)))
            return RECT{-1, -1, -1, -1};
        return r;
    }
    static bool Expanded(HWND tree, HTREEITEM item) {
        return (SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) &
                TVIS_EXPANDED) != 0;
    }
    static HTREEITEM Caret(HWND tree) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    }
    static int Check(HWND tree, HTREEITEM item) {
        return static_cast<int>(
            SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK) >> 12);
    }
    static void ClickItem(HWND tree, HTREEITEM item) {
        const RECT r = ItemRect(tree, item, TRUE);
        ClickAt(tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    // The middle of an item's button: the indent column before its label and images.
    static POINT ButtonPoint(HWND tree, HTREEITEM item) {
        const RECT label = ItemRect(tree, item, TRUE);
        const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
        for (int x = label.left - 1; x >= 0; --x) {
            TVHITTESTINFO ht{POINT{x, (label.top + label.bottom) / 2}, 0, nullptr};
            SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht));
            if (ht.flags == TVHT_ONITEMBUTTON) return POINT{x - indent / 2 + 1, ht.pt.y};
        }
        return POINT{-1, -1};
    }
    HTREEITEM root_ = nullptr, dev_ = nullptr, ch1_ = nullptr, ch2_ = nullptr, other_ = nullptr;
};

TEST_F(Tree, ExpansionByButtonAndByKeys) {
    NoteParent parent(100, 100, 400, 300);
    HWND tree = Make(parent, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
    // Only the top item shows until it is expanded.
    EXPECT_EQ(ItemRect(tree, dev_, TRUE).left, -1);
    const POINT button = ButtonPoint(tree, root_);
    ASSERT_GE(button.x, 0);
    ClickAt(tree, button.x, button.y);
    Pump();
    EXPECT_TRUE(Expanded(tree, root_));
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kTreeButton), [&] {
        auto s = parent.Sequence(tree);
        s.erase(s.begin());  // NM_SETFOCUS: the tree had no focus
        return s;
    }()));
    EXPECT_EQ(Caret(tree), nullptr) << "a button press selects nothing";
    const RECT devRow = ItemRect(tree, dev_, TRUE);
    EXPECT_GT(devRow.left, ItemRect(tree, root_, TRUE).left) << "children are indented";

    // Keys: select the device, expand it with the right arrow, go down into it, collapse with
    // the left arrow from a child (the parent first), then with - and +, and * for all below.
    ClickItem(tree, dev_);
    EXPECT_EQ(Caret(tree), dev_);
    struct Step {
        UINT key;
        HTREEITEM caret;
        bool devExpanded;
        bool rootExpanded;
    };
    const Step steps[] = {
        {VK_RIGHT, dev_, true, true},                                          // expands
        {VK_RIGHT, ch1_, true, true},                                          // moves to the first child
        {VK_DOWN, ch2_, true, true},                                           //
        {VK_DOWN, other_, true, true},                                         //
        {VK_UP, ch2_, true, true},                                             //
        {VK_LEFT, dev_, true, true},                                           // to the parent
        {VK_LEFT, dev_, false, true},                                          // collapses
        {VK_ADD, dev_, true, true},                                            // expands
        {VK_SUBTRACT, dev_, false, true},                                      // collapses
        {VK_HOME, root_, false, true},                                         //
        {VK_SUBTRACT, root_, false, false}, {VK_MULTIPLY, root_, true, true},  // everything below opens
        {VK_END, other_, true, true},
    };
    for (const Step& s : steps) {
        Key(s.key);
        Pump();
        EXPECT_EQ(Caret(tree), s.caret) << "key " << s.key;
        EXPECT_EQ(Expanded(tree, dev_), s.devExpanded) << "key " << s.key;
        EXPECT_EQ(Expanded(tree, root_), s.rootExpanded) << "key " << s.key;
    }
    // The key is reported first, then what it does.
    parent.Clear();
    Key(VK_HOME);
    Pump();
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kTreeKeyMove), parent.Sequence(tree)));
    parent.Clear();
    SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root_));
    parent.Clear();
    Key(VK_RIGHT);
    Pump();
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kTreeKeyExpand), parent.Sequence(tree)));

    // A double click on a label toggles its expansion.
    ZVWin32_AdvanceClock(1000);
    const RECT r = ItemRect(tree, dev_, TRUE);
    ClickAt(tree, r.left + 3, r.top + 3);
    ClickAt(tree, r.left + 3, r.top + 3);
    Pump();
    EXPECT_FALSE(Expanded(tree, dev_));
    // Collapsing hides a selected child: the selection moves to the collapsed item.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ch2_));
    EXPECT_TRUE(Expanded(tree, dev_)) << "selecting a hidden item opens its parents";
    SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(dev_));
    EXPECT_EQ(Caret(tree), dev_);
}

TEST_F(Tree, ExpandMessageNotifiesOnlyTheFirstTime) {
    NoteParent parent(100, 100, 400, 300);
    HWND tree = Make(parent, TVS_HASBUTTONS | TVS_LINESATROOT);
    for (int round = 0; round < 2; ++round) {
        parent.Clear();
        EXPECT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_)));
        EXPECT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root_)));
        EXPECT_EQ(parent.Only(WM_NOTIFY, TVN_ITEMEXPANDINGW).size(), round == 0 ? 1u : 0u);
    }
    // A leaf has nothing to expand; a vetoed expansion does not happen.
    EXPECT_FALSE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(ch1_)));
    parent.handler = [](UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        *handled = msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TVN_ITEMEXPANDINGW;
        return TRUE;
    };
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(dev_));
    SetFocus(tree);
    Key(VK_RIGHT);
    Pump();
    EXPECT_FALSE(Expanded(tree, dev_));
    parent.handler = nullptr;
    Key(VK_RIGHT);
    Pump();
    EXPECT_TRUE(Expanded(tree, dev_));
}

TEST_F(Tree, StateIconClicksToggleChecksAndClickComesBeforeTheSelection) {
    NoteParent parent(100, 100, 400, 300);
    HWND tree = Make(parent, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(dev_));
    EXPECT_EQ(Check(tree, ch1_), 1) << "new items of a check-box tree are unchecked";
    // The state icon lies just left of the label: the hit test says so.
    const RECT label = ItemRect(tree, ch1_, TRUE);
    TVHITTESTINFO ht{POINT{label.left - 4, (label.top + label.bottom) / 2}, 0, nullptr};
    ASSERT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht))),
              ch1_);
    ASSERT_EQ(ht.flags, TVHT_ONITEMSTATEICON);
    TVHITTESTINFO onLabel{POINT{label.left + 2, ht.pt.y}, 0, nullptr};
    SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&onLabel));
    EXPECT_EQ(onLabel.flags, TVHT_ONITEMLABEL);

    struct Case {
        const char* name;
        LRESULT clickAnswer;
        int expected;
    };
    const Case cases[] = {
        {"a click checks", 0, 2},
        {"a second click unchecks", 0, 1},
        {"a non-zero NM_CLICK keeps the default toggle from happening", 1, 1},
        {"Space toggles the caret's box", -1, 2},
    };
    for (const Case& c : cases) {
        LRESULT answer = c.clickAnswer;
        parent.handler = [&](UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
            *handled = msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == NM_CLICK;
            return answer;
        };
        ZVWin32_AdvanceClock(1000);
        if (c.clickAnswer < 0) {
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ch1_));
            Key(VK_SPACE);
        } else {
            ClickAt(tree, ht.pt.x, ht.pt.y);
        }
        Pump();
        EXPECT_EQ(Check(tree, ch1_), c.expected) << c.name;
    }
    parent.handler = nullptr;
    EXPECT_EQ(Check(tree, ch2_), 1) << "other boxes stay";

    // A click on a label: NM_CLICK first (the selection is still the old one then), then the
    // selection change.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ch2_));
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 300, 10, 60, 20, parent.hwnd, nullptr,
                                nullptr, nullptr);
    SetFocus(edit);
    parent.Clear();
    HTREEITEM seenAtClick = nullptr;
    parent.handler = [&](UINT msg, WPARAM, LPARAM lParam, bool*) -> LRESULT {
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == NM_CLICK) seenAtClick = Caret(tree);
        return 0;
    };
    ZVWin32_AdvanceClock(1000);
    ClickItem(tree, ch1_);
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kTreeClick), parent.Sequence(tree)));
    EXPECT_EQ(seenAtClick, ch2_);
    EXPECT_EQ(Caret(tree), ch1_);
    const auto sel = parent.Only(WM_NOTIFY, TVN_SELCHANGEDW);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].action, TVC_BYMOUSE);
    EXPECT_EQ(sel[0].treeOld, ch2_);
    EXPECT_EQ(sel[0].treeNew, ch1_);
    parent.handler = nullptr;
    DestroyWindow(edit);
}

TEST_F(Tree, DragDeleteAndHandles) {
    NoteParent parent(100, 100, 400, 300);
    HWND tree = Make(parent, TVS_HASBUTTONS | TVS_LINESATROOT);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
    // Handles fit in 32-bit fields, as the callers keep them there.
    for (HTREEITEM h : {root_, dev_, ch1_, ch2_, other_}) {
        EXPECT_EQ(reinterpret_cast<HTREEITEM>(
                      static_cast<intptr_t>(static_cast<int>(reinterpret_cast<intptr_t>(h)))),
                  h);
    }
    // A press that moves away from an item begins a drag; nothing is selected.
    parent.Clear();
    const RECT r = ItemRect(tree, dev_, TRUE);
    ctltest::PressAt(tree, r.left + 3, r.top + 3);
    ctltest::MoveTo(tree, r.left + 3, r.top + 60);
    ctltest::ReleaseAt(tree, r.left + 3, r.top + 60);
    Pump();
    auto seq = parent.Sequence(tree);
    seq.erase(seq.begin());  // NM_SETFOCUS
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kTreeBeginDrag), seq));
    ASSERT_EQ(parent.Only(WM_NOTIFY, TVN_BEGINDRAGW).size(), 1u);
    EXPECT_EQ(parent.Only(WM_NOTIFY, TVN_BEGINDRAGW)[0].treeNew, dev_);
    EXPECT_EQ(Caret(tree), nullptr);
    // Deleting the selected item moves the selection to its next sibling; its subtree is
    // reported item by item and its handles die.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(dev_));
    parent.Clear();
    EXPECT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(dev_)));
    EXPECT_EQ(Caret(tree), other_);
    EXPECT_EQ(parent.Only(WM_NOTIFY, TVN_DELETEITEMW).size(), 3u);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 2);
    TVITEMW it{};
    it.mask = TVIF_PARAM;
    it.hItem = ch1_;
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) << "a dead handle fails";
    it.hItem = other_;
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    EXPECT_EQ(it.lParam, 7);
    // Item height: even unless asked otherwise; the rows follow it.
    SendMessageW(tree, TVM_SETITEMHEIGHT, 21, 0);
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0), 20);
    const RECT a = ItemRect(tree, root_, FALSE), b = ItemRect(tree, other_, FALSE);
    EXPECT_EQ(b.top - a.top, 20);
}

}  // namespace
