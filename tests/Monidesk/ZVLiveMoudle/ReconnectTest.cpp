// A live pane reconnects a broken stream on its own thread (each attempt asks the platform on the
// window's asker and opens on the GUI thread): against the SDK's test double on the manual clock, and
// with frames and AR callbacks arriving while the pane closes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LiveTestSupport.h"
#include "Vmsclient/VmsclientError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "common_ui/WndMessages.h"

namespace {

using ZV_Live_Moudle::CRealPlaySubDlg;

using livetest::kCam;

class LiveReconnect : public livetest::LiveTest {
protected:
    CRealPlaySubDlg* Playing(int i, int stream = 1) {
        EXPECT_EQ(Req(0, i, kCam, stream), 0);
        CRealPlaySubDlg* pane = live->LivePane(i);
        pane->FirstImageFrame();
        ZVGui_PumpMessages();
        texts->Take();
        vmsfake::Reset();
        return pane;
    }
    // The stream of pane i breaks; the GUI thread starts the worker.
    void Break(int i) {
        live->DealStreamException(Handle(i));
        ZVGui_PumpMessages();
    }
    size_t Plays() { return vmsfake::CallsOf("PlayRealVideo").size(); }
    int Count(const std::vector<std::string>& lines, const std::string& action) {
        int n = 0;
        for (const std::string& l : lines) n += l.rfind(action + "|", 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(LiveReconnect, SucceedsAtTheThirdAttemptOnThePlatformRoadWithItsStreamType) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(2, 2);
    vmsfake::QueueResult("PlayRealVideo", VMS_CONNECT_FAILED);
    vmsfake::QueueResult("PlayRealVideo", VMS_CONNECT_FAILED);
    Break(2);
    ASSERT_TRUE(PumpUntil([&] { return Plays() == 1; }));
    EXPECT_EQ(Status(2), 1);
    EXPECT_EQ(vmsfake::CallNames().front(), "CloseRealVideo");
    ASSERT_TRUE(livetest::AdvanceUntil(10000, [&] { return Plays() == 2; }, true, {pane->ReconnectWaitEvent()}));
    ASSERT_TRUE(livetest::AdvanceUntil(10000, [&] { return Plays() == 3; }, true, {pane->ReconnectWaitEvent()}));
    ASSERT_TRUE(PumpUntil([&] { return vmsfake::CallsOf("SetImageFrameNotify").size() == 1; }));
    pane->StopReconnect();
    for (const auto& url : vmsfake::CallsOf("GetRealVideoURLByBMS")) EXPECT_EQ(url.ints.at(5), 2);  // sub stream
    EXPECT_TRUE(vmsfake::CallsOf("GetRealVideoURLBySS").empty());
    EXPECT_EQ(Status(2), 1);  // until the first frame
    pane->FirstImageFrame();
    EXPECT_EQ(Status(2), 2);
    ZVGui_PumpMessages();
    const auto lines = texts->Parsed();
    EXPECT_EQ(Count(lines, "StopVideo"), 0);
    EXPECT_EQ(Node(2), kCam);
}

TEST_F(LiveReconnect, AStreamServerPaneReconnectsThroughItsLogin) {
    MakeLive();
    ASSERT_EQ(CVideoSDKMgt::GetInstance()->SDK_LoginStreamSvr("u", "p", 4, "127.0.0.1", 9000), 0);
    ASSERT_EQ(ReqBySS(3, kCam, 2, 4, 9), 0);
    CRealPlaySubDlg* pane = live->LivePane(3);
    pane->FirstImageFrame();
    vmsfake::Reset();
    Break(3);
    ASSERT_TRUE(PumpUntil([&] { return vmsfake::CallsOf("SetImageFrameNotify").size() == 1; }));
    pane->StopReconnect();
    EXPECT_EQ(vmsfake::CallsOf("GetRealVideoURLBySS").size(), 1u);
    EXPECT_TRUE(vmsfake::CallsOf("GetRealVideoURLByBMS").empty());
    CVideoSDKMgt::GetInstance()->SDK_LogoutStreamSvr(4);
}

TEST_F(LiveReconnect, GivesUpAfterThirtyAttemptsWithOneClose) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1);
    vmsfake::SetResult("PlayRealVideo", VMS_CONNECT_FAILED);
    Break(1);
    ASSERT_TRUE(PumpUntil([&] { return Plays() == 1; }));
    for (size_t attempt = 2; attempt <= 30; ++attempt) {
        ASSERT_TRUE(livetest::AdvanceUntil(10000, [&] { return Plays() == attempt; }, true, {pane->ReconnectWaitEvent()})) << attempt;
        // The pump may already have served the last attempt's close.
        if (attempt < 30) EXPECT_EQ(Status(1), 1) << attempt;
    }
    ASSERT_TRUE(PumpUntil([&] { return Status(1) == 0; }));
    EXPECT_FALSE(live->LivePane(1)->IsReconnecting());
    // The worker's close of the broken stream and the pane's close.
    EXPECT_EQ(vmsfake::CallsOf("CloseRealVideo").size(), 2u);
    const auto lines = texts->Parsed();
    EXPECT_EQ(Count(lines, "StopVideo"), 1);
    EXPECT_EQ(Node(1), "");
    ZVWin32_AdvanceClock(60000);
    ZVGui_PumpMessages();
    EXPECT_EQ(Plays(), 30u);
}

TEST_F(LiveReconnect, AttemptsThatAreNoLongerWantedEndAtOnce) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* node;
    } cases[] = {
        {"another node", [] {}, "1_3_200_2_101"},
        {"closing", [&] { pane->SetDispStatus(ZV_Common_Ui::SURFACE_CLOSING); }, kCam},
        {"closed", [&] { pane->SetDispStatus(ZV_Common_Ui::SURFACE_IDLE); }, kCam},
    };
    for (const Case& c : cases) {
        pane->SetDispStatus(ZV_Common_Ui::SURFACE_PLAYING);
        c.arrange();
        EXPECT_EQ(pane->ReconnectVideo(c.node), -1) << c.what;
    }
    EXPECT_EQ(Plays(), 0u);
    // A stream exception on a pane closed meanwhile starts nothing.
    ASSERT_EQ(live->CloseVideo(1), 0);
    vmsfake::Reset();
    Break(1);
    EXPECT_FALSE(pane->IsReconnecting());
    EXPECT_EQ(Status(1), 0);
    // A tour pane is left to the polling worker.
    ASSERT_EQ(Req(3, 2, kCam), 0);
    Break(2);
    EXPECT_FALSE(live->LivePane(2)->IsReconnecting());
}

