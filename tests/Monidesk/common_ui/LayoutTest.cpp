// The container's layouts against the python reference: fixed splits, custom grids and the host's
// rectangles at several sizes, the counts and grids it refuses, and the relayout on a resize.
#include <functional>

#include "UiTestSupport.h"

#include "common_ui/WndMessages.h"

namespace {

using namespace uitest;
using ZV_Common_Ui::kCustomSplit;

class Layout : public UiTest {};

// Width and height pairs. Besides the two common sizes there are odd ones, whose divisions leave
// remainders to hand out, and 40 x 25, where the 2 px gaps take a large share of the window.
const std::pair<int, int> kSizes[] = {{1000, 600}, {1920, 1080}, {641, 479}, {333, 217}, {40, 25}};

// Joining strings is enough here because the values are plain integers and need no escaping. The
// text must stay on one line, since the reference takes one case per line.
std::string FixedCase(int W, int H, int count) {
    return "{\"kind\":\"fixed\",\"W\":" + std::to_string(W) + ",\"H\":" + std::to_string(H) +
           ",\"count\":" + std::to_string(count) + "}";
}

// The order is rows first, then columns, as in CustomDispSplit. Swapping them would still give the
// same number of panes, so only the rectangles would show the mistake.
std::string GridCase(int W, int H, int rows, int cols) {
    return "{\"kind\":\"grid\",\"W\":" + std::to_string(W) + ",\"H\":" + std::to_string(H) +
           ",\"rows\":" + std::to_string(rows) + ",\"cols\":" + std::to_string(cols) + "}";
}

// The host's request travels as a string inside the case, so it goes through the JSON writer: its
// quotes and the line breaks of the raw literals have to be escaped. Joining it in as FixedCase
// does would break the case apart.
std::string LayerCase(int W, int H, const std::string& request) {
    Json::Value c(Json::objectValue);
    c["kind"] = "layer";
    c["W"] = W;
    c["H"] = H;
    c["request"] = request;
    std::string text = WriteJsonText(c);
    // This relies on the writer ending its text with a line break. If it ever stopped doing so,
    // the closing brace would be cut off instead.
    text.pop_back();  // one case per line
    return text;
}

// The cases for one size go to the reference as a batch and the answers come back in the same
// order, so answers[k] belongs to counts[k]. One container takes the counts in turn, which means
// each split is laid out over the one before it and not over a new window.
TEST_F(Layout, FixedSplitsMatchTheReferenceAtEverySize) {
    const int counts[] = {1, 4, 6, 8, 9, 13, 16};
    for (const auto& [W, H] : kSizes) {
        std::vector<std::string> cases;
        for (int n : counts) cases.push_back(FixedCase(W, H, n));
        const std::vector<std::string> answers = RunReference(cases);
        // An ASSERT, because the loop below indexes answers by k and a short reply would read past
        // the end.
        ASSERT_EQ(answers.size(), cases.size());
        TestContainer* c = MakeContainer(W, H);
        for (size_t k = 0; k < std::size(counts); ++k) {
            const int n = counts[k];
            EXPECT_EQ(c->ChangeDispSplit(n), 0);
            EXPECT_EQ(c->m_nSplitCount, n);
            EXPECT_EQ(ShownRects(c, n), RectsOf(ParseJson(answers[k]))) << W << "x" << H << " split " << n;
            EXPECT_TRUE(VisibleBeyond(c, n).empty()) << W << "x" << H << " split " << n;
            // A single pane counts as enlarged, not as a split of one, so code that tests
            // m_nDispMode sees DISP_ENLARGED after ChangeDispSplit(1).
            EXPECT_EQ(c->m_nDispMode, n == 1 ? ZV_Common_Ui::DISP_ENLARGED : ZV_Common_Ui::DISP_SPLIT);
        }
        // The container is a child of the host window, so it goes first. The pointer c must not be
        // used after this; the next size makes a new pair.
        container.reset();
        host.reset();
    }
}

TEST_F(Layout, NineSplitOfAThousandBySixHundred) {
    TestContainer* c = MakeContainer(1000, 600);
    c->ChangeDispSplit(9);
    // Cells of 330 x 197; the remainders widen the first column and the first row.
    const RectList want = {{2, 2, 332, 198},   {336, 2, 330, 198},   {668, 2, 330, 198},
                           {2, 202, 332, 197}, {336, 202, 330, 197}, {668, 202, 330, 197},
                           {2, 401, 332, 197}, {336, 401, 330, 197}, {668, 401, 330, 197}};
    // Entries are x, y, width, height. Four 2 px strips leave 992 of 1000 px across, which is 3 x
    // 330 + 2, so the first column is 332 wide and the second starts at 2 + 332 + 2 = 336. Down,
    // 592 of 600 is 3 x 197 + 1, so the first row is 198 high.
    EXPECT_EQ(ShownRects(c, 9), want);
    // PaneRect gives edges where ShownRects gives sizes: 668 + 330 = 998 and 401 + 197 = 598,
    // which leaves the same 2 px border at the right and bottom.
    EXPECT_EQ(c->PaneRect(9).right, 998);
    EXPECT_EQ(c->PaneRect(9).bottom, 598);
}

TEST_F(Layout, OtherCountsOnlyMoveTheFocusAndInvalidateTheFrame) {
    TestContainer* c = MakeContainer(1000, 600);
    c->ChangeDispSplit(9);
    c->SetFocusIndex(5, 0);
    // Handles what the split and the focus change have posted, so that it cannot be mistaken later
    // for an effect of the counts under test.
    ZVGui_PumpMessages();
    const RectList before = ShownRects(c, 9);
    const CRect focused = c->PaneRect(5);
    // These counts have no fixed layout. 32 is the largest that still moves the focus, and -2
    // behaves like them, while 33 and -1 are checked separately below because they do not even do
    // that.
    for (int n : {2, 3, 5, 7, 10, 11, 12, 14, 15, 17, 32, -2}) {
        ::SetFocus(host->hwnd());
        // Empties the update region, so that what GetUpdateRect reports afterwards comes from this
        // one call. The focus was put on the host for the same reason: it has to be seen moving.
        c->ValidateRect(nullptr);
        EXPECT_EQ(c->ChangeDispSplit(n), 0);
        EXPECT_EQ(c->m_nSplitCount, 9) << n;
        EXPECT_EQ(ShownRects(c, 9), before) << n;
        EXPECT_TRUE(VisibleBeyond(c, 9).empty()) << n;
        EXPECT_EQ(::GetFocus(), c->m_hWnd) << n;
        // The four bands around the focused pane, 2 px wide.
        RECT update{};
        EXPECT_TRUE(::GetUpdateRect(c->m_hWnd, &update, FALSE)) << n;
        // GetUpdateRect returns the box around the whole region, so four thin bands read as one
        // rectangle. Pane 5 spans 336..666 by 202..399, which makes the expected box 334, 200,
        // 668, 401.
        EXPECT_TRUE(CRect(update) ==
                    CRect(focused.left - 2, focused.top - 2, focused.right + 2, focused.bottom + 2))
            << n;
    }
    // Above the maximum, or -1 outside full screen: nothing at all.
    ::SetFocus(host->hwnd());
    EXPECT_EQ(c->ChangeDispSplit(33), 0);
    EXPECT_EQ(c->ChangeDispSplit(-1), 0);
    EXPECT_EQ(::GetFocus(), host->hwnd());
    EXPECT_EQ(c->m_nDispMode, ZV_Common_Ui::DISP_SPLIT);
    // The parent is still the host, so -1 has not moved the container to another window.
    EXPECT_EQ(c->GetParent()->m_hWnd, host->hwnd());
}

TEST_F(Layout, CustomGridsMatchTheReference) {
    // The order matters at the end: 9 x 3 comes last, and the refused grids below are checked
    // against its 9 rows, 3 columns and 27 panes.
    const std::pair<int, int> grids[] = {{1, 1}, {1, 9}, {2, 3}, {3, 2}, {4, 8}, {5, 6}, {9, 3}};
    for (const auto& [W, H] : {std::pair<int, int>{1000, 600}, {641, 479}}) {
        std::vector<std::string> cases;
        for (const auto& [rows, cols] : grids) cases.push_back(GridCase(W, H, rows, cols));
        const std::vector<std::string> answers = RunReference(cases);
        ASSERT_EQ(answers.size(), cases.size());
        TestContainer* c = MakeContainer(W, H);
        for (size_t k = 0; k < std::size(grids); ++k) {
            const auto [rows, cols] = grids[k];
            EXPECT_EQ(c->CustomDispSplit(rows, cols), 0);
            // For a custom grid the split count holds the marker kCustomSplit, not rows x cols.
            // The number of panes has to be worked out from m_nCustomRows and m_nCustomCols.
            EXPECT_EQ(c->m_nSplitCount, kCustomSplit);
            EXPECT_EQ(c->m_nCustomRows, rows);
            EXPECT_EQ(c->m_nCustomCols, cols);
            EXPECT_EQ(ShownRects(c, rows * cols), RectsOf(ParseJson(answers[k])))
                << W << "x" << H << " grid " << rows << "x" << cols;
            EXPECT_TRUE(VisibleBeyond(c, rows * cols).empty());
        }
        // Out of 1..9, or more panes than the window owns: ignored, still 0.
        const RectList before = ShownRects(c, 27);
        // 6 x 6 has both numbers in range and fails on its 36 panes, whereas 4 x 8 = 32 was
        // accepted above. The others have a side outside 1..9. The return value is 0 either way,
        // so only the members and the rectangles tell a refusal.
        for (const auto& [rows, cols] : {std::pair<int, int>{3, 11}, {6, 6}, {0, 4}, {10, 1}, {4, -1}}) {
            EXPECT_EQ(c->CustomDispSplit(rows, cols), 0);
            EXPECT_EQ(c->m_nCustomRows, 9) << rows << "x" << cols;
            EXPECT_EQ(c->m_nCustomCols, 3) << rows << "x" << cols;
            EXPECT_EQ(ShownRects(c, 27), before);
        }
        container.reset();
        host.reset();
    }
}

TEST_F(Layout, HostGridRequestSwapsRowAndColumn) {
    TestContainer* c = MakeContainer(1000, 600);
    // "column" is the grid's row count and "row" its column count.
    EXPECT_EQ(c->DispWndByLayer(R"({"arguments":{"dispMode":1,"column":2,"row":3}})"), 0);
    const std::vector<std::string> answers =
        RunReference({GridCase(1000, 600, 2, 3), R"({"kind":"screen","splitCount":1000,"rows":2,"cols":3})"});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(ShownRects(c, 6), RectsOf(ParseJson(answers[0])));
    char buf[512];
    ASSERT_EQ(c->GetVideoScreenInfo(buf, sizeof(buf)), 0);
    EXPECT_EQ(ToHex(buf), ParseJson(answers[1])["text"].asString());
    // The answer is not swapped: "row" is the row count here, although it was the column count in
    // the request. Sending these two values back unchanged would turn the 2 x 3 grid into 3 x 2.
    EXPECT_EQ(ParseJson(buf)["data"]["row"].asInt(), 2);
    EXPECT_EQ(ParseJson(buf)["data"]["column"].asInt(), 3);
}

TEST_F(Layout, HostRectanglesMatchTheReference) {
    const char* const requests[] = {
        R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":0,"y":0,"width":1920,"height":1080},
            "spliteRectArry":[{"x":0,"y":0,"width":960,"height":1080,"bSplite":true},
                              {"x":960,"y":0,"width":960,"height":540,"bSplite":false},
                              {"x":960,"y":540,"width":960,"height":540}]}}})",
        // An offset reference, a member of the wrong type (read as 0) and a flag given as a number.
        R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":100,"y":50,"width":700,"height":450},
            "spliteRectArry":[{"x":100,"y":50,"width":"350","height":225,"bSplite":1},
                              {"x":450,"y":275,"width":350,"height":225},
                              {"x":333,"y":111,"width":17,"height":9}]}}})",
    };
    for (const auto& [W, H] : {std::pair<int, int>{1000, 600}, {777, 333}}) {
        std::vector<std::string> cases;
        for (const char* r : requests) cases.push_back(LayerCase(W, H, r));
        const std::vector<std::string> answers = RunReference(cases);
        ASSERT_EQ(answers.size(), cases.size());
        TestContainer* c = MakeContainer(W, H);
        for (size_t k = 0; k < std::size(requests); ++k) {
            EXPECT_EQ(c->DispWndByLayer(requests[k]), 0);
            EXPECT_TRUE(c->m_bLayerActive);
            const Json::Value answer = ParseJson(answers[k]);
            EXPECT_EQ(ShownRects(c, 3), RectsOf(answer)) << W << "x" << H << " request " << k;
            EXPECT_TRUE(VisibleBeyond(c, 3).empty());
            char buf[1024];
            ASSERT_EQ(c->GetVideoScreenInfo(buf, sizeof(buf)), 0);
            // The reference gives its text in hex, so the comparison is byte for byte and covers
            // member order and spacing, not just the parsed values.
            EXPECT_EQ(ToHex(buf), answer["text"].asString());
        }
        // The panes keep their rectangle's flag (a number reads as jsoncpp reads it).
        EXPECT_EQ(c->GetSubDlg(1)->m_bSplite, 1);
        // The second request was applied last, and its second rectangle has no bSplite at all: a
        // missing flag reads as 0.
        EXPECT_EQ(c->GetSubDlg(2)->m_bSplite, 0);
        container.reset();
        host.reset();
    }
}

