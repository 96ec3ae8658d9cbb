// Lines, shapes, rectangle fills and frames, edges and frame controls, pixels. One-pixel pens are
// rasterised here with GDI's rules (the end point of a line is not drawn); wider pens, curves and
// brush fills of shapes go through cairo without anti-aliasing.
#include "ZVGdiInternal.h"

#include <cmath>
#include <cstring>

using namespace zvgdi;

namespace {

// Combines pen and destination bit by bit. The complements set the top byte, so the result is
// masked again and alpha is forced to full: R2_NOT turns 0xFF102030 into 0xFFEFDFCF. An unknown
// mode acts as a plain copy of the pen.
uint32_t Rop2(int rop2, uint32_t pen, uint32_t dst) {
    pen &= 0xFFFFFF;
    dst &= 0xFFFFFF;
    uint32_t out;
    switch (rop2) {
        case R2_BLACK:
            out = 0;
            break;
        case R2_NOTMERGEPEN:
            out = ~(pen | dst);
            break;
        case R2_MASKNOTPEN:
            out = ~pen & dst;
            break;
        case R2_NOTCOPYPEN:
            out = ~pen;
            break;
        case R2_MASKPENNOT:
            out = pen & ~dst;
            break;
        case R2_NOT:
            out = ~dst;
            break;
        case R2_XORPEN:
            out = pen ^ dst;
            break;
        case R2_NOTMASKPEN:
            out = ~(pen & dst);
            break;
        case R2_MASKPEN:
            out = pen & dst;
            break;
        case R2_NOTXORPEN:
            out = ~(pen ^ dst);
            break;
        case R2_NOP:
            out = dst;
            break;
        case R2_MERGENOTPEN:
            out = ~pen | dst;
            break;
        case R2_MERGEPENNOT:
            out = pen | ~dst;
            break;
        case R2_MERGEPEN:
            out = pen | dst;
            break;
        case R2_WHITE:
            out = 0xFFFFFF;
            break;
        default:
            out = pen;
            break;
    }
    return 0xFF000000u | (out & 0xFFFFFF);
}

// The stock DC pen has no colour of its own, so it is looked up in the DC on each call.
COLORREF PenColor(const Dc* dc) {
    return dc->st.pen->dcPen ? dc->st.dcPen : dc->st.pen->color;
}

int PenStyle(const Dc* dc) {
    // Masks off the end cap and join bits that share the style word; StrokeWide reads those
    // separately.
    return dc->st.pen->style & PS_STYLE_MASK;
}

// Pixels of a one-pixel pen: GDI's styles, the background colour in the gaps when opaque.
class Plotter {
public:
    // Copies the pen, background and mix mode once, so changes to the DC during plotting have no
    // effect. The clip is borrowed from the access, which must outlive the plotter.
    explicit Plotter(DcAccess& a) : a_(a), clip_(a.Clip()) {
        const Dc* dc = a.dc();
        color_ = Opaque(PenColor(dc));
        bk_ = Opaque(dc->st.bk);
        rop2_ = dc->st.rop2;
        opaqueGaps_ = dc->st.bkMode == OPAQUE;
        switch (PenStyle(dc)) {
            case PS_DASH:
                // Lengths in pixels, alternating drawn and gap. An empty pattern, as for solid
                // pens, means every pixel is drawn.
                pattern_ = {18, 6};
                break;
            case PS_DOT:
                pattern_ = {3, 3};
                break;
            case PS_DASHDOT:
                pattern_ = {9, 6, 3, 6};
                break;
            case PS_DASHDOTDOT:
                pattern_ = {9, 3, 3, 3, 3, 3};
                break;
            default:
                break;
        }
    }

    void Plot(int x, int y) {
        bool on = true;
        if (!pattern_.empty()) {
            int period = 0;
            for (int p : pattern_) period += p;
            // The step advances before any clipping, so a partly hidden line keeps its dashes in
            // place. It also carries on from one Line call to the next. With the pattern 18, 6,
            // step 20 passes the first 18 and lands at 2 within the gap.
            int k = step_++ % period;
            for (size_t i = 0; i < pattern_.size(); ++i) {
                if (k < pattern_[i]) {
                    on = (i % 2) == 0;
                    break;
                }
                k -= pattern_[i];
            }
        }
        if (!on && !opaqueGaps_) return;
        Surface* s = a_.surface();
        // The surface bounds are tested before the region, so a point outside the surface is
        // turned away without a region lookup.
        if (x < 0 || y < 0 || x >= s->w || y >= s->h || !cairo_region_contains_point(clip_, x, y)) return;
        uint32_t& px = s->Row(y)[x];
        px = Rop2(rop2_, on ? color_ : bk_, px);
        touched_ = true;
    }

    // GDI's line: from (x0, y0) up to, not including, (x1, y1).
    void Line(int x0, int y0, int x1, int y1) {
        // Bresenham's method, with err tracking the distance from the ideal line in whole numbers.
        // From (0,0) to (3,1) it starts with dx 3, dy 1, err 2 and plots (0,0), (1,0), (2,1), then
        // stops on reaching (3,1). A line whose ends coincide draws nothing.
        const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx - dy;
        int x = x0, y = y0;
        while (x != x1 || y != y1) {
            Plot(x, y);
            const int e2 = 2 * err;
            // Both tests use the e2 taken before either step, so a single pass can move in x and y
            // together, which gives the diagonal moves.
            if (e2 > -dy) {
                err -= dy;
                x += sx;
            }
            if (e2 < dx) {
                err += dx;
                y += sy;
            }
        }
    }

