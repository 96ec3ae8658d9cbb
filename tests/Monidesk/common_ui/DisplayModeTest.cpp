// The display modes driven by injected double clicks and keys: the container moves to the desktop
// as a topmost window and back into its host, with the panes laid out for each mode.
#include "UiTestSupport.h"

#include "HostNotify.h"
#include "common_ui/WndMessages.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

class DisplayMode : public UiTest {
protected:
    void DoubleClick(POINT p) {
        ZVWin32_AdvanceClock(1000);  // a fresh double click, never the tail of the last one
        ZVGui_InjectClick(p.x, p.y);
        ZVGui_InjectClick(p.x, p.y);
        ZVGui_PumpMessages();
    }
    bool OnDesktop(CWnd* w) { return ::GetAncestor(w->m_hWnd, GA_PARENT) == ::GetDesktopWindow(); }
    CRect WindowRect(CWnd* w) {
        CRect r;
        w->GetWindowRect(&r);
        return r;
    }
    std::vector<int> Visible(TestContainer* c) {
        std::vector<int> out;
        for (int i = 1; i <= c->m_nMaxPanes; ++i) {
            if (c->GetSubDlg(i)->IsWindowVisible()) out.push_back(i);
        }
        return out;
    }
};

TEST_F(DisplayMode, DoubleClicksGoEnlargedThenFullScreenThenBack) {
    TestContainer* c = MakeContainer(1000, 600);  // host at (100, 50)
    const RectList split = ShownRects(c, 4);
    const POINT p = Centre(c->GetSubDlg(2)->m_hWnd);

    DoubleClick(p);
    EXPECT_EQ(c->m_nDispMode, DISP_ENLARGED);
    EXPECT_EQ(c->m_nFocusIndex, 2);
    EXPECT_EQ(Visible(c), std::vector<int>{2});
    EXPECT_TRUE(c->PaneRect(2) == CRect(2, 2, 998, 598));
    EXPECT_EQ(c->GetParent()->m_hWnd, host->hwnd());

    DoubleClick(p);
    EXPECT_EQ(c->m_nDispMode, DISP_FULL_ENLARGED);
    EXPECT_EQ(c->m_nPrevDispMode, DISP_ENLARGED);
    EXPECT_TRUE(OnDesktop(c));
    EXPECT_TRUE(c->GetExStyle() & WS_EX_TOPMOST);
    // A frameless host: exactly the screen.
    EXPECT_TRUE(WindowRect(c) == CRect(0, 0, 1920, 1080));
    EXPECT_TRUE(c->PaneRect(2) == CRect(2, 2, 1918, 1078));
    EXPECT_EQ(Visible(c), std::vector<int>{2});
    // The topmost band: a window opened later stays below.
    const HWND later = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 800);
    const HWND hit = ::WindowFromPoint(POINT{400, 400});
    EXPECT_TRUE(hit == c->m_hWnd || ::IsChild(c->m_hWnd, hit));
    ::DestroyWindow(later);

    DoubleClick(p);
    EXPECT_EQ(c->m_nDispMode, DISP_SPLIT);
    EXPECT_EQ(c->m_nPrevDispMode, DISP_FULL_ENLARGED);
    EXPECT_EQ(c->GetParent()->m_hWnd, host->hwnd());
    EXPECT_TRUE(WindowRect(c) == CRect(100, 50, 1100, 650));  // the host's client rectangle again
    EXPECT_TRUE(c->m_rcRestore == CRect(0, 0, 1000, 600));
    // Back in the split view: the move into the host laid the split out again.
    EXPECT_EQ(ShownRects(c, 4), split);
    EXPECT_TRUE(VisibleBeyond(c, 4).empty());
}

