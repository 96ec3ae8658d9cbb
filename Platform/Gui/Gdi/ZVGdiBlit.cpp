// Bit transfers: PatBlt, BitBlt and StretchBlt with ternary raster operations, TransparentBlt,
// AlphaBlend, and the DIB calls (StretchDIBits, SetDIBitsToDevice, GetDIBits, SetDIBits).
// Nearest-pixel stretching takes source pixel floor(i * source / destination), so whole-number
// enlargements repeat each pixel exactly; HALFTONE filters through cairo.
#include "ZVGdiInternal.h"

#include <cmath>
#include <cstring>

using namespace zvgdi;

namespace {

// The third byte of the rop is a truth table indexed by pattern * 4 + source * 2 + destination.
// Shifting by two lines up entries that differ only in the source bit, so a difference under mask
// 0x33 means the source matters. SRCCOPY, 0xCC, gives 0x33 and needs one; PATCOPY, 0xF0, gives 0
// and does not.
bool UsesSource(DWORD rop) {
    const uint32_t code = (rop >> 16) & 0xFF;
    return (((code >> 2) ^ code) & 0x33) != 0;
}

// The same test for the destination bit: neighbouring table entries differ only in the
// destination, so the shift is one and the mask 0x55. DSTINVERT, 0x55, gives 0x55 and reads the
// destination; PATCOPY gives 0.
bool UsesDest(DWORD rop) {
    const uint32_t code = (rop >> 16) & 0xFF;
    return (((code >> 1) ^ code) & 0x55) != 0;
}

// Reduces the selected brush to one colour, which the raster operations use as their pattern
// operand. A null brush counts as 0, and a brush flagged dcBrush takes its colour from the DC at
// the time of the call.
COLORREF PatternColor(const Dc* dc) {
    const BrushObj& b = *dc->st.brush;
    if (b.style == BS_NULL) return 0;
    return b.dcBrush ? dc->st.dcBrush : b.color;
}

// Clears the top byte, so the result can be compared with pixels masked by 0xFFFFFF and fed to
// Rop3 without alpha getting in.
uint32_t Bgr(COLORREF c) {
    return Opaque(c) & 0xFFFFFF;
}

// A source of pixels for one transfer: the value at source pixel (x, y), already converted for
// the destination (monochrome sources take the destination's colours).
struct Source {
    const Surface* s = nullptr;
    // When set, At replaces the stored pixel by one or zero; otherwise the stored value passes
    // through with its top byte intact.
    bool mono = false;
    uint32_t one = 0;   // white pixels of a monochrome source
    uint32_t zero = 0;  // black pixels
    // At does no range check of its own, so callers have to ask In first.
    bool In(int x, int y) const { return x >= 0 && y >= 0 && x < s->w && y < s->h; }
    uint32_t At(int x, int y) const {
        const uint32_t v = s->Row(y)[x];
        if (!mono) return v;
        // Only the colour bits are tested: a black pixel stored as 0xFF000000 still counts as
        // black, and a non-zero colour counts as white.
        return (v & 0xFFFFFF) ? one : zero;
    }
};

// Records what a transfer left in the clipped box: opaque pixels, or possibly not.
void MarkResult(Surface* dst, cairo_region_t* clip, const RECT& box, bool resultOpaque) {
    // Without a promise of opaque pixels the whole box is reported as written, even where the clip
    // kept pixels unchanged.
    if (!resultOpaque) {
        dst->MarkWritten(box);
        return;
    }
    cairo_rectangle_int_t b{box.left, box.top, box.right - box.left, box.bottom - box.top};
    cairo_region_t* area = cairo_region_create_rectangle(&b);
    cairo_region_intersect(area, clip);
    // MarkOpaque takes a single rectangle. If the clip cuts the box into several pieces, their
    // bounding box would also claim pixels that were not written, so nothing is recorded then, nor
    // when the clip leaves nothing.
    if (cairo_region_num_rectangles(area) == 1) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(area, 0, &c);
        dst->MarkOpaque(RECT{c.x, c.y, c.x + c.width, c.y + c.height});
    }
    cairo_region_destroy(area);
}

// Writes f(destination pixel, x, y) over the clipped destination rectangle.
template <typename F>
void Transfer(Surface* dst, cairo_region_t* clip, const RECT& box, bool resultOpaque, F f) {
    // The callback works on the image memory directly, so pending cairo drawing must land first,
    // and cairo must be told afterwards that the pixels changed under it. Dropping either call can
    // lose drawing or leave cairo with stale content.
    cairo_surface_flush(dst->img);
    ForEachPixel(dst, clip, box, f);
    cairo_surface_mark_dirty(dst->img);
    MarkResult(dst, clip, box, resultOpaque);
}

