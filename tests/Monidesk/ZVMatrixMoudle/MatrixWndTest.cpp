// The TV wall's screens, windows, panes and slave dialog on the headless window system, against
// the client SDK's test double: layouts, the pane's menu, offline texts, the slave's registry
// events, scripted mouse input and the reconnect thread on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LiveTestSupport.h"
#include "MatrixWndSupport.h"
#include "MonideskError.h"
#include "MonideskTestUtil.h"
#include "VmsclientFake.h"
#include "ZVGuiDriver.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixRecordTool.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixStatic.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"

using namespace wndtest;

namespace {

// A window's place in its parent's client coordinates.
RECT PlaceInParent(HWND hwnd) {
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    // A null source window means screen coordinates. The rectangle is passed as two points, so
    // both corners are mapped in one call.
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::string Utf8(const CStringW& text) {
    return ZVWideToUtf8(std::wstring(text.GetString()));
}

// "visible:rect" of each created window of a screen, '-' for hidden ones.
std::string Windows(CMatrixScreen& screen) {
    std::string out;
    for (int k = 1; k <= screen.GetCreatedCount(); ++k) {
        if (!out.empty()) out += " ";
        // The rectangle is relative to the parent, so the expected strings hold wherever the host
        // stands on the screen.
        out += screen.IsWndVisible(k) ? Rect(PlaceInParent(screen.Wnd(k)->m_hWnd)) : std::string("-");
    }
    return out;
}

// The log holds GBK bytes inside a JSON message, so the UTF-8 text is converted first and searched
// for as a part of the entry.
bool HostSaid(walltest::HostLog& log, const char* utf8) {
    for (const std::string& t : log.Texts())
        if (t.find(mdtest::Gbk(utf8)) != std::string::npos) return true;
    return false;
}

}  // namespace

// ---- the screen ----

class WallScreen : public WallWndTest {};

// Four windows halve the rectangle and each is inset by two pixels: 400 x 200 gives cells of 200 x
// 100, so window 2 runs from 202 to 398. In the second case the width 401 is halved to 200, and
// the cells end at 410 instead of 411. A count of 9 creates one window.
TEST_F(WallScreen, LaysOutOneOrFourWindows) {
    host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 500, 300);
    struct Case {
        int count;
        RECT rect;
        std::vector<int> splits;  // applied in order after creation
        const char* windows;
        int shown;
    } cases[] = {
        {4, {0, 0, 400, 200}, {}, "2,2,198,98 202,2,398,98 2,102,198,198 202,102,398,198", 4},
        // Integer division: the odd pixel at the right and bottom stays unused.
        {4, {10, 10, 411, 211}, {}, "12,12,208,108 212,12,408,108 12,112,208,208 212,112,408,208", 4},
        {9, {0, 0, 400, 200}, {}, "2,2,398,198", 1},
        {1, {0, 0, 400, 200}, {4}, "2,2,398,198", 1},
        {4, {0, 0, 400, 200}, {4, 1}, "2,2,398,198 - - -", 1},
        {4, {0, 0, 400, 200}, {1, 4}, "2,2,198,98 202,2,398,98 2,102,198,198 202,102,398,198", 4},
        {4, {0, 0, 400, 200}, {1, 2, 9}, "2,2,398,198 - - -", 1},
    };
    for (const Case& c : cases) {
        // One capture for each case, so the refusal checked below can't come from an earlier one.
        mdtest::TraceCapture trace;
        CMatrixScreen screen(7);
        screen.CreateWnds(CWnd::FromHandle(host), c.count, 6, true, c.rect.left, c.rect.top, c.rect.right,
                          c.rect.bottom);
        // Splits act on windows that already exist: going from 4 to 1 hides three of them, which
        // show as '-', and going back to 4 shows them again. Requests for 2 or 9 leave one window
        // shown.
        for (int n : c.splits) screen.SplitWndNum(n);
        EXPECT_EQ(Windows(screen), c.windows) << "count " << c.count;
        EXPECT_EQ(screen.GetWndCount(), c.shown);
        // The one case with a single created window asks for four. The request is refused with a
        // trace naming screen 7, the constructor's number.
        if (c.count == 1) {
            EXPECT_TRUE(trace.Has(mdtest::Gbk("屏幕[7],收到切屏操作,请求的窗口数量[4]大于已有窗口数量[1]")));
        }
        screen.DestroyWnds();
    }
}