TEST_F(LiveReconnect, ClosingDuringAWaitEndsTheWorkerAtOnce) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(4);
    vmsfake::SetResult("PlayRealVideo", VMS_CONNECT_FAILED);
    Break(4);
    ASSERT_TRUE(PumpUntil([&] { return Plays() == 1; }));
    // The clock does not move: only the stop event can end the wait.
    EXPECT_EQ(live->CloseVideo(4), 0);
    EXPECT_FALSE(pane->IsReconnecting());
    EXPECT_EQ(Status(4), 0);
    ZVWin32_AdvanceClock(20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Plays(), 1u);
}

TEST_F(LiveReconnect, FramesAndARCallbacksMeetACloseAndAReconnect) {
    MakeLive();
    CRealPlaySubDlg* pane = Playing(1);
    ZV_Live_Moudle::CRealPlayStatic* surface = pane->Surface();
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, 400, 300);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    std::atomic<bool> stop{false};
    std::thread player([&] {
        const int labels[4] = {};
        for (int frame = 0; !stop; ++frame) {
            PlayDrawCallBack(surface->m_hWnd, mem, surface);
            if (frame % 50 == 0) RealPlayImageFrameNotify(0, pane);
            RealPlayARLabelCallBack(0, 1, 0, labels, pane);
            RealPlayARParamCallBack(0, "{}", pane);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    vmsfake::SetResult("PlayRealVideo", VMS_CONNECT_FAILED);
    for (int round = 0; round < 20; ++round) {
        live->RecordPlayPaint(1, round % 2, 0);
        surface->ToggleZoom();
        Break(1);
        ZVGui_PumpMessages();
        live->CloseVideo(1);
        vmsfake::SetResult("PlayRealVideo", 0);
        ASSERT_EQ(Req(0, 1, kCam), 0);
        vmsfake::SetResult("PlayRealVideo", VMS_CONNECT_FAILED);
        ZVGui_PumpMessages();
    }
    stop = true;
    player.join();
    live->CloseVideo(1);
    ::SelectObject(mem, old);
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
}

}  // namespace
