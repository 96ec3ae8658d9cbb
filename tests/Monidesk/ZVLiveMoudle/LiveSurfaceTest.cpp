// The live pane's video surface and tool bar on the headless window system: scripted mouse input,
// the zoom selection against the SDK's test double, the tool bar's layout and buttons, and the
// overlay drawn into a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "LiveTestSupport.h"
#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVLiveMoudle/ARLabel/ARLabelConfig.h"
#include "ZVLiveMoudle/LiveMonitor/LiveVideoToolBar.h"
#include "ZVWin32CodePage.h"
#include "common_ui/DigitalZoom.h"
#include "common_ui/WndMessages.h"

namespace {

using ZV_Live_Moudle::CLiveVideoToolBar;
using ZV_Live_Moudle::CRealPlayStatic;
using ZV_Live_Moudle::CRealPlaySubDlg;
using ZV_Live_Moudle::LayoutToolBar;

using livetest::kCam;
using livetest::kOther;
using livetest::ModalTexts;

TEST(LiveToolBarLayout, PlacesWhatFitsAndSpreadsWhenAllFit) {
    struct Case {
        int width, visible, count, margin, gap;
    } cases[] = {
        {40, 4, 1, 10, 10},    {40, 5, 1, 10, 10},     // only one fits
        {120, 4, 3, 20, 10},   {120, 5, 3, 20, 10},    // three of them with a wider margin
        {200, 4, 4, 10, 33},   {200, 5, 5, 10, 20},    // all fit: spread over the width
        {566, 4, 4, 10, 155},  {566, 5, 5, 10, 111},
        {10, 5, 1, -5, 10},    {273, 0, 0, 0, 0},      // never fewer than one; nothing to place
    };
    for (const Case& c : cases) {
        const ZV_Live_Moudle::ToolBarPlacement p = LayoutToolBar(c.width, c.visible);
        EXPECT_EQ(p.count, c.count) << c.width << "/" << c.visible;
        EXPECT_EQ(p.margin, c.margin) << c.width << "/" << c.visible;
        EXPECT_EQ(p.gap, c.gap) << c.width << "/" << c.visible;
    }
}

// A frame of the surface's size, black, for its overlay to draw into.
class OverlayFrame {
public:
    explicit OverlayFrame(CRealPlayStatic* s) : m_surface(s) {
        s->GetClientRect(&m_client);
        HDC screen = ::GetDC(nullptr);
        m_dc = ::CreateCompatibleDC(screen);
        m_bitmap = ::CreateCompatibleBitmap(screen, m_client.Width(), m_client.Height());
        ::ReleaseDC(nullptr, screen);
        m_old = ::SelectObject(m_dc, m_bitmap);
    }
    ~OverlayFrame() {
        ::SelectObject(m_dc, m_old);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(m_dc);
    }
    void Draw() {
        ::FillRect(m_dc, &m_client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        m_surface->DrawOverlay(m_dc);
    }
    COLORREF Pixel(int x, int y) const { return ::GetPixel(m_dc, x, y); }
    const CRect& Client() const { return m_client; }

private:
    CRealPlayStatic* m_surface;
    CRect m_client;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

class LiveSurface : public livetest::LiveTest {
protected:
    CRealPlayStatic* Surf(int i) { return live->LivePane(i)->Surface(); }
    CRect ScreenRect(int i) {
        CRect r;
        ::GetWindowRect(Handle(i), &r);
        return r;
    }
    void Drag(POINT from, POINT to) {
        ZVWin32_AdvanceClock(1000);  // no double click with the last press
        ZVGui_InjectMouseMove(from.x, from.y);
        ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, from.x, from.y);
        ZVGui_PumpMessages();
        for (int k = 1; k <= 4; ++k) {
            ZVGui_InjectMouseMove(from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4);
            ZVGui_PumpMessages();
        }
        ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, to.x, to.y);
        ZVGui_PumpMessages();
    }
    // The posted message of that number to the pane, taken from its queue; -1 when none.
    LPARAM TakePosted(CRealPlaySubDlg* pane, UINT message) {
        MSG msg;
        if (!PeekMessageW(&msg, pane->m_hWnd, message, message, PM_REMOVE)) return -1;
        return msg.lParam;
    }
    // One "OcxMessage" with 20021 and the device's refusal, in the ANSI code page.
    void ExpectRefused() {
        const std::vector<std::string> raw = texts->Take();
        std::vector<std::string> notes;
        for (const std::string& line : livetest::ParseTexts(raw))
            if (line.rfind("OcxMessage|", 0) == 0) notes.push_back(line);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], "OcxMessage|" + std::to_string(MD_DEVICE_UNSUPPORTED) + "|-|-");
        const std::string said = ZV_A("该设备不支持！");
        bool found = false;
        for (const std::string& t : raw) found = found || t.find(said) != std::string::npos;
        EXPECT_TRUE(found);
    }
    std::vector<std::string> Actions(const char* action) {
        std::vector<std::string> out;
        for (const std::string& line : texts->Parsed())
            if (line.rfind(std::string(action) + "|", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(LiveSurface, DraggingPaneOneOntoPaneThreeSwapsThem) {
    MakeLive();
    CRealPlaySubDlg* first = Playing(1, kCam);
    CRealPlaySubDlg* third = Playing(3, kOther);
    texts->Take();
    Drag(ScreenRect(1).CenterPoint(), ScreenRect(3).CenterPoint());
    EXPECT_EQ(live->LivePane(3), first);
    EXPECT_EQ(live->LivePane(1), third);
    EXPECT_EQ(Node(3), kCam);
    EXPECT_EQ(Node(1), kOther);
    EXPECT_EQ(live->m_nFocusIndex, 3);
    EXPECT_EQ(first->Surface()->m_nPaneIndex, 3);
    const std::vector<std::string> sel = Actions("SelDisp");
    ASSERT_FALSE(sel.empty());
    EXPECT_EQ(sel.back().rfind(std::string("SelDisp|0|3|") + kCam + "|", 0), 0u) << sel.back();
    // A press on a pane that does not play arms no drag: the focus moves, nothing is swapped.
    const POINT idle = ScreenRect(2).CenterPoint();
    Drag(idle, ScreenRect(4).CenterPoint());
    EXPECT_EQ(live->LivePane(3), first);
    EXPECT_EQ(Status(2), 0);
}

TEST_F(LiveSurface, ZoomSelectionsEndSilentlyOrAreRefusedOrShowTheRegion) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1, kCam);
    pane->CreateToolBar();
    CLiveVideoToolBar* bar = pane->ToolBar();
    ASSERT_NE(bar, nullptr);
    const CRect r = ScreenRect(1);
    CRect client;
    Surf(1)->GetClientRect(&client);
    auto arm = [&] {
        bar->OnButton(ZV_Live_Moudle::IDC_TB_ZOOM);
        ZVGui_PumpMessages();
        ASSERT_TRUE(Surf(1)->Zoom().IsArmed());
    };

    // Narrower than 20 pixels: no question to the SDK, no message, the zoom stays armed.
    arm();
    vmsfake::Reset();
    Drag(CPoint(r.left + 50, r.top + 50), CPoint(r.left + 65, r.top + 120));
    EXPECT_TRUE(vmsfake::CallsOf("GetPictureResolution").empty());
    EXPECT_TRUE(Actions("OcxMessage").empty());
    EXPECT_FALSE(Surf(1)->Zoom().IsActive());
    EXPECT_TRUE(Surf(1)->Zoom().IsArmed());

    // Accepted: the region in picture pixels goes to the zoom window's picture, which is sized.
    Drag(CPoint(r.left + 100, r.top + 60), CPoint(r.left + 200, r.top + 120));
    ASSERT_TRUE(Surf(1)->Zoom().IsActive());
    auto regions = vmsfake::CallsOf("SetDisplayRegion");
    ASSERT_EQ(regions.size(), 1u);
    const CRect pic = ZV_Common_Ui::PictureRect(CRect(100, 60, 200, 120), client.Width(), client.Height(), 1920, 1080);
    EXPECT_EQ(regions[0].ints, (std::vector<long long>{1, 1, pic.left, pic.top, pic.right, pic.bottom}));
    ZV_Common_Ui::CDigitalZoom* zoomWnd = Surf(1)->Zoom().ZoomWindow();
    ASSERT_NE(zoomWnd, nullptr);
    EXPECT_EQ(regions[0].pointers[1], zoomWnd->PictureWindow());
    EXPECT_TRUE(zoomWnd->IsWindowVisible());
    // Factor 2 shows the middle three fifths.
    ::SendMessageW(Handle(1), WM_ZV_ZOOM_FACTOR, 2, 0);
    regions = vmsfake::CallsOf("SetDisplayRegion");
    ASSERT_EQ(regions.size(), 2u);
    const CRect mid = ZV_Common_Ui::ZoomFactorRect(pic, 2);
    EXPECT_EQ(regions[1].ints, (std::vector<long long>{1, 1, mid.left, mid.top, mid.right, mid.bottom}));
    // Esc closes the zoom window only: the zoom stays on and the next press of the button ends it.
    ::SendMessageW(Handle(1), WM_ZV_KEY_RELEASE, 0, 0);
    ZVGui_PumpMessages();
    EXPECT_FALSE(Surf(1)->Zoom().IsActive());
    EXPECT_FALSE(zoomWnd->IsWindowVisible());
    EXPECT_TRUE(bar->m_bZoomOn);

    // Refused by the SDK: 20021 "该设备不支持！", the zoom and the tool bar's zoom state end.
    texts->Take();
    vmsfake::QueueResult("SetDisplayRegion", 1);
    Drag(CPoint(r.left + 100, r.top + 60), CPoint(r.left + 200, r.top + 120));
    EXPECT_FALSE(Surf(1)->Zoom().IsActive());
    EXPECT_FALSE(Surf(1)->Zoom().IsArmed());
    EXPECT_FALSE(bar->m_bZoomOn);
    ExpectRefused();
    // After a refusal the next press of the button starts the zoom again.
    EXPECT_EQ(TakePosted(pane, ZV_Live_Moudle::WM_ZV_TOGGLE_ZOOM), -1);
    bar->OnButton(ZV_Live_Moudle::IDC_TB_ZOOM);
    EXPECT_EQ(TakePosted(pane, ZV_Live_Moudle::WM_ZV_TOGGLE_ZOOM), 1);

    // No picture size: refused the same way.
    Surf(1)->ToggleZoom();
    texts->Take();
    vmsfake::QueueResult("GetPictureResolution", 1);
    Drag(CPoint(r.left + 100, r.top + 60), CPoint(r.left + 200, r.top + 120));
    ExpectRefused();
}

TEST_F(LiveSurface, TheTwentyFirstRegionPointIsRefused) {
    MakeLive();
    Playing(1, kCam);
    CRealPlayStatic* s = Surf(1);
    s->m_bModeFlag = true;
    s->RunCommand(ZV_Live_Moudle::ID_ADD_REGION_LABEL);
    const CRect r = ScreenRect(1);
    for (int i = 0; i < 21; ++i) {
        ZVGui_InjectClick(r.left + 10 + i * 5, r.top + 10 + (i % 4) * 20);
        ZVGui_PumpMessages();
    }
    EXPECT_EQ(s->RegionPointCount(), ZV_Live_Moudle::kMaxRegionPoints);
    EXPECT_EQ(s->m_nLabelPointCount, ZV_Live_Moudle::kMaxRegionPoints);
    EXPECT_EQ(ModalTexts(), (std::vector<std::string>{"标签配置|区域标签最多20个点"}));
    s->RunCommand(ZV_Live_Moudle::ID_CANCEL_LABEL);
    EXPECT_EQ(s->RegionPointCount(), 0);
    EXPECT_FALSE(s->m_bRegionMode);
}

TEST_F(LiveSurface, ManualAlarmSendsTheNodeAndTheTime) {
    MakeLive();
    Playing(2, kCam);
    SYSTEMTIME t{2024, 3, 0, 5, 9, 7, 2, 0};
    ZVWin32_SetManualClock(TRUE, 5000000, &t);
    Surf(2)->RunCommand(ZV_Live_Moudle::ID_MANUAL_ALARM);
    const auto calls = vmsfake::CallsOf("ClientManualAlarm");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].login, CVideoSDKMgt::GetInstance()->GetLoginHandle());
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{1, 3, 200, 1, 101}));
    EXPECT_EQ(calls[0].texts[0].value_or(""), "2024-03-05 09:07:02");
    EXPECT_EQ(calls[0].texts[1].value_or(""), ZV_A("手动告警"));
}