TEST_F(WallScreen, OutOfRangeIndexesGiveTheirFallbacks) {
    host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 400, 200);
    CMatrixScreen screen(1);
    screen.CreateWnds(CWnd::FromHandle(host), 4, 6, true, 0, 0, 400, 200);
    // Preset to values no layout gives, so the check in the loop proves that a bad index leaves
    // the caller's rectangle alone.
    RECT untouched{-7, -7, -7, -7};
    // Window numbers run from 1 to 4; these are the two values just outside and a negative one.
    for (int index : {0, 5, -1}) {
        EXPECT_EQ(screen.GetWndKind(index), kMatrixKindNone);
        EXPECT_EQ(screen.GetWndState(index), MATRIX_WND_NONE);
        EXPECT_FALSE(screen.IsWndVisible(index));
        EXPECT_EQ(screen.GetWndPlayHwnd(index), nullptr);
        EXPECT_EQ(screen.GetWndNodeId(index), "");
        EXPECT_EQ(screen.CheckWndOnline(index), 1);
        EXPECT_EQ(screen.CloseWndVideo(index), 1);
        EXPECT_EQ(screen.StopWndRecord(index, 0), 1);
        EXPECT_EQ(screen.WndRecordPlayCtrl(index, 1), 1);
        // The fallbacks differ: the actions above answer 1, while record status and speed answer
        // 2.
        EXPECT_EQ(screen.GetWndRecordStatus(index), 2);
        EXPECT_EQ(screen.GetWndRecordSpeed(index), 2);
        screen.GetWndRect(index, &untouched);
        EXPECT_EQ(Rect(untouched), "-7,-7,-7,-7");
    }
    // In range: the frame rectangle, and a record bar that plays nothing yet.
    screen.GetWndRect(4, &untouched);
    // The frame lies outside the window itself, which is at 202,102,398,198 in this layout: one
    // pixel further out at the left and top, two at the right and bottom.
    EXPECT_EQ(Rect(untouched), "201,101,400,200");
    EXPECT_NE(screen.Wnd(4)->GetRecordTool(), nullptr);
    EXPECT_EQ(screen.WndRecordPlayCtrl(4, 1), 1);
    EXPECT_EQ(screen.GetWndKind(4), kMatrixKindNone);
    screen.DestroyWnds();
}

// ---- the wall dialog's layout ----

class WallLayout : public WallWndTest {};

TEST_F(WallLayout, TwoScreensScaleIntoTheClientArea) {
    // Built without the relayout, so the screens can be looked at while their windows are still
    // hidden.
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {2, 2, 4, 100, 0, 200, 100}}), 402, 202, false);
    ASSERT_EQ(wall->m_screens.size(), 2u);
    EXPECT_EQ(wall->m_nScreenCount, 2);
    // The configuration is 200 units wide and the client area 402 pixels, so each screen gets
    // about half, with two pixels between them.
    EXPECT_EQ(Rect(wall->m_screens[0]->GetRect()), "3,3,199,200");
    EXPECT_EQ(Rect(wall->m_screens[1]->GetRect()), "201,3,400,200");
    EXPECT_EQ(wall->m_screens[0]->GetWndCount(), 1);
    EXPECT_EQ(wall->m_screens[1]->GetWndCount(), 4);
    EXPECT_FALSE(wall->m_screens[0]->IsWndVisible(1)) << "hidden until the relayout";
    EXPECT_FALSE(wall->m_screens[1]->IsWndVisible(4));
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(Windows(*wall->m_screens[0]), "5,5,197,198");
    // Screen 2 is 199 x 197, so its cells are 99 x 98. Window 1 runs from 201 + 2 to 201 + 99 - 2,
    // which is 203 to 298, and window 2 from 302 to 397.
    EXPECT_EQ(Windows(*wall->m_screens[1]), "203,5,298,99 302,5,397,99 203,103,298,197 302,103,397,197");
    // A second configuration is refused as long as screens exist, and the ones already there stay
    // as they were.
    EXPECT_FALSE(wall->ParseSplitScreenCfg(SplitXml({{1, 1, 4, 0, 0, 50, 50}}), true)) << "screens exist";
    EXPECT_EQ(wall->m_screens.size(), 2u);
}

// A gap in the numbering or a NUM far above the real screens still parses and gives the screens
// found. A zero extent is refused with a text to the host, whereas a width of 1 or a missing NUM
// is refused silently.
TEST_F(WallLayout, RefusedAndPartialConfigurations) {
    struct Case {
        const char* name;
        std::string xml;
        bool parsed;
        int screens;
        const char* hostText;  // null: nothing reported
    } cases[] = {
        {"missing screen skipped", SplitXml({{1, 1, 1, 0, 0, 10, 10}, {3, 3, 4, 10, 0, 20, 10}}, 3), true, 2, nullptr},
        {"XEND - XBEGIN is 1", SplitXml({{1, 1, 1, 0, 0, 10, 10}, {2, 2, 1, 10, 0, 11, 10}}), false, 0, nullptr},
        {"no width", SplitXml({{1, 1, 1, 5, 0, 5, 10}}), false, 0, "电视墙分屏配置无效"},
        {"no height", SplitXml({{1, 1, 4, 0, 0, 10, 0}, {2, 2, 4, 10, 0, 20, 0}}), false, 0, "电视墙分屏配置无效"},
        {"no NUM", "<SCREEN1><CONFIG SCREENID=\"1\" WNDNUM=\"1\" XEND=\"9\" YEND=\"9\"/></SCREEN1>", false, 0,
         nullptr},
        {"NUM 0", "<NUM>0</NUM>", true, 0, nullptr},
        {"huge NUM", SplitXml({{2, 2, 1, 0, 0, 10, 10}}, 2000000000), true, 1, nullptr},
    };
    for (const Case& c : cases) {
        // NUM 0 gives a dialog without screens, which the parse under test needs: with screens
        // present it would be refused whatever the text says.
        MakeWall("<NUM>0</NUM>", 402, 202, false);
        hostLog.texts.clear();
        EXPECT_EQ(wall->ParseSplitScreenCfg(c.xml, true), c.parsed) << c.name;
        EXPECT_EQ(wall->GetScreenCount(), c.screens) << c.name;
        if (c.hostText) {
            EXPECT_TRUE(HostSaid(hostLog, c.hostText)) << c.name;
        }
        else
            EXPECT_TRUE(hostLog.Texts().empty()) << c.name;
        // MakeWall overwrites the host and wall members, so the old pair has to be taken down
        // before the next case.
        DropWall();
    }
}

