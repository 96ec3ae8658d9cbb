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

// The classes that add only a pen width to the base.
#define ZV_PEN_SHAPE(name)                     \
    class name : public CDrawBase {            \
        DECLARE_SERIAL(name)                   \
    public:                                    \
        void Serialize(CArchive& ar) override; \
        void Draw(CDC* pDC) override;          \
        int penWidth = 1;                      \
    };

// One straight line from start to end.
ZV_PEN_SHAPE(CLine)
ZV_PEN_SHAPE(CHorizontalLine)
ZV_PEN_SHAPE(CVerticalLine)
ZV_PEN_SHAPE(CDistance)
ZV_PEN_SHAPE(CCurve)
ZV_PEN_SHAPE(CPolyline)
// A hollow rounded rectangle and a hollow ellipse in the box from start to end.
ZV_PEN_SHAPE(CRectRound)
ZV_PEN_SHAPE(CCircle)

// Hollow rectangles that draw their label at their centre, in pure red while selected, and snap
// points to their corners.
#define ZV_BOX_SHAPE(name)                         \
    class name : public CDrawBase {                \
        DECLARE_SERIAL(name)                       \
    public:                                        \
        void Serialize(CArchive& ar) override;     \
        void Draw(CDC* pDC) override;              \
        BOOL SnapToCorner(CPoint& point) override; \
        int penWidth = 1;                          \
    };
ZV_BOX_SHAPE(CRectangle)
ZV_BOX_SHAPE(CSquare)

// Filled shapes in `color`: base fields only.
#define ZV_FILL_SHAPE(name)           \
    class name : public CDrawBase {   \
        DECLARE_SERIAL(name)          \
    public:                           \
        void Draw(CDC* pDC) override; \
    };
ZV_FILL_SHAPE(CRectFill)
ZV_FILL_SHAPE(CRectRoundFill)
ZV_FILL_SHAPE(CCircleFill)

// Lines from start to end to third and back to start.
#define ZV_TRIANGLE_SHAPE(name)                \
    class name : public CDrawBase {            \
        DECLARE_SERIAL(name)                   \
    public:                                    \
        void Serialize(CArchive& ar) override; \
        void Draw(CDC* pDC) override;          \
        int penWidth = 1;                      \
        CPoint third;                          \
    };
ZV_TRIANGLE_SHAPE(CTriangle)
ZV_TRIANGLE_SHAPE(CIsoscelestriangle)

#undef ZV_PEN_SHAPE
#undef ZV_BOX_SHAPE
#undef ZV_FILL_SHAPE
#undef ZV_TRIANGLE_SHAPE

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
