// The wall's splices: the band's choice of screens, the drag by scripted mouse input with its
// rubber band read back from the composed screen, the merge and restore of the screens, stop and
// full screen, and pushed splices, against the client SDK's test double on
// the platform road of the splicer control.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "LiveTestSupport.h"
#include "MatrixWndSupport.h"
#include "MonideskError.h"
#include "MonideskTestUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "ZVGuiDriver.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSpliceView.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"

using namespace wndtest;
using ZV_Matrix_Moudle::BandScreen;
using ZV_Matrix_Moudle::CalcBandSplice;
using ZV_Matrix_Moudle::IsSpliceInRange;
using ZV_Matrix_Moudle::SpliteScreenParam;

namespace {

// Renders a splice as "start,end,show[hidden]" so that a table row can hold it as one string. The
// hidden screens keep their order and each is followed by a space, which is why the expected texts
// end in " ]".
std::string Param(const SpliteScreenParam& p) {
    std::string out =
        std::to_string(p.start) + "," + std::to_string(p.end) + "," + std::to_string(p.show) + "[";
    for (int h : p.hidden) out += std::to_string(h) + " ";
    return out + "]";
}

// The folder for pictures people look at.
std::string PictureDir() {
    const std::string folder = std::string(ZV_TEST_BUILD_DIR) + "/test-data/wall";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

// Each case gives the band, the index of the screen where the drag began and the release point.
// The ids run from 1, but the start index and the numbers in the result are zero-based positions
// in the list. The band {50, 40, 250, 60} crosses x ranges 0-100, 100-200 and 200-300, so started
// at 0 and released on the third screen it gives "0,2,0[1 2 ]": the start screen shows the splice
// and the other covered ones are hidden. A drag the other way keeps its direction, "2,0,2[0 1 ]".
// A band ending at x = 100 only touches screen 2 and does not count as covering it.
TEST(SpliceBand, ScreensTheBandCoversAndWhereItIsReleased) {
    // Three screens in a row and one below the first; screen ids 1..4.
    const std::vector<BandScreen> row = {{1, {0, 0, 100, 100}, false},
                                         {2, {100, 0, 200, 100}, false},
                                         {3, {200, 0, 300, 100}, false},
                                         {4, {0, 100, 100, 200}, false}};
    // Only the middle screen is marked as spliced. The band starts and ends on free screens, so
    // the abort comes from a screen it merely crosses.
    std::vector<BandScreen> spliced = row;
    spliced[1].bSpliced = true;
    struct Case {
        const char* name;
        const std::vector<BandScreen>* screens;
        RECT band;
        int start;
        POINT release;
        int outcome;
        const char* param;
    } cases[] = {
        {"over 1..3, released on 3",
         &row,
         {50, 40, 250, 60},
         0,
         {250, 60},
         ZV_Matrix_Moudle::BAND_SPLICE,
         "0,2,0[1 2 ]"},
        {"started on 3, released on 1",
         &row,
         {50, 40, 250, 60},
         2,
         {50, 40},
         ZV_Matrix_Moudle::BAND_SPLICE,
         "2,0,2[0 1 ]"},
        {"over 1 and 4", &row, {50, 50, 60, 150}, 0, {60, 150}, ZV_Matrix_Moudle::BAND_SPLICE, "0,3,0[3 ]"},
        {"released on the start screen",
         &row,
         {50, 40, 250, 60},
         0,
         {60, 50},
         ZV_Matrix_Moudle::BAND_NOTHING,
         ""},
        {"inside the start screen", &row, {10, 10, 90, 90}, 0, {90, 90}, ZV_Matrix_Moudle::BAND_NOTHING, ""},
        {"touching is not covering",
         &row,
         {50, 40, 100, 60},
         0,
         {100, 60},
         ZV_Matrix_Moudle::BAND_NOTHING,
         ""},
        {"over a spliced screen",
         &spliced,
         {50, 40, 250, 60},
         0,
         {250, 60},
         ZV_Matrix_Moudle::BAND_ABORTED,
         ""},
        {"empty band", &row, {50, 40, 50, 60}, 0, {50, 60}, ZV_Matrix_Moudle::BAND_INVALID, ""},
        {"start past the screens", &row, {50, 40, 250, 60}, 4, {250, 60}, ZV_Matrix_Moudle::BAND_INVALID, ""},
    };
    for (const Case& c : cases) {
        SpliteScreenParam p;
        const int outcome = CalcBandSplice(c.band, c.start, *c.screens, c.release, p);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // The parameter is compared only when a splice came out; for the other outcomes the table
        // leaves it open.
        if (outcome == ZV_Matrix_Moudle::BAND_SPLICE) {
            EXPECT_EQ(Param(p), c.param) << c.name;
        }
    }
}

TEST(SpliceBand, ScreenNumbersFromOutsideAreChecked) {
    auto param = [](int start, int end, int show, std::vector<int> hidden) {
        return walltest::Item(start, end, show, std::move(hidden));
    };
    // The second argument is the number of screens, so with 3 the valid numbers are 0 to 2. The
    // refusals below break one field at a time: end 3, start -1, show 5, then a hidden screen 3.
    EXPECT_TRUE(IsSpliceInRange(param(0, 2, 0, {1, 2}), 3));
    EXPECT_FALSE(IsSpliceInRange(param(0, 3, 0, {1, 2}), 3));
    EXPECT_FALSE(IsSpliceInRange(param(-1, 2, 0, {1}), 3));
    EXPECT_FALSE(IsSpliceInRange(param(0, 2, 5, {1}), 3));
    EXPECT_FALSE(IsSpliceInRange(param(0, 2, 0, {1, 3}), 3));
    // With no screens at all even number 0 is out of range.
    EXPECT_FALSE(IsSpliceInRange(param(0, 0, 0, {}), 0));
}

// A wall of three screens in a row (one window each) and one below, in a 600 x 400 host, whose
// splicer control has its record (platform road) and is initialised by the relayout.
class WallSplice : public WallWndTest {
protected:
    // The order matters: the canned record must be in place before the fetch starts, and the
    // record must have arrived before the relayout, because the relayout is what initialises the
    // splicer control from it.
    void MakeSplicedWall(const char* spliteinfo = "") {
        // The last four numbers of each row are left, top, right and bottom in a 300 x 100 layout
        // that is scaled to the client area. In a client 600 wide, screen 2 (100 to 200) therefore
        // takes x 200 to 400, less its margins.
        MakeWall(SplitXml({{1, 1, 1, 0, 0, 100, 50},
                           {2, 2, 1, 100, 0, 200, 50},
                           {3, 3, 1, 200, 0, 300, 50},
                           {4, 4, 1, 0, 50, 100, 100}}),
                 600, 400, false);
        SplicerInfo info{};
        info.id = 4;
        info.vmsid = 6;
        info.usetype = 0;
        strcpy(info.spliteinfo, spliteinfo);
        vmsfake::SetReplies("GetSplicerInfo_V4", {vmsfake::RecordBytes(info)});
        wall->m_splicerCtrl.StartGetSplicerInfo();
        ASSERT_TRUE(walltest::Eventually([&] { return wall->m_splicerCtrl.HasSplicerInfo(); }));
        ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
        // The relayout was only posted, so nothing happens until the queue is pumped here.
        ZVGui_PumpMessages();
        ASSERT_TRUE(wall->m_splicerCtrl.IsInitialised());
        // The unspliced rectangles are kept as the reference for unions and restores. They are
        // indexed by screen number, so slot 0 stays unused.
        for (int s = 1; s <= 4; ++s) own[s] = wall->m_screens[s - 1]->GetRect();
        // Setup ends here; what the tests ask of the SDK double afterwards is their own. The login
        // handle is set after the reset so that those calls find a non-null one.
        vmsfake::Reset();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5000));
    }
    CMatrixScreen* Screen(int s) { return wall->m_screens[s - 1]; }
    // Gives the arguments of the call only if it was made exactly once. No call or a repeated one
    // yields {-1}, which equals none of the expected lists, so the comparison fails in both cases.
    std::vector<long long> SpliceCall(const char* name) {
        const auto calls = vmsfake::CallsOf(name);
        return calls.size() == 1 ? calls[0].ints : std::vector<long long>{-1};
    }
    RECT own[5]{};
};