TEST_F(LiveSurface, ToolBarButtonsPostToThePaneAndKeepTheirStates) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1, kCam);
    pane->CreateToolBar();
    CLiveVideoToolBar* bar = pane->ToolBar();
    ASSERT_NE(bar, nullptr);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(bar->m_hWnd, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 140);

    using namespace ZV_Live_Moudle;
    // Record twice: start, then stop, and the tooltip is back.
    bar->OnButton(IDC_TB_RECORD);
    EXPECT_EQ(TakePosted(pane, WM_ZV_LIVE_RECORD_START), 0);
    EXPECT_EQ(bar->Button(IDC_TB_RECORD)->GetToolTipText(), L"停止本地录像");
    bar->OnButton(IDC_TB_RECORD);
    EXPECT_EQ(TakePosted(pane, WM_ZV_LIVE_RECORD_STOP), 0);
    EXPECT_EQ(bar->Button(IDC_TB_RECORD)->GetToolTipText(), L"开始本地录像");
    // The ratio alternates 1 and 0.
    for (LPARAM want : {1, 0, 1}) {
        bar->OnButton(IDC_TB_RATIO);
        EXPECT_EQ(TakePosted(pane, WM_ZV_VIDEO_RATIO), want);
    }
    // Zoom while AR is on: a message box and nothing posted.
    bar->m_bAROn = true;
    bar->OnButton(IDC_TB_ZOOM);
    EXPECT_EQ(TakePosted(pane, WM_ZV_TOGGLE_ZOOM), -1);
    EXPECT_EQ(ModalTexts(), (std::vector<std::string>{"提示|请先关闭增强现实"}));
    bar->m_bAROn = false;

    // Sound needs a stream-server login.
    bar->OnButton(IDC_TB_SOUND);
    EXPECT_TRUE(vmsfake::CallsOf("VoiceListening").empty());
    EXPECT_FALSE(bar->m_bSoundOn);
    EXPECT_EQ(bar->Button(IDC_TB_SOUND)->GetToolTipText(), L"打开声音");
    ASSERT_EQ(CVideoSDKMgt::GetInstance()->SDK_LoginStreamSvr("u", "p", 7, "127.0.0.1", 9000), 0);
    vmsfake::QueueResult("VoiceListening", VMS_CONNECT_FAILED);
    bar->OnButton(IDC_TB_SOUND);
    EXPECT_FALSE(bar->m_bSoundOn);
    EXPECT_FALSE(bar->Button(IDC_TB_SOUND)->IsPressed());
    bar->OnButton(IDC_TB_SOUND);
    EXPECT_TRUE(bar->m_bSoundOn);
    EXPECT_TRUE(bar->Button(IDC_TB_SOUND)->IsPressed());
    EXPECT_EQ(bar->Button(IDC_TB_SOUND)->GetToolTipText(), L"关闭声音");
    bar->OnButton(IDC_TB_SOUND);
    const auto voice = vmsfake::CallsOf("VoiceListening");
    ASSERT_EQ(voice.size(), 3u);
    EXPECT_EQ(voice[1].pointers[0], Handle(1));
    EXPECT_EQ(voice[1].ints, (std::vector<long long>{1, 1}));
    EXPECT_EQ(voice[2].ints, (std::vector<long long>{0, 1}));
    EXPECT_FALSE(bar->m_bSoundOn);
    CVideoSDKMgt::GetInstance()->SDK_LogoutStreamSvr(7);

    // Five buttons in the split view, four in full screen, as many as fit in a narrow bar.
    auto shown = [&] {
        int n = 0;
        for (CImageButton* b : bar->m_buttonOrder) n += (b->GetStyle() & WS_VISIBLE) ? 1 : 0;
        return n;
    };
    bar->SetWindowPos(nullptr, 0, 0, 273, 34, SWP_NOZORDER | SWP_NOACTIVATE);
    bar->Layout();
    EXPECT_EQ(shown(), 5);
    live->m_nDispMode = ZV_Common_Ui::DISP_FULL_SPLIT;
    bar->Layout();
    EXPECT_EQ(shown(), 4);
    live->m_nDispMode = ZV_Common_Ui::DISP_SPLIT;
    bar->SetWindowPos(nullptr, 0, 0, 100, 34, SWP_NOZORDER | SWP_NOACTIVATE);
    bar->Layout();
    EXPECT_EQ(shown(), 3);
    CRect b0;
    bar->m_buttonOrder[0]->GetWindowRect(&b0);
    bar->ScreenToClient(&b0);
    EXPECT_EQ(b0, CRect(10, 8, 30, 24));
}

