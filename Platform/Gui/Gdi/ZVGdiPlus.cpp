// GDI+ over cairo: Graphics on DCs and images, pens, brushes, fonts, string formats, images and
// bitmaps, paths.
#include "ZVGdiPlus.h"

#include "ZVGdiInternal.h"
#include "ZVWin32CodePage.h"

#include <cmath>
#include <cstring>

using namespace zvgdi;

namespace Gdiplus {

// The public classes hold their state behind a pointer to this empty base. The virtual destructor
// is needed because Image and GraphicsPath delete through that base pointer, and an ImageImpl must
// still drop its share of the surface.
struct GdiplusImpl {
    virtual ~GdiplusImpl() = default;
};

namespace {

// Pixel state of an Image or Bitmap. A failed load or a bad size leaves surface null while the
// object itself exists, so users of an image test the surface as well as the pointer.
struct ImageImpl : GdiplusImpl {
    std::shared_ptr<Surface> surface;
    // The format reported to callers. The surface keeps 32-bit pixels whatever is stored here.
    PixelFormat format = PixelFormat32bppARGB;
};

// One recorded path step. Move and Line use v[0..1] as a point, Curve uses v[0..5] as two control
// points and an end point, Arc uses v[0..5] as x, y, width, height, start and sweep in degrees,
// and Close uses nothing.
struct Seg {
    enum Kind { Move, Line, Curve, Close, Arc } kind;
    double v[8];
};

// A path is a plain list of steps in the caller's coordinates. Nothing is transformed here;
// ReplayPath feeds the list to a cairo context, and that context's matrix applies then.
struct PathImpl : GdiplusImpl {
    std::vector<Seg> segs;
    FillMode fill = FillModeAlternate;
    // While this is false, the next point given to LineTo becomes a Move and starts a new figure;
    // while it is true, the point is joined to the figure by a straight line.
    bool open = false;  // a figure is under way
};

// State of a Graphics between drawing calls. No cairo context is kept: each call builds a Draw
// from these fields, so a changed mode, clip or transform takes effect at the next call.
struct GraphicsImpl : GdiplusImpl {
    // Shared with the DC or image it came from, so the pixels outlive that image if it is deleted
    // first. Null when construction failed, which the drawing methods test through
    // ZV_GDIPLUS_READY.
    std::shared_ptr<Surface> surface;
    HDC hdc = nullptr;         // the DC it draws on
    HWND ownedFrom = nullptr;  // FromHWND: released at the end
    double ox = 0, oy = 0;     // device origin in surface pixels
    // Clip region of the DC as it was when the Graphics was made. Owned here and destroyed with
    // this object; null for images.
    cairo_region_t* clip = nullptr;
    cairo_matrix_t world;
    bool userClip = false;
    // Already transformed and offset by ox and oy when SetClip stores them, so Draw uses them
    // before it sets up any matrix.
    double clipPts[8] = {};  // user clip as four device points
    SmoothingMode smoothing = SmoothingModeDefault;
    TextRenderingHint hint = TextRenderingHintSystemDefault;
    InterpolationMode interpolation = InterpolationModeDefault;
    PixelOffsetMode pixelOffset = PixelOffsetModeDefault;
    CompositingMode compositing = CompositingModeSourceOver;
    // Memory DC made on demand by GetHDC for an image target. The three fields belong together and
    // are taken down by ReleaseHDC or by the Graphics destructor.
    HDC imageDc = nullptr;
    HBITMAP imageBitmap = nullptr;
    HGDIOBJ imageOld = nullptr;
    ~GraphicsImpl() override {
        if (clip) cairo_region_destroy(clip);
    }
};

// The cast is unchecked, so the argument must be an Image or Bitmap whose impl is an ImageImpl.
// Null goes through as null.
ImageImpl* Img(const Image* i) {
    return i ? static_cast<ImageImpl*>(i->Impl()) : nullptr;
}

// The value is laid out as 0xAARRGGBB with colour not multiplied by alpha, which is also what
// cairo_set_source_rgba expects. For example 0x80FF0000 gives red 1.0 and alpha 128/255, about
// 0.5.
void SetColor(cairo_t* cr, ARGB c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

// A negative length means the string ends at its terminating zero; otherwise exactly that many
// characters are taken. Null gives an empty string.
std::string Utf8(const WCHAR* s, INT length) {
    if (!s) return std::string();
    const size_t n = length < 0 ? wcslen(s) : static_cast<size_t>(length);
    return ZVWideToUtf8(std::wstring_view(s, n));
}

// Pixels per unit at a fixed 96 dpi. A 12 point size gives 12 * 96 / 72 = 16 pixels; units not
// listed count as pixels already.
double UnitPixels(Unit u) {
    switch (u) {
        case UnitPoint:
            return 96.0 / 72.0;
        case UnitInch:
            return 96.0;
        case UnitDocument:
            return 96.0 / 300.0;
        case UnitMillimeter:
            return 96.0 / 25.4;
        default:
            return 1.0;
    }
}

// One drawing call: the surface locked, a cairo context with the DC's clip, the user clip and
// the world transform; shapes get GDI+'s half-pixel centre unless the offset mode says otherwise.
class Draw {
public:
    // The lock is taken in the initializer list, before the context exists, and the destructor
    // body destroys the context before the member lock_ is released. All drawing therefore happens
    // under the lock.
    Draw(GraphicsImpl* g, bool shape) : g_(g), lock_(g->surface.get(), true) {
        cr_ = cairo_create(g->surface->img);
        // Both clips are set while the matrix is still the identity, because their coordinates are
        // surface pixels. The second cairo_clip narrows the first, so a user clip can't reach
        // outside the DC's clip.
        if (g->clip) ApplyClip(cr_, g->clip);
        if (g->userClip) {
            cairo_move_to(cr_, g->clipPts[0], g->clipPts[1]);
            for (int i = 1; i < 4; ++i) cairo_line_to(cr_, g->clipPts[2 * i], g->clipPts[2 * i + 1]);
            cairo_close_path(cr_);
            cairo_clip(cr_);
        }
        const bool half =
            g->pixelOffset == PixelOffsetModeHalf || g->pixelOffset == PixelOffsetModeHighQuality;
        // A one pixel line at y = 3 is centred on 3.5 with this offset and fills the row from 3 to
        // 4 exactly. Without it the line would straddle rows 2 and 3.
        const double off = (shape && !half) ? 0.5 : 0.0;
        // The translation comes before the world matrix is multiplied in, so points pass through
        // the world transform first and the origin and half pixel are added in surface pixels,
        // unscaled.
        cairo_translate(cr_, g->ox + off, g->oy + off);
        cairo_transform(cr_, &g->world);
        const bool aa = g->smoothing == SmoothingModeAntiAlias || g->smoothing == SmoothingModeHighQuality;
        cairo_set_antialias(cr_, aa ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        // Source copy replaces the pixels, alpha included, instead of blending. The whole surface
        // is reported as written, since the extent of the drawing isn't known yet.
        if (g->compositing == CompositingModeSourceCopy) {
            cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
            g->surface->MarkWritten(RECT{0, 0, g->surface->w, g->surface->h});
        }
    }
    ~Draw() { cairo_destroy(cr_); }
    cairo_t* cr() const { return cr_; }

private:
    GraphicsImpl* g_;
    SurfaceLock lock_;
    cairo_t* cr_;
};

// Strokes the context's current path and clears it, as cairo_stroke does. The width is in user
// space, so the world scale in force also widens the line and stretches the dashes.
void Stroke(cairo_t* cr, const Pen* pen) {
    SetColor(cr, pen->ColorValue());
    // Widths of 1 or less, zero and negative ones included, become 1, so a pen of width 0 still
    // draws a visible line.
    const double w = pen->GetWidth() <= 1.0f ? 1.0 : pen->GetWidth();
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, pen->Cap() == LineCapRound    ? CAIRO_LINE_CAP_ROUND
                           : pen->Cap() == LineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, pen->Join() == LineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : pen->Join() == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
    // Dash lengths are multiples of the line width: with w = 2, DashStyleDash gives 6 on and 2
    // off. Styles not listed leave the vector empty, and a count of 0 makes cairo draw a solid
    // line.
    std::vector<double> dash;
    switch (pen->GetDashStyle()) {
        case DashStyleDash:
            dash = {3 * w, w};
            break;
        case DashStyleDot:
            dash = {w, w};
            break;
        case DashStyleDashDot:
            dash = {3 * w, w, w, w};
            break;
        case DashStyleDashDotDot:
            dash = {3 * w, w, w, w, w, w};
            break;
        default:
            break;
    }
    cairo_set_dash(cr, dash.empty() ? nullptr : dash.data(), static_cast<int>(dash.size()), 0);
    cairo_stroke(cr);
}

// Draws a unit circle under a scaled matrix. Width and height must not be zero, since cairo puts a
// context with a singular matrix into an error state; the callers return early for such sizes.
void EllipsePath(cairo_t* cr, double x, double y, double w, double h) {
    // Without a new sub-path, cairo_arc would first draw a line from the current point to the
    // start of the circle.
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // The path survives cairo_restore, but the scale doesn't, so a later stroke has an even width
    // instead of one stretched with the ellipse.
    cairo_restore(cr);
    cairo_close_path(cr);
}

// Angles are in degrees and measured on the unit circle before scaling; with y pointing down, a
// positive sweep runs clockwise. With move false, cairo joins the current point to the arc's start
// by a line, which paths and pies rely on.
void ArcPath(cairo_t* cr, double x, double y, double w, double h, double start, double sweep, bool move) {
    const double a1 = start * M_PI / 180, a2 = (start + sweep) * M_PI / 180;
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    if (move) cairo_new_sub_path(cr);
    // cairo_arc adds full turns to an end angle smaller than the start. For start 0 and sweep -90
    // it would draw 270 degrees the wrong way, so negative sweeps need cairo_arc_negative.
    if (sweep >= 0) {
        cairo_arc(cr, 0, 0, 1, a1, a2);
    } else {
        cairo_arc_negative(cr, 0, 0, 1, a1, a2);
    }
    cairo_restore(cr);
}

// Replaces whatever path the context had. Call it after the context's matrix is set, because cairo
// transforms each point as it is added.
void ReplayPath(cairo_t* cr, const PathImpl* p) {
    cairo_new_path(cr);
    for (const Seg& s : p->segs) {
        switch (s.kind) {
            case Seg::Move:
                cairo_move_to(cr, s.v[0], s.v[1]);
                break;
            case Seg::Line:
                cairo_line_to(cr, s.v[0], s.v[1]);
                break;
            case Seg::Curve:
                cairo_curve_to(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
                break;
            case Seg::Close:
                cairo_close_path(cr);
                break;
            case Seg::Arc:
                ArcPath(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5], false);
                break;
        }
    }
}

// Turns a Font into the style that LayoutText takes. The graphics may be null, as in
// Font::GetHeight; smoothing is then on, and otherwise just the two single-bit hints turn it off.
TextStyle StyleOfFont(const Font* font, const GraphicsImpl* g) {
    TextStyle s;
    s.family = font->MappedFamily();
    s.px = font->PixelSize();
    const INT st = font->GetStyle();
    s.weight = (st & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    s.italic = (st & FontStyleItalic) != 0;
    s.underline = (st & FontStyleUnderline) != 0;
    s.strikeOut = (st & FontStyleStrikeout) != 0;
    s.antialias = !g || !(g->hint == TextRenderingHintSingleBitPerPixel ||
                          g->hint == TextRenderingHintSingleBitPerPixelGridFit);
    return s;
}

// Where a string goes in its layout rectangle, and how big it is.
struct StringPlace {
    double x = 0, y = 0;  // where the text's box lies
    double drawX = 0;     // where the layout starts (an aligned layout places its lines itself)
    int width = 0, height = 0;
    // Line width available to the layout in pixels; -1 means lines are not limited.
    int wrap = -1;
    int align = 0;
    // Code handed on to LayoutText; 0 means no ellipsis.
    int ellipsis = 0;
    double pad = 0;
};

// Measures the text and works out its position; nothing is drawn, as the context passed to
// LayoutText is null. DrawString must then lay out with the same wrap and ellipsis, or the drawn
// text won't match the measured box.
StringPlace PlaceString(const std::string& utf8, const TextStyle& style, const RectF& rect, bool hasRect,
                        const StringFormat* format) {
    StringPlace p;
    const StringFormat* f = format ? format : StringFormat::GenericDefault();
    // Side margin of a sixth of the em size, left out for typographic formats. A 12 pixel font
    // gets 2 pixels on each side.
    p.pad = f->Typographic() ? 0.0 : style.px / 6.0;
    const bool noWrap = (f->GetFormatFlags() & StringFormatFlagsNoWrap) != 0;
    if (hasRect && rect.Width > 0) {
        // The margin comes off both sides: a 100 pixel rectangle with a pad of 2 leaves 96. The
        // clamp keeps a rectangle narrower than its margins from giving a negative width, which
        // would mean no limit.
        const int avail = std::max(0, static_cast<int>(rect.Width - 2 * p.pad));
        if (!noWrap) p.wrap = avail;
        // The comparison picks the ellipsis trimmings, which come last in the enum. A width is set
        // again here because an ellipsis needs a limit even though the text stays on one line.
        if (f->GetTrimming() >= StringTrimmingEllipsisCharacter && noWrap) {
            p.wrap = avail;
            p.ellipsis = f->GetTrimming() == StringTrimmingEllipsisPath ? 2 /* middle */ : 3 /* end */;
        }
    }
    const TextBox box = LayoutText(nullptr, style, utf8, 0, 0, p.wrap, 0, p.ellipsis, false);
    p.width = box.width;
    p.height = box.height;
    p.x = rect.X + p.pad;
    p.y = rect.Y;
    if (hasRect && rect.Width > 0) {
        // Centring example: width 100, pad 2 and text width 40 leave 56 free, so x is rect.X + 2 +
        // 28. Free space is negative when the text is wider than the rectangle, and the text then
        // spreads out over its edge.
        const double free = rect.Width - 2 * p.pad - box.width;
        if (f->GetAlignment() == StringAlignmentCenter) p.x += free / 2;
        if (f->GetAlignment() == StringAlignmentFar) p.x += free;
    }
    // With a limited width the layout aligns the lines inside that width, so it starts at the left
    // margin. Using p.x there would apply the alignment twice.
    p.drawX = p.wrap >= 0 ? rect.X + p.pad : p.x;
    // Vertical alignment needs a height; a rectangle with height 0 keeps the text at its top.
    if (hasRect && rect.Height > 0) {
        const double free = rect.Height - box.height;
        if (f->GetLineAlignment() == StringAlignmentCenter) p.y += free / 2;
        if (f->GetLineAlignment() == StringAlignmentFar) p.y += free;
    }
    return p;
}

// Decodes an image held in memory. Status is written on failure and left alone on success, so the
// caller must have set it beforehand; a failure leaves the impl without a surface.
bool LoadInto(ImageImpl* impl, const uint8_t* data, size_t size, Status* status) {
    Decoded d;
    d.px.intoSurface = true;
    const int r = Decode(data, size, &d);
    // An image that is too large counts as out of memory; other decoder errors are reported as an
    // unknown format.
    if (r != ZVGUI_IMAGE_OK) {
        *status = r == ZVGUI_IMAGE_NO_MEMORY   ? OutOfMemory
                  : r == ZVGUI_IMAGE_TOO_LARGE ? OutOfMemory
                                               : UnknownImageFormat;
        return false;
    }
    impl->surface = SurfaceFromDecoded(d);
    if (!impl->surface) {
        *status = OutOfMemory;
        return false;
    }
    // The format follows what the decoder found: a picture without alpha is reported as 32bppRGB.
    impl->format = d.alpha ? PixelFormat32bppARGB : PixelFormat32bppRGB;
    return true;
}

// File version of LoadInto. It differs by telling a file that can't be read, reported as
// FileNotFound, from one that can't be decoded.
void LoadFile(ImageImpl* impl, const WCHAR* filename, Status* status) {
    if (!filename) {
        *status = InvalidParameter;
        return;
    }
    Decoded d;
    d.px.intoSurface = true;
    const std::string path = ZVWideToUtf8(filename);
    const int r = DecodeFile(path, &d);
    if (r == ZVGUI_IMAGE_IO) {
        *status = FileNotFound;
        return;
    }
    if (r != ZVGUI_IMAGE_OK) {
        *status = r == ZVGUI_IMAGE_NO_MEMORY || r == ZVGUI_IMAGE_TOO_LARGE ? OutOfMemory : UnknownImageFormat;
        return;
    }
    impl->surface = SurfaceFromDecoded(d);
    impl->format = d.alpha ? PixelFormat32bppARGB : PixelFormat32bppRGB;
    if (!impl->surface) *status = OutOfMemory;
}

// Reads from the stream's current position to its end, not from its beginning. A 1000 byte stream
// positioned at 200 yields 800 bytes.
void LoadStream(ImageImpl* impl, IStream* stream, Status* status) {
    if (!stream) {
        *status = InvalidParameter;
        return;
    }
    ULONGLONG end = 0, start = 0;
    // The origins are 1 for current, 2 for end and 0 for start. The size is found by seeking to
    // the end, so the third seek has to go back before anything is read. More than 2 GiB is
    // refused.
    if (FAILED(stream->Seek(0, 1, &start)) || FAILED(stream->Seek(0, 2, &end)) ||
        FAILED(stream->Seek(static_cast<LONGLONG>(start), 0, nullptr)) || end < start ||
        end - start > (1ull << 31)) {
        *status = InvalidParameter;
        return;
    }
    std::string bytes(static_cast<size_t>(end - start), '\0');
    ULONG got = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    // Passes the number of bytes the read delivered, not the size asked for, so a short read
    // doesn't feed the zero padding to the decoder.
    LoadInto(impl, reinterpret_cast<const uint8_t*>(bytes.data()), got, status);
}

}  // namespace

// The input and output structures are ignored, and the token is a fixed non-zero value that
// GdiplusShutdown doesn't look at.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput*, GdiplusStartupOutput*) {
    EnsureHooks();
    if (token) *token = 1;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

// Brushes and pens.

Brush::~Brush() = default;

SolidBrush::SolidBrush(const Color& color) {
    argb_ = color.GetValue();
}

Status SolidBrush::GetColor(Color* color) const {
    if (!color) return InvalidParameter;
    *color = Color(argb_);
    return Ok;
}

Status SolidBrush::SetColor(const Color& color) {
    argb_ = color.GetValue();
    return Ok;
}

Pen::Pen(const Color& color, REAL width) : argb_(color.GetValue()), width_(width) {}

// The brush's colour is copied now, so later changes to the brush don't reach the pen. A null
// brush gives opaque black and an InvalidParameter status.
Pen::Pen(const Brush* brush, REAL width) : argb_(brush ? brush->ColorValue() : 0xFF000000u), width_(width) {
    if (!brush) status_ = InvalidParameter;
}

Pen::~Pen() = default;

Status Pen::SetColor(const Color& color) {
    argb_ = color.GetValue();
    return Ok;
}

Status Pen::GetColor(Color* color) const {
    if (!color) return InvalidParameter;
    *color = Color(argb_);
    return Ok;
}

Status Pen::SetWidth(REAL width) {
    width_ = width;
    return Ok;
}

Status Pen::SetDashStyle(DashStyle style) {
    dash_ = style;
    return Ok;
}

Status Pen::SetLineJoin(LineJoin join) {
    join_ = join;
    return Ok;
}

// The pen has a single cap for both ends. SetStartCap and SetEndCap write the same field, so the
// last call decides.
Status Pen::SetStartCap(LineCap cap) {
    cap_ = cap;
    return Ok;
}

Status Pen::SetEndCap(LineCap cap) {
    cap_ = cap;
    return Ok;
}

// Of the three arguments the start cap alone is used; it serves both ends of the line.
Status Pen::SetLineCap(LineCap start, LineCap, int) {
    cap_ = start;
    return Ok;
}

// Fonts.

FontFamily::FontFamily() {
    status_ = InvalidParameter;
}

// Keeps two names: name_ is the one asked for, which GetFamilyName returns, and family_ is the one
// MapFace chose for layout. A face that isn't available sets FontFamilyNotFound, but family_ is
// still filled in.
FontFamily::FontFamily(const WCHAR* name, const void*) {
    if (!name) {
        status_ = InvalidParameter;
        return;
    }
    wcsncpy(name_, name, LF_FACESIZE - 1);
    std::string family;
    available_ = MapFace(name, DEFAULT_CHARSET, &family);
    snprintf(family_, sizeof(family_), "%s", family.c_str());
    if (!available_) status_ = FontFamilyNotFound;
}

FontFamily::~FontFamily() = default;

BOOL FontFamily::IsAvailable() const {
    return available_ ? TRUE : FALSE;
}

Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE], LANGID) const {
    if (!name) return InvalidParameter;
    wcsncpy(name, name_, LF_FACESIZE);
    return Ok;
}

// Builds the copy from the requested name, so the mapping to a real family is done again.
FontFamily* FontFamily::Clone() const {
    return new FontFamily(name_);
}

// Made on first use and kept for the life of the process. Callers share this one object and must
// not delete it; the serif and monospace versions work the same way.
const FontFamily* FontFamily::GenericSansSerif() {
    static const FontFamily* f = new FontFamily(L"Microsoft Sans Serif");
    return f;
}

const FontFamily* FontFamily::GenericSerif() {
    static const FontFamily* f = new FontFamily(L"Times New Roman");
    return f;
}

const FontFamily* FontFamily::GenericMonospace() {
    static const FontFamily* f = new FontFamily(L"Courier New");
    return f;
}

// Rejects a family whose status isn't Ok and a size of zero or less. The object is still
// constructed, and callers learn of the failure from its status, which drawing and measuring
// check.
Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : size_(emSize), style_(style), unit_(unit) {
    if (!family || family->GetLastStatus() != Ok || emSize <= 0) {
        status_ = InvalidParameter;
        return;
    }
    family->GetFamilyName(face_);
    snprintf(family_, sizeof(family_), "%s", family->MappedFamily());
}

// Both checks run without an early return, so a bad size together with an unknown family ends as
// FontFamilyNotFound. The mapped family is copied even then.
Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit, const void*)
    : size_(emSize), style_(style), unit_(unit) {
    FontFamily f(familyName);
    if (emSize <= 0) status_ = InvalidParameter;
    if (f.GetLastStatus() != Ok) status_ = FontFamilyNotFound;
    if (familyName) wcsncpy(face_, familyName, LF_FACESIZE - 1);
    snprintf(family_, sizeof(family_), "%s", f.MappedFamily());
}

// Lets GDI resolve the description by making a temporary font, then copies the result out. The
// HFONT is deleted at the end, so the Font holds no GDI handle.
void Font::FromLogFont(const LOGFONTW& lf) {
    HFONT h = CreateFontIndirectW(&lf);
    auto fo = Find<FontObj>(h, zvgdi::Kind::Font);
    if (!fo) {
        status_ = InvalidParameter;
        return;
    }
    snprintf(family_, sizeof(family_), "%s", fo->family.c_str());
    ZVGetFaceName(&lf, face_, LF_FACESIZE);
    // The size comes from the font's measured metrics and is already in pixels, hence UnitPixel.
    // Weights from FW_SEMIBOLD upwards count as bold, because the style has one bold bit and no
    // weight.
    size_ = static_cast<REAL>(MetricsOf(*fo).px);
    unit_ = UnitPixel;
    style_ = (fo->weight >= FW_SEMIBOLD ? FontStyleBold : 0) | (fo->italic ? FontStyleItalic : 0) |
             (fo->underline ? FontStyleUnderline : 0) | (fo->strikeOut ? FontStyleStrikeout : 0);
    DeleteObject(h);
}

// The DC is not used; the font handle alone decides. GetObjectW must return the full structure
// size, which it won't for a handle of another kind.
Font::Font(HDC, HFONT hfont) {
    LOGFONTW lf{};
    if (!hfont || GetObjectW(hfont, sizeof(lf), &lf) != sizeof(lf)) {
        status_ = InvalidParameter;
        return;
    }
    FromLogFont(lf);
}

Font::Font(HDC, const LOGFONTW* logfont) {
    if (!logfont) {
        status_ = InvalidParameter;
        return;
    }
    FromLogFont(*logfont);
}

// Converts the ANSI description to a wide one by passing it through a temporary GDI font, then
// continues as the wide constructor does.
Font::Font(HDC, const LOGFONTA* logfont) {
    if (!logfont) {
        status_ = InvalidParameter;
        return;
    }
    HFONT h = CreateFontIndirectA(logfont);
    LOGFONTW lf{};
    GetObjectW(h, sizeof(lf), &lf);
    DeleteObject(h);
    FromLogFont(lf);
}

// Copies the font now selected into the DC. Selecting another font later doesn't change this
// object.
Font::Font(HDC hdc) {
    HGDIOBJ h = GetCurrentObject(hdc, OBJ_FONT);
    LOGFONTW lf{};
    if (!h || GetObjectW(h, sizeof(lf), &lf) != sizeof(lf)) {
        status_ = InvalidParameter;
        return;
    }
    FromLogFont(lf);
}

Font::~Font() = default;

REAL Font::PixelSize() const {
    return static_cast<REAL>(size_ * UnitPixels(unit_));
}

// Height in pixels of one laid-out line; the sample has a capital and a descender. The dpi
// argument has no effect, and a font in an error state gives 0. MeasureString divides by this
// value to count lines.
REAL Font::GetHeight(REAL) const {
    if (status_ != Ok) return 0;
    return static_cast<REAL>(
        LayoutText(nullptr, StyleOfFont(this, nullptr), "Ag", 0, 0, -1, 0, 0, true).height);
}

REAL Font::GetHeight(const Graphics*) const {
    return GetHeight(96.0f);
}

// Replaces the caller's object in place: its destructor runs, then a new FontFamily is built in
// the same memory from this font's face name.
Status Font::GetFamily(FontFamily* family) const {
    if (!family) return InvalidParameter;
    family->~FontFamily();
    new (family) FontFamily(face_);
    return Ok;
}

Status Font::GetLogFontW(const Graphics*, LOGFONTW* lf) const {
    if (!lf) return InvalidParameter;
    *lf = LOGFONTW{};
    // A negative lfHeight asks GDI for the em height instead of the cell height. A 12 point font
    // is 16 pixels and gives -16.
    lf->lfHeight = -static_cast<LONG>(std::lround(PixelSize()));
    lf->lfWeight = (style_ & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    lf->lfItalic = (style_ & FontStyleItalic) ? 1 : 0;
    lf->lfUnderline = (style_ & FontStyleUnderline) ? 1 : 0;
    lf->lfStrikeOut = (style_ & FontStyleStrikeout) ? 1 : 0;
    lf->lfCharSet = DEFAULT_CHARSET;
    ZVSetFaceName(lf, face_);
    return Ok;
}

// Fills the wide structure first and lets a temporary GDI font do the conversion to ANSI.
Status Font::GetLogFontA(const Graphics* g, LOGFONTA* lf) const {
    if (!lf) return InvalidParameter;
    LOGFONTW w{};
    GetLogFontW(g, &w);
    HFONT h = CreateFontIndirectW(&w);
    GetObjectA(h, sizeof(*lf), lf);
    DeleteObject(h);
    return Ok;
}

// The constructor maps the face name afresh, which could give another family than a font made from
// a LOGFONT has. The mapped family and the status are therefore copied over its results.
Font* Font::Clone() const {
    auto* f = new Font(face_, size_, style_, unit_);
    snprintf(f->family_, sizeof(f->family_), "%s", family_);
    f->status_ = status_;
    return f;
}

StringFormat::StringFormat(INT formatFlags, LANGID) : flags_(formatFlags) {}

// A null source leaves the members at their defaults.
StringFormat::StringFormat(const StringFormat* format) {
    if (format) {
        align_ = format->align_;
        lineAlign_ = format->lineAlign_;
        flags_ = format->flags_;
        trimming_ = format->trimming_;
        typographic_ = format->typographic_;
    }
}

StringFormat::~StringFormat() = default;

Status StringFormat::SetAlignment(StringAlignment align) {
    align_ = align;
    return Ok;
}

Status StringFormat::SetLineAlignment(StringAlignment align) {
    lineAlign_ = align;
    return Ok;
}

Status StringFormat::SetFormatFlags(INT flags) {
    flags_ = flags;
    return Ok;
}

Status StringFormat::SetTrimming(StringTrimming trimming) {
    trimming_ = trimming;
    return Ok;
}

const StringFormat* StringFormat::GenericDefault() {
    static const StringFormat* f = new StringFormat(0);
    return f;
}

const StringFormat* StringFormat::GenericTypographic() {
    // Shared and not deleted, like the generic families. The typographic flag makes PlaceString
    // drop the side margin, and the no-clip flag keeps DrawString from clipping to the rectangle.
    static const StringFormat* f = [] {
        auto* s = new StringFormat(StringFormatFlagsNoClip | StringFormatFlagsLineLimit);
        s->trimming_ = StringTrimmingNone;
        s->typographic_ = true;
        return s;
    }();
    return f;
}

// Images.

Image::Image(const WCHAR* filename, BOOL) {
    auto* impl = new ImageImpl;
    impl_ = impl;
    LoadFile(impl, filename, &status_);
}

Image::Image(IStream* stream, BOOL) {
    auto* impl = new ImageImpl;
    impl_ = impl;
    LoadStream(impl, stream, &status_);
}

Image::~Image() {
    delete impl_;
}

Image* Image::FromFile(const WCHAR* filename, BOOL icm) {
    return new Image(filename, icm);
}

Image* Image::FromStream(IStream* stream, BOOL icm) {
    return new Image(stream, icm);
}

UINT Image::GetWidth() {
    auto* i = Img(this);
    return i && i->surface ? static_cast<UINT>(i->surface->w) : 0;
}

UINT Image::GetHeight() {
    auto* i = Img(this);
    return i && i->surface ? static_cast<UINT>(i->surface->h) : 0;
}

PixelFormat Image::GetPixelFormat() {
    auto* i = Img(this);
    return i ? i->format : 0;
}

// Makes a deep copy, returned as a Bitmap whatever the source's class. The caller owns it, and
// drawing on one doesn't change the other.
Image* Image::Clone() {
    auto* from = Img(this);
    auto* b = new Bitmap();
    auto* impl = new ImageImpl;
    b->impl_ = impl;
    b->status_ = status_;
    if (from && from->surface) {
        // Just the source needs its lock; the new surface isn't known to anyone else yet.
        std::lock_guard<std::mutex> lock(from->surface->m);
        impl->surface = std::make_shared<Surface>(from->surface->w, from->surface->h);
        for (int y = 0; y < from->surface->h; ++y)
            memcpy(impl->surface->Row(y), from->surface->Row(y), static_cast<size_t>(from->surface->w) * 4);
        // The rows were written directly, not through cairo, so cairo must be told to drop what it
        // may have cached about the surface.
        cairo_surface_mark_dirty(impl->surface->img);
        impl->surface->opaque = from->surface->opaque;
        impl->format = from->format;
    }
    return b;
}

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
    auto* impl = new ImageImpl;
    impl_ = impl;
    LoadFile(impl, filename, &status_);
}

Bitmap::Bitmap(IStream* stream, BOOL) {
    auto* impl = new ImageImpl;
    impl_ = impl;
    LoadStream(impl, stream, &status_);
}

// Each side must be from 1 to 32767 pixels; otherwise there is no surface and the status is
// InvalidParameter. Any format value is stored as given and just decides the first contents here.
Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
    auto* impl = new ImageImpl;
    impl_ = impl;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        status_ = InvalidParameter;
        return;
    }
    impl->surface = std::make_shared<Surface>(width, height);
    impl->format = format;
    if (format == PixelFormat24bppRGB || format == PixelFormat32bppRGB) {
        // No alpha channel: the picture starts opaque black.
        for (int y = 0; y < height; ++y)
            std::fill(impl->surface->Row(y), impl->surface->Row(y) + width, 0xFF000000u);
        cairo_surface_mark_dirty(impl->surface->img);
    }
}

