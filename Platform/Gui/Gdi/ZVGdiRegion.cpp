// Regions: sets of rectangles. Curved and polygonal regions are rasterised (pixel centres inside
// the shape) and kept as their rows' runs. Window regions.
#include "ZVGdiInternal.h"

#include <cmath>

using namespace zvgdi;

namespace {

// The new object takes over the cairo region it is given: the functions below destroy obj->rgn
// when they replace it. Hand over a freshly created region and do not destroy it afterwards.
HRGN AddRegion(cairo_region_t* r) {
    auto obj = std::make_shared<RegionObj>();
    obj->rgn = r;
    return static_cast<HRGN>(AddObject(obj));
}

// The pixels whose centres a path (drawn by `path` in box coordinates) covers.
template <typename F>
cairo_region_t* Rasterise(const RECT& box, cairo_fill_rule_t rule, F path) {
    const int w = box.right - box.left, h = box.bottom - box.top;
    // A box with a side of 0 or less, or longer than 16384 pixels, gives an empty region, and
    // `path` is then not called at all.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return cairo_region_create();
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(mask);
    // Without antialiasing a mask byte is either zero or full, so the scan below can treat it as a
    // plain yes or no.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, rule);
    path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const uint8_t* d = cairo_image_surface_get_data(mask);
    // Cairo may pad rows, so a row starts at y * stride and not at y * w.
    const int stride = cairo_image_surface_get_stride(mask);
    std::vector<cairo_rectangle_int_t> runs;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = d + y * stride;
        for (int x = 0; x < w;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && row[x]) ++x;
            // x now stands one past the run. With box.left 10 and a row of off, on, on, off, on,
            // the runs are x 11 width 2 and x 14 width 1.
            runs.push_back(cairo_rectangle_int_t{box.left + start, box.top + y, x - start, 1});
        }
    }
    // The runs are copies, so the mask can go first; `d` points into it and must not be read after
    // this.
    cairo_surface_destroy(mask);
    return cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size()));
}

}  // namespace

