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

constexpr COLORREF kMaskKey = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(220, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 230);

// A 16-pixel image list of two masked squares: red, then blue, on a magenta key.
HIMAGELIST TwoSquares() {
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
    SelectObject(mem, old);
    DeleteDC(mem);
    ImageList_AddMasked(il, strip, kMaskKey);
    DeleteObject(strip);
    return il;
}

RECT ListItemRect(HWND list, int item, int sub, int code) {
    RECT r{code, sub, 0, 0};
    SendMessageW(list, sub ? LVM_GETSUBITEMRECT : LVM_GETITEMRECT, static_cast<WPARAM>(item),
                 reinterpret_cast<LPARAM>(&r));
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

TEST_F(Gallery, ReportLists) {
    NoteParent parent(40, 40, 470, 200);
    constexpr COLORREF kYellow = RGB(255, 255, 0);
    constexpr COLORREF kGreen = RGB(0, 170, 0);
    constexpr COLORREF kCustomText = RGB(200, 0, 0);
    // Row 4 in the parent's colours; its third cell the parent's own drawing.
    parent.handler = [&](UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        if (msg != WM_NOTIFY || cd->nmcd.hdr.code != NM_CUSTOMDRAW || cd->nmcd.hdr.idFrom != 1) return 0;
        *handled = true;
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
    st.state = INDEXTOSTATEIMAGEMASK(2);
    SendMessageW(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&st));
    SetFocus(list);
    Pump();

    const RECT row1 = ListItemRect(list, 1, 0, LVIR_BOUNDS);
    const RECT row3 = ListItemRect(list, 3, 0, LVIR_BOUNDS);
    const RECT icon0 = ListItemRect(list, 0, 0, LVIR_ICON);
    const RECT icon1 = ListItemRect(list, 1, 0, LVIR_ICON);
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
        auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
        if (msg != WM_NOTIFY || cd->nmcd.hdr.code != NM_CUSTOMDRAW || cd->nmcd.hdr.idFrom != 2) return 0;
        *handled = true;
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->iLevel == 1) cd->clrText = kCustomText;
        return CDRF_DODEFAULT;
    };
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
    SendMessageW(coloured, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
    (void)kept;
    SetFocus(checks);
    Pump();

    auto label = [](HWND tree, HTREEITEM item) {
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        return r;
    };
    const int indent = static_cast<int>(SendMessageW(checks, TVM_GETINDENT, 0, 0));
    // Left of a label: the icon, the state box, then the button column.
    auto stateBox = [&](HWND tree, HTREEITEM item) {
        const RECT l = label(tree, item);
        return RECT{l.left - 32, l.top, l.left - 16, l.bottom};
    };
    auto button = [&](HWND tree, HTREEITEM item) {
        const RECT s = stateBox(tree, item);
        const int x = s.left - indent / 2, y = (s.top + s.bottom) / 2;
        return RECT{x - 4, y - 4, x + 5, y + 5};
    };
    const RECT siteButton = button(checks, site);
    const RECT otherButton = button(checks, other);
    const int sx = (siteButton.left + siteButton.right) / 2;
    const RECT cam1Label = label(checks, cam1);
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

}  // namespace
