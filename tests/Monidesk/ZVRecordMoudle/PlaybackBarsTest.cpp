// The playback pane's video surface, its platform tool bar and jump-to-click slider, and the local
// player's tool bar with its bitmap slider, on the headless window system against the client
// SDK's test double; input is scripted at screen points.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"
#include "RecordTestSupport.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVAfxGdi.h"
#include "ZVGuiCommCtrl.h"
#include "ZVGuiDriver.h"
#include "ZVRecordMoudle/LocalPlayerToolBar.h"
#include "ZVRecordMoudle/RecordToolBar.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "common_ui/DigitalZoom.h"
#include "common_ui/WndMessages.h"

namespace {

using namespace ZV_Record_Moudle;
using Lines = std::vector<std::string>;
using livetest::ModalTexts;

// The posted message of that number to the window, taken from its queue; -1 when none.
LPARAM TakePosted(HWND hwnd, UINT message, WPARAM* wParam = nullptr) {
    MSG msg;
    if (!PeekMessageW(&msg, hwnd, message, message, PM_REMOVE)) return -1;
    if (wParam) *wParam = msg.wParam;
    return msg.lParam;
}

CRect ScreenRectOf(CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    return r;
}

TEST(PlaybackGeometry, ZoomFactorShrinksFromThePictureRectangle) {
    const CRect pic(100, 100, 200, 150);
    EXPECT_EQ(ZV_Common_Ui::ZoomFactorRect(pic, 2), CRect(120, 110, 180, 140));
    EXPECT_EQ(ZV_Common_Ui::ZoomFactorRect(pic, 1), pic);
}

TEST(PlaybackGeometry, JumpSliderPositionIsThePressedShareOfTheChannel) {
    struct Case {
        int x, left, right, minimum, maximum, pos;
    } cases[] = {
        {58, 8, 108, 0, 100, 50}, {8, 8, 108, 0, 100, 0}, {108, 8, 108, 0, 100, 100},
        {0, 8, 108, 0, 100, -8},  // clamped by the control
        {30, 10, 10, 0, 100, 0},  // an empty channel
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZV_Common_Ui::SliderPositionAt(c.x, c.left, c.right, c.minimum, c.maximum), c.pos) << c.x;
}

TEST(LocalBarTexts, SpeedProgressAndTimes) {
    const struct {
        int speed;
        const wchar_t* text;
    } speeds[] = {{2, L"× 1/8"}, {4, L"× 1/4"}, {8, L"× 1/2"}, {16, L"× 1"}, {32, L"× 2"}, {64, L"× 4"}, {128, L"× 8"}};
    for (const auto& s : speeds) EXPECT_EQ(LocalSpeedText(s.speed), s.text) << s.speed;
    EXPECT_EQ(LocalProgressPercent(100, 200, 150), 50);
    EXPECT_EQ(LocalProgressPercent(100, 200, 200), 100);
    // Before the start (0 until the owner first answers): negative, never an end.
    EXPECT_LT(LocalProgressPercent(100, 101, 80), 0);
    EXPECT_LT(LocalProgressPercent(1700000000, 1700000020, 0), 0);
    EXPECT_EQ(LocalTimeText(150, false), L"00:02:30");
    EXPECT_EQ(LocalTimeText(200, false), L"00:03:20");
    EXPECT_EQ(LocalTimeText(90061, false), L"25:01:01");
}

TEST(LocalSliderGeometry, ThumbEdgeAndPressedPosition) {
    // 13-pixel thumb on a 213-pixel slider: 200 usable pixels.
    EXPECT_EQ(SliderPixelOf(50, 0, 100, 200), 100);
    EXPECT_EQ(SliderPixelOf(-5, 0, 100, 200), 0);
    EXPECT_EQ(SliderPosOf(144, 0, 100, 200), 72);
    EXPECT_EQ(SliderPosOf(-3, 0, 100, 200), 0);
}

class PlaybackBars : public recordtest::RecordTest {
protected:
    CRecordToolBar* PlatformBar(int index) {
        EXPECT_EQ(StartFile(index), 0);
        auto* bar = dynamic_cast<CRecordToolBar*>(Pane(index)->ToolBar());
        EXPECT_NE(bar, nullptr);
        return bar;
    }
    CLocalPlayerToolBar* LocalBar(int index, int start, int end) {
        vmsfake::SetValues("PlayLocalRecord", {start, end});
        EXPECT_EQ(set->ReplayLocalRecord("/media/a.avi", index), 0);
        auto* bar = dynamic_cast<CLocalPlayerToolBar*>(Pane(index)->ToolBar());
        EXPECT_NE(bar, nullptr);
        return bar;
    }
    void Drag(POINT from, POINT to) { livetest::DragMouse(from, to); }
    // Pane 1 plays, the zoom button is pressed and a selection dragged; the surface's screen rect.
    CRect ZoomIn(CRecordToolBar* bar, CRecordStaticExt* surface) {
        Pane(1)->FirstImageFrame();
        bar->OnButton(IDC_RTB_ZOOM);
        ZVGui_PumpMessages();
        const CRect r = ScreenRectOf(surface);
        Drag(CPoint(r.left + 40, r.top + 30), CPoint(r.left + 160, r.top + 120));
        return r;
    }
};

TEST_F(PlaybackBars, ToolBarPlacesWhatFitsAndHidesZoomInFullScreen) {
    MakeSet();
    CRecordToolBar* bar = PlatformBar(1);
    ASSERT_NE(bar, nullptr);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(bar->m_hWnd, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, kRecordToolBarAlpha);
    const UINT order[] = {IDC_RTB_CAPTURE, IDC_RTB_RATIO, IDC_RTB_ZOOM, IDC_RTB_SOUND};
    struct Case {
        int width;
        bool fullScreen;
        std::vector<int> xs;  // of the shown buttons, in order; -1 hidden
    } cases[] = {
        {100, false, {10, 40, 70, -1}},
        {600, false, {10, 196, 382, 568}},
        {600, true, {10, 290, -1, 570}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        set->m_nDispMode = c.fullScreen ? ZV_Common_Ui::DISP_FULL_SPLIT : ZV_Common_Ui::DISP_SPLIT;
        bar->MoveWindow(0, 0, c.width, 33, TRUE);
        bar->Layout();
        for (size_t i = 0; i < 4; ++i) {
            CImageButton* b = bar->Button(order[i]);
            const bool shown = (b->GetStyle() & WS_VISIBLE) != 0;
            if (c.xs[i] < 0) {
                EXPECT_FALSE(shown) << order[i];
                continue;
            }
            EXPECT_TRUE(shown) << order[i];
            CRect r;
            b->GetWindowRect(&r);
            bar->ScreenToClient(&r);
            EXPECT_EQ(r, CRect(c.xs[i], 8, c.xs[i] + 20, 24)) << order[i];
        }
        // The buttons marked never stay hidden.
        for (UINT id : {IDC_RTB_SLICE, IDC_RTB_DOWNLOAD, IDC_RTB_ALARM_PUSH, IDC_RTB_AR, IDC_RTB_BURST})
            EXPECT_FALSE(bar->Button(id)->GetStyle() & WS_VISIBLE) << id;
    }
    set->m_nDispMode = ZV_Common_Ui::DISP_SPLIT;
}

TEST_F(PlaybackBars, ToolBarButtonsPostRefuseAndNotify) {
    MakeSet();
    CRecordToolBar* bar = PlatformBar(1);
    ASSERT_NE(bar, nullptr);
    HWND pane = Pane(1)->m_hWnd;
    for (LPARAM want : {1, 0, 1}) {
        bar->OnButton(IDC_RTB_RATIO);
        EXPECT_EQ(TakePosted(pane, WM_ZV_VIDEO_RATIO), want);
    }
    EXPECT_EQ(bar->Button(IDC_RTB_RATIO)->GetToolTipText(), L"自适应比例");
    // Zoom on, then AR: refused with a message box, nothing posted.
    bar->OnButton(IDC_RTB_ZOOM);
    EXPECT_EQ(TakePosted(pane, WM_ZV_TOGGLE_ZOOM), 1);
    EXPECT_EQ(bar->Button(IDC_RTB_ZOOM)->GetToolTipText(), L"关闭数字缩放");
    ZVGui_ClearModalLog();
    bar->OnButton(IDC_RTB_AR);
    EXPECT_EQ(TakePosted(pane, WM_ZV_AR_ON), -1);
    EXPECT_EQ(ModalTexts(), Lines{"提示|请先关闭数字缩放"});
    EXPECT_FALSE(bar->arOn);
    // Zoom off: AR switches on and off.
    bar->OnButton(IDC_RTB_ZOOM);
    EXPECT_EQ(TakePosted(pane, WM_ZV_TOGGLE_ZOOM), 0);
    bar->OnButton(IDC_RTB_AR);
    EXPECT_EQ(TakePosted(pane, WM_ZV_AR_ON), 0);
    bar->OnButton(IDC_RTB_AR);
    EXPECT_EQ(TakePosted(pane, WM_ZV_AR_OFF), 0);
    // The host buttons notify through the pane; a disabled download button does not.
    texts->Take();
    bar->OnButton(IDC_RTB_SLICE);
    bar->OnButton(IDC_RTB_DOWNLOAD);
    bar->Button(IDC_RTB_ALARM_PUSH)->EnableWindow(FALSE);
    bar->OnButton(IDC_RTB_ALARM_PUSH);
    const std::string tail = "|0|nIndex=1|szNodeID=" + std::string(recordtest::kNode);
    EXPECT_EQ(Notes(), (Lines{"RecordSlice" + tail, "DownLoad" + tail}));
}

TEST_F(PlaybackBars, AStopEndsTheSurfacesZoomSoTheButtonStartsItAgain) {
    MakeSet();
    CRecordToolBar* bar = PlatformBar(1);
    ASSERT_NE(bar, nullptr);
    CRecordStaticExt* surface = Pane(1)->Surface();
    Pane(1)->FirstImageFrame();
    ZVGui_PumpMessages();
    // AR on, then a region shown in the zoom window.
    bar->OnButton(IDC_RTB_AR);
    bar->OnButton(IDC_RTB_ZOOM);
    ZVGui_PumpMessages();
    ASSERT_TRUE(bar->arOn);
    const CRect r = ScreenRectOf(surface);
    Drag(CPoint(r.left + 40, r.top + 30), CPoint(r.left + 160, r.top + 120));
    ASSERT_TRUE(surface->Zoom().IsActive());
    ZV_Common_Ui::CDigitalZoom* zoomWnd = surface->Zoom().ZoomWindow();
    ASSERT_TRUE(zoomWnd->IsWindowVisible());

    Pane(1)->SendMessage(WM_ZV_CLOSE_PANE_VIDEO, 0, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_IDLE);
    EXPECT_FALSE(bar->zoomOn);
    EXPECT_FALSE(bar->arOn);
    EXPECT_FALSE(surface->Zoom().IsArmed());
    EXPECT_FALSE(surface->Zoom().IsActive());
    EXPECT_TRUE(surface->Zoom().SelRect().IsRectEmpty());
    EXPECT_FALSE(zoomWnd->IsWindowVisible());

    // The next playback: one press of the button arms the zoom.
    ASSERT_EQ(StartFile(1), 0);
    Pane(1)->FirstImageFrame();
    bar->OnButton(IDC_RTB_ZOOM);
    ZVGui_PumpMessages();
    EXPECT_TRUE(bar->zoomOn);
    EXPECT_TRUE(surface->Zoom().IsArmed());
}

TEST_F(PlaybackBars, ADoubleClickClosesTheZoomWindowAndDropsASelectionBeingDrawn) {
    MakeSet();
    CRecordToolBar* bar = PlatformBar(1);
    ASSERT_NE(bar, nullptr);
    CRecordStaticExt* surface = Pane(1)->Surface();
    const CRect r = ZoomIn(bar, surface);
    ASSERT_TRUE(surface->Zoom().IsActive());
    ZV_Common_Ui::CDigitalZoom* zoomWnd = surface->Zoom().ZoomWindow();
    // The surface's double-click notice, as its pane receives it (the window set's enlarging, which
    // it posts, is not run here).
    const auto dblclk = [&] {
        Pane(1)->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_STATIC_VIDEO, STN_DBLCLK),
                             reinterpret_cast<LPARAM>(surface->m_hWnd));
        MSG msg;
        while (PeekMessageW(&msg, surface->m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };
    dblclk();
    EXPECT_FALSE(zoomWnd->IsWindowVisible());
    EXPECT_FALSE(surface->Zoom().IsActive());
    EXPECT_TRUE(surface->Zoom().IsArmed());
    EXPECT_TRUE(bar->zoomOn);
    // A selection being drawn goes with the mouse capture.
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, r.left + 40, r.top + 30);
    ZVGui_InjectMouseMove(r.left + 120, r.top + 90);
    ZVGui_PumpMessages();
    ASSERT_TRUE(surface->Zoom().IsPressed());
    dblclk();
    EXPECT_FALSE(surface->Zoom().IsPressed());
    EXPECT_NE(::GetCapture(), surface->m_hWnd);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, r.left + 160, r.top + 120);
    ZVGui_PumpMessages();
    EXPECT_FALSE(surface->Zoom().IsActive());
    EXPECT_TRUE(vmsfake::CallsOf("SetDisplayRegion").size() == 1u);
}

