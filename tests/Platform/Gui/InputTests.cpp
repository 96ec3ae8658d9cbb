/*
 * Drives mouse and keyboard input through the window system and checks which window receives what.
 * A test makes recorder windows, injects events, which wait in a queue, then pumps that queue and
 * compares the journal with the messages it expects; double clicks and hovers also step the manual
 * clock in between. The journal is shared by the recorder windows and keeps its entries until
 * cleared, so a test clears it just before the step it measures or filters by window and message.
 * The dialog test at the end uses real controls instead and gathers WM_COMMAND in a global list
 * through its own dialog procedure.
 */
#include "GuiTestSupport.h"

#include <string>

namespace {

using guitest::GuiTest;
using guitest::MakeWindow;
using guitest::Received;
using guitest::SetHitTestAnswer;
using guitest::TheJournal;

class Input : public GuiTest {
protected:
    // Messages of the given kinds that reached the window, in order.
    static std::vector<UINT> Kinds(HWND w, std::initializer_list<UINT> messages) {
        std::vector<UINT> out;
        // Only() copies and leaves the journal as it was, so counts add up over repeated calls
        // until a Clear(). The window filter is needed because other recorder windows write to the
        // same journal.
        for (const Received& r : TheJournal().Only(messages)) {
            if (r.hwnd == w) out.push_back(r.message);
        }
        return out;
    }
};

// Both limits are inclusive: a gap of 500 ms or a shift of 2 px still pairs the clicks, while 501
// ms or 3 px makes the second one a plain button down. The rows vary either the time or the
// distance, so a failure points at one rule.
TEST_F(Input, DoubleClicksJustInsideAndOutsideTimeAndDistance) {
    struct Case {
        const char* name;
        DWORD gapMs;
        int dx, dy;
        bool dblclks;
        UINT second;
    };
    const Case cases[] = {
        {"at 500 ms", 500, 0, 0, true, WM_LBUTTONDBLCLK},
        {"at 501 ms", 501, 0, 0, true, WM_LBUTTONDOWN},
        {"2 px right", 100, 2, 0, true, WM_LBUTTONDBLCLK},
        {"3 px right", 100, 3, 0, true, WM_LBUTTONDOWN},
        {"2 px up-left", 100, -2, -2, true, WM_LBUTTONDBLCLK},
        {"3 px down", 100, 0, 3, true, WM_LBUTTONDOWN},
        {"class without CS_DBLCLKS", 100, 0, 0, false, WM_LBUTTONDOWN},
    };
    for (const Case& c : cases) {
        HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, 0, c.dblclks);
        ZVGui_PumpMessages();
        TheJournal().Clear();
        ZVGui_InjectClick(150, 150);
        ZVGui_PumpMessages();
        // Time stands still except here, so the gap between the two clicks is exactly c.gapMs,
        // however slowly the test runs.
        ZVWin32_AdvanceClock(c.gapMs);
        ZVGui_InjectClick(150 + c.dx, 150 + c.dy);
        ZVGui_PumpMessages();
        const auto kinds = Kinds(w, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
        ASSERT_EQ(kinds.size(), 2u) << c.name;
        EXPECT_EQ(kinds[0], WM_LBUTTONDOWN) << c.name;
        EXPECT_EQ(kinds[1], c.second) << c.name;
        DestroyWindow(w);
        // Twice the 500 ms limit passes, so the next case's first click at the same spot cannot
        // pair with this case's second.
        ZVWin32_AdvanceClock(1000);
    }
    // A third quick click starts over.
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
    TheJournal().Clear();
    // The clock does not move between these clicks, so all three are within the limit. The second
    // uses up the first as its partner, which leaves the third with nothing to pair with: down,
    // double click, down.
    for (int i = 0; i < 3; ++i) ZVGui_InjectClick(150, 150);
    ZVGui_PumpMessages();
    EXPECT_EQ(Kinds(w, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
    DestroyWindow(w);
}

TEST_F(Input, HitTestSkipsHiddenDisabledAndTransparentWindows) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
    HWND disabled = MakeWindow(WS_CHILD | WS_VISIBLE | WS_DISABLED, 10, 10, 50, 50, top, 1);
    HWND hidden = MakeWindow(WS_CHILD, 100, 10, 50, 50, top, 2);
    HWND transparent = MakeWindow(WS_CHILD | WS_VISIBLE, 200, 10, 50, 50, top, 3);
    HWND below = MakeWindow(WS_CHILD | WS_VISIBLE, 200, 10, 50, 50, top, 4);  // under the transparent one
    HWND plain = MakeWindow(WS_CHILD | WS_VISIBLE, 300, 10, 50, 50, top, 5);
    // The override makes this window claim to be transparent when asked by WM_NCHITTEST; its
    // styles stay those of an ordinary visible child.
    SetHitTestAnswer(transparent, HTTRANSPARENT);
    struct Case {
        POINT pt;
        HWND expected;
        int clientX;
    };
    // clientX is the click's x relative to the window expected to receive it. The top window
    // starts at 0, so 110 stays 110, while the child at 200 sees 210 as 10.
    const Case cases[] = {
        {{20, 20}, top, 20},     // disabled child: its parent gets the click
        {{110, 20}, top, 110},   // hidden child
        {{210, 20}, below, 10},  // HTTRANSPARENT: the window below
        {{310, 20}, plain, 10}, {{5, 200}, top, 5},
    };
    for (const Case& c : cases) {
        TheJournal().Clear();
        ZVGui_InjectClick(c.pt.x, c.pt.y);
        ZVGui_PumpMessages();
        const auto downs = TheJournal().Only({WM_LBUTTONDOWN});
        ASSERT_EQ(downs.size(), 1u) << c.pt.x;
        EXPECT_EQ(downs[0].hwnd, c.expected) << c.pt.x;
        EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), c.clientX) << c.pt.x;
        // Asking for the window at a point must give the same answer as the delivery of the click
        // did.
        EXPECT_EQ(WindowFromPoint(c.pt), c.expected) << c.pt.x;
    }
    // A disabled top-level window (a modal dialog's owner) swallows the click.
    HWND behind = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
    // The window just made covers the same area and would be hit first. Raising the other one puts
    // it over the point again, so the click really lands on the window about to be disabled.
    SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EnableWindow(top, FALSE);
    TheJournal().Clear();
    ZVGui_InjectClick(5, 200);
    ZVGui_PumpMessages();
    // No window filter here: the click must reach neither the disabled window nor the enabled one
    // behind it.
    EXPECT_TRUE(TheJournal().Only({WM_LBUTTONDOWN}).empty());
    (void)disabled;
    (void)hidden;
    // This destroys the five children as well.
    DestroyWindow(top);
    DestroyWindow(behind);
}

