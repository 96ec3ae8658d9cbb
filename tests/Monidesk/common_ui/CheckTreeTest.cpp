// The check tree: clicks on check boxes spread down and up (a table of clicks over three levels,
// with mixed siblings and an item without a box), the click answer that keeps the tree from
// toggling a box twice, presses that set the last item, and the item tooltips.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "DrawTestSupport.h"
#include "common_ui/TreeCtrlExt.h"

namespace {

// A top-level window that keeps the notifications that reach its own handling.
class NotifyHost : public CWnd {
public:
    struct Note {
        UINT code;
        BOOL handled;
        LRESULT result;
    };
    std::vector<Note> notes;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        const BOOL handled = CWnd::OnNotify(wParam, lParam, pResult);
        notes.push_back({reinterpret_cast<NMHDR*>(lParam)->code, handled, pResult ? *pResult : 0});
        return handled;
    }
};

class CheckTree : public ctltest2::ControlTest {
protected:
    void SetUp() override {
        ctltest2::ControlTest::SetUp();
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClassW(CS_DBLCLKS), L"host", WS_POPUP | WS_VISIBLE, 100,
                                  100, 300, 300, nullptr, nullptr));
        host.SetActiveWindow();
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES | TVS_HASBUTTONS | TVS_HASLINES |
                                    TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                CRect(0, 0, 300, 300), &host, 77));
        // root
        //   A: a1, a2, a3 (no box)
        //   B: b1
        //   C (no box): c1
        for (const char* name : {"root", "A", "a1", "a2", "a3", "B", "b1", "C", "c1"}) {
            const std::string n(name);
            HTREEITEM parent = n == "root"     ? TVI_ROOT
                               : n.size() == 1 ? items["root"]
                                               : items[std::string(1, static_cast<char>(n[0] - 'a' + 'A'))];
            items[n] = tree.InsertItem(CStringW(name).GetString(), parent);
        }
        for (const char* name : {"root", "A", "B", "C"}) tree.Expand(items[name], TVE_EXPAND);
        tree.SetItemState(items["a3"], 0, TVIS_STATEIMAGEMASK);
        tree.SetItemState(items["C"], 0, TVIS_STATEIMAGEMASK);
    }
    void TearDown() override {
        host.DestroyWindow();
        ctltest2::ControlTest::TearDown();
    }
    // "root=1 A=2 ..." in insertion order.
    std::string States() {
        std::string out;
        for (const char* name : {"root", "A", "a1", "a2", "a3", "B", "b1", "C", "c1"}) {
            if (!out.empty()) out += ' ';
            out += std::string(name) + "=" + std::to_string(tree.GetCheckState(items[name]));
        }
        return out;
    }
    // A client point on the item's check box, found by hit testing left of its label.
    CPoint BoxOf(HTREEITEM item) {
        CRect label;
        tree.GetItemRect(item, &label, TRUE);
        for (int x = label.left; x >= 0; --x) {
            UINT flags = 0;
            if (tree.HitTest(CPoint(x, label.CenterPoint().y), &flags) == item &&
                (flags & TVHT_ONITEMSTATEICON))
                return CPoint(x - 2, label.CenterPoint().y);
        }
        ADD_FAILURE() << "no check box";
        return CPoint();
    }
    // A single click, well after any earlier one.
    void ClickAt(CPoint client) {
        tree.ClientToScreen(&client);
        ZVWin32_AdvanceClock(1000);
        ZVGui_InjectClick(client.x, client.y);
        ZVGui_PumpMessages();
    }

    NotifyHost host;
    CTreeCtrlExt tree;
    std::map<std::string, HTREEITEM> items;
};

