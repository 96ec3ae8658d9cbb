// Combo boxes, edits, trackbars, date-time pickers and scroll bars through their messages and
// injected input.
#include "ControlTestSupport.h"
#include "ZVGdi.h"

#include <string>

namespace {

using ctltest::ClickAt;
using ctltest::Hold;
using ctltest::Key;
using ctltest::NoteParent;
using ctltest::Order;
using ctltest::Pump;
using ctltest::SameOrder;
using ctltest::TextOf;
using guitest::GuiTest;

HWND MakeCombo(NoteParent& parent, DWORD style, std::initializer_list<const wchar_t*> items, int id = 1034) {
    HWND combo =
        CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, 10, 150, 200,
                        parent.hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    LPARAM data = 100;
    for (const wchar_t* t : items) {
        const int i = static_cast<int>(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t)));
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), data++);
    }
    return combo;
}

class Combo : public GuiTest {};

TEST_F(Combo, PrefixPickByTypingAndSelectionMessages) {
    NoteParent parent(100, 100, 400, 300);
    HWND combo = MakeCombo(parent, CBS_DROPDOWNLIST, {L"Alpha", L"beta", L"Bravo", L"中文", L"gamma"});
    RECT wr{};
    GetWindowRect(combo, &wr);
    EXPECT_LT(wr.bottom - wr.top, 40) << "the box keeps its own height; 200 is the dropped height";
    RECT dropped{};
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(dropped.bottom - dropped.top, 200);
    SetFocus(combo);
    struct Step {
        const char* typed;
        DWORD pauseMs;  // before typing
        int selected;
    };
    const Step steps[] = {
        {"b", 0, 1},      // the first item starting with b, without regard to case
        {"r", 0, 2},      // "br" goes on to Bravo
        {"b", 2000, 1},   // after a pause a new search; from Bravo the next b item wraps to beta
        {"b", 0, 2},      // the same letter again steps through the b items
        {"z", 2000, 2},   // no match: nothing changes
        {"中", 2000, 3},  // any character
        {"g", 2000, 4},
    };
    for (const Step& s : steps) {
        ZVWin32_AdvanceClock(s.pauseMs);
        ZVGui_InjectText(s.typed);
        Pump();
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), s.selected) << s.typed;
    }
    EXPECT_EQ(TextOf(combo), L"gamma");
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 4, 0), 104);
    // Finding and selecting by text.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"BR")),
              2);
    EXPECT_EQ(
        SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"BETA")),
        1);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRING, 2, reinterpret_cast<LPARAM>(L"b")), 1) << "the search wraps";
    EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"al")),
              0);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 9, 0), CB_ERR) << "the answer for no item";
    // Arrow keys move and report the selection.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    parent.Clear();
    Key(VK_DOWN);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(SameOrder({{WM_COMMAND, CBN_SELCHANGE}}, parent.Sequence(combo)));
}

TEST_F(Combo, DroppedListPickAndCancelInWindowsOrder) {
    NoteParent parent(100, 100, 400, 300);
    HWND combo = MakeCombo(parent, CBS_DROPDOWNLIST, {L"1", L"2", L"3", L"4"});
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    RECT cr{};
    GetClientRect(combo, &cr);
    // A click on the box drops the list below it; a click on the third item picks it.
    parent.Clear();
    ClickAt(combo, 20, cr.bottom / 2);
    Pump();
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    const int itemH = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    ClickAt(combo, 20, cr.bottom + 1 + itemH * 2 + itemH / 2);
    Pump();
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    auto seq = parent.Sequence(combo);
    seq.erase(seq.begin());  // CBN_SETFOCUS: the box had no focus
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kComboPick), seq));
    // Escape closes without a pick; so does a click outside.
    for (int way = 0; way < 2; ++way) {
        parent.Clear();
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        if (way == 0) {
            Key(VK_ESCAPE);
        } else {
            ClickAt(parent.hwnd, 350, 250);
        }
        Pump();
        EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
        EXPECT_TRUE(SameOrder(Order(zvgui_order::kComboCancel), parent.Sequence(combo))) << way;
    }
    // Alt+Down and F4 open it from the keyboard, Enter ends it.
    SetFocus(combo);
    Key(VK_F4);
    Pump();
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    Key(VK_DOWN);
    Key(VK_RETURN);
    Pump();
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 3);
}

