// The AR label records and the geometry the overlays share: tables of cases, the arrow against
// python's math module.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "ZVGdiPlus.h"
#include "ZVGuiMenu.h"
#include "ZVLiveMoudle/ARLabel/ARLabelModel.h"
#include "ZVLiveMoudle/ARLabel/RealPlayARViewDlg.h"
#include "ZVWin32CodePage.h"
#include "ARTestSupport.h"
#include "zv_test_support.h"

using namespace ZV_Live_Moudle;

namespace {

// Pins the label records and the pure functions behind the overlays to fixed numbers, without
// opening an overlay window. Most tests loop over a table whose rows hold the inputs and the
// expected result, so a new edge case is usually one more row. The arrow is the exception: its
// expected points come from a Python process. The fixed items need the shared picture set, because
// their sizes are read from the pictures. Later tests cover label intake, the pan-tilt disc and
// wheel, and the context menu's item states.
TEST(ARLabelModel, RecordOffsetsAreThePlatformsOnes) {
    struct Case {
        size_t offset, want;
    } cases[] = {
        {offsetof(SARLabelInfo, enType), 0},         {offsetof(SARLabelInfo, iLableID), 4},
        {offsetof(SARLabelInfo, iLevel), 8},         {offsetof(SARLabelInfo, points), 12},
        {offsetof(SARLabelInfo, iPosNum), 172},      {offsetof(SARLabelInfo, szContent), 176},
        {offsetof(SARLabelInfo, szSubContent), 2224}, {offsetof(SARLabelInfo, szLink), 4272},
        {offsetof(SARLabelInfo, szCmdLine), 4528},   {sizeof(SARLabelInfo), 4784},
        {offsetof(SARLabelQueryItem, iLableID), 4},  {offsetof(SARLabelQueryItem, x), 12},
        {offsetof(SARLabelQueryItem, y), 16},        {offsetof(SARLabelQueryItem, szContent), 20},
        {offsetof(SARLabelQueryItem, szSubContent), 276}, {offsetof(SARLabelQueryItem, szLink), 532},
        {offsetof(SARLabelQueryItem, szCmdLine), 788}, {sizeof(SARLabelQueryItem), 1044},
    };
    for (const Case& c : cases) EXPECT_EQ(c.offset, c.want);
}

// Label space is 1920 by 1080, and mapping truncates towards zero: 1919 * 801 / 1920 is 800.58 and
// gives 800, while -5 * 800 / 1920 is -2.08 and gives -2. A valid point lies strictly inside, so
// 0, 1920 and 1080 fail. Mapping doesn't check this and still returns a position for an invalid
// point.
TEST(ARLabelModel, PointsMapAndValidate) {
    struct Case {
        int w, h, x, y;
        LONG mx, my;
        bool valid;
    } cases[] = {
        {800, 450, 960, 540, 400, 225, true}, {800, 450, 1, 1, 0, 0, true},
        {801, 451, 1919, 1079, 800, 450, true}, {800, 450, 1920, 540, 800, 225, false},
        {800, 450, 960, 1080, 400, 450, false}, {800, 450, 0, 540, 0, 225, false},
        {800, 450, 960, 0, 400, 0, false},     {800, 450, -5, 540, -2, 225, false},
    };
    for (const Case& c : cases) {
        const POINT p = MapLabelPoint(c.w, c.h, c.x, c.y);
        EXPECT_EQ(p.x, c.mx) << c.x;
        EXPECT_EQ(p.y, c.my) << c.y;
        EXPECT_EQ(IsValidLabelPoint(c.x, c.y), c.valid) << c.x << "," << c.y;
    }
}

// The leader runs towards the centre; a point on a centre line counts as right half and top half.
TEST(ARLabelModel, LeaderRunsTowardsTheCentre) {
    // The centre is (200, 150). From (100, 100) the leader steps 22 across and 28 down to the
    // elbow (122, 128), then runs 46 flat to x 168. The last row, (199, 151), is one pixel into
    // the left and lower halves, so it goes right and up to (221, 123).
    const RECT client{0, 0, 400, 300};
    struct Case {
        int x, y;
        float x1, y1, x2;
    } cases[] = {
        {100, 100, 122, 128, 168}, {300, 100, 278, 128, 232}, {100, 200, 122, 172, 168},
        {300, 200, 278, 172, 232}, {200, 100, 178, 128, 132}, {100, 150, 122, 178, 168},
        {199, 151, 221, 123, 267},
    };
    for (const Case& c : cases) {
        LabelPointF p[3];
        CalcLeader(client, c.x, c.y, p);
        EXPECT_EQ(p[0].x, float(c.x));
        EXPECT_EQ(p[0].y, float(c.y));
        EXPECT_EQ(p[1].x, c.x1) << c.x << "," << c.y;
        EXPECT_EQ(p[1].y, c.y1) << c.x << "," << c.y;
        EXPECT_EQ(p[2].x, c.x2) << c.x << "," << c.y;
        // The end shares the elbow's y, which keeps the second run horizontal.
        EXPECT_EQ(p[2].y, c.y1);
    }
}

TEST(ARLabelModel, SegmentIntersections) {
    // Touching counts as meeting, be it at an end or in the middle of the other segment. Two
    // segments on one line count as meeting whether or not they overlap.
    struct Case {
        const char* what;
        int ax, ay, bx, by, cx, cy, dx, dy;
        bool meet;
    } cases[] = {
        {"crossing", 0, 0, 10, 10, 0, 10, 10, 0, true},
        {"touching at an end", 0, 0, 10, 0, 10, 0, 10, 10, true},
        {"T touch", 0, 5, 10, 5, 5, 5, 5, 10, true},
        {"parallel", 0, 0, 10, 0, 0, 5, 10, 5, false},
        {"apart", 0, 0, 1, 1, 5, 0, 6, -1, false},
        {"collinear overlapping", 0, 0, 10, 0, 5, 0, 15, 0, true},
        {"collinear disjoint", 0, 0, 2, 0, 5, 0, 9, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentsIntersect(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy), c.meet) << c.what;
        // Swapping the two segments must not change the answer.
        EXPECT_EQ(SegmentsIntersect(c.cx, c.cy, c.dx, c.dy, c.ax, c.ay, c.bx, c.by), c.meet) << c.what;
    }
    const RECT r{10, 10, 20, 20};
    // A segment wholly inside crosses no edge yet must count, and ending on x 20, the right edge,
    // counts too. The diagonal shows that overlapping bounds are not enough: its points satisfy x
    // + y = 15, while the nearest corner (10, 10) sums to 20.
    struct RectCase {
        const char* what;
        int ax, ay, bx, by;
        bool touch;
    } rects[] = {
        {"wholly inside", 12, 12, 15, 15, true},  {"crossing", 0, 15, 30, 15, true},
        {"outside", 0, 0, 5, 30, false},          {"start on left-top", 10, 10, 0, 0, true},
        {"end on the right edge (exclusive) still meets it", 25, 15, 20, 15, true},
        {"diagonal past a corner", 0, 15, 15, 0, false},
    };
    for (const RectCase& c : rects) EXPECT_EQ(SegmentIntersectsRect(c.ax, c.ay, c.bx, c.by, r), c.touch) << c.what;
}

TEST(ARLabelModel, ArrowPointsMatchPythonsMath) {
    // Covers both directions of one line, a vertical, a one-pixel length, a zero length and a
    // negative end.
    const int cases[][4] = {{100, 100, 300, 200}, {300, 200, 100, 100}, {50, 400, 50, 20}, {10, 10, 11, 10},
                            {500, 300, 120, 310}, {7, 9, 7, 9},         {0, 0, -40, 70}, {640, 360, 1280, 0}};
    // One line of four numbers per case. The script must answer in the same order, since the loop
    // below reads its output as a plain stream of x y pairs, case by case and point by point.
    std::string input;
    for (const auto& c : cases) input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                                         std::to_string(c[2]) + " " + std::to_string(c[3]) + "\n";
    const zvtest::ProcessResult r =
        zvtest::RunProcess({ZV_PYTHON, ZV_TEST_SOURCE_DIR "/tests/Monidesk/ZVLiveMoudle/ar_arrow.py"}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream in(r.out);
    for (const auto& c : cases) {
        const ArrowShape shape = CalcArrow(c[0], c[1], c[2], c[3]);
        for (const POINT& p : shape.points) {
            long x = 0, y = 0;
            // Stops on short output; otherwise the remaining points would be compared with numbers
            // that were never read.
            ASSERT_TRUE(in >> x >> y);
            EXPECT_EQ(p.x, x) << c[0] << "," << c[1] << "->" << c[2] << "," << c[3];
            EXPECT_EQ(p.y, y) << c[0] << "," << c[1] << "->" << c[2] << "," << c[3];
        }
    }
}

TEST(ARLabelModel, FixedItemsArePlacedFromTheirPictures) {
    // The picture set is held from here until the release at the end, around all use of the images
    // stored in the items.
    AddLabelImageSetRef();
    std::vector<SARLabelItem> items(4);
    items[0].kind = AR_ITEM_PTZ_DISC;
    items[0].image = LabelImage(IDB_AR_DISC);
    items[1].kind = AR_ITEM_LONLAT;
    items[1].image = LabelImage(IDB_AR_BANNER);
    items[1].longitude = 120.9f;
    items[1].latitude = -30.7f;
    items[2].kind = AR_ITEM_PANTILT;
    items[2].image = LabelImage(IDB_AR_BANNER);
    items[2].pan = 359.99f;
    items[2].tilt = 12.5f;
    items[3].kind = AR_ITEM_DIAL;
    items[3].image = LabelImage(IDB_AR_DIAL);
    ASSERT_NE(items[0].image, nullptr) << "the pictures are made at build time";
    // Everything sits at the left edge and is measured up from the bottom: the disc at 600 - 130 =
    // 470, the dial at 600 - 44 = 556. The first banner's lower edge is 200 above the bottom, and
    // the second banner stacks directly on top of it, 39 higher.
    ASSERT_TRUE(ArrangeLabelItems(items, 800, 600));
    EXPECT_EQ((std::vector<int>{items[0].x, items[0].y, items[0].width, items[0].height}),
              (std::vector<int>{0, 470, 130, 130}));
    EXPECT_EQ((std::vector<int>{items[1].x, items[1].y, items[1].width, items[1].height}),
              (std::vector<int>{0, 600 - 200 - 39, 204, 39}));
    EXPECT_EQ(items[2].y, 600 - 200 - 78);
    EXPECT_EQ((std::vector<int>{items[3].x, items[3].y, items[3].width}), (std::vector<int>{0, 556, 44}));
    // Captions drop the fraction instead of rounding: -30.7 becomes -30, and 359.99 stays 359
    // rather than turning into 360.
    EXPECT_EQ(ZVAnsiToWide(items[1].caption), L" 经度120°纬度-30°");
    EXPECT_EQ(ZVAnsiToWide(items[2].caption), L" 水平359°垂直12°");
    // Too small an overlay keeps the last places.
    std::vector<SARLabelItem> before = items;
    // Either side being too small is enough for a refusal, whatever the other one is.
    EXPECT_FALSE(ArrangeLabelItems(items, 194, 600));
    EXPECT_FALSE(ArrangeLabelItems(items, 600, 194));
    EXPECT_EQ(items[1].y, before[1].y);
    ReleaseLabelImageSet();
}

// The box with a fake measurement: short names fit, a long one takes the box picture's width
// and three lines.
TEST(ARLabelModel, LabelBoxLayout) {
    // For the short name the width is 60 of text, 25 of icon and 30 more, 115 in all; the long one
    // stops at the picture's 184, and 184 less the same 55 is the text width of 129. The box is
    // centred on the leader's y of 128, so a height of 32 spans 112 to 144. Its side follows the
    // leader's direction: x2 below x1 puts it on the left.
    struct Case {
        const char* what;
        float x1, x2, tw, th, scale;
        int boxW, boxH;
        float boxX, textH;
        RECT hit;
    } cases[] = {
        {"short, to the right", 122, 168, 60, 16, 1.0f, 115, 32, 168, 16, {168, 112, 283, 144}},
        {"short, to the left", 278, 232, 60, 16, 1.0f, 115, 32, 122, 16, {122, 112, 237, 144}},
        {"long", 122, 168, 300, 16, 1.0f, 184, 48, 168, 32, {168, 104, 352, 152}},
    };
    for (const Case& c : cases) {
        LabelBoxInput in;
        in.leader[0] = {100, 100};
        in.leader[1] = {c.x1, 128};
        in.leader[2] = {c.x2, 128};
        in.textWidth = c.tw;
        in.textHeight = c.th;
        in.scale = c.scale;
        in.iconWidth = 25;
        in.iconHeight = 30;
        in.boxImageWidth = 184;
        const LabelBox box = LayoutLabelBox(in);
        EXPECT_EQ(box.boxW, c.boxW) << c.what;
        EXPECT_EQ(box.boxH, c.boxH) << c.what;
        EXPECT_EQ(box.boxX, c.boxX) << c.what;
        EXPECT_EQ(box.textW, 129.0f) << c.what;
        EXPECT_EQ(box.textH, c.textH) << c.what;
        EXPECT_EQ((std::vector<LONG>{box.hitRect.left, box.hitRect.top, box.hitRect.right, box.hitRect.bottom}),
                  (std::vector<LONG>{c.hit.left, c.hit.top, c.hit.right, c.hit.bottom}))
            << c.what;
    }
    // Width 0 and exactly half the screen keep 1.0. Under half, 500 gives 0.8; above half it is
    // 0.9 until 1870, which is 50 short of the screen, brings back 1.0.
    struct ScaleCase {
        int width, screen;
        float scale;
    } scales[] = {{0, 1920, 1.0f},   {500, 1920, 0.8f},  {960, 1920, 1.0f},
                  {961, 1920, 0.9f}, {1869, 1920, 0.9f}, {1870, 1920, 1.0f}};
    for (const ScaleCase& c : scales) EXPECT_EQ(LabelBoxScale(c.width, c.screen), c.scale) << c.width;
}

// Picks the type from the number of points: 1 for two or more, 0 for a single point or none.
SARLabelInfo Label(int id, std::initializer_list<std::pair<int, int>> points) {
    return artest::Label(id, points.size() > 1 ? 1 : 0, points, "L");
}

TEST(ARLabelModel, IntakeKeepsValidLabelsWithBoundedTexts) {
    // One bad point drops the whole label: 2 goes because of y 1080, and 4 because it has no
    // points. Labels 1, 3 and 6 remain.
    std::vector<SARLabelInfo> in = {Label(1, {{100, 100}}), Label(2, {{100, 100}, {200, 1080}}),
                                    Label(3, {{100, 100}, {1919, 1079}}), Label(4, {})};
    SARLabelInfo tooMany = Label(5, {{10, 10}});
    // The record has room for only 20 points, so the count itself has to be refused before any
    // point is read by it.
    tooMany.iPosNum = 21;
    in.push_back(tooMany);
    SARLabelInfo longText = Label(6, {{10, 10}});
    std::memset(longText.szContent, 'x', sizeof longText.szContent);  // no terminator at all
    std::memset(longText.szLink, 'y', sizeof longText.szLink);
    in.push_back(longText);
    // Starts with a fixed item, to show that labels are added behind it and that removing labels
    // leaves it in place.
    std::vector<SARLabelItem> items(1);
    items[0].kind = AR_ITEM_PTZ_DISC;
    // The result is the number of labels accepted, not the new size of the list, which is 4.
    EXPECT_EQ(AppendLabelItems(items, in.data(), static_cast<int>(in.size()), nullptr), 3);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].label.iLableID, 1);
    EXPECT_EQ(items[2].label.iLableID, 3);
    EXPECT_EQ(items[3].label.iLableID, 6);
    // Both texts are cut to 255 characters and terminated, although the record's content field is
    // 2048 bytes long.
    EXPECT_EQ(std::strlen(items[3].label.szContent), 255u);
    EXPECT_EQ(std::strlen(items[3].label.szLink), 255u);
    RemoveLabelItems(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, AR_ITEM_PTZ_DISC);
    // A null array with a positive count, or a negative count, adds nothing.
    EXPECT_EQ(AppendLabelItems(items, nullptr, 3, nullptr), 0);
    EXPECT_EQ(AppendLabelItems(items, in.data(), -1, nullptr), 0);
}