TEST_F(Input, FullyTransparentLayeredWindowsLetTheMouseThrough) {
    HWND below = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND overlay = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, 0, true, WS_EX_LAYERED);
    // The layered style alone changes nothing: until an alpha of 0 is set, the overlay is hit like
    // an ordinary window.
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), overlay);
    ASSERT_TRUE(SetLayeredWindowAttributes(overlay, 0, 0, LWA_ALPHA));
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), below);
    TheJournal().Clear();
    ZVGui_InjectClick(50, 50);
    ZVGui_PumpMessages();
    const auto downs = TheJournal().Only({WM_LBUTTONDOWN});
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, below);
    SetLayeredWindowAttributes(overlay, 0, 140, LWA_ALPHA);  // translucent still takes the click
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), overlay);
    DestroyWindow(overlay);
    DestroyWindow(below);
}

TEST_F(Input, PopupTurnedChildStaysInScreenCoordinatesAndReparentingRoundTrips) {
    ZVGui_SetScreenSize(1280, 720);
    // The work area leaves out the top 40 rows of the screen, so it cannot be confused with the
    // full screen size.
    const RECT work{0, 40, 1280, 720};
    ZVGui_SetWorkArea(&work);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    RECT got{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &got, 0);
    EXPECT_TRUE(EqualRect(&got, &work));
    HWND host = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300);
    // A rubber band made as a topmost popup, then given the child style: it stays where it was.
    HWND band = MakeWindow(WS_POPUP | WS_VISIBLE, 150, 160, 50, 40, host, 0, true, WS_EX_TOPMOST);
    // With WS_POPUP the host passed at creation is the owner, not the parent. Changing the style
    // bits does not reparent the window, so its parent is still the desktop and its position still
    // counts from the screen. Taken as relative to the host at 100,100 it would jump to 250,260.
    SetWindowLongW(band, GWL_STYLE,
                   static_cast<LONG>((GetWindowLongW(band, GWL_STYLE) & ~WS_POPUP) | WS_CHILD));
    GetWindowRect(band, &got);
    EXPECT_EQ(got.left, 150);
    EXPECT_EQ(got.top, 160);
    EXPECT_EQ(GetAncestor(band, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(WindowFromPoint(POINT{160, 170}), band);
    // A container switched to full screen on the desktop and back into its host.
    HWND pane = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 100, 80, host, 1);
    // SetParent returns the previous parent, which checks both halves of the round trip: the host
    // here, the desktop on the way back.
    EXPECT_EQ(SetParent(pane, GetDesktopWindow()), host);
    SetWindowPos(pane, HWND_TOPMOST, 0, 0, 1280, 720, SWP_SHOWWINDOW);
    GetWindowRect(pane, &got);
    EXPECT_EQ(got.right, 1280);
    EXPECT_TRUE(GetWindowLongW(pane, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The point lies outside the host, which ends at 500,400, so only the pane at its full-screen
    // size can be found there.
    EXPECT_EQ(WindowFromPoint(POINT{700, 500}), pane);
    EXPECT_EQ(SetParent(pane, host), GetDesktopWindow());
    // The position is relative to the host again: 10 inside a host at 100 gives the 110 expected
    // on the screen.
    SetWindowPos(pane, HWND_NOTOPMOST, 10, 10, 100, 80, 0);
    GetWindowRect(pane, &got);
    EXPECT_EQ(got.left, 110);
    EXPECT_TRUE(IsChild(host, pane));
    DestroyWindow(band);
    DestroyWindow(host);
}

TEST_F(Input, TopmostBandStaysAboveAndOwnedWindowsAboveTheirOwner) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND topmost = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0, true, WS_EX_TOPMOST);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // The topmost window wins although another window was created after it.
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), topmost);
    SetWindowPos(topmost, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(GetWindowLongW(topmost, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Having left the topmost band, the window is ordered like any other, so raising a is now
    // enough to cover it.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), a);
    HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, b);
    // The owner is raised, not the owned window, yet the owned one must still come out in front of
    // it.
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint(POINT{50, 50}), owned);
    // Destroying b must take its owned window along, which the next check confirms.
    for (HWND h : {a, topmost, b}) DestroyWindow(h);
    EXPECT_FALSE(IsWindow(owned));
}

