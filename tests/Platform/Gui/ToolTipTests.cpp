// Tool tips on the manual clock: shown after the initial delay, gone on leaving the tool, on a
// press and after the auto-pop delay; texts given, fetched on demand and updated.
#include "ControlTestSupport.h"

#include <string>

namespace {

using ctltest::NoteParent;
using ctltest::Order;
using ctltest::Pump;
using ctltest::SameOrder;
using ctltest::TextOf;
using guitest::GuiTest;

class ToolTip : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        parent_ = std::make_unique<NoteParent>(100, 100, 400, 300);
        SetActiveWindow(parent_->hwnd);
        button_ = CreateWindowExW(0, L"BUTTON", L"x", WS_CHILD | WS_VISIBLE, 20, 20, 80, 30, parent_->hwnd,
                                  reinterpret_cast<HMENU>(1267), nullptr, nullptr);
        tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, parent_->hwnd,
                               nullptr, nullptr, nullptr);
        ZVGui_InjectMouseMove(5, 5);
        Pump();
    }
    void TearDown() override {
        DestroyWindow(tip_);
        parent_.reset();
        GuiTest::TearDown();
    }
    void AddTool(UINT flags, LPWSTR text) {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        ti.uFlags = TTF_IDISHWND | flags;
        ti.hwnd = parent_->hwnd;
        ti.uId = reinterpret_cast<UINT_PTR>(button_);
        ti.lpszText = text;
        ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    void MoveOnto(HWND w, int x, int y) {
        ctltest::MoveTo(w, x, y);
        Pump();
    }
    void Advance(DWORD ms) {
        ZVWin32_AdvanceClock(ms);
        Pump();
    }
    bool Shown() const { return IsWindowVisible(tip_) != FALSE; }

    std::unique_ptr<NoteParent> parent_;
    HWND button_ = nullptr;
    HWND tip_ = nullptr;
};

TEST_F(ToolTip, ShownAfterItsDelayOnTheClockAndHiddenOnLeave) {
    AddTool(TTF_SUBCLASS, const_cast<LPWSTR>(L"关闭视频"));
    EXPECT_EQ(SendMessageW(tip_, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
    EXPECT_EQ(SendMessageW(tip_, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 5000);
    MoveOnto(button_, 10, 10);
    Advance(499);
    EXPECT_FALSE(Shown());
    parent_->Clear();
    Advance(1);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(TextOf(tip_), L"关闭视频");
    RECT r{};
    GetWindowRect(tip_, &r);
    const POINT cursor = ctltest::ScreenOf(button_, 10, 10);
    EXPECT_EQ(r.left, cursor.x);
    EXPECT_GT(r.top, cursor.y) << "below the cursor";
    EXPECT_EQ(parent_->Only(WM_NOTIFY, TTN_SHOW).size(), 1u);
    // The mouse leaves to a window that relays nothing: the tip goes at the next check.
    MoveOnto(parent_->hwnd, 300, 250);
    Advance(100);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(parent_->Only(WM_NOTIFY, TTN_POP).size(), 1u);
    // Back on the tool: it shows again; it goes by itself after the auto-pop delay and stays away
    // while the mouse rests.
    MoveOnto(button_, 12, 12);
    Advance(500);
    ASSERT_TRUE(Shown());
    Advance(5000);
    EXPECT_FALSE(Shown());
    Advance(2000);
    EXPECT_FALSE(Shown());
    // A press takes it away.
    MoveOnto(parent_->hwnd, 300, 250);
    Advance(200);
    MoveOnto(button_, 14, 14);
    Advance(500);
    ASSERT_TRUE(Shown());
    ctltest::ClickAt(button_, 14, 14);
    Pump();
    EXPECT_FALSE(Shown());
    // An inactive tip shows nothing.
    SendMessageW(tip_, TTM_ACTIVATE, FALSE, 0);
    MoveOnto(parent_->hwnd, 300, 250);
    MoveOnto(button_, 16, 16);
    Advance(1000);
    EXPECT_FALSE(Shown());
}

TEST_F(ToolTip, RelayedToolsTextOnDemandAndUpdates) {
    // A tool rectangle of the parent itself, fed by relaying (as a dialog's PreTranslateMessage
    // does), with its text fetched when it shows.
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = parent_->hwnd;
    ti.uId = 7;
    ti.rect = RECT{200, 100, 260, 140};
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(100, 0));
    int asked = 0;
    parent_->handler = [&](UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOW) {
            auto* nm = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            EXPECT_EQ(nm->hdr.idFrom, 7u);
            ++asked;
            wcscpy(nm->szText, L"标签 7");
            *handled = true;
        }
        return 0;
    };
    auto relay = [&](int x, int y) {
        MSG m{parent_->hwnd,    WM_MOUSEMOVE,   0,
              MAKELPARAM(x, y), GetTickCount(), ctltest::ScreenOf(parent_->hwnd, x, y)};
        ZVGui_InjectMouseMove(m.pt.x, m.pt.y);
        Pump();
        SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    };
    parent_->Clear();
    relay(210, 110);
    Advance(100);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(TextOf(tip_), L"标签 7");
    EXPECT_EQ(asked, 1);
    // The text is fetched, shown, then popped when a relayed move leaves the rectangle.
    relay(150, 110);
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kToolTip), parent_->Sequence()));
    // A given text replaces the callback and updates a shown tip at once.
    relay(220, 120);
    Advance(100);
    ASSERT_TRUE(Shown());
    ti.lpszText = const_cast<LPWSTR>(L"新文本");
    SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(TextOf(tip_), L"新文本");
    EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 1);
    wchar_t buf[80] = {};
    TTTOOLINFOW get{};
    get.cbSize = sizeof(get);
    get.hwnd = parent_->hwnd;
    get.uId = 7;
    get.lpszText = buf;
    SendMessageW(tip_, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&get));
    EXPECT_EQ(std::wstring(buf), L"新文本");
    // A removed tool shows nothing.
    SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_FALSE(Shown());
    EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 0);
    parent_->handler = nullptr;
}

}  // namespace
