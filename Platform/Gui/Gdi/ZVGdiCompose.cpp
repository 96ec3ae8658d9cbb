// The compositor: windows painted bottom to top from their bitmaps, children clipped to their
// parents' client areas and to window regions, layered windows blended with their children.
// What lies under a window's known-opaque pixels is not painted at all.
#include "ZVGdiInternal.h"

#include <array>
#include <cstring>

using namespace zvgdi;

namespace {

// Carries one window through a composition pass: its view, its bitmap and the cairo regions that
// decide what gets painted, all in screen coordinates. The Compositor links these nodes into a
// tree, fills the regions parent first, gathers coverage child first, then paints bottom to top
// while skipping what higher opaque pixels hide. The exported functions at the end set up a target
// surface and run such a pass through ComposeInto. A node owns its three regions and frees them in
// the destructor, while kids only points at nodes owned elsewhere.
struct Node {
    zvgui::WindowView v;
    std::shared_ptr<WindowCanvas> canvas;
    std::vector<Node*> kids;  // bottom first
    cairo_region_t* visible = nullptr;
    cairo_region_t* coverage = nullptr;    // opaque pixels of the window and its children
    cairo_region_t* regionMask = nullptr;  // window regions of it and its ancestors (null: none)
    bool group = false;                    // blended as a whole (constant alpha or colour key)
    ~Node() {
        if (visible) cairo_region_destroy(visible);
        if (coverage) cairo_region_destroy(coverage);
        if (regionMask) cairo_region_destroy(regionMask);
    }
};

// The caller owns the result and must destroy it. An inverted rectangle becomes empty instead of
// getting a negative size: left 50 and right 40 give width 0.
cairo_region_t* RectRegion(const RECT& r) {
    cairo_rectangle_int_t b{r.left, r.top, std::max<LONG>(0, r.right - r.left),
                            std::max<LONG>(0, r.bottom - r.top)};
    return cairo_region_create_rectangle(&b);
}

// Paints the windows of the calling thread that wait for WM_PAINT.
void PaintPending(HWND root) {
    const DWORD me = GetCurrentThreadId();
    for (const auto& v : zvgui::DesktopViews(root)) {
        if (GetWindowThreadProcessId(v.hwnd, nullptr) == me) UpdateWindow(v.hwnd);
    }
}

// Good for one pass: the constructor takes a snapshot of the windows and computes all regions, and
// Run then only paints. The cairo context is borrowed, must outlive the object and must already
// map screen coordinates to the target.
class Compositor {
public:
    Compositor(HWND root, cairo_t* cr, const RECT& area) : cr_(cr), area_(area) {
        auto views = zvgui::DesktopViews(root);
        nodes_.reserve(views.size());
        std::vector<Node*> stack;
        for (auto& v : views) {
            nodes_.push_back(std::make_unique<Node>());
            Node* n = nodes_.back().get();
            n->v = std::move(v);
            // The shared pointer keeps the bitmap alive for the whole pass. The static cast relies
            // on an attachment always being a WindowCanvas.
            n->canvas = n->v.attachment ? std::static_pointer_cast<WindowCanvas>(n->v.attachment)
                                        : CanvasOf(n->v.hwnd, true);
            while (!stack.empty() && stack.size() > static_cast<size_t>(n->v.depth)) stack.pop_back();
            // The views arrive parent before child, so after trimming to the depth the stack holds
            // just the ancestors. With depths 0, 1, 2, 1 the last window finds three entries, pops
            // two and becomes a child of the first.
            Node* parent = stack.empty() ? nullptr : stack.back();
            if (parent) {
                parent->kids.push_back(n);
            } else {
                tops_.push_back(n);
            }
            stack.push_back(n);
            // The parent was prepared in an earlier round, so its regionMask is ready to be
            // inherited.
            Prepare(n, parent);
        }
        // Coverage needs every visible region and the complete kids lists, hence a second walk
        // after the loop.
        for (Node* t : tops_) Cover(t);
    }

