// The pane base: swapping panes, the kept picture ratio, the tool-bar width rule, the edge bands
// that drive PTZ, the hover controls and their popups, the burst timer and the draw callback.
#include "UiTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVWin32CodePage.h"
#include "common_ui/CloseVideoDlg.h"
#include "common_ui/SplitLayout.h"
#include "common_ui/UiResource.h"
#include "common_ui/VideoToolBar.h"
#include "common_ui/WndMessages.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

class Pane : public UiTest {
protected:
    CRect RectIn(CWnd* w, CWnd* in) {
        CRect r;
        w->GetWindowRect(&r);
        in->ScreenToClient(&r);
        return r;
    }
    void LoadTree() {
        // Node 1_2_3_4_101 can be steered (a control type), 1_2_3_5_101 cannot.
        CTreeDataMgt::OnTreeData(R"({"SubNode":[{"ID":"1_2_#_#_99","Type":"DOMAIN","SubNode":[
            {"ID":"1_2_3_4_101","Name":"c4","Type":"VIDEO_CHN","ControlType":1},
            {"ID":"1_2_3_5_101","Name":"c5","Type":"VIDEO_CHN","ControlType":0}]}]})",
                                 CTreeDataMgt::GetInstance()->m_pTreeDataMgt);
    }
};

TEST_F(Pane, SwapExchangesTheFocusedPaneWithAnotherAndTheFocusFollows) {
    TestContainer* c = MakeContainer(1000, 600);
    TestPane* first = c->Pane(1);
    TestPane* third = c->Pane(3);
    const CRect at1 = c->PaneRect(1), at3 = c->PaneRect(3);
    c->SetFocusIndex(1, 0);
    c->SwapPane(3);
    EXPECT_EQ(c->GetSubDlg(3), first);
    EXPECT_EQ(c->GetSubDlg(1), third);
    EXPECT_EQ(first->m_nPaneIndex, 3);
    EXPECT_EQ(first->m_pSurface->m_nPaneIndex, 3);
    EXPECT_EQ(third->m_nPaneIndex, 1);
    EXPECT_EQ(third->m_pSurface->m_nPaneIndex, 1);
    EXPECT_TRUE(RectIn(first, c) == at3);
    EXPECT_TRUE(RectIn(third, c) == at1);
    EXPECT_EQ(c->m_nFocusIndex, 3);
    // The moved pane is found at its new index.
    EXPECT_EQ(c->FindPaneByPlayHandle(first->m_pSurface->m_hWnd), 3);
    // Itself, a hidden pane (beyond the 4-split) or an index out of range: nothing.
    for (int index : {3, 7, 0, 33, -1}) {
        c->SwapPane(index);
        EXPECT_EQ(c->GetSubDlg(3), first) << index;
        EXPECT_EQ(c->m_nFocusIndex, 3) << index;
    }
    // Through the window message as well.
    c->PostMessage(WM_ZV_SWAP_PANE, 2, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(c->GetSubDlg(2), first);
    EXPECT_EQ(c->m_nFocusIndex, 2);
}

TEST_F(Pane, DragOverPanesMovesTheFocusAndPicksTheDragImage) {
    TestContainer* c = MakeContainer(1000, 600);
    ASSERT_NE(c->m_pDragImages, nullptr);
    EXPECT_EQ(c->m_pDragImages->GetImageCount(), 2);
    EXPECT_TRUE(c->Pane(1)->m_pSurface->IsKindOf(RUNTIME_CLASS(CStatic)));
    c->SetFocusIndex(1, 0);
    c->TrackDragOverPane(1, Centre(c->GetSubDlg(2)->m_hWnd));
    EXPECT_EQ(c->m_nFocusIndex, 2);
    EXPECT_EQ(c->m_nDragImage, 1);
    c->TrackDragOverPane(1, Centre(c->GetSubDlg(1)->m_hWnd));
    EXPECT_EQ(c->m_nFocusIndex, 1);
    EXPECT_EQ(c->m_nDragImage, 0);
    // In the gap between panes: the focused pane stays.
    CRect r1;
    c->GetSubDlg(1)->GetWindowRect(&r1);
    c->TrackDragOverPane(1, POINT{r1.right, r1.top + 10});
    EXPECT_EQ(c->m_nFocusIndex, 1);
}

TEST_F(Pane, KeptRatioPlacesTheSurface) {
    TestContainer* c = MakeContainer(1000, 600, 1);
    struct Case {
        int picWidth, picHeight;
        bool keep;
        CRect want;  // in the 400 x 400 pane
    };
    const Case cases[] = {
        {1920, 1080, true, CRect(0, 87, 400, 312)}, {1080, 1920, true, CRect(87, 0, 312, 400)},
        {1920, 1080, false, CRect(0, 0, 400, 400)}, {400, 400, true, CRect(0, 0, 400, 400)},
        {4000, 10, true, CRect(0, 199, 400, 200)},  {10, 4000, true, CRect(199, 0, 200, 400)},
    };
    TestPane* pane = c->Pane(1);
    for (const Case& k : cases) {
        pane->m_nPicWidth = k.picWidth;
        pane->m_nPicHeight = k.picHeight;
        pane->m_bKeepRatio = k.keep;
        pane->MoveWindow(0, 0, 400, 400);  // WM_SIZE places the surface
        EXPECT_TRUE(RectIn(pane->m_pSurface, pane) == k.want)
            << k.picWidth << "x" << k.picHeight << " " << k.keep;
        EXPECT_EQ(pane->m_nMarginX, k.want.left);
        EXPECT_EQ(pane->m_nMarginY, k.want.top);
        pane->MoveWindow(0, 0, 401, 401);  // another size, so that the next move resizes
    }
    // A picture size of 0 leaves the surface where it is.
    pane->MoveWindow(0, 0, 400, 400);
    pane->m_nPicWidth = 0;
    pane->MoveWindow(0, 0, 200, 200);
    EXPECT_TRUE(RectIn(pane->m_pSurface, pane) == CRect(199, 0, 200, 400));
}

TEST_F(Pane, ToolBarWidthRule) {
    struct Case {
        int W, maxPanes;
        bool fullScreen, pscp, replay;
        int left, right;
    };
    const Case cases[] = {
        {273, 4, false, false, false, 39, 234},  {274, 4, false, false, false, 0, 273},
        {600, 4, false, false, false, 163, 436}, {600, 4, false, true, false, 220, 380},
        {200, 4, false, true, false, 20, 180},   {200, 4, false, false, false, 28, 172},
        {600, 1, false, false, false, 220, 380}, {600, 1, false, false, true, 247, 352},
        {600, 4, true, false, false, 220, 380},  {200, 4, true, false, false, 28, 172},
        {200, 1, false, false, true, 47, 152},   {100, 4, false, true, false, -30, 130},
    };
    for (const Case& k : cases) {
        const ToolBarSpan s = ToolBarSpanFor(k.W, k.maxPanes, k.fullScreen, k.pscp, k.replay);
        EXPECT_EQ(s.left, k.left) << k.W << " " << k.maxPanes << k.fullScreen << k.pscp << k.replay;
        EXPECT_EQ(s.right, k.right) << k.W << " " << k.maxPanes << k.fullScreen << k.pscp << k.replay;
    }
}

TEST_F(Pane, ToolBarSitsAtTheBottomOfThePane) {
    TestContainer* c = MakeContainer(1000, 600, 4, 4);
    TestPane* pane = c->Pane(1);
    pane->m_pToolBar = new CVideoToolBar;
    ASSERT_TRUE(pane->m_pToolBar->Create(IDD_VIDEO_TOOLBAR, pane));
    struct Case {
        int width;
        int pscp;
        bool fullWidth;
        CRect want;
    };
    const Case cases[] = {{273, 0, false, CRect(39, 266, 234, 300)},
                          {274, 0, false, CRect(0, 266, 273, 300)},
                          {400, 1, false, CRect(120, 266, 280, 300)},
                          {400, 0, true, CRect(0, 250, 400, 300)}};
    for (const Case& k : cases) {
        pane->MoveWindow(0, 0, k.width, 300);
        c->m_nPscpFlag = k.pscp;
        pane->m_bFullWidthToolBar = k.fullWidth;
        pane->SetToolBarRegion(0);
        EXPECT_TRUE(RectIn(pane->m_pToolBar, pane) == k.want) << k.width;
        EXPECT_TRUE(pane->m_pToolBar->IsWindowVisible());
        EXPECT_FALSE(pane->m_pToolBar->GetExStyle() & WS_EX_TOPMOST);
    }
    // A flag other than 0 moves only the full-width bar.
    pane->m_bFullWidthToolBar = false;
    pane->MoveWindow(0, 0, 600, 300);
    pane->SetToolBarRegion(1);
    EXPECT_TRUE(RectIn(pane->m_pToolBar, pane) == CRect(0, 250, 400, 300));
}

TEST_F(Pane, EdgeBandsTable) {
    struct Case {
        int x, y;
        EdgeBand band;
    };
    // A 400 x 300 client area.
    const Case cases[] = {{200, 0, EDGE_NONE},     {200, 1, EDGE_TOP},     {200, 24, EDGE_TOP},
                          {200, 25, EDGE_NONE},    {200, 275, EDGE_NONE},  {200, 276, EDGE_BOTTOM},
                          {200, 299, EDGE_BOTTOM}, {200, 300, EDGE_NONE},  {0, 150, EDGE_NONE},
                          {1, 150, EDGE_LEFT},     {24, 150, EDGE_LEFT},   {25, 150, EDGE_NONE},
                          {375, 150, EDGE_NONE},   {376, 150, EDGE_RIGHT}, {399, 150, EDGE_RIGHT},
                          {1, 1, EDGE_TOP},        {1, 299, EDGE_BOTTOM}};
    for (const Case& k : cases) EXPECT_EQ(EdgeBandAt(k.x, k.y, 400, 300), k.band) << k.x << "," << k.y;
}

TEST_F(Pane, PressesOnTheTopEdgeDrivePtz) {
    LoadTree();
    TestContainer* c = MakeContainer(1000, 600, 1);
    TestPane* pane = c->Pane(1);
    pane->SetPlaying("1_2_3_4_101");
    CRect client;
    pane->GetClientRect(&client);
    pane->ClientToScreen(&client);
    const int x = client.left + client.Width() / 2;
    struct Case {
        int y;
        bool band;
    };
    for (const Case& k : {Case{0, false}, Case{1, true}, Case{24, true}, Case{25, false}}) {
        vmsfake::Reset();
        ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, x, client.top + k.y);
        ZVGui_PumpMessages();
        const auto started = vmsfake::CallsOf("PTZControl");
        ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, x, client.top + k.y);
        ZVWin32_AdvanceClock(1000);
        ZVGui_PumpMessages();
        const auto all = vmsfake::CallsOf("PTZControl");
        if (!k.band) {
            EXPECT_TRUE(all.empty()) << k.y;
            continue;
        }
        ASSERT_EQ(started.size(), 1u) << k.y;
        EXPECT_EQ(started[0].ints, (std::vector<long long>{1, 2, 3, 4, 101, 1, 9, 7})) << k.y;
        EXPECT_EQ(::GetCursor(), LoadUiCursor(IDC_PTZ_UP)) << k.y;
        ASSERT_EQ(all.size(), 2u) << k.y;
        EXPECT_EQ(all[1].ints, (std::vector<long long>{1, 2, 3, 4, 101, 0, 9, 7})) << k.y;
    }
    // The edge cursors follow the mouse over playing video.
    CRect pc;
    pane->GetClientRect(&pc);
    struct Hover {
        int x, y;
        HCURSOR cursor;
    };
    for (const Hover& h :
         {Hover{200, 1, LoadUiCursor(IDC_PTZ_UP)}, Hover{200, pc.bottom - 1, LoadUiCursor(IDC_PTZ_DOWN)},
          Hover{1, 150, LoadUiCursor(IDC_PTZ_LEFT)}, Hover{pc.right - 1, 150, LoadUiCursor(IDC_PTZ_RIGHT)},
          Hover{200, 150, ::LoadCursorW(nullptr, IDC_ARROW)}}) {
        pane->OnMouseMove(h.x, h.y);
        EXPECT_EQ(::GetCursor(), h.cursor) << h.x << "," << h.y;
    }
    // A camera that cannot be steered starts nothing; the release still stops what runs.
    pane->SetPlaying("1_2_3_5_101");
    vmsfake::Reset();
    ZVGui_InjectClick(x, client.top + 5);
    ZVGui_PumpMessages();
    const auto calls = vmsfake::CallsOf("PTZControl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{1, 2, 3, 5, 101, 0, 9, 7}));
    // Not playing: nothing at all, but the click still focuses the pane.
    {
        CAutoMutex guard(&pane->m_info.m_lock);
        pane->m_info.playState = 0;
    }
    vmsfake::Reset();
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectClick(x, client.top + 5);
    ZVGui_PumpMessages();
    EXPECT_TRUE(vmsfake::Calls().empty());
}

