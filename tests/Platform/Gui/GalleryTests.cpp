// The controls' classic look: each control kind in its states on one window, saved as a PNG in
// test-data/gallery and probed, in memory and again on the PNG as ImageMagick reads it.
#include "ControlTestSupport.h"
#include "DrawTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace guitest;
using namespace ctltest;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

COLORREF Sys(int index) {
    return GetSysColor(index);
}

// A state's probe: whether a colour is present somewhere in an area of the window (or absent
// from all of it). A 1 x 1 area with present is an exact pixel.
struct Probe {
    std::string state;
    RECT area;
    COLORREF color;
    bool present = true;
    int tolerance = 6;
};

bool Holds(const Picture& p, const Probe& probe) {
    bool found = false;
    for (int y = std::max<int>(0, probe.area.top); y < std::min<int>(p.h, probe.area.bottom) && !found; ++y) {
        for (int x = std::max<int>(0, probe.area.left); x < std::min<int>(p.w, probe.area.right); ++x) {
            if (ColorDiff(p.Color(x, y), probe.color) <= probe.tolerance) {
                found = true;
                break;
            }
        }
    }
    return found == probe.present;
}

std::string GalleryPng(const std::string& name) {
    const std::string dir = std::string(ZV_TEST_BUILD_DIR) + "/test-data/gallery";
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

// An area of a control, given in its client coordinates, on the screen.
RECT In(HWND control, RECT r) {
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ClientToScreen(control, &a);
    ClientToScreen(control, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

RECT Pixel(HWND control, int x, int y) {
    return In(control, RECT{x, y, x + 1, y + 1});
}

RECT ClientOf(HWND control) {
    RECT rc{};
    GetClientRect(control, &rc);
    return In(control, rc);
}

RECT Inset(RECT r, int dx, int dy) {
    InflateRect(&r, -dx, -dy);
    return r;
}

class Gallery : public GuiTest {
protected:
    // Saves the window (with screen, the screen where it lies, popups included) as
    // gallery/<name>.png and checks every probe, given in screen coordinates, on both pictures.
    static void Check(HWND window, const std::string& name, const std::vector<Probe>& probes,
                      bool screen = false) {
        const std::string png = GalleryPng(name);
        RECT area{};
        GetWindowRect(window, &area);
        ASSERT_TRUE(screen ? SaveScreenPng(&area, png.c_str()) : SaveWindowPng(window, png.c_str())) << png;
        const Picture memory = screen ? ComposeScreen(area) : ComposeWindow(window);
        const Picture file = ReadWithImageMagick(png);
        ASSERT_TRUE(memory.Valid());
        ASSERT_TRUE(file.Valid()) << png;
        for (Probe p : probes) {
            OffsetRect(&p.area, -area.left, -area.top);
            EXPECT_TRUE(Holds(memory, p)) << name << ": " << p.state << " (in memory)";
            EXPECT_TRUE(Holds(file, p)) << name << ": " << p.state << " (on the PNG)";
        }
    }

    static HWND Child(HWND parent, LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int cx, int cy,
                      int id, DWORD exStyle = 0) {
        return CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
};

TEST_F(Gallery, Buttons) {
    NoteParent parent(40, 40, 330, 150);
    HWND push = Child(parent.hwnd, L"BUTTON", L"Normal", BS_PUSHBUTTON, 10, 10, 90, 26, 1);
    HWND focused = Child(parent.hwnd, L"BUTTON", L"Focused", BS_DEFPUSHBUTTON, 110, 10, 90, 26, 2);
    HWND disabled =
        Child(parent.hwnd, L"BUTTON", L"Disabled", BS_PUSHBUTTON | WS_DISABLED, 210, 10, 90, 26, 3);
    HWND unchecked = Child(parent.hwnd, L"BUTTON", L"Unchecked", BS_AUTOCHECKBOX, 10, 50, 100, 20, 4);
    HWND checked = Child(parent.hwnd, L"BUTTON", L"Checked", BS_AUTOCHECKBOX, 110, 50, 100, 20, 5);
    HWND greyed =
        Child(parent.hwnd, L"BUTTON", L"Disabled", BS_AUTOCHECKBOX | WS_DISABLED, 210, 50, 100, 20, 6);
    HWND radio = Child(parent.hwnd, L"BUTTON", L"Radio", BS_AUTORADIOBUTTON, 10, 80, 100, 20, 7);
    HWND group = Child(parent.hwnd, L"BUTTON", L"Group", BS_GROUPBOX, 110, 76, 190, 60, 8);
    SendMessageW(checked, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(greyed, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    SetFocus(focused);
    Pump();
    const RECT box{0, 3, 13, 16};  // the check box of a 20-pixel high button
    const std::vector<Probe> probes = {
        {"normal: face", Pixel(push, 4, 4), Sys(COLOR_BTNFACE)},
        {"normal: raised edge, light top-left", Pixel(push, 1, 1), kWhite},
        {"normal: raised edge, dark bottom-right", Pixel(push, 89, 25), Sys(COLOR_3DDKSHADOW)},
        {"normal: black text", Inset(ClientOf(push), 8, 6), kBlack},
        {"focused: default frame", Pixel(focused, 0, 0), Sys(COLOR_WINDOWFRAME)},
        {"focused: dotted focus rectangle", In(focused, RECT{4, 4, 86, 5}), Sys(COLOR_BTNFACE) ^ 0xFFFFFF,
         true, 0},
        {"disabled: grey text", Inset(ClientOf(disabled), 8, 6), Sys(COLOR_GRAYTEXT)},
        {"disabled: no black text", Inset(ClientOf(disabled), 8, 6), kBlack, false},
        {"unchecked: white box", In(unchecked, Inset(box, 3, 3)), kWhite},
        {"unchecked: no mark", In(unchecked, Inset(box, 3, 3)), kBlack, false},
        {"checked: mark", In(checked, Inset(box, 3, 3)), kBlack},
        {"disabled check box: grey mark", In(greyed, Inset(box, 3, 3)), Sys(COLOR_GRAYTEXT)},
        {"disabled check box: face-coloured box", In(greyed, Inset(box, 3, 3)), kWhite, false},
        {"radio: dot", In(radio, RECT{5, 8, 8, 11}), kBlack},
        {"group: etched frame", In(group, RECT{0, 20, 2, 40}), Sys(COLOR_BTNSHADOW)},
        {"group: label", In(group, RECT{8, 0, 40, 12}), kBlack},
    };
    Check(parent.hwnd, "buttons", probes);
}

TEST_F(Gallery, Statics) {
    NoteParent parent(40, 40, 330, 110);
    HWND text = Child(parent.hwnd, L"STATIC", L"Left text that wraps onto a second line", SS_LEFT, 10, 10,
                      140, 34, 1);
    HWND centred = Child(parent.hwnd, L"STATIC", L"Centred", SS_CENTER | SS_NOTIFY, 160, 10, 150, 16, 2);
    HWND disabled = Child(parent.hwnd, L"STATIC", L"Disabled", SS_LEFT | WS_DISABLED, 160, 30, 150, 16, 3);
    HWND black = Child(parent.hwnd, L"STATIC", nullptr, SS_BLACKRECT, 10, 60, 40, 20, 4);
    HWND etched = Child(parent.hwnd, L"STATIC", nullptr, SS_ETCHEDHORZ, 60, 70, 100, 2, 5);
    HWND sunken = Child(parent.hwnd, L"STATIC", L"Sunken", SS_CENTER | SS_CENTERIMAGE, 170, 60, 140, 24, 6,
                        WS_EX_STATICEDGE);
    Pump();
    const std::vector<Probe> probes = {
        {"normal: text on the face", Inset(ClientOf(text), 0, 0), kBlack},
        {"normal: second line", In(text, RECT{0, 18, 140, 34}), kBlack},
        {"centred: left margin empty", In(centred, RECT{0, 0, 40, 16}), kBlack, false},
        {"centred: middle has text", In(centred, RECT{50, 0, 100, 16}), kBlack},
        {"disabled: grey text", ClientOf(disabled), Sys(COLOR_GRAYTEXT)},
        {"disabled: no black text", ClientOf(disabled), kBlack, false},
        {"black rectangle", Pixel(black, 20, 10), Sys(COLOR_WINDOWFRAME)},
        {"etched line: shadow", Pixel(etched, 50, 0), Sys(COLOR_BTNSHADOW)},
        {"etched line: highlight", Pixel(etched, 50, 1), kWhite},
        {"sunken edge", In(sunken, RECT{-1, -1, 0, 0}), Sys(COLOR_BTNSHADOW)},
        {"centred vertically", In(sunken, RECT{0, 6, 140, 18}), kBlack},
    };
    Check(parent.hwnd, "statics", probes);
}

TEST_F(Gallery, Edits) {
    NoteParent parent(40, 40, 330, 150);
    HWND normal =
        Child(parent.hwnd, L"EDIT", L"Normal text", ES_AUTOHSCROLL, 10, 10, 150, 22, 1, WS_EX_CLIENTEDGE);
    HWND focused =
        Child(parent.hwnd, L"EDIT", L"Selected part", ES_AUTOHSCROLL, 170, 10, 150, 22, 2, WS_EX_CLIENTEDGE);
    HWND disabled =
        Child(parent.hwnd, L"EDIT", L"Disabled", WS_DISABLED, 10, 40, 150, 22, 3, WS_EX_CLIENTEDGE);
    HWND password =
        Child(parent.hwnd, L"EDIT", L"secret", ES_PASSWORD, 170, 40, 150, 22, 4, WS_EX_CLIENTEDGE);
    HWND multi = Child(parent.hwnd, L"EDIT", L"First line\r\nSecond line\r\nThird",
                       ES_MULTILINE | ES_WANTRETURN, 10, 70, 150, 70, 5, WS_EX_CLIENTEDGE);
    HWND readOnly =
        Child(parent.hwnd, L"EDIT", L"Read only", ES_READONLY, 170, 70, 150, 22, 6, WS_EX_CLIENTEDGE);
    SetFocus(focused);
    SendMessageW(focused, EM_SETSEL, 0, 8);
    Pump();
    RECT fc{};
    GetClientRect(focused, &fc);
    const std::vector<Probe> probes = {
        {"normal: white field", Pixel(normal, 140, 3), kWhite},
        {"normal: black text", ClientOf(normal), kBlack},
        {"normal: sunken edge", In(normal, RECT{-2, -2, -1, -1}), Sys(COLOR_BTNSHADOW)},
        {"focused: selection highlight", In(focused, RECT{2, 0, 40, fc.bottom}), Sys(COLOR_HIGHLIGHT)},
        {"focused: white selected text", In(focused, RECT{2, 0, 40, fc.bottom}), kWhite},
        {"disabled: face-coloured field", Pixel(disabled, 140, 3), Sys(COLOR_BTNFACE)},
        {"disabled: grey text", ClientOf(disabled), Sys(COLOR_GRAYTEXT)},
        {"disabled: no black text", ClientOf(disabled), kBlack, false},
        {"password: dark stars", ClientOf(password), kBlack, true, 110},
        {"multi-line: third line", In(multi, RECT{0, 28, 60, 44}), kBlack},
        {"read-only: face-coloured field", Pixel(readOnly, 140, 3), Sys(COLOR_BTNFACE)},
        {"read-only: black text", ClientOf(readOnly), kBlack},
    };
    Check(parent.hwnd, "edits", probes);
}

TEST_F(Gallery, Combos) {
    NoteParent parent(40, 40, 330, 170);
    auto make = [&](DWORD style, int x, int y, int id) {
        HWND c = Child(parent.hwnd, WC_COMBOBOXW, nullptr, style | WS_VSCROLL, x, y, 150, 120, id);
        for (LPCWSTR s : {L"Alpha", L"Bravo", L"Charlie", L"Delta", L"Echo", L"Foxtrot", L"Golf", L"Hotel"})
            SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendMessageW(c, CB_SETCURSEL, 1, 0);
        return c;
    };
    HWND normal = make(CBS_DROPDOWNLIST, 10, 10, 1);
    HWND editable = make(CBS_DROPDOWN, 170, 10, 2);
    HWND disabled = make(CBS_DROPDOWNLIST | WS_DISABLED, 10, 40, 3);
    HWND dropped = make(CBS_DROPDOWNLIST, 170, 40, 4);
    SendMessageW(dropped, CB_SETCURSEL, 6, 0);
    SetFocus(dropped);
    SendMessageW(dropped, CB_SHOWDROPDOWN, TRUE, 0);
    Pump();
    HWND list = nullptr;
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        wchar_t cls[32] = {};
        GetClassNameW(w, cls, 32);
        if (std::wstring(cls) == L"ComboLBox" && IsWindowVisible(w)) list = w;
    }
    ASSERT_TRUE(list);
    RECT lc{};
    GetClientRect(list, &lc);
    const int rowH = static_cast<int>(SendMessageW(dropped, CB_GETITEMHEIGHT, 0, 0));
    RECT box{};
    GetClientRect(normal, &box);
    const RECT field{4, 4, box.right - 4 - GetSystemMetrics(SM_CXVSCROLL), box.bottom - 4};
    const std::vector<Probe> probes = {
        {"normal: white field", Pixel(normal, field.right - 2, field.top + 1), kWhite},
        {"normal: black text", In(normal, field), kBlack},
        {"normal: sunken edge", Pixel(normal, 0, 0), Sys(COLOR_BTNSHADOW)},
        {"normal: drop button arrow", In(normal, RECT{field.right, 4, box.right - 2, box.bottom - 2}),
         kBlack},
        {"focused: highlighted field", In(dropped, field), Sys(COLOR_HIGHLIGHT)},
        {"focused: white text", In(dropped, field), kWhite},
        {"disabled: face-coloured field", Pixel(disabled, field.right - 2, field.top + 1),
         Sys(COLOR_BTNFACE)},
        {"disabled: grey text", In(disabled, field), Sys(COLOR_GRAYTEXT)},
        {"disabled: grey arrow, no black", In(disabled, RECT{4, 4, box.right - 4, box.bottom - 4}), kBlack,
         false},
        {"drop-down: edit text", ClientOf(editable), kBlack},
        {"dropped: list frame", Pixel(list, -1, -1), Sys(COLOR_WINDOWFRAME)},
        {"dropped: current row highlighted, scrolled into view at the bottom",
         In(list, RECT{2, lc.bottom - rowH, lc.right - 2, lc.bottom}), Sys(COLOR_HIGHLIGHT)},
        {"dropped: other rows white", Pixel(list, lc.right - 3, 2), kWhite},
        {"dropped: other rows' text", In(list, RECT{0, 0, lc.right, rowH}), kBlack},
        {"dropped: scroll bar thumb off the top",
         In(list, RECT{lc.right + 2, 2 * GetSystemMetrics(SM_CXVSCROLL), lc.right + 4,
                       3 * GetSystemMetrics(SM_CXVSCROLL)}),
         Sys(COLOR_SCROLLBAR)},
        {"dropped: pushed flat button", Pixel(dropped, box.right - 3, box.bottom - 3), Sys(COLOR_3DDKSHADOW),
         false},
    };
    Check(parent.hwnd, "combos", probes, true);
}

}  // namespace