// The rectangle must lie wholly inside the surface's recorded opaque rectangle; one column beyond
// it is enough to answer false.
bool SourceOpaque(const Surface* s, const RECT& r) {
    return r.left >= s->opaque.left && r.top >= s->opaque.top && r.right <= s->opaque.right &&
           r.bottom <= s->opaque.bottom;
}

// Maps destination index i (0..dn-1) to a source index with mirroring when the signs differ.
std::vector<int> NearestMap(int dn, int sn, int s0) {
    // A zero size gives an empty map, and the loop that divides by it does not run.
    std::vector<int> map(static_cast<size_t>(std::abs(dn)));
    const int ad = std::abs(dn), as = std::abs(sn);
    const bool mirror = (dn < 0) != (sn < 0);
    for (int i = 0; i < ad; ++i) {
        // The product is taken in 64 bits so that large sizes cannot overflow. Two source pixels
        // from s0 = 10 over four destination pixels give 10, 10, 11, 11.
        int k = static_cast<int>(static_cast<long long>(i) * as / ad);
        if (mirror) k = as - 1 - k;
        // A negative source size means the range ends at s0, so its lowest index is s0 + sn. With
        // dn = 4, sn = -2 and s0 = 10 the base is 8 and the mirrored result is 9, 9, 8, 8. Index 0
        // belongs to the left or top edge of the box that DestBox returns.
        map[static_cast<size_t>(i)] = (sn < 0 ? s0 + sn : s0) + k;
    }
    return map;
}

