// The live AR overlay over a playing pane of the live window: labels come in through the pane's
// AR callback, the overlay's layered picture is read back from the compositor over a red video.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "ARTestSupport.h"
#include "DrawTestSupport.h"
#include "LiveTestSupport.h"
#include "ZVGuiDriver.h"
#include "ZVLiveMoudle/ARLabel/ARLabelConfig.h"
#include "ZVLiveMoudle/ARLabel/RealPlayARViewDlg.h"
#include "Vmsclient/VmsclientError.h"
#include "common_ui/WndMessages.h"

using namespace ZV_Live_Moudle;
using guitest::ColorDiff;

namespace {

using livetest::kCam;

using artest::Label;

class AROverlay : public livetest::LiveTest {
protected:
    CRealPlaySubDlg* Playing() {
        MakeLive(1);
        EXPECT_EQ(Req(0, 1, kCam), 0);
        CRealPlaySubDlg* pane = live->LivePane(1);
        pane->FirstImageFrame();
        ZVGui_PumpMessages();
        return pane;
    }
    // The surface shows a red picture.
    static void PaintVideo(CRealPlaySubDlg* pane) { artest::FillClient(pane->Surface()->GetSafeHwnd(), RGB(255, 0, 0)); }
    static void Pump() {
        for (int i = 0; i < 6; ++i) ZVGui_PumpMessages();
    }
    // The overlay's client point as a point of the pane's picture.
    static POINT InPane(CRealPlaySubDlg* pane, CRealPlayARViewDlg* overlay, POINT p) {
        ::MapWindowPoints(overlay->GetSafeHwnd(), pane->GetSafeHwnd(), &p, 1);
        return p;
    }
};

TEST_F(AROverlay, LabelsAreDrawnOverTheVideoAndClicksPassWhereItIsClear) {
    CRealPlaySubDlg* pane = Playing();
    ASSERT_EQ(pane->SendMessage(WM_ZV_AR_ON, 0, 0), 0);
    Pump();
    auto* overlay = dynamic_cast<CRealPlayARViewDlg*>(pane->AROverlay());
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->IsWindowVisible());
    CRect client;
    overlay->GetClientRect(&client);
    ASSERT_GE(client.Width(), 400);

    float param[9] = {0, 90.0f, 10.0f, 0, 0, 0, 0, 116.0f, 39.0f};
    RealPlayARParamCallBack(0, reinterpret_cast<const char*>(param), pane);
    // A vector in the right half, a point, and one with a point off the picture.
    const SARLabelInfo labels[] = {
        Label(1, 1, {{1100, 700}, {1700, 700}}, "Arrow"),
        Label(2, 0, {{1400, 200}}, "Gate"),
        Label(3, 0, {{1400, 1080}}, "Bad"),
        Label(4, 0, {{300, 200}}, "TopLeft"),
    };
    PaintVideo(pane);
    RealPlayARLabelCallBack(0, 4, 0, labels, pane);
    Pump();
    const std::vector<SARLabelItem> items = overlay->Items();
    ASSERT_EQ(items.size(), 7u) << "four fixed items and the three valid labels";