TEST_F(LiveSurface, TheOverlayDrawsTheSelectionAndTheRecordMark) {
    MakeLive();
    Playing(1, kCam);
    CRealPlayStatic* s = Surf(1);
    OverlayFrame overlay(s);
    const CRect client = overlay.Client();
    auto frame = [&] { overlay.Draw(); };
    const COLORREF red = RGB(255, 0, 0), black = RGB(0, 0, 0);

    // A selection being drawn: a 1-pixel red frame, nothing inside.
    s->ToggleZoom();
    const CRect r = ScreenRect(1);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, r.left + 40, r.top + 30);
    ZVGui_InjectMouseMove(r.left + 140, r.top + 90);
    ZVGui_PumpMessages();
    frame();
    EXPECT_EQ(overlay.Pixel(40, 30), red);
    EXPECT_EQ(overlay.Pixel(90, 30), red);
    EXPECT_EQ(overlay.Pixel(139, 60), red);
    EXPECT_EQ(overlay.Pixel(90, 60), black);
    EXPECT_EQ(overlay.Pixel(39, 30), black);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, r.left + 45, r.top + 35);  // too small: ends silently
    ZVGui_PumpMessages();
    s->ToggleZoom();

    // The local record mark: a red disc at the bottom left and "L".
    ASSERT_EQ(live->RecordPlayPaint(1, 1, 0), 0);
    frame();
    EXPECT_EQ(overlay.Pixel(11, client.Height() - 43), red);
    EXPECT_EQ(overlay.Pixel(60, client.Height() - 43), black);
    bool text = false;
    for (int y = client.Height() - 50; y < client.Height() - 36 && !text; ++y)
        for (int x = 25; x < 35 && !text; ++x) text = overlay.Pixel(x, y) != black;
    EXPECT_TRUE(text);

    // Twenty region points with AR on: drawn with the closing line (once the marks are off).
    ASSERT_EQ(live->RecordPlayPaint(1, 0, 0), 0);
    s->m_bModeFlag = true;
    s->RunCommand(ZV_Live_Moudle::ID_ADD_REGION_LABEL);
    for (POINT p : {POINT{100, 100}, POINT{200, 100}, POINT{200, 200}}) {
        ZVGui_InjectClick(r.left + p.x, r.top + p.y);
        ZVGui_PumpMessages();
    }
    frame();
    EXPECT_EQ(overlay.Pixel(150, 100), red);  // first to second
    EXPECT_EQ(overlay.Pixel(150, 150), red);  // the closing line, third to first
    EXPECT_EQ(overlay.Pixel(120, 180), black);
    s->RunCommand(ZV_Live_Moudle::ID_CANCEL_LABEL);
}