// Normalises negative sizes: x = 10 with w = -4 covers columns 6 to 9. Right and bottom are
// exclusive.
RECT DestBox(int x, int y, int w, int h) {
    return RECT{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
}

// Paints `from` (whose pixel (sx, sy) goes to the destination corner) scaled onto the box of
// the destination through cairo's filtering: the HALFTONE mode.
void PaintFiltered(cairo_t* cr, const RECT& box, double dx, double dy, double scaleX, double scaleY,
                   cairo_surface_t* from, double sx, double sy) {
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
    cairo_clip(cr);
    // The order matters: the origin moves to the destination corner first, then the scale applies
    // around it, so source pixel (sx, sy) lands exactly on (dx, dy). A negative scale flips the
    // picture about that corner.
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, from, -sx, -sy);
    // Padding repeats the edge pixels, so the filter does not blend the border with transparent
    // black from outside the source.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // SOURCE replaces the destination, alpha included, instead of blending over what was there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}

BOOL Blit(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs, DWORD rop,
          bool stretch) {
    // These two flags sit beside the operation code. They have to go before the comparisons with
    // SRCCOPY below, which test the whole value.
    rop &= ~(NOMIRRORBITMAP | CAPTUREBLT);
    // An operation without a source, such as BLACKNESS, leaves before hdcSrc is touched, so the
    // caller may pass a null source DC for it.
    if (!UsesSource(rop)) return PatBlt(hdcDest, xd, yd, wd, hd, rop);
    PairAccess p(hdcDest, hdcSrc);
    if (!p.ok()) return FALSE;
    if (!p.drawable()) return TRUE;
    DcAccess& d = p.dst();
    DcAccess& s = p.src();
    Surface* ds = d.surface();
    Source src;
    src.s = s.surface();
    auto bm = s.dc()->st.bitmap;
    src.mono = s.dc()->memory && bm && bm->mono;
    // A monochrome source is coloured by the destination DC: white pixels take its background
    // colour, black ones its text colour.
    src.one = Opaque(d.dc()->st.bk);
    src.zero = Opaque(d.dc()->st.text);
    const bool dstMono = d.dc()->memory && d.dc()->st.bitmap && d.dc()->st.bitmap->mono;
    // In the other direction, going to a monochrome bitmap, source pixels equal to the source DC's
    // background colour become white and the rest black.
    const uint32_t srcBk = Bgr(s.dc()->st.bk);
    const int sx0 = s.X(xs), sy0 = s.Y(ys);
    const RECT box = DestBox(d.X(xd), d.Y(yd), wd, hd);
    const int boxW = box.right - box.left, boxH = box.bottom - box.top;
    if (boxW <= 0 || boxH <= 0) return TRUE;

    // Filtering mixes neighbouring pixels, so it is kept to plain colour copies whose size
    // changes. Monochrome bitmaps and other raster operations need unmixed pixel values and take
    // the nearest-pixel path.
    const bool halftone = stretch && d.dc()->st.stretch == HALFTONE && (ws != wd || hs != hd) && !src.mono &&
                          rop == SRCCOPY && !dstMono;
    if (halftone) {
        // The source surface may be the destination: paint from a copy then.
        cairo_surface_t* from = src.s->img;
        cairo_surface_t* copy = nullptr;
        if (src.s == ds) {
            copy = cairo_surface_create_similar_image(from, CAIRO_FORMAT_ARGB32, src.s->w, src.s->h);
            cairo_t* c2 = cairo_create(copy);
            cairo_set_source_surface(c2, from, 0, 0);
            cairo_set_operator(c2, CAIRO_OPERATOR_SOURCE);
            cairo_paint(c2);
            cairo_destroy(c2);
            from = copy;
        }
        PaintFiltered(d.Cairo(), box, d.X(xd), d.Y(yd), static_cast<double>(wd) / ws,
                      static_cast<double>(hd) / hs, from, sx0, sy0);
        // The paint goes through cairo, while other transfers touch the pixels directly; flushing
        // makes the result visible to them.
        cairo_surface_flush(ds->img);
        if (copy) cairo_surface_destroy(copy);
        const RECT sr{sx0, sy0, sx0 + ws, sy0 + hs};
        MarkResult(ds, d.Clip(), box, SourceOpaque(src.s, sr));
        return TRUE;
    }

    // Nearest pixels (a plain copy when the sizes match).
    const std::vector<int> mx = stretch ? NearestMap(wd, ws, sx0) : std::vector<int>();
    const std::vector<int> my = stretch ? NearestMap(hd, hs, sy0) : std::vector<int>();
    // Valid only for columns inside box, because the map is indexed from the box's left edge;
    // sourceY follows the same rule for rows.
    auto sourceX = [&](int x) {
        return stretch ? mx[static_cast<size_t>(x - box.left)] : sx0 + (x - box.left);
    };
    auto sourceY = [&](int y) {
        return stretch ? my[static_cast<size_t>(y - box.top)] : sy0 + (y - box.top);
    };
    // Overlapping copies within one surface read from a snapshot of the source rectangle.
    std::vector<uint32_t> snapshot;
    int snapX = 0, snapY = 0, snapW = 0;
    // Source and destination share pixels here. Moving columns 0 to 9 one to the right in place,
    // for instance, would read column 1 after it had been overwritten with column 0.
    if (src.s == ds) {
        int minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
        for (int x = box.left; x < box.right; ++x) {
            minX = std::min(minX, sourceX(x));
            maxX = std::max(maxX, sourceX(x));
        }
        for (int y = box.top; y < box.bottom; ++y) {
            minY = std::min(minY, sourceY(y));
            maxY = std::max(maxY, sourceY(y));
        }
        // The range is cut to the surface before it is copied, since a source rectangle may reach
        // past its edges.
        minX = std::max(minX, 0);
        minY = std::max(minY, 0);
        maxX = std::min(maxX, src.s->w - 1);
        maxY = std::min(maxY, src.s->h - 1);
        // If no source pixel lies on the surface the snapshot stays empty. That is harmless to
        // sourceAt, because the transfer below drops such pixels through In before asking for a
        // value.
        if (maxX >= minX && maxY >= minY) {
            snapX = minX;
            snapY = minY;
            snapW = maxX - minX + 1;
            snapshot.resize(static_cast<size_t>(snapW) * (maxY - minY + 1));
            for (int y = minY; y <= maxY; ++y)
                memcpy(&snapshot[static_cast<size_t>(y - minY) * snapW], src.s->Row(y) + minX,
                       static_cast<size_t>(snapW) * 4);
        }
    }
    // The snapshot holds raw pixels, so the monochrome mapping that Source::At does is repeated
    // here. The arguments are surface coordinates, already checked by In, and are shifted by the
    // snapshot's corner.
    auto sourceAt = [&](int x, int y) -> uint32_t {
        if (!snapshot.empty()) {
            const uint32_t v = snapshot[static_cast<size_t>(y - snapY) * snapW + (x - snapX)];
            return src.mono ? ((v & 0xFFFFFF) ? src.one : src.zero) : v;
        }
        return src.At(x, y);
    };
    const uint32_t pat = Bgr(PatternColor(d.dc()));
    const RECT sr{sx0, sy0, sx0 + std::abs(ws), sy0 + std::abs(hs)};
    const bool opaqueResult = rop != SRCCOPY || src.mono || SourceOpaque(src.s, sr);
    Transfer(ds, d.Clip(), box, opaqueResult, [&](uint32_t& px, int x, int y) {
        const int sx = sourceX(x), sy = sourceY(y);
        // Destination pixels whose source falls off the surface keep their old value.
        if (!src.In(sx, sy)) return;
        uint32_t v = sourceAt(sx, sy);
        if (dstMono) v = ((v & 0xFFFFFF) == srcBk) ? 0xFFFFFFFFu : 0xFF000000u;
        // A plain copy carries the source's top byte along; other operations work on the colour
        // bits only and set the top byte to 0xFF.
        if (rop == SRCCOPY) {
            px = v;
        } else {
            px = 0xFF000000u | (Rop3(rop, pat, v, px) & 0xFFFFFF);
        }
    });
    return TRUE;
}

// A DIB's geometry, checked against the buffer's declared layout.
struct Dib {
    int w = 0;
    int h = 0;
    int bpp = 0;
    // A positive biHeight means the last row of the picture comes first in the buffer. With h = 3,
    // picture row 0 is then buffer row 2, which Row works out so that its callers can count from
    // the top.
    bool bottomUp = false;
    int stride = 0;
    const uint8_t* bits = nullptr;
    // Row and At rely on this: they do no checks, and At knows only three or four bytes a pixel in
    // the order blue, green, red.
    bool Valid() const { return bits && w > 0 && h > 0 && (bpp == 24 || bpp == 32); }
    // Top-down row y of the picture.
    const uint8_t* Row(int y) const { return bits + static_cast<size_t>(bottomUp ? h - 1 - y : y) * stride; }
    uint32_t At(int x, int y) const {
        const uint8_t* p = Row(y) + static_cast<size_t>(x) * (bpp / 8);
        return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
};

bool ReadDib(const BITMAPINFO* bmi, const void* bits, Dib* out) {
    if (!bmi || !bits) return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    // The range check comes before the sign of biHeight is dropped, so the negation below cannot
    // overflow. A height of 0 is refused, while a negative one marks a top-down picture.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 65535 || h.biHeight > 65535 || h.biHeight < -65535)
        return false;
    if (!(h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && h.biBitCount == 32))) return false;
    out->w = h.biWidth;
    out->h = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    out->bpp = h.biBitCount;
    out->bottomUp = h.biHeight > 0;
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, which round up to 4 words
    // or 16 bytes, one of them padding.
    out->stride = ((out->w * out->bpp + 31) / 32) * 4;
    out->bits = static_cast<const uint8_t*>(bits);
    // Other bit depths fail only here, after the fields are filled in, so the contents of out
    // count only when the result is true.
    return out->Valid();
}

}  // namespace