TEST_F(PlaybackBars, AResizeEndsTheZoom) {
    MakeSet();
    CRecordToolBar* bar = PlatformBar(1);
    ASSERT_NE(bar, nullptr);
    CRecordStaticExt* surface = Pane(1)->Surface();
    const CRect r = ZoomIn(bar, surface);
    ASSERT_TRUE(surface->Zoom().IsActive());
    set->ChangeDispSplit(1);
    ZVGui_PumpMessages();
    EXPECT_FALSE(surface->Zoom().IsActive());
    EXPECT_TRUE(surface->Zoom().SelRect().IsRectEmpty());
    EXPECT_FALSE(surface->Zoom().ZoomWindow()->IsWindowVisible());
    EXPECT_TRUE(surface->Zoom().IsArmed());
}

TEST_F(PlaybackBars, SoundNeedsAVodLoginAndTheSdksYes) {
    MakeSet();
    CRecordToolBar* bar = PlatformBar(1);
    ASSERT_NE(bar, nullptr);
    // No VOD login: nothing asked, the button stays off.
    bar->OnButton(IDC_RTB_SOUND);
    EXPECT_TRUE(vmsfake::CallsOf("VoiceListening").empty());
    EXPECT_FALSE(bar->soundOn);
    EXPECT_EQ(bar->Button(IDC_RTB_SOUND)->GetToolTipText(), L"打开声音");
    int vod = 0;
    ASSERT_EQ(CVideoSDKMgt::GetInstance()->SDK_LoginVODSvr("127.0.0.1", 5000, "u", "p"), 0);
    ASSERT_NE(vod = CVideoSDKMgt::GetInstance()->GetVODSvrHandle(), 0);
    bar->OnButton(IDC_RTB_SOUND);
    EXPECT_TRUE(bar->soundOn);
    EXPECT_EQ(bar->Button(IDC_RTB_SOUND)->GetToolTipText(), L"关闭声音");
    EXPECT_EQ(vmsfake::CallsOf("VoiceListening").back().ints, (std::vector<long long>{1, 2}));
    // A refused switch-off keeps the sound on.
    vmsfake::QueueResult("VoiceListening", 1);
    bar->OnButton(IDC_RTB_SOUND);
    EXPECT_TRUE(bar->soundOn);
    bar->OnButton(IDC_RTB_SOUND);
    EXPECT_FALSE(bar->soundOn);
    EXPECT_EQ(vmsfake::CallsOf("VoiceListening").back().ints, (std::vector<long long>{0, 2}));
    CVideoSDKMgt::GetInstance()->ForgetVODSvrLogin();
}

