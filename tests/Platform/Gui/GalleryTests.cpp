// The controls' classic look: each control kind in its states on one window, saved as a PNG in
// test-data/gallery and probed, in memory and again on the PNG as ImageMagick reads it.
#include "ControlTestSupport.h"
#include "DrawTestSupport.h"
#include "ZVGuiMenu.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace guitest;
using namespace ctltest;

namespace {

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
    // Largest channel difference, as ColorDiff measures it, that still counts as the colour; zero
    // asks for the exact value. For an absence probe a wider tolerance is the stricter test,
    // because more colours count as forbidden.
    int tolerance = 6;
};

// Scans the area, clipped to the picture, until one pixel comes within the tolerance, then
// compares that finding with what the probe expects. An empty area, or one wholly outside the
// picture, finds nothing: a presence probe fails there and an absence probe holds, so an absence
// area must really lie on the control.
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
    // Both corners are converted, so the size stays the same. Coordinates outside the client area
    // are allowed and reach borders and scroll bars: {-1, -1, 0, 0} is the one pixel diagonally
    // outside the client's top-left corner.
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
    // InflateRect with negative amounts shrinks the rectangle: {0, 0, 90, 26} inset by 8 and 6
    // gives {8, 6, 82, 20}. The probes use it to keep borders out of an area.
    InflateRect(&r, -dx, -dy);
    return r;
}

// Must differ from both square colours, since ImageList_AddMasked makes the pixels of this colour
// transparent.
constexpr COLORREF kMaskKey = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(220, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 230);

// A 16-pixel image list of two masked squares: red, then blue, on a magenta key.
HIMAGELIST TwoSquares() {
    // Image 0 is the red square and image 1 the blue one; each covers pixels 3 to 12 of its 16,
    // which leaves a transparent rim. The caller owns the list.
    HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP strip = CreateCompatibleBitmap(nullptr, 32, 16);
    HGDIOBJ old = SelectObject(mem, strip);
    auto fill = [&](RECT r, COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        FillRect(mem, &r, b);
        DeleteObject(b);
    };
    fill(RECT{0, 0, 32, 16}, kMaskKey);
    fill(RECT{3, 3, 13, 13}, kRed);
    fill(RECT{19, 3, 29, 13}, kBlue);
    // The strip leaves the DC before it is added, as a bitmap can be selected into only one DC at
    // a time. ImageList_AddMasked copies the pixels, so the strip can be deleted afterwards.
    SelectObject(mem, old);
    DeleteDC(mem);
    ImageList_AddMasked(il, strip, kMaskKey);
    DeleteObject(strip);
    return il;
}

RECT ListItemRect(HWND list, int item, int sub, int code) {
    // The message reads its question from the rectangle it fills: left holds the LVIR_ code and
    // top the sub-item. Column 0 goes through LVM_GETITEMRECT, the other columns through
    // LVM_GETSUBITEMRECT. The result is in the list's client coordinates, so it still has to pass
    // through In or Pixel.
    RECT r{code, sub, 0, 0};
    SendMessageW(list, sub ? LVM_GETSUBITEMRECT : LVM_GETITEMRECT, static_cast<WPARAM>(item),
                 reinterpret_cast<LPARAM>(&r));
    return r;
}

