// Edit controls: the text (the window's own), a selection, a limit, read-only and number-only
// styles, and the EN_* notifications. Extra bytes: [0] selection start, [1] selection end (the
// caret), [2] limit (0: the default), [3] modified flag, [4] password character, [5] the font.
#include "ZVGuiControlsInternal.h"
#include "ZVGuiControlsPaint.h"

#include <algorithm>
#include <cwctype>
#include <string>

namespace zvgui {

namespace {

// Runs an edit control whose state lives wholly in the window: the text is DefWindowProc's copy,
// and the rest sits in the extra bytes. EditProc reads that state afresh for each message. Typing,
// deleting, WM_CLEAR and EM_REPLACESEL change the text through Replace, which checks the limit,
// stores the result, moves the caret and notifies the parent. WM_SETTEXT is the other way in and
// resets the selection and the modified flag.
constexpr int kDefaultLimit = 30000;

// Asks DefWindowProc directly for the text. The buffer has one place more than the length for the
// terminator, and the resize then cuts it to the characters really copied: "abc" uses 4 places and
// ends with size 3.
std::wstring Text(HWND h) {
    const int len = GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(len) + 1, L'\0');
    s.resize(static_cast<size_t>(
        std::max(0, static_cast<int>(DefWindowProcW(h, WM_GETTEXT, static_cast<WPARAM>(len + 1),
                                                    reinterpret_cast<LPARAM>(s.data()))))));
    return s;
}

int Limit(HWND h) {
    const LONG_PTR l = GetWindowLongPtrW(h, 2 * sizeof(LONG_PTR));
    // The 0 of a fresh window means the default limit. EM_LIMITTEXT never stores 0 for "no limit",
    // so the two cases stay apart.
    return l > 0 ? static_cast<int>(l) : kDefaultLimit;
}

// Stored positions may lie past the end of the text, so both are brought into 0 to len on reading.
// Start may be greater than end: start is the fixed side of the selection and end is the caret, so
// callers that need a range sort them.
void GetSel(HWND h, int len, int* start, int* end) {
    *start = std::clamp(static_cast<int>(GetWindowLongPtrW(h, 0)), 0, len);
    *end = std::clamp(static_cast<int>(GetWindowLongPtrW(h, sizeof(LONG_PTR))), 0, len);
}

// Stores the positions as given and does not repaint; GetSel does the range check.
void SetSel(HWND h, int start, int end) {
    SetWindowLongPtrW(h, 0, start);
    SetWindowLongPtrW(h, sizeof(LONG_PTR), end);
}

DWORD Style(HWND h) {
    return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
}

// Replaces the selection; false when the limit or the style refuses the text.
bool Replace(HWND h, const std::wstring& insert, bool notify) {
    std::wstring text = Text(h);
    int a, b;
    GetSel(h, static_cast<int>(text.size()), &a, &b);
    const int lo = std::min(a, b), hi = std::max(a, b);
    std::wstring add = insert;
    // The style only sets the case here. ES_READONLY is not looked at, so callers that must
    // respect it test it first, as WM_CHAR, VK_DELETE and WM_CLEAR do.
    const DWORD style = Style(h);
    if (style & ES_UPPERCASE) std::transform(add.begin(), add.end(), add.begin(), ::towupper);
    if (style & ES_LOWERCASE) std::transform(add.begin(), add.end(), add.begin(), ::towlower);
    // Compares the length after the replacement: 10 characters with 4 selected and 6 added make
    // 12, which a limit of 12 accepts. Text that does not fit is refused whole, leaving text and
    // selection as they were.
    if (static_cast<int>(text.size()) - (hi - lo) + static_cast<int>(add.size()) > Limit(h)) {
        if (notify) NotifyParent(h, EN_MAXTEXT);
        return false;
    }
    text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), add);
    // Goes past EditProc on purpose: its own WM_SETTEXT would put the caret at 0, clear the
    // modified flag and send another EN_CHANGE.
    DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const int caret = lo + static_cast<int>(add.size());
    SetSel(h, caret, caret);
    SetWindowLongPtrW(h, 3 * sizeof(LONG_PTR), 1);
    InvalidateRect(h, nullptr, TRUE);
    // The parent is called only after text, caret and flag are stored, so its handler reads the
    // new state.
    if (notify) {
        NotifyParent(h, EN_UPDATE);
        NotifyParent(h, EN_CHANGE);
    }
    return true;
}

}  // namespace

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // Enter is claimed only by a multi-line edit with ES_WANTRETURN; otherwise a dialog
            // uses it for its default button.
            if ((Style(h) & ES_MULTILINE) && (Style(h) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(h);
            const int len = GetWindowTextLengthW(h);
            // A double click selects everything; a single click puts the caret at the end,
            // wherever it lands.
            if (msg == WM_LBUTTONDBLCLK) {
                SetSel(h, 0, len);
            } else {
                SetSel(h, len, len);
            }
            return 0;
        }
        case WM_SETFOCUS:
            InvalidateRect(h, nullptr, FALSE);
            NotifyParent(h, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(h, nullptr, FALSE);
            NotifyParent(h, EN_KILLFOCUS);
            return 0;
        case WM_CHAR: {
            const wchar_t ch = static_cast<wchar_t>(wParam);
            const DWORD style = Style(h);
            if (ch == 8) {
                if (style & ES_READONLY) return 0;
                const std::wstring text = Text(h);
                int a, b;
                GetSel(h, static_cast<int>(text.size()), &a, &b);
                // Without a selection, the character before the caret is selected first, so that
                // Replace removes it: a caret at 3 becomes the range 2 to 3. At position 0 there
                // is nothing to delete and no notification.
                if (a == b && a > 0) SetSel(h, a - 1, b);
                if (a != b || a > 0) Replace(h, L"", true);
                return 0;
            }
            if (ch == '\r' && !(style & ES_MULTILINE)) return 0;
            // Other control characters, such as the 3 that Ctrl+C produces, are dropped before the
            // read-only test, so they do not beep.
            if (ch < 0x20 && ch != '\r' && ch != '\t') return 0;
            if (style & ES_READONLY) {
                MessageBeep(0);
                return 0;
            }
            // Applies to typed characters only; EM_REPLACESEL does not pass through here.
            if ((style & ES_NUMBER) && !(ch >= '0' && ch <= '9')) {
                MessageBeep(0);
                return 0;
            }
            // Enter is stored as two characters, which both count towards the limit. The line
            // messages below rely on the L'\n' and strip the L'\r'.
            Replace(h, ch == '\r' ? std::wstring(L"\r\n") : std::wstring(1, ch), true);
            return 0;
        }
        case WM_KEYDOWN: {
            const int len = GetWindowTextLengthW(h);
            int a, b;
            GetSel(h, len, &a, &b);
            const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            int caret = b;
            switch (wParam) {
                case VK_LEFT:
                    // Without Shift, an arrow key first collapses a selection to its edge: for 2
                    // to 5, left goes to 2 and right to 5. Otherwise the caret moves by one and
                    // stops at the ends of the text.
                    caret = (!shift && a != b) ? std::min(a, b) : std::max(0, b - 1);
                    break;
                case VK_RIGHT:
                    caret = (!shift && a != b) ? std::max(a, b) : std::min(len, b + 1);
                    break;
                case VK_HOME:
                    caret = 0;
                    break;
                case VK_END:
                    caret = len;
                    break;
                case VK_DELETE:
                    if (Style(h) & ES_READONLY) return 0;
                    // The mirror of backspace: with no selection, the character after the caret is
                    // selected and then removed.
                    if (a == b && b < len) SetSel(h, a, b + 1);
                    if (a != b || b < len) Replace(h, L"", true);
                    return 0;
                default:
                    return 0;
            }
            // With Shift the fixed side a stays and only the caret moves, so 4, 4 and a left step
            // give 4, 3. Without it both become the caret.
            SetSel(h, shift ? a : caret, caret);
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        }
        case WM_SETTEXT: {
            const LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
            // The old positions and the modified flag belong to the text just replaced.
            SetSel(h, 0, 0);
            SetWindowLongPtrW(h, 3 * sizeof(LONG_PTR), 0);
            InvalidateRect(h, nullptr, TRUE);
            // Only a single-line edit reports text set by the program.
            if (!(Style(h) & ES_MULTILINE)) NotifyParent(h, EN_CHANGE);
            return r;
        }
        case EM_GETSEL: {
            int a, b;
            GetSel(h, GetWindowTextLengthW(h), &a, &b);
            const int lo = std::min(a, b), hi = std::max(a, b);
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(lo);
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(hi);
            // The packed result holds 16 bits per position, so longer texts need the two pointers
            // above.
            return MAKELRESULT(lo, hi);
        }
        case EM_SETSEL: {
            const int len = GetWindowTextLengthW(h);
            int a = static_cast<int>(static_cast<LONG_PTR>(wParam));
            int b = static_cast<int>(lParam);
            if (a < 0) {
                int s, e;
                GetSel(h, len, &s, &e);
                SetSel(h, e, e);  // -1: no selection, the caret stays
                return 0;
            }
            // A negative end means the end of the text, so 0 and -1 select everything.
            if (b < 0 || b > len) b = len;
            a = std::min(a, len);
            SetSel(h, a, b);
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        }
        case EM_REPLACESEL: {
            const auto* text = reinterpret_cast<LPCWSTR>(lParam);
            // A null text counts as empty, which deletes the selection.
            Replace(h, text ? text : L"", true);
            return 0;
        }
        case EM_LIMITTEXT:
            // Zero asks for the largest limit. It must not be stored as 0, which Limit takes for
            // the default.
            SetWindowLongPtrW(h, 2 * sizeof(LONG_PTR), wParam ? static_cast<LONG_PTR>(wParam) : 0x7FFFFFFE);
            return 0;
        case EM_GETLIMITTEXT:
            return Limit(h);
        case EM_SETREADONLY: {
            const LONG style = GetWindowLongW(h, GWL_STYLE);
            // The flag lives in the window style, which is read on each key, so the change works
            // from the next one.
            SetWindowLongW(h, GWL_STYLE,
                           wParam ? (style | static_cast<LONG>(ES_READONLY))
                                  : (style & ~static_cast<LONG>(ES_READONLY)));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case EM_GETMODIFY:
            return GetWindowLongPtrW(h, 3 * sizeof(LONG_PTR)) ? TRUE : FALSE;
        case EM_SETMODIFY:
            SetWindowLongPtrW(h, 3 * sizeof(LONG_PTR), wParam ? 1 : 0);
            return 0;
        case EM_SCROLLCARET:
            return TRUE;
        case EM_GETLINECOUNT: {
            const std::wstring text = Text(h);
            // Counts line ends, so an empty text has one line.
            return 1 + static_cast<LRESULT>(std::count(text.begin(), text.end(), L'\n'));
        }
        case EM_LINEINDEX: {
            const std::wstring text = Text(h);
            int line = static_cast<int>(static_cast<LONG_PTR>(wParam));
            // A negative line means the one holding the caret; its number is the count of L'\n'
            // before the caret.
            if (line < 0) {
                int a, b;
                GetSel(h, static_cast<int>(text.size()), &a, &b);
                line = static_cast<int>(std::count(text.begin(), text.begin() + b, L'\n'));
            }
            size_t at = 0;
            for (int i = 0; i < line; ++i) {
                at = text.find(L'\n', at);
                if (at == std::wstring::npos) return -1;
                ++at;
            }
            return static_cast<LRESULT>(at);
        }
        // Here wParam is a character position, not a line number. The search back starts one
        // before it, so a position on the L'\n' itself belongs to the line it ends. In "ab\r\ncd",
        // position 5 finds the L'\n' at 3 and measures 4 to 6, a length of 2.
        case EM_LINELENGTH: {
            const std::wstring text = Text(h);
            const size_t start =
                text.rfind(L'\n', std::min<size_t>(wParam, text.size()) - (wParam > 0 ? 1 : 0));
            const size_t from = (wParam == 0 || start == std::wstring::npos) ? 0 : start + 1;
            size_t end = text.find(L'\n', from);
            if (end == std::wstring::npos) end = text.size();
            if (end > from && text[end - 1] == L'\r') --end;
            return static_cast<LRESULT>(end - from);
        }
        case EM_GETLINE: {
            // The line's text into the caller's buffer, whose first WORD holds its size.
            const std::wstring text = Text(h);
            auto* out = reinterpret_cast<wchar_t*>(lParam);
            if (!out) return 0;
            // Read before the copy, which overwrites this same place in the buffer.
            const int max = static_cast<int>(*reinterpret_cast<const WORD*>(out));
            size_t from = 0;
            for (WPARAM i = 0; i < wParam; ++i) {
                from = text.find(L'\n', from);
                if (from == std::wstring::npos) return 0;
                ++from;
            }
            size_t end = text.find(L'\n', from);
            if (end == std::wstring::npos) end = text.size();
            if (end > from && text[end - 1] == L'\r') --end;
            // Text that is too long is cut to the buffer. No terminator is written, so the caller
            // must go by the returned count.
            const int n = std::min(max, static_cast<int>(end - from));
            std::copy(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(from) + n,
                      out);
            return n;
        }
        case WM_CREATE:
            // A password edit starts with its password character.
            if (Style(h) & ES_PASSWORD) SetWindowLongPtrW(h, 4 * sizeof(LONG_PTR), L'*');
            return 0;
        case EM_SETPASSWORDCHAR:
            SetWindowLongPtrW(h, 4 * sizeof(LONG_PTR), static_cast<LONG_PTR>(wParam));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case EM_GETPASSWORDCHAR:
            return GetWindowLongPtrW(h, 4 * sizeof(LONG_PTR));
        case WM_CLEAR:
            // Replace does not test for read-only, so it is done here.
            if (!(Style(h) & ES_READONLY)) Replace(h, L"", true);
            return 0;
        case WM_CUT:
        case WM_COPY:
        case WM_PASTE:
        case WM_UNDO:
        case EM_UNDO:
            return 0;
        case WM_SETFONT:
            SetWindowLongPtrW(h, 5 * sizeof(LONG_PTR), static_cast<LONG_PTR>(wParam));
            if (lParam) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtrW(h, 5 * sizeof(LONG_PTR));
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint also clears the update region; without it WM_PAINT would keep coming
            // back.
            HDC dc = BeginPaint(h, &ps);
            DrawClassicEdit(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        default:
            // WM_GETTEXT and WM_GETTEXTLENGTH end here too, since DefWindowProc holds the text.
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace zvgui