    void Run(bool desktop) {
        cairo_region_t* above = cairo_region_create();
        std::vector<cairo_region_t*> excluded(tops_.size());
        // Walks from the topmost window down, so each window gets the union of the coverage above
        // it. For A, B, C from bottom to top, C excludes nothing, B excludes C, and A excludes B
        // and C.
        for (size_t i = tops_.size(); i-- > 0;) {
            excluded[i] = cairo_region_copy(above);
            cairo_region_union(above, tops_[i]->coverage);
        }
        if (desktop) {
            cairo_region_t* bg = RectRegion(area_);
            // By now above holds the coverage of all top-level windows, so the background goes
            // only where something could show through or no window lies.
            cairo_region_subtract(bg, above);
            cairo_save(cr_);
            ApplyClip(cr_, bg);
            SetSource(cr_, SysColor(COLOR_BACKGROUND));
            cairo_paint(cr_);
            cairo_restore(cr_);
            cairo_region_destroy(bg);
        }
        for (size_t i = 0; i < tops_.size(); ++i) {
            Render(tops_[i], excluded[i], cr_);
            cairo_region_destroy(excluded[i]);
        }
        cairo_region_destroy(above);
    }

private:
    // Paints the frame into the bitmap, then narrows visible to the window's clip, the composed
    // area and the region mask. Must run before Cover, which counts the frame as opaque and reads
    // visible.
    void Prepare(Node* n, Node* parent) {
        if (n->canvas) PaintNonClient(n->v.hwnd, n->canvas.get());
        n->visible = RectRegion(n->v.clipScreen);
        cairo_region_intersect_rectangle(
            n->visible,
            std::array<cairo_rectangle_int_t, 1>{
                {{area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top}}}
                .data());
        if (parent && parent->regionMask) n->regionMask = cairo_region_copy(parent->regionMask);
        if (n->v.region) {
            // Works on a copy because the translation from window to screen coordinates would
            // otherwise alter the window's own region.
            cairo_region_t* own = cairo_region_copy(static_cast<const Rgn*>(n->v.region.get())->r);
            cairo_region_translate(own, n->v.window.left, n->v.window.top);
            if (n->regionMask) {
                cairo_region_intersect(n->regionMask, own);
                cairo_region_destroy(own);
            } else {
                n->regionMask = own;
            }
        }
        if (n->regionMask) cairo_region_intersect(n->visible, n->regionMask);
        const bool layered = (n->v.exStyle & WS_EX_LAYERED) != 0;
        // Constant alpha or a colour key must act on the finished picture of window and children
        // together. A layered window with alpha 255 and no key gives the same result when painted
        // directly, so it skips the temporary surface.
        n->group = layered && (((n->v.layeredFlags & LWA_ALPHA) && n->v.alpha < 255) ||
                               (n->v.layeredFlags & LWA_COLORKEY));
    }

    // Opaque coverage, children first.
    void Cover(Node* n) {
        n->coverage = cairo_region_create();
        for (Node* k : n->kids) Cover(k);
        // A layered window may let things below show through, so its coverage stays empty, even
        // where its children are opaque. The children's own coverage is still computed above, as
        // RenderInto uses it inside the layered window.
        if (n->v.exStyle & WS_EX_LAYERED) return;
        if (n->canvas) {
            Surface* s = n->canvas->surface.get();
            RECT o;
            {
                // The lock is held just long enough to copy the rectangle; the region work needs
                // only the copy.
                std::lock_guard<std::mutex> lock(s->m);
                o = s->opaque;
            }
            if (o.right > o.left && o.bottom > o.top) {
                cairo_region_t* r = RectRegion(RECT{o.left + n->v.window.left, o.top + n->v.window.top,
                                                    o.right + n->v.window.left, o.bottom + n->v.window.top});
                cairo_region_union(n->coverage, r);
                cairo_region_destroy(r);
            }
            // The non-client area is painted opaque.
            if (!EqualRect(&n->v.window, &n->v.client)) {
                cairo_region_t* nc = RectRegion(n->v.window);
                cairo_region_t* cl = RectRegion(n->v.client);
                cairo_region_subtract(nc, cl);
                cairo_region_union(n->coverage, nc);
                cairo_region_destroy(nc);
                cairo_region_destroy(cl);
            }
        }
        for (Node* k : n->kids) cairo_region_union(n->coverage, k->coverage);
        // Pixels cut off by a parent, a region or the composed area hide nothing, so they must not
        // count as coverage.
        cairo_region_intersect(n->coverage, n->visible);
    }

