// Surfaces, the handle table of DCs and GDI objects, stock objects and system colours, and the
// access objects through which every drawing call locks its DC and surface.
#include "ZVGdiInternal.h"

#include <cmath>
#include <cstring>
#include <deque>

namespace zvgdi {

// Surface.

Surface::Surface(int width, int height) : w(std::max(0, width)), h(std::max(0, height)) {
    // Cairo reports failure through the status of the surface it returns, not through a null
    // pointer, so the status must be read before the surface is used. A refused size leaves a
    // valid 0 x 0 image with w and h at zero, so loops over its rows and columns simply do
    // nothing.
    img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        zvgui::Log("bitmap of %d x %d refused: %s", w, h, cairo_status_to_string(cairo_surface_status(img)));
        cairo_surface_destroy(img);
        w = h = 0;
        img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    }
}

Surface::~Surface() {
    cairo_surface_destroy(img);
}

// Swaps in a new image and keeps the top left part that both sizes share; pixels beyond it start
// as zero, which is how cairo clears a new image. If the new image is refused, the old one stays
// in place with its old size.
void Surface::Resize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == w && height == h) return;
    cairo_surface_t* next = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(next) != CAIRO_STATUS_SUCCESS) {
        zvgui::Log("window bitmap of %d x %d refused", width, height);
        cairo_surface_destroy(next);
        return;
    }
    cairo_surface_flush(img);
    // A bitmap without width or height has no pixels to keep (and cairo gives it no buffer).
    const int cw = std::min(w, width), ch = cw > 0 ? std::min(h, height) : 0;
    // Rows are copied one at a time because the two images can have different strides. Row still
    // reads the old image here, so the copy must come before img is replaced below.
    for (int y = 0; y < ch; ++y) {
        memcpy(cairo_image_surface_get_data(next) + y * cairo_image_surface_get_stride(next), Row(y),
               static_cast<size_t>(cw) * 4);
    }
    cairo_surface_mark_dirty(next);
    cairo_surface_destroy(img);
    img = next;
    w = width;
    h = height;
    // The opaque rectangle may not reach past the new edges. If shrinking brings right to or below
    // left, MarkOpaque treats the rectangle as empty.
    opaque.right = std::min<LONG>(opaque.right, w);
    opaque.bottom = std::min<LONG>(opaque.bottom, h);
}

// For a surface with a shadow, copies the pixel memory in bits into the cairo image; other
// surfaces return at once. SurfaceLock calls this after taking the mutex, so writes made directly
// to the memory are seen by the drawing that follows.
void Surface::ImportBits() {
    if (!shadow) return;
    cairo_surface_flush(img);
    for (int y = 0; y < h; ++y) {
        // Bottom-up bitmaps store the last row first: with h = 10, image row 0 comes from stored
        // row 9 and image row 9 from stored row 0.
        const uint8_t* src = bits.data() + static_cast<size_t>(bottomUp ? h - 1 - y : y) * bitsStride;
        uint32_t* dst = Row(y);
        if (bpp == 32) {
            memcpy(dst, src, static_cast<size_t>(w) * 4);
        } else {
            // Three-byte pixels lie in memory as blue, green, red and gain a full alpha: the bytes
            // 10 20 30 (hex) become 0xFF302010. Only w * 3 bytes are read from each row, and
            // bitsStride steps over any padding.
            for (int x = 0; x < w; ++x, src += 3)
                dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
        }
    }
    cairo_surface_mark_dirty(img);
}

// The way back from ImportBits, with the same row order and byte layout. Three-byte pixels lose
// their alpha, while 32-bit pixels are copied with it.
void Surface::ExportBits() {
    if (!shadow) return;
    cairo_surface_flush(img);
    for (int y = 0; y < h; ++y) {
        uint8_t* dst = bits.data() + static_cast<size_t>(bottomUp ? h - 1 - y : y) * bitsStride;
        const uint32_t* src = Row(y);
        if (bpp == 32) {
            memcpy(dst, src, static_cast<size_t>(w) * 4);
        } else {
            for (int x = 0; x < w; ++x, dst += 3) {
                const COLORREF c = ToColorref(src[x]);
                dst[0] = GetBValue(c);
                dst[1] = GetGValue(c);
                dst[2] = GetRValue(c);
            }
        }
    }
}

