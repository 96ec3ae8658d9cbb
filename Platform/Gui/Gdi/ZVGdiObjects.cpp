// Pens, brushes, fonts and bitmaps; DCs, their selected objects, attributes, saved states and
// clipping.
#include "ZVGdiInternal.h"

#include "ZVWin32CodePage.h"

#include <array>
#include <cstring>
#include <utility>

using namespace zvgdi;

namespace zvgdi {

// Puts a DC back to its starting attributes and selects the stock pen, brush and font. Each
// selection is kept twice: the handle is what SelectObject later returns as the old object, and
// the shared pointer is what keeps the object alive. The bitmap pair stays null here, so a memory
// DC has to fill it in afterwards, as CreateCompatibleDC does.
void DefaultState(DcState& st) {
    // Must come first: it drops any clip, origins and selections that st held, and would wipe the
    // stock objects if it ran after them.
    st = DcState{};
    st.hpen = GetStockObject(BLACK_PEN);
    st.pen = Find<PenObj>(st.hpen, Kind::Pen);
    st.hbrush = GetStockObject(WHITE_BRUSH);
    st.brush = Find<BrushObj>(st.hbrush, Kind::Brush);
    st.hfont = GetStockObject(SYSTEM_FONT);
    st.font = Find<FontObj>(st.hfont, Kind::Font);
}

// Fills both rectangles in screen coordinates. GetClientRect gives only a size, with its corner at
// (0, 0), so the position comes from mapping that corner to the screen. A 300 x 200 client area
// whose corner maps to (108, 131) becomes {108, 131, 408, 331}. On false, *client is left
// untouched.
bool WindowGeometry(HWND hwnd, RECT* window, RECT* client) {
    if (!GetWindowRect(hwnd, window)) return false;
    RECT c{};
    GetClientRect(hwnd, &c);
    POINT o{0, 0};
    ClientToScreen(hwnd, &o);
    *client = RECT{o.x, o.y, o.x + c.right, o.y + c.bottom};
    return true;
}

// Builds a new DC for a window and returns its handle, or null with the last error set when the
// window has no geometry or canvas. With whole the device origin is the window's corner, otherwise
// the client area's. A null hwnd yields a valid DC with no target and empty bounds, so attributes
// work on it but drawing reaches nothing.
HDC MakeWindowDc(HWND hwnd, bool whole, const RECT* paint) {
    EnsureHooks();
    auto dc = std::make_shared<Dc>();
    DefaultState(dc->st);
    if (hwnd) {
        RECT window{}, client{};
        if (!WindowGeometry(hwnd, &window, &client)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The DC shares the canvas and its surface, so the pixels it draws on stay allocated for
        // as long as the DC exists.
        auto canvas = CanvasOf(hwnd, true);
        if (!canvas) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        dc->hwnd = hwnd;
        dc->canvas = canvas;
        dc->target = canvas->surface;
        if (whole) {
            dc->base = POINT{0, 0};
            dc->bounds = RECT{0, 0, window.right - window.left, window.bottom - window.top};
        } else {
            // The surface covers the whole window, so base is the client corner's distance from
            // the window corner. With the window at (100, 100) and the client area at (108, 131),
            // base is (8, 31), and device point (0, 0) lands on surface pixel (8, 31).
            dc->base = POINT{client.left - window.left, client.top - window.top};
            dc->bounds = RECT{0, 0, client.right - client.left, client.bottom - client.top};
        }
        // paint is in the DC's own device coordinates. When it misses the bounds altogether they
        // become empty, and the canvas's inkKnown is then left as it was.
        if (paint) IntersectRect(&dc->bounds, &dc->bounds, paint);
        if (!IsRectEmpty(&dc->bounds)) {
            // Drawing may now add pixels anywhere it reaches.
            std::lock_guard<std::mutex> lock(canvas->surface->m);
            canvas->inkKnown = false;
        }
        // The window region is relative to the window's corner, so it is shifted by -base to match
        // device coordinates; for a whole-window DC that shift is zero. The shared region must not
        // change, hence the copy, which MakeRgn then owns.
        if (auto rgn = std::static_pointer_cast<const Rgn>(zvgui::GetRegion(hwnd))) {
            cairo_region_t* r = cairo_region_copy(rgn->r);
            cairo_region_translate(r, -dc->base.x, -dc->base.y);
            dc->system = MakeRgn(r);
        }
    }
    return static_cast<HDC>(AddObject(dc));
}

}  // namespace zvgdi

namespace {

// The LOGFONTW has to be stored before ResolveFont, which derives the family and style from it.
// Metrics are not computed here; MetricsOf does that on first use.
std::shared_ptr<FontObj> NewFont(const LOGFONTW& lf) {
    auto f = std::make_shared<FontObj>();
    f->lf = lf;
    ResolveFont(*f);
    return f;
}

// Turns an ANSI LOGFONT into a wide one. The fields ahead of lfFaceName are copied as one block,
// which relies on both structures laying them out identically; only the face name needs
// converting.
LOGFONTW Widen(const LOGFONTA& a) {
    LOGFONTW w{};
    memcpy(&w, &a, offsetof(LOGFONTA, lfFaceName));
    // One element longer than the field and zeroed, so a name that fills all LF_FACESIZE bytes
    // without a terminator still ends in a zero before it is converted.
    char face[LF_FACESIZE + 1] = {};
    memcpy(face, a.lfFaceName, LF_FACESIZE);
    const std::wstring wide = ZVAnsiToWide(face);
    ZVSetFaceName(&w, wide.c_str());
    return w;
}

// The reverse of Widen, used when GetObjectA reports a font. The result starts zeroed and at most
// LF_FACESIZE - 1 bytes of the name are copied, so the face is cut if too long but stays
// terminated.
LOGFONTA Narrow(const LOGFONTW& w) {
    LOGFONTA a{};
    memcpy(&a, &w, offsetof(LOGFONTW, lfFaceName));
    wchar_t face[LF_FACESIZE + 1] = {};
    ZVGetFaceName(&w, face, LF_FACESIZE + 1);
    const std::string ansi = ZVWideToAnsi(face);
    memcpy(a.lfFaceName, ansi.data(), std::min<size_t>(ansi.size(), LF_FACESIZE - 1));
    return a;
}

// Wraps a finished surface in a bitmap object and registers it. The mono flag stays false, which
// is why CreateBitmap builds its object itself.
HBITMAP AddBitmap(std::shared_ptr<Surface> s, int bpp, bool dib) {
    auto b = std::make_shared<BitmapObj>();
    b->surface = std::move(s);
    b->bpp = bpp;
    b->dib = dib;
    return static_cast<HBITMAP>(AddObject(b));
}

// Runs f on the DC under its lock; `fail` when the handle is bad.
template <typename R, typename F>
R WithDc(HDC hdc, R fail, F f) {
    // The shared pointer keeps the DC alive until f returns, even if another thread deletes the
    // handle meanwhile.
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return fail;
    }
    // The mutex is not recursive, so f must not call anything that locks the same DC again, which
    // includes the exported functions that go through WithDc. Helpers that expect the lock to be
    // held, such as ClipKind, are fine.
    std::lock_guard<std::mutex> lock(dc->m);
    return f(*dc);
}

// Gives the region kind that the clipping calls return, taken from the clip ClipOf computes rather
// than from st.clip alone. The DC must be locked, and the region ClipOf returns belongs to the
// caller, so it is destroyed here.
int ClipKind(Dc& dc) {
    cairo_region_t* r = ClipOf(&dc);
    const int kind = RegionKind(r);
    cairo_region_destroy(r);
    return kind;
}

}  // namespace

