// The scenario editor through the headless window system: the validation of a plan, assigning
// cameras from the device tree, the screen map's colours in a PNG, and the save to the platform.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "DrawTestSupport.h"
#include "GuiTestSupport.h"
#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VideoWndMgt.h"
#include "VmsclientFake.h"
#include "WallTestUtil.h"
#include "ZVAfxCmn.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixScenario/ScenarioConfigDlg.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"
#include "zv_test_support.h"

namespace {

// Builds the JSON text of one tree node. The name is converted to GBK and everything is pasted in
// unescaped, so callers must pass text without quotes or backslashes. The children argument is a
// ready comma-separated run of nodes without brackets; when it is empty, the SubNode key is left
// out altogether.
std::string Node(const std::string& id, const char* name, const char* type, int primary,
                 const std::string& children = "") {
    std::string out = "{\"ID\":\"" + id + "\",\"Name\":\"" + zvtest::Gbk(name) + "\",\"Type\":\"" + type +
                      "\",\"Status\":\"ONLINE\",\"Primary_ID\":" + std::to_string(primary);
    if (!children.empty()) out += ",\"SubNode\":[" + children + "]";
    return out + "}";
}

// A platform with an empty area, a device of two cameras (11, 12) and one of five (21 .. 25).
std::string TreeJson() {
    // The comma goes in front of each node but the first, so the five nodes can stand in an array
    // as they are. For c = 2 this gives the ID 3_#_2_2_101 with Primary_ID 22.
    std::string dev2;
    for (int c = 1; c <= 5; ++c)
        dev2 += (c > 1 ? "," : "") + Node("3_#_2_" + std::to_string(c) + "_101", "摄像机", "VIDEO_CHN", 20 + c);
    const std::string dev1 = Node("3_#_1_1_101", "摄像机", "VIDEO_CHN", 11) + "," +
                             Node("3_#_1_2_101", "摄像机", "VIDEO_CHN", 12);
    // Areas and devices carry Primary_ID 0; the channel ids that the tests compare come from the
    // cameras' own Primary_ID. The tests find nodes by these ID strings, so an ID changed here
    // must be changed there too.
    const std::string top = Node("3_#_#_1_99", "空区域", "DOMAIN", 0) + "," +
                            Node("3_#_1_#_100", "设备一", "VIDEO_DEV", 0, dev1) + "," +
                            Node("3_#_2_#_100", "设备二", "VIDEO_DEV", 0, dev2);
    return "{\"SubNode\":[" + Node("3_#_#_#_99", "平台", "DOMAIN", 0, top) + "]}";
}

// Describes a wall of three screens side by side, each 960 wide and 1080 high. Screens 1 and 3
// have four windows and screen 2 has one; the split and picture tests depend on these numbers.
std::string SplitXml() {
    // Column order is screen id, window count, left, top, right, bottom.
    const int screens[3][6] = {{1, 4, 0, 0, 960, 1080}, {2, 1, 960, 0, 1920, 1080}, {3, 4, 1920, 0, 2880, 1080}};
    std::string xml = "<NUM>3</NUM>";
    for (int i = 0; i < 3; ++i) {
        // One item takes about 100 characters. snprintf would cut a longer one without an error
        // and leave broken XML, so enlarge the buffer if attributes are added.
        char item[200];
        snprintf(item, sizeof item,
                 "<SCREEN%d><CONFIG SCREENID=\"%d\" WNDNUM=\"%d\" XBEGIN=\"%d\" YBEGIN=\"%d\" XEND=\"%d\" "
                 "YEND=\"%d\"/></SCREEN%d>",
                 i + 1, screens[i][0], screens[i][1], screens[i][2], screens[i][3], screens[i][4], screens[i][5],
                 i + 1);
        xml += item;
    }
    return xml;
}

// Reads pixel colours by running a Python script with one "x,y" argument per point, and returns
// the lines it prints. The caller relies on one line per point in the order given. The exit code
// is tested with EXPECT because ASSERT cannot be used in a function that returns a value; after a
// failed run the lines that did arrive are still returned.
std::vector<std::string> Pixels(const std::string& png, const std::vector<POINT>& points) {
    std::vector<std::string> argv = {zvtest::Python(),
                                     zvtest::SourceDir() + "/tests/Monidesk/Exports/png_pixels.py", png};
    for (const POINT& p : points) argv.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
    const zvtest::ProcessResult r = zvtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Gives each test a manager, tree, wall and master state filled from scratch. These live in
// singletons that outlast a test, so SetUp clears before it fills and TearDown empties them again.
class ScenarioEditor : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        mgr->CleanUp();
        vmsfake::Reset();
        CTreeDataHolder* cache = CTreeDataMgt::GetInstance();
        CTreeDataMgt::OnTreeData(TreeJson().c_str(), cache->m_pTreeDataMgt);
        SMatrixInfo info;
        // Wall 6 ties the set-up together: the same id is used for the master state and the
        // scenario list, and comes back as vmsid in the saved record.
        info.MatrixID = 6;
        info.SplitScreen = SplitXml();
        info.ChnCfg = "<NUM>1</NUM><CONFIG1><CONFIG SCREENID=\"1\" VMDCSID=\"11\" DCID=\"101\" CHN=\"1\"/></CONFIG1>";
        CMatrixInfoMgt::GetInstance()->ClearMatrixInfo();
        CMatrixInfoMgt::GetInstance()->AddMatrixInfo(info);
        // The address of a fixture member serves as the login handle. TearDown has to take it back
        // before the fixture is destroyed, or the singleton would keep a dangling pointer.
        CVideoSDKMgt::GetInstance()->SetLoginHandle(&login);
        CMatrixServiceMange::GetInstance()->UpdateMasterState(SMatrixSvrState{6, 1});
        mgr->SetHostCallBack(&walltest::HostLog::Callback, &host);
        mgr->InitScenarioList(6);
        mgr->WaitLoader();
    }
    void TearDown() override {
        // The manager is cleaned up and the queue drained while the host callback and login handle
        // are still set, so messages left over from the clean-up still find them. Both point into
        // the fixture and are detached afterwards.
        mgr->CleanUp();
        ZVGui_PumpMessages();
        mgr->SetHostCallBack(nullptr, nullptr);
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        CMatrixServiceMange::GetInstance()->ClearState();
        CMatrixInfoMgt::GetInstance()->ClearMatrixInfo();
        vmsfake::Reset();
        GuiTest::TearDown();
    }
    // Operation 0 with "0" opens the editor for a new plan; operation 1 with a plan id opens that
    // plan for modifying. Queued messages are handled before the pointer is returned. The caller
    // has to check it for null, since a failed EXPECT here does not stop the test.
    CScenarioConfigDlg* Open(int op = 0, const char* arg = "0") {
        EXPECT_EQ(mgr->Matrix_OprMatrixScenario(op, arg), 0);
        ZVGui_PumpMessages();
        return mgr->GetEditor();
    }
    // The video channels below a node, as a drop collects them.
    std::vector<ScenarioDropCamera> Channels(CScenarioConfigDlg* ed, const char* nodeId) {
        std::vector<ScenarioDropCamera> out;
        ed->CollectChannels(ed->TreeItemOf(nodeId), out);
        return out;
    }
    // Writes the input through the controls, as a user would, so the save has to read it back from
    // them. It overwrites all five fields, which lets a test call it again to replace earlier
    // values. Hours and minutes are written even when the plan is not timed.
    static void Fill(CScenarioConfigDlg* ed, const std::wstring& name, bool timed, int hours, int minutes, int poll) {
        ed->SetDlgItemText(CScenarioConfigDlg::IDC_NAME, name.c_str());
        ed->CheckDlgButton(CScenarioConfigDlg::IDC_TIMED, timed ? BST_CHECKED : BST_UNCHECKED);
        ed->SetDlgItemInt(CScenarioConfigDlg::IDC_HOURS, UINT(hours), TRUE);
        ed->SetDlgItemInt(CScenarioConfigDlg::IDC_MINUTES, UINT(minutes), TRUE);
        ed->SetDlgItemInt(CScenarioConfigDlg::IDC_POLL, UINT(poll), TRUE);
    }
    // SendMessage returns after the OK handler has run, and the pump then deals with whatever it
    // queued. After a successful save the manager no longer has an editor, so callers check
    // GetEditor() and leave ed alone.
    static void PressOk(CScenarioConfigDlg* ed) {
        ed->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ZVGui_PumpMessages();
    }
    // Copies the message boxes logged so far. The log keeps growing until ZVGui_ClearModalLog, so
    // tests clear it just before the action whose boxes they count.
    static std::vector<ZVGuiModalRecord> Boxes() {
        std::vector<ZVGuiModalRecord> out;
        for (int i = 0; i < ZVGui_GetModalLogCount(); ++i) {
            ZVGuiModalRecord r{};
            if (ZVGui_GetModalLogEntry(i, &r)) out.push_back(r);
        }
        return out;
    }
    // The keys are the cameras' positions in the plan, counted from 1. Deleting leaves gaps in
    // them until the next add renumbers.
    static std::vector<int> Keys(const CScenarioConfigDlg* ed) {
        std::vector<int> keys;
        for (const auto& [key, camera] : ed->m_cameras) keys.push_back(key);
        return keys;
    }
    // Walks m_cameras in the same order as Keys, so the two results can be read side by side:
    // entry n here is the camera under entry n there.
    static std::vector<int> ChannelIds(const CScenarioConfigDlg* ed) {
        std::vector<int> ids;
        for (const auto& [key, camera] : ed->m_cameras) ids.push_back(camera.channelId);
        return ids;
    }