TEST_F(Pane, HoverControlsShowOnlyOverPlayingVideo) {
    TestContainer* c = MakeContainer(1000, 600, 4, 4);
    TestPane* pane = c->Pane(2);
    CRect client;
    pane->GetClientRect(&client);
    pane->ClientToScreen(&client);
    pane->ShowToolBar();  // not playing
    EXPECT_FALSE(pane->m_bHoverShown);
    pane->SetPlaying("1_2_3_4_101", 3);  // a tour video
    pane->ShowToolBar();
    EXPECT_FALSE(pane->m_bHoverShown);
    pane->SetPlaying("1_2_3_4_101", 0);
    pane->SetToolBarEnable(0);
    EXPECT_EQ(pane->m_pSurface->m_nToolBarEnabled, 0);
    pane->ShowToolBar();
    EXPECT_FALSE(pane->m_bHoverShown);
    pane->SetToolBarEnable(1);
    pane->ShowToolBar();
    ASSERT_TRUE(pane->m_bHoverShown);
    ASSERT_NE(pane->m_pClosePopup, nullptr);
    CRect popup;
    pane->m_pClosePopup->GetWindowRect(&popup);
    EXPECT_TRUE(popup == CRect(client.right - 30, client.top + 10, client.right - 14, client.top + 26));
    EXPECT_TRUE(pane->m_pClosePopup->IsWindowVisible());
    EXPECT_TRUE(pane->m_pClosePopup->GetExStyle() & WS_EX_LAYERED);
    BYTE alpha = 0;
    ::GetLayeredWindowAttributes(pane->m_pClosePopup->m_hWnd, nullptr, &alpha, nullptr);
    EXPECT_EQ(alpha, 140);
    // Its button asks the pane to close the video.
    pane->m_pClosePopup->SendMessage(
        WM_COMMAND, MAKEWPARAM(IDC_CLOSE_VIDEO_BTN, BN_CLICKED),
        reinterpret_cast<LPARAM>(pane->m_pClosePopup->GetDlgItem(IDC_CLOSE_VIDEO_BTN)->m_hWnd));
    ZVGui_PumpMessages();
    EXPECT_EQ(pane->closeRequests, 1);
    // The cursor inside keeps the controls; outside, or forced, they go.
    ::SetCursorPos(client.left + 50, client.top + 50);
    pane->HideToolBarIfOutside(0);
    EXPECT_TRUE(pane->m_pClosePopup->IsWindowVisible());
    ::SetCursorPos(client.right + 50, client.top + 50);
    pane->HideToolBarIfOutside(0);
    EXPECT_FALSE(pane->m_pClosePopup->IsWindowVisible());
    // In full screen the popups join the topmost band.
    c->ChangeDispSplit(0);
    pane->m_bHoverShown = false;
    pane->ShowToolBar();
    EXPECT_TRUE(pane->m_pClosePopup->GetExStyle() & WS_EX_TOPMOST);
    c->OnSysLock();
    EXPECT_FALSE(pane->m_pClosePopup->IsWindowVisible());
}

