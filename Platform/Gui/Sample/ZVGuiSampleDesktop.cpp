// The sample desktop's windows: what each one draws and the event lines they report.
#include "ZVGuiSampleDesktop.h"

#include "ZVGdi.h"
#include "ZVGuiCommCtrl.h"
#include "ZVGuiDialog.h"
#include "ZVGuiMenu.h"
#include "ZVWin32CodePage.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// The worker draws through GetDC while the GUI thread paints. cairo recycles small blocks through
// lock-free pools built on atomics the race detector does not see (cairo is not instrumented), so
// two threads drawing into their own surfaces look like a race on the recycled block. Defined in
// the program, not a library: the detector's own default would win over a library's.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    // The pattern matches race reports with a frame in that library; races purely in the program's
    // own code are still reported.
    return "race:libcairo.so\n";
}
#endif

namespace zvsample {

namespace {

constexpr wchar_t kFrameClass[] = L"ZVSampleFrame";
constexpr wchar_t kPaneClass[] = L"ZVSamplePane";
constexpr wchar_t kToolBarClass[] = L"ZVSampleToolBar";
constexpr wchar_t kOverlayClass[] = L"ZVSampleOverlay";
constexpr wchar_t kListOwner[] = L"ZVSampleDesktop";
// The wait between two frames of the animated pane, so at most 25 frames a second.
constexpr auto kAnimationStep = std::chrono::milliseconds(40);
constexpr int kIconSide = 24;

// Null until the window's WM_NCCREATE has stored the pointer, so callers have to check it.
Desktop* DesktopOf(HWND h) {
    return reinterpret_cast<Desktop*>(GetWindowLongPtrW(h, GWLP_USERDATA));
}

// Registers the four classes on the first call only. One structure is reused for all of them, so
// each class has to set its procedure, brush and name again or it would inherit those of the class
// before.
void RegisterClasses(WNDPROC frame, WNDPROC pane, WNDPROC toolBar) {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpfnWndProc = frame;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kFrameClass;
    RegisterClassExW(&wc);
    wc.lpfnWndProc = pane;
    wc.hbrBackground = nullptr;  // the pane paints all of itself
    wc.lpszClassName = kPaneClass;
    RegisterClassExW(&wc);
    wc.lpfnWndProc = toolBar;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kToolBarClass;
    RegisterClassExW(&wc);
    // The overlay needs neither a procedure of its own nor a brush: its picture comes from
    // UpdateLayeredWindow, not from WM_PAINT.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kOverlayClass;
    RegisterClassExW(&wc);
}

// FillRect leaves out the right and bottom edges, so rectangles that share an edge neither overlap
// nor leave a gap.
void Fill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

HFONT UiFont(int height, bool bold) {
    LOGFONTW lf{};
    // A negative height asks for the character height rather than the cell height. The caller owns
    // the font and deletes it.
    lf.lfHeight = -height;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    ZVSetFaceName(&lf, L"MS Shell Dlg");
    return CreateFontIndirectW(&lf);
}

void Label(HDC dc, const wchar_t* text, RECT box, COLORREF color, UINT format) {
    HFONT font = UiFont(13, true);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    DrawTextW(dc, text, -1, &box, format | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
}

// A pane: its frame in its own colour, its fill and its name (the worker draws the animated
// pane's picture over the fill).
void PaintPane(HWND h, HDC dc, int index) {
    RECT rc{};
    GetClientRect(h, &rc);
    const COLORREF frame = PaneFrameColor(index);
    // The top and bottom strips run the full width and the side strips fit between them, so each
    // pixel of the pane is filled once before the name is drawn.
    Fill(dc, RECT{0, 0, rc.right, kPaneFrame}, frame);
    Fill(dc, RECT{0, rc.bottom - kPaneFrame, rc.right, rc.bottom}, frame);
    Fill(dc, RECT{0, kPaneFrame, kPaneFrame, rc.bottom - kPaneFrame}, frame);
    Fill(dc, RECT{rc.right - kPaneFrame, kPaneFrame, rc.right, rc.bottom - kPaneFrame}, frame);
    Fill(dc, RECT{kPaneFrame, kPaneFrame, rc.right - kPaneFrame, rc.bottom - kPaneFrame}, PaneFill(index));
    wchar_t name[32];
    swprintf(name, 32, L"Pane %d", index + 1);
    Label(dc, name, RECT{10, 8, rc.right - 10, 30}, RGB(235, 235, 235), DT_LEFT);
}

// A 32-bit top-down DIB section of w x h pixels.
HBITMAP MakeTopDownDib(int w, int h, void** bits) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // The negative height puts row 0 at the top. Rows of 32-bit pixels have no padding, so pixel
    // (x, y) is at index y * w + x, which MakeOverlay uses.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// A 24 x 24 icon with a transparent background: play, stop, snapshot and about glyphs.
HICON MakeIcon(int kind) {
    // Only the glyph is drawn. Pixels it does not touch keep the zeros of the new section, alpha
    // included, and form the transparent background.
    void* bits = nullptr;
    HBITMAP color = MakeTopDownDib(kIconSide, kIconSide, &bits);
    if (!color) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, color);
    const COLORREF ink[kToolButtons] = {RGB(30, 150, 60), RGB(200, 40, 40), RGB(40, 90, 200),
                                        RGB(90, 90, 90)};
    // The remainder keeps the index inside the table, while the switch below gives any kind above
    // 2 the last glyph.
    HBRUSH brush = CreateSolidBrush(ink[kind % kToolButtons]);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    switch (kind) {
        case 0: {
            POINT tri[3] = {{6, 3}, {21, 12}, {6, 21}};
            Polygon(dc, tri, 3);
            break;
        }
        case 1:
            Rectangle(dc, 5, 5, 20, 20);
            break;
        case 2:
            Ellipse(dc, 3, 3, 22, 22);
            break;
        default:
            Rectangle(dc, 10, 10, 15, 21);
            Rectangle(dc, 10, 3, 15, 8);
            break;
    }
    // The old objects go back first: a brush cannot be deleted while selected, and the bitmap has
    // to be out of the DC before the icon is made from it.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteDC(dc);
    ICONINFO info{TRUE, 0, 0, nullptr, color};
    HICON icon = CreateIconIndirect(&info);
    // The icon holds its own copy of the bitmap. The icon itself belongs to the caller and needs
    // DestroyIcon.
    DeleteObject(color);
    return icon;
}

}  // namespace

Desktop::Desktop(EventSink sink, void* user, bool quitOnClose)
    : sink_(sink), user_(user), quitOnClose_(quitOnClose) {}

Desktop::~Desktop() {
    // The thread has to be joined before the members it uses are gone.
    Destroy();
}

// Formats one event line, shows it in the status field and hands it to the sink. Text beyond 511
// bytes is cut, and the buffer is local, so the sink must copy a line it wants to keep.
void Desktop::Report(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // The window test allows reports before the status field is made and after it has been
    // destroyed.
    if (status_ && IsWindow(status_)) SetWindowTextW(status_, ZVUtf8ToWide(line).c_str());
    if (sink_) sink_(line, user_);
}

// The worker starts last because it reads the panes' handles without a lock, so these must not
// change any more. After a failure the windows made so far remain until Destroy.
bool Desktop::Create() {
    InitCommonControls();
    RegisterClasses(&FrameProc, &PaneProc, &ToolBarProc);
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // kClient is the wanted client area; the call grows it by the border and the caption, without
    // a menu bar.
    RECT wr = kClient;
    AdjustWindowRectEx(&wr, style, FALSE, 0);
    // `this` travels as the creation parameter, and the window procedure stores it at WM_NCCREATE.
    frame_ = CreateWindowExW(0, kFrameClass, L"ZV sample", style, wr.left, wr.top, wr.right - wr.left,
                             wr.bottom - wr.top, nullptr, nullptr, nullptr, this);
    if (!frame_) return false;
    for (int i = 0; i < kPanes; ++i) {
        const RECT r = PaneClientRect(i);
        // The child id carries the pane's index: PaneProc subtracts the same 100, so pane 0 has id
        // 100. Both places have to change together.
        panes_[i] = CreateWindowExW(0, kPaneClass, nullptr, WS_CHILD | WS_VISIBLE, r.left, r.top,
                                    r.right - r.left, r.bottom - r.top, frame_,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(100 + i)), nullptr, this);
        if (!panes_[i]) return false;
    }
    if (!MakeControls() || !MakeToolBar() || !MakeOverlay()) return false;
    ShowWindow(frame_, SW_SHOW);
    UpdateWindow(frame_);
    // Shown without activation, so that the frame stays the active window and the edit field can
    // take the focus.
    ShowWindow(toolBar_, SW_SHOWNOACTIVATE);
    ShowWindow(overlay_, SW_SHOWNOACTIVATE);
    SetFocus(edit_);
    worker_ = std::thread([this] { Animate(); });
    return true;
}

