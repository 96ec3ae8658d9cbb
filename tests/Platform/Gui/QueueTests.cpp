#include "GuiTestSupport.h"

#include <atomic>
#include <deque>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace {

using guitest::GuiTest;
using guitest::MakeWindow;
using guitest::TheJournal;

constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;

// Pumps with PeekMessage and returns the messages dispatched, WM_QUIT included, until the queue
// is empty.
std::vector<UINT> DrainOrder() {
    std::vector<UINT> order;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(msg.message);
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return order;
}

class Queue : public GuiTest {};

TEST_F(Queue, RetrievalOrderOverEveryKind) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100);
    ASSERT_TRUE(w);
    SetFocus(w);
    ZVGui_PumpMessages();  // creation paint and focus messages
    TheJournal().Clear();

    // One of each, queued in the reverse of the order they come out in.
    SetTimer(w, 7, 100, nullptr);
    ZVWin32_AdvanceClock(100);
    InvalidateRect(w, nullptr, FALSE);
    PostQuitMessage(3);
    ZVGui_InjectKey('A', TRUE);
    PostMessageW(w, kPosted, 0, 0);
    ZVGuiCounters before{};
    ZVGui_GetCounters(&before);
    std::atomic<bool> sendDone{false};
    std::thread sender([&] {
        SendMessageW(w, kSent, 0, 0);
        sendDone = true;
    });
    // The send is queued once the counter moved.
    for (int i = 0; i < 10000; ++i) {
        ZVGuiCounters c{};
        ZVGui_GetCounters(&c);
        if (c.crossThreadSends > before.crossThreadSends) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::vector<UINT> order = DrainOrder();
    sender.join();
    EXPECT_TRUE(sendDone.load());
    // The send is served inside PeekMessage, before anything is returned.
    const auto received = TheJournal().Only({kSent, kPosted, WM_KEYDOWN, WM_CHAR, WM_PAINT, WM_TIMER});
    std::vector<UINT> seen;
    for (const auto& r : received) seen.push_back(r.message);
    EXPECT_EQ(seen, (std::vector<UINT>{kSent, kPosted, WM_KEYDOWN, WM_CHAR, WM_PAINT, WM_TIMER}));
    // Returned order: post, input (its WM_CHAR is posted by TranslateMessage and comes next),
    // WM_QUIT, WM_PAINT, WM_TIMER.
    EXPECT_EQ(order, (std::vector<UINT>{kPosted, WM_KEYDOWN, WM_CHAR, WM_QUIT, WM_PAINT, WM_TIMER}));
    ZVGui_InjectKey('A', FALSE);
    KillTimer(w, 7);
    DestroyWindow(w);
}

TEST_F(Queue, FourThreadsPostTenThousandEachInTheirOrder) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    constexpr int kThreads = 4, kPosts = 10000;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([w, t] {
            for (int i = 0; i < kPosts; ++i) {
                while (!PostMessageW(w, kPosted, static_cast<WPARAM>(t), i)) std::this_thread::yield();
            }
        });
    }
    std::vector<int> next(kThreads, 0);
    int received = 0, outOfOrder = 0;
    MSG msg;
    while (received < kThreads * kPosts && GetMessageW(&msg, nullptr, 0, 0)) {
        if (msg.message != kPosted) {
            DispatchMessageW(&msg);
            continue;
        }
        const int t = static_cast<int>(msg.wParam);
        if (msg.lParam != next[static_cast<size_t>(t)]) ++outOfOrder;
        next[static_cast<size_t>(t)] = static_cast<int>(msg.lParam) + 1;
        ++received;
    }
    for (auto& s : senders) s.join();
    EXPECT_EQ(received, kThreads * kPosts);
    EXPECT_EQ(outOfOrder, 0);
    DestroyWindow(w);
}

// Payload posts race DestroyWindow: each post either lands before WM_DESTROY (the window frees
// the payload) or fails (the sender frees it); none is lost or delivered late.
struct Payload {
    int value;
};
std::atomic<int> g_freedByWindow{0};
std::atomic<int> g_lateDeliveries{0};
std::atomic<bool> g_destroyed{false};

LRESULT CALLBACK PayloadProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kPosted) {
        if (g_destroyed) ++g_lateDeliveries;
        delete reinterpret_cast<Payload*>(lParam);
        ++g_freedByWindow;
        return 0;
    }
    if (msg == WM_DESTROY) g_destroyed = true;
    return DefWindowProcW(h, msg, wParam, lParam);
}

