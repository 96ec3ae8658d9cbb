// The image buttons: CPngButton's state pictures in both sets, its clicks with passClicks on and
// off, its tooltip after hovering; the tool bars' image button's leave message and pressed look;
// and CGdipButton's PNG resource.
#include <gtest/gtest.h>

#include <vector>

#include "ControlsTestSupport.h"
#include "DrawTestSupport.h"
#include "ZVAfxCmn.h"
#include "ZVAfxImage.h"
#include "common_ui/GdipButton.h"
#include "common_ui/PngButton.h"
#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"

namespace {

using ctltest2::Pictures;
using ctltest2::Swatch;

constexpr COLORREF kRed = RGB(255, 0, 0);
// Two of Monidesk's placeholder PNG resources: panels of these colours.
constexpr COLORREF kOkFill = RGB(45, 130, 184);
constexpr COLORREF kCancelFill = RGB(230, 230, 230);
using namespace ZV_Common_Ui;
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A screen point in the host, away from the buttons.
constexpr POINT kOutside{350, 250};

// COLORREF keeps red in its lowest byte, while the picture format wants it above green and blue.
// RGB(255, 0, 0) is 0x000000FF and becomes 0xFFFF0000, with full opacity on top.
DWORD Argb(COLORREF c) {
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// A framework window (owner-drawn buttons get their drawing back from it) that keeps the
// commands and posts it receives.
class CommandHost : public CWnd {
public:
    std::vector<guitest::Received> got;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Recorded before the framework handles it. The range from WM_USER upwards takes in the
        // controls' own posts; paint, mouse and other system messages stay out of the list.
        if (message == WM_COMMAND || message >= WM_USER)
            got.push_back({GetSafeHwnd(), message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Gives each test an active framework window as parent, the message log kept by it, and ways to
// see a button either as composed on the screen or as DrawItem alone paints it.
class ImageButtons : public ctltest2::ControlTest {
protected:
    void SetUp() override {
        ctltest2::ControlTest::SetUp();
        // The host covers 100 to 400 by 100 to 300 on the screen. kOutside at (350, 250) is
        // therefore inside the host but clear of the buttons, which end at its client x of 60.
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClassW(0), L"host", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                                  200, nullptr, nullptr));
        parent = host.GetSafeHwnd();
        host.SetActiveWindow();
    }
    void TearDown() override {
        // The host goes before the base fixture is torn down, and pumping serves what its
        // destruction left in the queue.
        host.DestroyWindow();
        ZVGui_PumpMessages();
        ctltest2::ControlTest::TearDown();
    }
    // Keeps the order of arrival. Sent messages are in the log as well as posted ones, which is
    // why Clicks can use it for WM_COMMAND.
    std::vector<guitest::Received> Posts(UINT message) {
        std::vector<guitest::Received> out;
        for (const auto& r : host.got) {
            if (r.message == message) out.push_back(r);
        }
        return out;
    }
    // Lets time pass on the manual clock and serves the queue.
    static void Wait(DWORD ms) {
        // The first pump handles an injected move at the old time, so that a hover wait begins
        // there; after the clock has moved on, the second pump serves what has fallen due.
        ZVGui_PumpMessages();
        ZVWin32_AdvanceClock(ms);
        ZVGui_PumpMessages();
    }
    static POINT ScreenCentre(CWnd& w) { return Centre(w.GetSafeHwnd()); }
    // The button's own picture at a client point (its parent is not composed in).
    static COLORREF At(CWnd& w, int x, int y, int* alpha = nullptr) {
        // Pending paints have to be served first, or the picture would show the state before the
        // last change.
        ZVGui_PumpMessages();
        const guitest::Picture pic = guitest::ComposeWindow(w.GetSafeHwnd());
        if (alpha) *alpha = pic.Alpha(x, y);
        return pic.Color(x, y);
    }
    // What DrawItem draws on a transparent picture of the button's size.
    static guitest::Picture DrawnAlone(CButton& b) {
        // The bitmap starts transparent, so an alpha above 0 marks what the button itself has
        // drawn. `itemState` stays 0, so a pressed or disabled look has to come from the button's
        // own state.
        CRect rc;
        b.GetClientRect(&rc);
        CImage image;
        EXPECT_TRUE(image.Create(rc.Width(), rc.Height(), 32, CImage::createAlphaChannel));
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.hwndItem = b.GetSafeHwnd();
        dis.hDC = image.GetDC();
        dis.rcItem = rc;
        b.DrawItem(&dis);
        // The device context must be given back before the pixels are read directly.
        image.ReleaseDC();
        guitest::Picture pic;
        pic.w = rc.Width();
        pic.h = rc.Height();
        for (int y = 0; y < pic.h; ++y) {
            for (int x = 0; x < pic.w; ++x) {
                const BYTE* px = static_cast<const BYTE*>(image.GetPixelAddress(x, y));
                // The bytes lie in memory as blue, green, red, alpha and are packed here as
                // 0xAARRGGBB.
                pic.px.push_back(static_cast<uint32_t>(px[3]) << 24 | px[2] << 16 | px[1] << 8 | px[0]);
            }
        }
        return pic;
    }
    // Judges by alpha alone; colour left in a fully transparent pixel does not count as drawn.
    static bool Blank(const guitest::Picture& pic) {
        for (uint32_t v : pic.px) {
            if (v >> 24) return false;
        }
        return true;
    }
    int Clicks(UINT id) {
        int n = 0;
        for (const guitest::Received& r : Posts(WM_COMMAND)) {
            // WM_COMMAND carries the control id in the low word and the notification in the high
            // word. The comparison adds 1 or 0, and the count runs from the host's creation, not
            // from the last call.
            n += LOWORD(r.wParam) == id && HIWORD(r.wParam) == BN_CLICKED;
        }
        return n;
    }

    CommandHost host;
    HWND parent = nullptr;
    Pictures pictures;
};

TEST_F(ImageButtons, PngButtonDrawsEachStateFromItsSetAndClicksOnlyWhilePassingThem) {
    CPngButton button;
    const Swatch s{20, 16, 0, 0};
    // Writes a one-colour picture, frame and fill alike, so that a single sampled pixel tells
    // which of the six files was drawn.
    auto file = [&](const char* name, COLORREF c) {
        Swatch w = s;
        w.fill = w.frame = Argb(c);
        return CStringW(pictures.File(std::string("ctl_png_") + name + ".png", w).c_str());
    };
    button.SetNormalImage(file("normal", kRed));
    button.SetHoverImage(file("hover", kGreen));
    button.SetPressedImage(file("pressed", kBlue));
    button.SetAltNormalImage(file("alt_normal", kYellow));
    button.SetAltHoverImage(file("alt_hover", kCyan));
    button.SetAltPressedImage(file("alt_pressed", kMagenta));
    ASSERT_TRUE(
        button.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 40), CWnd::FromHandle(parent), 1001));
    // Create was given no button type, so the owner-draw style comes from the class itself.
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    EXPECT_TRUE(button.GetStyle() & WS_CLIPSIBLINGS);

    // The 20 x 16 picture sits at the left, centred vertically: rows 7 to 22 of 30.
    struct Step {
        const char* what;
        BOOL alt;
        BOOL pass;
        int action;  // 0 nothing, 1 hover, 2 press, 3 release, 4 leave
        // As the table shows: 1 at rest, 2 hovered, 3 pressed.
        int state;
        COLORREF colour;
        // A running total over the steps, not the clicks of this step.
        int clicks;
    };
    // The order matters, since each step starts where the last one left the mouse and the button.
    // The alternative set begins after "left", so its hover is a fresh one.
    const Step steps[] = {
        {"at first", FALSE, TRUE, 0, 1, kRed, 0},
        {"hovered", FALSE, TRUE, 1, 2, kGreen, 0},
        {"pressed", FALSE, TRUE, 2, 3, kBlue, 0},
        {"released", FALSE, TRUE, 3, 2, kGreen, 1},
        {"left", FALSE, TRUE, 4, 1, kRed, 1},
        {"alt hovered", TRUE, FALSE, 1, 2, kCyan, 1},
        {"alt pressed", TRUE, FALSE, 2, 3, kMagenta, 1},
        {"alt released, no click", TRUE, FALSE, 3, 2, kCyan, 1},
        {"alt left", TRUE, FALSE, 4, 1, kYellow, 1},
    };
    const POINT in = ScreenCentre(button);
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        // Both fields are switched on the live button before the mouse event; the state change
        // that event causes then draws from the chosen set.
        button.m_useAltImages = st.alt;
        button.m_passClicks = st.pass;
        switch (st.action) {
            case 1:
                ZVGui_InjectMouseMove(in.x, in.y);
                Wait(20);  // past the 10 ms hover time
                break;
            case 2:
                ZVWin32_AdvanceClock(1000);  // no double click
                ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, in.x, in.y);
                break;
            case 3:
                ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, in.x, in.y);
                break;
            case 4:
                ZVGui_InjectMouseMove(kOutside.x, kOutside.y);
                break;
            default:
                break;
        }
        ZVGui_PumpMessages();
        EXPECT_EQ(button.GetDrawState(), st.state);
        // (30 - 16) / 2 = 7 puts the picture in rows 7 to 22, so y = 15 lies on it and y = 3 above
        // it.
        EXPECT_EQ(At(button, 10, 15), st.colour);
        EXPECT_NE(At(button, 10, 3), st.colour) << "above the picture";
        EXPECT_EQ(Clicks(1001), st.clicks);
    }
    SaveWindowPng(parent, guitest::OutputPng("png_button.png").c_str());

    // Disabled: the disabled slots stay empty, so nothing is drawn at all.
    EXPECT_FALSE(Blank(DrawnAlone(button)));
    // The check just above shows that the enabled button does draw, so a blank picture from here
    // on is due to the disabled state.
    button.EnableWindow(FALSE);
    EXPECT_TRUE(Blank(DrawnAlone(button))) << "no picture and no background";
}