TEST_F(WallLayout, MissingConfigurationTextsAreReported) {
    MakeWall("<NUM>0</NUM>");
    // Each call lacks one of the two texts and gives one message. The split configuration here is
    // valid, yet without channels no screen is created.
    wall->OnCreateMarixWnd(SplitXml({{1, 1, 1, 0, 0, 10, 10}}), "");
    wall->OnCreateMarixWnd("", ChannelXml(1));
    const auto texts = hostLog.Texts();
    ASSERT_EQ(texts.size(), 2u);
    // Compared whole, to pin the message's exact form: the description is in GBK, ocxID is the id
    // set in MakeWall and a newline ends the text.
    EXPECT_EQ(texts[0], "{\"action\":\"OcxMessage\",\"code\":0,\"data\":{\"description\":\"" +
                            mdtest::Gbk("电视墙未配置解码通道") + "\"},\"ocxID\":\"ocx-w\"}\n");
    EXPECT_NE(texts[1].find(mdtest::Gbk("电视墙未配置分屏")), std::string::npos);
    EXPECT_EQ(wall->GetScreenCount(), 0);
}

// ---- the pane's menu ----

namespace {

std::string g_menu;  // '1' enabled, '0' greyed, in the popup's order

int RecordMenu(const ZVGuiModalInfo* info, void*) {
    // Other modal windows are passed over, so g_menu changes just for a popup menu.
    if (info->kind != ZVGUI_MODAL_MENU) return 0;
    g_menu.clear();
    for (int i = 0; i < info->itemCount; ++i) g_menu += (info->items[i].flags & MF_GRAYED) ? '0' : '1';
    return 0;
}

}  // namespace

class WallPane : public WallWndTest {
protected:
    std::string RightClick(HWND pane) {
        // Stays in place when no popup opens, so a missing menu can't be mistaken for the previous
        // case's result.
        g_menu = "none";
        ZVGui_SetModalScript(&RecordMenu, nullptr);
        const POINT p = At(pane);
        ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, p.x, p.y);
        ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, p.x, p.y);
        ZVGui_PumpMessages();
        return g_menu;
    }
};

TEST_F(WallPane, MenuItemsFollowStateServicesSplitAndSplicer) {
    // Items: close, close all, capture, 1 window, 4 windows, splice to full, stop splice, power on, off.
    struct Case {
        const char* name;
        int state, master, slave, decoders, screen;
        bool splicer, spliced, show;
        const char* menu;
    } cases[] = {
        {"idle, all online", 0, 1, 1, 1, 2, true, false, true, "000111011"},
        {"playing, spliced", 1, 1, 1, 1, 2, true, true, true, "111110100"},
        {"master offline", 0, 0, 1, 1, 2, true, false, true, "000000000"},
        {"slave offline", 0, 1, 0, 1, 2, true, false, true, "000001011"},
        {"decoder offline, spliced", 0, 1, 1, 0, 2, true, true, true, "000000100"},
        {"one-window screen, no splicer", 0, 1, 1, 1, 1, false, false, true, "000100000"},
        {"playing, client video off", 1, 1, 1, 1, 1, true, false, false, "110101011"},
    };
    // Read the expected string by position. "111110100" for the playing, spliced window means that
    // close, close all, capture, both splits and stop splice are enabled, while splice to full and
    // both power items are greyed. With the slave offline the splice and power items stay usable;
    // with the master offline nothing does.
    for (const Case& c : cases) {
        MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {2, 2, 4, 100, 0, 200, 100}}));
        // Changed after the wall is built and before the right click, so the menu has to reflect
        // the states at the time it opens.
        Services(c.master, c.slave, c.decoders);
        // The relayout initialised the splicer control.
        if (c.splicer) {
            ASSERT_EQ(wall->m_splicerCtrl.InitSplicerCtrl(), 0);
        }
        else
            wall->m_splicerCtrl.UnInitSplicerCtrl();
        wall->m_screens[c.screen - 1]->SetSpliced(c.spliced);
        wall->SetWndShowVideo(c.show ? 1 : 0);
        // Idle cases skip this call and leave the window without a node, which is what greys
        // close, close all and capture.
        if (c.state) wall->SetWndStreamInfo(c.screen, 1, "1_3_200_1_101", 1, c.state);
        EXPECT_EQ(RightClick(Wnd(c.screen, 1)->GetPlayHwnd()), c.menu) << c.name;
        wall->m_splicerCtrl.UnInitSplicerCtrl();
        DropWall();
    }
}