    CMatrixScenarioMgt* mgr = CMatrixScenarioMgt::GetInstance();
    walltest::HostLog host;
    int login = 0;
};

// The platform's lock notice comes on a client-SDK thread; the registry hides the open editor on
// the GUI thread, not from the SDK's.
TEST_F(ScenarioEditor, ALockNoticeHidesTheEditorOnTheGuiThread) {
    CScenarioConfigDlg* ed = Open();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ed->IsWindowVisible());
    CVideoWndMgt registry;
    // Joining first makes sure the notice has been fully delivered. If the window is still visible
    // after that, the hiding was merely queued, and the pump below is what carries it out.
    std::thread([&] { registry.OnDeviceLockStatus(); }).join();
    EXPECT_TRUE(ed->IsWindowVisible()) << "changed from the SDK's thread";
    ZVGui_PumpMessages();
    EXPECT_FALSE(ed->IsWindowVisible());
    // The editor is hidden, not closed: the manager still holds the same dialog.
    EXPECT_EQ(mgr->GetEditor(), ed);
}

TEST_F(ScenarioEditor, ValidationRefusesInTheSavesOrder) {
    // The name limit is 127 bytes in GBK, where this character takes two. 64 of them make 128
    // bytes, one too many, while 63 make 126 and pass; a limit counted in characters would accept
    // both.
    std::wstring name64, name63;
    for (int i = 0; i < 64; ++i) name64 += L"预";
    name63 = name64.substr(1);
    // Counted in GBK bytes as python's codec writes them.
    ASSERT_EQ(mdtest::Gbk(ZVWideToUtf8(name64).c_str()).size(), 128u);
    ASSERT_EQ(mdtest::Gbk(ZVWideToUtf8(name63).c_str()).size(), 126u);
    ASSERT_EQ(mdtest::Gbk(ZVWideToUtf8(name64).c_str()), ZVWideToAnsi(name64));
    // The plan holding the name "dup" belongs to wall 9, while the editor works on wall 6. The
    // refusal of that name therefore shows that names must be unique across walls.
    mgr->StorePlan([] {
        ScenarioPlan p;
        p.scenarioId = 50;
        p.wallId = 9;
        strcpy(p.name, "dup");
        return p;
    }(), -1);
    struct Case {
        const char* what;
        std::function<void(CScenarioConfigDlg*)> setup;
        const char* box;  // null: saved
    };
    const auto cameras = [this](CScenarioConfigDlg* ed) { ed->AddCamerasToScreen(Channels(ed, "3_#_1_#_100"), 1); };
    // The starting point for most cases: two cameras on screen 1 and input that can be saved. A
    // case then spoils one thing, usually by calling Fill again, so the box it gets can be traced
    // to that one change.
    const auto valid = [&](CScenarioConfigDlg* ed) {
        cameras(ed);
        Fill(ed, L"预案一", false, 0, 15, 20);
    };
    // One second before the manual clock's 2020-01-01 00:00:00. Date and time sit in two controls,
    // so both must be set for the start to lie in the past.
    const auto pastDate = [](CScenarioConfigDlg* ed) {
        SYSTEMTIME day{};
        day.wYear = 2019, day.wMonth = 12, day.wDay = 31, day.wHour = 23, day.wMinute = 59, day.wSecond = 59;
        ed->m_startDate.SetTime(&day);
        ed->m_startTime.SetTime(&day);
    };
    // "no camera" marks cell 1 as having cameras while the camera map stays empty; this gets past
    // the screen check and reaches the camera check. "poll above the run time" sets 600 seconds
    // against 5 minutes, which is 300. The last case has a run time of 0 and still saves, because
    // an untimed plan is not held to one.
    const Case cases[] = {
        {"no wall", [&](CScenarioConfigDlg* ed) { valid(ed), ed->m_nWallId = 0; }, "电视墙未配置，主服务ID为空"},
        {"illegal name", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"a*b", false, 0, 15, 20); },
         "预案名称存在非法字符"},
        {"name in use", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"dup", false, 0, 15, 20); },
         "电视墙预案名称已经存在"},
        {"no screen", [&](CScenarioConfigDlg* ed) { Fill(ed, L"预案一", false, 0, 15, 20); }, "未做分屏选择"},
        {"no camera",
         [&](CScenarioConfigDlg* ed) { SetCellHasCameras(1, ed->m_cells, true), Fill(ed, L"预案一", false, 0, 15, 20); },
         "未做摄像机配置"},
        {"timed without run time", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"预案一", true, 0, 0, 20); },
         "上墙运行时间不可为空"},
        {"24 hours", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"预案一", true, 24, 0, 20); },
         "上墙时间小时时间段在1~23小时"},
        {"61 minutes", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"预案一", true, 1, 61, 20); },
         "上墙时间分钟时间段在1~60分钟"},
        {"64 Chinese characters", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, name64, false, 0, 15, 20); },
         "预案名字有效长度在1~127个字符"},
        {"empty name", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"", false, 0, 15, 20); },
         "预案名字不能为空"},
        {"start in the past",
         [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"预案一", true, 1, 0, 20), pastDate(ed); },
         "预案启动时间不可小于当前时间,请往后推迟时间启动"},
        {"poll 9", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"预案一", false, 0, 15, 9); },
         "电视墙预案产生轮巡，轮巡间隔有效值为10秒~1小时"},
        {"poll 3601", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"预案一", false, 0, 15, 3601); },
         "电视墙预案产生轮巡，轮巡间隔有效值为10秒~1小时"},
        {"poll above the run time", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"预案一", true, 0, 5, 600); },
         "电视墙预案轮巡间隔必须必预案上墙时间小"},
        {"63 Chinese characters", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, name63, false, 0, 15, 20); },
         nullptr},
        {"not timed: any poll from 10 to 3600", [&](CScenarioConfigDlg* ed) { valid(ed), Fill(ed, L"x", false, 0, 0, 3600); },
         nullptr},
    };
    for (const Case& c : cases) {
        vmsfake::Reset();
        CScenarioConfigDlg* ed = Open();
        ASSERT_NE(ed, nullptr) << c.what;
        c.setup(ed);
        ZVGui_PumpMessages();
        // Cleared after the setup, so a box raised while adding cameras is not counted. Exactly
        // one box is expected from OK, which means validation stops at the first rule that fails.
        ZVGui_ClearModalLog();
        PressOk(ed);
        const auto boxes = Boxes();
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            EXPECT_STREQ(boxes[0].text, c.box) << c.what;
            EXPECT_STREQ(boxes[0].caption, "客户端") << c.what;
            // A refused plan must not reach the platform at all.
            EXPECT_TRUE(vmsfake::CallsOf("AddMatrixScenario_V4").empty()) << c.what;
            EXPECT_EQ(mgr->GetEditor(), ed) << c.what << ": the dialog stays open";
        } else {
            EXPECT_TRUE(boxes.empty()) << c.what << ": " << (boxes.empty() ? "" : boxes[0].text);
            EXPECT_EQ(vmsfake::CallsOf("AddMatrixScenario_V4").size(), 1u) << c.what;
            EXPECT_EQ(mgr->GetEditor(), nullptr) << c.what;
        }
    }
}