TEST_F(Combo, DropDownHasAnEditThatTypingClearsTheSelection) {
    NoteParent parent(100, 100, 400, 300);
    HWND combo = MakeCombo(parent, CBS_DROPDOWN | CBS_AUTOHSCROLL, {L"一", L"二"});
    HWND edit = GetDlgItem(combo, 1001);
    ASSERT_TRUE(IsWindow(edit));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(TextOf(edit), L"二");
    EXPECT_EQ(TextOf(combo), L"二");
    SetFocus(combo);
    EXPECT_EQ(GetFocus(), edit) << "the box gives the focus to its edit";
    parent.Clear();
    SendMessageW(edit, EM_SETSEL, 0, -1);
    ZVGui_InjectText("x");
    Pump();
    EXPECT_EQ(TextOf(combo), L"x");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), -1);
    EXPECT_TRUE(
        SameOrder({{WM_COMMAND, CBN_EDITUPDATE}, {WM_COMMAND, CBN_EDITCHANGE}}, parent.Sequence(combo)));
    // Down from the edit moves the selection and fills the edit.
    Key(VK_DOWN);
    Pump();
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(TextOf(combo), L"一");
    // Leaving the box reports the focus loss once.
    parent.Clear();
    SetFocus(parent.hwnd);
    EXPECT_EQ(parent.Only(WM_COMMAND, CBN_KILLFOCUS).size(), 1u);
}

class Edit : public GuiTest {};