TEST_F(WallSplice, BandDraggedOverThreeScreensSplicesThemIntoTheFirst) {
    MakeSplicedWall();
    const POINT from = At(Wnd(1, 1)->GetPlayHwnd());
    const POINT to{At(Wnd(3, 1)->GetPlayHwnd()).x, from.y + 40};
    RECT desk{0, 0, 600, 400};
    std::vector<DWORD> before(600 * 400), during(600 * 400), after(600 * 400);
    // The shots are 600 pixels wide and start at the desktop's origin, so a point maps straight to
    // y * 600 + x. The mask drops the top byte and leaves 0xRRGGBB.
    auto px = [](const std::vector<DWORD>& shot, POINT p) { return shot[p.y * 600 + p.x] & 0xFFFFFF; };
    // Lies on screen 2, halfway down the 40-pixel-high band, so the pointer's path from screen 1
    // to screen 3 covers it.
    const POINT inBand{own[2].left + 15, from.y + 20};
    const POINT gap{own[1].right + 1, own[1].top + 40};  // between screens 1 and 2
    ASSERT_TRUE(ZVGui_ComposeScreen(&desk, before.data(), 600 * 4));

    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectMouseMove(from.x, from.y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, from.x, from.y);
    ZVGui_PumpMessages();
    // The press alone starts the drag, before any movement.
    ASSERT_TRUE(wall->SpliceView().IsDragging());
    ZVGui_InjectMouseMove(to.x, to.y);
    ZVGui_PumpMessages();

    // The band: from the press to the pointer, a half-transparent blue over the screens.
    const HWND band = wall->SpliceView().BandWnd();
    ASSERT_TRUE(band && ::IsWindowVisible(band));
    const RECT want{from.x, from.y, to.x, to.y};
    EXPECT_EQ(Rect(wall->SpliceView().BandRect()), Rect(want));
    RECT at{};
    ::GetWindowRect(band, &at);
    EXPECT_EQ(Rect(at), Rect(want));
    BYTE alpha = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(band, nullptr, &alpha, nullptr));
    EXPECT_EQ(alpha, 140);
    const std::string dir = PictureDir();
    ASSERT_TRUE(SaveScreenPng(&desk, (dir + "/wall_splice_band.png").c_str()));
    ASSERT_TRUE(ZVGui_ComposeScreen(&desk, during.data(), 600 * 4));
    // RGB(43, 181, 255) at 140/255 over what was there.
    const DWORD under = px(before, inBand), seen = px(during, inBand);
    const int band8[3] = {43, 181, 255};
    // 140 and 115 add up to 255, the weights of the band and of what lies under it. Over a pixel
    // whose red is 23 the expected red is (43 * 140 + 23 * 115) / 255 = 33. The tolerance of 3
    // leaves room for rounding in the compositor.
    for (int c = 0; c < 3; ++c) {
        const int u = (under >> (16 - 8 * c)) & 0xFF, v = (seen >> (16 - 8 * c)) & 0xFF;
        EXPECT_NEAR(v, (band8[c] * 140 + u * 115) / 255, 3) << "channel " << c;
    }
    // A point 30 pixels under the band's lower edge must keep its colour, which shows that the
    // band tints only its own rectangle.
    const POINT below{inBand.x, to.y + 30};
    EXPECT_EQ(px(during, below), px(before, below)) << "below the band";

    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, to.x, to.y);
    ZVGui_PumpMessages();
    // The release must undo everything the press set up: the drag state, the visible band and the
    // mouse capture. A capture left behind would keep sending mouse input to the wall.
    EXPECT_FALSE(wall->SpliceView().IsDragging());
    EXPECT_FALSE(::IsWindowVisible(band));
    EXPECT_EQ(::GetCapture(), nullptr);
    // start 0, end 2, show 0, two hidden: 1 and 2.
    EXPECT_EQ(SpliceCall("StartSplite_V4"), (std::vector<long long>{0, 2, 0, 2, 1, 2}));
    ASSERT_EQ(wall->SpliceView().Splites().size(), 1u);
    // Being hidden and being spliced are separate states: screens 2 and 3 are both, while the
    // display screen 1 is spliced but stays visible.
    EXPECT_FALSE(Screen(2)->IsWndVisible(1));
    EXPECT_FALSE(Screen(3)->IsWndVisible(1));
    EXPECT_TRUE(Screen(1)->IsWndVisible(1));
    EXPECT_TRUE(Screen(1)->IsSpliced() && Screen(2)->IsSpliced() && Screen(3)->IsSpliced());
    EXPECT_FALSE(Screen(4)->IsSpliced());
    // The union takes its left and top from the first screen and its right and bottom from the
    // last. The single window then fills it with a 2-pixel margin on each side.
    const RECT u{own[1].left, own[1].top, own[3].right, own[3].bottom};
    EXPECT_EQ(Rect(Screen(1)->GetRect()), Rect(u)) << "the union of the first and last screen";
    EXPECT_EQ(Rect(Wnd(1, 1)->m_rect), Rect(RECT{u.left + 2, u.top + 2, u.right - 2, u.bottom - 2}));
    EXPECT_EQ(wall->m_nSelScreen, 1);
    ASSERT_TRUE(SaveWindowPng(wall->m_hWnd, (dir + "/wall_spliced.png").c_str()));
    ASSERT_TRUE(ZVGui_ComposeScreen(&desk, after.data(), 600 * 4));
    // One display rectangle: the idle pane of screen 1 now runs over the gap to screen 2.
    EXPECT_NE(px(before, gap), 0x171717u);
    // The check before this one matters as much: the gap had another colour at first, so finding
    // the pane's colour there now proves that the window grew across it.
    EXPECT_EQ(px(after, gap), 0x171717u);

    // A second drag cannot start on a screen in the splice.
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, to.x, to.y);
    ZVGui_PumpMessages();
    // The pointer is still at the release point, which now belongs to the merged area, so the
    // press must be ignored.
    EXPECT_FALSE(wall->SpliceView().IsDragging());
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, to.x, to.y);
    ZVGui_PumpMessages();

    // A new client size lays the screens out again: the splice keeps its shape.
    ::MoveWindow(host, 0, 0, 600, 300, TRUE);
    ::MoveWindow(wall->m_hWnd, 0, 0, 600, 300, TRUE);
    wall->ShowScreens(false);
    const RECT u2{3, 3, 598, 148};  // screens 1 to 3 in the top half of 600 x 300
    EXPECT_EQ(Rect(Screen(1)->GetRect()), Rect(u2));
    EXPECT_FALSE(Screen(2)->IsWndVisible(1));
    EXPECT_FALSE(Screen(3)->IsWndVisible(1));
    EXPECT_TRUE(Screen(1)->IsWndVisible(1));
    // The references are replaced because stopping the splice must bring the screens back in the
    // new 600 x 300 layout, not at the places they had when the splice was made.
    own[1] = RECT{3, 3, 198, 148};
    own[2] = RECT{200, 3, 398, 148};
    own[3] = RECT{400, 3, 598, 148};

    // Stop: only the display screen stops it; the screens come back.
    EXPECT_EQ(wall->SpliteStop(2), 1) << "not a display screen";
    EXPECT_TRUE(vmsfake::CallsOf("StopSplite_V4").empty());
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_SPLICE_STOP, 1, 0);
    ZVGui_PumpMessages();
    // The stop carries the same six numbers as the start: start, end, show, the hidden count and
    // the hidden screens.
    EXPECT_EQ(SpliceCall("StopSplite_V4"), (std::vector<long long>{0, 2, 0, 2, 1, 2}));
    EXPECT_TRUE(wall->SpliceView().Splites().empty());
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(Rect(Screen(s)->GetRect()), Rect(own[s])) << s;
        EXPECT_TRUE(Screen(s)->IsWndVisible(1)) << s;
        EXPECT_FALSE(Screen(s)->IsSpliced()) << s;
    }
}