    ~Plotter() {
        // Pixels were written behind cairo's back, so it is told once at the end, and only if
        // something was really drawn.
        if (touched_) cairo_surface_mark_dirty(a_.surface()->img);
    }

private:
    DcAccess& a_;
    cairo_region_t* clip_;
    uint32_t color_ = 0;
    uint32_t bk_ = 0;
    int rop2_ = R2_COPYPEN;
    bool opaqueGaps_ = false;
    std::vector<int> pattern_;
    int step_ = 0;
    bool touched_ = false;
};

bool ThinPen(const Dc* dc) {
    // Width 0 counts as thin, as it does in GDI.
    return dc->st.pen->width <= 1;
}

// A wide pen's outline of the current path (surface pixels).
void StrokeWide(DcAccess& a, cairo_t* cr) {
    const Dc* dc = a.dc();
    // Restores the source, width, cap and join for later drawing in the same context. The path
    // isn't part of the saved state: the stroke uses it up, so it has to be added again for
    // another use.
    cairo_save(cr);
    SetSource(cr, PenColor(dc));
    cairo_set_line_width(cr, dc->st.pen->width);
    // Pens without these bits get round caps and joins, as the PS_ENDCAP_ROUND and PS_JOIN_ROUND
    // values are zero.
    const int cap = dc->st.pen->style & 0xF00, join = dc->st.pen->style & 0xF000;
    cairo_set_line_cap(cr, cap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                           : cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, join == PS_JOIN_BEVEL   ? CAIRO_LINE_JOIN_BEVEL
                            : join == PS_JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                    : CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_restore(cr);
    a.surface()->MarkWritten(RECT{0, 0, 0, 0});
}

// A hatch or pattern brush as a cairo source aligned to the brush origin.
cairo_pattern_t* BrushPattern(DcAccess& a, const BrushObj& b) {
    // The caller owns the returned pattern. A pattern brush without a bitmap falls through to the
    // hatch code below.
    const Dc* dc = a.dc();
    if (b.style == BS_PATTERN && b.pattern) {
        cairo_pattern_t* p = cairo_pattern_create_for_surface(b.pattern->img);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        // A pattern matrix maps surface pixels to pattern pixels, hence the minus signs: with an
        // offset of 10 and a brush origin of 3, pixel 13 reads pattern column 0. Neighbouring
        // fills then line up wherever their own edges fall.
        cairo_matrix_init_translate(&m, -(a.Offset().x + dc->st.brushOrg.x),
                                    -(a.Offset().y + dc->st.brushOrg.y));
        cairo_pattern_set_matrix(p, &m);
        return p;
    }
    // 8 x 8 hatch cell.
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    uint32_t* d = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(cell));
    // Cairo gives the stride in bytes; dividing by 4 makes it a step in 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(cell) / 4;
    const uint32_t fg = Opaque(b.color), bg = dc->st.bkMode == OPAQUE ? Opaque(dc->st.bk) : 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (b.hatch) {
                case HS_HORIZONTAL:
                    // The cell repeats every 8 pixels, so one row or column set in it becomes a
                    // line in every eighth row or column of the fill.
                    on = y == 7;
                    break;
                case HS_VERTICAL:
                    on = x == 7;
                    break;
                case HS_FDIAGONAL:
                    on = x == y;
                    break;
                case HS_BDIAGONAL:
                    on = x == 7 - y;
                    break;
                case HS_CROSS:
                    on = x == 7 || y == 7;
                    break;
                default:
                    on = x == y || x == 7 - y;
                    break;
            }
            d[y * stride + x] = on ? fg : bg;
        }
    }
    cairo_surface_mark_dirty(cell);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(cell);
    // The pattern holds its own reference to the cell, so this drops only the local one.
    cairo_surface_destroy(cell);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -(a.Offset().x + dc->st.brushOrg.x), -(a.Offset().y + dc->st.brushOrg.y));
    cairo_pattern_set_matrix(p, &m);
    return p;
}