TEST_F(Edit, NumberStyleRefusesLettersAndNotificationsComeInOrder) {
    NoteParent parent(100, 100, 400, 300);
    HWND phone = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_NUMBER | WS_BORDER, 10, 10, 100,
                                 20, parent.hwnd, reinterpret_cast<HMENU>(1033), nullptr, nullptr);
    HWND button = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | BS_NOTIFY, 10, 40, 60, 20,
                                  parent.hwnd, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    SendMessageW(phone, EM_LIMITTEXT, 11, 0);
    ClickAt(phone, 5, 5);
    Pump();
    parent.Clear();
    ZVGui_InjectText("1a3-B9");
    Pump();
    EXPECT_EQ(TextOf(phone), L"139");
    EXPECT_EQ(parent.Only(WM_COMMAND, EN_CHANGE).size(), 3u) << "refused characters change nothing";
    ZVGui_InjectText("123456789");
    Pump();
    EXPECT_EQ(TextOf(phone), L"13912345678") << "the limit holds 11 digits";
    EXPECT_GE(parent.Only(WM_COMMAND, EN_MAXTEXT).size(), 1u);
    // Focus, one character, then a click elsewhere: the order of Windows.
    SetWindowTextW(phone, L"");
    SetFocus(parent.hwnd);
    Pump();
    parent.Clear();
    ClickAt(phone, 5, 5);
    ZVGui_InjectText("7");
    ClickAt(button, 5, 5);
    Pump();
    auto seq = parent.Sequence();
    // Only the edit's and the button's focus notifications and the edit's changes.
    std::vector<ZVGuiNote> kept;
    for (const ZVGuiNote& n : seq) {
        if (n.message == WM_COMMAND && n.code != BN_CLICKED) kept.push_back(n);
    }
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kEditTypeAndLeave), kept));
    EXPECT_EQ(parent.Only(WM_COMMAND, BN_CLICKED).size(), 1u);
    // A multi-line edit with ES_WANTRETURN keeps Enter as a line break.
    HWND memo = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 120,
                                10, 100, 60, parent.hwnd, reinterpret_cast<HMENU>(1034), nullptr, nullptr);
    EXPECT_TRUE(SendMessageW(memo, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
    SetFocus(memo);
    ZVGui_InjectText("a");
    Key(VK_RETURN);
    ZVGui_InjectText("b");
    Pump();
    EXPECT_EQ(TextOf(memo), L"a\r\nb");
}

class Trackbar : public GuiTest {
protected:
    HWND Make(NoteParent& parent, DWORD style, int cx = 210, int cy = 30) {
        HWND t = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | style, 20, 20, cx, cy,
                                 parent.hwnd, reinterpret_cast<HMENU>(1106), nullptr, nullptr);
        SendMessageW(t, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
        return t;
    }
    static RECT Rect(HWND t, UINT msg) {
        RECT r{};
        SendMessageW(t, msg, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    }
};

TEST_F(Trackbar, ThumbDragNotificationOrderAndRects) {
    NoteParent parent(100, 100, 400, 300);
    HWND t = Make(parent, TBS_BOTH | TBS_NOTICKS, 210, 20);
    const RECT channel = Rect(t, TBM_GETCHANNELRECT);
    // The thumb's centre lies on the channel at the position's share of the range.
    for (int pos : {0, 50, 100}) {
        SendMessageW(t, TBM_SETPOS, TRUE, pos);
        const RECT thumb = Rect(t, TBM_GETTHUMBRECT);
        EXPECT_EQ((thumb.left + thumb.right) / 2, channel.left + pos * (channel.right - channel.left) / 100)
            << pos;
        EXPECT_LE(thumb.top, channel.top);
        EXPECT_GE(thumb.bottom, channel.bottom);
    }
    SendMessageW(t, TBM_SETPOS, TRUE, 250);
    EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), 100) << "positions are kept in the range";
    SendMessageW(t, TBM_SETPOS, TRUE, 20);
    parent.Clear();
    const RECT thumb = Rect(t, TBM_GETTHUMBRECT);
    const int y = (thumb.top + thumb.bottom) / 2;
    const int x0 = (thumb.left + thumb.right) / 2;
    const int xAt50 = channel.left + (channel.right - channel.left) / 2;
    ctltest::PressAt(t, x0, y);
    ctltest::MoveTo(t, x0 + 10, y);
    Pump();
    ctltest::MoveTo(t, xAt50, y);
    ctltest::ReleaseAt(t, xAt50, y);
    Pump();
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kTrackbarDrag), parent.Sequence(t)));
    EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), 50);
    const auto track = parent.Only(WM_HSCROLL, TB_THUMBTRACK);
    ASSERT_EQ(track.size(), 2u);
    EXPECT_EQ(track.back().item, 50) << "THUMBTRACK carries the position";
    EXPECT_EQ(parent.Only(WM_HSCROLL, TB_THUMBPOSITION).at(0).item, 50);

    // The channel beside the thumb pages toward the point; the release ends the gesture.
    parent.Clear();
    const RECT t50 = Rect(t, TBM_GETTHUMBRECT);
    ctltest::ClickAt(t, t50.right + 20, y);
    Pump();
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kTrackbarPage), parent.Sequence(t)));
    EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), 70) << "a page is a fifth of the range";
    // Held down, the page repeats on the clock until the thumb passes the point.
    parent.Clear();
    ctltest::PressAt(t, channel.right - 2, y);
    Pump();
    ZVWin32_AdvanceClock(500);
    Pump();
    EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), 100);
    ctltest::ReleaseAt(t, channel.right - 2, y);
    Pump();
    EXPECT_EQ(parent.Only(WM_HSCROLL, TB_PAGEDOWN).size(), 2u);

    // Keys: a step at the key press, ENDTRACK at the release.
    SetFocus(t);
    SendMessageW(t, TBM_SETPOS, TRUE, 10);
    parent.Clear();
    Key(VK_RIGHT);
    Pump();
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kTrackbarKey), parent.Sequence(t)));
    EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), 11);
    struct KeyCase {
        UINT vk;
        int pos;
    };
    for (const KeyCase& k : {KeyCase{VK_NEXT, 31}, KeyCase{VK_LEFT, 30}, KeyCase{VK_PRIOR, 10},
                             KeyCase{VK_END, 100}, KeyCase{VK_HOME, 0}}) {
        Key(k.vk);
        Pump();
        EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), k.pos) << k.vk;
    }
    // A vertical bar reports through WM_VSCROLL.
    HWND v = Make(parent, TBS_VERT | TBS_NOTICKS, 30, 150);
    parent.Clear();
    SetFocus(v);
    Key(VK_DOWN);
    Pump();
    EXPECT_EQ(parent.Only(WM_VSCROLL, TB_LINEDOWN).size(), 1u);
    const RECT vc = Rect(v, TBM_GETCHANNELRECT);
    EXPECT_GT(vc.bottom - vc.top, vc.right - vc.left);
}

