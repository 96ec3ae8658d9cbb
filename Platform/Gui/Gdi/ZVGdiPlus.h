/*
 * Declares a drawing interface in which small value types (colours, points, rectangles) feed tool
 * objects (pens, brushes, fonts, paths, images), and a Graphics draws with those tools. Brush and
 * Pen keep their colour as one packed ARGB value that can be read through ColorValue, while Image,
 * GraphicsPath and Graphics keep their data behind a GdiplusImpl pointer whose type is declared
 * here but not defined. A caller makes a Graphics, sets its modes and transform, and then passes
 * the tools to the Draw and Fill calls, so the order of state changes and drawing matters.
 * Constructors cannot return a code, so their result is read through GetLastStatus; the Draw and
 * Fill calls return a Status directly.
 */
#pragma once
// GDI+ under its names (namespace Gdiplus), over the same cairo bitmaps as GDI. Graphics draws on a
// DC (its bitmap, origin and clip as they are when the Graphics is made) or on an image, with
// smoothing, translate/rotate/scale and reset, ARGB pens and solid brushes, shapes, paths,
// alternate-fill polygons, scaled images and strings. Drawing blends (source over) unless the
// compositing mode is SourceCopy. Shapes follow GDI+'s pixel-centred coordinates; images land on
// whole pixels; anti-aliasing and text are close to GDI+, not exact.
#include "ZVGdi.h"

// The struct is named but not defined here, so HPALETTE is a distinct pointer type that can be
// passed on but not looked into.
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;
typedef WORD LANGID;

namespace Gdiplus {

// Single precision holds whole numbers exactly up to 16777216; 16777217 already rounds when an INT
// coordinate is converted to REAL.
typedef float REAL;
// Packed as 0xAARRGGBB. A COLORREF is also 32 bits wide but is laid out as 0x00BBGGRR, so the two
// must be converted and not assigned to each other.
typedef DWORD ARGB;
// A plain INT and not an enum, so the compiler does not stop an unrelated number from being passed
// as a format.
typedef INT PixelFormat;

// Ok is zero, so a Status used as a condition is true on failure. Compare with Ok to keep the
// sense clear.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

enum Unit {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// Bold, italic, underline and strikeout are separate bits: bold italic is 1 | 2 = 3, and
// underlining it as well gives 7, which has no enumerator. That is why Font takes and stores the
// style as an INT.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum PixelOffsetMode {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

enum CompositingMode {
    CompositingModeSourceOver = 0,
    CompositingModeSourceCopy = 1,
};

enum CompositingQuality {
    CompositingQualityInvalid = -1,
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};

// Alternate fills a point when a ray from it crosses the outline an odd number of times; winding
// fills it when the signed crossings do not add up to zero. The middle of a five-pointed star
// drawn in one stroke is crossed twice in the same direction, so alternate leaves it empty and
// winding fills it.
enum FillMode {
    FillModeAlternate = 0,
    FillModeWinding = 1,
};

// One enum serves both directions in StringFormat. For horizontal left-to-right text, Near means
// left as the alignment and top as the line alignment.
enum StringAlignment {
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2,
};

// Bits to be joined with OR: NoWrap with NoClip is 0x1000 | 0x4000 = 0x5000. The joined value is
// no enumerator, so StringFormat passes it around as an INT.
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000,
};

enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};

enum DashStyle {
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
};

enum LineCap {
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3,
};

enum LineJoin {
    LineJoinMiter = 0,
    LineJoinBevel = 1,
    LineJoinRound = 2,
    LineJoinMiterClipped = 3,
};

// Says on which side a new transform joins the current one. After a translation by (10, 0), a
// scale by 2 that is prepended acts on the coordinates first, so (1, 1) becomes (2, 2) and then
// (12, 2). Appended, it acts last, so (1, 1) becomes (11, 1) and then (22, 2).
enum MatrixOrder {
    MatrixOrderPrepend = 0,
    MatrixOrderAppend = 1,
};