TEST_F(Queue, PostRacingDestroyLandsBeforeDestroyOrFails) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PayloadProc;
    wc.lpszClassName = L"GuiTestPayload";
    RegisterClassExW(&wc);
    for (int round = 0; round < 20; ++round) {
        g_freedByWindow = 0;
        g_lateDeliveries = 0;
        g_destroyed = false;
        HWND w = CreateWindowExW(0, L"GuiTestPayload", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_TRUE(w);
        std::atomic<int> accepted{0}, refused{0};
        std::atomic<bool> go{false};
        std::thread poster([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                auto* p = new Payload{i};
                if (PostMessageW(w, kPosted, 0, reinterpret_cast<LPARAM>(p))) {
                    ++accepted;
                } else {
                    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
                    delete p;
                    ++refused;
                }
            }
        });
        go = true;
        for (int i = 0; i < round * 10; ++i) ZVGui_PumpMessages();
        EXPECT_TRUE(DestroyWindow(w));
        poster.join();
        ZVGui_PumpMessages();
        EXPECT_EQ(g_lateDeliveries.load(), 0);
        EXPECT_EQ(g_freedByWindow.load(), accepted.load()) << "round " << round;
        EXPECT_EQ(accepted + refused, 2000);
    }
    UnregisterClassW(L"GuiTestPayload", nullptr);
}

TEST_F(Queue, CrossThreadCallsApplyAtOnceNotifyTheOwnerAndNeverWait) {
    HWND w = MakeWindow(WS_POPUP, 10, 10, 100, 50);
    ZVGui_PumpMessages();
    TheJournal().Clear();
    ZVGuiCounters before{};
    ZVGui_GetCounters(&before);
    std::thread worker([w] {
        EXPECT_FALSE(ShowWindow(w, SW_SHOW));
        EXPECT_TRUE(MoveWindow(w, 20, 30, 120, 60, TRUE));
        EXPECT_TRUE(SetWindowTextW(w, L"来自工作线程"));
        EXPECT_TRUE(InvalidateRect(w, nullptr, TRUE));
        EXPECT_FALSE(EnableWindow(w, FALSE));
        EXPECT_TRUE(PostMessageW(w, kPosted, 1, 2));
        SetLastError(0);
        EXPECT_FALSE(DestroyWindow(w));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    });
    worker.join();  // it never waited for this thread
    // Applied at once.
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_FALSE(IsWindowEnabled(w));
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.bottom, 90);
    wchar_t text[32];
    GetWindowTextW(w, text, 32);
    EXPECT_STREQ(text, L"来自工作线程");
    ZVGuiCounters after{};
    ZVGui_GetCounters(&after);
    EXPECT_EQ(after.crossThreadSends, before.crossThreadSends);
    // The owner hears of each change on its own thread.
    ZVGui_PumpMessages();
    const auto seen = TheJournal().Only({WM_SHOWWINDOW, WM_SIZE, WM_SETTEXT, WM_ENABLE, kPosted, WM_PAINT});
    std::vector<UINT> kinds;
    for (const auto& x : seen) kinds.push_back(x.message);
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_SHOWWINDOW, WM_SIZE, WM_SETTEXT, WM_ENABLE, kPosted, WM_PAINT}));
    DestroyWindow(w);
}

TEST_F(Queue, CrossThreadSendWaitsKeepsWin32SemanticsAndIsCounted) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    ZVGuiCounters before{};
    ZVGui_GetCounters(&before);
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] { result = SendMessageW(w, WM_GETTEXTLENGTH, 0, 0); });
    SetWindowTextW(w, L"abcd");
    while (result.load() == -1) {
        ZVGui_PumpMessages();
        std::this_thread::yield();
    }
    sender.join();
    EXPECT_EQ(result.load(), 4);
    ZVGuiCounters after{};
    ZVGui_GetCounters(&after);
    EXPECT_EQ(after.crossThreadSends, before.crossThreadSends + 1);
    DestroyWindow(w);
}

