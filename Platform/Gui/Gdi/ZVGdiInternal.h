#pragma once
// The drawing layer's state, shared by its source files (hidden visibility): bitmaps as cairo
// surfaces, the handle table of DCs and GDI objects, and the helpers that turn a DC into a cairo
// context with its clip.
//
// Locks: the handle table's lock is held only to look a handle up. A drawing call locks its DC,
// then the DC's surface (two DCs or surfaces in address order). The window system's lock may be
// taken before a surface lock (its hit-test hooks), never after one: no call into the window
// system is made while a surface is locked.
#include "ZVGdi.h"
#include "ZVGuiInternal.h"
#include "ZVWin32Base.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvgdi {

// A bitmap: premultiplied ARGB32, top-down, in a cairo image surface.
struct Surface {
    std::mutex m;
    cairo_surface_t* img = nullptr;
    int w = 0;
    int h = 0;
    // A rectangle known to hold only opaque pixels (the compositor skips what lies under it).
    RECT opaque{};
    // Bits the caller sees in another layout (24-bit rows, or bottom-up): copied in before and
    // out after each drawing call that locks the surface.
    bool shadow = false;
    int bpp = 32;
    bool bottomUp = false;
    int bitsStride = 0;
    std::vector<uint8_t> bits;

    Surface(int width, int height);  // zeroed (transparent black)
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    uint32_t* Data() const { return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img)); }
    int Stride() const { return cairo_image_surface_get_stride(img); }  // bytes
    uint32_t* Row(int y) const {
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(img) + y * Stride());
    }
    // New size; the old pixels stay at the top-left, new ones are transparent. Lock held.
    void Resize(int width, int height);
    void ImportBits();  // caller's bits -> pixels
    void ExportBits();  // pixels -> caller's bits
    void MarkOpaque(const RECT& r);
    void MarkWritten(const RECT& r);  // r may now hold pixels that are not opaque
};

// Locks a surface for one drawing call, bringing a shadowed layout in and out.
class SurfaceLock {
public:
    SurfaceLock(Surface* s, bool write = true);
    ~SurfaceLock();
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;

private:
    Surface* s_;
    bool write_;
};

enum class Kind : uint8_t {
    None = 0,
    Pen = 1,
    Brush = 2,
    Dc = 3,
    Font = 6,
    Bitmap = 7,
    Region = 8,
    Icon = 9
};

struct GdiObj {
    explicit GdiObj(Kind k) : kind(k) {}
    virtual ~GdiObj() = default;
    const Kind kind;
    bool stock = false;
    // Set while a window owns it (a window region): DeleteObject then fails.
    bool owned = false;
};

struct PenObj : GdiObj {
    PenObj() : GdiObj(Kind::Pen) {}
    int style = PS_SOLID;  // with the end-cap and join bits
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;  // DC_PEN: the DC's pen colour
};