// Bits for the flags argument of LockBits, which is a UINT so that they can be joined: reading and
// writing together is 1 | 2 = 3.
enum ImageLockMode {
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
    ImageLockModeUserInputBuf = 4,
};

// Picture formats (for CImage::Save).
constexpr GUID ImageFormatBMP = {
    0xb96b3cab, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
// The three format GUIDs differ just in the last byte of their first field (ab, ae, af), so a
// comparison has to cover that field in full.
constexpr GUID ImageFormatJPEG = {
    0xb96b3cae, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
constexpr GUID ImageFormatPNG = {
    0xb96b3caf, 0x0728, 0x11d3, {0x9d, 0x7b, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// The second lowest byte holds the bits per pixel: 0x18 is 24 here, and 0x20 is 32 in the three
// formats below.
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
// Premultiplied: the colour channels are stored already scaled by alpha. Half-transparent pure red
// is A 128, R 255 in the straight format above but A 128, R 128 here, so rows of one kind cannot
// be copied as the other without conversion.
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// The member initialisers make a default-constructed object complete, so a caller can pass it
// without filling in any field.
struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};
// Nothing to start: both succeed and may be called any number of times.
ZV_GUI_API Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                 GdiplusStartupOutput* output);
ZV_GUI_API void GdiplusShutdown(ULONG_PTR token);

// A colour held as one packed ARGB number, cheap to copy. The other classes take it by reference
// and keep the number, so changing a Color afterwards does not alter a pen or brush made from it.
class Color {
public:
    // The default is opaque black, not a zero value: zero would have alpha 0 and be fully
    // transparent.
    Color() : argb_(0xFF000000u) {}
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    // Not explicit, so an ARGB number or a constant such as Color::Red can be passed where a Color
    // is expected. A COLORREF would convert here too, with its bytes read in the wrong order and
    // alpha 0, so it has to go through SetFromCOLORREF.
    Color(ARGB argb) : argb_(argb) {}
    BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
    // The cast to BYTE drops the higher channels that the shift leaves behind: 0x80FF0010 >> 16 is
    // 0x80FF, and the cast keeps 0xFF.
    BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(argb_); }
    BYTE GetAlpha() const { return GetA(); }
    BYTE GetRed() const { return GetR(); }
    BYTE GetGreen() const { return GetG(); }
    BYTE GetBlue() const { return GetB(); }
    ARGB GetValue() const { return argb_; }
    void SetValue(ARGB argb) { argb_ = argb; }
    // A COLORREF carries no alpha, so the result is made opaque. Without the 255 the colour would
    // be invisible when blended.
    void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    // Alpha is dropped and not blended in, so a half-transparent red comes back as full red, and a
    // round trip through COLORREF ends up opaque.
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    // The channels are widened to ARGB before shifting because a BYTE would otherwise be promoted
    // to a signed int, and an alpha of 128 or more would reach its sign bit. MakeARGB(255, 0, 128,
    // 0) gives 0xFF008000, the same value as Green below.
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }
    // The underlying type is fixed to ARGB so that values with the top bit set stay unsigned.
    // Green is the half-strength 0x008000 and Lime the full-strength one; Transparent has white
    // channels under alpha 0, which matters to code that ignores alpha.
    enum : ARGB {
        Black = 0xFF000000u,
        White = 0xFFFFFFFFu,
        Red = 0xFFFF0000u,
        Green = 0xFF008000u,
        Lime = 0xFF00FF00u,
        Blue = 0xFF0000FFu,
        Yellow = 0xFFFFFF00u,
        Gray = 0xFF808080u,
        Transparent = 0x00FFFFFFu,
    };

private:
    ARGB argb_;
};