// The label editor's seam: what it was opened with, answered with Cancel.
struct EditorCalls {
    std::vector<std::vector<CPoint>> points;
    static int Record(CRealPlaySubDlg*, int, const std::vector<CPoint>& p, void* user) {
        static_cast<EditorCalls*>(user)->points.push_back(p);
        return IDCANCEL;
    }
};

class LiveSurfaceInput : public LiveSurface {
protected:
    void TearDown() override {
        ZV_Live_Moudle::SetLabelEditor(ZV_Live_Moudle::RunAddLabelEditor, nullptr);
        LiveSurface::TearDown();
    }
    // A zoom region of pane 1 shown in the zoom window.
    void Zoomed() {
        if (!Surf(1)->Zoom().IsArmed()) Surf(1)->ToggleZoom();
        const CRect r = ScreenRect(1);
        Drag(CPoint(r.left + 100, r.top + 60), CPoint(r.left + 200, r.top + 120));
        ASSERT_TRUE(Surf(1)->Zoom().IsActive());
        ASSERT_TRUE(Surf(1)->Zoom().ZoomWindow()->IsWindowVisible());
    }
};

TEST_F(LiveSurfaceInput, AResizeEndsTheZoomAndKeepsItArmed) {
    MakeLive();
    Playing(1, kCam);
    Zoomed();
    // Enlarged: the pane and its surface grow, the selection would lie elsewhere on the picture.
    live->OnPaneDblClick(1);
    ZVGui_PumpMessages();
    EXPECT_FALSE(Surf(1)->Zoom().IsActive());
    EXPECT_TRUE(Surf(1)->Zoom().SelRect().IsRectEmpty());
    EXPECT_FALSE(Surf(1)->Zoom().ZoomWindow()->IsWindowVisible());
    EXPECT_TRUE(Surf(1)->Zoom().IsArmed());
    // A selection being drawn when the size changes is dropped with the mouse capture.
    const CRect r = ScreenRect(1);
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, r.left + 40, r.top + 30);
    ZVGui_InjectMouseMove(r.left + 140, r.top + 90);
    ZVGui_PumpMessages();
    ASSERT_TRUE(Surf(1)->Zoom().IsPressed());
    live->ChangeDispSplit(4);
    ZVGui_PumpMessages();
    EXPECT_FALSE(Surf(1)->Zoom().IsPressed());
    EXPECT_NE(::GetCapture(), Handle(1));
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, r.left + 140, r.top + 90);
    ZVGui_PumpMessages();
    EXPECT_FALSE(Surf(1)->Zoom().IsActive());
    // A move without a new size keeps a zoom.
    Zoomed();
    CRect at;
    live->LivePane(1)->GetWindowRect(&at);
    live->ScreenToClient(&at);
    at.OffsetRect(1, 0);
    live->LivePane(1)->MoveWindow(&at);
    ZVGui_PumpMessages();
    EXPECT_TRUE(Surf(1)->Zoom().IsActive());
}

