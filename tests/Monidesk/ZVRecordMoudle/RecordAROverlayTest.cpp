// The playback AR overlay over a playing pane of the playback window: labels and parameters come
// in through the pane's AR callbacks and the layered picture is read back from the compositor.
#include <gtest/gtest.h>

#include <cstring>

#include "ARTestSupport.h"
#include "DrawTestSupport.h"
#include "RecordTestSupport.h"
#include "ZVGuiDriver.h"
#include "ZVRecordMoudle/RecordARViewDlg.h"
#include "common_ui/WndMessages.h"

using namespace ZV_Live_Moudle;
using namespace ZV_Record_Moudle;
using guitest::ColorDiff;

namespace {

class RecordAROverlay : public recordtest::RecordTest {
protected:
    static void PaintVideo(CRecordPlaySubDlg* pane) { artest::FillClient(pane->Surface()->GetSafeHwnd(), RGB(255, 0, 0)); }
    static void PumpAll() {
        for (int i = 0; i < 6; ++i) ZVGui_PumpMessages();
    }
};

using artest::Label;

// Nothing is hidden: a vector label in the top-left quarter gets its arrow and box even with the
// pane's linked-video flag set. Negative counts redraw and keep the labels.
TEST_F(RecordAROverlay, DrawsEveryLabelAndKeepsThemOnANegativeCount) {
    MakeSet(1);
    ASSERT_EQ(StartFile(1), 0);
    CRecordPlaySubDlg* pane = Pane(1);
    pane->FirstImageFrame();
    PumpAll();
    RecordARLabelCallBack(0, 1, 0, nullptr, pane);  // no overlay yet: nothing happens
    ASSERT_NE(pane->ToolBar(), nullptr);
    vmsfake::Reset();
    ::SendMessageW(pane->GetSafeHwnd(), WM_ZV_AR_ON, 0, 0);  // the tool bar's AR button
    CRecordARViewDlg* overlay = ZV_Record_Moudle::RecordAROverlay(pane);
    ASSERT_NE(overlay, nullptr);
    std::vector<vmsfake::Call> calls = vmsfake::CallsOf("AREnabel");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pointers[0], pane->PlayHandle());
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{1}));
    PumpAll();
    ASSERT_TRUE(overlay->IsWindowVisible());
    CRect client;
    overlay->GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    ASSERT_GE(w, 195);
    pane->m_bPipOn = true;

    const SARLabelInfo labels[] = {Label(1, 1, {{300, 250}, {800, 250}}), Label(2, 0, {{1500, 1080}})};
    PaintVideo(pane);
    RecordARLabelCallBack(0, 2, 0, labels, pane);
    float param[9] = {0, 45, 5, 0, 0, 0, 0, 100, 30};
    RecordARParamCallBack(0, reinterpret_cast<const char*>(param), pane);
    PumpAll();
    std::vector<SARLabelItem> items = overlay->Items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, AR_ITEM_DIAL);
    EXPECT_EQ(items[0].y, h - 44);
    EXPECT_EQ(items[3].pan, 45.0f);

    const guitest::Picture shot = guitest::ComposeWindow(pane->GetSafeHwnd());
    auto at = [&](POINT p) {
        ::MapWindowPoints(overlay->GetSafeHwnd(), pane->GetSafeHwnd(), &p, 1);
        return shot.Color(p.x, p.y);
    };
    const POINT anchor = MapLabelPoint(w, h, 300, 250);
    const POINT tip = MapLabelPoint(w, h, 800, 250);
    EXPECT_LE(ColorDiff(at(POINT{tip.x - 60, tip.y}), RGB(255, 128, 0)), 8);
    EXPECT_GT(ColorDiff(at(anchor), RGB(255, 0, 0)), 60) << "the marker in the top-left quarter";
    EXPECT_NE(items[4].hitRect.right, 0) << "the box was laid out";
    const std::string png = std::string(ZV_TEST_BUILD_DIR) + "/test-data/ar_record_overlay.png";
    ::SaveWindowPng(pane->GetSafeHwnd(), png.c_str());

    RecordARLabelCallBack(0, -1, 0, labels, pane);
    PumpAll();
    EXPECT_EQ(overlay->Items().size(), 5u);
    vmsfake::Reset();
    ::SendMessageW(pane->GetSafeHwnd(), WM_ZV_AR_OFF, 0, 0);
    EXPECT_EQ(overlay->Items().size(), 4u);
    EXPECT_FALSE(overlay->IsWindowVisible());
    calls = vmsfake::CallsOf("AREnabel");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{0}));

    // On again, then a stop of the playback turns it off with the labels gone.
    ::SendMessageW(pane->GetSafeHwnd(), WM_ZV_AR_ON, 0, 0);
    EXPECT_EQ(ZV_Record_Moudle::RecordAROverlay(pane), overlay) << "made once";
    RecordARLabelCallBack(0, 2, 0, labels, pane);
    PumpAll();
    EXPECT_TRUE(overlay->IsWindowVisible());
    EXPECT_EQ(overlay->Items().size(), 5u);
    ASSERT_EQ(pane->RecordStop(), 0);
    EXPECT_FALSE(overlay->IsWindowVisible());
    EXPECT_EQ(overlay->Items().size(), 4u);
    EXPECT_FALSE(pane->m_bAROn);
}

}  // namespace
