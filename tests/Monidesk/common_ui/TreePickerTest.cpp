// The tree picker on a tree cache loaded from generated JSON: its keys, the popup's place and
// items (first top node only, images by type, facade and online state), picking by double click,
// what closes the popup, one open popup per process, and the parents' procedures put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "DrawTestSupport.h"
#include "common_ui/CheckComboBox.h"
#include "zv_test_support.h"

namespace {

// One node of the generated tree. Children are held by value, so a finished subtree is copied into
// its parent's list and later changes to the original do not reach it.
struct Node {
    std::string id;
    std::string name;
    const char* type;
    bool online;
    int facade;
    std::vector<Node> children;
};

// Writes a node and, by recursion, its subtree as JSON text. Only the name is converted to the
// ANSI code page, and nothing is escaped, so ids and names must not contain quotes or backslashes.
std::string Json(const Node& n) {
    std::string out = "{\"ID\":\"" + n.id + "\",\"Name\":\"" + zvtest::Gbk(n.name) + "\",\"Type\":\"" +
                      n.type + "\",\"Status\":\"" + (n.online ? "ONLINE" : "OFFLINE") +
                      "\",\"Facade\":" + std::to_string(n.facade);
    if (!n.children.empty()) {
        out += ",\"SubNode\":[";
        // The comma goes before each child but the first, which leaves no trailing comma in the
        // array.
        for (size_t i = 0; i < n.children.size(); ++i) out += (i ? "," : "") + Json(n.children[i]);
        out += "]";
    }
    return out + "}";
}

// A platform with a sub-domain, an online and an offline device, the four facade and state
// combinations of video channels, an input and an alarm channel. Names travel in the ANSI code
// page, as the platform sends them.
Node SampleTree() {
    Node dev1{"1_3_200_#_100", "设备一", "VIDEO_DEV", true, 0, {}};
    int n = 0;
    // Numbers the channels 1 to 4 in loop order: 1 is facade 0 offline, 2 is facade 0 online, 3 is
    // facade 1 offline, 4 is facade 1 online. The image table of the popup test relies on this
    // order.
    for (int facade : {0, 1}) {
        for (bool online : {false, true}) {
            ++n;
            dev1.children.push_back({"1_3_200_" + std::to_string(n) + "_101",
                                     "通道" + std::to_string(n),
                                     "VIDEO_CHN",
                                     online,
                                     facade,
                                     {}});
        }
    }
    // A facade other than 0 and 1. It is online, yet the popup test expects image 3, the one of an
    // offline channel with facade 0.
    dev1.children.push_back({"1_3_200_7_101", "枪机", "VIDEO_CHN", true, 2, {}});
    dev1.children.push_back({"1_3_200_8_102", "输入", "INPUT_CHN", true, 0, {}});
    dev1.children.push_back({"1_3_200_9_103", "报警", "ALARM_OUT", false, 0, {}});
    Node dev2{"1_3_201_#_100", "设备二", "VIDEO_DEV", false, 0, {}};
    // Copies both devices, so their channels must be complete by now. The whole tree has 11 nodes:
    // platform, area, two devices and seven channels.
    Node area{"1_3_#_#_99", "区域", "DOMAIN", true, 0, {dev1, dev2}};
    return Node{"1_2_#_#_99", "平台", "DOMAIN", true, 0, {area}};
}

// Passes the text straight to the static data callback, with the holder's own manager as its
// context. The assertion leaves only this helper, so a test goes on after a failure here.
void LoadCache(const std::string& json) {
    CTreeDataHolder* holder = CTreeDataMgt::GetInstance();
    ASSERT_NE(holder, nullptr);
    CTreeDataMgt::OnTreeData(json.c_str(), holder->m_pTreeDataMgt);
}

// A dialog-like top-level window of the framework.
class Dialog : public CWnd {
public:
    explicit Dialog(int x, int y) {
        EXPECT_TRUE(CreateEx(0, AfxRegisterWndClassW(CS_DBLCLKS), L"dialog", WS_POPUP | WS_VISIBLE, x, y, 300,
                             200, nullptr, nullptr));
    }
    ~Dialog() override {
        // A test may already have destroyed the window itself, hence the check. Destroying it
        // here, not in the base destructor, keeps the OnCommand override and its vector alive
        // while the last messages arrive.
        if (GetSafeHwnd()) DestroyWindow();
    }
    std::vector<UINT> commands;  // control ids of the commands that reached the dialog

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // Keeps just the control id; the notification code in the high word is dropped. Recording
        // comes before the base call, so a command is noted whatever the base does with it.
        commands.push_back(LOWORD(wParam));
        return CWnd::OnCommand(wParam, lParam);
    }
};

