// The classic look of the basic controls, and what all controls' painting shares.
#include "ZVGuiControlsPaint.h"

#include <algorithm>
#include <vector>

namespace zvgui {

// ---------------------------------------------------------------------------------------------
// Shared pieces.

FontScope::FontScope(HDC dc, HFONT font) : dc_(dc) {
    // Keeps the previous font for the destructor to put back, so the DC must outlive this object.
    old_ = SelectObject(dc, FontOrDefault(font));
}

FontScope::~FontScope() {
    if (old_) SelectObject(dc_, old_);
}

HFONT FontOrDefault(HFONT font) {
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Both special values mean that no explicit colour was set, so the system colour at sysIndex
// stands in.
COLORREF ColorOrSys(COLORREF c, int sysIndex) {
    return (c == CLR_DEFAULT || c == CLR_NONE) ? GetSysColor(sysIndex) : c;
}

// Empty or inverted rectangles are dropped before a brush is made. The right and bottom edges are
// exclusive.
void Fill(HDC dc, const RECT& r, COLORREF color) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Frame(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH b = CreateSolidBrush(color);
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

// Background mode and text colour are put back, so a caller's DC keeps the colours that CtlColor
// set up. The background isn't painted; the caller must have filled it.
void PaintText(HDC dc, const std::wstring& text, RECT r, UINT format, COLORREF color) {
    if (text.empty()) return;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, color);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
}

// The highlight copy goes first, one pixel down and to the right, so that the grey text lies over
// it and leaves a light edge showing.
void PaintEtchedText(HDC dc, const std::wstring& text, RECT r, UINT format) {
    RECT shifted{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    PaintText(dc, text, shifted, format, GetSysColor(COLOR_BTNHIGHLIGHT));
    PaintText(dc, text, r, format, GetSysColor(COLOR_GRAYTEXT));
}

// Asks DefWindowProcW directly, so the text comes from the window's stored caption and the
// control's own WM_GETTEXT handling is bypassed. The buffer has room for the terminator, and the
// final resize cuts it off again.
std::wstring WindowText(HWND h) {
    const int len = GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(len) + 1, L'\0');
    const LRESULT n =
        DefWindowProcW(h, WM_GETTEXT, static_cast<WPARAM>(len + 1), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(std::max<LRESULT>(0, n)));
    return s;
}

// The default colours are set before the parent is asked, so a parent that changes nothing leaves
// usable ones, and callers read the final ink with GetTextColor afterwards. The brush belongs to
// the parent or the system, so callers must not delete it.
HBRUSH CtlColor(HWND h, HDC dc, UINT msg) {
    const bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
    HBRUSH brush = nullptr;
    if (HWND parent = GetParent(h))
        brush = reinterpret_cast<HBRUSH>(
            SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
    // A dialog may answer with zero or with a value that is no GDI object; the system brush then
    // takes its place.
    if (!brush || !GetObjectType(brush)) brush = GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE);
    return brush;
}

// The parent is asked to draw the whole client area in one go. itemID and itemData stay 0, since
// the control has no separate items here.
void SendDrawItem(HWND h, HDC dc, UINT type, UINT state) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = type;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = h;
    dis.hDC = dc;
    GetClientRect(h, &dis.rcItem);
    if (HWND parent = GetParent(h))
        SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Returns the parent's CDRF_ flags; without a parent the result is 0, which equals CDRF_DODEFAULT.
LRESULT SendCustomDraw(HWND h, NMCUSTOMDRAW* cd) {
    return SendNotify(h, NM_CUSTOMDRAW, &cd->hdr);
}

namespace {

SIZE BitmapExtent(HBITMAP bmp) {
    BITMAP bm{};
    if (!bmp || !GetObjectW(bmp, sizeof(bm), &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

SIZE IconExtent(HICON icon) {
    ICONINFO ii{};
    if (!icon || !GetIconInfo(icon, &ii)) return SIZE{0, 0};
    const SIZE s = BitmapExtent(ii.hbmColor ? ii.hbmColor : ii.hbmMask);
    // GetIconInfo makes new bitmaps for the caller, so both must be deleted here or each paint
    // would leak them.
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    return s;
}

void DrawBitmapAt(HDC dc, HBITMAP bmp, int x, int y) {
    const SIZE s = BitmapExtent(bmp);
    // A width of 0 means a null handle or one that is no bitmap, and nothing is drawn.
    if (!s.cx) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC before that is deleted, because a bitmap can be
    // selected into just one DC at a time.
    SelectObject(mem, old);
    DeleteDC(mem);
}

// An icon or bitmap centred in r (top-left with centre false).
void DrawImage(HDC dc, HANDLE image, bool icon, const RECT& r, bool centre) {
    if (!image) return;
    const SIZE s = icon ? IconExtent(static_cast<HICON>(image)) : BitmapExtent(static_cast<HBITMAP>(image));
    // In a space 100 wide, an image of 32 starts at 34. An image wider than the space gets a
    // negative offset and sticks out on both sides.
    const int x = centre ? r.left + (r.right - r.left - s.cx) / 2 : r.left;
    const int y = centre ? r.top + (r.bottom - r.top - s.cy) / 2 : r.top;
    if (icon) {
        // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size, which
        // matches the extent used for centring.
        DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
    } else {
        DrawBitmapAt(dc, static_cast<HBITMAP>(image), x, y);
    }
}

// The slot index becomes a byte offset, so slot 2 lies at byte 16 in a 64-bit build. A NULL result
// is fine for FontScope and FontHeight, which use the default GUI font for it.
HFONT SlotFont(HWND h, int slot) {
    return reinterpret_cast<HFONT>(GetWindowLongPtrW(h, slot * static_cast<int>(sizeof(LONG_PTR))));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Buttons. Extra slots: [0] state, [1] image, [2] font.

void DrawClassicButton(HWND h, HDC dc) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    const DWORD type = style & BS_TYPEMASK;
    const LONG_PTR state = GetWindowLongPtrW(h, 0);
    const bool pushed = (state & BST_PUSHED) != 0, focused = (state & BST_FOCUS) != 0;
    const bool enabled = IsWindowEnabled(h) != FALSE;
    // The low two bits hold the check state: 0 unchecked, 1 checked, 2 indeterminate. The pushed
    // and focus bits lie above them.
    const UINT check = static_cast<UINT>(state & 3);
    const std::wstring text = WindowText(h);
    RECT rc{};
    GetClientRect(h, &rc);
    FontScope font(dc, SlotFont(h, 2));
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so the masked value has to be compared as a
    // whole; testing a single bit would take centred text for left or right. With neither bit set,
    // align stays centred.
    UINT align = DT_CENTER;
    if ((style & BS_CENTER) == BS_LEFT) align = DT_LEFT;
    if ((style & BS_CENTER) == BS_RIGHT) align = DT_RIGHT;
    // DT_VCENTER works only together with DT_SINGLELINE, so wrapped text starts at the top.
    const UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);

    if (type == BS_GROUPBOX) {
        HBRUSH brush = CtlColor(h, dc, WM_CTLCOLORSTATIC);
        const COLORREF ink = GetTextColor(dc);
        SIZE ext{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ext);
        // The font height serves as a minimum, so a box without a caption has its frame at the
        // same place as one with a caption.
        const int th = std::max<int>(ext.cy, FontHeight(SlotFont(h, 2)));
        // The top edge runs through the middle of the caption: with a text height of 13 it lies 6
        // pixels below the top. The inside isn't filled.
        RECT frame{rc.left, rc.top + th / 2, rc.right, rc.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        if (!text.empty()) {
            RECT label{rc.left + 8, rc.top, std::min<LONG>(rc.left + 8 + ext.cx + 4, rc.right - 8),
                       rc.top + th};
            // Must come after DrawEdge, as it wipes the part of the top edge behind the caption.
            // The strip is 4 pixels wider than the text, which leaves 2 on either side, and it
            // stops 8 short of the right border.
            FillRect(dc, &label, brush);
            label.left += 2;
            if (enabled) {
                PaintText(dc, text, label, DT_LEFT | DT_SINGLELINE | DT_TOP, ink);
            } else {
                PaintEtchedText(dc, text, label, DT_LEFT | DT_SINGLELINE | DT_TOP);
            }
        }
        return;
    }

    const bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    if (push) {
        RECT r = rc;
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        // The default button's extra border takes one pixel on each side, and the rest of the
        // button is laid out inside it.
        if (type == BS_DEFPUSHBUTTON) {
            Frame(dc, r, GetSysColor(COLOR_WINDOWFRAME));
            InflateRect(&r, -1, -1);
        }
        DrawFrameControl(dc, &r, DFC_BUTTON,
                         DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0) | ((style & BS_FLAT) ? DFCS_FLAT : 0));
        RECT content = r;
        InflateRect(&content, -3, -3);
        // The content moves with the pressed face, while the focus rectangle below is taken from r
        // and stays where it is.
        if (pushed) OffsetRect(&content, 1, 1);
        const HANDLE image = reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, sizeof(LONG_PTR)));
        // The image needs both a handle in slot 1 and one of the image styles; otherwise the text
        // is drawn.
        if (image && (style & (BS_ICON | BS_BITMAP))) {
            DrawImage(dc, image, (style & BS_ICON) != 0, content, true);
        } else if (enabled) {
            PaintText(dc, text, content, align | lines, GetSysColor(COLOR_BTNTEXT));
        } else {
            PaintEtchedText(dc, text, content, align | lines);
        }
        if (focused) {
            RECT f = r;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
        return;
    }

    // Check boxes and radio buttons: the box, then the text beside it.
    HBRUSH brush = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    // Read after CtlColor, because the parent may have chosen another text colour in its answer.
    const COLORREF ink = GetTextColor(dc);
    FillRect(dc, &rc, brush);
    constexpr int kBox = 13;
    // Centres the box vertically: in a control 17 high it runs from 2 to 15.
    RECT box{rc.left, rc.top + (rc.bottom - rc.top - kBox) / 2, rc.left + kBox, 0};
    box.bottom = box.top + kBox;
    const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    const bool three = type == BS_3STATE || type == BS_AUTO3STATE;
    UINT dfcs = radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (check == BST_CHECKED) dfcs |= DFCS_CHECKED;
    // Just the three-state types show the indeterminate state; on other types a check value of 2
    // draws as unchecked.
    if (three && check == BST_INDETERMINATE) dfcs |= DFCS_BUTTON3STATE | DFCS_CHECKED;
    if (pushed) dfcs |= DFCS_PUSHED;
    if (!enabled) dfcs |= DFCS_INACTIVE;
    if (style & BS_FLAT) dfcs |= DFCS_FLAT;
    DrawFrameControl(dc, &box, DFC_BUTTON, dfcs);
    RECT label{box.right + 4, rc.top, rc.right, rc.bottom};
    // Text beside a box defaults to the left, but align defaults to centred, so centring is taken
    // from the style itself and not from align.
    const UINT format = ((style & BS_CENTER) == BS_CENTER ? DT_CENTER
                         : align == DT_RIGHT              ? DT_RIGHT
                                                          : DT_LEFT) |
                        lines;
    if (enabled) {
        PaintText(dc, text, label, format, ink);
    } else {
        PaintEtchedText(dc, text, label, format);
    }
    if (focused && !text.empty()) {
        RECT ext = label;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &ext, format | DT_CALCRECT);
        const int height = ext.bottom - ext.top;
        // Single-line text is drawn vertically centred, so its measured height is centred again
        // here: in a label 20 high, text of 14 starts 3 below the top. Wrapped text starts at the
        // label's top and needs no shift.
        if (!(style & BS_MULTILINE)) {
            ext.top = label.top + (label.bottom - label.top - height) / 2;
            ext.bottom = ext.top + height;
        }
        // One pixel larger than the text, but held within the client area at the right and bottom.
        RECT f{ext.left - 1, ext.top - 1, std::min(ext.right + 1, rc.right),
               std::min(ext.bottom + 1, rc.bottom)};
        DrawFocusRect(dc, &f);
    }
}

// ---------------------------------------------------------------------------------------------
// Statics. Extra slots: [0] image, [1] its kind, [2] font.

void DrawClassicStatic(HWND h, HDC dc) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    const DWORD type = style & SS_TYPEMASK;
    RECT rc{};
    GetClientRect(h, &rc);
    // These shapes use fixed system colours and return before CtlColor, so the parent isn't asked
    // about them.
    switch (type) {
        case SS_BLACKRECT:
            Fill(dc, rc, GetSysColor(COLOR_WINDOWFRAME));
            return;
        case SS_GRAYRECT:
            Fill(dc, rc, GetSysColor(COLOR_BTNSHADOW));
            return;
        case SS_WHITERECT:
            Fill(dc, rc, GetSysColor(COLOR_BTNHIGHLIGHT));
            return;
        case SS_BLACKFRAME:
            Frame(dc, rc, GetSysColor(COLOR_WINDOWFRAME));
            return;
        case SS_GRAYFRAME:
            Frame(dc, rc, GetSysColor(COLOR_BTNSHADOW));
            return;
        case SS_WHITEFRAME:
            Frame(dc, rc, GetSysColor(COLOR_BTNHIGHLIGHT));
            return;
        case SS_ETCHEDHORZ:
            DrawEdge(dc, &rc, EDGE_ETCHED, BF_TOP);
            return;
        case SS_ETCHEDVERT:
            DrawEdge(dc, &rc, EDGE_ETCHED, BF_LEFT);
            return;
        case SS_ETCHEDFRAME:
            DrawEdge(dc, &rc, EDGE_ETCHED, BF_RECT);
            return;
        default:
            break;
    }
    HBRUSH brush = CtlColor(h, dc, WM_CTLCOLORSTATIC);
    const COLORREF ink = GetTextColor(dc);
    if (type == SS_ICON || type == SS_BITMAP) {
        const HANDLE image = reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, 0));
        const LONG_PTR kind = GetWindowLongPtrW(h, sizeof(LONG_PTR));
        // Without SS_CENTERIMAGE the background isn't filled and the image goes to the top-left
        // corner.
        if (style & SS_CENTERIMAGE) FillRect(dc, &rc, brush);
        // The kind stored in slot 1, not the style, decides whether the handle is drawn as an icon
        // or as a bitmap.
        DrawImage(dc, image, kind == IMAGE_ICON || kind == IMAGE_CURSOR, rc, (style & SS_CENTERIMAGE) != 0);
        return;
    }
    FillRect(dc, &rc, brush);
    UINT format = DT_EXPANDTABS;
    if (type == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_LEFT)
        format |= DT_LEFT | DT_WORDBREAK;
    else
        format |= DT_LEFT | DT_SINGLELINE;
    // Vertical centring needs a single line, so word wrapping is taken out again.
    if (style & SS_CENTERIMAGE)
        format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    // Without this flag DrawTextW takes an ampersand as the mark for underlining the next
    // character.
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
    FontScope font(dc, SlotFont(h, 2));
    const std::wstring text = WindowText(h);
    if (IsWindowEnabled(h)) {
        PaintText(dc, text, rc, format, ink);
    } else {
        PaintEtchedText(dc, text, rc, format);
    }
}