class DateTime : public GuiTest {};

TEST_F(DateTime, ArrowsRollTheSelectedFieldWithoutCarrying) {
    NoteParent parent(100, 100, 400, 300);
    HWND time = CreateWindowExW(0, DATETIMEPICK_CLASSW, L"", WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, 10, 10,
                                120, 22, parent.hwnd, reinterpret_cast<HMENU>(4662), nullptr, nullptr);
    SendMessageW(time, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(L"HH:mm:ss"));
    SYSTEMTIME st{2013, 5, 0, 7, 23, 59, 58, 0};
    ASSERT_TRUE(SendMessageW(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
    EXPECT_EQ(TextOf(time), L"23:59:58");
    SetFocus(time);
    struct Step {
        UINT key;
        const wchar_t* text;
    };
    const Step steps[] = {
        {VK_UP, L"00:59:58"},     // the hour rolls over without touching the date
        {VK_DOWN, L"23:59:58"},   //
        {VK_RIGHT, L"23:59:58"},  // to the minutes
        {VK_UP, L"23:00:58"},     // 59 rolls to 00, the hour stays
        {VK_RIGHT, L"23:00:58"},  // to the seconds
        {VK_UP, L"23:00:59"},     //
        {VK_UP, L"23:00:00"},     //
        {VK_DOWN, L"23:00:59"},   //
        {VK_RIGHT, L"23:00:59"},  // past the last field: back to the first
        {VK_DOWN, L"22:00:59"},   //
        {VK_LEFT, L"22:00:59"},   // to the seconds again
        {VK_DOWN, L"22:00:58"},
    };
    parent.Clear();
    int changes = 0;
    for (const Step& s : steps) {
        Key(s.key);
        Pump();
        EXPECT_EQ(TextOf(time), s.text) << s.key;
        if (s.key == VK_UP || s.key == VK_DOWN) ++changes;
    }
    EXPECT_EQ(static_cast<int>(parent.Only(WM_NOTIFY, DTN_DATETIMECHANGE).size()), changes);
    SYSTEMTIME out{};
    ASSERT_EQ(SendMessageW(time, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&out)), GDT_VALID);
    EXPECT_EQ(out.wYear, 2013);
    EXPECT_EQ(out.wDay, 7);
    EXPECT_EQ(out.wHour, 22);
    EXPECT_EQ(out.wSecond, 58);
    // Digits type into the field; the up-down buttons roll it.
    Key(VK_LEFT);  // minutes
    ZVGui_InjectText("42");
    Pump();
    EXPECT_EQ(TextOf(time), L"22:42:58");
    RECT cr{};
    GetClientRect(time, &cr);
    ClickAt(time, cr.right - 4, 3);
    Pump();
    EXPECT_EQ(TextOf(time), L"22:43:58");
    ZVWin32_AdvanceClock(1000);
    ClickAt(time, cr.right - 4, cr.bottom - 3);
    Pump();
    EXPECT_EQ(TextOf(time), L"22:42:58");

    // The short date: the day rolls inside its month, the month keeps the day valid.
    HWND date = CreateWindowExW(0, DATETIMEPICK_CLASSW, L"", WS_CHILD | WS_VISIBLE | DTS_SHORTDATEFORMAT, 10,
                                40, 120, 22, parent.hwnd, reinterpret_cast<HMENU>(1013), nullptr, nullptr);
    SYSTEMTIME d{2024, 1, 0, 31, 8, 7, 9, 0};
    SendMessageW(date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&d));
    EXPECT_EQ(TextOf(date), L"2024/1/31");
    SetFocus(date);
    Key(VK_RIGHT);  // month
    Key(VK_UP);
    Pump();
    EXPECT_EQ(TextOf(date), L"2024/2/29") << "31 February becomes the month's last day";
    Key(VK_RIGHT);  // day
    Key(VK_UP);
    Pump();
    EXPECT_EQ(TextOf(date), L"2024/2/1");
    SYSTEMTIME bad{2024, 2, 0, 30, 0, 0, 0, 0};
    EXPECT_FALSE(SendMessageW(date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&bad)));
}