TEST_F(PlaybackBars, AClickOnAnotherPaneFocusesItAndReportsItOnce) {
    MakeSet();
    ASSERT_EQ(StartFile(2), 0);
    set->CVideoPlayBaseDlg::SetFocusIndex(1, 0);
    texts->Take();
    const CRect r2 = ScreenRectOf(Pane(2)->Surface());
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectClick(r2.CenterPoint().x, r2.CenterPoint().y);
    ZVGui_PumpMessages();
    EXPECT_EQ(set->m_nFocusIndex, 2);
    Lines notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("SelRecordDisp|0|", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("nIndex=2"), std::string::npos) << notes[0];
    // The focused pane again: nothing.
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectClick(r2.CenterPoint().x + 5, r2.CenterPoint().y);
    ZVGui_PumpMessages();
    EXPECT_EQ(Notes(), Lines{});
}

TEST_F(PlaybackBars, EscLeavesFullScreenAndCommandsRunAtTheSurface) {
    MakeSet();
    ASSERT_EQ(StartFile(1), 0);
    CRecordStaticExt* surface = Pane(1)->Surface();
    set->m_nDispMode = ZV_Common_Ui::DISP_FULL_SPLIT;
    surface->SetFocus();
    ZVGui_InjectKey(VK_ESCAPE, TRUE);
    ZVGui_InjectKey(VK_ESCAPE, FALSE);
    ZVGui_PumpMessages();
    EXPECT_FALSE(set->IsFullScreen());
    // The capture command posts the pane's request; close stops the pane through the window set.
    surface->SendMessage(WM_COMMAND, ID_RECORD_CAPTURE, 0);
    EXPECT_EQ(TakePosted(Pane(1)->m_hWnd, WM_ZV_CAPTURE_REQ), 0);
    surface->SendMessage(WM_COMMAND, ID_RECORD_CLOSE_VIDEO, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_IDLE);
    EXPECT_EQ(vmsfake::CallsOf("PlayRecordCtrl").back().ints.at(0), CTRL_STOP);
}

