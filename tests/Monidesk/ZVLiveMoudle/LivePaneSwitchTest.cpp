// A live pane's instant replay and stream road as an operator drives them: the replay window made
// by the playback module's factory, against the SDK's test double, through the pane's and the
// container's messages.
#include <gtest/gtest.h>

#include <functional>

#include "LiveTestSupport.h"
#include "Vmsclient/VmsclientError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVLiveMoudle/LiveMonitor/LivePaneAttachments.h"
#include "ZVLiveMoudle/LiveMonitor/LiveVideoToolBar.h"
#include "ZVRecordMoudle/InstantReplayDlg.h"
#include "common_ui/WndMessages.h"

namespace {

using ZV_Live_Moudle::CRealPlaySubDlg;
using livetest::kCam;
using livetest::kOther;

class LivePaneSwitch : public livetest::LiveTest {
protected:
    void SetUp() override {
        LiveTest::SetUp();
        saved = ZV_Live_Moudle::GetLiveAttachmentFactories();
        ZV_Record_Moudle::RegisterInstantReplayFactory();
    }
    void TearDown() override {
        DropLive();
        ZV_Live_Moudle::SetLiveAttachmentFactories(saved);
        ZVGui_SetModalScript(nullptr, nullptr);
        LiveTest::TearDown();
    }
    // The replay initialised from the surface's menu and shown from the tool bar.
    HWND ShowReplay(CRealPlaySubDlg* pane) {
        pane->SendMessage(WM_ZV_LIVE_REPLAY_INIT, 0, 0);
        pane->SendMessage(WM_ZV_LIVE_REPLAY_SHOW, 0, 0);
        ZVGui_PumpMessages();
        EXPECT_NE(pane->Replay(), nullptr);
        const HWND window = pane->Replay() ? pane->Replay()->Window() : nullptr;
        EXPECT_TRUE(window && IsWindowVisible(window));
        return window;
    }
    // The file name of the pane's next capture.
    std::string CaptureName(CRealPlaySubDlg* pane) {
        pane->SendMessage(ZV_Live_Moudle::WM_ZV_CAPTURE_REQ, 0, 0);
        const auto calls = vmsfake::CallsOf("StreamCapture");
        if (calls.empty() || !calls.back().texts[0]) return "";
        const std::string path = *calls.back().texts[0];
        return path.substr(path.find_last_of('/') + 1);
    }
    // node_<date>_<time>_<label>.jpg, or _<label>_<n>.jpg for the n-th of one second.
    static bool Named(const std::string& name, const std::string& node, const std::string& label) {
        return name.rfind(node + "_", 0) == 0 && name.find("_" + label) != std::string::npos;
    }

    ZV_Live_Moudle::LiveAttachmentFactories saved;
};

TEST_F(LivePaneSwitch, CapturesAreNamedAfterThePaneNodeWhileAndAfterAReplay) {
    livetest::LoadTree();
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1, kCam);
    ShowReplay(pane);
    std::string name = CaptureName(pane);
    EXPECT_TRUE(Named(name, kCam, "Cam")) << name;

    // The replay closes, then the video; the pane's next video names its captures.
    pane->SendMessage(WM_ZV_LIVE_REPLAY_CLOSE, 0, 0);
    ASSERT_EQ(live->CloseVideo(1), 0);
    Playing(1, kOther);
    name = CaptureName(pane);
    EXPECT_EQ(name.rfind(std::string(kOther) + "_", 0), 0u) << name;

    // A replay whose own window was closed: the pane's node again.
    ASSERT_EQ(live->CloseVideo(1), 0);
    Playing(1, kCam);
    const HWND window = ShowReplay(pane);
    ::SendMessageW(window, WM_COMMAND, IDCANCEL, 0);  // "确定退出?" answered OK
    ZVGui_PumpMessages();
    EXPECT_FALSE(IsWindowVisible(window));
    name = CaptureName(pane);
    EXPECT_TRUE(Named(name, kCam, "Cam")) << name;
}