// ---------------------------------------------------------------------------------------------
// Edits: the lines, the selection in the highlight colours and the caret when focused.
// Extra slot [5]: font.

void DrawClassicEdit(HWND h, HDC dc) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    const bool enabled = IsWindowEnabled(h) != FALSE;
    // Disabled and read-only edits ask for the static colours, so by default they get the button
    // face and not the window background.
    HBRUSH brush = CtlColor(h, dc, (!enabled || (style & ES_READONLY)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    // The parent's choice of text colour counts only while the edit is enabled.
    const COLORREF ink = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    RECT rc{};
    GetClientRect(h, &rc);
    FillRect(dc, &rc, brush);
    FontScope font(dc, SlotFont(h, 5));
    std::wstring text = WindowText(h);
    const wchar_t pw = static_cast<wchar_t>(SendMessageW(h, EM_GETPASSWORDCHAR, 0, 0));
    // One mask character replaces each character, so the selection and caret indices still fit the
    // text.
    if (pw && !(style & ES_MULTILINE)) text.assign(text.size(), pw);
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    const int caret = static_cast<int>(GetWindowLongPtrW(h, sizeof(LONG_PTR)));
    const bool focused = GetFocus() == h;
    const bool showSel = (focused || (style & ES_NOHIDESEL)) && selStart != selEnd;
    const int lineHeight = FontHeight(SlotFont(h, 5));

    // The lines and where each starts in the text.
    struct Line {
        int start;
        std::wstring text;
    };
    std::vector<Line> lines;
    if (style & ES_MULTILINE) {
        size_t at = 0;
        while (true) {
            // Splits at line feeds and drops a carriage return before them, but start still counts
            // both. "ab\r\ncd" gives "ab" at 0 and "cd" at 4. A final line feed adds an empty last
            // line for the caret, and even empty text gives one line, so lines is not empty below.
            size_t nl = text.find(L'\n', at);
            const size_t end = nl == std::wstring::npos ? text.size() : nl;
            size_t stop = end;
            if (stop > at && text[stop - 1] == L'\r') --stop;
            lines.push_back(Line{static_cast<int>(at), text.substr(at, stop - at)});
            if (nl == std::wstring::npos) break;
            at = nl + 1;
        }
    } else {
        lines.push_back(Line{0, text});
    }
    // Measures the first n characters with the font selected in dc, so FontScope must already be
    // in place.
    auto width = [&](const std::wstring& s, int n) {
        SIZE ext{};
        if (n > 0) GetTextExtentPoint32W(dc, s.c_str(), n, &ext);
        return static_cast<int>(ext.cx);
    };
    int caretLine = 0;
    // Picks the last line that starts at or before the caret. In "ab\r\ncd" a caret at 4 is on the
    // second line; one at 3, between the two break characters, stays on the first and is clamped
    // to its end.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (caret >= lines[i].start) caretLine = static_cast<int>(i);
    }
    const int margin = 1;
    const int visibleWidth = rc.right - rc.left - 2 * margin;
    const Line& cl = lines[static_cast<size_t>(caretLine)];
    const int caretX = width(cl.text, std::clamp(caret - cl.start, 0, static_cast<int>(cl.text.size())));
    int scrollX = 0;
    // Scrolls just far enough to show the caret. In a client area 100 wide, 98 are visible; a
    // caret at 120 gives a scroll of 23 and is drawn at 98, the last column before the margin. No
    // scroll position is stored; it follows from the caret at each paint.
    if (caretX > visibleWidth - 1) scrollX = caretX - visibleWidth + 1;
    const int visibleLines = std::max(1, static_cast<int>((rc.bottom - rc.top) / std::max(1, lineHeight)));
    const int firstLine = std::max(0, caretLine - visibleLines + 1);
    const int top0 = (style & ES_MULTILINE)
                         ? rc.top + 1
                         : rc.top + std::max(0, static_cast<int>(rc.bottom - rc.top - lineHeight) / 2);
    const UINT align = (style & ES_RIGHT) ? DT_RIGHT : (style & ES_CENTER) ? DT_CENTER : DT_LEFT;
    const int lo = static_cast<int>(std::min(selStart, selEnd)),
              hi = static_cast<int>(std::max(selStart, selEnd));
    for (size_t i = static_cast<size_t>(firstLine); i < lines.size(); ++i) {
        const int y = top0 + static_cast<int>(i - static_cast<size_t>(firstLine)) * lineHeight;
        if (y >= rc.bottom) break;
        const Line& line = lines[i];
        const int total = width(line.text, static_cast<int>(line.text.size()));
        int x0 = rc.left + margin - scrollX;
        // Alignment applies to lines that fit. If the caret's line fits, scrollX is 0, so dropping
        // it here can't misplace the caret; longer lines start at the left and scroll.
        if (align == DT_RIGHT && total < visibleWidth) x0 = rc.right - margin - total;
        if (align == DT_CENTER && total < visibleWidth) x0 = rc.left + margin + (visibleWidth - total) / 2;
        RECT lr{x0, y, std::max<LONG>(rc.right, x0 + total + 1), y + lineHeight};
        PaintText(dc, line.text, lr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP, ink);
        if (showSel) {
            const int len = static_cast<int>(line.text.size());
            // Clips the selection to this line, and a line outside it ends up with a equal to b.
            // Selecting 1 to 5 in "ab\r\ncd" gives "b" on the first line and "c" on the second.
            const int a = std::clamp(lo - line.start, 0, len), b = std::clamp(hi - line.start, 0, len);
            if (a < b) {
                // Both edges are prefix widths from the same x0, so the highlighted piece lands on
                // the plain text already drawn beneath it.
                RECT sel{x0 + width(line.text, a), y, x0 + width(line.text, b), y + lineHeight};
                Fill(dc, sel, GetSysColor(COLOR_HIGHLIGHT));
                const std::wstring part =
                    line.text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
                PaintText(dc, part, sel, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP,
                          GetSysColor(COLOR_HIGHLIGHTTEXT));
            }
        }
        // Drawn last, so that neither the text nor the selection covers the bar.
        if (focused && static_cast<int>(i) == caretLine) {
            const int x = x0 + caretX;
            RECT bar{x, y, x + 1, y + lineHeight};
            Fill(dc, bar, GetSysColor(COLOR_WINDOWTEXT));
        }
    }
}

}  // namespace zvgui
