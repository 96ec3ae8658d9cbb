// Windows and their bitmaps: the hooks the window system calls (painting, erasing, resizing, hit
// tests of layered windows and window regions, module icons), UpdateLayeredWindow, and the
// painting of captions, borders and scroll bars.
#include "ZVGdiInternal.h"

#include <cstring>
#include <map>

using namespace zvgdi;

namespace {

// Keeps one canvas per window, whose surface spans the whole window, frame included, and fills it
// in one of two ways. Either the hooks hand out window DCs and PaintNonClient draws the frame
// around the client area, or UpdateLayeredWindow replaces all the pixels at once and sets picture,
// after which PaintNonClient leaves the window alone and hit tests read the pixels' own alpha.
// CanvasOf makes a canvas on first need, under g_canvasLock. The surface's mutex m guards the
// pixels; hit tests lock it inside the window system's lock, so window calls must stay outside m.
std::mutex g_canvasLock;

HDC HookBeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    return MakeWindowDc(hwnd, false, &ps->rcPaint);
}

void HookEndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (ps->hdc) ReleaseDC(hwnd, ps->hdc);
}

// Without a brush nothing is filled, and FALSE tells the caller that the background is still
// unerased.
BOOL HookErase(HWND hwnd, HDC hdc, HBRUSH brush) {
    if (!brush) return FALSE;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return FillRect(hdc, &rc, brush) ? TRUE : FALSE;
}

// The two size arguments are ignored: the surface covers the frame too, so its size comes from the
// window rectangle, read before m is locked.
void HookResized(HWND hwnd, int, int) {
    auto canvas = CanvasOf(hwnd, true);
    RECT wr{};
    if (!canvas || !GetWindowRect(hwnd, &wr)) return;
    std::lock_guard<std::mutex> lock(canvas->surface->m);
    canvas->surface->Resize(wr.right - wr.left, wr.bottom - wr.top);
}

// Called with the window system's lock held: reads the window directly.
int HookAlphaAt(HWND hwnd, POINT pt) {
    zvgui::Wnd* w = zvgui::Get(hwnd);
    // -1 says there is no canvas to judge by, unlike 0, which is a fully clear point.
    if (!w || !w->attachment) return -1;
    auto* canvas = static_cast<WindowCanvas*>(w->attachment.get());
    const RECT r = zvgui::ScreenRect(w);
    const int x = pt.x - r.left, y = pt.y - r.top;
    Surface* s = canvas->surface.get();
    std::lock_guard<std::mutex> lock(s->m);
    uint32_t px = 0;
    if (x >= 0 && y >= 0 && x < s->w && y < s->h) px = s->Row(y)[x];
    // Only a picture set by UpdateLayeredWindow carries its own alpha; a window that was painted
    // counts as 255 before the key and the window's alpha apply.
    int a = canvas->picture ? static_cast<int>(px >> 24) : 255;
    if ((w->layeredFlags & LWA_COLORKEY) &&
        (Opaque(ToColorref(px)) & 0xFFFFFF) == (Opaque(w->colorKey) & 0xFFFFFF))
        a = 0;
    // Integer division rounds down: a pixel alpha of 128 under a window alpha of 128 gives 128 *
    // 128 / 255 = 64. A point cleared by the colour key stays 0.
    if (w->layeredFlags & LWA_ALPHA) a = a * w->alpha / 255;
    return a;
}

// The region is kept in window coordinates, so the screen point is made relative to the window's
// corner first. A window without a region contains every point.
bool HookRegionContains(HWND hwnd, POINT pt) {
    zvgui::Wnd* w = zvgui::Get(hwnd);
    if (!w || !w->region) return true;
    const auto* rgn = static_cast<const Rgn*>(w->region.get());
    const RECT r = zvgui::ScreenRect(w);
    return cairo_region_contains_point(rgn->r, pt.x - r.left, pt.y - r.top) != 0;
}

HICON HookLoadIcon(HINSTANCE module, LPCWSTR name) {
    return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_SHARED));
}

void InstallHooks() {
    zvgui::DrawHooks& h = zvgui::Hooks();
    h.beginPaint = &HookBeginPaint;
    h.endPaint = &HookEndPaint;
    h.eraseBackground = &HookErase;
    h.windowResized = &HookResized;
    h.alphaAt = &HookAlphaAt;
    h.regionContains = &HookRegionContains;
    h.loadIcon = &HookLoadIcon;
}