    const guitest::Picture shot = guitest::ComposeWindow(pane->GetSafeHwnd());
    ASSERT_TRUE(shot.Valid());
    const int w = client.Width(), h = client.Height();
    auto at = [&](POINT p) {
        const POINT q = InPane(pane, overlay, p);
        return shot.Color(q.x, q.y);
    };
    // Where the overlay is clear the video shows.
    EXPECT_LE(ColorDiff(at(POINT{w / 2, h / 8}), RGB(255, 0, 0)), 24);
    // The arrow's shaft: half-transparent yellow over red.
    const POINT start = MapLabelPoint(w, h, 1100, 700), tip = MapLabelPoint(w, h, 1700, 700);
    EXPECT_LE(ColorDiff(at(POINT{tip.x - 70, tip.y}), RGB(255, 128, 0)), 8);
    (void)start;
    // The leader of the point label, on its horizontal run.
    LabelPointF leader[3];
    CalcLeader(client, MapLabelPoint(w, h, 1400, 200).x, MapLabelPoint(w, h, 1400, 200).y, leader);
    const POINT mid{static_cast<LONG>((leader[1].x + leader[2].x) / 2), static_cast<LONG>(leader[1].y)};
    const int leaderDiff = std::min(ColorDiff(at(mid), RGB(0x28, 0x92, 0xFF)),
                                    ColorDiff(at(POINT{mid.x, mid.y - 1}), RGB(0x28, 0x92, 0xFF)));
    EXPECT_LE(leaderDiff, 3);
    // The pan-tilt banner has its white text.
    const SARLabelItem& banner = items[2];
    ASSERT_EQ(banner.kind, AR_ITEM_PANTILT);
    int white = 0;
    for (int y = banner.y; y < banner.y + banner.height; ++y)
        for (int x = banner.x; x < banner.x + banner.width; ++x)
            if (ColorDiff(at(POINT{x, y}), RGB(255, 255, 255)) < 40) ++white;
    EXPECT_GT(white, 20);
    // The label in the top-left quarter shows its marker until a linked video covers that quarter.
    const POINT topLeft = MapLabelPoint(w, h, 300, 200);
    EXPECT_GT(ColorDiff(at(topLeft), RGB(255, 0, 0)), 60);
    const std::string png = std::string(ZV_TEST_BUILD_DIR) + "/test-data/ar_live_overlay.png";
    ::SaveWindowPng(pane->GetSafeHwnd(), png.c_str());

    pane->m_bPipOn = true;
    PaintVideo(pane);
    overlay->Redraw();
    Pump();
    const guitest::Picture covered = guitest::ComposeWindow(pane->GetSafeHwnd());
    const POINT q = InPane(pane, overlay, topLeft);
    EXPECT_LE(ColorDiff(covered.Color(q.x, q.y), RGB(255, 0, 0)), 24);
    pane->m_bPipOn = false;

    // A click on a clear pixel reaches the pane under the overlay.
    texts->Take();
    POINT clear{w / 2, h / 8};
    ::ClientToScreen(overlay->GetSafeHwnd(), &clear);
    ZVGui_InjectClick(clear.x, clear.y);
    Pump();
    bool selected = false;
    for (const std::string& t : texts->Take()) selected = selected || t.find("SelDisp") != std::string::npos;
    EXPECT_TRUE(selected);

    // A count of 0 drops every label; AR off resets the items and hides the overlay.
    RealPlayARLabelCallBack(0, 0, 0, labels, pane);
    Pump();
    EXPECT_EQ(overlay->Items().size(), 4u);
    pane->SendMessage(WM_ZV_AR_OFF, 0, 0);
    Pump();
    EXPECT_FALSE(overlay->IsWindowVisible());
}

// A press on a label box selects it; a press on the disc starts the camera and the release stops it.
TEST_F(AROverlay, TheDiscMovesTheCamera) {
    CRealPlaySubDlg* pane = Playing();
    pane->SendMessage(WM_ZV_AR_ON, 0, 0);
    Pump();
    auto* overlay = dynamic_cast<CRealPlayARViewDlg*>(pane->AROverlay());
    ASSERT_NE(overlay, nullptr);
    CRect client;
    overlay->GetClientRect(&client);
    vmsfake::Reset();
    POINT up{65, client.Height() - 120};
    ::ClientToScreen(overlay->GetSafeHwnd(), &up);
    ZVGui_InjectMouseButton(MK_LBUTTON, TRUE, up.x, up.y);
    Pump();
    EXPECT_EQ(overlay->m_nPressedCommand, 9);
    ZVGui_InjectMouseButton(MK_LBUTTON, FALSE, up.x, up.y);
    Pump();
    EXPECT_EQ(overlay->m_nPressedCommand, 0);
    const auto ptz = vmsfake::CallsOf("PTZControl");
    ASSERT_EQ(ptz.size(), 2u);
}