TEST_F(WallSplice, DragsThatSpliceNothing) {
    MakeSplicedWall();
    const POINT p1 = At(Wnd(1, 1)->GetPlayHwnd());
    const POINT p2 = At(Wnd(2, 1)->GetPlayHwnd());
    // Released back on the start screen.
    livetest::DragMouse(p1, POINT{p1.x + 5, p1.y + 5});
    // Released over screen 2 while screens 2 and 3 are already a splice.
    ASSERT_EQ(wall->ApplySpliteRecord(walltest::Item(1, 2, 1, {2}), true), 0);
    // The existing splice was applied as already done, so it made no SDK call of its own, and the
    // empty call list below speaks for the two drags alone.
    livetest::DragMouse(p1, POINT{p2.x, p2.y + 20});
    EXPECT_TRUE(vmsfake::CallsOf("StartSplite_V4").empty());
    EXPECT_EQ(wall->SpliceView().Splites().size(), 1u);
    EXPECT_FALSE(Screen(1)->IsSpliced());
}

TEST_F(WallSplice, DragIsNotStartedWithoutTheMasterServiceOrTheSplicerRecord) {
    MakeSplicedWall();
    const POINT p1 = At(Wnd(1, 1)->GetPlayHwnd());
    // The first argument is the master service; the other two stay online, so the refusal can only
    // come from it.
    Services(0, 1, 1);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, p1.x, p1.y);
    ZVGui_PumpMessages();
    EXPECT_FALSE(wall->SpliceView().IsDragging()) << "master service offline";
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, p1.x, p1.y);
    Services(1, 1, 1);
    vmsfake::SetResult("GetSplicerInfo_V4", 10006);
    // Asking again gives up the record held so far, and this fetch fails. The services are back
    // online by now, which leaves the missing record as the only reason to refuse the press.
    wall->m_splicerCtrl.StartGetSplicerInfo();
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, p1.x, p1.y);
    ZVGui_PumpMessages();
    EXPECT_FALSE(wall->SpliceView().IsDragging()) << "no splicer record";
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, p1.x, p1.y);
    ZVGui_PumpMessages();
}

