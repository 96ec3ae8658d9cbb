// Text through pango over a private fontconfig set of the project's fonts only (WenQuanYi Zen Hei
// and DejaVu), so that text renders alike on every machine. One pango context serves every
// thread under the text lock. GDI's DrawText, TextOut, ExtTextOut, extents and metrics.
#include "ZVGdiInternal.h"

#include "ZVWin32CodePage.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstring>
#include <cwctype>
#include <sys/stat.h>

using namespace zvgdi;

// gcc says ASan is on through __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZV_GDI_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_GDI_ASAN 1
#endif
#endif

#if defined(ZV_GDI_ASAN)
// fontconfig keeps its patterns behind encoded pointers, which the leak checker cannot follow:
// what it reports there at exit is not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace {

// These names go to pango through Describe and have to match the families found in the files
// below, as the font set holds nothing else.
constexpr const char* kCjk = "WenQuanYi Zen Hei";
constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kSerif = "DejaVu Serif";
constexpr const char* kMono = "DejaVu Sans Mono";

const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
};

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer's runtime defines these, so they are declared and called only in builds
// that link it.
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

// `m` guards the context as well as the map. Each caller leaves its own font options and matrix in
// ctx, so whoever takes the lock must set both before measuring or drawing.
struct Engine {
    std::mutex m;
    PangoFontMap* map = nullptr;
    PangoContext* ctx = nullptr;
};

// pango hands fontconfig's work to a thread of its own and waits for it on glib's futex-based
// locks, which the race checker cannot see; what our calls read of that work is theirs to order,
// so the checker looks away while we are inside pango (always under the text lock).
class InsidePango {
public:
    InsidePango() {
#if defined(__SANITIZE_THREAD__)
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    }
    ~InsidePango() {
#if defined(__SANITIZE_THREAD__)
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
    }
    // A copy would run the destructor twice for one begin and unbalance the checker's calls.
    InsidePango(const InsidePango&) = delete;
    InsidePango& operator=(const InsidePango&) = delete;
};

class TextLock {
public:
    explicit TextLock(std::mutex& m) : lock_(m) {}

private:
    // Member order matters: the mutex is taken before inside_ starts and released after it ends,
    // so the checker looks away only while the lock is held.
    std::lock_guard<std::mutex> lock_;
    InsidePango inside_;
};

Engine& E() {
    // The static's initialiser runs once even if several threads arrive together, so it needs no
    // text lock. The engine is not deleted, so it stays usable while other statics are destroyed
    // at exit.
    static Engine* e = [] {
        InsidePango inside;
        auto* en = new Engine;
        // pango starts fontconfig on a thread of its own; done here first, that thread finds it
        // ready and nothing of fontconfig's is built on two threads at once.
        FcInit();
        // A config made this way starts empty: no system font directories or rules are loaded,
        // only the files added below.
        FcConfig* cfg = FcConfigCreate();
        for (const char* f : kFontFiles) {
            struct stat st {};
            if (stat(f, &st) != 0 || !FcConfigAppFontAddFile(cfg, reinterpret_cast<const FcChar8*>(f)))
                zvgui::Log("font file %s is missing; text falls back to the other faces", f);
        }
        // The FreeType kind is asked for by name because the PANGO_FC_FONT_MAP cast below is valid
        // only for a fontconfig-based map.
        en->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(en->map), cfg);
        FcConfigDestroy(cfg);  // the font map holds its own reference
        // Resolution matters for sizes in points; Describe sets absolute sizes, which do not go
        // through it.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(en->map), 96.0);
        en->ctx = pango_font_map_create_context(en->map);
        return en;
    }();
    return *e;
}

// Called before every measurement and drawing, since the shared context still carries the previous
// caller's choice of antialiasing. Hinted metrics keep advances on whole pixels, while the glyph
// shapes themselves stay unhinted.
void SetOptions(PangoContext* ctx, bool antialias) {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(ctx, o);
    cairo_font_options_destroy(o);
}

