// What the container shows: a 1000 x 600 nine-split rendered by the compositor and decoded by
// ffmpeg, probed for the gaps, the focus frame and the idle panes; and the surfaces' state pictures.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "UiTestSupport.h"

#include "ZVDataMgt/TreeDataMgt.h"
#include "common_ui/CommonAskDlg.h"
#include "common_ui/SetContinuCaptureTimeDlg.h"
#include "ZVGdi.h"
#include "ZVWin32CodePage.h"
#include "zv_test_support.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

// A PNG decoded by ffmpeg into RGB rows.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    std::array<int, 3> At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};

Picture Decode(const std::string& png, int width, int height) {
    const zvtest::ProcessResult r =
        zvtest::RunProcess({"ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.size(), static_cast<size_t>(width) * height * 3);
    return Picture{width, height, r.out};
}

class Paint : public UiTest {
protected:
    Picture Render(CWnd* w, const std::string& name) {
        CRect r;
        w->GetWindowRect(&r);
        const std::string png = tmp.File(name);
        EXPECT_TRUE(SaveWindowPng(w->m_hWnd, png.c_str()));
        return Decode(png, r.Width(), r.Height());
    }
    zvtest::TempDir tmp;
};

const std::array<int, 3> kGap{10, 10, 10}, kFocus{45, 130, 184}, kIdle{23, 23, 23};

TEST_F(Paint, NineSplitShowsGapsFocusFrameAndIdlePanes) {
    TestContainer* c = MakeContainer(1000, 600);
    c->ChangeDispSplit(9);
    ZVGui_PumpMessages();
    const Picture p = Render(c, "nine.png");
    ASSERT_EQ(p.rgb.size(), 1000u * 600 * 3);
    // The 2 px gaps and margins away from the focused pane 1.
    for (const auto& [x, y] : {std::pair<int, int>{335, 300},
                               {334, 450},
                               {666, 300},
                               {667, 500},
                               {500, 399},
                               {500, 400},
                               {850, 200},
                               {850, 201},
                               {0, 500},
                               {999, 300},
                               {500, 599},
                               {998, 598}})
        EXPECT_EQ(p.At(x, y), kGap) << x << "," << y;
    // The focus frame beside pane 1.
    for (const auto& [x, y] : {std::pair<int, int>{1, 100}, {100, 1}, {1, 10}, {300, 1}})
        EXPECT_EQ(p.At(x, y), kFocus) << x << "," << y;
    // Every pane is idle up to its first and last columns and rows.
    for (int i = 1; i <= 9; ++i) {
        const CRect r = c->PaneRect(i);
        const int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
        for (const auto& [x, y] : {std::pair<int, int>{r.left, my},
                                   {r.right - 1, my},
                                   {mx, r.top},
                                   {mx, r.bottom - 1},
                                   {r.left, r.top},
                                   {r.right - 1, r.bottom - 1}})
            EXPECT_EQ(p.At(x, y), kIdle) << "pane " << i << " at " << x << "," << y;
    }
    // The frame follows the focus.
    c->SetFocusIndex(5, 0);
    ZVGui_PumpMessages();
    const Picture q = Render(c, "focus5.png");
    const CRect r5 = c->PaneRect(5);
    EXPECT_EQ(q.At(1, 100), kGap);
    EXPECT_EQ(q.At(r5.left - 1, (r5.top + r5.bottom) / 2), kFocus);
    EXPECT_EQ(q.At((r5.left + r5.right) / 2, r5.bottom + 1), kFocus);
}

TEST_F(Paint, OnePaneHasNoFocusFrame) {
    TestContainer* c = MakeContainer(400, 300, 1);
    ZVGui_PumpMessages();
    const Picture p = Render(c, "one.png");
    EXPECT_EQ(p.At(1, 100), kGap);
    EXPECT_EQ(p.At(100, 1), kGap);
    EXPECT_EQ(p.At(2, 100), kIdle);
}

TEST_F(Paint, SurfaceStatesHaveTheirBackgrounds) {
    TestContainer* c = MakeContainer(400, 300, 1, 1);
    CVideoPlayStatic* surface = c->Pane(1)->m_pSurface;
    struct Case {
        int state;
        std::array<int, 3> corner;  // the bottom-right pixel, away from the texts
    };
    const Case cases[] = {{SURFACE_IDLE, kIdle},
                          {SURFACE_CONNECTING, {40, 40, 40}},
                          {SURFACE_OFFLINE, {40, 40, 40}},
                          {SURFACE_FAILED, {40, 40, 40}}};
    for (const Case& k : cases) {
        surface->SetState(k.state);
        surface->Invalidate();
        ZVGui_PumpMessages();
        const Picture p = Render(surface, "state.png");
        EXPECT_EQ(p.At(p.width - 1, p.height - 1), k.corner) << k.state;
        // The text band's texts start at the top-left in white (anti-aliased).
        int ink = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 48; ++x) {
                const auto px = p.At(x, y);
                ink += px[0] > 200 && px[1] > 200 && px[2] > 200;
            }
        }
        EXPECT_EQ(ink > 20, k.state != SURFACE_IDLE) << k.state << " " << ink;
    }
}

// Renders the dialog the responder shows, then closes it.
struct Snapshot {
    std::string path;
    static int Answer(const ZVGuiModalInfo* info, void* user) {
        ZVGui_PumpMessages();
        SaveWindowPng(info->hwnd, static_cast<Snapshot*>(user)->path.c_str());
        return IDCANCEL;
    }
};