extern "C" {

HRGN CreateRectRgn(int l, int t, int r, int b) {
    EnsureHooks();
    const RECT n = NormalRect(l, t, r, b);
    // Cairo wants a size, not a second corner: edges 10, 20, 30, 50 become x 10, y 20, width 20,
    // height 30, so the right and bottom edges stay outside.
    cairo_rectangle_int_t box{n.left, n.top, n.right - n.left, n.bottom - n.top};
    return AddRegion(cairo_region_create_rectangle(&box));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
    return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int cw, int ch) {
    EnsureHooks();
    const RECT box = NormalRect(l, t, r, b);
    const double w = box.right - box.left, h = box.bottom - box.top;
    // cw and ch are the full width and height of the corner ellipse, so they are halved into radii
    // and capped at half the box. A 100 by 40 box with both at 60 gets rx 30 and ry 20.
    const double rx = std::min(std::abs(cw) / 2.0, w / 2), ry = std::min(std::abs(ch) / 2.0, h / 2);
    return AddRegion(Rasterise(box, CAIRO_FILL_RULE_WINDING,
                               [&](cairo_t* cr) { RoundedRectPath(cr, 0, 0, w, h, rx, ry); }));
}

HRGN CreateEllipticRgn(int l, int t, int r, int b) {
    EnsureHooks();
    const RECT box = NormalRect(l, t, r, b);
    const double w = box.right - box.left, h = box.bottom - box.top;
    return AddRegion(Rasterise(box, CAIRO_FILL_RULE_WINDING, [&](cairo_t* cr) {
        // A zero scale cannot be inverted and would put the cairo context into an error state.
        if (w <= 0 || h <= 0) return;
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        // The unit circle is stretched to the box: for 40 by 20 it sits at (20, 10) and reaches 20
        // across and 10 down. The restore undoes the scale but keeps the path.
        cairo_scale(cr, w / 2, h / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
    }));
}

HRGN CreateEllipticRgnIndirect(const RECT* rc) {
    return rc ? CreateEllipticRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HRGN CreatePolygonRgn(const POINT* pts, int n, int mode) {
    EnsureHooks();
    // The box below starts from pts[0], so this check must come first; fewer than three points
    // enclose no area.
    if (!pts || n < 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT box{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (int i = 1; i < n; ++i) {
        box.left = std::min(box.left, pts[i].x);
        box.top = std::min(box.top, pts[i].y);
        box.right = std::max(box.right, pts[i].x);
        box.bottom = std::max(box.bottom, pts[i].y);
    }
    // Any mode other than WINDING is filled by the even-odd rule.
    return AddRegion(Rasterise(box, mode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD,
                               [&](cairo_t* cr) {
                                   cairo_move_to(cr, pts[0].x - box.left, pts[0].y - box.top);
                                   for (int i = 1; i < n; ++i)
                                       cairo_line_to(cr, pts[i].x - box.left, pts[i].y - box.top);
                                   cairo_close_path(cr);
                               }));
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    auto d = Find<RegionObj>(dst, Kind::Region);
    auto a = Find<RegionObj>(src1, Kind::Region);
    // RGN_COPY ignores src2, which may then be null; standing in src1 lets the check below pass.
    auto b = mode == RGN_COPY ? a : Find<RegionObj>(src2, Kind::Region);
    if (!d || !a || !b || mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    // Both sources are copied under their own lock, one at a time. dst may be the same region as a
    // source, and holding that mutex while taking it again would deadlock.
    cairo_region_t *ca, *cb;
    {
        std::lock_guard<std::mutex> lock(a->m);
        ca = cairo_region_copy(a->rgn);
    }
    {
        std::lock_guard<std::mutex> lock(b->m);
        cb = cairo_region_copy(b->rgn);
    }
    switch (mode) {
        case RGN_AND:
            cairo_region_intersect(ca, cb);
            break;
        case RGN_OR:
            cairo_region_union(ca, cb);
            break;
        case RGN_XOR:
            cairo_region_xor(ca, cb);
            break;
        case RGN_DIFF:
            // The result lands in ca, so the order matters here: this is src1 minus src2.
            cairo_region_subtract(ca, cb);
            break;
        default:
            break;
    }
    cairo_region_destroy(cb);
    const int kind = RegionKind(ca);
    std::lock_guard<std::mutex> lock(d->m);
    // Readers use d->rgn under the same lock, so the old region may only be destroyed while it is
    // held.
    cairo_region_destroy(d->rgn);
    d->rgn = ca;
    return kind;
}

BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
    auto d = Find<RegionObj>(h, Kind::Region);
    if (!d) return FALSE;
    const RECT n = NormalRect(l, t, r, b);
    cairo_rectangle_int_t box{n.left, n.top, n.right - n.left, n.bottom - n.top};
    std::lock_guard<std::mutex> lock(d->m);
    cairo_region_destroy(d->rgn);
    d->rgn = cairo_region_create_rectangle(&box);
    return TRUE;
}

int OffsetRgn(HRGN h, int x, int y) {
    auto d = Find<RegionObj>(h, Kind::Region);
    if (!d) return ERROR;
    std::lock_guard<std::mutex> lock(d->m);
    cairo_region_translate(d->rgn, x, y);
    return RegionKind(d->rgn);
}

int GetRgnBox(HRGN h, LPRECT rc) {
    auto d = Find<RegionObj>(h, Kind::Region);
    if (!d) return ERROR;
    std::lock_guard<std::mutex> lock(d->m);
    cairo_rectangle_int_t e;
    cairo_region_get_extents(d->rgn, &e);
    // rc may be null when only the kind is wanted. Extents of x 5, y 6, width 10, height 4 become
    // 5, 6, 15, 10.
    if (rc) *rc = cairo_region_is_empty(d->rgn) ? RECT{} : RECT{e.x, e.y, e.x + e.width, e.y + e.height};
    return RegionKind(d->rgn);
}

BOOL PtInRegion(HRGN h, int x, int y) {
    auto d = Find<RegionObj>(h, Kind::Region);
    if (!d) return FALSE;
    std::lock_guard<std::mutex> lock(d->m);
    return cairo_region_contains_point(d->rgn, x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN h, const RECT* rc) {
    auto d = Find<RegionObj>(h, Kind::Region);
    if (!d || !rc) return FALSE;
    cairo_rectangle_int_t box{rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top};
    std::lock_guard<std::mutex> lock(d->m);
    // A partial overlap counts as inside; only a rectangle wholly outside gives FALSE.
    return cairo_region_contains_rectangle(d->rgn, &box) != CAIRO_REGION_OVERLAP_OUT ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN h1, HRGN h2) {
    auto a = Find<RegionObj>(h1, Kind::Region);
    auto b = Find<RegionObj>(h2, Kind::Region);
    if (!a || !b) return FALSE;
    // This must come before the lock, which may not take the same mutex twice. For two regions
    // scoped_lock avoids deadlock even if another thread compares them in the other order.
    if (a == b) return TRUE;
    std::scoped_lock lock(a->m, b->m);
    return cairo_region_equal(a->rgn, b->rgn) ? TRUE : FALSE;
}

int SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL redraw) {
    EnsureHooks();
    if (!IsWindow(hWnd)) return 0;
    std::shared_ptr<void> value;
    if (hRgn) {
        auto r = Find<RegionObj>(hRgn, Kind::Region);
        if (!r) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(r->m);
            // The window gets its own copy, so it does not depend on the handle's object. The
            // const is cast away only to fit shared_ptr<void>; GetWindowRgn puts it back.
            value = std::const_pointer_cast<Rgn>(MakeRgn(cairo_region_copy(r->rgn)));
        }
        // The window owns the region now: its handle is no longer the caller's.
        RemoveObject(hRgn);
    }
    if (!zvgui::SetRegion(hWnd, value)) return 0;
    if (redraw) InvalidateRect(hWnd, nullptr, TRUE);
    return 1;
}

int GetWindowRgn(HWND hWnd, HRGN hRgn) {
    auto d = Find<RegionObj>(hRgn, Kind::Region);
    if (!d) return ERROR;
    auto value = std::static_pointer_cast<const Rgn>(zvgui::GetRegion(hWnd));
    // Without a stored region the caller's region keeps its old contents.
    if (!value) return ERROR;
    std::lock_guard<std::mutex> lock(d->m);
    cairo_region_destroy(d->rgn);
    d->rgn = cairo_region_copy(value->r);
    return RegionKind(d->rgn);
}

BOOL InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL erase) {
    if (!hRgn) return InvalidateRect(hWnd, nullptr, erase);
    RECT box{};
    // Only the bounding box is passed on, so an L-shaped region also invalidates the corner it
    // leaves open.
    if (GetRgnBox(hRgn, &box) == ERROR) return FALSE;
    return InvalidateRect(hWnd, &box, erase);
}

}  // extern "C"
