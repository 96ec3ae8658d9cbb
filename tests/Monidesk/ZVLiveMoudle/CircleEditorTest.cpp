// The tour editors driven as a person would, through the window system's injected clicks and
// text; dialogs are scripted from the modal responder's dialog-shown hook and message boxes
// answered by it. The tree cache holds one domain, one device and its two channels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <map>

#include "LiveTestSupport.h"
#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "ZVGdi.h"
#include "ZVGuiDriver.h"
#include "ZVLiveMoudle/CircleGroup/CircleChannelSelectDlg.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroup.h"
#include "ZVLiveMoudle/CircleGroup/CircleSchemaDlg.h"
#include "ZVWin32CodePage.h"
#include "zv_test_support.h"

namespace {

using namespace ZV_Live_Moudle;

using livetest::kCam;
using livetest::kOther;

// Answers the modal responder: dialogs by template id, message boxes from a queue (OK when empty).
class Responder {
public:
    // The window-system fixture clears the script in its set-up: installed after it.
    void Install() { ZVGui_SetModalScript(&Responder::Run, this); }
    ~Responder() { ZVGui_SetModalScript(nullptr, nullptr); }
    std::map<int, std::function<void(HWND)>> dialogs;
    std::deque<int> answers;
    std::vector<std::string> boxes;  // UTF-8 texts of the boxes shown, in order

    bool Showed(const std::string& text) const {
        return std::find(boxes.begin(), boxes.end(), text) != boxes.end();
    }

private:
    static int Run(const ZVGuiModalInfo* info, void* user) {
        auto* self = static_cast<Responder*>(user);
        if (info->kind == ZVGUI_MODAL_MESSAGEBOX) {
            self->boxes.emplace_back(info->text ? info->text : "");
            if (self->answers.empty()) return IDOK;
            const int answer = self->answers.front();
            self->answers.pop_front();
            return answer;
        }
        auto found = self->dialogs.find(info->id);
        if (info->kind == ZVGUI_MODAL_DIALOG && found != self->dialogs.end()) found->second(info->hwnd);
        return 0;
    }
};

void Pump() {
    for (int i = 0; i < 4; ++i) ZVGui_PumpMessages();
}

// A click, then time enough that the next one is no double click.
void ClickScreen(POINT p) {
    ZVGui_InjectClick(p.x, p.y);
    Pump();
    ZVWin32_AdvanceClock(700);
}

void ClickClient(CWnd& wnd, CPoint p) {
    wnd.ClientToScreen(&p);
    ClickScreen(p);
}

void ClickButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    ASSERT_TRUE(button) << id;
    RECT r;
    GetWindowRect(button, &r);
    ClickScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Near the cell's left edge: the last columns reach past the list's client area.
void ClickCell(CListCtrl& list, int row, int col) {
    CRect r;
    ASSERT_TRUE(list.GetSubItemRect(row, col, LVIR_LABEL, r));
    ClickClient(list, CPoint(r.left + 5, r.CenterPoint().y));
}

// Empties the focused edit box and types the text.
void Retype(const char* utf8) {
    ZVGui_InjectKey(VK_END, TRUE);
    ZVGui_InjectKey(VK_END, FALSE);
    for (int i = 0; i < 40; ++i) {
        ZVGui_InjectKey(VK_BACK, TRUE);
        ZVGui_InjectKey(VK_BACK, FALSE);
    }
    ZVGui_InjectText(utf8);
    Pump();
}

// Ticks or unticks a row by its check box.
void ClickRowCheck(CListCtrl& list, int row) {
    CRect r;
    ASSERT_TRUE(list.GetItemRect(row, &r, LVIR_BOUNDS));
    for (int x = r.left; x < r.left + 40; ++x) {
        UINT flags = 0;
        const CPoint p(x, r.CenterPoint().y);
        if (list.HitTest(p, &flags) == row && (flags & LVHT_ONITEMSTATEICON)) return ClickClient(list, p);
    }
    FAIL() << "no check box on row " << row;
}

// Clicks the part of a tree item that hit-tests as flag (its button or its check box).
void ClickTreePart(CTreeCtrl& tree, HTREEITEM item, UINT flag) {
    CRect r;
    ASSERT_TRUE(tree.GetItemRect(item, &r, FALSE));
    for (int x = 0; x < r.right; ++x) {
        UINT flags = 0;
        const CPoint p(x, r.CenterPoint().y);
        if (tree.HitTest(p, &flags) == item && (flags & flag)) return ClickClient(tree, p);
    }
    FAIL() << "no such part";
}

HTREEITEM FindItem(CTreeCtrl& tree, HTREEITEM from, const CStringW& text) {
    for (HTREEITEM item = from; item; item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item) == text) return item;
        if (HTREEITEM inner = FindItem(tree, tree.GetChildItem(item), text)) return inner;
    }
    return nullptr;
}