TEST(ARLabelModel, ParameterWords) {
    // The parameters arrive as raw bytes holding floats. Pan and tilt are words 1 and 2, longitude
    // and latitude words 7 and 8; the others are filler here.
    float words[9] = {9, 45.5f, -10.25f, 3, 4, 5, 6, 116.4f, 39.9f};
    const SARParam p = ReadARParam(reinterpret_cast<const char*>(words));
    EXPECT_EQ(p.pan, 45.5f);
    EXPECT_EQ(p.tilt, -10.25f);
    EXPECT_EQ(p.longitude, 116.4f);
    EXPECT_EQ(p.latitude, 39.9f);
}

TEST(ARLiveOverlay, DiscRegionsAndWheel) {
    const int h = 300;
    // The disc fills the bottom left 130 by 130, so y is written as a distance from the overlay's
    // height. Command 9 is at the top, 10 at the bottom, 11 left, 12 right, and 13 to 16 in the
    // corners between. Neighbouring rows mark the edges: x 39 hits and 40 misses, 84 hits and 85
    // misses. The centre belongs to no region.
    struct Case {
        int x, y, command;
    } cases[] = {
        {19, h - 77, 11}, {39, h - 59, 11}, {40, h - 77, 0},  {100, h - 80, 12}, {129, h - 59, 12},
        {30, h - 50, 15}, {87, h - 50, 16}, {30, h - 100, 13}, {114, h - 81, 14}, {54, h - 130, 9},
        {84, h - 98, 9},  {54, h - 27, 10}, {84, h - 1, 10},   {85, h - 1, 0},    {65, h - 65, 0},
    };
    for (const Case& c : cases) {
        PtzDiscRegion region{};
        const bool hit = HitPtzDisc(h, POINT{c.x, c.y}, &region);
        // A miss is read as 0, so 0 in the table means that no region was hit.
        EXPECT_EQ(hit ? region.command : 0, c.command) << c.x << "," << c.y;
    }
    // Only the sign of the delta matters: 1 gives the same command as 120, and 0 gives none.
    struct Wheel {
        short delta;
        int command;
    } wheels[] = {{120, 3}, {60, 3}, {1, 3}, {-60, 4}, {-120, 4}, {0, 0}};
    for (const Wheel& w : wheels) EXPECT_EQ(WheelCommand(w.delta), w.command) << w.delta;
}

