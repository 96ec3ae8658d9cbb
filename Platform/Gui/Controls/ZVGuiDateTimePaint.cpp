// Painting of the date-time picker: the fields in a row (the current one highlighted while the
// picker has the focus) and the up-down or drop-down button at the right.
#include "ZVGuiControlsPaint.h"
#include "ZVGuiDateTimeInternal.h"

namespace zvgui {

// Draws the whole picker from the model's state in one pass, background first, then the fields
// from left to right, then the button, and changes nothing in the model.
void DateTimeModel::Paint() {
    PaintScope paint(hwnd);
    HDC dc = paint.dc();
    RECT client{};
    GetClientRect(hwnd, &client);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    Fill(dc, client, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    const RECT button = ButtonRect();
    // Declared after paint, so it is destroyed first and the old font is back before EndPaint
    // releases the DC.
    FontScope font(dc, font_);
    const bool focused = GetFocus() == hwnd;
    const COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    // The same start as in FieldAt, which must follow this layout.
    int x = 3;
    for (size_t i = 0; i < parts_.size() && x < button.left; ++i) {
        const std::wstring text = PartText(parts_[i]);
        const int w = TextWidth(font_, text);
        // The box ends at the button, but DT_NOCLIP lets the text run on; the button, drawn last,
        // covers the rest.
        RECT box{x, client.top, std::min<LONG>(x + w, button.left), client.bottom};
        const bool current = focused && i == current_ && Editable(i);
        if (current)
            Fill(dc, RECT{box.left, box.top + 2, box.right, box.bottom - 2}, GetSysColor(COLOR_HIGHLIGHT));
        PaintText(dc, text, box, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_NOCLIP,
                  current ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
        x += w;
    }
    if (UpDown()) {
        // The halves meet where WM_LBUTTONDOWN splits up from down.
        const int mid = (button.top + button.bottom) / 2;
        RECT up{button.left, button.top, button.right, mid};
        RECT down{button.left, mid, button.right, button.bottom};
        const UINT off = enabled ? 0 : DFCS_INACTIVE;
        DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | off);
        DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | off);
    } else {
        RECT drop = button;
        DrawFrameControl(dc, &drop, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (enabled ? 0 : DFCS_INACTIVE));
    }
}

}  // namespace zvgui