// Copies the pixels, so the HBITMAP may be changed or deleted afterwards without effect on this
// object. Alpha is dropped: each pixel goes through its RGB colour and comes out opaque. The
// palette is ignored.
Bitmap::Bitmap(HBITMAP hbm, HPALETTE) {
    auto* impl = new ImageImpl;
    impl_ = impl;
    auto bm = Find<BitmapObj>(hbm, zvgdi::Kind::Bitmap);
    if (!bm) {
        status_ = InvalidParameter;
        return;
    }
    SurfaceLock lock(bm->surface.get(), false);
    const Surface* s = bm->surface.get();
    impl->surface = std::make_shared<Surface>(s->w, s->h);
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) impl->surface->Row(y)[x] = Opaque(ToColorref(s->Row(y)[x]));
    }
    cairo_surface_mark_dirty(impl->surface->img);
    impl->format = PixelFormat32bppRGB;
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL icm) {
    return new Bitmap(filename, icm);
}

Bitmap* Bitmap::FromStream(IStream* stream, BOOL icm) {
    return new Bitmap(stream, icm);
}

Bitmap* Bitmap::FromHBITMAP(HBITMAP hbm, HPALETTE hpal) {
    return new Bitmap(hbm, hpal);
}

// Makes a new GDI bitmap that the caller must delete. The picture is blended over the background
// colour, whose alpha is forced to 255, so transparent areas show the background: 0x80FF0000 is
// painted as 0xFFFF0000.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) {
    auto* i = Img(this);
    if (!out || !i || !i->surface) return InvalidParameter;
    Surface* s = i->surface.get();
    *out = CreateCompatibleBitmap(nullptr, s->w, s->h);
    auto bm = Find<BitmapObj>(*out, zvgdi::Kind::Bitmap);
    if (!bm) return OutOfMemory;
    std::lock_guard<std::mutex> lock(s->m);
    cairo_t* cr = cairo_create(bm->surface->img);
    SetColor(cr, background.GetValue() | 0xFF000000u);
    cairo_paint(cr);
    cairo_set_source_surface(cr, s->img, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(bm->surface->img);
    return Ok;
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) {
    auto* i = Img(this);
    if (!color || !i || !i->surface) return InvalidParameter;
    Surface* s = i->surface.get();
    std::lock_guard<std::mutex> lock(s->m);
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) return InvalidParameter;
    const uint32_t v = s->Row(y)[x];
    const COLORREF c = ToColorref(v);
    *color = Color(static_cast<BYTE>(v >> 24), GetRValue(c), GetGValue(c), GetBValue(c));
    return Ok;
}