extern "C" {

// DCs.

HDC GetDC(HWND hWnd) {
    return MakeWindowDc(hWnd, false, nullptr);
}

// Device (0, 0) is the window's own corner here, so the frame can be drawn on, whereas GetDC
// starts at the client area.
HDC GetWindowDC(HWND hWnd) {
    return MakeWindowDc(hWnd, hWnd != nullptr, nullptr);
}

// The flags are ignored. A new DC has no clip, so RGN_AND simply makes the given region its clip.
// ExtSelectClipRgn copies the region, so the caller still owns the handle.
HDC GetDCEx(HWND hWnd, HRGN clip, DWORD) {
    HDC dc = GetDC(hWnd);
    if (dc && clip) ExtSelectClipRgn(dc, clip, RGN_AND);
    return dc;
}

// Gives back a DC from GetDC, GetWindowDC or GetDCEx. The window argument is not needed because
// the DC remembers its own. Memory DCs are refused with 0 and belong to DeleteDC. The local shared
// pointer keeps the DC readable after its handle is removed.
int ReleaseDC(HWND, HDC hDC) {
    auto dc = FindDc(hDC);
    if (!dc || dc->memory) return 0;
    if (!RemoveObject(hDC)) return 0;
    // What was drawn into a window is now there to be shown.
    if (dc->hwnd) zvgui::MarkChanged();
    return 1;
}

// Null for a bad handle, for a memory DC and for a DC made without a window.
HWND WindowFromDC(HDC hDC) {
    auto dc = FindDc(hDC);
    return dc ? dc->hwnd : nullptr;
}

// hdc is only checked for validity; nothing is copied from it. The new DC starts on the default
// bitmap with 1 x 1 bounds, so callers select a bitmap of their own before drawing anything
// useful. SelectObject then replaces both target and bounds.
HDC CreateCompatibleDC(HDC hdc) {
    EnsureHooks();
    if (hdc && !FindDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto dc = std::make_shared<Dc>();
    dc->memory = true;
    DefaultState(dc->st);
    dc->st.hbitmap = DefaultBitmap();
    dc->st.bitmap = Find<BitmapObj>(dc->st.hbitmap, Kind::Bitmap);
    dc->target = dc->st.bitmap->surface;
    dc->bounds = RECT{0, 0, 1, 1};
    return static_cast<HDC>(AddObject(dc));
}

// Objects still selected need no unselecting first: the DC's state holds them by shared pointer
// and lets go when the DC is destroyed.
BOOL DeleteDC(HDC hdc) {
    if (!FindDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return RemoveObject(hdc) ? TRUE : FALSE;
}

// Pushes a copy of the state and returns the new depth, which is the 1-based level RestoreDC
// accepts. The copy shares ownership of the selected objects, so they survive a DeleteObject until
// the level is dropped. Target and bounds are not part of the state; RestoreDC rebuilds them.
int SaveDC(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) {
        dc.saved.push_back(dc.st);
        return static_cast<int>(dc.saved.size());
    });
}

BOOL RestoreDC(HDC hdc, int n) {
    return WithDc(hdc, FALSE, [n](Dc& dc) -> BOOL {
        const int depth = static_cast<int>(dc.saved.size());
        // A negative n counts back from the latest save. With three levels saved, -1 gives 3 +
        // (-1) + 1 = 3, the newest, and -3 gives 1, the oldest; -4 gives 0 and is refused, as is n
        // = 0.
        const int level = n < 0 ? depth + n + 1 : n;
        if (level < 1 || level > depth) return FALSE;
        dc.st = dc.saved[static_cast<size_t>(level - 1)];
        // The restored level goes too, along with those above it: restoring level 1 of 3 leaves
        // nothing saved, and restoring level 3 leaves two.
        dc.saved.resize(static_cast<size_t>(level - 1));
        // The restored state may name another bitmap than the one selected now, so a memory DC
        // must be pointed at that bitmap's surface again. Without this, drawing would go on into
        // the bitmap selected after the save. A window DC keeps its target throughout.
        if (dc.memory && dc.st.bitmap) {
            dc.target = dc.st.bitmap->surface;
            dc.bounds = RECT{0, 0, dc.target->w, dc.target->h};
        }
        return TRUE;
    });
}

// Answers alike for every DC, since hdc is not looked at. Indexes not listed give 0.
int GetDeviceCaps(HDC, int index) {
    switch (index) {
        case HORZRES:
            return GetSystemMetrics(SM_CXSCREEN);
        case VERTRES:
            return GetSystemMetrics(SM_CYSCREEN);
        case HORZSIZE:
            // Millimetres at the 96 pixels per inch reported below: 25.4 / 96 is written as 254 /
            // 960 to stay in integers. A screen 1920 pixels wide gives 1920 * 254 / 960 = 508.
            return GetSystemMetrics(SM_CXSCREEN) * 254 / 960;
        case VERTSIZE:
            return GetSystemMetrics(SM_CYSCREEN) * 254 / 960;
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        case NUMCOLORS:
            return -1;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        default:
            return 0;
    }
}

// Objects.

HPEN CreatePen(int style, int width, COLORREF color) {
    // A negative width becomes 0, and only the three colour bytes of the COLORREF are kept. The
    // style is stored unchecked.
    EnsureHooks();
    auto p = std::make_shared<PenObj>();
    p->style = style;
    p->width = std::max(0, width);
    p->color = color & 0xFFFFFF;
    return static_cast<HPEN>(AddObject(p));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) return nullptr;
    return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

// Reduces an extended pen to an ordinary one. The geometric type bit is removed, while the end-cap
// and join bits stay in the style for the drawing code. Of the brush only the colour is used, and
// a custom dash array is ignored.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD, const DWORD*) {
    if (!lb) return nullptr;
    return CreatePen(static_cast<int>(style & ~PS_GEOMETRIC), static_cast<int>(width),
                     lb->lbStyle == BS_NULL ? 0 : lb->lbColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    EnsureHooks();
    auto b = std::make_shared<BrushObj>();
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(b));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    EnsureHooks();
    auto b = std::make_shared<BrushObj>();
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(b));
}