// Fixture for the gallery tests. A test builds its controls on a NoteParent, puts them in their
// states, pumps messages and hands a probe list to Check. Check is public and static because
// PictureMenu, which is no test method, calls it as well.
class Gallery : public GuiTest {
public:
    // Saves the window (with screen, the screen where it lies, popups included) as
    // gallery/<name>.png and checks every probe, given in screen coordinates, on both pictures.
    static void Check(HWND window, const std::string& name, const std::vector<Probe>& probes,
                      bool screen = false) {
        const std::string png = GalleryPng(name);
        // The window rectangle is the origin of both pictures, so taking its corner off turns
        // screen coordinates into picture coordinates: with the window at (40, 40), a probe at
        // (54, 60) looks at pixel (14, 20).
        RECT area{};
        GetWindowRect(window, &area);
        // A failing ASSERT returns from Check alone; the calling test goes on and still does its
        // clean-up. Popups such as a dropped list or a tooltip are windows of their own, so they
        // need the screen variant.
        ASSERT_TRUE(screen ? SaveScreenPng(&area, png.c_str()) : SaveWindowPng(window, png.c_str())) << png;
        const Picture memory = screen ? ComposeScreen(area) : ComposeWindow(window);
        const Picture file = ReadWithImageMagick(png);
        ASSERT_TRUE(memory.Valid());
        ASSERT_TRUE(file.Valid()) << png;
        // Each probe is copied because OffsetRect changes its area. Both pictures are checked even
        // when the first fails: a failure on the PNG alone points at saving or reading rather than
        // drawing.
        for (Probe p : probes) {
            OffsetRect(&p.area, -area.left, -area.top);
            EXPECT_TRUE(Holds(memory, p)) << name << ": " << p.state << " (in memory)";
            EXPECT_TRUE(Holds(file, p)) << name << ": " << p.state << " (on the PNG)";
        }
    }

protected:
    static HWND Child(HWND parent, LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int cx, int cy,
                      int id, DWORD exStyle = 0) {
        // For a WS_CHILD window the menu argument carries the control id, which comes back as
        // idFrom in WM_NOTIFY. The handlers of the list and tree tests tell their controls apart
        // by it.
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
    // A 13-pixel box centred in 20 pixels starts at (20 - 13) / 2 = 3. Inset by 3 it leaves {3, 6,
    // 10, 13}, the inside without the border, so that black there means a check mark.
    const RECT box{0, 3, 13, 16};  // the check box of a 20-pixel high button
    // Edge probes count from the control's size: (89, 25) is the last pixel of a 90 x 26 button.
    // Text probes are inset so that neither frame nor focus rectangle can pass for text. The focus
    // rectangle is drawn by inverting, hence the face colour XOR 0xFFFFFF with tolerance 0. The
    // radio dot's area is the 3 x 3 centre of a 13-pixel box.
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
    NoteParent parent(40, 40, 330, 115);
    HWND text = Child(parent.hwnd, L"STATIC", L"Left text that wraps onto a second line", SS_LEFT, 10, 10,
                      140, 34, 1);
    HWND centred = Child(parent.hwnd, L"STATIC", L"Centred", SS_CENTER | SS_NOTIFY, 160, 10, 150, 16, 2);
    HWND disabled = Child(parent.hwnd, L"STATIC", L"Disabled", SS_LEFT | WS_DISABLED, 160, 30, 150, 16, 3);
    HWND black = Child(parent.hwnd, L"STATIC", nullptr, SS_BLACKRECT, 10, 60, 40, 20, 4);
    HWND etched = Child(parent.hwnd, L"STATIC", nullptr, SS_ETCHEDHORZ, 60, 70, 100, 2, 5);
    HWND sunken = Child(parent.hwnd, L"STATIC", L"Sunken", SS_CENTER | SS_CENTERIMAGE, 170, 60, 140, 24, 6,
                        WS_EX_STATICEDGE);
    // The parent's colours for one static (WM_CTLCOLORSTATIC): white text on dark blue.
    HWND coloured = Child(parent.hwnd, L"STATIC", L"Parent's colours", SS_LEFT, 10, 88, 140, 18, 7);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 128));
    // WM_CTLCOLORSTATIC passes the DC in wParam and the control in lParam, and its result is the
    // background brush. Only the coloured static gets an answer; for other controls handled stays
    // as it was.
    parent.handler = [&](UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
        if (msg != WM_CTLCOLORSTATIC || reinterpret_cast<HWND>(lParam) != coloured) return 0;
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        *handled = true;
        return reinterpret_cast<LRESULT>(blue);
    };
    Pump();
    // Alignment is tested by where black may appear: the word Centred is short, so the first 40 of
    // its 150 pixels stay empty while 50 to 100, around the middle at 75, hold text. The sunken
    // edge lies outside the client area, hence its coordinates of -1.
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
        {"parent's brush", Pixel(coloured, 138, 1), RGB(0, 0, 128)},
        {"parent's text colour", ClientOf(coloured), kWhite},
    };
    Check(parent.hwnd, "statics", probes);
    // The static goes before its brush, so it cannot be painted with a deleted one.
    DestroyWindow(coloured);
    DeleteObject(blue);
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
    // An edit without ES_NOHIDESEL shows its selection only while it has the focus. The range 0 to
    // 8 covers the eight letters of the first word.
    SetFocus(focused);
    SendMessageW(focused, EM_SETSEL, 0, 8);
    Pump();
    RECT fc{};
    GetClientRect(focused, &fc);
    // The client edge is two pixels thick, so (-2, -2) is its outer corner. Pixel (140, 3) lies
    // right of the short texts and shows the bare field. The password probe's tolerance of 110
    // lets dark grey count as black, up to 110 in each channel. The third line is looked for from
    // y = 28, below two lines of text.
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
    // Item 6 of eight is chosen before the list opens, so opening has to scroll it into view; the
    // probes on the bottom row and the scroll bar depend on that.
    SendMessageW(dropped, CB_SETCURSEL, 6, 0);
    SetFocus(dropped);
    SendMessageW(dropped, CB_SHOWDROPDOWN, TRUE, 0);
    Pump();
    HWND list = nullptr;
    // The dropped list is a child of the desktop rather than of its combo box, so it is looked for
    // among the top-level windows. The visibility test skips the lists of combo boxes that are not
    // dropped.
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
    // The text part of the field: four pixels in from each side, and on the right also short of
    // the drop button, which is as wide as a vertical scroll bar.
    const RECT field{4, 4, box.right - 4 - GetSystemMetrics(SM_CXVSCROLL), box.bottom - 4};
    // The current row is expected in the last rowH pixels of the list. The scroll bar strip lies
    // right of the client area, just below the up arrow's end of the track; a list that had not
    // scrolled would have its thumb there, where now the bare track must show. The pushed button
    // is tested by the absence of the dark corner that a raised one has.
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