// Opens a cell's editor with two clicks, types the text and commits by clicking elsewhere.
void EditCell(CListCtrl& list, int row, int col, const char* utf8, CWnd& elsewhere) {
    ClickCell(list, row, col);
    ClickCell(list, row, col);
    Retype(utf8);
    CRect r;
    elsewhere.GetClientRect(&r);
    ClickClient(elsewhere, CPoint(r.right - 10, r.bottom - 10));
}

// A picture of the window under the build's test-data folder.
bool SavePng(HWND h, const char* name) {
    const std::string folder = std::string(ZV_TEST_BUILD_DIR) + "/test-data";
    mkdir(folder.c_str(), 0755);
    Pump();
    return SaveWindowPng(h, (folder + "/" + name).c_str());
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string Utf8(const CStringW& text) {
    return ZVWideToUtf8(text.GetString());
}

std::shared_ptr<SCircleGroup> RawGroup(int id, const std::string& name, std::vector<std::string> channels) {
    auto g = std::make_shared<SCircleGroup>();
    g->GroupID = id;
    g->GroupName = name;
    g->ChannelCount = static_cast<int>(channels.size());
    g->ChannelIDs = std::move(channels);
    return g;
}

class CircleEditors : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        vmsfake::Reset();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5000));
        livetest::LoadTree();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        CCircleGroupDataMgt::SetFolderForTest(dir.path());
        responder.Install();
    }
    void TearDown() override {
        CCircleGroupDataMgt::SetFolderForTest("");
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        vmsfake::Reset();
        GuiTest::TearDown();
    }
    zvtest::TempDir dir;
    Responder responder;
};

TEST_F(CircleEditors, GroupEditorReusesIdsRefusesClashesPicksInTreeOrderAndRemoves) {
    mdtest::TraceCapture traces;
    CircleGroupTable table{
        {1, RawGroup(1, "G1", {})}, {2, RawGroup(2, "G2", {})}, {3, RawGroup(3, "G3", {})}};
    responder.dialogs[IDD_CIRCLE_GROUP] = [&](HWND h) {
        auto* dlg = dynamic_cast<CCircleGroup*>(CWnd::FromHandlePermanent(h));
        ASSERT_NE(dlg, nullptr);
        CListCtrlEx& groups = dlg->m_groupList;
        ASSERT_EQ(groups.GetItemCount(), 3);

        // Delete G2; the next group added takes its id.
        ClickRowCheck(groups, 1);
        ClickButton(h, IDC_CG_DEL_GROUP);
        EXPECT_TRUE(responder.Showed("确定删除当前分组?"));
        EXPECT_FALSE(table.count(2));
        ClickButton(h, IDC_CG_ADD_GROUP);
        Pump();
        ASSERT_TRUE(table.count(2));
        EXPECT_EQ(table.at(2)->GroupName, zvtest::Gbk("新的轮巡分组2"));
        ASSERT_EQ(groups.GetItemCount(), 3);
        EXPECT_EQ(Utf8(groups.GetItemText(2, 0)), "新的轮巡分组2");

        // The new row's name editor is open: another group's name is refused and the old one is back.
        Retype("G1");
        ClickClient(dlg->m_channelList, CPoint(20, 300));
        EXPECT_TRUE(responder.Showed("分组名字不能相同"));
        EXPECT_EQ(Utf8(groups.GetItemText(2, 0)), "新的轮巡分组2");
        EXPECT_EQ(table.at(2)->GroupName, zvtest::Gbk("新的轮巡分组2"));

        // Channels of G1, ticked in the picker against the tree's order, come back in tree order.
        ClickCell(groups, 0, 0);
        ClickButton(h, IDC_CG_ADD_CHANNEL);
        Pump();
        EXPECT_EQ(table.at(1)->ChannelIDs, (std::vector<std::string>{kCam, kOther}));
        EXPECT_EQ(table.at(1)->ChannelCount, 2);
        ASSERT_EQ(dlg->m_channelList.GetItemCount(), 2);
        EXPECT_EQ(Utf8(dlg->m_channelList.GetItemText(0, 0)), "Cam");
        EXPECT_TRUE(SavePng(h, "circle_group.png"));

        // Removing the ticked first channel.
        ClickRowCheck(dlg->m_channelList, 0);
        ClickButton(h, IDC_CG_DEL_CHANNEL);
        EXPECT_EQ(table.at(1)->ChannelIDs, (std::vector<std::string>{kOther}));
        EXPECT_EQ(table.at(1)->ChannelCount, 1);
        EXPECT_EQ(dlg->m_channelList.GetItemCount(), 1);

        // Moving down with no channel selected.
        dlg->m_channelList.SetItemState(0, 0, LVIS_SELECTED);
        ClickButton(h, IDC_CG_DOWN);
        EXPECT_TRUE(responder.Showed("请选中要移动的通道"));
        ClickButton(h, IDC_CG_SAVE);
    };
    responder.dialogs[IDD_CIRCLE_CHANNEL_SELECT] = [&](HWND h) {
        auto* dlg = dynamic_cast<CCircleChannelSelectDlg*>(CWnd::FromHandlePermanent(h));
        ASSERT_NE(dlg, nullptr);
        Pump();
        CTreeCtrlExt& tree = dlg->m_tree;
        HTREEITEM device = FindItem(tree, tree.GetRootItem(), L"D");
        ASSERT_NE(device, nullptr);
        ClickTreePart(tree, device, TVHT_ONITEMBUTTON);
        HTREEITEM other = FindItem(tree, tree.GetRootItem(), ZVUtf8ToWide("../..\\x:y*?<>|\"/").c_str());
        HTREEITEM cam = FindItem(tree, tree.GetRootItem(), L"Cam");
        ASSERT_TRUE(other && cam);
        ClickTreePart(tree, other, TVHT_ONITEMSTATEICON);
        ClickTreePart(tree, cam, TVHT_ONITEMSTATEICON);
        EXPECT_EQ(tree.GetCheckState(device), CTreeCtrlExt::kChecked);
        EXPECT_TRUE(SavePng(h, "circle_picker.png"));

        // A node of a type the tree does not know is logged and left out.
        STreeNodeInfo odd;
        odd.ID = "odd";
        odd.Name = "odd";
        odd.NodeType = 7;
        dlg->NodeCopy()["odd"] = odd;
        const UINT before = tree.GetCount();
        dlg->InsertTreeItem("odd", TREE_ROOT_PARENT, CCircleChannelSelectDlg::kTreeSlot);
        EXPECT_EQ(tree.GetCount(), before);
        EXPECT_TRUE(traces.Has(mdtest::Gbk("机构树结点类型错误")));
        ClickButton(h, IDC_CS_OK);
    };
    CCircleGroup editor;
    editor.SetGroupTable(&table);
    EXPECT_EQ(editor.DoModal(), IDOK);
    EXPECT_EQ(editor.m_nSaved, 1);
    EXPECT_EQ(table.size(), 3u);
}