TEST_F(PlaybackBars, ZoomDrawsARegionWhoseFactorShrinksAndEscClosesOnlyTheWindow) {
    MakeSet();
    CRecordToolBar* bar = PlatformBar(1);
    ASSERT_NE(bar, nullptr);
    CRecordStaticExt* surface = Pane(1)->Surface();
    Pane(1)->FirstImageFrame();
    ZVGui_PumpMessages();
    bar->OnButton(IDC_RTB_ZOOM);
    ZVGui_PumpMessages();
    ASSERT_TRUE(surface->Zoom().IsArmed());
    const CRect r = ScreenRectOf(surface);
    CRect client;
    surface->GetClientRect(&client);
    // Narrower than 20 pixels: no zoom, however tall.
    Drag(CPoint(r.left + 50, r.top + 20), CPoint(r.left + 65, r.top + 200));
    EXPECT_FALSE(surface->Zoom().IsActive());
    EXPECT_TRUE(vmsfake::CallsOf("SetDisplayRegion").empty());
    Drag(CPoint(r.left + 40, r.top + 30), CPoint(r.left + 160, r.top + 120));
    ASSERT_TRUE(surface->Zoom().IsActive());
    const CRect pic =
        ZV_Common_Ui::PictureRect(CRect(40, 30, 160, 120), client.Width(), client.Height(), 1920, 1080);
    surface->SendMessage(WM_ZV_ZOOM_FACTOR, 2, 0);
    auto regions = vmsfake::CallsOf("SetDisplayRegion");
    ASSERT_EQ(regions.size(), 2u);
    const CRect mid = ZV_Common_Ui::ZoomFactorRect(pic, 2);
    EXPECT_EQ(regions[1].ints, (std::vector<long long>{1, 1, mid.left, mid.top, mid.right, mid.bottom}));
    // The selection is drawn in red into a frame.
    HDC screen = ::GetDC(nullptr);
    HDC frame = CreateCompatibleDC(screen);
    HBITMAP bits = CreateCompatibleBitmap(screen, client.Width(), client.Height());
    HGDIOBJ old = SelectObject(frame, bits);
    surface->DrawOverlay(frame);
    EXPECT_EQ(GetPixel(frame, 40, 60), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(frame, 100, 60), RGB(0, 0, 0));
    SelectObject(frame, old);
    DeleteObject(bits);
    DeleteDC(frame);
    ::ReleaseDC(nullptr, screen);
    // Esc over the active zoom: the window closes, zoom and the bar's button stay on.
    surface->SendMessage(WM_ZV_KEY_RELEASE, 0, 0);
    ZVGui_PumpMessages();
    EXPECT_FALSE(surface->Zoom().IsActive());
    EXPECT_TRUE(surface->Zoom().IsArmed());
    EXPECT_TRUE(bar->zoomOn);
    // Refused by the SDK: 20021 and the bar's zoom ends.
    texts->Take();
    vmsfake::QueueResult("SetDisplayRegion", 1);
    Drag(CPoint(r.left + 40, r.top + 30), CPoint(r.left + 160, r.top + 120));
    EXPECT_FALSE(surface->Zoom().IsArmed());
    EXPECT_FALSE(bar->zoomOn);
    const Lines notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("OcxMessage|" + std::to_string(MD_DEVICE_UNSUPPORTED) + "|", 0), 0u) << notes[0];
}

TEST_F(PlaybackBars, APressInTheSlidersMiddleSetsFiftyAtOnce) {
    MakeSet();
    ASSERT_EQ(StartFile(1), 0);
    ZV_Common_Ui::CSliderCtrlExt* slider = Pane(1)->Slider();
    RECT channel{};
    slider->GetChannelRect(&channel);
    CRect r = ScreenRectOf(slider);
    // The pane's progress timer stays put: the clock does not move.
    const int x = r.left + channel.left + (channel.right - channel.left + 1) / 2;
    ZVGui_InjectMouseMove(x, r.CenterPoint().y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, x, r.CenterPoint().y);
    ZVGui_PumpMessages();
    EXPECT_EQ(slider->GetPos(), 50);
    EXPECT_EQ(slider->dragging, 1);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, x, r.CenterPoint().y);
    ZVGui_PumpMessages();
    EXPECT_EQ(slider->dragging, 0);
    EXPECT_EQ(slider->GetPos(), 50);
}

// The pane's own progress slider on a local-file pane seeks the local player to the pressed point,
// as the local bar's slider does, says so with the seek's result, and keeps its thumb there while
// the player's reports from before the seek come in; the host's seek of the pane seeks it too.
TEST_F(PlaybackBars, ThePanesSliderSeeksALocalFile) {
    MakeSet();
    ASSERT_NE(LocalBar(1, 0, 60), nullptr);
    ZVGui_PumpMessages();
    texts->Take();
    vmsfake::Reset();
    ZV_Common_Ui::CSliderCtrlExt* slider = Pane(1)->Slider();
    ASSERT_TRUE(slider->IsWindowVisible());
    RECT channel{};
    slider->GetChannelRect(&channel);
    const CRect r = ScreenRectOf(slider);
    const int x = r.left + channel.left + (channel.right - channel.left + 1) / 2, y = r.CenterPoint().y;
    ZVGui_InjectMouseMove(x, y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, x, y);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, x, y);
    ZVGui_PumpMessages();
    const auto seeks = vmsfake::CallsOf("PlayLocalRecordCtrl");
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].ints, (std::vector<long long>{CTRL_SEEK, 50, 0}));
    EXPECT_EQ(Notes(), Lines{"ReplayCtrl|0|nCtrlType=7|nIndex=1|szNodeID="});
    Pane(1)->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 12);
    EXPECT_EQ(slider->GetPos(), 50);
    Pane(1)->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 51);
    EXPECT_EQ(slider->GetPos(), 51);
    // A seek the player refuses is said with its code, and the thumb follows the player again.
    vmsfake::QueueResult("PlayLocalRecordCtrl", VMS_NO_LOCAL_PLAYER);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, x + 20, y);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, x + 20, y);
    ZVGui_PumpMessages();
    EXPECT_EQ(Notes(), Lines{"ReplayCtrl|10059|nCtrlType=7|nIndex=1|szNodeID="});
    Pane(1)->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 52);
    EXPECT_EQ(slider->GetPos(), 52);
    // The host's seek of such a pane goes to the local player too.
    vmsfake::Reset();
    EXPECT_EQ(set->ReplayCtrl(1, 7, 30), 0);
    ASSERT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl")[0].ints, (std::vector<long long>{CTRL_SEEK, 30, 0}));
}