// Cairo's ARGB32 pixels hold colour already multiplied by alpha, so the channels are scaled before
// they are stored.
Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
    auto* i = Img(this);
    if (!i || !i->surface) return InvalidParameter;
    Surface* s = i->surface.get();
    std::lock_guard<std::mutex> lock(s->m);
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) return InvalidParameter;
    const ARGB c = color.GetValue();
    const uint32_t a = c >> 24;
    // Multiplies by a/255 with rounding and without a division. For v = 200 and a = 128, t is
    // 25728 and the result is (25728 + 100) >> 8 = 100; v = 255 with a = 255 stays 255.
    auto mul = [a](uint32_t v) {
        const uint32_t t = v * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    s->Row(y)[x] = (a << 24) | (mul((c >> 16) & 0xFF) << 16) | (mul((c >> 8) & 0xFF) << 8) | mul(c & 0xFF);
    cairo_surface_mark_dirty(s->img);
    // Reported just for pixels that aren't fully opaque; the rectangle covers this one pixel, with
    // right and bottom exclusive.
    if (a != 255) s->MarkWritten(RECT{x, y, x + 1, y + 1});
    return Ok;
}

namespace {
// What LockBits must remember until UnlockBits: the rectangle, flags and format asked for, and the
// buffer that the caller's Scan0 points into.
struct Locked {
    Rect rect;
    UINT flags;
    PixelFormat format;
    std::vector<uint8_t> buffer;
};
}  // namespace