TEST_F(Input, CaptureTakesEveryMouseMessageUntilReleased) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    SetCapture(a);
    // Cleared after the capture is set, so the single WM_CAPTURECHANGED counted below can only
    // come from the release.
    TheJournal().Clear();
    ZVGui_InjectMouseMove(250, 50);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, 250, 50);
    ZVGui_PumpMessages();
    auto got = TheJournal().Only({WM_MOUSEMOVE, WM_LBUTTONDOWN});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, a);
    EXPECT_EQ(GET_X_LPARAM(got[1].lParam), 250);  // client coordinates of a, outside it
    EXPECT_TRUE(got[1].wParam & MK_LBUTTON);
    EXPECT_TRUE(GetKeyState(VK_LBUTTON) & 0x8000);
    ReleaseCapture();
    // No pump comes before this check: ReleaseCapture sends the notice directly instead of
    // queueing it.
    EXPECT_EQ(TheJournal().Only({WM_CAPTURECHANGED}).size(), 1u);
    TheJournal().Clear();
    // The button is still down when the capture ends. Its release now goes to the window under the
    // cursor, where x is 250 - 200 = 50, and it also clears the key state.
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, 250, 50);
    ZVGui_PumpMessages();
    got = TheJournal().Only({WM_LBUTTONUP});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, b);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 50);
    EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Input, ClipConfinesTheCursor) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 500, 500);
    const RECT clip{100, 100, 200, 150};
    ClipCursor(&clip);
    TheJournal().Clear();
    ZVGui_InjectMouseMove(400, 20);
    ZVGui_PumpMessages();
    POINT p{};
    GetCursorPos(&p);
    // The right edge of a RECT is exclusive, so x = 400 is held at 199, the last column inside
    // 200. The top edge is inclusive, so y = 20 becomes 100.
    EXPECT_EQ(p.x, 199);
    EXPECT_EQ(p.y, 100);
    const auto moves = TheJournal().Only({WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 199);
    ClipCursor(nullptr);
    ZVGui_InjectMouseMove(400, 20);
    ZVGui_PumpMessages();
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 400);
    DestroyWindow(w);
}