    // Narrows clip in place, so the caller must not need its old value afterwards. The surface
    // stays locked until painting ends because cairo reads its image throughout.
    void PaintOwn(Node* n, cairo_region_t* clip, cairo_t* cr) {
        if (!n->canvas || cairo_region_is_empty(clip)) return;
        Surface* s = n->canvas->surface.get();
        std::lock_guard<std::mutex> lock(s->m);
        if (n->canvas->inkKnown) {
            // A layered picture: only where it has ink.
            const RECT& k = n->canvas->ink;
            cairo_rectangle_int_t box{k.left + n->v.window.left, k.top + n->v.window.top, k.right - k.left,
                                      k.bottom - k.top};
            cairo_region_intersect_rectangle(clip, &box);
            if (cairo_region_is_empty(clip)) return;
        }
        // Known-opaque pixels are copied, the rest blended.
        cairo_region_t* copy = cairo_region_copy(clip);
        const RECT& o = s->opaque;
        cairo_rectangle_int_t solid{o.left + n->v.window.left, o.top + n->v.window.top,
                                    std::max<LONG>(0, o.right - o.left), std::max<LONG>(0, o.bottom - o.top)};
        cairo_region_intersect_rectangle(copy, &solid);
        cairo_region_t* blend = cairo_region_copy(clip);
        cairo_region_subtract(blend, copy);
        // The two parts are disjoint and together make up clip, so no pixel is painted twice. Save
        // and restore keep the clip and the SOURCE operator of one part from leaking into the
        // next.
        for (cairo_region_t* part : {copy, blend}) {
            if (cairo_region_is_empty(part)) continue;
            cairo_save(cr);
            ApplyClip(cr, part);
            cairo_set_source_surface(cr, s->img, n->v.window.left, n->v.window.top);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            if (part == copy) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        cairo_region_destroy(copy);
        cairo_region_destroy(blend);
    }

    // Called for top-level windows by Run and for children by RenderInto, so a group may contain
    // further groups. The excluded region remains the caller's to free.
    void Render(Node* n, cairo_region_t* excluded, cairo_t* cr) {
        if (n->group) {
            RenderGroup(n, excluded, cr);
            return;
        }
        RenderInto(n, excluded, cr);
    }

    // The window, then its children bottom to top.
    void RenderInto(Node* n, cairo_region_t* excluded, cairo_t* cr) {
        cairo_region_t* above = cairo_region_copy(excluded);
        std::vector<cairo_region_t*> kidExcluded(n->kids.size());
        // Same top-down sweep as in Run, but starting from what already hides this window, so a
        // child excludes both its higher siblings and everything above its parent.
        for (size_t i = n->kids.size(); i-- > 0;) {
            kidExcluded[i] = cairo_region_copy(above);
            cairo_region_union(above, n->kids[i]->coverage);
        }
        // The window itself is painted only where neither outside windows nor its own children are
        // known to be opaque.
        cairo_region_t* own = cairo_region_copy(n->visible);
        cairo_region_subtract(own, above);
        PaintOwn(n, own, cr);
        cairo_region_destroy(own);
        cairo_region_destroy(above);
        for (size_t i = 0; i < n->kids.size(); ++i) {
            Render(n->kids[i], kidExcluded[i], cr);
            cairo_region_destroy(kidExcluded[i]);
        }
    }

    // A layered window with its children, blended at its constant alpha without its colour key.
    void RenderGroup(Node* n, cairo_region_t* excluded, cairo_t* cr) {
        // At alpha 0 nothing would show, and the children vanish with the window because they are
        // part of the group.
        if ((n->v.layeredFlags & LWA_ALPHA) && n->v.alpha == 0) return;
        const RECT& w = n->v.window;
        const int width = w.right - w.left, height = w.bottom - w.top;
        if (width <= 0 || height <= 0) return;
        // A new image surface starts fully transparent, so pixels no window paints add nothing
        // when the group is blended.
        cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* tc = cairo_create(tmp);
        // Lets RenderInto go on using screen coordinates: the window's top left corner lands on
        // (0, 0) of the temporary surface.
        cairo_translate(tc, -w.left, -w.top);
        RenderInto(n, excluded, tc);
        cairo_destroy(tc);
        cairo_surface_flush(tmp);
        if (n->v.layeredFlags & LWA_COLORKEY) {
            // The top byte is masked off so that only the colour is compared. For key 0xFF00FF the
            // pixel 0xFFFF00FF is cleared, while a half transparent 0x80800080 stays. Children are
            // already drawn in, so their matching pixels are cleared too.
            const uint32_t key = Opaque(n->v.colorKey) & 0xFFFFFF;
            uint8_t* d = cairo_image_surface_get_data(tmp);
            const int stride = cairo_image_surface_get_stride(tmp);
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(d + static_cast<size_t>(y) * stride);
                for (int x = 0; x < width; ++x) {
                    if ((row[x] >> 24) == 0xFF && (row[x] & 0xFFFFFF) == key) row[x] = 0;
                }
            }
            // Cairo must be told of pixels changed behind its back, just as the flush above was
            // needed before reading them.
            cairo_surface_mark_dirty(tmp);
        }
        cairo_region_t* clip = cairo_region_copy(n->visible);
        cairo_region_subtract(clip, excluded);
        cairo_save(cr);
        ApplyClip(cr, clip);
        cairo_set_source_surface(cr, tmp, w.left, w.top);
        // The alpha counts only when LWA_ALPHA is set; 128 gives a factor of about 0.5. A group
        // that exists only for its colour key is painted at full strength.
        if ((n->v.layeredFlags & LWA_ALPHA) && n->v.alpha < 255) {
            cairo_paint_with_alpha(cr, n->v.alpha / 255.0);
        } else {
            cairo_paint(cr);
        }
        cairo_restore(cr);
        cairo_region_destroy(clip);
        cairo_surface_destroy(tmp);
    }