TEST_F(WallPane, MenuCommandsPostUpWithTheWindowsNumbers) {
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {2, 2, 4, 100, 0, 200, 100}}));
    ASSERT_EQ(wall->m_splicerCtrl.InitSplicerCtrl(), 0);
    const HWND pane = Wnd(2, 3)->GetPlayHwnd();
    struct Pick {
        UINT command;
        const char* event;  // what the slave raised, "code screen,wnd"
    } picks[] = {{ZV_Matrix_Moudle::ID_MATRIX_CLOSE_ALL, "11 2,3"},
                 {ZV_Matrix_Moudle::ID_MATRIX_SPLIT_1, "12 2,1"},
                 {ZV_Matrix_Moudle::ID_MATRIX_SPLIT_4, "12 2,4"}};
    for (const Pick& p : picks) {
        // Cleared for each command, so the count of one below belongs to this command alone.
        wall->events.clear();
        ::PostMessageW(pane, WM_COMMAND, p.command, 0);
        ZVGui_PumpMessages();
        ASSERT_EQ(wall->events.size(), 1u) << p.event;
        const Event& e = wall->events[0];
        // The second number depends on the command: close all carries the clicked window, 3, while
        // a split carries the wanted number of windows, 1 or 4.
        EXPECT_EQ(std::to_string(e.code) + " " + std::to_string(e.screen) + "," + std::to_string(e.wnd), p.event);
        // The number given to InitMainWnd in MakeWall, not the wall id 6 kept in m_nVmsId.
        EXPECT_EQ(e.matrixId, 3);
    }
    // "关闭视频" on a live window asks the main wall; on a recording it goes to the record bar.
    wall->SetWndStreamInfo(2, 3, "1_3_200_1_101", 1, 2);
    wall->events.clear();
    ::PostMessageW(pane, WM_COMMAND, ZV_Matrix_Moudle::ID_MATRIX_CLOSE_VIDEO, 0);
    ZVGui_PumpMessages();
    ASSERT_EQ(wall->events.size(), 1u);
    EXPECT_EQ(wall->events[0].code, 10);
    // The same window and node, now as a recording: the kind alone decides which way the close
    // command goes.
    wall->SetWndStreamInfo(2, 3, "1_3_200_1_101", kMatrixKindRecord, 2);
    wall->events.clear();
    ::PostMessageW(pane, WM_COMMAND, ZV_Matrix_Moudle::ID_MATRIX_CLOSE_VIDEO, 0);
    ZVGui_PumpMessages();
    EXPECT_TRUE(wall->events.empty());
    wall->m_splicerCtrl.UnInitSplicerCtrl();
}

// ---- offline texts ----

TEST_F(WallWndTest, OfflineTextsFollowTheServiceStore) {
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {2, 2, 4, 100, 0, 200, 100}}));
    // Screen 2 belongs to decoder 102 in the channel configuration, which is why the decoder text
    // names decoder-2.
    CMatrixVidoWnd* wnd = Wnd(2, 1);
    CMatrixServiceMange* store = CMatrixServiceMange::GetInstance();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int code;
        const char* text;  // null: everything online
    } cases[] = {
        {"master offline", [] { Services(0, 1, 1); }, MD_MATRIX_MASTER_OFFLINE, "主服务[wall-6]不在线"},
        {"slave unknown",
         [store] {
             // Emptying the store and putting back just the master leaves slave and decoder both
             // unknown; the slave is the one reported.
             store->ClearState();
             store->UpdateMasterState(SMatrixSvrState{6, 1});
         },
         MD_MATRIX_SLAVE_OFFLINE, "未接入从服务"},
        {"slave offline", [] { Services(1, 0, 1); }, MD_MATRIX_SLAVE_OFFLINE, "从服务[slave-11]不在线"},
        {"decoder unknown",
         [store] {
             // The slave has to go offline and come back: going offline removes its decoders, and
             // coming back does not restore them. That leaves a known, online slave with no
             // decoder.
             Services(1, 1, 1);
             SMatrixSlaveSvrInfo s{};
             strcpy(s.vmdcsname, "slave-11");
             s.vmdcsid = 11;
             s.online = 0;
             store->UpdateSlaveState(s);  // offline drops its decoders
             s.online = 1;
             store->UpdateSlaveState(s);
         },
         MD_MATRIX_DECODER_OFFLINE, "未接入解码器"},
        {"decoder offline", [] { Services(1, 1, 0); }, MD_MATRIX_DECODER_OFFLINE, "解码器[decoder-2]不在线"},
        {"all online", [] { Services(1, 1, 1); }, MD_OK, nullptr},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(wnd->CheckOnline(), c.code) << c.name;
        // Preset so the last case can show that the text is left untouched when the call returns 1
        // because everything is online.
        CStringW text(L"kept");
        EXPECT_EQ(wnd->GetOfflineText(text, 2), c.text ? 0 : 1) << c.name;
        EXPECT_EQ(Utf8(text), c.text ? c.text : "kept") << c.name;
        // The idle pane shows the text once the window is cleared or repainted.
        wnd->ClearWnd();
        EXPECT_EQ(Utf8(wnd->GetPane()->m_strStatusText), c.text ? c.text : "") << c.name;
    }
    // A wall the information manager does not know: ids 0 and no name.
    Services(0, 1, 1);
    // Wall 99 is not in the table SetUp filled, so the text about the master has nothing to put
    // between its brackets.
    CMatrixVidoWnd other(1, 99, 1, true);
    CStringW text;
    EXPECT_EQ(other.GetOfflineText(text, 1), 0);
    EXPECT_EQ(Utf8(text), "主服务[]不在线");
}

// ---- selection and the search for a node ----