TEST_F(PlaybackBars, LocalSpeedStepsBetweenAnEighthAndEightTimes) {
    MakeSet();
    CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
    ASSERT_NE(bar, nullptr);
    HWND pane = Pane(1)->m_hWnd;
    struct Step {
        UINT button;
        const wchar_t* text;
        bool fast, slow, step;  // clickable afterwards
    };
    const Step steps[] = {
        {IDC_LTB_FAST, L"× 2", true, true, false},   {IDC_LTB_FAST, L"× 4", true, true, false},
        {IDC_LTB_FAST, L"× 8", false, true, false},  {IDC_LTB_SLOW, L"× 4", true, true, false},
        {IDC_LTB_SLOW, L"× 2", true, true, false},   {IDC_LTB_SLOW, L"× 1", true, true, true},
        {IDC_LTB_SLOW, L"× 1/2", true, true, false}, {IDC_LTB_SLOW, L"× 1/4", true, true, false},
        {IDC_LTB_SLOW, L"× 1/8", true, false, false}, {IDC_LTB_FAST, L"× 1/4", true, true, false},
        {IDC_LTB_FAST, L"× 1/2", true, true, false}, {IDC_LTB_FAST, L"× 1", true, true, true},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        bar->OnButton(s.button);
        EXPECT_EQ(TakePosted(pane, s.button == IDC_LTB_FAST ? WM_ZV_PLAYER_FAST : WM_ZV_PLAYER_SLOW), 0);
        EXPECT_EQ(bar->Text(IDC_LTB_SPEED), s.text);
        EXPECT_EQ(bar->Button(IDC_LTB_FAST)->m_passClicks != FALSE, s.fast);
        EXPECT_EQ(bar->Button(IDC_LTB_SLOW)->m_passClicks != FALSE, s.slow);
        EXPECT_EQ(bar->Button(IDC_LTB_STEP)->m_passClicks != FALSE, s.step);
    }
}

TEST_F(PlaybackBars, LocalProgressMovesTheSliderWritesTimesAndStopsAtTheEnd) {
    MakeSet();
    CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
    ASSERT_NE(bar, nullptr);
    ZVGui_PumpMessages();  // the bar asks the pane for its range when playing starts
    EXPECT_EQ(bar->m_nStart, 100u);
    EXPECT_EQ(bar->m_nEnd, 200u);
    HWND pane = Pane(1)->m_hWnd;
    vmsfake::SetValues("GetPlayLocalRecordStamp", {150});
    // The pane's play-time timer writes the current second, the bar's timer reads it.
    for (int i = 0; i < 2; ++i) {
        ZVWin32_AdvanceClock(1000);
        ZVGui_PumpMessages();
    }
    EXPECT_EQ(Pane(1)->m_strCurrentTime, "150");
    bar->OnProgressTimer();
    EXPECT_EQ(bar->m_nCurrent, 150u);
    EXPECT_EQ(bar->Slider()->GetPos(), 50);
    EXPECT_EQ(bar->Text(IDC_LTB_CUR_TIME), L"00:02:30");
    EXPECT_EQ(bar->Text(IDC_LTB_END_TIME), L"00:03:20");
    // The thumb the user holds stays in the hand; the time text still follows the player.
    bar->Slider()->m_bDragging = true;
    bar->Slider()->SetPos(80);
    Pane(1)->m_strCurrentTime = "160";
    bar->OnProgressTimer();
    EXPECT_EQ(bar->Slider()->GetPos(), 80);
    EXPECT_EQ(bar->Text(IDC_LTB_CUR_TIME), L"00:02:40");
    bar->Slider()->m_bDragging = false;
    // An end beyond a year of seconds is a time of day.
    setenv("TZ", "UTC", 1);
    tzset();
    bar->SetTimeRange(1709287200, 1709287300);  // 2024-03-01 10:00:00 UTC
    bar->SetCurrentSeconds(1709287230);
    vmsfake::SetValues("GetPlayLocalRecordStamp", {1709287230});
    Pane(1)->m_strCurrentTime = "1709287230";
    bar->OnProgressTimer();
    bar->SetTimeRange(1709287200, 1709287300);
    EXPECT_EQ(bar->Slider()->GetPos(), 30);
    EXPECT_EQ(bar->Text(IDC_LTB_CUR_TIME), L"10:00:30");
    EXPECT_EQ(bar->Text(IDC_LTB_END_TIME), L"10:01:40");
    unsetenv("TZ");
    tzset();
    // At the end: the bar stops the pane's time and the player.
    bar->SetTimeRange(100, 200);
    Pane(1)->m_strCurrentTime = "200";
    while (TakePosted(pane, WM_ZV_PLAYER_STOP) != -1) {
    }
    bar->OnProgressTimer();
    EXPECT_EQ(TakePosted(pane, WM_ZV_LOCAL_TIME_STOP), 0);
    EXPECT_EQ(TakePosted(pane, WM_ZV_PLAYER_STOP), 0);
}