TEST_F(Pane, PictureInPictureCloseButtonSitsOnItsTopRightCorner) {
    TestContainer* c = MakeContainer(1000, 600, 1, 1);
    TestPane* pane = c->Pane(1);
    CWnd pip;
    ASSERT_TRUE(pip.Create(L"STATIC", L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), pane, 7));
    pane->m_pPipWnd = &pip;
    pane->m_bPipOn = true;
    pane->MoveWindow(0, 0, 600, 400);
    EXPECT_TRUE(RectIn(&pip, pane) == CRect(0, 0, 300, 200));
    pane->SetPlaying("1_2_3_4_101");
    pane->ShowToolBar();
    ASSERT_NE(pane->m_pPipClosePopup, nullptr);
    CRect r;
    pane->m_pPipClosePopup->GetWindowRect(&r);
    pane->ScreenToClient(&r);
    EXPECT_TRUE(r == CRect(270, 10, 286, 26));
    pane->m_pPipClosePopup->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CLOSE_VIDEO_BTN, BN_CLICKED), 0);
    MSG msg{};
    ASSERT_TRUE(::PeekMessageW(&msg, pane->m_hWnd, WM_ZV_CLOSE_PIP, WM_ZV_CLOSE_PIP, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 1);
    pane->RepositionCloseButton();
    EXPECT_FALSE(pane->m_pPipClosePopup->IsWindowVisible());
    pane->m_pPipWnd = nullptr;
}

