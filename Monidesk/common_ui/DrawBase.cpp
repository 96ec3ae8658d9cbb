#include "common_ui/DrawBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Stored coordinates and pen widths may be anything. Drawing takes them into +-2^22 pixels: far
// beyond any screen, inside the 27 bits a device context takes and the fixed-point range of the
// engine that paints, and with room for sums and differences of two in an int.
constexpr int kGdiLimit = (1 << 22) - 1;

int Gdi(int v) {
    return std::clamp(v, -kGdiLimit, kGdiLimit);
}

CPoint Gdi(const CPoint& p) {
    return CPoint(Gdi(p.x), Gdi(p.y));
}

int GdiPen(int width) {
    return std::clamp(width, 0, kGdiLimit);
}

void SerializeBase(CDrawBase& s, CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(s.start.x) << static_cast<LONG>(s.start.y) << static_cast<LONG>(s.end.x)
           << static_cast<LONG>(s.end.y) << static_cast<DWORD>(s.color);
    } else {
        LONG v[4] = {};
        DWORD c = 0;
        ar >> v[0] >> v[1] >> v[2] >> v[3] >> c;
        s.start = CPoint(v[0], v[1]);
        s.end = CPoint(v[2], v[3]);
        s.color = c;
    }
}

void SerializeInt(CArchive& ar, int& value) {
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(value);
    } else {
        LONG v = 0;
        ar >> v;
        value = v;
    }
}

void SerializePenShape(CDrawBase& s, int& penWidth, CArchive& ar) {
    SerializeBase(s, ar);
    SerializeInt(ar, penWidth);
}

void SerializeTriangle(CDrawBase& s, CPoint& third, int& penWidth, CArchive& ar) {
    SerializeBase(s, ar);
    SerializeInt(ar, third.x);
    SerializeInt(ar, third.y);
    SerializeInt(ar, penWidth);
}

void DrawStraightLine(const CDrawBase& s, int penWidth, CDC* dc) {
    CPen pen(PS_SOLID, GdiPen(penWidth), s.color);
    CDCSelectScope sel(dc, pen.m_hObject);
    dc->MoveTo(Gdi(s.start));
    dc->LineTo(Gdi(s.end));
}

void DrawTriangle(const CDrawBase& s, const CPoint& third, int penWidth, CDC* dc) {
    CPen pen(PS_SOLID, GdiPen(penWidth), s.color);
    CDCSelectScope sel(dc, pen.m_hObject);
    dc->MoveTo(Gdi(s.start));
    dc->LineTo(Gdi(s.end));
    dc->LineTo(Gdi(third));
    dc->LineTo(Gdi(s.start));
}

void DrawBox(const CDrawBase& s, int penWidth, CDC* dc) {
    CPen pen(PS_INSIDEFRAME, GdiPen(penWidth), s.selected ? RGB(255, 0, 0) : s.color);
    CDCSelectScope selPen(dc, pen.m_hObject);
    CDCSelectScope selBrush(dc, GetStockObject(NULL_BRUSH));
    const CPoint a = Gdi(s.start), b = Gdi(s.end);
    dc->Rectangle(a.x, a.y, b.x, b.y);
    const int cx = (std::min(a.x, b.x) + std::max(a.x, b.x)) / 2;
    const int cy = (std::min(a.y, b.y) + std::max(a.y, b.y)) / 2;
    if (!s.label.IsEmpty()) dc->TextOut(cx, cy, s.label);
}

// A pen in the shape's colour and a brush (solid in its colour, or hollow) around `paint`, which
// gets the box's corners.
template <class Paint>
void DrawOutline(const CDrawBase& s, int penStyle, int penWidth, bool filled, CDC* dc, Paint paint) {
    CPen pen(penStyle, GdiPen(penWidth), s.color);
    CBrush brush;
    if (filled) brush.CreateSolidBrush(s.color);
    CDCSelectScope selPen(dc, pen.m_hObject);
    CDCSelectScope selBrush(dc, filled ? brush.m_hObject : GetStockObject(NULL_BRUSH));
    paint(Gdi(s.start), Gdi(s.end));
}

// r x r corner ellipses with r = (box width + box height) / 6.
int RoundCorner(const CPoint& a, const CPoint& b) {
    return ((b.x - a.x) + (b.y - a.y)) / 6;
}

}  // namespace

BOOL SnapPointToBoxCorner(const CPoint& boxStart, const CPoint& boxEnd, CPoint& point) {
    const int x1 = boxStart.x, y1 = boxStart.y, x2 = boxEnd.x, y2 = boxEnd.y;
    const int px = point.x, py = point.y;
    if ((px == x1 && (py == y1 || py == y2)) || (px == x2 && (py == y2 || py == y1))) return FALSE;
    const CPoint corners[] = {{x1, y1}, {x2, y2}, {x1, y2}, {x2, y1}};
    for (const CPoint& c : corners) {
        // In 64 bits: points from a stored drawing may lie anywhere.
        if (std::llabs(static_cast<long long>(px) - c.x) <= 3 &&
            std::llabs(static_cast<long long>(py) - c.y) <= 3) {
            point = c;
            return TRUE;
        }
    }
    return FALSE;
}

IMPLEMENT_SERIAL(CDrawBase, CObject, 1)

void CDrawBase::Serialize(CArchive& ar) {
    SerializeBase(*this, ar);
}

