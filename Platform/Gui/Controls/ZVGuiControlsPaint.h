#pragma once
// The classic look of the controls: what their painting shares (colours, fonts, text, the colour
// and custom-draw questions to the parent), and the basic controls' painters.
#include "ZVGuiControlsInternal.h"
#include "ZVGdi.h"

#include <string>

namespace zvgui {

void DrawClassicButton(HWND hwnd, HDC dc);
void DrawClassicStatic(HWND hwnd, HDC dc);
void DrawClassicEdit(HWND hwnd, HDC dc);

// BeginPaint and EndPaint around a scope.
class PaintScope {
public:
    explicit PaintScope(HWND h) : hwnd_(h) { dc_ = BeginPaint(h, &ps_); }
    ~PaintScope() { EndPaint(hwnd_, &ps_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC dc() const { return dc_; }
    const RECT& area() const { return ps_.rcPaint; }

private:
    HWND hwnd_;
    HDC dc_;
    PAINTSTRUCT ps_{};
};

// Selects a font (NULL: the default GUI font) for a scope.
class FontScope {
public:
    FontScope(HDC dc, HFONT font);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

HFONT FontOrDefault(HFONT font);
// A control's colour, or the system colour when it is CLR_DEFAULT or CLR_NONE.
COLORREF ColorOrSys(COLORREF c, int sysIndex);
void Fill(HDC dc, const RECT& r, COLORREF color);
// A 1-pixel frame just inside r.
void Frame(HDC dc, const RECT& r, COLORREF color);
// Text in r with DrawText's format, on a transparent background.
void PaintText(HDC dc, const std::wstring& text, RECT r, UINT format, COLORREF color);
// Text greyed the classic way: a white copy one pixel down and right under a grey one.
void PaintEtchedText(HDC dc, const std::wstring& text, RECT r, UINT format);
// The window's text (DefWindowProc's copy).
std::wstring WindowText(HWND h);
// Asks the parent for the brush of a WM_CTLCOLOR* message after setting the default colours on
// dc; a parent that does not answer gets the default brush (a system colour brush).
HBRUSH CtlColor(HWND h, HDC dc, UINT msg);
// Asks the parent to draw an owner-drawn control whole (WM_DRAWITEM).
void SendDrawItem(HWND h, HDC dc, UINT type, UINT state);
// Sends NM_CUSTOMDRAW with the given record (hdr filled in); the CDRF_* answer.
LRESULT SendCustomDraw(HWND h, NMCUSTOMDRAW* cd);

}  // namespace zvgui