TEST_F(Pane, BurstTimerRunsAtTheConfiguredInterval) {
    TestContainer* c = MakeContainer(1000, 600, 1, 1);
    TestPane* pane = c->Pane(1);
    SClientIniConfig::GetInstance().nCaptureIntervalTime = 250;
    pane->BurstCaptureOnce();
    // The manual clock's local time is 2020-01-01 00:00:00.000.
    EXPECT_EQ(pane->m_strBurstName, ZVUtf8ToAnsi("连续抓图20200101_000000_0"));
    int ticks = 0;
    for (int i = 0; i < 4; ++i) {
        ZVWin32_AdvanceClock(250);
        MSG msg{};
        while (::PeekMessageW(&msg, pane->m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            if (msg.wParam == kBurstCaptureTimer) ++ticks;
        }
    }
    EXPECT_EQ(ticks, 4);
    // The export question is declined: the timer stopped and nothing was copied.
    ZVGui_SetModalScript([](const ZVGuiModalInfo*, void*) { return static_cast<int>(IDCANCEL); }, nullptr);
    pane->StopBurstCapture();
    ZVWin32_AdvanceClock(1000);
    MSG msg{};
    EXPECT_FALSE(::PeekMessageW(&msg, pane->m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    ZVGuiModalRecord r{};
    ASSERT_EQ(ZVGui_GetModalLogCount(), 1);
    ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &r));
    EXPECT_EQ(r.id, static_cast<int>(IDD_COMMON_ASK));
    EXPECT_EQ(r.result, IDCANCEL);
    SClientIniConfig::GetInstance().nCaptureIntervalTime = 0;
}

TEST_F(Pane, DisplayRecordReset) {
    SDispWndInfo info;
    EXPECT_EQ(info.GetVideoReqType(), 6);
    info.nodeId = "1_2_3_4_101";
    info.playState = 2;
    info.nLocalRecord = 1;
    info.lockStatus = 1;
    info.soundOn = 1;
    info.szHead[0] = 'x';
    info.Reset();
    EXPECT_EQ(info.GetNodeID(), "");
    EXPECT_EQ(info.GetPlayState(), 0);
    EXPECT_EQ(info.GetVideoReqType(), 6);
    EXPECT_EQ(info.nStreamType, 1);
    EXPECT_EQ(info.nLocalRecord + info.lockStatus + info.soundOn + info.szHead[0], 0);
}

TEST_F(Pane, WindowStyleReachesEveryPane) {
    TestContainer* c = MakeContainer(1000, 600, 4, 9);
    EXPECT_EQ(c->SetWindowStyle(0), 0);
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(c->Pane(i)->m_nUiEnabled, 0) << i;
        EXPECT_EQ(c->Pane(i)->m_pSurface->m_nToolBarEnabled, 0) << i;
    }
}

// A frame drawn on the player's thread reaches the surface's overlay only while the surface's
// window lives, also while the GUI thread destroys it.
TEST_F(Pane, FramesReachTheOverlayOnlyWhileTheSurfaceLives) {
    host = std::make_unique<Host>(0, 0, 400, 300);
    auto* pane = new TestPane;
    pane->m_nPaneIndex = 1;
    ASSERT_TRUE(pane->Create(kPaneTemplate, host->wnd()));
    TestSurface* surface = pane->Surface();
    int dc = 0;
    PlayDrawCallBack(surface->m_hWnd, &dc, surface);
    PlayDrawCallBack(surface->m_hWnd, nullptr, surface);
    PlayDrawCallBack(surface->m_hWnd, &dc, pane);  // not a surface
    EXPECT_EQ(surface->overlays.load(), 1);
    std::atomic<bool> stop{false};
    std::thread player([&] {
        while (!stop.load()) PlayDrawCallBack(nullptr, &dc, surface);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (surface->overlays.load() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GE(surface->overlays.load(), 100);
    delete pane;
    stop.store(true);
    player.join();
}

}  // namespace