bool Desktop::MakeControls() {
    auto make = [this](DWORD ex, const wchar_t* cls, const wchar_t* text, DWORD style, const RECT& r,
                       int id) {
        // For a child window the menu argument holds the control id, which WM_COMMAND and
        // WM_NOTIFY report later.
        return CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, frame_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                               nullptr, nullptr);
    };
    edit_ = make(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kEditRect, kEditId);
    combo_ = make(0, WC_COMBOBOXW, nullptr, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, kComboRect, kComboId);
    apply_ = make(0, L"BUTTON", L"Apply", WS_TABSTOP | BS_PUSHBUTTON, kApplyRect, kApplyId);
    list_ = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, nullptr,
                 WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, kListRect, kListId);
    status_ = make(WS_EX_STATICEDGE, L"STATIC", L"ready", SS_LEFT | SS_NOPREFIX, kStatusRect, kStatusId);
    if (!edit_ || !combo_ || !apply_ || !list_ || !status_) return false;
    const wchar_t* layouts[] = {L"1 pane", L"4 panes", L"9 panes", L"16 panes"};
    for (const wchar_t* l : layouts) SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l));
    // Index 2 is "9 panes". Setting the selection by message sends no CBN_SELCHANGE, so no event
    // line results.
    SendMessageW(combo_, CB_SETCURSEL, 2, 0);

    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const wchar_t* columns[] = {L"No.", L"Camera", L"State"};
    const int widths[] = {60, 250, 110};
    for (int c = 0; c < 3; ++c) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.cx = widths[c];
        col.pszText = const_cast<LPWSTR>(columns[c]);
        col.iSubItem = c;
        SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    // Four channels to a camera, and every fifth row is offline. Row index 4 gives number 5,
    // "Camera 02-1" (4 / 4 + 1 and 4 % 4 + 1) and "offline".
    for (int row = 0; row < kListRows; ++row) {
        wchar_t number[16], camera[64];
        swprintf(number, 16, L"%d", row + 1);
        swprintf(camera, 64, L"Camera %02d-%d", row / 4 + 1, row % 4 + 1);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = number;
        SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // The same structure is reused for the other two columns; only the sub-item and the text
        // change.
        item.iSubItem = 1;
        item.pszText = camera;
        SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 2;
        item.pszText = const_cast<LPWSTR>(row % 5 == 4 ? L"offline" : L"online");
        SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    // The list reports its wheel scrolls: its procedure is wrapped.
    SetPropW(list_, kListOwner, this);
    listProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProc)));
    return listProc_ != nullptr;
}