// Hands out a converted copy, not the surface itself. Changes stay in the buffer until UnlockBits
// writes them back, and the surface isn't locked in between, so drawing done meanwhile is
// overwritten there. Four formats are supported.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    auto* i = Img(this);
    if (!data || !i || !i->surface) return InvalidParameter;
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB &&
        format != PixelFormat24bppRGB)
        return InvalidParameter;
    Surface* s = i->surface.get();
    // A null rectangle means the whole image. A given one must be non-empty and lie fully inside
    // the image; it isn't cut to fit.
    Rect r = rect ? *rect : Rect(0, 0, s->w, s->h);
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > s->w || r.Y + r.Height > s->h)
        return InvalidParameter;
    auto* l = new Locked{r, flags, format, {}};
    const int bpp = format == PixelFormat24bppRGB ? 3 : 4;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, and the stride
    // is 16.
    const int stride = ((r.Width * bpp + 3) / 4) * 4;
    l->buffer.assign(static_cast<size_t>(stride) * r.Height, 0);
    {
        std::lock_guard<std::mutex> lock(s->m);
        for (int y = 0; y < r.Height; ++y) {
            const uint32_t* in = s->Row(r.Y + y) + r.X;
            uint8_t* o = &l->buffer[static_cast<size_t>(y) * stride];
            for (int x = 0; x < r.Width; ++x) {
                const uint32_t v = in[x];
                const COLORREF c = ToColorref(v);
                // The premultiplied format matches the surface's own layout, so the pixel is
                // copied as it is.
                if (format == PixelFormat32bppPARGB) {
                    memcpy(o + x * 4, &v, 4);
                } else if (bpp == 4) {
                    const uint32_t a = format == PixelFormat32bppRGB ? 0xFF : (v >> 24);
                    const uint32_t out = (a << 24) | (uint32_t(GetRValue(c)) << 16) |
                                         (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
                    memcpy(o + x * 4, &out, 4);
                } else {
                    // 24-bit pixels are stored in the byte order blue, green, red.
                    o[x * 3] = GetBValue(c);
                    o[x * 3 + 1] = GetGValue(c);
                    o[x * 3 + 2] = GetRValue(c);
                }
            }
        }
    }
    data->Width = static_cast<UINT>(r.Width);
    data->Height = static_cast<UINT>(r.Height);
    data->Stride = stride;
    data->PixelFormat = format;
    data->Scan0 = l->buffer.data();
    // Passes ownership of the buffer to the caller's structure. UnlockBits finds it here and frees
    // it, so each successful LockBits needs one UnlockBits, even after a read-only lock.
    data->Reserved = reinterpret_cast<UINT_PTR>(l);
    return Ok;
}