// Fixture that starts each test with the sample tree in the cache. The cache comes from
// GetInstance and outlives a test, so TearDown loads an empty object to keep nodes from leaking
// into the next one.
class TreePicker : public ctltest2::ControlTest {
protected:
    void SetUp() override {
        ctltest2::ControlTest::SetUp();
        LoadCache("{\"SubNode\":[" + Json(SampleTree()) + "]}");
    }
    void TearDown() override {
        LoadCache("{}");
        ctltest2::ControlTest::TearDown();
    }
    // A picker in the dialog at (20, 30), 120 x 22.
    void Make(CCheckComboBox& picker, Dialog& dlg, UINT id = 1301) {
        ASSERT_TRUE(picker.Create(L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(20, 30, 140, 52), &dlg, id));
        // The injected keys go to the focused window, so the dialog has to be active before a test
        // sets the focus in it.
        dlg.SetActiveWindow();
    }
    // Open means three things at once: the picker has a popup, it is visible, and the process-wide
    // OpenPopup names this very one. A hidden popup left from an earlier opening, or another
    // picker's popup, therefore counts as closed.
    static bool Open(CCheckComboBox& picker) {
        return picker.GetPopup() && picker.GetPopup()->IsWindowVisible() &&
               CCheckComboBox::OpenPopup() == picker.GetPopup();
    }
    // F4 on the focused button.
    static void ToggleByKey(CCheckComboBox& picker) {
        picker.SetFocus();
        Key(VK_F4);
    }
    static void Key(UINT vk) {
        // Press and release are both queued before the pump, so the key's whole effect is in place
        // when this returns.
        ZVGui_InjectKey(vk, TRUE);
        ZVGui_InjectKey(vk, FALSE);
        ZVGui_PumpMessages();
    }
    static void AltKey(UINT vk) {
        ZVGui_InjectKey(VK_MENU, TRUE);
        // Key pumps while Alt is still down, so the picker handles the key with the modifier set;
        // releasing Alt earlier would make it a plain key.
        Key(vk);
        ZVGui_InjectKey(VK_MENU, FALSE);
        ZVGui_PumpMessages();
    }
    // A single click, well after any earlier one.
    static void ClickScreen(POINT p) {
        // Moves only the test clock, far enough that this press cannot pair with the previous one
        // into a double click.
        ZVWin32_AdvanceClock(1000);
        ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, p.x, p.y);
        ZVGui_PumpMessages();
        ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, p.x, p.y);
        ZVGui_PumpMessages();
    }
    // Depth-first search below "from", which is not compared itself. It also reaches items in
    // collapsed branches and returns the first match, or null when there is none, so labels must
    // be unique for a definite result.
    static HTREEITEM Find(CTreeCtrl& tree, const CStringW& text, HTREEITEM from = TVI_ROOT) {
        for (HTREEITEM i = from == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(from); i;
             i = tree.GetNextSiblingItem(i)) {
            CStringW t;
            tree.GetItemText(i, t);
            if (t == text) return i;
            if (HTREEITEM below = Find(tree, text, i)) return below;
        }
        return nullptr;
    }
};