class ScrollBars : public GuiTest {};

TEST_F(ScrollBars, WindowBarsFollowTheRangeAndTheMouse) {
    NoteParent parent(100, 100, 300, 200, WS_POPUP | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL);
    HWND w = parent.hwnd;
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 300 - GetSystemMetrics(SM_CXVSCROLL));
    // A range the page covers hides the bar; a larger one shows it again.
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 200, 0, 0};
    SetScrollInfo(w, SB_HORZ, &si, TRUE);
    EXPECT_FALSE(GetWindowLongW(w, GWL_STYLE) & static_cast<LONG>(WS_HSCROLL));
    GetClientRect(w, &client);
    EXPECT_EQ(client.bottom, 200);
    si = SCROLLINFO{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 100, 950, 0};
    EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, TRUE), 900) << "the position stops where the page ends";
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 900);
    SetScrollPos(w, SB_VERT, 0, TRUE);
    // A press on the lower arrow steps a line; on the track below the thumb a page.
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    const int barX = origin.x + client.right + 8;
    parent.Clear();
    ZVGui_InjectClick(barX, origin.y + client.bottom - 5);
    Pump();
    EXPECT_TRUE(SameOrder({{WM_VSCROLL, SB_LINEDOWN}, {WM_VSCROLL, SB_ENDSCROLL}}, parent.Sequence()));
    parent.Clear();
    ZVGui_InjectClick(barX, origin.y + client.bottom - 30);
    Pump();
    EXPECT_TRUE(SameOrder({{WM_VSCROLL, SB_PAGEDOWN}, {WM_VSCROLL, SB_ENDSCROLL}}, parent.Sequence()));
    // The thumb dragged: THUMBTRACK with the track position, then THUMBPOSITION and the end.
    parent.Clear();
    const int thumbY = origin.y + GetSystemMetrics(SM_CYHSCROLL) + 3;
    ZVGui_InjectMouseMove(barX, thumbY);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, barX, thumbY);
    ZVGui_InjectMouseMove(barX, thumbY + 60);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, barX, thumbY + 60);
    Pump();
    const auto notes = parent.Sequence();
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[0].code, SB_THUMBTRACK);
    EXPECT_EQ(notes[notes.size() - 2].code, SB_THUMBPOSITION);
    EXPECT_EQ(notes.back().code, SB_ENDSCROLL);
    const int tracked = parent.Only(WM_VSCROLL, SB_THUMBPOSITION).at(0).item;
    EXPECT_GT(tracked, 100);
    EXPECT_LT(tracked, 900);
    // A scroll-bar control tells its parent, naming itself.
    HWND bar = CreateWindowExW(0, WC_SCROLLBARW, L"", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10, 150, 17, w,
                               reinterpret_cast<HMENU>(5), nullptr, nullptr);
    SetScrollRange(bar, SB_CTL, 0, 10, TRUE);
    parent.Clear();
    ClickAt(bar, 145, 8);
    Pump();
    const auto ctl = parent.Only(WM_HSCROLL, SB_LINEDOWN);
    ASSERT_EQ(ctl.size(), 1u);
    EXPECT_EQ(ctl[0].from, bar);
    // ScrollWindow moves the children by the amount.
    RECT before{}, after{};
    GetWindowRect(bar, &before);
    ScrollWindow(w, 0, -7, nullptr, nullptr);
    GetWindowRect(bar, &after);
    EXPECT_EQ(after.top, before.top - 7);
}

}  // namespace