TEST_F(WallSplice, RefusedSplicesAndFullScreen) {
    MakeSplicedWall();
    mdtest::TraceCapture trace;
    // The splicer refuses: the screens stay.
    vmsfake::QueueResult("StartSplite_V4", 10006);
    // The SDK's error code is passed through unchanged, and the view is touched only after the
    // splicer has accepted.
    EXPECT_EQ(wall->ApplySpliteRecord(walltest::Item(0, 2, 0, {1, 2}), false), 10006);
    EXPECT_TRUE(wall->SpliceView().Splites().empty());
    EXPECT_TRUE(Screen(2)->IsWndVisible(1));
    // Screen numbers outside the wall are refused before the splicer is asked.
    EXPECT_EQ(wall->ApplySpliteRecord(walltest::Item(0, 7, 0, {1}), false), 1);
    // The range check covers splices marked as already done too, since their numbers come from
    // outside as well.
    EXPECT_EQ(wall->ApplySpliteRecord(walltest::Item(0, 1, 0, {-3}), true), 1);
    // The one call counted is the refused one above; neither out-of-range splice got as far as the
    // SDK.
    EXPECT_EQ(vmsfake::CallsOf("StartSplite_V4").size(), 1u);

    // Full screen: every screen, shown on screen 2.
    ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_SPLICE_FULL, 2, 0);
    ZVGui_PumpMessages();
    const auto calls = vmsfake::CallsOf("StartSplite_V4");
    ASSERT_EQ(calls.size(), 2u);
    // Start 0, end 3, show 1, then four hidden screens, 0 to 3. For full screen the hidden list
    // names every screen, the display screen 1 included, so the view has to keep that one visible
    // despite the list.
    EXPECT_EQ(calls[1].ints, (std::vector<long long>{0, 3, 1, 4, 0, 1, 2, 3}));
    EXPECT_TRUE(Screen(2)->IsWndVisible(1));
    for (int s : {1, 3, 4}) {
        EXPECT_FALSE(Screen(s)->IsWndVisible(1)) << s;
    }
    // The rectangle again comes from the first and last screens only. Here both stand in the left
    // column, so it covers that column from top to bottom.
    EXPECT_EQ(Rect(Screen(2)->GetRect()), Rect(RECT{own[1].left, own[1].top, own[4].right, own[4].bottom}));
    // A second one is refused with a message.
    ZVGui_ClearModalLog();
    // Any active splice blocks full screen. The log was cleared just before, so the single entry
    // is this refusal, and the call count below stays at 2.
    EXPECT_EQ(wall->SpliteFullScreen(0), 1);
    ASSERT_EQ(ZVGui_GetModalLogCount(), 1);
    ZVGuiModalRecord m{};
    ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &m));
    EXPECT_NE(std::string(m.text).find("请先停止所有的拼接屏幕"), std::string::npos);
    EXPECT_EQ(vmsfake::CallsOf("StartSplite_V4").size(), 2u);
    // Stopping it gives every screen back.
    vmsfake::QueueResult("StopSplite_V4", 10006);
    // The view drops a splice only once the splicer has agreed to stop it. Had it gone after the
    // refusal, the retry below would find nothing to stop.
    EXPECT_EQ(wall->SpliteStop(2), 10006) << "a refused stop leaves the splice";
    EXPECT_EQ(wall->SpliceView().Splites().size(), 1u);
    EXPECT_EQ(wall->SpliteStop(2), 0);
    for (int s = 1; s <= 4; ++s) {
        EXPECT_TRUE(Screen(s)->IsWndVisible(1)) << s;
    }
}