// Takes the buffer back and frees it on leaving. Reserved is cleared at once, so a second call
// with the same structure returns InvalidParameter instead of freeing twice.
Status Bitmap::UnlockBits(BitmapData* data) {
    auto* i = Img(this);
    if (!data || !data->Reserved || !i || !i->surface) return InvalidParameter;
    std::unique_ptr<Locked> l(reinterpret_cast<Locked*>(data->Reserved));
    data->Reserved = 0;
    // A lock taken without the write flag discards the buffer and leaves the image untouched.
    if (!(l->flags & ImageLockModeWrite)) return Ok;
    Surface* s = i->surface.get();
    const int bpp = l->format == PixelFormat24bppRGB ? 3 : 4;
    std::lock_guard<std::mutex> lock(s->m);
    for (int y = 0; y < l->rect.Height; ++y) {
        uint32_t* out = s->Row(l->rect.Y + y) + l->rect.X;
        const uint8_t* in = &l->buffer[static_cast<size_t>(y) * data->Stride];
        for (int x = 0; x < l->rect.Width; ++x) {
            if (bpp == 3) {
                // Formats without alpha are written as opaque, since the surface has an alpha byte
                // that must hold something.
                out[x] = 0xFF000000u | (uint32_t(in[x * 3 + 2]) << 16) | (uint32_t(in[x * 3 + 1]) << 8) |
                         in[x * 3];
                continue;
            }
            uint32_t v;
            memcpy(&v, in + x * 4, 4);
            if (l->format == PixelFormat32bppRGB) {
                out[x] = v | 0xFF000000u;
            } else if (l->format == PixelFormat32bppARGB) {
                const uint32_t a = v >> 24;
                auto mul = [a](uint32_t c) {
                    const uint32_t t = c * a + 128;
                    return (t + (t >> 8)) >> 8;
                };
                // Turns straight alpha into cairo's premultiplied form: 0x80FF0000 becomes
                // 0x80800000. The premultiplied format in the last branch is stored unchanged.
                out[x] =
                    (a << 24) | (mul((v >> 16) & 0xFF) << 16) | (mul((v >> 8) & 0xFF) << 8) | mul(v & 0xFF);
            } else {
                out[x] = v;
            }
        }
    }
    cairo_surface_mark_dirty(s->img);
    s->MarkWritten(RECT{l->rect.X, l->rect.Y, l->rect.X + l->rect.Width, l->rect.Y + l->rect.Height});
    return Ok;
}

// Paths.

GraphicsPath::GraphicsPath(FillMode fillMode) : impl_(new PathImpl) {
    static_cast<PathImpl*>(impl_)->fill = fillMode;
}

GraphicsPath::~GraphicsPath() {
    delete impl_;
}

namespace {
PathImpl* P(GdiplusImpl* i) {
    return static_cast<PathImpl*>(i);
}
// Adds a point to the current figure, or starts one. AddLine from (0,0) to (10,0), then from
// (10,10) to (20,10), records one Move and three Lines, so the two segments are joined.
void LineTo(PathImpl* p, double x, double y) {
    if (!p->open) {
        p->segs.push_back(Seg{Seg::Move, {x, y}});
        p->open = true;
    } else {
        p->segs.push_back(Seg{Seg::Line, {x, y}});
    }
}
}  // namespace

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
    LineTo(P(impl_), x1, y1);
    LineTo(P(impl_), x2, y2);
    return Ok;
}

Status GraphicsPath::AddLine(INT x1, INT y1, INT x2, INT y2) {
    return AddLine(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2),
                   static_cast<REAL>(y2));
}

Status GraphicsPath::AddLines(const PointF* pts, INT n) {
    if (!pts || n < 2) return InvalidParameter;
    for (INT i = 0; i < n; ++i) LineTo(P(impl_), pts[i].X, pts[i].Y);
    return Ok;
}

Status GraphicsPath::AddLines(const Point* pts, INT n) {
    if (!pts || n < 2) return InvalidParameter;
    for (INT i = 0; i < n; ++i) LineTo(P(impl_), pts[i].X, pts[i].Y);
    return Ok;
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    if (w <= 0 || h <= 0) return InvalidParameter;
    PathImpl* p = P(impl_);
    const double a = start * M_PI / 180;
    // Start point of the arc by the same angle rule as ArcPath, so the joining line ends exactly
    // where the arc begins. For a 100 by 50 box at the origin and start 90 it is (50, 50).
    const double sx = x + w / 2 + w / 2 * std::cos(a), sy = y + h / 2 + h / 2 * std::sin(a);
    LineTo(p, sx, sy);
    p->segs.push_back(Seg{Seg::Arc, {x, y, w, h, start, sweep}});
    return Ok;
}

Status GraphicsPath::AddArc(INT x, INT y, INT w, INT h, REAL start, REAL sweep) {
    return AddArc(static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w), static_cast<REAL>(h),
                  start, sweep);
}

Status GraphicsPath::AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
    LineTo(P(impl_), x1, y1);
    // Three points are stored; the curve's first point is the current point left by LineTo.
    P(impl_)->segs.push_back(Seg{Seg::Curve, {x2, y2, x3, y3, x4, y4}});
    return Ok;
}