// Every call of the table refuses a stale handle with ERROR_INVALID_WINDOW_HANDLE.
TEST_F(Queue, StaleHandlesAreRefusedByEveryCall) {
    HWND stale = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    DestroyWindow(stale);
    RECT r{};
    POINT p{};
    wchar_t text[8];
    PAINTSTRUCT ps;
    TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, stale, 0};
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"IsWindow", [&] { return IsWindow(stale) != 0; }},
        {"PostMessage", [&] { return PostMessageW(stale, kPosted, 0, 0) != 0; }},
        {"SendMessage", [&] { return SendMessageW(stale, WM_GETTEXTLENGTH, 0, 0) != 0; }},
        {"SendNotifyMessage", [&] { return SendNotifyMessageW(stale, kPosted, 0, 0) != 0; }},
        {"ShowWindow", [&] { return ShowWindow(stale, SW_HIDE) != 0; }},
        {"SetWindowPos", [&] { return SetWindowPos(stale, nullptr, 0, 0, 1, 1, SWP_NOZORDER) != 0; }},
        {"MoveWindow", [&] { return MoveWindow(stale, 0, 0, 1, 1, TRUE) != 0; }},
        {"GetWindowRect", [&] { return GetWindowRect(stale, &r) != 0; }},
        {"GetClientRect", [&] { return GetClientRect(stale, &r) != 0; }},
        {"ClientToScreen", [&] { return ClientToScreen(stale, &p) != 0; }},
        {"SetWindowText", [&] { return SetWindowTextW(stale, L"x") != 0; }},
        {"GetWindowText", [&] { return GetWindowTextW(stale, text, 8) != 0; }},
        {"DestroyWindow", [&] { return DestroyWindow(stale) != 0; }},
        {"EnableWindow",
         [&] { return EnableWindow(stale, FALSE) != 0 || GetLastError() != ERROR_INVALID_WINDOW_HANDLE; }},
        {"SetTimer", [&] { return SetTimer(stale, 1, 100, nullptr) != 0; }},
        {"KillTimer", [&] { return KillTimer(stale, 1) != 0; }},
        {"InvalidateRect", [&] { return InvalidateRect(stale, nullptr, TRUE) != 0; }},
        {"UpdateWindow", [&] { return UpdateWindow(stale) != 0; }},
        {"BeginPaint", [&] { return BeginPaint(stale, &ps) != nullptr; }},
        {"SetParent", [&] { return SetParent(stale, nullptr) != nullptr; }},
        {"GetParent", [&] { return GetParent(stale) != nullptr; }},
        {"SetFocus", [&] { return SetFocus(stale) != nullptr; }},
        {"SetCapture", [&] { return SetCapture(stale) != nullptr; }},
        {"SetActiveWindow", [&] { return SetActiveWindow(stale) != nullptr; }},
        {"GetWindowLongPtr", [&] { return GetWindowLongPtrW(stale, GWL_STYLE) != 0; }},
        {"SetWindowLongPtr", [&] { return SetWindowLongPtrW(stale, GWLP_USERDATA, 1) != 0; }},
        {"TrackMouseEvent", [&] { return TrackMouseEvent(&tme) != 0; }},
        {"SetLayeredWindowAttributes",
         [&] { return SetLayeredWindowAttributes(stale, 0, 1, LWA_ALPHA) != 0; }},
        {"GetDlgItem", [&] { return GetDlgItem(stale, 1) != nullptr; }},
        {"EndDialog", [&] { return EndDialog(stale, IDOK) != 0; }},
    };
    for (const auto& [name, call] : calls) {
        SetLastError(0);
        EXPECT_FALSE(call()) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << name;
    }
}

TEST_F(Queue, SeventyThousandCyclesNeverRepeatAHandle) {
    std::set<uintptr_t> seen;
    std::deque<HWND> live;
    bool repeated = false, wide = false;
    for (int i = 0; i < 70000; ++i) {
        HWND h = MakeWindow(WS_POPUP, 0, 0, 1, 1, nullptr, 0, false);
        ASSERT_TRUE(h) << i;
        const uintptr_t v = reinterpret_cast<uintptr_t>(h);
        if (!seen.insert(v).second) repeated = true;
        if (v > 0x7FFFFFFFu) wide = true;
        live.push_back(h);
        if (live.size() > 50) {
            DestroyWindow(live.front());
            live.pop_front();
        }
    }
    EXPECT_FALSE(repeated);
    EXPECT_FALSE(wide) << "handles must fit a positive int";
    for (HWND h : live) DestroyWindow(h);
}