TEST_F(LiveSurfaceInput, TheZoomWindowsCornerButtonSaysClose) {
    MakeLive();
    Playing(1, kCam);
    Zoomed();
    CWnd* button = Surf(1)->Zoom().ZoomWindow()->m_pCloseButton->GetDlgItem(ZV_Common_Ui::IDC_CLOSE_DIG_ZOOM);
    ASSERT_NE(button, nullptr);
    CRect b;
    button->GetWindowRect(&b);
    ZVGui_InjectMouseMove(b.CenterPoint().x, b.CenterPoint().y);
    ZVGui_PumpMessages();
    ZVWin32_AdvanceClock(500);
    ZVGui_PumpMessages();
    std::vector<std::wstring> shown;
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            wchar_t cls[32] = {}, text[64] = {};
            GetClassNameW(h, cls, 32);
            if (std::wstring(cls) == TOOLTIPS_CLASSW && IsWindowVisible(h)) {
                GetWindowTextW(h, text, 64);
                reinterpret_cast<std::vector<std::wstring>*>(l)->push_back(text);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    EXPECT_EQ(shown, std::vector<std::wstring>{L"关闭"});
}

TEST_F(LiveSurfaceInput, TheVectorLabelIsDrawnWithTheLabelArrow) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1, kCam);
    pane->CreateToolBar();
    pane->SendMessage(WM_ZV_AR_ON, 0, 0);
    EditorCalls editor;
    ZV_Live_Moudle::SetLabelEditor(&EditorCalls::Record, &editor);
    CRealPlayStatic* s = Surf(1);
    s->SendMessage(WM_COMMAND, ZV_Live_Moudle::ID_ADD_VECTOR_LABEL, 0);
    const CRect r = ScreenRect(1);
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, r.left + 20, r.top + 100);
    ZVGui_InjectMouseMove(r.left + 200, r.top + 100);
    ZVGui_PumpMessages();

    OverlayFrame overlay(s);
    overlay.Draw();
    // The arrow of (20, 100) -> (200, 100): a wedge to its barbs at x 149 (y 86 and 112), the head
    // to the tip; opaque green.
    const COLORREF green = RGB(0, 255, 0), black = RGB(0, 0, 0);
    EXPECT_EQ(overlay.Pixel(100, 100), green);
    EXPECT_EQ(overlay.Pixel(130, 93), green);
    EXPECT_EQ(overlay.Pixel(130, 107), green);
    EXPECT_EQ(overlay.Pixel(160, 85), green);
    EXPECT_EQ(overlay.Pixel(100, 85), black);

    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, r.left + 200, r.top + 100);
    ZVGui_PumpMessages();
    ASSERT_EQ(editor.points.size(), 1u);
    EXPECT_EQ(editor.points[0].size(), 2u);
}

