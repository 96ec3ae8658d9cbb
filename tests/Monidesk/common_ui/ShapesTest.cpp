// The drawing shapes: archive round trips read back by an independent struct reader, 8-bit text,
// archives that end early or claim more than they hold, corner snapping, and what they draw.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DrawTestSupport.h"
#include "common_ui/DrawBase.h"
#include "zv_test_support.h"

namespace {

// Stores drawing shapes in memory archives, loads them back, and paints them into small windows to
// check their pixels. Store and Load are the two halves of the archive tests: one turns a list of
// shapes into bytes, the other turns bytes into owned shapes plus an error cause. Archive bytes
// are also built by hand, so that damaged input can be tried without a writer that would produce
// it. The painting tests share a fixture that returns a picture of the window, and they look at
// chosen pixels or count ink in an area.
std::vector<BYTE> Store(const std::vector<CDrawBase*>& shapes) {
    CMemFile file;
    {
        // The archive is closed and destroyed before the file's bytes are taken, so nothing is
        // left behind in its buffer.
        CArchive ar(&file, CArchive::store);
        // The cast selects the CObject insertion operator, which records the class along with the
        // object; loading needs that to know what to create.
        for (CDrawBase* s : shapes) ar << static_cast<CObject*>(s);
        ar.Close();
    }
    return file.Data();
}

// Reads shapes until the bytes run out; an archive error is returned as its cause.
std::vector<std::unique_ptr<CDrawBase>> Load(const std::vector<BYTE>& bytes, int* cause) {
    // Shapes read before an error stay in this list, so a caller sees both the cause and how far
    // the reading got.
    std::vector<std::unique_ptr<CDrawBase>> out;
    *cause = CArchiveException::none;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        // The loop relies on the file position following the objects read. An archive that read
        // ahead to the end would stop it early.
        while (file.GetPosition() < file.GetLength()) {
            // ReadObject creates the object and checks that it is a CDrawBase, which makes the
            // downcast valid. If it throws, nothing is added to the list.
            out.emplace_back(static_cast<CDrawBase*>(ar.ReadObject(RUNTIME_CLASS(CDrawBase))));
        }
    } catch (CArchiveException* e) {
        *cause = e->m_cause;
        // MFC exceptions are caught by pointer and must be released with Delete.
        e->Delete();
    }
    return out;
}

// Pads to eight digits so that the text lines up with the reader's output; 0x00FF00, for example,
// gives 0000ff00.
std::string Hex8(COLORREF c) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%08x", static_cast<unsigned>(c));
    return buf;
}

LOGFONTW SampleFont() {
    LOGFONTW f;
    // The font is later compared as raw memory, so the bytes that no field sets below must have a
    // known value.
    std::memset(&f, 0, sizeof(f));
    f.lfHeight = -18;
    f.lfWeight = 700;
    f.lfItalic = 1;
    // Font names are 16-bit units, while a wide literal has 32-bit characters on Linux; a u""
    // string has the right width to copy byte for byte.
    const std::u16string face = u"宋体 Mono";
    // Only the 7 units of the name are copied. The terminator comes from the memset above.
    std::memcpy(f.lfFaceName, face.data(), face.size() * sizeof(char16_t));
    f.lfFaceName[LF_FACESIZE - 1] = u'\xFFFF';  // bytes past the name's end travel too
    return f;
}

// The pen width of a shape of one of the classes, else null.
template <class... T>
int* PenOf(CDrawBase* s) {
    // The fold below tries the listed classes in order and keeps the first match. Each listed
    // class must have an int penWidth, or the template does not compile, which is why shapes
    // without a pen simply yield null.
    int* pen = nullptr;
    ((pen = pen ? pen : (dynamic_cast<T*>(s) ? &static_cast<T*>(s)->penWidth : nullptr)), ...);
    return pen;
}

// The class name serves twice: to create the object through the runtime class table and to begin
// the line expected from the reader.
struct ShapeCase {
    const char* cls;
    const char* extra;  // what the reader prints after the base fields
};