// The steps run on one picker and each starts from the state the last one left: Alt+F4 closes only
// because Alt+Up has just opened. The last three start closed and must stay closed.
TEST_F(TreePicker, KeysToggleThePopupAndArrowsAndSpaceAreSwallowed) {
    Dialog dlg(100, 100);
    CCheckComboBox picker;
    Make(picker, dlg);
    // Make passes no button type, so the owner-draw style must come from the picker itself.
    EXPECT_EQ(picker.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    EXPECT_TRUE(picker.SendMessage(WM_GETDLGCODE) & DLGC_WANTARROWS);
    EXPECT_TRUE(picker.SendMessage(WM_GETDLGCODE) & DLGC_WANTCHARS);
    struct Step {
        const char* what;
        UINT vk;
        bool alt;
        bool open;
    };
    const Step steps[] = {
        {"F4 opens", VK_F4, false, true},
        {"F4 closes", VK_F4, false, false},
        {"Alt+Down opens", VK_DOWN, true, true},
        {"Alt+Up closes", VK_UP, true, false},
        {"Alt+Up opens", VK_UP, true, true},
        {"Alt+F4 closes", VK_F4, true, false},
        {"Down is swallowed", VK_DOWN, false, false},
        {"Up is swallowed", VK_UP, false, false},
        {"Space is swallowed", VK_SPACE, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        picker.SetFocus();
        ZVGui_PumpMessages();
        // Cleared after the focus change has been pumped, so that only commands caused by the key
        // are counted. A standard button would send a click for Space.
        dlg.commands.clear();
        if (s.alt) {
            AltKey(s.vk);
        } else {
            Key(s.vk);
        }
        EXPECT_EQ(Open(picker), s.open);
        EXPECT_TRUE(dlg.commands.empty()) << "no click from a key";
    }
    // The popup takes the button's width: 140 - 20 = 120.
    EXPECT_EQ(picker.m_popupWidth, 120);
}

TEST_F(TreePicker, PopupShowsTheFirstTopNodeWithImagesByTypeFacadeAndState) {
    // A second top-level node in the index: only the first is shown.
    Dialog dlg(100, 100);
    CCheckComboBox picker;
    Make(picker, dlg);
    ToggleByKey(picker);
    ASSERT_TRUE(Open(picker));
    CCustomTree& tree = *picker.GetPopup();
    CRect r;
    tree.GetWindowRect(&r);
    CRect b;
    picker.GetWindowRect(&b);
    // The popup hangs directly below the button, as wide as it and 220 high. With the dialog at
    // (100, 100) the button spans (120, 130) to (240, 152), which puts the popup at (120, 152) to
    // (240, 372).
    EXPECT_EQ(r, CRect(b.left, b.bottom, b.left + 120, b.bottom + 220));
    EXPECT_TRUE(tree.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_EQ(tree.GetDlgCtrlID(), 1000);
    EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL)->GetImageCount(), 6);
    ASSERT_NE(tree.GetImageList(TVSIL_STATE), nullptr);

    struct Expect {
        const wchar_t* text;
        const wchar_t* parent;  // nullptr: top level
        int image;
        const char* id;
    };
    // Domains and devices share image 0 whether online or not, video channels use 1 to 4, and
    // input and alarm channels use 5, which accounts for the six images in the list.
    const Expect expects[] = {
        {L"平台", nullptr, 0, "1_2_#_#_99"},       {L"区域", L"平台", 0, "1_3_#_#_99"},
        {L"设备一", L"区域", 0, "1_3_200_#_100"},  {L"设备二", L"区域", 0, "1_3_201_#_100"},
        {L"通道1", L"设备一", 3, "1_3_200_1_101"},  // facade 0, offline
        {L"通道2", L"设备一", 4, "1_3_200_2_101"},  // facade 0, online
        {L"通道3", L"设备一", 1, "1_3_200_3_101"},  // facade 1, offline
        {L"通道4", L"设备一", 2, "1_3_200_4_101"},  // facade 1, online
        {L"枪机", L"设备一", 3, "1_3_200_7_101"},   // other facade
        {L"输入", L"设备一", 5, "1_3_200_8_102"},  {L"报警", L"设备一", 5, "1_3_200_9_103"},
    };
    // Checked before the items one by one, since the loop below would not notice an extra item.
    EXPECT_EQ(tree.GetCount(), std::size(expects));
    EXPECT_EQ(tree.GetNextSiblingItem(tree.GetRootItem()), nullptr) << "one top-level node";
    for (const Expect& e : expects) {
        SCOPED_TRACE(CStringA(e.text).GetString());
        HTREEITEM item = Find(tree, e.text);
        ASSERT_NE(item, nullptr);
        HTREEITEM parent = tree.GetParentItem(item);
        if (e.parent) {
            CStringW pt;
            tree.GetItemText(parent, pt);
            EXPECT_EQ(pt, CStringW(e.parent));
        } else {
            EXPECT_EQ(parent, nullptr);
        }
        int image = -1, selected = -1;
        tree.GetItemImage(item, image, selected);
        EXPECT_EQ(image, e.image);
        EXPECT_EQ(selected, e.image);
        // A state image list is attached, but index 0 in the state bits means that no state image
        // is drawn.
        EXPECT_EQ(tree.GetItemState(item, TVIS_STATEIMAGEMASK), 0u) << "no check boxes";
        EXPECT_EQ(tree.FindNodeId(item), e.id);
        // Zero could not be told apart from item data that was never set.
        EXPECT_NE(tree.GetItemData(item), 0u) << "the load order";
    }
    EXPECT_TRUE(tree.GetItemState(tree.GetRootItem(), TVIS_EXPANDED) & TVIS_EXPANDED);
    SaveScreenPng(nullptr, guitest::OutputPng("tree_picker.png").c_str());
}

TEST_F(TreePicker, ADoubleClickPicksTheNodeAndPressesKeepThePopupOpen) {
    Dialog dlg(100, 100);
    CCheckComboBox picker;
    Make(picker, dlg);
    // Set before the first opening, because the popup takes the button's caption as its selected
    // text when it opens.
    picker.SetWindowText(L"旧的");
    const POINT centre = Centre(picker.GetSafeHwnd());
    ClickScreen(centre);
    ASSERT_TRUE(Open(picker));
    EXPECT_EQ(picker.GetPopup()->m_selectedText, CStringW(L"旧的"));
    // Pressing the button again leaves it open; a double click closes it.
    ClickScreen(centre);
    EXPECT_TRUE(Open(picker));
    // Separates the pair from the click before. The clock then stands still between the two
    // injected clicks, so they count as one double click.
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectClick(centre.x, centre.y);
    ZVGui_InjectClick(centre.x, centre.y);
    ZVGui_PumpMessages();
    EXPECT_FALSE(Open(picker));

    ClickScreen(centre);
    ASSERT_TRUE(Open(picker));
    CCustomTree& tree = *picker.GetPopup();
    // Expanded from the top down, because an item in a collapsed branch has no rectangle;
    // EnsureVisible then scrolls it into the popup's 220 pixels.
    tree.Expand(Find(tree, L"区域"), TVE_EXPAND);
    tree.Expand(Find(tree, L"设备一"), TVE_EXPAND);
    HTREEITEM item = Find(tree, L"通道4");
    tree.EnsureVisible(item);
    CRect label;
    // TRUE asks for the label's rectangle alone, so its centre lies on the text and not on empty
    // space in the row. It is in client coordinates, while injected clicks need screen ones.
    tree.GetItemRect(item, &label, TRUE);
    CPoint p = label.CenterPoint();
    tree.ClientToScreen(&p);
    ZVGui_InjectClick(p.x, p.y);
    ZVGui_InjectClick(p.x, p.y);
    ZVGui_PumpMessages();
    EXPECT_EQ(picker.m_selectedId, "1_3_200_4_101");
    CStringW caption;
    picker.GetWindowText(caption);
    EXPECT_EQ(caption, CStringW(L"通道4"));
    // The popup is hidden by the pick, not destroyed, so the reference is still good here.
    EXPECT_EQ(tree.m_selectedText, CStringW(L"通道4"));
    EXPECT_FALSE(Open(picker));
    EXPECT_FALSE(tree.IsWindowVisible());
    SaveWindowPng(dlg.GetSafeHwnd(), guitest::OutputPng("tree_picker_button.png").c_str());
}

TEST_F(TreePicker, MovingClickingOrCommandsInTheParentCloseThePopup) {
    Dialog dlg(100, 100);
    CCheckComboBox picker;
    Make(picker, dlg);
    // Read before the first opening, while the dialog still has its own procedure; opening puts
    // the picker's in front of it.
    const LONG_PTR own = GetWindowLongPtrW(dlg.GetSafeHwnd(), GWLP_WNDPROC);
    // The assertion returns only from the lambda, so after a failed opening the test carries on.
    auto open = [&] {
        picker.SetFocus();
        Key(VK_F4);
        ASSERT_TRUE(Open(picker));
    };
    open();
    dlg.MoveWindow(150, 120, 300, 200);
    ZVGui_PumpMessages();
    EXPECT_FALSE(Open(picker)) << "moved";

    open();
    // Clear of both windows: in dialog coordinates the button and popup end at x = 140.
    CPoint inDialog(250, 150);
    dlg.ClientToScreen(&inDialog);
    ClickScreen(inDialog);
    EXPECT_FALSE(Open(picker)) << "a press elsewhere in the dialog";

    open();
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1234, BN_CLICKED), 0);
    EXPECT_FALSE(Open(picker)) << "a command of the dialog";

    // The button's own click, with the cursor over it, keeps it open; from elsewhere it closes.
    open();
    // Taken afresh because the dialog has moved. The popup was opened by key, so the cursor must
    // be placed explicitly: the same command is judged by where the cursor is.
    const POINT centre = Centre(picker.GetSafeHwnd());
    ZVGui_InjectMouseMove(centre.x, centre.y);
    ZVGui_PumpMessages();
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1301, BN_CLICKED), reinterpret_cast<LPARAM>(picker.GetSafeHwnd()));
    EXPECT_TRUE(Open(picker));
    // Outside the dialog, which now starts at (150, 120).
    ZVGui_InjectMouseMove(5, 5);
    ZVGui_PumpMessages();
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1301, BN_CLICKED), reinterpret_cast<LPARAM>(picker.GetSafeHwnd()));
    EXPECT_FALSE(Open(picker));

    // A paint of the dialog after it was moved without the procedure seeing it.
    open();
    // Swapping the dialog's own procedure in hides the move from the picker's hook, so the popup
    // is still open afterwards. Only the next paint can then reveal the new position.
    const LONG_PTR hook = GetWindowLongPtrW(dlg.GetSafeHwnd(), GWLP_WNDPROC);
    SetWindowLongPtrW(dlg.GetSafeHwnd(), GWLP_WNDPROC, own);
    dlg.MoveWindow(100, 100, 300, 200);
    SetWindowLongPtrW(dlg.GetSafeHwnd(), GWLP_WNDPROC, hook);
    EXPECT_TRUE(Open(picker));
    dlg.Invalidate();
    // Invalidate just marks the area; UpdateWindow sends the paint at once, so the hook has run
    // before the check.
    dlg.UpdateWindow();
    EXPECT_FALSE(Open(picker)) << "painted after a move";

    // Focus leaving the button closes it (the popup's own focus moving back to it does not).
    CButton other;
    ASSERT_TRUE(other.Create(L"x", WS_CHILD | WS_VISIBLE, CRect(200, 30, 260, 52), &dlg, 1302));
    open();
    picker.SetFocus();
    ZVGui_PumpMessages();
    EXPECT_TRUE(Open(picker));
    other.SetFocus();
    ZVGui_PumpMessages();
    EXPECT_FALSE(Open(picker)) << "focus moved on";
}