PangoFontDescription* Describe(const TextStyle& s) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, s.family.c_str());
    // Absolute sizes are in pango units of 1/1024 pixel, so 12 px becomes 12288. Sizes below one
    // pixel are raised to one.
    pango_font_description_set_absolute_size(d, std::max(1.0, s.px) * PANGO_SCALE);
    // Weight 0 means no preference and becomes 400; other values are held to 100 through 900, so
    // 1000 becomes 900.
    pango_font_description_set_weight(
        d, static_cast<PangoWeight>(std::clamp(s.weight ? s.weight : 400, 100, 900)));
    pango_font_description_set_style(d, s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

}  // namespace

namespace zvgdi {

bool MapFace(const std::wstring& face, BYTE charset, std::string* family) {
    struct Entry {
        const wchar_t* face;
        const char* family;
    };
    static const Entry kFaces[] = {
        // Chinese faces.
        {L"宋体", kCjk},
        {L"新宋体", kCjk},
        {L"黑体", kCjk},
        {L"微软雅黑", kCjk},
        {L"楷体", kCjk},
        {L"楷体_gb2312", kCjk},
        {L"仿宋", kCjk},
        {L"仿宋_gb2312", kCjk},
        {L"幼圆", kCjk},
        {L"隶书", kCjk},
        {L"华文细黑", kCjk},
        {L"simsun", kCjk},
        {L"nsimsun", kCjk},
        {L"simhei", kCjk},
        {L"microsoft yahei", kCjk},
        {L"microsoft yahei ui", kCjk},
        {L"kaiti", kCjk},
        {L"fangsong", kCjk},
        {L"wenquanyi zen hei", kCjk},
        {L"wenquanyi zen hei mono", kCjk},
        // Latin faces.
        {L"ms shell dlg", kSans},
        {L"ms shell dlg 2", kSans},
        {L"ms sans serif", kSans},
        {L"microsoft sans serif", kSans},
        {L"system", kSans},
        {L"arial", kSans},
        {L"tahoma", kSans},
        {L"verdana", kSans},
        {L"segoe ui", kSans},
        {L"calibri", kSans},
        {L"dejavu sans", kSans},
        {L"times new roman", kSerif},
        {L"georgia", kSerif},
        {L"dejavu serif", kSerif},
        {L"courier new", kMono},
        {L"courier", kMono},
        {L"consolas", kMono},
        {L"fixedsys", kMono},
        {L"terminal", kMono},
        {L"dejavu sans mono", kMono},
    };
    // The table is compared with the lowered name, so its entries must be written in lower case:
    // "SimSun" turns into "simsun" and finds kCjk, while an entry spelt "SimSun" would not be
    // found.
    const std::wstring key = Lower(face);
    for (const Entry& e : kFaces) {
        if (key == e.face) {
            *family = e.family;
            return true;
        }
    }
    *family = (charset == GB2312_CHARSET || charset == CHINESEBIG5_CHARSET) ? kCjk : kSans;
    // False only says that the face was not in the table; *family has been set all the same, by
    // charset: kCjk for the two Chinese ones and kSans for the rest.
    return false;
}

// MetricsOf takes the text lock the first time it sees a font, so this must not be called with
// that lock held. Callers build the style before they enter LayoutText.
TextStyle StyleOf(const FontObj& f) {
    TextStyle s;
    s.family = f.family;
    s.px = MetricsOf(f).px;
    s.weight = f.weight;
    s.italic = f.italic;
    s.underline = f.underline;
    s.strikeOut = f.strikeOut;
    s.antialias = f.antialias;
    return s;
}

// Has to run before the first MetricsOf on the font: the metrics are measured once from family,
// weight, italic and antialias, and later changes to those would not be seen.
void ResolveFont(FontObj& f) {
    wchar_t face[LF_FACESIZE + 1] = {};
    ZVGetFaceName(&f.lf, face, LF_FACESIZE + 1);
    std::string family;
    MapFace(face, f.lf.lfCharSet, &family);
    // The low two bits hold the pitch. It decides only when no face is named; a named face keeps
    // what MapFace chose.
    if ((f.lf.lfPitchAndFamily & 0x3) == FIXED_PITCH && face[0] == 0) family = kMono;
    f.family = family;
    f.weight = f.lf.lfWeight ? static_cast<int>(f.lf.lfWeight) : FW_NORMAL;
    f.italic = f.lf.lfItalic != 0;
    f.underline = f.lf.lfUnderline != 0;
    f.strikeOut = f.lf.lfStrikeOut != 0;
    // Every other quality value, the default included, leaves antialiasing on.
    f.antialias = f.lf.lfQuality != NONANTIALIASED_QUALITY;
}

const FontObj::Metrics& MetricsOf(const FontObj& f) {
    // Measuring is slow and needs the text lock, so it happens once per font. Threads asking at
    // the same time wait here, and afterwards the cached values are read without a lock.
    std::call_once(f.once, [&f] {
        Engine& e = E();
        TextLock lock(e.m);
        SetOptions(e.ctx, f.antialias);
        // LayoutText may have left a drawing's transform in the shared context, which would scale
        // the figures.
        pango_context_set_matrix(e.ctx, nullptr);
        auto measure = [&](double px, int* ascent, int* descent, int* ave) {
            TextStyle s;
            s.family = f.family;
            s.px = px;
            s.weight = f.weight;
            s.italic = f.italic;
            PangoFontDescription* d = Describe(s);
            PangoFontMetrics* m = pango_context_get_metrics(e.ctx, d, pango_language_from_string("zh-cn"));
            *ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
            *descent = PANGO_PIXELS(pango_font_metrics_get_descent(m));
            *ave = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
            pango_font_metrics_unref(m);
            pango_font_description_free(d);
        };
        // The size used when lfHeight is 0.
        double px = 12;
        if (f.lf.lfHeight < 0) {
            // A negative height is the character size itself: -16 means 16 px.
            px = -static_cast<double>(f.lf.lfHeight);
        } else if (f.lf.lfHeight > 0) {
            // A positive height is the cell (ascent + descent): scale from a reference size.
            int a = 0, d = 0, ave = 0;
            measure(100, &a, &d, &ave);
            // If the reference cell at 100 px is 125 high, a requested cell of 20 gives 20 * 100 /
            // 125 = 16 px. A reference of zero height would divide by zero, so the request is then
            // taken as the size.
            px = (a + d) > 0 ? f.lf.lfHeight * 100.0 / (a + d) : f.lf.lfHeight;
        }
        FontObj::Metrics& m = f.metrics;
        m.px = std::clamp(px, 1.0, 2000.0);
        // Measured again at the final size rather than scaled from the reference, because the
        // reference figures are already rounded to whole pixels.
        measure(m.px, &m.ascent, &m.descent, &m.aveWidth);
        // At least one em wide, even if the average width is smaller.
        m.maxWidth = std::max(m.aveWidth, static_cast<int>(std::lround(m.px)));
    });
    return f.metrics;
}

std::string WideToUtf8(const wchar_t* text, int count) {
    if (!text) return std::string();
    // A negative count means the text runs to its terminator; otherwise exactly `count` units are
    // read and no terminator is needed.
    if (count < 0) count = static_cast<int>(wcslen(text));
    return ZVWideToUtf8(std::wstring_view(text, static_cast<size_t>(count)));
}

// Measures, and with a non-null cr also draws. Callers run it first without cr to find the size
// and then with cr at the final place, so both calls need the same style, width and ellipsis to
// agree. x and y matter only when drawing. A negative wrapWidth means no width, and align and
// ellipsis are then ignored.
TextBox LayoutText(cairo_t* cr, const TextStyle& style, const std::string& utf8, double x, double y,
                   int wrapWidth, int align, int ellipsis, bool singleLine, int underlineIndex,
                   double lineLimit) {
    Engine& e = E();
    TextLock lock(e.m);
    SetOptions(e.ctx, style.antialias);
    if (cr) {
        // Brings the context in line with the target's transform, so glyphs are laid out for the
        // surface they are drawn on.
        pango_cairo_update_context(cr, e.ctx);
    } else {
        pango_context_set_matrix(e.ctx, nullptr);
    }
    PangoLayout* layout = pango_layout_new(e.ctx);
    PangoFontDescription* d = Describe(style);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    // Line breaks in the text then no longer start a new paragraph.
    if (singleLine) pango_layout_set_single_paragraph_mode(layout, TRUE);
    if (wrapWidth >= 0) {
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        // Ellipsis and wrapping exclude each other here: text that is too long is either cut with
        // dots or broken, between words if possible and inside a word if not.
        if (ellipsis) {
            pango_layout_set_ellipsize(layout, static_cast<PangoEllipsizeMode>(ellipsis));
        } else {
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_set_alignment(layout, align == 1   ? PANGO_ALIGN_CENTER
                                           : align == 2 ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT);
    }
    if (lineLimit > 0) pango_layout_set_height(layout, static_cast<int>(lineLimit * PANGO_SCALE));
    PangoAttrList* attrs = pango_attr_list_new();
    if (style.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (style.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    if (underlineIndex >= 0 && underlineIndex < static_cast<int>(utf8.size())) {
        PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        // Pango counts attribute ranges in UTF-8 bytes, and the end is exclusive.
        u->start_index = static_cast<guint>(underlineIndex);
        int end = underlineIndex + 1;
        // Bytes of the form 10xxxxxx continue a character, so the underline takes in all of it.
        // For a three-byte character at index 0 the end moves from 1 to 3.
        while (end < static_cast<int>(utf8.size()) &&
               (static_cast<unsigned char>(utf8[static_cast<size_t>(end)]) & 0xC0) == 0x80)
            ++end;
        u->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, u);
    }
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so ours is dropped.
    pango_attr_list_unref(attrs);
    PangoRectangle logical{};
    // The logical box is used, not the ink: it includes spaces and the full line height, which is
    // what alignment and backgrounds need.
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    TextBox box;
    box.width = logical.width;
    box.height = logical.height;
    box.lines = pango_layout_get_line_count(layout);
    if (wrapWidth >= 0) {
        // Aligned lines sit inside the wrap width: report the width the text takes.
        box.width = std::min(box.width, std::max(wrapWidth, 0));
    }
    if (cr) {
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
    return box;
}

}  // namespace zvgdi

namespace {

// Drops single ampersands (a doubled one stays as one); *underline gets the byte index of the
// character after the last single one, in the result.
std::wstring StripPrefix(const std::wstring& in, int* underline) {
    std::wstring out;
    int at = -1;
    // "&File && E&xit" becomes "File & Exit". `at` is first 0 for the F and then 8 for the x, so
    // the x gets the underline.
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == L'&') {
            if (i + 1 < in.size() && in[i + 1] == L'&') {
                out += L'&';
                ++i;
                continue;
            }
            // An ampersand at the very end is dropped but has no character to mark, so an earlier
            // mark stays.
            if (i + 1 < in.size()) at = static_cast<int>(out.size());
            continue;
        }
        out += in[i];
    }
    *underline = -1;
    // `at` counts wide characters while pango wants bytes, so the text before it is converted and
    // measured. Two Chinese characters and a bracket are 3 characters but 3 + 3 + 1 = 7 bytes.
    if (at >= 0)
        *underline =
            static_cast<int>(ZVWideToUtf8(std::wstring_view(out.data(), static_cast<size_t>(at))).size());
    return out;
}

int DrawTextWide(HDC hdc, const std::wstring& text, LPRECT rc, UINT fmt) {
    if (!rc) return 0;
    std::wstring shown = text;
    int underline = -1;
    if (!(fmt & DT_NOPREFIX)) {
        shown = StripPrefix(text, &underline);
        // The ampersands are still removed; only the underline is left out.
        if (fmt & DT_HIDEPREFIX) underline = -1;
    }
    std::string utf8 = ZVWideToUtf8(shown);
    const bool single = (fmt & DT_SINGLELINE) != 0;
    if (single) {
        // CR and LF are single bytes that cannot occur inside a longer UTF-8 character. Replacing
        // one byte by one also keeps the underline index right.
        for (char& c : utf8) {
            if (c == '\r' || c == '\n') c = ' ';
        }
    }
    const int rcW = rc->right - rc->left, rcH = rc->bottom - rc->top;
    // When several flags are set, the end ellipsis wins over the path one, and that over the word
    // one.
    const int ellipsis = (fmt & DT_END_ELLIPSIS)    ? PANGO_ELLIPSIZE_END
                         : (fmt & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE
                         : (fmt & DT_WORD_ELLIPSIS) ? PANGO_ELLIPSIZE_END
                                                    : 0;
    // DT_SINGLELINE overrides DT_WORDBREAK.
    const bool wrap = (fmt & DT_WORDBREAK) && !single;
    const int align = (fmt & DT_CENTER) ? 1 : (fmt & DT_RIGHT) ? 2 : 0;

    if (fmt & DT_CALCRECT) {
        auto dc = FindDc(hdc);
        if (!dc) return 0;
        std::shared_ptr<FontObj> font;
        {
            std::lock_guard<std::mutex> lock(dc->m);
            // The shared pointer keeps the font alive if another one is selected meanwhile, so the
            // DC's lock need not be held during layout.
            font = dc->st.font;
        }
        const TextBox box =
            LayoutText(nullptr, StyleOf(*font), utf8, 0, 0, wrap ? std::max(rcW, 1) : -1, 0, 0, single);
        // Empty text still reports one line's height, taken from the font.
        const int height = utf8.empty() ? MetricsOf(*font).ascent + MetricsOf(*font).descent : box.height;
        rc->right = rc->left + (wrap ? std::min(box.width, std::max(rcW, 1)) : box.width);
        if (wrap && box.width > rcW) rc->right = rc->left + box.width;
        rc->bottom = rc->top + height;
        return height;
    }

    DcAccess a(hdc);
    if (!a.ok()) return 0;
    Dc* dc = a.dc();
    const TextStyle style = StyleOf(*dc->st.font);
    // With wrapping or an ellipsis pango gets the rectangle's width and aligns the lines itself.
    // Otherwise the text is laid out at its natural width and moved by hand below.
    const bool layoutWidth = wrap || ellipsis;
    const TextBox box =
        LayoutText(nullptr, style, utf8, 0, 0, layoutWidth ? std::max(rcW, 0) : -1, align, ellipsis, single);
    int x = rc->left;
    if (!layoutWidth) {
        // With left 10, a rectangle 100 wide and text 40 wide, x is 10 + (100 - 40) / 2 = 40. Text
        // wider than the rectangle sticks out on both sides.
        if (align == 1) x = rc->left + (rcW - box.width) / 2;
        if (align == 2) x = rc->right - box.width;
    }
    int y = rc->top;
    // Vertical placement applies to single lines only; DT_BOTTOM is tested last and wins if both
    // flags are set.
    if (single && (fmt & DT_VCENTER)) y = rc->top + (rcH - box.height) / 2;
    if (single && (fmt & DT_BOTTOM)) y = rc->bottom - box.height;
    if (a.drawable() && !utf8.empty()) {
        cairo_t* cr = a.Cairo();
        cairo_save(cr);
        if (!(fmt & DT_NOCLIP)) {
            // The clip lies between the save and the restore, so it does not remain on the DC's
            // context.
            cairo_rectangle(cr, a.X(rc->left), a.Y(rc->top), rcW, rcH);
            cairo_clip(cr);
        }
        if (dc->st.bkMode == OPAQUE) {
            // When pango does the aligning, x is still the left edge of the rectangle, so the
            // background has to work out for itself where the text sits.
            const int bx = layoutWidth ? (align == 1   ? rc->left + (rcW - box.width) / 2
                                          : align == 2 ? rc->right - box.width
                                                       : rc->left)
                                       : x;
            SetSource(cr, dc->st.bk);
            cairo_rectangle(cr, a.X(bx), a.Y(y), box.width, box.height);
            cairo_fill(cr);
        }
        SetSource(cr, dc->st.text);
        // Uses the same width, alignment and ellipsis as the measuring call, or the text would not
        // fit the box worked out from it.
        LayoutText(cr, style, utf8, a.X(x), a.Y(y), layoutWidth ? std::max(rcW, 0) : -1, align, ellipsis,
                   single, underline);
        cairo_restore(cr);
        a.surface()->MarkWritten(RECT{});
    }
    // For these flags the result runs from the rectangle's top to the text's bottom: a 20 high
    // line centred in 100 starts at 40 and gives 60.
    if (single && (fmt & (DT_VCENTER | DT_BOTTOM))) return y - rc->top + box.height;
    return box.height;
}

BOOL TextOutWide(HDC hdc, int x, int y, UINT options, const RECT* rect, const std::wstring& text) {
    DcAccess a(hdc);
    if (!a.ok()) return FALSE;
    Dc* dc = a.dc();
    const TextStyle style = StyleOf(*dc->st.font);
    const std::string utf8 = ZVWideToUtf8(text);
    // ExtTextOut with no text only fills (FillSolidRect uses it): no layout then.
    const TextBox box = utf8.empty() ? TextBox{} : LayoutText(nullptr, style, utf8, 0, 0, -1, 0, 0, true);
    const UINT align = dc->st.align;
    // With this flag the caller's x and y are ignored in favour of the DC's current position.
    if (align & TA_UPDATECP) {
        x = dc->st.pos.x;
        y = dc->st.pos.y;
    }
    int left = x;
    // TA_CENTER includes the TA_RIGHT bit, so it needs a full compare and must be tested first; a
    // simple bit test would take right-aligned text for centred. TA_BASELINE and TA_BOTTOM below
    // are related in the same way.
    if ((align & TA_CENTER) == TA_CENTER) {
        left = x - box.width / 2;
    } else if (align & TA_RIGHT) {
        left = x - box.width;
    }
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE) {
        top = y - MetricsOf(*dc->st.font).ascent;
    } else if (align & TA_BOTTOM) {
        top = y - box.height;
    }
    // From x 100 with text 30 wide, left alignment moves the position to 130 and right alignment
    // to 70. This comes before the drawable check, so the position moves even when nothing can be
    // painted.
    if (align & TA_UPDATECP) dc->st.pos.x = (align & TA_RIGHT) ? left : left + box.width;
    if (!a.drawable()) return TRUE;
    cairo_t* cr = a.Cairo();
    cairo_save(cr);
    if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
        // The fill comes before the clip and the text, so the text lands on top of it.
        if (options & ETO_OPAQUE) {
            SetSource(cr, dc->st.bk);
            cairo_rectangle(cr, a.X(rect->left), a.Y(rect->top), rect->right - rect->left,
                            rect->bottom - rect->top);
            cairo_fill(cr);
        }
        if (options & ETO_CLIPPED) {
            cairo_rectangle(cr, a.X(rect->left), a.Y(rect->top), rect->right - rect->left,
                            rect->bottom - rect->top);
            cairo_clip(cr);
        }
    }
    if (!utf8.empty()) {
        // With ETO_OPAQUE the rectangle's fill serves as the background, so the text's own box is
        // not painted as well.
        if (dc->st.bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
            SetSource(cr, dc->st.bk);
            cairo_rectangle(cr, a.X(left), a.Y(top), box.width, box.height);
            cairo_fill(cr);
        }
        SetSource(cr, dc->st.text);
        LayoutText(cr, style, utf8, a.X(left), a.Y(top), -1, 0, 0, true);
    }
    cairo_restore(cr);
    return TRUE;
}

std::wstring FromAnsi(LPCSTR s, int n) {
    if (!s) return std::wstring();
    // n counts bytes, not characters; a negative n means up to the terminator.
    if (n < 0) n = static_cast<int>(strlen(s));
    return ZVAnsiToWide(std::string_view(s, static_cast<size_t>(n)));
}

std::wstring FromWide(LPCWSTR s, int n) {
    if (!s) return std::wstring();
    if (n < 0) n = static_cast<int>(wcslen(s));
    return std::wstring(s, static_cast<size_t>(n));
}

BOOL Extent(HDC hdc, const std::wstring& text, LPSIZE size) {
    if (!size) return FALSE;
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<FontObj> font;
    {
        std::lock_guard<std::mutex> lock(dc->m);
        font = dc->st.font;
    }
    const TextBox box = LayoutText(nullptr, StyleOf(*font), ZVWideToUtf8(text), 0, 0, -1, 0, 0, true);
    size->cx = text.empty() ? 0 : box.width;
    // The height comes from the font and not from the layout, so it does not change with the text
    // and holds for an empty string too, whose width is 0.
    size->cy = MetricsOf(*font).ascent + MetricsOf(*font).descent;
    return TRUE;
}

template <typename TM>
BOOL Metrics(HDC hdc, TM* tm) {
    // Serves both TEXTMETRICW and TEXTMETRICA, whose fields have the same names but partly
    // different widths.
    if (!tm) return FALSE;
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<FontObj> f;
    {
        std::lock_guard<std::mutex> lock(dc->m);
        f = dc->st.font;
    }
    *tm = TM{};
    const FontObj::Metrics& m = MetricsOf(*f);
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmHeight = m.ascent + m.descent;
    // The part of the cell beyond the em size: ascent plus descent of 19 at 16 px gives 3. A cell
    // smaller than the em gives 0, not a negative value.
    tm->tmInternalLeading = std::max(0, tm->tmHeight - static_cast<int>(std::lround(m.px)));
    tm->tmAveCharWidth = m.aveWidth;
    tm->tmMaxCharWidth = m.maxWidth;
    tm->tmWeight = f->weight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    // The field is one byte in the ANSI structure and wider in the other, so its size picks the
    // limit that fits.
    tm->tmLastChar = sizeof(tm->tmLastChar) == 1 ? 0xFF : 0xFFFF;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = f->italic ? 1 : 0;
    tm->tmUnderlined = f->underline ? 1 : 0;
    tm->tmStruckOut = f->strikeOut ? 1 : 0;
    tm->tmPitchAndFamily = f->lf.lfPitchAndFamily;
    tm->tmCharSet = f->lf.lfCharSet;
    return TRUE;
}

}  // namespace