// The overlay of a playing pane with AR on, showing a linked label and one without a link.
class AROverlayLabels : public AROverlay {
protected:
    void SetUp() override {
        AROverlay::SetUp();
        responder.Install();
        pane = Playing();
        pane->SendMessage(WM_ZV_AR_ON, 0, 0);
        Pump();
        overlay = dynamic_cast<CRealPlayARViewDlg*>(pane->AROverlay());
        ASSERT_NE(overlay, nullptr);
        SARLabelInfo labels[] = {Label(5, 0, {{1400, 200}}, "Gate"), Label(6, 0, {{1400, 800}}, "Hall")};
        std::strcpy(labels[0].szLink, "Ip=|WebUrl=|NodeID=1_3_200_2_101");
        RealPlayARLabelCallBack(0, 2, 0, labels, pane);
        Pump();
        vmsfake::Reset();
    }
    void TearDown() override {
        ZVGui_SetModalScript(nullptr, nullptr);
        AROverlay::TearDown();
    }
    // The centre of a label's box, in the overlay's client space.
    POINT LabelAt(int id) {
        for (const SARLabelItem& item : overlay->Items())
            if (item.kind == AR_ITEM_LABEL && item.label.iLableID == id)
                return POINT{(item.hitRect.left + item.hitRect.right) / 2, (item.hitRect.top + item.hitRect.bottom) / 2};
        ADD_FAILURE() << "no label " << id;
        return POINT{0, 0};
    }
    // A right click on the label and the command picked from its menu.
    void Pick(int id, UINT command) {
        const POINT p = LabelAt(id);
        const LPARAM at = MAKELPARAM(p.x, p.y);
        responder.menuChoice = command;
        overlay->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, at);
        overlay->SendMessage(WM_RBUTTONUP, 0, at);
        Pump();
    }
    void LeftClick(int id) {
        POINT p = LabelAt(id);
        ::ClientToScreen(overlay->GetSafeHwnd(), &p);
        ZVGui_InjectClick(p.x, p.y);
        Pump();
    }

    artest::Responder responder;
    CRealPlaySubDlg* pane = nullptr;
    CRealPlayARViewDlg* overlay = nullptr;
};

// "修改标签" and a click on a label open the editor filled from that label, unless the camera's
// labels are read-only.
TEST_F(AROverlayLabels, ChangeAndAClickOnALabelOpenItsEditor) {
    std::vector<std::wstring> names;
    std::vector<bool> flagged;
    responder.dialog = [&](HWND dlg) {
        wchar_t name[64] = {};
        ::GetWindowTextW(::GetDlgItem(dlg, IDC_AR_NAME), name, 64);
        names.push_back(name);
        flagged.push_back(pane->m_bLabelDlgOpen);
        return IDCANCEL;
    };
    Pick(6, ID_AR_CHANGE_LABEL);
    EXPECT_EQ(responder.menuFlags[ID_AR_CHANGE_LABEL] & MF_GRAYED, 0u);
    EXPECT_EQ(names, std::vector<std::wstring>{L"Hall"});
    EXPECT_EQ(flagged, std::vector<bool>{true}) << "the pane knows its editor runs";
    EXPECT_FALSE(pane->m_bLabelDlgOpen);
    EXPECT_TRUE(vmsfake::CallsOf("OperARLabel").empty()) << "a cancelled editor changes nothing";

    LeftClick(5);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Hall", L"Gate"}));

    // The cameras whose labels cannot be changed: the click opens nothing, the menu offers only
    // the linked video.
    vmsfake::SetResult("GetDeviceType", kARReadOnlyDeviceType);
    LeftClick(5);
    EXPECT_EQ(names.size(), 2u);
    Pick(5, 0);
    for (UINT id : {ID_AR_CHANGE_LABEL, ID_AR_DELETE_LABEL, ID_AR_QUERY})
        EXPECT_NE(responder.menuFlags[id] & MF_GRAYED, 0u) << id;
    EXPECT_EQ(responder.menuFlags[ID_AR_LINKED_VIDEO] & MF_GRAYED, 0u);
}