bool Desktop::MakeToolBar() {
    const RECT& r = kToolBarStart;
    // A popup owned by the frame, not a child: it can be dragged outside the frame, stays above it
    // and is destroyed with it.
    toolBar_ = CreateWindowExW(WS_EX_TOOLWINDOW, kToolBarClass, L"Tools", WS_POPUP | WS_BORDER, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, frame_, nullptr, nullptr, this);
    if (!toolBar_) return false;
    tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            0, 0, 0, 0, toolBar_, nullptr, nullptr, nullptr);
    const wchar_t* tips[kToolButtons] = {L"Play", L"Stop", L"Snapshot", L"About"};
    for (int i = 0; i < kToolButtons; ++i) {
        icons_[i] = MakeIcon(i);
        // The buttons start after the grip and one gap; each further one is a button's width and a
        // gap to the right.
        const int x = kToolGrip + kToolGap + i * (kToolButton + kToolGap);
        HWND b = CreateWindowExW(0, L"BUTTON", tips[i], WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_ICON, x,
                                 kToolGap, kToolButton, kToolButton, toolBar_,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(kToolFirstId + i)), nullptr,
                                 nullptr);
        if (!b) return false;
        // The button does not take over the icon. It stays in icons_ and is freed by Destroy.
        SendMessageW(b, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icons_[i]));
        if (tips_) {
            TTTOOLINFOW ti{};
            ti.cbSize = sizeof(ti);
            // The tool is named by the button's handle instead of a rectangle, and the tooltip
            // watches the button's mouse messages itself, so nothing has to be relayed.
            ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            ti.hwnd = toolBar_;
            ti.uId = reinterpret_cast<UINT_PTR>(b);
            ti.lpszText = const_cast<LPWSTR>(tips[i]);
            SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
    }
    // Without the tooltip window the buttons are still made, but the failure is reported here and
    // ends Create.
    return tips_ != nullptr;
}