TEST_F(TreePicker, OnePopupAtATimeAndEachParentGetsItsOwnProcedureBack) {
    Dialog dlg1(100, 100);
    Dialog dlg2(500, 100);
    const LONG_PTR own1 = GetWindowLongPtrW(dlg1.GetSafeHwnd(), GWLP_WNDPROC);
    const LONG_PTR own2 = GetWindowLongPtrW(dlg2.GetSafeHwnd(), GWLP_WNDPROC);
    // Held on the heap so that each picker can go at a chosen moment while both dialogs live on.
    auto* picker1 = new CCheckComboBox;
    auto* picker2 = new CCheckComboBox;
    Make(*picker1, dlg1, 1401);
    Make(*picker2, dlg2, 1402);
    ToggleByKey(*picker1);
    ASSERT_TRUE(Open(*picker1));
    EXPECT_NE(GetWindowLongPtrW(dlg1.GetSafeHwnd(), GWLP_WNDPROC), own1) << "hooked while open";
    dlg2.SetActiveWindow();
    ToggleByKey(*picker2);
    EXPECT_TRUE(Open(*picker2));
    EXPECT_FALSE(picker1->GetPopup()->IsWindowVisible()) << "one popup at a time";
    EXPECT_NE(GetWindowLongPtrW(dlg2.GetSafeHwnd(), GWLP_WNDPROC), own2);

    // This picker's popup is already hidden, yet its destruction must also close the one open on
    // the other dialog.
    picker1->DestroyWindow();
    delete picker1;
    EXPECT_EQ(GetWindowLongPtrW(dlg1.GetSafeHwnd(), GWLP_WNDPROC), own1);
    EXPECT_NE(GetWindowLongPtrW(dlg2.GetSafeHwnd(), GWLP_WNDPROC), own1) << "the other dialog's is its own";
    EXPECT_FALSE(Open(*picker2)) << "a button that goes closes the open popup";
    picker2->DestroyWindow();
    EXPECT_EQ(CCheckComboBox::OpenPopup(), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(dlg2.GetSafeHwnd(), GWLP_WNDPROC), own2);
    delete picker2;
    // Both dialogs still work.
    dlg1.MoveWindow(110, 100, 300, 200);
    dlg2.MoveWindow(510, 100, 300, 200);
    ZVGui_PumpMessages();
}