TEST_F(CircleEditors, SchemeEditorNumbersSchemesKeepsOpenOnClashesAndSavesOnClose) {
    CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x77));
    bool stayedOpen = false;
    std::vector<CStringW> choices;
    responder.dialogs[IDD_CIRCLE_SCHEMA] = [&](HWND h) {
        auto* dlg = dynamic_cast<CCircleSchemaDlg*>(CWnd::FromHandlePermanent(h));
        ASSERT_NE(dlg, nullptr);
        ClickButton(h, IDC_SC_ADD_SCHEMA);
        ClickButton(h, IDC_SC_ADD_SCHEMA);
        Pump();
        ASSERT_EQ(dlg->Schemas().size(), 2u);
        EXPECT_EQ(dlg->Schemas().begin()->first, 1);
        EXPECT_EQ(dlg->Schemas().rbegin()->first, 2);
        EXPECT_EQ(dlg->Schemas().at(2)->SchemaName, zvtest::Gbk("新的轮巡方案"));

        // Both are named alike: "确定修改" keeps the editor open and writes nothing.
        ClickButton(h, IDC_SC_OK);
        stayedOpen = IsWindow(h) && IsWindowVisible(h);
        EXPECT_FALSE(Exists(CCircleGroupDataMgt::GetSchemaConfigPath()));

        // The second gets a name, an interval (0 refused) and the 25-split.
        CListCtrlEx& list = dlg->m_schemaList;
        EditCell(list, 1, 0, "夜间", dlg->m_channelList);
        EXPECT_EQ(dlg->Schemas().at(2)->SchemaName, zvtest::Gbk("夜间"));
        EditCell(list, 1, 2, "0", dlg->m_channelList);
        EXPECT_TRUE(responder.Showed("间隔时间必须大于0秒"));
        EXPECT_EQ(dlg->Schemas().at(2)->TimeInterval, 30);
        EditCell(list, 1, 2, "12", dlg->m_channelList);
        EXPECT_EQ(dlg->Schemas().at(2)->TimeInterval, 12);
        EditCell(list, 1, 0, "a@b", dlg->m_channelList);
        EXPECT_EQ(dlg->Schemas().at(2)->SchemaName, zvtest::Gbk("夜间"));

        ClickCell(list, 1, 3);
        ClickCell(list, 1, 3);
        ZVGui_InjectKey(VK_DOWN, TRUE);
        ZVGui_InjectKey(VK_DOWN, FALSE);
        Pump();
        const SCircleSchema& s = *dlg->Schemas().at(2);
        EXPECT_EQ(s.SplitName, zvtest::Gbk("25分屏"));
        EXPECT_EQ(s.XSplit, 5);
        EXPECT_EQ(s.YSplit, 5);
        EXPECT_EQ(s.PaneCount, 25);
        choices = dlg->WindowChoices();
        ClickCell(list, 1, 0);
        EXPECT_TRUE(SavePng(h, "circle_schema.png"));

        // Closed by its close box with changes: asked, answered Cancel (the files were never written).
        responder.answers = {IDCANCEL};
        ::PostMessage(h, WM_CLOSE, 0, 0);
        Pump();
    };
    {
        CCircleSchemaDlg editor;
        editor.DoModal();
    }
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(choices.size(), 26u);
    EXPECT_EQ(Utf8(choices.front()), "-1");
    EXPECT_EQ(Utf8(choices.back()), "25");
    EXPECT_TRUE(responder.Showed("轮巡方案配置已经改变，是否保存修改?"));
    // Destroying the editor wrote and uploaded both files: the discarded schemes are gone.
    EXPECT_TRUE(Exists(CCircleGroupDataMgt::GetGroupConfigPath()));
    EXPECT_EQ(zvtest::ReadFile(CCircleGroupDataMgt::GetSchemaConfigPath()),
              zvtest::Gbk("SchemaCount = 0\t@ 轮巡配置方案个数\r\n\r\n"));
    EXPECT_FALSE(vmsfake::CallsOf("SaveGroupCircleInfo").empty());
    EXPECT_EQ(vmsfake::CallsOf("GetGroupCircleInfo").size(), 1u);
}