// Takes a snapshot of the bitmap, so drawing into it or deleting it later does not change the
// brush.
HBRUSH CreatePatternBrush(HBITMAP hbm) {
    auto bm = Find<BitmapObj>(hbm, Kind::Bitmap);
    if (!bm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto b = std::make_shared<BrushObj>();
    b->style = BS_PATTERN;
    {
        // Locked for reading only. For a bitmap with a shadowed layout, the lock also brings the
        // caller's bits into the pixels before they are copied.
        SurfaceLock lock(bm->surface.get(), false);
        b->pattern = std::make_shared<Surface>(bm->surface->w, bm->surface->h);
        // Copied row by row through Row, so each surface may have its own stride.
        for (int y = 0; y < bm->surface->h; ++y)
            memcpy(b->pattern->Row(y), bm->surface->Row(y), static_cast<size_t>(bm->surface->w) * 4);
        // The pixels were written without going through cairo, which has to be told before it uses
        // the surface as a source.
        cairo_surface_mark_dirty(b->pattern->img);
    }
    return static_cast<HBRUSH>(AddObject(b));
}

// Sends each style to the matching creator. For BS_PATTERN, lbHatch carries a bitmap handle
// instead of a hatch number. BS_NULL returns the shared stock brush, which DeleteObject accepts
// but leaves in place. Any other style is treated as solid.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    if (lb->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    if (lb->lbStyle == BS_HATCHED) return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    return CreateSolidBrush(lb->lbColor);
}