// The overlay's picture: premultiplied pixels, a transparent margin around a band at
// kOverlayAlpha, and an opaque label.
bool Desktop::MakeOverlay() {
    const RECT& r = kOverlayRect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Mouse input passes through the overlay to what lies below it, and the window never becomes
    // active by a click.
    overlay_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                               kOverlayClass, nullptr, WS_POPUP, r.left, r.top, w, h, frame_, nullptr,
                               nullptr, nullptr);
    if (!overlay_) return false;
    void* bits = nullptr;
    HBITMAP picture = MakeTopDownDib(w, h, &bits);
    if (!picture) return false;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    const int a = kOverlayAlpha;
    // Scales a channel by the alpha, rounded to the nearest value: with an alpha of 128, 200
    // becomes (25600 + 127) / 255 = 100. AC_SRC_ALPHA expects colours scaled this way, none
    // greater than its alpha.
    auto premultiplied = [a](int c) { return static_cast<uint32_t>((c * a + 127) / 255); };
    const uint32_t band = (static_cast<uint32_t>(a) << 24) | (premultiplied(GetRValue(kOverlayColor)) << 16) |
                          (premultiplied(GetGValue(kOverlayColor)) << 8) |
                          premultiplied(GetBValue(kOverlayColor));
    // GDI may still hold drawing back, so it is flushed before the pixels are written directly.
    GdiFlush();
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = kOverlayMargin; y < h - kOverlayMargin; ++y)
        for (int x = kOverlayMargin; x < w - kOverlayMargin; ++x) px[y * w + x] = band;
    // The label is drawn opaque (GDI writes opaque pixels) on a dark box.
    const RECT label{kOverlayMargin, kOverlayMargin, kOverlayMargin + kOverlayLabel, h - kOverlayMargin};
    Fill(dc, label, RGB(20, 20, 20));
    Label(dc, L"REC", label, RGB(255, 255, 255), DT_CENTER | DT_VCENTER);
    POINT at{r.left, r.top}, from{0, 0};
    SIZE size{w, h};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Sets position, size and pixels in one call. The constant alpha of 255 leaves the blending to
    // the alpha of each pixel.
    const BOOL ok = UpdateLayeredWindow(overlay_, nullptr, &at, &size, dc, &from, 0, &blend, ULW_ALPHA);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(picture);
    return ok != FALSE;
}

// Can be called again: the thread is joined only while joinable, and the handles are cleared.
// After a close by the person, WM_NCDESTROY has already cleared frame_, and only the icons are
// left to free.
void Desktop::Destroy() {
    {
        // The flag changes under the lock the worker waits with; otherwise the wake could fall
        // between its test and its sleep and be missed.
        std::lock_guard<std::mutex> lock(workerLock_);
        workerStop_ = true;
    }
    workerWake_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
    frame_ = nullptr;
    // The icons go after the windows, whose buttons still show them.
    for (HICON& icon : icons_) {
        if (icon) DestroyIcon(icon);
        icon = nullptr;
    }
}