// Fills the current path of cr (surface pixels) with a brush, under the DC's mix mode.
void FillPath(DcAccess& a, cairo_t* cr, const BrushObj& b, COLORREF dcBrush, bool keepPath = false) {
    // The path is used up on every way out of this function unless keepPath is set, even when
    // nothing is painted. Otherwise it would leak into the next figure drawn with the shared
    // context.
    if (b.style == BS_NULL) {
        if (!keepPath) cairo_new_path(cr);
        return;
    }
    const Dc* dc = a.dc();
    // The DC's brush colour comes in as an argument and counts only for the stock DC brush.
    const COLORREF color = b.dcBrush ? dcBrush : b.color;
    if (dc->st.rop2 != R2_COPYPEN && b.style == BS_SOLID) {
        // A mix mode other than copy: rasterise the path into a mask and mix pixel by pixel.
        double x1, y1, x2, y2;
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
        // Rounded outwards so that no touched pixel is lost: an extent of 2.5 to 7.5 becomes 2 to
        // 8. An empty path has zero extents and skips the block.
        const RECT box{static_cast<LONG>(std::floor(x1)), static_cast<LONG>(std::floor(y1)),
                       static_cast<LONG>(std::ceil(x2)), static_cast<LONG>(std::ceil(y2))};
        const int w = box.right - box.left, h = box.bottom - box.top;
        if (w > 0 && h > 0) {
            cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
            cairo_t* mc = cairo_create(mask);
            // Without anti-aliasing a mask pixel is either zero or full, so the test below needs
            // no threshold and no pixel is mixed in part.
            cairo_set_antialias(mc, CAIRO_ANTIALIAS_NONE);
            // Moves the box's corner to the mask's origin, which keeps the mask as small as the
            // figure. The lookup below subtracts the same corner.
            cairo_translate(mc, -box.left, -box.top);
            cairo_path_t* path = cairo_copy_path(cr);
            cairo_append_path(mc, path);
            cairo_path_destroy(path);
            // The mask has a context of its own, so the rule chosen by PolyPolygon must be carried
            // over or holes would come out differently than in copy mode.
            cairo_set_fill_rule(mc, cairo_get_fill_rule(cr));
            cairo_fill(mc);
            cairo_destroy(mc);
            cairo_surface_flush(mask);
            const uint8_t* md = cairo_image_surface_get_data(mask);
            const int ms = cairo_image_surface_get_stride(mask);
            const uint32_t pen = Opaque(color);
            const int rop2 = dc->st.rop2;
            // Direct pixel access needs a flush before it, so that earlier cairo drawing is in
            // memory, and a dirty mark after it, so that cairo sees the change.
            cairo_surface_flush(a.surface()->img);
            ForEachPixel(a.surface(), a.Clip(), box, [&](uint32_t& px, int x, int y) {
                if (md[(y - box.top) * ms + (x - box.left)]) px = Rop2(rop2, pen, px);
            });
            cairo_surface_mark_dirty(a.surface()->img);
            cairo_surface_destroy(mask);
        }
        if (!keepPath) cairo_new_path(cr);
        return;
    }
    if (b.style == BS_SOLID) {
        SetSource(cr, color);
    } else {
        cairo_pattern_t* p = BrushPattern(a, b);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        // Brush pixels may carry any alpha, so the opaque rectangle can't be kept. The whole
        // surface is named, which drops it wherever the figure lies.
        a.surface()->MarkWritten(RECT{0, 0, a.surface()->w, a.surface()->h});
    }
    // Source pixels replace the old ones, alpha included, instead of being blended over them. The
    // operator is put back afterwards because the context is shared by the whole access.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (keepPath) {
        cairo_fill_preserve(cr);
    } else {
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Fills a rectangle of surface pixels with a brush (FillRect: always a copy).
void FillBox(DcAccess& a, const RECT& r, const BrushObj& b) {
    // Empty and reversed rectangles draw nothing, so callers may pass the leftovers of a frame or
    // edge without checking them.
    if (r.right <= r.left || r.bottom <= r.top || b.style == BS_NULL) return;
    cairo_t* cr = a.Cairo();
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    const int rop2 = a.dc()->st.rop2;
    // FillPath reads the mix mode from the DC, so it is switched to copy for this one call. The DC
    // is locked by the access, so other threads that take the lock don't see the temporary value.
    a.dc()->st.rop2 = R2_COPYPEN;
    FillPath(a, cr, b, a.dc()->st.dcBrush);
    a.dc()->st.rop2 = rop2;
    if (b.style == BS_SOLID) {
        // What of the rectangle the clip lets through is now opaque.
        cairo_rectangle_int_t box{r.left, r.top, r.right - r.left, r.bottom - r.top};
        cairo_region_t* area = cairo_region_create_rectangle(&box);
        cairo_region_intersect(area, a.Clip());
        // Only a single remaining rectangle is recorded. A box from 0 to 100 under a clip from 20
        // to 60 marks 20 to 60; a clip that leaves several pieces marks none of them, which
        // understates the opaque area but doesn't falsify it.
        if (cairo_region_num_rectangles(area) == 1) {
            cairo_rectangle_int_t c;
            cairo_region_get_rectangle(area, 0, &c);
            a.surface()->MarkOpaque(RECT{c.x, c.y, c.x + c.width, c.y + c.height});
        }
        cairo_region_destroy(area);
    }
}

// Converts logical coordinates to surface pixels without sorting the edges; a caller that accepts
// reversed corners applies NormalRect first.
RECT Box(DcAccess& a, const RECT& r) {
    return RECT{a.X(r.left), a.Y(r.top), a.X(r.right), a.Y(r.bottom)};
}

// The outline of a one-pixel or inside-frame rectangle as four bands (surface pixels).
void FrameBands(DcAccess& a, const RECT& r, int w, const BrushObj& b) {
    // When opposite bands would meet or overlap, the frame is the whole rectangle: one 4 pixels
    // wide with w = 2 has no inside left.
    if (r.right - r.left <= 2 * w || r.bottom - r.top <= 2 * w) {
        FillBox(a, r, b);
        return;
    }
    FillBox(a, RECT{r.left, r.top, r.right, r.top + w}, b);
    FillBox(a, RECT{r.left, r.bottom - w, r.right, r.bottom}, b);
    // The side bands leave out the rows already covered above and below, so no pixel is filled
    // twice. For a 10 x 6 box and w = 1, the top and bottom take 10 pixels each and the sides 4
    // each.
    FillBox(a, RECT{r.left, r.top + w, r.left + w, r.bottom - w}, b);
    FillBox(a, RECT{r.right - w, r.top + w, r.right, r.bottom - w}, b);
}

// Lets outlines go through the rectangle fills. The DC pen's colour is settled here, so the
// temporary brush needs no DC lookup later.
BrushObj PenBrush(const Dc* dc) {
    BrushObj b;
    b.color = PenColor(dc);
    return b;
}

// Rectangle, RoundRect and Ellipse share this: the brush fills the inside, the pen outlines.
enum class Shape { Rect, Round, Ellipse };

void AddShapePath(cairo_t* cr, Shape shape, double l, double t, double r, double b, double cw, double ch) {
    cairo_new_path(cr);
    // Leaves an empty path for an empty box, so the caller's fill and stroke then draw nothing.
    if (r <= l || b <= t) return;
    if (shape == Shape::Rect) {
        cairo_rectangle(cr, l, t, r - l, b - t);
        return;
    }
    if (shape == Shape::Ellipse) {
        // An ellipse is a rounded rectangle whose corners take up the whole box, so its four
        // quarter arcs meet without straight sides.
        cw = r - l;
        ch = b - t;
    }
    // cw and ch are full corner diameters, halved here and limited to half the box so that
    // opposite corners can't overlap: a 100 x 40 box with 60 x 60 corners gets radii of 30 and 20.
    RoundedRectPath(cr, l, t, r, b, std::min(cw / 2, (r - l) / 2), std::min(ch / 2, (b - t) / 2));
}

// Fails only for a bad DC; a DC that can't be drawn on counts as success with nothing painted.
// Corners may come in any order, since the box is sorted before it is converted.
BOOL DrawShape(HDC hdc, Shape shape, int l, int t, int r, int b, int cw, int ch) {
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    if (!a.drawable()) return TRUE;
    Dc* dc = a.dc();
    const RECT box = Box(a, NormalRect(l, t, r, b));
    const int style = PenStyle(dc);
    const bool noPen = style == PS_NULL;
    const int w = std::max(1, dc->st.pen->width);
    // Plain rectangles avoid cairo strokes when the outline can be made of whole pixels:
    // inside-frame pens of any width, and other visible pens one pixel wide. Wider centred pens
    // and the remaining shapes go on below.
    if (shape == Shape::Rect && (style == PS_INSIDEFRAME || (w == 1 && !noPen))) {
        // Pixel-exact: the outline takes the outer pixels, the brush the rest.
        const int bw = style == PS_INSIDEFRAME ? w : 1;
        const RECT inner{box.left + bw, box.top + bw, box.right - bw, box.bottom - bw};
        // FillBox is always a copy, so it serves only the copy mode; other mix modes go to
        // FillPath, which reads the mode from the DC.
        if (dc->st.rop2 == R2_COPYPEN) {
            FillBox(a, inner, *dc->st.brush);
        } else {
            cairo_t* cr = a.Cairo();
            cairo_rectangle(cr, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top);
            FillPath(a, cr, *dc->st.brush, dc->st.dcBrush);
        }
        if (style == PS_SOLID && dc->st.rop2 == R2_COPYPEN) {
            FrameBands(a, box, 1, PenBrush(dc));
        } else if (style == PS_INSIDEFRAME) {
            FrameBands(a, box, bw, PenBrush(dc));
        } else {
            // Dashed pens and other mix modes need single pixels. Each line leaves out its end
            // point, where the next one starts, so every corner is plotted once: a 10 x 10 box
            // gives four runs of 9, or 36 pixels. With R2_XORPEN a corner plotted twice would
            // cancel out.
            Plotter p(a);
            p.Line(box.left, box.top, box.right - 1, box.top);
            p.Line(box.right - 1, box.top, box.right - 1, box.bottom - 1);
            p.Line(box.right - 1, box.bottom - 1, box.left, box.bottom - 1);
            p.Line(box.left, box.bottom - 1, box.left, box.top);
        }
        return TRUE;
    }
    cairo_t* cr = a.Cairo();
    if (noPen) {
        // Without a pen the figure is one pixel smaller, as on Windows.
        AddShapePath(cr, shape, box.left, box.top, box.right - 1, box.bottom - 1, cw, ch);
        FillPath(a, cr, *dc->st.brush, dc->st.dcBrush);
        return TRUE;
    }
    // The pen's centre line runs through the outer pixels' centres (inside-frame: within the box).
    const double inset = style == PS_INSIDEFRAME ? w / 2.0 : 0.5;
    // With an inside-frame pen of width 4 on a box from 0 to 20, the path runs from 2 to 18 and
    // the stroke covers 0 to 20, staying inside the box.
    const double l2 = box.left + inset, t2 = box.top + inset, r2 = box.right - inset, b2 = box.bottom - inset;
    AddShapePath(cr, shape, l2, t2, r2, b2, cw - (style == PS_INSIDEFRAME ? w - 1 : 0),
                 ch - (style == PS_INSIDEFRAME ? w - 1 : 0));
    // The fill uses up the path, so it is built a second time for the outline. The fill comes
    // first so that the pen ends up on top.
    FillPath(a, cr, *dc->st.brush, dc->st.dcBrush);
    // Curves with styled one-pixel pens are outlined solid.
    AddShapePath(cr, shape, l2, t2, r2, b2, cw, ch);
    StrokeWide(a, cr);
    return TRUE;
}

// Draws one ring, one pixel thick, on the sides named in flags, then takes those sides off r so
// that a second call lands just inside.
void DrawEdgeLines(DcAccess& a, RECT& r, COLORREF tl, COLORREF br, UINT flags) {
    BrushObj tlb, brb;
    tlb.color = tl;
    brb.color = br;
    if (flags & BF_TOP) FillBox(a, RECT{r.left, r.top, r.right, r.top + 1}, tlb);
    if (flags & BF_LEFT) FillBox(a, RECT{r.left, r.top, r.left + 1, r.bottom}, tlb);
    // Drawn after the top and left lines, so the shared top right and bottom left corners take the
    // bottom-right colour.
    if (flags & BF_BOTTOM) FillBox(a, RECT{r.left, r.bottom - 1, r.right, r.bottom}, brb);
    if (flags & BF_RIGHT) FillBox(a, RECT{r.right - 1, r.top, r.right, r.bottom}, brb);
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_BOTTOM) --r.bottom;
    if (flags & BF_RIGHT) --r.right;
}