// The end point of the four font creators: the ANSI and many-argument forms convert their input
// and come here.
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    EnsureHooks();
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HFONT>(AddObject(NewFont(*lf)));
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LOGFONTW w = Widen(*lf);
    return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int h, int w, int esc, int orient, int weight, DWORD italic, DWORD underline, DWORD strike,
                  DWORD charset, DWORD outPrec, DWORD clipPrec, DWORD quality, DWORD pitch, LPCWSTR face) {
    LOGFONTW lf{};
    lf.lfHeight = h;
    lf.lfWidth = w;
    lf.lfEscapement = esc;
    lf.lfOrientation = orient;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strike);
    lf.lfCharSet = static_cast<BYTE>(charset);
    lf.lfOutPrecision = static_cast<BYTE>(outPrec);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrec);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
    ZVSetFaceName(&lf, face);
    return CreateFontIndirectW(&lf);
}

HFONT CreateFontA(int h, int w, int esc, int orient, int weight, DWORD italic, DWORD underline, DWORD strike,
                  DWORD charset, DWORD outPrec, DWORD clipPrec, DWORD quality, DWORD pitch, LPCSTR face) {
    // A null face is passed on as null instead of as an empty string, so both forms hand
    // CreateFontW the same input. The converted string has to outlive the call, hence the local.
    const std::wstring wide = face ? ZVAnsiToWide(face) : std::wstring();
    return CreateFontW(h, w, esc, orient, weight, italic, underline, strike, charset, outPrec, clipPrec,
                       quality, pitch, face ? wide.c_str() : nullptr);
}

// hdc is only validated: the bitmap is 32-bit whatever the DC is. Zero sizes are accepted; 32767
// is the largest side a cairo image surface supports.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    EnsureHooks();
    if (hdc && !FindDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (cx < 0 || cy < 0 || cx > 32767 || cy > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_shared<Surface>(cx, cy);
    // Opaque black, as a new screen-compatible bitmap is on Windows.
    for (int y = 0; y < s->h; ++y) std::fill(s->Row(y), s->Row(y) + s->w, 0xFF000000u);
    cairo_surface_mark_dirty(s->img);
    // Holds because every pixel has just been filled with alpha 255.
    s->opaque = RECT{0, 0, s->w, s->h};
    return AddBitmap(s, 32, false);
}

// Converts the caller's rows into 32-bit pixels and remembers the original depth for GetObject.
// Null bits give opaque black. Rows are read top-down, each rounded up to a 16-bit boundary: 5
// pixels at 24 bits are 120 bits, so (120 + 15) / 16 * 2 = 16 bytes per row.
HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bitCount, const void* bits) {
    EnsureHooks();
    if (w < 0 || h < 0 || w > 32767 || h > 32767 || planes != 1 ||
        (bitCount != 1 && bitCount != 24 && bitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_shared<Surface>(w, h);
    const auto* src = static_cast<const uint8_t*>(bits);
    // Device-dependent rows are padded to 16 bits.
    const size_t stride = ((static_cast<size_t>(w) * bitCount + 15) / 16) * 2;
    for (int y = 0; y < s->h; ++y) {
        uint32_t* row = s->Row(y);
        for (int x = 0; x < s->w; ++x) {
            uint32_t v = 0xFF000000u;
            if (src) {
                const uint8_t* line = src + static_cast<size_t>(y) * stride;
                if (bitCount == 1) {
                    // The leftmost pixel is the highest bit of its byte. Pixel 10 is in line[1]
                    // under mask 0x80 >> 2 = 0x20. A set bit becomes white, a clear one black,
                    // both opaque.
                    v = (line[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFFFFu : 0xFF000000u;
                } else if (bitCount == 24) {
                    // The source bytes run blue, green, red, and there is no alpha, so it is set
                    // to 255.
                    v = 0xFF000000u | (uint32_t(line[x * 3 + 2]) << 16) | (uint32_t(line[x * 3 + 1]) << 8) |
                        line[x * 3];
                } else {
                    // Takes the whole word, so here the alpha byte is the caller's and replaces
                    // the opaque default. Because it may be anything, the surface's opaque
                    // rectangle is left empty.
                    memcpy(&v, line + x * 4, 4);
                }
            }
            row[x] = v;
        }
    }
    cairo_surface_mark_dirty(s->img);
    auto b = std::make_shared<BitmapObj>();
    b->surface = s;
    b->bpp = static_cast<int>(bitCount);
    b->mono = bitCount == 1;
    return static_cast<HBITMAP>(AddObject(b));
}

// Creates a bitmap whose bits the caller can write directly. Top-down 32-bit bits are the
// surface's own memory; 24-bit or bottom-up ones live in a separate buffer that SurfaceLock keeps
// in step with the pixels. The pointer handed out is valid only while the surface exists.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** ppvBits, HANDLE, DWORD) {
    EnsureHooks();
    // Cleared before any check, so each failing return leaves the caller with a null pointer.
    if (ppvBits) *ppvBits = nullptr;
    if (!bmi || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    const int bpp = h.biBitCount;
    const bool compressionOk = h.biCompression == BI_RGB || (bpp == 32 && h.biCompression == BI_BITFIELDS);
    // The height is limited on both sides before it is negated below, so even the smallest int
    // cannot overflow there. Its sign gives the row order: negative is top-down, positive
    // bottom-up.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 32767 || h.biHeight > 32767 || h.biHeight < -32767 ||
        (bpp != 24 && bpp != 32) || !compressionOk) {
        zvgui::Log("CreateDIBSection: unsupported %d x %d, %d bits, compression %u", h.biWidth, h.biHeight,
                   bpp, h.biCompression);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int w = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    auto s = std::make_shared<Surface>(w, height);
    if (s->w != w) return nullptr;
    // This layout matches an ARGB32 surface exactly, with rows of w * 4 bytes, so no second copy
    // of the bits is needed.
    if (bpp == 32 && h.biHeight < 0) {
        if (ppvBits) *ppvBits = cairo_image_surface_get_data(s->img);
    } else {
        s->shadow = true;
        s->bpp = bpp;
        s->bottomUp = h.biHeight > 0;
        // DIB rows are padded to 32 bits: 3 pixels at 24 bits are 72 bits, and (72 + 31) / 32 * 4
        // = 12 bytes.
        s->bitsStride = ((w * bpp + 31) / 32) * 4;
        // Must be sized before data() is handed out, and never resized later: the caller keeps the
        // raw pointer, and a reallocation would leave it dangling.
        s->bits.assign(static_cast<size_t>(s->bitsStride) * height, 0);
        if (ppvBits) *ppvBits = s->bits.data();
    }
    return AddBitmap(s, bpp, true);
}

// The result is a 32-bit compatible bitmap whatever depth the header names; only its size is used,
// with the height's sign dropped. Unless the flag, the bits and their description are all given,
// it stays opaque black as CreateCompatibleBitmap made it.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* bits,
                       const BITMAPINFO* bmi, UINT usage) {
    if (!pbmih) return nullptr;
    const int w = pbmih->biWidth, h = pbmih->biHeight < 0 ? -pbmih->biHeight : pbmih->biHeight;
    HBITMAP bm = CreateCompatibleBitmap(hdc, w, h);
    if (bm && (flInit & 4) && bits && bmi) SetDIBits(hdc, bm, 0, static_cast<UINT>(h), bits, bmi, usage);
    return bm;
}

// Selects an object and returns the handle it replaces, which the caller normally selects back
// later. The DC shares ownership, so an object deleted while selected loses its handle but remains
// usable for drawing until it is replaced.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    auto obj = FindObject(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Handled before WithDc because SelectClipRgn locks the DC itself, and locking twice would
    // deadlock. The region is copied, not held, so there is no old handle to return; the caller
    // gets the region kind in its place.
    if (obj->kind == Kind::Region) {
        const int kind = SelectClipRgn(hdc, static_cast<HRGN>(h));
        return kind == ERROR ? nullptr : reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(kind));
    }
    return WithDc(hdc, static_cast<HGDIOBJ>(nullptr), [&](Dc& dc) -> HGDIOBJ {
        DcState& st = dc.st;
        HGDIOBJ old = nullptr;
        switch (obj->kind) {
            case Kind::Pen:
                old = st.hpen;
                st.hpen = h;
                st.pen = std::static_pointer_cast<PenObj>(obj);
                return old;
            case Kind::Brush:
                old = st.hbrush;
                st.hbrush = h;
                st.brush = std::static_pointer_cast<BrushObj>(obj);
                return old;
            case Kind::Font:
                old = st.hfont;
                st.hfont = h;
                st.font = std::static_pointer_cast<FontObj>(obj);
                return old;
            case Kind::Bitmap: {
                // Only a memory DC can change bitmaps; a window DC draws on its window's canvas.
                if (!dc.memory) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return nullptr;
                }
                old = st.hbitmap;
                st.hbitmap = h;
                st.bitmap = std::static_pointer_cast<BitmapObj>(obj);
                // Target and bounds must follow the bitmap, or drawing would go to the old surface
                // or be clipped to the old size. The clip is not reset.
                dc.target = st.bitmap->surface;
                dc.bounds = RECT{0, 0, dc.target->w, dc.target->h};
                return old;
            }
            // DCs and icons end up here, as they cannot be selected.
            default:
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
        }
    });
}