TEST_F(Input, HoverAfterItsTimeAndLeaveWhenTheMouseGoes) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    ZVGui_InjectMouseMove(50, 50);
    ZVGui_PumpMessages();
    // HOVER_DEFAULT stands for 400 ms here. The steps below add up to 300 + 99 = 399, which is too
    // early, and one more millisecond brings the hover.
    TRACKMOUSEEVENT tme{sizeof(tme), TME_HOVER | TME_LEAVE, a, HOVER_DEFAULT};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    TheJournal().Clear();
    ZVWin32_AdvanceClock(300);
    ZVGui_InjectMouseMove(52, 51);  // within the hover box: the time runs on
    ZVGui_PumpMessages();
    ZVWin32_AdvanceClock(99);
    ZVGui_PumpMessages();
    EXPECT_TRUE(Kinds(a, {WM_MOUSEHOVER}).empty());
    ZVWin32_AdvanceClock(1);
    ZVGui_PumpMessages();
    EXPECT_EQ(Kinds(a, {WM_MOUSEHOVER}).size(), 1u);
    ZVWin32_AdvanceClock(1000);
    ZVGui_PumpMessages();
    EXPECT_EQ(Kinds(a, {WM_MOUSEHOVER}).size(), 1u);  // once per request
    // Re-armed, a move beyond the box restarts the time.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    ZVWin32_AdvanceClock(300);
    ZVGui_InjectMouseMove(60, 50);
    ZVGui_PumpMessages();
    // By now 600 ms have passed since the request but only 300 since the move to 60,50, so no
    // second hover is due. The next 100 ms complete the 400.
    ZVWin32_AdvanceClock(300);
    ZVGui_PumpMessages();
    EXPECT_EQ(Kinds(a, {WM_MOUSEHOVER}).size(), 1u);
    ZVWin32_AdvanceClock(100);
    ZVGui_PumpMessages();
    EXPECT_EQ(Kinds(a, {WM_MOUSEHOVER}).size(), 2u);
    // The hover has used up the earlier request, so tracking is asked for again before the mouse
    // moves over to b.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    ZVGui_InjectMouseMove(250, 50);
    ZVGui_PumpMessages();
    EXPECT_EQ(Kinds(a, {WM_MOUSELEAVE}).size(), 1u);
    EXPECT_EQ(Kinds(b, {WM_MOUSEMOVE}).size(), 1u);
    // Asked while the mouse is elsewhere: the leave comes at once.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    ZVGui_PumpMessages();
    EXPECT_EQ(Kinds(a, {WM_MOUSELEAVE}).size(), 2u);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Input, KeysGoToTheFocusWithStateAndText) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND edit = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, a, 9);
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    // Focusing a child makes its top-level window the active one.
    EXPECT_EQ(GetActiveWindow(), a);
    TheJournal().Clear();
    ZVGui_InjectKey(VK_SHIFT, TRUE);
    ZVGui_InjectKey('B', TRUE);
    ZVGui_InjectKey('B', FALSE);
    ZVGui_InjectKey(VK_SHIFT, FALSE);
    ZVGui_InjectText("中a");
    ZVGui_InjectKey(VK_MENU, TRUE);
    ZVGui_InjectKey('X', TRUE);
    ZVGui_InjectKey('X', FALSE);
    ZVGui_InjectKey(VK_MENU, FALSE);
    std::vector<std::pair<UINT, WPARAM>> seen;
    MSG msg;
    SHORT shiftWhileB = 0;
    // The loop is written out so that the state of Shift can be read just as the B key-down is
    // taken from the queue. Key state follows the messages retrieved, not the injection: Shift's
    // release was already queued before this loop began.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_KEYDOWN && msg.wParam == 'B') shiftWhileB = GetKeyState(VK_SHIFT);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    for (const Received& r :
         TheJournal().Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR})) {
        EXPECT_EQ(r.hwnd, edit);
        seen.emplace_back(r.message, r.wParam);
    }
    // Shift gives the character 'B', and injected text arrives as WM_CHAR without key messages.
    // Alt turns the X messages into their WM_SYS forms, with a lower-case 'x' since Shift is up,
    // while the final release of Alt is an ordinary WM_KEYUP.
    const std::vector<std::pair<UINT, WPARAM>> want = {
        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'B'}, {WM_CHAR, 'B'},     {WM_KEYUP, 'B'},
        {WM_KEYUP, VK_SHIFT},   {WM_CHAR, L'中'},  {WM_CHAR, 'a'},     {WM_SYSKEYDOWN, VK_MENU},
        {WM_SYSKEYDOWN, 'X'},   {WM_SYSCHAR, 'x'}, {WM_SYSKEYUP, 'X'}, {WM_KEYUP, VK_MENU},
    };
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(shiftWhileB & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    DestroyWindow(a);
}