// "删除标签" asks first; only an accepted box deletes that label on the platform.
TEST_F(AROverlayLabels, DeleteAsksAndDeletesTheChosenLabel) {
    responder.boxAnswers = {IDCANCEL};
    Pick(5, ID_AR_DELETE_LABEL);
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0], std::make_pair(std::string("删除标签"), std::string("确认要删除该标签吗？")));
    EXPECT_TRUE(vmsfake::CallsOf("OperARLabel").empty());
    EXPECT_EQ(overlay->m_nSelectedLabelId, -1);

    Pick(6, ID_AR_DELETE_LABEL);
    const auto calls = vmsfake::CallsOf("OperARLabel");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints.back(), 1) << "operation 1 deletes";
    SARLabelInfo sent;
    ASSERT_EQ(calls[0].record.size(), sizeof sent);
    std::memcpy(&sent, calls[0].record.data(), sizeof sent);
    EXPECT_EQ(sent.iLableID, 6);
    EXPECT_EQ(sent.szContent[0], 0) << "only the id is sent";
}

// "关联视频" plays the label's linked camera in the pane's corner, or says why it cannot.
TEST_F(AROverlayLabels, LinkedVideoOpensTheLinkedCameraOrSaysWhyNot) {
    Pick(6, ID_AR_LINKED_VIDEO);
    ASSERT_EQ(responder.boxes.size(), 1u);
    EXPECT_EQ(responder.boxes[0], std::make_pair(std::string("提示"), std::string("没有配置关联视频")));
    EXPECT_TRUE(vmsfake::CallsOf("PlayRealVideo").empty());

    vmsfake::SetResult("PlayRealVideo", VMS_CONNECT_FAILED);
    Pick(5, ID_AR_LINKED_VIDEO);
    ASSERT_EQ(responder.boxes.size(), 2u);
    EXPECT_EQ(responder.boxes[1],
              std::make_pair(std::string("提示"), std::string("打开关联视频失败,请检查关联摄像机是否正确")));
    EXPECT_FALSE(pane->m_bPipOn);

    vmsfake::SetResult("PlayRealVideo", 0);
    Pick(5, ID_AR_LINKED_VIDEO);
    EXPECT_EQ(responder.boxes.size(), 2u);
    const auto plays = vmsfake::CallsOf("PlayRealVideo");
    ASSERT_FALSE(plays.empty());
    EXPECT_TRUE(pane->m_bPipOn);
    EXPECT_EQ(pane->m_nPipValue, 5) << "the picture in picture belongs to the label";
}

// The decoder's thread delivers labels and parameters while the GUI thread redraws, resizes and
// turns AR off and on.
TEST_F(AROverlay, CallbacksFromTheDecoderMeetRedrawsAndAROff) {
    CRealPlaySubDlg* pane = Playing();
    pane->SendMessage(WM_ZV_AR_ON, 0, 0);
    Pump();
    const SARLabelInfo labels[] = {Label(1, 1, {{1100, 700}, {1700, 700}}, "Arrow"),
                                   Label(2, 2, {{100, 100}, {400, 100}, {400, 400}}, "Region")};
    float param[9] = {0, 30, 5, 0, 0, 0, 0, 116, 39};
    std::atomic<bool> stop{false};
    std::thread decoder([&] {
        for (int i = 0; !stop; ++i) {
            RealPlayARParamCallBack(0, reinterpret_cast<const char*>(param), pane);
            RealPlayARLabelCallBack(0, i % 3, 0, labels, pane);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 20; ++round) {
        Pump();
        if (round % 5 == 4) {
            pane->SendMessage(WM_ZV_AR_OFF, 0, 0);
            pane->SendMessage(WM_ZV_AR_ON, 0, 0);
        }
    }
    stop = true;
    decoder.join();
    Pump();
    auto* overlay = dynamic_cast<CRealPlayARViewDlg*>(pane->AROverlay());
    ASSERT_NE(overlay, nullptr);
    EXPECT_GE(overlay->Items().size(), 4u);
}

}  // namespace