TEST_F(Gallery, ReportLists) {
    NoteParent parent(40, 40, 470, 200);
    constexpr COLORREF kYellow = RGB(255, 255, 0);
    constexpr COLORREF kGreen = RGB(0, 170, 0);
    constexpr COLORREF kCustomText = RGB(200, 0, 0);
    // Row 4 in the parent's colours; its third cell the parent's own drawing.
    parent.handler = [&](UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        // lParam is a notification only for WM_NOTIFY; the conditions below are ordered so that cd
        // is not read for other messages. Id 1 limits the custom drawing to the first list.
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        if (msg != WM_NOTIFY || cd->nmcd.hdr.code != NM_CUSTOMDRAW || cd->nmcd.hdr.idFrom != 1) return 0;
        *handled = true;
        // Each answer asks for the next, finer stage: the control's prepaint asks for items, row 4
        // asks for its cells, and cell 2 is drawn here. Without the NOTIFY results the later
        // stages are not sent.
        switch (cd->nmcd.dwDrawStage) {
            case CDDS_PREPAINT:
                return CDRF_NOTIFYITEMDRAW;
            case CDDS_ITEMPREPAINT:
                if (cd->nmcd.dwItemSpec != 4) return CDRF_DODEFAULT;
                cd->clrText = kCustomText;
                cd->clrTextBk = kYellow;
                return CDRF_NOTIFYSUBITEMDRAW;
            case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
                if (cd->iSubItem != 2) return CDRF_DODEFAULT;
                {
                    HBRUSH b = CreateSolidBrush(kGreen);
                    FillRect(cd->nmcd.hdc, &cd->nmcd.rc, b);
                    DeleteObject(b);
                }
                // Skipping the default keeps the control from painting its yellow background over
                // the green; one probe looks for the green, another for yellow left behind.
                return CDRF_SKIPDEFAULT;
            default:
                return CDRF_DODEFAULT;
        }
    };
    auto make = [&](int x, int cx, int id, DWORD style, DWORD ex) {
        HWND list = Child(parent.hwnd, WC_LISTVIEWW, nullptr, LVS_REPORT | style, x, 10, cx, 180, id,
                          WS_EX_CLIENTEDGE);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
        const wchar_t* titles[] = {L"Name", L"State", L"Colour"};
        for (int c = 0; c < 3; ++c) {
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            col.fmt = c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
            col.pszText = const_cast<LPWSTR>(titles[c]);
            col.cx = c == 0 ? 110 : 80;
            SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
        }
        // Even rows take image 0, the red square, and odd rows image 1, the blue one; the probes
        // for rows 0 and 1 rely on it. Column 1 needs a second message, since inserting an item
        // fills only column 0.
        for (int i = 0; i < 6; ++i) {
            const std::wstring name = L"Camera " + std::to_wstring(i);
            LVITEMW it{};
            it.mask = LVIF_TEXT | LVIF_IMAGE;
            it.iItem = i;
            it.iImage = i % 2;
            it.pszText = const_cast<LPWSTR>(name.c_str());
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
            it.iSubItem = 1;
            it.pszText = const_cast<LPWSTR>(i % 2 ? L"online" : L"offline");
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        }
        return list;
    };
    HWND list = make(10, 290, 1, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES);
    HWND kept = make(310, 150, 2, LVS_SHOWSELALWAYS, 0);
    HIMAGELIST images = TwoSquares();
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    LVITEMW st{};
    st.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    st.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&st));
    SendMessageW(kept, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&st));
    st.stateMask = LVIS_STATEIMAGEMASK;
    // State image 1 is the empty check box and 2 the ticked one; the macro puts the index into
    // bits 12 to 15, so 2 becomes 0x2000.
    st.state = INDEXTOSTATEIMAGEMASK(2);
    SendMessageW(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&st));
    SetFocus(list);
    Pump();

    const RECT row1 = ListItemRect(list, 1, 0, LVIR_BOUNDS);
    const RECT row3 = ListItemRect(list, 3, 0, LVIR_BOUNDS);
    const RECT icon0 = ListItemRect(list, 0, 0, LVIR_ICON);
    const RECT icon1 = ListItemRect(list, 1, 0, LVIR_ICON);
    // With LVS_EX_CHECKBOXES the box sits between the row's left edge and its icon, so that gap in
    // rows 0 and 3 gives the unchecked and checked areas.
    const RECT check0{row3.left, ListItemRect(list, 0, 0, LVIR_BOUNDS).top, icon0.left,
                      ListItemRect(list, 0, 0, LVIR_BOUNDS).bottom};
    const RECT check3{row3.left, row3.top, icon0.left, row3.bottom};
    const RECT cell41 = ListItemRect(list, 4, 1, LVIR_BOUNDS);
    const RECT cell42 = ListItemRect(list, 4, 2, LVIR_BOUNDS);
    const RECT cell12 = ListItemRect(list, 1, 2, LVIR_BOUNDS);
    const RECT last = ListItemRect(list, 5, 0, LVIR_BOUNDS);
    const RECT keptRow = ListItemRect(kept, 2, 0, LVIR_LABEL);
    RECT header{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &header);
    // A selected row tints its image, so pure blue must be gone from row 1 while row 0 keeps its
    // pure red. A highlight in the last column of row 1 shows that the whole row is selected, not
    // just the label. Grid lines must go on below the items: the probe takes the bottom line of
    // the second empty row, so with rows of 17 pixels ending at 120 it looks at 120 + 34 - 1 =
    // 153.
    const std::vector<Probe> probes = {
        {"header: face", Pixel(list, 300, 3), Sys(COLOR_BTNFACE)},
        {"header: titles", In(list, RECT{0, 0, 110, header.bottom - header.top}), kBlack},
        {"selected row: highlight across the row", In(list, Inset(cell12, 3, 3)), Sys(COLOR_HIGHLIGHT)},
        {"selected row: white text", In(list, row1), kWhite},
        {"selected row: image blended with the highlight", In(list, Inset(icon1, 5, 5)), kBlue, false, 20},
        {"normal row: red image", In(list, Inset(icon0, 5, 5)), kRed},
        {"normal row: transparent image corner", Pixel(list, icon0.left + 1, icon0.top + 2), kWhite},
        {"checked: mark in the box", In(list, Inset(check3, 5, 5)), kBlack},
        {"unchecked: empty box", In(list, Inset(check0, 5, 5)), kBlack, false},
        {"custom colours: yellow background", In(list, Inset(cell41, 2, 2)), kYellow},
        {"custom colours: red text", In(list, cell41), kCustomText, true, 40},
        {"skipped default: the parent's green cell", In(list, Inset(cell42, 2, 2)), kGreen},
        {"skipped default: no yellow there", In(list, Inset(cell42, 2, 2)), kYellow, false},
        {"grid lines below the last row", Pixel(list, 150, last.bottom + 2 * (last.bottom - last.top) - 1),
         Sys(COLOR_BTNFACE)},
        {"unfocused list keeps its selection in the face colour", In(kept, Inset(keptRow, 1, 1)),
         Sys(COLOR_BTNFACE)},
        {"unfocused list: no highlight colour", ClientOf(kept), Sys(COLOR_HIGHLIGHT), false},
    };
    Check(parent.hwnd, "lists", probes);
    ImageList_Destroy(images);
}