// Remembers one rectangle whose pixels are known to be opaque. A single rectangle can't describe
// every union, so it may cover less than what is really opaque but must not cover more.
void Surface::MarkOpaque(const RECT& r) {
    RECT c{std::max<LONG>(0, r.left), std::max<LONG>(0, r.top), std::min<LONG>(w, r.right),
           std::min<LONG>(h, r.bottom)};
    if (c.right <= c.left || c.bottom <= c.top) return;
    const bool empty = opaque.right <= opaque.left || opaque.bottom <= opaque.top;
    const long area = long(c.right - c.left) * (c.bottom - c.top);
    const long have = empty ? 0 : long(opaque.right - opaque.left) * (opaque.bottom - opaque.top);
    // Keep the larger of the two; merge when they line up.
    if (!empty && c.left == opaque.left && c.right == opaque.right && c.top <= opaque.bottom &&
        c.bottom >= opaque.top) {
        // With equal left and right edges and touching or overlapping rows, the union is itself a
        // rectangle: 0,0-100,50 joined with 0,50-100,80 gives 0,0-100,80. The next branch does the
        // same for columns.
        opaque.top = std::min(opaque.top, c.top);
        opaque.bottom = std::max(opaque.bottom, c.bottom);
    } else if (!empty && c.top == opaque.top && c.bottom == opaque.bottom && c.left <= opaque.right &&
               c.right >= opaque.left) {
        opaque.left = std::min(opaque.left, c.left);
        opaque.right = std::max(opaque.right, c.right);
    } else if (area > have) {
        opaque = c;
    }
}

// Tells the surface that pixels in r may no longer be opaque. The overlap isn't cut out: one
// written pixel inside the opaque rectangle drops the whole of it, while a rectangle that only
// touches its edge leaves it alone.
void Surface::MarkWritten(const RECT& r) {
    if (r.right <= opaque.left || r.left >= opaque.right || r.bottom <= opaque.top || r.top >= opaque.bottom)
        return;
    opaque = RECT{};
}

// Import has to run under the mutex, since it rewrites the image that other threads would be
// drawing to. The raw pointer means the surface must outlive this lock.
SurfaceLock::SurfaceLock(Surface* s, bool write) : s_(s), write_(write) {
    s_->m.lock();
    s_->ImportBits();
}

SurfaceLock::~SurfaceLock() {
    // Cairo may hold back drawing, so it is flushed before the pixels are exported, and the export
    // finishes before another thread can take the mutex. Without the write flag, changes to the
    // image don't reach the pixel memory.
    cairo_surface_flush(s_->img);
    if (write_) s_->ExportBits();
    s_->m.unlock();
}

RegionObj::~RegionObj() {
    if (rgn) cairo_region_destroy(rgn);
}

RgnPtr MakeRgn(cairo_region_t* r) {
    return std::make_shared<const Rgn>(r);
}

RgnPtr RectRgn(const RECT& r) {
    // A rectangle with right below left, or bottom below top, gets a width or height of zero and
    // so becomes an empty region.
    cairo_rectangle_int_t box{r.left, r.top, std::max<LONG>(0, r.right - r.left),
                              std::max<LONG>(0, r.bottom - r.top)};
    return MakeRgn(cairo_region_create_rectangle(&box));
}

// Handle table: a 16-bit slot, an 11-bit generation and the kind in bits 27-30, so handles stay
// positive 32-bit values.