TEST_F(Input, CaptionDragMovesTheWindow) {
    HWND w = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 300, 200);
    RECT r{};
    GetWindowRect(w, &r);
    const int grabX = r.left + 50, grabY = r.top + 10;  // on the caption
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, grabX, grabY);
    ZVGui_PumpMessages();
    ZVGui_InjectMouseMove(grabX + 40, grabY + 30);
    ZVGui_PumpMessages();
    // Each move counts from the grab point, not from the move before it. The window ends at 100 +
    // 70 = 170 and 100 + 25 = 125; adding up both moves would put it at 210,155.
    ZVGui_InjectMouseMove(grabX + 70, grabY + 25);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, grabX + 70, grabY + 25);
    ZVGui_PumpMessages();
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 170);
    EXPECT_EQ(r.top, 125);
    EXPECT_EQ(Kinds(w, {WM_EXITSIZEMOVE}).size(), 1u);
    // A client area that answers HTCAPTION drags the same way.
    SetHitTestAnswer(w, HTCAPTION);
    // The whole drag is queued before one pump, so the moves and the release must be taken from
    // the queue while the drag runs. The shift of +10,-10 takes the window from 170,125 to
    // 180,115.
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, 250, 250);
    ZVGui_InjectMouseMove(260, 240);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, 260, 240);
    ZVGui_PumpMessages();
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 180);
    EXPECT_EQ(r.top, 115);
    DestroyWindow(w);
}

TEST_F(Input, TrackingLoopsConsumeQueuedInputUntilTheirEndOrItRunsOut) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    ZVGui_PumpMessages();
    SetCapture(w);
    struct Track {
        std::vector<int> xs;
        // Returning FALSE ends the tracking, here on the release of the left button; user carries
        // the Track object through the plain callback.
        static BOOL Step(const MSG* msg, void* user) {
            auto* t = static_cast<Track*>(user);
            if (msg->message == WM_MOUSEMOVE) t->xs.push_back(GET_X_LPARAM(msg->lParam));
            return msg->message != WM_LBUTTONUP;
        }
    } track;
    ZVGui_InjectMouseMove(10, 10);
    ZVGui_InjectMouseButton(VK_RBUTTON, TRUE, 10, 10);  // keeps the moves apart
    // This x is beyond the 300 px wide window; the capture set above still brings the move to it.
    ZVGui_InjectMouseMove(400, 10);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, 400, 10);
    ZVGui_InjectMouseMove(20, 20);  // after the end: left for the pump
    TheJournal().Clear();
    EXPECT_TRUE(ZVGui_TrackInput(Track::Step, &track));
    EXPECT_EQ(track.xs, (std::vector<int>{10, 400}));
    EXPECT_TRUE(TheJournal().Only({WM_MOUSEMOVE, WM_LBUTTONUP}).empty());  // consumed, not dispatched
    EXPECT_FALSE(ZVGui_TrackInput(Track::Step, &track));                   // the rest runs out without an end
    ReleaseCapture();
    // Releases the right button pressed above, so that it does not stay down in the key state.
    ZVGui_InjectMouseButton(VK_RBUTTON, FALSE, 20, 20);
    ZVGui_PumpMessages();
    DestroyWindow(w);
}

// Dialog keys, as the MFC layer's pre-translation runs them: Tab moves the focus through the tab
// stops, Enter gives the default button (or the focused push button), Esc gives IDCANCEL.
std::vector<std::pair<int, int>> g_commands;  // (id, code)

