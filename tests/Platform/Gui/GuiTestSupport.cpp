/*
 * Gives GUI tests windows whose procedure writes each message to one shared journal before
 * handling it. The windows come from two classes registered once, and a test can fix a window's
 * WM_NCHITTEST answer through a map guarded by a lock. SetUp puts clock, screen, modal script,
 * capture and journal into a known state; TearDown clears up again and fails a test that left
 * windows behind.
 */
#include "GuiTestSupport.h"

#include <map>

namespace guitest {

namespace {

std::mutex g_hitLock;
std::map<HWND, int> g_hitAnswers;

LRESULT CALLBACK RecorderProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    TheJournal().Add(Received{h, msg, wParam, lParam});
    if (msg == WM_NCHITTEST) {
        std::lock_guard<std::mutex> lock(g_hitLock);
        auto it = g_hitAnswers.find(h);
        if (it != g_hitAnswers.end()) return it->second;
    }
    // The last message a window gets; dropping its answer here keeps a reused handle from
    // inheriting it.
    if (msg == WM_NCDESTROY) {
        std::lock_guard<std::mutex> lock(g_hitLock);
        g_hitAnswers.erase(h);
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

void RegisterOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = RecorderProc;
        wc.style = CS_DBLCLKS;
        wc.lpszClassName = L"GuiTestRecorder";
        RegisterClassExW(&wc);
        // Without CS_DBLCLKS a quick second click arrives as another plain button-down message.
        wc.style = 0;
        wc.lpszClassName = L"GuiTestPlain";
        RegisterClassExW(&wc);
    });
}

}  // namespace

Journal& TheJournal() {
    static Journal journal;
    return journal;
}

HWND MakeWindow(DWORD style, int x, int y, int cx, int cy, HWND parent, int id, bool dblclks, DWORD exStyle) {
    RegisterOnce();
    return CreateWindowExW(exStyle, dblclks ? L"GuiTestRecorder" : L"GuiTestPlain", L"", style, x, y, cx, cy,
                           parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

void SetHitTestAnswer(HWND hwnd, int answer) {
    std::lock_guard<std::mutex> lock(g_hitLock);
    // Zero removes the fixed answer, so HTNOWHERE, which is 0, cannot be forced this way.
    if (answer) {
        g_hitAnswers[hwnd] = answer;
    } else {
        g_hitAnswers.erase(hwnd);
    }
}

void GuiTest::SetUp() {
    ZVWin32_SetManualClock(TRUE, 1000000, nullptr);
    ZVGui_SetScreenSize(1920, 1080);
    ZVGui_SetWorkArea(nullptr);
    ZVGui_SetModalScript(nullptr, nullptr);
    ZVGui_ClearModalLog();
    ClipCursor(nullptr);
    ReleaseCapture();
    TheJournal().Clear();
}

void GuiTest::TearDown() {
    EXPECT_EQ(ZVGui_DestroyThreadWindows(), 0) << "a test left windows behind";
    ZVGui_PumpMessages();
    ZVGui_SetModalScript(nullptr, nullptr);
    ZVGui_ClearModalLog();
    ClipCursor(nullptr);
    ReleaseCapture();
    // Release any key or button a test left down.
    for (UINT vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
        // Only keys still down are released; the pump after the loop delivers that before the
        // journal is cleared.
        if (GetKeyState(static_cast<int>(vk)) & 0x8000) ZVGui_InjectKey(vk, FALSE);
    }
    ZVGui_PumpMessages();
    ZVWin32_SetManualClock(FALSE, 0, nullptr);
    TheJournal().Clear();
}

POINT GuiTest::Centre(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace guitest