TEST_F(ScenarioEditor, ASavedPlanGoesToThePlatformThenToTheManager) {
    // Collects what the hook saw during the call, since the record is looked at after the save has
    // finished. Screens and channels are copied into vectors of their own, taking just the first
    // screennum and chnnum entries.
    struct Seen {
        int operation = -1;
        MatrixScenarioInfo record{};
        std::vector<std::pair<int, std::vector<int>>> screens;
        std::vector<int> wndnums;
    };
    // Static, so that the hook can reach it without capturing anything. A static keeps its value
    // when the test is repeated in one process, hence the reset on the next line.
    static Seen seen;
    seen = Seen{};
    // The fake has already logged the call when the hook runs, so the last entry is the current
    // one. The const_cast lets the hook write into the caller's record, the way the platform
    // returns the new id.
    vmsfake::SetHook("AddMatrixScenario_V4", [] {
        const vmsfake::Call call = vmsfake::CallsOf("AddMatrixScenario_V4").back();
        auto* record = static_cast<MatrixScenarioInfo*>(const_cast<void*>(call.pointers.at(0)));
        seen.operation = int(call.ints.at(0));
        seen.record = *record;
        for (int i = 0; i < record->screennum; ++i) {
            const MatrixScenarioScreen& s = record->screens[i];
            seen.screens.emplace_back(s.screenid, std::vector<int>(s.chninfo, s.chninfo + s.chnnum));
            seen.wndnums.push_back(s.wndnum);
        }
        record->scenarioid = 100;  // the platform's id
    });
    CScenarioConfigDlg* ed = Open();
    ASSERT_NE(ed, nullptr);
    // A provisional number. The id that the platform writes back, 100, replaces it, and the plan
    // is looked up under 100 below.
    EXPECT_EQ(ed->m_nScenarioId, 1);  // NextScenarioId
    // Screen 3 is filled before screen 1 on purpose: the saved record is expected in order of
    // screen id, not in the order of adding.
    ed->AddCamerasToScreen(Channels(ed, "3_#_2_#_100"), 3);
    ed->AddCamerasToScreen(Channels(ed, "3_#_1_#_100"), 1);
    // Sets screen 3 to one window. The wall gives it four, so the 1 in the expected window counts
    // shows that the save takes the editor's split and not the wall's.
    ed->SendMessage(WM_ZV_MATRIX_SPLIT_SCREEN, 3, 1);
    // Timed: 2 h 30 min from 2020-01-01 08:00:00 (the manual clock says 2020-01-01 00:00:00).
    SYSTEMTIME start{};
    start.wYear = 2020, start.wMonth = 1, start.wDay = 1, start.wHour = 8;
    ed->m_startDate.SetTime(&start);
    ed->m_startTime.SetTime(&start);
    Fill(ed, L"夜间", true, 2, 30, 60);
    PressOk(ed);
    ASSERT_EQ(seen.operation, 5);
    EXPECT_STREQ(seen.record.name, ZV_A("夜间"));
    EXPECT_EQ(seen.record.vmsid, 6);
    EXPECT_EQ(seen.record.ctrltype, 2);
    // In seconds: 2 * 3600 + 30 * 60 = 9000.
    EXPECT_EQ(seen.record.runtime, 9000);
    EXPECT_EQ(seen.record.pollinterval, 60);
    EXPECT_EQ(seen.record.configmode, 2);
    std::tm t{};
    // tm_year counts from 1900, so 120 is 2020, and tm_mon stays 0 for January. With tm_isdst at
    // -1, mktime works out daylight saving itself, so the expected value is 08:00 local time in
    // whatever zone the test runs.
    t.tm_year = 120, t.tm_mday = 1, t.tm_hour = 8, t.tm_isdst = -1;
    EXPECT_EQ(seen.record.starttime, int(mktime(&t)));
    EXPECT_EQ(seen.screens, (std::vector<std::pair<int, std::vector<int>>>{{1, {11, 12}}, {3, {21, 22, 23, 24, 25}}}));
    EXPECT_EQ(seen.wndnums, (std::vector<int>{4, 1}));
    ASSERT_EQ(mgr->GetEditor(), nullptr);
    ScenarioPlan plan;
    ASSERT_TRUE(mgr->GetPlan(100, plan));
    EXPECT_EQ(mgr->GetScenarioState(100), SCENARIO_WAITING);
    const auto texts = host.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("\"action\":\"MatrixAddScenario\""), std::string::npos) << texts.back();
    EXPECT_NE(texts.back().find("\"nScenarioID\":100,\"nState\":2"), std::string::npos) << texts.back();

    // A platform failure keeps the dialog and its input.
    vmsfake::SetHook("AddMatrixScenario_V4", nullptr);
    vmsfake::SetResult("AddMatrixScenario_V4", 10006);
    ed = Open();
    ed->AddCamerasToScreen(Channels(ed, "3_#_1_#_100"), 1);
    Fill(ed, L"白天", false, 0, 0, 20);
    mdtest::TraceCapture trace;
    ZVGui_ClearModalLog();
    PressOk(ed);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_STREQ(boxes[0].text, "增加预案失败");
    // MB_ICONWARNING has two bits set, one of them shared with MB_ICONERROR, so the masked value
    // is compared with the whole constant rather than with zero.
    EXPECT_EQ(boxes[0].flags & MB_ICONWARNING, UINT(MB_ICONWARNING));
    EXPECT_TRUE(trace.Has(std::string(ZV_A("保存电视墙预案[白天]失败,错误码[10006]"))));
    EXPECT_EQ(mgr->GetEditor(), ed);
    CStringW name;
    ed->GetDlgItemText(CScenarioConfigDlg::IDC_NAME, name);
    EXPECT_EQ(name, CStringW(L"白天"));
    // Cancel hands the editor back to the manager, which lets it go.
    ed->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(mgr->GetEditor(), nullptr);
    ZVGui_PumpMessages();
}