TEST_F(Gallery, Trees) {
    NoteParent parent(40, 40, 420, 200);
    constexpr COLORREF kCustomText = RGB(200, 0, 0);
    parent.handler = [&](UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        // Only tree 2 is recoloured. Answering CDDS_PREPAINT with CDRF_NOTIFYITEMDRAW is what
        // makes the item stage arrive; there the children, at level 1, get red text and the root
        // at level 0 keeps its own.
        auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
        if (msg != WM_NOTIFY || cd->nmcd.hdr.code != NM_CUSTOMDRAW || cd->nmcd.hdr.idFrom != 2) return 0;
        *handled = true;
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->iLevel == 1) cd->clrText = kCustomText;
        return CDRF_DODEFAULT;
    };
    // One list serves both trees. A tree view does not destroy its normal image list, so the test
    // does so at the end, after both trees are gone.
    HIMAGELIST images = TwoSquares();
    auto make = [&](int x, int id, DWORD style) {
        HWND tree =
            Child(parent.hwnd, WC_TREEVIEWW, nullptr, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | style,
                  x, 10, 190, 180, id, WS_EX_CLIENTEDGE);
        SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
        return tree;
    };
    auto add = [](HWND tree, HTREEITEM parentItem, LPCWSTR text, int image) {
        TVINSERTSTRUCTW ins{};
        ins.hParent = parentItem;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        ins.item.pszText = const_cast<LPWSTR>(text);
        ins.item.iImage = ins.item.iSelectedImage = image;
        return reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    };
    HWND checks = make(10, 1, TVS_CHECKBOXES);
    // Site is expanded below and Other site stays collapsed, so one button shows a minus and the
    // other a plus; Camera 4 is there because an item without children has no button. Camera 2
    // gets the check mark, while Camera 1 stays unchecked and takes the selection.
    HTREEITEM site = add(checks, TVI_ROOT, L"Site", 0);
    HTREEITEM cam1 = add(checks, site, L"Camera 1", 1);
    HTREEITEM cam2 = add(checks, site, L"Camera 2", 1);
    HTREEITEM group = add(checks, site, L"Group", 0);
    add(checks, group, L"Camera 3", 1);
    HTREEITEM other = add(checks, TVI_ROOT, L"Other site", 0);
    add(checks, other, L"Camera 4", 1);
    SendMessageW(checks, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(site));
    TVITEMW check{};
    check.mask = TVIF_STATE;
    check.hItem = cam2;
    check.stateMask = TVIS_STATEIMAGEMASK;
    check.state = INDEXTOSTATEIMAGEMASK(2);
    SendMessageW(checks, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&check));
    SendMessageW(checks, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(cam1));

    HWND coloured = make(210, 2, TVS_SHOWSELALWAYS);
    HTREEITEM root = add(coloured, TVI_ROOT, L"Root", 0);
    add(coloured, root, L"Red child", 1);
    HTREEITEM kept = add(coloured, root, L"Kept selection", 1);
    SendMessageW(coloured, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    // The selected item is the root, at level 0. The item in kept is not selected and stands at
    // level 1, so its label shows the handler's red text.
    SendMessageW(coloured, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
    (void)kept;
    SetFocus(checks);
    Pump();

    auto label = [](HWND tree, HTREEITEM item) {
        // TVM_GETITEMRECT expects the item handle in the first bytes of the rectangle it then
        // overwrites. TRUE asks for the label alone, not the whole line, which makes its left side
        // the fixed point for the positions below.
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        return r;
    };
    const int indent = static_cast<int>(SendMessageW(checks, TVM_GETINDENT, 0, 0));
    // Left of a label: the icon, the state box, then the button column.
    auto stateBox = [&](HWND tree, HTREEITEM item) {
        // Icon and state box are 16 pixels wide each: a label that starts at 80 has its icon at 64
        // to 80 and its box at 48 to 64.
        const RECT l = label(tree, item);
        return RECT{l.left - 32, l.top, l.left - 16, l.bottom};
    };
    auto button = [&](HWND tree, HTREEITEM item) {
        const RECT s = stateBox(tree, item);
        // The button is centred in the indent column left of the state box: with the box at 48 and
        // an indent of 19, x = 48 - 9 = 39, and the 9 x 9 button covers 35 to 43.
        const int x = s.left - indent / 2, y = (s.top + s.bottom) / 2;
        return RECT{x - 4, y - 4, x + 5, y + 5};
    };
    const RECT siteButton = button(checks, site);
    const RECT otherButton = button(checks, other);
    const int sx = (siteButton.left + siteButton.right) / 2;
    const RECT cam1Label = label(checks, cam1);
    // Plus and minus share the horizontal bar, so the vertical stroke tells them apart: two pixels
    // below the button's top the collapsed root must be black and the expanded one not. Both roots
    // sit at the same depth, so sx serves both buttons and the dotted line between them, which is
    // one pixel wide and searched along its whole length.
    const std::vector<Probe> probes = {
        {"expanded: minus bar", Pixel(checks, sx - 2, (siteButton.top + siteButton.bottom) / 2), kBlack},
        {"expanded: no plus stroke", Pixel(checks, sx, siteButton.top + 2), kBlack, false},
        {"collapsed: plus stroke", Pixel(checks, sx, otherButton.top + 2), kBlack},
        {"button frame", Pixel(checks, siteButton.left, siteButton.top + 4), Sys(COLOR_BTNSHADOW)},
        {"dotted line to the next root",
         In(checks, RECT{sx, siteButton.bottom + 2, sx + 1, otherButton.top - 2}), Sys(COLOR_GRAYTEXT)},
        {"checked: mark", In(checks, Inset(stateBox(checks, cam2), 5, 5)), kBlack},
        {"unchecked: empty box", In(checks, Inset(stateBox(checks, cam1), 5, 5)), kBlack, false},
        {"unchecked: white box", In(checks, Inset(stateBox(checks, cam1), 5, 5)), kWhite},
        {"icons", In(checks, RECT{cam1Label.left - 16, cam1Label.top, cam1Label.left, cam1Label.bottom}),
         kBlue},
        {"focused selection: highlight", In(checks, cam1Label), Sys(COLOR_HIGHLIGHT)},
        {"focused selection: white text", In(checks, cam1Label), kWhite},
        {"custom draw: red text", In(coloured, label(coloured, kept)), kCustomText, true, 40},
        {"kept selection without focus: face colour", In(coloured, label(coloured, root)),
         Sys(COLOR_BTNFACE)},
        {"kept selection without focus: no highlight", ClientOf(coloured), Sys(COLOR_HIGHLIGHT), false},
    };
    Check(parent.hwnd, "trees", probes);
    DestroyWindow(checks);
    DestroyWindow(coloured);
    ImageList_Destroy(images);
}

TEST_F(Gallery, Trackbars) {
    NoteParent parent(40, 40, 330, 230);
    auto make = [&](int pos, DWORD style, int x, int y, int cx, int cy, int id) {
        HWND t = Child(parent.hwnd, TRACKBAR_CLASSW, nullptr, TBS_AUTOTICKS | style, x, y, cx, cy, id);
        // The range goes first, as the position is kept within it. With a tick every 10 from 0 to
        // 100 the automatic ticks come to eleven, the ends included.
        SendMessageW(t, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
        SendMessageW(t, TBM_SETTICFREQ, 10, 0);
        SendMessageW(t, TBM_SETPOS, TRUE, pos);
        return t;
    };
    HWND at0 = make(0, 0, 10, 10, 250, 32, 1);
    HWND at50 = make(50, 0, 10, 50, 250, 32, 2);
    HWND at100 = make(100, 0, 10, 90, 250, 32, 3);
    HWND disabled = make(30, WS_DISABLED, 10, 130, 250, 32, 4);
    HWND both = make(70, TBS_BOTH, 10, 170, 250, 44, 5);
    HWND vertical = make(25, TBS_VERT, 275, 10, 40, 200, 6);
    SetFocus(both);
    Pump();
    std::vector<Probe> probes;
    for (HWND t : {at0, at50, at100}) {
        RECT ch{}, th{};
        SendMessageW(t, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&ch));
        SendMessageW(t, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&th));
        const int pos = static_cast<int>(SendMessageW(t, TBM_GETPOS, 0, 0));
        const std::string at = "at " + std::to_string(pos) + ": ";
        // Where the thumb must be, from the channel alone.
        const int x = ch.left + (ch.right - ch.left) * pos / 100;
        // The x above follows from the channel, for example 10 + (240 - 10) * 50 / 100 = 125 at
        // position 50. Asking the control for the thumb's place would let a misplaced thumb agree
        // with itself; its rectangle serves only to find the edges and the tick bands.
        const int y = ch.top + 1;
        probes.push_back({at + "thumb face over the channel", Pixel(t, x, y), Sys(COLOR_BTNFACE)});
        probes.push_back({at + "thumb's light left edge", Pixel(t, th.left, th.top + 3), kWhite});
        probes.push_back(
            {at + "thumb's dark right edge", Pixel(t, th.right - 1, th.top + 3), Sys(COLOR_3DDKSHADOW)});
        const int away = pos < 50 ? ch.right - 10 : ch.left + 10;
        probes.push_back(
            {at + "sunken channel away from the thumb", Pixel(t, away, y), Sys(COLOR_3DDKSHADOW)});
        probes.push_back(
            {at + "tick marks below", In(t, RECT{ch.left, th.bottom + 1, ch.right, th.bottom + 6}), kBlack});
        // Without TBS_BOTH or TBS_TOP the ticks are on the lower side only, so the band above the
        // thumb must hold no black.
        probes.push_back(
            {at + "no tick marks above", In(t, RECT{ch.left, 0, ch.right, th.top - 1}), kBlack, false});
    }
    RECT dth{};
    SendMessageW(disabled, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&dth));
    probes.push_back({"disabled: checkered thumb", In(disabled, Inset(dth, 2, 3)), kWhite});
    probes.push_back(
        {"disabled: grey ticks, no black", In(disabled, RECT{0, dth.bottom + 1, 250, 32}), kBlack, false});
    RECT bth{};
    SendMessageW(both, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&bth));
    probes.push_back({"both sides: ticks above", In(both, RECT{0, 0, 250, bth.top - 1}), kBlack});
    probes.push_back({"focused: dotted focus rectangle", In(both, RECT{0, 0, 250, 1}),
                      Sys(COLOR_BTNFACE) ^ 0xFFFFFF, true, 0});
    RECT vch{}, vth{};
    SendMessageW(vertical, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&vch));
    SendMessageW(vertical, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&vth));
    // Position 25 of 0 to 100 is a quarter of the channel, counted from the top, where a vertical
    // trackbar has its minimum.
    const int vy = vch.top + (vch.bottom - vch.top) / 4;
    probes.push_back(
        {"vertical: thumb a quarter down", Pixel(vertical, vch.left + 1, vy), Sys(COLOR_BTNFACE)});
    probes.push_back(
        {"vertical: ticks to the right", In(vertical, RECT{vth.right + 1, vch.top, 40, vch.bottom}), kBlack});
    Check(parent.hwnd, "trackbars", probes);
}