namespace {

constexpr size_t kSlots = 65536;
// The largest value that fits in the 11 generation bits of a handle.
constexpr uint16_t kMaxGeneration = 2047;

// The slots are allocated once and don't grow. Freed slots join the back of the queue and new
// objects take from the front, so a slot rests as long as possible before it is used again.
struct Table {
    std::mutex lock;
    std::vector<std::shared_ptr<GdiObj>> slots;
    std::vector<uint16_t> generations;
    std::deque<uint16_t> free;
    Table() {
        slots.resize(kSlots);
        // Generations start at 1 and never become 0. Small integers passed as handles therefore
        // decode to generation 0 and match no object.
        generations.assign(kSlots, 1);
        // Slot 0 is never handed out, which lets Decode reject a handle whose low 16 bits are
        // zero.
        for (size_t i = 1; i < kSlots; ++i) free.push_back(static_cast<uint16_t>(i));
    }
};

Table& T() {
    static auto* t = new Table;  // outlives other libraries' static destructors
    return *t;
}

// Splits a handle without looking at the table, so success means only that it is well formed. For
// example 0x10010005 is slot 5, generation 1, kind 2. The outputs are meaningful only when the
// result is true.
bool Decode(HGDIOBJ h, uint16_t* slot, uint16_t* gen, Kind* kind) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v == 0 || (v >> 31) != 0) return false;
    *slot = static_cast<uint16_t>(v & 0xFFFF);
    *gen = static_cast<uint16_t>((v >> 16) & 0x7FF);
    *kind = static_cast<Kind>((v >> 27) & 0xF);
    return *slot != 0;
}

}  // namespace

// Stores the object and builds its handle from kind, generation and slot. The table shares
// ownership until RemoveObject. A full table gives null and sets the last error; obj itself must
// not be null.
HGDIOBJ AddObject(std::shared_ptr<GdiObj> obj) {
    Table& t = T();
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.free.empty()) {
        zvgui::Log("GDI object table full");
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const uint16_t slot = t.free.front();
    t.free.pop_front();
    // Read before the move below, which leaves obj empty.
    const Kind kind = obj->kind;
    t.slots[slot] = std::move(obj);
    const uintptr_t v =
        (static_cast<uintptr_t>(kind) << 27) | (static_cast<uintptr_t>(t.generations[slot]) << 16) | slot;
    return reinterpret_cast<HGDIOBJ>(v);
}

// Slot, generation and kind must all match, so the handle of a deleted object fails even after its
// slot has been filled again. The returned pointer keeps the object alive if another thread
// removes it meanwhile. The last error is left for the caller to set.
std::shared_ptr<GdiObj> FindObject(HGDIOBJ h) {
    uint16_t slot, gen;
    Kind kind;
    if (!Decode(h, &slot, &gen, &kind)) return nullptr;
    Table& t = T();
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.generations[slot] != gen || !t.slots[slot] || t.slots[slot]->kind != kind) return nullptr;
    return t.slots[slot];
}

bool RemoveObject(HGDIOBJ h) {
    uint16_t slot, gen;
    Kind kind;
    if (!Decode(h, &slot, &gen, &kind)) return false;
    // Locals are destroyed in reverse order, so this must be declared before the lock guard: the
    // object's destructor then runs with the table unlocked and can't hold up or re-enter it.
    std::shared_ptr<GdiObj> gone;  // released after the lock
    Table& t = T();
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.generations[slot] != gen || !t.slots[slot] || t.slots[slot]->kind != kind) return false;
    gone = std::move(t.slots[slot]);
    // Makes old handles to this slot stale. The count runs from 1 to 2047 and then back to 1: 5 %
    // 2047 + 1 is 6, and 2047 % 2047 + 1 is 1.
    t.generations[slot] = static_cast<uint16_t>(t.generations[slot] % kMaxGeneration + 1);
    t.free.push_back(slot);
    return true;
}

std::shared_ptr<Dc> FindDc(HDC h) {
    return Find<Dc>(h, Kind::Dc);
}

// Stock objects and system colours.