TEST_F(CheckTree, ClicksOnBoxesSpreadToDescendantsAndAncestors) {
    EXPECT_EQ(tree.GetItemHeight(), 20);
    EXPECT_EQ(States(), "root=1 A=1 a1=1 a2=1 a3=0 B=1 b1=1 C=0 c1=1");
    struct Click {
        const char* item;
        const char* after;
    };
    const Click clicks[] = {
        // One child checked, its sibling not: every ancestor with a box is mixed.
        {"a1", "root=2 A=2 a1=3 a2=1 a3=0 B=1 b1=1 C=0 c1=1"},
        // All of A's children with boxes checked: A too; root's children differ: root mixed.
        {"a2", "root=2 A=3 a1=3 a2=3 a3=0 B=1 b1=1 C=0 c1=1"},
        // A mixed box becomes checked with everything below; boxless items stay without.
        {"root", "root=3 A=3 a1=3 a2=3 a3=0 B=3 b1=3 C=0 c1=3"},
        // Unchecking a checked leaf under all-checked siblings: mixed upwards.
        {"b1", "root=2 A=3 a1=3 a2=3 a3=0 B=1 b1=1 C=0 c1=3"},
        // Under a boxless parent: C keeps no box, root is mixed (its children differ).
        {"c1", "root=2 A=3 a1=3 a2=3 a3=0 B=1 b1=1 C=0 c1=1"},
        {"A", "root=1 A=1 a1=1 a2=1 a3=0 B=1 b1=1 C=0 c1=1"},
        // The whole tree at once.
        {"root", "root=3 A=3 a1=3 a2=3 a3=0 B=3 b1=3 C=0 c1=3"},
        {"root", "root=1 A=1 a1=1 a2=1 a3=0 B=1 b1=1 C=0 c1=1"},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.item);
        host.notes.clear();
        ClickAt(BoxOf(items[c.item]));
        EXPECT_EQ(States(), c.after);
        EXPECT_EQ(tree.m_lastItem, items[c.item]);
        EXPECT_EQ(tree.GetSelectedItem(), items[c.item]);
        EXPECT_TRUE(tree.m_lastHitFlags & TVHT_ONITEMSTATEICON);
        // The click notification is answered 1 by the tree itself.
        bool sawClick = false;
        for (const NotifyHost::Note& n : host.notes) {
            if (n.code != NM_CLICK) continue;
            sawClick = true;
            EXPECT_TRUE(n.handled);
            EXPECT_EQ(n.result, 1);
        }
        EXPECT_TRUE(sawClick);
    }
}

TEST_F(CheckTree, LabelClicksAnswerZeroAndPressesSetTheLastItem) {
    CRect label;
    tree.GetItemRect(items["b1"], &label, TRUE);
    host.notes.clear();
    ClickAt(label.CenterPoint());
    EXPECT_EQ(States(), "root=1 A=1 a1=1 a2=1 a3=0 B=1 b1=1 C=0 c1=1") << "a label click checks nothing";
    EXPECT_EQ(tree.m_lastItem, items["b1"]);
    int clicks = 0;
    for (const NotifyHost::Note& n : host.notes) {
        if (n.code != static_cast<UINT>(NM_CLICK)) continue;
        ++clicks;
        EXPECT_TRUE(n.handled);
        EXPECT_EQ(n.result, 0);
    }
    EXPECT_EQ(clicks, 1);

    // A key notification is kept by the tree too.
    host.notes.clear();
    tree.SetFocus();
    ZVGui_InjectKey(VK_DOWN, TRUE);
    ZVGui_InjectKey(VK_DOWN, FALSE);
    ZVGui_PumpMessages();
    bool sawKey = false;
    for (const NotifyHost::Note& n : host.notes) {
        if (n.code != TVN_KEYDOWN) continue;
        sawKey = true;
        EXPECT_TRUE(n.handled);
    }
    EXPECT_TRUE(sawKey);

    // A right press on an item selects it; on empty space it clears the selection.
    CRect a2;
    tree.GetItemRect(items["a2"], &a2, TRUE);
    CPoint p = a2.CenterPoint();
    tree.ClientToScreen(&p);
    ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, p.x, p.y);
    ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, p.x, p.y);
    ZVGui_PumpMessages();
    EXPECT_EQ(tree.GetSelectedItem(), items["a2"]);
    EXPECT_EQ(tree.m_lastItem, items["a2"]);
    CPoint empty(150, 280);
    tree.ClientToScreen(&empty);
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, empty.x, empty.y);
    ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, empty.x, empty.y);
    ZVGui_PumpMessages();
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(tree.m_lastItem, items["a2"]) << "kept when a press hits no item";

    // A double click on an item makes it the last item.
    CRect c1;
    tree.GetItemRect(items["c1"], &c1, TRUE);
    CPoint q = c1.CenterPoint();
    tree.ClientToScreen(&q);
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectClick(q.x, q.y);
    ZVGui_InjectClick(q.x, q.y);
    ZVGui_PumpMessages();
    EXPECT_EQ(tree.m_lastItem, items["c1"]);
}

