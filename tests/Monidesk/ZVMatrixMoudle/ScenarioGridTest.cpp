// The scenario editor's screen map: parsing the wall's split text, laying the cells out, splits,
// camera shading, selection and hit tests.
#include <gtest/gtest.h>

#include "ZVMatrixMoudle/MatrixScenario/ScenarioSplitGrid.h"

namespace {

// The tag number i and the SCREENID value are separate arguments, so a case can leave a gap in the
// tags or give a screen an id that differs from its tag.
std::string Screen(int i, int id, int wnd, int x1, int y1, int x2, int y2) {
    char text[256];
    snprintf(text, sizeof text,
             "<SCREEN%d><CONFIG SCREENID=\"%d\" WNDNUM=\"%d\" XBEGIN=\"%d\" YBEGIN=\"%d\" XEND=\"%d\" "
             "YEND=\"%d\"/></SCREEN%d>",
             i, id, wnd, x1, y1, x2, y2, i);
    return text;
}

// The id fills both the first and the third field, because the parser puts SCREENID into screenId
// and screenId2 alike.
ScenarioScreenRecord Rec(int id, int wnd, int x1, int y1, int x2, int y2) {
    return ScenarioScreenRecord{id, wnd, id, x1, y1, x2, y2};
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Frees the cells at the end of the test's scope, also when a failed ASSERT returns from the test
// early.
struct Cells {
    ScenarioCellList list;
    ~Cells() { DestroyScreenCells(list); }
};

TEST(ScenarioSplitXml, ScreensAreReadUntilOneSpansOneUnit) {
    struct Case {
        const char* what;
        std::string xml;
        std::vector<int> ids;
    };
    // The expected ids show which entries survive. In the case with five screens, SCREEN4 runs
    // from 30 to 31, a span of 1, so reading stops there: SCREEN4 itself is dropped and SCREEN5 is
    // never reached, leaving 1, 2 and 3. A gap in the tags, by contrast, only skips that number.
    const Case cases[] = {
        {"two screens", "<NUM>2</NUM>" + Screen(1, 1, 4, 0, 0, 960, 1080) + Screen(2, 2, 1, 960, 0, 1920, 1080),
         {1, 2}},
        {"names in any case",
         "<num>2</num><screen1><config screenid=\"1\" wndnum=\"1\" xbegin=\"0\" ybegin=\"0\" xend=\"10\" "
         "yend=\"10\"/></screen1>" +
             Screen(2, 2, 1, 10, 0, 20, 10),
         {1, 2}},
        {"a missing SCREEN is skipped", "<NUM>3</NUM>" + Screen(1, 1, 1, 0, 0, 10, 10) + Screen(3, 3, 1, 10, 0, 20, 10),
         {1, 3}},
        {"entries beyond NUM are not read", "<NUM>1</NUM>" + Screen(1, 1, 1, 0, 0, 10, 10) + Screen(2, 2, 1, 10, 0, 20, 10),
         {1}},
        {"XEND - XBEGIN of 1 ends the list",
         "<NUM>5</NUM>" + Screen(1, 1, 1, 0, 0, 10, 10) + Screen(2, 2, 1, 10, 0, 20, 10) +
             Screen(3, 3, 1, 20, 0, 30, 10) + Screen(4, 4, 1, 30, 0, 31, 10) + Screen(5, 5, 1, 40, 0, 50, 10),
         {1, 2, 3}},
        {"the first entry spanning 1 leaves nothing", "<NUM>1</NUM>" + Screen(1, 1, 1, 5, 0, 6, 10), {}},
        {"every screen in one column: no X span",
         "<NUM>2</NUM>" + Screen(1, 1, 1, 0, 0, 0, 10) + Screen(2, 2, 1, 0, 10, 0, 20), {}},
        {"every screen in one row of no height",
         "<NUM>2</NUM>" + Screen(1, 1, 1, 0, 5, 10, 5) + Screen(2, 2, 1, 10, 5, 20, 5), {}},
        {"no NUM", Screen(1, 1, 1, 0, 0, 10, 10), {}},
        {"not XML", "<NUM>1</NUM><SCREEN1><CONFIG", {}},
        {"absent attributes read 0", "<NUM>2</NUM><SCREEN1><CONFIG XEND=\"10\" YEND=\"10\"/></SCREEN1>", {0}},
    };
    for (const Case& c : cases) {
        // The list starts with a stale record of id 9, so a parse that appended to the old
        // content, or left it in place on bad input, would show up in the ids.
        std::vector<ScenarioScreenRecord> screens{Rec(9, 9, 9, 9, 9, 9)};
        ParseSplitScreens(c.xml.c_str(), screens);
        std::vector<int> ids;
        for (const auto& s : screens) ids.push_back(s.screenId);
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    std::vector<ScenarioScreenRecord> screens;
    EXPECT_FALSE(ParseSplitScreens(nullptr, screens));
    // An ASSERT, since screens[0] below may only be read after a successful parse. SCREENID 7 sits
    // under the tag SCREEN1, which proves that the id comes from the attribute and not from the
    // tag number.
    ASSERT_TRUE(ParseSplitScreens(("<NUM>1</NUM>" + Screen(1, 7, 4, 1, 2, 30, 40)).c_str(), screens));
    const ScenarioScreenRecord& s = screens[0];
    EXPECT_EQ((std::vector<int>{s.screenId, s.wndNum, s.screenId2, s.xBegin, s.yBegin, s.xEnd, s.yEnd}),
              (std::vector<int>{7, 4, 7, 1, 2, 30, 40}));
}

TEST(ScenarioSplitGrid, CellsArePlacedInProportionToTheWall) {
    struct Case {
        const char* what;
        std::vector<ScenarioScreenRecord> screens;
        RECT area;
        std::vector<RECT> cells;
    };
    // An edge maps to area start + (edge - wall minimum) * area size / wall span. In the first
    // case x = 960 gives 100 + 960 * 400 / 1920 = 300: the right cell starts there and the left
    // one ends 2 px earlier, at 298. The 3 px apply to cells on the wall's left or top edge; cells
    // further in start exactly on the division.
    const Case cases[] = {
        // Left and right halves: 3 px in from the area's left and top, 2 px short of the right and bottom.
        {"960 / 1920", {Rec(1, 1, 0, 0, 960, 1080), Rec(2, 1, 960, 0, 1920, 1080)}, {100, 50, 500, 250},
         {{103, 53, 298, 248}, {300, 53, 498, 248}}},
        {"2 x 2 offset from the origin",
         {Rec(1, 4, 100, 100, 200, 200), Rec(2, 4, 200, 100, 300, 200), Rec(3, 4, 100, 200, 200, 300),
          Rec(4, 4, 200, 200, 300, 300)},
         {0, 0, 400, 300},
         {{3, 3, 198, 148}, {200, 3, 398, 148}, {3, 150, 198, 298}, {200, 150, 398, 298}}},
        {"coordinates given end first", {Rec(1, 1, 960, 1080, 0, 0), Rec(2, 1, 1920, 1080, 960, 0)},
         {0, 0, 200, 100}, {{3, 3, 98, 98}, {100, 3, 198, 98}}},
        {"no X span: no cells", {Rec(1, 1, 5, 0, 5, 10), Rec(2, 1, 5, 10, 5, 20)}, {0, 0, 200, 100}, {}},
    };
    for (const Case& c : cases) {
        Cells cells;
        BuildScreenCells(cells.list, c.screens, nullptr, c.area.left, c.area.top, c.area.right, c.area.bottom);
        // The sizes must agree before the loop indexes both lists. Cells keep the order of the
        // screens, and each starts with its screen's full WNDNUM as its window count.
        ASSERT_EQ(cells.list.size(), c.cells.size()) << c.what;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_TRUE(Same(cells.list[i]->rect, c.cells[i])) << c.what << " cell " << i << " "
                                                               << Text(cells.list[i]->rect);
            EXPECT_EQ(cells.list[i]->wndCount, c.screens[i].wndNum);
        }
    }
}

TEST(ScenarioSplitGrid, SplitsShowOneOrFourWindowCells) {
    Cells cells;
    BuildScreenCells(cells.list, {Rec(1, 1, 0, 0, 100, 100), Rec(2, 4, 100, 0, 200, 100)}, nullptr, 0, 0, 202,
                     102);
    ScenarioScreenCell* one = cells.list[0];
    ScenarioScreenCell* four = cells.list[1];
    // The wall is 200 wide and the area 202, so x = 100 maps to 101. The right and bottom edges
    // lose 2 px, giving 200 and 100.
    ASSERT_TRUE(Same(four->rect, RECT{101, 3, 200, 100}));
    ASSERT_EQ(four->wndCells.size(), 4u);
    // 99 x 97 in a 2 x 2 grid of 49 x 48.
    const RECT quarters[4] = {{102, 4, 149, 50}, {151, 4, 198, 50}, {102, 52, 149, 98}, {151, 52, 198, 98}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(Same(four->wndCells[size_t(k)]->rect, quarters[k])) << Text(four->wndCells[size_t(k)]->rect);
        EXPECT_EQ(four->wndCells[size_t(k)]->caption, CStringW((L"2-" + std::to_wstring(k + 1)).c_str()));
    }

    // A one-window screen takes no four-split, and no count above its WNDNUM or below 1.
    for (int n : {4, 2, 0, -1}) SetCellSplit(one, n);
    EXPECT_EQ(one->wndCount, 1);
    EXPECT_EQ(one->wndCells.size(), 1u);
    EXPECT_EQ(GetCellSplit(1, cells.list), 1);

    SetCellSplit(four, 1);
    EXPECT_EQ(GetCellSplit(2, cells.list), 1);
    // A single window takes the whole cell less 1 px on each side.
    EXPECT_TRUE(Same(four->wndCells[0]->rect, RECT{102, 4, 199, 99}));
    // The other three windows stay in the list with an inverted rectangle, which contains no
    // point. Keeping them lets the next call bring the four-split back with the same rectangles.
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(Same(four->wndCells[size_t(k)]->rect, RECT{1, 1, -1, -1}));
    SetCellSplit(four, 4);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(Same(four->wndCells[size_t(k)]->rect, quarters[k]));
    // A count between keeps the grid.
    SetCellSplit(four, 3);
    EXPECT_EQ(four->wndCount, 3);
    // Only the count follows the request; the layout is still 2 x 2.
    EXPECT_EQ(four->rows, 2);

    // Lookups by screen id are by position.
    EXPECT_EQ(GetCellSplit(0, cells.list), 0);
    EXPECT_EQ(GetCellSplit(3, cells.list), 0);
}

TEST(ScenarioSplitGrid, CameraShadingHitTestsAndSelection) {
    Cells cells;
    BuildScreenCells(cells.list,
                     {Rec(1, 1, 0, 0, 10, 10), Rec(2, 1, 10, 0, 20, 10), Rec(3, 1, 20, 0, 30, 10)}, nullptr, 0, 0,
                     300, 100);
    SetCellHasCameras(3, cells.list, true);
    SetCellHasCameras(1, cells.list, true);
    SetCellHasCameras(9, cells.list, true);  // no such screen: nothing
    // The stale 42 and the count of -1 show that both outputs are overwritten. The ids come in
    // cell order, although screen 3 was marked before screen 1.
    std::vector<int> ids{42};
    int count = -1;
    CollectCameraScreens(ids, cells.list, &count);
    EXPECT_EQ(ids, (std::vector<int>{1, 3}));
    EXPECT_EQ(count, 2);

    RECT rect{};
    int screen = 0;
    // The three cells span x 3 to 98, 100 to 198 and 200 to 298, so x = 150 lies in the second.
    // The screen number returned counts from 1.
    EXPECT_TRUE(HitTestCells(cells.list, POINT{150, 50}, &rect, &screen));
    EXPECT_EQ(screen, 2);
    EXPECT_TRUE(Same(rect, cells.list[1]->rect));
    EXPECT_FALSE(HitTestCells(cells.list, POINT{1, 1}, &rect, &screen));  // the 3-px margin

    // Selecting toggles the frames of the old and the new cell; the selected cell or a miss changes
    // nothing (no device context: the flags alone).
    int selected = 1;
    // Selection toggles the flags instead of setting them, so the frame of the cell already
    // selected has to be on beforehand; otherwise leaving it would switch it on.
    cells.list[0]->framed = true;
    SelectCellAt(cells.list, nullptr, POINT{50, 50}, &selected);
    SelectCellAt(cells.list, nullptr, POINT{1, 1}, &selected);
    EXPECT_EQ(selected, 1);
    SelectCellAt(cells.list, nullptr, POINT{250, 50}, &selected);
    EXPECT_EQ(selected, 3);
    EXPECT_FALSE(cells.list[0]->framed);
    EXPECT_TRUE(cells.list[2]->framed);
}

}  // namespace