struct BrushObj : GdiObj {
    BrushObj() : GdiObj(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    std::shared_ptr<Surface> pattern;
    bool dcBrush = false;
};

struct FontObj : GdiObj {
    FontObj() : GdiObj(Kind::Font) {}
    LOGFONTW lf{};
    std::string family;  // the mapped family of the private font set
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool antialias = true;
    // Size and metrics, worked out at first use (MetricsOf): the font set loads only when
    // text is measured or drawn.
    struct Metrics {
        double px = 12;  // em size in pixels
        int ascent = 0;
        int descent = 0;
        int aveWidth = 0;
        int maxWidth = 0;
    };
    mutable std::once_flag once;
    mutable Metrics metrics;
};

struct BitmapObj : GdiObj {
    BitmapObj() : GdiObj(Kind::Bitmap) {}
    std::shared_ptr<Surface> surface;
    int bpp = 32;  // what GetObject reports
    bool dib = false;
    bool mono = false;
};

// A region: a set of rectangles (pixman's banding through cairo).
struct RegionObj : GdiObj {
    RegionObj() : GdiObj(Kind::Region) {}
    ~RegionObj() override;
    std::mutex m;
    cairo_region_t* rgn = nullptr;
};

struct IconObj : GdiObj {
    IconObj() : GdiObj(Kind::Icon) {}
    std::shared_ptr<Surface> image;
    int hotX = 0;
    int hotY = 0;
};

// A region value, shared and never changed once made (DC clips, window regions).
struct Rgn {
    explicit Rgn(cairo_region_t* r) : r(r) {}
    ~Rgn() { cairo_region_destroy(r); }
    Rgn(const Rgn&) = delete;
    Rgn& operator=(const Rgn&) = delete;
    cairo_region_t* r;
};
using RgnPtr = std::shared_ptr<const Rgn>;
RgnPtr MakeRgn(cairo_region_t* r);  // takes ownership
RgnPtr RectRgn(const RECT& r);

struct DcState {
    std::shared_ptr<PenObj> pen;
    HGDIOBJ hpen = nullptr;
    std::shared_ptr<BrushObj> brush;
    HGDIOBJ hbrush = nullptr;
    std::shared_ptr<FontObj> font;
    HGDIOBJ hfont = nullptr;
    std::shared_ptr<BitmapObj> bitmap;
    HGDIOBJ hbitmap = nullptr;
    COLORREF text = 0;
    COLORREF bk = RGB(255, 255, 255);
    COLORREF dcBrush = RGB(255, 255, 255);
    COLORREF dcPen = 0;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretch = BLACKONWHITE;
    int fill = ALTERNATE;
    UINT align = 0;
    POINT pos{};
    POINT viewport{};
    POINT windowOrg{};
    POINT brushOrg{};
    RgnPtr clip;  // device coordinates; null: none
};

// What a window carries: its bitmap (the whole window rectangle) and how it was last drawn.
struct WindowCanvas {
    std::shared_ptr<Surface> surface;
    // Guarded by surface->m.
    bool picture = false;      // the pixels came from UpdateLayeredWindow
    bool inkKnown = false;     // ink holds every pixel that is not fully transparent
    RECT ink{};                // (window coordinates: a layered picture's, until a DC draws)
    std::wstring ncSignature;  // of the last non-client painting
};

struct Dc : GdiObj {
    Dc() : GdiObj(Kind::Dc) {}
    std::mutex m;
    bool memory = false;
    HWND hwnd = nullptr;
    std::shared_ptr<WindowCanvas> canvas;  // window DCs
    std::shared_ptr<Surface> target;       // what drawing goes to (NULL: nothing)
    POINT base{};                          // device (0, 0) in surface pixels
    RECT bounds{};                         // device rectangle that may be drawn
    RgnPtr system;                         // window region (device coordinates), or null
    DcState st;
    std::vector<DcState> saved;
};

// Handle table.
HGDIOBJ AddObject(std::shared_ptr<GdiObj> obj);
std::shared_ptr<GdiObj> FindObject(HGDIOBJ h);
template <typename T>
std::shared_ptr<T> Find(HGDIOBJ h, Kind kind) {
    auto o = FindObject(h);
    if (!o || o->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(o);
}
bool RemoveObject(HGDIOBJ h);
std::shared_ptr<Dc> FindDc(HDC h);
void InitStock();
HBITMAP DefaultBitmap();
void DefaultState(DcState& st);

// Brushes given as a system colour index + 1 (COLOR_BTNFACE + 1) resolve to the stock brush.
std::shared_ptr<BrushObj> ResolveBrush(HBRUSH h);
COLORREF SysColor(int index);

// Surfaces and windows.
std::shared_ptr<WindowCanvas> CanvasOf(HWND hwnd, bool create);
bool WindowGeometry(HWND hwnd, RECT* window, RECT* client);  // screen rectangles
HDC MakeWindowDc(HWND hwnd, bool whole, const RECT* paint);
void EnsureHooks();

// Colours.
inline uint32_t Opaque(COLORREF c) {
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF ToColorref(uint32_t argb) {
    // Un-premultiplied, as GetPixel of Windows gives the stored bytes for opaque pixels.
    const uint32_t a = argb >> 24;
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    if (a && a != 255) {
        r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
    }
    return RGB(r, g, b);
}
// Rectangles and regions.
inline RECT NormalRect(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}
// NULLREGION, SIMPLEREGION or COMPLEXREGION by the number of rectangles.
inline int RegionKind(cairo_region_t* r) {
    const int n = cairo_region_num_rectangles(r);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
void SetSource(cairo_t* cr, COLORREF c);
// A rectangle with elliptic corners of radii rx, ry as a closed path (plain when either is 0).
void RoundedRectPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry);

// One drawing call on a DC: locks the DC and its surface and gives the clip in surface pixels.
class DcAccess {
public:
    explicit DcAccess(HDC hdc, bool write = true);
    ~DcAccess();
    DcAccess(const DcAccess&) = delete;
    DcAccess& operator=(const DcAccess&) = delete;
    bool ok() const { return dc_ != nullptr; }
    bool drawable() const { return dc_ && lock_ != nullptr; }
    Dc* dc() const { return dc_.get(); }
    Surface* surface() const { return dc_->target.get(); }
    // Logical point to surface pixels.
    int X(int x) const { return x + Offset().x; }
    int Y(int y) const { return y + Offset().y; }
    POINT Offset() const {
        return POINT{dc_->base.x + dc_->st.viewport.x - dc_->st.windowOrg.x,
                     dc_->base.y + dc_->st.viewport.y - dc_->st.windowOrg.y};
    }
    // The clip in surface pixels (owned by this object).
    cairo_region_t* Clip();
    // A cairo context on the surface with the clip applied (owned by this object).
    cairo_t* Cairo();

private:
    std::shared_ptr<Dc> dc_;
    std::unique_lock<std::mutex> dcLock_;
    std::unique_ptr<SurfaceLock> lock_;
    cairo_region_t* clip_ = nullptr;
    cairo_t* cr_ = nullptr;
    friend class PairAccess;
    DcAccess() = default;
};

// Two DCs at once (a bit transfer): both DCs, then both surfaces, locked in address order.
class PairAccess {
public:
    PairAccess(HDC dst, HDC src);
    ~PairAccess();
    PairAccess(const PairAccess&) = delete;
    PairAccess& operator=(const PairAccess&) = delete;
    bool ok() const { return dst_.dc_ && src_.dc_; }
    bool drawable() const { return ok() && dst_.dc_->target && src_.dc_->target; }
    DcAccess& dst() { return dst_; }
    DcAccess& src() { return src_; }

private:
    DcAccess dst_;
    DcAccess src_;
    std::unique_lock<std::mutex> l1_, l2_, s1_, s2_;
};

// The clip of a DC in surface pixels (DC locked).
cairo_region_t* ClipOf(Dc* dc);
void ApplyClip(cairo_t* cr, cairo_region_t* clip);

// Pixel loops over a clipped rectangle (surface pixels).
template <typename F>
void ForEachPixel(Surface* s, cairo_region_t* clip, const RECT& r, F f) {
    cairo_rectangle_int_t box{r.left, r.top, r.right - r.left, r.bottom - r.top};
    if (box.width <= 0 || box.height <= 0) return;
    cairo_region_t* area = cairo_region_create_rectangle(&box);
    cairo_region_intersect(area, clip);
    const int n = cairo_region_num_rectangles(area);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(area, i, &c);
        for (int y = c.y; y < c.y + c.height; ++y) {
            uint32_t* row = s->Row(y);
            for (int x = c.x; x < c.x + c.width; ++x) f(row[x], x, y);
        }
    }
    cairo_region_destroy(area);
}

// Ternary raster operation on 32-bit words (the colour bytes; alpha is set by the caller).
uint32_t Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d);

// Text (ZVGdiText.cpp). Everything under the text lock; pango shares one context.
struct TextStyle {
    std::string family;
    double px = 12;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool antialias = true;
};
TextStyle StyleOf(const FontObj& f);
// Fills the font's family and style from its LOGFONTW.
void ResolveFont(FontObj& f);
const FontObj::Metrics& MetricsOf(const FontObj& f);
// Maps a face name to a family of the private set; false when the face is not one the set serves.
bool MapFace(const std::wstring& face, BYTE charset, std::string* family);
struct TextBox {
    int width = 0;
    int height = 0;
    int lines = 0;
};
// Measures (and, with cr, draws at x, y in cr's space) UTF-8 text. wrapWidth < 0: no wrapping.
// align: 0 left, 1 centre, 2 right within wrapWidth. ellipsis: pango ellipsize mode at wrapWidth.
TextBox LayoutText(cairo_t* cr, const TextStyle& style, const std::string& utf8, double x, double y,
                   int wrapWidth, int align, int ellipsis, bool singleLine, int underlineIndex = -1,
                   double lineLimit = -1);
std::string WideToUtf8(const wchar_t* text, int count);

// Images (ZVGdiImage.cpp).
// A picture's pixels, left unset when allocated: the memory is taken, not written, once the size is
// allowed (fresh pages are zero already), and only the rows the decoder reaches before its limit are
// ever touched. With intoSurface the pixels are decoded straight into the bitmap surface that will
// hold them, so nothing is copied after the decode; else into a block that can be handed over.
class PixelBuffer {
public:
    bool intoSurface = false;
    // Throws std::bad_alloc when the memory is not there.
    void Allocate(int w, int h);
    size_t size() const { return n_; }
    uint32_t* data() { return p_; }
    const uint32_t* data() const { return p_; }
    uint32_t& operator[](size_t i) { return p_[i]; }
    const uint32_t& operator[](size_t i) const { return p_[i]; }
    // The surface decoded into (intoSurface), or null.
    const std::shared_ptr<Surface>& surface() const { return surface_; }
    // Hands the own block over (free() it); null for a surface.
    uint32_t* Release();

private:
    struct Free {
        void operator()(uint32_t* p) const;
    };
    std::unique_ptr<uint32_t, Free> own_;
    std::shared_ptr<Surface> surface_;
    uint32_t* p_ = nullptr;
    size_t n_ = 0;
};
struct Decoded {
    int w = 0;
    int h = 0;
    bool alpha = false;
    PixelBuffer px;            // premultiplied
    bool sizeOnly = false;     // asked for: stop once w and h are read and checked
};
int Decode(const uint8_t* data, size_t size, Decoded* out);
int DecodeFile(const std::string& path, Decoded* out);
// The decoded picture as a surface: the one it was decoded into, else a copy.
std::shared_ptr<Surface> SurfaceFromDecoded(Decoded& d);
// The file of a module resource: <module folder>/res/<id>.<ext>; "" when it does not exist.
std::string ResourcePath(HINSTANCE module, LPCWSTR name, const std::vector<std::string>& exts);

// Compositor pieces.
void PaintNonClient(HWND hwnd, WindowCanvas* canvas);

}  // namespace zvgdi