// A classic edge on surface pixels; r shrinks by the edge drawn.
void Edge(DcAccess& a, RECT& r, UINT edge, UINT flags) {
    // Draws up to two rings, the outer first. EDGE_RAISED has both parts, so a rectangle 0,0-20,20
    // comes back as 2,2-18,18 when all four sides are asked for. If both BF_MONO and BF_FLAT are
    // set, mono wins.
    const bool mono = (flags & BF_MONO) != 0, flat = (flags & BF_FLAT) != 0;
    auto colors = [&](UINT part, COLORREF* tl, COLORREF* br) {
        if (mono) {
            *tl = *br = SysColor(COLOR_WINDOWFRAME);
            return;
        }
        if (flat) {
            *tl = *br = SysColor(COLOR_BTNSHADOW);
            return;
        }
        switch (part) {
            case BDR_RAISEDOUTER:
                *tl = SysColor(COLOR_3DLIGHT);
                *br = SysColor(COLOR_3DDKSHADOW);
                break;
            case BDR_SUNKENOUTER:
                *tl = SysColor(COLOR_BTNSHADOW);
                *br = SysColor(COLOR_BTNHIGHLIGHT);
                break;
            case BDR_RAISEDINNER:
                *tl = SysColor(COLOR_BTNHIGHLIGHT);
                *br = SysColor(COLOR_BTNSHADOW);
                break;
            default:
                *tl = SysColor(COLOR_3DDKSHADOW);
                *br = SysColor(COLOR_3DLIGHT);
                break;
        }
    };
    COLORREF tl, br;
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
        // If raised and sunken are both set for one ring, raised is chosen.
        colors(edge & BDR_RAISEDOUTER ? BDR_RAISEDOUTER : BDR_SUNKENOUTER, &tl, &br);
        DrawEdgeLines(a, r, tl, br, flags);
    }
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
        colors(edge & BDR_RAISEDINNER ? BDR_RAISEDINNER : BDR_SUNKENINNER, &tl, &br);
        // In the mono and flat styles only the outer ring shows as a line; the inner one takes the
        // button colour but still uses up its pixel.
        if (mono || flat) tl = br = SysColor(COLOR_BTNFACE);
        DrawEdgeLines(a, r, tl, br, flags);
    }
}

void FillColor(DcAccess& a, const RECT& r, COLORREF c) {
    BrushObj b;
    b.color = c;
    FillBox(a, r, b);
}

// A small filled triangle pointing in a direction (0 up, 1 down, 2 left, 3 right), centred in r.
void Arrow(DcAccess& a, const RECT& r, int dir, COLORREF c) {
    // The triangle is built from n strips, each one pixel thick. A 16 x 16 box gives n = 4, and
    // the upward arrow has rows 1, 3, 5 and 7 pixels wide, starting at y = 6. The other directions
    // turn or reverse this; tiny boxes still get two strips.
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int n = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    for (int i = 0; i < n; ++i) {
        switch (dir) {
            case 0:
                FillColor(a, RECT{cx - i, cy - n / 2 + i, cx + i + 1, cy - n / 2 + i + 1}, c);
                break;
            case 1:
                FillColor(a, RECT{cx - (n - 1 - i), cy - n / 2 + i, cx + (n - 1 - i) + 1, cy - n / 2 + i + 1},
                          c);
                break;
            case 2:
                FillColor(a, RECT{cx - n / 2 + i, cy - i, cx - n / 2 + i + 1, cy + i + 1}, c);
                break;
            default:
                FillColor(a, RECT{cx - n / 2 + i, cy - (n - 1 - i), cx - n / 2 + i + 1, cy + (n - 1 - i) + 1},
                          c);
                break;
        }
    }
}