TEST(ARLiveOverlay, ContextMenuStates) {
    constexpr UINT ON = MF_ENABLED, OFF = MF_GRAYED;
    // Same order as the want columns below; both are read with one index.
    const UINT ids[] = {ID_AR_ADD_POINT,    ID_AR_ADD_VECTOR,   ID_AR_ADD_REGION, ID_AR_QUERY,
                        ID_AR_CHANGE_LABEL, ID_AR_DELETE_LABEL, ID_AR_LINKED_VIDEO, ID_AR_CANCEL_ADD};
    // Without a label under the cursor the adding and query items are on; with one, those for that
    // label. Ability 3 loses delete, and 1 loses change as well, while the linked video stays. The
    // read-only type ignores ability: query, change and delete are off, and adding stays on even
    // over a label.
    struct Case {
        int deviceType;
        bool hit;
        int ability;
        UINT want[8];
    } cases[] = {
        {0, false, 15, {ON, ON, ON, ON, OFF, OFF, OFF, OFF}},
        {0, true, 15, {OFF, OFF, OFF, OFF, ON, ON, ON, OFF}},
        {0, true, 3, {OFF, OFF, OFF, OFF, ON, OFF, ON, OFF}},
        {0, true, 1, {OFF, OFF, OFF, OFF, OFF, OFF, ON, OFF}},
        {kARReadOnlyDeviceType, true, 15, {ON, ON, ON, OFF, OFF, OFF, ON, OFF}},
        {kARReadOnlyDeviceType, false, 15, {ON, ON, ON, OFF, OFF, OFF, OFF, OFF}},
    };
    for (const Case& c : cases) {
        // A fresh menu for each row, so no state carries over from the row before.
        HMENU menu = CreateARContextMenu();
        UpdateARMenuStates(menu, c.deviceType, c.hit, c.ability);
        for (size_t i = 0; i < 8; ++i) {
            // MF_ENABLED is 0, so an enabled item has neither bit set. For a missing item
            // GetMenuState returns all bits set, which leaves both bits after the mask and matches
            // neither ON nor OFF.
            const UINT state = ::GetMenuState(menu, ids[i], MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED);
            EXPECT_EQ(state, c.want[i]) << "type " << c.deviceType << " hit " << c.hit << " ability " << c.ability
                                        << " item " << ids[i];
        }
        ::DestroyMenu(menu);
    }
}

}  // namespace
