#pragma once
// The drawing shapes: lines, triangles, rectangles, rounded rectangles, ellipses and text. Each
// class registers its runtime class by name (schema 1) so that an archive, or a caller asking by
// name, can create it; each writes and reads its fields through an object archive and draws itself
// into a device context, leaving the context's pen, brush and font as it found them.
//
// Archive layout of one shape (32-bit little-endian numbers): start x, start y, end x, end y,
// colour, then the class's own fields. The label and the selected flag are not archived.
#include "ZVAfx.h"

class CDrawBase : public CObject {
    DECLARE_SERIAL(CDrawBase)
public:
    CDrawBase() = default;
    void Serialize(CArchive& ar) override;

    virtual void Draw(CDC* pDC);
    // Moves the point onto a corner it lies near; TRUE when it did.
    virtual BOOL SnapToCorner(CPoint& point);
    virtual void GetPoints(CPoint& outStart, CPoint& outEnd);

    COLORREF color = 0;
    CPoint start;
    CPoint end;
    CStringW label;
    int selected = 0;
};

// One shape class: its own fields (`extra`) and the overrides it declares (`overrides`).
#define ZV_SHAPE_CLASS(name, overrides, extra) \
    class name : public CDrawBase {            \
        DECLARE_SERIAL(name)                   \
    public:                                    \
        void Draw(CDC* pDC) override;          \
        overrides extra                        \
    };
#define ZV_SERIALIZES void Serialize(CArchive& ar) override;
#define ZV_PEN_WIDTH int penWidth = 1;

// One straight line from start to end.
ZV_SHAPE_CLASS(CLine, ZV_SERIALIZES, ZV_PEN_WIDTH)
ZV_SHAPE_CLASS(CHorizontalLine, ZV_SERIALIZES, ZV_PEN_WIDTH)
ZV_SHAPE_CLASS(CVerticalLine, ZV_SERIALIZES, ZV_PEN_WIDTH)
ZV_SHAPE_CLASS(CDistance, ZV_SERIALIZES, ZV_PEN_WIDTH)
ZV_SHAPE_CLASS(CCurve, ZV_SERIALIZES, ZV_PEN_WIDTH)
ZV_SHAPE_CLASS(CPolyline, ZV_SERIALIZES, ZV_PEN_WIDTH)
// A hollow rounded rectangle and a hollow ellipse in the box from start to end.
ZV_SHAPE_CLASS(CRectRound, ZV_SERIALIZES, ZV_PEN_WIDTH)
ZV_SHAPE_CLASS(CCircle, ZV_SERIALIZES, ZV_PEN_WIDTH)
// Hollow rectangles that draw their label at their centre, in pure red while selected, and snap
// points to their corners.
ZV_SHAPE_CLASS(CRectangle, ZV_SERIALIZES BOOL SnapToCorner(CPoint& point) override;, ZV_PEN_WIDTH)
ZV_SHAPE_CLASS(CSquare, ZV_SERIALIZES BOOL SnapToCorner(CPoint& point) override;, ZV_PEN_WIDTH)
// Filled shapes in `color`: base fields only.
ZV_SHAPE_CLASS(CRectFill, , )
ZV_SHAPE_CLASS(CRectRoundFill, , )
ZV_SHAPE_CLASS(CCircleFill, , )
// Lines from start to end to third and back to start.
ZV_SHAPE_CLASS(CTriangle, ZV_SERIALIZES, ZV_PEN_WIDTH CPoint third;)
ZV_SHAPE_CLASS(CIsoscelestriangle, ZV_SERIALIZES, ZV_PEN_WIDTH CPoint third;)

#undef ZV_SHAPE_CLASS
#undef ZV_SERIALIZES
#undef ZV_PEN_WIDTH

// Text with its top-left corner at start, in `color` on a transparent background. The font goes
// to the archive as its 92 raw bytes, the text as an archive string.
class CText : public CDrawBase {
    DECLARE_SERIAL(CText)
public:
    CText();
    void Serialize(CArchive& ar) override;
    void Draw(CDC* pDC) override;
    LOGFONTW font;
    CStringW text;
};

// The corner of the box (x1, y1)-(x2, y2) within 3 pixels of the point, tried in the order
// (x1, y1), (x2, y2), (x1, y2), (x2, y1); a point exactly on a corner stays and answers FALSE.
BOOL SnapPointToBoxCorner(const CPoint& boxStart, const CPoint& boxEnd, CPoint& point);
