// Registers the window classes of the controls; what the controls share.
#include "ZVGuiControlsInternal.h"

#include "ZVGdi.h"
#include "ZVGuiDriver.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace zvgui {

// The send is synchronous, so the parent's handler may have destroyed the control by the time this
// returns. The control's handle in lParam tells the parent that this is not a menu or accelerator
// command.
void NotifyParent(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

// Without a parent the header is still filled in and the result is 0. hdr may be the head of a
// larger structure, as in SendCustomDraw, and the parent can then reach the fields behind it
// through the same pointer.
LRESULT SendNotify(HWND hwnd, UINT code, NMHDR* hdr) {
    hdr->hwndFrom = hwnd;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    hdr->code = code;
    HWND parent = GetParent(hwnd);
    if (!parent) return 0;
    return SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

LRESULT SendBareNotify(HWND hwnd, UINT code) {
    NMHDR hdr{};
    return SendNotify(hwnd, code, &hdr);
}

// NULL before AttachModel and again once WM_NCDESTROY has begun. Buttons and statics keep plain
// state or an image in slot 0, so this must not be used on them.
ControlModel* ModelOf(HWND hwnd) {
    return reinterpret_cast<ControlModel*>(GetWindowLongPtrW(hwnd, 0));
}

void AttachModel(HWND hwnd, ControlModel* model) {
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(model));
}

// depth_ counts the calls of Proc now on the stack, because a handler may destroy the window
// inside one of them. If a click handler at depth 1 does so, WM_NCDESTROY runs at depth 2, drops
// back to 1 and leaves the object alone; the outer call then reaches 0, sees dead_ and deletes it.
LRESULT RunModel(ControlModel* m, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Copied first because m may be deleted before DefWindowProcW needs the handle.
    const HWND h = m->hwnd;
    if (msg == WM_NCDESTROY) {
        // Cleared before Proc runs, so a message sent during the teardown finds no model and gets
        // default handling.
        SetWindowLongPtrW(h, 0, 0);
        m->dead_ = true;
        ++m->depth_;
        m->Proc(msg, wParam, lParam);
        if (--m->depth_ == 0) delete m;
        return DefWindowProcW(h, msg, wParam, lParam);
    }
    ++m->depth_;
    const LRESULT r = m->Proc(msg, wParam, lParam);
    if (--m->depth_ == 0 && m->dead_) delete m;
    return r;
}

namespace {

struct DragWatch {
    HWND hwnd;
    POINT start;  // screen
    UINT release;
    Gesture result = Gesture::kPending;
    POINT at{};
};

// Returns TRUE while the gesture is undecided and FALSE once result is set. msg->pt is in screen
// coordinates, as is start, so the two compare directly; the point handed back is converted to
// client coordinates.
BOOL CALLBACK WatchDrag(const MSG* msg, void* user) {
    auto* w = static_cast<DragWatch*>(user);
    if (msg->message == WM_MOUSEMOVE) {
        if (BeyondDragDistance(w->start, msg->pt)) {
            w->result = Gesture::kDrag;
            w->at = msg->pt;
            ScreenToClient(w->hwnd, &w->at);
            return FALSE;
        }
        return TRUE;
    }
    // Either main button's release ends the watch, even when the caller waits for the other one.
    if (msg->message == w->release || msg->message == WM_LBUTTONUP || msg->message == WM_RBUTTONUP) {
        w->result = Gesture::kClick;
        w->at = msg->pt;
        ScreenToClient(w->hwnd, &w->at);
        return FALSE;
    }
    // Any other input ends the detection as Windows' does: a click where the press was.
    w->result = Gesture::kClick;
    return FALSE;
}

}  // namespace

bool BeyondDragDistance(POINT start, POINT pt) {
    // The system metrics span the whole drag rectangle, so half of each lies on either side of the
    // press. With a metric of 4 a move of 2 pixels is still a click and one of 3 is a drag.
    const int dx = GetSystemMetrics(SM_CXDRAG) / 2, dy = GetSystemMetrics(SM_CYDRAG) / 2;
    return std::abs(pt.x - start.x) > dx || std::abs(pt.y - start.y) > dy;
}

Gesture DetectDrag(HWND h, POINT pt, UINT releaseMessage, POINT* at) {
    DragWatch w{h, pt, releaseMessage};
    ClientToScreen(h, &w.start);
    // Preset to the press, so that a click ended by other input, or a pending result, reports that
    // point.
    w.at = pt;
    ZVGui_TrackInput(&WatchDrag, &w);
    if (at) *at = w.at;
    return w.result;
}

namespace {

// A memory DC per thread for measuring text.
class MeasureDc {
public:
    MeasureDc() : dc_(CreateCompatibleDC(nullptr)) {}
    ~MeasureDc() {
        if (dc_) DeleteDC(dc_);
    }
    MeasureDc(const MeasureDc&) = delete;
    MeasureDc& operator=(const MeasureDc&) = delete;
    // The font stays selected afterwards; that does no harm to measuring, since each call selects
    // its own font first.
    HDC With(HFONT font) {
        SelectObject(dc_, font ? font : GetStockObject(DEFAULT_GUI_FONT));
        return dc_;
    }

private:
    HDC dc_;
};

HDC Measure(HFONT font) {
    thread_local MeasureDc dc;
    return dc.With(font);
}

}  // namespace

// Falls back to 13 when the metrics can't be read, so callers can divide by the result.
int FontHeight(HFONT font) {
    TEXTMETRICW tm{};
    if (!GetTextMetricsW(Measure(font), &tm) || tm.tmHeight <= 0) return 13;
    return tm.tmHeight;
}

int TextWidth(HFONT font, const std::wstring& text) {
    if (text.empty()) return 0;
    SIZE ext{};
    if (!GetTextExtentPoint32W(Measure(font), text.c_str(), static_cast<int>(text.size()), &ext)) return 0;
    return ext.cx;
}

// May be NULL when the control has no font set; FontHeight and TextWidth take that as the default
// GUI font.
HFONT ControlFont(HWND hwnd) {
    return reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
}

std::wstring ArgText(const void* text, bool ansi) {
    if (!text) return std::wstring();
    if (ansi) return ZVAnsiToWide(static_cast<const char*>(text));
    return std::wstring(static_cast<const wchar_t*>(text));
}

// max counts the terminator, so at most max - 1 characters are copied. In the ANSI case both max
// and the result count bytes. With no buffer or no room nothing is written, not even the
// terminator.
int CopyOut(const std::wstring& text, void* out, int max, bool ansi) {
    if (!out || max <= 0) return 0;
    if (ansi) {
        const std::string a = ZVWideToAnsi(text);
        size_t n = std::min(a.size(), static_cast<size_t>(max - 1));
        // Never cut a two-byte character in half.
        size_t i = 0;
        while (i < n) {
            const size_t step = (static_cast<unsigned char>(a[i]) >= 0x81 && i + 1 < a.size()) ? 2 : 1;
            // With max 4 and one single-byte character followed by two two-byte ones, n is 3: i
            // goes to 1, then 3, and the last pair is left out. With max 3, n is 2 and the first
            // pair would end at 3, so just one byte is copied.
            if (i + step > n) break;
            i += step;
        }
        n = i;
        memcpy(out, a.data(), n);
        static_cast<char*>(out)[n] = 0;
        return static_cast<int>(n);
    }
    const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    memcpy(out, text.data(), n * sizeof(wchar_t));
    static_cast<wchar_t*>(out)[n] = 0;
    return static_cast<int>(n);
}

// An empty prefix matches any text.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    }
    return true;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

// Compares lower-cased code units, not locale order. When the common part is equal the shorter
// text sorts first, so "ab" comes before "ABC".
int CompareNoCase(const std::wstring& a, const std::wstring& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wint_t x = std::towlower(a[i]), y = std::towlower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool KeyDown(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

// The target isn't clamped: a line up from 0 with a line of 1 gives -1. When the result is false,
// *target is left untouched.
bool ScrollTarget(UINT code, int current, int line, int page, int thumb, int* target) {
    switch (code) {
        case SB_LINEUP:
            *target = current - line;
            return true;
        case SB_LINEDOWN:
            *target = current + line;
            return true;
        case SB_PAGEUP:
            *target = current - page;
            return true;
        case SB_PAGEDOWN:
            *target = current + page;
            return true;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            *target = thumb;
            return true;
        case SB_TOP:
            *target = 0;
            return true;
        case SB_BOTTOM:
            *target = 1 << 30;
            return true;
        default:
            return false;
    }
}

// extra is the window's extra space in bytes. The painting code reads the font from slot 2 of
// buttons and statics and slot 5 of edits, so those classes need at least 3 and 6 slots; the
// single slot elsewhere is slot 0, where ModelOf looks.
void RegisterControlClasses() {
    struct Entry {
        LPCWSTR name;
        WNDPROC proc;
        UINT style;
        int extra;
        LPCWSTR cursor;
    };
    constexpr int kSlot = static_cast<int>(sizeof(LONG_PTR));
    const Entry entries[] = {
        {L"BUTTON", ButtonProc, CS_DBLCLKS | CS_PARENTDC, 3 * kSlot, IDC_ARROW},
        {L"EDIT", EditProc, CS_DBLCLKS | CS_PARENTDC, 6 * kSlot, IDC_IBEAM},
        {L"STATIC", StaticProc, CS_DBLCLKS | CS_PARENTDC, 3 * kSlot, IDC_ARROW},
        {WC_COMBOBOXW, ComboProc, CS_DBLCLKS | CS_PARENTDC, kSlot, IDC_ARROW},
        {L"ComboLBox", ComboListProc, CS_DBLCLKS | CS_SAVEBITS, kSlot, IDC_ARROW},
        {WC_SCROLLBARW, ScrollBarProc, CS_DBLCLKS | CS_PARENTDC, kSlot, IDC_ARROW},
        {WC_LISTVIEWW, ListViewProc, CS_DBLCLKS, kSlot, IDC_ARROW},
        {WC_HEADERW, HeaderProc, CS_DBLCLKS, kSlot, IDC_ARROW},
        {WC_TREEVIEWW, TreeViewProc, CS_DBLCLKS, kSlot, IDC_ARROW},
        {TRACKBAR_CLASSW, TrackbarProc, 0, kSlot, IDC_ARROW},
        {DATETIMEPICK_CLASSW, DateTimeProc, CS_DBLCLKS, kSlot, IDC_ARROW},
        {TOOLTIPS_CLASSW, ToolTipProc, CS_SAVEBITS, kSlot, IDC_ARROW},
        {L"#32768", MenuWindowProc, CS_SAVEBITS | CS_DBLCLKS, kSlot, IDC_ARROW},
        {L"ZVDragImage", DragImageProc, 0, kSlot, IDC_ARROW},
        {L"ZVFolderDialog", FolderDialogProc, 0, kSlot, IDC_ARROW},
    };
    for (const Entry& e : entries) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = e.style;
        wc.lpfnWndProc = e.proc;
        wc.cbWndExtra = e.extra;
        wc.hCursor = LoadCursorW(nullptr, e.cursor);
        wc.lpszClassName = e.name;
        RegisterClassExW(&wc);
    }
    InstallScrollBarHooks();
}

}  // namespace zvgui

extern "C" {

// Nothing to do here, as RegisterControlClasses registers the common controls along with the basic
// ones.
void InitCommonControls() {}

// The requested class set isn't read; any non-null structure succeeds.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    return picce ? TRUE : FALSE;
}

}  // extern "C"