// Returns the handle recorded at selection. A window DC never has a bitmap selected, so OBJ_BITMAP
// gives null for it.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    return WithDc(hdc, static_cast<HGDIOBJ>(nullptr), [type](Dc& dc) -> HGDIOBJ {
        switch (type) {
            case OBJ_PEN:
                return dc.st.hpen;
            case OBJ_BRUSH:
                return dc.st.hbrush;
            case OBJ_FONT:
                return dc.st.hfont;
            case OBJ_BITMAP:
                return dc.st.hbitmap;
            default:
                return nullptr;
        }
    });
}

// Removes the handle, while the object itself lasts as long as a DC or a saved state still shares
// it. DCs and icons are refused; DCs go through ReleaseDC or DeleteDC.
BOOL DeleteObject(HGDIOBJ h) {
    auto obj = FindObject(h);
    if (!obj || obj->kind == Kind::Dc || obj->kind == Kind::Icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reported as success without removing anything, so callers may delete whatever handle they
    // were given, such as the NULL_BRUSH from CreateBrushIndirect.
    if (obj->stock) return TRUE;
    if (obj->owned) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return RemoveObject(h) ? TRUE : FALSE;
}

// An icon gives 0 like a bad handle, but only the bad handle sets the last error.
DWORD GetObjectType(HGDIOBJ h) {
    auto obj = FindObject(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (obj->kind) {
        case Kind::Pen:
            return OBJ_PEN;
        case Kind::Brush:
            return OBJ_BRUSH;
        case Kind::Font:
            return OBJ_FONT;
        case Kind::Bitmap:
            return OBJ_BITMAP;
        case Kind::Region:
            return OBJ_REGION;
        case Kind::Dc:
            return std::static_pointer_cast<Dc>(obj)->memory ? OBJ_MEMDC : OBJ_DC;
        default:
            return 0;
    }
}

// Common body of GetObjectW and GetObjectA; wide matters only for fonts, whose structure differs
// between the two.
static int GetObjectAny(HGDIOBJ h, int c, LPVOID pv, bool wide) {
    auto obj = FindObject(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // With a null buffer the result is the size needed. Otherwise at most c bytes are copied and
    // counted, so a short buffer receives the start of the structure: c = 8 for a font copies 8
    // bytes and returns 8.
    auto put = [&](const void* data, int size) {
        if (!pv) return size;
        const int n = std::min(c, size);
        if (n <= 0) return 0;
        memcpy(pv, data, static_cast<size_t>(n));
        return n;
    };
    switch (obj->kind) {
        case Kind::Pen: {
            auto p = std::static_pointer_cast<PenObj>(obj);
            LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
            return put(&lp, sizeof(lp));
        }
        case Kind::Brush: {
            auto b = std::static_pointer_cast<BrushObj>(obj);
            LOGBRUSH lb{b->style, b->color, static_cast<ULONG_PTR>(b->hatch)};
            return put(&lb, sizeof(lb));
        }
        case Kind::Font: {
            auto f = std::static_pointer_cast<FontObj>(obj);
            if (wide) return put(&f->lf, sizeof(LOGFONTW));
            const LOGFONTA a = Narrow(f->lf);
            return put(&a, sizeof(a));
        }
        case Kind::Bitmap: {
            auto b = std::static_pointer_cast<BitmapObj>(obj);
            Surface* s = b->surface.get();
            BITMAP bm{};
            bm.bmWidth = s->w;
            bm.bmHeight = s->h;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = static_cast<WORD>(b->bpp);
            // A DIB section reports 32-bit row padding and the same bits pointer CreateDIBSection
            // gave out. Other bitmaps report 16-bit padding and a null pointer, since their pixels
            // are not directly accessible: a 9-pixel mono row counts as (9 + 15) / 16 * 2 = 2
            // bytes.
            if (b->dib) {
                bm.bmWidthBytes = ((s->w * b->bpp + 31) / 32) * 4;
                bm.bmBits = s->shadow ? static_cast<void*>(s->bits.data())
                                      : static_cast<void*>(cairo_image_surface_get_data(s->img));
            } else {
                bm.bmWidthBytes = ((s->w * b->bpp + 15) / 16) * 2;
            }
            // The longer structure is given only when the buffer can hold all of it. A smaller
            // buffer, or a null one asking for the size, gets the plain BITMAP answer.
            if (b->dib && pv && c >= static_cast<int>(sizeof(DIBSECTION))) {
                DIBSECTION ds{};
                ds.dsBm = bm;
                ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
                ds.dsBmih.biWidth = s->w;
                // Positive means bottom-up. The shadow flag alone does not decide it, because a
                // top-down 24-bit section is shadowed too and must report a negative height.
                ds.dsBmih.biHeight = (s->shadow && s->bottomUp) ? s->h : -s->h;
                ds.dsBmih.biPlanes = 1;
                ds.dsBmih.biBitCount = static_cast<WORD>(b->bpp);
                ds.dsBmih.biCompression = BI_RGB;
                ds.dsBmih.biSizeImage = static_cast<DWORD>(bm.bmWidthBytes) * static_cast<DWORD>(s->h);
                return put(&ds, sizeof(ds));
            }
            return put(&bm, sizeof(bm));
        }
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
    }
}

int GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
    return GetObjectAny(h, c, pv, true);
}

int GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
    return GetObjectAny(h, c, pv, false);
}

// There is no realized state to reset, so this just tells whether the handle exists.
BOOL UnrealizeObject(HGDIOBJ h) {
    return FindObject(h) ? TRUE : FALSE;
}

// The colour is stored in the DC, not in a brush, so it is saved and restored with the rest of the
// state. Stored colours have a zero top byte, so a previous colour can never be mistaken for the
// CLR_INVALID failure value. The other colour setters work the same way.
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID,
                  [color](Dc& dc) { return std::exchange(dc.st.dcBrush, color & 0xFFFFFF); });
}

COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID, [color](Dc& dc) { return std::exchange(dc.st.dcPen, color & 0xFFFFFF); });
}

// Attributes.

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID, [color](Dc& dc) { return std::exchange(dc.st.text, color & 0xFFFFFF); });
}

COLORREF GetTextColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](Dc& dc) { return dc.st.text; });
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return WithDc(hdc, CLR_INVALID, [color](Dc& dc) { return std::exchange(dc.st.bk, color & 0xFFFFFF); });
}

COLORREF GetBkColor(HDC hdc) {
    return WithDc(hdc, CLR_INVALID, [](Dc& dc) { return dc.st.bk; });
}

// Bad modes are turned away before the DC is touched. 0 is not a valid mode, so it can stand for
// failure next to the previous mode; the ROP2, stretch and fill setters follow the same pattern.
int SetBkMode(HDC hdc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return WithDc(hdc, 0, [mode](Dc& dc) { return std::exchange(dc.st.bkMode, mode); });
}

int GetBkMode(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) { return dc.st.bkMode; });
}

int SetROP2(HDC hdc, int rop2) {
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    return WithDc(hdc, 0, [rop2](Dc& dc) { return std::exchange(dc.st.rop2, rop2); });
}

int GetROP2(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) { return dc.st.rop2; });
}