// r is taken by value, so the edge shrinks only the local copy and the caller can still centre an
// arrow or cross in the full rectangle.
void PushFace(DcAccess& a, RECT r, bool pushed, bool flat) {
    if (pushed) {
        Edge(a, r, flat ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT | (flat ? BF_FLAT : 0));
    } else {
        Edge(a, r, EDGE_RAISED, BF_RECT | (flat ? BF_FLAT : 0));
    }
    // Filled last, in whatever the edge has left over. A flat pushed button has only one ring, so
    // its face is one pixel larger on each side.
    FillColor(a, r, SysColor(COLOR_BTNFACE));
}

void CheckMark(DcAccess& a, const RECT& r, COLORREF c) {
    // The mark has a fixed size of 7 x 7 and is centred: in a 13 x 13 box it starts 3 pixels in.
    const int x = r.left + (r.right - r.left - 7) / 2, y = r.top + (r.bottom - r.top - 7) / 2;
    // Down for three columns, then up for four, each three pixels tall.
    for (int i = 0; i < 7; ++i) {
        // The column tops run 2, 3, 4, 3, 2, 1, 0; with three pixels each, the lowest column ends
        // at row 6.
        const int yy = y + (i <= 2 ? i + 2 : 6 - i);
        FillColor(a, RECT{x + i, yy, x + i + 1, yy + 3}, c);
    }
}

}  // namespace

extern "C" {

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only the DC is locked, since the move touches no pixels and needs no surface import or
    // export.
    std::lock_guard<std::mutex> lock(dc->m);
    if (old) *old = dc->st.pos;
    dc->st.pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    Dc* dc = a.dc();
    const POINT from = dc->st.pos;
    // The position moves even when nothing is drawn, so a null pen or a DC without a drawable
    // surface doesn't break a chain of LineTo calls.
    dc->st.pos = POINT{x, y};
    if (!a.drawable() || PenStyle(dc) == PS_NULL) return TRUE;
    if (ThinPen(dc)) {
        Plotter p(a);
        p.Line(a.X(from.x), a.Y(from.y), a.X(x), a.Y(y));
    } else {
        cairo_t* cr = a.Cairo();
        // Adding 0.5 puts the path through pixel centres, so a wide line is centred on the same
        // pixels that a thin line would use.
        cairo_move_to(cr, a.X(from.x) + 0.5, a.Y(from.y) + 0.5);
        cairo_line_to(cr, a.X(x) + 0.5, a.Y(y) + 0.5);
        StrokeWide(a, cr);
    }
    return TRUE;
}

// Leaves the current position alone; PolylineTo is the variant that moves it.
BOOL Polyline(HDC hdc, const POINT* pts, int n) {
    if (!pts || n < 2) return FALSE;
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    Dc* dc = a.dc();
    if (!a.drawable() || PenStyle(dc) == PS_NULL) return TRUE;
    if (ThinPen(dc)) {
        // One plotter for all segments lets the dashes run on around the corners. Each segment
        // omits its end, which the next one draws as its start, so only the last point of the
        // whole line is left out.
        Plotter p(a);
        for (int i = 1; i < n; ++i)
            p.Line(a.X(pts[i - 1].x), a.Y(pts[i - 1].y), a.X(pts[i].x), a.Y(pts[i].y));
    } else {
        cairo_t* cr = a.Cairo();
        cairo_move_to(cr, a.X(pts[0].x) + 0.5, a.Y(pts[0].y) + 0.5);
        for (int i = 1; i < n; ++i) cairo_line_to(cr, a.X(pts[i].x) + 0.5, a.Y(pts[i].y) + 0.5);
        StrokeWide(a, cr);
    }
    return TRUE;
}

BOOL PolylineTo(HDC hdc, const POINT* pts, DWORD n) {
    if (!pts || n == 0) return FALSE;
    POINT from{};
    // Each of the three calls here locks the DC for itself. Wrapping them in a DcAccess would lock
    // the same mutex twice.
    if (!GetCurrentPositionEx(hdc, &from)) return FALSE;
    std::vector<POINT> all{from};
    all.insert(all.end(), pts, pts + n);
    const BOOL ok = Polyline(hdc, all.data(), static_cast<int>(all.size()));
    // Moves to the last point whether or not the drawing succeeded; only the result of the drawing
    // is returned.
    MoveToEx(hdc, pts[n - 1].x, pts[n - 1].y, nullptr);
    return ok;
}

BOOL PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int polys) {
    if (!pts || !counts || polys <= 0) return FALSE;
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    if (!a.drawable()) return TRUE;
    Dc* dc = a.dc();
    cairo_t* cr = a.Cairo();
    // All polygons go into one path, so the rule applies across them: in alternate mode, a polygon
    // inside another one cuts a hole.
    cairo_set_fill_rule(cr, dc->st.fill == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    const POINT* p = pts;
    for (int k = 0; k < polys; ++k) {
        // Checked while the path is being built and before anything is painted, so a bad count
        // leaves the surface unchanged.
        if (counts[k] < 2) return FALSE;
        cairo_move_to(cr, a.X(p[0].x) + 0.5, a.Y(p[0].y) + 0.5);
        for (int i = 1; i < counts[k]; ++i) cairo_line_to(cr, a.X(p[i].x) + 0.5, a.Y(p[i].y) + 0.5);
        cairo_close_path(cr);
        p += counts[k];
    }
    FillPath(a, cr, *dc->st.brush, dc->st.dcBrush);
    if (PenStyle(dc) == PS_NULL) return TRUE;
    // The fill has used up the path, so the outlines walk through the points again from the start.
    p = pts;
    if (ThinPen(dc)) {
        Plotter pl(a);
        for (int k = 0; k < polys; ++k) {
            for (int i = 0; i < counts[k]; ++i) {
                const POINT& q0 = p[i];
                // The modulo closes each polygon: with three points the lines run 0-1, 1-2 and
                // 2-0. As each line omits its end, every corner is plotted once per polygon.
                const POINT& q1 = p[(i + 1) % counts[k]];
                pl.Line(a.X(q0.x), a.Y(q0.y), a.X(q1.x), a.Y(q1.y));
            }
            p += counts[k];
        }
    } else {
        for (int k = 0; k < polys; ++k) {
            cairo_move_to(cr, a.X(p[0].x) + 0.5, a.Y(p[0].y) + 0.5);
            for (int i = 1; i < counts[k]; ++i) cairo_line_to(cr, a.X(p[i].x) + 0.5, a.Y(p[i].y) + 0.5);
            cairo_close_path(cr);
            p += counts[k];
        }
        StrokeWide(a, cr);
    }
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* pts, int n) {
    if (n < 2) return FALSE;
    return PolyPolygon(hdc, pts, &n, 1);
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
    return DrawShape(hdc, Shape::Rect, l, t, r, b, 0, 0);
}

BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int w, int h) {
    return DrawShape(hdc, Shape::Round, l, t, r, b, w, h);
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
    return DrawShape(hdc, Shape::Ellipse, l, t, r, b, 0, 0);
}