TEST_F(Layout, RefusedHostLayoutsChangeNothing) {
    TestContainer* c = MakeContainer(1000, 600);
    c->ChangeDispSplit(9);
    const RectList nine = ShownRects(c, 9);
    struct Case {
        const char* request;
        int result;
    };
    // Result 1 marks a request that could not be used, but 0 does not prove that a layout was
    // shown: mode 0 without a count and the unknown mode 7 both return 0 and leave the nine panes.
    // Keep the order, as cases[8], the reference of zero width, is used again below.
    const Case cases[] = {
        {"not json", 1},
        {R"({"dispMode":2})", 1},
        {R"({"arguments":[1]})", 1},
        {R"({"arguments":{"dispMode":"2"}})", 1},
        {R"({"arguments":{"dispMode":1,"column":2}})", 1},
        {R"({"arguments":{"dispMode":1,"column":2,"row":"3"}})", 1},
        {R"({"arguments":{"dispMode":0}})", 0},
        {R"({"arguments":{"dispMode":7}})", 0},
        // A reference rectangle without width or height cannot be scaled: refused.
        {R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":5,"y":0,"width":0,"height":1080},
            "spliteRectArry":[{"x":0,"y":0,"width":960,"height":1080}]}}})",
         1},
        {R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":0,"y":0,"width":10,"height":0}}}})",
         1},
        {R"({"arguments":{"dispMode":2}})", 1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->DispWndByLayer(k.request), k.result) << k.request;
        EXPECT_FALSE(c->m_bLayerActive) << k.request;
        EXPECT_EQ(c->m_nSplitCount, 9) << k.request;
        EXPECT_EQ(ShownRects(c, 9), nine) << k.request;
    }
    EXPECT_EQ(c->DispWndByLayer(nullptr), 1);
    // More rectangles than panes.
    std::string many =
        R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":0,"y":0,"width":100,"height":100},"spliteRectArry":[)";
    for (int i = 0; i < 33; ++i) many += std::string(i ? "," : "") + R"({"x":1,"y":1,"width":2,"height":2})";
    many += "]}}}";
    EXPECT_EQ(c->DispWndByLayer(many.c_str()), 1);
    EXPECT_FALSE(c->m_bLayerActive);
    // Called directly while no host layout has been accepted: it reports failure and leaves the
    // split as it is.
    EXPECT_EQ(c->ApplyLayerLayout(), 1);
    EXPECT_EQ(ShownRects(c, 9), nine);
    // A refused layout leaves the shown one, and what the queries report of it, in place.
    const char* two =
        R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":0,"y":0,"width":2,"height":1},
        "spliteRectArry":[{"x":0,"y":0,"width":1,"height":1},{"x":1,"y":0,"width":1,"height":1}]}}})";
    // From here on a host layout is showing, so the refusals that follow must preserve that one
    // and not merely the earlier split.
    ASSERT_EQ(c->DispWndByLayer(two), 0);
    ASSERT_TRUE(c->m_bLayerActive);
    char shown[1024], after[1024];
    ASSERT_EQ(c->GetVideoScreenInfo(shown, sizeof(shown)), 0);
    const RectList halves = ShownRects(c, 2);
    EXPECT_EQ(c->DispWndByLayer(cases[8].request), 1);
    EXPECT_EQ(c->DispWndByLayer(many.c_str()), 1);
    EXPECT_TRUE(c->m_bLayerActive);
    ASSERT_EQ(c->GetVideoScreenInfo(after, sizeof(after)), 0);
    EXPECT_STREQ(after, shown);
    EXPECT_EQ(ShownRects(c, 2), halves);
    // A fixed split by the host.
    EXPECT_EQ(c->DispWndByLayer(R"({"arguments":{"dispMode":0,"nDispNum":4}})"), 0);
    EXPECT_EQ(c->m_nSplitCount, 4);
}