struct Point {
    Point() : X(0), Y(0) {}
    Point(INT x, INT y) : X(x), Y(y) {}
    INT X, Y;
};
struct PointF {
    PointF() : X(0), Y(0) {}
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    REAL X, Y;
};
struct Size {
    Size() : Width(0), Height(0) {}
    Size(INT w, INT h) : Width(w), Height(h) {}
    INT Width, Height;
};
struct SizeF {
    SizeF() : Width(0), Height(0) {}
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
    REAL Width, Height;
};
// Stored as a corner and a size, so the fourth number is a height and not a bottom edge, unlike in
// a GDI RECT. GetRight and GetBottom are the first coordinates outside the rectangle.
struct Rect {
    Rect() : X(0), Y(0), Width(0), Height(0) {}
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
    // The left and top edges belong to the rectangle, the right and bottom ones do not: a Rect at
    // X 10 with Width 5 contains 10 to 14 but not 15. With a zero or negative size the test is
    // false for any point.
    BOOL Contains(INT x, INT y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    // Moves all four edges outwards, which is why the size changes by twice the delta: (10, 10,
    // 20, 20) inflated by 2 and 2 becomes (8, 8, 24, 24). Negative deltas shrink it, and the size
    // is not held at zero.
    void Inflate(INT dx, INT dy) {
        X -= dx;
        Y -= dy;
        Width += 2 * dx;
        Height += 2 * dy;
    }
    void Offset(INT dx, INT dy) {
        X += dx;
        Y += dy;
    }
    INT X, Y, Width, Height;
};
// The same half-open rules as Rect, in REAL coordinates. Sums such as X + Width are rounded, so
// edges worked out in two different ways may not compare equal.
struct RectF {
    RectF() : X(0), Y(0), Width(0), Height(0) {}
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    BOOL Contains(REAL x, REAL y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    void Inflate(REAL dx, REAL dy) {
        X -= dx;
        Y -= dy;
        Width += 2 * dx;
        Height += 2 * dy;
    }
    void Offset(REAL dx, REAL dy) {
        X += dx;
        Y += dy;
    }
    REAL X, Y, Width, Height;
};

// Describes the rows that LockBits makes available. Row y starts y * Stride bytes after Scan0;
// step by Stride and not by Width times the pixel size, since rows may be padded. The format
// member has the same name as its type, so the type is written with its full scope.
struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    ::Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

class Graphics;
class Image;
// Left incomplete on purpose of use: Image, GraphicsPath and Graphics hold just a pointer to it,
// so its layout can change without touching code that includes this header.
struct GdiplusImpl;

// The base of the brushes. The constructor is protected, so a brush is made through a derived
// class, and the colour sits here so that a fill or a Pen can read it from any Brush without
// knowing which kind it is. The destructor is virtual because brushes may be deleted through a
// Brush pointer.
class ZV_GUI_API Brush {
public:
    virtual ~Brush();
    Status GetLastStatus() const { return status_; }
    ARGB ColorValue() const { return argb_; }  // the colour a fill uses

protected:
    Brush() = default;
    ARGB argb_ = 0xFF000000u;
    mutable Status status_ = Ok;

private:
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
};

// Adds no data of its own: the colour lives in the inherited argb_, which is what ColorValue
// returns to a fill.
class ZV_GUI_API SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color);
    Status GetColor(Color* color) const;
    Status SetColor(const Color& color);
};

// Holds its whole state in plain fields. The constructor that takes a Brush has no field to keep
// the pointer in, so the pen does not follow later changes to that brush.
class ZV_GUI_API Pen {
public:
    Pen(const Color& color, REAL width = 1.0f);
    Pen(const Brush* brush, REAL width = 1.0f);
    ~Pen();
    Status SetColor(const Color& color);
    Status GetColor(Color* color) const;
    Status SetWidth(REAL width);
    REAL GetWidth() const { return width_; }
    Status SetDashStyle(DashStyle style);
    DashStyle GetDashStyle() const { return dash_; }
    Status SetLineJoin(LineJoin join);
    Status SetStartCap(LineCap cap);
    Status SetEndCap(LineCap cap);
    // The dash cap is a plain int because this header defines no enum for it.
    Status SetLineCap(LineCap start, LineCap end, int dashCap);
    Status GetLastStatus() const { return status_; }
    ARGB ColorValue() const { return argb_; }
    LineJoin Join() const { return join_; }
    // One cap stands for both ends of a line: there is a single cap_ field behind the start and
    // end setters, so a pen cannot carry two different caps at once.
    LineCap Cap() const { return cap_; }

private:
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    ARGB argb_;
    REAL width_;
    DashStyle dash_ = DashStyleSolid;
    LineJoin join_ = LineJoinMiter;
    LineCap cap_ = LineCapFlat;
    mutable Status status_ = Ok;
};