// The 17 classes are made twice, giving 34 shapes in one archive. The bytes are first checked by a
// Python script that shares no code with the writer, then by loading them back, so an error made
// alike in storing and loading would still be noticed.
TEST(Shapes, EachClassMakesAnArchiveRoundTripThatAStructReaderReads) {
    const ShapeCase cases[] = {
        {"CDrawBase", ""},
        {"CLine", " 3"},
        {"CHorizontalLine", " 3"},
        {"CVerticalLine", " 3"},
        {"CDistance", " 3"},
        {"CCurve", " 3"},
        {"CPolyline", " 3"},
        {"CTriangle", " 7 -8 3"},
        {"CIsoscelestriangle", " 7 -8 3"},
        {"CRectangle", " 3"},
        {"CSquare", " 3"},
        {"CRectFill", ""},
        {"CRectRound", " 3"},
        {"CRectRoundFill", ""},
        {"CCircle", " 3"},
        {"CCircleFill", ""},
        {"CText", " -18 700 1 宋体 Mono 温度 ≥ 30°"},
    };
    std::vector<std::unique_ptr<CDrawBase>> made;
    std::string expected;
    int n = 0;
    // Each class twice over: the second time the archive names the class by its index.
    for (int pass = 0; pass < 2; ++pass)
        for (const ShapeCase& c : cases) {
            CObject* o = CRuntimeClass::CreateObject(c.cls);
            ASSERT_NE(o, nullptr) << c.cls << " is created by name";
            // The downcast below is static, so the class must be confirmed first.
            ASSERT_TRUE(o->IsKindOf(RUNTIME_CLASS(CDrawBase))) << c.cls;
            EXPECT_EQ(o->GetRuntimeClass()->m_wSchema, 1u) << c.cls;
            auto* s = static_cast<CDrawBase*>(o);
            // Ownership passes here, before the checks and steps that follow could leave the test.
            made.emplace_back(s);
            ++n;
            // Every shape gets its own values, so a mix-up in order shows. The first has start
            // (-1, 2), end (1001, -70001) and colour 0xFF010203. The negative numbers test the
            // sign, -70001 does not fit in 16 bits, and the 0xFF shows that the colour's top byte
            // is kept.
            s->start = CPoint(-n, 2 * n);
            s->end = CPoint(1000 + n, -70000 - n);
            s->color = 0xFF000000u | static_cast<COLORREF>(n * 0x010203);
            // The label and the selection are set to something other than their defaults, so that
            // finding them empty after loading proves they were left out.
            s->label = L"not archived";
            s->selected = 1;
            // The two triangle classes have a third point as well as a pen, so they are filled
            // here and left out of the PenOf list below.
            if (auto* t = dynamic_cast<CTriangle*>(s)) {
                t->third = CPoint(7, -8);
                t->penWidth = 3;
            } else if (auto* t2 = dynamic_cast<CIsoscelestriangle*>(s)) {
                t2->third = CPoint(7, -8);
                t2->penWidth = 3;
            } else if (auto* tx = dynamic_cast<CText*>(s)) {
                tx->font = SampleFont();
                tx->text = L"温度 ≥ 30°";
            }
            if (int* pen = PenOf<CLine, CHorizontalLine, CVerticalLine, CDistance, CCurve, CPolyline,
                                 CRectangle, CSquare, CRectRound, CCircle>(s))
                *pen = 3;
            // The first line comes out as "CDrawBase 1 -1 2 1001 -70001 ff010203", with nothing
            // after the colour because the base class adds no fields.
            expected += std::string(c.cls) + " 1 " + std::to_string(-n) + " " + std::to_string(2 * n) + " " +
                        std::to_string(1000 + n) + " " + std::to_string(-70000 - n) + " " + Hex8(s->color) +
                        c.extra + "\n";
        }
    std::vector<CDrawBase*> twice;
    for (auto& m : made) twice.push_back(m.get());
    const std::vector<BYTE> bytes = Store(twice);

    zvtest::TempDir dir;
    // The string is built from a range, so zero bytes in the archive do not cut it short.
    zvtest::WriteFile(dir.File("shapes.ar"), std::string(bytes.begin(), bytes.end()));
    const auto r = zvtest::RunProcess({zvtest::Python(),
                                       zvtest::SourceDir() + "/tests/Monidesk/common_ui/shape_reader.py",
                                       dir.File("shapes.ar")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected);

    // Starting from -1 shows that Load itself set the cause to none.
    int cause = -1;
    const auto back = Load(bytes, &cause);
    EXPECT_EQ(cause, CArchiveException::none);
    ASSERT_EQ(back.size(), twice.size());
    for (size_t i = 0; i < back.size(); ++i) {
        const CDrawBase* a = twice[i];
        const CDrawBase* b = back[i].get();
        SCOPED_TRACE(a->GetRuntimeClass()->m_lpszClassName);
        EXPECT_EQ(b->GetRuntimeClass(), a->GetRuntimeClass());
        EXPECT_EQ(b->start, a->start);
        EXPECT_EQ(b->end, a->end);
        EXPECT_EQ(b->color, a->color);
        EXPECT_TRUE(b->label.IsEmpty()) << "the label is not archived";
        EXPECT_EQ(b->selected, 0) << "the selection is not archived";
        // Storing each shape alone starts a fresh archive, in which the class is written out by
        // name on both sides. The comparison thus covers fields that the checks above do not name,
        // such as pen widths and third points.
        EXPECT_EQ(Store({const_cast<CDrawBase*>(b)}), Store({const_cast<CDrawBase*>(a)}))
            << "same bytes again";
    }
    // Index 16 is the last row of the first pass, the CText.
    const auto* text = dynamic_cast<const CText*>(back[16].get());
    ASSERT_NE(text, nullptr);
    const LOGFONTW font = SampleFont();
    EXPECT_EQ(std::memcmp(&text->font, &font, sizeof(font)), 0) << "all 92 font bytes";
    EXPECT_EQ(text->text, CStringW(L"温度 ≥ 30°"));
}

// The archive bytes of one CText with the given text part.
std::vector<BYTE> TextArchive(const std::string& textPart, size_t fontBytes = 92) {
    // The order is a tag, schema, name length, name, five 32-bit base fields, the font and then
    // the text part. A smaller fontBytes cuts the font short; it must not exceed the size of
    // LOGFONTW, because that many bytes are read from the sample.
    std::vector<BYTE> b;
    auto put32 = [&](uint32_t v) {
        // The low byte goes first, so 0x00FF00 becomes 00 FF 00 00.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    put32(0xFFFFFFFFu);
    b.push_back(1);  // schema
    b.push_back(0);
    b.push_back(5);  // name length
    b.push_back(0);
    for (char ch : std::string("CText")) b.push_back(static_cast<BYTE>(ch));
    // These are start (10, 20), end (30, 40) and the colour, in the order the shape reads them.
    for (uint32_t v : {10u, 20u, 30u, 40u, 0x00FF00u}) put32(v);
    const LOGFONTW font = SampleFont();
    const BYTE* fb = reinterpret_cast<const BYTE*>(&font);
    b.insert(b.end(), fb, fb + fontBytes);
    b.insert(b.end(), textPart.begin(), textPart.end());
    return b;
}

// Puts a 32-bit length, low byte first, before the text. "abc" becomes 03 00 00 00 61 62 63. The
// characters are given as a list, so the zero bytes stay in the string.
std::string Length8(const std::string& bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 24)} +
           bytes;
}