TEST_F(WallWndTest, SeekExitUUIDSelectsTheWindowShowingTheNode) {
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {2, 2, 4, 100, 0, 200, 100}}));
    // Reduces screen 2 to one window, so window 3, which gets the node below, is hidden when the
    // search runs.
    wall->SplitScreen(2, 1);
    ASSERT_EQ(wall->m_screens[1]->GetWndCount(), 1);
    wall->SetWndStreamInfo(2, 3, "1_3_200_7_101", 1, 2);
    wall->SetWndStreamInfo(1, 1, "1_3_200_8_101", kMatrixKindRecord, 2);
    // Drops anything the set-up calls raised, so the single event counted below comes from the
    // search.
    wall->events.clear();
    EXPECT_TRUE(wall->SeekExitUUID("1_3_200_7_101", false));
    EXPECT_EQ(wall->m_screens[1]->GetWndCount(), 4) << "the hidden window's screen shows four";
    EXPECT_EQ(wall->m_nSelScreen, 2);
    EXPECT_EQ(wall->m_nSelWnd, 3);
    ASSERT_EQ(wall->events.size(), 1u);
    EXPECT_EQ(wall->events[0].code, 12) << "the slave asks the main wall for the split";
    // For a split event the window field holds the wanted number of windows, not the selected
    // window 3.
    EXPECT_EQ(wall->events[0].wnd, 4);

    EXPECT_FALSE(wall->SeekExitUUID("1_3_200_8_101", false)) << "a recording is no match";
    EXPECT_EQ(wall->m_nSelWnd, 3);
    // With true as the second argument a failed search moves the selection to window 1 of screen
    // 1; with false, as above, it stays.
    EXPECT_FALSE(wall->SeekExitUUID("1_3_200_9_101", true));
    EXPECT_EQ(wall->m_nSelScreen, 1);
    EXPECT_EQ(wall->m_nSelWnd, 1);
}

// ---- the slave's registry events ----

TEST_F(WallWndTest, SlaveRaisesEventsForTheMainWall) {
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {2, 2, 4, 100, 0, 200, 100}}));
    // The node a double click sends to the main wall; it turns up as the text of event 9 below.
    wall->SetPushNodeID("1_3_200_5_101", true);
    struct Post {
        UINT message;
        WPARAM w;
        LPARAM l;
        const char* event;  // "code screen,wnd text", or "" for none
    } posts[] = {
        {WM_ZV_MATRIX_CLOSE_WND, 2, 3, "10 2,3 "},
        {WM_ZV_MATRIX_SPLIT_SCREEN, 2, 1, "12 2,1 "},
        {WM_ZV_MATRIX_CLOSE_ALL, 1, 1, "11 1,1 "},
        {WM_ZV_MATRIX_WND_DBLCLK, 2, 2, "9 2,2 1_3_200_5_101"},
        {WM_ZV_MATRIX_REFRESH, 0, 0, "13 0,0 "},
    };
    for (const Post& p : posts) {
        wall->events.clear();
        ::PostMessageW(wall->m_hWnd, p.message, p.w, p.l);
        ZVGui_PumpMessages();
        // The events are joined into one string, so a second, unexpected event would also fail the
        // comparison.
        std::string seen;
        for (const Event& e : wall->events)
            seen += std::to_string(e.code) + " " + std::to_string(e.screen) + "," + std::to_string(e.wnd) + " " +
                    e.text;
        EXPECT_EQ(seen, p.event) << p.message - WM_USER;
    }
    // The push node already on the wall: a double click selects it and raises nothing.
    wall->SetWndStreamInfo(2, 4, "1_3_200_5_101", 1, 2);
    // The double click below is posted for window 1 of screen 1, yet the selection ends on window
    // 4 of screen 2, where the node already is.
    wall->events.clear();
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_WND_DBLCLK, 1, 1);
    ZVGui_PumpMessages();
    EXPECT_TRUE(wall->events.empty());
    EXPECT_EQ(wall->m_nSelScreen, 2);
    EXPECT_EQ(wall->m_nSelWnd, 4);
}