// n equal rectangles side by side in an n x 1 reference.
std::string Columns(int n) {
    // The reference is n wide and 1 high, so each rectangle is one unit wide: Columns(2) gives a 2
    // x 1 reference with rectangles at x = 0 and x = 1.
    std::string r = R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":0,"y":0,"width":)" +
                    std::to_string(n) + R"(,"height":1},"spliteRectArry":[)";
    for (int i = 0; i < n; ++i)
        r += std::string(i ? "," : "") + R"({"x":)" + std::to_string(i) + R"(,"y":0,"width":1,"height":1})";
    return r + "]}}}";
}

TEST_F(Layout, AHostLayoutMayUseEveryPaneAndOneMoreIsRefused) {
    // The limit is the number of panes this container was made with, not a constant: 5 rectangles
    // are refused with 4 panes, and 33 with 32.
    for (const int panes : {4, 32}) {
        TestContainer* c = MakeContainer(1000, 600, 4, panes);
        const std::string all = Columns(panes);
        const std::vector<std::string> answers = RunReference({LayerCase(1000, 600, all)});
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(c->DispWndByLayer(all.c_str()), 0) << panes;
        EXPECT_TRUE(c->m_bLayerActive) << panes;
        EXPECT_EQ(ShownRects(c, panes), RectsOf(ParseJson(answers[0]))) << panes;
        std::vector<char> shown(8192), after(8192);
        ASSERT_EQ(c->GetVideoScreenInfo(shown.data(), 8192), 0);
        EXPECT_EQ(ToHex(shown.data()), ParseJson(answers[0])["text"].asString()) << panes;
        // One rectangle more than there are panes: refused, and everything stays.
        EXPECT_EQ(c->DispWndByLayer(Columns(panes + 1).c_str()), 1) << panes;
        ASSERT_EQ(c->GetVideoScreenInfo(after.data(), 8192), 0);
        EXPECT_STREQ(after.data(), shown.data());
        EXPECT_EQ(ShownRects(c, panes), RectsOf(ParseJson(answers[0]))) << panes;
        container.reset();
        host.reset();
    }
}