TEST_F(LivePaneSwitch, AShownReplayFollowsModeStateSplitsEnlargingAndColour) {
    MakeLive();
    Playing(1, kCam);
    CRealPlaySubDlg* pane = Playing(2, kOther);
    const HWND window = ShowReplay(pane);
    ASSERT_NE(window, nullptr);

    // ZV_HideARWnd and ZV_ModeState 0 hide it; ZV_ModeState 1 shows it again.
    live->HideARWnd();
    EXPECT_FALSE(IsWindowVisible(window));
    live->ShowPopupWnd();
    EXPECT_TRUE(IsWindowVisible(window));

    // ZV_SetColor colours the replay too; its answer is the replay's.
    vmsfake::Reset();
    vmsfake::QueueResult("SetLocalDevColor", 0);
    vmsfake::QueueResult("SetLocalDevColor", VMS_BAD_ARGUMENT);
    EXPECT_EQ(live->SetColor(2, kOther, 0, 50, 50, 50, 50, 0), VMS_BAD_ARGUMENT);
    const auto colours = vmsfake::CallsOf("SetLocalDevColor");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].pointers[0], Handle(2));
    EXPECT_EQ(colours[1].pointers[0], window);

    // Enlarging another pane hides it; so does every split that leaves its pane out: fixed
    // (ZV_Live_ChangeDispSplit), custom and the host's own rectangles.
    const struct {
        const char* what;
        std::function<void()> leaveOut;
    } hides[] = {
        {"enlarging pane 1", [&] { live->OnPaneDblClick(1); }},
        {"a custom split of one", [&] { live->CustomDispSplit(1, 1); }},
        {"a split of one", [&] { live->ChangeDispSplit(1); }},
        {"one rectangle of the host's",
         [&] {
             EXPECT_EQ(live->DispWndByLayer(R"({"arguments": {"dispMode": 2, "userDispInfo": {
                 "fullRect": {"x": 0, "y": 0, "width": 100, "height": 100},
                 "spliteRectArry": [{"x": 0, "y": 0, "width": 100, "height": 100, "bSplite": false}]}}})"),
                       0);
         }},
    };
    for (const auto& h : hides) {
        SCOPED_TRACE(h.what);
        live->ChangeDispSplit(4);
        live->ShowPopupWnd();
        ASSERT_TRUE(IsWindowVisible(window));
        h.leaveOut();
        EXPECT_FALSE(IsWindowVisible(window));
    }
    live->ChangeDispSplit(4);

    // Closed by its own window, it is not shown again, and colour goes to the pane only.
    live->ShowPopupWnd();
    ::SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    ZVGui_PumpMessages();
    live->ShowPopupWnd();
    EXPECT_FALSE(IsWindowVisible(window));
    vmsfake::Reset();
    live->SetColor(2, kOther, 0, 50, 50, 50, 50, 0);
    EXPECT_EQ(vmsfake::CallsOf("SetLocalDevColor").size(), 1u);
}

TEST_F(LivePaneSwitch, AStreamSwitchKeepsAnInitialisedReplay) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1, kCam);
    pane->CreateToolBar();
    pane->SendMessage(WM_ZV_LIVE_REPLAY_INIT, 0, 0);
    ASSERT_TRUE(pane->IsReplayFlagSet());
    vmsfake::Reset();
    // The idle switch to the sub stream, then the tool bar's back to the main stream.
    live->SendMessage(ZV_Live_Moudle::WM_ZV_AUTO_SWITCH, 0, 0);
    // The address comes from the window's platform asker.
    ASSERT_TRUE(PumpUntil([] { return vmsfake::CallsOf("InitInstantReplay").size() == 1; }));
    EXPECT_EQ(vmsfake::CallsOf("UnInitInstantReplay").size(), 1u);
    auto inits = vmsfake::CallsOf("InitInstantReplay");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].pointers[0], Handle(1));
    const auto names = vmsfake::CallNames();
    EXPECT_GT(std::find(names.begin(), names.end(), "InitInstantReplay"),
              std::find(names.begin(), names.end(), "PlayRealVideo"))
        << "after the reopen";
    EXPECT_TRUE(pane->IsReplayFlagSet());
    EXPECT_TRUE(pane->ToolBar()->m_bReplayOn);
    ASSERT_EQ(pane->StartMainStream(), 0);
    EXPECT_TRUE(PumpUntil([] { return vmsfake::CallsOf("InitInstantReplay").size() == 2; }));
    // A pane without a replay gets none.
    pane->SendMessage(WM_ZV_LIVE_REPLAY_CLOSE, 0, 0);
    vmsfake::Reset();
    ASSERT_EQ(pane->StartSubStream(), 0);
    ASSERT_TRUE(PumpUntil([] { return vmsfake::CallsOf("PlayRealVideo").size() == 1; }));
    EXPECT_TRUE(vmsfake::CallsOf("InitInstantReplay").empty());
    EXPECT_FALSE(pane->IsReplayFlagSet());
}