TEST_F(ScenarioEditor, CamerasFromTheTree) {
    CScenarioConfigDlg* ed = Open();
    ASSERT_NE(ed, nullptr);
    ZVGui_ClearModalLog();
    // An area without video channels: the box, and the target screen is still selected.
    ed->AddCamerasToScreen(Channels(ed, "3_#_#_1_99"), 2);
    ZVGui_PumpMessages();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_STREQ(Boxes()[0].text, "节点没有摄像机");
    EXPECT_TRUE(ed->m_cameras.empty());

    // A device whose channels are all in the plan already adds nothing.
    ed->AddCamerasToScreen(Channels(ed, "3_#_1_#_100"), 2);
    ZVGui_ClearModalLog();
    // The same device goes to another screen this time. It is still refused, so a channel may
    // appear once in the whole plan, not once per screen.
    ed->AddCamerasToScreen(Channels(ed, "3_#_1_#_100"), 3);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_STREQ(Boxes()[0].text, "摄像机已存在该预案中");
    EXPECT_EQ(ChannelIds(ed), (std::vector<int>{11, 12}));
    EXPECT_FALSE(ed->ScreenHasCameras(3));
    // Keys start at 1. Device and channel match the third and fourth parts of the node ID:
    // 3_#_1_2_101 is device 1, channel 2.
    EXPECT_EQ(ed->m_cameras.at(1).device, 1);
    EXPECT_EQ(ed->m_cameras.at(2).channel, 2);

    // Deleting rows 2 and 3 of five, then adding: the rest become 1 .. 3, the new ones 4 and 5.
    ed->m_cameras.clear();
    ed->AddCamerasToScreen(Channels(ed, "3_#_2_#_100"), 1);
    ZVGui_PumpMessages();  // the list shows screen 1
    ASSERT_EQ(ed->m_list.GetItemCount(), 5);
    // List rows count from 0, so rows 1 and 2 hold the cameras with keys 2 and 3.
    ed->m_list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    ed->m_list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    // The mark is needed as well as the selected rows: the end of this test shows that a mark of
    // -1 brings up the box asking for a selection.
    ed->m_list.SetSelectionMark(2);
    ed->DeleteCameras();
    EXPECT_EQ(Keys(ed), (std::vector<int>{1, 4, 5}));
    EXPECT_EQ(ed->m_list.GetItemCount(), 3);
    // The first column numbers the visible rows, so the third row reads 3 although its camera
    // still has key 5.
    EXPECT_EQ(ed->m_list.GetItemText(2, 0), CString(L"3"));
    ed->AddCamerasToScreen(Channels(ed, "3_#_1_#_100"), 1);
    EXPECT_EQ(Keys(ed), (std::vector<int>{1, 2, 3, 4, 5}));
    // Cameras 21, 24 and 25 move from keys 1, 4 and 5 to 1, 2 and 3 and keep their order; 11 and
    // 12 follow behind them.
    EXPECT_EQ(ChannelIds(ed), (std::vector<int>{21, 24, 25, 11, 12}));

    // Nothing selected.
    ZVGui_PumpMessages();
    ed->m_list.SetSelectionMark(-1);
    ZVGui_ClearModalLog();
    ed->DeleteCameras();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_STREQ(Boxes()[0].text, "请选择删除的摄像机！");
}