extern "C" {

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    // PatternColor knows a single colour, so a PATCOPY with a hatch or pattern must leave here.
    // Other raster operations stay on the path below and use that one colour even for such
    // brushes.
    if (rop == PATCOPY) {
        // Hatched and pattern brushes fill as FillRect does.
        HBRUSH hb = static_cast<HBRUSH>(GetCurrentObject(hdc, OBJ_BRUSH));
        auto brush = Find<BrushObj>(hb, Kind::Brush);
        if (brush && brush->style != BS_SOLID) {
            if (brush->style == BS_NULL) return TRUE;
            // FillRect takes logical coordinates, so this box is built from the caller's values,
            // without the a.X and a.Y mapping used further down.
            const RECT r = DestBox(x, y, w, h);
            return FillRect(hdc, &r, hb) ? TRUE : FALSE;
        }
    }
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    if (!a.drawable()) return TRUE;
    const RECT box = DestBox(a.X(x), a.Y(y), w, h);
    if (box.right <= box.left || box.bottom <= box.top) return TRUE;
    const uint32_t pat = Bgr(PatternColor(a.dc()));
    const bool needDest = UsesDest(rop);
    Transfer(a.surface(), a.Clip(), box, true, [&](uint32_t& px, int, int) {
        // The source operand is fixed at 0. When the code does not depend on the destination, 0
        // stands in for the old pixel without changing the result. The top byte is set, which is
        // why the transfer reports opaque pixels.
        px = 0xFF000000u | (Rop3(rop, pat, 0, needDest ? px : 0) & 0xFFFFFF);
    });
    return TRUE;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    return Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop, false);
}

BOOL StretchBlt(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
                DWORD rop) {
    // Refusing empty source sizes here keeps the scale divisions in Blit from dividing by zero.
    if (ws == 0 || hs == 0) return FALSE;
    // With equal sizes the stretch flag is off, so Blit builds no index maps and skips the
    // HALFTONE filter.
    const bool same = ws == wd && hs == hd;
    return Blit(hdcDest, xd, yd, wd, hd, hdcSrc, xs, ys, ws, hs, rop, !same);
}