namespace {

constexpr int kSysColors = 31;

// Indexed directly by the COLOR_ constants, so the order of the entries matters and the unused
// index 25 needs its placeholder.
const COLORREF kSysColorTable[kSysColors] = {
    RGB(212, 208, 200),  // COLOR_SCROLLBAR
    RGB(58, 110, 165),   // COLOR_BACKGROUND
    RGB(10, 36, 106),    // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(212, 208, 200),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
    RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(10, 36, 106),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),     // COLOR_3DDKSHADOW
    RGB(212, 208, 200),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(181, 181, 181),  // 25 (unused)
    RGB(0, 0, 128),      // COLOR_HOTLIGHT
    RGB(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(10, 36, 106),    // COLOR_MENUHILIGHT
    RGB(212, 208, 200),  // COLOR_MENUBAR
};

// Holds handles, not pointers. An index of objects that TheStock doesn't fill stays null, and
// GetStockObject then returns null for it.
struct Stock {
    HGDIOBJ objects[20] = {};
    HBRUSH sysBrushes[kSysColors] = {};
    HBITMAP defaultBitmap = nullptr;
};

// Builds the stock objects on first use and keeps them for the life of the process. The language
// runs this initialiser once even when threads race, but nothing reached from it may call TheStock
// again, since re-entering the initialisation of a static is undefined.
Stock& TheStock() {
    static Stock* stock = [] {
        auto* s = new Stock;
        auto brush = [](COLORREF c, UINT style) {
            auto b = std::make_shared<BrushObj>();
            b->style = style;
            b->color = c;
            b->stock = true;
            return AddObject(b);
        };
        auto pen = [](COLORREF c, int style) {
            auto p = std::make_shared<PenObj>();
            p->style = style;
            p->color = c;
            p->stock = true;
            return AddObject(p);
        };
        auto font = [](LONG height, LONG weight, const wchar_t* face, BYTE pitch) {
            auto f = std::make_shared<FontObj>();
            f->lf.lfHeight = height;
            f->lf.lfWeight = weight;
            f->lf.lfPitchAndFamily = pitch;
            ZVSetFaceName(&f->lf, face);
            ResolveFont(*f);
            f->stock = true;
            return AddObject(f);
        };
        s->objects[WHITE_BRUSH] = brush(RGB(255, 255, 255), BS_SOLID);
        s->objects[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), BS_SOLID);
        s->objects[GRAY_BRUSH] = brush(RGB(128, 128, 128), BS_SOLID);
        s->objects[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), BS_SOLID);
        s->objects[BLACK_BRUSH] = brush(RGB(0, 0, 0), BS_SOLID);
        s->objects[NULL_BRUSH] = brush(0, BS_NULL);
        s->objects[WHITE_PEN] = pen(RGB(255, 255, 255), PS_SOLID);
        s->objects[BLACK_PEN] = pen(RGB(0, 0, 0), PS_SOLID);
        s->objects[NULL_PEN] = pen(0, PS_NULL);
        s->objects[SYSTEM_FONT] = font(-12, FW_NORMAL, L"MS Shell Dlg", VARIABLE_PITCH);
        s->objects[DEFAULT_GUI_FONT] = font(-11, FW_NORMAL, L"MS Shell Dlg", VARIABLE_PITCH);
        s->objects[ANSI_VAR_FONT] = font(-11, FW_NORMAL, L"MS Sans Serif", VARIABLE_PITCH);
        // Some indices share one handle, so two different stock constants can compare equal.
        s->objects[DEVICE_DEFAULT_FONT] = s->objects[SYSTEM_FONT];
        s->objects[ANSI_FIXED_FONT] = font(-12, FW_NORMAL, L"Courier New", FIXED_PITCH);
        s->objects[OEM_FIXED_FONT] = s->objects[ANSI_FIXED_FONT];
        s->objects[SYSTEM_FIXED_FONT] = s->objects[ANSI_FIXED_FONT];
        {
            auto b = std::make_shared<BrushObj>();
            // These two carry no colour of their own. FillPath and PenColor see the flag and take
            // the colour held in the DC at the time of drawing.
            b->dcBrush = true;
            b->stock = true;
            s->objects[DC_BRUSH] = AddObject(b);
            auto p = std::make_shared<PenObj>();
            p->dcPen = true;
            p->stock = true;
            s->objects[DC_PEN] = AddObject(p);
        }
        for (int i = 0; i < kSysColors; ++i)
            s->sysBrushes[i] = static_cast<HBRUSH>(brush(kSysColorTable[i], BS_SOLID));
        auto bm = std::make_shared<BitmapObj>();
        bm->surface = std::make_shared<Surface>(1, 1);
        bm->mono = true;
        bm->bpp = 1;
        bm->stock = true;
        s->defaultBitmap = static_cast<HBITMAP>(AddObject(bm));
        return s;
    }();
    return *stock;
}

}  // namespace