// Logs each command and does not close the dialog, so the dialog outlives the Cancel and Esc
// steps. TRUE for WM_INITDIALOG leaves the initial focus to the dialog manager, which picks the
// first tab stop, the edit.
INT_PTR CALLBACK CommandLogger(HWND, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND) {
        g_commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

HWND g_dialog = nullptr;
// The hook receives only the message, hence the global handle. A nonzero result means the dialog
// has already handled the message, so it must not be dispatched a second time.
BOOL DialogKeys(MSG* msg) {
    return g_dialog && IsDialogMessageW(g_dialog, msg);
}

TEST_F(Input, TabEnterAndEscapeInADialog) {
    const ZVDLGITEM items[] = {
        {L"EDIT", L"", 100, WS_TABSTOP | WS_VISIBLE | WS_BORDER, 0, 10, 10, 100, 14},
        {L"STATIC", L"label", -1, WS_VISIBLE, 0, 10, 30, 40, 10},
        {L"BUTTON", L"OK", IDOK, WS_TABSTOP | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 10, 50, 50, 14},
        {L"BUTTON", L"Cancel", IDCANCEL, WS_TABSTOP | WS_VISIBLE, 0, 70, 50, 50, 14},
    };
    const ZVDLGTEMPLATE tmpl{
        WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 150, 80, L"keys", L"MS Shell Dlg", 8, items, 4};
    g_dialog = CreateDialogIndirectParamW(nullptr, &tmpl, nullptr, CommandLogger, 0);
    ASSERT_TRUE(g_dialog);
    ZVGui_SetPreTranslateHook(DialogKeys);
    HWND edit = GetDlgItem(g_dialog, 100), ok = GetDlgItem(g_dialog, IDOK),
         cancel = GetDlgItem(g_dialog, IDCANCEL);
    EXPECT_EQ(GetFocus(), edit);
    struct Step {
        std::vector<UINT> keys;  // pressed and released in order; VK_SHIFT wraps the next key
        HWND focus;
        std::vector<std::pair<int, int>> commands;
    };
    // The steps build on each other: each starts from the focus the one before it left, beginning
    // at the edit. Inserting or removing one changes what the later ones should expect.
    const Step steps[] = {
        {{VK_TAB}, ok, {}},
        {{VK_TAB}, cancel, {}},
        {{VK_TAB}, edit, {}},  // wraps, skipping the static
        {{VK_SHIFT, VK_TAB}, cancel, {}},
        {{VK_RETURN}, cancel, {{IDCANCEL, BN_CLICKED}}},  // Enter on a push button clicks it
        {{VK_SHIFT, VK_TAB}, ok, {}},
        {{VK_SHIFT, VK_TAB}, edit, {}},
        {{VK_RETURN}, edit, {{IDOK, BN_CLICKED}}},  // elsewhere the default button
        {{VK_ESCAPE}, edit, {{IDCANCEL, BN_CLICKED}}},
    };
    int index = 0;
    for (const Step& s : steps) {
        g_commands.clear();
        // With two keys, the first is held down around the press and release of the second, as
        // Shift+Tab is typed.
        if (s.keys.size() == 2) ZVGui_InjectKey(s.keys[0], TRUE);
        ZVGui_InjectKey(s.keys.back(), TRUE);
        ZVGui_InjectKey(s.keys.back(), FALSE);
        if (s.keys.size() == 2) ZVGui_InjectKey(s.keys[0], FALSE);
        ZVGui_PumpMessages();
        EXPECT_EQ(GetFocus(), s.focus) << "step " << index;
        std::vector<std::pair<int, int>> commands;
        for (auto& c : g_commands) {
            // Controls may also report other events through WM_COMMAND, such as the edit's
            // notifications, so only the two buttons are compared.
            if (c.first == IDOK || c.first == IDCANCEL) commands.push_back(c);
        }
        EXPECT_EQ(commands, s.commands) << "step " << index;
        ++index;
    }
    // Typed text reaches the edit; the Enter character never does.
    ZVGui_InjectText("ab\r");
    ZVGui_PumpMessages();
    wchar_t text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_STREQ(text, L"ab");
    // The hook goes before the dialog does, so no later message is tested against a destroyed
    // window.
    ZVGui_SetPreTranslateHook(nullptr);
    DestroyWindow(g_dialog);
    g_dialog = nullptr;
}

}  // namespace