BOOL TransparentBlt(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
                    UINT key) {
    // Negative sizes are refused, so the maps below are not mirrored and the buffer sizes are
    // positive.
    if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return FALSE;
    PairAccess p(hdcDest, hdcSrc);
    if (!p.ok()) return FALSE;
    if (!p.drawable()) return TRUE;
    DcAccess& d = p.dst();
    DcAccess& s = p.src();
    const Surface* ss = s.surface();
    // Nearest pixels are used whatever the DC's stretch mode, since filtering would blend the key
    // colour into its neighbours and the comparison would miss it.
    const std::vector<int> mx = NearestMap(wd, ws, s.X(xs));
    const std::vector<int> my = NearestMap(hd, hs, s.Y(ys));
    const RECT box = DestBox(d.X(xd), d.Y(yd), wd, hd);
    const uint32_t skip = Bgr(key);
    // Copy through a buffer: the source may be the destination.
    std::vector<uint32_t> row(static_cast<size_t>(wd));
    std::vector<uint32_t> pixels(static_cast<size_t>(wd) * hd);
    for (int y = 0; y < hd; ++y) {
        for (int x = 0; x < wd; ++x) {
            const int sx = mx[static_cast<size_t>(x)], sy = my[static_cast<size_t>(y)];
            // Positions outside the source get a marker with a zero top byte, which the transfer
            // recognises and skips.
            pixels[static_cast<size_t>(y) * wd + x] =
                (sx >= 0 && sy >= 0 && sx < ss->w && sy < ss->h) ? ss->Row(sy)[sx] : 0x00FFFFFFu;
        }
    }
    Transfer(d.surface(), d.Clip(), box, false, [&](uint32_t& px, int x, int y) {
        const uint32_t v = pixels[static_cast<size_t>(y - box.top) * wd + (x - box.left)];
        // The key comparison ignores the top byte, so only the colour decides whether a pixel is
        // left out.
        if (v == 0x00FFFFFFu || (Bgr(ToColorref(v)) == skip)) return;
        px = v;
    });
    return TRUE;
}

BOOL AlphaBlend(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
                BLENDFUNCTION blend) {
    // Negative sizes fail, whereas empty rectangles on the next line succeed without drawing.
    if (wd < 0 || hd < 0 || ws < 0 || hs < 0 || blend.BlendOp != AC_SRC_OVER) return FALSE;
    if (wd == 0 || hd == 0 || ws == 0 || hs == 0) return TRUE;
    PairAccess p(hdcDest, hdcSrc);
    if (!p.ok()) return FALSE;
    if (!p.drawable()) return TRUE;
    DcAccess& d = p.dst();
    DcAccess& s = p.src();
    Surface* ss = s.surface();
    const int sx0 = s.X(xs), sy0 = s.Y(ys);
    // The source rectangle must lie entirely on the surface: unlike the other transfers here, this
    // one fails instead of skipping the missing pixels.
    if (sx0 < 0 || sy0 < 0 || sx0 + ws > ss->w || sy0 + hs > ss->h) return FALSE;
    // Without per-pixel alpha the source counts as opaque: its bytes read as RGB24.
    cairo_surface_t* view = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(ss->img),
        (blend.AlphaFormat & AC_SRC_ALPHA) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, ss->w, ss->h,
        ss->Stride());
    // The view wraps the surface's own memory and copies nothing, so it must not outlive that
    // surface. AC_SRC_ALPHA expects premultiplied colour, which is also what ARGB32 holds, so no
    // conversion is needed.
    cairo_surface_t* from = view;
    cairo_surface_t* copy = nullptr;
    // Blending a surface onto itself could read pixels already blended, so the source is first
    // copied whole. Copying from an RGB24 view fills in full alpha.
    if (ss == d.surface()) {
        copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ss->w, ss->h);
        cairo_t* c2 = cairo_create(copy);
        cairo_set_source_surface(c2, view, 0, 0);
        cairo_set_operator(c2, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c2);
        cairo_destroy(c2);
        from = copy;
    }
    cairo_t* cr = d.Cairo();
    cairo_save(cr);
    cairo_rectangle(cr, d.X(xd), d.Y(yd), wd, hd);
    cairo_clip(cr);
    cairo_translate(cr, d.X(xd), d.Y(yd));
    cairo_scale(cr, static_cast<double>(wd) / ws, static_cast<double>(hd) / hs);
    cairo_set_source_surface(cr, from, -sx0, -sy0);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             (ws == wd && hs == hd) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The constant alpha multiplies the per-pixel alpha: 128 scales the source by about 0.502, and
    // 255 leaves it as it is.
    if (blend.SourceConstantAlpha == 255) {
        cairo_paint(cr);
    } else {
        cairo_paint_with_alpha(cr, blend.SourceConstantAlpha / 255.0);
    }
    cairo_restore(cr);
    cairo_surface_flush(d.surface()->img);
    cairo_surface_destroy(view);
    if (copy) cairo_surface_destroy(copy);
    return TRUE;
}