TEST_F(Gallery, DateTimePickers) {
    NoteParent parent(40, 40, 330, 110);
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 3;
    st.wDay = 15;
    st.wHour = 9;
    st.wMinute = 41;
    st.wSecond = 7;
    auto make = [&](DWORD style, LPCWSTR format, int x, int y, int id) {
        HWND p = Child(parent.hwnd, DATETIMEPICK_CLASSW, nullptr, style, x, y, 140, 24, id, WS_EX_CLIENTEDGE);
        if (format) SendMessageW(p, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format));
        SendMessageW(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
        return p;
    };
    HWND time = make(DTS_TIMEFORMAT | DTS_UPDOWN, L"HH:mm:ss", 10, 10, 1);
    HWND date = make(DTS_SHORTDATEFORMAT, nullptr, 170, 10, 2);
    HWND disabled = make(DTS_SHORTDATEFORMAT | WS_DISABLED, nullptr, 10, 50, 3);
    SetFocus(time);
    Key(VK_RIGHT);  // the minutes
    Pump();
    // Where the minutes lie: after "09:" in the control's font.
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
    SIZE head{}, minutes{};
    GetTextExtentPoint32W(mem, L"09:", 3, &head);
    GetTextExtentPoint32W(mem, L"41", 2, &minutes);
    DeleteDC(mem);
    RECT tc{};
    GetClientRect(time, &tc);
    // The text is taken to start 3 pixels in. If "09:" measures 20 pixels and "41" 14, the minutes
    // lie at 23 to 37 and the hour box at 3 to 19, which stops short of the highlight.
    const RECT minuteBox{3 + head.cx, 4, 3 + head.cx + minutes.cx, tc.bottom - 4};
    const RECT hourBox{3, 4, 3 + head.cx - 4, tc.bottom - 4};
    const RECT button{tc.right - 16, 0, tc.right, tc.bottom};
    wchar_t text[64] = {};
    // The window text checks the date format exactly, with no leading zero in the month, which the
    // colour probes could not tell.
    GetWindowTextW(date, text, 64);
    EXPECT_STREQ(text, L"2024/3/15");
    const std::vector<Probe> probes = {
        {"time: white field", Pixel(time, 2, 2), kWhite},
        {"time: current field highlighted", In(time, minuteBox), Sys(COLOR_HIGHLIGHT)},
        {"time: current field's white digits", In(time, minuteBox), kWhite},
        {"time: other fields black on white", In(time, hourBox), kBlack},
        {"time: other fields not highlighted", In(time, hourBox), Sys(COLOR_HIGHLIGHT), false},
        {"time: up-down arrows", In(time, button), kBlack},
        {"date: black text", ClientOf(date), kBlack},
        {"date: no highlight without focus", ClientOf(date), Sys(COLOR_HIGHLIGHT), false},
        {"date: drop-down arrow", In(date, button), kBlack},
        {"disabled: face-coloured field", Pixel(disabled, 2, 2), Sys(COLOR_BTNFACE)},
        {"disabled: grey text", ClientOf(disabled), Sys(COLOR_GRAYTEXT)},
        {"disabled: no black", ClientOf(disabled), kBlack, false},
    };
    Check(parent.hwnd, "datetime", probes);
}

