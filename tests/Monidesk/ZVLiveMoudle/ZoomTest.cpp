// The digital zoom shared by the live and playback surfaces: its geometry, and the zoom window on
// the headless window system.
#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "ZVAfx.h"
#include "common_ui/DigitalZoom.h"
#include "common_ui/WndMessages.h"
#include "common_ui/ZoomSelection.h"

namespace {

using ZV_Common_Ui::CDigitalZoom;

std::string Str(const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(ZoomGeometry, LabelSpaceScalesTo1920By1080) {
    struct Case {
        int x, y, cw, ch, lx, ly;
    } cases[] = {
        {0, 0, 400, 300, 0, 0},         {399, 299, 400, 300, 1915, 1076},
        {200, 150, 400, 300, 960, 540}, {1, 1, 7, 3, 274, 360},  // truncating division
        {50, 50, 0, 300, 0, 0},         {50, 50, 400, 0, 0, 0},  // an empty client area
    };
    for (const Case& c : cases) {
        const CPoint p = ZV_Common_Ui::LabelSpacePoint(CPoint(c.x, c.y), c.cw, c.ch);
        EXPECT_EQ(p, CPoint(c.lx, c.ly)) << c.x << "," << c.y << " in " << c.cw << "x" << c.ch;
    }
}

TEST(ZoomGeometry, PictureRectScalesEachEdgeAndNormalises) {
    EXPECT_EQ(Str(ZV_Common_Ui::PictureRect(CRect(100, 50, 300, 250), 400, 300, 1920, 1080)), "480,180,1440,900");
    EXPECT_EQ(Str(ZV_Common_Ui::PictureRect(CRect(300, 250, 100, 50), 400, 300, 1920, 1080)), "480,180,1440,900");
}

TEST(ZoomGeometry, FactorsShrinkTheRegionByFifths) {
    const CRect sel(100, 100, 200, 150);
    struct Case {
        int factor;
        const char* want;
    } cases[] = {
        {1, "100,100,200,150"},
        {2, "120,110,180,140"},  // the middle three fifths
        {3, "130,115,170,135"},
        {5, "150,125,152,127"},  // collapsed, widened to 2 pixels each way
        {0, "100,100,200,150"},
    };
    for (const Case& c : cases) EXPECT_EQ(Str(ZV_Common_Ui::ZoomFactorRect(sel, c.factor)), c.want) << c.factor;
}

TEST(ZoomGeometry, AMovedSelectionStaysInsideWithItsSize) {
    const CRect sel(100, 100, 200, 150);
    struct Case {
        int dx, dy;
        const char* want;
    } cases[] = {
        {10, 5, "110,105,210,155"},   {-150, 0, "0,100,100,150"},   {0, -500, "100,0,200,50"},
        {500, 0, "300,100,400,150"},  {0, 500, "100,250,200,300"},  {-999, 999, "0,250,100,300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(ZV_Common_Ui::MoveSelection(sel, c.dx, c.dy, 400, 300)), c.want) << c.dx << "," << c.dy;
}

TEST(ZoomGeometry, TheZoomWindowSizeFollowsTheRegionAndTheScreen) {
    struct Case {
        int w, h, sw, sh, cx, cy;
    } cases[] = {
        {90, 60, 1920, 1080, 360, 240},     // scale 4
        {120, 300, 1920, 1080, 360, 900},   // scale 3
        {200, 300, 1920, 1080, 400, 600},   // scale 2
        {400, 300, 1920, 1080, 400, 300},   // scale 1
        {1000, 200, 1920, 1080, 1720, 344}, // wider than the screen: its width less 200
        {200, 600, 1920, 1080, 326, 980},   // taller than the screen: its height less 100
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZV_Common_Ui::ZoomWindowSize(c.w, c.h, c.sw, c.sh), CSize(c.cx, c.cy)) << c.w << "x" << c.h;
}

class ZoomWindow : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        owner = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
        ownerWnd.Attach(owner);
        zoom = std::make_unique<CDigitalZoom>(&ownerWnd);
        ASSERT_TRUE(zoom->CreateZoomWindow());
        guitest::TheJournal().Clear();
    }
    void TearDown() override {
        zoom.reset();
        ownerWnd.Detach();
        DestroyWindow(owner);
        ZVGui_SetScreenSize(1920, 1080);
        GuiTest::TearDown();
    }
    std::vector<WPARAM> Posted(UINT message) {
        ZVGui_PumpMessages();
        std::vector<WPARAM> out;
        for (const auto& r : guitest::TheJournal().Only({message}))
            if (r.hwnd == owner) out.push_back(r.wParam);
        return out;
    }
    HWND owner = nullptr;
    CWnd ownerWnd;
    std::unique_ptr<CDigitalZoom> zoom;
};

TEST_F(ZoomWindow, InitWndSizeUsesTheScreenAndShowsAtTheOrigin) {
    ZVGui_SetScreenSize(1920, 1080);
    zoom->InitWndSize(CRect(10, 10, 100, 70));
    CRect rc;
    zoom->GetWindowRect(&rc);
    EXPECT_EQ(Str(rc), "0,0,360,240");
    EXPECT_TRUE(zoom->IsWindowVisible());
    EXPECT_TRUE(zoom->m_bShown);
    // The picture covers the client area; the corner button sits 14 from the right, 10 down.
    CRect picture, button, client;
    ::GetWindowRect(zoom->PictureWindow(), &picture);
    zoom->GetClientRect(&client);
    zoom->ClientToScreen(&client);
    EXPECT_EQ(picture, client);
    zoom->m_pCloseButton->GetWindowRect(&button);
    EXPECT_EQ(Str(button), Str(CRect(client.right - 30, client.top + 10, client.right - 14, client.top + 26)));

    ZVGui_SetScreenSize(800, 600);
    zoom->InitWndSize(CRect(0, 0, 800, 300));
    zoom->GetWindowRect(&rc);
    EXPECT_EQ(Str(rc), "0,0,600,225");  // as wide as the injected screen: its width less 200
}

TEST_F(ZoomWindow, TheWheelKeepsTheFactorWithinOneToFiveAndAlwaysPosts) {
    zoom->InitWndSize(CRect(0, 0, 90, 60));
    for (int delta : {120, 240, 480, -120, -720, 0})
        zoom->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    EXPECT_EQ(Posted(WM_ZV_ZOOM_FACTOR), (std::vector<WPARAM>{2, 4, 5, 4, 1, 1}));
}

TEST_F(ZoomWindow, TheCornerButtonEndsTheZoomOnce) {
    zoom->InitWndSize(CRect(0, 0, 90, 60));
    zoom->m_nFactor = 3;
    CRect button;
    zoom->m_pCloseButton->GetWindowRect(&button);
    ZVGui_InjectClick(button.CenterPoint().x, button.CenterPoint().y);
    EXPECT_EQ(Posted(WM_ZV_ZOOM_END).size(), 1u);
    EXPECT_FALSE(zoom->IsWindowVisible());
    EXPECT_FALSE(zoom->m_bShown);
    EXPECT_EQ(zoom->m_nFactor, 1);
}

}  // namespace