TEST_F(ScenarioEditor, MovingTheLastCameraOfAScreenMovesTheShading) {
    CScenarioConfigDlg* ed = Open();
    ASSERT_NE(ed, nullptr);
    std::vector<ScenarioDropCamera> one = Channels(ed, "3_#_1_#_100");
    // A single camera, so that moving it leaves screen 2 empty and its shading has to go.
    one.resize(1);
    ed->AddCamerasToScreen(one, 2);
    ZVGui_PumpMessages();
    ASSERT_EQ(ed->m_list.GetItemCount(), 1);
    // m_cells is indexed from 0 and screens are numbered from 1, so screen 2 is m_cells[1].
    EXPECT_TRUE(ed->m_cells[1]->hasCameras);
    // The combo cell's end of edit, as the list sends it.
    ed->m_list.SendEndLabelEdit(CJyComboCell::kId, 0, 3, L"3", 1);
    EXPECT_FALSE(ed->m_cells[1]->hasCameras);
    EXPECT_TRUE(ed->m_cells[2]->hasCameras);
    EXPECT_EQ(ed->m_cameras.at(1).screenId, 3);
    EXPECT_EQ(ed->m_list.GetItemCount(), 0);  // the row left the screen's list
    // Shown all, the row stays and shows the new screen.
    ed->ShowAllCameras();
    ed->m_list.SendEndLabelEdit(CJyComboCell::kId, 0, 3, L"1", 1);
    EXPECT_EQ(ed->m_list.GetItemText(0, 3), CString(L"1"));
    EXPECT_TRUE(ed->m_cells[0]->hasCameras);
    EXPECT_FALSE(ed->m_cells[2]->hasCameras);
    CStringW label;
    ed->GetDlgItemText(CScenarioConfigDlg::IDC_COUNT_LABEL, label);
    EXPECT_EQ(label, CStringW(L"设备总数:1"));
}