TEST_F(Layout, ASmallReferenceKeepsThePanesApartAndInsideTheWindow) {
    // A 4 x 4 reference in quarters: the 2 px gaps are pixels, not reference units.
    const std::string quarters =
        R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":0,"y":0,"width":4,"height":4},
        "spliteRectArry":[{"x":0,"y":0,"width":2,"height":2},{"x":2,"y":0,"width":2,"height":2},
                          {"x":0,"y":2,"width":2,"height":2},{"x":2,"y":2,"width":2,"height":2}]}}})";
    for (const auto& [W, H] : {std::pair<int, int>{1000, 600}, {641, 479}, {40, 25}}) {
        const std::vector<std::string> answers = RunReference({LayerCase(W, H, quarters)});
        ASSERT_EQ(answers.size(), 1u);
        TestContainer* c = MakeContainer(W, H);
        ASSERT_EQ(c->DispWndByLayer(quarters.c_str()), 0);
        const RectList shown = ShownRects(c, 4);
        EXPECT_EQ(shown, RectsOf(ParseJson(answers[0]))) << W << "x" << H;
        for (size_t a = 0; a < shown.size(); ++a) {
            // ShownRects holds sizes, while CRect takes edges, hence the additions.
            const CRect ra(shown[a][0], shown[a][1], shown[a][0] + shown[a][2], shown[a][1] + shown[a][3]);
            EXPECT_TRUE(ra.left >= 0 && ra.top >= 0 && ra.right <= W && ra.bottom <= H)
                << W << "x" << H << " pane " << a + 1;
            for (size_t b = a + 1; b < shown.size(); ++b) {
                const CRect rb(shown[b][0], shown[b][1], shown[b][0] + shown[b][2], shown[b][1] + shown[b][3]);
                CRect both;
                // IntersectRect returns FALSE when the two have no area in common. Starting b at a
                // + 1 tests each pair once and never a pane against itself.
                EXPECT_FALSE(both.IntersectRect(&ra, &rb)) << W << "x" << H << " panes " << a + 1 << ", " << b + 1;
            }
        }
        container.reset();
        host.reset();
    }
    TestContainer* c = MakeContainer(1000, 600);
    c->DispWndByLayer(quarters.c_str());
    // Half of the 4-unit reference is 500 px of 1000 and 300 px of 600. The 2 px gap comes off the
    // width and height after scaling, giving 498 x 298, and the second pane still starts at 500.
    EXPECT_EQ(ShownRects(c, 4), (RectList{{0, 0, 498, 298}, {500, 0, 498, 298}, {0, 300, 498, 298},
                                          {500, 300, 498, 298}}));
}