TEST_F(CheckTree, ItemTooltipsGiveTheItemTextCutAt79Characters) {
    const std::wstring longText(100, L'长');
    HTREEITEM longItem = tree.InsertItem(longText.c_str(), items["B"]);
    struct Ask {
        UINT_PTR id;
        bool answered;
        std::wstring text;
    };
    const Ask asks[] = {
        {reinterpret_cast<UINT_PTR>(items["a1"]), true, L"a1"},
        {reinterpret_cast<UINT_PTR>(longItem), true, longText.substr(0, 79)},
        {reinterpret_cast<UINT_PTR>(tree.GetSafeHwnd()), false, L""},
    };
    // The requests come from a tip.
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    for (const Ask& a : asks) {
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = tip.GetSafeHwnd();
        info.hdr.idFrom = a.id;
        info.hdr.code = TTN_NEEDTEXTW;
        tree.SendMessage(WM_NOTIFY, a.id, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.lpszText == info.szText, a.answered);
        EXPECT_EQ(std::wstring(info.szText), a.text);
    }
    // The ANSI request: whole GBK characters within 79 bytes.
    NMTTDISPINFOA ansi{};
    ansi.hdr.hwndFrom = tip.GetSafeHwnd();
    ansi.hdr.idFrom = reinterpret_cast<UINT_PTR>(longItem);
    ansi.hdr.code = TTN_NEEDTEXTA;
    tree.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&ansi));
    EXPECT_EQ(std::string(ansi.szText).size(), 78u) << "39 double-byte characters";

    // Over a label the item is the tool, with the label's rectangle.
    CRect label;
    tree.GetItemRect(items["b1"], &label, TRUE);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    EXPECT_EQ(tree.OnToolHitTest(label.CenterPoint(), &ti),
              static_cast<INT_PTR>(reinterpret_cast<UINT_PTR>(items["b1"])));
    EXPECT_EQ(ti.uId, reinterpret_cast<UINT_PTR>(items["b1"]));
    EXPECT_EQ(CRect(ti.rect), label);
    EXPECT_EQ(tree.OnToolHitTest(CPoint(150, 290), &ti), -1);

    // And the framework's tip shows the text when the mouse rests there.
    CPoint p = label.CenterPoint();
    tree.ClientToScreen(&p);
    ZVGui_InjectMouseMove(p.x, p.y);
    ZVGui_InjectMouseMove(p.x + 1, p.y);
    ZVGui_PumpMessages();
    ZVWin32_AdvanceClock(3000);
    ZVGui_PumpMessages();
    HWND shown = nullptr;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (std::wstring(cls) == TOOLTIPS_CLASSW && IsWindowVisible(w)) shown = w;
    }
    ASSERT_NE(shown, nullptr);
    wchar_t text[64] = {};
    GetWindowTextW(shown, text, 64);
    EXPECT_STREQ(text, L"b1");
    SaveScreenPng(nullptr, guitest::OutputPng("check_tree.png").c_str());
}

}  // namespace