TEST_F(ImageButtons, PngButtonMissingFilesDrawNothingAndEnterAndEscAreSwallowed) {
    CPngButton button;
    button.SetNormalImage(L"ctl_no_such_file.png");
    ASSERT_TRUE(
        button.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 40), CWnd::FromHandle(parent), 1002));
    EXPECT_TRUE(Blank(DrawnAlone(button)));
    // The messages are built by hand and given straight to PreTranslateMessage. TRUE means the key
    // is used up and goes no further; an ordinary key such as 'A' must come back FALSE.
    MSG enter{button.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(button.PreTranslateMessage(&enter));
    MSG esc{button.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_TRUE(button.PreTranslateMessage(&esc)) << "handed to the parent, then swallowed";
    MSG other{button.GetSafeHwnd(), WM_KEYDOWN, 'A', 0, 0, {}};
    EXPECT_FALSE(button.PreTranslateMessage(&other));
}

TEST_F(ImageButtons, PngButtonTooltipIsMadeAgainOnEveryHoverWithItsText) {
    CPngButton button;
    ASSERT_TRUE(
        button.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 40), CWnd::FromHandle(parent), 1003));
    button.SetToolTipText(CStringW());
    EXPECT_EQ(button.GetToolTip(), nullptr) << "an empty text changes nothing";
    button.SetToolTipText(L"暂停");
    ASSERT_NE(button.GetToolTip(), nullptr);
    EXPECT_EQ(button.GetToolTip()->GetDelayTime(TTDT_AUTOPOP), 2000 * 10);
    const POINT in = ScreenCentre(button);
    // The handle is kept because the next hover replaces the window: the new tip must have another
    // handle, and the old handle must no longer name a window.
    HWND previous = button.GetToolTip()->GetSafeHwnd();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ZVGui_InjectMouseMove(in.x, in.y);
        Wait(20);
        CToolTipCtrl* tip = button.GetToolTip();
        ASSERT_NE(tip, nullptr);
        EXPECT_NE(tip->GetSafeHwnd(), previous) << "a new tip";
        EXPECT_FALSE(IsWindow(previous)) << "the old one is gone";
        previous = tip->GetSafeHwnd();
        CStringW text;
        tip->GetText(text, &button, 1);
        EXPECT_EQ(text, CStringW(L"暂停"));
        // Still one tool after the second round, so making the tip again does not pile up
        // registrations.
        EXPECT_EQ(tip->GetToolCount(), 1);
        EXPECT_EQ(tip->GetDelayTime(TTDT_INITIAL), 2000);
        ZVGui_InjectMouseMove(kOutside.x, kOutside.y);
        ZVGui_PumpMessages();
    }
}