// The animated pane: a bright bar sweeping across, drawn from this thread through GetDC while
// the GUI thread goes on with everything else.
void Desktop::Animate() {
    const HWND pane = panes_[kAnimatedPane];
    // The size is read once, so the animation assumes a pane that does not change its size.
    RECT rc{};
    GetClientRect(pane, &rc);
    const RECT inside{kPaneFrame, kPaneFrame, rc.right - kPaneFrame, rc.bottom - kPaneFrame};
    // The bar's width of 40 is taken off, so that its right end stays inside the frame.
    const int span = inside.right - inside.left - 40;
    for (unsigned step = 0;; ++step) {
        {
            std::unique_lock<std::mutex> lock(workerLock_);
            // Serves as frame timer and stop signal at once: it returns true as soon as
            // workerStop_ is set, and false when the step has passed.
            if (workerWake_.wait_for(lock, kAnimationStep, [this] { return workerStop_; })) return;
        }
        HDC dc = GetDC(pane);
        if (!dc) return;  // the pane is gone
        Fill(dc, inside, PaneFill(kAnimatedPane));
        // The bar moves 8 pixels a frame and starts again at the left. With a span of 200, step 24
        // is at 192 and step 25 back at 0. A pane too narrow for the bar uses 1, which avoids a
        // division by zero.
        const int x = inside.left + static_cast<int>((step * 8) % static_cast<unsigned>(span > 0 ? span : 1));
        Fill(dc, RECT{x, inside.top + 40, x + 40, inside.bottom - 10}, RGB(240, 200, 60));
        // The fill above has wiped the name, so it is drawn anew in each frame.
        Label(dc, L"Pane 5 (live)", RECT{10, 8, rc.right - 10, 30}, RGB(235, 235, 235), DT_LEFT);
        ReleaseDC(pane, dc);
        ++frames_;
    }
}

void Desktop::ShowContextMenu(int x, int y) {
    // The position is in screen coordinates. The choice does not come back from TrackPopupMenu but
    // reaches the frame as WM_COMMAND, where the last branch of OnCommand reports it.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kMenuFullScreen, L"Full screen");
    AppendMenuW(menu, MF_STRING, kMenuSnapshot, L"Snapshot");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, kMenuRecord, L"Record");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The menu is built anew each time, so the check mark shows the overlay's present state.
    AppendMenuW(menu, MF_STRING | (IsWindowVisible(overlay_) ? MF_CHECKED : 0), kMenuOverlay,
                L"Show overlay");
    AppendMenuW(menu, MF_STRING, kMenuProperties, L"Properties");
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, 0, frame_, nullptr);
    DestroyMenu(menu);
}

// Notifications from controls carry the control's handle in `from`; menu choices have none and a
// code of 0. That tells a button from a menu item even if their ids were equal.
void Desktop::OnCommand(int id, int code, HWND from) {
    if (id == kEditId && code == EN_CHANGE) {
        const int n = GetWindowTextLengthW(edit_);
        // One character more for the terminator that GetWindowTextW writes; the string is then cut
        // to the length really copied.
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(edit_, text.data(), n + 1)));
        Report("text %s", ZVWideToUtf8(text).c_str());
    } else if (id == kComboId && code == CBN_SELCHANGE) {
        Report("combo %d", static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0)));
    } else if (from && code == BN_CLICKED &&
               (id == kApplyId || (id >= kToolFirstId && id < kToolFirstId + kToolButtons))) {
        Report("click %d", id);
        if (id == kToolAboutId) {
            // Blocks in a message box until it is answered, so "click" is reported before it opens
            // and "box" after it closes: 1 for OK, 2 for Cancel.
            const int answer =
                MessageBoxW(frame_, L"ZV sample: the stand-in window system on SDL2.", L"About", MB_OKCANCEL);
            Report("box %d", answer);
        }
    } else if (!from && code == 0) {
        Report("menu %d", id);
        if (id == static_cast<int>(kMenuOverlay))
            ShowWindow(overlay_, IsWindowVisible(overlay_) ? SW_HIDE : SW_SHOWNOACTIVATE);
    }
}

void Desktop::OnNotify(const NMHDR* hdr) {
    if (hdr->idFrom != static_cast<UINT_PTR>(kListId) || hdr->code != LVN_ITEMCHANGED) return;
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
    // Only the change from unselected to selected counts. Moving from row 2 to row 5 also notifies
    // that row 2 lost its selection, yet the only line is "select 5".
    if ((nm->uChanged & LVIF_STATE) && (nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED))
        Report("select %d", nm->iItem);
}