// Forces the table to be built now instead of at the first request.
void InitStock() {
    TheStock();
}

// An index outside the table gives 0, which is black, so a caller can't tell a bad index from a
// black entry.
COLORREF SysColor(int index) {
    return index >= 0 && index < kSysColors ? kSysColorTable[index] : 0;
}

std::shared_ptr<BrushObj> ResolveBrush(HBRUSH h) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    // Win32 lets a caller pass a colour index plus one in place of a brush handle. COLOR_WINDOW is
    // 5, so the value 6 selects sysBrushes[5]. Real handles are far larger, because their
    // generation bits are never zero.
    if (v >= 1 && v <= static_cast<uintptr_t>(kSysColors)) h = TheStock().sysBrushes[v - 1];
    return Find<BrushObj>(h, Kind::Brush);
}

// Adds the outline clockwise from the top right corner; cairo joins each arc to the one before
// with a straight line, which gives the sides. Callers should start with no current point, or a
// line from it leads into the first arc. A zero radius gives a plain rectangle.
void RoundedRectPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, l, t, r - l, b - t);
        return;
    }
    auto corner = [&](double cx, double cy, double a1, double a2) {
        // A unit circle is scaled into an ellipse of rx by ry. The scale is undone before the path
        // is stroked, so the pen keeps an even width.
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a1, a2);
        cairo_restore(cr);
    };
    corner(r - rx, t + ry, -M_PI / 2, 0);
    corner(r - rx, b - ry, 0, M_PI / 2);
    corner(l + rx, b - ry, M_PI / 2, M_PI);
    corner(l + rx, t + ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void SetSource(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Ternary raster operations: bit i of the operation byte is the result for
// (pattern, source, destination) = (i & 4, i & 2, i & 1).
uint32_t Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    // The operation byte sits in bits 16-23: 0x00660046 gives 0x66, source xor destination. The
    // switch is only a shortcut for common codes, and the loop further down would give the same
    // results for them.
    const uint32_t code = (rop >> 16) & 0xFF;
    switch (code) {
        case 0xCC:
            return s;
        case 0x88:
            return s & d;
        case 0xEE:
            return s | d;
        case 0x66:
            return s ^ d;
        case 0x33:
            return ~s;
        case 0xF0:
            return p;
        case 0x5A:
            return p ^ d;
        case 0x55:
            return ~d;
        case 0x00:
            return 0;
        case 0xFF:
            return 0xFFFFFFFFu;
        default:
            break;
    }
    // Each set bit adds one combination of the three inputs. Code 0xCA has bits 1, 3, 6 and 7,
    // which together give (~p & d) | (p & s): the source where the pattern is set, the destination
    // elsewhere. Alpha bits go through the same logic as the colours.
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(code & (1u << i))) continue;
        out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return out;
}

// Access.

cairo_region_t* ClipOf(Dc* dc) {
    // The bounds, the system region and the application's clip are all in DC coordinates, so they
    // are intersected first and moved to surface pixels afterwards. The caller must destroy the
    // result.
    cairo_rectangle_int_t b{dc->bounds.left, dc->bounds.top,
                            std::max<LONG>(0, dc->bounds.right - dc->bounds.left),
                            std::max<LONG>(0, dc->bounds.bottom - dc->bounds.top)};
    cairo_region_t* r = cairo_region_create_rectangle(&b);
    if (dc->system) cairo_region_intersect(r, dc->system->r);
    if (dc->st.clip) cairo_region_intersect(r, dc->st.clip->r);
    cairo_region_translate(r, dc->base.x, dc->base.y);
    // The final cut to the surface lets SetPixel and GetPixel index a row after testing only this
    // region. A DC without a target ends up with an empty region.
    const int w = dc->target ? dc->target->w : 0, h = dc->target ? dc->target->h : 0;
    cairo_rectangle_int_t all{0, 0, w, h};
    cairo_region_intersect_rectangle(r, &all);
    return r;
}

// The region's rectangles go into one path, because separate cairo_clip calls would intersect them
// instead of joining them. An empty region leaves an empty path, and clipping to that blocks all
// drawing.
void ApplyClip(cairo_t* cr, cairo_region_t* clip) {
    const int n = cairo_region_num_rectangles(clip);
    cairo_new_path(cr);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(clip, i, &c);
        cairo_rectangle(cr, c.x, c.y, c.width, c.height);
    }
    cairo_clip(cr);
}