int StretchDIBits(HDC hdc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits,
                  const BITMAPINFO* bmi, UINT usage, DWORD rop) {
    Dib dib;
    if (usage != DIB_RGB_COLORS || !ReadDib(bmi, bits, &dib) || ws == 0 || hs == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The source rectangle of a bottom-up DIB counts from its lower-left corner.
    const int top = dib.bottomUp ? dib.h - ys - hs : ys;
    DcAccess a(hdc);
    if (!a.ok()) return 0;
    // A DC with nothing to draw on reports the full count, as does an empty destination below; 0
    // is kept for failure.
    if (!a.drawable()) return std::abs(hs);
    Surface* ds = a.surface();
    const RECT box = DestBox(a.X(xd), a.Y(yd), wd, hd);
    if (box.right <= box.left || box.bottom <= box.top) return std::abs(hs);
    if (a.dc()->st.stretch == HALFTONE && (ws != wd || hs != hd) && rop == SRCCOPY) {
        // Convert the source rectangle to RGB24 and let cairo filter it.
        const int sx = std::clamp(xs, 0, dib.w), sy = std::clamp(top, 0, dib.h);
        // Only the part of the rectangle inside the picture is converted. The offsets xs - sx and
        // top - sy passed to PaintFiltered keep the scale and position right: with xs = -5, sx is
        // 0 and the picture starts 5 source pixels in from the corner.
        const int sw = std::clamp(xs + ws, 0, dib.w) - sx, sh = std::clamp(top + hs, 0, dib.h) - sy;
        if (sw <= 0 || sh <= 0) return std::abs(hs);
        cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sw, sh);
        uint8_t* td = cairo_image_surface_get_data(tmp);
        const int ts = cairo_image_surface_get_stride(tmp);
        for (int y = 0; y < sh; ++y) {
            uint32_t* out = reinterpret_cast<uint32_t*>(td + static_cast<size_t>(y) * ts);
            if (dib.bpp == 32) {
                // The fourth byte may hold anything, because cairo ignores it in RGB24.
                memcpy(out, dib.Row(sy + y) + static_cast<size_t>(sx) * 4, static_cast<size_t>(sw) * 4);
            } else {
                const uint8_t* in = dib.Row(sy + y) + static_cast<size_t>(sx) * 3;
                for (int x = 0; x < sw; ++x, in += 3)
                    out[x] = (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
            }
        }
        cairo_surface_mark_dirty(tmp);
        PaintFiltered(a.Cairo(), box, a.X(xd), a.Y(yd), static_cast<double>(wd) / ws,
                      static_cast<double>(hd) / hs, tmp, xs - sx, top - sy);
        cairo_surface_flush(ds->img);
        cairo_surface_destroy(tmp);
        MarkResult(ds, a.Clip(), box, true);
        return std::abs(hs);
    }
    cairo_region_t* clip = a.Clip();
    if (rop == SRCCOPY && dib.bpp == 32 && ws == wd && hs == hd && wd > 0 && hd > 0) {
        // A player's picture at the window's size: whole rows, the unused byte made opaque.
        cairo_surface_flush(ds->img);
        cairo_rectangle_int_t b{box.left, box.top, box.right - box.left, box.bottom - box.top};
        cairo_region_t* area = cairo_region_create_rectangle(&b);
        cairo_region_intersect(area, clip);
        const int shift = xs - box.left;  // source column of a destination column
        for (int i = 0; i < cairo_region_num_rectangles(area); ++i) {
            cairo_rectangle_int_t c;
            cairo_region_get_rectangle(area, i, &c);
            // Source column 0 lands on destination column -shift. With xs = 0 and box.left = 20,
            // shift is -20, so the copy runs from column 20 to at most 20 + dib.w, within the clip
            // piece.
            const int x0 = std::max(c.x, -shift), x1 = std::min(c.x + c.width, dib.w - shift);
            if (x1 <= x0) continue;
            for (int y = c.y; y < c.y + c.height; ++y) {
                const int sy = top + (y - box.top);
                if (sy < 0 || sy >= dib.h) continue;
                uint32_t* out = ds->Row(y) + x0;
                memcpy(out, dib.Row(sy) + static_cast<size_t>(x0 + shift) * 4, static_cast<size_t>(x1 - x0) * 4);
                // The picture's fourth byte has no meaning as alpha, but the surface's top byte
                // does, so it is forced to 255 after the row copy.
                for (int x = 0; x < x1 - x0; ++x) out[x] |= 0xFF000000u;
            }
        }
        cairo_region_destroy(area);
        cairo_surface_mark_dirty(ds->img);
        MarkResult(ds, clip, box, true);
        return std::abs(hs);
    }
    const std::vector<int> mx = NearestMap(wd, ws, xs);
    const std::vector<int> my = NearestMap(hd, hs, top);
    const uint32_t pat = Bgr(PatternColor(a.dc()));
    cairo_surface_flush(ds->img);
    if (rop == SRCCOPY && dib.bpp == 24) {
        // The common frame path: byte offsets worked out once, source rows in range only.
        std::vector<int> offset(mx.size());
        // Byte offsets of the source columns, with -1 for a column outside the picture; the row
        // loop trims those from both ends.
        for (size_t i = 0; i < mx.size(); ++i) offset[i] = (mx[i] >= 0 && mx[i] < dib.w) ? mx[i] * 3 : -1;
        cairo_rectangle_int_t b{box.left, box.top, box.right - box.left, box.bottom - box.top};
        cairo_region_t* area = cairo_region_create_rectangle(&b);
        cairo_region_intersect(area, clip);
        for (int i = 0; i < cairo_region_num_rectangles(area); ++i) {
            cairo_rectangle_int_t c;
            cairo_region_get_rectangle(area, i, &c);
            for (int y = c.y; y < c.y + c.height; ++y) {
                const int sy = my[static_cast<size_t>(y - box.top)];
                if (sy < 0 || sy >= dib.h) continue;
                const uint8_t* in = dib.Row(sy);
                uint32_t* out = ds->Row(y) + c.x;
                // Moves the table to the clip piece, so off[0], like out[0], belongs to column
                // c.x.
                const int* off = offset.data() + (c.x - box.left);
                // The map runs one way, so columns outside the picture sit at the ends only.
                int x0 = 0, x1 = c.width;
                while (x0 < x1 && off[x0] < 0) ++x0;
                while (x1 > x0 && off[x1 - 1] < 0) --x1;
                // Four-byte loads, except where the fourth byte could lie past the buffer's end.
                int safe = x1;
                if ((dib.bottomUp ? sy == 0 : sy == dib.h - 1) && dib.stride == dib.w * 3) {
                    while (safe > x0 && off[safe - 1] + 4 > dib.stride) --safe;
                }
                for (int x = x0; x < safe; ++x) {
                    uint32_t v;
                    memcpy(&v, in + off[x], 4);
                    // The fourth byte loaded is the next pixel's blue or padding; the OR
                    // overwrites it with full alpha.
                    out[x] = 0xFF000000u | v;
                }
                for (int x = safe; x < x1; ++x) {
                    const uint8_t* q = in + off[x];
                    out[x] = 0xFF000000u | (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
                }
            }
        }
        cairo_region_destroy(area);
        cairo_surface_mark_dirty(ds->img);
        MarkResult(ds, clip, box, true);
        return std::abs(hs);
    }
    // What remains are raster operations other than SRCCOPY, and 32-bit pictures that are resized
    // or mirrored without filtering. Pixels that map outside the picture stay unchanged.
    Transfer(ds, clip, box, true, [&](uint32_t& px, int x, int y) {
        const int sx = mx[static_cast<size_t>(x - box.left)], sy = my[static_cast<size_t>(y - box.top)];
        if (sx < 0 || sy < 0 || sx >= dib.w || sy >= dib.h) return;
        const uint32_t v = dib.At(sx, sy);
        px = rop == SRCCOPY ? v : 0xFF000000u | (Rop3(rop, pat, v, px) & 0xFFFFFF);
    });
    return std::abs(hs);
}

int SetDIBitsToDevice(HDC hdc, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* bmi, UINT usage) {
    if (!bmi || !bits || lines == 0) return 0;
    // The buffer holds `lines` scan lines from scan line `start` (counted from the bottom of a
    // bottom-up DIB): describe just those.
    BITMAPINFO part = *bmi;
    const LONG height = bmi->bmiHeader.biHeight;
    if (height > 0) {
        part.bmiHeader.biHeight = static_cast<LONG>(lines);
        // Moves the source origin into the band. For a bottom-up DIB with ys = 0, h = 100, start =
        // 40 and lines = 20, ys becomes -40 and top is -40, so the band fills destination rows 40
        // to 59 and the others are skipped.
        ys -= static_cast<int>(start);
    } else {
        part.bmiHeader.biHeight = -static_cast<LONG>(lines);
        ys -= static_cast<int>(start);
    }
    const int done = StretchDIBits(hdc, xd, yd, static_cast<int>(w), static_cast<int>(h), xs, ys,
                                   static_cast<int>(w), static_cast<int>(h), bits, &part, usage, SRCCOPY);
    // StretchDIBits counts the rows of the rectangle, while this call answers with the scan lines
    // supplied, so only zero or non-zero is taken from it.
    return done ? static_cast<int>(lines) : 0;
}

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, LPVOID out, LPBITMAPINFO bmi, UINT usage) {
    auto bm = Find<BitmapObj>(hbm, Kind::Bitmap);
    if (!bm || !bmi || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface* s = bm->surface.get();
    SurfaceLock lock(s, false);
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    // Without a buffer this is a query: it fills in the header and returns the height. A bit depth
    // of 24 or 32 is respected and another becomes 32, so the header then suits a second call with
    // a buffer of biSizeImage bytes.
    if (!out) {
        h.biWidth = s->w;
        h.biHeight = s->h;
        h.biPlanes = 1;
        if (h.biBitCount != 24 && h.biBitCount != 32) h.biBitCount = 32;
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(((s->w * h.biBitCount + 31) / 32) * 4 * s->h);
        return s->h;
    }
    // The width has to match the bitmap exactly, because the row length written to the buffer
    // follows from it.
    if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth != s->w) return 0;
    const bool bottomUp = h.biHeight > 0;
    const int stride = ((s->w * h.biBitCount + 31) / 32) * 4;
    auto* dst = static_cast<uint8_t*>(out);
    int copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        const int scan = static_cast<int>(start + i);  // scan lines count from the bottom of a bottom-up DIB
        if (scan >= s->h) break;
        const int y = bottomUp ? s->h - 1 - scan : scan;
        const uint32_t* in = s->Row(y);
        // Buffer rows count from 0 even when start does not, so the buffer needs room only for the
        // lines asked for.
        uint8_t* o = dst + static_cast<size_t>(i) * stride;
        if (h.biBitCount == 32) {
            memcpy(o, in, static_cast<size_t>(s->w) * 4);
        } else {
            // Padding bytes at the end of a 24-bit row are not written; at a width of 5 the
            // sixteenth byte keeps its old value.
            for (int x = 0; x < s->w; ++x, o += 3) {
                const COLORREF c = ToColorref(in[x]);
                o[0] = GetBValue(c);
                o[1] = GetGValue(c);
                o[2] = GetRValue(c);
            }
        }
        ++copied;
    }
    return copied;
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
              UINT usage) {
    auto bm = Find<BitmapObj>(hbm, Kind::Bitmap);
    Dib dib;
    if (!bm || usage != DIB_RGB_COLORS || !ReadDib(bmi, bits, &dib)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface* s = bm->surface.get();
    SurfaceLock lock(s, true);
    int copied = 0;
    for (UINT i = 0; i < lines && static_cast<int>(start + i) < dib.h; ++i) {
        const int scan = static_cast<int>(start + i);
        const int y = dib.bottomUp ? dib.h - 1 - scan : scan;  // top-down row in the picture
        // The picture is aligned with the bitmap's top-left corner. Rows below the bitmap are
        // passed over and not counted, and the column loop stops at the narrower width.
        if (y >= s->h) continue;
        uint32_t* o = s->Row(y);
        const uint8_t* in = dib.bits + static_cast<size_t>(scan) * dib.stride;
        for (int x = 0; x < std::min(s->w, dib.w); ++x) {
            if (dib.bpp == 32) {
                memcpy(&o[x], in + x * 4, 4);
            } else {
                o[x] = 0xFF000000u | (uint32_t(in[x * 3 + 2]) << 16) | (uint32_t(in[x * 3 + 1]) << 8) |
                       in[x * 3];
            }
        }
        ++copied;
    }
    cairo_surface_mark_dirty(s->img);
    // 32-bit rows bring their own top byte, so the bitmap is reported as written, not as opaque.
    s->MarkWritten(RECT{0, 0, s->w, s->h});
    return copied;
}

// Copies rows from the top, four bytes a pixel with no padding, until cb bytes are used up. At a
// width of 10 and cb = 100 that is two full rows of 40 bytes and 20 bytes of the third. The result
// is the number of bytes written.
LONG GetBitmapBits(HBITMAP hbm, LONG cb, LPVOID out) {
    auto bm = Find<BitmapObj>(hbm, Kind::Bitmap);
    if (!bm || !out || cb <= 0) return 0;
    Surface* s = bm->surface.get();
    SurfaceLock lock(s, false);
    const size_t row = static_cast<size_t>(s->w) * 4;
    LONG done = 0;
    for (int y = 0; y < s->h && done < cb; ++y) {
        const size_t n = std::min<size_t>(row, static_cast<size_t>(cb - done));
        memcpy(static_cast<uint8_t*>(out) + done, s->Row(y), n);
        done += static_cast<LONG>(n);
    }
    return done;
}

// Does no work: the pixel loops and cairo paints above have written or flushed their results
// before they return.
BOOL GdiFlush() {
    return TRUE;
}

}  // extern "C"