TEST_F(WallSplice, PushedSplicesAreShownAsDoneAndGoWithTheScreens) {
    MakeSplicedWall();
    // The last argument says that the splice has already been carried out, so only the view
    // changes and no start request goes to the SDK.
    EXPECT_EQ(wall->ApplySpliteRecord(walltest::Item(0, 1, 0, {1}), true), 0);
    EXPECT_EQ(wall->ApplySpliteRecord(walltest::Item(0, 9, 0, {9}), true), 1) << "outside the wall";
    EXPECT_EQ(wall->SpliceView().Splites().size(), 1u);
    EXPECT_TRUE(vmsfake::CallsOf("StartSplite_V4").empty()) << "a pushed splice is done already";
    EXPECT_FALSE(Screen(2)->IsWndVisible(1));
    // The same splice again changes nothing.
    EXPECT_EQ(wall->ApplySpliteRecord(walltest::Item(0, 1, 0, {1}), true), 0);
    // A repeated splice reports success but is not listed twice, so a single stop is enough to end
    // it.
    EXPECT_EQ(wall->SpliceView().Splites().size(), 1u);
    // The screens go: the splices with them.
    ::SendMessageW(wall->m_hWnd, WM_ZV_MATRIX_DESTROY_SCREENS, 0, 0);
    // The destroy message was sent, not posted, so it has been handled by now without pumping.
    EXPECT_TRUE(wall->SpliceView().Splites().empty());
}