int SetStretchBltMode(HDC hdc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return WithDc(hdc, 0, [mode](Dc& dc) { return std::exchange(dc.st.stretch, mode); });
}

int GetStretchBltMode(HDC hdc) {
    return WithDc(hdc, 0, [](Dc& dc) { return dc.st.stretch; });
}

int SetPolyFillMode(HDC hdc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return WithDc(hdc, 0, [mode](Dc& dc) { return std::exchange(dc.st.fill, mode); });
}

// Fails with all bits set, because 0 is a valid alignment, the default one.
UINT SetTextAlign(HDC hdc, UINT align) {
    return WithDc(hdc, static_cast<UINT>(-1), [align](Dc& dc) { return std::exchange(dc.st.align, align); });
}

UINT GetTextAlign(HDC hdc) {
    return WithDc(hdc, static_cast<UINT>(-1), [](Dc& dc) { return dc.st.align; });
}

// Stores nothing: coordinates are mapped by adding offsets alone, with no scaling, so other modes
// are refused with 0. The previous mode is therefore MM_TEXT as well.
int SetMapMode(HDC hdc, int mode) {
    // Only MM_TEXT: one logical unit is one pixel.
    return WithDc(hdc, 0, [mode](Dc&) { return mode == MM_TEXT ? MM_TEXT : 0; });
}

// Stored apart from the viewport and window origins; setting it moves no logical coordinates.
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        if (old) *old = dc.st.brushOrg;
        dc.st.brushOrg = POINT{x, y};
        return TRUE;
    });
}

// The viewport origin is added to logical coordinates and the window origin subtracted. With
// viewport x = 10 and window x = 4, logical x = 1 is device x = 7. A clip already set is in device
// coordinates, so it does not move along.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        if (old) *old = dc.st.viewport;
        dc.st.viewport = POINT{x, y};
        return TRUE;
    });
}

BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    // Relative to the present origin, so repeated calls add up; old receives the value before this
    // move.
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        if (old) *old = dc.st.viewport;
        dc.st.viewport.x += x;
        dc.st.viewport.y += y;
        return TRUE;
    });
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT p) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        if (p) *p = dc.st.viewport;
        return TRUE;
    });
}

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        if (old) *old = dc.st.windowOrg;
        dc.st.windowOrg = POINT{x, y};
        return TRUE;
    });
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT p) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        if (p) *p = dc.st.pos;
        return TRUE;
    });
}

// Clipping.

int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
    // Combines a region with the DC's clip. The region is taken in device coordinates as it
    // stands, without the origins that ClipRect applies. It is copied under its own lock, which is
    // released before the DC is locked, so the two locks are never held together. A null region is
    // accepted only with RGN_COPY and removes the clip.
    RgnPtr given;
    if (hrgn) {
        auto r = Find<RegionObj>(hrgn, Kind::Region);
        if (!r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return ERROR;
        }
        std::lock_guard<std::mutex> lock(r->m);
        given = MakeRgn(cairo_region_copy(r->rgn));
    } else if (mode != RGN_COPY) {
        return ERROR;
    }
    return WithDc(hdc, ERROR, [&](Dc& dc) {
        // From here on given can be null only for RGN_COPY. With no clip set nothing is cut off
        // yet, so intersecting with that gives the region itself.
        if (mode == RGN_COPY || !dc.st.clip) {
            if (mode == RGN_COPY || mode == RGN_AND || mode == RGN_OR) {
                dc.st.clip = given;
            } else if (mode == RGN_DIFF || mode == RGN_XOR) {
                // Cairo has no unbounded region, so a square from -100000 to 100000 stands for
                // "everything". It reaches well past the 32767-pixel limit of a surface, so
                // subtracting the region leaves all other drawable pixels inside the clip.
                cairo_region_t* all = cairo_region_create_rectangle(
                    std::array<cairo_rectangle_int_t, 1>{{{-100000, -100000, 200000, 200000}}}.data());
                if (mode == RGN_DIFF) {
                    cairo_region_subtract(all, given->r);
                } else {
                    cairo_region_xor(all, given->r);
                }
                dc.st.clip = MakeRgn(all);
            }
            return ClipKind(dc);
        }
        // The current clip may be shared with saved states, so a copy is changed and swapped in.
        // Editing it in place would alter what RestoreDC brings back.
        cairo_region_t* r = cairo_region_copy(dc.st.clip->r);
        switch (mode) {
            case RGN_AND:
                cairo_region_intersect(r, given->r);
                break;
            case RGN_OR:
                cairo_region_union(r, given->r);
                break;
            case RGN_XOR:
                cairo_region_xor(r, given->r);
                break;
            case RGN_DIFF:
                cairo_region_subtract(r, given->r);
                break;
            // An unknown mode leaves the clip as it was and still reports its kind.
            default:
                break;
        }
        dc.st.clip = MakeRgn(r);
        return ClipKind(dc);
    });
}