TEST_F(PlaybackBars, ALocalFilePlayedToItsEndSaysSoOnceEachTime) {
    MakeSet();
    const std::string done = std::string("OcxMessage|0|description=") + ZV_A("录像播放完成");
    struct Case {
        const char* what;
        bool progressEnd;   // the player reports 100
        DWORD beforeBar;    // then this much time passes
        bool barEnd;        // the bar's time reaches the end (else the stop button is pressed)
        int notices;
    } cases[] = {
        {"the player's end, then the bar's before the notice", true, 0, true, 1},
        {"the bar's end alone", false, 0, true, 1},
        {"the notice, then the bar's end", true, 2000, true, 1},
        {"stopped before the end", false, 0, false, 0},
        {"the player's end, then stopped", true, 500, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
        ASSERT_NE(bar, nullptr);
        ZVGui_PumpMessages();
        texts->Take();
        if (c.progressEnd) Pane(1)->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 100);
        ZVWin32_AdvanceClock(c.beforeBar);
        ZVGui_PumpMessages();
        if (c.barEnd) {
            // The bar's next second reads the end.
            vmsfake::SetValues("GetPlayLocalRecordStamp", {200});
            Pane(1)->m_strCurrentTime = "200";
            ZVWin32_AdvanceClock(1000);
        } else {
            bar->OnButton(IDC_LTB_STOP);
        }
        ZVGui_PumpMessages();
        EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_IDLE);
        // A late report of the player's thread reaches the stopped pane.
        Pane(1)->SendMessage(WM_ZV_LOCAL_PROGRESS, 0, 100);
        for (int i = 0; i < 5; ++i) {
            ZVWin32_AdvanceClock(1000);
            ZVGui_PumpMessages();
        }
        int said = 0;
        for (const std::string& n : Notes()) said += n == done ? 1 : 0;
        EXPECT_EQ(said, c.notices);
        vmsfake::SetValues("GetPlayLocalRecordStamp", {0});
    }
}