TEST_F(WallWndTest, SlaveMirrorsTheMainWallsEvents) {
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {2, 2, 4, 100, 0, 200, 100}}));
    MatrixWndEventData data;
    data.nScreen = 2;
    data.nWnd = 3;
    data.text = "1_3_200_1_101";
    // Event 2 puts the node in data.text on the window and marks it as on the wall, with stream
    // kind 0.
    wall->DealMainEvent(&data, 2);
    EXPECT_EQ(wall->GetWndUUID(2, 3), "1_3_200_1_101");
    EXPECT_EQ(wall->GetWndOpenState(2, 3), MATRIX_WND_ON_WALL);
    EXPECT_EQ(wall->GetWndStreamKind(2, 3), 0);

    // Event 2 for a window that does not exist changes nothing; its refresh still goes out.
    data.nScreen = 5;
    wall->DealMainEvent(&data, 2);
    MSG msg;
    // Looks for the refresh in the queue without removing it, so it has to come before the pump,
    // which then handles the message.
    EXPECT_TRUE(PeekMessageW(&msg, wall->m_hWnd, WM_ZV_PANE_REFRESH, WM_ZV_PANE_REFRESH, PM_NOREMOVE));
    ZVGui_PumpMessages();
    // Still the one window filled by the first event; screen 5 added nothing.
    EXPECT_EQ(wall->CountActiveWnds(), 1);

    data.nScreen = 2;
    // Event 3 empties the window it names, here window 3 of screen 2, because nWnd has not changed
    // since the first event.
    wall->DealMainEvent(&data, 3);
    EXPECT_EQ(wall->GetWndUUID(2, 3), "");
    EXPECT_EQ(wall->GetWndStreamKind(2, 3), kMatrixKindNone);

    data.nWnd = 1;
    // Event 4 reads nWnd as the number of windows to show, not as a window's index.
    wall->DealMainEvent(&data, 4);
    EXPECT_EQ(wall->m_screens[1]->GetWndCount(), 1);
    data.nWnd = 4;
    wall->DealMainEvent(&data, 4);
    EXPECT_EQ(wall->m_screens[1]->GetWndCount(), 4);

    wall->SetWndStreamInfo(2, 2, "1_3_200_6_101", 1, 2);
    wall->SetPushNodeID("1_3_200_6_101", true);
    // Event 5 needs no data: it selects the window that shows the push node, here window 2 of
    // screen 2.
    wall->DealMainEvent(nullptr, 5);
    EXPECT_EQ(wall->m_nSelScreen, 2);
    EXPECT_EQ(wall->m_nSelWnd, 2);

    wall->DealMainEvent(nullptr, 7);
    EXPECT_TRUE(PeekMessageW(&msg, wall->m_hWnd, WM_ZV_MATRIX_REDRAW_IDLE, WM_ZV_MATRIX_REDRAW_IDLE, PM_NOREMOVE));
    ZVGui_PumpMessages();

    // The mirror closes nothing of its own.
    wall->CloseAllWndVideo(0);
    EXPECT_EQ(wall->GetWndUUID(2, 2), "1_3_200_6_101");
    EXPECT_TRUE(wall->events.empty() || wall->events.back().code != 10);
}

TEST_F(WallWndTest, ServiceStateMessagesReportAndCloseVideos) {
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}}));
    // On the heap because the posted message is handled later, in the pump. The pointer is handed
    // over with the message, and the test does not delete it.
    auto* state = new SMatrixSvrState{6, 0};
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_SVR_STATE, reinterpret_cast<WPARAM>(state), 0);
    ZVGui_PumpMessages();
    ASSERT_EQ(wall->events.size(), 1u);
    // One state message has three effects: registry event 7, a JSON text to the host and the
    // dialog's own master flag.
    EXPECT_EQ(wall->events[0].code, 7);
    auto texts = hostLog.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0],
              "{\"action\":\"MatrixSvrState\",\"code\":0,\"data\":{\"nState\":0,\"nSvrType\":0},\"ocxID\":\"ocx-w\"}\n");
    EXPECT_FALSE(wall->m_bMasterOnline);
    // Without a host callback nothing happens at all.
    wall->m_pHostCallBack = nullptr;
    // Cleared to show that the second message, which says the master is online, raises no event;
    // the flag below also stays false.
    wall->events.clear();
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_SVR_STATE, reinterpret_cast<WPARAM>(new SMatrixSvrState{6, 1}), 0);
    ZVGui_PumpMessages();
    EXPECT_TRUE(wall->events.empty());
    EXPECT_FALSE(wall->m_bMasterOnline);
}

// ---- scripted input ----

class WallInput : public WallWndTest {};

TEST_F(WallInput, ClickPostsSelectionThenPointAndDoubleClickPushes) {
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {2, 2, 4, 100, 0, 200, 100}}));
    wall->SetPushNodeID("1_3_200_5_101", true);
    const HWND pane = Wnd(2, 2)->GetPlayHwnd();
    const POINT p = At(pane);
    ZVGui_InjectClick(p.x, p.y);
    ZVGui_PumpMessages();
    // One click gives three notes in a fixed order: the selection with screen and window, the
    // click point message with the screen, and the start of a drag.
    ASSERT_EQ(wall->notes.size(), 3u);
    EXPECT_EQ(wall->notes[0], "145 2,2");
    EXPECT_EQ(wall->notes[1], "201 2");
    EXPECT_EQ(wall->notes[2], "drag 2 " + std::to_string(p.x) + "," + std::to_string(p.y))
        << "the point is the click in screen coordinates";
    EXPECT_EQ(wall->m_nSelScreen, 2);
    EXPECT_EQ(wall->m_nSelWnd, 2);

    wall->notes.clear();
    // Moves the clock on so the click above can't pair with the next one as a double click.
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectClick(p.x, p.y);
    ZVGui_InjectClick(p.x, p.y);
    ZVGui_PumpMessages();
    ASSERT_FALSE(wall->notes.empty());
    // The double click message is the last note, so the notes of the single click come before it.
    EXPECT_EQ(wall->notes.back(), "196 2,2");
    ASSERT_FALSE(wall->events.empty());
    EXPECT_EQ(wall->events.back().code, 9);
    EXPECT_EQ(wall->events.back().text, "1_3_200_5_101");
}