// Shared by Arc, which only strokes, and Pie, which joins the arc to the centre and fills it
// first. The end points given needn't lie on the curve; only their direction from the centre
// counts.
static BOOL ArcAny(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2, bool pie) {
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    if (!a.drawable()) return TRUE;
    Dc* dc = a.dc();
    const RECT box = Box(a, NormalRect(l, t, r, b));
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    // Half a pixel less than half the box, so that the curve runs through the centres of the
    // outermost pixels. A box one pixel wide or high has no radius left and draws nothing.
    const double rx = (box.right - box.left) / 2.0 - 0.5, ry = (box.bottom - box.top) / 2.0 - 0.5;
    if (rx <= 0 || ry <= 0) return TRUE;
    // Windows draws counter-clockwise (on screen) from the first radial to the second.
    const double a1 = std::atan2((a.Y(y1) - cy) / ry, (a.X(x1) - cx) / rx);
    // Dividing by the radii gives angles on the unit circle that is scaled later. In a 100 x 50
    // box at the origin, the points (100,25) and (50,0) give 0 and -pi/2; as y points down, going
    // from the first to the second draws the upper right quarter.
    const double a2 = std::atan2((a.Y(y2) - cy) / ry, (a.X(x2) - cx) / rx);
    cairo_t* cr = a.Cairo();
    // Called once for the fill and again for the outline, since each uses up the path. The restore
    // undoes the scale before stroking, or the line would be thicker along the longer axis.
    auto path = [&]() {
        cairo_new_path(cr);
        if (pie) cairo_move_to(cr, cx, cy);
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc_negative(cr, 0, 0, 1, a1, a2);
        cairo_restore(cr);
        if (pie) cairo_close_path(cr);
    };
    if (pie) {
        path();
        FillPath(a, cr, *dc->st.brush, dc->st.dcBrush);
    }
    if (PenStyle(dc) != PS_NULL) {
        path();
        StrokeWide(a, cr);
    }
    return TRUE;
}

BOOL Arc(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return ArcAny(hdc, l, t, r, b, x1, y1, x2, y2, false);
}

BOOL Pie(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
    return ArcAny(hdc, l, t, r, b, x1, y1, x2, y2, true);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DcAccess a(hdc);
    // Also covers a bad handle, so every failure, including a pixel outside the clip, gives
    // CLR_INVALID.
    if (!a.drawable()) return CLR_INVALID;
    const int sx = a.X(x), sy = a.Y(y);
    if (!cairo_region_contains_point(a.Clip(), sx, sy)) return CLR_INVALID;
    // Written straight to the image without the mix mode. The clip test above has already ruled
    // out coordinates beyond the surface.
    a.surface()->Row(sy)[sx] = Opaque(color);
    cairo_surface_mark_dirty(a.surface()->img);
    return color & 0xFFFFFF;
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
    return SetPixel(hdc, x, y, color) != CLR_INVALID ? TRUE : FALSE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    // Opened for reading, so the pixel memory isn't written back. The clip applies to reading too:
    // a hidden pixel gives CLR_INVALID, not its colour.
    DcAccess a(hdc, false);
    if (!a.drawable()) return CLR_INVALID;
    const int sx = a.X(x), sy = a.Y(y);
    if (!cairo_region_contains_point(a.Clip(), sx, sy)) return CLR_INVALID;
    return ToColorref(a.surface()->Row(sy)[sx]);
}

int FillRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
    if (!rc) return 0;
    // Looked up before the DC is locked, and accepts a colour index plus one as well as a handle.
    // The shared pointer keeps the brush alive during the fill.
    auto brush = ResolveBrush(hbr);
    if (!brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DcAccess a(hdc);
    if (!a.ok()) return 0;
    // An undrawable DC still counts as success; zero is returned only for a missing rectangle, a
    // bad brush or a bad DC.
    if (a.drawable()) FillBox(a, Box(a, *rc), *brush);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH hbr) {
    if (!rc) return 0;
    auto brush = ResolveBrush(hbr);
    if (!brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DcAccess a(hdc);
    if (!a.ok()) return 0;
    const RECT r = Box(a, *rc);
    // The frame is one pixel thick and takes the brush, not the DC's pen. The size test comes
    // first because FrameBands treats a small rectangle as one to be filled whole.
    if (a.drawable() && r.right > r.left && r.bottom > r.top) FrameBands(a, r, 1, *brush);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
    if (!rc) return FALSE;
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    if (!a.drawable()) return TRUE;
    cairo_surface_flush(a.surface()->img);
    // Only the colour bits are flipped and alpha is set to full, so inverting an opaque area twice
    // brings back the original pixels.
    ForEachPixel(a.surface(), a.Clip(), Box(a, *rc),
                 [](uint32_t& px, int, int) { px = 0xFF000000u | (~px & 0xFFFFFF); });
    cairo_surface_mark_dirty(a.surface()->img);
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
    if (!rc) return FALSE;
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    if (!a.drawable()) return TRUE;
    const RECT r = Box(a, *rc);
    if (r.right <= r.left || r.bottom <= r.top) return TRUE;
    cairo_surface_flush(a.surface()->img);
    // Every other pixel of the one-pixel frame, each pixel once.
    auto flip = [](uint32_t& px, int x, int y) {
        // The pattern depends on the pixel's place on the surface, not on the rectangle, so the
        // same call made again flips the same pixels and removes the frame.
        if (((x + y) & 1) == 0) px = 0xFF000000u | (~px & 0xFFFFFF);
    };
    cairo_region_t* clip = a.Clip();
    ForEachPixel(a.surface(), clip, RECT{r.left, r.top, r.right, r.top + 1}, flip);
    // The size checks keep a rectangle one pixel high or wide from visiting a row or column twice,
    // which would undo the first flip. The side bands also leave out both end rows, so the corners
    // are flipped once.
    if (r.bottom - r.top > 1)
        ForEachPixel(a.surface(), clip, RECT{r.left, r.bottom - 1, r.right, r.bottom}, flip);
    if (r.bottom - r.top > 2) {
        ForEachPixel(a.surface(), clip, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, flip);
        if (r.right - r.left > 1)
            ForEachPixel(a.surface(), clip, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, flip);
    }
    cairo_surface_mark_dirty(a.surface()->img);
    return TRUE;
}

BOOL DrawEdge(HDC hdc, LPRECT rc, UINT edge, UINT flags) {
    if (!rc) return FALSE;
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    RECT r = Box(a, *rc);
    if (a.drawable()) {
        Edge(a, r, edge, flags);
        if (flags & BF_MIDDLE) FillColor(a, r, SysColor(COLOR_BTNFACE));
    }
    // The caller's rectangle is changed only on request. It gets what the edge left over, moved
    // back from surface pixels to logical coordinates; with nothing drawn, it keeps its values.
    if (flags & BF_ADJUST) {
        const POINT o = a.Offset();
        *rc = RECT{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
    }
    return TRUE;
}

// Draws a control from state bits alone. Unlike DrawEdge, it leaves the caller's rectangle
// unchanged, and an unknown type returns FALSE.
BOOL DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state) {
    if (!rc) return FALSE;
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    if (!a.drawable()) return TRUE;
    RECT r = Box(a, *rc);
    const bool pushed = (state & DFCS_PUSHED) != 0, flat = (state & DFCS_FLAT) != 0;
    const bool inactive = (state & DFCS_INACTIVE) != 0;
    const COLORREF ink = inactive ? SysColor(COLOR_GRAYTEXT) : SysColor(COLOR_BTNTEXT);
    switch (type) {
        case DFC_BUTTON: {
            // The low five bits select the kind of button; pushed, checked, inactive and flat are
            // separate, higher bits.
            const UINT kind = state & 0x1F;
            if (kind == DFCS_BUTTONPUSH) {
                PushFace(a, r, pushed || (state & DFCS_CHECKED), flat);
            } else if (kind == DFCS_BUTTONRADIO) {
                cairo_t* cr = a.Cairo();
                const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
                // Half a pixel is taken off so that the one-pixel ring stays inside the rectangle:
                // 13 x 13 gives a radius of 6, and the dot below then has a radius of 2.
                const double rad = std::min(r.right - r.left, r.bottom - r.top) / 2.0 - 0.5;
                cairo_arc(cr, cx, cy, rad, 0, 2 * M_PI);
                SetSource(cr, pushed || inactive ? SysColor(COLOR_BTNFACE) : SysColor(COLOR_WINDOW));
                // The path is kept so that the same circle can be stroked over its own fill.
                cairo_fill_preserve(cr);
                SetSource(cr, SysColor(COLOR_BTNSHADOW));
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
                if (state & DFCS_CHECKED) {
                    cairo_arc(cr, cx, cy, std::max(1.5, rad / 3), 0, 2 * M_PI);
                    SetSource(cr, ink);
                    cairo_fill(cr);
                }
            } else {
                // The remaining button kinds are drawn as a check box. The edge shrinks r, so the
                // field and the mark sit inside it.
                Edge(a, r, EDGE_SUNKEN, BF_RECT | (flat ? BF_FLAT : 0));
                FillColor(a, r, pushed || inactive ? SysColor(COLOR_BTNFACE) : SysColor(COLOR_WINDOW));
                if (state & DFCS_CHECKED) CheckMark(a, r, ink);
            }
            break;
        }
        case DFC_SCROLL: {
            PushFace(a, r, pushed, flat);
            const UINT kind = state & 0x1F;
            // A kind that isn't up, left or right is drawn as a down arrow.
            const int dir = kind == DFCS_SCROLLUP      ? 0
                            : kind == DFCS_SCROLLLEFT  ? 2
                            : kind == DFCS_SCROLLRIGHT ? 3
                                                       : 1;
            Arrow(a, r, dir, ink);
            break;
        }
        case DFC_CAPTION: {
            PushFace(a, r, pushed, flat);
            cairo_t* cr = a.Cairo();
            // The cross keeps a quarter of the width free on each side, but at least 3 pixels: a
            // width of 16 leaves 4. The same margin is used vertically.
            const double m = std::max(3, (r.right - r.left) / 4);
            SetSource(cr, ink);
            cairo_set_line_width(cr, 1.5);
            cairo_move_to(cr, r.left + m, r.top + m);
            cairo_line_to(cr, r.right - m, r.bottom - m);
            cairo_move_to(cr, r.right - m, r.top + m);
            cairo_line_to(cr, r.left + m, r.bottom - m);
            cairo_stroke(cr);
            break;
        }
        case DFC_MENU:
            if ((state & 0x1F) == DFCS_MENUCHECK) CheckMark(a, r, ink);
            break;
        default:
            return FALSE;
    }
    return TRUE;
}

// Built from the public drawing calls, each of which locks the DC for itself, so no DcAccess may
// be held here. The coordinates stay logical throughout.
void ZVGui_DrawScrollBar(HDC hdc, const RECT* rc, BOOL vertical, int min, int max, int page, int pos,
                         BOOL disabled) {
    if (!rc) return;
    const RECT r = *rc;
    const int len = vertical ? r.bottom - r.top : r.right - r.left;
    const int thick = vertical ? r.right - r.left : r.bottom - r.top;
    // The arrow buttons are square unless the bar is too short, in which case each takes half of
    // it and the track shrinks to nothing or a single pixel.
    const int arrow = std::min(thick, len / 2);
    const UINT inactive = disabled ? DFCS_INACTIVE : 0;
    RECT a1 = vertical ? RECT{r.left, r.top, r.right, r.top + arrow}
                       : RECT{r.left, r.top, r.left + arrow, r.bottom};
    RECT a2 = vertical ? RECT{r.left, r.bottom - arrow, r.right, r.bottom}
                       : RECT{r.right - arrow, r.top, r.right, r.bottom};
    RECT track =
        vertical ? RECT{r.left, a1.bottom, r.right, a2.top} : RECT{a1.right, r.top, a2.left, r.bottom};
    HBRUSH trackBrush = GetSysColorBrush(COLOR_SCROLLBAR);
    FillRect(hdc, &track, trackBrush);
    DrawFrameControl(hdc, &a1, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive);
    DrawFrameControl(hdc, &a2, DFC_SCROLL, (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive);
    // Both limits count as positions, so 0 to 99 is a range of 100.
    const int range = max - min + 1;
    const int trackLen = vertical ? track.bottom - track.top : track.right - track.left;
    // No thumb is drawn when everything fits on one page or the track is under 8 pixels. The
    // second test also keeps the limits of the clamp below in order, as std::clamp requires.
    if (disabled || range <= 0 || (page > 0 && page >= range) || trackLen < 8) return;
    // The thumb takes the same share of the track as the page does of the range: a track of 200
    // with a page of 10 in 100 gives 20. The wider type keeps the product from overflowing.
    // Without a page size the thumb is as long as the bar is thick.
    int thumb = page > 0 ? static_cast<int>(static_cast<long long>(trackLen) * page / range) : thick;
    thumb = std::clamp(thumb, 8, trackLen);
    // The furthest the position can go, since the last page must still fit: range 100 less page 10
    // gives 90. With position 45, minimum 0, a track of 200 and a thumb of 20, the thumb starts at
    // 180 * 45 / 90 = 90.
    const int span = range - std::max(page, 1);
    const int at = span > 0 ? static_cast<int>(static_cast<long long>(trackLen - thumb) *
                                               (std::clamp(pos, min, min + span) - min) / span)
                            : 0;
    RECT t = vertical ? RECT{r.left, track.top + at, r.right, track.top + at + thumb}
                      : RECT{track.left + at, r.top, track.left + at + thumb, r.bottom};
    DrawEdge(hdc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

// Fills the rectangles of a region (logical coordinates, owned here) with a brush.
static BOOL FillRegionBoxes(HDC hdc, cairo_region_t* region, const BrushObj& brush) {
    DcAccess a(hdc);
    if (a.drawable()) {
        // Moves the region in place to surface pixels, which is fine because it is the caller's
        // private copy. It is destroyed below on both ways, including when the DC is bad.
        cairo_region_translate(region, a.Offset().x, a.Offset().y);
        for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
            cairo_rectangle_int_t c;
            cairo_region_get_rectangle(region, i, &c);
            // The rectangles of a cairo region don't overlap, so no pixel is filled twice.
            FillBox(a, RECT{c.x, c.y, c.x + c.width, c.y + c.height}, brush);
        }
    }
    cairo_region_destroy(region);
    return a.ok() ? TRUE : FALSE;
}

// A copy of a region (the caller's to destroy) and a brush; false when either handle is bad.
static bool RegionAndBrush(HRGN hrgn, HBRUSH hbr, cairo_region_t** copy, std::shared_ptr<BrushObj>* brush) {
    auto rgn = Find<RegionObj>(hrgn, Kind::Region);
    *brush = ResolveBrush(hbr);
    if (!rgn || !*brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The region is copied under its own lock, which is released on return. It is therefore not
    // held while the DC and surface are locked, and the region may change during the drawing.
    std::lock_guard<std::mutex> lock(rgn->m);
    *copy = cairo_region_copy(rgn->rgn);
    return true;
}

// Once the copy has been made, FillRegionBoxes takes it over, so nothing is left to destroy here.
BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
    cairo_region_t* copy;
    std::shared_ptr<BrushObj> brush;
    if (!RegionAndBrush(hrgn, hbr, &copy, &brush)) return FALSE;
    return FillRegionBoxes(hdc, copy, *brush);
}

BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h) {
    cairo_region_t* frame;
    std::shared_ptr<BrushObj> brush;
    if (!RegionAndBrush(hrgn, hbr, &frame, &brush)) return FALSE;
    {
        // The frame is the region less the region moved in by w and h on every side.
        cairo_region_t* inner = cairo_region_copy(frame);
        // A pixel stays inside only if the region also covers the pixels w to its left and right
        // and, in the next loop, h above and below. A 10 x 10 square with w = 2 and h = 1 keeps
        // columns 2 to 7 and rows 1 to 8; the rest is the frame.
        for (int dx : {-w, w}) {
            cairo_region_t* m = cairo_region_copy(frame);
            cairo_region_translate(m, dx, 0);
            cairo_region_intersect(inner, m);
            cairo_region_destroy(m);
        }
        for (int dy : {-h, h}) {
            cairo_region_t* m = cairo_region_copy(frame);
            cairo_region_translate(m, 0, dy);
            cairo_region_intersect(inner, m);
            cairo_region_destroy(m);
        }
        cairo_region_subtract(frame, inner);
        cairo_region_destroy(inner);
    }
    return FillRegionBoxes(hdc, frame, *brush);
}

BOOL PaintRgn(HDC hdc, HRGN hrgn) {
    // A bad DC has no current brush and ends here with FALSE. The handle goes through FillRgn like
    // any other, so the stock DC brush still takes its colour from the DC.
    HGDIOBJ brush = GetCurrentObject(hdc, OBJ_BRUSH);
    return brush ? FillRgn(hdc, hrgn, static_cast<HBRUSH>(brush)) : FALSE;
}

BOOL InvertRgn(HDC hdc, HRGN hrgn) {
    RECT box{};
    // Used only to check the handle; the box itself isn't needed.
    if (GetRgnBox(hrgn, &box) == ERROR) return FALSE;
    auto rgn = Find<RegionObj>(hrgn, Kind::Region);
    cairo_region_t* copy;
    {
        std::lock_guard<std::mutex> lock(rgn->m);
        copy = cairo_region_copy(rgn->rgn);
    }
    DcAccess a(hdc);
    if (a.drawable()) {
        cairo_region_translate(copy, a.Offset().x, a.Offset().y);
        // Cutting the copy by the clip lets it serve as the clip for the pixel loop, so the box
        // passed below only has to be large enough to hold any surface.
        cairo_region_intersect(copy, a.Clip());
        cairo_surface_flush(a.surface()->img);
        ForEachPixel(a.surface(), copy, RECT{-100000, -100000, 100000, 100000},
                     [](uint32_t& px, int, int) { px = 0xFF000000u | (~px & 0xFFFFFF); });
        cairo_surface_mark_dirty(a.surface()->img);
    }
    cairo_region_destroy(copy);
    return a.ok() ? TRUE : FALSE;
}

}  // extern "C"