extern "C" {

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format) {
    return DrawTextWide(hdc, FromWide(text, count), rc, format);
}

int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rc, UINT format) {
    return DrawTextWide(hdc, FromAnsi(text, count), rc, format);
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR s, int n) {
    return TextOutWide(hdc, x, y, 0, nullptr, FromWide(s, n));
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR s, int n) {
    return TextOutWide(hdc, x, y, 0, nullptr, FromAnsi(s, n));
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR s, UINT n, const INT*) {
    // A count of UINT -1 turns back into -1 here, which FromWide reads as "up to the terminator".
    return TextOutWide(hdc, x, y, options, rect, FromWide(s, static_cast<int>(n)));
}

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR s, UINT n, const INT*) {
    return TextOutWide(hdc, x, y, options, rect, FromAnsi(s, static_cast<int>(n)));
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR s, int n, LPSIZE size) {
    return Extent(hdc, FromWide(s, n), size);
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR s, int n, LPSIZE size) {
    return Extent(hdc, FromAnsi(s, n), size);
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
    return Metrics(hdc, tm);
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
    return Metrics(hdc, tm);
}

int GetTextFaceW(HDC hdc, int c, LPWSTR name) {
    auto dc = FindDc(hdc);
    if (!dc) return 0;
    std::shared_ptr<FontObj> f;
    {
        std::lock_guard<std::mutex> lock(dc->m);
        f = dc->st.font;
    }
    wchar_t face[LF_FACESIZE + 1] = {};
    const int n = ZVGetFaceName(&f->lf, face, LF_FACESIZE + 1);
    // Without a buffer the answer is the size needed, terminator included.
    if (!name || c <= 0) return n + 1;
    // One place is kept for the terminator, which the result does not count: with n 6 and c 4,
    // three characters are copied and 3 is returned.
    const int k = std::min(n, c - 1);
    std::copy(face, face + k, name);
    name[k] = 0;
    return k;
}

}  // extern "C"