TEST(Shapes, TextLoadsAnEightBitStringAndRefusesShortOrOverlongArchives) {
    int cause = -1;
    // The text is GBK here, yet it must load as the same wide string as the UTF-16 form does.
    const auto loaded = Load(TextArchive(Length8(zvtest::Gbk("温度 ≥ 30°"))), &cause);
    EXPECT_EQ(cause, CArchiveException::none);
    ASSERT_EQ(loaded.size(), 1u);
    const auto* text = dynamic_cast<const CText*>(loaded[0].get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, CStringW(L"温度 ≥ 30°"));
    EXPECT_EQ(text->end, CPoint(30, 40));

    struct Bad {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // Read low byte first this is 0x7FFFFFF0. The next one is 0xFFFFFFF0, the same count with the
    // top bit set, which marks UTF-16 text.
    const std::string huge("\xF0\xFF\xFF\x7F", 4);      // 8-bit text of 2 GiB
    const std::string hugeWide("\xF0\xFF\xFF\xFF", 4);  // UTF-16 text of 2 G units
    // Each row ends before its contents do: 50 of the 92 font bytes, no length at all, one letter
    // where the length says three, and two lengths far beyond the data. The huge ones must end as
    // a plain end of file, not as a failed allocation.
    const Bad bad[] = {
        {"font cut short", TextArchive("", 50)},
        {"no text", TextArchive("")},
        {"text cut short", TextArchive(Length8("abc").substr(0, 5))},
        {"8-bit length beyond the bytes", TextArchive(huge + "abc")},
        {"UTF-16 length beyond the bytes", TextArchive(hugeWide + "a\0b\0")},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        const auto none = Load(c.bytes, &cause);
        EXPECT_EQ(cause, CArchiveException::endOfFile);
        // A shape that was only partly read must not reach the caller.
        EXPECT_TRUE(none.empty());
    }
    // A line that ends inside its pen width.
    CLine line;
    std::vector<BYTE> bytes = Store({&line});
    // The pen width is the last field of a line, so dropping one byte cuts into it.
    bytes.pop_back();
    EXPECT_TRUE(Load(bytes, &cause).empty());
    EXPECT_EQ(cause, CArchiveException::endOfFile);
}

// The distance is taken on each axis separately and 3 still counts: (13, 23) is 3 away both ways
// and snaps to (10, 20), while (14, 20) is 4 away and stays. A point already on a corner returns
// FALSE, as there is nothing to move.
TEST(Shapes, RectanglesSnapToTheFirstCornerWithinThreePixels) {
    struct Case {
        CPoint in;
        BOOL snapped;
        CPoint out;
    };
    // Box (10, 20)-(100, 80).
    const Case cases[] = {
        {{10, 20}, FALSE, {10, 20}},   {{100, 80}, FALSE, {100, 80}}, {{10, 80}, FALSE, {10, 80}},
        {{100, 20}, FALSE, {100, 20}}, {{11, 20}, TRUE, {10, 20}},    {{13, 23}, TRUE, {10, 20}},
        {{14, 20}, FALSE, {14, 20}},   {{10, 24}, FALSE, {10, 24}},   {{97, 77}, TRUE, {100, 80}},
        {{7, 83}, TRUE, {10, 80}},     {{103, 17}, TRUE, {100, 20}},  {{50, 50}, FALSE, {50, 50}},
    };
    CRectangle rect;
    CSquare square;
    for (CDrawBase* s : {static_cast<CDrawBase*>(&rect), static_cast<CDrawBase*>(&square)}) {
        s->start = CPoint(10, 20);
        s->end = CPoint(100, 80);
        for (const Case& c : cases) {
            // SnapToCorner changes the point in place, so each case works on a copy; a refused
            // point must come back unchanged.
            CPoint p = c.in;
            EXPECT_EQ(s->SnapToCorner(p), c.snapped) << c.in.x << "," << c.in.y;
            EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y;
        }
    }
    // Corners closer than 3 pixels to each other: the order decides.
    CRectangle tiny;
    tiny.start = CPoint(0, 0);
    tiny.end = CPoint(2, 2);
    CPoint p(1, 1);
    EXPECT_TRUE(tiny.SnapToCorner(p));
    EXPECT_EQ(p, CPoint(0, 0));
    // (2, 1) is only 1 pixel from (2, 2) but still goes to (0, 0), which is 2 and 1 away: the
    // first corner in range wins, not the nearest.
    p = CPoint(2, 1);
    EXPECT_TRUE(tiny.SnapToCorner(p));
    EXPECT_EQ(p, CPoint(0, 0));

    // Corners and points at the ends of the number range.
    CSquare far;
    far.start = CPoint(INT_MIN, INT_MIN);
    far.end = CPoint(INT_MAX, INT_MAX);
    // The point is 2 and 1 pixels from the corner (INT_MAX, INT_MIN), but its distance to the
    // opposite side is almost 2^32, too much for an int.
    p = CPoint(INT_MAX - 2, INT_MIN + 1);
    EXPECT_TRUE(far.SnapToCorner(p));
    EXPECT_EQ(p, CPoint(INT_MAX, INT_MIN));
    // The x fits exactly, but y is about 2^31 from either corner. A difference that wrapped to a
    // negative int would look close and snap by mistake.
    p = CPoint(INT_MAX, 0);
    EXPECT_FALSE(far.SnapToCorner(p));

    // Shapes without box corners to snap to must refuse, even for a point 1 pixel from their
    // start, and GetPoints returns start and end as they were set.
    CLine line;
    CCircle circle;
    for (CDrawBase* s : {static_cast<CDrawBase*>(&line), static_cast<CDrawBase*>(&circle)}) {
        s->start = CPoint(10, 20);
        s->end = CPoint(100, 80);
        CPoint q(11, 21);
        EXPECT_FALSE(s->SnapToCorner(q));
        EXPECT_EQ(q, CPoint(11, 21));
        CPoint a, b;
        s->GetPoints(a, b);
        EXPECT_EQ(a, CPoint(10, 20));
        EXPECT_EQ(b, CPoint(100, 80));
    }
}

// Tests hand their shapes to Paint and examine the returned picture. Because the ground is painted
// white first, a pixel that is not white counts as ink.
class ShapePaint : public guitest::GuiTest {
protected:
    // The shapes drawn on white into a 160 x 100 window; the PNG is kept for people to look at.
    guitest::Picture Paint(const std::vector<CDrawBase*>& shapes, const char* png) {
        // The painter copies the list of pointers, not the shapes. Whenever the window paints, it
        // draws the shapes as they are then, so they must live until Paint returns.
        HWND w = guitest::MakePainted(WS_POPUP | WS_VISIBLE, 0, 0, 0, 160, 100, nullptr,
                                      [shapes](HDC hdc, const RECT& rc) {
                                          CDC* dc = CDC::FromHandle(hdc);
                                          dc->FillSolidRect(&rc, RGB(255, 255, 255));
                                          // The selected objects are noted before the first shape
                                          // draws. A shape that left its own pen, brush or font
                                          // selected would affect the next one and could not
                                          // delete that object properly.
                                          const HGDIOBJ pen = GetCurrentObject(hdc, OBJ_PEN);
                                          const HGDIOBJ brush = GetCurrentObject(hdc, OBJ_BRUSH);
                                          const HGDIOBJ font = GetCurrentObject(hdc, OBJ_FONT);
                                          for (CDrawBase* s : shapes) s->Draw(dc);
                                          // Every shape leaves the context as it found it.
                                          EXPECT_EQ(GetCurrentObject(hdc, OBJ_PEN), pen);
                                          EXPECT_EQ(GetCurrentObject(hdc, OBJ_BRUSH), brush);
                                          EXPECT_EQ(GetCurrentObject(hdc, OBJ_FONT), font);
                                      });
        SaveWindowPng(w, guitest::OutputPng(png).c_str());
        // The picture has to be taken while the window still exists.
        guitest::Picture pic = guitest::ComposeWindow(w);
        DestroyWindow(w);
        return pic;
    }
};

TEST_F(ShapePaint, ASelectedRectangleIsPureRedWithItsLabelAtTheCentre) {
    CRectangle rect;
    rect.start = CPoint(120, 80);  // corners given the other way round
    rect.end = CPoint(20, 10);
    rect.color = RGB(0, 0, 255);
    rect.penWidth = 2;
    rect.selected = 1;
    rect.label = L"A";
    const guitest::Picture pic = Paint({&rect}, "shape_selected_rect.png");
    ASSERT_TRUE(pic.Valid());
    EXPECT_EQ(pic.Color(20, 40), RGB(255, 0, 0));
    EXPECT_EQ(pic.Color(21, 40), RGB(255, 0, 0)) << "2 pixels wide, inside the frame";
    EXPECT_EQ(pic.Color(119, 40), RGB(255, 0, 0));
    EXPECT_EQ(pic.Color(120, 40), RGB(255, 255, 255)) << "inside frame: nothing right of the box";
    EXPECT_EQ(pic.Color(60, 20), RGB(255, 255, 255)) << "hollow";
    // The label starts at the centre (70, 45) and goes right and down from it.
    int ink = 0;
    for (int y = 45; y < 70; ++y)
        for (int x = 70; x < 100; ++x) ink += pic.Color(x, y) != RGB(255, 255, 255);
    EXPECT_GT(ink, 0) << "the label is drawn from the centre";
    int before = 0;
    // This area stays inside the hollow box and clear of its 2-pixel frame, so ink found here
    // could only come from a misplaced label.
    for (int y = 25; y < 44; ++y)
        for (int x = 30; x < 69; ++x) before += pic.Color(x, y) != RGB(255, 255, 255);
    EXPECT_EQ(before, 0) << "nothing above and left of the centre";

    // The same shape is painted again unselected: its own blue returns, so the red was only used
    // for drawing and did not overwrite the colour.
    rect.selected = 0;
    const guitest::Picture blue = Paint({&rect}, "shape_rect.png");
    EXPECT_EQ(blue.Color(20, 40), RGB(0, 0, 255));
}

TEST_F(ShapePaint, RoundRectCornersAreAThirdOfTheMeanSide) {
    // Box 120 x 60: r = (120 + 60) / 6 = 30, so the straight left edge starts 15 below the top.
    CRectRound round;
    round.start = CPoint(20, 20);
    round.end = CPoint(140, 80);
    round.color = RGB(0, 128, 0);
    CRectRoundFill fill;
    fill.start = CPoint(0, 0);
    fill.end = CPoint(12, 12);  // r = 4
    fill.color = RGB(200, 0, 200);
    const guitest::Picture pic = Paint({&round, &fill}, "shape_round_rect.png");
    ASSERT_TRUE(pic.Valid());
    // Walks down the column of the left edge to the first painted pixel. The corner arc should
    // meet the edge near y = 35; the bounds 32 to 36 leave room for how the curve is rasterised.
    int firstInk = -1;
    for (int y = 20; y < 80 && firstInk < 0; ++y)
        if (pic.Color(20, y) != RGB(255, 255, 255)) firstInk = y;
    EXPECT_GE(firstInk, 20 + 15 - 3);
    EXPECT_LE(firstInk, 20 + 15 + 1);
    // The same walk along the top edge: the arc must also end near x = 35, so the corner is as
    // wide as it is high although the box is not square.
    int firstTop = -1;
    for (int x = 20; x < 140 && firstTop < 0; ++x)
        if (pic.Color(x, 20) != RGB(255, 255, 255)) firstTop = x;
    EXPECT_GE(firstTop, 20 + 15 - 3);
    EXPECT_LE(firstTop, 20 + 15 + 1);
    EXPECT_EQ(pic.Color(80, 20), RGB(0, 128, 0));
    EXPECT_EQ(pic.Color(80, 50), RGB(255, 255, 255)) << "hollow";
    EXPECT_EQ(pic.Color(6, 6), RGB(200, 0, 200)) << "the filled one is filled";
    EXPECT_EQ(pic.Color(0, 0), RGB(255, 255, 255)) << "and rounded";
}

TEST_F(ShapePaint, CurvesAndPolylinesDrawTheStraightLineOfALine) {
    CLine line;
    CCurve curve;
    CPolyline poly;
    for (auto* s :
         {static_cast<CDrawBase*>(&line), static_cast<CDrawBase*>(&curve), static_cast<CDrawBase*>(&poly)}) {
        s->start = CPoint(10, 10);
        s->end = CPoint(150, 90);
        s->color = RGB(0, 0, 0);
    }
    line.penWidth = curve.penWidth = poly.penWidth = 3;
    const guitest::Picture a = Paint({&line}, "shape_line.png");
    const guitest::Picture b = Paint({&curve}, "shape_curve.png");
    const guitest::Picture c = Paint({&poly}, "shape_polyline.png");
    ASSERT_TRUE(a.Valid());
    // The whole pixel buffers are compared, so a difference in pen, ends or path anywhere in the
    // window fails.
    EXPECT_EQ(a.px, b.px);
    EXPECT_EQ(a.px, c.px);
    EXPECT_EQ(a.Color(80, 50), RGB(0, 0, 0)) << "the line's middle";
    // The corner (150, 10) is in the shapes' bounding box but far off the diagonal, so a box drawn
    // in place of the line would show here.
    EXPECT_EQ(a.Color(150, 10), RGB(255, 255, 255));
}

TEST_F(ShapePaint, TrianglesCirclesAndTextDrawWhereTheirFieldsSay) {
    CTriangle tri;
    tri.start = CPoint(10, 90);
    tri.end = CPoint(70, 90);
    tri.third = CPoint(40, 10);
    tri.color = RGB(255, 0, 0);
    CCircleFill disc;
    disc.start = CPoint(90, 10);
    disc.end = CPoint(150, 70);
    disc.color = RGB(0, 0, 255);
    CText text;
    text.start = CPoint(90, 75);
    text.color = RGB(0, 160, 0);
    // A negative height asks for the character height itself, without the leading that a positive
    // cell height includes.
    text.font.lfHeight = -14;
    text.text = L"Hi";
    const guitest::Picture pic = Paint({&tri, &disc, &text}, "shape_mix.png");
    ASSERT_TRUE(pic.Valid());
    EXPECT_EQ(pic.Color(40, 90), RGB(255, 0, 0)) << "base edge";
    EXPECT_EQ(pic.Color(40, 60), RGB(255, 255, 255)) << "hollow triangle";
    EXPECT_EQ(pic.Color(120, 40), RGB(0, 0, 255)) << "filled disc";
    // The disc has its centre at (120, 40) and a radius of 30. This point is 29 away on both axes,
    // about 41 in all, so it lies outside.
    EXPECT_EQ(pic.Color(91, 11), RGB(255, 255, 255)) << "outside the disc, inside its box";
    // Pixels near the text colour count too, since smoothed glyph edges are blended with the white
    // ground.
    int green = 0;
    for (int y = 75; y < 100; ++y)
        for (int x = 90; x < 160; ++x) green += guitest::ColorDiff(pic.Color(x, y), RGB(0, 160, 0)) < 60;
    EXPECT_GT(green, 5) << "text in its colour below and right of start";
}

TEST_F(ShapePaint, ShapesFromTheIntLimitsDrawWhatTheWindowSeesOfThem) {
    // A stored drawing may hold any coordinates: a box over the whole int range covers the window,
    // filled or hollow as its class says, and a label at its far centre stays out of sight.
    const CPoint lo(INT_MIN, INT_MIN), hi(INT_MAX, INT_MAX);
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, which lets each row
        // create its own class.
        CObject* (*make)();
        bool filled;
    };
    const Case cases[] = {
        {"rectangle", [] { return static_cast<CObject*>(new CRectangle); }, false},
        {"square", [] { return static_cast<CObject*>(new CSquare); }, false},
        {"filled rectangle", [] { return static_cast<CObject*>(new CRectFill); }, true},
        {"round rectangle", [] { return static_cast<CObject*>(new CRectRound); }, false},
        {"filled round rectangle", [] { return static_cast<CObject*>(new CRectRoundFill); }, true},
        {"circle", [] { return static_cast<CObject*>(new CCircle); }, false},
        {"filled circle", [] { return static_cast<CObject*>(new CCircleFill); }, true},
    };
    for (const Case& c : cases) {
        // The factory's object is owned from here on and freed at the end of each turn.
        std::unique_ptr<CDrawBase> s(static_cast<CDrawBase*>(c.make()));
        s->start = lo;
        s->end = hi;
        s->color = RGB(0, 0, 200);
        s->label = L"WWWW";
        const guitest::Picture pic = Paint({s.get()}, "shape_limits.png");
        ASSERT_TRUE(pic.Valid()) << c.name;
        // The outline is about 2^31 pixels away on each side, so the window shows only the inside:
        // the colour for a filled shape, white for a hollow one.
        EXPECT_EQ(pic.Color(80, 50), c.filled ? RGB(0, 0, 200) : RGB(255, 255, 255)) << c.name;
    }
    // A label whose box lies far right: its centre is there too.
    CRectangle far;
    // Added as 32-bit ints the two x values wrap to -12, and half of that would start the label at
    // x = -6, y = 50, where it would show in the window. The centre needs wider arithmetic.
    far.start = CPoint(INT_MAX - 10, 10);
    far.end = CPoint(INT_MAX, 90);
    far.color = RGB(0, 0, 200);
    far.label = L"WWWW";
    const guitest::Picture pic = Paint({&far}, "shape_limits_label.png");
    int ink = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x) ink += pic.Color(x, y) != RGB(255, 255, 255);
    EXPECT_EQ(ink, 0) << "the label stays at the box's centre, out of the window";
    // Lines, triangles, pens and text at the limits draw without fault.
    CLine line;
    line.start = lo;
    line.end = hi;
    // The pens here are as extreme as the points: the widest possible on the line and a negative
    // one on the triangle.
    line.penWidth = INT_MAX;
    CTriangle tri;
    tri.start = CPoint(INT_MIN, INT_MAX);
    tri.end = CPoint(INT_MAX, INT_MAX);
    tri.third = CPoint(0, INT_MIN);
    tri.penWidth = INT_MIN;
    CText text;
    text.start = CPoint(INT_MAX, INT_MIN);
    // INT_MIN has no positive counterpart in an int, so a plain negation of the height would
    // overflow.
    text.font.lfHeight = INT_MIN;
    text.text = L"字";
    CRectRound pen;
    // This box is about 2^32 wide but only 100 high, so the sum of its sides, from which the
    // corner radius is taken, does not fit in 32 bits either.
    pen.start = CPoint(INT_MIN, 0);
    pen.end = CPoint(INT_MAX, 100);
    pen.penWidth = INT_MAX;
    // Only a valid picture is asked for; which pixels such shapes leave is not laid down here.
    EXPECT_TRUE(Paint({&line, &tri, &text, &pen}, "shape_limits_mix.png").Valid());
}

}  // namespace