// A closed figure of its own: the Move leaves any figure under way as it is, unclosed, and
// clearing open makes the next line start afresh.
Status GraphicsPath::AddRectangle(const RectF& r) {
    PathImpl* p = P(impl_);
    p->segs.push_back(Seg{Seg::Move, {r.X, r.Y}});
    p->segs.push_back(Seg{Seg::Line, {r.X + r.Width, r.Y}});
    p->segs.push_back(Seg{Seg::Line, {r.X + r.Width, r.Y + r.Height}});
    p->segs.push_back(Seg{Seg::Line, {r.X, r.Y + r.Height}});
    p->segs.push_back(Seg{Seg::Close, {}});
    p->open = false;
    return Ok;
}

Status GraphicsPath::AddRectangle(const Rect& r) {
    return AddRectangle(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                              static_cast<REAL>(r.Height)));
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL w, REAL h) {
    PathImpl* p = P(impl_);
    // This is the point at angle 0, where the full-turn arc starts, so no extra line appears.
    // Without the Move the ellipse would be joined to the step before it.
    p->segs.push_back(Seg{Seg::Move, {x + w, y + h / 2}});
    p->segs.push_back(Seg{Seg::Arc, {x, y, w, h, 0, 360}});
    p->segs.push_back(Seg{Seg::Close, {}});
    p->open = false;
    return Ok;
}

Status GraphicsPath::AddEllipse(INT x, INT y, INT w, INT h) {
    return AddEllipse(static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w), static_cast<REAL>(h));
}

Status GraphicsPath::AddPolygon(const PointF* pts, INT n) {
    if (!pts || n < 3) return InvalidParameter;
    PathImpl* p = P(impl_);
    p->segs.push_back(Seg{Seg::Move, {pts[0].X, pts[0].Y}});
    for (INT i = 1; i < n; ++i) p->segs.push_back(Seg{Seg::Line, {pts[i].X, pts[i].Y}});
    p->segs.push_back(Seg{Seg::Close, {}});
    p->open = false;
    return Ok;
}

Status GraphicsPath::AddPolygon(const Point* pts, INT n) {
    if (!pts || n < 3) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < n; ++i) f.emplace_back(static_cast<REAL>(pts[i].X), static_cast<REAL>(pts[i].Y));
    return AddPolygon(f.data(), n);
}

// Ends the current figure without closing it; the next point begins another.
Status GraphicsPath::StartFigure() {
    P(impl_)->open = false;
    return Ok;
}

Status GraphicsPath::CloseFigure() {
    PathImpl* p = P(impl_);
    // Without a figure under way nothing is recorded, so repeated calls don't pile up Close steps.
    if (p->open) p->segs.push_back(Seg{Seg::Close, {}});
    p->open = false;
    return Ok;
}

Status GraphicsPath::CloseAllFigures() {
    return CloseFigure();
}

// Drops the steps but keeps the fill mode.
Status GraphicsPath::Reset() {
    P(impl_)->segs.clear();
    P(impl_)->open = false;
    return Ok;
}

Status GraphicsPath::SetFillMode(FillMode mode) {
    P(impl_)->fill = mode;
    return Ok;
}

FillMode GraphicsPath::GetFillMode() const {
    return P(impl_)->fill;
}

// Cairo computes the extents, which needs a context and so a surface; a 1 by 1 one will do, as
// neither its size nor a clip affects path extents. The pen width isn't included, and an empty
// path gives a zero rectangle.
Status GraphicsPath::GetBounds(RectF* bounds) const {
    if (!bounds) return InvalidParameter;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    ReplayPath(cr, P(impl_));
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    *bounds = RectF(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2 - x1),
                    static_cast<REAL>(y2 - y1));
    return Ok;
}

// Graphics.

namespace {
GraphicsImpl* G(GdiplusImpl* i) {
    return static_cast<GraphicsImpl*>(i);
}
}  // namespace

// Takes the DC's surface, origin and clip once, under the DC's lock. Later changes to the DC's
// origins or clip aren't seen by this object.
Graphics::Graphics(HDC hdc) {
    auto* g = new GraphicsImpl;
    impl_ = g;
    // Set before any early return, so the transform methods have a valid matrix to work on even
    // when the DC wasn't found.
    cairo_matrix_init_identity(&g->world);
    auto dc = FindDc(hdc);
    if (!dc) {
        status_ = InvalidParameter;
        return;
    }
    std::lock_guard<std::mutex> lock(dc->m);
    g->hdc = hdc;
    g->surface = dc->target;
    // Maps logical to surface pixels: a base of 10, a viewport origin of 0 and a window origin of
    // 4 give 6, so logical x = 4 lands on pixel 10.
    g->ox = dc->base.x + dc->st.viewport.x - dc->st.windowOrg.x;
    g->oy = dc->base.y + dc->st.viewport.y - dc->st.windowOrg.y;
    if (g->surface) g->clip = ClipOf(dc.get());
}

// Draws straight into the image's own surface, which is shared, not copied. The origin stays 0 and
// there is no DC clip.
Graphics::Graphics(Image* image) {
    auto* g = new GraphicsImpl;
    impl_ = g;
    cairo_matrix_init_identity(&g->world);
    auto* i = Img(image);
    if (!i || !i->surface) {
        status_ = InvalidParameter;
        return;
    }
    g->surface = i->surface;
}

Graphics::~Graphics() {
    GraphicsImpl* g = G(impl_);
    // Must come before the delete: it selects the old bitmap back and frees the DC and bitmap made
    // by GetHDC.
    if (g->imageDc) ReleaseHDC(g->imageDc);
    // ownedFrom is set by FromHWND alone, so a DC that the caller passed in isn't released here.
    if (g->ownedFrom) ReleaseDC(g->ownedFrom, g->hdc);
    delete g;
}

Graphics* Graphics::FromHDC(HDC hdc) {
    return new Graphics(hdc);
}

Graphics* Graphics::FromImage(Image* image) {
    return new Graphics(image);
}

Graphics* Graphics::FromHWND(HWND hwnd, BOOL) {
    HDC dc = GetDC(hwnd);
    auto* g = new Graphics(dc);
    if (dc) G(g->impl_)->ownedFrom = hwnd;
    return g;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    G(impl_)->smoothing = mode;
    return Ok;
}
SmoothingMode Graphics::GetSmoothingMode() const {
    return G(impl_)->smoothing;
}
Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    G(impl_)->hint = hint;
    return Ok;
}
TextRenderingHint Graphics::GetTextRenderingHint() const {
    return G(impl_)->hint;
}
Status Graphics::SetInterpolationMode(InterpolationMode mode) {
    G(impl_)->interpolation = mode;
    return Ok;
}
InterpolationMode Graphics::GetInterpolationMode() const {
    return G(impl_)->interpolation;
}
Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
    G(impl_)->pixelOffset = mode;
    return Ok;
}
PixelOffsetMode Graphics::GetPixelOffsetMode() const {
    return G(impl_)->pixelOffset;
}
Status Graphics::SetCompositingMode(CompositingMode mode) {
    G(impl_)->compositing = mode;
    return Ok;
}
CompositingMode Graphics::GetCompositingMode() const {
    return G(impl_)->compositing;
}
// Accepted and ignored; drawing doesn't depend on it.
Status Graphics::SetCompositingQuality(CompositingQuality) {
    return Ok;
}

namespace {
// Prepend: the new transformation applies to points first; append: last.
void Combine(cairo_matrix_t& world, const cairo_matrix_t& t, MatrixOrder order) {
    // cairo_matrix_multiply applies its first matrix to points first, and the result may be one of
    // the operands. After a translation by 10, prepending a scale of 2 takes x = 1 to 12, while
    // appending it gives 22.
    if (order == MatrixOrderAppend) {
        cairo_matrix_multiply(&world, &world, &t);
    } else {
        cairo_matrix_multiply(&world, &t, &world);
    }
}
}  // namespace

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order) {
    cairo_matrix_t t;
    cairo_matrix_init_translate(&t, dx, dy);
    Combine(G(impl_)->world, t, order);
    return Ok;
}

Status Graphics::RotateTransform(REAL angle, MatrixOrder order) {
    cairo_matrix_t r;
    cairo_matrix_init_rotate(&r, angle * M_PI / 180.0);
    Combine(G(impl_)->world, r, order);
    return Ok;
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order) {
    // A zero scale can't be inverted, and cairo would put the drawing context into an error state.
    if (sx == 0 || sy == 0) return InvalidParameter;
    cairo_matrix_t s;
    cairo_matrix_init_scale(&s, sx, sy);
    Combine(G(impl_)->world, s, order);
    return Ok;
}

Status Graphics::ResetTransform() {
    cairo_matrix_init_identity(&G(impl_)->world);
    return Ok;
}

