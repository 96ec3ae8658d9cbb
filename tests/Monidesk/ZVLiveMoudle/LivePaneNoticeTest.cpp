// What a live pane tells the host around a close: a host that closes the pane from inside a
// stream switch's "StopVideo", and a first frame that comes just before the pane closes.
#include <gtest/gtest.h>

#include <functional>

#include "HostNotify.h"
#include "LiveTestSupport.h"
#include "ZVLiveMoudle/LiveMonitor/LivePaneAttachments.h"
#include "common_ui/WndMessages.h"

namespace {

using livetest::kCam;

class LivePaneNotice : public livetest::LiveTest {
protected:
    void TearDown() override {
        SetHostNotifyCallBack(nullptr, nullptr);
        DropLive();
        LiveTest::TearDown();
    }
    // Runs handler on every host text (after the fixture's record of it).
    void OnNotice(std::function<void(const std::string&)> handler) {
        m_handler = std::move(handler);
        SetHostNotifyCallBack(
            [](const char* json, void* user) {
                auto* self = static_cast<LivePaneNotice*>(user);
                self->m_seen.push_back(json);
                if (self->m_handler) self->m_handler(json);
            },
            this);
    }
    int Count(const std::string& action) {
        int n = 0;
        for (const std::string& t : m_seen) n += t.find("\"action\":\"" + action + "\"") != std::string::npos;
        return n;
    }

    std::function<void(const std::string&)> m_handler;
    std::vector<std::string> m_seen;
};

// The host closes the pane from inside the "StopVideo" of the idle switch to the sub stream: the
// switch gives way, the pane stays closed and nothing reopens it.
TEST_F(LivePaneNotice, AHostsCloseInsideAStreamSwitchsStopVideoStands) {
    MakeLive();
    Playing(1, kCam);
    int closed = -1, calls = 0;
    OnNotice([&](const std::string& json) {
        if (json.find("\"StopVideo\"") == std::string::npos || calls++) return;
        closed = live->CloseVideo(1);
    });
    live->SendMessage(ZV_Live_Moudle::WM_ZV_AUTO_SWITCH, 0, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(Status(1), 0);
    EXPECT_EQ(Node(1), "");
    EXPECT_EQ(Count("ReqVideo"), 0);
}

// A first frame whose pane is closed before the GUI thread handles it, and one whose pane was
// closed and opened again: no "FirstImageFrame" for the closed video, one for the new.
TEST_F(LivePaneNotice, AFirstFrameOfAClosedVideoIsNotReported) {
    MakeLive();
    Playing(1, kCam);
    OnNotice(nullptr);
    ZV_Live_Moudle::CRealPlaySubDlg* pane = live->LivePane(1);
    pane->FirstImageFrame();  // as the player does, on its thread; posted to the pane
    ASSERT_EQ(live->CloseVideo(1), 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(Count("FirstImageFrame"), 0);

    pane->FirstImageFrame();
    ASSERT_EQ(live->CloseVideo(1), 0);
    ASSERT_EQ(Req(0, 1, kCam), 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(Count("FirstImageFrame"), 0) << "the new video has shown no frame yet";
    pane->FirstImageFrame();
    ZVGui_PumpMessages();
    ASSERT_EQ(Count("FirstImageFrame"), 1);
    for (const std::string& t : m_seen)
        if (t.find("\"FirstImageFrame\"") != std::string::npos)
            EXPECT_NE(t.find(kCam), std::string::npos) << t;
}

}  // namespace