// Keeps two names: name_ is the wide face name, and family_ is the narrow name handed out by
// MappedFamily.
class ZV_GUI_API FontFamily {
public:
    FontFamily();
    explicit FontFamily(const WCHAR* name, const void* fontCollection = nullptr);
    ~FontFamily();
    // Only the faces the private font set serves are available.
    BOOL IsAvailable() const;
    // The array size in the parameter is not checked by the compiler, since the array is passed as
    // a pointer. The caller must provide room for LF_FACESIZE characters, terminator included.
    Status GetFamilyName(WCHAR name[LF_FACESIZE], LANGID language = 0) const;
    Status GetLastStatus() const { return status_; }
    FontFamily* Clone() const;
    // The three generic families are returned as pointers to const; as in GDI+, they are shared
    // and must not be deleted by the caller.
    static const FontFamily* GenericSansSerif();
    static const FontFamily* GenericSerif();
    static const FontFamily* GenericMonospace();
    // Points into this object, so the text must be copied if it is needed after the family is
    // destroyed. The same holds for Font::MappedFamily.
    const char* MappedFamily() const { return family_; }

private:
    FontFamily(const FontFamily&) = delete;
    FontFamily& operator=(const FontFamily&) = delete;
    WCHAR name_[LF_FACESIZE] = {};
    char family_[64] = {};
    bool available_ = false;
    mutable Status status_ = Ok;
};

// Keeps the family name, face, size, style and unit by value and has no pointer to a FontFamily,
// so the family used to make it may be destroyed first.
class ZV_GUI_API Font {
public:
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(const WCHAR* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         const void* fontCollection = nullptr);
    Font(HDC hdc, HFONT hfont);
    Font(HDC hdc, const LOGFONTW* logfont);
    Font(HDC hdc, const LOGFONTA* logfont);
    explicit Font(HDC hdc);
    ~Font();
    Status GetLastStatus() const { return status_; }
    // Follows from the status alone, so a constructor has to leave status_ other than Ok when it
    // could not set the font up.
    BOOL IsAvailable() const { return status_ == Ok; }
    // The number is in the font's own unit and means little without GetUnit. PixelSize is the one
    // to use for layout.
    REAL GetSize() const { return size_; }
    INT GetStyle() const { return style_; }
    Unit GetUnit() const { return unit_; }
    // Line spacing in pixels (the dpi argument is taken as 96).
    REAL GetHeight(REAL dpi) const;
    REAL GetHeight(const Graphics* graphics) const;
    Status GetFamily(FontFamily* family) const;
    Status GetLogFontW(const Graphics* g, LOGFONTW* logfont) const;
    Status GetLogFontA(const Graphics* g, LOGFONTA* logfont) const;
    Font* Clone() const;
    // Em size in pixels and the family of the private font set.
    REAL PixelSize() const;
    const char* MappedFamily() const { return family_; }

private:
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    // Takes the wide form alone, so a LOGFONTA has to be widened before it can be used here.
    void FromLogFont(const LOGFONTW& lf);
    char family_[64] = {};
    WCHAR face_[LF_FACESIZE] = {};
    REAL size_ = 0;
    INT style_ = FontStyleRegular;
    // Points are the default unit. At 96 dpi a point is 96 / 72 pixels, so a 12 point font has an
    // em size of 16 pixels.
    Unit unit_ = UnitPoint;
    mutable Status status_ = Ok;
};