TEST_F(WallInput, ClickOnAScreenPastTheCountIsRefused) {
    // NUM 3 without SCREEN2: two screens, the second with id 3.
    MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 100}, {3, 3, 1, 100, 0, 200, 100}}, 3));
    // Wnd takes the position 2, but the screen there has the id 3. The click is refused because 3
    // is greater than the count of 2.
    ASSERT_EQ(wall->GetScreenCount(), 2);
    // Drops texts from building the wall, so the refusal found below comes from the click.
    hostLog.texts.clear();
    const POINT p = At(Wnd(2, 1)->GetPlayHwnd());
    ZVGui_InjectClick(p.x, p.y);
    ZVGui_PumpMessages();
    EXPECT_TRUE(HostSaid(hostLog, "已超过当前分屏数，请重新选择"));
    EXPECT_EQ(wall->m_nSelScreen, 1) << "the selection stays";
}

TEST_F(WallInput, LockedPaneIgnoresClicksAndMenu) {
    MakeWall(SplitXml({{1, 1, 4, 0, 0, 100, 100}}));
    CMatrixStatic* pane = Wnd(1, 4)->GetPane();
    pane->m_nLock = 1;
    const POINT p = At(pane->m_hWnd);
    // Emptied first, so the zero below counts the menus opened by these clicks.
    ZVGui_ClearModalLog();
    ZVGui_InjectClick(p.x, p.y);
    ZVGui_InjectClick(p.x, p.y);
    ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, p.x, p.y);
    ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, p.x, p.y);
    ZVGui_PumpMessages();
    EXPECT_TRUE(wall->notes.empty());
    EXPECT_TRUE(wall->events.empty());
    EXPECT_EQ(ZVGui_GetModalLogCount(), 0) << "no menu";
    // The counter-check: the same right click opens a menu once the pane is unlocked, so the lock
    // is what held it back before.
    pane->m_nLock = 0;
    ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, p.x, p.y);
    ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, p.x, p.y);
    ZVGui_PumpMessages();
    EXPECT_EQ(ZVGui_GetModalLogCount(), 1);
}

TEST_F(WallInput, RecordResultsReachTheWallAsRecords) {
    MakeWall(SplitXml({{1, 1, 4, 0, 0, 100, 100}}));
    CMatrixVidoWnd* wnd = Wnd(1, 2);
    // The window starts in the requested state as a recording; a result of 0 in lParam moves it to
    // the wall, and the stop message empties it.
    wnd->SetWndVideo(1, "1_3_200_1_101", kMatrixKindRecord);
    ::PostMessageW(wnd->m_hWnd, WM_ZV_MATRIX_RECORD_RESULT, 0, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(wnd->GetState(), MATRIX_WND_ON_WALL);
    ::PostMessageW(wnd->m_hWnd, WM_ZV_MATRIX_RECORD_STOPPED, 0, 7);
    ZVGui_PumpMessages();
    EXPECT_EQ(wnd->GetState(), MATRIX_WND_NONE);
    wnd->SetWndVideo(1, "1_3_200_2_101", kMatrixKindRecord);
    ::PostMessageW(wnd->m_hWnd, WM_ZV_MATRIX_RECORD_RESULT, 0, 10012);
    ZVGui_PumpMessages();
    EXPECT_EQ(wnd->GetState(), MATRIX_WND_NONE) << "a failed start clears the window";
    EXPECT_EQ(wnd->GetKind(), kMatrixKindNone);
    // Each note holds message, result, screen, window and node. The failed start, 10012, comes
    // with an empty node because the window is cleared before the event goes up, while the stop
    // with result 7 still names its node.
    EXPECT_EQ(wall->notes, (std::vector<std::string>{"event 156 0 1 2 1_3_200_1_101", "event 157 7 1 2 1_3_200_1_101",
                                                     "event 156 10012 1 2 "}));
}

// ---- reconnection on the manual clock ----

class WallReconnect : public WallWndTest {
protected:
    // Each reconnect attempt asks the SDK's double for the URL once, so these calls count the
    // attempts.
    static size_t Attempts() { return vmsfake::CallsOf("GetRealVideoURLByBMS").size(); }
    // The attempts are applied on the GUI thread, this one: it pumps while it waits.
    static bool Eventually(const std::function<bool()>& pred) {
        return walltest::Eventually([&] {
            ZVGui_PumpMessages();
            return pred();
        });
    }
};

TEST_F(WallReconnect, FailsTwiceThenPlaysAfterTwoIntervals) {
    MakeWall(SplitXml({{1, 1, 4, 0, 0, 100, 100}}));
    mdtest::TraceCapture trace;
    CMatrixVidoWnd* wnd = Wnd(1, 3);
    wnd->SetWndVideo(MATRIX_WND_REQUESTED, "1_3_200_1_101", 1);
    // Queued results are used up one call at a time: 10006 for the first attempt, 10009 for the
    // second, and the third gets the double's default, which succeeds.
    vmsfake::QueueResult("GetRealVideoURLByBMS", 10006);
    vmsfake::QueueResult("GetRealVideoURLByBMS", 10009);
    wnd->StartReconnect();
    ASSERT_TRUE(Eventually([] { return Attempts() == 1; }));
    // Real time passes here but the manual clock stands still, so an attempt in this span would
    // mean that the thread does not wait on the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Attempts(), 1u) << "the next attempt waits for the clock";
    ASSERT_TRUE(livetest::AdvanceUntil(kMatrixReconnectMs, [] { return Attempts() == 2; }, true, {wnd->ReconnectWaitEvent()}));
    ASSERT_TRUE(livetest::AdvanceUntil(kMatrixReconnectMs, [] { return Attempts() == 3; }, true, {wnd->ReconnectWaitEvent()}));
    ASSERT_TRUE(Eventually([&] { return trace.Has(mdtest::Gbk("重连视频打开成功")); }));
    EXPECT_TRUE(trace.Has(mdtest::Gbk("重连线程启动")));
    EXPECT_TRUE(trace.Has(mdtest::Gbk("重连视频打开失败，错误码[10006]")));
    EXPECT_TRUE(trace.Has(mdtest::Gbk("重连视频打开失败，错误码[10009]")));
    const auto plays = vmsfake::CallsOf("PlayRealVideo");
    // Three attempts but one play: the two failed URL requests never got as far as playing.
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].pointers[0], static_cast<const void*>(wnd->GetPlayHwnd()));
    const auto urls = vmsfake::CallsOf("GetRealVideoURLByBMS");
    EXPECT_EQ(urls.back().ints, urls.front().ints) << "the same node every time";
    wnd->StopReconnect();  // joins the ended loop before the trace capture goes
}