// The drawing layer joins the window system when the library loads.
const bool g_installed = (EnsureHooks(), true);

}  // namespace

namespace zvgdi {

// The flag is a local static, so this also works when it is called before this file's globals are
// initialised; later calls do nothing.
void EnsureHooks() {
    static std::once_flag once;
    std::call_once(once, [] { InstallHooks(); });
}

// Returns null when there is no canvas and create is false, or when the window has gone. The
// shared pointer keeps the canvas alive for the caller even if the window is destroyed meanwhile.
std::shared_ptr<WindowCanvas> CanvasOf(HWND hwnd, bool create) {
    if (auto a = zvgui::GetAttachment(hwnd)) return std::static_pointer_cast<WindowCanvas>(a);
    if (!create) return nullptr;
    std::lock_guard<std::mutex> lock(g_canvasLock);
    // Another thread may have attached a canvas between the first look and the lock; without this
    // second look its canvas, and what was drawn on it, would be replaced.
    if (auto a = zvgui::GetAttachment(hwnd)) return std::static_pointer_cast<WindowCanvas>(a);
    RECT wr{};
    if (!GetWindowRect(hwnd, &wr)) return nullptr;
    auto canvas = std::make_shared<WindowCanvas>();
    canvas->surface = std::make_shared<Surface>(wr.right - wr.left, wr.bottom - wr.top);
    if (!zvgui::SetAttachment(hwnd, canvas)) return nullptr;
    return canvas;
}

// Draws back to front: face colour, outer frame, caption, sunken edge, scroll bars. The canvas
// must not be null.
void PaintNonClient(HWND hwnd, WindowCanvas* canvas) {
    RECT window{}, client{};
    if (!WindowGeometry(hwnd, &window, &client)) return;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    const int W = window.right - window.left, H = window.bottom - window.top;
    // The client area relative to the window's corner: a window at 100,50 with its client area at
    // 104,73 gives left 4, top 23.
    const RECT cl{client.left - window.left, client.top - window.top, client.right - window.left,
                  client.bottom - window.top};
    if (cl.left == 0 && cl.top == 0 && cl.right == W && cl.bottom == H)
        return;  // nothing outside the client area
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; testing for
    // nonzero would give a caption to a window with only a border.
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    const bool active = GetActiveWindow() == hwnd;
    wchar_t text[256] = {};
    if (caption) GetWindowTextW(hwnd, text, 256);
    int sb[2][4] = {};
    for (int bar = 0; bar < 2; ++bar) {
        const bool has = bar == 0 ? (style & WS_HSCROLL) : (style & WS_VSCROLL);
        if (has && zvgui::Hooks().scrollInfo)
            zvgui::Hooks().scrollInfo(hwnd, bar, &sb[bar][0], &sb[bar][1], &sb[bar][2], &sb[bar][3]);
    }
    // Paint again only when something it shows changed.
    wchar_t sig[512];
    // Whatever the painting below takes from the window's state has to be part of this text, or a
    // change to it would not be repainted.
    swprintf(sig, 512, L"%x|%x|%d|%d|%ld,%ld,%ld,%ld|%d|%d,%d,%d,%d|%d,%d,%d,%d|%ls", style, ex, W, H,
             cl.left, cl.top, cl.right, cl.bottom, active ? 1 : 0, sb[0][0], sb[0][1], sb[0][2], sb[0][3],
             sb[1][0], sb[1][1], sb[1][2], sb[1][3], text);
    {
        std::lock_guard<std::mutex> lock(canvas->surface->m);
        if (canvas->picture || canvas->ncSignature == sig) return;
        canvas->ncSignature = sig;
    }
    HDC dc = MakeWindowDc(hwnd, true, nullptr);
    if (!dc) return;
    // Keeps the face colour filled next from wiping out what the window has painted in its client
    // area.
    ExcludeClipRect(dc, cl.left, cl.top, cl.right, cl.bottom);
    RECT all{0, 0, W, H};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    const RECT in = zvgui::NcInsets(style, ex);
    int edges = 0;
    if (ex & WS_EX_CLIENTEDGE) edges += 2;
    if (ex & WS_EX_STATICEDGE) edges += 1;
    // The left inset counts the inner edges as well; without them the outer frame's thickness
    // remains, which is where the caption starts. An inset of 5 with a client edge leaves 3.
    const int border = in.left - edges;
    if (style & WS_THICKFRAME || caption || (style & WS_DLGFRAME)) {
        RECT r = all;
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    } else if (style & WS_BORDER) {
        FrameRect(dc, &all, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    if (caption) {
        RECT bar{border, border, W - border, border + GetSystemMetrics(SM_CYCAPTION)};
        FillRect(dc, &bar, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        RECT textBox = bar;
        textBox.left += 4;
        if (style & WS_SYSMENU) {
            // The button is a square 2 pixels inside the bar: a bar 19 high gives a side of 15.
            // The title then ends 2 pixels to its left.
            const int side = bar.bottom - bar.top - 4;
            RECT close{bar.right - side - 2, bar.top + 2, bar.right - 2, bar.top + 2 + side};
            DrawFrameControl(dc, &close, DFC_CAPTION, DFCS_CAPTIONCLOSE);
            textBox.right = close.left - 2;
        }
        LOGFONTW lf{};
        lf.lfHeight = -12;
        lf.lfWeight = FW_BOLD;
        ZVSetFaceName(&lf, L"MS Shell Dlg");
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        DrawTextW(dc, text, -1, &textBox, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        // The font has to be out of the DC before it is deleted.
        SelectObject(dc, old);
        DeleteObject(font);
    }
    if (ex & WS_EX_CLIENTEDGE) {
        RECT r{cl.left - edges, cl.top - edges, cl.right + edges, cl.bottom + edges};
        // The scroll bars lie between the client area and the sunken edge, so the edge moves out
        // by their width: with the client's right at 200, edges of 2 and a bar of 16 it ends at
        // 218.
        if (style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
        if (style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    } else if (ex & WS_EX_STATICEDGE) {
        RECT r{cl.left - 1, cl.top - 1, cl.right + 1, cl.bottom + 1};
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    }
    const int sbw = GetSystemMetrics(SM_CXVSCROLL);
    // Each bar is only as long as the client's side, so where both are shown the corner between
    // them keeps the face colour.
    if (style & WS_VSCROLL) {
        RECT r{cl.right, cl.top, cl.right + sbw, cl.bottom};
        ZVGui_DrawScrollBar(dc, &r, TRUE, sb[1][0], sb[1][1], sb[1][2], sb[1][3], !zvgui::Hooks().scrollInfo);
    }
    if (style & WS_HSCROLL) {
        RECT r{cl.left, cl.bottom, cl.right, cl.bottom + sbw};
        ZVGui_DrawScrollBar(dc, &r, FALSE, sb[0][0], sb[0][1], sb[0][2], sb[0][3],
                            !zvgui::Hooks().scrollInfo);
    }
    RemoveObject(dc);
}

}  // namespace zvgdi

extern "C" {

// Moves and sizes the window first, then copies the source into a buffer, and last swaps that into
// the canvas. A call without hdcSrc ends after the first step and keeps the old picture.
BOOL UpdateLayeredWindow(HWND hWnd, HDC, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         COLORREF crKey, BLENDFUNCTION* pblend, DWORD flags) {
    EnsureHooks();
    const DWORD ex = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_EXSTYLE));
    if (!IsWindow(hWnd) || !(ex & WS_EX_LAYERED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT wr{};
    GetWindowRect(hWnd, &wr);
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    if (psize) {
        if (psize->cx < 0 || psize->cy < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        w = psize->cx;
        h = psize->cy;
    }
    if (pptDst || psize) {
        // Destination points are screen coordinates; a child is placed in its parent's client area.
        POINT at{wr.left, wr.top};
        if (pptDst) at = *pptDst;
        HWND parent = GetAncestor(hWnd, GA_PARENT);
        if (parent && parent != GetDesktopWindow()) ScreenToClient(parent, &at);
        // A part the caller left out is masked here, so the current position or size put in its
        // place is not applied.
        UINT swp = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!pptDst) swp |= SWP_NOMOVE;
        if (!psize) swp |= SWP_NOSIZE;
        SetWindowPos(hWnd, nullptr, at.x, at.y, w, h, swp);
    }
    if (!hdcSrc) {
        zvgui::MarkChanged();
        return TRUE;
    }
    auto canvas = CanvasOf(hWnd, true);
    auto src = FindDc(hdcSrc);
    if (!canvas || !src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const POINT from = pptSrc ? *pptSrc : POINT{0, 0};
    const BYTE constant = (flags & ULW_ALPHA) && pblend ? pblend->SourceConstantAlpha : 255;
    const bool perPixel = (flags & ULW_ALPHA) && pblend && (pblend->AlphaFormat & AC_SRC_ALPHA);
    const bool keyed = (flags & ULW_COLORKEY) != 0;
    // Key and pixel both go through Opaque and lose their top byte, so alpha plays no part in the
    // match.
    const uint32_t key = Opaque(crKey) & 0xFFFFFF;
    // The source picture is read first (its own locks), then the window's replaced.
    std::vector<uint32_t> picture(static_cast<size_t>(std::max(0, w)) * std::max(0, h));
    // Starts inside out, so the first visible pixel sets all four sides: one at 3,5 gives 3,5,4,6.
    // If none is visible, right stays at or below left and an empty rectangle is stored.
    RECT ink{w, h, 0, 0};
    {
        std::lock_guard<std::mutex> dcLock(src->m);
        if (!src->target) return FALSE;
        SurfaceLock lock(src->target.get(), false);
        const Surface* s = src->target.get();
        const int ox = src->base.x + src->st.viewport.x + from.x,
                  oy = src->base.y + src->st.viewport.y + from.y;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int sx = ox + x, sy = oy + y;
                // Points outside the source read as 0, which is clear with per-pixel alpha but
                // becomes opaque black once the next line sets the alpha.
                uint32_t v = (sx >= 0 && sy >= 0 && sx < s->w && sy < s->h) ? s->Row(sy)[sx] : 0;
                if (!perPixel || (flags & ULW_OPAQUE)) v |= 0xFF000000u;
                if (keyed && (Opaque(ToColorref(v)) & 0xFFFFFF) == key) v = 0;
                if (constant != 255) {
                    const uint32_t a = constant;
                    auto mul = [a](uint32_t c) {
                        // Divides by 255 with rounding, without a division: 255 * 128 + 128 =
                        // 32768, plus 128 is 32896, and the shift gives 128. Pixels are
                        // premultiplied, so colour and alpha are scaled alike.
                        const uint32_t t = c * a + 128;
                        return (t + (t >> 8)) >> 8;
                    };
                    v = (mul(v >> 24) << 24) | (mul((v >> 16) & 0xFF) << 16) | (mul((v >> 8) & 0xFF) << 8) |
                        mul(v & 0xFF);
                }
                picture[static_cast<size_t>(y) * w + x] = v;
                if (v >> 24) {
                    ink.left = std::min<LONG>(ink.left, x);
                    ink.top = std::min<LONG>(ink.top, y);
                    ink.right = std::max<LONG>(ink.right, x + 1);
                    ink.bottom = std::max<LONG>(ink.bottom, y + 1);
                }
            }
        }
    }
    {
        Surface* s = canvas->surface.get();
        std::lock_guard<std::mutex> lock(s->m);
        s->Resize(w, h);
        // Cairo needs the flush before its pixels are written directly, and the dirty mark after
        // it.
        cairo_surface_flush(s->img);
        for (int y = 0; y < std::min(h, s->h); ++y)
            memcpy(s->Row(y), &picture[static_cast<size_t>(y) * w],
                   static_cast<size_t>(std::min(w, s->w)) * 4);
        cairo_surface_mark_dirty(s->img);
        s->opaque = RECT{};
        canvas->picture = true;
        // What the compositor has to paint of it.
        canvas->ink = ink.right > ink.left ? ink : RECT{};
        canvas->inkKnown = true;
    }
    // The picture is the window's whole content: nothing is left for WM_PAINT to draw.
    ValidateRect(hWnd, nullptr);
    zvgui::MarkChanged();
    return TRUE;
}

}  // extern "C"