// A procedure that some other code puts on the dialog after the picker's.
WNDPROC g_beforeLater = nullptr;
std::vector<UINT> g_laterSaw;
// Notes commands and passes everything on to the procedure it replaced. g_beforeLater comes from
// the same call that installs this one, before any further message is sent, so it is set when
// first used.
LRESULT CALLBACK LaterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_laterSaw.push_back(LOWORD(wParam));
    return CallWindowProcW(g_beforeLater, hwnd, message, wParam, lParam);
}

TEST_F(TreePicker, AProcedureInstalledLaterKeepsTheDialogsOwnBehindIt) {
    Dialog dlg(100, 100);
    auto* picker = new CCheckComboBox;
    Make(*picker, dlg);
    ToggleByKey(*picker);
    ASSERT_TRUE(Open(*picker));
    g_laterSaw.clear();
    g_beforeLater = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(dlg.GetSafeHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LaterProc)));
    // The picker goes while the later procedure sits on top: it cannot take its own out of the
    // chain, so it must keep passing everything on.
    picker->DestroyWindow();
    // Putting the dialog's own procedure back at this point would cut LaterProc out of the chain,
    // which the next check rules out.
    delete picker;
    EXPECT_EQ(GetWindowLongPtrW(dlg.GetSafeHwnd(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&LaterProc));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1777, BN_CLICKED), 0);
    // One entry in each list: the command passed through the whole chain exactly once.
    EXPECT_EQ(g_laterSaw, std::vector<UINT>{1777});
    EXPECT_EQ(dlg.commands, std::vector<UINT>{1777}) << "the dialog's own procedure still runs";
    // A new picker in the same dialog works, and the dialog goes cleanly.
    CCheckComboBox again;
    Make(again, dlg, 1302);
    ToggleByKey(again);
    EXPECT_TRUE(Open(again));
    dlg.MoveWindow(120, 100, 300, 200);
    ZVGui_PumpMessages();
    EXPECT_FALSE(Open(again));
    // The picker goes before its dialog, with LaterProc still installed. The Dialog destructor
    // then finds no window and does nothing.
    again.DestroyWindow();
    dlg.DestroyWindow();
}