TEST_F(WallReconnect, StopDuringTheWaitJoinsAtOnce) {
    MakeWall(SplitXml({{1, 1, 4, 0, 0, 100, 100}}));
    CMatrixVidoWnd* wnd = Wnd(1, 1);
    wnd->SetWndVideo(MATRIX_WND_REQUESTED, "1_3_200_1_101", 1);
    // Unlike a queued result, this one holds for all later calls, so no attempt succeeds and the
    // thread is always found in its wait.
    vmsfake::SetResult("GetRealVideoURLByBMS", 10006);
    wnd->StartReconnect();
    ASSERT_TRUE(Eventually([] { return Attempts() == 1; }));
    // A second start stops and joins the first thread: its first attempt comes without waiting.
    wnd->StartReconnect();
    ASSERT_TRUE(Eventually([] { return Attempts() == 2; }));
    // Measured in real time. The manual clock does not move during the call, so the wait can't run
    // out by itself and the close has to wake the thread.
    const auto before = std::chrono::steady_clock::now();
    wnd->CloseVideo();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_FALSE(wnd->IsReconnecting());
    // The close reaches the SDK once, although no play had succeeded.
    ASSERT_EQ(vmsfake::CallsOf("CloseRealVideo").size(), 1u);
    // Three intervals at once would give a thread that was still waiting a reason to try again.
    ZVWin32_AdvanceClock(kMatrixReconnectMs * 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZVGui_PumpMessages();
    EXPECT_EQ(Attempts(), 2u) << "no attempt after the stop";
}

TEST_F(WallReconnect, RecordingsAndIdleWindowsAreNotReconnected) {
    MakeWall(SplitXml({{1, 1, 4, 0, 0, 100, 100}}));
    mdtest::TraceCapture trace;
    // Three reasons not to reconnect: window 1 holds a recording, window 2 is in the ending state
    // and window 3 never got a video.
    Wnd(1, 1)->SetWndVideo(MATRIX_WND_ON_WALL, "1_3_200_1_101", kMatrixKindRecord);
    Wnd(1, 2)->SetWndVideo(MATRIX_WND_ENDING, "1_3_200_1_101", 1);
    for (int w : {1, 2, 3}) {
        Wnd(1, w)->StartReconnect();
        Wnd(1, w)->StopReconnect();  // joins the loop, which ended at its first check
    }
    EXPECT_EQ(Attempts(), 0u);
    int started = 0;
    // Counts exact matches of the start trace, which shows that the loops really ran and that the
    // zero attempts are not due to threads that never started.
    for (const std::string& t : trace.Texts()) started += t == mdtest::Gbk("重连线程启动");
    EXPECT_EQ(started, 3) << "three loops started and ended";
}

TEST_F(WallReconnect, FourThreadsStopDuringTheirWaits) {
    MakeWall(SplitXml({{1, 1, 4, 0, 0, 100, 100}}));
    vmsfake::SetResult("GetRealVideoURLByBMS", 10006);
    for (int w = 1; w <= 4; ++w) {
        Wnd(1, w)->SetWndVideo(MATRIX_WND_REQUESTED, "1_3_200_" + std::to_string(w) + "_101", 1);
        Wnd(1, w)->StartReconnect();
    }
    // One attempt from each window; as all of them fail, all four threads go on to wait for the
    // clock.
    ASSERT_TRUE(Eventually([] { return Attempts() == 4; }));
    std::vector<HANDLE> waits;
    for (int w = 1; w <= 4; ++w) waits.push_back(Wnd(1, w)->ReconnectWaitEvent());
    // Eight means a second round of four, so the threads have gone through a full interval before
    // the tear-down.
    ASSERT_TRUE(livetest::AdvanceUntil(kMatrixReconnectMs, [] { return Attempts() == 8; }, true, waits));
    // The tear-down deletes the windows, each joining its thread in the middle of its wait.
    ::SendMessageW(wall->m_hWnd, WM_ZV_MATRIX_TEAR_DOWN, 0, 0);
    // SendMessage returns after the handler has run, so the screens are gone here without a pump.
    EXPECT_EQ(wall->GetScreenCount(), 0);
    // Still eight: the threads were stopped in their waits and made no last attempt on the way
    // out.
    EXPECT_EQ(Attempts(), 8u);
}