// Replaces the user clip. The corners are transformed now, so later changes of the world transform
// don't move the clip. Four points are kept instead of a rectangle, because a rotation turns it
// into a slanted shape.
Status Graphics::SetClip(const RectF& r) {
    GraphicsImpl* g = G(impl_);
    const double pts[4][2] = {
        {r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
    for (int i = 0; i < 4; ++i) {
        double x = pts[i][0], y = pts[i][1];
        cairo_matrix_transform_point(&g->world, &x, &y);
        g->clipPts[2 * i] = x + g->ox;
        g->clipPts[2 * i + 1] = y + g->oy;
    }
    g->userClip = true;
    return Ok;
}

Status Graphics::SetClip(const Rect& r) {
    return SetClip(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                         static_cast<REAL>(r.Height)));
}

// Removes the user clip; the DC's own clip stays in force.
Status Graphics::ResetClip() {
    G(impl_)->userClip = false;
    return Ok;
}

// Declares g for the method that uses it and leaves that method, recording the error, when there
// is no surface to draw on. It has to come before a Draw is made, since Draw uses the surface
// unchecked.
#define ZV_GDIPLUS_READY()      \
    GraphicsImpl* g = G(impl_); \
    if (!g->surface) return status_ = InvalidParameter

Status Graphics::Clear(const Color& color) {
    ZV_GDIPLUS_READY();
    Draw d(g, false);
    cairo_identity_matrix(d.cr());
    // Source replaces the old pixels with the colour and its alpha; the default operator would
    // blend a translucent colour over them. The clips set up by Draw still limit the area.
    cairo_set_operator(d.cr(), CAIRO_OPERATOR_SOURCE);
    SetColor(d.cr(), color.GetValue());
    cairo_paint(d.cr());
    if (color.GetA() != 255) g->surface->MarkWritten(RECT{0, 0, g->surface->w, g->surface->h});
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    ZV_GDIPLUS_READY();
    if (!pen) return InvalidParameter;
    Draw d(g, true);
    cairo_move_to(d.cr(), x1, y1);
    cairo_line_to(d.cr(), x2, y2);
    Stroke(d.cr(), pen);
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return DrawLine(pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2),
                    static_cast<REAL>(y2));
}

Status Graphics::DrawLines(const Pen* pen, const PointF* pts, INT n) {
    ZV_GDIPLUS_READY();
    if (!pen || !pts || n < 2) return InvalidParameter;
    Draw d(g, true);
    cairo_move_to(d.cr(), pts[0].X, pts[0].Y);
    for (INT i = 1; i < n; ++i) cairo_line_to(d.cr(), pts[i].X, pts[i].Y);
    Stroke(d.cr(), pen);
    return Ok;
}

Status Graphics::DrawLines(const Pen* pen, const Point* pts, INT n) {
    // Checked here because the points are converted before the PointF version gets to test them;
    // the pen is left to that version. The integer polygon overloads do the same.
    if (!pts || n < 2) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < n; ++i) f.emplace_back(static_cast<REAL>(pts[i].X), static_cast<REAL>(pts[i].Y));
    return DrawLines(pen, f.data(), n);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
    ZV_GDIPLUS_READY();
    if (!pen) return InvalidParameter;
    Draw d(g, true);
    cairo_rectangle(d.cr(), x, y, w, h);
    Stroke(d.cr(), pen);
    return Ok;
}

Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT w, INT h) {
    return DrawRectangle(pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                         static_cast<REAL>(h));
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
    ZV_GDIPLUS_READY();
    if (!brush) return InvalidParameter;
    Draw d(g, true);
    // Whole-pixel fills land on whole pixels: the rectangle's corners sit half a pixel before.
    cairo_rectangle(d.cr(), x - 0.5, y - 0.5, w, h);
    SetColor(d.cr(), brush->ColorValue());
    cairo_fill(d.cr());
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT w, INT h) {
    return FillRectangle(brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                         static_cast<REAL>(h));
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
    ZV_GDIPLUS_READY();
    if (!pen) return InvalidParameter;
    // An empty ellipse is no error and draws nothing. Returning here also keeps a zero scale away
    // from EllipsePath.
    if (w <= 0 || h <= 0) return Ok;
    Draw d(g, true);
    EllipsePath(d.cr(), x, y, w, h);
    Stroke(d.cr(), pen);
    return Ok;
}

Status Graphics::DrawEllipse(const Pen* pen, INT x, INT y, INT w, INT h) {
    return DrawEllipse(pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                       static_cast<REAL>(h));
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
    ZV_GDIPLUS_READY();
    if (!brush) return InvalidParameter;
    if (w <= 0 || h <= 0) return Ok;
    Draw d(g, true);
    // Cancels the half pixel that Draw adds, so with no transform and the default offset mode x =
    // 10 goes in as 9.5 and lands on 10.
    EllipsePath(d.cr(), x - 0.5, y - 0.5, w, h);
    SetColor(d.cr(), brush->ColorValue());
    cairo_fill(d.cr());
    return Ok;
}

Status Graphics::FillEllipse(const Brush* brush, INT x, INT y, INT w, INT h) {
    return FillEllipse(brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                       static_cast<REAL>(h));
}

Status Graphics::DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    ZV_GDIPLUS_READY();
    if (!pen || w <= 0 || h <= 0) return InvalidParameter;
    Draw d(g, true);
    ArcPath(d.cr(), x, y, w, h, start, sweep, true);
    Stroke(d.cr(), pen);
    return Ok;
}

Status Graphics::DrawPie(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    ZV_GDIPLUS_READY();
    if (!pen || w <= 0 || h <= 0) return InvalidParameter;
    Draw d(g, true);
    // The centre is the current point, so ArcPath adds the first radius by joining it to the arc,
    // and closing the path adds the second.
    cairo_move_to(d.cr(), x + w / 2, y + h / 2);
    ArcPath(d.cr(), x, y, w, h, start, sweep, false);
    cairo_close_path(d.cr());
    Stroke(d.cr(), pen);
    return Ok;
}

Status Graphics::FillPie(const Brush* brush, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    ZV_GDIPLUS_READY();
    if (!brush || w <= 0 || h <= 0) return InvalidParameter;
    Draw d(g, true);
    cairo_move_to(d.cr(), x + w / 2, y + h / 2);
    ArcPath(d.cr(), x, y, w, h, start, sweep, false);
    cairo_close_path(d.cr());
    SetColor(d.cr(), brush->ColorValue());
    cairo_fill(d.cr());
    return Ok;
}

Status Graphics::DrawPolygon(const Pen* pen, const PointF* pts, INT n) {
    ZV_GDIPLUS_READY();
    if (!pen || !pts || n < 2) return InvalidParameter;
    Draw d(g, true);
    cairo_move_to(d.cr(), pts[0].X, pts[0].Y);
    for (INT i = 1; i < n; ++i) cairo_line_to(d.cr(), pts[i].X, pts[i].Y);
    cairo_close_path(d.cr());
    Stroke(d.cr(), pen);
    return Ok;
}