TEST_F(ScenarioEditor, ModifyLoadsThePlanAndSkipsUnknownChannels) {
    ScenarioPlan plan;
    plan.scenarioId = 8;
    plan.wallId = 6;
    strcpy(plan.name, ZV_A("早班"));
    plan.ctrlType = 1;
    plan.pollInterval = 0;
    plan.runTime = 0;
    // Screen 3 with one window and two channels. No node in the tree has channel 999, so it is
    // dropped on loading while 11 is kept.
    plan.screens[3] = ScenarioScreen{3, 1, {999, 11}};
    mgr->StorePlan(plan, SCENARIO_STOPPED);
    CScenarioConfigDlg* ed = Open(1, "8");
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ChannelIds(ed), (std::vector<int>{11}));
    EXPECT_TRUE(ed->m_cells[2]->hasCameras);
    // The plan's own split of 1 wins over the four windows that the wall gives screen 3.
    EXPECT_EQ(GetCellSplit(3, ed->m_cells), 1);
    EXPECT_FALSE(ed->GetDlgItem(CScenarioConfigDlg::IDC_TIMED)->IsWindowEnabled());
    // The stored interval of 0 is shown as 20, which lies within the accepted 10 to 3600, so the
    // plan can be saved below without touching the field.
    EXPECT_EQ(ed->GetDlgItemInt(CScenarioConfigDlg::IDC_POLL, nullptr, TRUE), 20u);
    CStringW name;
    ed->GetDlgItemText(CScenarioConfigDlg::IDC_NAME, name);
    EXPECT_EQ(name, CStringW(L"早班"));
    // Saving a modified plan is operation 6 and keeps the id.
    PressOk(ed);
    ASSERT_EQ(vmsfake::CallsOf("AddMatrixScenario_V4").size(), 1u);
    // The operation is the one integer passed: 6 here, where a new plan sends 5.
    EXPECT_EQ(vmsfake::CallsOf("AddMatrixScenario_V4")[0].ints, (std::vector<long long>{6}));
    EXPECT_NE(host.Texts().back().find("\"action\":\"MatrixModifyScenario\""), std::string::npos);
}