TEST_F(Gallery, ToolTip) {
    NoteParent parent(40, 40, 260, 120);
    // A tooltip without TTS_ALWAYSTIP shows only while its owner is active.
    SetActiveWindow(parent.hwnd);
    HWND button = Child(parent.hwnd, L"BUTTON", L"Video", BS_PUSHBUTTON, 10, 10, 90, 26, 1);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, parent.hwnd,
                               nullptr, nullptr, nullptr);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // TTF_IDISHWND makes uId the tool's window handle, so the whole button is the tool. With
    // TTF_SUBCLASS the tip watches the button's mouse messages itself, and the test need not relay
    // them.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent.hwnd;
    ti.uId = reinterpret_cast<UINT_PTR>(button);
    ti.lpszText = const_cast<LPWSTR>(L"关闭视频 Close video");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    // A tip appears only after the pointer has rested for a while. The move is pumped first so
    // that the delay starts, then the clock is moved on, and the second Pump lets the timer that
    // is now due show the tip.
    MoveTo(button, 20, 12);
    Pump();
    ZVWin32_AdvanceClock(500);
    Pump();
    ASSERT_TRUE(IsWindowVisible(tip));
    RECT tr{};
    GetClientRect(tip, &tr);
    // The pointer is at (20, 12) of a button 26 pixels high. The strip at x = 24 from y = 30 to 60
    // is therefore below the button and a little right of the pointer, where the tip must cover
    // the parent.
    const std::vector<Probe> probes = {
        {"shown tip: info background", In(tip, Inset(tr, 2, 2)), RGB(255, 255, 225)},
        {"shown tip: frame", Pixel(tip, 0, 0), kBlack},
        {"shown tip: text", In(tip, Inset(tr, 3, 3)), kBlack},
        {"shown tip: below the cursor, over the window", In(button, RECT{24, 30, 25, 60}),
         RGB(255, 255, 225)},
        {"the button under it", Pixel(button, 4, 4), Sys(COLOR_BTNFACE)},
    };
    Check(parent.hwnd, "tooltip", probes, true);
    DestroyWindow(tip);
}