TEST_F(Paint, AskBoxHasItsBandsSeparatorsAndBorder) {
    Snapshot shot{tmp.File("ask.png")};
    ZVGui_SetModalScript(&Snapshot::Answer, &shot);
    CCommonAskDlg ask(L"询问", L"确定导出连续抓图所抓的图片吗？", 1);
    ask.DoModal();
    ZVGui_SetModalScript(nullptr, nullptr);
    const CRect& c = ask.m_layout.client;
    const Picture p = Decode(shot.path, c.Width(), c.Height());
    ASSERT_EQ(p.width, c.Width());
    const std::array<int, 3> light{243, 243, 243}, white{255, 255, 255}, line{199, 203, 212};
    EXPECT_EQ(p.At(c.Width() - 5, 20), light);              // title band, right of the title
    EXPECT_EQ(p.At(5, 60), white);                          // body, left of the text
    EXPECT_EQ(p.At(5, c.Height() - 5), light);              // button band, left of the buttons
    EXPECT_EQ(p.At(c.Width() / 2, c.Height() - 5), light);  // between the two buttons
    EXPECT_EQ(p.At(0, 100), line);                          // border
    EXPECT_EQ(p.At(c.Width() - 1, 100), line);
    EXPECT_EQ(p.At(5, 35), line);  // separators
    EXPECT_EQ(p.At(5, c.Height() - 45), line);
}

// The pixels of the rectangle's inside that stand out from the fill (the caption's strokes).
std::vector<bool> Strokes(const Picture& p, const CRect& r, const std::array<int, 3>& fill) {
    std::vector<bool> out;
    for (int y = r.top + 2; y < r.bottom - 2; ++y)
        for (int x = r.left + 2; x < r.right - 2; ++x) {
            const std::array<int, 3> c = p.At(x, y);
            out.push_back(std::abs(c[0] - fill[0]) + std::abs(c[1] - fill[1]) + std::abs(c[2] - fill[2]) >
                          120);
        }
    return out;
}

TEST_F(Paint, PaintedDialogsShowTheirButtonPicturesWithTheirCaptions) {
    // OK shows PNG 1179 and Cancel PNG 1178, the placeholders' fills, each with its caption over
    // it: a person tells "保存" from "退出" and "确定" from "取消".
    const std::array<int, 3> okFill{45, 130, 184}, cancelFill{230, 230, 230};
    struct Case {
        const char* name;
        std::function<CDialog*()> make;
    };
    const Case cases[] = {
        {"ask", [] { return new CCommonAskDlg(L"询问", L"确定导出连续抓图所抓的图片吗？", 1); }},
        {"interval",
         [] {
             auto* dlg = new CSetContinuCaptureTimeDlg;
             dlg->m_strInitialText = L"1.0";
             return dlg;
         }},
    };
    std::vector<std::vector<bool>> okCaptions;
    for (const Case& k : cases) {
        // Kept in the build tree for people to look at.
        Snapshot shot{std::string(ZV_TEST_BUILD_DIR) + "/test-data/" + k.name + "_buttons.png"};
        ZVGui_SetModalScript(&Snapshot::Answer, &shot);
        std::unique_ptr<CDialog> dlg(k.make());
        dlg->DoModal();
        ZVGui_SetModalScript(nullptr, nullptr);
        const PaintedDialogLayout& l = k.name == std::string("ask")
                                           ? static_cast<CCommonAskDlg*>(dlg.get())->m_layout
                                           : static_cast<CSetContinuCaptureTimeDlg*>(dlg.get())->m_layout;
        const Picture p = Decode(shot.path, l.client.Width(), l.client.Height());
        ASSERT_EQ(p.width, l.client.Width()) << k.name;
        EXPECT_EQ(p.At(l.ok.left + 3, l.ok.top + 3), okFill) << k.name;
        EXPECT_EQ(p.At(l.cancel.right - 4, l.cancel.bottom - 4), cancelFill) << k.name;
        const std::vector<bool> ok = Strokes(p, l.ok, okFill), cancel = Strokes(p, l.cancel, cancelFill);
        const auto count = [](const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); };
        EXPECT_GT(count(ok), 40) << k.name << ": the OK button shows its caption";
        EXPECT_GT(count(cancel), 40) << k.name << ": the Cancel button shows its caption";
        ASSERT_EQ(ok.size(), cancel.size());
        size_t differ = 0;
        for (size_t i = 0; i < ok.size(); ++i) differ += ok[i] != cancel[i];
        EXPECT_GT(differ, 40u) << k.name << ": OK and Cancel look alike";
        okCaptions.push_back(ok);
    }
    // "确定" and "保存" on the same picture still differ.
    ASSERT_EQ(okCaptions.size(), 2u);
    ASSERT_EQ(okCaptions[0].size(), okCaptions[1].size());
    size_t differ = 0;
    for (size_t i = 0; i < okCaptions[0].size(); ++i) differ += okCaptions[0][i] != okCaptions[1][i];
    EXPECT_GT(differ, 40u);
}

TEST_F(Paint, FailureTextNamesTheNodeAndTheCode) {
    // The platform's texts are in the ANSI code page.
    const std::string tree =
        ZVUtf8ToAnsi(R"({"SubNode":[{"ID":"1_2_#_#_99","Name":"平台","Type":"DOMAIN","SubNode":[
        {"ID":"1_2_3_4_101","Name":"大门","Type":"VIDEO_CHN"}]}]})");
    CTreeDataMgt::OnTreeData(tree.c_str(), CTreeDataMgt::GetInstance()->m_pTreeDataMgt);
    TestContainer* c = MakeContainer(400, 300, 1, 1);
    TestSurface* surface = c->Pane(1)->Surface();
    surface->m_strNodeId = "1_2_3_4_101";
    surface->m_nErrorCode = 10038;
    EXPECT_STREQ(surface->FailureText().GetString(), L"平台→大门 播放失败,错误码: 10038");
}

}  // namespace