TEST_F(Layout, ACountThatIsRefusedKeepsTheHostLayout) {
    TestContainer* c = MakeContainer(1000, 600);
    const std::string halves = Columns(2);
    // The second answer is for 640 x 480, the size the container is moved to once the refusals are
    // through.
    const std::vector<std::string> answers =
        RunReference({LayerCase(1000, 600, halves), LayerCase(640, 480, halves)});
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_EQ(c->DispWndByLayer(halves.c_str()), 0);
    char shown[1024];
    ASSERT_EQ(c->GetVideoScreenInfo(shown, sizeof(shown)), 0);
    // These go through both the direct calls and the host's requests. The two requests are well
    // formed and return 0 though nothing is shown; "column":10 asks for ten rows, one over the
    // limit.
    const std::function<void()> refused[] = {
        [c] { c->ChangeDispSplit(5); },
        [c] { c->ChangeDispSplit(33); },
        [c] { c->ChangeDispSplit(-2); },
        [c] { c->CustomDispSplit(3, 11); },
        [c] { c->CustomDispSplit(6, 6); },
        [c] { EXPECT_EQ(c->DispWndByLayer(R"({"arguments":{"dispMode":0,"nDispNum":7}})"), 0); },
        [c] { EXPECT_EQ(c->DispWndByLayer(R"({"arguments":{"dispMode":1,"column":10,"row":1}})"), 0); },
    };
    for (size_t k = 0; k < std::size(refused); ++k) {
        refused[k]();
        EXPECT_TRUE(c->m_bLayerActive) << k;
        char now[1024];
        ASSERT_EQ(c->GetVideoScreenInfo(now, sizeof(now)), 0);
        EXPECT_STREQ(now, shown) << k;
        EXPECT_EQ(ShownRects(c, 2), RectsOf(ParseJson(answers[0]))) << k;
        EXPECT_TRUE(VisibleBeyond(c, 2).empty()) << k;
    }
    // The next resize lays the host's rectangles out again, not a split nobody asked for.
    c->MoveWindow(0, 0, 640, 480);
    // A refusal that changed the stored layout without moving a pane could pass the loop above;
    // laying out again from the stored state would bring it to light.
    EXPECT_EQ(ShownRects(c, 2), RectsOf(ParseJson(answers[1])));
    EXPECT_TRUE(VisibleBeyond(c, 2).empty());
    // A count that is shown replaces them.
    c->ChangeDispSplit(4);
    // Showing a split ends the host layout, and GetVideoScreenInfo then reports the count in place
    // of the rectangles.
    EXPECT_FALSE(c->m_bLayerActive);
    char four[1024];
    ASSERT_EQ(c->GetVideoScreenInfo(four, sizeof(four)), 0);
    EXPECT_EQ(ParseJson(four)["data"]["nDispNum"].asInt(), 4);
}