Status Graphics::DrawPolygon(const Pen* pen, const Point* pts, INT n) {
    if (!pts || n < 2) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < n; ++i) f.emplace_back(static_cast<REAL>(pts[i].X), static_cast<REAL>(pts[i].Y));
    return DrawPolygon(pen, f.data(), n);
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* pts, INT n, FillMode mode) {
    ZV_GDIPLUS_READY();
    if (!brush || !pts || n < 3) return InvalidParameter;
    Draw d(g, true);
    // Matters where edges cross: the middle of a five-pointed star drawn in one stroke is filled
    // in winding mode and left empty in alternate mode.
    cairo_set_fill_rule(d.cr(), mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_move_to(d.cr(), pts[0].X, pts[0].Y);
    for (INT i = 1; i < n; ++i) cairo_line_to(d.cr(), pts[i].X, pts[i].Y);
    cairo_close_path(d.cr());
    SetColor(d.cr(), brush->ColorValue());
    cairo_fill(d.cr());
    return Ok;
}

Status Graphics::FillPolygon(const Brush* brush, const Point* pts, INT n, FillMode mode) {
    if (!pts || n < 3) return InvalidParameter;
    std::vector<PointF> f;
    for (INT i = 0; i < n; ++i) f.emplace_back(static_cast<REAL>(pts[i].X), static_cast<REAL>(pts[i].Y));
    return FillPolygon(brush, f.data(), n, mode);
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
    ZV_GDIPLUS_READY();
    if (!pen || !path) return InvalidParameter;
    Draw d(g, true);
    ReplayPath(d.cr(), P(path->Impl()));
    Stroke(d.cr(), pen);
    return Ok;
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
    ZV_GDIPLUS_READY();
    if (!brush || !path) return InvalidParameter;
    Draw d(g, true);
    cairo_set_fill_rule(
        d.cr(), path->GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    ReplayPath(d.cr(), P(path->Impl()));
    SetColor(d.cr(), brush->ColorValue());
    cairo_fill(d.cr());
    return Ok;
}

// The other overloads end up here. The source part must have a positive size, while a negative
// destination size is allowed and mirrors the picture. The unit, attributes and callback arguments
// are ignored, so source values are pixels.
Status Graphics::DrawImage(Image* image, const RectF& dest, REAL sx, REAL sy, REAL sw, REAL sh, Unit,
                           const void*, void*, void*) {
    ZV_GDIPLUS_READY();
    auto* i = Img(image);
    if (!i || !i->surface || sw <= 0 || sh <= 0) return InvalidParameter;
    if (dest.Width == 0 || dest.Height == 0) return Ok;
    // A reference to the image's pixels, taken under its lock; the image's own surface may be the
    // target (a Graphics of the same bitmap): paint from a copy then.
    std::shared_ptr<Surface> src = i->surface;
    cairo_surface_t* pixels = nullptr;
    {
        // This lock ends with the block, before Draw locks the target, so the two aren't held
        // together.
        std::lock_guard<std::mutex> lock(src->m);
        if (src == g->surface) {
            pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, src->w, src->h);
            cairo_t* c = cairo_create(pixels);
            cairo_set_source_surface(c, src->img, 0, 0);
            cairo_paint(c);
            cairo_destroy(c);
        } else {
            pixels = cairo_surface_reference(src->img);
        }
    }
    Draw d(g, false);
    cairo_t* cr = d.cr();
    // The clip is needed because the source is padded without end and cairo_paint would otherwise
    // cover everything the outer clips allow.
    cairo_rectangle(cr, dest.X, dest.Y, dest.Width, dest.Height);
    cairo_clip(cr);
    cairo_translate(cr, dest.X, dest.Y);
    cairo_scale(cr, dest.Width / sw, dest.Height / sh);
    // Cairo fixes a source to the matrix in force when it is set, so this follows the translate
    // and scale. With dest.X = 10, a width of 100, sx = 20 and sw = 50, the scale is 2 and source
    // column 30 lands at 10 + 20 = 30.
    cairo_set_source_surface(cr, pixels, -sx, -sy);
    cairo_filter_t filter = CAIRO_FILTER_GOOD;
    if (g->interpolation == InterpolationModeNearestNeighbor) filter = CAIRO_FILTER_NEAREST;
    if (g->interpolation == InterpolationModeBilinear || g->interpolation == InterpolationModeLowQuality)
        filter = CAIRO_FILTER_BILINEAR;
    // Comes last to override the chosen mode: at equal size there is nothing to interpolate, and
    // nearest keeps the pixels sharp.
    if (dest.Width == sw && dest.Height == sh) filter = CAIRO_FILTER_NEAREST;
    cairo_pattern_set_filter(cairo_get_source(cr), filter);
    // Repeats the edge pixels outward, so filtering at the border of an enlarged picture doesn't
    // mix in transparent ones.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_surface_destroy(pixels);
    return Ok;
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT sx, INT sy, INT sw, INT sh, Unit unit,
                           const void* a, void* cb, void* data) {
    return DrawImage(image,
                     RectF(static_cast<REAL>(dest.X), static_cast<REAL>(dest.Y),
                           static_cast<REAL>(dest.Width), static_cast<REAL>(dest.Height)),
                     static_cast<REAL>(sx), static_cast<REAL>(sy), static_cast<REAL>(sw),
                     static_cast<REAL>(sh), unit, a, cb, data);
}

// Scales the whole image into the rectangle. An image without a surface has size 0 and is refused
// by the full version.
Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h) {
    if (!image) return InvalidParameter;
    const REAL iw = static_cast<REAL>(image->GetWidth()), ih = static_cast<REAL>(image->GetHeight());
    return DrawImage(image, RectF(x, y, w, h), 0, 0, iw, ih, UnitPixel);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT w, INT h) {
    return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(w),
                     static_cast<REAL>(h));
}

// Draws at the image's own pixel size, one image pixel to one unit.
Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
    if (!image) return InvalidParameter;
    return DrawImage(image, x, y, static_cast<REAL>(image->GetWidth()),
                     static_cast<REAL>(image->GetHeight()));
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
    return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y));
}

// Measures first with PlaceString, then draws with the same wrap and ellipsis. The PointF
// overloads pass a rectangle of size 0, which turns off wrapping, alignment offsets and clipping.
Status Graphics::DrawString(const WCHAR* string, INT length, const Font* font, const RectF& rect,
                            const StringFormat* format, const Brush* brush) {
    ZV_GDIPLUS_READY();
    if (!string || !font || !brush || font->GetLastStatus() != Ok) return InvalidParameter;
    const std::string utf8 = Utf8(string, length);
    const TextStyle style = StyleOfFont(font, g);
    const bool hasRect = rect.Width > 0 || rect.Height > 0;
    const StringPlace p = PlaceString(utf8, style, rect, hasRect, format);
    const StringFormat* f = format ? format : StringFormat::GenericDefault();
    Draw d(g, false);
    cairo_t* cr = d.cr();
    // Clips just when both sides are given, as a rectangle with one side 0 is open in that
    // direction.
    if (hasRect && rect.Width > 0 && rect.Height > 0 && !(f->GetFormatFlags() & StringFormatFlagsNoClip)) {
        cairo_rectangle(cr, rect.X, rect.Y, rect.Width, rect.Height);
        cairo_clip(cr);
    }
    SetColor(cr, brush->ColorValue());
    LayoutText(cr, style, utf8, p.drawX, p.y, p.wrap,
               f->GetAlignment() == StringAlignmentCenter ? 1
               : f->GetAlignment() == StringAlignmentFar  ? 2
                                                          : 0,
               p.ellipsis, false);
    return Ok;
}

Status Graphics::DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush) {
    return DrawString(string, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

Status Graphics::DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                            const Brush* brush) {
    return DrawString(string, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

// Needs no surface, just the text hint, so it works without the check the drawing methods make. It
// uses the same placement as DrawString, so the box matches the drawn text.
Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& rect,
                               const StringFormat* format, RectF* box, INT* fitted, INT* lines) const {
    if (!string || !font || !box || font->GetLastStatus() != Ok) return InvalidParameter;
    const std::string utf8 = Utf8(string, length);
    const TextStyle style = StyleOfFont(font, G(impl_));
    const bool hasRect = rect.Width > 0 || rect.Height > 0;
    const StringPlace p = PlaceString(utf8, style, rect, hasRect, format);
    // The side margins count as part of the box: text 40 wide with a pad of 2 gives 44, starting
    // at p.x - 2. The width is then limited to that of the rectangle.
    double w = p.width + 2 * p.pad;
    if (hasRect && rect.Width > 0) w = std::min<double>(w, rect.Width);
    *box = RectF(static_cast<REAL>(p.x - p.pad), static_cast<REAL>(p.y), static_cast<REAL>(w),
                 static_cast<REAL>(p.height));
    if (fitted) *fitted = length < 0 ? static_cast<INT>(wcslen(string)) : length;
    // The count comes from the height: 45 pixels of text with a 15 pixel line make 3 lines. Empty
    // text still counts as one.
    if (lines)
        *lines =
            std::max(1, p.height > 0 ? static_cast<int>(std::lround(p.height / font->GetHeight(96.0f))) : 1);
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* box) const {
    return MeasureString(string, length, font, RectF(origin.X, origin.Y, 0, 0), format, box);
}

Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& rect,
                               RectF* box) const {
    return MeasureString(string, length, font, rect, nullptr, box);
}

Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                               RectF* box) const {
    return MeasureString(string, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, box);
}

// For a Graphics made on a DC this is that same DC. For an image it wraps the image's surface in a
// GDI bitmap selected into a memory DC, so GDI output goes directly into the picture. Repeated
// calls return the same DC until it is released.
HDC Graphics::GetHDC() {
    GraphicsImpl* g = G(impl_);
    if (g->hdc) return g->hdc;
    if (!g->surface) return nullptr;
    if (!g->imageDc) {
        auto bm = std::make_shared<BitmapObj>();
        bm->surface = g->surface;
        g->imageBitmap = static_cast<HBITMAP>(AddObject(bm));
        g->imageDc = CreateCompatibleDC(nullptr);
        g->imageOld = SelectObject(g->imageDc, g->imageBitmap);
    }
    return g->imageDc;
}

// Acts on the DC made by GetHDC for an image and ignores any other, including the one a Graphics
// was built on.
void Graphics::ReleaseHDC(HDC hdc) {
    GraphicsImpl* g = G(impl_);
    if (!hdc || hdc != g->imageDc) return;
    // The order matters: GDI won't delete a bitmap while it is selected, so the old one goes back
    // first. The image keeps its pixels, because the bitmap just shared the surface.
    SelectObject(g->imageDc, g->imageOld);
    DeleteDC(g->imageDc);
    DeleteObject(g->imageBitmap);
    g->imageDc = nullptr;
    g->imageBitmap = nullptr;
}

// Each drawing method finishes with its own context before it returns, so there is nothing held
// back to send.
Status Graphics::Flush(int) {
    return Ok;
}

}  // namespace Gdiplus