TEST_F(Gallery, ScrollBars) {
    NoteParent parent(40, 40, 330, 200);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    HWND window = Child(parent.hwnd, L"STATIC", nullptr, WS_VSCROLL | WS_HSCROLL, 10, 10, 150, 150, 1,
                        WS_EX_CLIENTEDGE);
    // Range 0 to 99, page 20, position 40; the last position at which a page can start is 99 - 20
    // + 1 = 80. The other bars reuse the structure with only nPos changed.
    SCROLLINFO si{sizeof(si), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 20, 40, 0};
    SetScrollInfo(window, SB_VERT, &si, TRUE);
    si.nPos = 0;
    SetScrollInfo(window, SB_HORZ, &si, TRUE);
    HWND horz = Child(parent.hwnd, WC_SCROLLBARW, nullptr, SBS_HORZ, 170, 10, 150, bar, 2);
    HWND vert = Child(parent.hwnd, WC_SCROLLBARW, nullptr, SBS_VERT, 170, 40, bar, 120, 3);
    HWND off = Child(parent.hwnd, WC_SCROLLBARW, nullptr, SBS_HORZ | WS_DISABLED, 200, 140, 120, bar, 4);
    si.nPos = 79;  // the end
    SetScrollInfo(horz, SB_CTL, &si, TRUE);
    si.nPos = 40;
    SetScrollInfo(vert, SB_CTL, &si, TRUE);
    SetScrollInfo(off, SB_CTL, &si, TRUE);
    Pump();
    // The thumb of a bar of a given length at 40 of 0..99 with a page of 20.
    auto thumb = [&](int length, int pos) {
        // The track between the two arrow buttons is shared out in proportion, with 8 pixels as
        // the least thumb. With buttons of 16 and a length of 120: track 88, size 88 * 20 / 100 =
        // 17, and at position 40 the start is 16 + 71 * 40 / 80 = 51, so the end, exclusive, is
        // 68. The divisor 80 is the last position.
        const int track = length - 2 * bar;
        const int size = std::max(8, track * 20 / 100);
        const int start = bar + (track - size) * pos / 80;
        return std::make_pair(start, start + size);
    };
    RECT wc{};
    GetClientRect(window, &wc);
    const auto vt = thumb(wc.bottom, 40);
    const auto ht = thumb(150, 79);
    const auto ct = thumb(120, 40);
    // White marks a thumb's raised edge, so its absence shows where there is none: on the track
    // between the up arrow and the thumb, and along the disabled bar. The window's own bars lie
    // outside the client area, from wc.right and wc.bottom on. At position 0 the thumb starts
    // right after the left arrow, at bar.
    const std::vector<Probe> probes = {
        {"window bar: up arrow", In(window, RECT{wc.right, 0, wc.right + bar, bar}), kBlack},
        {"window bar: thumb's light top edge", Pixel(window, wc.right + bar / 2, vt.first + 1), kWhite},
        {"window bar: thumb's dark bottom edge", Pixel(window, wc.right + bar / 2, vt.second - 1),
         Sys(COLOR_3DDKSHADOW)},
        {"window bar: track above the thumb",
         In(window, RECT{wc.right + 2, bar + 1, wc.right + bar - 2, vt.first - 1}), kWhite, false},
        {"window horizontal bar: thumb at the left", Pixel(window, bar + 1, wc.bottom + bar / 2), kWhite},
        {"bar control: thumb at the right end", Pixel(horz, ht.second - 1, bar / 2), Sys(COLOR_3DDKSHADOW)},
        {"bar control: right arrow", In(horz, RECT{150 - bar, 0, 150, bar}), kBlack},
        {"vertical bar control: thumb's light edge", Pixel(vert, bar / 2, ct.first + 1), kWhite},
        {"disabled bar: grey arrows", In(off, RECT{0, 0, bar, bar}), Sys(COLOR_GRAYTEXT)},
        {"disabled bar: no thumb", In(off, RECT{bar + 1, 2, 120 - bar - 1, bar - 2}), kWhite, false},
    };
    Check(parent.hwnd, "scrollbars", probes);
}

TEST_F(Gallery, DragImage) {
    NoteParent parent(40, 40, 330, 200);
    HWND list = Child(parent.hwnd, WC_LISTVIEWW, nullptr, LVS_REPORT, 10, 10, 200, 120, 1, WS_EX_CLIENTEDGE);
    HIMAGELIST images = TwoSquares();
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<LPWSTR>(L"Name");
    col.cx = 150;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.pszText = const_cast<LPWSTR>(L"Dragged camera");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    POINT origin{};
    HIMAGELIST drag = reinterpret_cast<HIMAGELIST>(
        SendMessageW(list, LVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(&origin)));
    ASSERT_TRUE(drag);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(drag, &cx, &cy);
    ASSERT_TRUE(ImageList_BeginDrag(drag, 0, 8, 8));
    // Over the right half of the window, which the list does not cover.
    ASSERT_TRUE(ImageList_DragEnter(parent.hwnd, 160, 150));
    Pump();
    POINT at{};
    HWND shown = ZVGui_GetDragImageWindow(&at);
    ASSERT_TRUE(shown);
    RECT wr{};
    GetWindowRect(parent.hwnd, &wr);
    // ImageList_DragEnter counts from the window's corner, not its client area, and the hot spot
    // of (8, 8) is taken off: with the window at (40, 40) the image stands at 40 + 160 - 8 = 192
    // and 40 + 150 - 8 = 182.
    EXPECT_EQ(at.x, wr.left + 160 - 8);
    EXPECT_EQ(at.y, wr.top + 150 - 8);
    const RECT picture{at.x, at.y, at.x + cx, at.y + cy};
    // The 16-pixel icon is centred in the height of the image and its square starts 3 pixels in:
    // at a height of 20 the red runs from 2 + 3 = 5 to 15.
    const RECT icon{at.x + 3, at.y + (cy - 16) / 2 + 3, at.x + 13, at.y + (cy - 16) / 2 + 13};
    const std::vector<Probe> probes = {
        {"drag image: the row's red icon", icon, kRed},
        {"drag image: the row's text", RECT{at.x + 16, at.y, picture.right, picture.bottom}, kBlack},
        {"drag image: on the row's white", picture, kWhite},
        {"drag image: the window around it", RECT{at.x - 4, at.y, at.x - 2, at.y + cy}, Sys(COLOR_BTNFACE)},
    };
    Check(parent.hwnd, "dragimage", probes, true);
    // Leaving hides the image and ending the drag releases it, so no drag window may remain. The
    // image list made for the drag is destroyed only after that.
    ImageList_DragLeave(parent.hwnd);
    ImageList_EndDrag();
    EXPECT_FALSE(ZVGui_GetDragImageWindow(nullptr));
    ImageList_Destroy(drag);
    DestroyWindow(list);
    ImageList_Destroy(images);
}