void CDrawBase::Draw(CDC*) {}

BOOL CDrawBase::SnapToCorner(CPoint&) {
    return FALSE;
}

void CDrawBase::GetPoints(CPoint& outStart, CPoint& outEnd) {
    outStart = start;
    outEnd = end;
}

#define ZV_LINE_IMPL(name)                      \
    IMPLEMENT_SERIAL(name, CDrawBase, 1)        \
    void name::Serialize(CArchive& ar) {        \
        SerializePenShape(*this, penWidth, ar); \
    }                                           \
    void name::Draw(CDC* pDC) {                 \
        DrawStraightLine(*this, penWidth, pDC); \
    }
ZV_LINE_IMPL(CLine)
ZV_LINE_IMPL(CHorizontalLine)
ZV_LINE_IMPL(CVerticalLine)
ZV_LINE_IMPL(CDistance)
ZV_LINE_IMPL(CCurve)
ZV_LINE_IMPL(CPolyline)
#undef ZV_LINE_IMPL

#define ZV_TRIANGLE_IMPL(name)                         \
    IMPLEMENT_SERIAL(name, CDrawBase, 1)               \
    void name::Serialize(CArchive& ar) {               \
        SerializeTriangle(*this, third, penWidth, ar); \
    }                                                  \
    void name::Draw(CDC* pDC) {                        \
        DrawTriangle(*this, third, penWidth, pDC);     \
    }
ZV_TRIANGLE_IMPL(CTriangle)
ZV_TRIANGLE_IMPL(CIsoscelestriangle)
#undef ZV_TRIANGLE_IMPL

#define ZV_BOX_IMPL(name)                               \
    IMPLEMENT_SERIAL(name, CDrawBase, 1)                \
    void name::Serialize(CArchive& ar) {                \
        SerializePenShape(*this, penWidth, ar);         \
    }                                                   \
    void name::Draw(CDC* pDC) {                         \
        DrawBox(*this, penWidth, pDC);                  \
    }                                                   \
    BOOL name::SnapToCorner(CPoint& point) {            \
        return SnapPointToBoxCorner(start, end, point); \
    }
ZV_BOX_IMPL(CRectangle)
ZV_BOX_IMPL(CSquare)
#undef ZV_BOX_IMPL

IMPLEMENT_SERIAL(CRectFill, CDrawBase, 1)
void CRectFill::Draw(CDC* pDC) {
    DrawOutline(*this, PS_INSIDEFRAME, 1, true, pDC,
                [&](CPoint a, CPoint b) { pDC->Rectangle(a.x, a.y, b.x, b.y); });
}

IMPLEMENT_SERIAL(CRectRound, CDrawBase, 1)
void CRectRound::Serialize(CArchive& ar) {
    SerializePenShape(*this, penWidth, ar);
}
void CRectRound::Draw(CDC* pDC) {
    DrawOutline(*this, PS_INSIDEFRAME, penWidth, false, pDC, [&](CPoint a, CPoint b) {
        const int r = RoundCorner(a, b);
        pDC->RoundRect(a.x, a.y, b.x, b.y, r, r);
    });
}

IMPLEMENT_SERIAL(CRectRoundFill, CDrawBase, 1)
void CRectRoundFill::Draw(CDC* pDC) {
    DrawOutline(*this, PS_SOLID, 1, true, pDC, [&](CPoint a, CPoint b) {
        const int r = RoundCorner(a, b);
        pDC->RoundRect(a.x, a.y, b.x, b.y, r, r);
    });
}

IMPLEMENT_SERIAL(CCircle, CDrawBase, 1)
void CCircle::Serialize(CArchive& ar) {
    SerializePenShape(*this, penWidth, ar);
}
void CCircle::Draw(CDC* pDC) {
    DrawOutline(*this, PS_INSIDEFRAME, penWidth, false, pDC,
                [&](CPoint a, CPoint b) { pDC->Ellipse(a.x, a.y, b.x, b.y); });
}

IMPLEMENT_SERIAL(CCircleFill, CDrawBase, 1)
void CCircleFill::Draw(CDC* pDC) {
    DrawOutline(*this, PS_SOLID, 1, true, pDC, [&](CPoint a, CPoint b) { pDC->Ellipse(a.x, a.y, b.x, b.y); });
}

IMPLEMENT_SERIAL(CText, CDrawBase, 1)

CText::CText() {
    std::memset(&font, 0, sizeof(font));
}

void CText::Serialize(CArchive& ar) {
    SerializeBase(*this, ar);
    static_assert(sizeof(LOGFONTW) == 92, "the archive holds a 92-byte font");
    if (ar.IsStoring()) {
        ar.Write(&font, sizeof(font));
        ar << text;
    } else {
        LOGFONTW f;
        if (ar.Read(&f, sizeof(f)) != sizeof(f)) AfxThrowArchiveException(CArchiveException::endOfFile);
        ar >> text;
        font = f;
    }
}

void CText::Draw(CDC* pDC) {
    CFont f;
    f.CreateFontIndirect(&font);
    CDCSelectScope selFont(pDC, f.m_hObject);
    const COLORREF oldColor = pDC->SetTextColor(color);
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    const CPoint at = Gdi(start);
    pDC->TextOut(at.x, at.y, text);
    pDC->SetBkMode(oldMode);
    pDC->SetTextColor(oldColor);
}