TEST_F(DisplayMode, APaneEnlargedInsideFullScreenReturnsToTheFullScreenSplit) {
    TestContainer* c = MakeContainer(1000, 600);
    const std::vector<std::string> answers =
        RunReference({R"({"kind":"fixed","W":1920,"H":1080,"count":4})"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(c->ChangeDispSplit(0), 0);
    EXPECT_EQ(c->m_nDispMode, DISP_FULL_SPLIT);
    EXPECT_TRUE(OnDesktop(c));
    EXPECT_EQ(ShownRects(c, 4), RectsOf(ParseJson(answers[0])));
    const POINT p = Centre(c->GetSubDlg(3)->m_hWnd);
    DoubleClick(p);
    EXPECT_EQ(c->m_nDispMode, DISP_FULL_ENLARGED);
    EXPECT_EQ(c->m_nPrevDispMode, DISP_FULL_SPLIT);
    EXPECT_EQ(Visible(c), std::vector<int>{3});
    // A move of the window keeps the enlarged pane.
    c->SetWindowPos(&CWnd::wndTop, 0, 0, 1920, 1080, SWP_NOZORDER);
    EXPECT_TRUE(c->PaneRect(3) == CRect(2, 2, 1918, 1078));
    DoubleClick(p);
    EXPECT_EQ(c->m_nDispMode, DISP_FULL_SPLIT);
    EXPECT_TRUE(OnDesktop(c));
    EXPECT_EQ(ShownRects(c, 4), RectsOf(ParseJson(answers[0])));
}

TEST_F(DisplayMode, EscapeLeavesFullScreenAndOtherwiseReachesTheFocusedSurface) {
    TestContainer* c = MakeContainer(1000, 600);
    c->SetFocusIndex(3, 0);
    TestSurface* surface = c->Pane(3)->Surface();
    EXPECT_EQ(c->OnKeyMessage(VK_ESCAPE, WM_KEYDOWN), 0);
    ZVGui_PumpMessages();
    ASSERT_EQ(surface->got.size(), 1u);
    EXPECT_EQ(surface->got[0].message, WM_ZV_KEY_RELEASE);
    EXPECT_EQ(surface->got[0].wParam, 0u);

    c->ChangeDispSplit(0);
    ASSERT_TRUE(OnDesktop(c));
    // Asking for full screen again changes nothing.
    c->ChangeDispSplit(0);
    EXPECT_EQ(c->m_nDispMode, DISP_FULL_SPLIT);
    EXPECT_TRUE(WindowRect(c) == CRect(0, 0, 1920, 1080));
    EXPECT_EQ(c->OnKeyMessage(VK_ESCAPE, WM_KEYDOWN), 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(c->m_nDispMode, DISP_SPLIT);
    EXPECT_EQ(c->GetParent()->m_hWnd, host->hwnd());
    EXPECT_TRUE(WindowRect(c) == CRect(100, 50, 1100, 650));
    EXPECT_EQ(surface->got.size(), 1u);  // nothing more reached the surface

    c->ChangeDispSplit(0);
    c->ChangeDispSplit(-1);
    EXPECT_EQ(c->m_nDispMode, DISP_SPLIT);
    EXPECT_EQ(c->GetParent()->m_hWnd, host->hwnd());
}

TEST_F(DisplayMode, ASplitAskedForInFullScreenStaysInFullScreen) {
    TestContainer* c = MakeContainer(1000, 600);
    const std::vector<std::string> answers = RunReference({R"({"kind":"fixed","W":1920,"H":1080,"count":9})",
                                                           R"({"kind":"fixed","W":1000,"H":600,"count":9})"});
    ASSERT_EQ(answers.size(), 2u);
    const POINT p = Centre(c->GetSubDlg(1)->m_hWnd);
    DoubleClick(p);
    DoubleClick(p);
    ASSERT_EQ(c->m_nDispMode, DISP_FULL_ENLARGED);
    // One pane keeps mode 3; a grid shows in full screen as mode 2.
    c->ChangeDispSplit(1);
    EXPECT_EQ(c->m_nDispMode, DISP_FULL_ENLARGED);
    c->ChangeDispSplit(9);
    EXPECT_EQ(c->m_nDispMode, DISP_FULL_SPLIT);
    EXPECT_TRUE(OnDesktop(c));
    EXPECT_EQ(ShownRects(c, 9), RectsOf(ParseJson(answers[0])));
    // Esc still brings it home.
    c->OnKeyMessage(VK_ESCAPE, WM_KEYDOWN);
    EXPECT_EQ(c->m_nDispMode, DISP_SPLIT);
    EXPECT_EQ(c->GetParent()->m_hWnd, host->hwnd());
    EXPECT_EQ(ShownRects(c, 9), RectsOf(ParseJson(answers[1])));
    // The same for a custom grid.
    DoubleClick(p);
    DoubleClick(p);
    c->CustomDispSplit(2, 2);
    EXPECT_EQ(c->m_nDispMode, DISP_FULL_SPLIT);
    c->ExitFullScreen();
    EXPECT_EQ(c->GetParent()->m_hWnd, host->hwnd());
}

TEST_F(DisplayMode, FullScreenCoversTheMonitorWhereverTheWorkAreaLies) {
    // A frameless host: the window covers the screen, bars of the work area included.
    const RECT works[] = {{0, 0, 1920, 1080}, {0, 40, 1920, 1080}, {60, 0, 1920, 1080}, {0, 0, 1920, 1040}};
    TestContainer* c = MakeContainer(1000, 600);
    for (const RECT& work : works) {
        ZVGui_SetWorkArea(&work);
        c->ChangeDispSplit(0);
        EXPECT_TRUE(WindowRect(c) == CRect(0, 0, 1920, 1080)) << work.left << "," << work.top;
        EXPECT_EQ(c->m_nFullScreenX, 0);
        EXPECT_EQ(c->m_nFullScreenY, 0);
        c->ExitFullScreen();
    }
}

std::vector<std::string> g_notices;
void Collect(const char* json, void*) {
    g_notices.emplace_back(json);
}

TEST_F(DisplayMode, DoubleClickNoticesOnlyOutsideFullScreen) {
    g_notices.clear();
    SetHostNotifyCallBack(&Collect, nullptr);
    TestContainer* c = MakeContainer(1000, 600);
    c->ChangeDispSplit(9);
    c->NotifyDblClickDisp("ocx-7");
    c->OnPaneDblClick(4);
    c->NotifyDblClickDisp("ocx-7");
    c->OnPaneDblClick(4);  // full screen
    c->NotifyDblClickDisp("ocx-7");
    SetHostNotifyCallBack(nullptr, nullptr);
    EXPECT_EQ(g_notices, (std::vector<std::string>{
                             "{\"action\":\"DBClickCurWndDisp\",\"code\":0,\"data\":{\"nCurDispSplit\":9},"
                             "\"ocxID\":\"ocx-7\"}\n",
                             "{\"action\":\"DBClickCurWndDisp\",\"code\":0,\"data\":{\"nCurDispSplit\":1},"
                             "\"ocxID\":\"ocx-7\"}\n"}));
}

}  // namespace