// What a local file says of its end belongs to it: started again within the notice's two seconds,
// the pane plays the next file without the old file's "录像播放完成", without the progress of 100
// its player posted just before the stop, and without the bar's stop at its end or the bar's first
// second reading the old file's last play time against the new range; the next file's own end is
// said as ever.
TEST_F(PlaybackBars, TheEndOfALocalFileStaysWithThatFile) {
    MakeSet();
    const std::string done = std::string("OcxMessage|0|description=") + ZV_A("录像播放完成");
    HWND surface = Pane(1)->PlayHandle();
    const struct {
        const char* what;
        std::function<void(CLocalPlayerToolBar*)> end;  // how the first file ends before the new start
    } cases[] = {
        {"the player's end, a second before the new start",
         [&](CLocalPlayerToolBar*) {
             EXPECT_TRUE(set->OnLocalPlayProgress(surface, 100));
             ZVGui_PumpMessages();
             ZVWin32_AdvanceClock(1000);
             ZVGui_PumpMessages();
         }},
        {"the player's end still queued",
         [&](CLocalPlayerToolBar*) { EXPECT_TRUE(set->OnLocalPlayProgress(surface, 100)); }},
        {"the bar's stop at the end still queued",
         [&](CLocalPlayerToolBar* bar) {
             Pane(1)->m_strCurrentTime = "200";
             bar->OnProgressTimer();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
        ASSERT_NE(bar, nullptr);
        ZVGui_PumpMessages();
        c.end(bar);
        vmsfake::SetValues("PlayLocalRecord", {0, 60});
        ASSERT_EQ(set->ReplayLocalRecord("/media/b.avi", 1), 0);
        texts->Take();
        for (int i = 0; i < 5; ++i) {
            ZVWin32_AdvanceClock(1000);
            ZVGui_PumpMessages();
        }
        EXPECT_EQ(Notes(), Lines{});
        EXPECT_EQ(Pane(1)->m_nReplayState, REPLAY_PLAYING);
        EXPECT_EQ(Pane(1)->m_strFileId, "/media/b.avi");
        EXPECT_EQ(Pane(1)->Slider()->GetPos(), 0);
        // The new file's end.
        EXPECT_TRUE(set->OnLocalPlayProgress(surface, 100));
        Lines got;
        ASSERT_TRUE(livetest::AdvanceUntil(
            2000,
            [&] {
                for (const std::string& t : texts->Take()) got.push_back(recordtest::Summary(t));
                return !got.empty();
            },
            true));
        EXPECT_EQ(got, Lines{done});
        set->CloseAllReplayVideo();
        ZVGui_PumpMessages();
        texts->Take();
    }
}

TEST_F(PlaybackBars, BurstCapturesGoToTheBurstFolder) {
    MakeSet();
    CRecordToolBar* bar = PlatformBar(1);
    ASSERT_NE(bar, nullptr);
    Pane(1)->FirstImageFrame();
    ZVGui_PumpMessages();
    const std::string captures = CZVConfigFile::GetInstance()->GetCaptureSavePath();
    bar->OnButton(IDC_RTB_BURST);
    ASSERT_FALSE(Pane(1)->m_strBurstName.empty());
    const std::string folder = captures + "/" + Pane(1)->m_strBurstName + "/";
    texts->Take();
    ZVWin32_AdvanceClock(1000);
    ZVGui_PumpMessages();
    const auto shots = vmsfake::CallsOf("StreamCapture");
    ASSERT_EQ(shots.size(), 1u);
    const std::string path = shots[0].texts.at(0).value_or("");
    EXPECT_EQ(path.rfind(folder + recordtest::kNode + "_", 0), 0u) << path;
    // Milliseconds after the seconds: year-month-day_hour-minute-second.ms
    EXPECT_TRUE(std::regex_search(path, std::regex("_[0-9]+-[0-9]+-[0-9]+_[0-9]+-[0-9]+-[0-9]+\\.[0-9]+_"))) << path;
    EXPECT_EQ(Notes(), Lines{}) << "quiet while the burst runs";
    Pane(1)->KillTimer(ZV_Common_Ui::kBurstCaptureTimer);

    // A local player pane's bursts go to the folder too, under the file's name.
    ASSERT_NE(LocalBar(2, 100, 200), nullptr);
    Pane(2)->StartBurstCapture();
    vmsfake::Reset();
    ZVWin32_AdvanceClock(1000);
    ZVGui_PumpMessages();
    const auto local = vmsfake::CallsOf("StreamCapture");
    ASSERT_EQ(local.size(), 1u);
    const std::string localPath = local[0].texts.at(0).value_or("");
    EXPECT_EQ(localPath.rfind(captures + "/" + Pane(2)->m_strBurstName + "/#_#_#_#_#_", 0), 0u) << localPath;
    EXPECT_EQ(localPath.substr(localPath.size() - 6), "_a.jpg") << localPath;
    Pane(2)->KillTimer(ZV_Common_Ui::kBurstCaptureTimer);
}

TEST_F(PlaybackBars, LocalCaptureNoteClearsAfterTwoSecondsAndIsNotRestarted) {
    MakeSet();
    CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
    ASSERT_NE(bar, nullptr);
    HWND pane = Pane(1)->m_hWnd;
    bar->OnButton(IDC_LTB_CAPTURE);
    EXPECT_EQ(TakePosted(pane, WM_ZV_CAPTURE_REQ), 0);
    EXPECT_EQ(bar->Text(IDC_LTB_NOTE), L"抓图成功！");
    ZVWin32_AdvanceClock(1500);
    ZVGui_PumpMessages();
    bar->OnButton(IDC_LTB_CAPTURE);  // posts, but the 2000 ms run on
    EXPECT_EQ(TakePosted(pane, WM_ZV_CAPTURE_REQ), 0);
    ZVWin32_AdvanceClock(499);
    ZVGui_PumpMessages();
    EXPECT_EQ(bar->Text(IDC_LTB_NOTE), L"抓图成功！");
    ZVWin32_AdvanceClock(2);
    ZVGui_PumpMessages();
    EXPECT_EQ(bar->Text(IDC_LTB_NOTE), L"");
}

TEST_F(PlaybackBars, LocalPlayStepAndSeekDriveThePane) {
    MakeSet();
    CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
    ASSERT_NE(bar, nullptr);
    ZVGui_PumpMessages();
    CRecordPlaySubDlg* pane = Pane(1);
    // Pause, then play through the pane.
    bar->OnButton(IDC_LTB_PLAY);
    ZVGui_PumpMessages();
    EXPECT_EQ(pane->m_nReplayState, REPLAY_PAUSED);
    EXPECT_EQ(bar->Button(IDC_LTB_PLAY)->GetToolTip() != nullptr, true);
    EXPECT_TRUE(bar->m_bPaused);
    bar->OnButton(IDC_LTB_PLAY);
    ZVGui_PumpMessages();
    EXPECT_EQ(pane->m_nReplayState, REPLAY_PLAYING);
    EXPECT_FALSE(bar->m_bPaused);
    // One frame forward while playing, then play resumes.
    bar->OnButton(IDC_LTB_STEP);
    ZVGui_PumpMessages();
    EXPECT_EQ(pane->m_nReplayState, REPLAY_STEP);
    bar->OnButton(IDC_LTB_PLAY);
    ZVGui_PumpMessages();
    EXPECT_EQ(pane->m_nReplayState, REPLAY_PLAYING);
    // A slider release seeks to its percent.
    bar->Slider()->SetPos(40);
    bar->SendMessage(WM_ZV_SLIDER_RELEASED, IDC_LTB_SLIDER, 40);
    ZVGui_PumpMessages();
    EXPECT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl").back().ints, (std::vector<long long>{CTRL_SEEK, 40, 0}));
    // Stop ends the pane.
    bar->OnButton(IDC_LTB_STOP);
    ZVGui_PumpMessages();
    EXPECT_EQ(pane->m_nReplayState, REPLAY_IDLE);
}

// The local bar's seek takes the player's answer: a refused seek (the file has ended meanwhile)
// puts the thumb back where the player is and leaves bar and pane paused as they were; a seek that
// is taken plays on from there, and bar and pane both say so.
TEST_F(PlaybackBars, ALocalBarSeekFollowsThePlayersAnswer) {
    MakeSet();
    CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
    ASSERT_NE(bar, nullptr);
    ZVGui_PumpMessages();
    CRecordPlaySubDlg* pane = Pane(1);
    bar->OnButton(IDC_LTB_PLAY);  // pause
    ZVGui_PumpMessages();
    ASSERT_EQ(pane->m_nReplayState, REPLAY_PAUSED);
    ASSERT_TRUE(bar->m_bPaused);
    pane->m_strCurrentTime = "130";
    bar->OnProgressTimer();
    ASSERT_EQ(bar->Slider()->GetPos(), 30);

    vmsfake::SetResult("PlayLocalRecordCtrl", VMS_NO_PLAYBACK);
    bar->Slider()->SetPos(70);
    bar->SendMessage(WM_ZV_SLIDER_RELEASED, IDC_LTB_SLIDER, 70);
    ZVGui_PumpMessages();
    EXPECT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl").back().ints,
              (std::vector<long long>{CTRL_SEEK, 70, 0}));
    EXPECT_EQ(bar->Slider()->GetPos(), 30) << "the thumb goes back to the player's place";
    EXPECT_TRUE(bar->m_bPaused);
    EXPECT_EQ(pane->m_nReplayState, REPLAY_PAUSED);

    vmsfake::SetResult("PlayLocalRecordCtrl", 0);
    bar->Slider()->SetPos(60);
    bar->SendMessage(WM_ZV_SLIDER_RELEASED, IDC_LTB_SLIDER, 60);
    ZVGui_PumpMessages();
    EXPECT_EQ(bar->Slider()->GetPos(), 60);
    EXPECT_FALSE(bar->m_bPaused);
    EXPECT_EQ(pane->m_nReplayState, REPLAY_PLAYING) << "the player plays on from a seek";
}

TEST_F(PlaybackBars, LocalSliderPressCentresTheThumbAndHomeReportsZero) {
    MakeSet();
    CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
    ASSERT_NE(bar, nullptr);
    bar->ShowWindow(SW_SHOW);
    CLocalPlaySlider* slider = bar->Slider();
    ASSERT_EQ(slider->ThumbWidth(), 13) << "the slider's bitmaps are missing";
    slider->MoveWindow(4, 2, 213, 15, TRUE);
    slider->ShowWindow(SW_SHOW);
    slider->SetPos(50);
    ASSERT_EQ(slider->Usable(), 200);
    EXPECT_EQ(slider->PixelOfPos(), 100);
    const CRect r = ScreenRectOf(slider);
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectMouseMove(r.left + 150, r.top + 7);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, r.left + 150, r.top + 7);
    ZVGui_PumpMessages();
    EXPECT_EQ(slider->GetPos(), 72);
    EXPECT_EQ(slider->PixelOfPos(), 144);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, r.left + 150, r.top + 7);
    ZVGui_PumpMessages();
    // The release reached the bar, which sought the pane.
    EXPECT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl").back().ints, (std::vector<long long>{CTRL_SEEK, 72, 0}));
    // Home at 0 still reports a release.
    slider->SetPos(0);
    slider->SendMessage(WM_KEYDOWN, VK_HOME, 0);
    WPARAM id = 0;
    EXPECT_EQ(TakePosted(bar->m_hWnd, WM_ZV_SLIDER_RELEASED, &id), 0);
    EXPECT_EQ(id, IDC_LTB_SLIDER);
}