// A set of layout options held by value, with no outside resources. Assignment is deleted, so an
// existing format is changed through its setters and a second one is made by construction.
class ZV_GUI_API StringFormat {
public:
    explicit StringFormat(INT formatFlags = 0, LANGID language = 0);
    // Takes a pointer so that the result of GenericDefault or GenericTypographic can be passed
    // straight in, giving a private copy that may be changed.
    StringFormat(const StringFormat* format);
    ~StringFormat();
    Status SetAlignment(StringAlignment align);
    StringAlignment GetAlignment() const { return align_; }
    Status SetLineAlignment(StringAlignment align);
    StringAlignment GetLineAlignment() const { return lineAlign_; }
    Status SetFormatFlags(INT flags);
    INT GetFormatFlags() const { return flags_; }
    Status SetTrimming(StringTrimming trimming);
    StringTrimming GetTrimming() const { return trimming_; }
    // There is no stored status here: a setter's result is available just as its return value.
    Status GetLastStatus() const { return Ok; }
    bool Typographic() const { return typographic_; }
    // Both generic formats come back as pointers to const, so the setters cannot be called on
    // them. Construct a StringFormat from one to vary it.
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();

private:
    StringFormat& operator=(const StringFormat&) = delete;
    StringAlignment align_ = StringAlignmentNear;
    StringAlignment lineAlign_ = StringAlignmentNear;
    INT flags_ = 0;
    StringTrimming trimming_ = StringTrimmingCharacter;
    bool typographic_ = false;
};