TEST_F(LiveSurfaceInput, TheScreenLockAlsoHoldsTheRightButton) {
    MakeLive();
    Playing(1, kCam);
    EditorCalls editor;
    ZV_Live_Moudle::SetLabelEditor(&EditorCalls::Record, &editor);
    const CRect r = ScreenRect(1);
    CRect client;
    Surf(1)->GetClientRect(&client);
    struct Case {
        int lock;
        CPoint want;
    } cases[] = {
        {1, CPoint(0, 0)},
        {0, ZV_Common_Ui::LabelSpacePoint(CPoint(120, 80), client.Width(), client.Height())},
    };
    for (const Case& c : cases) {
        live->m_nSysLock = c.lock;
        ZVWin32_AdvanceClock(1000);
        ZVGui_InjectMouseMove(r.left + 120, r.top + 80);
        ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, r.left + 120, r.top + 80);
        ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, r.left + 120, r.top + 80);
        ZVGui_PumpMessages();
        live->m_nSysLock = 0;
        Surf(1)->SendMessage(WM_COMMAND, ZV_Live_Moudle::ID_ADD_POINT_LABEL, 0);
        ASSERT_FALSE(editor.points.empty());
        EXPECT_EQ(editor.points.back(), std::vector<CPoint>{c.want}) << "lock " << c.lock;
    }
}

TEST_F(LiveSurfaceInput, ARSwitchesWhileThePlayerDrawsTheOverlay) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1, kCam);
    pane->CreateToolBar();
    CRealPlayStatic* s = Surf(1);
    std::atomic<bool> stop{false};
    std::thread player([&] {
        HDC mem = ::CreateCompatibleDC(nullptr);
        HBITMAP bmp = ::CreateCompatibleBitmap(mem, 64, 64);
        HGDIOBJ old = ::SelectObject(mem, bmp);
        while (!stop.load()) s->DrawOverlay(mem);
        ::SelectObject(mem, old);
        ::DeleteObject(bmp);
        ::DeleteDC(mem);
    });
    for (int i = 0; i <= 50; ++i) {
        pane->SendMessage(i % 2 ? WM_ZV_AR_OFF : WM_ZV_AR_ON, 0, 0);
        ZVGui_PumpMessages();
    }
    stop = true;
    player.join();
    EXPECT_TRUE(s->m_bModeFlag);
}

}  // namespace