// The menu is pictured from inside its script, while it is on the screen.
struct MenuShot {
    // Links the test to PictureMenu: the test sets owner, and the callback fills in the rest,
    // which the test reads once TrackPopupMenu has returned.
    HWND owner = nullptr;
    HWND popup = nullptr;
    bool ran = false;
    std::vector<Probe> probes;
};

// Runs while TrackPopupMenu holds the test, when the menu can be pictured. It works out where the
// lines lie, checks the probes and returns the id of an item to choose, which the test then
// expects as WM_COMMAND. If the menu is not visible, probes stays empty and the test fails on
// that.
int CALLBACK PictureMenu(const ZVGuiModalInfo* info, void* user) {
    auto* shot = static_cast<MenuShot*>(user);
    shot->ran = true;
    shot->popup = info->hwnd;
    if (!IsWindowVisible(info->hwnd)) return 0;
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(mem, &tm);
    DeleteDC(mem);
    const int row = tm.tmHeight + 6;  // a menu line: the font's height and 3 pixels above and below
    RECT pc{};
    GetClientRect(info->hwnd, &pc);
    // A strip across one line that leaves out 20 pixels at each side, so that neither a check mark
    // in the gutter nor a sub-menu arrow is taken for text.
    auto line = [&](int top, int h) { return In(info->hwnd, RECT{20, top, pc.right - 20, top + h}); };
    // Lines: Close video, Close all, separator, Keep ratio (checked), Capture (greyed), Split >.
    const int y0 = 2, sep = 9;
    // Each top adds up the lines before it: with a row of 19, Keep ratio starts at 2 + 38 + 9 =
    // 49, Capture at 68 and Split at 87. The items appended in PopupMenu must keep this order.
    const int keep = y0 + 2 * row + sep, capture = keep + row, split = capture + row;
    shot->probes = {
        {"menu: raised frame", Pixel(info->hwnd, 1, 1), kWhite},
        {"menu: menu colour", Pixel(info->hwnd, pc.right - 4, y0 + 1), Sys(COLOR_MENU)},
        {"menu: black item text", line(y0, row), kBlack},
        {"menu: accelerator at the right",
         In(info->hwnd, RECT{pc.right - 40, y0 + row, pc.right - 10, y0 + 2 * row}), kBlack},
        {"menu: etched separator", line(y0 + 2 * row, sep), Sys(COLOR_BTNSHADOW)},
        {"menu: check mark in the gutter", In(info->hwnd, RECT{2, keep, 20, keep + row}), kBlack},
        {"greyed item: grey text", line(capture, row), Sys(COLOR_GRAYTEXT)},
        {"greyed item: embossed in white", line(capture, row), kWhite},
        {"greyed item: no black", line(capture, row), kBlack, false},
        {"sub-menu entry: arrow at the right",
         In(info->hwnd, RECT{pc.right - 16, split, pc.right - 4, split + row}), kBlack},
    };
    Gallery::Check(shot->owner, "menu", shot->probes, true);
    for (int i = 0; i < info->itemCount; ++i) {
        if (std::string(info->items[i].text) == "Close video") return static_cast<int>(info->items[i].id);
    }
    return 0;
}

TEST_F(Gallery, PopupMenu) {
    NoteParent owner(40, 40, 260, 220);
    HMENU split = CreatePopupMenu();
    AppendMenuW(split, MF_STRING, 301, L"One pane");
    AppendMenuW(split, MF_STRING, 302, L"Four panes");
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 101, L"Close video");
    AppendMenuW(menu, MF_STRING, 102, L"Close all\tCtrl+W");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 103, L"Keep ratio");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 104, L"Capture");
    // MF_POPUP passes the handle of split in place of an id and makes it part of menu, so the
    // DestroyMenu at the end frees both.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(split), L"Split");
    MenuShot shot;
    shot.owner = owner.hwnd;
    // The script must be in place before TrackPopupMenu, which does not return until the menu is
    // closed. It is taken out straight after, since it points to the local shot.
    ZVGui_SetModalScript(&PictureMenu, &shot);
    POINT at{20, 20};
    ClientToScreen(owner.hwnd, &at);
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTBUTTON, at.x, at.y, 0, owner.hwnd, nullptr));
    ZVGui_SetModalScript(nullptr, nullptr);
    // Without TPM_RETURNCMD the choice arrives as a posted WM_COMMAND, so messages are pumped
    // before it is looked for.
    Pump();
    EXPECT_TRUE(shot.ran);
    EXPECT_FALSE(shot.probes.empty()) << "the menu was on the screen while its script ran";
    EXPECT_FALSE(IsWindow(shot.popup));
    ASSERT_EQ(owner.Only(WM_COMMAND, 0).size(), 1u);
    EXPECT_EQ(owner.Only(WM_COMMAND, 0)[0].id, 101u);
    DestroyMenu(menu);
}

}  // namespace