TEST_F(LivePaneSwitch, AStreamServerPaneSwitchesThroughItsLogin) {
    MakeLive();
    ASSERT_EQ(CVideoSDKMgt::GetInstance()->SDK_LoginStreamSvr("u", "p", 4, "127.0.0.1", 9000), 0);
    // A host that logs in to stream servers only.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    ASSERT_EQ(ReqBySS(2, kCam, 1, 4, 9), 0);
    live->LivePane(2)->FirstImageFrame();
    vmsfake::Reset();
    live->SendMessage(ZV_Live_Moudle::WM_ZV_AUTO_SWITCH, 0, 0);
    ASSERT_TRUE(PumpUntil([] { return vmsfake::CallsOf("PlayRealVideo").size() == 1; }));
    EXPECT_EQ(Node(2), kCam);
    EXPECT_EQ(Status(2), 1);
    EXPECT_EQ(live->LivePane(2)->m_info.nStreamType, 2);
    EXPECT_EQ(vmsfake::CallsOf("GetRealVideoURLBySS").size(), 1u);
    EXPECT_TRUE(vmsfake::CallsOf("GetRealVideoURLByBMS").empty());
    EXPECT_EQ(vmsfake::CallsOf("PlayRealVideo").size(), 1u);
    // Its stream breaks: the reconnect keeps the road of the switched stream.
    live->LivePane(2)->FirstImageFrame();
    vmsfake::Reset();
    live->DealStreamException(Handle(2));
    ZVGui_PumpMessages();
    ASSERT_TRUE(PumpUntil([&] { return vmsfake::CallsOf("SetImageFrameNotify").size() == 1; }));
    live->LivePane(2)->StopReconnect();
    EXPECT_EQ(vmsfake::CallsOf("GetRealVideoURLBySS").size(), 1u);
    CVideoSDKMgt::GetInstance()->SDK_LogoutStreamSvr(4);
}

TEST_F(LivePaneSwitch, AFailedStreamServerRequestLeavesNoRoadBehind) {
    MakeLive();
    // Key 77 is not logged in: the request fails and the pane is cleared.
    EXPECT_NE(ReqBySS(3, kOther, 1, 77, 0), 0);
    EXPECT_EQ(Status(3), 0);
    // The pane's next video comes from the platform; so does its reconnect.
    CRealPlaySubDlg* pane = Playing(3, kCam);
    EXPECT_FALSE(pane->m_bOpenedBySS);
    vmsfake::Reset();
    live->DealStreamException(Handle(3));
    ZVGui_PumpMessages();
    ASSERT_TRUE(PumpUntil([&] { return vmsfake::CallsOf("SetImageFrameNotify").size() == 1; }));
    pane->StopReconnect();
    EXPECT_EQ(vmsfake::CallsOf("GetRealVideoURLByBMS").size(), 1u);
    EXPECT_TRUE(vmsfake::CallsOf("GetRealVideoURLBySS").empty());
    // A switch of that pane stays on the platform too.
    pane->FirstImageFrame();
    vmsfake::Reset();
    ASSERT_EQ(pane->StartSubStream(), 0);
    ASSERT_TRUE(PumpUntil([] { return vmsfake::CallsOf("PlayRealVideo").size() == 1; }));
    EXPECT_EQ(vmsfake::CallsOf("GetRealVideoURLByBMS").size(), 1u);
}

}  // namespace