TEST_F(Queue, TimersGiveExactCountsOnTheManualClockAcrossTheWrap) {
    ZVWin32_SetManualClock(TRUE, 0x100000000ull - 5000, nullptr);  // wraps after 5 s
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    int counts[3] = {};
    const UINT intervals[3] = {100, 250, 1000};
    for (int i = 0; i < 3; ++i) SetTimer(w, static_cast<UINT_PTR>(i + 1), intervals[i], nullptr);
    const DWORD start = GetTickCount();
    for (int step = 0; step < 1000; ++step) {
        ZVWin32_AdvanceClock(10);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER && msg.hwnd == w) ++counts[msg.wParam - 1];
            DispatchMessageW(&msg);
        }
    }
    EXPECT_LT(GetTickCount(), start);  // the tick wrapped
    EXPECT_EQ(GetTickCount() - start, 10000u);
    EXPECT_EQ(counts[0], 100);
    EXPECT_EQ(counts[1], 40);
    EXPECT_EQ(counts[2], 10);
    // A long jump leaves one pending WM_TIMER per timer, as on Windows.
    ZVWin32_AdvanceClock(5000);
    int pending = 0;
    MSG msg;
    while (PeekMessageW(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE)) ++pending;
    EXPECT_EQ(pending, 3);
    EXPECT_TRUE(KillTimer(w, 2));
    EXPECT_FALSE(KillTimer(w, 2));
    DestroyWindow(w);
}

TEST_F(Queue, GetMessageWakesForATimerWhenTheClockAdvances) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    ZVGui_PumpMessages();
    SetTimer(w, 5, 1000, nullptr);
    std::thread ticker([] {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ZVWin32_AdvanceClock(100);
        }
    });
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);
    ticker.join();
    DestroyWindow(w);
}

TEST_F(Queue, InvalidationsMergeIntoOnePaintAndAreLogged) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    ZVGui_PumpMessages();
    ZVGui_ClearPaintLog();
    RECT a{10, 10, 20, 20}, b{50, 30, 60, 90};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, TRUE);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
    ZVGui_PumpMessages();
    ZVGuiPaintRecord log[4];
    ASSERT_EQ(ZVGui_GetPaintLog(log, 4), 1);
    EXPECT_EQ(log[0].hwnd, w);
    EXPECT_EQ(log[0].rcPaint.left, 10);
    EXPECT_EQ(log[0].rcPaint.top, 10);
    EXPECT_EQ(log[0].rcPaint.right, 60);
    EXPECT_EQ(log[0].rcPaint.bottom, 90);
    EXPECT_TRUE(log[0].erase);
    EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
    // Hidden windows keep their update region until shown.
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, FALSE);
    ZVGui_PumpMessages();
    EXPECT_EQ(ZVGui_GetPaintLog(log, 4), 1);
    DestroyWindow(w);
}

TEST_F(Queue, QueuedMovesMergeIntoTheLatest) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    ZVGui_PumpMessages();
    TheJournal().Clear();
    for (int x = 10; x < 20; ++x) ZVGui_InjectMouseMove(x, 5);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, 20, 5);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, 20, 5);
    ZVGui_PumpMessages();
    const auto moves = TheJournal().Only({WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 19);
    EXPECT_EQ(TheJournal().Only({WM_LBUTTONDOWN}).size(), 1u);
    DestroyWindow(w);
}

TEST_F(Queue, DestroyRunsChildrenAndOwnedWindowsDownAndDropsLatePosts) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 5);
    HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, top);
    EXPECT_EQ(GetParent(owned), top);
    EXPECT_EQ(GetParent(child), top);
    TheJournal().Clear();
    PostMessageW(child, kPosted, 0, 0);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
    const auto seq = TheJournal().Only({kPosted, WM_DESTROY, WM_NCDESTROY});
    std::vector<std::pair<HWND, UINT>> got;
    for (const auto& r : seq) got.emplace_back(r.hwnd, r.message);
    const std::vector<std::pair<HWND, UINT>> want = {
        {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {child, kPosted},    {top, WM_DESTROY},
        {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY},
    };
    EXPECT_EQ(got, want);

    // A message already taken from the queue when its window dies is dropped and counted.
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    PostMessageW(w, kPosted, 0, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, w, kPosted, kPosted, PM_REMOVE));
    DestroyWindow(w);
    ZVGuiCounters before{};
    ZVGui_GetCounters(&before);
    DispatchMessageW(&msg);
    ZVGuiCounters after{};
    ZVGui_GetCounters(&after);
    EXPECT_EQ(after.droppedPosts, before.droppedPosts + 1);
}

}  // namespace