// A thumb pressed stays in the hand until the release, however soon after the pointer came onto the
// slider it was pressed and wherever the pointer goes meanwhile: the hover that follows 10 ms later
// and a leave while the button is down do not drop it.
TEST_F(PlaybackBars, ALocalSliderThumbPressedOnArrivalIsDraggedToTheRelease) {
    MakeSet();
    CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
    ASSERT_NE(bar, nullptr);
    bar->ShowWindow(SW_SHOW);
    CLocalPlaySlider* slider = bar->Slider();
    ASSERT_EQ(slider->ThumbWidth(), 13) << "the slider's bitmaps are missing";
    slider->MoveWindow(4, 2, 213, 15, TRUE);
    slider->ShowWindow(SW_SHOW);
    slider->SetPos(50);
    const CRect r = ScreenRectOf(slider);
    const int y = r.top + 7;
    ZVWin32_AdvanceClock(1000);
    // In, and pressed on the thumb at once.
    ZVGui_InjectMouseMove(r.left + 106, y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, r.left + 106, y);
    ZVGui_PumpMessages();
    ASSERT_TRUE(slider->m_bDragging);
    // The hover comes while the button is down; the drag goes on past the slider's end and back.
    ZVWin32_AdvanceClock(20);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseMove(r.left + 160, y);
    ZVGui_PumpMessages();
    EXPECT_TRUE(slider->m_bDragging);
    EXPECT_EQ(slider->GetPos(), 74);
    ZVGui_InjectMouseMove(r.left + 160, r.bottom + 30);
    ZVWin32_AdvanceClock(20);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseMove(r.left + 180, y);
    ZVGui_PumpMessages();
    EXPECT_TRUE(slider->m_bDragging);
    EXPECT_EQ(slider->GetPos(), 84);
    vmsfake::Reset();
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, r.left + 180, y);
    ZVGui_PumpMessages();
    EXPECT_FALSE(slider->m_bDragging);
    ASSERT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl")[0].ints, (std::vector<long long>{CTRL_SEEK, 84, 0}));
    // Released outside the slider, the thumb is let go there at once, and sought to.
    vmsfake::Reset();
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, r.left + 180, y);
    ZVGui_InjectMouseMove(r.left + 180, r.bottom + 30);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, r.left + 180, r.bottom + 30);
    ZVGui_PumpMessages();
    EXPECT_FALSE(slider->m_bDragging);
    EXPECT_EQ(slider->GetPos(), 87) << "the press centred the thumb under the pointer";
    ASSERT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl").size(), 1u);
    EXPECT_EQ(vmsfake::CallsOf("PlayLocalRecordCtrl")[0].ints, (std::vector<long long>{CTRL_SEEK, 87, 0}));
}

TEST_F(PlaybackBars, ImageButtonsFollowHoverAndLeave) {
    MakeSet();
    CLocalPlayerToolBar* bar = LocalBar(1, 100, 200);
    ASSERT_NE(bar, nullptr);
    Pane(1)->ShowToolBar();
    bar->ShowWindow(SW_SHOW);
    ZVGui_PumpMessages();
    CPngButton* stop = bar->Button(IDC_LTB_STOP);
    const CRect r = ScreenRectOf(stop);
    ASSERT_GT(r.Width(), 0);
    ZVGui_InjectMouseMove(r.CenterPoint().x, r.CenterPoint().y);
    ZVGui_PumpMessages();
    ZVWin32_AdvanceClock(20);
    ZVGui_PumpMessages();
    EXPECT_EQ(stop->GetDrawState(), CPngButton::kHover);
    const CRect whole = ScreenRectOf(bar);
    ZVGui_InjectMouseMove(whole.left + 2, whole.bottom - 3);
    ZVGui_PumpMessages();
    ZVWin32_AdvanceClock(20);
    ZVGui_PumpMessages();
    EXPECT_EQ(stop->GetDrawState(), CPngButton::kNormal);
}

}  // namespace