// Locks the DC first and its surface second, and the mutexes aren't recursive: code holding a
// DcAccess must not call a function that locks the same DC again. A bad handle sets the last error
// and leaves the object without a DC; a DC without a target is locked alone.
DcAccess::DcAccess(HDC hdc, bool write) {
    dc_ = FindDc(hdc);
    if (!dc_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    dcLock_ = std::unique_lock<std::mutex>(dc_->m);
    if (dc_->target) lock_ = std::make_unique<SurfaceLock>(dc_->target.get(), write);
}

DcAccess::~DcAccess() {
    // This body runs before the members are destroyed, so the cairo context is gone while the
    // surface is still locked.
    if (cr_) cairo_destroy(cr_);
    if (clip_) cairo_region_destroy(clip_);
}

cairo_region_t* DcAccess::Clip() {
    // Computed on first use and then kept, so a later change to the DC's clip isn't seen by this
    // access. The region belongs to the access; callers borrow it.
    if (!clip_) clip_ = ClipOf(dc_.get());
    return clip_;
}

cairo_t* DcAccess::Cairo() {
    if (!cr_) {
        // One context serves the whole access, already clipped and working in surface pixels.
        // State such as the source, operator or path therefore carries over from one drawing step
        // to the next. The DC must have a target.
        cr_ = cairo_create(dc_->target->img);
        ApplyClip(cr_, Clip());
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    }
    return cr_;
}

PairAccess::PairAccess(HDC dst, HDC src) {
    dst_.dc_ = FindDc(dst);
    src_.dc_ = FindDc(src);
    if (!dst_.dc_ || !src_.dc_) {
        SetLastError(ERROR_INVALID_HANDLE);
        // Both pointers are dropped when either handle is bad, so no half-valid pair remains.
        dst_.dc_.reset();
        src_.dc_.reset();
        return;
    }
    Dc* a = dst_.dc_.get();
    Dc* b = src_.dc_.get();
    if (a == b) {
        // The same DC on both sides is locked once, since locking a std::mutex twice from one
        // thread is undefined. For two DCs, std::lock avoids the deadlock of two threads copying
        // in opposite directions.
        l1_ = std::unique_lock<std::mutex>(a->m);
    } else {
        std::lock(a->m, b->m);
        l1_ = std::unique_lock<std::mutex>(a->m, std::adopt_lock);
        l2_ = std::unique_lock<std::mutex>(b->m, std::adopt_lock);
    }
    Surface* sa = a->target.get();
    Surface* sb = b->target.get();
    // If either side has no target, the DC locks are kept but neither surface is locked.
    if (!sa || !sb) return;
    // The surface locks themselves are taken by the SurfaceLocks, one at a time, in address order.
    if (sa == sb) {
        // When both DCs draw on one surface, only dst_ holds a lock; it is a writing lock and
        // covers the source as well.
        dst_.lock_ = std::make_unique<SurfaceLock>(sa, true);
    } else if (sa < sb) {
        dst_.lock_ = std::make_unique<SurfaceLock>(sa, true);
        src_.lock_ = std::make_unique<SurfaceLock>(sb, false);
    } else {
        src_.lock_ = std::make_unique<SurfaceLock>(sb, false);
        dst_.lock_ = std::make_unique<SurfaceLock>(sa, true);
    }
}

PairAccess::~PairAccess() = default;

}  // namespace zvgdi

using namespace zvgdi;

extern "C" {

DWORD GetSysColor(int index) {
    return SysColor(index);
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSysColors) return nullptr;
    return TheStock().sysBrushes[index];
}

HGDIOBJ GetStockObject(int i) {
    // Runs before the range check, so even a request for a bad index goes through it.
    EnsureHooks();
    if (i < 0 || i >= 20) return nullptr;
    return TheStock().objects[i];
}

}  // extern "C"

namespace zvgdi {
HBITMAP DefaultBitmap() {
    return TheStock().defaultBitmap;
}
}  // namespace zvgdi