    cairo_t* cr_;
    RECT area_;
    // Owns all nodes. Holding them by unique_ptr keeps their addresses fixed, which the raw
    // pointers in kids and tops_ depend on.
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Node*> tops_;
};

// Draws the screen rectangle area so that its top left corner falls on (0, 0) of out. A null root
// means the whole desktop; false is returned only for a root that is no window.
bool ComposeInto(HWND root, const RECT& area, cairo_surface_t* out, bool desktop) {
    if (root && !IsWindow(root)) return false;
    // Must come before the Compositor is built: the bitmaps should be current, and painting runs
    // window procedures, which may change the windows it is about to list.
    PaintPending(root);
    cairo_t* cr = cairo_create(out);
    cairo_translate(cr, -area.left, -area.top);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Without a desktop background, uncovered pixels would keep whatever the caller's buffer held,
    // so the target is first made transparent.
    if (!desktop) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    {
        Compositor c(root, cr, area);
        c.Run(desktop);
    }
    cairo_destroy(cr);
    // Makes sure all drawing has reached the pixel memory before a caller reads it.
    cairo_surface_flush(out);
    return true;
}

// A given rectangle is used as it is, without clipping to the screen; null selects the screen from
// its origin at (0, 0).
RECT ScreenArea(const RECT* rect) {
    if (rect) return *rect;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

bool WritePng(cairo_surface_t* s, const char* path) {
    const cairo_status_t st = cairo_surface_write_to_png(s, path);
    if (st != CAIRO_STATUS_SUCCESS) {
        zvgui::Log("cannot write %s: %s", path, cairo_status_to_string(st));
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// The size may differ from the window's: a smaller one crops at the right and bottom, a larger one
// leaves the rest transparent. The stride is in bytes, so a width of 100 needs at least 400.
// Pixels have premultiplied alpha, as in cairo's ARGB32.
BOOL ZVGui_ComposeWindow(HWND hWnd, void* bgra, int width, int height, int stride) {
    EnsureHooks();
    RECT wr{};
    if (!bgra || !GetWindowRect(hWnd, &wr) || width <= 0 || height <= 0 || stride < width * 4) return FALSE;
    cairo_surface_t* out = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bgra),
                                                               CAIRO_FORMAT_ARGB32, width, height, stride);
    const bool ok = ComposeInto(hWnd, RECT{wr.left, wr.top, wr.left + width, wr.top + height}, out, false);
    // Releases only the cairo wrapper; the pixel buffer still belongs to the caller.
    cairo_surface_destroy(out);
    return ok ? TRUE : FALSE;
}

// The buffer must match the rectangle: (100, 50) to (300, 150) fills 200 by 100 pixels and needs a
// stride of at least 800 bytes.
BOOL ZVGui_ComposeScreen(const RECT* rect, void* bgra, int stride) {
    EnsureHooks();
    const RECT area = ScreenArea(rect);
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (!bgra || w <= 0 || h <= 0 || stride < w * 4) return FALSE;
    cairo_surface_t* out = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bgra),
                                                               CAIRO_FORMAT_ARGB32, w, h, stride);
    const bool ok = ComposeInto(nullptr, area, out, true);
    cairo_surface_destroy(out);
    return ok ? TRUE : FALSE;
}

BOOL SaveWindowPng(HWND hWnd, const char* path) {
    EnsureHooks();
    RECT wr{};
    if (!path || !GetWindowRect(hWnd, &wr) || !IsWindow(hWnd)) return FALSE;
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    if (w <= 0 || h <= 0) return FALSE;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // The file is written only if composing succeeded. ARGB32 keeps the transparency of uncovered
    // pixels in the PNG.
    const bool ok = ComposeInto(hWnd, wr, out, false) && WritePng(out, path);
    cairo_surface_destroy(out);
    return ok ? TRUE : FALSE;
}

BOOL SaveScreenPng(const RECT* rect, const char* path) {
    EnsureHooks();
    const RECT area = ScreenArea(rect);
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (!path || w <= 0 || h <= 0) return FALSE;
    // The desktop background fills whatever the windows leave open, so no alpha channel is needed
    // here, unlike in SaveWindowPng.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    const bool ok = ComposeInto(nullptr, area, out, true) && WritePng(out, path);
    cairo_surface_destroy(out);
    return ok ? TRUE : FALSE;
}

}  // extern "C"