TEST_F(ImageButtons, ToolBarImageButtonPostsOnLeaveAndShowsItsPressedPicture) {
    CImageButton button;
    ASSERT_TRUE(button.Create(L"连续抓拍", WS_CHILD | WS_VISIBLE, CRect(10, 10, 30, 26),
                              CWnd::FromHandle(parent), 1056));
    EXPECT_TRUE(button.m_bShow);
    // The first resource is the normal look and the second the pressed one. Each is sampled at
    // (10, 8), the middle of the 20 x 16 button.
    EXPECT_TRUE(button.SetImage(IDB_PNG_OK, IDB_PNG_CANCEL));
    button.SetToolTipText(L"开启连续抓图");
    EXPECT_EQ(button.GetToolTipText(), CStringW(L"开启连续抓图"));
    EXPECT_EQ(At(button, 10, 8), kOkFill);
    button.SetPressed(TRUE);
    EXPECT_EQ(At(button, 10, 8), kCancelFill);
    button.SetPressed(FALSE);
    EXPECT_EQ(At(button, 10, 8), kOkFill);

    // Cleared once for both leaves below, so the last count of 2 includes the first leave.
    host.got.clear();
    const POINT in = ScreenCentre(button);
    ZVGui_InjectMouseMove(in.x, in.y);
    ZVGui_PumpMessages();
    EXPECT_TRUE(Posts(WM_ZV_IMAGE_BUTTON_LEAVE).empty());
    ZVGui_InjectMouseMove(kOutside.x, kOutside.y);
    ZVGui_PumpMessages();
    const auto leaves = Posts(WM_ZV_IMAGE_BUTTON_LEAVE);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].hwnd, parent);
    // Once per leave: it is armed again by the next move over it.
    ZVGui_InjectMouseMove(in.x, in.y);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseMove(kOutside.x + 1, kOutside.y);
    ZVGui_PumpMessages();
    EXPECT_EQ(Posts(WM_ZV_IMAGE_BUTTON_LEAVE).size(), 2u);

    // Without a second picture the pressed look moves the picture one pixel.
    CImageButton plain;
    ASSERT_TRUE(
        plain.Create(L"", WS_CHILD | WS_VISIBLE, CRect(40, 10, 60, 26), CWnd::FromHandle(parent), 1000));
    EXPECT_TRUE(plain.SetImage(IDB_PNG_OK));
    EXPECT_EQ(DrawnAlone(plain).Alpha(0, 0), 255);
    plain.SetPressed(TRUE);
    const guitest::Picture pressed = DrawnAlone(plain);
    // Moved by one pixel to the right and down, the picture leaves (0, 0) transparent and has its
    // own corner at (1, 1).
    EXPECT_EQ(pressed.Alpha(0, 0), 0);
    EXPECT_EQ(pressed.Alpha(1, 1), 255);
    EXPECT_EQ(pressed.Color(10, 9), kOkFill);
    EXPECT_FALSE(plain.SetImage(4242)) << "a missing resource";
}

TEST_F(ImageButtons, GdipButtonBoundThroughDataExchangeDrawsItsPngResource) {
    // A plain push button, as a dialog template makes it, taken over as a dialog binds it.
    HWND raw = CreateWindowExW(0, L"Button", L"确定", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 40, 20,
                               parent, reinterpret_cast<HMENU>(1031), nullptr, nullptr);
    ASSERT_TRUE(raw);
    CGdipButton button;
    ASSERT_TRUE(button.SubclassWindow(raw));
    // The window was made as a plain push button; taking it over has to turn it into an
    // owner-drawn one, or DrawItem would not be asked.
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    EXPECT_TRUE(button.SetImage(IDB_PNG_OK));  // 80 x 26, drawn over the 40 x 20 button
    EXPECT_EQ(At(button, 20, 10), kOkFill);
    EXPECT_FALSE(button.SetImage(4242)) << "a missing resource";
    // The failed load also drops the picture that was set successfully before it.
    EXPECT_FALSE(button.HasImage());
    SaveWindowPng(parent, guitest::OutputPng("gdip_button.png").c_str());
    button.DestroyWindow();
}

}  // namespace