// Owns a picture through impl_ and cannot be copied, since two objects would then hold the same
// pointer; Clone is the way to get a second one. Check GetLastStatus after construction, before
// using the size or pixels.
class ZV_GUI_API Image {
public:
    // Decoded by content (JPEG, PNG, BMP, ICO); a failure shows in GetLastStatus.
    explicit Image(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    explicit Image(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    virtual ~Image();
    // Returns a new object that the caller deletes, as in GDI+. A non-null pointer does not prove
    // that decoding worked, so check its GetLastStatus too.
    static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Image* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    UINT GetWidth();
    UINT GetHeight();
    PixelFormat GetPixelFormat();
    Status GetLastStatus() const { return status_; }
    Image* Clone();
    // Gives out the internal pointer without passing on ownership. It starts as nullptr, so code
    // that uses it has to allow for an image that never got its data.
    GdiplusImpl* Impl() const { return impl_; }

protected:
    // Lets a derived class start out empty and fill impl_ and status_ itself instead of decoding a
    // file or stream.
    Image() = default;
    GdiplusImpl* impl_ = nullptr;
    mutable Status status_ = Ok;

private:
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
};

// Adds access to single pixels and to whole rows on top of Image, using the same inherited impl_,
// so a Bitmap can be passed wherever an Image is drawn or drawn on.
class ZV_GUI_API Bitmap : public Image {
public:
    explicit Bitmap(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    explicit Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    // Transparent black.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    // A copy of a GDI bitmap, opaque.
    Bitmap(HBITMAP hbm, HPALETTE hpal);
    // Hides the Image function of the same name, so that Bitmap::FromFile returns a Bitmap pointer
    // and needs no cast.
    static Bitmap* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromHBITMAP(HBITMAP hbm, HPALETTE hpal);
    // A GDI bitmap of the picture over the background colour.
    Status GetHBITMAP(const Color& colorBackground, HBITMAP* hbmReturn);
    Status GetPixel(INT x, INT y, Color* color);
    Status SetPixel(INT x, INT y, const Color& color);
    // PixelFormat32bppARGB (straight alpha), 32bppPARGB, 32bppRGB or 24bppRGB rows.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* lockedBitmapData);
    // Pass the same BitmapData that LockBits filled in. Its Scan0 pointer must not be used after
    // this call.
    Status UnlockBits(BitmapData* lockedBitmapData);

private:
    // Makes a Bitmap with no picture yet. It is private so that callers cannot end up with one,
    // and the friend declaration lets Image create it and then supply the data.
    Bitmap() = default;
    friend class Image;
};

// Collects figures to be drawn or filled later. As in GDI+, pieces added one after another within
// a figure are joined by straight lines, so four corner arcs followed by CloseFigure make a
// rounded rectangle.
class ZV_GUI_API GraphicsPath {
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate);
    ~GraphicsPath();
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    // With both INT and REAL versions present, a call must use one type throughout: AddLine(0, 0,
    // 1.5f, 2.0f) is ambiguous and does not compile. The same goes for the other paired overloads
    // below.
    Status AddLine(INT x1, INT y1, INT x2, INT y2);
    Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
    Status AddLines(const PointF* points, INT count);
    Status AddLines(const Point* points, INT count);
    // The rectangle bounds the full ellipse, and the angles are degrees measured clockwise from
    // the positive x axis. In (0, 0, 20, 20), a start of 180 and a sweep of 90 run from (0, 10) to
    // (10, 0). The second angle is an extent, not an end angle.
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle);
    Status AddArc(const RectF& r, REAL startAngle, REAL sweepAngle) {
        return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    Status AddArc(const Rect& r, REAL startAngle, REAL sweepAngle) {
        return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
    }
    // The curve runs from the first point to the fourth; the two in the middle pull on it and are
    // generally not on the curve.
    Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
    Status AddRectangle(const RectF& rect);
    Status AddRectangle(const Rect& rect);
    Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
    Status AddEllipse(INT x, INT y, INT width, INT height);
    Status AddEllipse(const RectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddEllipse(const Rect& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
    Status AddPolygon(const PointF* points, INT count);
    Status AddPolygon(const Point* points, INT count);
    // The next piece begins a new figure, with no joining line from the last one. The earlier
    // figure stays open, unlike after CloseFigure, which also adds the line back to its start.
    Status StartFigure();
    Status CloseFigure();
    Status CloseAllFigures();
    Status Reset();
    Status SetFillMode(FillMode mode);
    FillMode GetFillMode() const;
    Status GetBounds(RectF* bounds) const;
    Status GetLastStatus() const { return Ok; }
    GdiplusImpl* Impl() const { return impl_; }

private:
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;
    // Has no initialiser, unlike the pointers in Image and Graphics, so the constructor must set
    // it before anything reads it.
    GdiplusImpl* impl_;
};

// Carries the target together with the drawing state: modes, transform and clip. The state stays
// in force for later calls until it is changed or reset, so shared code should put back what it
// alters.
class ZV_GUI_API Graphics {
public:
    explicit Graphics(HDC hdc);
    explicit Graphics(Image* image);
    ~Graphics();
    static Graphics* FromHDC(HDC hdc);
    static Graphics* FromImage(Image* image);
    static Graphics* FromHWND(HWND hwnd, BOOL icm = FALSE);
    Status GetLastStatus() const { return status_; }

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const;
    Status SetTextRenderingHint(TextRenderingHint hint);
    TextRenderingHint GetTextRenderingHint() const;
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const;
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    PixelOffsetMode GetPixelOffsetMode() const;
    // SourceCopy replaces pixels, alpha included: filling with colour 0x00000000 changes nothing
    // under SourceOver but clears the area to transparent under SourceCopy.
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const;
    Status SetCompositingQuality(CompositingQuality quality);

    // Transform calls build on one another until ResetTransform. With the default order,
    // translating to a centre and then rotating turns later shapes about that centre.
    Status TranslateTransform(REAL dx, REAL dy, MatrixOrder order = MatrixOrderPrepend);
    // Degrees, clockwise on screen.
    Status RotateTransform(REAL angle, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(REAL sx, REAL sy, MatrixOrder order = MatrixOrderPrepend);
    Status ResetTransform();

    Status SetClip(const Rect& rect);
    Status SetClip(const RectF& rect);
    Status ResetClip();

    Status Clear(const Color& color);

    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) {
        return DrawLine(pen, a.X, a.Y, b.X, b.Y);
    }
    // The INT members of Point select the INT overload, as the REAL members of PointF select the
    // REAL one, so these forwarders do not call themselves.
    Status DrawLine(const Pen* pen, const Point& a, const Point& b) {
        return DrawLine(pen, a.X, a.Y, b.X, b.Y);
    }
    Status DrawLines(const Pen* pen, const PointF* points, INT count);
    Status DrawLines(const Pen* pen, const Point* points, INT count);
    // The outline is centred on the edges, so a pen 1 wide on (0, 0, 10, 10) touches pixels 0 to
    // 10, eleven across, while FillRectangle with the same numbers covers 0 to 9. To frame a
    // filled area from inside, pass a width and height smaller by one.
    Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawRectangle(const Pen* pen, const RectF& r) {
        return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawRectangle(const Pen* pen, const Rect& r) {
        return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
    }
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(const Brush* brush, const RectF& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillRectangle(const Brush* brush, const Rect& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
    Status DrawEllipse(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawEllipse(const Pen* pen, const RectF& r) {
        return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawEllipse(const Pen* pen, const Rect& r) {
        return DrawEllipse(pen, r.X, r.Y, r.Width, r.Height);
    }
    Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillEllipse(const Brush* brush, const RectF& r) {
        return FillEllipse(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status FillEllipse(const Brush* brush, const Rect& r) {
        return FillEllipse(brush, r.X, r.Y, r.Width, r.Height);
    }
    Status DrawArc(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status DrawPie(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status FillPie(const Brush* brush, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                   REAL sweepAngle);
    Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
    Status DrawPolygon(const Pen* pen, const Point* points, INT count);
    Status FillPolygon(const Brush* brush, const PointF* points, INT count,
                       FillMode fillMode = FillModeAlternate);
    Status FillPolygon(const Brush* brush, const Point* points, INT count,
                       FillMode fillMode = FillModeAlternate);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    // There is no fill mode argument, unlike in FillPolygon: the mode belongs to the path and is
    // set with SetFillMode or its constructor.
    Status FillPath(const Brush* brush, const GraphicsPath* path);

    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, const Rect& dest) {
        return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
    }
    Status DrawImage(Image* image, const RectF& dest) {
        return DrawImage(image, dest.X, dest.Y, dest.Width, dest.Height);
    }
    // Draws the given part of the source scaled to the destination: a source width of 50 into a
    // Rect of width 100 doubles it. The attributes and callback are untyped pointers because this
    // header defines no types for them.
    Status DrawImage(Image* image, const Rect& dest, INT srcx, INT srcy, INT srcwidth, INT srcheight,
                     Unit srcUnit, const void* imageAttributes = nullptr, void* callback = nullptr,
                     void* callbackData = nullptr);
    Status DrawImage(Image* image, const RectF& dest, REAL srcx, REAL srcy, REAL srcwidth, REAL srcheight,
                     Unit srcUnit, const void* imageAttributes = nullptr, void* callback = nullptr,
                     void* callbackData = nullptr);

    // length -1: up to the terminating zero.
    Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                      const Brush* brush);
    // The argument after the font decides the overload: a PointF anchors the text at a point, a
    // RectF gives an area in which the format's alignment, wrapping and trimming have something to
    // work with.
    Status DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                      const StringFormat* format, const Brush* brush);
    Status DrawString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                      const StringFormat* format, const Brush* brush);
    // The result goes to boundingBox; the two counts are optional and may be left out. Measure
    // with the same font and format as the later DrawString, or the box will not match the text.
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                         const StringFormat* format, RectF* boundingBox, INT* codepointsFitted = nullptr,
                         INT* linesFilled = nullptr) const;
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                         const StringFormat* format, RectF* boundingBox) const;
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& layoutRect,
                         RectF* boundingBox) const;
    Status MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                         RectF* boundingBox) const;

    // A GDI DC on the same bitmap (for a Graphics of an image); ReleaseHDC gives it back.
    HDC GetHDC();
    // Takes the handle that GetHDC returned. Pair the two calls, and finish the GDI drawing before
    // going on with this Graphics.
    void ReleaseHDC(HDC hdc);
    Status Flush(int intention = 0);

private:
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    GdiplusImpl* impl_ = nullptr;
    // Mutable so that const methods such as MeasureString are able to record a result.
    mutable Status status_ = Ok;
};

}  // namespace Gdiplus