TEST_F(CircleEditors, SchemesFollowTheGroupEditorsSave) {
    // Group 1 with both channels and group 2; one scheme plays both.
    {
        CCircleGroupDataMgt data(false);
        ASSERT_EQ(
            data.SaveGroupData({{1, RawGroup(1, "G1", {kCam, kOther})}, {2, RawGroup(2, "G2", {kCam})}}),
            CIRCLE_SAVE_OK);
        auto scheme = std::make_shared<SCircleSchema>();
        scheme->SchemaID = 1;
        scheme->SchemaName = "S";
        scheme->SplitName = "x";
        for (int id : {1, 2}) {
            auto g = std::make_shared<SCircleSchemaGroup>();
            g->GroupID = id;
            g->Channels = {{kCam, 3}};
            if (id == 1) g->Channels.push_back({kOther, 4});
            scheme->Groups.push_back(g);
        }
        scheme->GroupNum = 2;
        ASSERT_EQ(data.SaveSchemaData({{1, scheme}}), CIRCLE_SAVE_OK);
    }
    responder.dialogs[IDD_CIRCLE_SCHEMA] = [&](HWND h) {
        ClickButton(h, IDC_SC_GROUP_EDITOR);
        auto* dlg = dynamic_cast<CCircleSchemaDlg*>(CWnd::FromHandlePermanent(h));
        ASSERT_NE(dlg, nullptr);
        const SCircleSchema& s = *dlg->Schemas().at(1);
        ASSERT_EQ(s.Groups.size(), 1u);
        EXPECT_EQ(s.GroupNum, 1);
        ASSERT_EQ(s.Groups[0]->Channels.size(), 1u);
        EXPECT_EQ(s.Groups[0]->Channels[0].ChannelID, kCam);
        EXPECT_EQ(s.Groups[0]->Channels[0].ChannelDisp, 3);
        ClickButton(h, IDC_SC_OK);
    };
    responder.dialogs[IDD_CIRCLE_GROUP] = [&](HWND h) {
        auto* dlg = dynamic_cast<CCircleGroup*>(CWnd::FromHandlePermanent(h));
        ASSERT_NE(dlg, nullptr);
        ClickRowCheck(dlg->m_groupList, 1);
        ClickButton(h, IDC_CG_DEL_GROUP);
        ClickCell(dlg->m_groupList, 0, 0);
        ASSERT_EQ(dlg->m_channelList.GetItemCount(), 2);
        ClickRowCheck(dlg->m_channelList, 1);
        ClickButton(h, IDC_CG_DEL_CHANNEL);
        ClickButton(h, IDC_CG_SAVE);
    };
    CCircleSchemaDlg editor;
    EXPECT_EQ(editor.DoModal(), IDOK);
    CCircleGroupDataMgt data(false);
    data.LoadGroupData();
    data.LoadSchemaData();
    EXPECT_EQ(data.GetGroupTable().size(), 1u);
    ASSERT_EQ(data.GetSchemaTable().at(1)->Groups.size(), 1u);
    EXPECT_EQ(data.GetSchemaTable().at(1)->Groups[0]->Channels.size(), 1u);
}

}  // namespace