TEST_F(Layout, AResizeLaysTheCurrentLayoutOutAgain) {
    TestContainer* c = MakeContainer(1000, 600);
    const char* request =
        R"({"arguments":{"dispMode":2,"userDispInfo":{"fullRect":{"x":0,"y":0,"width":16,"height":9},
        "spliteRectArry":[{"x":0,"y":0,"width":8,"height":9},{"x":8,"y":0,"width":8,"height":9}]}}})";
    // The answers are for the size after the move. Each layout is first made at 1000 x 600, so
    // matching them takes a real relayout.
    const std::vector<std::string> answers =
        RunReference({FixedCase(640, 480, 13), GridCase(640, 480, 4, 5), LayerCase(640, 480, request)});
    ASSERT_EQ(answers.size(), 3u);
    c->ChangeDispSplit(13);
    c->MoveWindow(0, 0, 640, 480);
    EXPECT_EQ(ShownRects(c, 13), RectsOf(ParseJson(answers[0])));
    // Goes back to the first size before the next layout. Without this the later move to 640 x 480
    // would change nothing, and the check would pass without any relayout.
    c->MoveWindow(0, 0, 1000, 600);
    c->CustomDispSplit(4, 5);
    c->MoveWindow(0, 0, 640, 480);
    EXPECT_EQ(ShownRects(c, 20), RectsOf(ParseJson(answers[1])));
    c->MoveWindow(0, 0, 1000, 600);
    c->DispWndByLayer(request);
    c->MoveWindow(0, 0, 640, 480);
    EXPECT_EQ(ShownRects(c, 2), RectsOf(ParseJson(answers[2])));
    // The 4 x 5 grid had 20 panes showing, so panes 3 to 20 must have been hidden when the two
    // rectangles took over.
    EXPECT_TRUE(VisibleBeyond(c, 2).empty());
}

TEST_F(Layout, CustomSplitRequestsPromptUnlessASelectionRuns) {
    TestContainer* c = MakeContainer(1000, 600);
    c->GetSubDlg(3)->PostMessage(WM_ZV_CUSTOM_SPLIT_REQ, 0, 0);  // a pane passes it on
    ZVGui_PumpMessages();
    EXPECT_EQ(c->prompts, 1);
    // Set by hand to stand for a selection in progress. The request is then dropped, not kept for
    // later: the count stays at 1 after the pump.
    c->m_bCustomSelecting = true;
    c->PostMessage(WM_ZV_CUSTOM_SPLIT_REQ, 0, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(c->prompts, 1);
    // The surface's menu command goes through its pane.
    c->m_bCustomSelecting = false;
    // SendMessage runs the surface's handler at once, but the request still has to get from the
    // surface through the pane to the container, so the queue is pumped before the count is read.
    c->Pane(2)->Surface()->SendMessage(WM_COMMAND, ZV_Common_Ui::ID_START_CUSTOM_SPLIT, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(c->prompts, 2);
}

}  // namespace