LRESULT Desktop::OnFrame(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_NOTIFY:
            OnNotify(reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_CONTEXTMENU:
            // Only the list has this menu; requests from other windows go on to the default
            // procedure.
            if (reinterpret_cast<HWND>(wParam) == list_) {
                ShowContextMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                return 0;
            }
            break;
        case WM_CLOSE:
            // Handler and report run before the window is destroyed, while the status field still
            // exists to show the line.
            if (closeHandler_) closeHandler_(closeUser_);
            Report("close");
            DestroyWindow(h);
            return 0;
        // This arrives before the child windows are destroyed, so the worker is joined while the
        // pane it draws into still exists. Destroy has usually joined it already when it is the
        // one that destroys the frame.
        case WM_DESTROY: {
            {
                std::lock_guard<std::mutex> lock(workerLock_);
                workerStop_ = true;
            }
            workerWake_.notify_all();
            if (worker_.joinable()) worker_.join();
            if (quitOnClose_) PostQuitMessage(0);
            return 0;
        }
        case WM_NCDESTROY:
            // The last message of the window: the handle is dead afterwards, and Destroy must not
            // use it.
            frame_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK Desktop::FrameProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    // Messages that arrive before WM_NCCREATE find no Desktop and get the default treatment.
    Desktop* d = DesktopOf(h);
    return d ? d->OnFrame(h, msg, wParam, lParam) : DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK Desktop::PaneProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    const int index = GetDlgCtrlID(h) - 100;
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            PaintPane(h, dc, index);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the background is erased. PaintPane covers the whole pane, and erasing first
            // would only flicker.
            return 1;
        case WM_LBUTTONDOWN:
            if (Desktop* d = DesktopOf(h)) d->Report("pane %d", index + 1);
            return 0;
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

LRESULT CALLBACK Desktop::ToolBarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    Desktop* d = DesktopOf(h);
    switch (msg) {
        case WM_NCHITTEST: {
            // The grip at the left drags the bar as a caption would.
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(h, &pt);
            // The system then moves the window by itself; the rest of the bar keeps its usual hit
            // test.
            if (pt.x >= 0 && pt.x < kToolGrip) return HTCAPTION;
            break;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT rc{};
            GetClientRect(h, &rc);
            // Pairs of a dark and a light line, one pixel each and 4 pixels apart, give the grip
            // its raised look.
            for (int x = 4; x < kToolGrip - 2; x += 4) {
                RECT line{x, 4, x + 1, rc.bottom - 4};
                Fill(dc, line, GetSysColor(COLOR_BTNSHADOW));
                OffsetRect(&line, 1, 0);
                Fill(dc, line, GetSysColor(COLOR_BTNHIGHLIGHT));
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_COMMAND:
            // The buttons notify their parent, which is this bar. Passing the message on with its
            // parameters lets OnCommand treat them like the frame's own controls.
            if (d && d->frame_) return SendMessageW(d->frame_, WM_COMMAND, wParam, lParam);
            return 0;
        // Comes once at the end of a drag, so a move yields one line with the final screen
        // position instead of one for each step.
        case WM_EXITSIZEMOVE: {
            RECT wr{};
            GetWindowRect(h, &wr);
            if (d) d->Report("toolbar %ld %ld", static_cast<long>(wr.left), static_cast<long>(wr.top));
            return 0;
        }
        case WM_MOUSEACTIVATE:
            // The click still reaches the button, but the bar does not take the activation from
            // the frame.
            return MA_NOACTIVATE;
        default:
            break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK Desktop::ListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = static_cast<Desktop*>(GetPropW(h, kListOwner));
    if (!d || !d->listProc_) return DefWindowProcW(h, msg, wParam, lParam);
    // The list handles the message first, so the top row read after a wheel turn is the one it has
    // scrolled to. That query goes straight to the original procedure and does not pass through
    // here again.
    const LRESULT r = CallWindowProcW(d->listProc_, h, msg, wParam, lParam);
    if (msg == WM_MOUSEWHEEL)
        d->Report("scroll %d", static_cast<int>(CallWindowProcW(d->listProc_, h, LVM_GETTOPINDEX, 0, 0)));
    // A property has to be removed before its window is gone; this is the last message that allows
    // it, and the original procedure has finished with it by now.
    if (msg == WM_NCDESTROY) RemovePropW(h, kListOwner);
    return r;
}

}  // namespace zvsample