// The screen map in a PNG: cell and window colours, the selection frame drawn and erased, and a
// camera dragged from the tree with the mouse.
TEST_F(ScenarioEditor, TheScreenMapInAPictureAndADragFromTheTree) {
    CScenarioConfigDlg* ed = Open();
    ASSERT_NE(ed, nullptr);
    ZVGui_PumpMessages();
    CRect window;
    ed->GetWindowRect(&window);
    CPoint origin(0, 0);
    ed->ClientToScreen(&origin);
    // Turns a client point into a picture pixel. Cell rectangles are in client coordinates, but
    // the picture covers the whole window with its border and title. With the window at (100, 50)
    // and the client origin at (108, 80), client point (10, 10) is pixel (18, 40).
    const auto at = [&](int x, int y) { return POINT{x + origin.x - window.left, y + origin.y - window.top}; };

    // Drag device one from the tree onto screen 2.
    HTREEITEM item = ed->TreeItemOf("3_#_1_#_100");
    ASSERT_NE(item, nullptr);
    CRect itemRect;
    // TRUE asks for the rectangle of the item's text alone, so the press lands on the label and
    // not on the empty part of the row. The mouse is injected in screen coordinates, hence the
    // conversion.
    ed->m_tree.GetItemRect(item, &itemRect, TRUE);
    ed->m_tree.ClientToScreen(&itemRect);
    const RECT cell2 = ed->m_cells[1]->rect;
    const CPoint drop(origin.x + (cell2.left + cell2.right) / 2, origin.y + (cell2.top + cell2.bottom) / 2);
    ZVGui_InjectMouseMove(itemRect.CenterPoint().x, itemRect.CenterPoint().y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, itemRect.CenterPoint().x, itemRect.CenterPoint().y);
    ZVGui_PumpMessages();
    // A short move with the button held starts the drag before the pointer travels to the target.
    // The queue is pumped after each stage, so the tree handles press, drag, arrival and release
    // in that order.
    ZVGui_InjectMouseMove(itemRect.CenterPoint().x + 12, itemRect.CenterPoint().y + 12);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseMove(drop.x, drop.y);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, drop.x, drop.y);
    ZVGui_PumpMessages();
    EXPECT_EQ(ChannelIds(ed), (std::vector<int>{11, 12}));
    // The drop also selects the target screen, and the list then shows its two cameras.
    EXPECT_EQ(ed->m_nSelectedScreen, 2);
    EXPECT_EQ(ed->m_list.GetItemCount(), 2);

    const std::string png = guitest::OutputPng("scenario_editor.png");
    ASSERT_TRUE(SaveWindowPng(ed->m_hWnd, png.c_str()));
    const RECT c1 = ed->m_cells[0]->rect, c3 = ed->m_cells[2]->rect;
    // Half way down, clear of the cell's corners. The height suits screen 2 as well, because the
    // screens share the same top and bottom.
    const int midY = (c1.top + c1.bottom) / 2;
    const std::vector<std::string> px =
        Pixels(png, {at(c1.left - 1, midY), at(c1.left, midY),          // screen 1's frame, erased
                     at(cell2.left - 1, midY), at(cell2.left, midY),    // screen 2's frame
                     at(cell2.left + 3, cell2.top + 3),                 // screen 2: cameras
                     at(c3.left + 3, c3.top + 3),                        // screen 3: none
                     at(c3.left, c3.top + 5),                            // the cell around its windows
                     at(c3.left + 5, c3.top),
                     at(c1.left + 5, c1.top + 5)});
    // Colours in the order of the points above. The selection frame covers one pixel on each side
    // of the cell's edge. Erasing it leaves both white, so screen 1's edge differs from the dcdcdc
    // edge of screen 3. Windows are a0a0a0 on the screen with cameras and cdcdcd on the two
    // without.
    EXPECT_EQ(px, (std::vector<std::string>{"ffffff", "ffffff", "0000ff", "0000ff", "a0a0a0", "cdcdcd", "dcdcdc",
                                            "dcdcdc", "cdcdcd"}));
}

}  // namespace