TEST_F(TreePicker, AnEmptyCacheGivesAnEmptyPopupThatIsNotLoadedAgain) {
    LoadCache("{}");
    Dialog dlg(100, 100);
    CCheckComboBox picker;
    Make(picker, dlg);
    ToggleByKey(picker);
    ASSERT_TRUE(Open(picker));
    EXPECT_EQ(picker.GetPopup()->GetCount(), 0u);
    ToggleByKey(picker);
    ASSERT_FALSE(Open(picker));
    // The cache now holds 11 nodes, so a popup that reloaded whenever it was empty would show them
    // at the next opening.
    LoadCache("{\"SubNode\":[" + Json(SampleTree()) + "]}");
    ToggleByKey(picker);
    ASSERT_TRUE(Open(picker));
    EXPECT_EQ(picker.GetPopup()->GetCount(), 0u) << "loaded once, at the first opening";
}

TEST_F(TreePicker, ANodeFiledUnderItselfIsEnteredOnce) {
    // The same id nested below itself: the child index then files it under its own id.
    LoadCache(R"({"SubNode":[{"ID":"top","Name":"top","Type":"DOMAIN","SubNode":[
        {"ID":"loop","Name":"loop","Type":"DOMAIN","SubNode":[{"ID":"loop","Name":"loop","Type":"DOMAIN"}]}]}]})");
    Dialog dlg(100, 100);
    CCheckComboBox picker;
    Make(picker, dlg);
    ToggleByKey(picker);
    ASSERT_TRUE(Open(picker));
    // Just "top" and "loop": following the child index without a check would find "loop" below
    // "loop" without end.
    EXPECT_EQ(picker.GetPopup()->GetCount(), 2u);
}

}  // namespace