namespace {

class ImageLists : public guitest::GuiTest {};

// A 32 x 32 icon: opaque red, with a transparent top-left quarter.
HICON RedIcon() {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 32;
    bi.bmiHeader.biHeight = -32;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) px[y * 32 + x] = (x < 16 && y < 16) ? 0u : 0xFFFF0000u;
    HBITMAP mask = CreateBitmap(32, 32, 1, 1, nullptr);
    ICONINFO ii{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&ii);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

// The colour at a point after drawing image i of a list at (0, 0) on white.
COLORREF DrawnAt(HIMAGELIST il, int i, int x, int y, UINT style = ILD_TRANSPARENT) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(nullptr, 40, 40);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT all{0, 0, 40, 40};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ImageList_Draw(il, i, dc, 0, 0, style);
    const COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return c;
}

TEST_F(ImageLists, IconsAtSixteenAndThirtyTwoPixelsKeepTheirTransparency) {
    HICON icon = RedIcon();
    ASSERT_TRUE(icon);
    struct Case {
        int size;
        POINT clear;  // in the transparent quarter
        POINT red;
    };
    const Case cases[] = {{32, {4, 4}, {24, 24}}, {16, {2, 2}, {12, 12}}};
    for (const Case& c : cases) {
        HIMAGELIST il = ImageList_Create(c.size, c.size, ILC_COLOR32 | ILC_MASK, 1, 1);
        EXPECT_EQ(ImageList_AddIcon(il, icon), 0) << c.size;
        EXPECT_EQ(DrawnAt(il, 0, c.clear.x, c.clear.y), RGB(255, 255, 255)) << c.size;
        EXPECT_EQ(DrawnAt(il, 0, c.red.x, c.red.y), RGB(255, 0, 0)) << c.size;
        EXPECT_EQ(DrawnAt(il, 0, c.size + 2, c.size / 2), RGB(255, 255, 255)) << "nothing beyond the image";
        // An icon made back from the list draws the same.
        HICON back = ImageList_GetIcon(il, 0, ILD_NORMAL);
        ASSERT_TRUE(back);
        HIMAGELIST copy = ImageList_Create(c.size, c.size, ILC_COLOR32 | ILC_MASK, 1, 1);
        EXPECT_EQ(ImageList_AddIcon(copy, back), 0);
        EXPECT_EQ(DrawnAt(copy, 0, c.clear.x, c.clear.y), RGB(255, 255, 255)) << c.size;
        EXPECT_EQ(DrawnAt(copy, 0, c.red.x, c.red.y), RGB(255, 0, 0)) << c.size;
        // Selected images are blended half-way with the highlight colour.
        const COLORREF selected = DrawnAt(il, 0, c.red.x, c.red.y, ILD_SELECTED);
        const COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
        EXPECT_NEAR(GetRValue(selected), (255 + GetRValue(hl)) / 2, 2) << c.size;
        EXPECT_NEAR(GetBValue(selected), GetBValue(hl) / 2, 2) << c.size;
        DestroyIcon(back);
        ImageList_Destroy(copy);
        ImageList_Destroy(il);
    }
    DestroyIcon(icon);
}

}  // namespace