int SelectClipRgn(HDC hdc, HRGN hrgn) {
    return ExtSelectClipRgn(hdc, hrgn, RGN_COPY);
}

// Intersects the clip with a logical rectangle, or cuts the rectangle out of it. The origins turn
// it into device coordinates; base is not added, because st.clip is kept relative to the device,
// not the surface. With a viewport origin of (10, 10), the rectangle 0, 0, 50, 20 becomes a 50 x
// 20 box at (10, 10).
static int ClipRect(HDC hdc, int l, int t, int r, int b, bool exclude) {
    return WithDc(hdc, ERROR, [&](Dc& dc) {
        const int ox = dc.st.viewport.x - dc.st.windowOrg.x, oy = dc.st.viewport.y - dc.st.windowOrg.y;
        // A reversed rectangle counts as empty instead of being swapped: intersecting with it
        // empties the clip, excluding it changes nothing.
        cairo_rectangle_int_t box{l + ox, t + oy, std::max(0, r - l), std::max(0, b - t)};
        cairo_region_t* rect = cairo_region_create_rectangle(&box);
        cairo_region_t* cur;
        if (dc.st.clip) {
            cur = cairo_region_copy(dc.st.clip->r);
        } else {
            // With no clip set, the drawable bounds are the starting area. They are fixed into the
            // clip at this moment, so selecting a larger bitmap later does not widen it.
            cairo_rectangle_int_t all{dc.bounds.left, dc.bounds.top, dc.bounds.right - dc.bounds.left,
                                      dc.bounds.bottom - dc.bounds.top};
            cur = cairo_region_create_rectangle(&all);
        }
        if (exclude) {
            cairo_region_subtract(cur, rect);
        } else {
            cairo_region_intersect(cur, rect);
        }
        cairo_region_destroy(rect);
        dc.st.clip = MakeRgn(cur);
        return ClipKind(dc);
    });
}

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
    return ClipRect(hdc, l, t, r, b, false);
}

int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
    return ClipRect(hdc, l, t, r, b, true);
}

// Reports the bounding box of the clip in logical coordinates, along with its kind.
int GetClipBox(HDC hdc, LPRECT rc) {
    return WithDc(hdc, ERROR, [&](Dc& dc) {
        cairo_region_t* r = ClipOf(&dc);
        cairo_rectangle_int_t e;
        cairo_region_get_extents(r, &e);
        const int kind = RegionKind(r);
        cairo_region_destroy(r);
        // ClipOf works in surface pixels, so the whole offset, base included, is subtracted to get
        // back to logical units. With base 8 and viewport origin 10, surface columns 18 to 118
        // become 0 to 100.
        const int ox = dc.base.x + dc.st.viewport.x - dc.st.windowOrg.x;
        const int oy = dc.base.y + dc.st.viewport.y - dc.st.windowOrg.y;
        // An empty clip is given as an all-zero rectangle; shifting its extents would yield an
        // empty one at some arbitrary position.
        if (rc)
            *rc = kind == NULLREGION ? RECT{}
                                     : RECT{e.x - ox, e.y - oy, e.x + e.width - ox, e.y + e.height - oy};
        return kind;
    });
}

// Copies out only the clip set through the DC, in device coordinates, without the window region or
// the bounds. Returns 1 when copied, 0 when no clip is set, leaving the region as it was, and -1
// for a bad handle.
int GetClipRgn(HDC hdc, HRGN hrgn) {
    auto target = Find<RegionObj>(hrgn, Kind::Region);
    if (!target) return -1;
    // Only the shared pointer is taken under the DC's lock. The region it points to never changes,
    // so it can be copied after that lock is released and the target region's lock taken.
    RgnPtr clip;
    const int ok = WithDc(hdc, -1, [&](Dc& dc) {
        clip = dc.st.clip;
        return 1;
    });
    if (ok < 0) return -1;
    if (!clip) return 0;
    std::lock_guard<std::mutex> lock(target->m);
    // The handle stays the same and only its contents are replaced, so the old cairo region has to
    // be freed first.
    cairo_region_destroy(target->rgn);
    target->rgn = cairo_region_copy(clip->r);
    return 1;
}

// Moves the logical point into surface pixels, the space ClipOf answers in, and tests it there. A
// bad DC handle also gives FALSE.
BOOL PtVisible(HDC hdc, int x, int y) {
    return WithDc(hdc, FALSE, [&](Dc& dc) {
        cairo_region_t* r = ClipOf(&dc);
        const BOOL in = cairo_region_contains_point(r, x + dc.base.x + dc.st.viewport.x - dc.st.windowOrg.x,
                                                    y + dc.base.y + dc.st.viewport.y - dc.st.windowOrg.y)
                            ? TRUE
                            : FALSE;
        cairo_region_destroy(r);
        return in;
    });
}

}  // extern "C"
